// Widget classes with published properties, component lookup and the one
// conversion between program text and Qt text.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QScrollArea>
#include <QTextDocument>

#include "Components.h"
#include "StdCtrls.h"
#include "TestSupport.h"
#include "WidgetText.h"

namespace quarnel {
namespace {

TEST(WidgetText, EveryByteSurvivesAndLineBreaksBecomeQtBreaks) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(FromQString(ToQString(all)), all);
  EXPECT_EQ(ToQString("\x80\xF6\xDF"), QStringLiteral("\u20AC\u00F6\u00DF"));
  EXPECT_EQ(FromQString(QStringLiteral("\u4E2D")), std::nullopt);
  EXPECT_EQ(ToDisplayText("a\r\nb\rc\nd"), QStringLiteral("a\nb\nc\nd"));
  EXPECT_EQ(FromDisplayText(QStringLiteral("a\nb")), std::string("a\r\nb"));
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

  std::vector<QObject*> components = OwnedComponents(&form);
  std::vector<std::string> names;
  for (QObject* c : components) names.push_back(ComponentName(c));
  EXPECT_EQ(names, (std::vector<std::string>{"Panel1", "Inner", "Button1", "Scroll", "\xC4nderung"}));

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
  EXPECT_FALSE(HasPublishedProperty(&label, "caption"));
  EXPECT_FALSE(HasPublishedProperty(&plain, "Caption"));
  EXPECT_TRUE(HasPublishedProperty(&edit, "Text"));

  EXPECT_TRUE(SetPublishedString(&label, "Caption",
                                 "Gr\xF6\xDF"
                                 "e <b>\rZeile"));
  EXPECT_EQ(label.text(), QStringLiteral("Gr\u00F6\u00DFe <b>\nZeile"));
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_FALSE(SetPublishedString(&label, "Text", "x"));
  EXPECT_TRUE(SetPublishedString(&edit, "Text", "C:\\Temp"));
  EXPECT_EQ(edit.text(), QStringLiteral("C:\\Temp"));
  EXPECT_TRUE(SetPublishedStrings(&list, "Items", "a\r\nb\r\n"));
  EXPECT_EQ(list.Items(), (QStringList{"a", "b"}));
  EXPECT_FALSE(SetPublishedStrings(&edit, "Items", "a"));
}

TEST(Components, ButtonToolTipIsPlainAndMainFormIsForgottenWhenDestroyed) {
  test::EnsureQtApp();
  TAdvGlowButton button;
  button.setCaption("&Ja");
  QTextDocument doc;
  doc.setHtml(button.toolTip());
  EXPECT_EQ(doc.toPlainText(), QStringLiteral("Ja"));
  button.setHint("<b>fett</b>");
  doc.setHtml(button.toolTip());
  EXPECT_EQ(doc.toPlainText(), QStringLiteral("<b>fett</b>"));

  auto main = std::make_unique<QWidget>();
  SetApplicationMainForm(main.get());
  EXPECT_EQ(ApplicationMainForm(), main.get());
  main.reset();
  EXPECT_EQ(ApplicationMainForm(), nullptr);
}

}  // namespace
}  // namespace quarnel
