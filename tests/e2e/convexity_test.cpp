// Whole solves of a convex continuous model of 150 variables: a certified
// local solution ends the run in preprocessing; with one concave term added
// the model is searched and its answer stays within what the convex model
// proves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

const char* const kSolvedInPreprocessing = "Problem solved during preprocessing";

TEST(ConvexityE2e, ConvexModelEndsInPreprocessing) {
  e2e::Sandbox sb;
  sb.copymodel("convexity_big150.tov");
  const e2e::Run r = sb.run({"convexity_big150.tov"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(kSolvedInPreprocessing), std::string::npos) << r.out;
  const e2e::TimesBounds b = e2e::timesbounds(r);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.status, 1);
  EXPECT_EQ(b.lower, b.upper);  // no gap tolerance: the local solution is proved global

  // With -0.3*x7^2 the model is no longer convex: it is not settled by its
  // local solution, and its optimum lies between the convex optimum minus
  // 0.3*25 (x7 <= 5) and the convex optimum.
  e2e::Sandbox sc;
  sc.copymodel("convexity_big150_concave.tov");
  const e2e::Run c = sc.run({"convexity_big150_concave.tov"});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.out.find(kSolvedInPreprocessing), std::string::npos) << c.out;
  const e2e::TimesBounds cb = e2e::timesbounds(c);
  ASSERT_TRUE(cb.ok);
  EXPECT_EQ(cb.status, 1);
  EXPECT_LE(cb.upper, b.upper + 1e-6);
  EXPECT_GE(cb.upper, b.upper - 7.5 - 1e-6);
  EXPECT_LE(cb.lower, cb.upper + 1e-6);
}

}  // namespace
