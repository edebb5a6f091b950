// Step helpers of the subproblem solvers: list-driven ratios and rates,
// residuals, steps through the basis factors, and the small eigenvalue
// problem of the step lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "filter/fsdlcp.h"
#include "subproblemfixture.h"

namespace tov {
namespace {

TEST(StepHelpers, MinRatioPicksTheMostNegativeAndStopsAtAZeroWeight) {
  // Indices 1..4, listed with signs; ratios -1, -3, -3, 2.
  const double g[] = {0, -1, -6, -3, 2};
  const double e[] = {0, 1, 2, 1, 1};
  const int ls[] = {0, 1, -2, 3, 4};
  double amin = 99;
  int imin = 0;
  fsdminratio(1, 4, g, e, ls, amin, imin);
  EXPECT_EQ(amin, -3);
  EXPECT_EQ(imin, 2);  // first on ties

  // Only non-negative ratios (and an empty range): 0, position untouched.
  imin = 7;
  fsdminratio(4, 4, g, e, ls, amin, imin);
  EXPECT_EQ(amin, 0);
  EXPECT_EQ(imin, 7);
  fsdminratio(3, 2, g, e, ls, amin, imin);
  EXPECT_EQ(amin, 0);

  // A zero weight ends the scan with the minimum so far (silently here).
  const double e0[] = {0, 1, 0, 1, 1};
  imin = 0;
  testing::internal::CaptureStdout();
  fsdminratio(1, 4, g, e0, ls, amin, imin);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(amin, -1);
  EXPECT_EQ(imin, 1);

  // A ratio that is not a number is taken.
  const double gn[] = {0, std::numeric_limits<double>::quiet_NaN(), 0, 0, 0};
  fsdminratio(1, 1, gn, e, ls, amin, imin);
  EXPECT_TRUE(std::isnan(amin));
}

TEST(StepHelpers, RatesAndResidualsOverTheList) {
  // Two variables, one constraint x1 + 2 x2 (index 3).
  Subproblem s(2, {{}, {{1, 1.0}, {2, 2.0}}}, {0, 0, 1}, {4, 4, 3});
  const double d[] = {0, 1e-6, -1};
  int ls[] = {0, 1, -2, -3};
  double rate[4] = {};
  fsdconsdir(1, 3, 2, false, s.a(), s.aindex(), d, rate, ls, 1e-6);
  EXPECT_EQ(rate[1], 0);     // |v| == tol
  EXPECT_EQ(rate[2], 1);     // negative entry, flip false: negated
  EXPECT_EQ(rate[3], 2 - 1e-6);  // constraint rate 1e-6 - 2, negated
  fsdconsdir(1, 3, 2, true, s.a(), s.aindex(), d, rate, ls, 1e-6);
  EXPECT_EQ(rate[2], -1);
  EXPECT_EQ(rate[3], 1e-6 - 2);

  // x = (2, 0): x1 midway (+1), x2 at 0 (+2, r 0); the constraint value 2
  // midway between 1 and 3 (+3). Then x = (5, -1e-7): x1 violates its upper
  // bound by 1, x2 within tol, the constraint value 4.9999998 above 3.
  s.x[1] = 2;
  s.x[2] = 0;
  double viol = -1;
  int nviol = -1;
  std::vector<double> g(3, 9.0);
  int lsr[] = {0, -1, -2, -3};
  fsdresid(2, 1, 3, s.a(), s.aindex(), s.x.data(), s.bl.data(), s.bu.data(), s.r.data(), lsr,
           viol, g.data(), nviol);
  EXPECT_EQ(lsr[1], 1);
  EXPECT_EQ(lsr[2], 2);
  EXPECT_EQ(lsr[3], 3);
  EXPECT_EQ(s.r[1], 2);
  EXPECT_EQ(s.r[2], 0);
  EXPECT_EQ(s.r[3], 1);
  EXPECT_EQ(viol, 0);
  EXPECT_EQ(nviol, 0);
  EXPECT_EQ(g[1], 0);

  s.x[1] = 5;
  s.x[2] = -1e-7;
  fsdresid(2, 1, 3, s.a(), s.aindex(), s.x.data(), s.bl.data(), s.bu.data(), s.r.data(), lsr,
           viol, g.data(), nviol);
  EXPECT_EQ(lsr[1], -1);
  EXPECT_EQ(s.r[1], -1);
  EXPECT_EQ(s.r[2], 0);
  EXPECT_EQ(lsr[3], -3);
  EXPECT_NEAR(s.r[3], -(2 - 2e-7), 1e-15);
  EXPECT_EQ(nviol, 2);
  EXPECT_NEAR(viol, 3 - 2e-7, 1e-15);
  // Upper violations: +e1 from the bound, +(1, 2) from the constraint.
  EXPECT_EQ(g[1], 2);
  EXPECT_EQ(g[2], 2);
}

TEST(StepHelpers, VerticalAndFreeStepsThroughTheFactors) {
  // Basis: constraint x1 + x2 at its lower limit 2, and the bound of x2.
  Subproblem s(2, {{}, {{1, 1.0}, {2, 1.0}}}, {0, 0, 2}, {5, 5, 4});
  s.ls = {0, 3, 2, 1};
  LuStartArgs st;
  st.n = 2;
  st.ncon = 3;
  st.nlist = 3;
  st.a = s.a();
  st.aindex = s.aindex();
  st.nact = 2;
  st.e = s.e.data();
  st.actlist = s.ls.data();
  double* fr = s.ws.data() + fsd.wsused;
  int* fi = s.lws.data() + fsd.lwsused;
  st.lur = fr;
  st.lui = fi;
  st.mode = 2;
  st.rfree = fsd.mxws - fsd.wsused;
  st.ifree = fsd.mxlws - fsd.lwsused;
  start_up(st);
  ASSERT_EQ(st.failcode, 0);
  ASSERT_TRUE(s.listok());

  // From (0.5, 3e-7): the move puts the constraint onto 2, then x2 (within
  // tol of 0) snaps to its lower bound and is listed there.
  s.x[1] = 0.5;
  s.x[2] = 3e-7;
  std::vector<double> d(3, 0.0);
  double dnorm = -1;
  fsdvertstep(2, 3, s.a(), s.aindex(), s.x.data(), s.bl.data(), s.bu.data(), s.r.data(),
              s.ls.data(), fr, fi, d.data(), dnorm);
  EXPECT_NEAR(s.x[1], 2.0 - 3e-7, 1e-12);
  EXPECT_EQ(s.x[2], 0.0);
  EXPECT_NEAR(dnorm, 1.5 - 3e-7, 1e-12);
  EXPECT_EQ(s.ls[s.where(2)], 2);

  // A basis bound strictly inside keeps its value and is listed at the lower
  // limit; one at the upper limit is listed there.
  s.x[2] = 1.0;
  s.x[1] = 1.0;
  fsdvertstep(2, 3, s.a(), s.aindex(), s.x.data(), s.bl.data(), s.bu.data(), s.r.data(),
              s.ls.data(), fr, fi, d.data(), dnorm);
  EXPECT_EQ(s.x[2], 1.0);
  EXPECT_EQ(s.ls[s.where(2)], 2);
  s.x[2] = 5.0 - 1e-7;
  s.x[1] = -3.0;
  fsdvertstep(2, 3, s.a(), s.aindex(), s.x.data(), s.bl.data(), s.bu.data(), s.r.data(),
              s.ls.data(), fr, fi, d.data(), dnorm);
  EXPECT_EQ(s.x[2], 5.0);
  EXPECT_EQ(s.ls[s.where(2)], -2);

  // With x2 free (k = 1), the free step keeps the constraint fixed and moves
  // x2 by minus its reduced-gradient component.
  std::swap(s.ls[s.where(2)], s.ls[2]);
  s.ls[2] = 2;
  std::vector<double> red(4, 0.0), work(4, 0.0);
  red[2] = 0.7;
  fsdfreestep(1, 2, s.a(), s.aindex(), d.data(), red.data(), work.data(), s.ls.data(), fr, fi);
  EXPECT_NEAR(d[2], -0.7, 1e-12);
  EXPECT_NEAR(d[1] + d[2], 0.0, 1e-12);
}

TEST(StepHelpers, GramFactorAndStepLengthEigenvalues) {
  // Three stored vectors of length 2 in slots 1..3 (circular store of 4):
  // g1 = (1, 0), g2 = (1, 1), newest g+ = (0, 2) in slot 3.
  const int n = 2, mlp = 4;
  std::vector<double> V(n * mlp + 1, 0.0);
  auto put = [&](int s, double a, double b) {
    V[(s - 1) * n + 1] = a;
    V[(s - 1) * n + 2] = b;
  };
  put(1, 1, 0);
  put(2, 1, 1);
  put(3, 0, 2);
  const double y0[] = {0, 0.5, 0.25, 0, 0};
  const double dg[] = {0, 1, 2, 4, 0};   // squared norms
  const double od[] = {0, 1, 2, 0, 0};   // g_s . g_(s+1)
  std::vector<double> w(mlp + 2), y(mlp + 1), R(mlp * (mlp + 1) / 2 + 1);
  int k = 2;
  fsdgramchol(k, n, 2, mlp, y0, dg, od, w.data(), y.data(), V.data(), R.data());
  ASSERT_EQ(k, 2);
  // [R r] with R'R = G'G and R'r = G'g+ (row 1 at 1..4, row 2 at 5..7).
  EXPECT_DOUBLE_EQ(R[1], 1);
  EXPECT_DOUBLE_EQ(R[2], 1);
  EXPECT_DOUBLE_EQ(R[3], 0);
  EXPECT_DOUBLE_EQ(R[5], 1);
  EXPECT_DOUBLE_EQ(R[6], 2);
  EXPECT_EQ(y[1], 0.5);
  EXPECT_EQ(y[2], 0.25);

  // The tridiagonal matrix from it, then its eigenvalues.
  std::vector<double> d(3);
  fsdtridiag(k, mlp, R.data(), d.data(), y.data());
  EXPECT_DOUBLE_EQ(d[1], 0.5 - 0.5);
  EXPECT_DOUBLE_EQ(d[2], 0.25 - 0.5 + 0.5);
  EXPECT_DOUBLE_EQ(y[1], -0.5);

  // A non-positive first pivot drops every vector.
  const double dz[] = {0, 1, 1, 4, 0};
  k = 2;
  fsdgramchol(k, n, 2, mlp, y0, dz, od, w.data(), y.data(), V.data(), R.data());
  EXPECT_EQ(k, 1);
  const double dzz[] = {0, 0, 0, 4, 0};
  k = 2;
  fsdgramchol(k, n, 2, mlp, y0, dzz, od, w.data(), y.data(), V.data(), R.data());
  EXPECT_EQ(k, 0);
}

TEST(StepHelpers, TridiagonalEigenvaluesAndSort) {
  double d[] = {0, 2, 2, 2};
  double e[] = {0, 1, 1, 0};
  fsdtqleig(d, e, 3);
  fsdsortreal(3, d);
  EXPECT_NEAR(d[1], 2 - std::sqrt(2.0), 1e-14);
  EXPECT_NEAR(d[2], 2, 1e-14);
  EXPECT_NEAR(d[3], 2 + std::sqrt(2.0), 1e-14);

  double dd[] = {0, 3, -1, 7};
  double ez[] = {0, 0, 0, 5};
  fsdtqleig(dd, ez, 3);
  EXPECT_EQ(dd[1], 3);
  EXPECT_EQ(dd[2], -1);
  EXPECT_EQ(dd[3], 7);
  EXPECT_EQ(ez[3], 0);

  // A larger matrix converges to the eigenvalues whose sum and sum of
  // squares match the trace and the Frobenius norm.
  const int k = 8;
  double d8[k + 1], e8[k + 1];
  double trace = 0, frob = 0;
  for (int i = 1; i <= k; ++i) {
    d8[i] = std::sin(i);
    e8[i] = i < k ? 0.3 * std::cos(2 * i) : 0;
    trace += d8[i];
    frob += d8[i] * d8[i] + 2 * e8[i] * e8[i];
  }
  fsdtqleig(d8, e8, k);
  double s1 = 0, s2 = 0;
  for (int i = 1; i <= k; ++i) {
    s1 += d8[i];
    s2 += d8[i] * d8[i];
  }
  EXPECT_NEAR(s1, trace, 1e-12);
  EXPECT_NEAR(s2, frob, 1e-12);

  // A matrix on which the iteration cannot converge (a value that is not a
  // number) ends after the sweep limit instead of looping, silently.
  double dn[] = {0, 1, std::numeric_limits<double>::quiet_NaN(), 2};
  double en[] = {0, 1, 1, 0};
  testing::internal::CaptureStdout();
  fsdtqleig(dn, en, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  double v[] = {0, 3, 1, 2, 1};
  fsdsortreal(4, v);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v[2], 1);
  EXPECT_EQ(v[3], 2);
  EXPECT_EQ(v[4], 3);
}

}  // namespace
}  // namespace tov
