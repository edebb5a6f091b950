// Point hooks of the search (see pointhooks.h).
#include "local/pointhooks.h"

#include <algorithm>
#include <cmath>

#include "foundation/numeric.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "frontend/evalservice.h"

namespace tov {

namespace {

// Seed cell of the start-point draws: the same sequence in every run.
constexpr int kStartSeed = 19631963;

double bndtol(double b) { return std::max(opt.absconfeastol, opt.relconfeastol * std::fabs(b)); }

}  // namespace

void nlpuser3(const Arr<double>& xlo, const Arr<double>& xup, const Arr<double>& x, int n,
              int nint, int& feasible) {
  feasible = 0;
  if (!intcheck(x, std::min(nint, n))) return;
  const int nv = std::min(dims.norig, n);
  for (int i = 1; i <= nv; ++i) {
    const double v = x(i);
    if (std::isnan(v)) return;
    if (xlo(i) > -opt.infinity && v < xlo(i) - bndtol(xlo(i))) return;
    if (xup(i) < opt.infinity && v > xup(i) + bndtol(xup(i))) return;
  }
  // The local solve leaves no row free, so every row is tested.
  pointfeasible(x.data(), opt.absconfeastol, opt.relconfeastol, feasible, 0, nullptr);
}

void nlpuser4(const Arr<double>& xlo, const Arr<double>& xup, Arr<double>& x, int n, int,
              double q) {
  for (int i = 1; i <= n; ++i) {
    const double lo = xlo(i), up = xup(i);
    const bool lofin = lo > -1e30, upfin = up < 1e30;
    double a, b;
    if (up - lo <= q) {
      a = lo;
      b = up;
    } else if (lofin && upfin) {
      const double c = 0.5 * (lo + up);
      a = c - 0.5 * q;
      b = c + 0.5 * q;
    } else if (lofin) {
      a = lo;
      b = lo + q;
    } else if (upfin) {
      a = up - q;
      b = up;
    } else {
      a = -0.5 * q;
      b = 0.5 * q;
    }
    x(i) = a + randu(kStartSeed) * (b - a);
  }
}

double nlpuser7(const Arr<double>& x) {
  double f = 0;
  int status = 0;
  objvalue(x.data(), f, status);
  if (status != 0 || std::isnan(f)) return 1e51;
  return f - dims.objadd;
}

}  // namespace tov
