// The message dialog driven headless through the dialog seam: the answerer gets
// the built form, runs it modally and clicks, presses keys or closes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "Components.h"
#include "DialogPresenter.h"
#include "KovaDlg3T.h"
#include "KovaDlg3TForm.h"
#include "ResourceRegistry.h"
#include "ScriptedAnswerer.h"
#include "TestSupport.h"
#include "ZipArchive.h"
#include "cvIO.h"
#include "oCVText.h"

namespace quarnel {
namespace {

// Builds an in-memory zip that holds one language file. SetUp installs it as the KOVA_MLNG
// resource so oCVText_Initialize reads these captions. The file has the dialog's own section and a
// $CONSTANTS section that holds the kind titles and button captions.
std::string LanguageArchive() {
  const char* lines[] = {
      "[KOVADialogFenster]",
      "Caption=Meldung",
      "Yes.Caption=Ja",
      "[$CONSTANTS]",
      "warning=Warnung",
      "error=Fehler",
      "info=Information",
      "question=Frage",
      "DlgBtnOK=OK",
      "DlgBtnYes=Ja",
      "DlgBtnNo=Nein",
      "DlgBtnAbort=Abbruch",
      "DlgBtnRetry=Wiederholen",
      "DlgBtnIgnore=Ignorieren",
      "DlgBtnRemote=Fernwartung",
  };
  std::string file;
  // Every line, the last included, ends in CRLF, which is the line ending the language file is
  // written with here.
  for (const char* l : lines) file += std::string(l) + "\r\n";
  ZipWriter w;
  w.add("Kova_1031.lang", file);
  return w.finish();
}

// Each test runs with the executable path pointing at a fresh temporary directory and with the
// test language archive as its text source. TearDown undoes these steps in reverse order.
class KovaDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path and the resource override are set before oCVText_Initialize, so initialization sees
    // both of them.
    SetExecutablePathForTesting(dir_.str());
    SetResourceOverride("KOVA_MLNG", LanguageArchive());
    oCVText_Initialize();
  }
  void TearDown() override {
    // Text handling is finalized before the override it was loaded from is removed.
    oCVText_Finalize();
    ClearResourceOverrides();
    SetExecutablePathForTesting(std::string());
  }
  test::TempDir dir_;
};

// Casts the form the seam hands over. If the form is null or not a TKOVADialog, a failure is
// recorded and null is returned, which callers such as RunWith check.
TKOVADialog* Dialog(TDialogRequest& r) {
  auto* d = qobject_cast<TKOVADialog*>(r.form);
  EXPECT_NE(d, nullptr);
  return d;
}

void PressKey(QWidget* form, int key) {
  // The key goes to the focused widget, so a button the user moved the focus to handles Enter
  // itself. The form takes the key only when nothing inside it has focus.
  QWidget* target = form->focusWidget() ? form->focusWidget() : form;
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  // sendEvent delivers the press at once, and only the press is sent, with no key release.
  QApplication::sendEvent(target, &press);
}

// Runs the form modally and does `action` once it shows.
int RunWith(TDialogRequest& r, std::function<void(TKOVADialog*)> action) {
  // Returns -1 without running anything when the request holds no dialog.
  TKOVADialog* d = Dialog(r);
  if (!d) return -1;
  // A zero-delay timer fires only once exec's event loop runs, so the action finds the dialog
  // showing. With d as the context object, the timer is dropped if d is destroyed first.
  QTimer::singleShot(0, d, [d, action] { action(d); });
  // exec blocks until the dialog closes, and its result becomes the answer the answerer returns to
  // KovaDialog.
  return d->exec();
}

std::function<void(TKOVADialog*)> Click(const char* name) {
  // The button is looked up by object name when the action runs. Object names are fixed per
  // position, while captions change with the button set.
  return [name](TKOVADialog* d) { d->findChild<TAdvGlowButton*>(name)->click(); };
}
std::function<void(TKOVADialog*)> Key(int key) {
  return [key](TKOVADialog* d) { PressKey(d, key); };
}
std::function<void(TKOVADialog*)> Close() {
  return [](TKOVADialog* d) { d->close(); };
}

