// Set-packing index, conflict graph (edges, checkpoint, fixing propagation,
// probing records), implication store and clique cuts on small fixtures.
#include <gtest/gtest.h>

#include "cutsfixture.h"
#include "foundation/growable.h"
#include "relax/cuts/clique.h"
#include "relax/cuts/conflict.h"
#include "relax/cuts/cutpool.h"
#include "relax/cuts/implic.h"

namespace tov::cutstest {
namespace {

std::vector<int> rowlits(int g) {
  const GubRowIndex& U = gubrows();
  return std::vector<int>(U.rowlits.vec().begin() + (U.rowstart(g) - 1),
                          U.rowlits.vec().begin() + (U.rowstart(g + 1) - 1));
}

TEST_F(CutsTest, SetPackingLiteralsAndSharing) {
  Model m;
  m.vars(4);
  m.add({{1, 1}, {2, 1}, {3, 1}}, -kNone, 1);  // literals 1, 2, 3
  m.add({{1, 1}, {2, -1}}, -kNone, 0);         // 1 and nb + 2
  m.add({{1, 1}, {2, 1}}, 1, kNone);           // nb + 1 and nb + 2
  m.add({{3, 2}, {4, 1}}, -kNone, 2);          // a knapsack row: not indexed
  m.setup();
  ASSERT_EQ(miprelstate().numgub, 3);
  EXPECT_EQ(rowlits(1), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(rowlits(2), (std::vector<int>{1, 6}));
  EXPECT_EQ(rowlits(3), (std::vector<int>{5, 6}));
  EXPECT_TRUE(gubshare(2, 3));
  EXPECT_TRUE(gubshare(1, 6));
  EXPECT_TRUE(gubshare(1, 1));
  EXPECT_FALSE(gubshare(4, 4));  // in no set-packing row
  EXPECT_FALSE(gubshare(2, 6));
}

TEST_F(CutsTest, EdgesGrowAndTheCheckpointRestores) {
  Model m;
  m.vars(4);
  m.add({{1, 2}, {2, 1}}, -kNone, 2);
  m.setup();
  ConflictGraph& G = conflictgraph();
  G.nent = 998;  // entries 1..998 stand for earlier edges (all 0)
  cgaddedge(1, 2);
  EXPECT_EQ(G.maxent, 2000);
  EXPECT_EQ(G.nent, 1000);
  EXPECT_TRUE(cgisedge(1, 2));
  EXPECT_TRUE(cgisedge(2, 1));
  cgsave();
  cgaddedge(3, 4);
  EXPECT_TRUE(cgisedge(4, 3));
  cgrestore();
  EXPECT_FALSE(cgisedge(4, 3));
  EXPECT_TRUE(cgisedge(1, 2));
  EXPECT_EQ(G.nent, 1000);
  // The limit: one more edge fits at 499998 entries, the next is dropped.
  ASSERT_EQ(resizeint(G.target, kMaxGraphEntries), 0);
  ASSERT_EQ(resizeint(G.next, kMaxGraphEntries), 0);
  G.maxent = kMaxGraphEntries;
  G.nent = kMaxGraphEntries - 2;
  cgaddedge(5, 6);
  EXPECT_EQ(G.nent, kMaxGraphEntries);
  cgaddedge(7, 8);
  EXPECT_EQ(G.nent, kMaxGraphEntries);
  EXPECT_FALSE(cgisedge(7, 8));
}

// x1 + x2 + x3 <= 1 and the edge {x2 at 0, x4 at 1}: fixing x1 at 1 sets x2
// and x3 to 0 through the row and, one level further, x4 to 0 with the new
// edge {x1 at 1, x4 at 1}.
TEST_F(CutsTest, FixingPropagatesThroughRowsAndEdges) {
  Model m;
  m.vars(5);
  m.add({{1, 1}, {2, 1}, {3, 1}}, -kNone, 1);
  m.setup();
  const int nb = 5;
  cgaddedge(nb + 2, 4);
  Arr<double> lo(5, 0.0), up(5, 1.0);
  int changed = 0;
  cgfixbool(1, true, false, lo, up, changed);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(up(2), 0);
  EXPECT_EQ(up(3), 0);
  EXPECT_EQ(up(4), 1);  // not without the second level
  EXPECT_EQ(up(1), 1);  // the fixed binary's own bounds are the caller's
  up.fill(1.0);
  cgfixvar(1, 1, true, lo, up, changed);
  EXPECT_EQ(up(4), 0);
  EXPECT_TRUE(cgisedge(1, 4));
  // Everything already fixed: nothing moves.
  cgfixvar(1, 1, true, lo, up, changed);
  EXPECT_EQ(changed, 0);
  // A conflict partner already at 1: the box is empty and that is reported.
  up.fill(1.0);
  lo(3) = 1;
  cgfixbool(1, true, false, lo, up, changed);
  EXPECT_EQ(changed, -1);
}

TEST_F(CutsTest, ProbingRecordsConflictsBeyondTheTolerance) {
  Model m;
  m.vars(3);
  m.add({{1, 2}, {2, 1}}, -kNone, 2);
  m.setup();
  Arr<double> lo(3, 0.0), up(3, 1.0), lo0 = lo, up0 = up, lo1 = lo, up1 = up;
  up1(2) = 0;      // x1 = 1 forces x2 = 0
  lo0(3) = 0.01;   // a move of exactly 0.01 is no finding
  cgaddprobe(1, 3, lo, up, lo0, up0, lo1, up1);
  EXPECT_TRUE(cgisedge(2, 1));
  EXPECT_EQ(conflictgraph().nent, 2);
  miprelstate().implmark1(2) = 1;  // a bound the implications already gave
  cgaddedge(3, 3);
  const int before = conflictgraph().nent;
  cgaddprobe(1, 3, lo, up, lo0, up0, lo1, up1);
  EXPECT_EQ(conflictgraph().nent, before);
}

// An introduced binary may still carry infinite bounds at a node: its probe
// boxes at [0, 1] force no value, and only a move inside [0, 1] does.
TEST_F(CutsTest, ProbingMeasuresBinariesWithinZeroOne) {
  Model m;
  m.vars(3);
  m.add({{1, 2}, {2, 1}}, -kNone, 2);
  m.setup();
  Arr<double> lo(3, 0.0), up(3, 1.0);
  lo(2) = -1e51;
  up(2) = 1e51;
  Arr<double> lo0(3, 0.0), up0(3, 1.0), lo1 = lo0, up1 = up0;
  const int before = conflictgraph().nent;
  cgaddprobe(1, 3, lo, up, lo0, up0, lo1, up1);
  EXPECT_EQ(conflictgraph().nent, before);
  up1(2) = 0;  // x1 = 1 forces x2 = 0
  cgaddprobe(1, 3, lo, up, lo0, up0, lo1, up1);
  EXPECT_TRUE(cgisedge(2, 1));
  const int nb = miprelstate().numbins;
  EXPECT_FALSE(cgisedge(nb + 2, nb + 1));  // x1 = 0 forces nothing on x2
  EXPECT_FALSE(cgisedge(2, nb + 1));
}

// Rows of two entries with one binary: x - 10y <= 0 over x in [0, 20] gives
// y = 0 => x <= 0 and y = 1 => x <= 10; an equality gives four; the cut at a
// violating point.
TEST_F(CutsTest, ImplicationsFromTwoEntryRowsAndTheirCuts) {
  Model m;
  m.vars(2, 2, 0, 20);
  m.add({{3, 1}, {1, -10}}, -kNone, 0);  // x3 <= 10 y1
  m.add({{4, 1}, {2, 5}}, 8, 8);         // x4 = 8 - 5 y2
  m.setup();
  const ImplicationStore& S = implstore();
  ASSERT_EQ(S.nimpl, 2 + 4);
  Arr<double> lo(4, 0.0), up(4, 20.0);
  up(1) = up(2) = 1;
  int changed = 0;
  implfix0(1, lo, up, changed);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(up(3), 0);
  implfix1(2, lo, up, changed);
  EXPECT_EQ(lo(4), 3);
  EXPECT_EQ(up(4), 3);
  // Duplicates within 0.01 are not stored; 0.01 apart is a new one.
  impladd(1, 3, 0.005, false, false);
  EXPECT_EQ(S.nimpl, 6);
  impladd(1, 3, 0.01, false, false);
  EXPECT_EQ(S.nimpl, 7);
  // Checkpoint: the set-up's implications survive a restore.
  implrestore();
  EXPECT_EQ(S.nimpl, 6);
  // Cut at y1 = 0, x3 = 5: x3 - 20 y1 <= 0 (from y1 = 0 => x3 <= 0).
  Arr<double> x(4, 0.0), nlo(4, 0.0), nup(4, 20.0);
  nup(1) = nup(2) = 1;
  x(3) = 5;
  x(4) = 8 - 5 * 0.5;
  x(2) = 0.5;
  implcuts(x, nlo, nup);
  const MipCutPool& P = mipcutpool();
  bool found = false;
  for (int k = 1; k <= P.ncuts; ++k)
    if (P.col(P.start(k)) == 3 && P.col(P.start(k) + 1) == 1) {
      found = true;
      EXPECT_DOUBLE_EQ(P.coef(P.start(k) + 1), -20.0);
      EXPECT_DOUBLE_EQ(P.up(k), 0.0);
      EXPECT_EQ(P.kind(k), 0);
    }
  EXPECT_TRUE(found);
}

TEST_F(CutsTest, ImplicationStoreStopsAtItsProbingLimit) {
  Model m;
  m.vars(1, 1, 0, 1e6);
  m.add({{1, 1}, {2, 0}}, -kNone, 1);
  m.setup();
  ImplicationStore& S = implstore();
  for (int k = 1; S.nimpl < kMaxImplications - 1; ++k) impladd(1, 2, k, true, false);
  impladd(1, 2, -1, true, false);
  EXPECT_EQ(S.nimpl, kMaxImplications);
  impladd(1, 2, -2, true, false);
  EXPECT_EQ(S.nimpl, kMaxImplications);
}

// Three binaries at 0.5 with three pairwise conflicts at the checkpoint:
// one clique cut x1 + x2 + x3 <= 1, and the graph comes back unchanged.
TEST_F(CutsTest, CliqueOfThreeConflicts) {
  Model m;
  m.vars(3);
  m.add({{1, 2}, {2, 2}}, -kNone, 3);
  m.setup();
  cgaddedge(1, 2);
  cgaddedge(1, 3);
  cgaddedge(2, 3);
  cgsave();
  const ConflictGraph& G = conflictgraph();
  const std::vector<int> heads = G.head.vec();
  Arr<double> x(3, 0.5);
  cliquecuts(x, m.lin);
  const MipCutPool& P = mipcutpool();
  ASSERT_EQ(P.ncuts, 1);
  EXPECT_EQ(P.len(1), 3);
  EXPECT_DOUBLE_EQ(P.up(1), 1.0);
  EXPECT_EQ(G.head.vec(), heads);
  EXPECT_EQ(G.nent, 6);
}

// The same cut from a set-packing row through the temporary edges, and a
// clique with a complemented literal: x1 - x2 <= 0.
TEST_F(CutsTest, CliquesFromRowsAndComplements) {
  Model m;
  m.vars(4);
  m.add({{1, 1}, {2, 1}, {3, 1}}, -kNone, 1);
  m.setup();
  cgaddedge(4, 4 + 4);  // some unrelated edge, so the graph is not empty
  Arr<double> x(4, 0.5);
  x(4) = 0;
  cliquecuts(x, m.lin);
  const MipCutPool& P = mipcutpool();
  ASSERT_GE(P.ncuts, 1);
  EXPECT_DOUBLE_EQ(P.up(1), 1.0);
  EXPECT_EQ(P.len(1), 3);
  miprelfree();
  miprelreset();

  Model c;
  c.vars(2);
  c.add({{1, 2}, {2, 1}}, -kNone, 2);
  c.setup();
  cgaddedge(1, 2 + 2);  // x1 = 1 and x2 = 0 cannot both hold
  cgsave();
  Arr<double> y(2, 0.0);
  y(1) = 0.7;
  y(2) = 0.2;
  cliquecuts(y, c.lin);
  ASSERT_EQ(P.ncuts, 1);
  std::vector<double> coef(2, 0.0);
  for (int k = P.start(1); k < P.start(2); ++k) coef[P.col(k) - 1] += P.coef(k);
  EXPECT_EQ(coef, (std::vector<double>{1, -1}));
  EXPECT_DOUBLE_EQ(P.up(1), 0.0);
}

// Conflicts of x2 with x1 at one and with x1 at zero make a clique with
// both literals of x1: the cut holds each variable once, x2 <= 0.
TEST_F(CutsTest, CliqueWithBothLiteralsOfABinary) {
  Model m;
  m.vars(2);
  m.add({{1, 2}, {2, 1}}, -kNone, 2);
  m.setup();
  cgaddedge(1, 2);
  cgaddedge(2, 2 + 1);
  cgaddedge(1, 2 + 1);
  cgsave();
  Arr<double> x(2);
  x(1) = 0.5;
  x(2) = 0.6;
  cliquecuts(x, m.lin);
  const MipCutPool& P = mipcutpool();
  ASSERT_EQ(P.ncuts, 1);
  ASSERT_EQ(P.len(1), 2);
  EXPECT_NE(P.col(1), P.col(2));
  std::vector<double> coef(2, 0.0);
  for (int k = P.start(1); k < P.start(2); ++k) coef[P.col(k) - 1] = P.coef(k);
  EXPECT_EQ(coef, (std::vector<double>{0, 1}));
  EXPECT_DOUBLE_EQ(P.up(1), 0.0);
}

// Pairwise packing rows and an empty conflict graph (probing records no
// pair that such a row fixes): the rows alone give the clique of the three.
TEST_F(CutsTest, CliqueOfPackingRowsWithAnEmptyGraph) {
  Model m;
  m.vars(3);
  m.add({{1, 1}, {2, 1}}, -kNone, 1);
  m.add({{1, 1}, {3, 1}}, -kNone, 1);
  m.add({{2, 1}, {3, 1}}, -kNone, 1);
  m.setup();
  ASSERT_EQ(conflictgraph().nent, 0);
  Arr<double> x(3, 0.5);
  cliquecuts(x, m.lin);
  const MipCutPool& P = mipcutpool();
  ASSERT_EQ(P.ncuts, 1);
  EXPECT_EQ(P.len(1), 3);
  EXPECT_DOUBLE_EQ(P.up(1), 1.0);
  EXPECT_EQ(conflictgraph().nent, 0);  // the rows' edges were temporary
}

TEST_F(CutsTest, NoCliqueAtAnIntegralPoint) {
  Model m;
  m.vars(3);
  m.add({{1, 1}, {2, 1}, {3, 1}}, -kNone, 1);
  m.setup();
  cgaddedge(1, 2);
  cgsave();
  Arr<double> x(3, 0.0);
  x(1) = 1;
  cliquecuts(x, m.lin);
  EXPECT_EQ(mipcutpool().ncuts, 0);
}

}  // namespace
}  // namespace tov::cutstest
