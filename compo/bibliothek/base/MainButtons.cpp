/*
 * Keeps the main-button state of the product family. This covers a lock on the button area, owned
 * by one sender name and timed with a replaceable clock, as well as the last clicked button and
 * the lists of page buttons and pages. Start and exit create and free the global objects.
 * LockButtons updates the lock state first and touches the cursor and the "pnl_Buttons" panel only
 * when Mainform is set.
 */
#include "MainButtons.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <utility>

#include "Components.h"
#include "cvIO.h"

namespace quarnel {

QPointer<QWidget> Mainform;

TCLButtons* mainButton = nullptr;
TCLPageList* mainPages = nullptr;
QStringList* slLockButtons = nullptr;
QTimer* timerLockButtons = nullptr;
bool bPrinterAvailable = false;

namespace {

constexpr int kLockTimeOutSeconds = 10;

// A function-local static, so the test clock can be set before or after any other start code runs.
std::function<std::chrono::system_clock::time_point()>& Clock() {
  static std::function<std::chrono::system_clock::time_point()> clock;
  return clock;
}

std::chrono::system_clock::time_point Now() { return Clock() ? Clock()() : std::chrono::system_clock::now(); }

// Whole seconds between two times, in either order.
long long SecondsBetween(std::chrono::system_clock::time_point a, std::chrono::system_clock::time_point b) {
  // The absolute value means a clock that was set back still gives a positive age for the lock.
  return std::llabs(std::chrono::duration_cast<std::chrono::seconds>(a - b).count());
}

// The screen cursor: the hourglass while the button area is locked. Only the
// override this unit set is removed again.
bool g_waitCursorSet = false;

void SetWaitCursor(bool wait) {
  // Override cursors need a GUI application, so under a plain QCoreApplication, or with no
  // application at all, the call is skipped.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  // Qt stacks override cursors, so the flag pairs one set with exactly one restore, however often
  // the lock is repeated.
  if (wait && !g_waitCursorSet) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    g_waitCursorSet = true;
  } else if (!wait && g_waitCursorSet) {
    QGuiApplication::restoreOverrideCursor();
    g_waitCursorSet = false;
  }
}

}  // namespace

TCLBlindForm::~TCLBlindForm() {
  if (FFrmOver) {
    FFrmOver->close();
    // FFrmOver is a QPointer, so a form already freed elsewhere reads as null and is not deleted
    // twice.
    delete FFrmOver.data();
  }
}

TCLGlowBtnList::~TCLGlowBtnList() {
  for (QPointer<QAbstractButton>& button : FItems)
    if (button) delete button.data();
}

TCLButtons::TCLButtons()
    : FCLBlindform(std::make_unique<TCLBlindForm>()), FPageButtons(std::make_unique<TCLGlowBtnList>()) {}

TCLButtons::~TCLButtons() = default;

void TCLButtons::setLastClicked(QAbstractButton* Sender) { FLastClicked = Sender; }

QAbstractButton* TCLButtons::LastClicked() const { return FLastClicked; }

void TCLButtons::LockButtons(const std::string& SenderName, bool pLocked) {
  // Example: A locks at 0 s. A release by B at 5 s is ignored, and a lock by B at 12 s is ignored
  // too. A release by B at 12 s is logged and clears the lock.
  if (!FDisabledSender.empty() && FDisabledSender != SenderName) {
    if (SecondsBetween(Now(), FDisabledAt) < kLockTimeOutSeconds) return;
    if (pLocked) return;
    AppendErrorLog("LockButtons: TimeOut(" + std::to_string(kLockTimeOutSeconds) + ") Disabled by " +
                   FDisabledSender + ", Enabled by " + SenderName);
  }
  if (pLocked) {
    FDisabledSender = SenderName;
    FDisabledAt = Now();
  } else {
    FDisabledSender.clear();
  }

  // The lock state above is updated even without a main window; only the visible effects below
  // need one.
  if (!Mainform) return;
  SetWaitCursor(pLocked);
  auto* panel = qobject_cast<QWidget*>(FindComponent(Mainform, "pnl_Buttons"));
  if (!panel) return;
  if (pLocked && panel->isEnabled()) panel->setEnabled(false);
  if (!pLocked && !panel->isEnabled()) panel->setEnabled(true);
  panel->repaint();
}

TCLPageList::TCLPageList() { setLastBtnIndex(-1); }

TCLPageItem* TCLPageList::getItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(index)].get();
}

void TCLPageList::setLastBtnIndex(int value) {
  // The constructor's call with -1 takes this branch, so both indexes start at 0.
  if (value < 0) {
    FLastBtnIndex = 0;
    FLastArchiveIdx = 0;
  } else if (value < Count()) {
    FLastBtnIndex = value;
    FLastArchiveIdx = FItems[static_cast<size_t>(value)]->FArchiveIdx;
  }
}

void TStaticHelper::LockButtonsTimer(QObject* /*Sender*/) {
  if (mainButton) mainButton->LockButtons("LockButtonsTimer", false);
}

void MainButtons_Initialize() {
  // Freeing first makes a second start replace the objects instead of leaking them.
  MainButtons_Finalize();
  mainButton = new TCLButtons();
  mainPages = new TCLPageList();
  slLockButtons = new QStringList();
  timerLockButtons = new QTimer();
  // The interval matches kLockTimeOutSeconds, but the timer is never started here, so it does not
  // fire.
  timerLockButtons->setInterval(10000);
  QTimer* timer = timerLockButtons;
  // The timer is the connection's context object, so the connection goes away with the timer.
  QObject::connect(timer, &QTimer::timeout, timer, [timer] { TStaticHelper::LockButtonsTimer(timer); });
  bPrinterAvailable = true;
}

void MainButtons_Finalize() {
  // std::exchange nulls each pointer before it is freed, so no global dangles and a second exit
  // deletes only null.
  delete std::exchange(mainButton, nullptr);
  delete std::exchange(mainPages, nullptr);
  delete std::exchange(slLockButtons, nullptr);
  delete std::exchange(timerLockButtons, nullptr);
}

void SetMainButtonsClockForTesting(std::function<std::chrono::system_clock::time_point()> clock) {
  Clock() = std::move(clock);
}

}  // namespace quarnel
