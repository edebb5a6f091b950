// Cut round over the term groups (see cvxcuts.h).
#include "relax/convex/cvxcuts.h"

#include "foundation/clocks.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/cvxstats.h"
#include "relax/convex/envelope.h"

namespace tov {

void cvxcuts(CutRowBuffer& buf, const Arr<double>& xl, const Arr<double>& xu,
             const Arr<double>& x, double infinity) {
  CvxRelModule& M = cvxmodule();
  M.cvxtime = cputic(M.cvxtime);
  M.cvxcutstime = cputic(M.cvxcutstime);
  auto inside = [&](double v) { return -infinity < v && v < infinity; };
  for (int g = 1; g <= M.ngroups; ++g) {
    const TermGroup& G = M.groups(g);
    if (G.skip == 1) continue;
    const int v = G.indices(1), w = G.indices(G.size);
    const double l = xl(v), u = xu(v);
    if (!(u - l > 1e-8) || !inside(x(v)) || !inside(x(w))) continue;
    if (G.kind == GroupAbs) {
      absenv(x(v), l, u, x(w), G.cuttype, infinity, v, w, buf);
    } else if (G.kind == GroupUnivariate || (G.kind == GroupProduct && G.size == 2)) {
      if (!(l < infinity && u > -infinity)) continue;
      const int code = G.functions(1);
      const double p = code == 3 ? 1.0 : G.powers(1);
      univarenv(x(v), l, u, p, code, G.coefficients(1), x(w), G.cuttype, infinity, v, w, buf);
    } else if (G.kind == GroupAffine) {
      affineenv(x(v), l, u, &G.coefficients(1), G.functions(1), x(w), G.cuttype, infinity, v, w,
                buf);
    }
  }
  M.cvxcutstime = cputoc(M.cvxcutstime);
  M.cvxtime = cputoc(M.cvxtime);
  cvxcutcount.seconds = M.cvxtime;
}

}  // namespace tov
