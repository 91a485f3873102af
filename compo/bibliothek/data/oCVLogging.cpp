#include "oCVLogging.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "PathResolver.h"
#include "ZipArchive.h"
#include "cvIO.h"
#include "cvSystem.h"
#include "cvodbc32.h"
#include "cvodbc32_cursor.h"

namespace quarnel {

TLogging* logObj = nullptr;

namespace {

namespace fs = std::filesystem;

// An archive smaller than this is continued by the next one.
constexpr std::uintmax_t kMergeBelowSize = 102400;
constexpr auto kStopCheck = std::chrono::milliseconds(250);

struct tm LocalTm(TLogTime t) {
  time_t secs = TLogClock::to_time_t(t);
  struct tm out {};
  localtime_r(&secs, &out);
  return out;
}

std::string Format(const char* fmt, const struct tm& t) {
  char buf[64];
  size_t n = strftime(buf, sizeof buf, fmt, &t);
  return std::string(buf, n);
}

// `t` moved by whole calendar years (local time).
TLogTime AddYears(TLogTime t, int years) {
  struct tm lt = LocalTm(t);
  auto sub = t - TLogClock::from_time_t(TLogClock::to_time_t(t));
  lt.tm_year += years;
  lt.tm_isdst = -1;
  return TLogClock::from_time_t(mktime(&lt)) + sub;
}

TLogTime FileTime(const fs::path& p) {
  return std::chrono::time_point_cast<TLogClock::duration>(
      std::chrono::file_clock::to_sys(fs::last_write_time(p)));
}

// TAB becomes eight blanks, LF is dropped, CR becomes " | ".
std::string FoldToLine(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\t')
      out += "        ";
    else if (c == '\r')
      out += " | ";
    else if (c != '\n')
      out += c;
  }
  return out;
}

std::string ReadBinaryFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits text into lines at CR LF, LF or CR; a final line break adds no line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = s[s.size() - suffix.size() + i], b = suffix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::string FilePart(const std::string& name) { return name.substr(FolderPart(name).size()); }

// The program's file name without its extension ("quarnel").
std::string ProgramName() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  std::string name;
  try {
    name = ProgramPath(exe.filename().string());
  } catch (const std::exception&) {
    return std::string();
  }
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::string uDatetime() {
  TLogTime now = TLogClock::now();
  struct tm lt = LocalTm(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(ms));
  return Format("%y%m%d%H%M%S", lt) + buf;
}

std::string SQLDatetime(TConvSQL pType, bool pisQuot, TLogTime pTime) {
  struct tm lt = LocalTm(pTime);
  std::string s;
  switch (pType) {
    case dtTime:
      s = Format("%H:%M:%S", lt);
      break;
    case dtDate:
      s = Format("%Y-%m-%d", lt);
      break;
    case dtDateTime0:
      s = Format("%Y-%m-%d", lt) + " 00:00:00";
      break;
    case dtDateTime:
    default:
      s = Format("%Y-%m-%d %H:%M:%S", lt);
      break;
  }
  return pisQuot ? "'" + s + "'" : s;
}

std::string SearchNewestZIP(const std::string& folder) {
  std::string best;
  try {
    fs::path dir = FileSystemPath(folder);
    TLogTime bestTime{};
    for (const std::string& name : ListMatchingNoCase(dir.string(), "*.zip")) {
      std::error_code ec;
      fs::path p = dir / name;
      if (!fs::is_regular_file(p, ec)) continue;
      TLogTime t = FileTime(p);
      if (best.empty() || t > bestTime) {
        best = name;
        bestTime = t;
      }
    }
    if (!best.empty()) best = folder + ProgramPath(best);
  } catch (const std::exception&) {
    return std::string();
  }
  return best;
}

bool fileFromZip(const std::string& pFilename, std::vector<std::string>& pText, bool& pisIf) {
  pText.clear();
  pisIf = false;
  try {
    fs::path p = FileSystemPath(pFilename);
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return false;
    std::string bytes = ReadBinaryFile(p);
    ZipReader zip = ZipReader::OpenMemory(bytes);
    if (zip.count() == 0) return false;
    std::string member = zip.name(0);
    bool isTbl = EndsWithNoCase(member, ".tbl");
    if (!isTbl && !EndsWithNoCase(member, ".log")) return false;
    pText = SplitLines(zip.read(0));
    pisIf = isTbl;
    return true;
  } catch (const std::exception&) {
    pText.clear();
    return false;
  }
}

void fileToZip(const std::string& pFilename, std::vector<std::string>& pText) {
  std::string base = pFilename;
  std::vector<std::string> lines;
  try {
    std::error_code ec;
    if (fs::exists(FileSystemPath(base + ".ZIP"), ec)) {
      bool isTbl = false;
      fileFromZip(base + ".ZIP", lines, isTbl);
    } else {
      std::string newest = SearchNewestZIP(FolderPart(base));
      if (!newest.empty() && fs::file_size(FileSystemPath(newest)) < kMergeBelowSize) {
        bool isTbl = false;
        // Only an archive that could be read is continued; anything else in the
        // folder is left as it is.
        if (fileFromZip(newest, lines, isTbl)) base = newest.substr(0, newest.size() - 4);
      }
    }
  } catch (const std::exception&) {
    lines.clear();
    base = pFilename;
  }
  lines.insert(lines.end(), pText.begin(), pText.end());

  std::string content;
  for (const std::string& line : lines) content += line + "\r\n";
  ZipWriter writer;
  writer.add(FilePart(base) + ".Log", content);
  std::string bytes = writer.finish();

  // Written beside the target and moved over it, so a continued archive is
  // never lost when writing fails.
  fs::path target = FileSystemPath(base + ".ZIP");
  fs::path tmp = target;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw std::runtime_error("cannot write " + target.string());
    }
  }
  fs::rename(tmp, target);
  pText.clear();
}

