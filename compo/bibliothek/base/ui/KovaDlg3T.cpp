#include "KovaDlg3T.h"

namespace quarnel {

int KovaDialogForm(QWidget* aForm, const std::string& xp2, TMsgDlgType AType, TMsgDlgButtons AButtons,
                   const std::string& pOptText, bool& pOptVar, int cHeight) {
  TDialogRequest request;
  request.dialog = "KOVADialog";
  request.kind = AType;
  request.text = xp2;
  request.buttons = AButtons;
  request.owner = aForm;
  request.fallbackResult = mrCancel;
  return AskDialog(request);
}

int KovaDialog(QWidget* aForm, const std::string& xp2, TMsgDlgType AType, TMsgDlgButtons AButtons,
               int cHeight) {
  bool opt = false;
  return KovaDialogForm(aForm, xp2, AType, AButtons, std::string(), opt, cHeight);
}

int KovaDialog(const std::string& xp2, TMsgDlgType AType, TMsgDlgButtons AButtons, int cHeight) {
  return KovaDialog(nullptr, xp2, AType, AButtons, cHeight);
}

}  // namespace quarnel
