// Small integer helpers of the integer cutting planes: rounding with a
// tolerance of 1e-6, the fractional part, the greatest common divisor and a
// stable insertion sort by a real key. Results that must fit an integer are
// 64-bit and clamped, so no conversion leaves its range.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/array.h"

namespace tov::intcut {

// Largest magnitude that the rounding helpers return; beyond it a value is
// clamped (the knapsack code rejects such data before it rounds).
constexpr double kIntClamp = 4.0e18;

inline std::int64_t clampint(double v) {
  if (std::isnan(v)) return 0;
  if (v > kIntClamp) return static_cast<std::int64_t>(kIntClamp);
  if (v < -kIntClamp) return -static_cast<std::int64_t>(kIntClamp);
  return static_cast<std::int64_t>(v);
}

// floor(x + 1e-6): values just below an integer count as that integer.
inline std::int64_t floortol(double x) { return clampint(std::floor(x + 1e-6)); }
// ceil(x - 1e-6).
inline std::int64_t ceiltol(double x) { return clampint(std::ceil(x - 1e-6)); }
// x - floortol(x); slightly negative just below an integer.
inline double fractol(double x) { return x - std::floor(x + 1e-6); }

// Euclid with the remainder of truncating division: the sign follows the
// remainders (igcd(4, -6) = -2).
inline std::int64_t igcd(std::int64_t a, std::int64_t b) {
  while (b != 0) {
    const std::int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// Sorts key(1..k) into decreasing order, permuting idx(1..k) alongside;
// stable (equal keys keep their order).
inline void insortreal(Arr<int>& idx, Arr<double>& key, int k) {
  for (int i = 2; i <= k; ++i) {
    const double v = key(i);
    const int t = idx(i);
    int j = i - 1;
    while (j >= 1 && key(j) < v) {
      key(j + 1) = key(j);
      idx(j + 1) = idx(j);
      --j;
    }
    key(j + 1) = v;
    idx(j + 1) = t;
  }
}

}  // namespace tov::intcut
