// Language-file records: parsing rules, lookups, property classes, escapes and
// the formatter of text constants.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "oCVText.h"

namespace quarnel {
namespace {

// A file as it is stored: lines joined with CR LF.
std::string File(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// isConst chooses between reading the constants section and reading window sections.
void LoadStream(TMTList& list, const std::string& bytes, bool isConst) {
  std::istringstream in(bytes);
  list.load(in, isConst);
}

TEST(TMTList, ConstantsKeepTheirTextAndTheFirstOfARepeatedNameWins) {
  TMTList list;
  LoadStream(list,
             File({"[$Legend$]", "Program=x", "before=ignored", "[$CONSTANTS]", "  Name  =  text  ",
                   "Hint=a=b", "twice=first", "twice=second", "no equals sign", "[Section]", ";semi=entry",
                   "sharp=#", "   ", "[$CONSTANTS]"}),
             true);
  // Nine records come from ten lines after the marker: the blank line adds none, while the
  // repeated marker becomes record 8. Keys are trimmed and texts are not, the split is at the
  // first '=', and a repeated key keeps both records.
  ASSERT_EQ(list.Count(), 9);
  EXPECT_EQ(list.getItem(0)->key(), "Name");
  EXPECT_EQ(list.getItem(0)->Text(), "  text  ");
  EXPECT_EQ(list.getItem(0)->formId(), -1);
  // Key lookups ignore letter case.
  EXPECT_EQ(list.findByKey("HINT")->Text(), "a=b");
  EXPECT_EQ(list.findByKey("twice")->Text(), "first");
  EXPECT_EQ(list.getItem(3)->Text(), "second");
  // A line without "=" (also a section-like line or the marker again) is a record
  // with empty name and text.
  EXPECT_EQ(list.getItem(4)->key(), "");
  EXPECT_EQ(list.getItem(4)->Text(), "");
  EXPECT_EQ(list.getItem(5)->key(), "");
  EXPECT_EQ(list.getItem(8)->key(), "");
  // In an archive member ";" starts no comment.
  EXPECT_EQ(list.findByKey(";semi")->Text(), "entry");
  EXPECT_EQ(list.findByKey("sharp")->Text(), "#");
  EXPECT_EQ(list.findByKey("before"), nullptr);
  EXPECT_EQ(list.findByKey("missing"), nullptr);
}

TEST(TMTList, MarkerMustStandAloneAndIsFoundInAnyLetterCase) {
  TMTList constants;
  // With a trailing space inside the line the marker is not recognised, so the constants reader
  // finds no section and keeps nothing.
  LoadStream(constants, File({"[$CONSTANTS] ", "a=1"}), true);
  EXPECT_EQ(constants.Count(), 0);

  TMTList windows;
  // The window reader takes the same line as an ordinary section, trimmed to "$CONSTANTS", with
  // lookups in any case.
  LoadStream(windows, File({"[$CONSTANTS] ", "a.Caption=1"}), false);
  ASSERT_EQ(windows.FormList().size(), 1u);
  EXPECT_EQ(windows.FormList()[0], "$CONSTANTS");
  EXPECT_EQ(windows.findByKey("$constants", "A")->Caption(), "1");

  TMTList lower;
  LoadStream(lower, File({"[$constants]", "a=1"}), true);
  EXPECT_EQ(lower.findByKey("a")->Text(), "1");

  TMTList stops;
  // The constants marker, in any case, ends window reading: [G] is never added and c belongs to no
  // section.
  LoadStream(stops, File({"[F]", "b.Caption=x", "[$Constants]", "c.Caption=y", "[G]"}), false);
  EXPECT_EQ(stops.FormList().size(), 1u);
  EXPECT_EQ(stops.findByKey("F", "c"), nullptr);
}

TEST(TMTList, OverrideLinesSkipCommentsAndNeedTheMarker) {
  TMTList list;
  // In the line-list overload a ';' after leading spaces starts a comment, and nothing is kept
  // before the marker.
  list.load(std::vector<std::string>{"; head", "[$CONSTANTS]", "  ;warning=x", "warning=Achtung"}, true);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.findByKey("warning")->Text(), "Achtung");

  TMTList noMarker;
  noMarker.load(std::vector<std::string>{"warning=Achtung", "info=x"}, true);
  EXPECT_EQ(noMarker.Count(), 0);
}

TEST(TMTList, WindowSectionsFillComponentSlots) {
  TMTList list;
  LoadStream(list,
             File({"early.Caption=lost",
                   "[$Legend$]",
                   "Program=KOVA",
                   "  [Warten]  ",
                   "Caption=A",
                   "Caption=B",
                   "Button1.Caption=first",
                   "Button1.Caption=second",
                   "Button2.Title=T",
                   "Button2.Caption=C",
                   "Panel1.Width=10",
                   "SQLGRID.SearchFooter.HintClose=Close",
                   "Edit1.TextHint=th",
                   "Edit1.CheckFalse=cf",
                   "Grid1.FindNextCaption=weiter",
                   "Dlg.Filter=a\\nb",
                   "Dlg.DefaultExt=txt",
                   "Hint=ignored",
                   "[ Warten ]",
                   "x.Caption=spaced",
                   "[Warten]",
                   "y.Caption=repeated"}),
             false);
  // The four sections are $Legend$, Warten, " Warten " and Warten again: blanks outside the
  // brackets are trimmed and those inside are kept.
  ASSERT_EQ(list.FormList().size(), 4u);
  EXPECT_EQ(list.FormList()[1], "Warten");
  EXPECT_EQ(list.FormList()[2], " Warten ");
  EXPECT_EQ(list.indexOfForm("WARTEN"), 1);

  // A record before any section gets formId -1, and a lookup by -1 does not find it.
  EXPECT_EQ(list.getItem(0)->key(), "early");
  EXPECT_EQ(list.getItem(0)->formId(), -1);
  EXPECT_EQ(list.findByKey(-1, "early"), nullptr);

  // A bare Caption sets the form caption and keeps its first value, while a component's Caption
  // keeps its last.
  EXPECT_EQ(list.findByKey("Warten", "FormCaption")->FormCaption(), "A");
  EXPECT_EQ(list.findByKey("warten", "BUTTON1")->Caption(), "second");
  EXPECT_EQ(list.findByKey("Warten", "Button2")->Caption(), "C");

  const TMTListItem* panel = list.findByKey("Warten", "Panel1");
  // Width is a grid property stored as sql_Id; the other slots stay unset, Caption empty and other
  // "#".
  EXPECT_EQ(panel->grid().sql_Id, "10");
  EXPECT_EQ(panel->Caption(), "");
  EXPECT_EQ(panel->other(), "#");

  const TMTListItem* footer = list.findByKey("Warten", "SQLGRID.SearchFooter");
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->hint(), "Close");

