#include "oCVLogging.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "PathResolver.h"
#include "ZipArchive.h"
#include "cvIO.h"
#include "cvSystem.h"
#include "cvodbc32.h"

namespace quarnel {

TLogging* logObj = nullptr;

namespace {

namespace fs = std::filesystem;

// An archive smaller than this is continued by the next one.
constexpr std::uintmax_t kMergeBelowSize = 102400;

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

TLogTime AddLogYears(TLogTime t, int years) {
  struct tm lt = LocalTm(t);
  auto sub = t - TLogClock::from_time_t(TLogClock::to_time_t(t));
  lt.tm_year += years;
  lt.tm_isdst = -1;
  return TLogClock::from_time_t(mktime(&lt)) + sub;
}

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
    // A folder, pipe or device of that name raises at once, never waited on.
    std::string bytes = LoadFileBytes(pFilename);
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
  ReplaceFileByRename(FileSystemPath(base + ".ZIP"), bytes, 0666, nullptr, base + ".ZIP");
  pText.clear();
}

TLogging::TLogging(bool pWithThread) {
  // Without the folder, a later archive write fails and raises then.
  FPath = ProgramSubFolder("LOG");
  Flocation = GetComputerName();
  Fidentifier = ProgramName();
  FwinUser = GetMyUserName();
  FdebugAt = AddLogYears(TLogClock::now(), 5);
  if (pWithThread) FLogThread = std::make_unique<TLogThread>();
}

TLogging::~TLogging() {
  // Stops the thread and waits for it, at most TLogThread::kStopWait.
  FLogThread.reset();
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
      if (AddLogYears(FileTime(p), FdataDelete) < now) fs::remove(p, ec);
    }
  } catch (const std::exception&) {
    // Loose files that cannot be listed or dated stay.
  }
}

}  // namespace quarnel
