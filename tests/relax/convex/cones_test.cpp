// Cone rows, product squares and triplets: what the set-up finds on small
// reformulations, worked rows, and a randomized check that every row of the
// cut round holds at every true point of the box.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "foundation/setupfixture.h"
#include "relax/convex/conecuts.h"
#include "relax/convex/cones.h"
#include "relax/convex/cutbuffer.h"
#include "relax/convex/cvxcuts.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/cvxsetup.h"
#include "relax/convex/cvxmodelfixture.h"

namespace tov {
namespace {

using setupfixture::arr;

constexpr double kInf = 1e51;

using cvxfixture::Model;

// x1, x2, x3 original with squares 4, 5, 6; one row over the given columns
// (a column 1..3 is a linear entry), then an objective row on x1.
Model squaresrow(std::vector<int> cols, std::vector<double> coefs, double ub, int type = 0) {
  Model m;
  m.n = 6;
  m.norig = 3;
  cols.push_back(1);
  coefs.push_back(1);
  m.col = arr<int>(cols);
  m.val = arr<double>(coefs);
  m.start = arr<int>({1, static_cast<int>(cols.size()), static_cast<int>(cols.size()) + 1});
  m.lo = arr<double>({-kInf, -kInf});
  m.up = arr<double>({ub, kInf});
  m.rowtype = arr<int>({type, 0});
  m.termcodes = arr<int>({0, 0, 0, 13, 23, 33});
  m.xlo = arr<double>({-1, -1, 0, 0, 0, 0});
  m.xup = arr<double>({1, 1, 2, 1, 1, 4});
  m.mmono = 3;
  m.monox = arr<int>({1, 2, 3});
  m.monop = arr<double>({2, 2, 2});
  m.monow = arr<int>({4, 5, 6});
  return m;
}

// Originals 1..nv and one product term per pair (results numbered on).
Model products(int nv, const std::vector<std::pair<int, int>>& pairs) {
  Model m;
  m.norig = nv;
  m.n = nv + static_cast<int>(pairs.size());
  std::vector<int> codes(static_cast<std::size_t>(m.n), 0), bx, by, bw;
  for (std::size_t t = 0; t < pairs.size(); ++t) {
    bx.push_back(pairs[t].first);
    by.push_back(pairs[t].second);
    bw.push_back(nv + 1 + static_cast<int>(t));
    codes[static_cast<std::size_t>(nv) + t] = 10 * static_cast<int>(t + 1) + 4;
  }
  m.mbil = static_cast<int>(pairs.size());
  m.bilx = arr<int>(bx);
  m.bily = arr<int>(by);
  m.bilw = arr<int>(bw);
  m.termcodes = arr<int>(codes);
  m.col = arr<int>({1});
  m.val = arr<double>({1});
  m.start = arr<int>({1, 2});
  m.lo = arr<double>({-kInf});
  m.up = arr<double>({kInf});
  m.rowtype = arr<int>({0});
  m.xlo.assign(m.n, 1, -1.0);
  m.xup.assign(m.n, 1, 1.0);
  return m;
}

TEST(Cones, ConeRowsFoundAtSetUp) {
  struct C {
    std::vector<int> cols;
    std::vector<double> coefs;
    double ub;
    int type;
    bool cone;
  };
  const std::vector<C> cases = {
      {{6, 4, 5}, {-1, 1, 1}, 0, 0, true},     // x1^2 + x2^2 - x3^2 <= 0
      {{6, 4, 5}, {-1, 1, 1}, 0, 1, true},     // relaxation-only row
      {{6, 4, 5}, {-1, 1, 1}, 1, 0, false},    // upper bound 1
      {{6, 4, 5}, {-1, 1, 1}, 0, 2, false},    // convex row type
      {{4, 5, 6}, {1, -1, -1}, 0, 0, false},   // two negative weights
      {{4, 5, 1}, {1, 1, 1}, 0, 0, false},     // a linear entry
      {{4, 5, 6}, {1, 1, 1}, 0, 0, false},     // no negative weight
      {{4, 5, 6}, {1, -1e-11, -1}, 0, 0, false},  // a weight just below 0
  };
  for (const C& c : cases) {
    Model m = squaresrow(c.cols, c.coefs, c.ub, c.type);
    m.setup();
    const CvxRelModule& M = cvxmodule();
    ASSERT_EQ(M.ncone, c.cone ? 1 : 0) << c.coefs[0] << " ub " << c.ub << " type " << c.type;
    if (!c.cone) continue;
    const ConeRow& R = M.cones(1);
    EXPECT_EQ(R.nentries, 3);
    EXPECT_EQ(R.rowstart, 1);
    EXPECT_EQ(R.negpos, 3);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(R.vars(i), i);
      EXPECT_EQ(R.sqvars(i), 3 + i);
    }
    EXPECT_DOUBLE_EQ(R.coefs(1), 1);
    EXPECT_DOUBLE_EQ(R.coefs(3), -1);
  }
  cvxfree();
  EXPECT_EQ(cvxmodule().ncone, 0);
  EXPECT_FALSE(cvxmodule().cones.allocated());
}

TEST(Cones, ProductSquaresAndTripletsFoundAtSetUp) {
  // x*y with both squares: one record, 1 row and 5 entries.
  for (bool both : {true, false}) {
    Model m = products(2, {{1, 2}});
    m.n = 5;
    m.termcodes = arr<int>({0, 0, 14, 13, 23});
    m.xlo = arr<double>({-1, -2, -2, 0, 0});
    m.xup = arr<double>({1, 1, 2, 1, 4});
    m.mmono = both ? 2 : 1;
    m.monox = both ? arr<int>({2, 1}) : arr<int>({1});
    m.monop = both ? arr<double>({2, 2}) : arr<double>({2});
    m.monow = both ? arr<int>({5, 4}) : arr<int>({4});
    m.setup();
    const CvxRelModule& M = cvxmodule();
    ASSERT_EQ(M.nsquares, both ? 1 : 0);
    if (!both) continue;
    const ProductSquare& P = M.squares(1);
    EXPECT_EQ(P.lowvar, 1);
    EXPECT_EQ(P.highvar, 2);
    EXPECT_EQ(P.auxvars[0], 4);
    EXPECT_EQ(P.auxvars[1], 5);
    EXPECT_EQ(P.auxvars[2], 3);
    EXPECT_EQ(P.order[0], 3);  // w has the smallest column
    EXPECT_EQ(P.order[1], 1);
    EXPECT_EQ(P.order[2], 2);
  }

  // x1x2, x2x3, x1x3 and x3x4: one triplet; the rows grow by 1 and 6.
  Model t = products(4, {{2, 1}, {2, 3}, {1, 3}, {3, 4}});
  t.setup();
  {
    const CvxRelModule& M = cvxmodule();
    ASSERT_EQ(M.ntriplets, 1);
    const std::vector<int> want = {1, 2, 3, 5, 6, 7};
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(M.triplets(k), want[static_cast<std::size_t>(k - 1)]);
    EXPECT_EQ(M.tripletpool, 1);
    EXPECT_GE(t.r1, 1);
    EXPECT_GE(t.n1, 6);
  }
  Model tn = products(4, {{2, 1}, {2, 3}, {1, 3}});
  tn.setup();
  const int r1 = tn.r1, n1 = tn.n1;
  EXPECT_EQ(r1, 1);
  EXPECT_EQ(n1, 6);

  // The complete graph on four variables: four triplets in node order.
  Model k4 = products(4, {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}});
  k4.setup();
  const CvxRelModule& M = cvxmodule();
  ASSERT_EQ(M.ntriplets, 4);
  const int nodes[4][3] = {{1, 2, 3}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}};
  for (int t4 = 1; t4 <= 4; ++t4)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(M.triplets(6 * t4 - 5 + k), nodes[t4 - 1][k]);
  // (2,3,4): products 8 (x2x3), 10 (x3x4), 9 (x2x4) -> order 1, 3, 2.
  EXPECT_EQ(M.triplets(23), 10);
  EXPECT_EQ(M.triplets(24), 9);
  EXPECT_EQ(M.tripletorder(10), 1);
  EXPECT_EQ(M.tripletorder(11), 3);
  EXPECT_EQ(M.tripletorder(12), 2);
  // A product whose first operand has a larger index than its result is
  // left out of the graph.
  Model r = products(3, {{1, 2}, {2, 3}, {1, 3}});
  r.bilx(3) = 7;
  r.setup();
  EXPECT_EQ(cvxmodule().ntriplets, 0);
  cvxfree();
}

