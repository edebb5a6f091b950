// Knapsack rows in integral, tightened form, the dynamic program, and the
// lifted knapsack cover cuts on worked rows.
#include <gtest/gtest.h>

#include <random>

#include "cutsfixture.h"
#include "relax/cuts/cutpool.h"
#include "relax/cuts/gubcover.h"
#include "relax/cuts/knapsack.h"

namespace tov::cutstest {
namespace {

std::vector<std::int64_t> weights(int k) {
  const KnapsackRows& K = knaprowsdata();
  std::vector<std::int64_t> w;
  for (int e = K.kstart(k); e < K.kstart(k + 1); ++e) w.push_back(K.kcoef(e));
  return w;
}

TEST_F(CutsTest, KnapsackRowsAreIntegralAndTight) {
  Model m;
  m.vars(3);
  m.add({{1, 3}, {2, 2}, {3, 4}}, 5, kNone);                 // class H: complemented
  m.add({{1, 0.5}, {2, 1.25}, {3, 1.25}}, -kNone, 2);        // scaled, divided, tightened
  m.add({{1, 5}, {2, 3}, {3, 2}}, -kNone, 6);                // tightened once
  m.add({{1, 5}, {2, 3}, {3, 2}}, 1, 6);                     // range: upper side first
  m.add({{1, 1e12}, {2, 3}, {3, 2}}, -kNone, 4);             // beyond the safe size
  m.add({{1, 2}, {2, 1}}, -kNone, 5);                        // always holds
  m.setup();
  const KnapsackRows& K = knaprowsdata();
  ASSERT_EQ(miprelstate().knapcount, 7);
  // 3(1-x1) + 2(1-x2) + 4(1-x3) <= 4
  EXPECT_EQ(K.klit(K.kstart(1)), 3 + 1);
  EXPECT_EQ(weights(1), (std::vector<std::int64_t>{3, 2, 4}));
  EXPECT_EQ(K.krhs(1), 4);
  EXPECT_EQ(weights(2), (std::vector<std::int64_t>{1, 2, 2}));
  EXPECT_EQ(K.krhs(2), 3);
  EXPECT_EQ(weights(3), (std::vector<std::int64_t>{4, 3, 2}));
  EXPECT_EQ(K.krhs(3), 5);
  EXPECT_EQ(weights(4), weights(3));
  // Lower side: 5(1-x1) + 3(1-x2) + 2(1-x3) <= 9, which tightens to "at
  // most two complements" with unit weights and then takes no part.
  EXPECT_EQ(K.klit(K.kstart(5)), 3 + 1);
  EXPECT_NE(K.kactive(4), 0);
  EXPECT_EQ(K.kactive(5), 0);
  EXPECT_EQ(K.kactive(6), 0);
  EXPECT_EQ(K.kactive(7), 0);
}

TEST(KnapsackDp, StatesAndCapacityQuery) {
  KnapsackDp& D = knapdp();
  D.dpmin.assign(10000);
  D.dpwork.assign(10000);
  knapdpreset();
  ASSERT_EQ(knapdpadd(2, 3), 0);
  EXPECT_EQ(D.dpmin(1), 3);
  EXPECT_EQ(D.dpmin(2), 3);
  ASSERT_EQ(knapdpadd(1, 2), 0);
  EXPECT_EQ(D.dpcount, 3);
  EXPECT_EQ(D.dpmin(1), 2);
  EXPECT_EQ(D.dpmin(2), 3);
  EXPECT_EQ(D.dpmin(3), 5);
  EXPECT_EQ(knapdpbest(4), 2);
  EXPECT_EQ(knapdpbest(-1), 0);
  EXPECT_EQ(knapdpbest(100), 3);
  D.dpcount = 9998;
  EXPECT_EQ(knapdpadd(1, 1), -1);  // would pass the table
  EXPECT_EQ(D.dpcount, 9998);
  D.dpmin.release();
  D.dpwork.release();
  D.dpcount = 0;
}

struct CoverCase {
  std::vector<double> w;
  double cap;
  std::vector<double> x;
  std::vector<double> cut;  // coefficients on x1.., then the right-hand side
};

// Worked rows: the cut found at the point, over the variables.
TEST_F(CutsTest, KnapsackCoverCutsOnWorkedRows) {
  const std::vector<CoverCase> cases = {
      {{5, 5, 5, 8}, 10, {0.8, 0.8, 0.8, 0}, {1, 1, 1, 2, 2}},
      {{5, 5, 5, 8}, 10, {0.2, 0.1, 0.1, 1}, {1, 1, 1, 2, 2}},
      {{4, 4, 3}, 7, {0.9, 0.8, 0.5}, {1, 1, 0, 1}},
      {{2, 3, 5}, 7, {1, 1, 0.4}, {0, 1, 1, 1}},
      {{-4, 4, 3}, 3, {0.1, 0.8, 0.5}, {-1, 1, 0, 0}},  // complemented literal
  };
  for (const CoverCase& c : cases) {
    Model m;
    const int n = static_cast<int>(c.w.size());
    m.vars(n);
    std::vector<std::pair<int, double>> row;
    for (int j = 0; j < n; ++j) row.push_back({j + 1, c.w[j]});
    m.add(row, -kNone, c.cap);
    m.setup();
    Arr<double> x(n);
    for (int j = 1; j <= n; ++j) x(j) = c.x[j - 1];
    knapcuts(x);
    const MipCutPool& P = mipcutpool();
    ASSERT_EQ(P.ncuts, 1) << c.cap;
    std::vector<double> got(n + 1, 0.0);
    for (int k = P.start(1); k < P.start(2); ++k) got[P.col(k) - 1] += P.coef(k);
    got[n] = P.up(1);
    EXPECT_EQ(got, c.cut) << c.cap;
    EXPECT_EQ(P.kind(1), -1);
    miprelfree();
    miprelreset();
  }
}

TEST_F(CutsTest, KnapsackRowsWithoutFractionOrViolationGiveNoCut) {
  Model m;
  m.vars(4);
  m.add({{1, 5}, {2, 5}, {3, 5}, {4, 8}}, -kNone, 10);
  m.setup();
  for (const std::vector<double>& p :
       {std::vector<double>{1, 1, 0, 0}, std::vector<double>{0.5, 0.5, 0, 0},
        std::vector<double>{1e-7, 1, 0.9999995, 0}}) {
    Arr<double> x(4);
    for (int j = 1; j <= 4; ++j) x(j) = p[j - 1];
    knapcuts(x);
    EXPECT_EQ(mipcutpool().ncuts, 0);
  }
}

}  // namespace
}  // namespace tov::cutstest

