#pragma once
// The form of the message dialog (KovaDlg3T.h): built, dressed, shown and freed
// anew for every message, centred on the screen. Buttons line up from the
// right, each with its caption under a picture of what it does; each keeps its
// modal result in its Tag. Esc presses the first visible of No and Beenden;
// Enter presses the button that has the focus, else the first visible of Yes
// and btnTeamviewer; closing the window gives Cancel (2).

#include <string>

#include "ButtonPictures.h"
#include "MessageSeam.h"
#include "StdCtrls.h"

namespace quarnel {

class TKOVADialog : public TForm {
  Q_OBJECT
 public:
  // `aOwner` lends its stay-on-top style and becomes the window the dialog
  // stays above; it is not the Qt parent (a disabled parent would disable the
  // dialog). Applies the form's language texts.
  explicit TKOVADialog(QWidget* aOwner = nullptr);

  // Dresses the dialog for one message: text, option box, height, kind, buttons.
  void Prepare(const std::string& xp2, TMsgDlgType AType, TMsgDlgButtons AButtons,
               const std::string& pOptText, bool pOptVar, int cHeight);

  // The program file, in the program folder, that the remote-support button
  // starts; when it is missing, the button tells so in a message naming it.
  static const char* RemoteSupportProgram();
  // The title constant of a kind ("" for a value outside 0..4).
  static const char* TitleConstant(int AType);
  // The button set the dialog really shows: a set of which no button would be
  // shown (for example an empty one) becomes OK, so the dialog can be closed.
  static TMsgDlgButtons ShownButtons(TMsgDlgButtons AButtons);

  TPanel* pnl1;
  TPanel* Panel5;
  TImage* imgWarnung;
  TImage* imgFehler;
  TImage* imgInfo;
  TImage* imgFrage;
  TLabel* Text1;
  TRichEdit* Text2;
  TAdvGlowButton* Yes;
  TAdvGlowButton* No;
  TAdvGlowButton* Beenden;
  TCheckBox* chk_Option;
  TAdvGlowButton* btnTeamviewer;

  bool bFirstTime = true;
  int HilfeTopic = 0;

  void FormCreate();
  void FormPaint();
  void YesClick();
  void NoClick();
  void BeendenClick();
  void btnTeamviewerClick();
  void HilfeClick();

 protected:
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void placeButton(TAdvGlowButton* button, int result, const char* captionConstant, TButtonPicture picture);
  void setDialogHeight(int height);
  int buttonCursor_ = 0;
};

}  // namespace quarnel