// Activity of row r at the dense point v (v[0] unused).
double activity(const CutRowBuffer& b, int r, const std::vector<double>& v) {
  double a = 0;
  for (int q = b.start(r); q < b.start(r + 1); ++q)
    a += b.val(q) * v[static_cast<std::size_t>(b.col(q))];
  return a;
}

// Whether row r holds at v, up to a relative 1e-9.
bool holds(const CutRowBuffer& b, int r, const std::vector<double>& v) {
  double scale = 1 + std::fabs(b.upper(r));
  for (int q = b.start(r); q < b.start(r + 1); ++q)
    scale += std::fabs(b.val(q) * v[static_cast<std::size_t>(b.col(q))]);
  return activity(b, r, v) <= b.upper(r) + 1e-9 * scale;
}

// Whether row r has an entry on column j.
bool hascol(const CutRowBuffer& b, int r, int j) {
  for (int q = b.start(r); q < b.start(r + 1); ++q)
    if (b.col(q) == j) return true;
  return false;
}

TEST(Cones, WorkedRows) {
  // x1^2 + x2^2 - x3^2 <= 0 at (3, 4, 2): 0.6 x1 + 0.8 x2 - x3 <= 0, and
  // + x3 on the mirrored cone.
  const double c[3] = {1, 1, -1}, xv[3] = {3, 4, 2};
  const int cols[3] = {1, 2, 3};
  for (int axis : {1, -1}) {
    CutRowBuffer b;
    cutbufclear(b);
    ASSERT_TRUE(sepquadcut(3, 2, c, cols, xv, axis, 0.0, kInf, b));
    ASSERT_EQ(b.rows, 1);
    EXPECT_NEAR(activity(b, 1, {0, 1, 0, 0}), 0.6, 1e-15);
    EXPECT_NEAR(activity(b, 1, {0, 0, 1, 0}), 0.8, 1e-15);
    EXPECT_DOUBLE_EQ(activity(b, 1, {0, 0, 0, 1}), -axis);
    EXPECT_DOUBLE_EQ(b.upper(1), 0);
  }
  // At the origin of the other variables there is no tangent.
  CutRowBuffer none;
  cutbufclear(none);
  const double zero[3] = {0, 0, 2};
  EXPECT_FALSE(sepquadcut(3, 2, c, cols, zero, 1, 0.0, kInf, none));

  // Pair row at x = y = 0, X = 1, Y = 4, W = 3: -X - 0.25 Y + W <= 0.
  ProductSquare P;
  P.lowvar = 1;
  P.highvar = 2;
  P.auxvars[0] = 4;
  P.auxvars[1] = 5;
  P.auxvars[2] = 3;
  orderof3(P.auxvars, P.order);
  CutRowBuffer b;
  cutbufclear(b);
  ASSERT_TRUE(paircut(P, 0, 0, 1, 3, 4, 0, kInf, b));
  const double want[6] = {0, 0, 0, 1, -1, -0.25};
  for (int j = 1; j <= 5; ++j) {
    std::vector<double> e(6, 0.0);
    e[static_cast<std::size_t>(j)] = 1;
    EXPECT_NEAR(activity(b, 1, e), want[j], 1e-15) << j;
  }
  EXPECT_DOUBLE_EQ(b.upper(1), 0);
  // Entries in increasing column order after x and y.
  EXPECT_EQ(b.col(3), 3);
  EXPECT_EQ(b.col(4), 4);
  EXPECT_EQ(b.col(5), 5);
  // W below the bound by less than 1e-5: no row.
  EXPECT_FALSE(paircut(P, 0, 0, 1, 2 + 5e-6, 4, 0, kInf, b));

  // Triplet facets on [0,1]^3 at the point 0.5 with all products 0: facet 4
  // (x1x2 + x2x3 + x1x3 - ... from (x-l)(x-l)(x-l) + (u-x)(u-x)(u-x) >= 0)
  // is violated by 0.5.
  const double l[3] = {0, 0, 0}, u[3] = {1, 1, 1}, p[3] = {0.5, 0.5, 0.5};
  double coef[7], value = 0;
  ASSERT_TRUE(tripletfacet(l, u, p, 0, 0, 0, 1, coef, value));
  const double f4[7] = {1, 1, 1, -1, -1, -1, 1};
  for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(coef[i], f4[i]) << i;
  EXPECT_DOUBLE_EQ(value, 0.5);
  ASSERT_TRUE(tripletfacet(l, u, p, 0, 0, 0, 2, coef, value));
  EXPECT_DOUBLE_EQ(value, 0.5 / std::sqrt(6.0));
  // Exact products violate no facet; a right-hand side beyond 1e8 is refused.
  EXPECT_FALSE(tripletfacet(l, u, p, 0.25, 0.25, 0.25, 1, coef, value));
  const double L[3] = {0, 0, 0}, U[3] = {1e3, 1e3, 1e3}, q[3] = {500, 500, 500};
  EXPECT_FALSE(tripletfacet(L, U, q, 0, 0, 0, 1, coef, value));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(coef[i], 0.0);
}

