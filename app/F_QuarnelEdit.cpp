/*
 * Builds the catalogue login dialog in code: a framed panel with a title, three labelled edits and
 * two icon buttons, all at fixed pixel positions. Each edit's textChanged is wired to ed_Change,
 * which enables OK only while database, user and password are all non-blank. ShowModal first runs
 * FormShow to preset the fields and compute that state, then blocks in ShowFormModal. The buttons
 * end the dialog with mrOk or mrCancel.
 */
#include "F_QuarnelEdit.h"

#include <QKeyEvent>

#include "F_QuarnelData.h"
#include "MessageSeam.h"
#include "QuarnelUi.h"

namespace quarnel {

// Works byte by byte on unsigned char, so Windows-1252 letters above 127 count as content; any
// byte at or below the space counts as blank. For example, " \t" is blank and " a" is not.
bool IsBlankText(const std::string& text) {
  for (unsigned char c : text)
    if (c > ' ') return false;
  return true;
}

Tfrm_QuarnelEdit::Tfrm_QuarnelEdit(QWidget* owner) : TForm(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName("frm_QuarnelEdit");
  setPosition(poOwnerFormCenter);
  setWindowTitle(QtText("Katalogdatenbank"));
  setFixedSize(352, 289);
  SetBackground(this, kFormColor);

  pnl1 = new TPanel(this);
  pnl1->setObjectName("pnl1");
  pnl1->setFrameShape(QFrame::Box);
  pnl1->setLineWidth(2);
  pnl1->setGeometry(0, 0, 352, 289);

  lbl4 = new TLabel(pnl1);
  lbl4->setObjectName("lbl4");
  lbl4->setCaption(QtText("Katalogdatenbank"));
  lbl4->setAlignment(Qt::AlignCenter);
  lbl4->setFrameShape(QFrame::Box);
  QFont title = lbl4->font();
  title.setBold(true);
  title.setPixelSize(16);
  lbl4->setFont(title);
  lbl4->setGeometry(16, 14, 320, 34);

  // Wiring textChanged here makes ed_Change rerun on every change to any field, so the OK button
  // follows the input keystroke by keystroke.
  auto field = [this](TLabel*& label, const char* labelName, const char* text, TEdit*& edit,
                      const char* editName, int width, int top) {
    label = new TLabel(pnl1);
    label->setObjectName(labelName);
    label->setCaption(QtText(text));
    label->setGeometry(24, top, 265, 18);
    edit = new TEdit(pnl1);
    edit->setObjectName(editName);
    edit->setGeometry(24, top + 20, width, 24);
    RestrictToCp1252(edit);
    connect(edit, &QLineEdit::textChanged, this, &Tfrm_QuarnelEdit::ed_Change);
  };
  field(lbl1, "lbl1", "Datenbankname", ed_Database, "ed_Database", 265, 64);
  field(lbl2, "lbl2", "Benutzer", ed_User, "ed_User", 233, 118);
  field(lbl3, "lbl3", "Passwort", ed_Password, "ed_Password", 169, 172);
  ed_Password->setPasswordChar(QLatin1Char('*'));

  btn_ok = NewIconButton(pnl1, "btn_ok", 4, "Anmelden an Katalodatenbank");
  btn_ok->move(252, 236);
  btn_cancel = NewIconButton(pnl1, "btn_cancel", 2, "Abbrechen");
  btn_cancel->move(298, 236);
  connect(btn_ok, &TAdvGlowButton::clicked, this, &Tfrm_QuarnelEdit::btn_okClick);
  connect(btn_cancel, &TAdvGlowButton::clicked, this, &Tfrm_QuarnelEdit::btn_cancelClick);
}

int Tfrm_QuarnelEdit::ShowModal() {
  FormShow();
  return ShowFormModal(this);
}

std::string Tfrm_QuarnelEdit::Database() const { return ProgramTextOf(ed_Database->text()); }
std::string Tfrm_QuarnelEdit::User() const { return ProgramTextOf(ed_User->text()); }
std::string Tfrm_QuarnelEdit::Password() const { return ProgramTextOf(ed_Password->text()); }

void Tfrm_QuarnelEdit::FormShow() {
  ed_Database->setText(QtText("codes"));
  ed_User->clear();
  ed_Password->clear();
  // Called explicitly because clearing an already empty edit emits no textChanged, so the signal
  // alone would not set the button state on a fresh dialog.
  ed_Change();
}

void Tfrm_QuarnelEdit::ed_Change() {
  // Tests the same converted program text that Database(), User() and Password() answer, so what
  // enables OK is exactly what the caller reads.
  btn_ok->setEnabled(!IsBlankText(Database()) && !IsBlankText(User()) && !IsBlankText(Password()));
}

void Tfrm_QuarnelEdit::btn_okClick() { done(mrOk); }

void Tfrm_QuarnelEdit::btn_cancelClick() { done(mrCancel); }

// Enter and Escape are both consumed here and never reach TForm; every other key gets TForm's
// handling. For example, Enter with an empty user field ends the dialog as Cancel.
void Tfrm_QuarnelEdit::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Both buttons are default buttons: Enter presses the first one that can be pressed.
      if (btn_ok->isEnabled())
        btn_ok->click();
      else
        btn_cancel->click();
      return;
    case Qt::Key_Escape:
      return;  // there is no cancel key; Cancel is a button of its own
    default:
      TForm::keyPressEvent(event);
  }
}

}  // namespace quarnel
