// Temporary stand-in for the crossed-box tests of domain reduction.
#pragma once

#include "foundation/array.h"

namespace tov {

// Index of the first variable whose lower bound exceeds its upper bound by
// more than 1e-6; 0 when there is none.
inline int tovinf(const Arr<double>& lo, const Arr<double>& up, int n) {
  for (int i = 1; i <= n; ++i)
    if (lo(i) > up(i) + 1e-6) return i;
  return 0;
}

// Widens the bounds of every variable whose bounds cross by at most 1e-6, so
// that lower <= upper again.
inline void tovinfexpand(Arr<double>& lo, Arr<double>& up, int n) {
  for (int i = 1; i <= n; ++i) {
    if (lo(i) > up(i) && lo(i) <= up(i) + 1e-6) {
      const double t = lo(i);
      lo(i) = up(i);
      up(i) = t;
    }
  }
}

}  // namespace tov
