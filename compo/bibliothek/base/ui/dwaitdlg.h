#pragma once
// The wait window: a small borderless stay-on-top window that a long operation
// shows while it works, with a wait text, a counter text and optional
// background art. It is modeless: it repaints only when the operation lets
// events be processed, which is why the counter label repaints at once. The
// caller frees it; a window with an owner is freed with the owner otherwise.
// Its texts come from the language section named after the form ("Warten").

#include <string>

#include <QPointer>

#include "StdCtrls.h"

namespace quarnel {

// Declares no signals, slots or properties of its own, so it needs no meta-object
// beyond TForm's.
class TWarten : public TForm {
 public:
  // A hidden window owned by `aOwner` (none when null), translated; it shows
  // centred on the application's main form (on the screen while there is none).
  explicit TWarten(QWidget* aOwner = nullptr);

  TPanel* pnl1;
  TImage* img1;
  TLabel* lbWait;
  TLabel* ZaehlSLabel;
  TLabel* Info;
  TAdvGlowButton* CancelBtn;
  TPanel* pnl2;

  // The cancel flag: set when CancelBtn is pressed (also by Esc).
  bool Abbruch = false;
  bool bShowPic = false;

  void FormCreate();
  void CancelBtnClick();
  // Shows or hides the background art; the texts stay readable either way.
  void ShowPicture(bool show);

 protected:
  // Esc presses the cancel button; the window stays shown.
  void reject() override;
  // Closing only hides the window (it is not a dialog with a result).
  void closeEvent(QCloseEvent* event) override;
};

// A window a caller may keep here; that caller also frees it. Cleared by
// itself when the window is freed, also when its owner frees it.
extern QPointer<TWarten> Warten;

// Creates the window owned by `pParent`, sets the wait text to `pText`, shows
// the picture when `isPicture`, shows the window modelessly and processes
// pending events once so that it paints at once. The caller frees the result.
// Returns null when no widget application exists (nothing can be shown).
TWarten* Warten_Create(const std::string& pText, QWidget* pParent, bool isPicture);

// Sets the counter text and repaints it at once; does nothing for null.
void Warten_LblCounter(TWarten* form, const std::string& pText);

}  // namespace quarnel
