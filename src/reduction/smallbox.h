// Temporary stand-in for the small-box point of domain reduction: the
// introduced variables get the midpoints of their ranges instead of their
// values at the point (so the point is never reported invalid).
#pragma once

#include "foundation/array.h"
#include "foundation/options.h"

namespace tov {

// small := every range of 1..norig is within option boxtol; then point :=
// the box midpoint over 1..n. invalid stays false.
inline void smallboxpoint(const Arr<double>& lo, const Arr<double>& up, Arr<double>& point,
                          int norig, int n, int& small, int& invalid) {
  small = 0;
  invalid = 0;
  for (int i = 1; i <= norig; ++i)
    if (!(up(i) - lo(i) <= opt.boxtol)) return;
  small = 1;
  for (int i = 1; i <= n; ++i) point(i) = 0.5 * (lo(i) + up(i));
}

}  // namespace tov
