// The product rows of a node: the estimators, the two rows of a template in
// the base relaxation and in the rounds, the rows of products of row-defined
// variables, the round gate and the tests a row must pass.
#include <gtest/gtest.h>

#include "bil_fixture.h"
#include "relax/bilinear/bilstats.h"
#include "relax/convex/cvxstats.h"

namespace tov {
namespace {

using bilfixture::Model;
using bilfixture::Node;
using bilfixture::Row;
using bilfixture::Written;

constexpr double kInf = 1e51;

class BilRows : public ::testing::Test {
 protected:
  void TearDown() override { bilrelfree(); }
};

struct TermCase {
  const char* name;
  bool under, square;
  double a, lc, uc, cs, ly, uy, ys;
  double ec, ey, k;
};

TEST(BilTerm, EstimatorsAtThePoint) {
  const TermCase cases[] = {
      // c in [0, 2], y in [0, 3].
      {"lower corner plane", true, false, 1, 0, 2, 1, 0, 3, 1, 0, 0, 0},
      {"upper corner plane", true, false, 1, 0, 2, 2, 0, 3, 3, 3, 2, 6},
      {"over, second plane", false, false, 1, 0, 2, 2, 0, 3, 0, 0, 2, 0},
      {"over, first plane", false, false, 1, 0, 2, 0, 0, 3, 3, 3, 0, 0},
      {"over, tie takes the second", false, false, 1, 0, 2, 1, 0, 3, 1.5, 0, 2, 0},
      {"under, tie takes the second", true, false, 1, 0, 2, 1, 0, 3, 1.5, 3, 2, 6},
      {"scaled by a", true, false, -2, 0, 2, 2, 0, 3, 3, -6, -4, -12},
      // y^2 over [-1, 2]: tangent at 1.5, secant.
      {"square tangent", true, true, 1, -1, 2, 1.5, -1, 2, 1.5, 0, 3, 2.25},
      {"square secant", false, true, 1, -1, 2, 0, -1, 2, 0, 0, 1, -2},
  };
  for (const TermCase& c : cases) {
    double ec = 9, ey = 9, k = 9;
    bilrelterm(c.under, c.square, c.a, c.lc, c.uc, c.cs, c.ly, c.uy, c.ys, ec, ey, k);
    EXPECT_DOUBLE_EQ(ec, c.ec) << c.name;
    EXPECT_DOUBLE_EQ(ey, c.ey) << c.name;
    EXPECT_DOUBLE_EQ(k, c.k) << c.name;
  }
}

// 1 z, 2 x1, 3 x2, 4 y, 5 w1 = x1*y, 6 w2 = x2*y; row x1 + x2 <= 4 with y of
// both signs: one template.
Model templatemodel(double up = 4, double a = 1) {
  Model m(6);
  m.rows = {Row{{2, 3}, {a, a}, -kInf, up}};
  m.bil = {{2, 4, 5}, {3, 4, 6}};
  m.xlo[4] = -1;
  m.xup[4] = 2;
  m.setup();
  EXPECT_EQ(m.r2, 2);
  return m;
}

const std::vector<double> kLo{0, -9, 0, 0, -1, -20, -20};
const std::vector<double> kUp{0, 9, 3, 3, 2, 20, 20};

TEST_F(BilRows, BaseRelaxationHoldsBothRowsOfATemplate) {
  Model m = templatemodel();
  const long long convex = cvxcutcount.cuts;
  const std::vector<Written> rows = bilfixture::baserows(Node(m, kLo, kUp));
  ASSERT_EQ(rows.size(), 2u);
  // (4 - x1 - x2)(y + 1) >= 0: w1 + w2 + x1 + x2 - 4y <= 4.
  EXPECT_EQ(rows[0].col, (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_EQ(rows[0].val, (std::vector<double>{1, 1, -4, 1, 1}));
  EXPECT_EQ(rows[0].lo, -kInf);
  EXPECT_EQ(rows[0].up, 4);
  // (4 - x1 - x2)(2 - y) >= 0: -w1 - w2 + 2x1 + 2x2 + 4y <= 8.
  EXPECT_EQ(rows[1].val, (std::vector<double>{2, 2, 4, -1, -1}));
  EXPECT_EQ(rows[1].up, 8);
  EXPECT_EQ(bilcutcounts.counts[BilBaseRows], 2);
  EXPECT_EQ(cvxcutcount.cuts, convex);  // counted as bilinear rows only
}

TEST_F(BilRows, RoundKeepsOnlyTheRowsThePointViolates) {
  Model m = templatemodel();
  // x1 = x2 = 2, y = 1, w1 = w2 = 5 (true 2): row 1 reads 10 <= 4.
  const std::vector<double> pt{0, 0, 2, 2, 1, 5, 5};
  const std::vector<Written> rows = bilfixture::cutrows(Node(m, kLo, kUp, pt));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].val, (std::vector<double>{1, 1, -4, 1, 1}));
  EXPECT_EQ(bilcutcounts.counts[BilBoundCuts], 1);

  // Violations of 5e-9 and 2e-8 of the same row: only the second is kept.
  for (auto [w, kept] : {std::pair{2.0000000025, false}, std::pair{2.00000001, true}}) {
    const std::vector<double> p{0, 0, 2, 2, 1, w, w};
    EXPECT_EQ(bilfixture::cutrows(Node(m, kLo, kUp, p)).size(), kept ? 1u : 0u) << w;
  }
}

TEST_F(BilRows, SourceBoundLimitsDifferBetweenBaseAndRounds) {
  // 10 x1 + 10 x2 <= b: the row coefficient of y is -b, a ratio of b / 10.
  struct Case {
    double b;
    bool base, round;
  } cases[] = {{1e9, false, false}, {1e8, true, false}, {99999999, true, true}};
  for (const Case& c : cases) {
    Model m = templatemodel(c.b, 10);
    const std::vector<double> pt{0, 0, 0, 0, -1, 1e9, 1e9};  // violates row 1
    EXPECT_EQ(bilfixture::baserows(Node(m, kLo, kUp)).size(), c.base ? 2u : 0u) << c.b;
    EXPECT_EQ(bilfixture::cutrows(Node(m, kLo, kUp, pt)).empty(), !c.round) << c.b;
    bilrelfree();
  }
}

TEST_F(BilRows, RowWithAnOpenMultiplierBoundIsWithdrawn) {
  // 10 x1 + 10 x2 <= 40: row 1 carries -10 times the lower bound of y on x1
  // and x2, 1e52 or an overflow to infinity; row 2 stays.
  for (double ylo : {-kInf, -1e308}) {
    Model m = templatemodel(40, 10);
    std::vector<double> lo = kLo;
    lo[4] = ylo;
    const std::vector<Written> rows = bilfixture::baserows(Node(m, lo, kUp));
    ASSERT_EQ(rows.size(), 1u) << ylo;
    EXPECT_EQ(rows[0].up, 80) << ylo;
    bilrelfree();
  }
  // An open source row gives no row at all.
  Model free = templatemodel(kInf);
  EXPECT_TRUE(bilfixture::baserows(Node(free, kLo, kUp)).empty());
}

TEST_F(BilRows, CoefficientTooSmallForTheLpMovesIntoTheSideOverTheBox) {
  // 1e-6 x1 + 1e-6 x2 <= 1e-6 with y in [1e-7, 2] at the node: row 1 holds
  // -1e-13 on x1 and x2. Over x in [0, 3] those entries move into the side:
  // 1e-6 (w1 + w2 - y) <= -1e-13 + 2 * 3e-13.
  Model m = templatemodel(1e-6, 1e-6);
  std::vector<double> lo = kLo;
  lo[4] = 1e-7;
  const std::vector<Written> rows = bilfixture::baserows(Node(m, lo, kUp));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].col, (std::vector<int>{4, 5, 6}));
  EXPECT_NEAR(rows[0].up, 5e-13, 1e-25);
  EXPECT_EQ(rows[1].col.size(), 5u);
}