// Module structures set by hand for the round: one cone row over x1..x3
// (squares 4..6, x3 the axis), one product square (x1, x2; X 4, Y 5, W 7)
// and one triplet (x1, x2, x3; w12 7, w23 8, w13 9).
void handmodule(const double c[3]) {
  cvxfree();
  CvxRelModule& M = cvxmodule();
  M.ncone = 1;
  M.cones.assign(1);
  ConeRow& R = M.cones(1);
  R.nentries = 3;
  R.negpos = 3;
  R.vars = arr<int>({1, 2, 3});
  R.sqvars = arr<int>({4, 5, 6});
  R.coefs = arr<double>({c[0], c[1], c[2]});
  M.nsquares = 1;
  M.squares.assign(1);
  ProductSquare& P = M.squares(1);
  P.lowvar = 1;
  P.highvar = 2;
  P.auxvars[0] = 4;
  P.auxvars[1] = 5;
  P.auxvars[2] = 7;
  orderof3(P.auxvars, P.order);
  M.ntriplets = 1;
  M.tripletpool = 1;
  M.triplets = arr<int>({1, 2, 3, 7, 8, 9});
  const int w[3] = {7, 8, 9};
  int pos[3];
  orderof3(w, pos);
  M.tripletorder = arr<int>({pos[0], pos[1], pos[2]});
}

