// The debug trace: its folder, switch, user filter, file change and line format.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "FileSizeLimit.h"
#include "PathResolver.h"
#include "TestSupport.h"
#include "Waiting.h"
#include "cvIO.h"
#include "uhDebugEx.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// 2024-01-31 14:30:05.123 local time.
Clock::time_point At(int hour, int minute, int second, int ms) {
  // tm_year counts from 1900 and tm_mon from 0. tm_isdst -1 lets mktime decide on daylight saving,
  // so the result is a local wall-clock time in any zone.
  struct tm t {};
  t.tm_year = 124;
  t.tm_mon = 0;
  t.tm_mday = 31;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return Clock::from_time_t(::mktime(&t)) + std::chrono::milliseconds(ms);
}

// The list comes back sorted and is empty when the folder does not exist, so it can be compared
// directly.
std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// g_user is the user name that CurrentUser hands to the trace as its name source in the filter
// test.
std::string g_user;
std::string CurrentUser() { return g_user; }

class DebugExTest : public ::testing::Test {
 protected:
  // The host variable, the executable path and a fixed clock make the file names predictable. A
  // clock of 14:30:05.123 gives the stamp 143005123 in the name.
  void SetUp() override {
    ::setenv("COMPUTERNAME", "PC1", 1);
    SetExecutablePathForTesting(dir.str());
    now = At(14, 30, 5, 123);
    SetDebugExClockForTesting([this] { return now; });
  }
  void TearDown() override {
    SetDebugExClockForTesting({});
    SetDebugExUserNameSource(nullptr);
    SetExecutablePathForTesting("");
    uhDebugEx_Finalize();
  }
  fs::path TraceFolder() const { return dir / "LOG" / "MDI-Debug"; }

  test::TempDir dir;
  Clock::time_point now;
};

TEST_F(DebugExTest, CreationMakesTheFolderAndFixesTheFirstName) {
  TDebugEx trace("MDI");
  EXPECT_TRUE(fs::is_directory(TraceFolder()));
  // debugPath spells the folder in lower case even though the folder is checked as LOG. The filter
  // test passes DebugFile through FileSystemPath before checking that it exists.
  EXPECT_EQ(debugPath, dir.str() + "/log/MDI-Debug/");
  EXPECT_EQ(trace.DebugFile(), debugPath + "MDI-Debug_PC1_20240131_143005123.log");
  EXPECT_FALSE(trace.active());
  EXPECT_EQ(trace.RestrictedByUserName(), "");
  uhDebugEx_Finalize();
  EXPECT_EQ(debugPath, "");
}

TEST_F(DebugExTest, ExistingLogFolderInAnyCaseIsUsed) {
  // A Log folder that already exists is reused in its own case, and no LOG folder is created
  // beside it.
  fs::create_directories(dir / "Log");
  TDebugEx trace("MDI");
  EXPECT_TRUE(fs::is_directory(dir / "Log" / "MDI-Debug"));
  EXPECT_FALSE(fs::exists(dir / "LOG"));
  trace.setActive(true);
  trace.Print("x");
  EXPECT_EQ(FilesIn(dir / "Log" / "MDI-Debug").size(), 1u);
}

TEST_F(DebugExTest, SwitchedOffWritesNothingAlsoNoEndLine) {
  {
    // The trace is not active, so neither Print nor the destructor writes anything, and no file is
    // created.
    TDebugEx trace("MDI");
    trace.Print("hidden");
  }
  EXPECT_TRUE(fs::is_directory(TraceFolder()));
  EXPECT_TRUE(FilesIn(TraceFolder()).empty());
}

TEST_F(DebugExTest, LinesCarryTheirStampsAndTheEndLineClosesAnActiveTrace) {
  std::string file;
  {
    TDebugEx trace("MDI");
    trace.setActive(true);
    file = trace.DebugFile();
    now = At(12, 0, 0, 0);
    // A CRLF in a message splits it into two stamped lines. An empty message still gives a stamped
    // line. A lone CR or LF and non-ASCII bytes stay inside a line unchanged. The end line uses
    // the clock at destruction.
    trace.Print("A\r\nB");
    trace.Print("");
    trace.Print("lone\rCR and lone\nLF \xC4\xD6\xDC");
    now = At(12, 0, 1, 999);
  }
  ASSERT_EQ(FilesIn(TraceFolder()).size(), 1u);
  EXPECT_EQ(
      test::ReadFileBytes(TraceFolder() / "MDI-Debug_PC1_20240131_143005123.log"),
      "2024-01-31 12:00:00.000 : A\r\n"
      "2024-01-31 12:00:00.000 : B\r\n"
      "2024-01-31 12:00:00.000 : \r\n"
      "2024-01-31 12:00:00.000 : lone\rCR and lone\nLF \xC4\xD6\xDC\r\n"
      "2024-01-31 12:00:01.999 : <<------------------ Ende : 31.01.2024 12:00:01 ------------------>>\r\n");
}

