// Nonlinear models whose best point is polished by a local NLP solve at the
// end of the search: the reported upper bound is the local optimum to full
// precision, and the lower bound stays valid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

TEST(LocalSolve, SearchEndsAtThePolishedOptimum) {
  struct Case {
    const char* model;
    double optimum;
  } cases[] = {
      {"local_hs071.tov", 17.0140172891519},
      // x^4 - 3x^2 + x on [-2, 2]: the global minimum near x = -1.3008, not
      // the local one near 1.1309 that the start lies next to.
      {"local_quartic.tov", -3.5139050389},
  };
  for (const Case& c : cases) {
    e2e::TimesBounds b;
    ASSERT_NO_FATAL_FAILURE(e2e::solvebounds(c.model, b));
    const double lower = b.lower, upper = b.upper;
    EXPECT_LE(lower, c.optimum + 1e-6 * (1 + std::abs(c.optimum))) << c.model;
    EXPECT_NEAR(upper, c.optimum, 1e-7 * (1 + std::abs(c.optimum))) << c.model;
  }
}

}  // namespace
