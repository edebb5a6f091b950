/*
 * Pulls in the far bound of each variable resting at a bound, by the objective gap divided by its
 * marginal. The watch state is taken before the loop and handed to watchcheck after it.
 */
#include <cmath>

#include "foundation/watchpoint.h"
#include "reduction/boxtest.h"
#include "reduction/nodereduce.h"

namespace tov {

void tovreduce(Arr<double>& ylo, const Arr<double>& ylevel, Arr<double>& yup,
               const Arr<double>& marg, double margtol, double rangetol, double relvalue,
               double zub, int& success, int n) {
  const bool watched = watchholds(ylo, yup);
  const double gap = zub - relvalue;
  for (int i = 1; i <= n; ++i) {
    const double m = std::fabs(marg(i));
    if (!(yup(i) - ylo(i) > rangetol && m > margtol)) continue;
    const double d = gap / m;
    if (ylevel(i) > yup(i) - rangetol) {
      // With gap 6 and |marginal| 2, d = 3: a variable at its upper bound 10 gets lower bound 7.
      const double c = yup(i) - d;
      if (c - ylo(i) > 1.5e-5) {
        success = 1;
        ylo(i) = (c > yup(i) && c < yup(i) + 1.5e-5) ? yup(i) : clampinf(c);
      }
    } else if (ylevel(i) < ylo(i) + rangetol) {
      const double c = ylo(i) + d;
      if (yup(i) - c > 1.5e-5) {
        success = 1;
        yup(i) = (c > ylo(i) - 1.5e-5 && c < ylo(i)) ? ylo(i) : clampinf(c);
      }
    }
  }
  watchcheck(watched, "marginals", ylo, yup);
}

}  // namespace tov
