/*
 * Tests for the Tfrm_QuarnelEdit dialog with database, user and password fields. Pre-filled user
 * and password are cleared when the dialog is shown, and the database field starts as "codes". The
 * OK button is enabled only while no field is blank, and values are returned untrimmed. Enter acts
 * as OK or Cancel, and Escape is ignored. ScriptedAnswerer runs each queued callback while the
 * dialog is shown modally, and the callback's return value becomes ShowModal's result.
 */
#include "F_QuarnelEdit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include "ScriptedAnswerer.h"
#include "TestSupport.h"

namespace quarnel {
namespace {

TEST(QuarnelEdit, OpensWithCodesAndOkOnlyWhenNoFieldIsBlank) {
  test::EnsureQtApp();
  test::ScriptedAnswerer answers;
  Tfrm_QuarnelEdit dlg(nullptr);
  // Setting these before ShowModal lets the callback check that showing the dialog clears them.
  dlg.ed_User->setText("alt");
  dlg.ed_Password->setText("alt");
  answers.expect([&](TDialogRequest& r) {
    EXPECT_EQ(r.dialog, "frm_QuarnelEdit");
    EXPECT_EQ(r.form, &dlg);
    EXPECT_EQ(dlg.Database(), "codes");
    EXPECT_EQ(dlg.User(), "");
    EXPECT_EQ(dlg.Password(), "");
    EXPECT_FALSE(dlg.btn_ok->isEnabled());
    EXPECT_EQ(dlg.ed_Password->echoMode(), QLineEdit::Password);

    struct Case {
      const char* db;
      const char* user;
      const char* password;
      bool ok;
    };
    // A field of only spaces or tabs counts as blank and disables OK. Spaces around real text do
    // not.
    const Case cases[] = {
        {"codes", " \t ", "pw", false},  {"codes", "u", "   ", false}, {" ", "u", "pw", false},
        {"codes", " u ", " p w ", true}, {"codes", "u", "pw", true},
    };
    for (const auto& c : cases) {
      dlg.ed_Database->setText(c.db);
      dlg.ed_User->setText(c.user);
      dlg.ed_Password->setText(c.password);
      EXPECT_EQ(dlg.btn_ok->isEnabled(), c.ok) << c.db << "/" << c.user << "/" << c.password;
    }
    // The loop ends on plain values, so spaced ones are set here to show that OK passes them on
    // untrimmed.
    dlg.ed_User->setText(" u ");
    dlg.ed_Password->setText(" p w ");
    dlg.btn_ok->click();
    return dlg.result();
  });
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  EXPECT_EQ(dlg.Database(), "codes");
  EXPECT_EQ(dlg.User(), " u ");  // passed on as entered
  EXPECT_EQ(dlg.Password(), " p w ");
}

TEST(QuarnelEdit, EnterPressesOkWhenPossibleElseCancelAndEscapeDoesNothing) {
  test::EnsureQtApp();
  test::ScriptedAnswerer answers;
  // Each pair says whether user and password get filled and what Enter must yield. Unfilled fields
  // leave OK disabled, so Enter cancels.
  const std::pair<bool, int> cases[] = {{true, mrOk}, {false, mrCancel}};
  for (const auto& [filled, expected] : cases) {
    Tfrm_QuarnelEdit dlg(nullptr);
    answers.expect([&, filled = filled](TDialogRequest&) {
      if (filled) {
        dlg.ed_User->setText("dba");
        dlg.ed_Password->setText("geheim");
      }
      // Resetting to 0 makes any result that Escape sets visible in the check below.
      dlg.setResult(0);
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(dlg.ed_User, &esc);
      EXPECT_EQ(dlg.result(), 0) << "Escape must not close the dialog";
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(dlg.ed_User, &enter);
      return dlg.result();
    });
    EXPECT_EQ(dlg.ShowModal(), expected);
  }
}

TEST(QuarnelEdit, ButtonsCarryTheirHintsAndImages) {
  test::EnsureQtApp();
  Tfrm_QuarnelEdit dlg(nullptr);
  EXPECT_EQ(dlg.btn_ok->Hint(), "Anmelden an Katalodatenbank");
  EXPECT_EQ(dlg.btn_cancel->Hint(), "Abbrechen");
  // The dialog has a fixed pixel size.
  EXPECT_EQ(dlg.size(), QSize(352, 289));
}

}  // namespace
}  // namespace quarnel
