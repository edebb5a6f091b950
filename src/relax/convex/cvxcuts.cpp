// Cut round over the term groups (see cvxcuts.h).
#include "relax/convex/cvxcuts.h"

#include <cmath>

#include "foundation/clocks.h"
#include "relax/convex/conecuts.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/cvxstats.h"
#include "relax/convex/envelope.h"
#include "relax/convex/quadcuts.h"
#include "relax/convex/sumrows.h"

namespace tov {

// Runs one timed cut round: it walks the term groups, hands each to the row builder for its kind,
// then adds the rows of the quadratic forms and of the cone structures. Builders append to buf,
// which is not cleared here. Sums, power products and products of size 3 or more go to their
// builders whole, while the other kinds are handled as one operand and one result after their box
// and point are checked here.
void cvxcuts(CutRowBuffer& buf, const Arr<double>& xl, const Arr<double>& xu,
             const Arr<double>& x, double infinity, int round, const Arr<double>* anchor) {
  CvxRelModule& M = cvxmodule();
  M.cvxtime = cputic(M.cvxtime);
  M.cvxcutstime = cputic(M.cvxcutstime);
  // Has to outlive all the builder calls, because cutbufappend uses this box to remove tiny
  // coefficients validly.
  const CutRowBox box(xl, xu);
  auto inside = [&](double v) { return -infinity < v && v < infinity; };
  for (int g = 1; g <= M.ngroups; ++g) {
    const TermGroup& G = M.groups(g);
    if (G.skip == 1) continue;
    if (G.kind == GroupSumPower || G.kind == GroupLogSum || G.kind == GroupPerspective) {
      sumgroupenv(G, xl, xu, x, infinity, buf);
      continue;
    }
    if (G.kind == GroupPowerProduct) {
      // The general power-product builder is tried only when the ratio builder returns false.
      if (!powratioenv(G, xl, xu, x, infinity, buf)) powprodenv(G, xl, xu, x, infinity, buf);
      continue;
    }
    if (G.kind == GroupProduct && G.size >= 3) {
      // Fixed operands fold first; the one-variable forms are told apart there.
      productenv(G, xl, xu, x, infinity, buf);
      continue;
    }
    const int v = G.indices(1), w = G.indices(G.size);
    const double l = xl(v), u = xu(v);
    // Passes by operands that are nearly fixed; the negated form also skips a NaN width.
    if (!(u - l > 1e-8) || !inside(x(v)) || !inside(x(w))) continue;
    if (G.kind == GroupAbs) {
      absenv(x(v), l, u, x(w), G.cuttype, infinity, v, w, buf);
    } else if (G.kind == GroupUnivariate || (G.kind == GroupProduct && G.size == 2)) {
      if (!(l < infinity && u > -infinity)) continue;
      const int code = G.functions(1);
      // A power of a logarithm has no rows of its own here.
      if (G.kind == GroupProduct && code == 3 && std::fabs(G.powers(1) - 1) > 1e-8) continue;
      // Univariate groups of code 3 are recorded without a powers array, so powers(1) must not be
      // read for them.
      const double p = code == 3 ? 1.0 : G.powers(1);
      univarenv(x(v), l, u, p, code, G.coefficients(1), x(w), G.cuttype, infinity, v, w, buf);
    } else if (G.kind == GroupAffine) {
      affineenv(x(v), l, u, &G.coefficients(1), G.functions(1), x(w), G.cuttype, infinity, v, w,
                buf);
    }
  }
  quadformcuts(buf, xl, xu, x, infinity, round <= 1 ? anchor : nullptr);
  conecuts(buf, xl, xu, x, infinity, round);
  M.cvxcutstime = cputoc(M.cvxcutstime);
  M.cvxtime = cputoc(M.cvxtime);
  cvxcutcount.seconds = M.cvxtime;
}

}  // namespace tov
