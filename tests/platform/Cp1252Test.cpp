#include "Cp1252.h"

#include <gtest/gtest.h>

#include <QChar>
#include <string>

namespace quarnel {
namespace {

std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

TEST(Cp1252, EveryByteSurvivesUtf8AndUtf16) {
  const std::string all = AllBytes();
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<unsigned char>(i);
    EXPECT_EQ(UnicodeToCp1252(Cp1252ToUnicode(c)), i) << i;
  }
}

TEST(Cp1252, KnownCharacters) {
  struct Case {
    unsigned char byte;
    char16_t unicode;
  } cases[] = {{0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D},
               {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0},
               {0xC4, 0x00C4}, {0xDF, 0x00DF}, {0xFF, 0x00FF}};
  for (const Case& c : cases) EXPECT_EQ(Cp1252ToUnicode(c.byte), c.unicode) << int(c.byte);
  EXPECT_EQ(Cp1252ToUtf8("\x80\xE4"), "\xE2\x82\xAC\xC3\xA4");
  EXPECT_EQ(Utf8ToCp1252("Stra\xC3\x9F"
                         "e \xE2\x82\xAC"),
            std::string("Stra\xDF"
                        "e \x80"));
}

TEST(Cp1252, UnmappableOrMalformedGivesNothing) {
  const char* bad[] = {
      "\xC4\x80",          // U+0100, not in the code page
      "\xC2\x80",          // U+0080: Windows-1252 holds the euro sign at 0x80 instead
      "a\xE4\xB8\xAD",     // a CJK character
      "\xF0\x9F\x98\x80",  // outside the basic plane
      "\x80",              // continuation byte without a lead byte
      "\xC3",              // truncated sequence
      "\xC0\x80",          // overlong NUL
      "\xE0\x80\xA4",      // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xFF",
  };
  for (const char* s : bad) EXPECT_FALSE(Utf8ToCp1252(s).has_value()) << s;
  EXPECT_EQ(UnicodeToCp1252(0x0100), -1);
  EXPECT_EQ(UnicodeToCp1252(0x1F600), -1);
  EXPECT_FALSE(Utf16ToCp1252(u"a\xD800").has_value());
  EXPECT_FALSE(Utf16ToCp1252(u"\U0001F600").has_value());
  EXPECT_FALSE(Utf16ToCp1252(u"\x0100").has_value());
  EXPECT_EQ(Utf8ToCp1252(""), std::string());
}

TEST(Cp1252, CaseTableFollowsUnicodeWithinTheCodePage) {
  // The simple Unicode case mapping, restricted to results the code page holds,
  // is the Windows-1252 table.
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<unsigned char>(i);
    const QChar q(Cp1252ToUnicode(c));
    const int up = UnicodeToCp1252(q.toUpper().unicode());
    const int low = UnicodeToCp1252(q.toLower().unicode());
    EXPECT_EQ(AnsiUpperChar(c), up < 0 ? c : up) << i;
    EXPECT_EQ(AnsiLowerChar(c), low < 0 ? c : low) << i;
  }
  EXPECT_EQ(AnsiUpperCase("stra\xDF"
                          "e \xE4\xF6\xFC \x9A\x9C\x9E\xFF \xB5"),
            "STRA\xDF"
            "E \xC4\xD6\xDC \x8A\x8C\x8E\x9F \xB5");
  EXPECT_EQ(AnsiLowerCase("\xC4\xD6\xDC \x8A\x8C\x8E\x9F \xD7 ABC"),
            "\xE4\xF6\xFC \x9A\x9C\x9E\xFF \xD7 abc");
}

}  // namespace
}  // namespace quarnel
