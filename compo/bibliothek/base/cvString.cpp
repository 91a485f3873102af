/*
 * Implements the text helpers on top of one byte search, Find, which works in 0-based indexes.
 * FastPos and FastPosEx turn its result into the 1-based positions (0 for none) that Tokenize and
 * SplitString work with, while FastStringReplace calls Find directly. Case changes go through two
 * 256-entry byte tables built at compile time, so every such conversion keeps the length and the
 * byte positions of its input. DecodeAnsiInPlace rewrites a string inside its own buffer, and
 * DecodeAnsi calls it only on a copy that holds a backslash. No function keeps state between
 * calls.
 */
#include "cvString.h"

#include <array>
#include <cstring>

#include "Cp1252.h"

namespace quarnel {
namespace {

// Starts from the identity table so that every byte outside the 26 letters maps to itself; only
// a-z (upper) or A-Z (lower) move by 32, e.g. 'q' (113) becomes 'Q' (81).
constexpr std::array<unsigned char, 256> MakeAsciiTable(bool upper) {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  if (upper) {
    for (int i = 'a'; i <= 'z'; ++i) t[i] = static_cast<unsigned char>(i - 32);
  } else {
    for (int i = 'A'; i <= 'Z'; ++i) t[i] = static_cast<unsigned char>(i + 32);
  }
  return t;
}
constexpr std::array<unsigned char, 256> kAsciiUpper = MakeAsciiTable(true);
constexpr std::array<unsigned char, 256> kAsciiLower = MakeAsciiTable(false);

// The output has exactly the input's length; each byte is looked up as unsigned so that bytes from
// 128 up index the table instead of a negative slot.
std::string MapBytes(std::string_view s, const std::array<unsigned char, 256>& t) {
  std::string out(s.size(), '\0');
  for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(t[static_cast<unsigned char>(s[i])]);
  return out;
}

// Copies `bytes` to `out` and answers the end of the copy. An empty view may
// carry no pointer at all, which memcpy must not get.
char* CopyBytes(char* out, std::string_view bytes) {
  if (bytes.empty()) return out;
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// 0-based index of the first `pat` in `hay` at or after `from`, or npos.
size_t Find(std::string_view hay, std::string_view pat, size_t from) {
  // An empty pattern gives npos rather than a match at `from`, and the size test keeps lastStart
  // from lying before `from`: a 5-byte hay, a 3-byte pattern and from 3 leave only 2 bytes, so the
  // answer is npos.
  if (pat.empty() || from > hay.size() || hay.size() - from < pat.size()) return std::string_view::npos;
  // memchr for the first byte, memcmp for the rest: the texts here are short
  // lines, where this beats the set-up of a two-way search.
  const char* base = hay.data();
  const char* p = base + from;
  // lastStart is the last place a full match can begin; memchr looks only up to it, so memcmp
  // never reads past the end of hay.
  const char* const lastStart = base + (hay.size() - pat.size());
  const char first = pat[0];
  const size_t restLen = pat.size() - 1;
  while (p <= lastStart) {
    p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(lastStart - p) + 1));
    if (p == nullptr) break;
    if (restLen == 0 || std::memcmp(p + 1, pat.data() + 1, restLen) == 0)
      return static_cast<size_t>(p - base);
    // A first-byte hit whose remaining bytes differ moves on by one byte, so a match overlapping
    // the failed attempt is still found.
    ++p;
  }
  return std::string_view::npos;
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

int UpperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// An all-blank text stops the first loop at e, the second loop then does nothing, and the result
// is empty.
std::string Trim(std::string_view a) {
  size_t b = 0, e = a.size();
  while (b < e && IsBlankOrTab(a[b])) ++b;
  while (e > b && IsBlankOrTab(a[e - 1])) --e;
  return std::string(a.substr(b, e - b));
}

std::string Tokenize(std::string& a, std::string_view token) {
  // FastPos is 1-based, so p - 1 bytes precede the token: "ab,cd" with "," gives p = 3, result
  // "ab", and erasing 2 + 1 bytes leaves "cd".
  const int p = FastPos(token, a);
  if (p > 0) {
    std::string result = a.substr(0, static_cast<size_t>(p - 1));
    a.erase(0, static_cast<size_t>(p - 1) + token.size());
    return result;
  }
  // A moved-from string is valid but unspecified, so clear() is what makes `a` end up empty.
  std::string result = std::move(a);
  a.clear();
  return result;
}

std::string TokenizeWithoutText(std::string& a, char token) {
  bool inDouble = false, inSingle = false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char c = a[i];
    // A quote counts only while the other kind is not open, so ' inside "..." is plain text; a
    // quote token always lands in these branches and is never matched.
    if (c == '"' && !inSingle) {
      inDouble = !inDouble;
    } else if (c == '\'' && !inDouble) {
      inSingle = !inSingle;
    } else if (!inDouble && !inSingle && c == token) {
      // With a blank as token, `"a b" c` returns `"a b"` with its quotes and leaves `c`, the
      // separator byte being erased too.
      std::string result = a.substr(0, i);
      a.erase(0, i + 1);
      return result;
    }
  }
  std::string result = std::move(a);
  a.clear();
  return result;
}

void SplitString(std::string_view Content, std::string_view Seperator, std::vector<std::string>& Result,
                 bool AvoidEmptyLines) {
  Result.clear();
  if (Content.empty() || Seperator.empty()) return;
  // Positions are 1-based as in FastPosEx. The next search starts one character
  // after the previous separator's start, so an overlapping occurrence of a
  // longer separator ends an empty piece.
  const long len = static_cast<long>(Content.size());
  const long L = static_cast<long>(Seperator.size());
  // 1 on the first round, afterwards one past the previous separator's start.
  long last = 1;
  long p;
  do {
    p = FastPosEx(Seperator, Content, static_cast<int>(last));
    long from, to;  // 1-based, inclusive
    if (last == 1) {
      from = 1;
      to = p == 0 ? len : p - 1;
    } else {
      // The previous separator began at last - 1 and spans L bytes, so the piece starts at last -
      // 1 + L; for "a,b" with "," the first round takes 1..1 = "a", the second 3..3 = "b".
      from = last + L - 1;
      to = p == 0 ? len : p - 1;
    }
    // count is 0 or negative for adjacent separators, a separator at the very start or end, or an
    // overlap; such a piece is empty, so "a," yields "a" and "" unless AvoidEmptyLines.
    const long count = to - from + 1;
    if (count > 0) {
      Result.emplace_back(Content.substr(static_cast<size_t>(from - 1), static_cast<size_t>(count)));
    } else if (!AvoidEmptyLines) {
      Result.emplace_back();
    }
    last = p + 1;
  } while (p != 0);
}

std::string Mid(std::string_view A, int abZeichen) {
  if (abZeichen <= 1) return std::string(A);
  if (static_cast<size_t>(abZeichen) > A.size()) return std::string();
  return std::string(A.substr(static_cast<size_t>(abZeichen - 1)));
}

std::string Left(std::string_view A, int nZeichen) {
  if (nZeichen <= 0) return std::string();
  // substr clamps the count, so an nZeichen beyond the size gives the whole text.
  return std::string(A.substr(0, static_cast<size_t>(nZeichen)));
}

int FastPos(std::string_view SubStr, std::string_view Str) {
  const size_t i = Find(Str, SubStr, 0);
  return i == std::string_view::npos ? 0 : static_cast<int>(i + 1);
}

int FastPosEx(std::string_view SubStr, std::string_view S, int Offset) {
  if (Offset < 1) Offset = 1;
  // An Offset more than one past the end makes Find refuse the start, giving 0.
  const size_t i = Find(S, SubStr, static_cast<size_t>(Offset - 1));
  return i == std::string_view::npos ? 0 : static_cast<int>(i + 1);
}

std::string FastUpperCase(std::string_view S) { return MapBytes(S, kAsciiUpper); }
std::string FastLowerCase(std::string_view S) { return MapBytes(S, kAsciiLower); }

std::string FastStringReplace(std::string_view S, std::string_view OldPattern, std::string_view NewPattern,
                              TReplaceFlags Flags) {
  if (OldPattern.empty()) return std::string(S);
  // The case table maps byte to byte, so positions in the upper-case copies are
  // positions in S.
  std::string upperS, upperPattern;
  // Matches are searched in hay/pat, but text is always copied from S, so untouched text keeps its
  // original case.
  std::string_view hay = S, pat = OldPattern;
  if (Flags.Contains(rfIgnoreCase)) {
    upperS = AnsiUpperCase(S);
    upperPattern = AnsiUpperCase(OldPattern);
    hay = upperS;
    pat = upperPattern;
  }
  const bool all = Flags.Contains(rfReplaceAll);
  const size_t patLen = pat.size();
  constexpr size_t npos = std::string_view::npos;

  // Same length: matches are overwritten in a copy of S with no resizing; the next search starts
  // after the replaced match, so replaced matches never overlap.
  if (NewPattern.size() == patLen) {
    std::string result(S);
    for (size_t i = Find(hay, pat, 0); i != npos; i = Find(hay, pat, i + patLen)) {
      std::memcpy(result.data() + i, NewPattern.data(), patLen);
      if (!all) break;
    }
    return result;
  }

  // Otherwise two passes: count the matches (at most one without rfReplaceAll) to size the result
  // exactly, then find them again and copy gaps and replacements. "aXbXc" with "X" to "YY" and
  // all: count 2, size 5 - 2 + 4 = 7, giving "aYYbYYc".
  size_t count = 0;
  for (size_t i = Find(hay, pat, 0); i != npos; i = Find(hay, pat, i + patLen)) {
    ++count;
    if (!all) break;
  }
  if (count == 0) return std::string(S);

  std::string result(S.size() - count * patLen + count * NewPattern.size(), '\0');
  char* out = result.data();
  size_t from = 0;
  for (size_t n = 0; n < count; ++n) {
    const size_t i = Find(hay, pat, from);
    out = CopyBytes(out, S.substr(from, i - from));
    out = CopyBytes(out, NewPattern);
    from = i + patLen;
  }
  // The tail after the last match fills the result to its exact end.
  CopyBytes(out, S.substr(from));
  return result;
}

std::string DecodeAnsi(std::string_view x) {
  std::string out(x);
  // An empty view may carry no pointer at all, which memchr must not get.
  if (!x.empty() && std::memchr(x.data(), '\\', x.size()) != nullptr) DecodeAnsiInPlace(out);
  return out;
}

void DecodeAnsiInPlace(std::string& x) {
  const size_t n = x.size();
  char* d = x.data();
  const void* first = std::memchr(d, '\\', n);
  if (first == nullptr) return;
  // Everything before the first backslash is already in place, so reading (r) and writing (w) both
  // start there; w never passes r because each step writes at most what it reads.
  size_t r = static_cast<size_t>(static_cast<const char*>(first) - d);
  size_t w = r;
  while (r < n) {
    // d[r] is a backslash here.
    int hi, lo;
    // r + 3 < n ensures that the x and both digits exist; only upper-case hex counts, so "\x4a"
    // stays as typed. "A\x41B" decodes 41 to 'A' and gives "AAB".
    if (r + 3 < n && d[r + 1] == 'x' && (hi = UpperHexValue(d[r + 2])) >= 0 &&
        (lo = UpperHexValue(d[r + 3])) >= 0) {
      d[w++] = static_cast<char>(hi * 16 + lo);
      r += 4;
    } else {
      // Any other case copies the backslash alone; the bytes after it are moved by the run below
      // or examined on the next round.
      d[w++] = d[r++];
    }
    // Moves the whole run up to the next backslash at once; memmove because after a decode the
    // write area lies below the read area and may overlap it.
    const void* next = r < n ? std::memchr(d + r, '\\', n - r) : nullptr;
    const size_t stop = next == nullptr ? n : static_cast<size_t>(static_cast<const char*>(next) - d);
    if (stop > r) {
      std::memmove(d + w, d + r, stop - r);
      w += stop - r;
      r = stop;
    }
  }
  // Drops the bytes freed by decoding, three per escape.
  x.resize(w);
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace quarnel
