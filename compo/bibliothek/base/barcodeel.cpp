#include "barcodeel.h"

#include <filesystem>
#include <system_error>

#include "PathResolver.h"
#include "cvIO.h"

namespace quarnel {

std::string Barcode_DebugPath;

void barcodeel_Initialize() {
  try {
    // FileSystemPath finds an existing folder of any letter case.
    const std::string folder = FileSystemPath(ExecutablePath() + "debug");
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directories(folder, ec);
  } catch (const std::exception&) {
    // Not reported: the start goes on without the folder.
  }
  Barcode_DebugPath = ExecutablePath() + "\\debug";
}

}  // namespace quarnel
