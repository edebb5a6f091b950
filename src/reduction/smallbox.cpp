/*
 * Completes points for the auxiliary variables, keeps the states of binaries in step with their
 * bounds, and tests whether a tiny box can be represented by its midpoint. evalintro computes
 * auxiliaries from the original variables, and smallboxpoint builds on it to judge the result. The
 * binary routines share probdata().binstate: binstates classifies from the bounds, and cgbinfix
 * later acts on those still marked 2 whose bounds have since closed.
 */
#include "reduction/smallbox.h"

#include <algorithm>
#include <cmath>

#include "foundation/numeric.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "reduction/boxtest.h"
#include "relax/cuts/conflict.h"

namespace tov {

namespace {

bool isbinary(const ProblemData& pd, int i) { return pd.varkinds.ub() >= i && pd.varkinds(i) == 1; }

}  // namespace

// Walks the auxiliaries in ascending index and overwrites v in place, so each definition may use
// only original variables and auxiliaries already computed. The last digit of the term code
// selects the kind of term, the rest its index: 34 is product term 3.
void evalintro(Arr<double>& v) {
  const ProblemData& pd = probdata();
  const int norig = dims.norig, n = dims.n;
  for (int i = norig + 1; i <= n; ++i) {
    const int code = pd.termcodes(i);
    const int t = code / 10;
    switch (code % 10) {
      case 1:
        v(pd.logw(t)) = std::log(v(pd.logx(t)));
        break;
      case 2:
        v(pd.poww(t)) = powval(pd.powa(t), v(pd.powx(t)));
        break;
      case 3:
        v(pd.monow(t)) = powval(v(pd.monox(t)), pd.monop(t));
        break;
      case 4: {
        const int x = pd.bilx(t), y = pd.bily(t), w = pd.bilw(t);
        // The auxiliary may be the product or either factor, so the equation x*y = w is solved for
        // whichever one has index i.
        if (w == i)
          v(w) = v(x) * v(y);
        else if (y == i)
          v(y) = v(w) / v(x);
        else
          v(x) = v(w) / v(y);
        break;
      }
      default: {
        const int r = pd.defrow.ub() >= i ? pd.defrow(i) : 0;
        if (r < 1 || r > dims.mlin) break;
        // Zeroing the unknown keeps its old value out of s. For 2*x - v = 4 with x = 3, s becomes
        // 4 - 6 = -2 and c is -1, giving v = 2.
        v(i) = 0;
        double s = std::isfinite(pd.lrlin(r)) && pd.lrlin(r) > -opt.infinity ? pd.lrlin(r)
                                                                              : pd.urlin(r);
        double c = 0;
        for (int k = pd.ialin(r); k < pd.ialin(r + 1); ++k) {
          s -= pd.alin(k) * v(pd.jalin(k));
          if (pd.jalin(k) == i) c += pd.alin(k);
        }
        v(i) = s / c;
        break;
      }
    }
  }
}

void evalintrostub(Arr<double>& v, int) { evalintro(v); }

bool introfinite(const Arr<double>& v, int n) {
  for (int i = dims.norig + 1; i <= n; ++i)
    if (!std::isfinite(v(i))) return false;
  return true;
}

// State 0 means fixed at 0, 1 fixed at 1, and 2 still free, each within the integer tolerance.
void binstates(const Arr<double>& lo, const Arr<double>& up) {
  ProblemData& pd = probdata();
  const double t = opt.absintfeastol;
  const int last = std::min(dims.numint, pd.binstate.ub());
  for (int i = 1; i <= last; ++i) {
    if (!isbinary(pd, i)) continue;
    pd.binstate(i) = up(i) <= t ? 0 : lo(i) >= 1 - t ? 1 : 2;
  }
}

void cgbinfix(Arr<double>& lo, Arr<double>& up, int& status) {
  ProblemData& pd = probdata();
  const double t = opt.absintfeastol;
  const int last = std::min(dims.numint, pd.binstate.ub());
  // Fixing one binary may tighten others already passed, so the scan repeats until a whole pass
  // fixes nothing. The state is set before the call, so a binary is not picked again while it
  // keeps that state.
  for (bool fixed = true; fixed;) {
    fixed = false;
    for (int i = 1; i <= last; ++i) {
      if (!isbinary(pd, i) || pd.binstate(i) != 2) continue;
      if (up(i) <= t) {
        pd.binstate(i) = 0;
        int changed = 0;
        cgfixbool(i, false, false, lo, up, changed);
        // Only negative results are passed on, so a later success does not erase an earlier
        // failure.
        if (changed < 0) status = changed;
        fixed = true;
      } else if (lo(i) >= 1 - t) {
        pd.binstate(i) = 1;
        int changed = 0;
        cgfixbool(i, true, false, lo, up, changed);
        if (changed < 0) status = changed;
        fixed = true;
      }
    }
  }
}

// small becomes -1 when the original variables' boxes pass the size test, and bad becomes -1 when
// the midpoint gives an auxiliary that is NaN or outside its bounds. If small stays 0, point is
// untouched.
void smallboxpoint(const Arr<double>& lo, const Arr<double>& up, Arr<double>& point,
                   int norig, int n, int& small, int& bad, double tol) {
  small = 0;
  bad = 0;
  if (!allboxessmall(lo, up, norig, tol)) return;
  small = -1;
  for (int i = 1; i <= norig; ++i) point(i) = (lo(i) + up(i)) * 0.5;
  evalintrostub(point, n);
  for (int i = norig + 1; i <= n; ++i) {
    // NaN must be caught here because it would pass both comparisons below. The loop carries on so
    // that every such entry gets its box midpoint.
    if (nantest(point(i))) {
      bad = -1;
      point(i) = (lo(i) + up(i)) * 0.5;
    }
  }
  if (bad != 0) return;
  for (int i = norig + 1; i <= n; ++i) {
    const double tl = std::max(opt.absconfeastol, opt.relconfeastol * std::fabs(lo(i)));
    const double tu = std::max(opt.absconfeastol, opt.relconfeastol * std::fabs(up(i)));
    if (point(i) < lo(i) - tl || point(i) > up(i) + tu) {
      bad = -1;
      return;
    }
  }
}

}  // namespace tov
