// Small nonconvex models and a MINLP with binaries, bounded node by node by
// the relaxation rounds (and the MIP-based rounding where the search asks
// for it): the search proves the known optimum and never reports a lower
// bound past it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

TEST(NodeBounding, ProvesTheKnownOptimum) {
  struct Case {
    const char* model;
    double optimum;
  };
  const std::vector<Case> cases = {
      {"nodebound_circle.tov", -0.5},  // x*y on the unit circle
      // x^4 - 3x^2 + x on [-2,2]: the global one of two local minima.
      {"nodebound_quartic.tov", -3.513905038934},
      // Binaries switch x and y on; x*y >= 2 needs both.
      {"nodebound_binmix.tov", 5.0},
  };
  for (const Case& c : cases) {
    e2e::TimesBounds b;
    ASSERT_NO_FATAL_FAILURE(e2e::solvebounds(c.model, b));
    const double lower = b.lower, upper = b.upper;
    const double tol = 1e-3 * (1 + std::abs(c.optimum));
    EXPECT_EQ(b.status, 1) << c.model;  // proven
    EXPECT_LE(lower, c.optimum + 1e-6) << c.model;
    EXPECT_NEAR(upper, c.optimum, tol) << c.model;
  }
}

}  // namespace
