// The text provider against small archives built here: language choice, local
// override files, constants with and without arguments, failure paths, and the
// texts applied to an offscreen form.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "Components.h"
#include "FCVText.h"
#include "ResourceRegistry.h"
#include "ScriptedAnswerer.h"
#include "StdCtrls.h"
#include "TestSupport.h"
#include "Waiting.h"
#include "ZipArchive.h"
#include "cvIO.h"
#include "oCVText.h"

namespace quarnel {
namespace {

// Joins the lines with CRLF after each one, the last included. The tests use the result both for
// archive members and for local files, and an empty list gives an empty file.
std::string File(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// Packs each (name, bytes) pair as one member in the given order and returns the finished zip as
// bytes, either for SetResourceOverride or for damaging by hand.
std::string Archive(const std::vector<std::pair<std::string, std::string>>& members) {
  ZipWriter w;
  for (const auto& [name, bytes] : members) w.add(name, bytes);
  return w.finish();
}

// Product file for language 1031 whose constants each exercise one rule checked below: escapes, a
// duplicate key, a value of '#' and format specifiers. Some literals are split after a hex escape
// because the letters b and c that follow are hex digits and would otherwise be swallowed into the
// escape.
const std::string kProduct1031 = File({
    "[$Legend$]",
    "Code=1031",
    "[Warten]",
    "Caption=Bitte warten ...",
    "[$CONSTANTS]",
    "DlgBtnOK=OK",
    "Dlg_Minus=Unterstrich",
    "warning=Warnung",
    "info=Information",
    "error=Fehler",
    "sharp=#",
    "crlfchar=a\xA4"
    "b",
    "esc=a\\nb\\tc",
    "twice=first",
    "twice=second",
    "plain=<%s>",
    "count=%d Zeilen",
    "ErrorDBConnect=Die Verbindung zur Datenbank (%s) ist unterbrochen.\\nM\xF6glicherweise gibt es ein "
    "Problem "
    "mit dem Netzwerk.\\n\\nM\xF6"
    "chten Sie erneut versuchen sich zu verbinden?",
});

// Each test runs with the executable path set to its own temporary folder, which holds the local
// override files and the LOG folder. TearDown finalizes the global provider before clearing the
// overrides, so a later test starts with CVText null, as WithoutProviderEveryConstantIsItsName
// expects.
class CVTextTest : public ::testing::Test {
 protected:
  void SetUp() override { SetExecutablePathForTesting(dir_.str()); }
  void TearDown() override {
    oCVText_Finalize();
    ClearResourceOverrides();
    SetExecutablePathForTesting(std::string());
  }
  // Installs the archive as the resource the provider reads at init, replacing any earlier one. It
  // stays until TearDown clears the overrides.
  void UseArchive(const std::vector<std::pair<std::string, std::string>>& members) {
    SetResourceOverride("KOVA_MLNG", Archive(members));
  }
  // Writes a CRLF file under the test's executable path, where the local override files in these
  // tests are found.
  void WriteLocal(const std::string& name, const std::vector<std::string>& lines) {
    test::WriteFileBytes(dir_ / name, File(lines));
  }

  test::TempDir dir_;
};

TEST_F(CVTextTest, ConstantsFromTheProductFileAndTheLocalOverride) {
  UseArchive({{"Kova_1031.lang", kProduct1031}});
  // The name differs in case from the product file and is still found. The line starting with ';'
  // is a comment, so error keeps its product text while warning and info are overridden.
  WriteLocal("kova_cst.LANG",
             {"; local texts", "[$CONSTANTS]", "warning=#", "info=Achtung", ";error=Comment"});
  test::ScriptedAnswerer noDialog;
  oCVText_Initialize();
  ASSERT_TRUE(CVText->isTextOK());
  EXPECT_EQ(CVText->LanguageID(), 1031);

  // An unknown key answers itself. A '-' in a key matches '_', so Dlg-Minus finds Dlg_Minus while
  // Dlg-BtnOK finds nothing. A value of '#' counts as no text, so sharp answers its key and the
  // local 'warning=#' hides the product text. Of two equal keys the first wins, and keys ignore
  // case. A backslash-n escape and the marker byte become CRLF, and backslash-t becomes a tab.
  const struct {
    const char* key;
    const char* expected;
  } cases[] = {
      {"DlgBtnOK", "OK"},           {"Custom", "Custom"}, {"Dlg-BtnOK", "Dlg-BtnOK"},
      {"Dlg-Minus", "Unterstrich"}, {"sharp", "sharp"},   {"crlfchar", "a\r\nb"},
      {"esc", "a\r\nb\tc"},         {"twice", "first"},   {"warning", "warning"},
      {"info", "Achtung"},          {"error", "Fehler"},  {"dlgbtnok", "OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(CVTextConst(c.key), c.expected) << c.key;
}

TEST_F(CVTextTest, ConstantsWithArgumentsAreFormattedBeforeTheEscapesAreExpanded) {
  UseArchive({{"Kova_1031.lang", kProduct1031}});
  test::ScriptedAnswerer noDialog;
  oCVText_Initialize();

  // The argument goes into %s as it is, angle brackets included. Only then are the backslash-n
  // escapes of the stored text turned into CRLF.
  EXPECT_EQ(
      CVTextConst("ErrorDBConnect", {"KOVA<DB>"}),
      "Die Verbindung zur Datenbank (KOVA<DB>) ist unterbrochen.\r\nM\xF6glicherweise gibt es ein Problem "
      "mit dem Netzwerk.\r\n\r\nM\xF6"
      "chten Sie erneut versuchen sich zu verbinden?");
  // A number for %s, a missing argument, a string for %d, an unknown key, and arguments to a text
  // without specifiers all make the constant answer its key instead of a partly formatted text.
  EXPECT_EQ(CVTextConst("ErrorDBConnect", {42}), "ErrorDBConnect");
  EXPECT_EQ(CVTextConst("ErrorDBConnect", {}), "ErrorDBConnect");
  // This shows the order of the two steps. The %d inside the argument survives because formatting
  // is already done. The escapes and the marker byte that came in through the argument are still
  // expanded afterwards, like those of the stored text.
  EXPECT_EQ(CVTextConst("plain", {"a\\tb\\n%d\xA4"}), "<a\tb\r\n%d\r\n>");
  EXPECT_EQ(CVTextConst("count", {7}), "7 Zeilen");
  EXPECT_EQ(CVTextConst("count", {"7"}), "count");
  EXPECT_EQ(CVTextConst("missing", {1}), "missing");
  EXPECT_EQ(CVTextConst("sharp", {1}), "sharp");
}

// Widths and precisions taken by "*" are capped like written ones: a huge one
// fails the formatting (the constant answers its key) instead of building the
// text or running out of memory.
TEST_F(CVTextTest, StarWidthsAndPrecisionsAreCappedLikeWrittenOnes) {
  // 2^40 = 1099511627776, far beyond the cap the cases place at 1000000. Exactly 1000000 is
  // accepted and gives 1000000 characters, while 1000001 fails whether written or passed through
  // '*'. A negative precision is ignored as well, so '%.*s' still prints all of "abc".
  const int64_t huge = int64_t{1} << 40;
  const struct {
    const char* fmt;
    std::vector<TFmtArg> args;
    bool ok;
    size_t size;  // of the result
  } cases[] = {
      {"%*d", {huge, 7}, false, 0},         {"%.*d", {huge, 7}, false, 0},
      {"%-*s", {huge, "a"}, false, 0},      {"%*.*f", {5, huge, 1.5}, false, 0},
      {"%*d", {1000001, 7}, false, 0},      {"%1000001d", {7}, false, 0},
      {"%*d", {1000000, 7}, true, 1000000}, {"%.*d", {1000000, 7}, true, 1000000},
      {"%*d", {-huge, 7}, true, 1},  // a negative width is no width
      {"%.*s", {-huge, "abc"}, true, 3},
  };
  for (const auto& c : cases) {
    // Preset so the failing cases can check that FormatText leaves the output untouched when it
    // returns false.
    std::string out = "unchanged";
    EXPECT_EQ(FormatText(c.fmt, c.args, out), c.ok) << c.fmt;
    if (c.ok)
      EXPECT_EQ(out.size(), c.size) << c.fmt;
    else
      EXPECT_EQ(out, "unchanged") << c.fmt;
  }
  // The same cap applies through the provider. A huge width makes 'wide' answer its key, while
  // width 3 pads 7 to "  7".
  UseArchive({{"Kova_1031.lang", File({"[$CONSTANTS]", "wide=%*d Zeilen"})}});
  test::ScriptedAnswerer noDialog;
  oCVText_Initialize();
  EXPECT_EQ(CVTextConst("wide", {huge, 7}), "wide");
  EXPECT_EQ(CVTextConst("wide", {3, 7}), "  7 Zeilen");
}

// With no provider initialised, constants answer their keys with or without arguments.
// CVTextControls then leaves a form as designed, whereas a started provider empties the title of a
// form that has no section.
TEST_F(CVTextTest, WithoutProviderEveryConstantIsItsName) {
  EXPECT_EQ(CVText, nullptr);
  EXPECT_EQ(CVTextConst("DlgBtnOK"), "DlgBtnOK");
  EXPECT_EQ(CVTextConst("ErrorDBConnect", {"x"}), "ErrorDBConnect");
  test::EnsureQtApp();
  TForm form;
  form.setWindowTitle("Design");
  CVTextControls(&form);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Design"));
}

// The upper-case 1033 member is still found, so member names match without regard to case. The
// expected list shows several rules for the list file. Names are trimmed. A code followed by a
// blank falls back to 1031. A line without a comma gets an empty name and 1031. " 1040" with a
// leading blank is read. Duplicate names and codes are all kept in file order.
TEST_F(CVTextTest, LanguageChoiceListAndModuleFiles) {
  UseArchive({
      {"lang.lang", File({"German, 1031", "English-USA, 1033 ", "X, 1033", "X", " Spaced , 1040"})},
      {"KOVA_1033.LANG", File({"[$CONSTANTS]", "DlgBtnYes=Yes"})},
      {"Kova_1031.lang", File({"[$CONSTANTS]", "DlgBtnYes=Ja"})},
      {"pradix_1033.lang", File({"[$CONSTANTS]", "test1=module"})},
  });
  WriteLocal("pradix_CST.lang", {"[$CONSTANTS]", "test1=local"});
  test::ScriptedAnswerer noDialog;

  TCVText english;
  // Language 1033 reads its product file and the module file of the same code into PradixTxt.
  // PradixCustomer comes from the local file, and the two lists are kept apart.
  english.init(1033);
  EXPECT_EQ(english.LanguageID(), 1033);
  EXPECT_EQ(english.getConst("DlgBtnYes"), "Yes");
  EXPECT_EQ(english.PradixTxt().findByKey("test1")->Text(), "module");
  EXPECT_EQ(english.PradixCustomer().findByKey("test1")->Text(), "local");
  const std::vector<std::pair<std::string, int>> languages{
      {"German", 1031}, {"English-USA", 1031}, {"X", 1033}, {"", 1031}, {"Spaced", 1040}};
  EXPECT_EQ(english.languages(), languages);

  TCVText fallback;
  // Code 2000 has no product file, so the language falls back to 1031. The module file exists only
  // for 1033, so PradixTxt stays empty, and that alone does not make the text fail.
  fallback.init(2000);
  EXPECT_EQ(fallback.LanguageID(), 1031);
  EXPECT_EQ(fallback.getConst("DlgBtnYes"), "Ja");
  EXPECT_EQ(fallback.PradixTxt().Count(), 0);
  EXPECT_TRUE(fallback.isTextOK());
}

// No archive is installed, so the language data cannot be read. The error window is requested once
// and answered with cancel, the provider reports failure, and product constants answer their keys.
// The local override file is still loaded.
TEST_F(CVTextTest, MissingLanguageDataShowsTheErrorWindowOnceAndConstantsAnswerTheirNames) {
  WriteLocal("Kova_CST.lang", {"[$CONSTANTS]", "info=lokal"});
  test::ScriptedAnswerer answers;
  answers.expect([](TDialogRequest& r) {
    EXPECT_EQ(r.dialog, "frm_CVTextError");
    EXPECT_EQ(r.form, nullptr);  // no widgets without a QApplication
    // The message names the missing data file in double quotes.
    EXPECT_NE(r.text.find("\"KOVA.MLNG\""), std::string::npos);
    return int(mrCancel);
  });
  oCVText_Initialize();
  EXPECT_EQ(answers.seen().size(), 1u);
  EXPECT_FALSE(CVText->isTextOK());
  EXPECT_EQ(CVTextConst("DlgBtnOK"), "DlgBtnOK");
  EXPECT_EQ(CVTextConst("info"), "lokal");
}

// The archive holds only a 1033 product file, so init(1031) fails and shows the error window
// instead of taking another language. The language list is still read.
TEST_F(CVTextTest, ArchiveWithoutTheProductFileShowsTheBuiltErrorWindow) {
  test::EnsureQtApp();
  UseArchive(
      {{"Kova_1033.lang", File({"[$CONSTANTS]", "DlgBtnOK=OK"})}, {"lang.lang", File({"German, 1031"})}});
  test::ScriptedAnswerer answers;
  answers.expect([](TDialogRequest& r) {
    auto* window = qobject_cast<Tfrm_CVTextError*>(r.form);
    EXPECT_NE(window, nullptr);
    // Returning early keeps a null window out of the checks below.
    if (!window) return int(mrCancel);
    EXPECT_EQ(window->parent(), nullptr);
    EXPECT_EQ(window->size(), QSize(466, 422));
    EXPECT_EQ(window->lbl4->text(), QStringLiteral("Es ist ein Programmfehler aufgetreten !"));
    EXPECT_EQ(window->lbl1->text(),
              QStringLiteral("Die Datei \n\n\"KOVA.MLNG\" \n\nmuss neu installiert werden!"));
    EXPECT_EQ(window->lbl2->text(), QStringLiteral("Bitte kontaktieren Sie den KOVA-Support!"));
    EXPECT_EQ(window->lbl1->textFormat(), Qt::PlainText);
    EXPECT_EQ(window->btnClose->Hint(), QStringLiteral("Schlie\u00DFen"));
    // The window's own result after the click is the answer the provider gets back.
    window->btnClose->click();
    return window->result();
  });
  TCVText text;
  text.init(1031);
  // The scripted answer was used exactly once.
  EXPECT_EQ(answers.pending(), 0u);
  EXPECT_FALSE(text.isTextOK());
  EXPECT_EQ(text.getConst("DlgBtnOK"), "DlgBtnOK");
  EXPECT_EQ(text.languages().size(), 1u);
}

// Clicking the close button and closing the shown window both leave the same result, 2, even after
// setResult(0).
TEST_F(CVTextTest, ErrorWindowClosesWithCancelInEveryWay) {
  test::EnsureQtApp();
  Tfrm_CVTextError window;
  window.btnClose->click();
  EXPECT_EQ(window.result(), 2);
  Tfrm_CVTextError closed;
  closed.setResult(0);
  closed.show();
  closed.close();
  EXPECT_EQ(closed.result(), 2);
}

TEST_F(CVTextTest, DamagedArchiveRaisesWithoutTheErrorWindow) {
  // One byte at a fixed offset is flipped, so reading the archive raises ZipError. The error
  // escapes init with no dialog, and isTextOK still reports true for that object.
  std::string bytes = Archive({{"Kova_1031.lang", kProduct1031 + kProduct1031}});
  bytes[45] = static_cast<char>(bytes[45] ^ 0x55);
  SetResourceOverride("KOVA_MLNG", bytes);
  test::ScriptedAnswerer noDialog;
  TCVText text;
  EXPECT_THROW(text.init(1031), ZipError);
  EXPECT_TRUE(text.isTextOK());

  // Bytes that are not a zip at all raise the same error.
  SetResourceOverride("KOVA_MLNG", "no archive");
  TCVText other;
  EXPECT_THROW(other.init(1031), ZipError);
}

// A local language file that cannot be read as a file: a link to itself exists
// as a name but can never be opened, whoever runs the test; a named pipe would
// wait for a writer for ever and a device would read without end, so neither
// is ever opened as a file.
TEST_F(CVTextTest, UnreadableLocalFileIsLoggedAndStartGoesOn) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
  } cases[] = {
      {"a link to itself", [](const auto& p) { std::filesystem::create_symlink(p.filename(), p); }},
      {"a named pipe", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }},
  };
  // Each case leaves a name that exists but cannot be opened. The end of the loop finalizes the
  // provider and removes the LOG folder and the entry, so every case starts alike.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UseArchive({{"Kova_1031.lang", kProduct1031}});
    c.make(dir_ / "Kova_CST.lang");
    // Stop reports whether the path was opened while the provider started.
    test::TPipeWatchdog watchdog(dir_ / "Kova_CST.lang");
    test::ScriptedAnswerer noDialog;
    oCVText_Initialize();
    EXPECT_FALSE(watchdog.Stop()) << "the language file was opened as a file";
    EXPECT_TRUE(CVText->isTextOK());
    // The local list stays empty and the product constants are untouched, so start goes on after
    // the failure.
    EXPECT_EQ(CVText->ConstCustomer().Count(), 0);
    EXPECT_EQ(CVTextConst("warning"), "Warnung");
    // The failure is logged, naming the file, in LOG/dberror.log under the executable path.
    const std::string log = test::ReadFileBytes(dir_ / "LOG" / "dberror.log");
    EXPECT_NE(log.find("Kova_CST.lang"), std::string::npos) << log;
    oCVText_Finalize();
    std::filesystem::remove_all(dir_ / "LOG");
    std::filesystem::remove(dir_ / "Kova_CST.lang");
  }
}

// A component with the three properties of a file dialog.
class FileDialogLike : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Title MEMBER title)
  Q_PROPERTY(QString Filter MEMBER filter)
  Q_PROPERTY(QString DefaultExt MEMBER defaultExt)
 public:
  using QObject::QObject;
  // Every default is "design", so a property that CVTextControls did not set can be told from one
  // that it did.
  QString title = "design", filter = "design", defaultExt = "design";
};