TEST(Cones, ConeRowNeedsAnAxisBoxOnOneSideOfZero) {
  const double c[3] = {1, 1, -1};
  handmodule(c);
  cvxmodule().ntriplets = 0;
  cvxmodule().nsquares = 0;
  struct C { double l3, u3; int rows; double coef3; };
  for (const C& k : std::vector<C>{{0, 5, 1, -1}, {1, 5, 1, -1}, {-5, 0, 1, 1}, {-5, -1, 1, 1},
                                   {-1, 5, 0, 0}}) {
    Arr<double> xl = arr<double>({-5, -5, k.l3, 0, 0, 0}), xu = arr<double>({5, 5, k.u3, 25, 25, 25});
    // Squares of x1, x2 held at 0 below their values: quad - lin = 25 - 0.
    Arr<double> x = arr<double>({3, 4, 0, 0, 0, 0});
    CutRowBuffer b;
    cutbufclear(b);
    cvxcuts(b, xl, xu, x, kInf, 1);
    ASSERT_EQ(b.rows, k.rows) << k.l3 << " " << k.u3;
    if (k.rows) {
      EXPECT_DOUBLE_EQ(activity(b, 1, {0, 0, 0, 1, 0, 0, 0}), k.coef3);
    }
  }
  cvxfree();
}

