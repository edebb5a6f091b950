// Set-up of the bilinear product rows and the rows it writes into the linear
// matrix: which (row, multiplier) pairs become fixed rows, templates or
// items, the rows bilrelrows writes for them, and the release.
#include <gtest/gtest.h>

#include "bil_fixture.h"
#include "local/baserel.h"
#include "relax/bilinear/bilstats.h"

namespace tov {
namespace {

using bilfixture::Model;
using bilfixture::Node;
using bilfixture::Row;
using bilfixture::Written;

constexpr double kInf = 1e51;

// Variables: 1 z (objective), 2 x1, 3 x2, 4 y, 5 w1 = x1*y, 6 w2 = x2*y.
Model rowtimesy(double lo, double up, double ylo, double yup) {
  Model m(6);
  m.rows = {Row{{2, 3}, {1, 1}, lo, up}};
  m.bil = {{2, 4, 5}, {3, 4, 6}};
  m.xlo[4] = ylo;
  m.xup[4] = yup;
  return m;
}

class BilSetup : public ::testing::Test {
 protected:
  void TearDown() override { bilrelfree(); }
};

TEST_F(BilSetup, EqualityRowGivesItsProductWithTheMultiplierAsAFixedRow) {
  Model m = rowtimesy(3, 3, -5, 5);
  m.setup();
  EXPECT_EQ(m.s, 1);
  EXPECT_EQ(m.sn, 3);
  EXPECT_EQ(m.r2, 0);
  EXPECT_EQ(m.r1, 0);
  const std::vector<Written> rows = m.fixedrows();
  ASSERT_EQ(rows.size(), 1u);
  // w1 + w2 - 3y = 0, columns ascending.
  EXPECT_EQ(rows[0].col, (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(rows[0].val, (std::vector<double>{-3, 1, 1}));
  EXPECT_EQ(rows[0].lo, 0);
  EXPECT_EQ(rows[0].up, 0);
  EXPECT_EQ(bilcutcounts.counts[BilFixedCase1], 1);
  const BilStatic& st = bilrelstatic();
  ASSERT_EQ(st.nstatic, 1);
  EXPECT_EQ(st.factorrow(1), 1);
}

struct SignCase {
  const char* name;
  double lo, up, ylo, yup;
  double ycoef;            // coefficient of y: minus the row bound used
  double rowlo, rowup;     // the written row's sides
  int counted;             // BilCount slot the row is counted in
};

class FixedSign : public BilSetup, public ::testing::WithParamInterface<SignCase> {};

TEST_P(FixedSign, SideAndBoundFollowTheSignOfTheMultiplier) {
  const SignCase c = GetParam();
  Model m = rowtimesy(c.lo, c.up, c.ylo, c.yup);
  m.setup();
  ASSERT_EQ(m.s, 1) << c.name;
  const std::vector<Written> rows = m.fixedrows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].coef(4), c.ycoef) << c.name;
  EXPECT_EQ(rows[0].coef(5), 1) << c.name;
  EXPECT_EQ(rows[0].lo, c.rowlo) << c.name;
  EXPECT_EQ(rows[0].up, c.rowup) << c.name;
  EXPECT_EQ(bilcutcounts.counts[c.counted], 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixedSign,
    ::testing::Values(
        // y >= 0: (x1 + x2 - 1) y >= 0, or (x1 + x2 - U) y <= 0 when |U| <= |L|.
        SignCase{"nonneg lower", 1, 4, 0, 5, -1, 0, kInf, BilFixedCase2},
        SignCase{"nonneg equal magnitudes use U", -2, 2, 0, 5, -2, -kInf, 0, BilFixedCase2},
        SignCase{"nonneg open below", -kInf, 5, 0, 5, -5, -kInf, 0, BilFixedCase2},
        // y <= 0: the sides swap.
        SignCase{"nonpos upper", -4, 1, -5, 0, -1, 0, kInf, BilFixedCase3},
        SignCase{"nonpos equal magnitudes use L", -2, 2, -5, 0, 2, -kInf, 0, BilFixedCase3},
        SignCase{"y fixed at 0", 1, 4, 0, 0, -1, 0, kInf, BilFixedCase2}),
    [](const auto& info) {
      std::string s = info.param.name;
      for (char& ch : s)
        if (ch == ' ') ch = '_';
      return s;
    });

TEST_F(BilSetup, MultiplierOfBothSignsGivesATemplateForTheNodes) {
  // A bound a hair below 0 already lets y take the wrong sign: template.
  for (double ylo : {-1.0, -1e-9}) {
    Model m = rowtimesy(-kInf, 4, ylo, 2);
    m.setup();
    EXPECT_EQ(m.s, 0) << ylo;
    EXPECT_EQ(m.r2, 2) << ylo;
    EXPECT_EQ(m.n2, 10) << ylo;  // y, x1, x2, w1, w2 in each of the two rows
    EXPECT_EQ(m.r1, 2) << ylo;
    EXPECT_EQ(m.n1, 10) << ylo;
    bilrelfree();
  }
}

TEST_F(BilSetup, RowsThatCannotBeMultipliedAreLeftOut) {
  {
    Model m(6);  // no bilinear term at all
    m.rows = {Row{{2, 3}, {1, 1}, 3, 3}};
    m.setup();
    EXPECT_EQ(m.s + m.sn + m.r2 + m.n2 + m.r1 + m.n1, 0);
    EXPECT_EQ(roundfamilies().bilrelcuts, nullptr);
  }
  {
    // x2 occurs only in a square: the row has no product with y for it.
    Model m(6);
    m.rows = {Row{{2, 3}, {1, 1}, 3, 3}};
    m.bil = {{2, 4, 5}};
    m.squares = {{3, 6}};
    m.setup();
    EXPECT_EQ(m.s + m.r2 + m.r1, 0);
  }
  {
    // A row of one entry is a bound.
    Model m = rowtimesy(3, 3, 0, 1);
    m.rows = {Row{{2}, {1}, 0, 3}};
    m.setup();
    EXPECT_EQ(m.s + m.r2 + m.r1, 0);
  }
  {
    // The product repeats the model's row y*(-3) + w1 + w2 = 0.
    Model m = rowtimesy(3, 3, -5, 5);
    m.rows.push_back(Row{{4, 5, 6}, {-3, 1, 1}, 0, 0});
    m.setup();
    EXPECT_EQ(m.s, 0);
  }
}

TEST_F(BilSetup, CoefficientRatioOfTheProductDecidesWhetherItIsKept) {
  // 10 x1 + 10 x2 <= b with y >= 0: coefficients 10, 10 and -b.
  for (auto [b, kept] : {std::pair{1e9, true}, std::pair{1.0000001e9, false}}) {
    Model m(6);
    m.rows = {Row{{2, 3}, {10, 10}, -kInf, b}};
    m.bil = {{2, 4, 5}, {3, 4, 6}};
    m.xlo[4] = 0;
    m.setup();
    EXPECT_EQ(m.s, kept ? 1 : 0) << b;
    if (kept) {
      // A bound of 1e8 or more is no bound the written row can use: it stays
      // as a free row so that the reserved rows are met.
      const std::vector<Written> rows = m.fixedrows();
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].lo, -kInf);
      EXPECT_EQ(rows[0].up, kInf);
      for (double v : rows[0].val) EXPECT_EQ(v, 0);
      EXPECT_EQ(bilcutcounts.counts[BilFixedCase2], 0);
    }
    bilrelfree();
  }
}

TEST_F(BilSetup, TwoProductsOfOnePairMultiplyTheRowTwice) {
  // 1 z, 2 x1, 3 x2, 4 y, 5 q; w1 = x1*y (6) and again (7), w2 = x2*y (8),
  // x2*q (9): x1 and x2 have two products each, x1 comes first.
  Model m(9);
  m.rows = {Row{{2, 3}, {1, 1}, 3, 3}};
  m.bil = {{2, 4, 6}, {2, 4, 7}, {3, 4, 8}, {3, 5, 9}};
  m.setup();
  ASSERT_EQ(m.s, 2);
  const std::vector<Written> rows = m.fixedrows();
  EXPECT_EQ(rows[0].col, (std::vector<int>{4, 6, 8}));
  EXPECT_EQ(rows[1].col, (std::vector<int>{4, 7, 8}));
}

TEST_F(BilSetup, FixedRowsAreWrittenFreeWhenTheFinalMatrixMovedTheSourceRow) {
  Model m = rowtimesy(3, 3, -5, 5);
  m.setup();
  ASSERT_EQ(m.s, 1);
  // The final matrix holds another row where the source row was.
  Arr<double> v = bilfixture::arr<double>({1, 1});
  Arr<int> c = bilfixture::arr<int>({2, 4}), st = bilfixture::arr<int>({1, 3});
  Arr<double> lo = bilfixture::arr<double>({3}), up = bilfixture::arr<double>({3});
  LinearRows fin{&v, &st, &c, 1, &lo, &up};
  const std::vector<Written> rows = m.fixedrows(&fin);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].lo, -kInf);
  EXPECT_EQ(rows[0].up, kInf);
  for (double x : rows[0].val) EXPECT_EQ(x, 0);
}

