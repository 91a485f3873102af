// The wait window, offscreen: its texts from the language section, the counter
// text, the hidden cancel button, ownership and the global that keeps it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>

#include "Components.h"
#include "ResourceRegistry.h"
#include "ScriptedAnswerer.h"
#include "TestSupport.h"
#include "WidgetText.h"
#include "ZipArchive.h"
#include "cvIO.h"
#include "dwaitdlg.h"
#include "oCVText.h"

namespace quarnel {
namespace {

// Packs one CR LF language file into an in-memory zip; SetUp registers it as KOVA_MLNG before
// oCVText_Initialize so that the [Warten] texts come from here.
std::string LanguageArchive() {
  const char* lines[] = {
      "[Warten]",
      "Caption=Gedulden Sie sich \xE4 ...",
      "CancelBtn.Hint=Auftrag stoppen \xDF",
      "lbWait.Caption=Aus der Sprachdatei",
      "[$CONSTANTS]",
      "DlgBtnOK=OK",
  };
  std::string file;
  for (const char* l : lines) file += std::string(l) + "\r\n";
  ZipWriter w;
  w.add("Kova_1031.lang", file);
  return w.finish();
}

// A text that cannot be converted to Windows-1252 yields a marker that equals no expected value,
// so the assertion fails visibly.
std::string Bytes(const QString& text) { return FromQString(text).value_or("<not Windows-1252>"); }

class WaitWindowTest : public ::testing::Test {
 protected:
  // TearDown undoes these steps in reverse order.
  void SetUp() override {
    SetExecutablePathForTesting(dir_.str());
    SetResourceOverride("KOVA_MLNG", LanguageArchive());
    oCVText_Initialize();
  }
  void TearDown() override {
    oCVText_Finalize();
    ClearResourceOverrides();
    SetExecutablePathForTesting(std::string());
  }
  test::TempDir dir_;
  test::ScriptedAnswerer noDialog_;
};

TEST_F(WaitWindowTest, TextsComeFromTheLanguageSectionElseFromTheLayout) {
  test::EnsureQtApp();
  const struct {
    bool languageData;
    const char* caption;
    const char* hint;
    const char* waitText;  // of the window before Warten_Create sets its own
  } cases[] = {
      {true, "Gedulden Sie sich \xE4 ...", "Auftrag stoppen \xDF", "Aus der Sprachdatei"},
      {false, "Bitte warten ...", "Druckauftrag abbrechen.", "Bitte warten..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.languageData ? "with language data" : "without text provider");
    // Dropping the text provider shows the built-in layout texts instead.
    if (!c.languageData) oCVText_Finalize();
    {
      // A window constructed without Warten_Create already carries its texts; Warten_Create
      // afterwards replaces only the wait text and leaves the counter empty.
      TWarten plain;
      EXPECT_EQ(Bytes(plain.windowTitle()), c.caption);
      EXPECT_EQ(Bytes(plain.CancelBtn->Hint()), c.hint);
      EXPECT_EQ(Bytes(plain.lbWait->text()), c.waitText);
      EXPECT_FALSE(plain.Abbruch);
      EXPECT_TRUE(plain.bShowPic);
    }
    // With no owner the window has no parent, so the unique_ptr is its only owner.
    std::unique_ptr<TWarten> w(
        Warten_Create("Pr\xFC"
                      "fe Formulare",
                      nullptr, true));
    ASSERT_TRUE(w);
    EXPECT_EQ(Bytes(w->windowTitle()), c.caption);
    EXPECT_EQ(Bytes(w->CancelBtn->Hint()), c.hint);
    EXPECT_EQ(Bytes(w->lbWait->text()),
              "Pr\xFC"
              "fe Formulare");
    EXPECT_EQ(w->ZaehlSLabel->text(), QString());
  }
}

TEST_F(WaitWindowTest, CreateShowsAModelessStayOnTopWindowWithOrWithoutPicture) {
  test::EnsureQtApp();
  QWidget mainWindow;
  mainWindow.setGeometry(100, 80, 800, 600);
  SetApplicationMainForm(&mainWindow);
  for (const bool picture : {true, false}) {
    SCOPED_TRACE(picture ? "picture" : "no picture");
    QWidget owner;
    // The window is expected centred over the main form: (800-305)/2 = 247 and (600-156)/2 = 222
    // give the position (347, 302).
    TWarten* w = Warten_Create("Bitte warten!", &owner, picture);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), &owner);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isWindow());
    EXPECT_FALSE(w->isModal());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w->size(), QSize(305, 156));
    EXPECT_EQ(w->pos(), QPoint(100 + (800 - 305) / 2, 80 + (600 - 156) / 2));
    EXPECT_TRUE(w->pnl1->isVisible());
    EXPECT_EQ(w->img1->isVisible(), picture);
    EXPECT_TRUE(w->lbWait->isVisible());
    EXPECT_EQ(w->pnl1->palette().color(QPalette::Window), QColor(Qt::white));
    // The texts stand out from what lies behind them: dark on the white panel,
    // white on the dark art.
    Warten_LblCounter(w, "Formular 1");
    for (TLabel* label : {w->lbWait, w->ZaehlSLabel}) {
      // The label's area is grabbed as an image; a gap above 150 between its lightest and darkest
      // pixels counts as readable.
      const test::TImageLook seen = test::LookOf(w->grab(label->geometry()).toImage());
      EXPECT_GT(seen.lightest - seen.darkest, 150) << label->objectName().toStdString() << " cannot be read";
    }
    // Deleting w before owner leaves the loop body avoids relying on owner's destruction to free
    // it.
    delete w;
  }
  // Resetting the main form keeps later tests from centring over a destroyed widget.
  SetApplicationMainForm(nullptr);
}

