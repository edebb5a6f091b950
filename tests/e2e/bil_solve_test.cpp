// The bilinear product rows in whole solves: the same optimum with the rows
// and without them (bilrel 0), the rows counted in the final summary, and on
// a pooling model fewer nodes with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

// Rows counted in the "Bilinear" row of the final summary (-1 when missing).
long long bilinearrows(const e2e::Run& r) { return e2e::countafter(r.out, "    Bilinear "); }

struct Case {
  const char* model;
  double optimum;
  bool fewernodes;  // the rows must save nodes
};

class BilinearSolve : public ::testing::TestWithParam<Case> {};

TEST_P(BilinearSolve, SameOptimumWithAndWithoutTheProductRows) {
  const Case c = GetParam();
  e2e::Sandbox on, off;
  const e2e::Run with = e2e::solvewith(on, c.model, "");
  const e2e::Run without = e2e::solvewith(off, c.model, "  bilrel: 0;\n");
  for (const e2e::Run* r : {&with, &without}) {
    ASSERT_EQ(r->status, 0) << r->out << r->err;
    const e2e::TimesBounds b = e2e::timesbounds(*r);
    ASSERT_TRUE(b.ok) << r->out;
    EXPECT_EQ(b.status, 1) << r->out;
    EXPECT_NEAR(e2e::bestvalue(*r), c.optimum, 1e-4) << r->out;
    EXPECT_LE(b.lower, c.optimum + 1e-6) << r->out;
  }
  EXPECT_GT(bilinearrows(with), 0) << with.out;
  EXPECT_EQ(bilinearrows(without), 0) << without.out;
  if (c.fewernodes) {
    EXPECT_LT(e2e::timesnodes(with), e2e::timesnodes(without)) << with.out << without.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, BilinearSolve,
    ::testing::Values(
        // Pool quality p times the pool's outflows: the products of the mass
        // balance with p tie the product variables together.
        Case{"bil_pooling.tov", -400, true},
        // A multiplier of both signs: its rows change with the node's bounds.
        Case{"bil_signs.tov", -3.5505102572, false}),
    [](const auto& info) {
      std::string s = info.param.model;
      return s.substr(0, s.find('.'));
    });

}  // namespace
