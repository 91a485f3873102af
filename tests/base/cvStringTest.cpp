/*
 * Checks the quarnel string helpers case by case: 1-based substring search, ASCII-only case
 * mapping, trimming and slicing, tokenizers that consume their source string, splitting,
 * flag-driven replacing and decoding of \xHH escapes. Most tests push a table of cases through one
 * loop that prints the inputs on failure, so a new edge case is just one more row. The last test
 * feeds views that have no data pointer and expects them to act as empty text.
 */
#include "cvString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

using Pieces = std::vector<std::string>;

// FastPos and FastPosEx return 1-based positions, with 0 for not found or an empty pattern.
// FastPosEx starts searching at a 1-based offset: -7 acts like 1, offset 3 on "abcb" finds the
// second b at 4, and 5 lies past the end and gives 0.
TEST(cvString, Search) {
  struct Case {
    std::string_view sub, str;
    int offset;  // used by FastPosEx only
    bool ex;     // FastPosEx instead of FastPos
    int expected;
  } cases[] = {
      {"", "abc", 0, false, 0},     {"a", "", 0, false, 0},
      {"abcd", "abc", 0, false, 0}, {"c", "abcabc", 0, false, 3},
      {"bc", "abc", 0, false, 2},   {"b", "abcb", 0, true, 2},
      {"b", "abcb", -7, true, 2},   {"b", "abcb", 3, true, 4},
      {"b", "abcb", 4, true, 4},    {"b", "abcb", 5, true, 0},
      {"bc", "abc", 3, true, 0},    {"bc", "abc", 2, true, 2},
      {"", "abc", 1, true, 0},      {"a\0b", std::string_view("xa\0b", 4), 0, false, 2},
  };
  for (const Case& c : cases) {
    const int got = c.ex ? FastPosEx(c.sub, c.str, c.offset) : FastPos(c.sub, c.str);
    EXPECT_EQ(got, c.expected) << c.sub << " in " << c.str << " from " << c.offset;
  }
}

// Only a-z and A-Z change; the neighbours @ [ ` { just outside those ranges and the high bytes
// \xDF, \xE4 and \xC4 pass through untouched.
TEST(cvString, AsciiCaseLeavesOtherBytes) {
  EXPECT_EQ(FastUpperCase("stra\xDF"
                          "e \xE4"
                          "b{}@[`"),
            "STRA\xDF"
            "E \xE4"
            "B{}@[`");
  EXPECT_EQ(FastLowerCase("STRASSE \xC4"
                          "B@[`Z"),
            "strasse \xC4"
            "b@[`z");
}

// Trim drops only spaces and tabs, so CR and LF survive. Mid takes a 1-based start, where 0 also
// means the first byte and a start past the end gives empty text. Left clamps its count to the
// range 0 through the length.
TEST(cvString, TrimMidLeft) {
  EXPECT_EQ(Trim(" \t x \t "), "x");
  EXPECT_EQ(Trim("\r\n x\n"), "\r\n x\n");
  EXPECT_EQ(Trim(" \t "), "");
  EXPECT_EQ(Mid("abc", 0), "abc");
  EXPECT_EQ(Mid("abc", 2), "bc");
  EXPECT_EQ(Mid("abc", 3), "c");
  EXPECT_EQ(Mid("abc", 4), "");
  EXPECT_EQ(Left("abc", -1), "");
  EXPECT_EQ(Left("abc", 2), "ab");
  EXPECT_EQ(Left("abc", 9), "abc");
}

// Tokenize returns the text before the whole delimiter string and cuts both from the source:
// "name=value=x" with "=" gives "name" and leaves "value=x". With no match, or an empty delimiter,
// the whole text is returned and the source is emptied.
TEST(cvString, Tokenize) {
  std::string a = "name=value=x";
  EXPECT_EQ(Tokenize(a, "="), "name");
  EXPECT_EQ(a, "value=x");
  EXPECT_EQ(Tokenize(a, "=x"), "value");
  EXPECT_EQ(a, "");
  a = "no token here";
  EXPECT_EQ(Tokenize(a, ";"), "no token here");
  EXPECT_EQ(a, "");
  a = "abc";
  EXPECT_EQ(Tokenize(a, ""), "abc");
  EXPECT_EQ(a, "");
}

// The one-character token is not matched inside single- or double-quoted text, and each quote kind
// hides the other. The token itself is dropped from the rest.
TEST(cvString, TokenizeWithoutTextSkipsQuotedText) {
  struct Case {
    std::string in;
    char token;
    std::string result, rest;
  } cases[] = {
      {"/p:\"a b\" /q:x", ' ', "/p:\"a b\"", "/q:x"},
      {"'a b' c", ' ', "'a b'", "c"},
      {"\"it's\" x", ' ', "\"it's\"", "x"},  // apostrophe inside double quotes does not count
      {"'say \"hi' x", ' ', "'say \"hi'", "x"},
      {"a b", '"', "a b", ""},                // a quote as token is never found
      {"\"open a b", ' ', "\"open a b", ""},  // unterminated quote swallows the rest
      {"ab", ' ', "ab", ""},
  };
  for (const Case& c : cases) {
    std::string a = c.in;
    EXPECT_EQ(TokenizeWithoutText(a, c.token), c.result) << c.in;
    EXPECT_EQ(a, c.rest) << c.in;
  }
}

