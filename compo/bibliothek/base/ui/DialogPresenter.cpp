#include "DialogPresenter.h"

#include <QDialog>
#include <QMessageBox>
#include <QWindow>

#include "Components.h"
#include "MessageSeam.h"
#include "WidgetText.h"

namespace quarnel {
namespace {

struct ButtonMap {
  TMsgDlgBtn button;
  QMessageBox::StandardButton standard;
  int result;
};

const ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
};

QMessageBox::Icon IconOfKind(int kind) {
  switch (kind) {
    case mtWarning:
      return QMessageBox::Warning;
    case mtError:
      return QMessageBox::Critical;
    case mtInformation:
      return QMessageBox::Information;
    case mtConfirmation:
      return QMessageBox::Question;
    default:
      return QMessageBox::NoIcon;
  }
}

int ShowMessageBox(const TDialogRequest& request) {
  // No Qt parent: a disabled owner would disable the box too.
  QMessageBox box;
  box.setTextFormat(Qt::PlainText);
  box.setWindowTitle(ToDisplayText(request.caption));
  box.setText(ToDisplayText(request.text));
  box.setIcon(IconOfKind(request.kind));
  QMessageBox::StandardButtons buttons;
  for (const ButtonMap& m : kButtons)
    if (HasButton(request.buttons, m.button)) buttons |= m.standard;
  if (!buttons) buttons = QMessageBox::Ok;
  box.setStandardButtons(buttons);
  if (request.owner && request.owner->window()->windowHandle()) {
    box.winId();
    if (box.windowHandle()) box.windowHandle()->setTransientParent(request.owner->window()->windowHandle());
  }
  const int answer = box.exec();
  for (const ButtonMap& m : kButtons)
    if (answer == m.standard) return m.result;
  return request.fallbackResult;
}

int Present(TDialogRequest& request) {
  if (!WidgetsAvailable()) return request.fallbackResult;
  if (request.form) return request.form->exec();
  if (request.dialog == "MessageBox" || request.dialog == "KOVADialog") return ShowMessageBox(request);
  return request.fallbackResult;
}

}  // namespace

void InstallDialogPresenter() { SetDialogPresenter(Present); }

}  // namespace quarnel
