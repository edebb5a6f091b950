// Expansion of chains of bilinear terms into the factors of a product, and
// the decoding of products nested below log, power and monomial terms.
#include <gtest/gtest.h>

#include <vector>

#include "relax/multilinear/multexpand.h"

namespace tov {
namespace {

// Terms over variables 1..n: bilinear (x, y, w), monomial (x, w), log (x, w).
struct Terms {
  int norig = 0;
  std::vector<double> lo, up;
  // Each entry ends with the variable the term defines, preceded by its one or two operands;
  // `fill` relies on this when it reads `back()`.
  std::vector<std::vector<int>> bil, mono, logs;
  Arr<double> L, U;
  Arr<int> codes, bx, by, bw, mx, px, lx;
  // After `pack` this holds pointers into the arrays above, so a copied or moved Terms would still
  // refer to the old object's arrays.
  ExpandData d;
  ExpandLists l;

  // The originals start with unequal bounds, so none folds into the constant until a case calls
  // `fix`.
  explicit Terms(int n) : norig(n), lo(n, -1), up(n, 2) {}
  // Ids count from 1 while the vectors count from 0: with five originals the first new variable is
  // 6, and its bounds sit at index 5.
  int var() {
    lo.push_back(-1e30);
    up.push_back(1e30);
    return static_cast<int>(lo.size());
  }
  int times(int x, int y) {
    const int w = var();
    bil.push_back({x, y, w});
    return w;
  }
  int square(int x) {
    const int w = var();
    mono.push_back({x, w});
    return w;
  }
  int logof(int x) {
    const int w = var();
    logs.push_back({x, w});
    return w;
  }
  // Equal bounds are what makes a factor fold. Call this before `pack`, which copies the bounds.
  void fix(int v, double value) { lo[v - 1] = up[v - 1] = value; }
  // Copies the terms and bounds into the 1-based arrays that the expansion reads. Run it once all
  // terms are built; later changes to the vectors don't reach `d`.
  void pack() {
    const int n = static_cast<int>(lo.size());
    L.assign(n);
    U.assign(n);
    codes.assign(n, 1, 0);
    for (int j = 1; j <= n; ++j) {
      L(j) = lo[j - 1];
      U(j) = up[j - 1];
    }
    auto fill = [&](const std::vector<std::vector<int>>& t, Arr<int>* a, Arr<int>* b, Arr<int>* w,
                    int kind) {
      const int m = static_cast<int>(t.size());
      // At least one entry is allocated even for a kind without terms.
      a->assign(std::max(m, 1), 1, 0);
      if (b) b->assign(std::max(m, 1), 1, 0);
      if (w) w->assign(std::max(m, 1), 1, 0);
      for (int i = 1; i <= m; ++i) {
        (*a)(i) = t[i - 1][0];
        if (kind == 4) {
          (*b)(i) = t[i - 1][1];
          (*w)(i) = t[i - 1][2];
        }
        // The term's number and kind share one integer: the third bilinear term gives 10 * 3 + 4 =
        // 34, and `termof` gets 3 back by dividing by 10. Originals keep code 0.
        codes(t[i - 1].back()) = 10 * i + kind;
      }
    };
    fill(bil, &bx, &by, &bw, 4);
    fill(mono, &mx, nullptr, nullptr, 3);
    fill(logs, &lx, nullptr, nullptr, 1);
    px.assign(1, 1, 0);
    d = {norig, &L, &U, &codes, &bx, &by, &bw, &mx, &px, &lx};
    l.expandlist.assign(n, 1, 0);
    // One slot per bilinear term is enough as long as a nested product is listed only once.
    l.nestedlist.assign(std::max(static_cast<int>(bil.size()), 1), 1, 0);
    l.nnested = 0;
  }
  // The number counts within its own kind, so `expand` may only be given a variable defined by a
  // bilinear term; a log's number would pick an unrelated product.
  int termof(int w) const { return codes(w) / 10; }
  std::vector<int> expand(int w, int limit, double& c) {
    int m = 0;
    multexpand(m, c, termof(w), d, l, limit);
    // Element 1 lies at `base() + 1`; only the first m entries belong to this result.
    return std::vector<int>(l.expandlist.base() + 1, l.expandlist.base() + 1 + m);
  }
  std::vector<int> nested() const {
    return std::vector<int>(l.nestedlist.base() + 1, l.nestedlist.base() + 1 + l.nnested);
  }
};

TEST(MultExpand, FactorListsOfProducts) {
  struct Case {
    const char* name;
    int limit;
    std::vector<int> (*make)(Terms&, int&);  // builds the term, returns the expected list
    double c;
  };
  const Case cases[] = {
      {"two fixed operands", 12,
       [](Terms& t, int& w) {
         t.fix(1, 3);
         t.fix(2, -0.5);
         w = t.times(1, 2);
         return std::vector<int>{};
       },
       -1.5},
      {"two free originals", 12, [](Terms& t, int& w) { w = t.times(1, 2); return std::vector<int>{1, 2}; }, 1},
      {"x (y z)", 12,
       [](Terms& t, int& w) { w = t.times(1, t.times(2, 3)); return std::vector<int>{1, 2, 3}; }, 1},
      {"(x y) z with x fixed", 12,
       [](Terms& t, int& w) {
         // The fixed 1 goes into the constant as 4, and 2 takes the place of the unfolded product,
         // ahead of 3.
         t.fix(1, 4);
         w = t.times(t.times(1, 2), 3);
         return std::vector<int>{2, 3};
       },
       4},
      // Only equal bounds fold a factor: a narrow one, at zero or away from
      // it, stays a factor.
      {"(x y) z with x 1e-9 wide", 12,
       [](Terms& t, int& w) {
         // The first operand takes the product's place and the second goes to the end: {xy, 3}
         // becomes {1, 3, 2}.
         t.lo[0] = 4;
         t.up[0] = 4 + 1e-9;
         w = t.times(t.times(1, 2), 3);
         return std::vector<int>{1, 3, 2};
       },
       1},
      {"(x y) z with x across zero by 1e-9", 12,
       [](Terms& t, int& w) {
         t.lo[0] = -1e-9;
         t.up[0] = 1e-9;
         w = t.times(t.times(1, 2), 3);
         return std::vector<int>{1, 3, 2};
       },
       1},
      // Products written left to right unfold fully: the operand that takes
      // an unfolded product's place is looked at again.
      {"((p q) r) s", 12,
       [](Terms& t, int& w) {
         // {pqr, 4} becomes {pq, 4, 3}, then {1, 4, 3, 2}. Without a second look at the first
         // place, pq would stay in the list.
         const int pq = t.times(1, 2);
         w = t.times(t.times(pq, 3), 4);
         return std::vector<int>{1, 4, 3, 2};
       },
       1},
      {"(((a b) c) d) e", 12,
       [](Terms& t, int& w) {
         w = t.times(t.times(t.times(t.times(1, 2), 3), 4), 5);
         return std::vector<int>{1, 5, 4, 3, 2};
       },
       1},
      {"((p q) r) s with q fixed", 12,
       [](Terms& t, int& w) {
         // Unfolding pq leaves just 1 in its place, since 2 goes into the constant as -0.5.
         t.fix(2, -0.5);
         w = t.times(t.times(t.times(1, 2), 3), 4);
         return std::vector<int>{1, 4, 3};
       },
       -0.5},
      {"(p q)(r s) with p and q fixed", 12,
       [](Terms& t, int& w) {
         t.fix(1, 3);
         t.fix(2, -0.5);
         // The compiler may evaluate the two inner calls in either order, so their ids can swap;
         // the expected list names only originals and doesn't depend on them.
         w = t.times(t.times(1, 2), t.times(3, 4));
         return std::vector<int>{3, 4};
       },
       -1.5},
      {"x (x y) is not unfolded", 12,
       [](Terms& t, int& w) {
         // Unfolding xy would give {1, 1, 2}, with the same factor twice, so xy stays whole.
         const int xy = t.times(1, 2);
         w = t.times(1, xy);
         return std::vector<int>{1, xy};
       },
       1},
      {"a square x x is no product", 12, [](Terms& t, int& w) { w = t.times(1, 1); return std::vector<int>{}; },
       1},
      {"y (x x) keeps the square", 12,
       [](Terms& t, int& w) {
         const int xx = t.times(1, 1);
         w = t.times(2, xx);
         return std::vector<int>{2, xx};
       },
       1},
      {"limit 3 on a (b (c (d e)))", 3,
       [](Terms& t, int& w) {
         // {1, 7 more deeply nested} style growth stops at three entries: {1, b(cde)} becomes {1,
         // 2, cde}, and opening cde would make four.
         const int de = t.times(4, 5), cde = t.times(3, de);
         w = t.times(1, t.times(2, cde));
         return std::vector<int>{1, 2, cde};
       },
       1},
      {"limit 3 on (((a b) c) d) e", 3,
       [](Terms& t, int& w) {
         // {abcd, 5} becomes {abc, 5, 4}, which is already at the limit, so abc stays a factor
         // although it is a product.
         const int abc = t.times(t.times(1, 2), 3);
         w = t.times(t.times(abc, 4), 5);
         return std::vector<int>{abc, 5, 4};
       },
       1},
  };
  for (const Case& c : cases) {
    Terms t(5);
    int w = 0;
    // Building must come before `pack`, and it also sets w.
    const std::vector<int> expect = c.make(t, w);
    t.pack();
    // Starting from 0 shows that the expansion sets the constant itself; merely multiplying into
    // it would leave 0.
    double k = 0;
    EXPECT_EQ(t.expand(w, c.limit, k), expect) << c.name;
    EXPECT_DOUBLE_EQ(k, c.c) << c.name;
  }
}

TEST(MultExpand, NestedProductsAreDecodedOnce) {
  Terms t(3);
  // yz is a factor inside xyz and isn't expected in the list, which names just the product
  // directly below the log or square.
  const int yz = t.times(2, 3), xyz = t.times(1, yz);
  const int lg = t.logof(xyz), sq = t.square(xyz);
  const int xy = t.times(1, 2);
  const int lxy = t.logof(xy);
  t.pack();
  multdecode(lg, t.d, t.l);
  // The list carries over between calls, so this second route to xyz would show up as a duplicate
  // entry.
  multdecode(sq, t.d, t.l);
  EXPECT_EQ(t.nested(), std::vector<int>{xyz});
  // A product of two originals has nothing nested below it.
  multdecode(lxy, t.d, t.l);
  EXPECT_EQ(t.nested(), std::vector<int>{xyz});
}

}  // namespace
}  // namespace tov
