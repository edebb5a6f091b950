// Temporary stand-in for the unbounded-direction step of the search.
#pragma once

#include <cmath>

#include "foundation/array.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "search/searchstate.h"

namespace tov {

// Keeps the LP point x and ray d as the stored ray, moves x far out along d
// (to where the objective c reaches -infinity, within the steps that keep
// every counted coordinate finite), clears d, obj := -infinity, status := 0.
inline void tovunbounded(const Arr<double>& c, int n, Arr<double>& x, Arr<double>& d,
                         double& obj, int& status) {
  const double inf = opt.infinity;
  ProblemData& pd = probdata();
  searchstate.gotray = true;
  const bool keep = pd.rayvertex.extent() >= n && pd.raydirection.extent() >= n;
  double lo = -inf, hi = inf, cx = 0, cd = 0;
  bool anyray = false;
  for (int i = 1; i <= n; ++i) {
    if (keep) {
      pd.rayvertex(i) = x(i);
      pd.raydirection(i) = d(i);
    }
    cx += c(i) * x(i);
    cd += c(i) * d(i);
  }
  for (int i = 1; i <= n; ++i) {
    if (std::fabs(d(i)) < 1e-9) continue;
    anyray = true;
    if (std::fabs(x(i)) < 1e-9) continue;
    if (d(i) > 0) {
      lo = std::fmax(lo, (-inf - x(i)) / d(i));
      hi = std::fmin(hi, (inf - x(i)) / d(i));
    } else {
      lo = std::fmax(lo, (inf - x(i)) / d(i));
      hi = std::fmin(hi, (-inf - x(i)) / d(i));
    }
  }
  if (!anyray) searchstate.gotray = false;
  const double t = cd != 0 ? (-inf - cx) / cd : 1;
  double s = std::fmax(lo, std::fmin(hi, t));
  double v = 0;
  for (int i = 1; i <= n; ++i) v += c(i) * (x(i) + s * d(i));
  if (v > -inf && cd != 0) s = (-inf - cx) / cd;
  for (int i = 1; i <= n; ++i) {
    x(i) += s * d(i);
    d(i) = 0;
  }
  obj = -inf;
  status = 0;
}

}  // namespace tov
