// The language archive as the build packs it into the program.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "KovaDlg3T.h"
#include "KovaDlg3TForm.h"
#include "ResourceRegistry.h"
#include "ScriptedAnswerer.h"
#include "StdCtrls.h"
#include "TestSupport.h"
#include "ZipArchive.h"
#include "cvIO.h"
#include "oCVText.h"

namespace quarnel {
namespace {

// Reads one member of the archive built into the program; a missing resource or member gives an
// empty string, so comparisons fail rather than crash.
std::string Member(const std::string& name) {
  std::optional<std::string_view> bytes = FindBuiltinResource("kova_mlng");
  if (!bytes) return std::string();
  ZipReader zip = ZipReader::OpenMemory(*bytes);
  for (size_t i = 0; i < zip.count(); ++i)
    if (zip.name(i) == name) return zip.read(i);
  return std::string();
}

class BuiltArchiveTest : public ::testing::Test {
 protected:
  // No stray override file beside the test binary may take part.
  void SetUp() override { SetExecutablePathForTesting(dir_.str()); }
  void TearDown() override {
    // Tears down the global text object each test initializes, so no test sees another's language
    // state.
    oCVText_Finalize();
    SetExecutablePathForTesting(std::string());
  }
  test::TempDir dir_;
};

TEST_F(BuiltArchiveTest, HoldsTheFiveFilesAsWindows1252WithCrLf) {
  std::optional<std::string_view> bytes = FindBuiltinResource("KOVA_MLNG");
  ASSERT_TRUE(bytes.has_value());
  ZipReader zip = ZipReader::OpenMemory(*bytes);
  std::vector<std::string> names;
  for (size_t i = 0; i < zip.count(); ++i) names.push_back(zip.name(i));
  EXPECT_EQ(names, (std::vector<std::string>{"Kova_1031.lang", "Kova_1033.lang", "pradix_1031.lang",
                                             "pradix_1033.lang", "lang.lang"}));
  for (size_t i = 0; i < zip.count(); ++i) {
    const std::string text = zip.read(i);
    SCOPED_TRACE(names[i]);
    // Every LF must follow a CR and every CR must precede an LF, e.g. "a\r\nb" passes, "a\nb" and
    // "a\rb" fail.
    for (size_t p = 0; p < text.size(); ++p) {
      if (text[p] == '\n') {
        ASSERT_TRUE(p > 0 && text[p - 1] == '\r') << "bare LF at " << p;
      }
      if (text[p] == '\r') {
        ASSERT_TRUE(p + 1 < text.size() && text[p + 1] == '\n') << "bare CR at " << p;
      }
    }
  }
  // Written as Windows-1252, not UTF-8: the umlaut is the single byte 0xF6.
  const std::string german = Member("Kova_1031.lang");
  EXPECT_NE(german.find("M\xF6glicherweise"), std::string::npos);
  EXPECT_EQ(german.find("\xC3\xB6"), std::string::npos);
  // The space after 1033 is part of the expected bytes.
  EXPECT_EQ(Member("lang.lang"), "German, 1031\r\nEnglish-USA, 1033 \r\n");
}

TEST_F(BuiltArchiveTest, GermanConstantsAndSections) {
  test::ScriptedAnswerer noDialog;
  oCVText_Initialize();
  ASSERT_TRUE(CVText->isTextOK());
  // The default initialization is expected to load German.
  EXPECT_EQ(CVText->LanguageID(), 1031);
  const struct {
    const char* key;
    const char* text;
  } cases[] = {
      {"warning", "Warnung"},
      {"error", "Fehler"},
      {"info", "Information"},
      {"question", "Frage"},
      {"Custom", "Custom"},
      {"DlgBtnOK", "OK"},
      {"DlgBtnYes", "Ja"},
      {"DlgBtnNo", "Nein"},
      {"DlgBtnAbort", "Abbruch"},
      {"DlgBtnRetry", "Wiederholen"},
      {"DlgBtnIgnore", "Ignorieren"},
      {"DlgBtnRemote", "Fernwartung"},
  };
  for (const auto& c : cases) EXPECT_EQ(CVTextConst(c.key), c.text) << c.key;
  // The string argument fills the text's placeholder, giving "(KOVA_DB)".
  EXPECT_EQ(CVTextConst("ErrorDBConnect", {"KOVA_DB"}),
            "Die Verbindung zur Datenbank (KOVA_DB) ist unterbrochen.\r\n"
            "M\xF6glicherweise gibt es ein Problem mit dem Netzwerk.\r\n\r\n"
            "M\xF6"
            "chten Sie erneut versuchen sich zu verbinden?");
  // With a number instead of a string, the key itself comes back.
  EXPECT_EQ(CVTextConst("ErrorDBConnect", {7}), "ErrorDBConnect");

  const std::vector<std::pair<std::string, int>> languages{{"German", 1031}, {"English-USA", 1031}};
  EXPECT_EQ(CVText->languages(), languages);

  const TMTList& windows = CVText->CtrlTxt();
  // Sections are found by form name and then control name.
  EXPECT_EQ(windows.findByKey("Warten", "FormCaption")->FormCaption(), "Bitte warten ...");
  EXPECT_EQ(windows.findByKey("Warten", "CancelBtn")->hint(), "Druckauftrag abbrechen.");
  EXPECT_EQ(windows.findByKey("Warten", "lbWait")->Caption(), "Bitte warten...");
  // Form names match whole, so "KOVADialogFenster" is found while its prefix "KOVADialog" is not.
  EXPECT_GE(windows.indexOfForm("KOVADialogFenster"), 0);
  EXPECT_EQ(windows.indexOfForm("KOVADialog"), -1);
}

TEST_F(BuiltArchiveTest, EnglishFileHasNoConnectionText) {
  test::ScriptedAnswerer noDialog;
  TCVText english;
  // init(1033) loads English directly, without oCVText_Initialize.
  english.init(1033);
  EXPECT_EQ(english.LanguageID(), 1033);
  EXPECT_EQ(english.getConst("DlgBtnAbort"), "Abort");
  EXPECT_EQ(english.getConst("question"), "Question");
  // A constant missing from the English file comes back as its key.
  EXPECT_EQ(english.getConst("ErrorDBConnect"), "ErrorDBConnect");
  EXPECT_EQ(english.CtrlTxt().findByKey("Warten", "CancelBtn")->hint(), "Stop print job");
}

TEST_F(BuiltArchiveTest, WaitWindowSectionReachesItsControls) {
  // Widgets need the Qt application to exist first.
  test::EnsureQtApp();
  test::ScriptedAnswerer noDialog;
  oCVText_Initialize();
  TForm form;
  form.setObjectName("Warten");
  auto* cancel = new TAdvGlowButton(&form);
  cancel->setObjectName("CancelBtn");
  cancel->setCaption("Abbrechen");
  auto* label = new TLabel(&form);
  label->setObjectName("lbWait");
  // Applies the "Warten" section by object names: title, hint and label text; the button's own
  // caption is expected to end up empty.
  CVTextControls(&form);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Bitte warten ..."));
  EXPECT_EQ(cancel->Hint(), QStringLiteral("Druckauftrag abbrechen."));
  EXPECT_EQ(cancel->text(), QString());
  EXPECT_EQ(label->text(), QStringLiteral("Bitte warten..."));
}

TEST_F(BuiltArchiveTest, MessageDialogTakesTitleAndCaptionsFromTheConstants) {
  test::EnsureQtApp();
  test::ScriptedAnswerer answers;
  oCVText_Initialize();
  // The callback sees the dialog before it runs and returns the modal result.
  answers.expect([](TDialogRequest& r) {
    auto* d = qobject_cast<TKOVADialog*>(r.form);
    EXPECT_NE(d, nullptr);
    if (!d) return int(mrCancel);
    EXPECT_EQ(r.caption, "Fehler");
    EXPECT_EQ(d->windowTitle(), QString());
    // Abort, Retry and Ignore are expected on Beenden, Yes and No respectively.
    EXPECT_EQ(d->No->text(), QStringLiteral("Ignorieren"));
    EXPECT_EQ(d->Yes->text(), QStringLiteral("Wiederholen"));
    EXPECT_EQ(d->Beenden->text(), QStringLiteral("Abbruch"));
    // Clicking Yes sets the dialog's result, which the callback hands back as the answer.
    d->Yes->click();
    return d->result();
  });
  EXPECT_EQ(
      KovaDialog(CVTextConst("ErrorDBConnect", {"KOVA"}), mtError, MsgButtons({mbAbort, mbRetry, mbIgnore})),
      mrRetry);
  // seen() records each request, including the text shown, so the placeholder can be checked in
  // the dialog's message.
  EXPECT_NE(answers.seen().at(0).text.find("Datenbank (KOVA) ist"), std::string::npos);
}

}  // namespace
}  // namespace quarnel