TEST_F(DebugExTest, UserFilterComparesWithCase) {
  struct Case {
    const char* filter;
    TDebugExUserNameSource source;
    const char* user;
    bool written;
  } cases[] = {
      {"", nullptr, "", true},
      {"", CurrentUser, "Anna", true},
      {"anna", CurrentUser, "Anna", false},
      {"anna", CurrentUser, "anna", true},
      {"anna", nullptr, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + "/" + c.user);
    // The folder is removed each time so that file existence reflects only this case.
    fs::remove_all(dir / "LOG");
    g_user = c.user;
    SetDebugExUserNameSource(c.source);
    TDebugEx trace("MDI");
    trace.setActive(true);
    trace.setRestrictedByUserName(c.filter);
    trace.Print("m");
    EXPECT_EQ(fs::exists(FileSystemPath(trace.DebugFile())), c.written);
  }
}

TEST_F(DebugExTest, NewFileBeginsOnlyAboveOneMillionBytes) {
  struct Case {
    size_t size;
    bool newFile;
  } cases[] = {{1000000, false}, {1000001, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    fs::remove_all(dir / "LOG");
    now = At(14, 30, 5, 123);
    TDebugEx trace("MDI");
    trace.setActive(true);
    const fs::path first = TraceFolder() / "MDI-Debug_PC1_20240131_143005123.log";
    test::WriteFileBytes(first, std::string(c.size, 'x'));
    now = At(14, 30, 5, 124);
    trace.Print("next");
    const fs::path second = TraceFolder() / "MDI-Debug_PC1_20240131_143005124.log";
    // The appended line is the 23-character stamp, " : ", "next" and CRLF, which is 32 bytes. A
    // file of exactly 1000000 bytes still takes it. At 1000001 bytes a new file is named from the
    // clock at Print, ending in 124.
    EXPECT_EQ(fs::file_size(first), c.newFile ? c.size : c.size + 32);
    EXPECT_EQ(fs::exists(second), c.newFile);
    EXPECT_EQ(trace.DebugFile(), debugPath + (c.newFile ? second : first).filename().string());
  }
}

TEST_F(DebugExTest, WriteErrorReachesTheCallerOfPrintButNotTheDestructor) {
  auto trace = std::make_unique<TDebugEx>("MDI");
  trace->setActive(true);
  // The trace file opens, but every write to it fails, as on a full disk.
  test::WriteFileBytes(TraceFolder() / "MDI-Debug_PC1_20240131_143005123.log", std::string(4096, 'x'));
  {
    // The file already holds 4096 bytes under a 4096-byte limit, so any write exceeds it. Print
    // passes the error on, and the destructor swallows the failing end line.
    test::TFileSizeLimit full(4096);
    EXPECT_THROW(trace->Print("x"), std::system_error);
    EXPECT_NO_THROW(trace.reset());
  }
}

TEST_F(DebugExTest, UnwritableFolderLosesMessagesSilently) {
  // A file where the trace folder should be: the folder cannot be created.
  test::WriteFileBytes(dir / "LOG", "not a folder");
  TDebugEx trace("MDI");
  trace.setActive(true);
  EXPECT_NO_THROW(trace.Print("lost"));
  EXPECT_EQ(test::ReadFileBytes(dir / "LOG"), "not a folder");
}

TEST_F(DebugExTest, APipeUnderTheTraceNameLosesTheMessageWithoutWaiting) {
  TDebugEx trace("MDI");
  trace.setActive(true);
  const fs::path file = TraceFolder() / "MDI-Debug_PC1_20240131_143005123.log";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // Stop returns true if Print blocked waiting for a reader. The folder must still hold only the
  // pipe, with no second file made instead.
  test::TPipeWatchdog watchdog(file);
  EXPECT_NO_THROW(trace.Print("lost"));
  EXPECT_FALSE(watchdog.Stop()) << "the trace waited for a reader of the pipe";
  EXPECT_EQ(FilesIn(TraceFolder()), std::vector<fs::path>{file});
}

}  // namespace
}  // namespace quarnel