TEST_F(BilRows, LaterRoundsWorkOnlyWhileEnoughRowsWereStronglyViolated) {
  Model m = templatemodel();
  const std::vector<double> cut{0, 0, 2, 2, 1, 5, 5}, none{0, 0, 2, 2, 1, 2, 2};
  EXPECT_EQ(bilfixture::cutrows(Node(m, kLo, kUp, cut, 1)).size(), 1u);
  EXPECT_EQ(bilfixture::cutrows(Node(m, kLo, kUp, cut, 2)).size(), 1u);
  EXPECT_TRUE(bilfixture::cutrows(Node(m, kLo, kUp, none, 3)).empty());
  // Round 3 found nothing: round 4 of the node does not look.
  EXPECT_TRUE(bilfixture::cutrows(Node(m, kLo, kUp, cut, 4)).empty());
  // The next node starts again.
  EXPECT_EQ(bilfixture::cutrows(Node(m, kLo, kUp, cut, 1)).size(), 1u);
}

// 1 z, 2 x1, 3 x2, 4 y; introduced 5 v, 6 x1*y, 7 x2*y, 8 v*y; v defined by
// row 1 with the entries given (in that stored order).
Model itemmodel(const std::vector<int>& cols, const std::vector<double>& vals, double rhs) {
  Model m(8, 4);
  m.rows = {Row{cols, vals, rhs, rhs}};
  m.bil = {{2, 4, 6}, {3, 4, 7}, {5, 4, 8}};
  m.defrow[5] = 1;
  m.setup();
  EXPECT_EQ(m.r1, 1);
  return m;
}