// One expected visible button: its object name, its place, the caption it shows, and the value in
// its Tag that clicking it returns.
struct Shown {
  const char* name;
  int slot;  // place in the row, counted from the right
  const char* caption;
  int result;
};

// Buttons line up from x 595 leftwards, 2 pixels apart, each as wide as its
// caption needs; an empty slot is as wide as the button placed after it.
int RightEdgeOfSlot(const std::vector<Shown>& shown, TKOVADialog* d, int slot) {
  // Worked example: slot 0 ends at 595, and slot 1 ends at 595 minus the slot-0 button's width
  // minus 2. In the "OK Yes" case slot 0 is empty, so its width is taken from shown.front(), the
  // Yes button itself.
  int right = 595;
  for (int k = 0; k < slot; ++k) {
    const Shown* inSlot = nullptr;
    for (const Shown& s : shown)
      if (s.slot == k) inSlot = &s;
    // An empty slot borrows the width of the first listed button, which the comment above calls
    // the button placed after it.
    const char* widthOf = inSlot ? inSlot->name : shown.front().name;
    right -= d->findChild<TAdvGlowButton*>(widthOf)->width() + 2;
  }
  return right;
}

TEST_F(KovaDialogTest, ButtonSetsGiveTheirResultsForButtonsEscAndClosing) {
  test::EnsureQtApp();
  const TMsgDlgButtons ari = MsgButtons({mbAbort, mbRetry, mbIgnore});
  // Each case names the set passed in and the buttons that must appear. The same object name can
  // carry different captions: "No" shows Abbruch when Cancel is the rightmost button.
  const struct {
    const char* what;
    TMsgDlgButtons buttons;
    std::vector<Shown> shown;
    int esc;  // result of Esc, or 0 when Esc does nothing
  } cases[] = {
      {"Yes No", MsgButtons({mbYes, mbNo}), {{"No", 0, "Nein", 7}, {"Yes", 1, "Ja", 6}}, 7},
      {"No Cancel", MsgButtons({mbNo, mbCancel}), {{"Beenden", 0, "Abbruch", 2}, {"No", 1, "Nein", 7}}, 7},
      {"Cancel", MsgButtons({mbCancel}), {{"No", 0, "Abbruch", 2}}, 2},
      {"OK Cancel", MsgButtons({mbOK, mbCancel}), {{"No", 0, "Abbruch", 2}, {"Yes", 1, "OK", 1}}, 2},
      {"Abort Retry Ignore",
       ari,
       {{"No", 0, "Ignorieren", 5}, {"Yes", 1, "Wiederholen", 4}, {"Beenden", 2, "Abbruch", 3}},
       5},
      {"triple and Yes", ari | MsgButtons({mbYes}), {{"Yes", 0, "Ja", 6}}, 0},
      {"OK Yes", MsgButtons({mbOK, mbYes}), {{"Yes", 1, "Ja", 6}}, 0},
      {"OK", MsgButtons({mbOK}), {{"Yes", 0, "OK", 1}}, 0},
      {"none", 0, {{"Yes", 0, "OK", 1}}, 0},
      {"Help only", MsgButtons({mbHelp}), {{"Yes", 0, "OK", 1}}, 0},
      {"Abort Retry", MsgButtons({mbAbort, mbRetry}), {{"Yes", 0, "OK", 1}}, 0},
  };
  // Each case runs four dialogs in turn: a layout check without exec, one click per shown button,
  // Esc, and closing the window.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Layout: exactly the expected buttons, at their places, with their captions.
    {
      test::ScriptedAnswerer answers;
      // The answerer only inspects the built form and returns mrNone without running it, so the
      // result of this KovaDialog call is not checked.
      answers.expect([&](TDialogRequest& r) {
        TKOVADialog* d = Dialog(r);
        // All three possible buttons are checked, so a button missing from shown must be hidden.
        for (const char* name : {"Yes", "No", "Beenden"}) {
          auto* b = d->findChild<TAdvGlowButton*>(name);
          const Shown* s = nullptr;
          for (const Shown& x : c.shown)
            if (std::string(x.name) == name) s = &x;
          // isVisibleTo is used because the form has not been shown yet.
          EXPECT_EQ(b->isVisibleTo(d), s != nullptr) << name;
          if (!s) continue;
          EXPECT_EQ(b->x() + b->width(), RightEdgeOfSlot(c.shown, d, s->slot)) << name;
          EXPECT_EQ(b->y(), 10) << name;
          EXPECT_EQ(b->text().toStdString(), s->caption) << name;
          EXPECT_EQ(b->Tag, s->result) << name;
          // The caption is shown, whole, under the picture.
          EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << name;
          // Eight pixels of slack over the caption's advance keep the text from being clipped.
          EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 8) << name;
          // Buttons end above the message text; the title must end left of each button.
          EXPECT_LE(b->y() + b->height(), d->Text2->y()) << name;
          EXPECT_LE(d->Text1->x() + d->Text1->width(), b->x()) << "the title keeps clear of " << name;
        }
        return int(mrNone);
      });
      KovaDialog("Text", mtWarning, c.buttons);
    }
    for (const Shown& s : c.shown) {
      test::ScriptedAnswerer answers;
      // A fresh answerer per click gives each KovaDialog call exactly one scripted answer.
      answers.expect([&](TDialogRequest& r) { return RunWith(r, Click(s.name)); });
      EXPECT_EQ(KovaDialog("Text", mtWarning, c.buttons), s.result) << s.name;
    }
    {
      test::ScriptedAnswerer answers;
      answers.expect([&](TDialogRequest& r) {
        return RunWith(r, [&](TKOVADialog* d) {
          PressKey(d, Qt::Key_Escape);
          // When Esc must do nothing, the dialog is still open, so the first shown button is
          // clicked to end exec. Its result then becomes the expected one.
          if (c.esc == 0) {
            EXPECT_TRUE(d->isVisible()) << "Esc closed a dialog without a cancel button";
            d->findChild<TAdvGlowButton*>(c.shown.front().name)->click();
          }
        });
      });
      EXPECT_EQ(KovaDialog("Text", mtWarning, c.buttons), c.esc ? c.esc : c.shown.front().result);
    }
    {
      test::ScriptedAnswerer answers;
      answers.expect([&](TDialogRequest& r) { return RunWith(r, Close()); });
      // Closing the window yields mrCancel for every set, even sets with no Cancel button.
      EXPECT_EQ(KovaDialog("Text", mtWarning, c.buttons), mrCancel);
    }
  }
}

