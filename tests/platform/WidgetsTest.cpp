// Widget classes with published properties, component lookup and the one
// conversion between program text and Qt text.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QTextDocument>

#include "ButtonPictures.h"
#include "Components.h"
#include "StdCtrls.h"
#include "TestSupport.h"
#include "WidgetText.h"

namespace quarnel {
namespace {

// Round-tripping the bytes 1 to 255 shows each byte maps to its own character; a character without
// a program byte gives nullopt.
TEST(WidgetText, EveryByteSurvivesAndLineBreaksBecomeQtBreaks) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(FromQString(ToQString(all)), all);
  // Bytes map by Windows-1252, not Latin-1: 0x80 becomes U+20AC.
  EXPECT_EQ(ToQString("\x80\xF6\xDF"), QStringLiteral("\u20AC\u00F6\u00DF"));
  EXPECT_EQ(FromQString(QStringLiteral("\u4E2D")), std::nullopt);
  // CRLF, a lone CR and a lone LF each become one "\n"; the reverse direction writes CRLF.
  EXPECT_EQ(ToDisplayText("a\r\nb\rc\nd"), QStringLiteral("a\nb\nc\nd"));
  EXPECT_EQ(FromDisplayText(QStringLiteral("a\nb")), std::string("a\r\nb"));
  // Each break of any kind ends a line, an empty line between two breaks is kept, a trailing break
  // adds no empty entry, and the list stops at the first NUL byte, dropping "z".
  EXPECT_EQ(ToQStringList("a\r\n\r\nb\rc\n"), (QStringList{"a", "", "b", "c"}));
  EXPECT_EQ(ToQStringList(std::string("x\r\ny\0z", 6)), (QStringList{"x", "y"}));
  EXPECT_TRUE(ToQStringList("").isEmpty());
}

TEST(Components, EveryNamedDescendantOnceAndLookupIgnoresAsciiCase) {
  test::EnsureQtApp();
  TForm form;
  form.setObjectName("Form1");
  auto* panel = new TPanel(&form);
  panel->setObjectName("Panel1");
  auto* unnamed = new QWidget(panel);
  auto* inner = new TLabel(unnamed);
  inner->setObjectName("Inner");
  auto* button = new TAdvGlowButton(&form);
  button->setObjectName("Button1");
  auto* scroll = new QScrollArea(&form);  // owns internal children named qt_*
  scroll->setObjectName("Scroll");
  auto* umlaut = new TLabel(&form);
  umlaut->setObjectName(QStringLiteral("\u00C4nderung"));

  // Named descendants come depth-first in creation order: the form itself and Qt's internal qt_*
  // children are left out, while the unnamed QWidget is passed through so that Inner below it is
  // still found.
  std::vector<QObject*> components = OwnedComponents(&form);
  std::vector<std::string> names;
  // ComponentName returns program text, so the umlaut name comes back with one byte for its first
  // letter.
  for (QObject* c : components) names.push_back(ComponentName(c));
  EXPECT_EQ(names, (std::vector<std::string>{"Panel1", "Inner", "Button1", "Scroll", "\xC4nderung"}));

  // Only ASCII letters compare without case: the lowercase umlaut form finds nothing, while the
  // uppercase umlaut with other ASCII case finds the label; an empty name finds nothing.
  EXPECT_EQ(FindComponent(&form, "BUTTON1"), button);
  EXPECT_EQ(FindComponent(&form, "inner"), inner);
  EXPECT_EQ(FindComponent(&form, "\xE4nderung"), nullptr);
  EXPECT_EQ(FindComponent(&form, "\xC4NDERUNG"), umlaut);
  EXPECT_EQ(FindComponent(&form, ""), nullptr);
  EXPECT_TRUE(IsForm(&form));
  EXPECT_FALSE(IsForm(panel));
}

TEST(Components, PublishedPropertiesAreTheDeclaredNamesOnly) {
  test::EnsureQtApp();
  TLabel label;
  TEdit edit;
  TListBox list;
  QLabel plain;
  EXPECT_TRUE(HasPublishedProperty(&label, "Caption"));
  EXPECT_TRUE(HasPublishedProperty(&label, "Hint"));
  EXPECT_FALSE(HasPublishedProperty(&label, "Text"));
  // Property names are case-sensitive and limited to what each class declares; a plain QLabel has
  // none.
  EXPECT_FALSE(HasPublishedProperty(&label, "caption"));
  EXPECT_FALSE(HasPublishedProperty(&plain, "Caption"));
  EXPECT_TRUE(HasPublishedProperty(&edit, "Text"));

  // Caption is set as plain text: the markup stays literal (PlainText format) and the CR becomes
  // "\n".
  EXPECT_TRUE(SetPublishedString(&label, "Caption",
                                 "Gr\xF6\xDF"
                                 "e <b>\rZeile"));
  EXPECT_EQ(label.text(), QStringLiteral("Gr\u00F6\u00DFe <b>\nZeile"));
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  // An undeclared name returns false instead of reaching another property.
  EXPECT_FALSE(SetPublishedString(&label, "Text", "x"));
  EXPECT_TRUE(SetPublishedString(&edit, "Text", "C:\\Temp"));
  EXPECT_EQ(edit.text(), QStringLiteral("C:\\Temp"));
  // Items come from CRLF-separated text and the trailing break adds no empty item; TEdit has no
  // Items, so the call returns false.
  EXPECT_TRUE(SetPublishedStrings(&list, "Items", "a\r\nb\r\n"));
  EXPECT_EQ(list.Items(), (QStringList{"a", "b"}));
  EXPECT_FALSE(SetPublishedStrings(&edit, "Items", "a"));
}

TEST(Components, ButtonToolTipIsPlainAndMainFormIsForgottenWhenDestroyed) {
  test::EnsureQtApp();
  TAdvGlowButton button;
  button.setCaption("&Ja");
  QTextDocument doc;
  // The tool tip is HTML, so rendering it through QTextDocument shows what the user reads: the
  // caption without its accelerator "&" or, once set, the hint with its markup escaped.
  doc.setHtml(button.toolTip());
  EXPECT_EQ(doc.toPlainText(), QStringLiteral("Ja"));
  button.setHint("<b>fett</b>");
  doc.setHtml(button.toolTip());
  EXPECT_EQ(doc.toPlainText(), QStringLiteral("<b>fett</b>"));

  auto main = std::make_unique<QWidget>();
  SetApplicationMainForm(main.get());
  EXPECT_EQ(ApplicationMainForm(), main.get());
  // Destroying the widget clears the stored main form, so ApplicationMainForm gives no dangling
  // pointer.
  main.reset();
  EXPECT_EQ(ApplicationMainForm(), nullptr);
}

// The text a tool tip shows.
QString Shown(const QString& toolTip) {
  // Renders the tool tip as rich text and returns the visible text, so escaping is checked as it
  // would appear on screen.
  QTextDocument doc;
  doc.setHtml(toolTip);
  return doc.toPlainText();
}

TEST(Widgets, HintsAreShownAsWrittenOnEveryControl) {
  test::EnsureQtApp();
  TForm form;
  std::vector<QWidget*> controls = {&form,
                                    new TPanel(&form),
                                    new TLabel(&form),
                                    new TImage(&form),
                                    new TBevel(&form),
                                    new TAdvGlowButton(&form),
                                    new TCheckBox(&form),
                                    new TEdit(&form),
                                    new TMemo(&form),
                                    new TRichEdit(&form),
                                    new TListBox(&form),
                                    new TComboBox(&form)};
  // Hints come from language files: markup and "&" are text there.
  const std::string hint = "<b>Tabelle</b> & <i>Spalte</i> &&\rzweite Zeile";
  // For every control, the form included, the hint's markup, "&" and "&&" stay literal, CR becomes
  // "\n", and reading "Hint" back gives ToQString of the same text.
  for (QWidget* c : controls) {
    SCOPED_TRACE(c->metaObject()->className());
    ASSERT_TRUE(SetPublishedString(c, "Hint", hint));
    EXPECT_EQ(Shown(c->toolTip()), QStringLiteral("<b>Tabelle</b> & <i>Spalte</i> &&\nzweite Zeile"));
    EXPECT_EQ(c->property("Hint").toString(), ToQString(hint));
  }
}

TEST(Widgets, AButtonWithoutHintShowsItsCaptionAsItReads) {
  test::EnsureQtApp();
  const struct {
    const char* caption;
    const char* hint;
    const char* shown;
  } cases[] = {
      {"&Ja", "", "Ja"},
      {"Drucken && beenden", "", "Drucken & beenden"},
      {"&Drucken && &beenden", "", "Drucken & beenden"},
      {"Ja", "Speichern && beenden", "Speichern && beenden"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    TAdvGlowButton button;
    button.setCaption(QString::fromLatin1(c.caption));
    button.setHint(QString::fromLatin1(c.hint));
    EXPECT_EQ(Shown(button.toolTip()), QString::fromLatin1(c.shown)) << c.caption << " / " << c.hint;
  }
}

TEST(Widgets, APasswordFieldShowsItsOwnCharacter) {
  test::EnsureQtApp();
  TEdit edit;
  edit.setText(QStringLiteral("geheim"));
  // One mask character per character of the text; displayText changes while text stays, and a null
  // QChar turns masking off.
  edit.setPasswordChar(QLatin1Char('*'));
  EXPECT_EQ(edit.displayText(), QStringLiteral("******"));
  EXPECT_EQ(edit.text(), QStringLiteral("geheim"));
  edit.setPasswordChar(QChar());
  EXPECT_EQ(edit.displayText(), QStringLiteral("geheim"));
}

TEST(Widgets, FormsAreCentredOnTheirOwnerTheMainFormOrTheScreen) {
  test::EnsureQtApp();
  // The primary screen's available area is the reference whenever a form centres on the screen.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  auto centre = [](const QRect& r) { return QPoint(r.x() + r.width() / 2, r.y() + r.height() / 2); };
  TForm main(nullptr, Qt::Window | Qt::FramelessWindowHint);
  main.setGeometry(40, 30, 400, 300);
  main.show();
  SetApplicationMainForm(&main);
  TForm other(nullptr, Qt::Window | Qt::FramelessWindowHint);
  other.setGeometry(300, 200, 200, 100);
  other.show();

  const struct {
    TPosition position;
    QWidget* owner;
    QPoint centre;
  } cases[] = {
      {poOwnerFormCenter, &other, centre(other.geometry())},
      {poOwnerFormCenter, nullptr, centre(screen)},
      {poMainFormCenter, &other, centre(main.geometry())},
      {poScreenCenter, &main, centre(screen)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    TForm dialog(c.owner, Qt::Dialog | Qt::FramelessWindowHint);
    dialog.resize(120, 80);
    dialog.setPosition(c.position);
    dialog.show();
    // Centres are compared: the main form at (40, 30) sized 400x300 has centre (240, 180), so the
    // 120x80 dialog should sit at (180, 140).
    EXPECT_EQ(centre(dialog.geometry()), c.centre);
    // Every showing places it again.
    dialog.hide();
    // Moving to (0, 0) while hidden and showing again checks that placement happens on every show,
    // not just the first.
    dialog.move(0, 0);
    dialog.show();
    EXPECT_EQ(centre(dialog.geometry()), c.centre);
  }
  // Clears the main form so later tests keep no pointer to this stack object.
  SetApplicationMainForm(nullptr);
}

TEST(Widgets, EveryButtonPictureIsItsOwnAndADisabledButtonLooksDisabled) {
  test::EnsureQtApp();
  const TButtonPicture all[] = {
      TButtonPicture::Ok,      TButtonPicture::No,           TButtonPicture::Stop,
      TButtonPicture::Retry,   TButtonPicture::Ignore,       TButtonPicture::RemoteSupport,
      TButtonPicture::Exit,    TButtonPicture::Print,        TButtonPicture::Update,
      TButtonPicture::Rebuild, TButtonPicture::CreateTables, TButtonPicture::RepairTables,
      TButtonPicture::Settings};
  std::vector<QImage> images;
  // Each picture is rendered at 32x32 and every pair is compared, so no two pictures may be
  // pixel-equal.
  for (TButtonPicture p : all) images.push_back(ButtonPicture(p).pixmap(32, 32).toImage());
  for (size_t i = 0; i < images.size(); ++i)
    for (size_t j = i + 1; j < images.size(); ++j) EXPECT_NE(images[i], images[j]) << i << " and " << j;

  for (TButtonPicture p : all) {
    SCOPED_TRACE(static_cast<int>(p));
    TAdvGlowButton button;
    button.resize(36, 36);
    button.setButtonIcon(ButtonPicture(p));
    // The icon area is centred in the 36x36 button: a 24x24 icon would start at (36 - 24) / 2 = 6
    // on both axes.
    const QRect iconArea((36 - button.iconSize().width()) / 2, (36 - button.iconSize().height()) / 2,
                         button.iconSize().width(), button.iconSize().height());
    // The same area is grabbed enabled and then disabled and judged by the darkest and saturation
    // values test::LookOf reports.
    const test::TImageLook enabled = test::LookOf(button.grab(iconArea).toImage());
    button.setEnabled(false);
    const test::TImageLook disabled = test::LookOf(button.grab(iconArea).toImage());
    // Enabled: dark outlines and colour; disabled: pale grey only.
    EXPECT_LT(enabled.darkest, 90);
    EXPECT_GE(disabled.darkest, 150);
    EXPECT_LE(disabled.saturation, 20);
  }
}

}  // namespace
}  // namespace quarnel
