/*
 * Converts between Windows-1252 bytes and Unicode, and changes letter case, using 256-entry tables
 * built at compile time. kToUnicode is the identity except for 0x80..0x9F, which come from kHigh.
 * UnicodeToCp1252 inverts it with a range test and then a search through the same 32 entries.
 * UTF-8 input is decoded and validated one character at a time, and every conversion from Unicode
 * fails as a whole on the first character the code page lacks.
 */
#include "Cp1252.h"

#include <array>
#include <cstdint>

namespace quarnel {
namespace {

// 0x80..0x9F; the rest of the code page equals the first 256 Unicode characters.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

constexpr std::array<char16_t, 256> MakeToUnicode() {
  std::array<char16_t, 256> t{};
  // Starts from the identity and then overwrites the 32 high entries.
  for (int i = 0; i < 256; ++i) t[i] = static_cast<char16_t>(i);
  for (int i = 0; i < 32; ++i) t[0x80 + i] = kHigh[i];
  return t;
}
constexpr std::array<char16_t, 256> kToUnicode = MakeToUnicode();

constexpr std::array<unsigned char, 256> MakeUpper() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int i = 'a'; i <= 'z'; ++i) t[i] = static_cast<unsigned char>(i - 32);
  // Example: 0xE9 becomes 0xC9. 0xF7 stays unchanged here, as 0xD7 does in MakeLower, so the two
  // tables stay inverse.
  for (int i = 0xE0; i <= 0xFE; ++i)
    if (i != 0xF7) t[i] = static_cast<unsigned char>(i - 32);
  t[0x9A] = 0x8A;  // š
  t[0x9C] = 0x8C;  // œ
  t[0x9E] = 0x8E;  // ž
  t[0xFF] = 0x9F;  // ÿ
  return t;
}
constexpr std::array<unsigned char, 256> MakeLower() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int i = 'A'; i <= 'Z'; ++i) t[i] = static_cast<unsigned char>(i + 32);
  for (int i = 0xC0; i <= 0xDE; ++i)
    if (i != 0xD7) t[i] = static_cast<unsigned char>(i + 32);
  t[0x8A] = 0x9A;
  t[0x8C] = 0x9C;
  t[0x8E] = 0x9E;
  t[0x9F] = 0xFF;
  return t;
}
constexpr std::array<unsigned char, 256> kUpper = MakeUpper();
constexpr std::array<unsigned char, 256> kLower = MakeLower();

void AppendUtf8(std::string& out, char32_t u) {
  // Three bytes are enough because every value in kToUnicode is below 0x10000. Example: U+00E9
  // gives 0xC3 0xA9.
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

std::string MapBytes(std::string_view s, const std::array<unsigned char, 256>& table) {
  std::string out(s.size(), '\0');
  for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(table[static_cast<unsigned char>(s[i])]);
  return out;
}

}  // namespace

char16_t Cp1252ToUnicode(unsigned char c) { return kToUnicode[c]; }

int UnicodeToCp1252(char32_t u) {
  // Code points 0x80..0x9F fall through to the table search. Only the five C1 characters that
  // kHigh holds map back; U+0080, for instance, gives -1.
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<int>(u);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == u) return 0x80 + i;
  return -1;
}

std::string Cp1252ToUtf8(std::string_view s) {
  std::string out;
  // Reserves room for each byte plus a quarter, an estimate for the bytes that grow to two or
  // three.
  out.reserve(s.size() + s.size() / 4);
  for (unsigned char c : s) AppendUtf8(out, kToUnicode[c]);
  return out;
}

TUtf8Char DecodeUtf8Char(std::string_view s, size_t pos) {
  const size_t n = s.size();
  if (pos >= n) return {0, 0};
  const unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return {c, 1};
  size_t len;
  char32_t u;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, u = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, u = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, u = c & 0x07, min = 0x10000;
  } else {
    return {0, 0};
  }
  // The sequence must fit in the rest of the string before any continuation byte is read.
  if (n - pos < len) return {0, 0};
  for (size_t k = 1; k < len; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[pos + k]);
    if ((cc & 0xC0) != 0x80) return {0, 0};
    u = (u << 6) | (cc & 0x3F);
  }
  // min rejects overlong forms. For example, C0 80 decodes to 0, which is below 0x80.
  if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return {0, 0};
  return {u, len};
}

std::optional<std::string> Utf8ToCp1252(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const TUtf8Char c = DecodeUtf8Char(s, i);
    // One bad character makes the whole string fail; partial output is discarded.
    if (c.length == 0) return std::nullopt;
    const int b = UnicodeToCp1252(c.code);
    if (b < 0) return std::nullopt;
    out += static_cast<char>(b);
    i += c.length;
  }
  return out;
}

std::u16string Cp1252ToUtf16(std::string_view s) {
  // One UTF-16 unit per byte, since every table value lies in the basic plane.
  std::u16string out(s.size(), u'\0');
  for (size_t i = 0; i < s.size(); ++i) out[i] = kToUnicode[static_cast<unsigned char>(s[i])];
  return out;
}

std::optional<std::string> Utf16ToCp1252(std::u16string_view s) {
  // Each UTF-16 unit gives exactly one byte, so the output has the input's length.
  std::string out(s.size(), '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    // Every character that Windows-1252 holds lies in the basic plane, so a
    // surrogate (paired or not) is always a failure.
    const int b = UnicodeToCp1252(s[i]);
    if (b < 0) return std::nullopt;
    out[i] = static_cast<char>(b);
  }
  return out;
}

unsigned char AnsiUpperChar(unsigned char c) { return kUpper[c]; }
unsigned char AnsiLowerChar(unsigned char c) { return kLower[c]; }
std::string AnsiUpperCase(std::string_view s) { return MapBytes(s, kUpper); }
std::string AnsiLowerCase(std::string_view s) { return MapBytes(s, kLower); }

}  // namespace quarnel
