// Group detection of the convex relaxation's set-up on small hand-built
// reformulations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "relax/convex/cvxmodule.h"
#include "foundation/setupfixture.h"
#include "relax/convex/cvxcuts.h"
#include "relax/convex/cvxsetup.h"
#include "relax/convex/outerapprox.h"
#include "relax/convex/cvxmodelfixture.h"

namespace tov {
namespace {

using setupfixture::arr;

using cvxfixture::Model;

// u original; s and t defined by two-entry equality rows; w = s*t.
Model affineproduct(double a1, double cs, double b1, double a2, double ct, double b2) {
  Model m;
  m.n = 4;
  m.norig = 1;
  m.val = arr<double>({a1, cs, a2, ct, 1});
  m.col = arr<int>({1, 2, 1, 3, 4});
  m.start = arr<int>({1, 3, 5, 6});
  m.lo = arr<double>({b1, b2, 0});
  m.up = arr<double>({b1, b2, 0});
  m.rowtype = arr<int>({4, 4, 0});
  m.termcodes = arr<int>({-19, 10, 20, 14});
  m.xlo = arr<double>({-1, -1e30, -1e30, -1e30});
  m.xup = arr<double>({2, 1e30, 1e30, 1e30});
  m.mbil = 1;
  m.bilx = arr<int>({2});
  m.bily = arr<int>({3});
  m.bilw = arr<int>({4});
  return m;
}

TEST(CvxSetup, AffineProductsReadTheDefiningRowsAsTheyStand) {
  struct C { double a1, cs, b1, a2, ct, b2; bool group; double c[4]; };
  const std::vector<C> cases = {
      // 2u - s = -1 and 3u - t = 2: s = 2u + 1, t = 3u - 2.
      {2, -1, -1, 3, -1, 2, true, {2, 1, 3, -2}},
      // The same rows scaled: -4u + 2s = 2 and 6u - 2t = 4.
      {-4, 2, 2, 6, -2, 4, true, {2, 1, 3, -2}},
      // (u + 1)(u - 1): a2*c1 + a1*c2 = 0, no affine group.
      {1, -1, -1, 1, -1, 1, false, {0, 0, 0, 0}},
  };
  for (const C& c : cases) {
    Model m = affineproduct(c.a1, c.cs, c.b1, c.a2, c.ct, c.b2);
    m.setup();
    const CvxRelModule& M = cvxmodule();
    int found = 0;
    for (int g = 1; g <= M.ngroups; ++g) {
      const TermGroup& G = M.groups(g);
      if (G.kind != GroupAffine) continue;
      ++found;
      EXPECT_EQ(G.indices(1), 1);
      EXPECT_EQ(G.indices(2), 4);
      for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(G.coefficients(k + 1), c.c[k]);
    }
    EXPECT_EQ(found, c.group ? 1 : 0) << c.a1 << " " << c.cs;
    // Only the bilinear term: 6 rows and 18 entries of outer approximation.
    EXPECT_EQ(m.r2, 6);
    EXPECT_EQ(m.n2, 18);
  }
  // An inequality row does not define the factor.
  Model m = affineproduct(2, -1, -1, 3, -1, 2);
  m.up(1) = 5;
  m.setup();
  for (int g = 1; g <= cvxmodule().ngroups; ++g) EXPECT_NE(cvxmodule().groups(g).kind, GroupAffine);
  cvxfree();
}

// y = log(w), w = x^2, x original on [xl, 2]; the objective is y.
Model logofsquare(double xl) {
  Model m;
  m.n = 3;
  m.norig = 1;
  m.val = arr<double>({1});
  m.col = arr<int>({3});
  m.start = arr<int>({1, 2});
  m.lo = arr<double>({0});
  m.up = arr<double>({0});
  m.rowtype = arr<int>({0});
  m.termcodes = arr<int>({-19, 13, 11});
  m.xlo = arr<double>({xl, -1e30, -1e30});
  m.xup = arr<double>({2, 1e30, 1e30});
  m.mmono = 1;
  m.monox = arr<int>({1});
  m.monop = arr<double>({2});
  m.monow = arr<int>({2});
  m.mlog = 1;
  m.logx = arr<int>({2});
  m.logw = arr<int>({3});
  return m;
}

// y = log(w), w = x^2: the chain to 2 log x is followed only when x >= 0.
TEST(CvxSetup, LogOfAnEvenPowerNeedsANonnegativeOperand) {
  struct C { double xl; int logop; double coef; };
  for (const C& c : std::vector<C>{{-2, 2, 1.0}, {0.5, 1, 2.0}}) {
    Model m = logofsquare(c.xl);
    m.setup();
    const CvxRelModule& M = cvxmodule();
    int logs = 0;
    for (int g = 1; g <= M.ngroups; ++g) {
      const TermGroup& G = M.groups(g);
      if (G.kind != GroupUnivariate || G.indices(2) != 3) continue;
      ++logs;
      EXPECT_EQ(G.indices(1), c.logop) << c.xl;
      EXPECT_DOUBLE_EQ(G.coefficients(1), c.coef) << c.xl;
    }
    EXPECT_EQ(logs, 1);
    EXPECT_EQ(M.nloglist + M.nmonolist, M.ngroups);
  }
  cvxfree();
}

// The node rows of a set-up module (outer approximation and a cut round)
// hold at points of the true relations w = x^2, y = log w on the box.
TEST(CvxSetup, NodeRowsHoldOnTheRelations) {
  for (double xl : {-2.0, 0.5}) {
    Model m = logofsquare(xl);
    m.setup();
    ASSERT_GT(m.r2, 0);
    // A node box that keeps w away from 0.
    Arr<double> lo = arr<double>({xl, 0.25, -1e51}), up = arr<double>({2, 4, 1e51});
    CutRowBuffer b;
    cutbufclear(b);
    cvxpowcuts(b, lo, up, 1e51, 0, m.bilx, m.bily, m.bilw);
    const int oarows = b.rows;
    EXPECT_GT(oarows, 0);
    // A point far above the logarithm and one below the square.
    cvxcuts(b, lo, up, arr<double>({1, 1, 3}), 1e51);
    cvxcuts(b, lo, up, arr<double>({1.5, 0.5, 0}), 1e51);
    EXPECT_GT(b.rows, oarows);
    for (int k = 0; k <= 100; ++k) {
      const double x = xl + (2 - xl) * k / 100.0;
      if (x * x < 0.25) continue;
      const double v[4] = {0, x, x * x, std::log(x * x)};
      for (int r = 1; r <= b.rows; ++r) {
        double act = 0;
        for (int q = b.start(r); q < b.start(r + 1); ++q) act += b.val(q) * v[b.col(q)];
        ASSERT_LE(act, b.upper(r) + 1e-9 * (1 + std::fabs(b.upper(r)))) << "x=" << x << " row " << r;
        ASSERT_GE(act, b.lower(r) - 1e-9 * (1 + std::fabs(b.lower(r)))) << "x=" << x;
      }
    }
  }
  cvxfree();
}

// The objective row holds only variable obj.
void objectiveon(Model& m, int obj) {
  m.val = arr<double>({1});
  m.col = arr<int>({obj});
  m.start = arr<int>({1, 2});
  m.lo = arr<double>({0});
  m.up = arr<double>({0});
  m.rowtype = arr<int>({0});
}

// j = x*z, w = j^e with the objective on w (or on j when e is 0).
Model productpower(double xl, double e) {
  Model m;
  m.norig = 2;
  m.n = e == 0 ? 3 : 4;
  objectiveon(m, m.n);
  m.termcodes = e == 0 ? arr<int>({-19, -19, 14}) : arr<int>({-19, -19, 14, 13});
  m.xlo = arr<double>({xl, 0.5, -1e30, -1e30});
  m.xup = arr<double>({2, 3, 1e30, 1e30});
  m.mbil = 1;
  m.bilx = arr<int>({1});
  m.bily = arr<int>({2});
  m.bilw = arr<int>({3});
  if (e != 0) {
    m.mmono = 1;
    m.monox = arr<int>({3});
    m.monop = arr<double>({e});
    m.monow = arr<int>({4});
  }
  return m;
}

// v = log x, j = x*v, the objective on j.
Model xlogx(double xl) {
  Model m;
  m.norig = 1;
  m.n = 3;
  objectiveon(m, 3);
  m.termcodes = arr<int>({-19, 11, 14});
  m.xlo = arr<double>({xl, -1e30, -1e30});
  m.xup = arr<double>({3, 1e30, 1e30});
  m.mlog = 1;
  m.logx = arr<int>({1});
  m.logw = arr<int>({2});
  m.mbil = 1;
  m.bilx = arr<int>({1});
  m.bily = arr<int>({2});
  m.bilw = arr<int>({3});
  return m;
}

const TermGroup* productgroup() {
  const CvxRelModule& M = cvxmodule();
  for (int g = 1; g <= M.ngroups; ++g)
    if (M.groups(g).kind == GroupProduct || M.groups(g).kind == GroupPowerProduct)
      return &M.groups(g);
  return nullptr;
}

TEST(CvxSetup, ProductsOfUnivariateFunctions) {
  struct C {
    const char* what;
    double xl, e;
    bool group;
  };
  const std::vector<C> cases = {
      // x*z of two original variables used only as itself: McCormick rows do.
      {"x*z alone", 0.5, 0, false},
      // (x z)^0.5 = x^0.5 z^0.5: two exponents in (0, 1) adding to 1.
      {"sqrt(x z), x >= 0", 0, 0.5, true},
      // With x < 0 allowed the split into x^0.5 z^0.5 is not an identity.
      {"sqrt(x z), x may be negative", -1, 0.5, false},
  };
  for (const C& c : cases) {
    Model m = productpower(c.xl, c.e);
    m.setup();
    const TermGroup* G = productgroup();
    ASSERT_EQ(G != nullptr, c.group) << c.what;
    if (!G) continue;
    EXPECT_EQ(G->kind, GroupProduct) << c.what;
    ASSERT_EQ(G->size, 3);
    EXPECT_EQ(G->indices(1), 1);
    EXPECT_EQ(G->indices(2), 2);
    EXPECT_EQ(G->indices(3), 4);
    EXPECT_DOUBLE_EQ(G->powers(1), 0.5);
    EXPECT_DOUBLE_EQ(G->powers(2), 0.5);
  }
  cvxfree();
}

// x log x through a log term and a product: one group whose cut rows hold
// on the relation.
TEST(CvxSetup, XLogXGroupRowsHold) {
  Model m = xlogx(0.1);
  m.setup();
  const TermGroup* G = productgroup();
  ASSERT_NE(G, nullptr);
  EXPECT_EQ(G->kind, GroupProduct);
  ASSERT_EQ(G->size, 3);
  EXPECT_EQ(G->indices(1), 1);
  EXPECT_EQ(G->indices(2), 1);
  EXPECT_EQ(G->indices(3), 3);
  EXPECT_EQ(G->functions(1) * G->functions(2), 3);
  EXPECT_EQ(cvxmodule().prodseen, 1);
  Arr<double> lo = arr<double>({0.1, -1e51, -1e51}), up = arr<double>({3, 1e51, 1e51});
  CutRowBuffer b;
  cutbufclear(b);
  cvxcuts(b, lo, up, arr<double>({1, 0, -2}), 1e51);  // below x log x
  cvxcuts(b, lo, up, arr<double>({1, 0, 3}), 1e51);   // above it
  EXPECT_GE(b.rows, 1);
  for (int k = 0; k <= 100; ++k) {
    const double x = 0.1 + 2.9 * k / 100.0;
    const double v[4] = {0, x, std::log(x), x * std::log(x)};
    for (int r = 1; r <= b.rows; ++r) {
      double act = 0;
      for (int q = b.start(r); q < b.start(r + 1); ++q) act += b.val(q) * v[b.col(q)];
      ASSERT_LE(act, b.upper(r) + 1e-9 * (1 + std::fabs(b.upper(r)))) << "x=" << x;
    }
  }
  cvxfree();
}

}  // namespace
}  // namespace tov
