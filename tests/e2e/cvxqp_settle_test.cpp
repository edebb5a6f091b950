// A convex continuous model is settled during preprocessing with the default
// local solver: the local solution reaches the point the KKT certificate
// needs, so no search follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "e2e/convexityrun.h"

namespace {

TEST(ConvexQpSettle, PortfolioIsSettledDuringPreprocessing) {
  const e2e::ConvexityRun c = e2e::runconvexity("cvxqp_portfolio.tov");
  ASSERT_TRUE(c.ok);
  EXPECT_TRUE(c.settled) << c.run.out;
  const e2e::TimesBounds& b = c.bounds;
  EXPECT_EQ(b.status, 1);
  EXPECT_NEAR(c.best, 0.0127811, 1e-6);
  EXPECT_LE(b.lower, b.upper);
  EXPECT_LE(b.upper - b.lower, 1e-4 * b.upper);
}

// Dense convex quadratics under a return row and a budget range or
// equality, of other sizes, signs of bounds and scales. Each was left to
// the search before: the filter solver's stop test left gradient residuals
// near 1e-4 that the check pays over the whole box (the denser and wider
// ones), and at the scale of 1e-4 the clean-up dropped row multipliers
// below 1e-6 as noise, leaving the gradient unexplained (small5, small15).
TEST(ConvexQpSettle, DenseQuadraticsAreSettledDuringPreprocessing) {
  struct Case {
    const char* model;
    double optimum;
  } cases[] = {
      {"cvxqp_qp10.tov", 0.407402305613},       {"cvxqp_dense8.tov", 3.05401096617},
      {"cvxqp_budget10.tov", 1.6022193931},     {"cvxqp_dense20.tov", 5.56528179508},
      {"cvxqp_singular12.tov", 0.0457061968496}, {"cvxqp_small5.tov", 6.9514781621e-4},
      {"cvxqp_small15.tov", 0.0211888593769},
  };
  for (const Case& k : cases) {
    const e2e::ConvexityRun c = e2e::runconvexity(k.model);
    ASSERT_TRUE(c.ok) << k.model;
    EXPECT_TRUE(c.settled) << k.model << c.run.out;
    const e2e::TimesBounds& b = c.bounds;
    EXPECT_EQ(b.status, 1) << k.model;
    const double tol = 1e-6 * std::max(1.0, std::fabs(k.optimum));
    EXPECT_NEAR(c.best, k.optimum, tol) << k.model;
    // The proved bound is below the optimum and meets the solution.
    EXPECT_LE(b.lower, k.optimum + tol) << k.model;
    EXPECT_LE(b.upper - b.lower, 1e-6 + 1e-4 * std::fabs(b.upper)) << k.model;
  }
}

}  // namespace
