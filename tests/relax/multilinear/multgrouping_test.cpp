// The grouping of a row's products, tested by its properties: blocks of
// small product sets, and on random rows groups that are sets of the row's
// products, bounded in size, counted in the coverage, and the same on
// every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <vector>

#include "relax/multilinear/grouping.h"

namespace tov {
namespace {

struct Products {
  Arr<int> start, vars;
  int T = 0;
  explicit Products(const std::vector<std::vector<int>>& p) {
    T = static_cast<int>(p.size());
    int e = 0;
    for (const auto& q : p) e += static_cast<int>(q.size());
    start.assign(T + 1);
    vars.assign(std::max(e, 1));
    start(1) = 1;
    e = 0;
    for (int j = 1; j <= T; ++j) {
      for (int v : p[j - 1]) vars(++e) = v;
      start(j + 1) = e + 1;
    }
  }
};

TEST(MultBlocks, BlocksOfSmallProductSets) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> prods;
    std::vector<int> blockof, blocksize, vars;
  };
  const Case cases[] = {
      {"two triples sharing x3", {{1, 2, 3}, {3, 4, 5}}, {2, 1}, {3, 3}, {3, 4, 5, 1, 2, 3}},
      {"triangle of pairs", {{1, 2}, {2, 3}, {3, 1}}, {1, 1, 1}, {3}, {1, 2, 3}},
      {"chain of pairs", {{1, 2}, {2, 3}}, {2, 1}, {2, 2}, {2, 3, 1, 2}},
      {"two components", {{4, 5, 6}, {1, 2}}, {1, 2}, {3, 2}, {4, 5, 6, 1, 2}},
  };
  for (const Case& c : cases) {
    Products p(c.prods);
    Arr<int> size(p.T), of(p.T);
    int nblocks = 0, status = 0;
    multblocks(6, p.T, p.start, p.vars, size, of, nblocks, status);
    ASSERT_EQ(status, 1) << c.name;
    ASSERT_EQ(nblocks, static_cast<int>(c.blocksize.size())) << c.name;
    for (int j = 1; j <= p.T; ++j) EXPECT_EQ(of(j), c.blockof[j - 1]) << c.name << " " << j;
    int total = 0;
    for (int b = 1; b <= nblocks; ++b) {
      EXPECT_EQ(size(b), c.blocksize[b - 1]) << c.name;
      total += size(b);
    }
    for (int i = 1; i <= total; ++i) EXPECT_EQ(blockvars()(i), c.vars[i - 1]) << c.name;
  }
}

TEST(MultSplit, SmallBlocksDropAndCyclesBecomeGroups) {
  // A 5-cycle of pairs is a group above the limit 4; a chain is dropped.
  Products cycle({{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}});
  GroupLists g;
  ASSERT_EQ(grouplistsreset(g, cycle.T), 0);
  Arr<int> ids(cycle.T);
  for (int j = 1; j <= cycle.T; ++j) ids(j) = j;
  subproblemstack().depth = 0;
  ASSERT_EQ(multsplit(6, cycle.T, cycle.start, cycle.vars, ids, g, 1, 4), 0);
  EXPECT_EQ(g.groups, 1);
  EXPECT_EQ(g.covered, 5);

  Products chain({{1, 2}, {2, 3}});
  ASSERT_EQ(grouplistsreset(g, chain.T), 0);
  ASSERT_EQ(multsplit(6, chain.T, chain.start, chain.vars, ids, g, 1, 4), 0);
  EXPECT_EQ(g.groups, 0);
  EXPECT_EQ(g.prodtotal, 0);

  // Five variables with seven products go on the stack.
  Products dense({{1, 2, 3}, {2, 3, 4}, {3, 4, 5}, {1, 4}, {1, 5}, {2, 5}, {1, 3}});
  Arr<int> ids7(7);
  for (int j = 1; j <= 7; ++j) ids7(j) = j;
  ASSERT_EQ(grouplistsreset(g, dense.T), 0);
  ASSERT_EQ(multsplit(6, dense.T, dense.start, dense.vars, ids7, g, 1, 4), 0);
  EXPECT_EQ(g.groups, 0);
  EXPECT_EQ(subproblemstack().depth, 1);
}

std::vector<std::vector<int>> groupsof(const GroupLists& g) {
  std::vector<std::vector<int>> out;
  for (int k = 1; k <= g.groups; ++k)
    out.emplace_back(g.grpprods.base() + g.grpstart(k), g.grpprods.base() + g.grpstart(k + 1));
  return out;
}

