#include "reduction/rootreduce.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "reduction/powterms.h"

namespace tov {

namespace {

bool wholenumber(double v) { return std::fabs(v - std::round(v)) <= 1e-8; }

// Integer test of one variable without following definitions.
bool integralvar(int x, const Arr<double>& lo, const Arr<double>& up) {
  const Arr<int>& kinds = probdata().varkinds;
  if (x <= dims.numint) return true;
  if (kinds.allocated() && x <= kinds.ub() && kinds(x) > 0) return true;
  return lo(x) == up(x) && wholenumber(lo(x)) && std::fabs(lo(x)) < 1e15;
}

// Lifts a lower bound below 0 to 0.
void lift(double& l, int& moved) {
  if (l < 0) {
    l = 0;
    moved = 1;
  }
}

}  // namespace

bool integralinfact(int x, const Arr<double>& lo, const Arr<double>& up) {
  if (integralvar(x, lo, up)) return true;
  ProblemData& pd = probdata();
  if (x <= dims.norig || !pd.defrow.allocated() || x > pd.defrow.ub()) return false;
  const int r = pd.defrow(x);
  if (r < 1 || r >= dims.mlin) return false;
  // The defining equation c*x + sum a_k y_k = b: x = (b - sum a_k y_k) / c is
  // integral when b/c and every a_k/c are whole and every y_k is integral.
  const double b = pd.lrlin(r);
  if (b != pd.urlin(r)) return false;
  double c = 0;
  for (int k = pd.ialin(r); k < pd.ialin(r + 1); ++k)
    if (pd.jalin(k) == x) c += pd.alin(k);
  if (std::fabs(c) < 1e-12 || !wholenumber(b / c)) return false;
  for (int k = pd.ialin(r); k < pd.ialin(r + 1); ++k) {
    const int y = pd.jalin(k);
    if (y == x) continue;
    if (!wholenumber(pd.alin(k) / c) || !integralvar(y, lo, up)) return false;
  }
  return true;
}

void tovdomain(Arr<double>& lo, Arr<double>& up, int n, int& changed) {
  ProblemData& pd = probdata();
  int moved = 0;
  for (int t = 1; t <= dims.mlog; ++t) lift(lo(pd.logx(t)), moved);
  for (int t = 1; t <= dims.mpow; ++t) {
    const double a = pd.powa(t);
    if (a > 1e-15) continue;
    const int x = pd.powx(t), w = pd.poww(t);
    if (a < -1e-15) {
      // A negative base takes integer exponents only.
      if (!integralinfact(x, lo, up)) {
        lo(x) = 1;
        up(x) = -1;
        moved = 1;
      }
    } else {
      lift(lo(x), moved);
      lift(lo(w), moved);
      if (up(w) > 0) {
        up(w) = 0;
        moved = 1;
      }
    }
  }
  changed = moved ? -1 : 0;
  const double big = opt.infinity;
  for (int t = 1; t <= dims.mmono; ++t) {
    const double p = pd.monop(t);
    const int k = roundexp(p);
    if (std::fabs(p - k) <= 1e-8) continue;
    bool undefined = true;
    for (double s : {-1.0, -2.0, -0.5})
      undefined = undefined && std::isnan(powsafe(s, p, k, false, false, 1e31, big));
    if (!undefined) continue;
    int num = 0, den = 1;
    ratfrac(p, num, den);
    if (den % 2 != 0) continue;
    int m = 0;
    lift(lo(pd.monox(t)), m);
    if (m) changed = -1;
  }
}

}  // namespace tov

namespace tov {

namespace {

int countextreme(const Arr<int>& flags, int n) {
  int c = 0;
  for (int i = 1; i <= std::min(n, flags.ub()); ++i)
    if (flags(i) != 0) ++c;
  return c;
}

}  // namespace

int xtrmreduce(const Arr<double>&, const Arr<double>&) {
  ProblemData& pd = probdata();
  const int n = dims.n, norig = dims.norig, mlin = dims.mlin;
  Arr<int>& flags = pd.extremevars;
  if (!flags.allocated() || flags.ub() < norig || mlin < 1 || dims.mpow > 0 || dims.mlog > 0)
    return countextreme(flags, n);
  // Every reformulated row must be relaxation-only (or define an auxiliary).
  const int m = dims.mlinbase;
  for (int r = 1; r <= m - 1; ++r) {
    const int type = pd.linrowtype(r);
    if (type == 0 || type == 2) return countextreme(flags, n);
  }
  // reached: 1 the objective reaches the original variable; convex: it is
  // the operand of a square with a coefficient of 0 or more.
  std::vector<char> reached(static_cast<std::size_t>(norig) + 1, 0), convex(reached);
  for (int k = pd.ialin(mlin); k < pd.ialin(mlin + 1); ++k) {
    const int v = pd.jalin(k);
    const double coef = pd.alin(k);
    if (v < 1 || v > n) return countextreme(flags, n);
    if (v <= norig) {
      reached[v] = 1;
      continue;
    }
    const int code = pd.termcodes(v), t = code / 10;
    int x = 0, y = 0;
    if (code % 10 == 3) {
      x = y = pd.monox(t);
      if (pd.monow(t) != v || std::fabs(pd.monop(t) - 2) > 1e-8) return countextreme(flags, n);
    } else if (code % 10 == 4) {
      x = pd.bilx(t);
      y = pd.bily(t);
      if (pd.bilw(t) != v || v <= std::max(x, y)) return countextreme(flags, n);
    } else {
      return countextreme(flags, n);
    }
    if (x < 1 || x > norig || y < 1 || y > norig) return countextreme(flags, n);
    reached[x] = reached[y] = 1;
    if (x == y && coef >= 0) convex[x] = 1;
  }
  if (m <= 1) {
    // No reformulated rows: every term must be one the objective may hold.
    for (int i = norig + 1; i <= n; ++i) {
      const int code = pd.termcodes(i);
      if (code % 10 == 3 && std::fabs(pd.monop(code / 10) - 2) <= 1e-8) continue;
      if (code % 10 == 4) continue;
      return countextreme(flags, n);
    }
    for (int i = 1; i <= norig; ++i) reached[i] = 1;
  }
  for (int i = 1; i <= norig; ++i)
    if (reached[i]) flags(i) = convex[i] ? 0 : -1;
  return countextreme(flags, n);
}

}  // namespace tov
