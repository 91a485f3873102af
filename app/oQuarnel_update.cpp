// The yearly update run: the archive's update scripts year after year, statement
// by statement or in blocks of statements.

#include <cstdio>
#include <optional>

#include "cvodbc32_transaction.h"
#include "gblDatabase.h"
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

// The option bit of the MySQL and MariaDB connectors that lets one call carry
// several statements.
constexpr uint64_t kMultiStatements = 67108864;

// The leading decimal digits of an option value, as the connectors read it.
uint64_t OptionBits(const std::optional<std::string>& value) {
  uint64_t bits = 0;
  if (!value) return bits;
  for (char c : *value) {
    if (c < '0' || c > '9') break;
    bits = bits * 10 + static_cast<uint64_t>(c - '0');
  }
  return bits;
}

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
  // The edition table as the database stores it: the scripts' spelling may
  // not reach it on a server that tells table names apart by letter case.
  std::string replacement;
  if (FDB_k_Version)
    replacement = "insert into " + storedName("kversion");
  else if (FDBConnect && FDBConnect->DBEngineType() == DBT_MySQL)
    replacement = "insert into `" + storedName("version") + "`";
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
  if (!prepareMultyRun()) return false;
  FKeysGiven = false;
  std::optional<TScriptArchive> archive;
  try {
    archive.emplace();
  } catch (const EScriptArchive& e) {
    error(cuErrorFile, e.member());
    return false;
  }
  TScriptText lst;
  char name[48];
  for (int64_t year = startYear; year <= FlastYear; ++year) {
    const int32_t actYear = static_cast<int32_t>(year);
    std::snprintf(name, sizeof name, "update_%d.sql", static_cast<int>(actYear));
    int index = archive->find(name);
    if (index < 0) {
      error(cuErrorFile, name);
      result = false;
      break;
    }
    try {
      archive->extract(index, lst);
    } catch (const EScriptArchive& e) {
      error(cuErrorFile, e.member());
      result = false;
      break;
    }
    const bool goOn = FMultyRun ? runYearBatch(actYear, lst, maxCount, counter, result)
                                : runYearStatements(actYear, lst, maxCount, counter, lastCommit, result);
    // A lost connection or a failed commit ends the run: what the later years
    // would send cannot reach the database, and what ran since the last commit
    // may be gone.
    if (!goOn) {
      result = false;
      break;
    }
    lastCommit = counter;
    if (!commit()) {
      result = false;
      break;
    }
  }
  return result;
}

bool TQuarnel::prepareMultyRun() {
  TODBCConnection& db = *FDBConnect;
  // Attributes are set here only: the connection has the option already.
  if (!FMultyRun || db.DBEngineType() != DBT_MySQL || !db.ConnectAttributes().empty()) return true;
  // The connectors spell the option either way.
  const uint64_t options = OptionBits(ReadODBCDataSourceValue(db.fDataSource, "OPTION")) |
                           OptionBits(ReadODBCDataSourceValue(db.fDataSource, "OPTIONS"));
  if (options & kMultiStatements) return true;
  db.SetConnectAttributes("OPTION=" + std::to_string(options | kMultiStatements));
  try {
    db.Disconnect();
    if (db.Connect(false)) return true;
  } catch (const TODBCException& e) {
    error(cuErrorDB, e.what());
    return false;
  }
  error(cuErrorDB, "");
  return false;
}

bool TQuarnel::commit() {
  FDBConnect->Commit();
  return commitSucceeded();
}

bool TQuarnel::commit(TODBCTransaction& transaction) {
  transaction.Commit();
  return commitSucceeded();
}

bool TQuarnel::commitSucceeded() {
  if (ODBCCommitSucceeded(*FDBConnect)) return true;
  std::string text;
  FDBConnect->ExtendedError(text);
  error(cuErrorDB, "commit: " + text);
  return false;
}

bool TQuarnel::connectionLost(const TODBCException& e) {
  // The layer may have connected again already; the statement failed all the
  // same because its connection broke, and whatever it and the statements
  // before it did is not known: the run cannot go on as if one line were wrong.
  if (FDBConnect->DatabaseOpen() &&
      !IsLostConnectionError(FDBConnect->DBEngineType(), e.Code(), e.SqlState().c_str()))
    return false;
  error(cuErrorDB, e.what());
  return true;
}

