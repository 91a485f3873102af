#include "cvConvert.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "cvString.h"

namespace quarnel {
namespace {

TEST(cvConvert, HexToInt) {
  struct Case {
    std::string_view text;
    int expected;
  } cases[] = {
      {"", 0},          {"0", 0},         {"1F", 31}, {"1f", 16}, {"FF", 255}, {"7FFFFFFF", 0x7FFFFFFF},
      {"FFFFFFFF", -1}, {"100000000", 0}, {"G1", 1},  {"0A", 10}};
  for (const Case& c : cases) EXPECT_EQ(HexToInt(c.text), c.expected) << c.text;
}

TEST(cvConvert, IntToHexPad) {
  struct Case {
    int x, digits;
    std::string expected;
  } cases[] = {{10, 2, "0A"},
               {0, 2, "00"},
               {0, 0, ""},
               {255, 1, "FF"},
               {4096, 2, "1000"},
               {233, 4, "00E9"},
               {0x7FFFFFFF, 0, "7FFFFFFF"},
               {-5, 3, "000"}};
  for (const Case& c : cases) EXPECT_EQ(IntToHexPad(c.x, c.digits), c.expected) << c.x;
}

TEST(cvConvert, EncodeAnsi) {
  struct Case {
    std::string in, token, expected;
  } cases[] = {
      {"O'Neil & Co", "", "O\\x27Neil \\x26 Co"},
      {"a\tb", "", "a\\x09b"},
      {"\xE9", "", "\\xE9"},
      {"C:\\x", "", "C:\\x5Cx"},
      {"\r\n\xC4\xD6\xDC\xDF\xE4\xF6\xFC", "", "\r\n\xC4\xD6\xDC\xDF\xE4\xF6\xFC"},
      {"\x80\x7F\x81", "", "\x80\x7F\\x81"},  // 128 and 127 are copied
      {std::string("\0", 1), "", "\\x00"},
      {"O'Neil", "\\", "O\\\\x27Neil"},
      {"C:\\dir", "\\", "C:\\\\x5Cdir"},  // escaped, never a bare backslash in the stored text
      {"a&b", "#", "a#\\x26b"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeAnsi(c.in, c.token), c.expected) << c.in;
}

TEST(cvConvert, EscapingRoundTripsEveryByte) {
  // Every byte alone and every pair of bytes; the pairs cover a backslash next to
  // "x" and to hexadecimal digits.
  std::string all;
  for (int i = 0; i < 256; ++i) {
    const std::string one(1, static_cast<char>(i));
    all += one;
    for (int k = 0; k < 256; ++k) {
      const std::string two = one + static_cast<char>(k);
      ASSERT_EQ(DecodeAnsi(EncodeAnsi(two, "")), two) << i << " " << k;
    }
  }
  EXPECT_EQ(DecodeAnsi(EncodeAnsi(all, "")), all);
  const std::string tricky = "\\x41 \\\\x \\x4 'x' \\xZZ \\x";
  EXPECT_EQ(DecodeAnsi(EncodeAnsi(tricky, "")), tricky);
  const std::string encoded = EncodeAnsi(all, "");
  for (char c : std::string("\r\n\xC4\xD6\xDC\xDF\xE4\xF6\xFC"))
    EXPECT_EQ(encoded.find("\\x" + IntToHexPad(static_cast<unsigned char>(c), 2)), std::string::npos);
}

// What an engine that reads backslash escapes in literals (MySQL) stores for the
// text between the quotes: a backslash takes the next character literally.
std::string StoredByBackslashEngine(std::string_view literal) {
  std::string stored;
  for (size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\' && i + 1 < literal.size()) ++i;
    stored += literal[i];
  }
  return stored;
}

TEST(cvConvert, EscapingWithBackslashTokenRoundTripsThroughTheEngine) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (const std::string& text : {all, std::string("C:\\x41\\xml \\\\server\\x5C"), std::string("it's")}) {
    const std::string literal = EncodeAnsi(text, "\\");
    EXPECT_EQ(literal.find('\''), std::string::npos);
    EXPECT_EQ(DecodeAnsi(StoredByBackslashEngine(literal)), text);
  }
}

TEST(cvConvert, UASCIIDecode) {
  const std::string_view set = "ABCDEFGHIJKLMNOP";  // letter value = position - 1
  struct Case {
    std::string text;
    int maxLen;
    int expected;
    std::array<unsigned char, 6> data;
  } cases[] = {
      {"BA", 6, 1, {1, 0, 0, 0, 0, 0}},
      {"ab", 6, 1, {16, 0, 0, 0, 0, 0}},  // lower case counts as upper case
      {"PPAB CDEF GH", 6, 5, {255, 16, 50, 84, 118, 0}},
      {"BACA", 6, 2, {1, 2, 0, 0, 0, 0}},
      {"ZZ", 6, 1, {239, 0, 0, 0, 0, 0}},                // absent letters count as -1
      {"BACA DAEA", 3, 3, {1, 2, 3, 0xEE, 0xEE, 0xEE}},  // never more than MaxLen bytes
      {"BACA DAEA", 2, 2, {1, 2, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"BAC", 4, 0, {0, 0, 0, 0, 0xEE, 0xEE}},     // length mod 5 = 3: wrong layout, zeroed
      {"BACA B", 4, 0, {0, 0, 0, 0, 0xEE, 0xEE}},  // mod 5 = 1
      {"", 4, 0, {0, 0, 0, 0, 0xEE, 0xEE}},        // mod 5 = 0
      {"BACAD", 4, 0, {0, 0, 0, 0, 0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    std::array<unsigned char, 6> data;
    data.fill(0xEE);
    EXPECT_EQ(UASCIIDecode(c.text, data.data(), c.maxLen, set), c.expected) << c.text;
    EXPECT_EQ(data, c.data) << c.text;
  }
}

}  // namespace
}  // namespace quarnel