// Leading and trailing separators yield empty pieces unless avoidEmpty drops them; "a|||b" split
// on "||" gives a, an empty piece and b. Empty content or an empty separator yields no pieces.
TEST(cvString, SplitString) {
  struct Case {
    std::string content, sep;
    bool avoidEmpty;
    Pieces expected;
  } cases[] = {
      {"a||b", "|", false, {"a", "", "b"}},
      {"a||b", "|", true, {"a", "b"}},
      {"a|b|", "|", false, {"a", "b", ""}},
      {"|a", "|", false, {"", "a"}},
      {"abc", "|", false, {"abc"}},
      {"a|||b", "||", false, {"a", "", "b"}},
      {"a||b||c", "||", false, {"a", "b", "c"}},
      {"", "|", false, {}},
      {"abc", "", false, {}},
  };
  for (const Case& c : cases) {
    // Seeding the output with a stale entry checks that SplitString replaces the vector's contents
    // instead of appending to them.
    Pieces result = {"stale"};
    SplitString(c.content, c.sep, result, c.avoidEmpty);
    EXPECT_EQ(result, c.expected) << c.content << " at " << c.sep;
  }
}

// Without rfReplaceAll only the first match changes. Matching runs left to right without overlap,
// so "aaaa" with "aa" to "b" gives "bb". Under rfIgnoreCase the folding also pairs \xC4 with \xE4,
// which FastUpperCase does not. An empty pattern or an empty source leaves the text as it is.
TEST(cvString, FastStringReplace) {
  struct Case {
    std::string s, oldP, newP;
    TReplaceFlags flags;
    std::string expected;
  } cases[] = {
      {"aXbx", "x", "yy", {rfReplaceAll, rfIgnoreCase}, "ayybyy"},
      {"aXbx", "x", "yy", rfIgnoreCase, "ayybx"},
      {"aXbx", "x", "yy", rfReplaceAll, "aXbyy"},
      {"aXbx", "x", "y", rfReplaceAll | rfIgnoreCase, "ayby"},  // same length: in place
      {"aXbx", "x", "y", {}, "aXby"},
      {"aaaa", "aa", "b", rfReplaceAll, "bb"},  // non-overlapping, left to right
      {"aaa", "aa", "", rfReplaceAll, "a"},
      {"Ma\xDF"
       "e MA\xDF"
       "E",
       "\xE4", "ae", rfReplaceAll,
       "Ma\xDF"
       "e MA\xDF"
       "E"},
      {"K\xC4"
       "se k\xE4"
       "se",
       "\xE4", "ae", rfReplaceAll | rfIgnoreCase, "Kaese kaese"},  // Windows-1252 case
      {"abc", "", "x", rfReplaceAll, "abc"},
      {"abc", "z", "xyz", rfReplaceAll, "abc"},
      {"", "a", "b", rfReplaceAll, ""},
      {"SELECT * FROM t", "select", "update", rfIgnoreCase, "update * FROM t"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FastStringReplace(c.s, c.oldP, c.newP, c.flags), c.expected) << c.s << " " << c.oldP;
}

// Only a backslash, a lower-case x and two upper-case hex digits form an escape; truncated,
// lower-case-digit and \X forms stay literal. Output is not rescanned, so \x5C followed by x41
// yields \x41, and \x00 puts a real NUL byte in the result. In \\x41 the first backslash stays
// literal and the second starts the escape.
TEST(cvString, DecodeAnsiDecodesOnlyTwoUpperCaseDigits) {
  struct Case {
    std::string in, expected;
  } cases[] = {
      {"O\\x27Neil \\x26 Co", "O'Neil & Co"},
      {"\\x5C\\x00\\xE9", std::string("\\\0\xE9", 3)},
      {"\\x5Cx41", "\\x41"},  // decoded once, not again
      {"C:\\xml\\data", "C:\\xml\\data"},
      {"\\x4a", "\\x4a"},  // lower-case digit: stored text, not an escape
      {"a\\x4", "a\\x4"},  // one digit at the end
      {"a\\x", "a\\x"},
      {"a\\", "a\\"},
      {"\\\\x41", "\\A"},
      {"\\X41", "\\X41"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeAnsi(c.in), c.expected) << c.in;
    // The in-place variant must produce exactly the same bytes as the copying one for every row.
    std::string inPlace = c.in;
    DecodeAnsiInPlace(inPlace);
    EXPECT_EQ(inPlace, c.expected) << c.in;
  }
}

// A default-made view has no pointer at all; the routines take it as the empty
// text (the sanitizer build catches a null pointer handed to memchr or memcpy).
TEST(cvString, EmptyViewsWithoutAPointerAreTheEmptyText) {
  const std::string_view none;
  ASSERT_EQ(none.data(), nullptr);
  EXPECT_EQ(DecodeAnsi(none), "");
  EXPECT_EQ(FastStringReplace(none, "a", "b", rfReplaceAll), "");
  // A pointerless replacement deletes each match, and a pointerless pattern matches nothing.
  EXPECT_EQ(FastStringReplace("aXbX", "X", none, rfReplaceAll), "ab");
  EXPECT_EQ(FastStringReplace("X", "X", none, rfReplaceAll), "");
  EXPECT_EQ(FastStringReplace("aXb", none, "y", rfReplaceAll), "aXb");
}

}  // namespace
}  // namespace quarnel
