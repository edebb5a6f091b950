// Whole runs on quadratic models: convex continuous QPs (one of them convex
// only once its squares of sums are multiplied out) are recognised as convex
// and settled by the preprocessing's local solution; a QP whose 2x2
// minors all pass but whose form has a negative eigenvalue is not, and the
// search proves its optimum.
#include <gtest/gtest.h>

#include "e2e/convexityrun.h"

namespace {

struct QpCase {
  const char* model;
  double optimum;
  bool settledbyconvexity;  // the preprocessing's local solution is proven global
  bool maximize = false;
};

TEST(ConvexityQuad, ConvexQpSettledIndefiniteQpSearched) {
  const QpCase cases[] = {
      {"convexity_quad_psd.tov", -1.775, true},
      // (x1 + x2)^2 - x1*x2 is convex only once multiplied out.
      {"convexity_quad_expand.tov", -19.0 / 12.0, true},
      {"convexity_quad_indefinite.tov", -12.6, false},
      // Maximised: a convex form is nonconvex to minimise, a concave one convex.
      {"convexity_quad_maxconvex.tov", 6.55, false, true},
      {"convexity_quad_maxconcave.tov", 0.5 / 1.995, true, true},
  };
  for (const QpCase& c : cases) {
    SCOPED_TRACE(c.model);
    const e2e::ConvexityRun r = e2e::runconvexity(c.model);
    ASSERT_TRUE(r.ok);
    const e2e::TimesBounds& b = r.bounds;
    EXPECT_EQ(b.status, 1);
    EXPECT_NEAR(r.best, c.optimum, 1e-6) << r.run.out;
    // The proven bound keeps the optimum (the record lists it second for a maximum).
    if (c.maximize)
      EXPECT_GE(b.upper, c.optimum - 1e-9);
    else
      EXPECT_LE(b.lower, c.optimum + 1e-9);
    EXPECT_EQ(r.settled, c.settledbyconvexity) << r.run.out;
  }
}

}  // namespace
