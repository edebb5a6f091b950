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

// The rounded copy of a point whose integer entries are not exact integers.
struct PointHooksModule {
  Arr<double> rounded;
};
PointHooksModule phmod;

bool integral(const Arr<double>& x, int nint) {
  for (int i = 1; i <= nint; ++i)
    if (x(i) != std::round(x(i))) return false;
  return true;
}

}  // namespace

bool nlproundint(Arr<double>& x, int nint) {
  nint = std::min(nint, x.ub());
  if (!intcheck(x, nint)) return false;
  // Adding 0 turns a rounded -0 into 0.
  for (int i = 1; i <= nint; ++i) x(i) = std::round(x(i)) + 0.0;
  return true;
}

void nlpuser3(const Arr<double>& xlo, const Arr<double>& xup, const Arr<double>& xin, int n,
              int nint, int& feasible) {
  feasible = 0;
  nint = std::min(nint, n);
  if (!intcheck(xin, nint)) return;
  // A point within the integrality tolerance stands for its rounded point:
  // the rows and bounds are tested there, since a large coefficient can turn
  // a tolerated 1e-6 into a violated row.
  const Arr<double>* p = &xin;
  if (!integral(xin, nint)) {
    phmod.rounded = xin;
    nlproundint(phmod.rounded, nint);
    p = &phmod.rounded;
  }
  const Arr<double>& x = *p;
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
