// Flow rows, flow covers and the rounding cuts on worked rows; the clean-up
// of a cut before it enters the pool; the family's set-up flag; and the root
// round on the fixed-charge model.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cutsfixture.h"
#include "foundation/clocks.h"
#include "lpmip/lplayer.h"
#include "relax/cuts/cutpool.h"
#include "relax/cuts/flowrow.h"
#include "relax/cuts/mircuts.h"

namespace tov::cutstest {
namespace {

using Entries = std::vector<std::pair<int, double>>;

// Puts the <= row sum val * x(col) <= rhs into the work storage.
void loadrow(const Entries& row, double rhs) {
  MirWork& W = mirwork();
  W.mirnz = static_cast<int>(row.size());
  for (int i = 0; i < W.mirnz; ++i) {
    W.mirrowcol(i + 1) = row[i].first;
    W.mirrowval(i + 1) = row[i].second;
  }
  W.mirrhs = rhs;
}

Arr<double> point(const std::vector<double>& v) {
  Arr<double> a(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

struct Item {
  int lit;
  bool pos;
  double m, c, w, f;
};

struct FlowCase {
  std::string name;
  int nb, nc;
  std::vector<double> lo, up;  // all variables, binaries first
  std::vector<std::pair<Entries, std::pair<double, double>>> rows;  // the model's rows
  Entries row;                 // the row to write as a flow row (<= form)
  double rhs;
  std::vector<double> nodelo, nodeup, x;
  bool fails;
  std::vector<Item> items;
  double flowrhs;
};

// Variables: y = 1 (binary), then continuous from 2 on.
TEST_F(CutsTest, FlowRowsOnWorkedRows) {
  const double inf = 1e51;
  const std::vector<FlowCase> cases = {
      // x <= 60 y, and the row -x <= -15: x is measured from 0 with the
      // capacity 60 on y; the empty contribution of the bound becomes an
      // item of its own.
      {"fixed charge", 1, 1, {0, 0}, {1, 60}, {{{{2, 1}, {1, -60}}, {-inf, 0}}},
       {{2, -1}}, -15, {0, 0}, {1, 60}, {0.25, 15}, false,
       {{1, false, 60, 0, 0.25, 15}, {1, false, 0, 0, 0.25, 0}}, -15},
      // y = 1 forces 3 <= x <= 8: x = 3 y + s with s <= 5 + 5 (1 - y); the
      // lower shift joins y's item through the complement: s + 7 y <= 9.
      {"complement of the row's literal", 1, 1, {0, 0}, {1, 10},
       {{{{2, 1}, {1, 2}}, {-inf, 10}}, {{{2, 1}, {1, -3}}, {0, inf}}},
       {{2, 1}, {1, 4}}, 9, {0, 0}, {1, 10}, {0.5, 7}, false,
       {{2, true, 5, 5, 0.5, 5.5}, {1, true, 7, 0, 0.5, 3.5}}, 9},
      // y = 0 forces 3 <= x <= 8: x = 3 (1 - y) + s; the shift is added to
      // y's item and lowers the right-hand side: s + y <= 6.
      {"the row's literal", 1, 1, {0, 0}, {1, 10},
       {{{{2, 1}, {1, -2}}, {-inf, 8}}, {{{2, 1}, {1, 3}}, {3, inf}}},
       {{2, 1}, {1, 4}}, 9, {0, 0}, {1, 10}, {0.5, 7}, false,
       {{1, true, 5, 5, 0.5, 5.5}, {1, true, 1, 0, 0.5, 0.5}}, 6},
      // Two variables bounded through the same literal, which is not in the
      // row: one item carries both shifts, s1 + s2 - 6 y <= 6.
      {"shared literal outside the row", 1, 2, {0, 0, 0}, {1, 10, 10},
       {{{{2, 1}, {1, -2}}, {-inf, 8}},
        {{{2, 1}, {1, 3}}, {3, inf}},
        {{{3, 1}, {1, -2}}, {-inf, 8}},
        {{{3, 1}, {1, 3}}, {3, inf}}},
       {{2, 1}, {3, 1}}, 12, {0, 0, 0}, {1, 10, 10}, {0.5, 7, 7}, false,
       {{1, true, 5, 5, 0.5, 5.5}, {1, true, 5, 5, 0.5, 5.5}, {1, false, 6, 0, 0.5, 3}}, 6},
      // Only an upper bound: measured from it, unbounded, y taken as 1.
      {"upper bound only", 1, 1, {0, -inf}, {1, 5}, {}, {{2, 2}}, 4, {0, -inf}, {1, 5},
       {0.5, 1}, false, {{-2, false, 0, 2 * (5 + inf), 1, 8}}, -6},
      // Midway between the bounds without a variable bound: the upper side.
      {"midway", 1, 1, {0, 0}, {1, 10}, {}, {{2, 1}}, 4, {0, 0}, {1, 10}, {0.5, 5}, false,
       {{-1, false, 0, 10, 1, 5}}, -6},
      // A range below 0.01 takes no variable bound; x* nearer the upper
      // bound gives the lower side.
      {"narrow range", 1, 1, {0, 2}, {1, 2.005}, {{{{2, 1}, {1, -1}}, {-inf, 2}}}, {{2, 1}}, 4,
       {0, 2}, {1, 2.005}, {0.5, 2.004}, false, {{-1, true, 0, 0.005, 1, 0.004}}, 2},
      // The trigger is fixed at the node: its implication is not used, and x
      // is measured from its upper bound (-x <= -15 becomes s <= 45).
      {"fixed trigger", 1, 1, {0, 0}, {1, 60}, {{{{2, 1}, {1, -60}}, {-inf, 0}}}, {{2, -1}}, -15,
       {1, 0}, {1, 60}, {1, 15}, false, {{-1, true, 0, 60, 1, 45}}, 45},
      {"free variable", 1, 1, {0, -inf}, {1, inf}, {}, {{2, 1}}, 4, {0, -inf}, {1, inf},
       {0.5, 0}, true, {}, 0},
  };
  for (const FlowCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    Model m;
    m.vars(fc.nb, fc.nc);
    m.lo = fc.lo;
    m.up = fc.up;
    for (const auto& r : fc.rows) m.add(r.first, r.second.first, r.second.second);
    m.setup();
    ASSERT_TRUE(miprelstate().mirbuilt);
    loadrow(fc.row, fc.rhs);
    const bool failed = mirflowset(point(fc.nodelo), point(fc.nodeup), point(fc.x));
    EXPECT_EQ(failed, fc.fails);
    if (!failed) {
      const MirWork& W = mirwork();
      ASSERT_EQ(W.mirnitem, static_cast<int>(fc.items.size()));
      for (int k = 1; k <= W.mirnitem; ++k) {
        const Item& it = fc.items[k - 1];
        SCOPED_TRACE(k);
        EXPECT_EQ(W.flowlit(k), it.lit);
        EXPECT_EQ(W.flowpos(k) != 0, it.pos);
        EXPECT_NEAR(W.flowvub(k), it.m, 1e-9);
        EXPECT_NEAR(W.flowcon(k), it.c, 1e-9 * (1 + std::abs(it.c)));
        EXPECT_NEAR(W.floww(k), it.w, 1e-12);
        EXPECT_NEAR(W.flowval(k), it.f, 1e-9);
      }
      EXPECT_NEAR(W.mirrhs, fc.flowrhs, 1e-9);
    }
    miprelfree();
    miprelreset();
  }
}

// Binaries y1..y4 and one continuous variable; the flow row
// 4 y1 + 3 y2 + 5 y3 - 2 y4 <= 6 at y = (1, 0.005, 0.5, 0.5).
class FlowCoverTest : public CutsTest {
 protected:
  void load() {
    m_.vars(4, 1);
    m_.add({{5, 1}}, -kNone, 1);
    m_.setup();
    loadrow({{1, 4}, {2, 3}, {3, 5}, {4, -2}}, 6);
    ASSERT_FALSE(mirflowset(m_.xlo, m_.xup, x_));
  }
  std::vector<int> stats() const {
    std::vector<int> s;
    for (int k = 1; k <= mirwork().mirnitem; ++k) s.push_back(mirwork().flowstat(k));
    return s;
  }
  Model m_;
  Arr<double> x_ = point({1, 0.005, 0.5, 0.5, 0});
};

TEST_F(FlowCoverTest, CoversInBothOrientationsAndTheirCuts) {
  load();
  MirWork& W = mirwork();
  // y1 starts in the cover, y2 outside, y3 is taken greedily (W = 9 over
  // B = 8); y4 stays out.
  ASSERT_TRUE(mircover());
  EXPECT_EQ(stats(), (std::vector<int>{1, 3, 1, 1}));
  EXPECT_DOUBLE_EQ(W.mirlambda, 1.0);
  EXPECT_DOUBLE_EQ(W.mirmmax, 5.0);
  // Divisor 5 rounds the row to y1 + y3 <= 1.
  for (int k = 1; k <= 4; ++k) W.flowvubsave(k) = W.flowvub(k);
  W.mirdelta = 5;
  ASSERT_TRUE(mircoef(m_.xlo, m_.xup, x_));
  std::vector<double> coef(6, 0.0);
  for (int e = 1; e <= W.mirncut; ++e)
    if (W.mircutcol(e) > 0) coef[W.mircutcol(e)] += W.mircutval(e);
  EXPECT_NEAR(coef[1], 1.0, 1e-12);
  EXPECT_NEAR(coef[2], 0.0, 1e-12);
  EXPECT_NEAR(coef[3], 1.0, 1e-12);
  EXPECT_NEAR(coef[4], 0.0, 1e-12);
  EXPECT_NEAR(W.mircutrhs, 1.0, 1e-9);

  // Mirrored: y2 (at 0) counts at once, y3 is taken (W = 8 over B = 6).
  for (int k = 1; k <= 4; ++k) W.flowvub(k) = W.flowvubsave(k);
  ASSERT_TRUE(mircoverrev());
  EXPECT_EQ(stats(), (std::vector<int>{1, 0, 0, 3}));
  EXPECT_DOUBLE_EQ(W.mirlambda, 2.0);
}

TEST_F(FlowCoverTest, NoCoverWithoutExcessAndNoCutWithoutFraction) {
  load();
  MirWork& W = mirwork();
  // The positive items cannot pass 12 + 0.01 in the native orientation.
  W.mirrhs = 12;
  EXPECT_FALSE(mircover());
  // Items all at 0 or 1: nothing is separated.
  loadrow({{1, 4}, {2, 3}, {3, 5}, {4, -2}}, 6);
  const Arr<double> x = point({1, 0, 1, 0.99995, 0});
  mirrow(m_.xlo, m_.xup, x);
  EXPECT_EQ(mipcutpool().ncuts, 0);
}

// A cover whose excess is not above the tolerance gives no cut: only
// items of weight 0.01 or less were left to pass the right-hand side.
TEST_F(CutsTest, NoRoundingCutWithoutPositiveExcess) {
  Model m;
  m.vars(3, 1);
  m.add({{4, 1}}, -kNone, 1);
  m.setup();
  const Arr<double> x = point({1, 0.5, 0.5, 0});
  for (double rhs : {5.0, 5.0 - 5e-7, 5.005}) {
    SCOPED_TRACE(rhs);
    loadrow({{1, 5}, {2, 0.008}, {3, 0.008}}, rhs);
    ASSERT_FALSE(mirflowset(m.xlo, m.xup, x));
    ASSERT_TRUE(mircover());
    EXPECT_LE(mirwork().mirlambda, kMirMinExcess);
    loadrow({{1, 5}, {2, 0.008}, {3, 0.008}}, rhs);
    mirrow(m.xlo, m.xup, x);
    EXPECT_EQ(mipcutpool().ncuts, 0);
  }
}

struct StoreCase {
  std::string name;
  std::vector<std::pair<int, double>> entries;  // column -1 is a void entry
  double rhs;
  double lo2, up2;  // node bounds of variable 2
  bool stored;
  std::vector<std::pair<int, double>> kept;
  double up;  // the stored row's upper bound
};

TEST_F(CutsTest, CutCleanUpBeforeThePool) {
  const std::vector<StoreCase> cases = {
      {"tiny entry moved to its lower bound", {{1, 1}, {2, 1e-9}}, 3, 2, 5, true, {{1, 1}},
       3 - 2e-9 + 1e-8},
      {"tiny negative entry moved to its upper bound", {{1, 1}, {2, -1e-9}}, 3, 2, 5, true,
       {{1, 1}}, 3 + 5e-9 + 1e-8},
      {"tiny entry without the bound it needs", {{1, 1}, {2, 1e-9}}, 3, -1e30, 5, false, {}, 0},
      {"below 1e-15 as well", {{1, 1}, {2, 1e-16}}, 3, -1e30, 5, false, {}, 0},
      {"exact zero and void entries left out", {{-1, 4}, {2, 0}, {1, 2}}, 3, -1e30, 5, true,
       {{1, 2}}, 3 + 1e-8},
      {"range above 1e8", {{1, 2e8}, {2, 1}}, 3, 0, 5, false, {}, 0},
      {"largest scaled to 1e7", {{1, 2e8}, {2, 10}}, 40, 0, 5, true, {{1, 1e7}, {2, 0.5}},
       2 + 1e-8},
      {"empty after the clean-up", {{2, 1e-9}}, 3, 0, 5, false, {}, 0},
      {"no entries", {{-1, 1}}, -1, 0, 5, false, {}, 0},
  };
  for (const StoreCase& sc : cases) {
    SCOPED_TRACE(sc.name);
    Model m;
    m.vars(1, 1);
    m.add({{2, 1}}, -kNone, 1);
    m.setup();
    MirWork& W = mirwork();
    W.mirncut = static_cast<int>(sc.entries.size());
    for (int e = 1; e <= W.mirncut; ++e) {
      W.mircutcol(e) = sc.entries[e - 1].first;
      W.mircutval(e) = sc.entries[e - 1].second;
    }
    W.mircutrhs = sc.rhs;
    const Arr<double> lo = point({0, sc.lo2}), up = point({1, sc.up2});
    EXPECT_EQ(mirstore(lo, up), sc.stored);
    const MipCutPool& P = mipcutpool();
    ASSERT_EQ(P.ncuts, sc.stored ? 1 : 0);
    if (sc.stored) {
      ASSERT_EQ(P.len(1), static_cast<int>(sc.kept.size()));
      for (int k = 0; k < P.len(1); ++k) {
        EXPECT_EQ(P.col(P.start(1) + k), sc.kept[k].first);
        EXPECT_DOUBLE_EQ(P.coef(P.start(1) + k), sc.kept[k].second);
      }
      EXPECT_NEAR(P.up(1), sc.up, 1e-15);
      EXPECT_LE(P.lo(1), -1e50);
      EXPECT_EQ(P.kind(1), 0);
    }
    miprelfree();
    miprelreset();
  }
}

// The fixed-charge rows: y binary, 0 <= x <= 60, x >= 15, x <= 60 y.
Model fixedcharge() {
  Model m;
  m.vars(1, 1, 0, 60);
  m.add({{2, 1}}, 15, kNone);
  m.add({{2, 1}, {1, -60}}, -kNone, 0);
  return m;
}

// The family is built only by a set-up that asks for it and has
// non-binary variables; a round never runs a family that was not built,
// whatever its option word says then.
TEST_F(CutsTest, FamilyRunsOnlyWhenBuilt) {
  const Arr<double> x = point({0.25, 15});
  for (int flowdo : {0, 1}) {
    SCOPED_TRACE(flowdo);
    Model m = fixedcharge();
    opt.flowdo = flowdo;
    m.setup();
    EXPECT_EQ(miprelstate().mirbuilt, flowdo != 0);
    opt.flowdo = 1;
    opt.implsdo = 0;
    CutRowBuffer rows;
    cutbufclear(rows);
    miprelcuts(2, rows, m.xlo, m.xup, x, m.lin, 1, 1);
    EXPECT_EQ(rows.rows > 0, flowdo != 0);
    miprelfree();
    miprelreset();
  }
  Model m;
  m.vars(3);
  m.add({{1, 1}, {2, 1}, {3, 1}}, -kNone, 2);
  m.setup();
  EXPECT_FALSE(miprelstate().mirbuilt);
  EXPECT_FALSE(mirwork().flowvar.allocated());
}

// tests/models/cuts_fixedcharge.tov: min x + 10 y has the relaxation bound
// 17.5 at y = 0.25; the root rounds of the cut family raise it to the
// optimum 25 (the cut 15 y >= 15).
TEST_F(CutsTest, RootRoundsCloseTheFixedChargeBound) {
  Model m = fixedcharge();
  m.setup();
  opt.lpsol = 8;
  opt.maxtime = 1e6;
  opt.prtimefreq = 1e30;
  runclock.printtimer = cputic(0);
  lpopen(1, 1);
  tovlpinitlp(0);
  Arr<double> c = point({10, 1});
  const int nz = m.start(3) - 1;  // the two model rows, objective row left out
  Arr<int> start(3);
  for (int i = 1; i <= 3; ++i) start(i) = m.start(i);
  lpload(0, 2, c, m.xlo, m.xup, 2, nz, m.rlo, m.rup, m.val, start, m.col);
  Arr<double> x(2), rc(2), duals(40);
  auto solve = [&] {
    LpStatus st = kLpFailed;
    double obj = 0;
    int dualflag = 0;
    lpsolvelp(0, x, rc, 100, st, obj, dualflag, duals, 1e51);
    EXPECT_EQ(st, kLpOptimal);
    return obj;
  };
  double bound = solve();
  EXPECT_NEAR(bound, 17.5, 1e-9);
  EXPECT_NEAR(x(1), 0.25, 1e-9);
  opt.implsdo = 0;  // the rounding cuts alone
  for (int round = 1; round <= 4 && bound < 25 - 1e-6; ++round) {
    CutRowBuffer rows;
    cutbufclear(rows);
    miprelcuts(2, rows, m.xlo, m.xup, x, m.lin, 1, round);
    ASSERT_GT(rows.rows, 0);
    for (int r = 1; r <= rows.rows; ++r) {
      EXPECT_EQ(rows.global(r), -1);  // root cuts hold in the whole tree
      EXPECT_NEAR(activity(rows, r, {1, 60}), activity(rows, r, {1, 15}), 1e-12);
      EXPECT_LE(activity(rows, r, {1, 15}), rows.upper(r) + 1e-9);
      EXPECT_GT(activity(rows, r, {x(1), x(2)}), rows.upper(r) + 0.01);
    }
    lpaddrows(0, rows.rows, rows.nonzeros, rows.lower, rows.upper, rows.val, rows.start, rows.col);
    const double next = solve();
    EXPECT_GT(next, bound + 1e-6);
    bound = next;
  }
  EXPECT_NEAR(bound, 25.0, 1e-6);
  lpclose();
}

}  // namespace
}  // namespace tov::cutstest
