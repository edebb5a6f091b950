// Set-up of the integer cutting planes (row classes, counts, limits), the cut
// pool's move into a round's rows under the per-node limits, and the round
// schedule.
#include <gtest/gtest.h>

#include <string>

#include "cutsfixture.h"
#include "foundation/problem.h"
#include "local/baserel.h"
#include "reduction/coefreduce.h"
#include "relax/cuts/conflict.h"
#include "relax/cuts/cutpool.h"
#include "relax/cuts/intutil.h"

namespace tov::cutstest {
namespace {

using P = std::vector<std::pair<int, double>>;

TEST_F(CutsTest, RowClassesCountsAndMarks) {
  Model m;
  m.vars(3, 2);
  struct Row {
    P r;
    double lo, up;
    char cls;
  };
  const std::vector<Row> rows = {
      {{{1, 1}, {2, 1}, {3, 1}}, -kNone, 1, 'B'},
      {{{1, 1}, {2, 1}, {3, 1}}, 1, 1, 'A'},
      {{{1, 1}, {2, -1}}, -kNone, 0, 'B'},
      {{{1, 1}, {2, 1}}, 1, kNone, 'D'},
      {{{1, 1}, {2, 1}, {3, 1}}, -kNone, 2, 'E'},
      {{{1, 3}, {2, 5}}, -kNone, 6, 'G'},
      {{{1, 3}, {2, 5}}, 2, 6, 'I'},
      {{{1, 1}}, -kNone, 0.5, 'G'},  // one entry: a knapsack row
      {{{4, 1}, {1, -10}}, -kNone, 0, 'J'},
      {{{4, 1}, {5, 1}, {1, -10}}, -kNone, 0, 'Z'},
      {{{1, 1}, {2, 1}}, 1, 0, 'Z'},  // crossed bounds: not counted
      {{{1, 1}, {4, 2}}, -kNone, kNone, 'Y'},
      {{{1, 1}, {2, 1}, {3, 1}}, -kNone, 1e39, 'E'},  // 1e39 is still a bound
  };
  for (const Row& r : rows) m.add(r.r, r.lo, r.up);
  m.setup();
  const MipRelState& M = miprelstate();
  EXPECT_EQ(M.numbins, 3);
  std::string got, want;
  for (int i = 1; i <= static_cast<int>(rows.size()); ++i) {
    got += static_cast<char>(M.rowclass(i));
    want += rows[i - 1].cls;
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(M.rowsense(13), 'L');
  EXPECT_EQ(M.numgub, 4);
  EXPECT_EQ(M.numgubelem, 3 + 3 + 2 + 2);
  EXPECT_EQ(M.knapcount, 1 + 2 + 1);
  EXPECT_EQ(M.knapnnz, 2 + 4 + 1);
  EXPECT_EQ(M.gubmark(11), 0);
  EXPECT_EQ(M.knapmark(11), 0);
}

TEST_F(CutsTest, LimitsFromTheSizeOrTheSavedCells) {
  for (int n : {150, 250}) {
    Model m;
    m.vars(n);
    m.add({{1, 1}, {2, 1}}, -kNone, 1);
    m.build();
    int r1 = 0, n1 = 0, r2 = 7, n2 = 7;
    Arr<int> codes(n);
    miprelinit(m.lin, n, n, n, m.xlo, m.xup, codes, m.kind, r1, n1, r2, n2, 0);
    EXPECT_EQ(r1, 1000);
    EXPECT_EQ(n1, n == 150 ? 150000 : 200000);
    EXPECT_EQ(r2, 0);
    EXPECT_EQ(n2, 0);
    miprelfree();
    miprelreset();
  }
  // Mode 1 keeps the saved limits; scaling acts once per set-up.
  Model m;
  m.vars(2);
  m.add({{1, 1}, {2, 1}}, -kNone, 1);
  m.setup(33, 44);
  opt.miprel = 4;
  miprelscale();
  miprelscale();
  EXPECT_EQ(miprelstate().maxnodecuts, 132);
  EXPECT_EQ(miprelstate().maxnodenz, 176);
}

TEST_F(CutsTest, NothingWithoutDiscreteVariables) {
  Model m;
  m.vars(0, 2);
  m.add({{1, 1}, {2, 1}}, -kNone, 1);
  m.build();
  int r1 = 0, n1 = 0, r2 = 0, n2 = 0;
  Arr<int> codes(2);
  miprelinit(m.lin, 2, 2, 0, m.xlo, m.xup, codes, m.kind, r1, n1, r2, n2, 0);
  EXPECT_EQ(r1, 0);
  EXPECT_FALSE(miprelstate().binindex.allocated());
}

// Pool cuts of lengths 5, 50 and 3 with 40 nonzeros left: the first moves,
// the second stops the move, the third is discarded; the pool is empty.
TEST_F(CutsTest, PoolMoveStopsAtTheNonzeroLimit) {
  Model m;
  m.vars(60);
  m.add({{1, 1}, {2, 1}}, -kNone, 1);
  m.setup(1000, 45);
  std::vector<int> cols(60);
  std::vector<double> ones(60, 1.0);
  for (int j = 0; j < 60; ++j) cols[j] = j + 1;
  ASSERT_TRUE(cutpooladd(5, cols.data(), ones.data(), -1e51, 1, true));
  ASSERT_TRUE(cutpooladd(50, cols.data(), ones.data(), -1e51, 1, true));
  ASSERT_TRUE(cutpooladd(3, cols.data(), ones.data(), -1e51, 1, true));
  EXPECT_FALSE(cutpooladd(0, cols.data(), ones.data(), -1e51, 1, true));  // empty cut
  CutRowBuffer rows;
  cutbufclear(rows);
  int nodenz = 0, nodecuts = 0;
  cutpooltolp(rows, nodenz, nodecuts);
  EXPECT_EQ(rows.rows, 1);
  EXPECT_EQ(rows.nonzeros, 5);
  EXPECT_EQ(nodenz, 5);
  EXPECT_EQ(nodecuts, 1);
  EXPECT_EQ(mipcutpool().ncuts, 0);
  EXPECT_EQ(mipcutpool().ncutnz, 0);
}

TEST_F(CutsTest, PoolMoveStopsAtTheCutLimitAndKeepsKinds) {
  Model m;
  m.vars(4);
  m.add({{1, 1}, {2, 1}}, -kNone, 1);
  m.setup(4, 1000);
  const int cols[2] = {1, 2};
  const double c[2] = {1, 1};
  CutRowBuffer rows;
  cutbufclear(rows);
  int nodenz = 0, nodecuts = 2;
  for (int k = 0; k < 5; ++k) cutpooladd(2, cols, c, -1e51, 1, k % 2 == 0);
  miprelstate().mipnode = 2;
  cutpooltolp(rows, nodenz, nodecuts);
  ASSERT_EQ(rows.rows, 2);
  EXPECT_EQ(nodecuts, 4);
  EXPECT_EQ(rows.global(1), -1);  // valid in the whole tree
  EXPECT_EQ(rows.global(2), 0);   // rests on the node's bounds
  // At the root every moved cut is global.
  cutbufclear(rows);
  nodecuts = 0;
  for (int k = 0; k < 2; ++k) cutpooladd(2, cols, c, -1e51, 1, false);
  miprelstate().mipnode = 1;
  cutpooltolp(rows, nodenz, nodecuts);
  ASSERT_EQ(rows.rows, 2);
  EXPECT_EQ(rows.global(1), -1);
  EXPECT_EQ(rows.global(2), -1);
}

TEST_F(CutsTest, PoolGrowsKeepingItsCuts) {
  Model m;
  m.vars(2);
  m.add({{1, 1}, {2, 1}}, -kNone, 1);
  m.setup(1000, 100000);
  const int cols[2] = {1, 2};
  for (int k = 1; k <= 1001; ++k) {
    const double c[2] = {1.0 * k, 2.0};
    ASSERT_TRUE(cutpooladd(2, cols, c, -1e51, k, true));
  }
  const MipCutPool& P = mipcutpool();
  EXPECT_EQ(P.maxcuts, 2000);
  EXPECT_EQ(P.ncuts, 1001);
  EXPECT_DOUBLE_EQ(P.coef(P.start(1000)), 1000.0);
  EXPECT_DOUBLE_EQ(P.up(1000), 1000.0);
  EXPECT_EQ(P.start(1002), 2003);
}

// The round schedule: no set-up, no work; below the root at most four
// rounds, and the node number is recorded even when the round does nothing.
TEST_F(CutsTest, RoundSchedule) {
  Model m;
  m.vars(3);
  m.add({{1, 2}, {2, 3}, {3, 5}}, -kNone, 7);
  m.build();
  CutRowBuffer rows;
  cutbufclear(rows);
  Arr<double> x(3, 1.0);
  x(3) = 0.4;
  miprelcuts(3, rows, m.xlo, m.xup, x, m.lin, 7, 1);
  EXPECT_EQ(miprelstate().mipnode, -5);  // nothing set up
  m.setup();
  miprelcuts(3, rows, m.xlo, m.xup, x, m.lin, 7, 5);
  EXPECT_EQ(miprelstate().mipnode, 7);
  EXPECT_EQ(rows.rows, 0);
  miprelcuts(3, rows, m.xlo, m.xup, x, m.lin, 7, 4);
  EXPECT_EQ(rows.rows, 1);  // the lifted cover x2 + x3 <= 1
  miprelreset();
  miprelcuts(3, rows, m.xlo, m.xup, x, m.lin, 7, 1);
  EXPECT_EQ(rows.rows, 1);
}

TEST(IntHelpers, RoundingGcdAndSort) {
  using namespace intcut;
  EXPECT_EQ(floortol(2.9999995), 3);
  EXPECT_LT(fractol(2.9999995), 0);
  EXPECT_EQ(floortol(-0.5), -1);
  EXPECT_EQ(ceiltol(1.0000005), 1);
  EXPECT_EQ(ceiltol(1.1), 2);
  EXPECT_EQ(floortol(1e300), static_cast<std::int64_t>(kIntClamp));  // clamped, not undefined
  EXPECT_EQ(floortol(std::nan("")), 0);
  EXPECT_EQ(igcd(12, 18), 6);
  EXPECT_EQ(igcd(7, 0), 7);
  EXPECT_EQ(igcd(0, 0), 0);
  EXPECT_EQ(igcd(-4, 6), 2);
  EXPECT_EQ(igcd(4, -6), -2);
  Arr<int> idx(4);
  Arr<double> key(4);
  const double k0[4] = {0.3, 0.7, 0.3, 0.9};
  for (int i = 1; i <= 4; ++i) {
    idx(i) = i;
    key(i) = k0[i - 1];
  }
  insortreal(idx, key, 4);
  EXPECT_EQ(std::vector<int>(idx.vec()), (std::vector<int>{4, 2, 1, 3}));
  EXPECT_EQ(std::vector<double>(key.vec()), (std::vector<double>{0.9, 0.7, 0.3, 0.3}));
}

}  // namespace
}  // namespace tov::cutstest

namespace tov::cutstest {
namespace {

// The rows of tests/models/cuts_knapsack.tov and cuts_clique.tov at their
// relaxation optima: one round at the root gives the cut that closes each
// bound (-2.4 to -2, -2.25 to -1 for the objective -x1 - x2 - x3).
TEST_F(CutsTest, RootRoundClosesTheSmallModels) {
  {
    Model m;
    m.vars(3);
    m.add({{1, 2}, {2, 3}, {3, 5}}, -kNone, 7);
    m.setup();
    Arr<double> x(3, 1.0);
    x(3) = 0.4;
    CutRowBuffer rows;
    cutbufclear(rows);
    miprelcuts(3, rows, m.xlo, m.xup, x, m.lin, 1, 1);
    ASSERT_EQ(rows.rows, 1);
    EXPECT_DOUBLE_EQ(activity(rows, 1, {0, 1, 1}), 2.0);  // x2 + x3
    EXPECT_DOUBLE_EQ(activity(rows, 1, {1, 0, 0}), 0.0);
    EXPECT_DOUBLE_EQ(rows.upper(1), 1.0);  // with x1 <= 1: x1 + x2 + x3 <= 2
    miprelfree();
    miprelreset();
  }
  Model m;
  m.vars(3);
  m.add({{1, 2}, {2, 2}}, -kNone, 3);
  m.add({{1, 2}, {3, 2}}, -kNone, 3);
  m.add({{2, 2}, {3, 2}}, -kNone, 3);
  m.setup();
  // Root probing: any binary at one forces the other two to zero.
  Arr<double> lo(3, 0.0), up(3, 1.0);
  for (int p = 1; p <= 3; ++p) {
    Arr<double> lo0 = lo, up0 = up, lo1 = lo, up1 = up;
    lo1(p) = 1;
    up0(p) = 0;
    for (int i = 1; i <= 3; ++i)
      if (i != p) up1(i) = 0;
    cgaddprobe(p, 3, lo, up, lo0, up0, lo1, up1);
  }
  cgsave();
  Arr<double> x(3, 0.75);
  CutRowBuffer rows;
  cutbufclear(rows);
  miprelcuts(3, rows, m.xlo, m.xup, x, m.lin, 1, 1);
  ASSERT_EQ(rows.rows, 1);
  EXPECT_DOUBLE_EQ(activity(rows, 1, {1, 1, 1}), 3.0);
  EXPECT_DOUBLE_EQ(rows.upper(1), 1.0);
  EXPECT_EQ(rows.global(1), -1);
}

}  // namespace
}  // namespace tov::cutstest

namespace tov::cutstest {

// The set-up keeps the rows that coefficient reduction may strengthen (when
// crdo asks for them) and joins the node's relaxation rounds until release.
TEST_F(CutsTest, SetUpKeepsReducibleRowsAndJoinsTheRounds) {
  for (int crdo : {0, 2}) {
    opt.crdo = crdo;
    Model m;
    m.vars(1, 1, 0, 8);
    m.add({{1, 5}, {2, 1}}, -kNone, 10);  // 5 y + x <= 10, x in [0, 8]
    m.setup();
    EXPECT_EQ(numredelems, crdo == 0 ? 0 : 1) << crdo;
    EXPECT_NE(roundfamilies().miprelcuts, nullptr) << crdo;
    miprelfree();
    EXPECT_EQ(roundfamilies().miprelcuts, nullptr) << crdo;
    crfree();
  }
}

// The base relaxation of a node scales the per-node limits by miprel once
// (the integer cuts add no base rows: the set-up's limits gate the call);
// the final release re-arms the scaling for the next solve.
TEST_F(CutsTest, BaseRelaxationScalesTheLimitsOnceAndTheReleaseRearmsIt) {
  const ProblemDims saveddims = dims;
  opt.miprel = 4;
  // What the hand-over keeps from the first set-up: the limits, and the two
  // archive words, always 0.
  dims.r1mip = 1000;
  dims.n1mip = 10000;
  dims.r2mip = dims.n2mip = 0;
  RoundRowSet set;
  Arr<double> point;
  for (int solve = 1; solve <= 2; ++solve) {
    Model m;
    m.vars(3);
    m.add({{1, 2}, {2, 3}, {3, 4}}, -kNone, 5);
    m.setup(1000, 10000);
    ASSERT_EQ(miprelstate().maxnodecuts, 1000) << solve;
    for (int node = 1; node <= 2; ++node) {
      basicrelax(set, m.xlo, m.xup, node - 1, node, false, point);
      EXPECT_EQ(miprelstate().maxnodecuts, 4000) << solve << " " << node;
      EXPECT_EQ(miprelstate().maxnodenz, 40000) << solve << " " << node;
    }
    miprelfree();
  }
  dims = saveddims;
}

}  // namespace tov::cutstest
