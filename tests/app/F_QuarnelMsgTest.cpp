/*
 * Tests for Tfrm_QuarnelMsg, a form bound to a TQuarnel engine. Its PDF button copies five contact
 * fields into engine.Data only when hospital, name and mail are not blank. Otherwise it shows a
 * message box and stays open with the entered text kept. Enter triggers the PDF button, and each
 * field is capped at kContactFieldLength. Cancel leaves engine.Data untouched.
 */
#include "F_QuarnelMsg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include "ScriptedAnswerer.h"
#include "TestSupport.h"
#include "oQuarnel.h"

namespace quarnel {
namespace {

// Each argument is read as UTF-8, so tests can pass umlauts as escaped byte sequences.
void Fill(Tfrm_QuarnelMsg& dlg, const char* hospital, const char* station, const char* name, const char* mail,
          const char* phone) {
  dlg.ed_Hospital->setText(QString::fromUtf8(hospital));
  dlg.ed_Station->setText(QString::fromUtf8(station));
  dlg.ed_name->setText(QString::fromUtf8(name));
  dlg.ed_Mail->setText(QString::fromUtf8(mail));
  dlg.ed_Phone->setText(QString::fromUtf8(phone));
}

TEST(QuarnelMsg, RefusesMissingMandatoryFieldsAndCopiesTheDataOnOk) {
  test::EnsureQtApp();
  test::ScriptedAnswerer answers;
  TQuarnel engine;
  // Need is set on the engine beforehand so the copy into Data.Need can be checked.
  engine.Need = "Ja";
  Tfrm_QuarnelMsg dlg(nullptr, &engine);
  // A pre-filled hospital lets the callback confirm the fields are reset on show.
  dlg.ed_Hospital->setText("alt");
  answers.expect([&](TDialogRequest& r) {
    EXPECT_EQ(r.dialog, "frm_QuarnelMsg");
    EXPECT_TRUE(dlg.ed_Hospital->text().isEmpty()) << "the dialog always starts empty";
    struct Case {
      const char* hospital;
      const char* name;
      const char* mail;
    };
    // Each case leaves exactly one mandatory field blank, and whitespace alone counts as blank.
    const Case refused[] = {{"  \t", "N", "m@x"}, {"H", "", "m@x"}, {"H", "N", " "}};
    for (const auto& c : refused) {
      Fill(dlg, c.hospital, "", c.name, c.mail, "");
      dlg.btn_PDF->click();
      // mrNone means the click did not close the dialog.
      EXPECT_EQ(dlg.result(), mrNone) << c.hospital << "/" << c.name << "/" << c.mail;
      EXPECT_EQ(dlg.ed_name->text(), QString::fromUtf8(c.name)) << "the entered data stay";
    }
    // None of the refused attempts wrote anything into engine.Data.
    EXPECT_TRUE(engine.Data.hospital.empty());
    Fill(dlg, " St. J\xc3\xbcrgen ", "", "Erika", "e@x.org", "");  // department and phone may stay empty
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(dlg.ed_Mail, &enter);  // Enter presses the PDF button
    return dlg.result();
  });
  // One message-box answer is queued per refused case. They are consumed while the dialog's
  // callback is still running, and pending() of zero confirms all three boxes were shown.
  for (int i = 0; i < 3; ++i) {
    answers.expect([](TDialogRequest& r) {
      EXPECT_EQ(r.dialog, "MessageBox");
      EXPECT_EQ(r.text, "Bitte f\xfcllen Sie die Pflichtfelder aus!");
      return mrOk;
    });
  }
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  EXPECT_EQ(answers.pending(), 0u);
  // Leading and trailing spaces survive. The expected bytes differ from the UTF-8 entered above,
  // so the copy stores the text in another encoding.
  EXPECT_EQ(engine.Data.hospital, " St. J\xfcrgen ");
  EXPECT_EQ(engine.Data.station, "");
  EXPECT_EQ(engine.Data.Name, "Erika");
  EXPECT_EQ(engine.Data.mail, "e@x.org");
  EXPECT_EQ(engine.Data.phone, "");
  // dbType is filled from the engine's own getDBTypeStr when the data are copied.
  EXPECT_EQ(engine.Data.dbType, engine.getDBTypeStr());
  EXPECT_EQ(engine.Data.Need, "Ja");
}

// What a user types or pastes is kept whole up to the fields' limit, which the
// report's data block holds; beyond it nothing is taken.
TEST(QuarnelMsg, EachFieldTakesAsManyCharactersAsTheReportHolds) {
  test::EnsureQtApp();
  TQuarnel engine;
  Tfrm_QuarnelMsg dlg(nullptr, &engine);
  const QString hospital = QString::fromUtf8(
      "Universit\xc3\xa4tsklinikum, Klinik f\xc3\xbcr An\xc3\xa4sthesiologie, Intensivmedizin und "
      "Schmerztherapie im Norden");
  // Each non-ASCII letter counts as one QString character here, not as its UTF-8 bytes.
  ASSERT_EQ(hospital.size(), 95);
  for (TEdit* edit : {dlg.ed_Hospital, dlg.ed_Station, dlg.ed_name, dlg.ed_Mail, dlg.ed_Phone}) {
    SCOPED_TRACE(edit->objectName().toStdString());
    // Typed or pasted at the cursor.
    edit->clear();
    edit->insert(hospital);
    EXPECT_EQ(edit->text(), hospital) << "a long name is kept whole";
    edit->clear();
    // Ten characters beyond the limit are dropped, leaving exactly kContactFieldLength.
    edit->insert(QString(kContactFieldLength + 10, QChar('W')));
    EXPECT_EQ(edit->text(), QString(kContactFieldLength, QChar('W')));
  }
}

TEST(QuarnelMsg, CancelLeavesTheReportDataAlone) {
  test::EnsureQtApp();
  test::ScriptedAnswerer answers;
  TQuarnel engine;
  engine.Data.hospital = "vorher";
  Tfrm_QuarnelMsg dlg(nullptr, &engine);
  answers.expect([&](TDialogRequest&) {
    Fill(dlg, "H", "S", "N", "M", "P");
    // With every field filled, this button still ends the dialog with mrCancel and copies nothing.
    dlg.AdvGlowButton1->click();
    return dlg.result();
  });
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  EXPECT_EQ(engine.Data.hospital, "vorher");
}

TEST(QuarnelMsg, EachButtonNamesItsOwnAction) {
  test::EnsureQtApp();
  test::ScriptedAnswerer answers;
  TQuarnel engine;
  Tfrm_QuarnelMsg dlg(nullptr, &engine);
  // The hints are read without showing the dialog.
  EXPECT_EQ(dlg.btn_PDF->Hint(), "PDF-Datei erzeugen und beenden");
  EXPECT_EQ(dlg.AdvGlowButton1->Hint(), "Abbrechen");
}

}  // namespace
}  // namespace quarnel
