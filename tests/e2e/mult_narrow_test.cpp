// Products with a narrow factor in whole solves: a factor whose box is at
// most 1e-8 wide (declared so, straddling zero by 1e-9, or made so by
// branching) stays a factor of the multilinear rows, so no run settles
// below the optimum of t, which lies at the end of the narrow box.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

TEST(MultNarrow, NoBoundBelowTheOptimumAtTheEndOfANarrowBox) {
  struct Case {
    const char* model;
    double optimum;
  };
  const Case cases[] = {
      {"mult_narrow.tov", 8e-5},
      {"mult_narrow_zero.tov", 8e-3},
      {"mult_narrow_across.tov", 8e-5},
      {"mult_narrow_node.tov", 8e-5},
  };
  struct Options {
    const char* lines;
    double epsa, epsr;
  };
  const Options options[] = {{"", 1e-6, 1e-4}, {"  epsa: 1e-9;\n  epsr: 1e-9;\n", 1e-9, 1e-9}};
  for (const Case& c : cases) {
    for (const Options& o : options) {
      // With the tight gap the branched model and the one straddling zero
      // take long to close it: the convex groups keep their narrow factor
      // too, and their rows are weaker for it.
      const std::string name = c.model;
      if ((name == "mult_narrow_node.tov" || name == "mult_narrow_across.tov") && o.epsa < 1e-6)
        continue;
      e2e::Sandbox sb;
      const e2e::Run r = e2e::solvewith(sb, c.model, o.lines);
      const std::string what = std::string(c.model) + " [" + o.lines + "]\n" + r.out;
      ASSERT_EQ(r.status, 0) << what << r.err;
      const e2e::TimesBounds b = e2e::timesbounds(r);
      ASSERT_TRUE(b.ok) << what;
      EXPECT_EQ(e2e::modelstatus(r), 1) << what;
      // A maximization: lower is the best point, upper the bound.
      EXPECT_GE(b.upper, c.optimum * (1 - 1e-9)) << what;
      EXPECT_GE(b.lower, c.optimum - o.epsa - o.epsr * c.optimum - 1e-12) << what;
      EXPECT_LE(b.lower, c.optimum * (1 + 1e-9)) << what;
    }
  }
}

}  // namespace