TEST(Cones, RowsHoldAtEveryTruePoint) {
  std::mt19937 gen(4242);
  auto U = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(gen); };
  auto pick = [&](int k) { return std::uniform_int_distribution<int>(0, k - 1)(gen); };
  int made[3] = {0, 0, 0};
  for (int trial = 0; trial < 3000; ++trial) {
    const double c[3] = {U(0.1, 5), U(0.1, 5), -U(2, 20)};
    handmodule(c);
    // Boxes: x1, x2 anywhere; the axis x3 positive, touching 0, negative or
    // across 0.
    double l[4], u[4];
    for (int i = 1; i <= 2; ++i) {
      l[i] = U(-3, 1);
      u[i] = l[i] + (pick(10) == 0 ? 0.0 : U(0, 3));
    }
    const int axis = pick(5);
    const double a = U(0.1, 3), w = U(0.1, 3);
    if (axis == 0) { l[3] = a; u[3] = a + w; }
    if (axis == 1) { l[3] = 0; u[3] = w; }
    if (axis == 2) { l[3] = -a - w; u[3] = -a; }
    if (axis == 3) { l[3] = -w; u[3] = 0; }
    if (axis == 4) { l[3] = -a; u[3] = w; }
    Arr<double> xl(9), xu(9), x(9);
    for (int i = 1; i <= 3; ++i) {
      xl(i) = l[i];
      xu(i) = u[i];
    }
    for (int j = 4; j <= 9; ++j) {
      xl(j) = -100;
      xu(j) = 100;
    }
    // A relaxation point: operands in the box, the lifted variables off
    // their products.
    for (int i = 1; i <= 3; ++i) x(i) = U(l[i], u[i]);
    for (int i = 1; i <= 3; ++i) x(3 + i) = x(i) * x(i) + (pick(3) == 0 ? 0.0 : U(-1, 3));
    x(7) = x(1) * x(2) + U(-4, 4);
    x(8) = x(2) * x(3) + (pick(3) == 0 ? 0.0 : U(-2, 2));
    x(9) = x(1) * x(3) + (pick(3) == 0 ? 0.0 : U(-2, 2));
    CutRowBuffer b;
    cutbufclear(b);
    cvxcuts(b, xl, xu, x, kInf, 1);
    for (int r = 1; r <= b.rows; ++r)
      ++made[hascol(b, r, 8) ? 2 : (hascol(b, r, 3) ? 0 : 1)];
    // True points of the box; the cone's rows count only where the cone row
    // holds.
    for (int s = 0; s < 60; ++s) {
      std::vector<double> v(10, 0.0);
      for (int i = 1; i <= 3; ++i) v[static_cast<std::size_t>(i)] = U(l[i], u[i]);
      if (s % 5 == 0) v[3] = l[3];
      if (s % 7 == 0) v[1] = u[1];
      for (int i = 1; i <= 3; ++i) v[static_cast<std::size_t>(3 + i)] = v[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(i)];
      v[7] = v[1] * v[2];
      v[8] = v[2] * v[3];
      v[9] = v[1] * v[3];
      const bool incone = c[0] * v[4] + c[1] * v[5] + c[2] * v[6] <= 0;
      for (int r = 1; r <= b.rows; ++r) {
        if (hascol(b, r, 3) && !hascol(b, r, 8) && !incone) continue;
        ASSERT_TRUE(holds(b, r, v)) << "trial " << trial << " row " << r << " axis box " << axis;
      }
    }
  }
  // Every generator wrote rows.
  EXPECT_GT(made[0], 50);
  EXPECT_GT(made[1], 50);
  EXPECT_GT(made[2], 50);
  cvxfree();
}

TEST(Cones, TripletRoundRobinAndExactProducts) {
  // 1000 triplets on disjoint variables with a pool of 100: round r looks at
  // triplets r, r + 4, ...; round 5 at none; round 0 at all (up to the pool).
  cvxfree();
  CvxRelModule& M = cvxmodule();
  const int T = 1000;
  M.ntriplets = T;
  M.tripletpool = 100;
  M.triplets.assign(6 * T);
  M.tripletorder.assign(3 * T);
  const int n = 6 * T;
  Arr<double> xl(n), xu(n), x(n);
  for (int t = 1; t <= T; ++t) {
    for (int k = 0; k < 6; ++k) M.triplets(6 * t - 5 + k) = 6 * t - 5 + k;
    for (int k = 1; k <= 3; ++k) M.tripletorder(3 * t - 3 + k) = k;
    for (int k = 0; k < 3; ++k) {
      xl(6 * t - 5 + k) = 0;
      xu(6 * t - 5 + k) = 1;
      x(6 * t - 5 + k) = 0.5;
    }
    // Triplet t violated by 0.5 + t/1e4 (all products below their value).
    for (int k = 3; k < 6; ++k) {
      xl(6 * t - 5 + k) = 0;
      xu(6 * t - 5 + k) = 1;
      x(6 * t - 5 + k) = -t / 3e4;
    }
  }
  for (int round : {1, 2, 5, 0}) {
    CutRowBuffer b;
    cutbufclear(b);
    cvxcuts(b, xl, xu, x, kInf, round);
    if (round == 5) {
      EXPECT_EQ(b.rows, 0);
      continue;
    }
    ASSERT_EQ(b.rows, 100) << round;
    // Best first: the highest triplet numbers of the round.
    const int first = b.col(b.start(1));
    const int best = round == 0 ? T : (round == 1 ? 997 : 998);
    EXPECT_EQ((first + 5) / 6, best) << round;
  }
  // Two products exact at the point: the triplet is not offered.
  x(4) = 0.25;
  x(5) = 0.25;
  for (int t = 2; t <= T; ++t) xl(6 * t - 5) = xu(6 * t - 5) = 0.5;  // fixed: skipped
  CutRowBuffer b;
  cutbufclear(b);
  cvxcuts(b, xl, xu, x, kInf, 0);
  EXPECT_EQ(b.rows, 0);
  cvxfree();
}

}  // namespace
}  // namespace tov
