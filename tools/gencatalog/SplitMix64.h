#pragma once
// The generator's only source of chance. A fixed algorithm (splitmix64) rather than
// the standard distributions, whose results differ between library versions: the
// same seed gives the same catalogues on every build and every machine.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::gencatalog {

class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // A number in [0, n); n must be positive. The modulo bias is far below
  // anything the catalogues could show.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }

  // A number in [lo, hi].
  int between(int lo, int hi) { return lo + static_cast<int>(below(static_cast<size_t>(hi - lo + 1))); }

  // A fraction in [0, 1) with 53 significant bits.
  double fraction() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

  bool chance(double p) { return fraction() < p; }

  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[below(v.size())];
  }

  template <typename T>
  void shuffle(std::vector<T>& v) {
    for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[below(i)]);
  }

 private:
  uint64_t state_;
};

// A stable 64-bit hash (FNV-1a) to derive a generator from a text, so that the
// texts belonging to one code group come out the same whichever year asks first.
inline uint64_t StableHash(std::string_view s, uint64_t salt = 0) {
  uint64_t h = 0xCBF29CE484222325ULL ^ salt;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001B3ULL;
  }
  return h;
}

}  // namespace quarnel::gencatalog
