/*
 * Fills two 19 × 19 float cosine tables at start, computing each value in long double before
 * storing it as float, and clears the test-data flag.
 */
#include "AWSA.h"

#include <cmath>
#include <numbers>

namespace quarnel {

float CosTab16[19][19] = {};
float CosTab17[19][19] = {};
bool TestDataLoaded = false;

void InitWSA() {
  for (int i = 0; i <= 18; ++i) {
    for (int j = 0; j <= 18; ++j) {
      // Example: i = 1, j = 2 gives k = 6, so CosTab16[1][2] = cos(6π/32).
      const long double k = static_cast<long double>((2 * i + 1) * j);
      CosTab16[i][j] = static_cast<float>(std::cos(k * std::numbers::pi_v<long double> / 32.0L));
      CosTab17[i][j] = static_cast<float>(std::cos(k * std::numbers::pi_v<long double> / 34.0L));
    }
  }
  TestDataLoaded = false;
}

void AWSA_Initialize() { InitWSA(); }

}  // namespace quarnel
