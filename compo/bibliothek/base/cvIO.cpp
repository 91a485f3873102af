#include "cvIO.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "Cp1252.h"
#include "MessageSeam.h"
#include "PathResolver.h"
#include "Process.h"
#include "ProgramFolder.h"
#include "cvSystem.h"

namespace quarnel {

std::vector<std::string> tmpFileList;
std::string CurrentDir;

namespace {

TCvIOSettingsFolderHooks& Hooks() {
  static TCvIOSettingsFolderHooks hooks;
  return hooks;
}

[[noreturn]] void RaiseErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

bool IsFolder(const std::string& fsPath) {
  struct stat st;
  return ::stat(fsPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& fsPath) {
  struct stat st;
  return ::lstat(fsPath.c_str(), &st) == 0;
}

// Writes all bytes to `fd`; false with errno set on failure.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void WriteWholeFile(const std::string& FileName, const char* data, size_t size) {
  std::string path = FileSystemPath(FileName);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) RaiseErrno(FileName);
  if (!WriteAll(fd, data, size)) {
    int err = errno;
    ::close(fd);
    errno = err;
    RaiseErrno(FileName);
  }
  if (::close(fd) != 0) RaiseErrno(FileName);
}

// Splits a name into folder + name part and extension (from the last "." of the
// file-name part on, including the dot; empty when there is none).
std::pair<std::string, std::string> SplitExtension(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {name, std::string()};
  return {name.substr(0, dot), name.substr(dot)};
}

struct tm LocalNow(long* milliseconds) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  ::localtime_r(&now.tv_sec, &local);
  if (milliseconds) *milliseconds = now.tv_nsec / 1000000;
  return local;
}

std::string LogLine(const std::string& Infotext) {
  long ms = 0;
  struct tm t = LocalNow(&ms);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%02d.%02d.%02d %02d:%02d:%02d.%03ld\t", t.tm_mday, t.tm_mon + 1,
                t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec, ms);
  std::string line;
  line.reserve(std::strlen(stamp) + Infotext.size() + 2);
  line += stamp;
  line += Infotext;
  line += "\r\n";
  return line;
}

// Renames without ever replacing an existing file at `to`.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

void MoveLogAside(const std::string& logName, bool MaxTwoFiles) {
  auto [stem, ext] = SplitExtension(logName);
  std::string from = FileSystemPath(logName);
  if (MaxTwoFiles) {
    // The one backup is replaced each time.
    ::rename(from.c_str(), FileSystemPath(stem + "_001" + ext).c_str());
    return;
  }
  struct tm t = LocalNow(nullptr);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min);
  RenameNoReplace(from, FileSystemPath(stem + "_" + stamp + ".log"));
}

std::string SystemErrorText(int err) {
  std::string text = std::strerror(err);
  std::optional<std::string> converted = Utf8ToCp1252(text);
  return converted ? *converted : "Error " + std::to_string(err);
}

// A name that says where the program or file is (holds a folder separator).
bool HasFolder(const std::string& name) { return name.find_first_of("/\\") != std::string::npos; }

std::string ProgramArgument(const std::string& program) {
  return HasFolder(program) ? FileSystemPath(program) : Cp1252ToUtf8(program);
}

