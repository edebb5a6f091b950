// Convex groups of products with narrow factors in whole solves: a factor
// whose box is at most 1e-8 wide (but not fixed) stays a factor of the
// group, both when the groups are found and in the rows at the nodes, so no
// run bounds the objective below a point that satisfies the model.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

TEST(CvxNarrow, NoBoundBelowAFeasibleValue) {
  struct Case {
    const char* model;
    const char* lines;
    double feasible;  // a feasible value: the optimum where solved is true
    bool solved;      // the run must end with the optimum
  };
  const Case cases[] = {
      {"cvx_narrow_setup.tov", "", 12.20262, true},
      {"cvx_narrow_setup.tov", "  epsa: 1e-9;\n  epsr: 1e-9;\n", 12.20262, true},
      // The search does not find this optimum within the node limit; the
      // bound must not pass it.
      {"cvx_narrow_powers.tov", "  maxiter: 300;\n", 54.7105416, false},
      {"cvx_narrow_powers.tov", "  maxiter: 300;\n  tdo: 0;\n", 54.7105416, false},
  };
  for (const Case& c : cases) {
    e2e::Sandbox sb;
    const e2e::Run r = e2e::solvewith(sb, c.model, c.lines);
    const std::string what = std::string(c.model) + " [" + c.lines + "]\n" + r.out;
    ASSERT_EQ(r.status, 0) << what << r.err;
    const e2e::TimesBounds b = e2e::timesbounds(r);
    ASSERT_TRUE(b.ok) << what;
    // A maximization: upper is the bound, lower the best point.
    EXPECT_GE(b.upper, c.feasible - 1e-6) << what;
    EXPECT_LE(b.lower, c.feasible + 1e-6) << what;
    const int status = e2e::modelstatus(r);
    if (c.solved) {
      EXPECT_EQ(status, 1) << what;
    }
    // An optimum claimed is within the gap tolerances of the feasible value.
    if (status == 1) {
      EXPECT_GE(b.lower, c.feasible - 1e-6 - 1e-4 * c.feasible) << what;
    }
  }
}

}  // namespace
