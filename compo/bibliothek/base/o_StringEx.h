#pragma once
// TStringEx and its one process-wide instance `stringEx`, which exists between
// o_StringEx_Initialize() and o_StringEx_Finalize() (the start order calls them).

#include <string_view>

namespace quarnel {

class TStringEx {
 public:
  TStringEx() = default;

  // Position of `search` in `Str` at or after `iPos` (below 1 counts as 1), or 0.
  // Without `caseSensitive` ASCII letters compare without regard to case.
  int InString(int iPos, std::string_view Str, std::string_view search, bool caseSensitive) const;

  int iTabSpace = 8;
  char cTabSpace = ' ';
};

extern TStringEx* stringEx;

void o_StringEx_Initialize();
void o_StringEx_Finalize();

}  // namespace quarnel
