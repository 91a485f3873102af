#pragma once
// The typed stores in which a script runtime keeps its variables: string lists
// and integer lists with a cursor ("iterator"), an integer variable and a bit
// string. The lists are plain string lists (entries in order) with a few typed
// reads on top; reads outside the list never fail but give an empty text or the
// list's default value.

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel {

// The string list under both list stores, with the cursor they share.
class TSimListBase {
 public:
  void Add(const std::string& S) { FStrings.push_back(S); }
  void Clear() { FStrings.clear(); }
  int Count() const { return static_cast<int>(FStrings.size()); }

  // The cursor (the stores' property `Iterator`).
  int InternIterator() const { return IteratorPos; }
  // Clamps the cursor into the list: below 0 gives 0, at or beyond the count
  // gives the last position (so -1 for an empty list).
  void SetIterator(int Position);

  int IteratorPos = 0;

 protected:
  // The entry at `Index`, or null for an index outside the list.
  const std::string* entry(int Index) const;

  std::vector<std::string> FStrings;
};

// String variables.
class TSimStrList : public TSimListBase {
 public:
  // An empty list with the cursor at 0.
  TSimStrList();

  // The entry at `Index`; empty for an index below 0 or at or beyond the count.
  std::string GetString(int Index) const;
  // Sets the cursor to 0 and returns the first entry (empty for an empty list).
  std::string First();
};

// Integer variables, held as texts.
class TSimIntList : public TSimListBase {
 public:
  // An empty list whose missing or unreadable entries read as `Default`; the
  // cursor is at 0.
  explicit TSimIntList(int Default);

  // The entry at `Index` read as a decimal integer (an optional sign and digits,
  // within the 32-bit range, nothing else); `iDefault` when the index is outside
  // the list or the entry is no such integer.
  int GetInteger(int Index) const;
  // Sets the cursor to 0 and returns the first entry as by GetInteger.
  int First();

  int iDefault;
};

// An integer variable.
class TSimInt {
 public:
  explicit TSimInt(int64_t pIdx) : FIdx(pIdx) {}

  int64_t FIdx;
};

// A bit string: one character "0" or "1" per bit.
class TSimBits {
 public:
  explicit TSimBits(int pCount) { resize(pCount); }

  // The bit count becomes `pCount` (64 when `pCount` is below 1) and every bit
  // is cleared; earlier bits are lost.
  void resize(int pCount);

  int Fcount = 0;
  std::string FBits;
};

}  // namespace quarnel