// The current folder as a file-system path (no trailing "/"); empty when it
// cannot be read.
std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (!::getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

void cvIO_Initialize() {
  tmpFileList.clear();
  if (Hooks().start) Hooks().start();
  std::optional<std::string> dir = Utf8ToCp1252(CurrentFolder());
  CurrentDir = dir ? *dir : std::string();
}

void cvIO_Finalize() {
  HierAllesBeenden();
  if (Hooks().exit) Hooks().exit();
  CurrentDir.clear();
}

void SetCvIOSettingsFolderHooks(TCvIOSettingsFolderHooks hooks) { Hooks() = hooks; }

std::string ExecutablePath() { return ProgramPath(ProgramFolder()); }

void SetExecutablePathForTesting(std::string folder) {
  SetProgramFolderForTesting(folder.empty() ? std::string() : Cp1252ToUtf8(NormalizeSlashes(folder)));
}

bool DirectoryExists(const std::string& tmpA) { return !tmpA.empty() && IsFolder(FileSystemPath(tmpA)); }

std::string ExtractFilenameWithoutExt(const std::string& xp) {
  size_t dot = xp.rfind('.');
  if (dot == std::string::npos) return xp;
  std::string result = xp;
  result.erase(dot, 255);
  return result;
}

std::string LoadTextFileIntoStr(const std::string& FileName) {
  if (FileName.empty()) return {};
  std::string path = FileSystemPath(FileName);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    RaiseErrno(FileName);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return {};
  }
  std::string text;
  text.reserve(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      errno = err;
      RaiseErrno(FileName);
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

void WriteStrIntoTextFile(const std::string& FileName, const std::string& Value) {
  WriteWholeFile(FileName, Value.data(), Value.size());
}

void SetJPGBinValue(const std::string& xp, const void* tmpP, int PLength) {
  if (!tmpP || PLength < 1) return;
  WriteWholeFile(xp, static_cast<const char*>(tmpP), static_cast<size_t>(PLength));
}

int64_t GetFileSize(const std::string& X) {
  if (X.empty()) return 0;
  try {
    std::string path = FileSystemPath(X);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    int64_t size = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    ::close(fd);
    return size;
  } catch (...) {
    return 0;
  }
}

int DeleteMultiFiles(const std::string& Maske) {
  if (Maske.empty()) return 0;
  try {
    std::string mask = NormalizeSlashes(Maske);
    std::string folder = FolderPart(mask);
    std::string fsFolder = folder.empty() ? std::string() : FileSystemPath(folder);
    if (!fsFolder.empty() && fsFolder.back() != '/') fsFolder += '/';
    int count = 0;
    for (const std::string& name : ListMatchingNoCase(fsFolder, Cp1252ToUtf8(mask.substr(folder.size())))) {
      std::string path = fsFolder + name;
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      // Permission bits do not guard a file against deletion here; only its
      // folder's do, so there is nothing to clear first.
      ::unlink(path.c_str());
      ++count;
    }
    return count;
  } catch (...) {
    return 0;
  }
}

int WinExec32(const std::string& FileName, int Visibility) {
  return WinExec32(std::vector<std::string>{FileName}, Visibility);
}

int WinExec32(const std::vector<std::string>& Arguments, int Visibility) {
  if (Arguments.empty()) return -1;
  try {
    std::vector<std::string> argv;
    argv.reserve(Arguments.size());
    argv.push_back(ProgramArgument(Arguments[0]));
    for (size_t i = 1; i < Arguments.size(); ++i) argv.push_back(Cp1252ToUtf8(Arguments[i]));
    TChildProcess process;
    return process.Start(argv, /*newSession=*/true) == 0 ? 1 : -1;
  } catch (...) {
    return -1;
  }
}

void ShellExecute_AndWait(const std::string& FileName, const std::vector<std::string>& Params, bool cdowait) {
  std::vector<std::string> argv;
  std::string program = FindExecutable(ProgramArgument(FileName));
  if (!program.empty()) {
    argv.push_back(program);
    for (const std::string& p : Params) argv.push_back(Cp1252ToUtf8(p));
  } else {
    std::string document = FileSystemPath(FileName);
    if (document.empty() || !Exists(document)) {
      ShowPlainMessage(SystemErrorText(ENOENT));
      return;
    }
    if (document[0] != '/') document = CurrentFolder() + "/" + document;
    // The desktop's opener takes exactly one document.
    argv = {"xdg-open", document};
  }

  TChildProcess process;
  if (int err = process.Start(argv, /*newSession=*/true)) {
    ShowPlainMessage(SystemErrorText(err));
    return;
  }
  if (!cdowait) return;
  while (!process.WaitFor(50)) {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
  }
}

TLogFile::~TLogFile() {
  if (fd_ >= 0) ::close(fd_);
}

TLogFile::TLogFile(TLogFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TLogFile& TLogFile::operator=(TLogFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void TLogFile::Write(const std::string& bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    RaiseErrno("log file");
  }
  if (!WriteAll(fd_, bytes.data(), bytes.size())) RaiseErrno("log file");
}

int64_t TLogFile::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) RaiseErrno("log file");
  return static_cast<int64_t>(st.st_size);
}

void TLogFile::Close() {
  if (fd_ < 0) return;
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) RaiseErrno("log file");
}

bool GetTextfile(std::string& FileName, TLogFile& LogFile) {
  std::string name = FileName;
  for (int attempt = 1; attempt <= 6; ++attempt) {
    try {
      std::string path = FileSystemPath(name);
      int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      if (fd >= 0) {
        LogFile = TLogFile();
        LogFile.fd_ = fd;
        FileName = name;
        return true;
      }
    } catch (const std::exception&) {
      // A name that cannot be written in the file system counts as a failed attempt.
    }
    auto [stem, ext] = SplitExtension(name);
    name = stem + "_" + std::to_string(attempt) + ext;
  }
  return false;
}

bool AppendLogFile(const std::string& Filename, const std::string& Infotext) {
  std::string name = Filename;
  TLogFile log;
  if (!GetTextfile(name, log)) return false;
  log.Write(LogLine(Infotext));
  log.Close();
  return true;
}

bool AppendLogFile(const std::string& Filename, const std::string& Infotext, bool MaxTwoFiles,
                   int64_t MaxSize) {
  std::string name = Filename;
  TLogFile log;
  if (!GetTextfile(name, log)) return false;
  std::string line = LogLine(Infotext);
  log.Write(line);
  // Counted as if written through a 128-byte buffer: the new line's last, partly
  // filled block would still be in the buffer.
  int64_t counted = log.Size() - static_cast<int64_t>(line.size() % 128);
  log.Close();
  if (counted > MaxSize) {
    try {
      MoveLogAside(name, MaxTwoFiles);
    } catch (const std::exception&) {
      // A log that cannot be moved aside keeps growing.
    }
  }
  return true;
}

void AppendErrorLog(const std::string& ErrorMessage) {
  std::string folder = ExecutablePath() + "LOG";
  std::string fsFolder = FileSystemPath(folder);
  if (!IsFolder(fsFolder)) ::mkdir(fsFolder.c_str(), 0777);
  AppendLogFile(folder + "/dberror.log", GetComputerName() + ": " + ErrorMessage);
}

void HierAllesBeenden() {
  for (const std::string& name : tmpFileList) {
    try {
      std::string path = FileSystemPath(name);
      if (Exists(path)) ::unlink(path.c_str());
    } catch (const std::exception&) {
      // Left behind; nothing else to do at exit.
    }
  }
  tmpFileList.clear();
  tmpFileList.shrink_to_fit();
}

}  // namespace quarnel
