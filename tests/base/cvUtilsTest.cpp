/*
 * Tests the command-line helpers: finding a character outside double quotes, splitting one
 * argument into name and value, and EvalCMDLine over either the process arguments or a given text.
 * The arguments come from SetCommandLine, and each test that sets them clears them again so later
 * tests see none.
 */
#include "cvUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

TEST(cvUtils, GetPosOfCharOutsideOfQuotas) {
  struct Case {
    std::string text;
    int expected;
  } cases[] = {
      {"x\"a:b\"c:d", 8},                 // the first ":" lies between quotes
      {"x\"a:b\"c", 0},   {"x\"a:b", 4},  // an unclosed quote hides nothing
      {"a:b:c", 2},       {"\"a\"\"b:c\":d", 9}, {"", 0}, {"abc", 0},
  };
  // Positions are 1-based and 0 means not found: in "a:b:c" the first ':' is at index 1, giving 2;
  // in "\"a\"\"b:c\":d" the doubled quote reopens the quoting, so only the ':' at index 8 counts,
  // giving 9.
  for (const Case& c : cases) EXPECT_EQ(GetPosOfCharOutsideOfQuotas(':', c.text), c.expected) << c.text;
}

TEST(cvUtils, SplitParam) {
  struct Case {
    std::string argument, name, value;
  } cases[] = {
      {"-IRUNTIME:D:\\Data\\Ini", "IRUNTIME", "D:\\Data\\Ini"},
      {"/IniFileEx_Group=Station1", "IniFileEx_Group", "Station1"},
      {"/IRUNTIME=C:\\x", "IRUNTIME=C", "\\x"},  // a ":" wins over an earlier "="
      {"/IRUNTIME:C:\\x", "IRUNTIME", "C:\\x"},
      {"-a:b=c", "a", "b=c"},
      {"-IniFileEx_Group:", "IniFileEx_Group", ""},
      {"-x=", "x", ""},
      {"+Debug", "Debug", "J"},
      {"-Debug", "Debug", "N"},
      {"/Debug", "Debug", "J"},
      {"/Debug-", "Debug-", "N"},
      {"-Debug+", "Debug+", "J"},
      {"-", "", "N"},
      {"+", "", "J"},
      {"/", "", "J"},
      {"-\"a:b\":c", "\"a:b\"", "c"},
      {"-X:\"a b\"", "X", "\"a b\""},  // values stand as they are
      {"D:\\Ini", "", "D:\\Ini"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Each case must overwrite both preset "old" values. A leading "-", "+" or "/" is stripped,
    // ':' splits before '=', a flag without a value reads "J" or "N", and a trailing sign stays in
    // the name but decides the flag ("/Debug-" gives "N").
    std::string name = "old", value = "old";
    SplitParam(c.argument, name, value);
    EXPECT_EQ(name, c.name) << c.argument;
    EXPECT_EQ(value, c.value) << c.argument;
  }
}

TEST(cvUtils, ParseParamStringFlag) {
  struct Case {
    std::string argument;
    bool flagBefore;
    std::string result;
    bool flagAfter;
  } cases[] = {
      {"-X:1", false, "1", true},      {"-x:1", true, "1", true}, {"-Y:1", true, "def", false},
      {"plain", true, "plain", false},  // answered, but no longer a value of X
      {"plain", false, "def", false},  {"", true, "def", true},   {"", false, "def", false},
  };
  for (const Case& c : cases) {
    // The flag carries state between calls: while it is set, a plain argument is returned and the
    // flag is cleared; while it is clear, the default comes back; an empty argument leaves the
    // flag unchanged.
    bool flag = c.flagBefore;
    EXPECT_EQ(ParseParamString("X", c.argument, "def", flag), c.result) << c.argument << " " << c.flagBefore;
    EXPECT_EQ(flag, c.flagAfter) << c.argument << " " << c.flagBefore;
  }
}

TEST(cvUtils, EvalCMDLineSearchesTheProcessArguments) {
  struct Case {
    std::vector<std::string> arguments;
    std::string name, expected;
  } cases[] = {
      {{}, "X", "def"},
      {{"-X:1", "-X:2"}, "X", "2"},  // the last one wins
      {{"-X:1", "-Y:2"}, "X", "1"},
      {{"-X:1", "plain", "-X:3"}, "X", "3"},
      {{"-IKOVA", "D:\\Ini"}, "IKOVA", "N"},  // a following plain argument is not the value
      {{"-inifileex_group:A"}, "IniFileEx_Group", "A"},
      {{"-IniFileEx_GroupX:A"}, "IniFileEx_Group", "def"},
      {{"-IniFileEx_Group:A"}, "IniFileEx_GroupX", "def"},
      {{"-IniFileEx_Group:"}, "IniFileEx_Group", ""},
      {{"-X:\"a b\""}, "X", "\"a b\""},
      {{"-"}, "", "N"},
      {{"-"}, "X", "def"},
      {{"-X:1", "-"}, "", "N"},
      {{"X:1"}, "X", "def"},
      {{"-\xE4nderung:\xFC"}, "\xC4NDERUNG", "def"},  // only ASCII letters fold
      {{"-\xE4nderung:\xFC"}, "\xE4NDERUNG", "\xFC"},
  };
  for (const Case& c : cases) {
    SetCommandLine(c.arguments);
    // Names match whole and without regard to ASCII case, a lone "-" matches the empty name, and
    // an argument without a sign is never a parameter.
    EXPECT_EQ(EvalCMDLine(c.name, "def", ""), c.expected) << c.name << " " << c.arguments.size();
  }
  SetCommandLine({});
}

TEST(cvUtils, EvalCMDLineSearchesAGivenText) {
  // The process argument "-X:process" would answer X, so the "-Y:1" case proves that a given text
  // is searched alone.
  SetCommandLine({"-X:process"});
  struct Case {
    std::string text, name, expected;
  } cases[] = {
      {"-X:1 -X:2", "X", "1"},  // the first one wins
      {"-Y:1", "X", "def"},     // the process's arguments are not searched
      {"-Path:\"C:\\My Dir\" -Y", "path", "C:\\My Dir"},
      {"-X:a\"b\"c\"", "X", "abc"},
      {"-X:'a b' -Y", "X", "'a b'"},
      {"file-name -X:5", "name", "N"},  // a sign inside other text starts a token
      {"file-name -X:5", "X", "5"},
      {"-A:x-B:1", "B", "def"},  // a sign inside a token does not
      {"-A:x -B:1", "B", "1"},
      {"-A:\"x -B:1\"", "B", "def"},
      {"   +Debug  ", "debug", "J"},
      {"plain text", "X", "def"},
  };
  // Double quotes are removed from values even in the middle ("a\"b\"c\"" gives "abc"), single
  // quotes stay, and blanks around a token are ignored.
  for (const Case& c : cases) EXPECT_EQ(EvalCMDLine(c.name, "def", c.text), c.expected) << c.text;
  SetCommandLine({});
}

}  // namespace
}  // namespace quarnel