// Only two of them: nothing of the three is set.
class TitleOnly : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Title MEMBER title)
  Q_PROPERTY(QString Filter MEMBER filter)
 public:
  using QObject::QObject;
  QString title = "design", filter = "design";
};

// qobject_cast gives null when the parent is not a widget, and the new widget is then created
// without a parent. The object name is what CVTextControls matches against the section's entries.
template <typename T>
T* Named(QObject* parent, const char* name) {
  T* w = new T(qobject_cast<QWidget*>(parent));
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// Entries are matched to object names without regard to case (EDIT1, listbox1) and also reach
// widgets nested in a panel.
TEST_F(CVTextTest, ControlsOfAFormTakeTheTextsOfItsSection) {
  test::EnsureQtApp();
  UseArchive({{"Kova_1031.lang", File({
                                     "[TestForm]",
                                     "Caption=Fenster \xFC"
                                     "ber <b>",
                                     "Button1.Caption=Klick",
                                     "Button1.Hint=Tipp",
                                     "Label1.Caption=Zeile\\nZeile",
                                     "Edit1.Text=C:\\\\Temp",
                                     "Label2.Caption=C:\\\\Temp",
                                     "ListBox1.Items=a\\nb",
                                     "Memo1.Lines=x\\ny\\nz",
                                     "InnerLabel.Caption=Innen",
                                     "HintOnly.Hint=nur Hinweis",
                                     "CapLabel.Caption=caption",
                                     "Sharp.Caption=#",
                                     "Dlg.Title=Titel",
                                     "Dlg.Filter=Texte|*.txt",
                                     "Dlg.DefaultExt=txt",
                                     "Half.Title=Titel",
                                     "Half.Filter=x",
                                     "Panel1.Width=10",
                                     "[$CONSTANTS]",
                                 })}});
  test::ScriptedAnswerer noDialog;
  oCVText_Initialize();

  TForm form;
  form.setObjectName("TestForm");
  form.setWindowTitle("Design");
  auto* button = Named<TAdvGlowButton>(&form, "Button1");
  auto* label1 = Named<TLabel>(&form, "Label1");
  auto* label2 = Named<TLabel>(&form, "Label2");
  auto* edit = Named<TEdit>(&form, "EDIT1");
  auto* list = Named<TListBox>(&form, "listbox1");
  auto* memo = Named<TMemo>(&form, "Memo1");
  auto* panel = Named<TPanel>(&form, "Panel1");
  auto* inner = Named<TLabel>(panel, "InnerLabel");
  auto* hintOnly = Named<TLabel>(&form, "HintOnly");
  auto* capLabel = Named<TLabel>(&form, "CapLabel");
  auto* sharp = Named<TLabel>(&form, "Sharp");
  auto* dlg = new FileDialogLike(&form);
  dlg->setObjectName("Dlg");
  auto* half = new TitleOnly(&form);
  half->setObjectName("Half");
  // Captions start as "design", so the checks can tell which captions the section changed, kept or
  // emptied.
  for (TLabel* l : {label1, label2, inner, hintOnly, capLabel, sharp}) l->setCaption("design");
  panel->setCaption("design");

  CVTextControls(&form);

  // The form caption is used as written. Label captions keep backslash-n and double backslashes
  // literally, while Edit1's text turns the doubled backslash into one. List items and memo lines
  // split at backslash-n. An entry with only a hint sets the tooltip and empties the caption. The
  // values "caption" and "#" leave the design caption. The dialog gets all three properties.
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Fenster \u00FCber <b>"));
  EXPECT_EQ(button->text(), QStringLiteral("Klick"));
  EXPECT_EQ(button->Hint(), QStringLiteral("Tipp"));
  EXPECT_EQ(label1->text(), QStringLiteral("Zeile\\nZeile"));
  EXPECT_EQ(label2->text(), QStringLiteral("C:\\\\Temp"));
  EXPECT_EQ(edit->text(), QStringLiteral("C:\\Temp"));
  EXPECT_EQ(list->Items(), (QStringList{"a", "b"}));
  EXPECT_EQ(memo->Lines(), (QStringList{"x", "y", "z"}));
  EXPECT_EQ(inner->text(), QStringLiteral("Innen"));
  EXPECT_EQ(hintOnly->text(), QString());
  EXPECT_EQ(hintOnly->toolTip(), QStringLiteral("nur Hinweis"));
  EXPECT_EQ(capLabel->text(), QStringLiteral("design"));
  EXPECT_EQ(sharp->text(), QStringLiteral("design"));
  EXPECT_EQ(panel->Caption(), QString());  // a record without a caption entry empties it
  EXPECT_EQ(dlg->title, QStringLiteral("Titel"));
  EXPECT_EQ(dlg->filter, QStringLiteral("Texte|*.txt"));
  EXPECT_EQ(dlg->defaultExt, QStringLiteral("txt"));
  EXPECT_EQ(half->title, QStringLiteral("design"));
  EXPECT_EQ(half->filter, QStringLiteral("design"));

  // A form with no section of its own gets an empty title but keeps its controls' captions.
  TForm other;
  other.setObjectName("OtherForm");
  other.setWindowTitle("Design");
  auto* otherLabel = Named<TLabel>(&other, "Label1");
  otherLabel->setCaption("design");
  CVTextControls(&other);
  EXPECT_EQ(other.windowTitle(), QString());
  EXPECT_EQ(otherLabel->text(), QStringLiteral("design"));
}

}  // namespace
}  // namespace quarnel

#include "oCVTextTest.moc"
