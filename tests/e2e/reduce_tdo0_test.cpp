// Models solved without node tightening (tdo 0): the auxiliaries of the
// reformulation still get the bounds their operands' box gives them before
// the first relaxation, so the relaxation bounds the objective, no
// expression is reported unbounded and the optimum is proved within the
// node limit.
#include <gtest/gtest.h>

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
  EXPECT_GE(b.lower, c.optimum - 1e-3) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Models, ReduceTdo0,
    ::testing::Values(Tdo0Case{"reduce_cvxint_tdo0.tov", 1.4142135623730951},
                      Tdo0Case{"reduce_twovar_tdo0.tov", 1}),
    [](const ::testing::TestParamInfo<Tdo0Case>& i) {
      std::string s = i.param.model;
      return s.substr(0, s.find('.'));
    });

}  // namespace
