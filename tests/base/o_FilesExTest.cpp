/*
 * Tests TFilesEx against a temporary folder: deleting with retries, making files writable, looking
 * up existence and sizes without regard to case and with wildcards, the host name, and the life of
 * the global instance. PauseRecorder installs the test hooks so that retry pauses are recorded
 * instead of slept. Its optional remove function replaces the real deletion. Its destructor resets
 * the hooks, so normal behaviour returns at the end of each scope.
 */
#include "o_FilesEx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

// Records the pauses of deleteFile instead of waiting.
class PauseRecorder {
 public:
  // The hooks are a pause callback and a remove function. An empty remove function keeps the real
  // deletion, as the first scope shows by actually deleting the file.
  explicit PauseRecorder(std::function<bool(const std::string&)> remove = {}) {
    SetFilesExHooksForTesting({[this](int ms) { pauses.push_back(ms); }, std::move(remove)});
  }
  ~PauseRecorder() { SetFilesExHooksForTesting({}); }
  std::vector<int> pauses;
};

TEST(o_FilesEx, DeleteFileRetriesSevenTimesWithRandomPauses) {
  TempDir dir;
  TFilesEx files;
  WriteFileBytes(dir / "a.txt", "x");
  fs::permissions(dir / "a.txt", fs::perms::owner_read);
  {
    PauseRecorder rec;
    // The file is read-only and is named in another case, yet it is deleted on the first attempt
    // without any pause.
    EXPECT_TRUE(files.deleteFile((dir / "A.TXT").string()));  // read-only, other case
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    EXPECT_TRUE(rec.pauses.empty());
  }
  {
    // A name that never existed: one failed attempt, one pause, and it is gone.
    PauseRecorder rec;
    EXPECT_TRUE(files.deleteFile((dir / "never.txt").string()));
    EXPECT_EQ(rec.pauses.size(), 1u);
  }
  {
    // A file that stays: seven attempts, seven pauses of 250 to 499 ms.
    WriteFileBytes(dir / "stays.txt", "x");
    int attempts = 0;
    PauseRecorder rec([&](const std::string&) {
      ++attempts;
      return false;
    });
    EXPECT_FALSE(files.deleteFile((dir / "stays.txt").string()));
    EXPECT_EQ(attempts, 7);
    ASSERT_EQ(rec.pauses.size(), 7u);
    for (int ms : rec.pauses) EXPECT_TRUE(ms >= 250 && ms <= 499) << ms;
    EXPECT_TRUE(fs::exists(dir / "stays.txt"));
  }
  {
    // Deleted by someone else while we pause: the next check finds it gone.
    WriteFileBytes(dir / "late.txt", "x");
    // Hooks are set directly because no recorder is in scope. The pause deletes the file while
    // every remove attempt fails, so the existence check after the first pause finds the file gone
    // and deleteFile returns true. The hooks are reset by hand afterwards.
    SetFilesExHooksForTesting(
        {[&](int) { fs::remove(dir / "late.txt"); }, [](const std::string&) { return false; }});
    EXPECT_TRUE(files.deleteFile((dir / "late.txt").string()));
    SetFilesExHooksForTesting({});
  }
}

TEST(o_FilesEx, CheckFileMakesAFileWritableAndDeletesTargets) {
  TempDir dir;
  TFilesEx files;
  PauseRecorder rec;
  WriteFileBytes(dir / "ro.txt", "x");
  fs::permissions(dir / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
  // With false, checkFile only adds the owner's write bit and leaves the group bits as they were.
  // The name is found in another case.
  EXPECT_TRUE(files.checkFile((dir / "RO.txt").string(), false));
  EXPECT_EQ(fs::status(dir / "ro.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  EXPECT_TRUE(files.checkFile((dir / "ro.txt").string(), true));
  EXPECT_FALSE(fs::exists(dir / "ro.txt"));
  // A missing file with delete requested counts as success.
  EXPECT_TRUE(files.checkFile((dir / "missing.txt").string(), true));
  EXPECT_TRUE(rec.pauses.empty());
}

TEST(o_FilesEx, FileExistsAndSizes) {
  TempDir dir;
  TFilesEx files;
  WriteFileBytes(dir / "b2.bin", "22");
  WriteFileBytes(dir / "B1.bin", "1");
  WriteFileBytes(dir / "c.bin", "333");
  fs::create_directory(dir / "folder");

  // The lookup ignores case. A folder and an empty name are not files.
  EXPECT_TRUE(files.fileExists((dir / "C.BIN").string()));
  EXPECT_FALSE(files.fileExists((dir / "folder").string()));
  EXPECT_FALSE(files.fileExists((dir / "missing").string()));
  EXPECT_FALSE(files.fileExists(""));

  struct Case {
    std::string name;
    int64_t size;
  } cases[] = {
      {"b*.bin", 1},  // the first in name order
      {"?2.BIN", 2}, {"c.bin", 3}, {"C.Bin", 3}, {"*.none", 0}, {"missing", 0}, {"folder", 0},
  };
  // For a pattern, the size of the first match is returned. "b*.bin" matches B1.bin and b2.bin,
  // and B1.bin comes first with 1 byte. No match and a folder both give 0.
  for (const Case& c : cases) EXPECT_EQ(files.getFileSize(dir.str() + "/" + c.name), c.size) << c.name;

  // 5 << 30 = 5368709120 bytes, above 2^32 = 4294967296. truncate makes the file sparse, so the
  // test needs no real disk space.
  const int64_t big = int64_t{5} << 30;  // sparse, beyond 32 bits
  WriteFileBytes(dir / "big.dat", "");
  ASSERT_EQ(::truncate((dir / "big.dat").c_str(), big), 0);
  EXPECT_EQ(files.getFileSize(dir.str() + "/big.*"), big);
}

TEST(o_FilesEx, ComputerNameAndGlobalObject) {
  TFilesEx files;
  std::string name = files.GetComputerName();
  char host[256] = {};
  // Passing sizeof - 1 keeps the zero-initialised last byte as a terminator even if the name is
  // cut.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(name, host);

  // The global is null before Initialize and null again after Finalize.
  EXPECT_EQ(filesEx, nullptr);
  o_FilesEx_Initialize();
  EXPECT_NE(filesEx, nullptr);
  o_FilesEx_Finalize();
  EXPECT_EQ(filesEx, nullptr);
}

}  // namespace
}  // namespace quarnel
