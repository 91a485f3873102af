#pragma once
// Every message box and modal dialog of the program passes through here, so
// that tests can answer them with a script instead of a person. Code below the
// windows never shows a dialog itself: it describes the question and asks.
//
// Without an installed answerer the request goes to the presenter that the
// window layer registers (the real dialog). With neither — a program without
// windows — the request is written to standard error and answered with the
// request's `fallbackResult`.

#include <functional>
#include <string>

class QDialog;
class QWidget;

namespace quarnel {

// Modal results as the dialogs return them.
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
};

// Kinds of the message dialog.
enum TMsgDlgType : int { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Buttons of the message dialog; a set is a bit mask of `1u << button`.
enum TMsgDlgBtn : int {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp
};
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons MsgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
  TMsgDlgButtons set = 0;
  for (TMsgDlgBtn b : buttons) set |= 1u << b;
  return set;
}
constexpr bool HasButton(TMsgDlgButtons set, TMsgDlgBtn b) { return (set >> b) & 1u; }

struct TDialogRequest {
  // What is asked: "KOVADialog" for the message dialog, "MessageBox" for a
  // plain message box, else the object name of a modal form.
  std::string dialog;
  int kind = -1;               // TMsgDlgType for message dialogs
  std::string caption;         // title, Windows-1252
  std::string text;            // message, Windows-1252
  TMsgDlgButtons buttons = 0;  // for message dialogs
  QWidget* owner = nullptr;    // owner form, when there is one
  QDialog* form = nullptr;     // the built form, when the window layer built one;
                               // a scripted answer may fill its fields
  int fallbackResult = mrCancel;
};

using TDialogAnswerer = std::function<int(TDialogRequest&)>;

// Installs `answerer` for every later request and returns the one it replaces.
// An empty function removes the answerer.
TDialogAnswerer SetDialogAnswerer(TDialogAnswerer answerer);
bool HasDialogAnswerer();

// Installed once by the window layer: shows the request for real.
void SetDialogPresenter(TDialogAnswerer presenter);

// Asks: the answerer when installed, else the presenter, else the fallback.
int AskDialog(TDialogRequest& request);

// A plain message box with one OK button (caption "Quarnel" unless given).
void ShowPlainMessage(const std::string& text, const std::string& caption = "Quarnel");

}  // namespace quarnel
