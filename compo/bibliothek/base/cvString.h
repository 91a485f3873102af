#pragma once
// Text toolbox: search, split, trim, replace, ASCII case, and the reading back of
// escaped text (DecodeAnsi). Texts are Windows-1252 bytes; positions are 1-based
// and count bytes; a search that finds nothing gives 0.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// `a` without leading and trailing blanks and TABs (only these two characters).
std::string Trim(std::string_view a);

// True when `a` and `b` are equal apart from the letter case of A-Z (other bytes,
// umlauts included, must match exactly).
bool SameTextAscii(std::string_view a, std::string_view b);

// The text of `a` before the first `token`; that text and the token are removed
// from `a`. Without an occurrence (also for an empty token) the whole of `a` is
// returned and `a` becomes empty.
std::string Tokenize(std::string& a, std::string_view token);

// Like Tokenize for one character, but an occurrence inside single- or
// double-quoted text does not count; the quotes stay in the result. A quote
// character as token is never found.
std::string TokenizeWithoutText(std::string& a, char token);

// Empties `Result` and appends the pieces of `Content` between occurrences of
// `Seperator`; empty pieces are left out with `AvoidEmptyLines`. Nothing is
// appended when `Content` or `Seperator` is empty.
void SplitString(std::string_view Content, std::string_view Seperator, std::vector<std::string>& Result,
                 bool AvoidEmptyLines);

// The rest of `A` from position `abZeichen` (the whole text for 1 or less).
std::string Mid(std::string_view A, int abZeichen);
// The first `nZeichen` characters (empty for 0 or less).
std::string Left(std::string_view A, int nZeichen);

// Position of the first `SubStr` in `Str`; 0 when absent or when either is empty.
int FastPos(std::string_view SubStr, std::string_view Str);
// The same for the first occurrence starting at `Offset` or later (below 1 counts as 1).
int FastPosEx(std::string_view SubStr, std::string_view S, int Offset);

// Copies with only the ASCII letters changed; every other byte stays.
std::string FastUpperCase(std::string_view S);
std::string FastLowerCase(std::string_view S);

enum TReplaceFlag { rfReplaceAll, rfIgnoreCase };

// A set of TReplaceFlag: `{}`, `rfReplaceAll`, `{rfReplaceAll, rfIgnoreCase}` or
// `rfReplaceAll | rfIgnoreCase`.
class TReplaceFlags {
 public:
  constexpr TReplaceFlags() = default;
  constexpr TReplaceFlags(TReplaceFlag f) : bits_(Bit(f)) {}
  constexpr TReplaceFlags(std::initializer_list<TReplaceFlag> fs) {
    for (TReplaceFlag f : fs) bits_ |= Bit(f);
  }
  constexpr bool Contains(TReplaceFlag f) const { return (bits_ & Bit(f)) != 0; }
  constexpr TReplaceFlags operator|(TReplaceFlags o) const {
    TReplaceFlags r;
    r.bits_ = bits_ | o.bits_;
    return r;
  }

 private:
  static constexpr unsigned Bit(TReplaceFlag f) { return 1u << static_cast<unsigned>(f); }
  unsigned bits_ = 0;
};
constexpr TReplaceFlags operator|(TReplaceFlag a, TReplaceFlag b) { return TReplaceFlags(a) | b; }

// `S` with the first `OldPattern` (every one with rfReplaceAll) replaced by
// `NewPattern`. rfIgnoreCase compares through the Windows-1252 case table; the
// text that is not replaced keeps its case. An empty `OldPattern` returns `S`.
std::string FastStringReplace(std::string_view S, std::string_view OldPattern, std::string_view NewPattern,
                              TReplaceFlags Flags);

// Reverses EncodeAnsi: "\x" followed by exactly two upper-case hexadecimal digits
// becomes the byte of that code; everything else, also a "\x" that is not followed
// by two such digits, is copied unchanged, so stored text such as "C:\xml" reads
// back as written. A text without a backslash is returned as it is.
std::string DecodeAnsi(std::string_view x);
// The same on the caller's string; no work when it holds no backslash.
void DecodeAnsiInPlace(std::string& x);

}  // namespace quarnel
