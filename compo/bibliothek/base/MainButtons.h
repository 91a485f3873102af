#pragma once
// The main-button manager of the product family's main window: it locks the
// button area while an operation runs (one named sender at a time; after 10
// seconds another sender may release the lock, which is logged), remembers the
// last clicked button and holds the page buttons, the pages and an optional
// cover form.
//
// This program has no such main window: the start section creates the objects
// and a lock time-out timer that stays disabled, and `Mainform` is never set,
// so locking changes only the lock state.
//
// Main thread only.

#include <QPointer>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QMenu;
class QObject;
class QTimer;
class QWidget;

namespace quarnel {

// The product's main window, whose child "pnl_Buttons" is the button panel.
// Null in this program.
extern QPointer<QWidget> Mainform;

// Button images of the product (UnitImages.h); none in this program.
class TPngImageList;

// The cover form over the main window while an operation runs.
class TCLBlindForm {
 public:
  TCLBlindForm() = default;
  // Closes and frees the cover form when there is one.
  ~TCLBlindForm();
  TCLBlindForm(const TCLBlindForm&) = delete;
  TCLBlindForm& operator=(const TCLBlindForm&) = delete;

  bool FVisible = false;
  QPointer<QWidget> FFrmOver;  // owned; none
};

// The page buttons; the list owns the buttons still alive in it.
class TCLGlowBtnList {
 public:
  TCLGlowBtnList() = default;
  ~TCLGlowBtnList();
  TCLGlowBtnList(const TCLGlowBtnList&) = delete;
  TCLGlowBtnList& operator=(const TCLGlowBtnList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }

  QObject* FBtnOwner = nullptr;
  int FButtonSize = 0;
  int FButtonGap = 0;
  TPngImageList* FImageList = nullptr;
  uint32_t FpanelColor = 0;
  int FcvBack = 0;  // background kind, 0 = the first

 private:
  std::vector<QPointer<QAbstractButton>> FItems;
};

class TCLButtons {
 public:
  TCLButtons();
  ~TCLButtons();
  TCLButtons(const TCLButtons&) = delete;
  TCLButtons& operator=(const TCLButtons&) = delete;

  // Locks (`pLocked`) or releases the button area in the name of `SenderName`.
  // A lock held by another sender is never taken over; another sender may
  // release it only once 10 whole seconds have passed since it was taken, and
  // that release is written to the shared error log. The same sender may lock
  // and release at any time; locking again renews the lock's time. When
  // `Mainform` exists, its button panel and the cursor follow the lock.
  void LockButtons(const std::string& SenderName, bool pLocked);

  // Remembers `Sender` (may be null) as the last clicked button.
  void setLastClicked(QAbstractButton* Sender);

  const std::string& DisabledSender() const { return FDisabledSender; }
  QAbstractButton* LastClicked() const;

  int FPicWidth = 0;
  std::string FMainCaption;
  QMenu* FpagePopup = nullptr;
  std::unique_ptr<TCLBlindForm> FCLBlindform;
  int FcvBack = 0;  // background kind, 0 = the first
  QObject* FBtnOwner = nullptr;
  std::unique_ptr<TCLGlowBtnList> FPageButtons;
  int FButtonSize = 0;
  int FGroupSize = 0;
  int FButtonGap = 0;
  TPngImageList* FImageList = nullptr;
  uint32_t FPanelColor = 0;
  int FPosRightLeft = 0;
  int FTaborder = 0;
  uint32_t FpgmType = 0;  // set of program kinds, empty
  std::string FWarningMsg;
  std::string FInfoMsg;
  bool FIsError = false;

 private:
  QPointer<QAbstractButton> FLastClicked;
  std::string FDisabledSender;
  std::chrono::system_clock::time_point FDisabledAt{};
};

struct TCLPageItem {
  int FmenuIndex = 0;
  int FFormIdx = 0;
  int FArchiveIdx = 0;
  int FPageType = 0;  // page kind, 0 = the first
  std::string FName;
};

// The pages; the list owns its entries.
class TCLPageList {
 public:
  // An empty list with the last button index and archive index 0.
  TCLPageList();

  int Count() const { return static_cast<int>(FItems.size()); }
  void Add(std::unique_ptr<TCLPageItem> item) { FItems.push_back(std::move(item)); }
  // The entry at `index`; null out of range.
  TCLPageItem* getItem(int index) const;
  // Below 0: both indexes become 0. Below Count: the index and that entry's
  // archive index are taken. Otherwise nothing changes.
  void setLastBtnIndex(int value);

  int FLastBtnIndex = 0;
  int FLastArchiveIdx = 0;
  bool FHasAddPic = false;
  bool FHasbuttonPic = false;

 private:
  std::vector<std::unique_ptr<TCLPageItem>> FItems;
};

// Carries the lock timer's event.
class TStaticHelper {
 public:
  // Releases the lock in the name "LockButtonsTimer".
  static void LockButtonsTimer(QObject* Sender);
};

extern TCLButtons* mainButton;
extern TCLPageList* mainPages;
extern QStringList* slLockButtons;
// Disabled, interval 10,000 ms, event TStaticHelper::LockButtonsTimer; nothing
// enables it.
extern QTimer* timerLockButtons;
extern bool bPrinterAvailable;

inline constexpr const char* CX_TYPE[3] = {"Button", "Extend", "Addition"};

// Start of this unit: creates mainButton, mainPages, slLockButtons and the
// disabled timer, sets bPrinterAvailable. Exit: frees the four objects.
void MainButtons_Initialize();
void MainButtons_Finalize();

// Test seam: the clock of the lock's time-out; an empty function restores the
// system clock.
void SetMainButtonsClockForTesting(std::function<std::chrono::system_clock::time_point()> clock);

}  // namespace quarnel
