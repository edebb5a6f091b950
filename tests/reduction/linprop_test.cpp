/*
 * Checks how one linear row tightens the bounds of its variables, using the least and greatest
 * value the other terms can take. A row set is built from coefficients and two sides, then given
 * either to tovlbttone for a single row or to tovlbtt for a sweep. Both change the box in place
 * unless asked only to check, and name the row and variable where a conflict arose.
 */
#include "reducefixture.h"
#include "reduction/linprop.h"

namespace tov {
namespace {

using reducetest::ints;
using reducetest::reals;
using LinProp = reducetest::ReduceTest;

// Bounds and row sides of this size count as infinite.
constexpr double kI = 1e51;

// One row over the variables 1..k of the box.
struct OneRow {
  // The arrays are kept beside the row set built from them, so they live as long as it does.
  Arr<double> a;
  Arr<int> ia, ja;
  Arr<double> lr, ur;
  RowSet rows;
  OneRow(std::vector<double> coef, double lo, double up) {
    const int k = static_cast<int>(coef.size());
    a = reals(coef);
    ia = ints({1, k + 1});
    std::vector<int> cols;
    for (int j = 1; j <= k; ++j) cols.push_back(j);
    ja = ints(cols);
    lr = reals({lo});
    ur = reals({up});
    rows = rowset(a, ia, ja, lr, ur, 1);
  }
};

TEST_F(LinProp, RowCases) {
  struct Case {
    const char* what;
    std::vector<double> coef;
    double lo, up;
    std::vector<double> xl, xu, exl, exu;
    // A row alone means its sides cannot be reached; a row with a variable means that variable's
    // new bounds cross.
    int infrow, infcol, success;
  };
  // With 2 x1 + x2 <= 4 and x2 >= 1, x1 is at most (4 - 1) / 2 = 1.5. With x1 + x2 >= 5 and x2 <=
  // 2, x1 must reach 3: an upper bound of 2.999995 is a conflict, but 2.9999995 is close enough to
  // be taken as the new lower bound.
  const std::vector<Case> cases = {
      {"free row", {1, 1}, -1e8, 1e8, {0, 0}, {5, 5}, {0, 0}, {5, 5}, 0, 0, 0},
      {"forcing at the minimum", {1, 1}, -kI, 0, {0, 0}, {5, 5}, {0, 0}, {0, 0}, 0, 0, 1},
      {"residual bounds", {2, 1}, -kI, 4, {0, 1}, {10, 10}, {0, 1}, {1.5, 4}, 0, 0, 1},
      {"one infinite part", {1, 1}, 5, kI, {0, 0}, {kI, 2}, {3, 0}, {kI, 2}, 0, 0, 1},
      {"infeasible row", {1, 1}, 5, kI, {0, 0}, {2, 2}, {0, 0}, {2, 2}, 1, 0, 1},
      {"infeasible variable", {1, 1}, 5, kI, {0, 0}, {2.999995, 2}, {3, 0}, {2.999995, 2}, 1, 1, 1},
      {"snapped to the bounds", {1, 1}, 5, kI, {0, 0}, {2.9999995, 2}, {2.9999995, 2}, {2.9999995, 2}, 0, 0, 1},
      {"two infinite parts each side", {1, -1}, 0, 1, {-kI, -kI}, {kI, kI}, {-kI, -kI}, {kI, kI}, 0, 0, 0},
      {"tiny coefficient not tightened", {5e-9, 1}, -kI, 1, {0, 0}, {10, 10}, {0, 0}, {10, 1}, 0, 0, 1},
  };
  for (const Case& c : cases) {
    OneRow r(c.coef, c.lo, c.up);
    Arr<double> xl = reals(c.xl), xu = reals(c.xu);
    // Starting from -1 shows that the call itself writes 0 when there is no conflict.
    int success = 0, infrow = -1, infcol = -1;
    tovlbttone(xl, xu, r.rows, 1, 2, success, infrow, infcol, false);
    for (int j = 1; j <= 2; ++j) {
      EXPECT_NEAR(xl(j), c.exl[j - 1], 1e-9) << c.what << " lo " << j;
      EXPECT_NEAR(xu(j), c.exu[j - 1], 1e-9) << c.what << " up " << j;
    }
    EXPECT_EQ(infrow, c.infrow) << c.what;
    EXPECT_EQ(infcol, c.infcol) << c.what;
    EXPECT_EQ(success, c.success) << c.what;
  }
}

TEST_F(LinProp, CheckOnlyAndRowsOutsideTheSet) {
  OneRow r({1, 1}, 5, kI);
  Arr<double> xl = reals({0, 0}), xu = reals({kI, 2});
  int success = 0, infrow = 0, infcol = 0;
  tovlbtt(xl, xu, r.rows, 2, success, infrow, infcol, true);
  EXPECT_EQ(xl(1), 0);  // nothing moves in check-only mode
  EXPECT_EQ(success, 0);
  // Rows 0 and 2 lie outside a set of one row, so all three outputs must keep their 7.
  success = infrow = infcol = 7;
  for (int row : {0, 2}) {
    tovlbttone(xl, xu, r.rows, row, 2, success, infrow, infcol, false);
    EXPECT_EQ(success, 7);
    EXPECT_EQ(infrow + infcol, 14);
  }
  // The sweep names the row in the set.
  OneRow bad({1, 1}, 5, kI);
  // The row can now reach only 2 + 2 = 4, short of 5, which a check-only sweep must still report.
  xu(1) = 2;
  tovlbtt(xl, xu, bad.rows, 2, success, infrow, infcol, true);
  EXPECT_EQ(infrow, 1);
  EXPECT_EQ(infcol, 0);
}

}  // namespace
}  // namespace tov
