// Dense kernels and column operations of the filter solver.
#include "filter/fsdkernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tov {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FsdKernels, EmptyVectorsAndZeroFactors) {
  std::vector<double> x = {0, 1, 2}, y = {0, 3, kNaN}, w = {0, 9, 9};
  EXPECT_EQ(fsddot(2.5, x.data(), y.data(), 0), 2.5);
  EXPECT_EQ(fsdnorm2(9.0, x.data(), 0), 3.0);
  double vmax = -1;
  int imax = 77;
  fsdmaxabs(0, x.data(), vmax, imax);
  EXPECT_EQ(vmax, 0);
  EXPECT_EQ(imax, 77);
  // a = 0 leaves y alone even where it holds a NaN; lincomb copies y.
  fsdaxpy(0.0, x.data(), y.data(), 2);
  EXPECT_EQ(y[1], 3);
  EXPECT_TRUE(std::isnan(y[2]));
  y[2] = 4;
  fsdlincomb(0.0, x.data(), y.data(), w.data(), 2);
  EXPECT_EQ(w[1], 3);
  EXPECT_EQ(w[2], 4);
  fsdlincomb(2.0, x.data(), y.data(), w.data(), 2);
  EXPECT_EQ(w[1], 5);
  EXPECT_EQ(w[2], 8);
  EXPECT_EQ(fsddot(1.0, x.data(), y.data(), 2), 12);
}

TEST(FsdKernels, MaxAbsKeepsTheFirstIndexAndLeavesItOnZeros) {
  std::vector<double> v = {0, 3, -3}, z = {0, 0, 0};
  double vmax = 0;
  int imax = 5;
  fsdmaxabs(2, v.data(), vmax, imax);
  EXPECT_EQ(vmax, 3);
  EXPECT_EQ(imax, 1);
  imax = 5;
  fsdmaxabs(2, z.data(), vmax, imax);
  EXPECT_EQ(vmax, 0);
  EXPECT_EQ(imax, 5);
}

TEST(FsdKernels, MatrixProductsWithLeadingDimension) {
  // 2 x 2 block of a column-major array with leading dimension 3.
  // M = [1 2; 3 4]; storage M(i,j) at (j-1)*3 + i.
  std::vector<double> M = {0, 1, 3, 99, 2, 4, 99};
  std::vector<double> v = {0, 1, 2}, z(3, -1.0);
  fsdmatvec(2, 3, M.data(), v.data(), z.data());
  EXPECT_EQ(z[1], 5);
  EXPECT_EQ(z[2], 11);
  fsdmattvec(2, 3, M.data(), v.data(), z.data());
  EXPECT_EQ(z[1], 7);
  EXPECT_EQ(z[2], 10);
  // A zero entry of v skips its column, even one holding a NaN.
  M[1] = kNaN;
  M[2] = kNaN;
  v[1] = 0;
  fsdmatvec(2, 3, M.data(), v.data(), z.data());
  EXPECT_EQ(z[1], 4);
  EXPECT_EQ(z[2], 8);
}

TEST(FsdKernels, PackedTriangularSolves) {
  // R of order nm = 5 packed by rows; its leading 3 x 3 part is
  // [2 1 -1; 0 4 2; 0 0 5] (diagonals at positions 1, 6, 10).
  std::vector<double> R(16, 0.0);
  R[1] = 2, R[2] = 1, R[3] = -1;
  R[6] = 4, R[7] = 2;
  R[10] = 5;
  const double xs[4] = {0, 1, -2, 3};
  // b = R x and c = R' x
  std::vector<double> b = {0, 2 * 1 + 1 * -2 + -1 * 3, 4 * -2 + 2 * 3, 5 * 3};
  std::vector<double> c = {0, 2 * 1, 1 * 1 + 4 * -2, -1 * 1 + 2 * -2 + 5 * 3};
  int ns = 0;
  fsdtransolve(3, ns, 5, R.data(), c.data());
  EXPECT_EQ(ns, 10);
  fsdbacksolve(3, ns, 5, R.data(), b.data());
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(b[i], xs[i], 1e-14) << i;
    EXPECT_NEAR(c[i], xs[i], 1e-14) << i;
  }
  std::vector<double> one = {0, 6};
  fsdtransolve(1, ns, 5, R.data(), one.data());
  EXPECT_EQ(ns, 1);
  EXPECT_EQ(one[1], 3);
}

