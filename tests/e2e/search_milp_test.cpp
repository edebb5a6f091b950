// Whole solves through the node loop: linear and mixed-integer linear models
// are solved to proven optimality by branching, an unbounded model is
// reported, the solution pool lists the best solutions, and an interrupt
// during the search ends the run.
#include <gtest/gtest.h>

#include <cmath>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

using e2e::bestvalue;
using e2e::listedvalues;
using e2e::timesstatus;

e2e::Run solve(const e2e::Sandbox& sb, const std::string& model) {
  sb.copymodel(model);
  return sb.run({model});
}

struct Case {
  const char* model;
  double optimum;
};

class SolvedToOptimality : public ::testing::TestWithParam<Case> {};

TEST_P(SolvedToOptimality, ReportsTheOptimumAndNormalCompletion) {
  e2e::Sandbox sb;
  const Case c = GetParam();
  const e2e::Run r = solve(sb, c.model);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(timesstatus(r), 1) << r.file("tim.lst");
  EXPECT_NEAR(bestvalue(r), c.optimum, 1e-6 * (1 + std::abs(c.optimum))) << r.out;
  EXPECT_NE(r.out.find("*** Normal completion ***"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Models, SolvedToOptimality,
    ::testing::Values(Case{"search_lp.tov", 4.5},          // LP, root only
                      Case{"search_max.tov", 12.0},        // LP, maximization with a constant
                      Case{"milp_knapsack.tov", 15.0},     // binaries, maximization
                      Case{"milp_fixedcharge.tov", 22.5},  // binaries with continuous flows
                      Case{"milp_assignment.tov", 5.0},    // general integers in [0, 1]
                      Case{"milp_bigint.tov", -5e9}),      // integer bounds beyond 32 bits
    [](const ::testing::TestParamInfo<Case>& i) {
      std::string s = i.param.model;
      return s.substr(0, s.find('.'));
    });

TEST(SearchMilp, BigIntegerBranchesToTheExactOptimum) {
  // The optimum k = 5e9 needs the branch k <= floor(5e9 + 0.5): a bound
  // clipped to 32 bits or left fractional would give another point.
  e2e::Sandbox sb;
  const e2e::Run r = solve(sb, "milp_bigint.tov");
  const std::string res = r.file("res.lst");
  EXPECT_NE(res.find("  k\t\t\t-3e+09\t\t\t5000000000\t\t\t1e+10"), std::string::npos) << res;
}

TEST(SearchMilp, UnboundedModelIsReported) {
  e2e::Sandbox sb;
  const e2e::Run r = solve(sb, "milp_unbounded.tov");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Problem is unbounded.  Terminating."), std::string::npos) << r.out;
  EXPECT_EQ(timesstatus(r), 1) << r.file("tim.lst");
  EXPECT_NE(r.file("res.lst").find("unbounded ray"), std::string::npos);
  // A feasible vertex (y in [0, 5], y - x <= 3.5) and a direction along which
  // the bounded y stays put and x grows.
  std::map<std::string, e2e::RayEntry> ray = e2e::unboundedray(r);
  ASSERT_EQ(ray.size(), 2u) << r.file("res.lst");
  const e2e::RayEntry x = ray["x"], y = ray["y"];
  EXPECT_GE(y.vertex, 0) << r.file("res.lst");
  EXPECT_LE(y.vertex, 5) << r.file("res.lst");
  EXPECT_LE(y.vertex - x.vertex, 3.5 + 1e-6) << r.file("res.lst");
  // The bounded y moves by no more than the LP's tolerances allow.
  EXPECT_GT(x.direction, 0) << r.file("res.lst");
  EXPECT_LE(std::fabs(y.direction), 1e-6 * x.direction) << r.file("res.lst");
}

TEST(SearchMilp, NumsolThreeListsThreeSolutionsWorstFirst) {
  e2e::Sandbox sb;
  sb.copymodel("milp_knapsack.tov");
  std::string text = e2e::readfile(sb.dir() + "/milp_knapsack.tov");
  text.replace(text.find("lpsol: 8;"), 9, "lpsol: 8;\n  numsol: 3;");
  sb.write("k3.tov", text);
  const e2e::Run r = sb.run({"k3.tov"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(timesstatus(r), 1);
  // The second best knapsack value is 14 ({2, 4, 5}); the third 13.
  EXPECT_EQ(listedvalues(r), (std::vector<double>{13.0, 14.0, 15.0})) << r.file("res.lst");
  EXPECT_DOUBLE_EQ(bestvalue(r), 15.0);
}

TEST(SearchMilp, InterruptDuringTheSearchEndsWithStatusSix) {
  // The parity model has no integer point and a huge tree: still searching
  // when the signal comes (its time limit only guards against a hang).
  e2e::Sandbox sb;
  sb.copymodel("milp_parity.tov");
  const e2e::Run r = sb.run({"milp_parity.tov"}, SIGINT, 300, "tim.lst");
  EXPECT_EQ(r.status, 130) << r.out;
  EXPECT_EQ(timesstatus(r), 6) << r.file("tim.lst");
}

}  // namespace