TEST_F(KovaDialogTest, EnterPressesYesElseTheRemoteSupportButton) {
  test::EnsureQtApp();
  {
    test::ScriptedAnswerer answers;
    // With Yes and No, Enter on the default button gives mrYes.
    answers.expect([](TDialogRequest& r) { return RunWith(r, Key(Qt::Key_Return)); });
    EXPECT_EQ(KovaDialog("Frage?", mtConfirmation, MsgButtons({mbYes, mbNo})), mrYes);
  }
  {
    // Error kind with Cancel only: Enter presses the remote-support button
    // (the program is absent here, which a message tells) and the dialog stays
    // open.
    test::ScriptedAnswerer answers;
    // Two answers are scripted in order. The second takes the message box that the remote-support
    // button raises while the dialog is still running. The temporary executable directory holds no
    // program, so the box appears.
    answers.expect([](TDialogRequest& r) {
      return RunWith(r, [](TKOVADialog* d) {
        PressKey(d, Qt::Key_Enter);
        EXPECT_TRUE(d->isVisible());
        // Esc then closes the dialog, which is why the call returns mrCancel.
        PressKey(d, Qt::Key_Escape);
      });
    });
    answers.expect([](TDialogRequest& r) {
      EXPECT_EQ(r.dialog, "MessageBox");
      EXPECT_NE(r.text.find("Fernwartung"), std::string::npos) << r.text;
      return mrOk;
    });
    EXPECT_EQ(KovaDialog("Fehler", mtError, MsgButtons({mbCancel})), mrCancel);
    // No pending answers means the message box request really came.
    EXPECT_EQ(answers.pending(), 0u);
  }
}