  // TextHint goes to Text and CheckFalse to other, while hint stays unset.
  const TMTListItem* edit = list.findByKey("Warten", "Edit1");
  EXPECT_EQ(edit->Text(), "th");
  EXPECT_EQ(edit->other(), "cf");
  EXPECT_EQ(edit->hint(), "#");
  EXPECT_EQ(list.findByKey("Warten", "Grid1")->grid().FindNextCaption, "weiter");
  // The "\n" escape in Filter becomes CR LF.
  EXPECT_EQ(list.findByKey("Warten", "Dlg")->items(), "a\r\nb");
  EXPECT_EQ(list.findByKey("Warten", "Dlg")->other2(), "txt");
  // A line without a component part is no record, except Caption.
  EXPECT_EQ(list.findByKey("Warten", "Hint"), nullptr);

  // A repeated section name gets its own position; lookups by name find the first.
  EXPECT_EQ(list.findByKey("Warten", "y"), nullptr);
  EXPECT_EQ(list.findByKey(3, "y")->Caption(), "repeated");
  EXPECT_EQ(list.findByKey(" Warten ", "x")->Caption(), "spaced");
  // A blank name finds nothing, even within an existing section.
  EXPECT_EQ(list.findByKey(1, "  "), nullptr);
}

TEST(TMTList, NewRecordsStartAsNotSetExceptCaptionsAndRecordsKeepFileOrder) {
  TMTList list;
  TMTListItem* item = list.add();
  EXPECT_EQ(item->key(), "");
  EXPECT_EQ(item->formId(), -1);
  // Only the captions start empty; the other strings start as "#", the not-set value; in the grid,
  // ColumnHeaders and EintraegeFarbig_Text start empty as well.
  EXPECT_EQ(item->Caption(), "");
  EXPECT_EQ(item->FormCaption(), "");
  for (const std::string* s : {&item->Text(), &item->hint(), &item->other1(), &item->other2(),
                               &item->iniFilename(), &item->IniSection(), &item->other()})
    EXPECT_EQ(*s, "#");
  EXPECT_EQ(item->items(), "#");
  EXPECT_EQ(item->grid().ColumnHeaders, "");
  EXPECT_EQ(item->grid().EintraegeFarbig_Text, "");
  EXPECT_EQ(item->grid().col_True[4], "#");
  EXPECT_EQ(item->grid().sql_Fields, "#");

  // Loading replaces everything, and a large file keeps its order.
  std::vector<std::string> lines{"[$CONSTANTS]"};
  for (int i = 0; i < 5000; ++i) lines.push_back("k" + std::to_string(i) + "=v" + std::to_string(i));
  LoadStream(list, File(lines), true);
  // Exactly 5000 records, so the record made by add() was dropped by the load.
  ASSERT_EQ(list.Count(), 5000);
  EXPECT_EQ(list.getItem(4321)->key(), "k4321");
  EXPECT_EQ(list.findByKey("K4999")->Text(), "v4999");
}

TEST(TMTList, LineBreaksOfAnyKindAndNulEndTheText) {
  TMTList list;
  // CR, LF and CR LF each end a line, and the NUL ends the whole text, so d=4 is never read.
  const char bytes[] = "[$CONSTANTS]\ra=1\nb=2\r\nc=3\0d=4";
  LoadStream(list, std::string(bytes, sizeof bytes - 1), true);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.findByKey("b")->Text(), "2");
  EXPECT_EQ(list.findByKey("d"), nullptr);
  // A final CR LF adds no empty last line, while an inner blank line is kept.
  EXPECT_EQ(SplitTextLines("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitTextLines("\r\n"), (std::vector<std::string>{""}));
  EXPECT_TRUE(SplitTextLines("").empty());
}

TEST(TMTList, PropertyNamesSortByTheLastMatchingKeyword) {
  const struct {
    const char* prop;
    TMPropEnum cls;
  } component[] = {
      {"Caption", mpCaption},
      {"TextHint", mpText},
      {"ColorDialogText", mpText},
      {"HintClose", mpHint},
      {"FileName", mpOther},
      {"InitialDir", mpOther},
      {"Tabs", mpOther},
      {"Words", mpOther},
      {"DefaultExt", mpDefaultExt},
      {"items", mpItems},
      {"IniFileName", mpIniFileName},
      {"PriKeySpalte", mpPriKeySpalte},
  };
  // Names match in any letter case, and a name holding several keywords takes the class of the
  // last keyword that matches: IniFileName is mpIniFileName, not mpOther as for FileName.
  for (const auto& c : component) EXPECT_EQ(TMTList::getPropEnum(c.prop), c.cls) << c.prop;

  const struct {
    const char* prop;
    TMPropGridEnum cls;
  } grid[] = {
      {"Width", mgSql_Id},
      {"Hidden", mgSql_Id},
      {"Caption", mgOther},
      {"CheckTrue", mgCheckTrue},
      {"OrderBy", mgSql_OrderBy},
      {"SQLFieldHeader", mgSql_SQLFieldHeader},
      {"SQLFields", mgSql_SQLFields},
      {"floatformat", mgFloatFormat},
  };
  for (const auto& c : grid) EXPECT_EQ(TMTList::getPropGridEnum(c.prop), c.cls) << c.prop;

  TMTList list;
  TMTListItem* item = list.add();
  // setToItem refuses CheckFalse as a grid property but stores OrderBy, in sql_Order.
  EXPECT_FALSE(list.setToItem(mgCheckFalse, item, "x", "A.CheckFalse"));
  EXPECT_TRUE(list.setToItem(mgSql_OrderBy, item, "o", "A.OrderBy"));
  EXPECT_EQ(item->grid().sql_Order, "o");
}

TEST(TMTList, EscapesAndSplitting) {
  // The escapes \n, \t and \r are case-sensitive, so "\N" stays as it is; a doubled backslash is
  // no escape: the first stays and the second joins n into CR LF.
  EXPECT_EQ(internReplace("a\\nb\\tc"), "a\r\nb\tc");
  EXPECT_EQ(internReplace("C:\\\\new"), "C:\\\r\new");
  EXPECT_EQ(internReplace("\\r\\N"), "\r\\N");
  // A marker byte turns into CR LF, as the \n escape does.
  EXPECT_EQ(LBCharToCRLF("a\xA4"
                         "b\\n"),
            "a\r\nb\r\n");

  std::string key = "old", value = "old";
  // Only the key is trimmed; the value keeps its blanks and any further '='.
  SplitTo2("  Name  =  v = w ", "=", key, value);
  EXPECT_EQ(key, "Name");
  EXPECT_EQ(value, "  v = w ");
  // Without the delimiter both outputs are emptied.
  SplitTo2("no delimiter", "=", key, value);
  EXPECT_EQ(key, "");
  EXPECT_EQ(value, "");
}

TEST(FormatText, ConversionsAndTheirChecks) {
  const struct {
    const char* fmt;
    std::vector<TFmtArg> args;
    bool ok;
    const char* expected;
  } cases[] = {
      {"(%s)", {"DSN"}, true, "(DSN)"},
      {"%d Zeilen", {42}, true, "42 Zeilen"},
      {"%D|%5d|%-5d|", {1, 42, 42}, true, "1|   42|42   |"},
      {"%.3d %.3d", {5, -5}, true, "005 -005"},
      {"%x %X %u", {255, -1, -1}, true, "FF FFFFFFFF 4294967295"},
      {"%.2s|%4s", {"abc", "ab"}, true, "ab|  ab"},
      {"%1:s %0:s %s", {"a", "b"}, true, "b a b"},
      {"%*d|%-*d|", {4, 7, 3, 1}, true, "   7|1  |"},
      {"100%%", {}, true, "100%"},
      {"%f %.1f %.0f", {1.5, 2.26, 2.4}, true, "1.50 2.3 2"},
      {"%e", {1000.0}, true, "1.00000000000000E+003"},
      {"%s", {'c'}, true, "c"},
      {"no args", {1, "x"}, true, "no args"},
      {"%s", {42}, false, ""},
      {"%d", {"42"}, false, ""},
      {"%d", {1.0}, false, ""},
      {"%f", {1}, false, ""},
      {"%d %d", {1}, false, ""},
      {"%s", {}, false, ""},
      {"50%", {}, false, ""},
      {"%z", {1}, false, ""},
      {"%n", {1.0}, false, ""},
      {"%2:s", {"a", "b"}, false, ""},
      {"%*d", {"x", 1}, false, ""},
  };
  // On success out holds the result; on any failure it stays "unchanged" and false is returned.
  // Failures include a type mismatch, too few arguments, a lone '%', an unknown conversion and an
  // index past the arguments, while extra arguments are allowed. "%1:s" selects an argument and a
  // later plain %s goes on after it; '*' takes the width from an int; %x and %u treat -1 as 32
  // bits; %f defaults to two decimals.
  for (const auto& c : cases) {
    std::string out = "unchanged";
    EXPECT_EQ(FormatText(c.fmt, c.args, out), c.ok) << c.fmt;
    EXPECT_EQ(out, c.ok ? std::string(c.expected) : std::string("unchanged")) << c.fmt;
  }
}

}  // namespace
}  // namespace quarnel