TEST_F(BilRows, ItemRowIsTheLinearisationOfTheDefinition) {
  // x1 in [0, 1], x2 in [0, 2], y in [1, 3], w in [-20, 20]; the point
  // x1 = 1, x2 = 2, y = 2, w = 0 (true 8): w >= 3x1 + 6x2 + 4y - 15 cuts it.
  const std::vector<double> lo{0, 0, 0, 0, 1, -20, -20, -20, -20};
  const std::vector<double> up{0, 0, 1, 2, 3, 20, 20, 20, 20};
  const std::vector<double> pt{0, 0, 1, 2, 2, 4, 2, 4, 0};
  // v = x1 + 2 x2 - 1, stated with v's coefficient -1 or -2 and with the
  // entries in ascending or in another order: the same row each time.
  const struct {
    std::vector<int> cols;
    std::vector<double> vals;
    double rhs;
  } forms[] = {{{2, 3, 5}, {1, 2, -1}, 1}, {{2, 3, 5}, {2, 4, -2}, 2}, {{3, 5, 2}, {2, -1, 1}, 1}};
  for (const auto& f : forms) {
    Model m = itemmodel(f.cols, f.vals, f.rhs);
    const std::vector<Written> rows = bilfixture::cutrows(Node(m, lo, up, pt));
    ASSERT_EQ(rows.size(), 1u);
    const Written& r = rows[0];
    EXPECT_DOUBLE_EQ(r.coef(8), -1);
    EXPECT_DOUBLE_EQ(r.coef(2), 3);
    EXPECT_DOUBLE_EQ(r.coef(3), 6);
    EXPECT_DOUBLE_EQ(r.coef(4), 4);
    EXPECT_EQ(r.lo, -kInf);
    EXPECT_DOUBLE_EQ(r.up, 15);
    EXPECT_EQ(bilcutcounts.counts[BilDefCuts], 1);
    bilrelfree();
  }
}

TEST_F(BilRows, ItemRowTakesTheOtherSenseWhenTheFirstIsNotViolated) {
  const std::vector<double> lo{0, 0, 0, 0, 1, -20, -20, -20, -20};
  const std::vector<double> up{0, 0, 1, 2, 3, 20, 20, 20, 40};
  Model m = itemmodel({2, 3, 5}, {1, 2, -1}, 1);
  // At x1 = x2 = 0, y = 3 (v = -1, true w = -3) the rows read w >= -3 and
  // w <= -3. w = 5 lies nearer its lower bound: w >= -3 is tried first and
  // holds, so the row kept is w <= -3.
  const std::vector<double> pt{0, 0, 0, 0, 3, -1, 0, 0, 5};
  const std::vector<Written> rows = bilfixture::cutrows(Node(m, lo, up, pt));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].up, kInf);
  EXPECT_DOUBLE_EQ(rows[0].lo, 0);  // -w + 3 x1 + 6 x2 - y >= 0
  EXPECT_DOUBLE_EQ(rows[0].coef(4), -1);
  // At w = -15 the first sense is violated and kept.
  const std::vector<double> p2{0, 0, 0, 0, 3, -1, 0, 0, -15};
  const std::vector<Written> r2 = bilfixture::cutrows(Node(m, lo, up, p2));
  ASSERT_EQ(r2.size(), 1u);
  EXPECT_EQ(r2[0].lo, -kInf);
}

TEST_F(BilRows, MultiplierInTheDefiningRowUsesTheSquareEstimators) {
  // 1 z, 2 x1, 3 y; 4 v = x1 + y - 1 (row 1), 5 x1*y, 6 y^2, 7 v*y.
  Model m(7, 3);
  m.rows = {Row{{2, 3, 4}, {1, 1, -1}, 1, 1}};
  m.bil = {{2, 3, 5}, {4, 3, 7}};
  m.squares = {{3, 6}};
  m.defrow[4] = 1;
  m.setup();
  ASSERT_EQ(m.r1, 1);
  const std::vector<double> lo{0, 0, 0, -1, -9, -9, -9, -30};
  const std::vector<double> up{0, 0, 1, 2, 9, 9, 9, 30};
  // w = v*y = x1*y + y^2 - y. At x1 = 0, y = 0.5 and w = 29: the over
  // estimate takes the secant y^2 <= y + 2 and the larger of x1*y's planes.
  const std::vector<double> over{0, 0, 0, 0.5, 0, 0, 0, 29};
  const std::vector<Written> a = bilfixture::cutrows(Node(m, lo, up, over));
  ASSERT_EQ(a.size(), 1u);
  // w <= 2 x1 + 2: x1*y <= 2 x1 (y <= 2, x1 >= 0), y^2 - y <= y + 2 - y.
  EXPECT_DOUBLE_EQ(a[0].coef(2), 2);
  EXPECT_DOUBLE_EQ(a[0].coef(3), 0);
  EXPECT_DOUBLE_EQ(a[0].coef(7), -1);
  EXPECT_DOUBLE_EQ(a[0].lo, -2);
  // At w = -29 the under estimate takes the tangent y^2 >= y - 0.25 and
  // x1*y >= -x1: w >= -x1 - 0.25.
  const std::vector<double> under{0, 0, 0, 0.5, 0, 0, 0, -29};
  const std::vector<Written> b = bilfixture::cutrows(Node(m, lo, up, under));
  ASSERT_EQ(b.size(), 1u);
  EXPECT_DOUBLE_EQ(b[0].coef(2), -1);
  EXPECT_DOUBLE_EQ(b[0].coef(3), 0);
  EXPECT_DOUBLE_EQ(b[0].up, 0.25);
}

}  // namespace
}  // namespace tov
