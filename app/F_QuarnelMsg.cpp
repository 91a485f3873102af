/*
 * Builds the print-data dialog in code and, on a valid OK, writes its contact fields into the
 * engine's report data. ShowModal empties the five edits and writes the folder note before the
 * modal loop starts. The PDF button runs checkAndTake inside ExceptionBarrier; it refuses blank
 * required fields and otherwise calls setToData and then done(mrOk). Cancel ends with mrCancel
 * without touching the engine, and Enter takes the same PDF path, so every route to OK passes the
 * required-field check.
 */
#include "F_QuarnelMsg.h"

#include <QKeyEvent>

#include "F_QuarnelData.h"
#include "F_QuarnelEdit.h"
#include "MessageSeam.h"
#include "QuarnelReport.h"
#include "QuarnelUi.h"
#include "oQuarnel.h"

namespace quarnel {
namespace {

// The room the report's folder may take in the note, in pixels.
constexpr int kFolderWidth = 240;

}  // namespace

Tfrm_QuarnelMsg::Tfrm_QuarnelMsg(QWidget* owner, TQuarnel* engine)
    : TForm(owner, Qt::Dialog | Qt::FramelessWindowHint), engine_(engine) {
  setObjectName("frm_QuarnelMsg");
  setPosition(poOwnerFormCenter);
  setCaption(QtText("Druck-Vorlage erstellen"));
  setFixedSize(559, 303);
  SetBackground(this, kFormColor);

  pnl1 = new TPanel(this);
  pnl1->setObjectName("pnl1");
  pnl1->setFrameShape(QFrame::Box);
  pnl1->setLineWidth(1);
  pnl1->setGeometry(0, 0, 559, 303);

  lbl8 = new TLabel(pnl1);
  lbl8->setObjectName("lbl8");
  lbl8->setCaption(QtText("Druck-Vorlage erstellen"));
  lbl8->setAlignment(Qt::AlignCenter);
  lbl8->setFrameShape(QFrame::Box);
  QFont title = lbl8->font();
  title.setBold(true);
  title.setPixelSize(16);
  lbl8->setFont(title);
  lbl8->setGeometry(16, 12, 527, 32);

  // Caps each edit at kContactFieldLength characters, so no single value can grow the report's
  // data block beyond that length.
  auto field = [this](TLabel*& label, const char* labelName, const char* text, TEdit*& edit,
                      const char* editName, int top) {
    label = new TLabel(pnl1);
    label->setObjectName(labelName);
    label->setCaption(QtText(text));
    label->setGeometry(24, top + 3, 140, 18);
    edit = new TEdit(pnl1);
    edit->setObjectName(editName);
    edit->setGeometry(170, top, 329, 24);
    edit->setMaxLength(kContactFieldLength);
    RestrictToCp1252(edit);
  };
  field(lbl1, "lbl1", "* Krankenhaus", ed_Hospital, "ed_Hospital", 58);
  field(lbl2, "lbl2", "Abteilung", ed_Station, "ed_Station", 88);
  field(lbl3, "lbl3", "* Name", ed_name, "ed_name", 118);
  field(lbl4, "lbl4", "* Email", ed_Mail, "ed_Mail", 148);
  field(lbl5, "lbl5", "Telefon", ed_Phone, "ed_Phone", 178);
  // The tab chain follows the top-to-bottom order of the five edits.
  setTabOrder(ed_Hospital, ed_Station);
  setTabOrder(ed_Station, ed_name);
  setTabOrder(ed_name, ed_Mail);
  setTabOrder(ed_Mail, ed_Phone);

  lbl7 = new TLabel(pnl1);
  lbl7->setObjectName("lbl7");
  lbl7->setCaption(QtText("*  Pflichtfelder"));
  QFont italic = lbl7->font();
  italic.setItalic(true);
  lbl7->setFont(italic);
  lbl7->setGeometry(170, 206, 200, 18);

  lbl6 = new TLabel(pnl1);
  lbl6->setObjectName("lbl6");
  lbl6->setWordWrap(true);
  lbl6->setGeometry(24, 232, 420, 52);

  btn_PDF = NewIconButton(pnl1, "btn_PDF", 4, "PDF-Datei erzeugen und beenden");
  btn_PDF->move(459, 246);
  AdvGlowButton1 = NewIconButton(pnl1, "AdvGlowButton1", 2, "Abbrechen");
  AdvGlowButton1->move(505, 246);
  connect(btn_PDF, &TAdvGlowButton::clicked, this, &Tfrm_QuarnelMsg::btn_PDFClick);
  connect(AdvGlowButton1, &TAdvGlowButton::clicked, this, &Tfrm_QuarnelMsg::AdvGlowButton1Click);
}

int Tfrm_QuarnelMsg::ShowModal() {
  FormShow();
  return ShowFormModal(this);
}

void Tfrm_QuarnelMsg::FormShow() {
  for (TEdit* edit : {ed_Hospital, ed_Station, ed_name, ed_Mail, ed_Phone}) edit->clear();
  ShowReportFolder();
}

void Tfrm_QuarnelMsg::ShowReportFolder() {
  // The report is written into the current folder: the note names it, shortened
  // in the middle when it is long, and its hint holds the whole path.
  const QString folder = QtText(ReportFolder());
  const QString before = QtText("Es wird im Ordner \"");
  const QString after = QtText("\" eine PDF-Datei mit den hier eingegebenen Daten unter dem Namen \"" +
                               std::string(kReportFileName) + "\" erzeugt!");
  // Only the folder part is elided, to at most kFolderWidth pixels in the label's font, so the
  // fixed text before and after it always shows in full.
  lbl6->setCaption(before + lbl6->fontMetrics().elidedText(folder, Qt::ElideMiddle, kFolderWidth) + after);
  lbl6->setHint(before + folder + after);
}

void Tfrm_QuarnelMsg::btn_PDFClick() {
  // If anything in checkAndTake raises before done is reached, the dialog is not ended.
  ExceptionBarrier([this] { checkAndTake(); });
}

void Tfrm_QuarnelMsg::checkAndTake() {
  // Only hospital, name and mail are required, matching the starred labels; station and phone may
  // stay blank.
  if (IsBlankText(ProgramTextOf(ed_Hospital->text())) || IsBlankText(ProgramTextOf(ed_name->text())) ||
      IsBlankText(ProgramTextOf(ed_Mail->text()))) {
    // The result is reset to mrNone and the dialog is not ended here, so the user can complete the
    // fields after the message.
    setResult(mrNone);
    ShowPlainMessage("Bitte f\xfcllen Sie die Pflichtfelder aus!");
    return;
  }
  // The copy happens before done, so the engine already holds the data when the caller sees mrOk.
  setToData();
  done(mrOk);
}

void Tfrm_QuarnelMsg::AdvGlowButton1Click() { done(mrCancel); }

void Tfrm_QuarnelMsg::setToData() {
  TRText& data = engine_->Data;
  // Values are copied untrimmed, and the optional fields are copied even when blank.
  data.hospital = ProgramTextOf(ed_Hospital->text());
  data.station = ProgramTextOf(ed_Station->text());
  data.Name = ProgramTextOf(ed_name->text());
  data.mail = ProgramTextOf(ed_Mail->text());
  data.phone = ProgramTextOf(ed_Phone->text());
  // The database type and the need-of-update answer come from the engine itself, not from this
  // dialog.
  data.dbType = engine_->getDBTypeStr();
  data.Need = engine_->Need;
}

// Enter clicks the PDF button, so it runs the same required-field check; Escape is consumed
// without closing the dialog.
void Tfrm_QuarnelMsg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      btn_PDF->click();
      return;
    case Qt::Key_Escape:
      return;  // there is no cancel key
    default:
      TForm::keyPressEvent(event);
  }
}

}  // namespace quarnel
