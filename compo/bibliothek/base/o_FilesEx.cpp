#include "o_FilesEx.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <random>

#include "Cp1252.h"
#include "PathResolver.h"
#include "cvSystem.h"

namespace quarnel {

TFilesEx* filesEx = nullptr;

namespace {

TFilesExTestHooks& Hooks() {
  static TFilesExTestHooks hooks;
  return hooks;
}

bool IsFile(const std::string& fsPath) {
  struct stat st;
  return ::stat(fsPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& fsPath) {
  if (Hooks().remove) return Hooks().remove(fsPath);
  return ::unlink(fsPath.c_str()) == 0;
}

void Pause(int ms) {
  if (Hooks().delay)
    Hooks().delay(ms);
  else
    Delay(ms, false);
}

// 250 to 499.
int RandomPauseMs() {
  static std::minstd_rand generator(static_cast<unsigned>(::time(nullptr)) ^
                                    static_cast<unsigned>(::getpid()));
  return 250 + static_cast<int>(generator() % 250);
}

}  // namespace

bool TFilesEx::fileExists(const std::string& pFileName) {
  return !pFileName.empty() && IsFile(FileSystemPath(pFileName));
}

bool TFilesEx::checkFile(const std::string& pFileName, bool pIsTarget) {
  std::string path = FileSystemPath(pFileName);
  struct stat st;
  if (pFileName.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
  if (!(st.st_mode & S_IWUSR)) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
  if (pIsTarget) deleteFile(pFileName);
  return true;
}

bool TFilesEx::deleteFile(const std::string& pFileName) {
  checkFile(pFileName, false);
  std::string path = FileSystemPath(pFileName);
  bool gone = false;
  int counter = 0;
  do {
    bool removed = RemoveFile(path);
    ++counter;
    if (!removed) Pause(RandomPauseMs());
    gone = !IsFile(path);
  } while (!gone && counter <= 6);
  return gone;
}

int64_t TFilesEx::getFileSize(const std::string& pName) {
  if (pName.empty()) return 0;
  std::string name = NormalizeSlashes(pName);
  std::string folder = FolderPart(name);
  std::string fsFolder = folder.empty() ? std::string() : FileSystemPath(folder);
  if (!fsFolder.empty() && fsFolder.back() != '/') fsFolder += '/';
  std::string mask = name.substr(folder.size());
  struct stat st;
  if (mask.find_first_of("*?") == std::string::npos)
    return ::stat(FileSystemPath(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)
               ? static_cast<int64_t>(st.st_size)
               : 0;
  std::vector<std::string> found = ListMatchingNoCase(fsFolder, Cp1252ToUtf8(mask));
  if (found.empty()) return 0;
  if (::stat((fsFolder + found.front()).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

std::string TFilesEx::GetComputerName() {
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  std::string name = buffer;
  size_t first = 0, last = name.size();
  while (first < last && static_cast<unsigned char>(name[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(name[last - 1]) <= ' ') --last;
  std::optional<std::string> text = Utf8ToCp1252(name.substr(first, last - first));
  return text ? *text : std::string();
}

void o_FilesEx_Initialize() {
  if (!filesEx) filesEx = new TFilesEx();
}

void o_FilesEx_Finalize() {
  delete filesEx;
  filesEx = nullptr;
}

void SetFilesExHooksForTesting(TFilesExTestHooks hooks) { Hooks() = std::move(hooks); }

}  // namespace quarnel
