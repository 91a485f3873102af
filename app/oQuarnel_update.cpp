// The yearly update run: the archive's update scripts year after year, statement
// by statement or in blocks of statements.

#include <cstdio>

#include "oQuarnel.h"

namespace quarnel {
namespace {

// A block is sent once its text reaches this many characters.
constexpr size_t kBlockLimit = 128000;
// Statement by statement, a commit follows at the latest after this many statements.
constexpr int64_t kCommitEvery = 10000;
// A block of this many characters or fewer holds no statement and is not sent.
constexpr size_t kEmptyBlock = 5;

constexpr std::string_view kInsertVersion = "insert into version";

std::string LineDetail(int32_t year, size_t line) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Jahr=%d, zeile=%d", static_cast<int>(year), static_cast<int>(line));
  return buf;
}

// Calls the end of the progress display when the run ends, also by an exception.
class TProgressEnd {
 public:
  TProgressEnd(const TEVProcess& f, TQuarnel* sender, int64_t max) : f_(f), sender_(sender), max_(max) {}
  ~TProgressEnd() {
    if (!f_) return;
    try {
      f_(sender_, -100, max_);
    } catch (...) {
      // The end of a display must not replace the failure that ended the run.
    }
  }
  TProgressEnd(const TProgressEnd&) = delete;
  TProgressEnd& operator=(const TProgressEnd&) = delete;

 private:
  const TEVProcess& f_;
  TQuarnel* sender_;
  int64_t max_;
};

}  // namespace

int64_t TQuarnel::getMaxCount(int32_t startYear) const {
  // Years before the earliest update script add nothing; starting there keeps a
  // far-off start year from walking through empty years.
  int64_t first = startYear;
  bool any = false;
  int32_t earliest = 0;
  for (int i = 0; i < FYearlist.Count(); ++i) {
    const TYearItem& item = FYearlist.item(i);
    if (item.isUpdate && (!any || item.Year < earliest)) earliest = item.Year;
    any = any || item.isUpdate;
  }
  if (any && earliest > first) first = earliest;
  int64_t sum = 0;
  for (int64_t year = first; year <= FlastYear; ++year)
    sum += FYearlist.CountOfYear(static_cast<int32_t>(year));
  return sum;
}

void TQuarnel::buildStatement(std::string_view line, std::string& out) const {
  size_t at = FindNoCase(line, kInsertVersion);
  if (at == std::string_view::npos) {
    out.assign(line);
    return;
  }
  std::string_view replacement;
  if (FDB_k_Version)
    replacement = "insert into kversion";
  else if (FDBConnect && FDBConnect->DBEngineType() == DBT_MySQL)
    replacement = "insert into `version`";
  if (replacement.empty()) {
    out.assign(line);
  } else {
    out.assign(line.substr(0, at));
    out.append(replacement);
    out.append(line.substr(at + kInsertVersion.size()));
  }
  // The oldest scripts insert editions without a column list and without the
  // year; the table has the year column, so the engines would refuse them.
  out = NameEditionColumns(out);
}

std::string TQuarnel::getInsert(const std::string& pLine) const {
  std::string out;
  buildStatement(pLine, out);
  return out;
}

bool TQuarnel::doUpdate(int32_t startYear) {
  if (!connected()) return false;
  bool result = true;
  const int64_t maxCount = getMaxCount(startYear);
  int64_t counter = 1;
  int64_t lastCommit = 0;
  TProgressEnd progressEnd(FonProcess, this, maxCount);
  if (startYear > FlastYear) return result;
  TScriptArchive archive;
  TScriptText lst;
  char name[48];
  for (int64_t year = startYear; year <= FlastYear; ++year) {
    const int32_t actYear = static_cast<int32_t>(year);
    std::snprintf(name, sizeof name, "update_%d.sql", static_cast<int>(actYear));
    int index = archive.find(name);
    if (index < 0) {
      error(cuErrorFile, name);
      result = false;
      break;
    }
    archive.extract(index, lst);
    if (FMultyRun)
      runYearBatch(actYear, lst, maxCount, counter, result);
    else
      runYearStatements(actYear, lst, maxCount, counter, lastCommit, result);
    lastCommit = counter;
    FDBConnect->Commit();
  }
  return result;
}

void TQuarnel::runYearStatements(int32_t actYear, const TScriptText& lst, int64_t maxCount, int64_t& counter,
                                 int64_t& lastCommit, bool& result) {
  TODBCConnection& db = *FDBConnect;
  const size_t n = lst.lines.size();
  for (size_t i = 0; i < n; ++i) {
    processMessages();
    const std::string_view line = lst.lines[i];
    if (IsCommitLine(line)) {
      lastCommit = counter;
      db.Commit();  // never raises
      continue;
    }
    buildStatement(line, FStatement);
    try {
      db.ODBCExec(FStatement);
    } catch (const TODBCException&) {
      error(cuErrorSQL, LineDetail(actYear, i));
      result = false;
      return;
    }
    if (lastCommit + kCommitEvery < counter) {
      lastCommit = counter;
      db.Commit();
    }
    ++counter;
    if (counter % 1000 == 0) process(counter, maxCount);
  }
}

void TQuarnel::runYearBatch(int32_t actYear, const TScriptText& lst, int64_t maxCount, int64_t& counter,
                            bool& result) {
  TODBCConnection& db = *FDBConnect;
  multyClear();
  const size_t n = lst.lines.size();
  for (size_t i = 0; i < n; ++i) {
    processMessages();
    const std::string_view line = lst.lines[i];
    if (IsCommitLine(line)) {
      // A block that fails here may have run in part: sending it again would
      // repeat what ran, so it is dropped and the year ends as at the limit.
      try {
        if (FMultyList.size() > kEmptyBlock) multySend();
      } catch (const TODBCException&) {
        error(cuErrorSQL, LineDetail(actYear, i));
        result = false;
        multyClear();
        break;
      }
      multyClear();
      db.Commit();
      continue;
    }
    buildStatement(line, FStatement);
    multyAppend(FStatement);
    if (FMultyList.size() >= kBlockLimit) {
      try {
        multySend();
      } catch (const TODBCException&) {
        error(cuErrorSQL, LineDetail(actYear, i));
        result = false;
        multyClear();
        break;
      }
      multyClear();
    }
    ++counter;
    if (counter % 1000 == 0) process(counter, maxCount);
  }
  // The year's last block; its failure is not caught and ends the run.
  if (FMultyLines > 0) multySend();
  multyClear();
}

void TQuarnel::multyClear() {
  FMultyList.clear();
  FMultyLines = 0;
}

void TQuarnel::multyAppend(std::string_view line) {
  FMultyList.append(line);
  FMultyList.append("\r\n", 2);
  ++FMultyLines;
}

void TQuarnel::multySend() { FDBConnect->ODBCExec(FMultyList); }

}  // namespace quarnel
