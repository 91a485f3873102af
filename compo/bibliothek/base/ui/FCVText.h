#pragma once
// The error window of the text provider: shown once at start-up when the
// language data cannot be loaded. It only tells the user that the language
// archive must be installed again; its one button closes it with Cancel.

#include <string>

#include "StdCtrls.h"

namespace quarnel {

class Tfrm_CVTextError : public TForm {
  Q_OBJECT
 public:
  // A window without owner (no Qt parent), named "frm_CVTextError".
  Tfrm_CVTextError();

  // The window's texts as program text (Windows-1252), for the dialog request.
  static std::string HeadingText();
  static std::string MessageText();

  TBevel* bvl1;
  TLabel* lbl4;
  TLabel* lbl1;
  TLabel* lbl2;
  TLabel* lbl3;
  TAdvGlowButton* btnClose;

 protected:
  // Closing the window in any way gives Cancel; Enter presses btnClose.
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace quarnel
