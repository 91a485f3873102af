// The start and exit sections of the child-window tracker and its debug trace.

#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "cvIO.h"
#include "mainMDIEvent.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

TEST(MainMDIEventTest, StartCreatesTheTrackerAndASwitchedOffTraceThatWritesNothing) {
  test::TempDir dir;
  SetExecutablePathForTesting(dir.str());
  // Expects a tracker with no current or previous id (-1), an empty list and a trace switched off,
  // its file named "MDI-Debug_..." in LOG/MDI-Debug under the executable path.
  mainMDIEvent_Initialize();
  ASSERT_NE(MDIAlter, nullptr);
  EXPECT_FALSE(MDIAlter->FIsTopButton);
  EXPECT_EQ(MDIAlter->FBackId, -1);
  EXPECT_EQ(MDIAlter->FActualId, -1);
  ASSERT_NE(MDIAlter->FAlterList, nullptr);
  EXPECT_TRUE(MDIAlter->FAlterList->empty());
  ASSERT_NE(MDI_DebugEx, nullptr);
  EXPECT_FALSE(MDI_DebugEx->active());
  EXPECT_EQ(fs::path(MDI_DebugEx->DebugFile()).filename().string().rfind("MDI-Debug_", 0), 0u);
  EXPECT_TRUE(fs::is_directory(dir / "LOG" / "MDI-Debug"));

  mainMDIEvent_Finalize();
  EXPECT_EQ(MDIAlter, nullptr);
  EXPECT_EQ(MDI_DebugEx, nullptr);
  // The switched-off trace leaves its folder empty, even after finalisation.
  EXPECT_TRUE(fs::is_empty(dir / "LOG" / "MDI-Debug"));
  // The debug module is shut down as well, then the path is reset, so no state reaches other
  // tests.
  uhDebugEx_Finalize();
  SetExecutablePathForTesting("");
}

}  // namespace
}  // namespace quarnel