TLogThread::TLogThread() {
  settings_.debugAt = AddYears(TLogClock::now(), 5);
  thread_ = std::thread([this] { Execute(); });
}

TLogThread::~TLogThread() {
  Terminate();
  WaitFor();
}

void TLogThread::Terminate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_ = true;
  }
  wake_.notify_all();
}

void TLogThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TLogThread::Terminated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return terminated_;
}

void TLogThread::SwitchOnHousekeeping(const TLogHousekeeping& settings) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
    FDeleteEnabled = true;
  }
  wake_.notify_all();
}

TLogHousekeeping TLogThread::Settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

void TLogThread::Execute() {
  std::unique_lock<std::mutex> lock(mutex_);
  auto start = std::chrono::steady_clock::now();
  while (!terminated_) {
    if (FDeleteEnabled &&
        std::chrono::steady_clock::now() - start > std::chrono::milliseconds(settings_.interval)) {
      lock.unlock();
      bool goOn = HousekeepingPass();
      lock.lock();
      if (!goOn) break;
      start = std::chrono::steady_clock::now();
    }
    for (int i = 0; i < 4 && !terminated_; ++i)
      wake_.wait_for(lock, kStopCheck, [this] { return terminated_; });
  }
}

namespace {

const char* const kTable = "Log_Event";
// The columns of Log_Event in the order of an archive line; the last six are
// folded into one line.
const char* const kColumns[20] = {"L_Id",         "L_C_Id",     "L_When_At",     "L_Type",     "L_Location",
                                  "L_Identifier", "L_Class",    "L_Methode",     "L_Win_User", "L_Pgm_User",
                                  "L_Level",      "L_Priority", "L_Status",      "L_Category", "L_Info",
                                  "L_InfoAdd",    "L_MsgId",    "L_MsgCustomer", "L_Plus3",    "L_Plus4"};

// TAB becomes eight blanks; then LF CR, CR LF, LF and CR each become " | ".
std::string FoldDbText(std::string s) {
  auto replaceAll = [&s](const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
      s.replace(pos, from.size(), to);
  };
  replaceAll("\t", "        ");
  replaceAll("\n\r", " | ");
  replaceAll("\r\n", " | ");
  replaceAll("\n", " | ");
  replaceAll("\r", " | ");
  return s;
}

std::string Fmt(const char* fmt, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (const char* p = fmt; *p; ++p) {
    if ((p[0] == '%') && (p[1] == 's' || p[1] == 'd') && arg != args.end()) {
      out += *arg++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string Num(int64_t v) { return std::to_string(v); }

// Days since 1899-12-30 of the local time `t`, the form the ODBC layer reads
// date-times in.
double ToDays(TLogTime t) {
  struct tm lt = LocalTm(t);
  using namespace std::chrono;
  sys_days day = year(lt.tm_year + 1900) / month(static_cast<unsigned>(lt.tm_mon + 1)) /
                 static_cast<unsigned>(lt.tm_mday);
  sys_days epoch = year(1899) / December / 30;
  return static_cast<double>((day - epoch).count()) +
         (lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec) / 86400.0;
}

// One pass's work on Log_Event.
class THousekeeper {
 public:
  THousekeeper(TODBCConnection& db, const TLogHousekeeping& s)
      : db_(db),
        s_(s),
        now_(TLogClock::now()),
        limitA_(SQLDatetime(dtDateTime, true, now_ - std::chrono::hours(24) * s.stdOlderThan)),
        limitB_(SQLDatetime(dtDateTime, true, now_ - std::chrono::hours(24) * s.olderThan)) {}

  void ExtractNever() {
    try {
      if (!s_.neverDelete) return;
      if (db_.ODBCInt(Fmt("SELECT count(*) FROM %s WHERE %s=%d", {kTable, "L_Category", Num(clkNever)})) <
          s_.neverCount)
        return;
      int64_t last = 0;
      if (!Archive(Fmt("SELECT * FROM %s WHERE %s=%d", {kTable, "L_Category", Num(clkNever)}), s_.path,
                   "logNever_", last))
        return;
      db_.ODBCExec(Fmt("DELETE FROM %s WHERE (%s=%d) AND (%s<=%d)",
                       {kTable, "L_Category", Num(clkNever), "L_Id", Num(last)}));
      db_.Commit();
    } catch (const std::exception&) {
    }
  }

  void ExtractTimer() {
    bool deleted = false;
    try {
      deleted |= DeleteOlder(clkStdDelOlderThan, limitA_);
      deleted |= DeleteOlder(clkDelOlderThan, limitB_);
      if (db_.ODBCInt(Fmt("SELECT count(*) FROM %s WHERE (%s=%d) AND (%s < %s)",
                          {kTable, "L_Category", Num(clkStdOlderThan), "L_When_At", limitA_})) > 0) {
        int64_t last = 0;
        if (Archive(Fmt("SELECT * FROM %s WHERE (%s=%d) AND (%s < %s)",
                        {kTable, "L_Category", Num(clkStdOlderThan), "L_When_At", limitA_}),
                    s_.path, "log_", last)) {
          db_.ODBCExec(
              Fmt("DELETE FROM %s WHERE(%s=%d) AND (%s < %s) AND (%s<=%d)",
                  {kTable, "L_Category", Num(clkStdOlderThan), "L_When_At", limitA_, "L_Id", Num(last)}));
          deleted = true;
        }
      }
      if (db_.ODBCInt(Fmt("SELECT count(*) FROM %s WHERE ((%s=%d) OR (%s=%d)) AND (%s < %s)",
                          {kTable, "L_Category", Num(clkOlderThan), "L_Category", Num(clkNone), "L_When_At",
                           limitB_})) > 0) {
        int64_t last = 0;
        if (Archive(Fmt("SELECT * FROM %s WHERE ((%s=%d) OR (%s=%d)) AND (%s < %s)",
                        {kTable, "L_Category", Num(clkOlderThan), "L_Category", Num(clkNone), "L_When_At",
                         limitB_}),
                    s_.path, "log_", last)) {
          db_.ODBCExec(Fmt("DELETE FROM %s WHERE((%s=%d) OR (%s=%d)) AND (%s < %s) AND (%s<=%d)",
                           {kTable, "L_Category", Num(clkOlderThan), "L_Category", Num(clkNone), "L_When_At",
                            limitB_, "L_Id", Num(last)}));
          deleted = true;
        }
      }
    } catch (const std::exception&) {
    }
    if (deleted) db_.Commit();
  }

  void ExtractCounter() {
    try {
      if (db_.ODBCInt(Fmt("SELECT count(*) FROM %s WHERE (%s=%d)",
                          {kTable, "L_Category", Num(clkStdDelMaxCount)})) >= s_.stdMaxCount) {
        db_.ODBCExec(Fmt("DELETE FROM %s WHERE (%s=%d)", {kTable, "L_Category", Num(clkStdDelMaxCount)}));
        db_.Commit();
      }
      if (db_.ODBCInt(Fmt("SELECT count(*) FROM %s WHERE (%s=%d)",
                          {kTable, "L_Category", Num(clkStdMaxCount)})) >= s_.stdMaxCount) {
        int64_t last = 0;
        if (Archive(Fmt("SELECT * FROM %s WHERE %s=%d", {kTable, "L_Category", Num(clkStdMaxCount)}), s_.path,
                    "log_", last)) {
          db_.ODBCExec(Fmt("DELETE FROM %s WHERE (%s=%d) AND (%s<=%d)",
                           {kTable, "L_Category", Num(clkStdMaxCount), "L_Id", Num(last)}));
          db_.Commit();
        }
      }
    } catch (const std::exception&) {
    }
  }

  void ExtractITS() {
    try {
      if (db_.ODBCInt(Fmt("SELECT count(*) FROM %s WHERE (%s='%s') AND (%s < %s)",
                          {kTable, "L_Class", "ITS", "L_When_At", limitA_})) <= 0)
        return;
      std::string folder = s_.path + "ITS/";
      std::error_code ec;
      fs::path dir = FileSystemPath(folder);
      if (!fs::is_directory(dir, ec)) fs::create_directories(dir);
      int64_t last = 0;
      if (!Archive(Fmt("SELECT * FROM %s WHERE (%s='%s') AND (%s < %s)",
                       {kTable, "L_Class", "ITS", "L_When_At", limitA_}),
                   folder, "log_", last))
        return;
      db_.ODBCExec(Fmt("DELETE FROM %s WHERE(%s='%s') AND (%s < %s) AND (%s<=%d)",
                       {kTable, "L_Class", "ITS", "L_When_At", limitA_, "L_Id", Num(last)}));
      db_.Commit();
    } catch (const std::exception&) {
    }
  }

  void DeleteDebug() {
    try {
      std::string limit = SQLDatetime(dtDateTime, true, s_.debugAt);
      if (db_.ODBCInt(Fmt("SELECT count(*) FROM %s WHERE (%s=%d) AND (%s<=%s)",
                          {kTable, "L_Category", Num(clkDebug), "L_When_At", limit})) <= 0)
        return;
      db_.ODBCExec(Fmt("DELETE FROM %s WHERE  (%s=%d) AND (%s<=%s)",
                       {kTable, "L_Category", Num(clkDebug), "L_When_At", limit}));
      db_.Commit();
    } catch (const std::exception&) {
    }
  }

 private:
  bool DeleteOlder(int category, const std::string& limit) {
    if (db_.ODBCInt(Fmt("SELECT count(*) FROM %s WHERE (%s=%d) AND (%s < %s)",
                        {kTable, "L_Category", Num(category), "L_When_At", limit})) <= 0)
      return false;
    db_.ODBCExec(Fmt("DELETE FROM %s WHERE (%s=%d) AND (%s < %s)",
                     {kTable, "L_Category", Num(category), "L_When_At", limit}));
    return true;
  }

  // Archives the rows of `select` into `folder` + `prefix` + time stamp, a new
  // archive whenever more than dataCount + 1 lines have gathered. `last` is the
  // L_Id of the last row read. False when no row was read. A failed archive
  // write raises, so nothing is deleted.
  bool Archive(const std::string& select, const std::string& folder, const std::string& prefix,
               int64_t& last) {
    std::unique_ptr<TODBCNewCursor> cursor(db_.CreateNewCursor(select));
    std::vector<std::string> lines;
    bool any = false;
    for (; !cursor->Eof(); cursor->ODBCNext()) {
      std::string line;
      for (int i = 0; i < 20; ++i) {
        std::string v = cursor->StrVal(kColumns[i]);
        if (i) line += '\t';
        line += i >= 14 ? FoldDbText(v) : v;
      }
      lines.push_back(line);
      last = cursor->Int64Val("L_Id");
      any = true;
      if (static_cast<int64_t>(lines.size()) > static_cast<int64_t>(s_.dataCount) + 1)
        fileToZip(folder + prefix + uDatetime(), lines);
    }
    if (!lines.empty()) fileToZip(folder + prefix + uDatetime(), lines);
    return any;
  }

  TODBCConnection& db_;
  const TLogHousekeeping& s_;
  TLogTime now_;
  std::string limitA_;
  std::string limitB_;
};

}  // namespace

bool TLogThread::HousekeepingPass() {
  TLogHousekeeping s = Settings();
  std::unique_ptr<TODBCConnection> db;
  try {
    db = std::make_unique<TODBCConnection>(s.DBName, s.DBUser, s.DBPassword);
  } catch (const std::exception&) {
    return false;
  }
  try {
    TLogTime now = TLogClock::now();
    if (!FErase) {
      double leaseTime = db->ODBCDateTime("SELECT LS_Time FROM Log_Semaphore WHERE LS_Id=1");
      if (ToDays(now) > leaseTime + 2.0 / 24.0) FErase = true;
    }
    if (FErase) {
      db->ODBCExec(
          Fmt("UPDATE Log_Semaphore SET LS_Time=%s WHERE LS_Id=1", {SQLDatetime(dtDateTime, true, now)}));
      db->Commit();
    }
  } catch (const std::exception&) {
    return false;
  }
  if (FErase) {
    THousekeeper work(*db, s);
    work.ExtractNever();
    work.ExtractTimer();
    work.ExtractCounter();
    work.ExtractITS();
    work.DeleteDebug();
  }
  return true;
}

TLogging::TLogging(bool pWithThread) {
  FPath = ExecutablePath() + "LOG/";
  try {
    fs::path dir = FileSystemPath(FPath);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) fs::create_directory(dir, ec);
  } catch (const std::exception&) {
    // Without the folder, a later archive write fails and raises then.
  }
  Flocation = GetComputerName();
  Fidentifier = ProgramName();
  FwinUser = GetMyUserName();
  FdebugAt = AddYears(TLogClock::now(), 5);
  if (pWithThread) FLogThread = std::make_unique<TLogThread>();
}

TLogging::~TLogging() {
  if (FLogThread) {
    FLogThread->Terminate();
    FLogThread->WaitFor();
    FLogThread.reset();
  }
  try {
    WriteBufferToFile();
  } catch (const std::exception&) {
    // Entries that cannot be archived at exit are lost; nothing can report it.
  }
  FBuffer.Clear();
  if (FDBConnectSelfCreated && FDBConnect && !CVODBC32IsFinalized) delete FDBConnect;
  FDBConnect = nullptr;
}

void TLogging::init(TEnumDienst pType, TEnumLogLevel pLevel, int pCfgId, const std::string& pLocation,
                    const std::string& pIdentifier) {
  FappType = pType;
  FlogLevel = pLevel;
  Fcfg_ID = pCfgId;
  Flocation = pLocation.empty() ? GetComputerName() : pLocation;
  Fidentifier = pIdentifier.empty() ? ProgramName() : pIdentifier;
  EraseZip();
}

std::string TLogging::ItemToLine(const TLogItem& item) {
  std::ostringstream s;
  const char tab = '\t';
  s << item.id << tab << item.cfg_Id << tab << SQLDatetime(dtDateTime, false, item.when_At) << tab
    << static_cast<int>(item.dType) << tab << item.location << tab << item.ident << tab << item.sClass << tab
    << item.sMethode << tab << item.wUser << tab << item.pUser << tab << static_cast<int>(item.level) << tab
    << item.prio << tab << static_cast<int>(item.status) << tab << static_cast<int>(item.category) << tab
    << FoldToLine(item.info) << tab << FoldToLine(item.iAdd) << tab << FoldToLine(item.iMsg_Id) << tab
    << FoldToLine(item.iMsg_Cu) << tab << FoldToLine(item.iPlus1) << tab << FoldToLine(item.iPlus2);
  return s.str();
}

void TLogging::WriteBufferToFile() {
  if (FBuffer.Count() == 0) return;
  std::vector<std::string> lines;
  for (int i = 0; i < FBuffer.Count(); ++i) lines.push_back(ItemToLine(*FBuffer.getItem(i)));
  // The buffer is kept when the archive cannot be written.
  fileToZip(FPath + "log_" + uDatetime(), lines);
  FBuffer.Clear();
}

void TLogging::EraseZip() {
  if (FdataDelete == 0) return;
  try {
    fs::path dir = FileSystemPath(FPath);
    TLogTime now = TLogClock::now();
    for (const std::string& name : ListMatchingNoCase(dir.string(), "log_*.Log")) {
      std::error_code ec;
      fs::path p = dir / name;
      if (!fs::is_regular_file(p, ec)) continue;
      // Retention: a file goes once it is older than dataDelete years.
      if (AddYears(FileTime(p), FdataDelete) < now) fs::remove(p, ec);
    }
  } catch (const std::exception&) {
    // Loose files that cannot be listed or dated stay.
  }
}

}  // namespace quarnel