TEST(MultGroup, GroupsOfRandomRowsAreSetsOfItsProducts) {
  std::mt19937 gen(99);
  for (int trial = 0; trial < 40; ++trial) {
    const int nv = 8 + static_cast<int>(gen() % 30), np = 5 + static_cast<int>(gen() % 60);
    std::vector<std::vector<int>> prods;
    for (int p = 0; p < np; ++p) {
      std::vector<int> f;
      const int k = 2 + static_cast<int>(gen() % 3);
      while (static_cast<int>(f.size()) < k) {
        const int v = 1 + static_cast<int>(gen() % nv);
        if (std::find(f.begin(), f.end(), v) == f.end()) f.push_back(v);
      }
      prods.push_back(f);
    }
    Products P(prods);
    for (int small : {1, 0}) {
      const int v = small == 1 ? 2 : 6;
      std::vector<std::vector<int>> first;
      for (int run = 0; run < 2; ++run) {
        GroupLists g;
        ASSERT_EQ(multgroup(nv, nv, np, P.start(np + 1) - 1, P.start, P.vars, g, small, v), 0);
        const auto groups = groupsof(g);
        std::vector<int> cover(static_cast<std::size_t>(np) + 1, 0);
        for (const auto& grp : groups) {
          ASSERT_FALSE(grp.empty());
          std::set<int> distinct(grp.begin(), grp.end()), vars;
          ASSERT_EQ(distinct.size(), grp.size()) << trial;
          for (int p : grp) {
            ASSERT_GE(p, 1);
            ASSERT_LE(p, np);
            ++cover[static_cast<std::size_t>(p)];
            for (int x : prods[static_cast<std::size_t>(p - 1)]) vars.insert(x);
          }
          EXPECT_GE(vars.size(), 3u) << trial;
          // The largest groups: a METIS part (at most 1.5 times its share of
          // the part size) or a whole small sub-problem.
          EXPECT_LE(vars.size(), small == 1 ? 15u : 12u) << trial;
        }
        int covered = 0;
        for (int p = 1; p <= np; ++p) {
          EXPECT_EQ(g.prodcover(p), cover[static_cast<std::size_t>(p)]) << trial;
          covered += cover[static_cast<std::size_t>(p)] > 0;
        }
        EXPECT_EQ(g.covered, covered) << trial;
        if (run == 0) first = groups;
        else EXPECT_EQ(groups, first) << trial;
      }
    }
  }
}

// A dense row (every pair of 24 variables) needs stack passes: they run
// while the work budget lasts and not past the time limit; either way the
// grouping ends with the groups it has.
TEST(MultGroup, WorkBudgetAndTimeLimitEndTheGrouping) {
  const int nv = 24;
  std::vector<std::vector<int>> prods;
  for (int i = 1; i <= nv; ++i)
    for (int j = i + 1; j <= nv; ++j) prods.push_back({i, j});
  Products P(prods);
  const int np = P.T, total = P.start(np + 1) - 1;
  auto group = [&](GroupLists& g) {
    return multgroup(nv, nv, np, total, P.start, P.vars, g, 1, 2);
  };
  GroupLists unlimited;
  ASSERT_EQ(group(unlimited), 0);
  EXPECT_GT(unlimited.groups, 0);
  EXPECT_LT(unlimited.workleft, LLONG_MAX);
  // Enough for the first split (which stacks the one dense block) only.
  GroupLists split;
  split.workleft = 2LL * nv * total;
  ASSERT_EQ(group(split), 0);
  EXPECT_EQ(split.groups, 0);
  EXPECT_EQ(split.workleft, 0);
  EXPECT_FALSE(split.stopped);
  // A budget that lasts for part of the passes ends between them.
  GroupLists part;
  part.workleft = (LLONG_MAX - unlimited.workleft) / 2;
  ASSERT_EQ(group(part), 0);
  EXPECT_GT(part.groups, 0);
  EXPECT_LT(part.groups, unlimited.groups);
  // Past the time limit nothing is done.
  GroupLists late;
  late.cpulimit = 0;
  ASSERT_EQ(group(late), 0);
  EXPECT_EQ(late.groups, 0);
  EXPECT_TRUE(late.stopped);
  EXPECT_EQ(late.workleft, LLONG_MAX);
}

}  // namespace
}  // namespace tov
