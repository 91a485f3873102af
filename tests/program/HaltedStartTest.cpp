// The main block when the start halts: the settings store that the settings
// unit made before it halted is freed while the application object still
// stands (it holds a timer), not left to the end of the process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "IniFilesEx2DB.h"
#include "ProgramFolder.h"
#include "ProgramTestSupport.h"
#include "Quarnel.h"
#include "cvIO.h"

namespace quarnel::test {
namespace {

// What the child process of the test answers.
enum TChildAnswer : int {
  kStoreFreed = 0,
  kStoreLeftBehind = 10,
  kStartDidNotHalt = 11,
};

// Runs the program's main block in the program folder `folder` and ends the
// process with what the block left.
[[noreturn]] void RunTheMainBlock(const std::string& folder) {
  ::alarm(60);  // a start that does not end is killed, and the test fails
  ::setenv("QUARNEL_TEST_DIALOGS_TO_STDERR", "1", 1);
  SetExecutablePathForTesting(folder);
  SetProgramFolderForTesting(folder);
  char name[] = "quarnel";
  char* argv[] = {name, nullptr};
  const int code = QuarnelMain(1, argv);
  const bool storeLeft = IniFileExDB != nullptr;
  // The process ends without its exit handlers: the folder (the child's own) goes here.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::_Exit(code != 1 ? kStartDidNotHalt : storeLeft ? kStoreLeftBehind : kStoreFreed);
}

TEST(HaltedStart, TheMainBlockFreesTheSettingsStoreBeforeItEnds) {
  // The main block makes the application object, which a process may make only
  // once: it runs in a fresh process of its own that runs this test alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir program;
  WriteFileBytes(program / "Quarnel.ini", ShippedSettingsWithTestLogin());
  WriteMainDatabase(program.path(), "quarnel_no_such_source");
  EXPECT_EXIT(RunTheMainBlock(program.str()), ::testing::ExitedWithCode(kStoreFreed),
              "Verbindung zur Datenbank konnte nicht hergestellt werden \\(TIniFileEx2DB\\)\\.")
      << "exit status " << kStoreLeftBehind << ": the store was left behind; " << kStartDidNotHalt
      << ": the start did not halt";
}

}  // namespace
}  // namespace quarnel::test
