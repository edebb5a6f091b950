// The dense factor updates and the Gray-code vertex walk under the facet
// search.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "relax/multilinear/factors.h"
#include "relax/multilinear/gray.h"

namespace tov {
namespace {

TEST(FactorPivot, ChoosesTheLargerEntryAsPivot) {
  struct Case {
    double a, b;
    double flag, m, anew;
  };
  const Case cases[] = {
      {2, 1, 0, -0.5, 2},      // pivot kept
      {1, -1, 0, 1, 1},        // a tie keeps the pivot
      {1, 4, -1, -0.25, 4},    // interchange: the pivot moves to b
      {0, 0, 0, 0, 0},         // both zero: identity
      {1e-21, 1e-22, 0, 0, 0}, // both below 1e-4 * eps: set to zero
      {1e-22, 3, -1, -1e-22 / 3, 3},
  };
  for (const Case& c : cases) {
    double a = c.a, b = c.b, flag = 9, m = 9;
    facpivot(a, b, kFacEps, flag, m);
    EXPECT_EQ(flag, c.flag) << c.a << " " << c.b;
    EXPECT_DOUBLE_EQ(m, c.m) << c.a << " " << c.b;
    EXPECT_EQ(a, c.anew) << c.a << " " << c.b;
    EXPECT_EQ(b, 0.0);
  }
}

// B (ld x ld, column-major) and its factors built by bordering.
struct Factored {
  int ld;
  std::vector<double> B, z, r, u, v, w;
  explicit Factored(int n) : ld(n), B(n * n), z(n * n), r(n * (n + 1) / 2), u(n), v(n), w(2 * n) {}
  double& b(int i, int j) { return B[(j - 1) * ld + (i - 1)]; }
  void border() {
    for (int k = 1; k <= ld; ++k) {
      for (int c = 1; c <= k; ++c) {
        u[c - 1] = b(k, c);
        v[c - 1] = b(c, k);
      }
      facupdate(1, ld, k, 0, z.data(), r.data(), u.data(), v.data(), w.data());
    }
  }
  // max |Z^T B - R| over the full matrix (R zero below the diagonal).
  double residual() {
    double worst = 0;
    for (int i = 1; i <= ld; ++i)
      for (int j = 1; j <= ld; ++j) {
        double s = 0;
        for (int l = 1; l <= ld; ++l) s += z[(i - 1) * ld + (l - 1)] * b(l, j);
        const double rij = j >= i ? r[rpos(ld, i, j) - 1] : 0.0;
        worst = std::max(worst, std::fabs(s - rij));
      }
    return worst;
  }
};

TEST(FactorUpdate, BorderingWithOneRowSetsTheSingleEntry) {
  Factored f(1);
  f.z[0] = 7;
  f.b(1, 1) = 3;
  f.border();
  EXPECT_EQ(f.z[0], 1.0);
  EXPECT_EQ(f.r[0], 3.0);
}

TEST(FactorUpdate, BorderingPastAZeroPivotInterchangesTheRows) {
  Factored f(2);
  f.b(1, 1) = 0;
  f.b(1, 2) = 1;
  f.b(2, 1) = 5;
  f.b(2, 2) = 2;
  f.border();
  EXPECT_EQ(f.r[rpos(2, 1, 1) - 1], 5.0);
  EXPECT_LT(f.residual(), 1e-12);
}

TEST(FactorUpdate, ReplacingTheLastColumnLeavesZAlone) {
  Factored f(3);
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> U(-1, 1);
  for (double& x : f.B) x = U(gen);
  f.border();
  const std::vector<double> z0 = f.z;
  for (int i = 1; i <= 3; ++i) f.b(i, 3) = f.v[i - 1] = U(gen);
  facupdate(2, 3, 3, 3, f.z.data(), f.r.data(), f.u.data(), f.v.data(), f.w.data());
  EXPECT_EQ(f.z, z0);
  EXPECT_LT(f.residual(), 1e-12);
}

// Random bordering and column replacements keep Z^T B = R, and the two
// solves solve B x = r and B^T y = c.
TEST(FactorUpdate, ReplacementsKeepTheFactorsOfTheMatrix) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> U(-2, 2);
  for (int n = 1; n <= 7; ++n) {
    Factored f(n);
    for (double& x : f.B) x = U(gen);
    f.border();
    ASSERT_LT(f.residual(), 1e-10) << n;
    for (int rep = 0; rep < 30; ++rep) {
      const int p = 1 + static_cast<int>(gen() % n);
      for (int i = 1; i <= n; ++i) f.b(i, p) = f.v[i - 1] = U(gen);
      facupdate(2, n, n, p, f.z.data(), f.r.data(), f.u.data(), f.v.data(), f.w.data());
      ASSERT_LT(f.residual(), 1e-9) << n << " " << rep;
    }
    std::vector<double> rhs(n), x(n), y(n);
    for (double& t : rhs) t = U(gen);
    facmult(1, n, n, f.z.data(), rhs.data(), x.data());
    facsolve(1, n, n, f.r.data(), x.data());
    y = rhs;
    facsolve(2, n, n, f.r.data(), y.data());
    std::vector<double> yt(n);
    facmult(2, n, n, f.z.data(), y.data(), yt.data());
    for (int i = 1; i <= n; ++i) {
      double bx = 0, bty = 0;
      for (int j = 1; j <= n; ++j) {
        bx += f.b(i, j) * x[j - 1];
        bty += f.b(j, i) * yt[j - 1];
      }
      EXPECT_NEAR(bx, rhs[i - 1], 1e-8) << n;
      EXPECT_NEAR(bty, rhs[i - 1], 1e-8) << n;
    }
  }
}

TEST(GrayWalk, SequenceAndRanksOfSmallBoxes) {
  Arr<int> seq(8), g(3);
  graywalk(1, seq, g);
  EXPECT_EQ(seq(1), 1);
  EXPECT_EQ(seq(2), -1);
  g(1) = 1;
  EXPECT_EQ(grayrank(1, g), 1);

  for (int j = 1; j <= 3; ++j) g(j) = 1;
  graywalk(3, seq, g);
  const int expect[] = {1, 2, -1, 3, 1, -2, -1, -3};
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(seq(k), expect[k - 1]) << k;
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(g(j), 0);
  g(1) = 0, g(2) = 1, g(3) = 1;
  EXPECT_EQ(grayrank(3, g), 4);
  g(2) = 0;
  EXPECT_EQ(grayrank(3, g), 7);
}

// Along the walk every vertex comes once, its rank is its position, and the
// kept affine value equals s * (a . v) at it.
TEST(GrayWalk, VisitsEveryVertexOnceWithItsRankAndAffineValue) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> U(-3, 3);
  for (int n = 1; n <= 8; ++n) {
    const int N = 1 << n;
    Arr<int> seq(N), g(n);
    Arr<double> a(n), lo(n), hi(n);
    for (int j = 1; j <= n; ++j) {
      a(j) = U(gen);
      lo(j) = U(gen);
      hi(j) = lo(j) + 1 + U(gen) * U(gen);
    }
    graywalk(n, seq, g);
    std::vector<char> seen(N, 0);
    double val = 12345;
    for (int k = 0; k < N; ++k) {
      graystep(n, seq, k, g);
      grayaffine(n, seq, k, val, -1, a.base(), lo.base(), hi.base());
      ASSERT_EQ(grayrank(n, g), k);
      int code = 0;
      double direct = 0;
      for (int j = 1; j <= n; ++j) {
        code |= g(j) << (j - 1);
        direct -= a(j) * (g(j) ? hi(j) : lo(j));
      }
      ASSERT_FALSE(seen[code]) << n << " " << k;
      seen[code] = 1;
      ASSERT_NEAR(val, direct, 1e-9) << n << " " << k;
    }
  }
}

}  // namespace
}  // namespace tov
