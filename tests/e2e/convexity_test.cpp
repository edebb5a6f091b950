// Whole solves of a convex continuous model of 150 variables: a certified
// local solution ends the run in preprocessing; with one concave term added
// the model is searched and its answer stays within what the convex model
// proves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "e2e/convexityrun.h"

namespace {

TEST(ConvexityE2e, ConvexModelEndsInPreprocessing) {
  const e2e::ConvexityRun r = e2e::runconvexity("convexity_big150.tov");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.settled) << r.run.out;
  const e2e::TimesBounds& b = r.bounds;
  EXPECT_EQ(b.status, 1);
  // The local solution's certificate closes the default gap, and no more.
  EXPECT_LE(b.lower, b.upper);
  EXPECT_GE(b.lower, b.upper - std::max(1e-6, 1e-4 * std::fabs(b.upper)));

  // With -0.3*x7^2 the model is no longer convex: it is not settled by its
  // local solution, and its optimum lies between the convex optimum minus
  // 0.3*25 (x7 <= 5) and the convex optimum.
  const e2e::ConvexityRun c = e2e::runconvexity("convexity_big150_concave.tov");
  ASSERT_TRUE(c.ok);
  EXPECT_FALSE(c.settled) << c.run.out;
  const e2e::TimesBounds& cb = c.bounds;
  EXPECT_EQ(cb.status, 1);
  EXPECT_LE(cb.upper, b.upper + 1e-6);
  EXPECT_GE(cb.upper, b.upper - 7.5 - 1e-6);
  EXPECT_LE(cb.lower, cb.upper + 1e-6);
}

}  // namespace
