// The button manager: its start section, the lock with its time-out, the page
// list's last index.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MainButtons.h"
#include "TestSupport.h"
#include "cvIO.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using std::chrono::milliseconds;

// COMPUTERNAME gives the log entries their PC1 prefix. The clock returns start plus elapsed, so a
// test moves time just by setting elapsed. The clock is set before MainButtons_Initialize.
class MainButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("COMPUTERNAME", "PC1", 1);
    SetExecutablePathForTesting(dir.str());
    SetMainButtonsClockForTesting([this] { return start + elapsed; });
    MainButtons_Initialize();
  }
  void TearDown() override {
    MainButtons_Finalize();
    // Mainform is cleared because tests point it at windows they own and then destroy.
    Mainform = nullptr;
    SetMainButtonsClockForTesting({});
    SetExecutablePathForTesting("");
  }
  // The entries of the shared error log, without their time stamps.
  std::vector<std::string> ErrorLog() const {
    std::vector<std::string> entries;
    std::string text = test::ReadFileBytes(dir / "LOG" / "dberror.log");
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      std::string line = text.substr(pos, end - pos);
      entries.push_back(line.substr(line.find('\t') + 1));
      // A last line without CRLF runs to the end of the text. Empty text yields no entries.
      pos = end == std::string::npos ? text.size() : end + 2;
    }
    return entries;
  }

  test::TempDir dir;
  // Fixed when the fixture is built, so every clock reading is an exact offset from it.
  Clock::time_point start = Clock::now();
  milliseconds elapsed{0};
};

TEST_F(MainButtonsTest, StartCreatesTheObjectsAndADisabledTimer) {
  ASSERT_NE(mainButton, nullptr);
  EXPECT_EQ(mainButton->DisabledSender(), "");
  EXPECT_EQ(mainButton->LastClicked(), nullptr);
  ASSERT_NE(mainButton->FCLBlindform, nullptr);
  EXPECT_FALSE(mainButton->FCLBlindform->FVisible);
  ASSERT_NE(mainButton->FPageButtons, nullptr);
  EXPECT_EQ(mainButton->FPageButtons->Count(), 0);
  ASSERT_NE(mainPages, nullptr);
  EXPECT_EQ(mainPages->Count(), 0);
  EXPECT_EQ(mainPages->FLastBtnIndex, 0);
  EXPECT_EQ(mainPages->FLastArchiveIdx, 0);
  ASSERT_NE(slLockButtons, nullptr);
  EXPECT_TRUE(slLockButtons->isEmpty());
  ASSERT_NE(timerLockButtons, nullptr);
  EXPECT_FALSE(timerLockButtons->isActive());
  // The lock timer's interval is 10000 milliseconds, the same ten seconds after which a lock can
  // be taken over.
  EXPECT_EQ(timerLockButtons->interval(), 10000);
  EXPECT_TRUE(bPrinterAvailable);
  EXPECT_STREQ(CX_TYPE[0], "Button");
  EXPECT_STREQ(CX_TYPE[1], "Extend");
  EXPECT_STREQ(CX_TYPE[2], "Addition");

  // Finalizing clears every global back to null. TearDown then calls MainButtons_Finalize again.
  MainButtons_Finalize();
  EXPECT_EQ(mainButton, nullptr);
  EXPECT_EQ(mainPages, nullptr);
  EXPECT_EQ(slLockButtons, nullptr);
  EXPECT_EQ(timerLockButtons, nullptr);
}

TEST_F(MainButtonsTest, TimerEventReleasesAnExpiredLockInItsOwnName) {
  mainButton->LockButtons("Save", true);
  elapsed = milliseconds(10000);
  // DirectConnection runs the timeout handler at once, without an event loop or a real ten-second
  // wait.
  ASSERT_TRUE(QMetaObject::invokeMethod(timerLockButtons, "timeout", Qt::DirectConnection));
  EXPECT_EQ(mainButton->DisabledSender(), "");
  // The log names the timer as the one that released the lock.
  EXPECT_EQ(ErrorLog(), std::vector<std::string>{
                            "PC1: LockButtons: TimeOut(10) Disabled by Save, Enabled by LockButtonsTimer"});
}

