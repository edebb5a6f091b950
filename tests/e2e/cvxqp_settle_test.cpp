// A convex continuous model is settled during preprocessing with the default
// local solver: the local solution reaches the point the KKT certificate
// needs, so no search follows.
#include <gtest/gtest.h>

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

}  // namespace
