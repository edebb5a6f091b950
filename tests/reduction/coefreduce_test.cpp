#include <cmath>

#include "reducefixture.h"
#include "reduction/coefreduce.h"
#include "relax/cuts/mipcutstats.h"

namespace tov {
namespace {

using reducetest::ints;
using reducetest::reals;
using CoefReduce = reducetest::ReduceTest;

constexpr double kI = 1e51;

// Row lr <= a*x + y <= ur with x a general integer whose node bounds lie
// beyond the integer rounding window (they stay fractional there) and y in
// [0, 400]. Every case is reduced, and at the whole x next to a fractional
// bound the original row admits more of y than the reduction would, if it
// took that bound as a value of x.
struct RowCase {
  const char* what;
  double a, lr, ur, xl, xu;
};

TEST_F(CoefReduce, GeneralIntegerWithFractionalBoundsKeepsEveryIntegerPoint) {
  const RowCase cases[] = {
      {"upper side, a > 0, upper bound 50000.5", 1000, -kI, 50000100, 49990, 50000.5},
      {"lower side, a > 0, lower bound 49990.6", 1000, 49991100, kI, 49990.6, 50100},
      {"upper side, a < 0, lower bound -50000.4", -1000, -kI, 50000100, -50000.4, -49900},
      {"lower side, a < 0, upper bound 50000.5", -1000, -49999900, kI, 49990, 50000.5},
  };
  opt.crdo = 2;
  for (const RowCase& c : cases) {
    crfree();
    dims.n = 2;
    const Arr<int> kinds = ints({2, 0});
    probdata().varkinds = kinds;
    const Arr<double> val = reals({c.a, 1});
    const Arr<int> col = ints({1, 2}), start = ints({1, 3, 3});
    const Arr<double> rlo = reals({c.lr, 0}), rup = reals({c.ur, 0});
    const Arr<double> lo = reals({c.xl, 0}), up = reals({c.xu, 400});
    tovcrinit(val, start, col, 2, rlo, rup, lo, up, 2, kinds);
    ASSERT_EQ(reducedrows().numredrows, 1) << c.what;
    // The probe boxes as probing builds them: x <= p0 and x >= p1.
    const double p0 = std::round(c.xl), p1 = std::round(std::fmin(c.xu, p0 + 1));
    const Arr<double> l0 = lo, u0 = reals({p0, 400}), l1 = reals({p1, 0}), u1 = up;
    const long long before = numcoefred;
    crvariable(1, p0, lo, up, l0, u0, l1, u1, 2);
    EXPECT_EQ(numcoefred, before + 1) << c.what;
    const ReducedRowSet& S = reducedrows();
    const double na = S.redcoef(1), nlr = S.redlr(1), nur = S.redur(1);
    int lost = 0;
    for (double x = std::ceil(c.xl); x <= std::floor(c.xu); ++x) {
      for (double y = 0; y <= 400; y += 0.5) {
        const double act = c.a * x + y, nact = na * x + y;
        if (act < c.lr || act > c.ur) continue;
        if (nact < nlr - 1e-6 || nact > nur + 1e-6) ++lost;
      }
    }
    EXPECT_EQ(lost, 0) << c.what << ": " << nlr << " <= " << na << " x + y <= " << nur;
  }
  crfree();
}

}  // namespace
}  // namespace tov