TEST(FsdKernels, ReflectionsAndTheirShortcuts) {
  double a = 3, b = 4, c = 0, s = 0;
  fsdrotg(a, b, c, s);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 0);
  EXPECT_DOUBLE_EQ(c, 0.6);
  EXPECT_DOUBLE_EQ(s, 0.8);
  double z1 = 0, z2 = 0;
  fsdrotg(z1, z2, c, s);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(s, 0);
  // Every shortcut agrees with the general formula.
  const double cs[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0.6, 0.8}};
  for (const auto& q : cs) {
    std::vector<double> x = {0, 1, -2}, y = {0, 5, 7};
    fsdrot(2, x.data(), y.data(), q[0], q[1]);
    EXPECT_EQ(x[1], q[0] * 1 + q[1] * 5);
    EXPECT_EQ(y[1], q[1] * 1 - q[0] * 5);
    EXPECT_EQ(x[2], q[0] * -2 + q[1] * 7);
    EXPECT_EQ(y[2], q[1] * -2 - q[0] * 7);
  }
}

TEST(FsdKernels, OverlappingShiftsInBothDirections) {
  std::vector<double> x = {0, 1, 2, 3, 4, 5};
  fsdshiftreal(x.data(), 4, 1);
  EXPECT_EQ(x, (std::vector<double>{0, 2, 3, 4, 5, 5}));
  std::vector<int> k = {0, 1, 2, 3, 4, 5};
  fsdshiftint(k.data() + 2, 3, -2);  // k(3..5) := k(1..3)
  EXPECT_EQ(k, (std::vector<int>{0, 1, 2, 1, 2, 3}));
  double p = 1, q = 2;
  fsdswapreal(p, q);
  EXPECT_EQ(p, 2);
  int i = 1, j = 2;
  fsdswapint(i, j);
  EXPECT_EQ(j, 1);
}

// Store of three columns over 3 variables: column 0 = (2 at x1, 3 at x3),
// column 1 empty, column 2 = (-1 at x2, 4 at x2, 5 at x1).
struct Store {
  std::vector<double> a = {0, 2, 3, -1, 4, 5};
  std::vector<int> la;
  Store() {
    const int lp = 6;
    la.assign(lp + 4, 0);
    la[0] = lp;
    const int var[6] = {0, 1, 3, 2, 2, 1};
    for (int k = 1; k <= 5; ++k) la[k] = var[k];
    la[lp + 0] = 1;
    la[lp + 1] = 3;
    la[lp + 2] = 3;
    la[lp + 3] = 6;
  }
};

TEST(FsdColumns, ColumnOperationsTouchOnlyTheirColumn) {
  Store s;
  const double* a = s.a.data();
  const int* la = s.la.data();
  std::vector<double> y = {0, 1, 10, 100};
  EXPECT_EQ(fsdcoldot(3, a, la, 0, y.data(), 0.5), 0.5 + 2 + 300);
  EXPECT_EQ(fsdcoldot(3, a, la, 1, y.data(), 0.5), 0.5);
  EXPECT_EQ(fsdcolnorm(3, a, la, 1), 0);
  EXPECT_DOUBLE_EQ(fsdcolnorm(3, a, la, 2), std::sqrt(1.0 + 16 + 25));
  fsdcolaxpy(2.0, a, la, 2, y.data(), 3);
  EXPECT_EQ(y, (std::vector<double>{0, 11, 16, 100}));
  std::vector<double> yn = {0, kNaN, 1, 1};
  fsdcolaxpy(0.0, a, la, 2, yn.data(), 3);
  EXPECT_TRUE(std::isnan(yn[1]));
  // Duplicate entries: the first is returned; a missing variable gives 0.
  EXPECT_EQ(fsdgetaij(2, 2, a, la), -1);
  EXPECT_EQ(fsdgetaij(3, 2, a, la), 0);
  EXPECT_EQ(fsdgetaij(3, 0, a, la), 3);
  // Through a map that reverses the variables.
  const std::vector<int> map = {0, 3, 2, 1};
  std::vector<double> z = {0, 1, 10, 100};
  EXPECT_EQ(fsdcoldotmap(3, a, la, 0, z.data(), 0, 0, map.data()), 2 * 100 + 3 * 1);
  fsdcolaxpymap(1.0, a, la, 0, z.data(), 3, 0, map.data());
  EXPECT_EQ(z, (std::vector<double>{0, 4, 10, 102}));
  std::vector<double> w = {0, -7, -7, -7};
  fsdcolscatter(a, la, 0, map.data(), w.data());
  EXPECT_EQ(w, (std::vector<double>{0, 3, -7, 2}));
}

}  // namespace
}  // namespace tov
