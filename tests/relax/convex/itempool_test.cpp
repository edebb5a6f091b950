// The item pool keeps the most valuable offers and hands them out best first.
#include <gtest/gtest.h>

#include <vector>

#include "relax/convex/cvxsetup.h"
#include "relax/convex/itempool.h"

namespace tov {
namespace {

struct Out {
  double value;
  int id;
};

std::vector<Out> drain() {
  std::vector<Out> out;
  double v, ar[8];
  int id, nr, ni, nl, ai[8], al[8];
  while (poolnext(v, id, nr, ni, nl, ar, ai, al) == 0) out.push_back({v, id});
  return out;
}

TEST(ItemPool, KeepsTheBestAndDrainsBestFirst) {
  poolfree();
  EXPECT_EQ(poolinit(0), -1);
  ASSERT_EQ(poolinit(3), 0);
  const double r[1] = {0};
  for (double v : {5.0, 1.0, 4.0, 2.0, 6.0}) EXPECT_EQ(pooladd(v, 0, 0, 0, r, nullptr, nullptr), 0);
  EXPECT_EQ(poolcount(), 3);
  const std::vector<Out> got = drain();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].value, 6);
  EXPECT_EQ(got[0].id, 5);
  EXPECT_EQ(got[1].value, 5);
  EXPECT_EQ(got[1].id, 1);
  EXPECT_EQ(got[2].value, 4);
  EXPECT_EQ(got[2].id, 3);
  // After the drain no offer is taken until the next set-up.
  EXPECT_EQ(pooladd(9, 0, 0, 0, r, nullptr, nullptr), -1);
}

TEST(ItemPool, RefusesTiesWithTheWorstAndCopiesTheLists) {
  poolfree();
  ASSERT_EQ(poolinit(2), 0);
  const double a1[2] = {1.5, 2.5};
  const int i1[1] = {7};
  EXPECT_EQ(pooladd(4, 2, 1, 0, a1, i1, nullptr), 0);
  EXPECT_EQ(pooladd(8, 0, 0, 0, a1, i1, nullptr), 0);
  EXPECT_EQ(pooladd(4, 2, 1, 0, a1, i1, nullptr), 0);  // equal to the worst: refused
  double v, ar[4] = {0, 0, 0, 0};
  int id, nr, ni, nl, ai[4] = {0}, al[4] = {0};
  ASSERT_EQ(poolnext(v, id, nr, ni, nl, ar, ai, al), 0);
  EXPECT_EQ(v, 8);
  EXPECT_EQ(nr, 0);
  ASSERT_EQ(poolnext(v, id, nr, ni, nl, ar, ai, al), 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(nr, 2);
  EXPECT_EQ(ar[1], 2.5);
  EXPECT_EQ(ai[0], 7);
  EXPECT_EQ(poolnext(v, id, nr, ni, nl, ar, ai, al), -1);
  // A smaller capacity later keeps at most that many.
  ASSERT_EQ(poolinit(1), 0);
  for (double x : {3.0, 1.0, 2.0}) pooladd(x, 0, 0, 0, ar, ai, al);
  const std::vector<Out> got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value, 3);
  poolfree();
}

}  // namespace
}  // namespace tov
