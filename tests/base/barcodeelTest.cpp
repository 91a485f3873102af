// The debug folder beside the program, created at start.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "barcodeel.h"
#include "cvIO.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(barcodeelTest, StartMakesTheDebugFolderExistOnce) {
  struct Case {
    const char* name;
    const char* existingFolder;  // a folder present before the start, or null
    const char* existingFile;    // a file present before the start, or null
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"missing", nullptr, nullptr, {"debug"}},
      {"present", "debug", nullptr, {"debug"}},
      {"other letter case", "DEBUG", nullptr, {"DEBUG"}},
      // A file in the way: the folder cannot be made, which is not reported.
      {"blocked by a file", nullptr, "debug", {"debug"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    if (c.existingFolder) fs::create_directory(dir / c.existingFolder);
    if (c.existingFile) test::WriteFileBytes(dir / c.existingFile, "x");
    if (c.existingFolder) test::WriteFileBytes(dir / c.existingFolder / "keep.txt", "kept");
    SetExecutablePathForTesting(dir.str());
    Barcode_DebugPath.clear();
    EXPECT_NO_THROW(barcodeel_Initialize());
    EXPECT_EQ(Entries(dir.path()), c.after);
    if (c.existingFolder) {
      EXPECT_EQ(test::ReadFileBytes(dir / c.existingFolder / "keep.txt"), "kept");
    } else if (!c.existingFile) {
      EXPECT_TRUE(fs::is_directory(dir / "debug"));
    }
    EXPECT_EQ(Barcode_DebugPath, dir.str() + "/\\debug");
  }
  SetExecutablePathForTesting("");
}

}  // namespace
}  // namespace quarnel
