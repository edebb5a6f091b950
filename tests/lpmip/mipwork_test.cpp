// The simplex-work limit of a MIP solve: counted over every LP the
// branch-and-cut solver runs, the same from run to run, and a stop on it
// leaves a bound that holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/options.h"
#include "lpmip/coin/coinlp.h"
#include "lpmip/lpfixture.h"
#include "lpmip/lplayer.h"

namespace tov {
namespace {

constexpr double kInf = 1e51;

// A multi-row 0-1 knapsack (minimized as a negative profit) that the solver
// does not settle at its root.
void knapsack(LpIndex lp, int n, int m, unsigned seed) {
  const testlp::Knapsack k = testlp::knapsackdata(n, m, seed);
  testlp::loaddense(lp, k.c, k.lo, k.up, k.a, k.rlo, k.rup);
  Arr<int> types(n);
  types.fill(1);
  lpsetctype(lp, n, types);
}

struct Solve {
  LpStatus status = -7;
  double bestbound = 0, incumbent = 0, work = 0;
  bool workstop = false;
};

Solve solve(LpIndex lp, int n, int nodelimit) {
  Solve r;
  Arr<double> x(n), start(n);
  int nstored = 0;
  lpmipopt(lp, start, x, 100, r.status, r.bestbound, r.incumbent, kInf, 10, nodelimit, 0, 0, 1,
           nstored);
  r.work = coinmipwork();
  r.workstop = coinmipworkstop();
  return r;
}

class MipWorkTest : public testlp::ClpSlots {};

TEST(MipWorkLimit, ScalesWithTheNodeLimit) {
  EXPECT_EQ(mipworklimit(-1), -1);
  EXPECT_EQ(mipworklimit(0), 0);
  EXPECT_EQ(mipworklimit(200), 200 * kMipWorkPerNode);
}

TEST_F(MipWorkTest, StopOnWorkIsRepeatableAndItsBoundHolds) {
  const int n = 100, m = 10;
  knapsack(0, n, m, 7);
  const Solve full = solve(0, n, -1);
  ASSERT_EQ(full.status, kLpOptimal);
  EXPECT_FALSE(full.workstop);
  ASSERT_GT(full.work, 0);

  // A node limit whose work allowance is far below what the full search
  // spends: the search stops on its work, at a node, with a bound no
  // higher than the optimum; run twice, it stops at the same place.
  const int nodes = std::max(1, static_cast<int>(full.work / kMipWorkPerNode / 20));
  ASSERT_LT(mipworklimit(nodes), full.work);
  const Solve a = solve(0, n, nodes);
  const Solve b = solve(0, n, nodes);
  EXPECT_TRUE(a.workstop);
  EXPECT_GT(a.work, mipworklimit(nodes));
  EXPECT_LT(a.work, full.work);
  EXPECT_EQ(a.work, b.work);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.bestbound, b.bestbound);
  EXPECT_EQ(a.incumbent, b.incumbent);
  if (a.status == kLpOptimal) {
    EXPECT_LE(a.bestbound, full.incumbent + 1e-6);
    EXPECT_GE(a.incumbent, full.incumbent - 1e-6);
  } else {
    EXPECT_EQ(a.status, kLpFailed);
  }
}

}  // namespace
}  // namespace tov