void TQuarnel::syncCodesKey() {
  if (!FKeysGiven) return;
  // PostgreSQL numbers from a sequence that keys given by a statement do not
  // move; the next numbered row would collide with them.
  if (FDBConnect->DBEngineType() == DBT_PostgreSQL)
    FDBConnect->ODBCString("select setval(pg_get_serial_sequence('codes', 'nr'), max(nr)) from codes");
  FKeysGiven = false;
}

bool TQuarnel::tracksCodesKey() const { return FDBConnect->DBEngineType() == DBT_PostgreSQL; }

bool TQuarnel::runYearStatements(int32_t actYear, const TScriptText& lst, int64_t maxCount, int64_t& counter,
                                 int64_t& lastCommit, bool& result) {
  TODBCConnection& db = *FDBConnect;
  const bool trackKeys = tracksCodesKey();
  const size_t n = lst.lines.size();
  size_t i = 0;
  try {
    for (; i < n; ++i) {
      processMessages();
      const std::string_view line = lst.lines[i];
      if (IsCommitLine(line)) {
        lastCommit = counter;
        if (!commit()) return false;
        continue;
      }
      buildStatement(line, FStatement);
      const TCodesKey key = trackKeys ? CodesInsertKey(FStatement) : TCodesKey::None;
      if (key == TCodesKey::Generated) syncCodesKey();
      db.ODBCExec(FStatement);
      if (key == TCodesKey::Given) FKeysGiven = true;
      if (lastCommit + kCommitEvery < counter) {
        lastCommit = counter;
        if (!commit()) return false;
      }
      ++counter;
      if (counter % 1000 == 0) process(counter, maxCount);
    }
    syncCodesKey();
  } catch (const TODBCException& e) {
    if (connectionLost(e)) return false;
    error(cuErrorSQL, LineDetail(actYear, i));
    result = false;
    // The year's lines are left; keys its statements gave still move the
    // sequence before the next year numbers rows.
    try {
      syncCodesKey();
    } catch (const TODBCException& e2) {
      if (connectionLost(e2)) return false;
    }
  }
  return true;
}

bool TQuarnel::runYearBatch(int32_t actYear, const TScriptText& lst, int64_t maxCount, int64_t& counter,
                            bool& result) {
  const bool trackKeys = tracksCodesKey();
  multyClear();
  const size_t n = lst.lines.size();
  size_t i = 0;
  try {
    for (; i < n; ++i) {
      processMessages();
      const std::string_view line = lst.lines[i];
      if (IsCommitLine(line)) {
        // A block that fails here may have run in part: sending it again would
        // repeat what ran, so it is dropped and the year ends as at the limit.
        if (FMultyList.size() > kEmptyBlock) multySend();
        multyClear();
        if (!commit()) return false;
        continue;
      }
      buildStatement(line, FStatement);
      const TCodesKey key = trackKeys ? CodesInsertKey(FStatement) : TCodesKey::None;
      if (key == TCodesKey::Generated && FKeysGiven) {
        // The block with the given keys goes out before the sequence moves.
        if (FMultyLines > 0) multySend();
        multyClear();
        syncCodesKey();
      }
      if (key == TCodesKey::Given) FKeysGiven = true;
      multyAppend(FStatement);
      if (FMultyList.size() >= kBlockLimit) {
        multySend();
        multyClear();
      }
      ++counter;
      if (counter % 1000 == 0) process(counter, maxCount);
    }
  } catch (const TODBCException& e) {
    multyClear();
    if (connectionLost(e)) return false;
    error(cuErrorSQL, LineDetail(actYear, i));
    result = false;
  }
  try {
    // The year's last block; a failure that leaves the connection open is not
    // caught and ends the run.
    if (FMultyLines > 0) multySend();
    multyClear();
    syncCodesKey();
  } catch (const TODBCException& e) {
    multyClear();
    if (connectionLost(e)) return false;
    throw;
  }
  return true;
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