TEST_F(MainButtonsTest, LockIsHeldByOneSenderAndReleasedByAnotherOnlyAfterTenSeconds) {
  struct Step {
    int atMs;
    const char* sender;
    bool lock;
    const char* holderAfter;
  };
  // Each step sets the clock to atMs, calls LockButtons and checks the holder afterwards. Worked
  // from the table: Print's release at 9999 ms is refused and at 10000 ms accepted. A relock by
  // Save at 8000 ms makes Print wait until 18000 ms. A release by "save" in lower case is refused.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> log;
  } cases[] = {
      {"another sender never takes over",
       {{0, "Save", true, "Save"},
        {5000, "Print", true, "Save"},
        {10000, "Print", true, "Save"},
        {600000, "Print", true, "Save"}},
       {}},
      {"another sender's release waits ten whole seconds",
       {{0, "Save", true, "Save"}, {9999, "Print", false, "Save"}, {10000, "Print", false, ""}},
       {"PC1: LockButtons: TimeOut(10) Disabled by Save, Enabled by Print"}},
      {"the holder locks and releases at will",
       {{0, "Save", true, "Save"},
        {1, "Save", false, ""},
        {2, "Save", true, "Save"},
        {3, "Save", true, "Save"},
        {4, "Save", false, ""},
        {5, "Print", false, ""}},
       {}},
      {"locking again renews the time",
       {{0, "Save", true, "Save"},
        {8000, "Save", true, "Save"},
        {12000, "Print", false, "Save"},
        {18000, "Print", false, ""}},
       {"PC1: LockButtons: TimeOut(10) Disabled by Save, Enabled by Print"}},
      {"sender names compare with case", {{0, "Save", true, "Save"}, {1000, "save", false, "Save"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainButtons_Initialize();
    // The log directory is removed so each case's log holds only its own entries.
    fs::remove_all(dir / "LOG");
    for (const Step& s : c.steps) {
      elapsed = milliseconds(s.atMs);
      mainButton->LockButtons(s.sender, s.lock);
      EXPECT_EQ(mainButton->DisabledSender(), s.holderAfter) << "at " << s.atMs << " ms";
    }
    EXPECT_EQ(ErrorLog(), c.log);
  }
}

TEST_F(MainButtonsTest, MainWindowPanelAndCursorFollowTheLock) {
  test::EnsureQtApp();
  auto window = std::make_unique<QWidget>();
  auto* panel = new QWidget(window.get());
  // The panel is found by this object name under Mainform.
  panel->setObjectName("pnl_Buttons");

  // Without the product's main window only the lock state changes.
  mainButton->LockButtons("Save", true);
  // With Mainform unset, no wait cursor is set.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  mainButton->LockButtons("Save", false);

  Mainform = window.get();
  mainButton->LockButtons("Save", true);
  EXPECT_FALSE(panel->isEnabled());
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // A second lock by the holder is not counted, so one release enables the panel and removes the
  // cursor.
  mainButton->LockButtons("Save", true);
  mainButton->LockButtons("Save", false);
  EXPECT_TRUE(panel->isEnabled());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(PageListTest, LastButtonIndexFollowsOnlyExistingEntries) {
  TCLPageList pages;
  for (int archive : {7, 9}) {
    auto item = std::make_unique<TCLPageItem>();
    item->FArchiveIdx = archive;
    pages.Add(std::move(item));
  }
  struct Case {
    int value;
    int lastBtn;
    int lastArchive;
  } cases[] = {{1, 1, 9}, {5, 1, 9}, {2, 1, 9}, {0, 0, 7}, {-1, 0, 0}, {1, 1, 9}, {-7, 0, 0}};
  for (const Case& c : cases) {
    pages.setLastBtnIndex(c.value);
    EXPECT_EQ(pages.FLastBtnIndex, c.lastBtn) << c.value;
    EXPECT_EQ(pages.FLastArchiveIdx, c.lastArchive) << c.value;
  }
  // Indices outside 0 to Count-1 give null.
  EXPECT_EQ(pages.getItem(-1), nullptr);
  EXPECT_EQ(pages.getItem(2), nullptr);
  ASSERT_NE(pages.getItem(1), nullptr);
  EXPECT_EQ(pages.getItem(1)->FArchiveIdx, 9);
}

}  // namespace
}  // namespace quarnel
