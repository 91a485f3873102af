/*
 * Answers the folder of /proc/self/exe, which is read once into a static on first use. A test
 * override is checked on every call, so setting or clearing it takes effect at once.
 */
#include "ProgramFolder.h"

#include <unistd.h>

#include <vector>

namespace quarnel {
namespace {

std::string& Override() {
  static std::string folder;
  return folder;
}

std::string ReadExecutableFolder() {
  std::vector<char> buffer(512);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink neither terminates nor reports truncation, so a full buffer may hold a cut target;
    // the buffer doubles until the result fits.
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string exe(buffer.data(), static_cast<size_t>(n));
      return exe.substr(0, exe.rfind('/') + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string ProgramFolder() {
  if (!Override().empty()) return Override();
  static const std::string folder = ReadExecutableFolder();
  return folder;
}

void SetProgramFolderForTesting(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  Override() = std::move(folder);
}

}  // namespace quarnel
