// The point hooks on a parsed model: the feasibility test (integrality,
// bounds of the model's own variables, rows, tolerances), the random start
// windows and the objective value.
#include "local/pointhooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/numeric.h"
#include "local/localfixture.h"

namespace tov {
namespace {

// k is variable 1 (the discrete ones come first), then x, y.
const char* const kModel =
    "INTEGER_VARIABLES k;\n"
    "VARIABLES x, y;\n"
    "LOWER_BOUNDS { k: 0; x: 5; y: -10; }\n"
    "UPPER_BOUNDS { k: 3; x: 1e51; y: 10; }\n"
    "EQUATIONS c1;\n"
    "c1: x*y <= 20;\n"
    "OBJ: minimize x^2 + y + k + 3;\n";

class PointHooks : public testlocal::LocalModel {};

TEST_F(PointHooks, FeasibilityTestsIntegralityBoundsAndRowsWithinTolerance) {
  load(kModel);
  ASSERT_EQ(dims.norig, 3);
  ASSERT_GT(n, 3);  // the product has an auxiliary variable
  struct Case {
    double k, x, y;
    int nint;
    int feasible;
  } cases[] = {
      {1, 5, 1, 1, 1},
      {1.5, 5, 1, 1, 0},              // k not integral
      {1.5, 5, 1, 0, 1},              // integrality not asked
      {1 + 0.9e-5, 5, 1, 1, 1},       // within the integrality tolerance
      {1, 5 - 2e-5, 1, 1, 0},         // below x's lower bound beyond 1e-5
      {1, 5 - 0.5e-5, 1, 1, 1},       // within it
      {1, 5, -10 - 0.5e-5, 1, 1},     // y below its lower bound within tolerance
      {1, 5, -10 - 2e-5, 1, 0},       // and beyond it
      {1, 5, 4.1, 1, 0},              // x*y = 20.5 > 20
      {1, 5, 4 + 1e-6, 1, 1},         // x*y = 20 + 5e-6: within 1e-5
      {1, 1e40, 0, 1, 1},             // x's upper bound at infinity is absent
  };
  for (const Case& c : cases) {
    Arr<double> x = point({c.k, c.x, c.y});
    int feasible = -1;
    nlpuser3(lo, up, x, n, c.nint, feasible);
    EXPECT_EQ(feasible, c.feasible) << c.k << " " << c.x << " " << c.y;
  }
  // The auxiliary variables' bounds are not tested: the rows decide.
  Arr<double> x = point({1, 5, 1});
  Arr<double> lo2 = lo, up2 = up;
  lo2(n) = 100;
  up2(n) = 200;
  int feasible = -1;
  nlpuser3(lo2, up2, x, n, 1, feasible);
  EXPECT_EQ(feasible, 1);
  // A NaN coordinate fails.
  x(3) = std::numeric_limits<double>::quiet_NaN();
  nlpuser3(lo, up, x, n, 1, feasible);
  EXPECT_EQ(feasible, 0);
}

TEST_F(PointHooks, RelativeToleranceWidensTheBoundTest) {
  load(kModel);
  opt.relconfeastol = 1e-3;  // 5e-3 at x's bound 5
  Arr<double> x = point({1, 5 - 4e-3, 1});
  int feasible = -1;
  nlpuser3(lo, up, x, n, 1, feasible);
  EXPECT_EQ(feasible, 1);
  x(2) = 5 - 6e-3;
  nlpuser3(lo, up, x, n, 1, feasible);
  EXPECT_EQ(feasible, 0);
}

// A switch k opens x through a coefficient of 3.9e6: k = 7.7e-7 is integral
// within the tolerance and opens x = 3, which its rounded value 0 does not.
const char* const kSwitchModel =
    "INTEGER_VARIABLES k;\n"
    "VARIABLES x;\n"
    "LOWER_BOUNDS { k: 0; x: 0; }\n"
    "UPPER_BOUNDS { k: 2; x: 3; }\n"
    "EQUATIONS cap;\n"
    "cap: x - 3900000*k <= 0;\n"
    "OBJ: minimize 3*k - x;\n";

TEST_F(PointHooks, FeasibilityIsTestedAtTheRoundedIntegers) {
  load(kSwitchModel);
  struct Case {
    double k, x;
    int nint;
    int feasible;
  } cases[] = {
      {3 / 3.9e6, 3, 1, 0},      // rounds to k = 0: x = 3 breaks the row
      {3 / 3.9e6, 3, 0, 1},      // integrality not asked: the point as it is
      {0, 3e-6, 1, 1},           // within the row's tolerance
      {1 - 1e-6, 3, 1, 1},       // rounds to k = 1: open
      {2 + 1e-6, 3, 1, 1},       // rounds onto the bound k = 2
      {1e-4, 3, 1, 0},           // not integral
  };
  for (const Case& c : cases) {
    const Arr<double> x = point({c.k, c.x});
    int feasible = -1;
    nlpuser3(lo, up, x, n, c.nint, feasible);
    EXPECT_EQ(feasible, c.feasible) << c.k << " " << c.x << " " << c.nint;
    EXPECT_EQ(x(1), c.k);  // the caller's point is left as it is
  }
}

TEST_F(PointHooks, RoundingOfTheIntegerVariables) {
  load(kSwitchModel);
  Arr<double> x = point({-1e-7, 0.4});
  EXPECT_TRUE(nlproundint(x, 1));
  EXPECT_EQ(x(1), 0.0);
  EXPECT_FALSE(std::signbit(x(1)));  // no -0 in the reports
  EXPECT_EQ(x(2), 0.4);              // continuous entries stay
  x(1) = 2 - 3e-6;
  EXPECT_TRUE(nlproundint(x, 1));
  EXPECT_EQ(x(1), 2.0);
  // Not integral within tolerance: the point stays as it is.
  x(1) = 1.25;
  EXPECT_FALSE(nlproundint(x, 1));
  EXPECT_EQ(x(1), 1.25);
  EXPECT_TRUE(nlproundint(x, 0));
}

TEST(PointHooksStart, WindowsOfTheRandomStart) {
  const double inf = 1e51;
  struct Case {
    double lo, up, a, b;
  } cases[] = {
      {5, inf, 5, 15},       // only below
      {-inf, 3, -7, 3},      // only above
      {-inf, inf, -5, 5},    // free
      {-1e30, 1e30, -5, 5},  // 1e30 counts as infinite
      {1, 2, 1, 2},          // narrower than the window
      {0, 100, 45, 55},      // centred on the box
  };
  const int nc = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
  Arr<double> lo(nc), up(nc), x(nc);
  for (int i = 1; i <= nc; ++i) {
    lo(i) = cases[i - 1].lo;
    up(i) = cases[i - 1].up;
  }
  randureset();
  std::vector<double> mn(nc, inf), mx(nc, -inf);
  for (int draw = 0; draw < 300; ++draw) {
    nlpuser4(lo, up, x, nc, 0, 10);
    for (int i = 1; i <= nc; ++i) {
      mn[i - 1] = std::min(mn[i - 1], x(i));
      mx[i - 1] = std::max(mx[i - 1], x(i));
    }
  }
  for (int i = 1; i <= nc; ++i) {
    const Case& c = cases[i - 1];
    const double w = c.b - c.a;
    EXPECT_GE(mn[i - 1], c.a) << i;
    EXPECT_LE(mx[i - 1], c.b) << i;
    // The draws spread over the whole window.
    EXPECT_LT(mn[i - 1], c.a + 0.1 * w) << i;
    EXPECT_GT(mx[i - 1], c.b - 0.1 * w) << i;
  }
  // The same sequence in every run.
  randureset();
  Arr<double> first(nc);
  nlpuser4(lo, up, first, nc, 0, 10);
  randureset();
  nlpuser4(lo, up, x, nc, 0, 10);
  for (int i = 1; i <= nc; ++i) EXPECT_EQ(x(i), first(i));
}

TEST_F(PointHooks, ObjectiveValueWithoutTheConstantAndNaNAsHuge) {
  load(kModel);
  // 2^2 + 3 + 1 + 3, less the constant 3.
  EXPECT_DOUBLE_EQ(nlpuser7(point({1, 2, 3})), 8.0);
  load("VARIABLES x;\nOBJ: minimize log(x) + 1;\n");
  EXPECT_DOUBLE_EQ(nlpuser7(point({1})), 0.0);
  EXPECT_EQ(nlpuser7(point({-1})), 1e51);
}

}  // namespace
}  // namespace tov
