// Whole runs on quadratic models: convex continuous QPs (one of them convex
// only once its squares of sums are multiplied out) are recognised as convex
// and settled by the preprocessing's local solution; a QP whose 2x2
// minors all pass but whose form has a negative eigenvalue is not, and the
// search proves its optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

bool has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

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
    e2e::Sandbox sb;
    sb.copymodel(c.model);
    const e2e::Run r = sb.run({c.model});
    ASSERT_EQ(r.status, 0) << r.err;
    const e2e::TimesBounds b = e2e::timesbounds(r);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.status, 1);
    EXPECT_NEAR(e2e::bestvalue(r), c.optimum, 1e-6) << r.out;
    // The proven bound keeps the optimum (the record lists it second for a maximum).
    if (c.maximize)
      EXPECT_GE(b.upper, c.optimum - 1e-9);
    else
      EXPECT_LE(b.lower, c.optimum + 1e-9);
    EXPECT_EQ(has(r.out, "\n Problem solved during preprocessing\n"), c.settledbyconvexity)
        << r.out;
  }
}

}  // namespace
