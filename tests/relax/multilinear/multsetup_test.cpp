// The set-up of the multilinear relaxation: which rows make groups, the
// group records, the merge of repeated groups, single-term groups of nested
// products, the relations handed to bound tightening and the release.
#include <gtest/gtest.h>

#include <string>

#include "local/baserel.h"
#include "multfixture.h"
#include "relax/multilinear/multmodule.h"
#include "relax/multilinear/multstats.h"

namespace tov::multtest {
namespace {

const MultGroup& G(int g) { return multgroup(g); }

struct ShapeCase {
  const char* name;
  std::vector<std::vector<int>> products;  // over x1..x6
  int groups;
  int nvars1, nterms1, maxdeg1;  // of the first group
};

TEST(MultSetup, RowShapesMakeTheirGroups) {
  const ShapeCase cases[] = {
      {"xy alone", {{1, 2}}, 0, 0, 0, 0},
      {"xyz alone", {{1, 2, 3}}, 1, 3, 1, 3},
      {"chain xy + yz", {{1, 2}, {2, 3}}, 0, 0, 0, 0},
      {"disjoint xyz + uvw", {{1, 2, 3}, {4, 5, 6}}, 2, 3, 1, 3},
      {"disjoint xyz + uv", {{1, 2, 3}, {4, 5}}, 1, 3, 1, 3},
      {"four trilinears", {{1, 2, 3}, {2, 3, 4}, {1, 3, 4}, {1, 2, 4}}, 1, 4, 4, 3},
      {"triangle of bilinears", {{1, 2}, {2, 3}, {1, 3}}, 1, 3, 3, 2},
  };
  for (const ShapeCase& c : cases) {
    Model m(6);
    std::vector<std::pair<int, double>> r;
    for (const auto& f : c.products) r.push_back({m.product(f), 1.0});
    m.times(5, 6);  // a second bilinear term in every model
    m.row(r, -kOpen, 3);
    m.row({{1, 1.0}}, -kOpen, kOpen);  // objective
    m.setup();
    EXPECT_EQ(m.r1, c.groups) << c.name;
    EXPECT_EQ(multmodule().multgroups, c.groups) << c.name;
    if (c.groups == 0) continue;
    EXPECT_EQ(G(1).nvars, c.nvars1) << c.name;
    EXPECT_EQ(G(1).nterms, c.nterms1) << c.name;
    EXPECT_EQ(G(1).maxdeg, c.maxdeg1) << c.name;
    EXPECT_EQ(G(1).side, 1) << c.name;
  }
}

TEST(MultSetup, RecordOfAGroupListsItsTermsByPosition) {
  Model m(4);
  const int w1 = m.product({1, 2, 3}), w2 = m.product({2, 3, 4});
  m.row({{w1, 2.0}, {w2, -1.0}, {4, 1.0}}, 1, kOpen);
  m.row({{1, 1.0}}, -kOpen, kOpen);
  m.setup();
  ASSERT_EQ(m.r1, 1);
  const MultGroup& g = G(1);
  EXPECT_EQ(g.skip, 0);
  EXPECT_EQ(g.side, 2);  // bounded below only: relaxed from above
  ASSERT_EQ(g.nvars, 4);
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(g.vars(j), j);
  ASSERT_EQ(g.nterms, 2);
  EXPECT_EQ(g.nentries, 6);
  EXPECT_EQ(probdata().aggcol(g.termentry(1)), w1);
  EXPECT_EQ(probdata().aggcol(g.termentry(2)), w2);
  EXPECT_EQ(g.starts(1), 1);
  EXPECT_EQ(g.starts(2), 4);
  EXPECT_EQ(g.starts(3), 7);
  const int pos[] = {1, 2, 3, 2, 3, 4};
  for (int q = 1; q <= 6; ++q) EXPECT_EQ(g.positions(q), pos[q - 1]) << q;
  EXPECT_EQ(g.termmerge(1), 0);
  EXPECT_EQ(g.termmerge(2), 0);
  EXPECT_EQ(g.coef(1), 1.0);
  EXPECT_EQ(m.n1, 6);  // 4 variables + 2 product columns
}

// Repeats of a group: the first record stays, its side widened when the
// repeat's coefficients and sense ask for the other side.
TEST(MultSetup, RepeatedGroupsMergeIntoTheFirstRecord) {
  struct Case {
    double a2;
    double lo2, up2;
    int side;
  };
  const Case cases[] = {
      {-4, -kOpen, 5, 3},  // negative ratio, same sense: both sides
      {3, -kOpen, 5, 1},   // positive ratio, same sense: unchanged
      {3, 0, kOpen, 3},    // positive ratio, other sense
      {-1, 0, kOpen, 1},   // negative ratio, other sense: the same side
  };
  for (const Case& c : cases) {
    Model m(3);
    const int w = m.product({1, 2, 3});
    m.row({{w, 2.0}, {1, 1.0}}, -kOpen, 1);
    m.row({{w, c.a2}, {2, 1.0}}, c.lo2, c.up2);
    m.row({{3, 1.0}}, -kOpen, kOpen);
    m.setup();
    ASSERT_EQ(m.r1, 1) << c.a2;
    EXPECT_EQ(G(1).side, c.side) << c.a2;
  }
}

TEST(MultSetup, ObjectiveRowGroupsRelaxFromBelow) {
  Model m(3);
  const int w = m.product({1, 2, 3});
  m.row({{w, -1.0}}, 0, 0);  // the objective row, whatever its bounds
  m.setup();
  ASSERT_EQ(m.r1, 1);
  EXPECT_EQ(G(1).side, 1);
}

TEST(MultSetup, NestedProductGetsASingleTermGroup) {
  Model m(3);
  const int w = m.product({1, 3, 2});
  const int s = m.square(w);
  m.times(1, 2);
  m.row({{s, 1.0}, {1, 1.0}}, -kOpen, 4);
  m.row({{1, 1.0}}, -kOpen, kOpen);
  m.setup();
  ASSERT_EQ(m.r1, 1);
  EXPECT_EQ(multmodule().multfirstsingle, 1);
  const MultGroup& g = G(1);
  EXPECT_EQ(g.nterms, 0);
  EXPECT_EQ(g.maxdeg, 3);
  ASSERT_EQ(g.nvars, 4);
  EXPECT_EQ(g.vars(1), 1);  // factors ascending, then the product
  EXPECT_EQ(g.vars(2), 2);
  EXPECT_EQ(g.vars(3), 3);
  EXPECT_EQ(g.vars(4), w);
  EXPECT_EQ(g.coef(1), 1.0);
}

TEST(MultSetup, NestedProductHeldByAOneTermRowGroupWidensIt) {
  Model m(3);
  const int w = m.product({1, 2, 3});
  const int s = m.square(w);
  m.row({{w, 1.0}, {1, 1.0}}, -kOpen, 4);
  m.row({{s, 1.0}, {2, 1.0}}, -kOpen, 4);
  m.row({{1, 1.0}}, -kOpen, kOpen);
  m.setup();
  ASSERT_EQ(m.r1, 1);
  EXPECT_EQ(G(1).nterms, 1);
  EXPECT_EQ(G(1).side, 3);
}

// Equal products held by different product variables are related through
// the ratio of the constants the expansion folded out. Only a fixed factor
// folds: with a narrow one (1e-9 wide) the products differ and no ratio
// relates them.
TEST(MultSetup, EqualProductsAreRelatedByTheRatioOfTheirConstants) {
  struct Case {
    double fixed;  // lower bound of the fourth factor of the second product
    double width;  // its box's width
    int relations;
    double ratio;
  };
  const Case cases[] = {{3, 0, 1, 1.0 / 3}, {1, 0, 1, 1.0}, {-2, 0, 1, -0.5}, {0, 0, 0, 0},
                        {3, 1e-9, 0, 0},   {-1e-9, 2e-9, 0, 0}};
  for (const Case& c : cases) {
    Model m(4);
    m.lo[3] = c.fixed;
    m.up[3] = c.fixed + c.width;
    const int w1 = m.product({1, 2, 3});
    const int w2 = m.product({4, 1, 2, 3});  // = fixed * x1 x2 x3
    m.row({{w1, 1.0}, {1, 1.0}}, -kOpen, 4);
    m.row({{w2, 1.0}, {2, 1.0}}, -kOpen, 4);
    m.row({{1, 1.0}}, -kOpen, kOpen);
    m.setup();
    const ProblemData& pd = probdata();
    ASSERT_EQ(pd.idrelcount, c.relations) << c.fixed << " + " << c.width;
    if (c.relations == 0) continue;
    EXPECT_EQ(pd.idrely(1), w1);
    EXPECT_EQ(pd.idrelx(1), w2);
    EXPECT_DOUBLE_EQ(pd.idrelratio(1), c.ratio) << c.fixed;
    EXPECT_EQ(pd.idrelconst(1), 0.0);
  }
}

TEST(MultSetup, ThreeEqualProductsRelateTheFirstToEachLaterOne) {
  Model m(3);
  const int w1 = m.product({1, 2, 3}), w2 = m.product({3, 1, 2}), w3 = m.product({2, 3, 1});
  m.row({{w1, 1.0}}, -kOpen, 4);
  m.row({{w2, 1.0}}, -kOpen, 4);
  m.row({{w3, 1.0}}, -kOpen, 4);
  m.row({{1, 1.0}}, -kOpen, kOpen);
  m.setup();
  const ProblemData& pd = probdata();
  ASSERT_EQ(pd.idrelcount, 2);
  EXPECT_EQ(pd.idrely(1), w1);
  EXPECT_EQ(pd.idrelx(1), w2);
  EXPECT_EQ(pd.idrely(2), w1);
  EXPECT_EQ(pd.idrelx(2), w3);
}

// The record array keeps row groups whole, later records as single-term
// groups, and new records empty.
TEST(MultGrow, KeepsRowGroupsWholeAndSingleTermGroupsShort) {
  std::vector<MultGroup>& a = multmodule().groups;
  a.assign(3, MultGroup());
  for (int g = 1; g <= 3; ++g) {
    MultGroup& G = a[g - 1];
    G.skip = g == 2;
    G.nvars = 3;
    G.nterms = 2;
    G.nentries = 4;
    G.side = g;
    G.maxdeg = 2;
    G.vars.assign(3, 1, 10 * g);
    G.termentry.assign(2, 1, g);
    G.starts.assign(3, 1, 1);
    G.positions.assign(4, 1, 2);
    G.termmerge.assign(2, 1, 0);
    if (g == 1) G.rowpos.assign(3, 1, 7);
    G.coef.assign(2, 1, 0.5 * g);
  }
  ASSERT_EQ(multgrow(1, 3, 5), 0);
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0].nterms, 2);
  EXPECT_TRUE(a[0].rowpos.allocated());
  EXPECT_EQ(a[0].positions(4), 2);
  EXPECT_EQ(a[1].skip, 1);
  EXPECT_EQ(a[1].nterms, 0);
  EXPECT_EQ(a[1].nentries, 0);
  EXPECT_EQ(a[1].vars(3), 20);
  EXPECT_EQ(a[2].side, 3);
  ASSERT_EQ(a[2].coef.extent(), 1);
  EXPECT_EQ(a[2].coef(1), 1.5);
  EXPECT_FALSE(a[2].termentry.allocated());
  EXPECT_EQ(a[4].nvars, 0);
  EXPECT_FALSE(a[4].vars.allocated());
  ASSERT_EQ(multgrow(1, 5, 2), 0);
  EXPECT_EQ(a.size(), 2u);
  ASSERT_EQ(multgrow(1, 2, 0), 0);
  EXPECT_TRUE(a.empty());
}

TEST(MultSetup, ReleaseZeroesTheCountsAndUnhooksTheRound) {
  Model m(3);
  const int w = m.product({1, 2, 3});
  m.row({{w, 1.0}}, -kOpen, 4);
  m.row({{1, 1.0}}, -kOpen, kOpen);
  m.setup();
  ASSERT_EQ(multmodule().multgroups, 1);
  EXPECT_NE(roundfamilies().multcuts, nullptr);
  multcutcount.cuts = 5;
  multrelfree();
  EXPECT_EQ(multmodule().multgroups, 0);
  EXPECT_TRUE(multmodule().groups.empty());
  EXPECT_EQ(multcutcount.cuts, 0);
  EXPECT_EQ(multcutcount.seconds, 0.0);
  EXPECT_EQ(roundfamilies().multcuts, nullptr);
}

}  // namespace
}  // namespace tov::multtest
