#pragma once
// Shows the requests of the dialog seam for real: a built form runs modally
// (its result is the answer), a plain message box is a QMessageBox with plain
// text. The program installs it once at start, after the QApplication exists.

namespace quarnel {

void InstallDialogPresenter();

}  // namespace quarnel
