#include "o_StringEx.h"

#include <string>

#include "cvString.h"

namespace quarnel {

TStringEx* stringEx = nullptr;

int TStringEx::InString(int iPos, std::string_view Str, std::string_view search, bool caseSensitive) const {
  const size_t m = iPos > 1 ? static_cast<size_t>(iPos) : 1u;
  if (m > Str.size() || search.empty()) return 0;
  const std::string_view rest = Str.substr(m - 1);
  size_t p;
  if (caseSensitive) {
    p = rest.find(search);
  } else {
    p = FastUpperCase(rest).find(FastUpperCase(search));
  }
  return p == std::string_view::npos ? 0 : static_cast<int>(p + m);
}

void o_StringEx_Initialize() {
  if (stringEx == nullptr) stringEx = new TStringEx();
}

void o_StringEx_Finalize() {
  delete stringEx;
  stringEx = nullptr;
}

}  // namespace quarnel
