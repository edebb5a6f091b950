/*
 * Turns the marginals of one relaxation into records that can tighten ranges again later.
 * storereducedcosts fills the shared table with the variables resting at a bound, tovreducert
 * turns each record into a bound for a given threshold, and tovreducefromrt merges such bounds
 * into another box. The readers loop up to rc.rccount while the store reports through count, so
 * both must describe the same records.
 */
#include <cmath>

#include "foundation/growable.h"
#include "foundation/numeric.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/watchpoint.h"
#include "reduction/boxtest.h"
#include "reduction/nodereduce.h"

namespace tov {

namespace {

// 0 not at a bound, 1 at the lower bound, 2 at the upper bound (tested first).
int recordside(double xl, double xu, double level, double marg, double margtol,
               double rangetol) {
  if (!(std::fabs(marg) > margtol && xu - xl > rangetol)) return 0;
  if (level > xu - rangetol) return 2;
  if (level < xl + rangetol) return 1;
  return 0;
}

}  // namespace

// Counts first so the arrays are sized once, then fills them with the same test. count is set
// last, so no candidates or a failed allocation leaves it at 0.
void storereducedcosts(const Arr<double>& xl, const Arr<double>& xu, const Arr<double>& level,
                       const Arr<double>& marg, int n, int& count, double margtol,
                       double rangetol) {
  ReducedCostTable& rc = reducedcostrecords;
  count = 0;
  int h = 0;
  for (int i = 1; i <= n; ++i)
    if (recordside(xl(i), xu(i), level(i), marg(i), margtol, rangetol) != 0) ++h;
  if (h == 0) return;
  if (ensurereal(rc.ylevel, h) == -1 || ensurereal(rc.marg, h) == -1 ||
      ensureint(rc.rcvar, h) == -1 || ensurelogical(rc.atupper, h) == -1) {
    rc.ylevel.release();
    rc.marg.release();
    rc.rcvar.release();
    rc.atupper.release();
    return;
  }
  int k = 0;
  for (int i = 1; i <= n; ++i) {
    const int side = recordside(xl(i), xu(i), level(i), marg(i), margtol, rangetol);
    if (side == 0) continue;
    ++k;
    // The magnitude is enough because atupper keeps the direction.
    rc.marg(k) = std::fabs(marg(i));
    rc.rcvar(k) = i;
    rc.atupper(k) = side == 2 ? -1 : 0;
    rc.ylevel(k) = side == 2 ? xu(i) : xl(i);
  }
  count = h;
}

void tovreducert(double relvalue, double zubthr, int& success, Arr<double>& xlored,
                 Arr<double>& xupred) {
  const ReducedCostTable& rc = reducedcostrecords;
  const bool watched = watchholds(xlored, xupred);
  const double g = zubthr - relvalue;
  for (int k = 1; k <= rc.rccount; ++k) {
    const int j = rc.rcvar(k);
    // The range a variable may move from its recorded bound before the gap is used up: with
    // relvalue 10, threshold 16 and marginal 2, d is 3, so a record at lower bound 0 gives upper
    // bound 3.
    const double d = g / rc.marg(k);
    if (rc.atupper(k) != 0) {
      const double c = rc.ylevel(k) - d;
      if (c - xlored(j) > 1.5e-5) {
        success = -1;
        // An overshoot of less than 1.5e-5 past the opposite bound is snapped onto it, so rounding
        // noise fixes the variable instead of crossing the box.
        xlored(j) = (c > xupred(j) && c < xupred(j) + 1.5e-5) ? xupred(j) : clampinf(c);
      }
    } else {
      const double c = rc.ylevel(k) + d;
      if (xupred(j) - c > 1.5e-5) {
        success = -1;
        xupred(j) = (c > xlored(j) - 1.5e-5 && c < xlored(j)) ? xlored(j) : clampinf(c);
      }
    }
  }
  watchcheck(watched, "reduced-cost records, root box", xlored, xupred);
}

void tovreducefromrt(Arr<double>& xl, Arr<double>& xu, const Arr<double>& xlored,
                     const Arr<double>& xupred, int& success) {
  const ReducedCostTable& rc = reducedcostrecords;
  const ProblemData& pd = probdata();
  success = 0;
  const bool watched = watchholds(xl, xu);
  for (int k = 1; k <= rc.rccount; ++k) {
    const int j = rc.rcvar(k);
    int changed = 0;
    mergebounds(xl(j), xu(j), xlored(j), xupred(j), changed);
    if (changed != 1) continue;
    success = 1;
    // Rounding is needed only after a merge moved a bound, and only for variables of positive
    // kind.
    if (pd.varkinds.ub() >= j && pd.varkinds(j) > 0) {
      int rounded = 0;
      intround(xl(j), xu(j), opt.inttol, rounded);
    }
  }
  watchcheck(watched, "reduced-cost records, node box", xl, xu);
}

}  // namespace tov
