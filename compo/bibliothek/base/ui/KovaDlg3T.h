#pragma once
// The library's modal message dialog: a message with a kind (warning, error,
// information, question, custom), a translated title, and a set of buttons
// placed from the right; the result is the modal result of the pressed button.
// Every dialog goes through the dialog seam (MessageSeam.h), so a scripted
// answerer can drive it; without a QApplication no widgets are built and the
// answerer alone decides.

#include <string>

#include "MessageSeam.h"

class QWidget;

namespace quarnel {

// Shows the dialog owned by `aForm` (none when null). `cHeight` > 0 sets the
// dialog's height in pixels.
int KovaDialog(QWidget* aForm, const std::string& xp2, TMsgDlgType AType, TMsgDlgButtons AButtons,
               int cHeight = 0);
// The same without an owner.
int KovaDialog(const std::string& xp2, TMsgDlgType AType, TMsgDlgButtons AButtons, int cHeight = 0);
// The worker behind both: additionally shows an option check box captioned
// `pOptText` (when not empty), preset from `pOptVar`; its final state is written
// back to `pOptVar`.
int KovaDialogForm(QWidget* aForm, const std::string& xp2, TMsgDlgType AType, TMsgDlgButtons AButtons,
                   const std::string& pOptText, bool& pOptVar, int cHeight);

}  // namespace quarnel