TEST_F(WaitWindowTest, CounterTextBreaksAtCrAndWrapsCentredInItsArea) {
  test::EnsureQtApp();
  std::unique_ptr<TWarten> w(Warten_Create("Bitte warten!", nullptr, true));
  ASSERT_TRUE(w);
  const struct {
    std::string text;
    QString shown;
  } cases[] = {
      {"Pr\xFC"
       "fe Notwendigkeit in Formular:\r 'KV_A'",
       QString::fromUtf8("Prüfe Notwendigkeit in Formular:\n 'KV_A'")},
      {"a\r\nb", QStringLiteral("a\nb")},
      {"", QString()},
  };
  for (const auto& c : cases) {
    // A lone CR and a CR LF each become one line break.
    Warten_LblCounter(w.get(), c.text);
    EXPECT_EQ(w->ZaehlSLabel->text(), c.shown) << c.text;
  }
  // A null window is accepted and ignored.
  Warten_LblCounter(nullptr, "nothing happens");

  TLabel* counter = w->ZaehlSLabel;
  EXPECT_EQ(counter->geometry(), QRect(62, 54, 230, 88));
  EXPECT_TRUE(counter->wordWrap());
  EXPECT_TRUE(counter->alignment() & Qt::AlignHCenter);
  Warten_LblCounter(w.get(), "Formular 1");
  // heightForWidth at the label's width of 230 gives the wrapped height; the long text must need
  // more than one line yet fit in 88.
  const int oneLine = counter->heightForWidth(230);
  ASSERT_GT(oneLine, 0);
  Warten_LblCounter(w.get(),
                    "Pr\xFC"
                    "fe Notwendigkeit in Formular:\r 'Behandlungsdokumentation Langform'");
  EXPECT_GT(counter->heightForWidth(230), oneLine);
  EXPECT_LE(counter->heightForWidth(230), 88);
}

TEST_F(WaitWindowTest, WaitTextShrinksOnlyWhenItWouldNotFitItsLabel) {
  test::EnsureQtApp();
  const struct {
    const char* text;
    bool fullSize;
  } cases[] = {{"Halt", true}, {"Bitte warten!", false}, {"Bitte warten...", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TWarten> w(Warten_Create(c.text, nullptr, true));
    ASSERT_TRUE(w);
    TLabel* label = w->lbWait;
    // Every text gets the same 157 by 24 area; only the short "Halt" must keep pixel size 21, and
    // no text may drop below 11.
    EXPECT_EQ(label->geometry(), QRect(119, 20, 157, 24));
    EXPECT_TRUE(label->font().bold());
    // Whether the longer texts need a smaller font depends on the installed
    // fonts; what counts is that they end up fully readable.
    if (c.fullSize) {
      EXPECT_EQ(label->font().pixelSize(), 21);
    }
    EXPECT_GE(label->font().pixelSize(), 11);
    const QFontMetrics metrics(label->font());
    // The very tall rectangle lets boundingRect report the full wrapped height.
    const QRect needed = metrics.boundingRect(QRect(0, 0, 157, 100000), Qt::TextWordWrap, label->text());
    EXPECT_LE(needed.height(), std::max(24, metrics.height()));
    EXPECT_LE(needed.width(), 157);
  }
}

TEST_F(WaitWindowTest, CancelButtonLiesHiddenAndSetsTheFlagByClickAndEsc) {
  test::EnsureQtApp();
  const struct {
    const char* how;
    bool esc;
  } cases[] = {{"click", false}, {"Esc", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::unique_ptr<TWarten> w(Warten_Create("Bitte warten!", nullptr, true));
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->Abbruch);
    // The cancel button and pnl2 lie beneath pnl1: childAt at their centres hits pnl1 or a child
    // of it, so neither can be seen.
    for (QWidget* beneath : {static_cast<QWidget*>(w->CancelBtn), static_cast<QWidget*>(w->pnl2)}) {
      QWidget* seen = w->childAt(beneath->geometry().center());
      EXPECT_TRUE(seen == w->pnl1 || w->pnl1->isAncestorOf(seen)) << beneath->objectName().toStdString();
    }
    if (c.esc) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(w.get(), &press);
    } else {
      w->CancelBtn->click();
    }
    // Either path sets Abbruch and leaves the window shown; closing is left to the caller.
    EXPECT_TRUE(w->Abbruch);
    EXPECT_TRUE(w->isVisible());
  }
}

TEST_F(WaitWindowTest, KeptWindowIsFreedWithItsOwnerAndTheGlobalForgetsIt) {
  test::EnsureQtApp();
  // Warten acts as a guarded pointer: it reads null once its widget is destroyed, whether by its
  // owner or by delete.
  EXPECT_TRUE(Warten.isNull());
  auto owner = std::make_unique<QWidget>();
  Warten = Warten_Create("Bitte warten!", owner.get(), true);
  ASSERT_FALSE(Warten.isNull());
  owner.reset();
  EXPECT_TRUE(Warten.isNull());

  Warten = Warten_Create("Bitte warten!", nullptr, true);
  Warten_LblCounter(Warten, "1");
  delete Warten;
  EXPECT_TRUE(Warten.isNull());
  // A null Warten is ignored, as in the counter test.
  Warten_LblCounter(Warten, "2");
}

TEST_F(WaitWindowTest, WithoutWidgetApplicationNothingIsShown) {
  if (QCoreApplication::instance() != nullptr) GTEST_SKIP() << "a Q*Application exists in this process";
  // Without any application object Warten_Create returns null instead of a window.
  EXPECT_EQ(Warten_Create("Bitte warten!", nullptr, true), nullptr);
}

}  // namespace
}  // namespace quarnel
