#pragma once
// What the fuzz targets share: a property check that ends the run with a
// message (libFuzzer then keeps the input), and the input as a text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quarnel::fuzz {

// Ends the process when a property does not hold.
inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Whether `part` lies inside `whole` (a view into its bytes).
inline bool Inside(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;
  const char* begin = whole.data();
  return part.data() >= begin && part.data() + part.size() <= begin + whole.size();
}

}  // namespace quarnel::fuzz
