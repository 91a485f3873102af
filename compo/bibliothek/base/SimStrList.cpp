/*
 * Implements the list stores' bounds-checked reads. entry gives null outside the list, and the
 * string and integer lists turn that null into an empty text or the list's default. The integer
 * list parses its text entries itself, accepting only an optional sign and decimal digits within
 * 32 bits. The bit string keeps one character per bit.
 */
#include "SimStrList.h"

#include <cstdint>

namespace quarnel {

void TSimListBase::SetIterator(int Position) {
  if (Position < 0)
    IteratorPos = 0;
  else if (Position >= Count())
    IteratorPos = Count() - 1;
  else
    IteratorPos = Position;
}

const std::string* TSimListBase::entry(int Index) const {
  // Count() is 0 for an empty list, so every index gives null there.
  if (Index < 0 || Index >= Count()) return nullptr;
  return &FStrings[static_cast<size_t>(Index)];
}

TSimStrList::TSimStrList() { First(); }

std::string TSimStrList::GetString(int Index) const {
  const std::string* s = entry(Index);
  return s ? *s : std::string();
}

std::string TSimStrList::First() {
  IteratorPos = 0;
  return GetString(0);
}

TSimIntList::TSimIntList(int Default) : iDefault(Default) { First(); }

int TSimIntList::GetInteger(int Index) const {
  const std::string* s = entry(Index);
  if (!s) return iDefault;
  const bool negative = !s->empty() && s->front() == '-';
  size_t i = !s->empty() && (s->front() == '-' || s->front() == '+') ? 1 : 0;
  // A lone sign such as "-" or "+" holds no digits and reads as the default.
  if (i == s->size()) return iDefault;
  // Accumulated as a magnitude that stops growing past the 32-bit range.
  int64_t magnitude = 0;
  for (; i < s->size(); ++i) {
    const char c = (*s)[i];
    if (c < '0' || c > '9') return iDefault;
    magnitude = magnitude * 10 + (c - '0');
    // Stops once the magnitude passes 2147483648, the largest magnitude a negative value may have.
    // For example, "-2147483648" gives INT32_MIN, while "2147483648" fails the check below.
    if (magnitude > int64_t{INT32_MAX} + 1) return iDefault;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return iDefault;
  return static_cast<int>(value);
}

int TSimIntList::First() {
  IteratorPos = 0;
  return GetInteger(0);
}

void TSimBits::resize(int pCount) {
  // For example, a count of 0 or -5 gives 64 cleared bits.
  Fcount = pCount < 1 ? 64 : pCount;
  FBits.assign(static_cast<size_t>(Fcount), '0');
}

}  // namespace quarnel