TEST_F(BilSetup, ProductOfARowDefinedVariableBecomesAnItem) {
  // 1 z, 2 x1, 3 x2, 4 y; introduced: 5 v = x1 + 2 x2 - 1 (row 1),
  // 6 x1*y, 7 x2*y, 8 v*y.
  Model m(8, 4);
  m.rows = {Row{{2, 3, 5}, {1, 2, -1}, 1, 1}};
  m.bil = {{2, 4, 6}, {3, 4, 7}, {5, 4, 8}};
  m.defrow[5] = 1;
  m.setup();
  // The defining row times y is an equality product too.
  EXPECT_EQ(m.s, 1);
  EXPECT_EQ(m.r2, 0);
  EXPECT_EQ(m.r1, 1);
  EXPECT_EQ(m.n1, 4);  // y, w, x1, x2
  const BilDefItems& d = bilmodule().items;
  ASSERT_EQ(d.count, 1);
  EXPECT_EQ(d.var(1), 5);
  EXPECT_EQ(d.mult(1), 4);
  EXPECT_EQ(d.prod(1), 8);
  EXPECT_EQ(roundfamilies().bilrelbase, nullptr);  // no template
  EXPECT_NE(roundfamilies().bilrelcuts, nullptr);
}

TEST_F(BilSetup, ReleaseEmptiesTheModuleAndItsCounts) {
  Model m(8, 4);
  m.rows = {Row{{2, 3, 5}, {1, 2, -1}, 1, 1}, Row{{2, 3}, {1, 1}, -kInf, 4}};
  m.bil = {{2, 4, 6}, {3, 4, 7}, {5, 4, 8}};
  m.defrow[5] = 1;
  m.setup();
  ASSERT_GT(m.r2, 0);
  ASSERT_GT(m.s, 0);
  Node node(m, {0, -9, -9, -9, -1, -9, -9, -9, -9}, {0, 9, 9, 9, 2, 9, 9, 9, 9},
            {0, 1, 1, 1, 1, 5, 5, 5, 5});
  EXPECT_FALSE(bilfixture::baserows(node).empty());
  EXPECT_GT(bilcutcounts.counts[BilBaseRows], 0);

  bilrelfree();
  const BilModule& M = bilmodule();
  EXPECT_EQ(M.nfixrows + M.nfixnz + M.nbndlprows + M.nbndlpnz + M.nnoderows + M.nnodenz, 0);
  EXPECT_EQ(M.templates.count + M.items.count + M.fixed.count, 0);
  EXPECT_EQ(bilrelstatic().nstatic, 0);
  for (long long c : bilcutcounts.counts) EXPECT_EQ(c, 0);
  EXPECT_EQ(roundfamilies().bilrelcuts, nullptr);
  EXPECT_EQ(roundfamilies().bilrelbase, nullptr);
  // Called after the release, the routines find nothing to do.
  EXPECT_TRUE(bilfixture::baserows(node).empty());
  EXPECT_TRUE(bilfixture::cutrows(node).empty());
}

}  // namespace
}  // namespace tov
