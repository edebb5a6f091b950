/*
 * Checks the helpers that detect, repair, round and tighten variable boxes held as lower and upper
 * bound arrays. A box is judged by tovinf, which returns the 1-based index of a crossed variable,
 * or 0 if it finds none. Rounding and merging change bounds in place and report through a flag, so
 * emptiness shows as crossed bounds, not as a separate status.
 */
#include <cmath>
#include <limits>

#include "reducefixture.h"
#include "reduction/boxtest.h"

namespace tov {
namespace {

using reducetest::ints;
using reducetest::reals;
using BoxTest = reducetest::ReduceTest;

TEST_F(BoxTest, CrossedBoxReportsTheFirstVariableCrossedBeyondTheTolerance) {
  struct Case {
    std::vector<double> lo, up;
    // n limits the scan, so with n = 0 even the crossed pair [5, 4] yields 0.
    int n, expect;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {{1.0 + 1e-6, 0}, {1.0, 0}, 2, 0},  // exactly 1e-6: not crossed
      {{1.0 + 2e-6, 0}, {1.0, 0}, 2, 1},
      {{0, 5, 7}, {1, 4, 6}, 3, 2},       // the first of two
      {{5}, {4}, 0, 0},                   // n = 0
      {{nan, 3}, {0, 4}, 2, 0},           // NaN never counts
  };
  for (const Case& c : cases) {
    Arr<double> lo = reals(c.lo), up = reals(c.up);
    EXPECT_EQ(tovinf(lo, up, c.n), c.expect) << c.lo[0];
  }
}

TEST_F(BoxTest, ExpandRepairsOnlySmallCrossings) {
  Arr<double> lo = reals({1.0000005, 1.00001}), up = reals({1.0, 1.0});
  // The crossing of 5e-7 is closed by lowering the lower bound to 1.0. The crossing of 1e-5
  // survives, so a real conflict is not hidden.
  tovinfexpand(lo, up, 2);
  EXPECT_EQ(lo(1), 1.0);
  EXPECT_EQ(lo(2), 1.00001);
  EXPECT_EQ(up(1), 1.0);
}

TEST_F(BoxTest, IntegerRoundingThroughTheMerge) {
  struct Case {
    double l, u, el, eu;
    int flag;
  };
  // In the third case both bounds would move to 3, by 5e-7 and 4e-7, too little to count, so they
  // keep their values and the flag stays 0. In the last, the infinite lower side does not stop 3.7
  // from becoming 3.
  const std::vector<Case> cases = {
      {0.3, 0.6, 1, 0, 1},                    // no integer inside: crossed
      {2.99999, 7.5, 2.99999, 7, 1},          // the lower move is below 1.5e-5
      {2.9999995, 3.0000004, 2.9999995, 3.0000004, 0},
      {-32000, 40000.5, -32000, 40000.5, 0},  // outside the window
      {-1e51, 3.7, -1e51, 3, 1},
  };
  for (const Case& c : cases) {
    double l = c.l, u = c.u;
    int flag = 0;
    intround(l, u, 1e-6, flag);
    EXPECT_EQ(l, c.el) << c.l;
    EXPECT_EQ(u, c.eu) << c.l;
    EXPECT_EQ(flag, c.flag) << c.l;
  }
  // The flag only says that something moved. The empty result [1, 0] is recognised by the tovinf
  // call afterwards.
  Arr<double> lo = reals({0.3}), up = reals({0.6});
  int flag = 0;
  intround(lo(1), up(1), 1e-6, flag);
  EXPECT_EQ(tovinf(lo, up, 1), 1);
}

TEST_F(BoxTest, IntegerPassRoundsLaterVariablesTypedIntegral) {
  // numint = 0, but variable 2 is typed general integer.
  ProblemData& pd = probdata();
  pd.varkinds = ints({0, 2, 0});
  Arr<double> lo = reals({0.5, 0.5, 0.5}), up = reals({2.5, 2.5, 2.5});
  int success = 0;
  tovibtt(lo, up, 1e-6, 0, success, 3);
  EXPECT_EQ(success, 1);
  EXPECT_EQ(lo(2), 1);
  EXPECT_EQ(up(2), 2);
  EXPECT_EQ(lo(1), 0.5);
  EXPECT_EQ(up(3), 2.5);
  // Variables 1..numint are rounded whatever their type.
  tovibtt(lo, up, 1e-6, 1, success, 3);
  EXPECT_EQ(up(1), 2);
}

TEST_F(BoxTest, MergeNeverTakesAnInfinityOrNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double l = -1e60, u = 1e60;
  int flag = 0;
  // The infinities act as -1e51 and 1e51, which even tighten the wider starting bounds of 1e60.
  mergebounds(l, u, -inf, inf, flag);
  EXPECT_EQ(l, -1e51);
  EXPECT_EQ(u, 1e51);
  l = 0;
  u = 5;
  flag = 0;
  mergebounds(l, u, nan, nan, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(u, 5);
  // The offered 10 is weaker than u = 5, so u stays and the box becomes [1e51, 5].
  mergebounds(l, u, inf, 10, flag);  // crossed, but by a finite bound
  EXPECT_EQ(l, 1e51);
  EXPECT_EQ(flag, 1);
}

}  // namespace
}  // namespace tov
