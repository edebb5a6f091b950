// Nonconvex models solved through the convex relaxation: the node bounds
// come from chords, tangents and McCormick rows, so the search proves the
// known optimum and never reports a bound past it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

struct Case {
  const char* model;
  double optimum;
  bool proven;  // the search proves it; otherwise it stops at its limit
};

TEST(ConvexRelaxation, ProvesTheKnownOptimum) {
  const std::vector<Case> cases = {
      // x*y + (x^2 + y^2)/2 - x = (x + y)^2/2 - x on [-1,2]x[-1,3]: -1.5 at
      // (2, -1).
      {"convex_xy.tov", -1.5, true},
      {"convex_cubic.tov", -2.0, true},  // x^3 - 3x on [-1.5,2]: -2 at x = 1
      {"convex_xlogx.tov", -0.36787944117144233, true},  // x*log(x): -1/e at x = 1/e
      {"convex_tri.tov", -1.0, true},    // x1*x2 + x2*x3 + x1*x3 on [-1,1]^3
      {"convex_quartic.tov", 0.0, true},  // (x^2 - 1)^2 on [-2,2]: 0 at x = +-1
      // y >= (1 - x)/(x + 1) on [0,3], min y + x/2: 0.5 at x = 1.
      {"convex_ratio.tov", 0.5, true},
      // x 2^x + y log y: -1/(e log 2) - 1/e, a product of univariate
      // functions of one variable each.
      {"convex_xpow.tov", -1 / (std::exp(1.0) * std::log(2.0)) - std::exp(-1.0), true},
      // log(e^x + e^y + 1) with x + 2y >= 1: log(3 e^x + 1), x = (1 - 2 log 2)/3.
      {"convex_logsum.tov", std::log(3 * std::exp((1 - 2 * std::log(2.0)) / 3) + 1), true},
      // v log(v/p) + 3p + 0.5 v e^(q/v) - q with v >= 2: p = v/3, q = v log 2
      // at v = 2.
      {"convex_persp.tov", 2 * (1 + std::log(3.0)) + 2 - 2 * std::log(2.0), true},
      // log(x^2) - x with x^2 >= 0.25 on [-3,2]: log(x^2) is 2 log|x|, not
      // 2 log x; the optimum log(0.25) - 0.5 lies at x = 0.5.
      {"convex_logsq.tov", std::log(0.25) - 0.5, true},
      // min x^2 - 4xy + y^2 (indefinite) over x^2 + y^2 + xy <= 3 (definite):
      // -2 at x = y = 1.
      {"convex_quadform.tov", -2.0, true},
      // min xy over -(x^2 + y^2 + xy) + 2x >= -3, an ellipse off the origin.
      {"convex_quadcentre.tov", -9.405971212889542, true},
      // A definite objective form, min x^2 + y^2 + xy - 4x over xy >= 2.
      {"convex_quadobj.tov", -1.1544371751567848, true},
  };
  for (const Case& c : cases) {
    e2e::TimesBounds b;
    ASSERT_NO_FATAL_FAILURE(e2e::solvebounds(c.model, b));
    const double lower = b.lower, upper = b.upper;
    const int status = b.status;
    const double tol = 1e-6 * (1 + std::abs(c.optimum));
    EXPECT_LE(lower, c.optimum + tol) << c.model;  // a valid bound
    if (!c.proven) continue;
    EXPECT_EQ(status, 1) << c.model;  // proven
    EXPECT_NEAR(upper, c.optimum, 1e-3 * (1 + std::abs(c.optimum))) << c.model;
  }
}

// Models whose bound the convex rows carry (no local solves: the bound and
// the solution come from the relaxation). Without the convex rows
// (cvxrel: 0) the search takes more nodes; so it does with the rows of the
// cut rounds alone (cvxinitoa: 0, no initial outer approximation), so that
// a model no convex row reaches, or convex rows of the rounds gone
// missing, show here. Every run proves its optimum.
TEST(ConvexRelaxation, ConvexRowsCarryTheBound) {
  const char* const variants[3] = {"", "  cvxinitoa: 0;\n", "  cvxrel: 0;\n"};
  for (const char* model : {"convex_xy.tov", "convex_cubic.tov", "convex_quartic.tov",
                            "convex_expdiv.tov", "convex_logsq.tov"}) {
    int nodes[3] = {-1, -1, -1};
    for (int k = 0; k < 3; ++k) {
      e2e::Sandbox sb;
      const e2e::Run r = e2e::solvewith(sb, model, variants[k]);
      ASSERT_EQ(r.status, 0) << model << "\n" << r.err;
      EXPECT_EQ(e2e::timesstatus(r), 1) << model << " " << variants[k];
      nodes[k] = e2e::timesnodes(r);
    }
    EXPECT_GT(nodes[0], 0) << model;
    EXPECT_LT(nodes[0], nodes[2]) << model;
    EXPECT_LT(nodes[1], nodes[2]) << model << " (rows of the rounds alone)";
  }
}

}  // namespace
