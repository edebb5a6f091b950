// A convex continuous model is settled during preprocessing with the default
// local solver: the local solution reaches the point the KKT certificate
// needs, so no search follows.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

TEST(ConvexQpSettle, PortfolioIsSettledDuringPreprocessing) {
  e2e::Sandbox sb;
  sb.copymodel("cvxqp_portfolio.tov");
  const e2e::Run r = sb.run({"cvxqp_portfolio.tov"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n Problem solved during preprocessing\n"), std::string::npos) << r.out;
  const e2e::TimesBounds b = e2e::timesbounds(r);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.status, 1);
  EXPECT_NEAR(e2e::bestvalue(r), 0.0127811, 1e-6);
  EXPECT_LE(b.lower, b.upper);
  EXPECT_LE(b.upper - b.lower, 1e-4 * b.upper);
}

}  // namespace
