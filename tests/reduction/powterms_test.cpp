/*
 * Checks the power-term helpers against tables of worked values: the value and slope of a term,
 * the tangent point of a power curve, a reduced fraction, and the narrowing of the ranges of x and
 * w under w = x^p. The helpers answer through reference arguments, which the tests compare with
 * the expected numbers.
 */
#include <cmath>

#include "reducefixture.h"
#include "reduction/powterms.h"

namespace tov {
namespace {

using PowTerms = reducetest::ReduceTest;

constexpr double kI = 1e51;
// Passed in as the marker that comes back when a derivative is undefined; no true slope in the
// table equals it, so a match cannot be an accident.
constexpr double kU = -111111;

TEST_F(PowTerms, ValueAndDerivative) {
  struct Case {
    double x, p, c, v, d;
  };
  const std::vector<Case> cases = {
      {2, 3, 1, 8, 12},
      {-2, 3, 1, -8, 12},
      {2, 3, 1e-6, 0, 0},          // |c| <= 1e-6
      {0, -1, 1, kI, kU},          // 0 to a negative power
      {0, 0.5, 1, 0, kU},          // derivative of x^0.5 at 0 undefined
      {-8, 1.0 / 3, -1, -kI, kU},  // undefined power: sign of c
      {-1e31, 3, 1, kI, kU},       // sign of c, not of x^3
      {2e30, 2, 1, 4e60, kU},      // not cut back to the cap
      {3, 2.0000005, 1, 9, 2.0000005 * 3},  // whole within 1e-6: 3^2
  };
  for (const Case& k : cases) {
    double v, d;
    monoval(k.x, k.p, v, d, k.c, kU, kI);
    EXPECT_NEAR(v, k.v, 1e-9 * std::fmax(1, std::fabs(k.v))) << k.x << "^" << k.p;
    EXPECT_NEAR(d, k.d, 1e-9 * std::fmax(1, std::fabs(k.d))) << k.x << "^" << k.p;
  }
}

TEST_F(PowTerms, TangentPoint) {
  double t = 0;
  // Starts at 1, so the first check also shows that a successful call writes 0 itself.
  int fail = 1;
  // The tangent of x^3 at 0.5 passes through (-1, -1).
  powtangentpt(0, 2, -1, 5, 3, 1, t, fail);
  EXPECT_EQ(fail, 0);
  EXPECT_NEAR(t, 0.5, 1e-8);
  // f of one sign with both ends above 0.001: the far end.
  powtangentpt(2, 3, -1, 5, 3, 1, t, fail);
  EXPECT_EQ(fail, 0);
  EXPECT_EQ(t, 3);
  // Same call but for the sixth argument: 1 picked the end 3 above, -1 picks the end 2.
  powtangentpt(2, 3, -1, 5, 3, -1, t, fail);
  EXPECT_EQ(fail, 0);
  EXPECT_EQ(t, 2);
  // Bad arguments fail.
  powtangentpt(0, 2, 3, 1, 3, 1, t, fail);
  EXPECT_EQ(fail, 1);
  // The third and fourth arguments are in order again; here only the sixth, otherwise 1 or -1, is
  // bad.
  powtangentpt(0, 2, -1, 5, 3, 0, t, fail);
  EXPECT_EQ(fail, 1);
}

TEST_F(PowTerms, ReducedFractions) {
  struct Case {
    double x;
    int num, den;
  };
  // The fraction is that of x above its floor: 2.5 drops the 2 and gives 1/2, and -0.25 + 1 = 0.75
  // gives 3/4.
  for (const Case& k : std::vector<Case>{{2.5, 1, 2}, {-0.25, 3, 4}, {1.0 / 3, 1, 3}, {0.75, 3, 4}}) {
    int num = 0, den = 0;
    ratfrac(k.x, num, den);
    EXPECT_EQ(num, k.num) << k.x;
    EXPECT_EQ(den, k.den) << k.x;
  }
  // 2/3 is reduced only by the factor 2.
  int num = 0, den = 0;
  ratfrac(2.0 / 3, num, den);
  EXPECT_EQ(den, 50000000);
}

TEST_F(PowTerms, MonoTermBothWays) {
  struct Case {
    const char* what;
    double p;
    double xl, xu, wl, wu;      // before
    double exl, exu, ewl, ewu;  // after
  };
  // Ranges narrow in both directions. For the square root, w in [1, 1.5] gives x in [1, 2.25]; for
  // p = 2 with x <= -1, w >= 4 gives x <= -2. A crossed result, as w in [2, 1] for p = 0, is left
  // crossed.
  const std::vector<Case> cases = {
      {"p = 0", 0, -1, 1, 0, 5, -1, 1, 1, 1},
      {"p = 0 crossed", 0, -1, 1, 2, 5, -1, 1, 2, 1},
      {"even, negative x", 2, -3, -1, -10, 100, -3, -1, 1, 9},
      {"even, negative x, w from 4", 2, -3, -1, 4, 100, -3, -2, 4, 9},
      {"even across 0", 2, -1, 2, -kI, kI, -1, 2, 0, 4},
      {"square root", 0.5, 0, 4, 1, 1.5, 1, 2.25, 1, 1.5},
      {"cube, root by search", 3, -2, 2, -8, 1, -2, 1, -8, 1},
      {"cube of a w that is 0 up to round-off", 3, -1, 1, -1, -3.3e-16, -1, 0, -1, 0},
      {"reciprocal", -1, 1, 2, -kI, kI, 1, 2, 0.5, 1},
      {"reciprocal across 0", -1, -1, 2, -kI, kI, -1, 2, -kI, kI},
      {"inverse square", -2, -2, -1, -kI, kI, -2, -1, 0.25, 1},
      {"identity", 1, 0, 3, 1, 5, 1, 3, 1, 3},
  };
  for (const Case& k : cases) {
    double xl = k.xl, xu = k.xu, wl = k.wl, wu = k.wu;
    int changed = 0;
    monobttwork(wl, wu, xl, xu, k.p, changed, kI);
    EXPECT_NEAR(xl, k.exl, 1e-7 * std::fmax(1, std::fabs(k.exl))) << k.what;
    EXPECT_NEAR(xu, k.exu, 1e-7 * std::fmax(1, std::fabs(k.exu))) << k.what;
    EXPECT_NEAR(wl, k.ewl, 1e-7 * std::fmax(1, std::fabs(k.ewl))) << k.what;
    EXPECT_NEAR(wu, k.ewu, 1e-7 * std::fmax(1, std::fabs(k.ewu))) << k.what;
  }
}

}  // namespace
}  // namespace tov
