// The l1 LP solver continuing from an infeasible LCP subproblem.
#include <gtest/gtest.h>

#include <coin/ClpSimplex.hpp>
#include <coin/CoinPackedMatrix.hpp>

#include <cmath>
#include <limits>
#include <vector>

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

TEST(L1Solve, PricingRule) {
  // Three variables, rows 4 (a range) and 5 (an equality); list positions
  // 1, 2 active (rows 4 and 5), 3 free (variable 3); unit weights.
  struct Case {
    double r4, r5, r3;
    double best;
    int pos;
    bool flipped;  // row 5 turned to the other side
  };
  const double dl[] = {0, -1, -1, -1, 0, 2};
  const double du[] = {0, 1, 1, 1, 3, 2};
  const double e[] = {0, 1, 1, 1, 1, 1};
  for (const Case& c : {Case{1.0, 0.5, 0.0, 0.0, 3, false},    // multiplier 1 is no candidate
                        Case{1.5, 0.5, 0.2, 0.5, 1, false},    // above 1 it is
                        Case{1.5, 0.5, -0.5, 0.5, 3, false},   // free ties go to the later position
                        Case{0.2, -1.5, 0.1, 0.5, 2, true},    // an equality beyond -1 turns over
                        Case{0.2, -0.5, 0.1, 0.1, 3, false}}) {
    SCOPED_TRACE(c.pos);
    double r[] = {0, 0, 0, c.r3, c.r4, c.r5};
    int ls[] = {0, 4, 5, 3, 1, 2};
    double best = -1;
    int pos = 0;
    fsdl1price(0, 1, 3, dl, du, r, e, ls, best, pos);
    EXPECT_DOUBLE_EQ(best, c.best);
    EXPECT_EQ(pos, c.pos);
    EXPECT_EQ(ls[2], c.flipped ? -5 : 5);
    EXPECT_EQ(r[5], c.flipped ? -c.r5 : c.r5);
  }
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

// Least summed violation of the rows in the box, by an LP with one
// violation variable per row (Clp).
double leastviolation(const Subproblem& s) {
  const int n = s.n, m = s.m;
  std::vector<int> ri, ci;
  std::vector<double> el, rlo, rhi;
  const int* la = s.aindex();
  int row = 0;
  for (int j = 1; j <= m; ++j) {
    for (int side = 0; side < 2; ++side) {
      const double lim = side == 0 ? s.bl[n + j] : s.bu[n + j];
      if (std::fabs(lim) >= kInf) continue;
      for (int p = la[la[0] + j]; p < la[la[0] + j + 1]; ++p) {
        ri.push_back(row);
        ci.push_back(la[p] - 1);
        el.push_back(s.ws[p]);
      }
      ri.push_back(row);
      ci.push_back(n + j - 1);
      el.push_back(side == 0 ? 1.0 : -1.0);
      rlo.push_back(side == 0 ? lim : -COIN_DBL_MAX);
      rhi.push_back(side == 0 ? COIN_DBL_MAX : lim);
      ++row;
    }
  }
  CoinPackedMatrix mat(true, ri.data(), ci.data(), el.data(), static_cast<int>(el.size()));
  std::vector<double> clo(n + m, 0.0), chi(n + m, COIN_DBL_MAX), obj(n + m, 0.0);
  for (int i = 0; i < n; ++i) {
    clo[i] = s.bl[i + 1];
    chi[i] = s.bu[i + 1];
  }
  for (int j = 0; j < m; ++j) obj[n + j] = 1.0;
  ClpSimplex lp;
  lp.setLogLevel(0);
  lp.loadProblem(mat, clo.data(), chi.data(), obj.data(), rlo.data(), rhi.data());
  lp.primal();
  EXPECT_TRUE(lp.isProvenOptimal());
  return lp.objectiveValue();
}

// A degenerate vertex: the LCP ends at x = (0.2, 0.2), where 2 x1 + 2 x2
// <= 0.8 holds with residual 0 but stays out of the basis, and 10 x1 >= 30
// cannot hold. The l1 step that gives up x2 >= x1 moves straight into that
// row. Its residual is made the least positive number, the remnant of a
// rounding: over the row's rate of 4 the step underflows to 0, so the row
// blocks with a zero step while its residual is not 0. It must then join the
// perturbed block; left out, the levels find no pivot and the ratio test
// comes back to the same row until the round cap ends the solve (code 14)
// at the LCP's point.
TEST(L1Solve, BlockingResidualThatUnderflowsJoinsTheDegenerateBlock) {
  Subproblem s(2,
               {{{1, 1.0}},
                {{1, 10.0}},
                {{1, -0.5}, {2, 0.5}},
                {{2, 4.0}},
                {{1, 2.0}, {2, 2.0}}},
               {0, 0, 30, 0, -kInf, -kInf}, {1, 1, kInf, kInf, 0.8, 0.8});
  fsd.phase = 0;
  fsdlcp(s.lcpargs());
  ASSERT_EQ(s.fc, 3);
  ASSERT_NEAR(s.x[1], 0.2, 1e-12);
  ASSERT_NEAR(s.x[2], 0.2, 1e-12);
  const int j = s.n + 4;  // the row 2 x1 + 2 x2 <= 0.8
  ASSERT_GT(s.where(j), s.n);
  ASSERT_EQ(s.r[j], 0.0);
  s.r[j] = std::numeric_limits<double>::denorm_min();

  fsdl1lp(s.l1args());
  ASSERT_EQ(s.fc, 0);
  EXPECT_TRUE(s.listok());
  double viol = 0;
  for (int k = 1; k <= s.m; ++k) {
    const double c = s.cons(k);
    viol += std::max(0.0, std::max(s.bl[s.n + k] - c, c - s.bu[s.n + k]));
  }
  EXPECT_NEAR(viol, s.f, 1e-9);
  EXPECT_NEAR(s.f, leastviolation(s), 1e-9);
  EXPECT_LT(s.f, 28 - 1);  // the LCP's point left behind
}

TEST(L1Solve, RandomInfeasibleLinearizationsReachTheLeastViolation) {
  Uniform01 rnd{987654321};
  int checked = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 2 + trial % 5;
    const int m = 2 + trial % 6;
    std::vector<Column> cols(m + 1);
    for (int i = 1; i <= n; ++i) cols[0].push_back({i, 2 * rnd() - 1});
    std::vector<double> lo(n, -1.0), hi(n, 1.0);
    for (int j = 1; j <= m; ++j) {
      for (int i = 1; i <= n; ++i) {
        if (rnd() < 0.7 || i == 1 + j % n) cols[j].push_back({i, 2 * rnd() - 1});
      }
      // Limits drawn wide of the box's reach make many rows impossible.
      const double c = 3 * rnd() - 1.5;
      const int kind = static_cast<int>(3 * rnd());
      lo.push_back(kind == 2 ? -kInf : c);
      hi.push_back(kind == 0 ? c : kind == 1 ? c + rnd() : kInf);
      if (kind == 2) hi.back() = c;
    }
    Subproblem s(n, cols, lo, hi);
    fsd.phase = 0;
    fsdlcp(s.lcpargs());
    if (s.fc != 3) continue;
    fsdl1lp(s.l1args());
    ASSERT_EQ(s.fc, 0);
    EXPECT_TRUE(s.listok());
    double viol = 0;
    for (int j = 1; j <= m; ++j) {
      const double c = s.cons(j);
      viol += std::max(0.0, std::max(s.bl[n + j] - c, c - s.bu[n + j]));
    }
    for (int i = 1; i <= n; ++i) {
      EXPECT_GE(s.x[i], -1.0);
      EXPECT_LE(s.x[i], 1.0);
    }
    EXPECT_NEAR(viol, s.f, 1e-7);
    EXPECT_NEAR(viol, leastviolation(s), 1e-7);
    ++checked;
  }
  EXPECT_GE(checked, 20);
}

}  // namespace
}  // namespace tov
