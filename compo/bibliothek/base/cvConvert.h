#pragma once
// Hexadecimal conversion, the escaping of text for SQL string literals, the
// decoding of letter-pair texts, and the integer text of settings and colour
// values.

#include <stdexcept>
#include <string>
#include <string_view>

namespace quarnel {

// A text that cannot be converted to the value asked for.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The integer text of the settings files: an optional sign, then decimal digits
// or "$" and hexadecimal digits (up to 32 bits, wrapped to a signed value);
// 32-bit signed. False for anything else, the empty text included.
bool TryStrToInt(const std::string& S, int& Value);

// Reads upper-case hexadecimal digits; any other character counts as 0 (so "1f"
// gives 16). Wraps at 32 bits.
int HexToInt(std::string_view X);

// Upper-case hexadecimal text of a positive `x`, left-padded with "0" to `Stellen`
// digits; a longer number is not cut. 0 (or a negative number) gives only the padding.
std::string IntToHexPad(int x, int Stellen);

// Escapes `x` for a SQL string literal: CR, LF and Ä Ö Ü ß ä ö ü are copied;
// every other code below 32 or above 128, the apostrophe, the backslash and the
// ampersand become `addToken` + "\x" + two upper-case hexadecimal digits.
// `addToken` is "\" for engines that read a backslash in a literal as an escape
// (MySQL), so that the stored text holds the plain "\x.." escape. A backslash is
// escaped like the others there too: stored as a bare backslash it could be read
// back as the start of an escape ("\x41" would come back as "A").
std::string EncodeAnsi(std::string_view x, std::string_view addToken);

// Decodes a text of letter pairs (low nibble first) over the 16-letter alphabet
// `UASCIISet` into `Data`: groups of four letters separated by single blanks, with
// an optional final pair. Zeroes `MaxLen` bytes of `Data` first, writes at most
// `MaxLen` bytes and returns how many it wrote; 0 for a text of the wrong layout.
int UASCIIDecode(std::string_view x, void* Data, int MaxLen, std::string_view UASCIISet);

}  // namespace quarnel