TEST_F(KovaDialogTest, EnterPressesTheButtonTheUserMovedTheFocusTo) {
  test::EnsureQtApp();
  // A decision: Enter follows the focus frame the user sees.
  test::ScriptedAnswerer answers;
  answers.expect([](TDialogRequest& r) {
    return RunWith(r, [](TKOVADialog* d) {
      // Moving the focus to No sends the Return key to No, because PressKey targets the focused
      // widget.
      d->No->setFocus();
      PressKey(d, Qt::Key_Return);
    });
  });
  EXPECT_EQ(KovaDialog("Frage?", mtConfirmation, MsgButtons({mbYes, mbNo})), mrNo);
}

TEST_F(KovaDialogTest, EveryButtonShowsItsCaptionAndAPictureOfItsOwn) {
  test::EnsureQtApp();
  const struct {
    const char* what;
    TMsgDlgType kind;
    TMsgDlgButtons buttons;
    // Captions are listed right to left, the same order as the x-descending sort below.
    std::vector<const char*> captions;  // from the right
  } cases[] = {
      // The retry question after a failed connect: Abbruch ends the program.
      {"retry question",
       mtError,
       MsgButtons({mbAbort, mbRetry, mbIgnore}),
       {"Ignorieren", "Wiederholen", "Abbruch", "Fernwartung"}},
      {"yes no cancel", mtConfirmation, MsgButtons({mbYes, mbNo, mbCancel}), {"Abbruch", "Nein", "Ja"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScriptedAnswerer answers;
    answers.expect([&](TDialogRequest& r) -> int {
      TKOVADialog* d = Dialog(r);
      // The dialog is shown so that grab paints real pixels. It is hidden again before returning,
      // and the returned result is not checked.
      d->show();
      std::vector<TAdvGlowButton*> row;
      for (auto* b : d->findChildren<TAdvGlowButton*>())
        if (b->isVisibleTo(d)) row.push_back(b);
      std::sort(row.begin(), row.end(), [](auto* a, auto* b) { return a->x() > b->x(); });
      EXPECT_EQ(row.size(), c.captions.size());
      for (size_t i = 0; i < row.size() && i < c.captions.size(); ++i) {
        EXPECT_EQ(row[i]->text().toStdString(), c.captions[i]);
        if (i > 0) {
          // Neighbouring buttons touch with a 2-pixel gap: each one's right edge plus 2 is the
          // next one's left edge.
          EXPECT_EQ(row[i]->x() + row[i]->width() + 2, row[i - 1]->x()) << c.captions[i];
        }
        // Dark caption text in the band under the picture.
        const QImage band = row[i]->grab(QRect(4, row[i]->height() - 15, row[i]->width() - 8, 12)).toImage();
        // A darkest pixel below 110 shows that some dark text was drawn in the band.
        EXPECT_LT(test::LookOf(band).darkest, 110) << c.captions[i] << " shows no caption";
        // Each icon, rendered at 24 by 24, must differ from the icons of every button to its
        // right.
        for (size_t j = 0; j < i; ++j)
          EXPECT_NE(row[i]->icon().pixmap(24, 24).toImage(), row[j]->icon().pixmap(24, 24).toImage())
              << c.captions[i] << " looks like " << c.captions[j];
      }
      // row.back() is the leftmost button, and the title must end before it.
      EXPECT_LE(d->Text1->x() + d->Text1->width(), row.back()->x());
      d->hide();
      return int(mrCancel);
    });
    KovaDialog("Text", c.kind, c.buttons);
  }
}

TEST_F(KovaDialogTest, KindsSetTitlePictureAndRemoteSupportButton) {
  test::EnsureQtApp();
  const struct {
    TMsgDlgType kind;
    const char* title;
    const char* picture;
    QColor color;
  } kinds[] = {
      {mtWarning, "Warnung", "imgWarnung", QColor(252, 193, 0)},
      {mtError, "Fehler", "imgFehler", QColor(246, 0, 0)},
      {mtInformation, "Information", "imgInfo", QColor(181, 16, 71)},
      {mtConfirmation, "Frage", "imgFrage", QColor(24, 134, 255)},
      {mtCustom, "Custom", nullptr, QColor(255, 255, 255)},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.title);
    test::ScriptedAnswerer answers;
    answers.expect([&](TDialogRequest& r) {
      EXPECT_EQ(r.dialog, "KOVADialog");
      EXPECT_EQ(r.kind, k.kind);
      EXPECT_EQ(r.caption, k.title);
      EXPECT_EQ(r.text, "Nachricht");
      TKOVADialog* d = Dialog(r);
      // No owner is passed, so the dialog has no parent.
      EXPECT_EQ(d->parent(), nullptr);
      EXPECT_EQ(d->Text1->text().toStdString(), k.title);
      EXPECT_EQ(d->Text1->palette().color(QPalette::WindowText), k.color);
      // The remote-support button is visible only for the error kind, and it always has the same
      // hint.
      EXPECT_EQ(d->btnTeamviewer->isVisibleTo(d), k.kind == mtError);
      EXPECT_EQ(d->btnTeamviewer->Hint(), QStringLiteral("Teamviewer starten"));
      // All four pictures are checked. For mtCustom none may be visible.
      for (const char* name : {"imgWarnung", "imgFehler", "imgInfo", "imgFrage"}) {
        auto* img = d->findChild<TImage*>(name);
        const bool expected = k.picture && std::string(k.picture) == name;
        EXPECT_EQ(img->isVisibleTo(d), expected) << name;
        if (expected) {
          // The visible picture ends 7 pixels above the dialog's bottom edge.
          EXPECT_EQ(img->y() + img->height(), d->height() - 7);
        }
      }
      // The section of the language file is named otherwise: the caption is
      // emptied, the layout texts stay.
      EXPECT_EQ(d->windowTitle(), QString());
      EXPECT_EQ(d->Beenden->text(), QStringLiteral("Beenden"));
      // 612 by 170 is the size for a one-line text with no height given.
      EXPECT_EQ(d->size(), QSize(612, 170));
      return int(mrOk);
    });
    EXPECT_EQ(KovaDialog("Nachricht", k.kind, MsgButtons({mbOK})), mrOk);
  }
}

TEST_F(KovaDialogTest, TextIsPlainAndLongTextsMakeTheDialogTaller) {
  test::EnsureQtApp();
  const struct {
    std::string text;
    // cHeight is passed as the last argument, and 0 keeps the computed height. A lines value of 0
    // skips the line count check.
    int cHeight;
    int height;
    int lines;
  } cases[] = {
      {"<b>DSN</b> & <i>x</i>", 0, 170, 1},
      {"1\r\n2\r\n3\r\n4", 0, 170, 4},
      {"1\r\n2\r\n3\r\n4\r\n5", 0, 216, 5},
      {"1\r2\r3\r4\r5", 0, 216, 5},
      {"1\n2\n3\n4\n5", 300, 300, 5},
      {"kurz", 300, 300, 1},
      {std::string(2000, 'x') + " " + std::string(10, 'y'), 0, 216, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    test::ScriptedAnswerer answers;
    answers.expect([&](TDialogRequest& r) {
      TKOVADialog* d = Dialog(r);
      // Worked from the table: four lines fit in 170, and a fifth grows the dialog to 216. A lone
      // CR or a lone LF counts as a break just as CRLF does. A given cHeight of 300 sets 300
      // whether the text has one line or five.
      EXPECT_EQ(d->height(), c.height);
      // The text always ends 19 pixels above the dialog's bottom edge when no option box is shown.
      EXPECT_EQ(d->Text2->y() + d->Text2->height(), c.height - 19);
      if (c.lines) {
        EXPECT_EQ(d->Text2->toPlainText().split('\n').size(), c.lines);
      }
      if (c.lines == 1 && c.height == 170) {
        // Markup and ampersands come back unchanged, which shows the text is set as plain text.
        EXPECT_EQ(d->Text2->toPlainText(), QString::fromStdString(c.text));
      }
      return int(mrOk);
    });
    KovaDialog(c.text, mtInformation, MsgButtons({mbOK}), c.cHeight);
  }
}

TEST_F(KovaDialogTest, OptionBoxIsPresetAndWrittenBack) {
  test::EnsureQtApp();
  // The option is passed in as true, preset on the box, and must come back false after the user
  // unchecks it.
  bool option = true;
  test::ScriptedAnswerer answers;
  answers.expect([](TDialogRequest& r) {
    TKOVADialog* d = Dialog(r);
    EXPECT_TRUE(d->chk_Option->isVisibleTo(d));
    EXPECT_TRUE(d->chk_Option->isChecked());
    // The option caption is shown literally, markup included.
    EXPECT_EQ(d->chk_Option->text(), QStringLiteral("Nicht mehr fragen <b>"));
    // With the option box the text ends 38 pixels above the bottom instead of 19.
    EXPECT_EQ(d->Text2->y() + d->Text2->height(), d->height() - 38);
    d->chk_Option->setChecked(false);
    return RunWith(r, Click("Yes"));
  });
  EXPECT_EQ(KovaDialogForm(nullptr, "Text", mtConfirmation, MsgButtons({mbYes, mbNo}),
                           "Nicht mehr fragen <b>", option, 0),
            mrYes);
  EXPECT_FALSE(option);
}

TEST_F(KovaDialogTest, WithoutOwnerTheMainWindowIsDisabledWhileItShowsAndEnabledAfterwards) {
  test::EnsureQtApp();
  QWidget mainWindow;
  // The main window is registered so that KovaDialog without an owner disables it.
  SetApplicationMainForm(&mainWindow);
  // Whether the window was enabled or disabled before, it must be enabled after the dialog.
  for (bool enabledBefore : {true, false}) {
    mainWindow.setEnabled(enabledBefore);
    test::ScriptedAnswerer answers;
    answers.expect([&](TDialogRequest& r) {
      EXPECT_FALSE(mainWindow.isEnabled());
      EXPECT_EQ(r.owner, nullptr);
      return RunWith(r, Click("No"));
    });
    EXPECT_EQ(KovaDialog("Aktualisieren?", mtConfirmation, MsgButtons({mbYes, mbNo})), mrNo);
    EXPECT_TRUE(mainWindow.isEnabled());
  }

  // An exception from the answer still enables the main window.
  {
    test::ScriptedAnswerer answers;
    // The exception leaves KovaDialog, yet the main window must still be enabled again.
    answers.expect([](TDialogRequest&) -> int { throw std::runtime_error("answer failed"); });
    EXPECT_THROW(KovaDialog("x", mtWarning, MsgButtons({mbOK})), std::runtime_error);
    EXPECT_TRUE(mainWindow.isEnabled());
  }

  // With an owner the main window is left alone, and a disabled owner does not
  // disable the dialog.
  QWidget owner;
  // The owner's stay-on-top flag must carry over to the dialog.
  owner.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  owner.setEnabled(false);
  // Both windows are disabled. The dialog must stay enabled and the main window must stay
  // disabled.
  mainWindow.setEnabled(false);
  test::ScriptedAnswerer answers;
  answers.expect([&](TDialogRequest& r) {
    EXPECT_EQ(r.owner, &owner);
    TKOVADialog* d = Dialog(r);
    EXPECT_TRUE(d->isEnabled());
    EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
    return RunWith(r, Click("Beenden"));
  });
  // In the Abort, Retry and Ignore set, the Beenden button carries Abbruch and returns mrAbort.
  EXPECT_EQ(KovaDialog(&owner, "Verbindung", mtError, MsgButtons({mbAbort, mbRetry, mbIgnore})), mrAbort);
  EXPECT_FALSE(mainWindow.isEnabled());
  // Unregistered before mainWindow, a local object, is destroyed.
  SetApplicationMainForm(nullptr);
}

TEST_F(KovaDialogTest, WithoutQApplicationTheAnswererDecidesAlone) {
  // The test needs a process without a QApplication, and the assertion stops it otherwise.
  ASSERT_FALSE(WidgetsAvailable());
  test::ScriptedAnswerer answers;
  answers.expect([](TDialogRequest& r) {
    // No form is built, so the answer depends on the request's caption and buttons alone.
    EXPECT_EQ(r.form, nullptr);
    EXPECT_EQ(r.caption, "Fehler");
    EXPECT_EQ(r.buttons, MsgButtons({mbAbort, mbRetry, mbIgnore}));
    return int(mrRetry);
  });
  answers.expect([](TDialogRequest& r) {
    EXPECT_EQ(r.buttons, MsgButtons({mbOK}));
    // For mtCustom with no buttons the request holds OK alone, and its fallback result is
    // mrCancel.
    return r.fallbackResult;
  });
  EXPECT_EQ(KovaDialog("x", mtError, MsgButtons({mbAbort, mbRetry, mbIgnore})), mrRetry);
  EXPECT_EQ(KovaDialog("x", mtCustom, 0), mrCancel);
}

TEST_F(KovaDialogTest, RemoteSupportStartsTheProgramBesideTheProgramByItsPath) {
  test::EnsureQtApp();
  // The folder name holds a blank and a quote: a shell would split or misread it.
  const std::filesystem::path folder = dir_ / "Pro gramm's";
  std::filesystem::create_directories(folder);
  SetExecutablePathForTesting(folder.string());
  const std::filesystem::path marker = dir_ / "started";
  const std::filesystem::path program = folder / TKOVADialog::RemoteSupportProgram();
  // The script writes $0, the path it was started by, into the marker, so the marker shows how the
  // program was invoked.
  test::WriteFileBytes(program, "#!/bin/sh\necho \"$0\" > '" + marker.string() + "'\n");
  // owner_all gives the script the execute bit.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  TKOVADialog dialog;
  // Prepare with the error kind shows the remote-support button without going through the
  // answerer.
  dialog.Prepare("x", mtError, MsgButtons({mbCancel}), std::string(), false, 0);
  ASSERT_TRUE(dialog.btnTeamviewer->isVisibleTo(&dialog));
  dialog.btnTeamviewer->click();
  // The program runs detached; wait for its mark (bounded, not a timing check).
  for (int i = 0; i < 200 && test::ReadFileBytes(marker).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // echo adds the newline after the program's full path.
  EXPECT_EQ(test::ReadFileBytes(marker), program.string() + "\n");

  // Absent, or present but not a program it may run: a message names the
  // program file the button looks for.
  const std::function<void()> spoil[] = {
      [&] { std::filesystem::remove(program); },
      [&] {
        test::WriteFileBytes(program, "#!/bin/sh\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_read);
      },
  };
  for (const auto& how : spoil) {
    how();
    test::ScriptedAnswerer answers;
    answers.expect([&](TDialogRequest& r) {
      EXPECT_EQ(r.dialog, "MessageBox");
      EXPECT_EQ(r.text, "Die Fernwartung kann nicht gestartet werden: das Fernwartungsprogramm \"" +
                            program.string() + "\" ist nicht installiert.");
      return mrOk;
    });
    dialog.btnTeamviewer->click();
    // Each click must have raised exactly the one scripted message box.
    EXPECT_EQ(answers.pending(), 0u);
  }
}

TEST_F(KovaDialogTest, PresenterShowsFormsAndPlainMessageBoxes) {
  test::EnsureQtApp();
  // The presenter shows requests as real modal windows, so the answer comes from timers instead of
  // an answerer.
  InstallDialogPresenter();
  // The form is run modally by the presenter.
  std::function<void()> answerForm = [&] {
    auto* d = qobject_cast<TKOVADialog*>(QApplication::activeModalWidget());
    if (!d) {
      QTimer::singleShot(10, answerForm);
      return;
    }
    d->Yes->click();
  };
  // Queued before KovaDialog blocks, this callback runs inside the presenter's modal loop.
  QTimer::singleShot(0, answerForm);
  EXPECT_EQ(KovaDialog("Weiter?", mtConfirmation, MsgButtons({mbYes, mbNo})), mrYes);

  // A plain message box shows its text as plain text.
  QString seenText;
  Qt::TextFormat seenFormat = Qt::AutoText;
  std::function<void()> answerBox = [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      QTimer::singleShot(10, answerBox);
      return;
    }
    seenText = box->text();
    seenFormat = box->textFormat();
    box->button(QMessageBox::Ok)->click();
  };
  QTimer::singleShot(0, answerBox);
  ShowPlainMessage("Quelle <b>KOVA</b>\rzweite Zeile", "Quarnel");
  // A lone CR becomes a line break, and the markup stays as literal text.
  EXPECT_EQ(seenText, QStringLiteral("Quelle <b>KOVA</b>\nzweite Zeile"));
  EXPECT_EQ(seenFormat, Qt::PlainText);
  // Removes the presenter so later tests go back to the seam's default.
  SetDialogPresenter(nullptr);
}

}  // namespace
}  // namespace quarnel
