// Models solved without node tightening (tdo 0): the auxiliaries of the
// reformulation still get the bounds their operands' box gives them, before
// the first relaxation and at every node, so the relaxation bounds the
// objective, no expression is reported unbounded and the optimum is proved
// within the node limit of the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

struct Tdo0Case {
  const char* model;
  double optimum;
};

class ReduceTdo0 : public ::testing::TestWithParam<Tdo0Case> {};

TEST_P(ReduceTdo0, BoundedByTheBoxAndProved) {
  const Tdo0Case c = GetParam();
  e2e::Sandbox sb;
  sb.copymodel(c.model);
  const e2e::Run r = sb.run({c.model});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Some model expressions are unbounded"), std::string::npos) << r.out;
  EXPECT_EQ(e2e::modelstatus(r), 1) << r.out;
  EXPECT_NEAR(e2e::bestvalue(r), c.optimum, 1e-5) << r.out;
  const e2e::TimesBounds b = e2e::timesbounds(r);
  ASSERT_TRUE(b.ok);
  EXPECT_LE(b.lower, c.optimum + 1e-6);
  // Within the gap the search closes at (1e-4 of the bound by default).
  EXPECT_GE(b.lower, c.optimum - std::max(1e-3, 1e-4 * std::fabs(b.lower))) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Models, ReduceTdo0,
    ::testing::Values(Tdo0Case{"reduce_cvxint_tdo0.tov", 1.4142135623730951},
                      Tdo0Case{"reduce_twovar_tdo0.tov", 1},
                      Tdo0Case{"tdo0_ratioexp.tov", -27.8990750166}),
    [](const ::testing::TestParamInfo<Tdo0Case>& i) {
      std::string s = i.param.model;
      return s.substr(0, s.find('.'));
    });

}  // namespace
