// The l1 LP solver continuing from an infeasible LCP subproblem.
#include <gtest/gtest.h>

#include <cmath>

#include "subproblemfixture.h"

namespace tov {
namespace {

// Unit box; 2 x1 >= 6 can never hold; x2 >= x1 (scaled by 2) and x2 <= 0.2
// hold at the start. Keeping them satisfied caps x1 at 0.2 (violation 5.6);
// the l1 optimum gives one of them up for x1 = 1 (violation 4.8).
Subproblem tradeoff() {
  return Subproblem(2,
                    {{{1, 1.0}},
                     {{1, 2.0}},
                     {{1, -2.0}, {2, 2.0}},
                     {{2, 1.0}}},
                    {0, 0, 6, 0, -kInf}, {1, 1, kInf, kInf, 0.2});
}

TEST(L1Solve, TradesASatisfiedConstraintForLessViolation) {
  Subproblem s = tradeoff();
  fsd.phase = 0;
  fsdlcp(s.lcpargs());
  ASSERT_EQ(s.fc, 3);
  EXPECT_NEAR(s.f, 5.6, 1e-9);
  EXPECT_NEAR(s.x[1], 0.2, 1e-9);

  s.gtol = 0.25;
  fsdl1lp(s.l1args());
  ASSERT_EQ(s.fc, 0);
  EXPECT_NEAR(s.f, 4.8, 1e-9);
  EXPECT_NEAR(s.x[1], 1.0, 1e-9);
  EXPECT_TRUE(s.listok());
  // The impossible row stays violated; the total matches the point.
  EXPECT_LT(s.r[3], 0);
  double viol = 0;
  for (int j = 1; j <= s.m; ++j) {
    const double c = s.cons(j);
    viol += std::max(0.0, std::max(s.bl[s.n + j] - c, c - s.bu[s.n + j]));
  }
  EXPECT_NEAR(viol, 4.8, 1e-9);
  // The caller's gradient tolerance is not the solver's to change.
  EXPECT_EQ(s.gtol, 0.25);
}

TEST(L1Solve, NoLeavingCandidateIsReported) {
  Subproblem s = tradeoff();
  fsd.phase = 0;
  fsdlcp(s.lcpargs());
  ASSERT_EQ(s.fc, 3);
  lcpshared.pj = 0;
  fsdl1lp(s.l1args());
  EXPECT_EQ(s.fc, 12);
}

TEST(L1Solve, DisagreeingMultiplierGivesADefiniteCode) {
  // At the LCP's end both bounds are active at their upper limits with
  // multipliers 1. A multiplier of the wrong sign makes the bound a
  // candidate whose derivative disagrees: the solve reports code 13 instead
  // of keeping the code the caller's cell held.
  Subproblem s(2, {{{1, 1.0}}, {{1, 1.0}, {2, 1.0}}}, {0, 0, 5}, {1, 1, kInf});
  fsd.phase = 0;
  fsdlcp(s.lcpargs());
  ASSERT_EQ(s.fc, 3);
  s.r[1] = -1;
  s.fc = 0;
  fsdl1lp(s.l1args());
  EXPECT_EQ(s.fc, 13);
}

TEST(L1Solve, AlreadyOptimalLeavesThePointAlone) {
  // x1 + x2 >= 5 in the unit box: the LCP's minimum is the l1 minimum.
  Subproblem s(2, {{{1, 1.0}}, {{1, 1.0}, {2, 1.0}}}, {0, 0, 5}, {1, 1, kInf});
  fsd.phase = 0;
  fsdlcp(s.lcpargs());
  ASSERT_EQ(s.fc, 3);
  s.fc = 3;
  fsdl1lp(s.l1args());
  ASSERT_EQ(s.fc, 0);
  EXPECT_NEAR(s.f, 3.0, 1e-9);
  EXPECT_NEAR(s.x[1], 1.0, 1e-12);
  EXPECT_NEAR(s.x[2], 1.0, 1e-12);
  EXPECT_LT(s.r[3], 0);
}

}  // namespace
}  // namespace tov
