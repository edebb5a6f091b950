// The envelope cut round at a node: which groups get a row, on which side,
// and what the special cases of a group's box and point lead to.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "relax/bilinear/envfixture.h"

namespace {

using envtest::Node;
using envtest::productgroup;
using envtest::rowexcess;
using envtest::runround;

tov::LdenvGroup plaingroup(int kind, int cuttype = 2) {
  tov::LdenvGroup g;
  g.kind = kind;
  g.cuttype = cuttype;
  g.indices[0] = 1;
  g.indices[1] = 2;
  g.indices[2] = 3;
  return g;
}

// The coefficient of column j in row r (0 when absent).
double coef(const tov::RoundRowSet& rows, int r, int j) {
  for (int k = rows.start(r); k < rows.start(r + 1); ++k)
    if (rows.col(k) == j) return rows.val(k);
  return 0;
}

TEST(EnvelopeRound, ProductRowsOnTheWantedSide) {
  struct Case {
    const char* what;
    int cuttype;
    double xs, ys, ws;
    int rows;
    double wcoef;  // coefficient of w in the row (-1 under, +1 over)
  };
  // x*y over [0, 2] x [1, 3] at (1, 2): x*y = 2.
  const std::vector<Case> cases = {
      {"below, both sides wanted", 2, 1, 2, 0.5, 1, -1},
      {"above, both sides wanted", 2, 1, 2, 3.5, 1, 1},
      {"above by 2e-8: only the over row is tried, and it does not cut", 2, 1, 2, 2 + 2e-8, 0, 0},
      {"above by 5e-9: nothing is tried", 2, 1, 2, 2 + 5e-9, 0, 0},
      {"below but only over rows wanted", 1, 1, 2, 0.5, 0, 0},
      {"above but only under rows wanted", 0, 1, 2, 3.5, 0, 0},
  };
  for (const Case& c : cases) {
    Node node(3);
    node.set(1, 0, 2, c.xs);
    node.set(2, 1, 3, c.ys);
    node.set(3, -1e51, 1e51, c.ws);
    const tov::RoundRowSet rows = runround({plaingroup(0, c.cuttype)}, node);
    ASSERT_EQ(rows.rows, c.rows) << c.what;
    if (c.rows == 1) EXPECT_EQ(coef(rows, 1, 3), c.wcoef) << c.what;
  }
  // Where both under-estimators of x*y give the same value (2y + 2x = 6
  // over this box, so at (1, 2)) the one through (xu, yu) is used:
  // 3x + 2y - w <= 6.
  Node node(3);
  node.set(1, 0, 2, 1);
  node.set(2, 1, 3, 2);
  node.set(3, -1e51, 1e51, -5);
  const tov::RoundRowSet rows = runround({plaingroup(0)}, node);
  ASSERT_EQ(rows.rows, 1);
  EXPECT_EQ(coef(rows, 1, 1), 3);
  EXPECT_EQ(coef(rows, 1, 2), 2);
  EXPECT_EQ(rows.upper(1), 6);
}

TEST(EnvelopeRound, SkipTestsOfTheBox) {
  // A bound at 1e20 is no bound: the group is skipped.
  Node node(3);
  node.set(1, 0, 1e20, 1);
  node.set(2, 1, 3, 2);
  node.set(3, -1e51, 1e51, -10);
  EXPECT_EQ(runround({plaingroup(0)}, node).rows, 0);
  // An x range of 5e-9: a product still gets a row through y, a composition
  // with a linear form does not.
  node.set(1, 1, 1 + 5e-9, 1);
  EXPECT_EQ(runround({plaingroup(0)}, node).rows, 1);
  tov::LdenvGroup g2 = plaingroup(2);
  g2.functions[0] = 1;
  g2.exponents[0] = 2;
  g2.coefficients[1] = 1;
  g2.coefficients[2] = 1;
  node.pt(3) = -10;
  EXPECT_EQ(runround({g2}, node).rows, 0);
  node.set(1, 0, 2, 1);
  EXPECT_EQ(runround({g2}, node).rows, 0);  // convex F: no under-estimating row
  node.pt(3) = 100;
  EXPECT_EQ(runround({g2}, node).rows, 1);  // ... but an over-estimating one
  // A concave F with only over rows wanted gives none.
  g2.exponents[0] = 0.5;
  g2.cuttype = 1;
  EXPECT_EQ(runround({g2}, node).rows, 0);
  // a^(x*y) with xl = -1: no row on either side.
  tov::LdenvGroup g3 = plaingroup(3);
  g3.exponents[0] = 2;
  node.set(1, -1, 2, 1);
  node.pt(3) = -10;
  EXPECT_EQ(runround({g3}, node).rows, 0);
  node.pt(3) = 100;
  EXPECT_EQ(runround({g3}, node).rows, 0);
}

TEST(EnvelopeRound, NoGroupsLeavesTheRowsAlone) {
  tov::ldenvfree();
  tov::RoundRowSet rows;
  tov::roundsetclear(rows);
  rows.start(1) = 7;  // a marker the round must not overwrite
  Node node(3);
  envtest::roundat(node, rows);
  EXPECT_EQ(rows.rows, 0);
  EXPECT_EQ(rows.start(1), 7);
}

TEST(EnvelopeRound, OneBoxASinglePoint) {
  // y fixed at -3, f2 = y: w = -3 x^2 wanted from below
  // (w >= -3 x^2, x^2 <= -w/3): the chord of x^2, negated.
  Node node(3);
  node.set(1, 0, 2, 1);
  node.set(2, -3, -3 + 5e-9, -3);
  // x^2 <= chord(x) = 2x gives w >= -6x; at x = 1, w = -9 lies below.
  node.set(3, -1e51, 1e51, -9);
  std::vector<tov::LdenvGroup> g = {productgroup(1, 2, 1, 1, 0)};
  tov::RoundRowSet rows = runround(g, node);
  ASSERT_EQ(rows.rows, 1);
  // The row holds at both ends of y's box and, at both ends of the chord
  // (x = 0 and 2), is tight but for the worst case of y over its box: the
  // row is moved out by 5e-9 x 4 on w (4e-8 with the row's w coefficient
  // 2), and y's other end is that far again.
  for (const double x : {0.0, 2.0}) {
    for (const double y : {-3.0, -3 + 5e-9}) {
      const std::vector<double> v = {0, x, y, y * x * x};
      double act = 0;
      for (int k = rows.start(1); k < rows.start(2); ++k) act += rows.val(k) * v[rows.col(k)];
      EXPECT_LE(act, rows.upper(1) + 1e-12) << x << " " << y;
      EXPECT_NEAR(act, rows.upper(1), 8.1e-8) << x << " " << y;
    }
  }
  EXPECT_LT(coef(rows, 1, 3), 0);  // a lower bound on w
  // A multiplier of 2e10 is too large for a row.
  node.set(2, 2e10, 2e10, 2e10);
  node.pt(3) = -1;
  EXPECT_EQ(runround(g, node).rows, 0);
}

TEST(EnvelopeRound, PointOnABoundAndNarrowBoxes) {
  // x* = xl: moved inside by 1e-8 and a row results; with xu - xl = 1.5e-8
  // there is no room to move it and no row.
  Node node(3);
  node.set(1, 1, 3, 1);
  node.set(2, 1, 2, 1.5);
  node.set(3, -1e51, 1e51, -5);
  const std::vector<tov::LdenvGroup> g = {productgroup(1, 2, 1, 2, 0)};
  const tov::RoundRowSet rows = runround(g, node);
  ASSERT_EQ(rows.rows, 1);
  for (const double x : {1.0, 2.0, 3.0})
    for (const double y : {1.0, 1.5, 2.0})
      EXPECT_LE(rowexcess(rows, 1, {0, x, y, x * x * y * y}), 1e-9);
  node.set(1, 1, 1 + 1.5e-8, 1);
  EXPECT_EQ(runround(g, node).rows, 0);
}

TEST(EnvelopeRound, FallbackAndConvexProducts) {
  // (log x)^0.5 times a nonpositive linear term: no envelope rule, so the
  // McCormick row of the variables u, v that hold the terms. It must beat
  // the product bound of the group's own terms, which here it does with u
  // at its lower bound (the terms' estimators cannot see u).
  Node node(6);
  node.set(1, 2, 5, 3);
  node.set(2, -3, -1, -2);
  const double ul = std::sqrt(std::log(2.0));
  node.set(4, ul, std::sqrt(std::log(5.0)), ul);
  node.set(5, -3, -1, -2);
  node.set(3, -1e51, 1e51, -10);
  node.set(6, -1e51, 1e51, -10);
  tov::LdenvGroup g = productgroup(3, 0.5, 1, 1);
  g.introvars[0] = 4;
  g.introvars[1] = 5;
  g.introvars[2] = 6;
  tov::RoundRowSet rows = runround({g}, node);
  ASSERT_EQ(rows.rows, 1);
  EXPECT_EQ(coef(rows, 1, 1), 0);
  EXPECT_NE(coef(rows, 1, 4), 0);
  EXPECT_EQ(coef(rows, 1, 6), -1);
  // Without the variables there is no fallback.
  g.introvars[0] = 0;
  EXPECT_EQ(runround({g}, node).rows, 0);
  // x^-1 * y^-1 is convex: no under-estimating row at all, not even the
  // fallback.
  Node pos(6);
  pos.set(1, 1, 2, 1.5);
  pos.set(2, 1, 4, 2);
  pos.set(4, 0.5, 1, 1 / 1.5);
  pos.set(5, 0.25, 1, 0.5);
  pos.set(3, -1e51, 1e51, -1);
  pos.set(6, -1e51, 1e51, -1);
  tov::LdenvGroup c = productgroup(1, -1, 1, -1);
  c.introvars[0] = 4;
  c.introvars[1] = 5;
  c.introvars[2] = 6;
  EXPECT_EQ(runround({c}, pos).rows, 0);
}

TEST(EnvelopeRound, ProductGroupsSetTheReferenceViolation) {
  // A product group that reaches its shape rules stores the violation of
  // the product bounds; a later row must beat it.
  Node node(3);
  node.set(1, 1, 3, 2);
  node.set(2, 1, 2, 1.5);
  node.set(3, -1e51, 1e51, 0);
  runround({productgroup(1, 2, 1, 2, 0)}, node);
  const double ref = tov::ldenvmodule().violmin;
  EXPECT_GT(ref, 0);
  // x*y at the same point is violated by 3 - 0 = 3 from below: kept only when
  // above the reference.
  tov::ldenvmodule().violmin = 3.5;
  tov::LdenvModule& L = tov::ldenvmodule();
  L.groups = {plaingroup(0)};
  L.count = 1;
  tov::RoundRowSet rows;
  tov::roundsetclear(rows);
  envtest::roundat(node, rows);
  EXPECT_EQ(rows.rows, 0);
  L.violmin = 0.2;
  envtest::roundat(node, rows);
  EXPECT_EQ(rows.rows, 1);
  L.violmin = 0;
}

}  // namespace
