#pragma once
// Integer minimum and maximum.

namespace quarnel {

constexpr int Min(int a, int b) { return a < b ? a : b; }
constexpr int Max(int a, int b) { return a > b ? a : b; }

}  // namespace quarnel
