/*
 * Implements hexadecimal conversion, SQL literal escaping, letter-pair decoding and the settings
 * integer parse, each as a single loop over its input. The hex reader and the escaper share the
 * upper-case digit table kHexDigits.
 */
#include "cvConvert.h"

#include <cstdint>
#include <cstring>

#include "cvString.h"

namespace quarnel {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Upper-case digits only; every other character counts as 0.
int DigitValue(char c) {
  // '0' falls through to the final return of 0 like any unknown character; the value is the same.
  if (c >= '1' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

bool Passes(unsigned char c) {
  switch (c) {
    case 10:
    case 13:
    case 0xC4:  // Ä
    case 0xD6:  // Ö
    case 0xDC:  // Ü
    case 0xDF:  // ß
    case 0xE4:  // ä
    case 0xF6:  // ö
    case 0xFC:  // ü
      return true;
    default:
      return false;
  }
}

// Code 128 itself is copied unescaped. Codes above 128 are escaped unless Passes lets them
// through.
bool NeedsEscape(unsigned char c) { return c < 32 || c > 128 || c == '\'' || c == '\\' || c == '&'; }

}  // namespace

int HexToInt(std::string_view X) {
  uint32_t result = 0;
  // For example, "1F" gives 1*16 + 15 = 31. Unsigned arithmetic wraps past 32 bits instead of
  // overflowing.
  for (char c : X) result = result * 16u + static_cast<uint32_t>(DigitValue(c));
  return static_cast<int32_t>(result);
}

std::string IntToHexPad(int x, int Stellen) {
  char digits[8];
  int n = 0;
  // Collects the digits lowest first, at most eight for 32 bits. For example, x = 255 and Stellen
  // = 4 give digits "FF", padded to "00FF".
  for (uint32_t v = x > 0 ? static_cast<uint32_t>(x) : 0u; v > 0; v >>= 4) digits[n++] = kHexDigits[v & 15u];
  std::string result;
  result.reserve(static_cast<size_t>(Stellen > n ? Stellen : n));
  if (Stellen > n) result.append(static_cast<size_t>(Stellen - n), '0');
  while (n > 0) result += digits[--n];
  return result;
}

std::string EncodeAnsi(std::string_view x, std::string_view addToken) {
  std::string result;
  result.reserve(x.size() + x.size() / 8 + 8);
  for (char ch : x) {
    const auto c = static_cast<unsigned char>(ch);
    // Passes is checked first because CR, LF and the German letters would otherwise be escaped as
    // control or high codes.
    if (Passes(c) || !NeedsEscape(c)) {
      result += ch;
    } else {
      result += addToken;
      result += "\\x";
      // For example, the apostrophe (0x27) becomes addToken followed by \x27.
      result += kHexDigits[c >> 4];
      result += kHexDigits[c & 15];
    }
  }
  return result;
}

int UASCIIDecode(std::string_view x, void* Data, int MaxLen, std::string_view UASCIISet) {
  // Upper-casing first lets lower-case input match letters of an upper-case alphabet.
  const std::string s = FastUpperCase(x);
  auto* out = static_cast<unsigned char*>(Data);
  // Returns before the memset, so nothing is written when MaxLen is 0 or negative.
  if (MaxLen <= 0) return 0;
  std::memset(out, 0, static_cast<size_t>(MaxLen));
  const size_t len = s.size();
  // "ABCD" has length 4, "ABCD EFGH" 9, "EF" 2 and "ABCD EF" 7, so only remainders 2 and 4 modulo
  // 5 fit the layout; the empty text fails here.
  if (len % 5 != 2 && len % 5 != 4) return 0;
  auto letter = [&](char c) {
    const size_t p = UASCIISet.find(c);
    return p == std::string_view::npos ? -1 : static_cast<int>(p);
  };
  size_t i = 0;
  int n = 0;
  while (i + 1 < len && n < MaxLen) {
    const int low = letter(s[i]);
    const int high = letter(s[i + 1]);
    // The first letter's position is the low nibble and the second's the high. For example,
    // positions 3 and 10 give 3 + 16*10 = 163.
    out[n++] = static_cast<unsigned char>(static_cast<unsigned>(low + 16 * high) & 0xFFu);
    i += 2;
    // Skips a single blank after a pair, which is where the separator between groups falls.
    if (i + 1 < len && s[i] == ' ') ++i;
  }
  return n;
}

bool TryStrToInt(const std::string& S, int& Value) {
  size_t pos = 0;
  bool negative = false;
  if (pos < S.size() && (S[pos] == '+' || S[pos] == '-')) negative = S[pos++] == '-';
  bool hex = pos < S.size() && S[pos] == '$';
  if (hex) ++pos;
  // A sign or "$" with nothing after it fails, as does the empty text.
  if (pos >= S.size()) return false;
  int64_t n = 0;
  for (; pos < S.size(); ++pos) {
    char c = S[pos];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    n = n * (hex ? 16 : 10) + digit;
    // Stops once the value leaves every usable range: 2147483648 is the magnitude of INT32_MIN,
    // and hex allows the full 32 bits.
    if (n > (hex ? int64_t{0xFFFFFFFF} : int64_t{2147483648})) return false;
  }
  if (hex) {
    int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(n));
    // Hex is taken as 32 raw bits. For example, "$FFFFFFFF" gives -1, and "-$1" gives -1 through
    // unsigned negation without overflow.
    Value = negative ? static_cast<int>(0u - static_cast<uint32_t>(wrapped)) : wrapped;
    return true;
  }
  // Only the negative side may reach 2147483648: "-2147483648" gives INT32_MIN, while "2147483648"
  // fails.
  if (!negative && n > INT32_MAX) return false;
  Value = static_cast<int>(negative ? -n : n);
  return true;
}

}  // namespace quarnel