namespace tov::cutstest {
namespace {

// GUB covers on worked rows with the set-packing row x1 + x2 <= 1. The first
// row's entries are both complements of the set-packing literals: the slack
// s = 1 - x1 - x2 takes the first position and the cut s <= 0 comes back as
// -x1 - x2 <= -1. In the second, x1 lies in the set-packing row and the
// complement of x2 does: x1 gets the slack's weight plus its own and is
// excluded, x1 <= 0.
TEST_F(CutsTest, GubCoverCutsOnWorkedRows) {
  struct Case {
    std::vector<double> w;
    double cap;
    std::vector<double> x, cut;
  };
  const std::vector<Case> cases = {
      {{-5, -3}, -2, {0.3, 0.5}, {-1, -1, -1}},
      {{4, -3}, 3, {0.5, 0.5}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    Model m;
    m.vars(2);
    m.add({{1, 1}, {2, 1}}, -kNone, 1);
    m.add({{1, c.w[0]}, {2, c.w[1]}}, -kNone, c.cap);
    m.setup();
    Arr<double> x(2);
    x(1) = c.x[0];
    x(2) = c.x[1];
    gubcovcuts(x);
    const MipCutPool& P = mipcutpool();
    ASSERT_EQ(P.ncuts, 1) << c.cap;
    std::vector<double> got(3, 0.0);
    for (int k = P.start(1); k < P.start(2); ++k) got[P.col(k) - 1] += P.coef(k);
    got[2] = P.up(1);
    EXPECT_EQ(got, c.cut) << c.cap;
    miprelfree();
    miprelreset();
  }
}

TEST(GubLifting, MergeOfMinWeightTables) {
  // single-entry tables of weights 3 and 4 give 3, 7
  std::vector<std::int64_t> a = {0, 3, kDpEnd}, b = {0, 4, kDpEnd}, d(4, 0);
  dpminmerge(d.data(), a.data(), b.data(), 1, 1);
  EXPECT_EQ(d[1], 3);
  EXPECT_EQ(d[2], 7);
  EXPECT_EQ(d[3], kDpEnd);
  // an empty table leaves the other one as it is
  std::vector<std::int64_t> e = {0, kDpEnd}, f(3, 0);
  dpminmerge(f.data(), a.data(), e.data(), 1, 0);
  EXPECT_EQ(f[1], 3);
  EXPECT_EQ(f[2], kDpEnd);
}

// A min-weight table of random entries: nondecreasing weights, as the
// group tables and the dynamic program keep them.
LiftTable randomtable(std::mt19937& r, int len) {
  LiftTable t(len + 2, kDpEnd);
  std::int64_t w = 0;
  for (int k = 1; k <= len; ++k) t[k] = w += std::uniform_int_distribution<int>(0, 9)(r);
  return t;
}

// Enters a lifted entry (coefficient alpha, weight w) into a group table.
void enter(LiftTable& t, int& len, int alpha, std::int64_t w) {
  if (static_cast<int>(t.size()) < alpha + 2) t.resize(alpha + 2, kDpEnd);
  if (alpha > len) {
    for (int k = len + 1; k <= alpha + 1; ++k) t[k] = kDpEnd;
    len = alpha;
  }
  t[alpha] = std::min(t[alpha], w);
  for (int k = 1; k < alpha; ++k) t[k] = std::min(t[k], t[alpha]);
}

// Lifting passes as the separation runs them: the groups in increasing
// order (some skipped, some with several entries), each entry entered into
// its group table after its lifting table is read, then the entries outside
// the groups, each growing the dynamic program. Every table the cache gives
// must equal the one merged from scratch.
TEST(GubLifting, CachedTablesEqualTheMergeFromScratch) {
  std::mt19937 r(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); };
  for (int trial = 0; trial < 60; ++trial) {
    const int ngroups = trial % 6;
    std::vector<LiftTable> groups(ngroups + 2);
    std::vector<int> lens(ngroups + 2, 0);
    for (int g = 1; g <= ngroups; ++g) {
      lens[g] = pick(0, 4);  // an empty table too
      groups[g] = randomtable(r, lens[g]);
    }
    int dplen = pick(0, 5);
    LiftTable dp = randomtable(r, dplen);
    GubLiftTables cache;
    for (int pass = 0; pass < 3; ++pass) {
      cache.begin();
      auto check = [&](int g) {
        LiftTable want;
        int wantlen = 0;
        ASSERT_TRUE(gubliftplain(groups, lens, ngroups, dp.data(), dplen, g, 200000, want,
                                 wantlen));
        ASSERT_TRUE(cache.make(groups, lens, ngroups, dp.data(), dplen, g, 200000));
        ASSERT_EQ(cache.length(), wantlen) << "trial " << trial << " group " << g;
        for (int k = 1; k <= wantlen + 1; ++k)
          ASSERT_EQ(cache.table()[k], want[k]) << "trial " << trial << " group " << g << " k " << k;
      };
      for (int g = 1; g <= ngroups; ++g) {
        if (pick(0, 3) == 0) continue;
        for (int e = pick(1, 3); e > 0; --e) {
          check(g);
          enter(groups[g], lens[g], pick(1, 3), pick(0, 20));
        }
      }
      for (int e = pick(0, 3); e > 0; --e) {
        check(0);
        // an outside entry joins the dynamic program
        const int v = pick(1, 3);
        LiftTable grown(dplen + v + 2, kDpEnd);
        const std::int64_t w = pick(0, 20);
        for (int k = 1; k <= dplen + v; ++k) {
          const std::int64_t with = w + (k - v <= 0 ? 0 : dp[k - v]);
          grown[k] = k <= dplen ? std::min(dp[k], with) : with;
        }
        dp = grown;
        dplen += v;
      }
    }
  }
}

TEST(GubLifting, ATableBeyondItsRoomIsRefused) {
  std::vector<LiftTable> groups = {{}, {0, 1, 2, kDpEnd}, {0, 3, 4, kDpEnd}};
  std::vector<int> lens = {0, 2, 2};
  LiftTable dp = {0, 5, kDpEnd};
  GubLiftTables cache;
  cache.begin();
  // group 1's table leaves group 1 out: 1 + 2 entries need room for 4
  EXPECT_FALSE(cache.make(groups, lens, 2, dp.data(), 1, 1, 4));
  EXPECT_TRUE(cache.make(groups, lens, 2, dp.data(), 1, 1, 5));
  EXPECT_EQ(cache.length(), 3);
  EXPECT_FALSE(cache.make(groups, lens, 2, dp.data(), 1, 0, 6));  // all groups: 5 entries
}

}  // namespace
}  // namespace tov::cutstest
