/*
 * Tests variable boxes for crossed bounds, closes tiny crossings and proposes tighter or integer
 * bounds. Proposals go through boundmerge, which gets the caller's bounds and changed flag;
 * mergebounds first replaces NaN and limits oversized values. Bounds are written directly only
 * where tovinfexpand closes a crossing and where fixatone finishes its merge.
 */
#include "reduction/boxtest.h"

#include <algorithm>
#include <cmath>

#include "foundation/numeric.h"
#include "foundation/options.h"
#include "foundation/probdata.h"

namespace tov {

int tovinf(const Arr<double>& lo, const Arr<double>& up, int n) {
  for (int i = 1; i <= n; ++i)
    if (lo(i) > up(i) + 1e-6) return i;
  return 0;
}

void tovinfexpand(Arr<double>& lo, Arr<double>& up, int n) {
  for (int i = 1; i <= n; ++i)
    if (lo(i) > up(i) && lo(i) <= up(i) + 1e-6) lo(i) = up(i);
}

double clampinf(double v) {
  const double big = opt.infinity;
  if (v > big) return big;
  if (v < -big) return -big;
  return v;
}

void mergebounds(double& l, double& u, double nl, double nu, int& changed) {
  const double big = opt.infinity;
  nl = std::isnan(nl) ? -big : clampinf(nl);
  nu = std::isnan(nu) ? big : clampinf(nu);
  boundmerge(l, u, nl, nu, changed);
}

void fixatone(double& l, double& u, int& changed) {
  mergebounds(l, u, 1.0, 1.0, changed);
  if (l < 1) {
    l = 1;
    changed = 1;
  }
  if (u > 1) {
    u = 1;
    changed = 1;
  }
}

void intround(double& l, double& u, double t, int& changed) {
  // With t = 1e-5, l = 2.000001 gives ceil(1.999991) = 2 instead of 3, so round-off does not cut
  // off the integer. The range test also keeps the cast within int.
  const double nl = (l > -32000.0 && l < 32000.0) ? double(static_cast<int>(std::ceil(l - t))) : l - 1;
  const double nu = (u > -32000.0 && u < 32000.0) ? double(static_cast<int>(std::floor(u + t))) : u + 1;
  boundmerge(l, u, nl, nu, changed);
}

void tovibtt(Arr<double>& lo, Arr<double>& up, double t, int numint, int& success, int n) {
  int changed = 0;
  for (int i = 1; i <= numint && i <= n; ++i) intround(lo(i), up(i), t, changed);
  const Arr<int>& kinds = probdata().varkinds;
  if (kinds.allocated()) {
    const int last = std::min(n, kinds.ub());
    for (int i = numint + 1; i <= last; ++i)
      if (kinds(i) > 0) intround(lo(i), up(i), t, changed);
  }
  if (changed == 1) success = 1;
}

}  // namespace tov
