// The LCP/QP subproblem solver on small LPs and QPs with known solutions,
// through the real step-model services and basis factors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "subproblemfixture.h"

namespace tov {
namespace {

// min -x1 - x2  s.t.  x1 + 2 x2 <= 4,  0 <= x <= 3: the vertex (3, 0.5).
Subproblem smalllp() {
  return Subproblem(2, {{{1, -1.0}, {2, -1.0}}, {{1, 1.0}, {2, 2.0}}}, {0, 0, -kInf}, {3, 3, 4});
}

// Solves s from the given phase; expects success at (x1, x2) with a whole
// active-set list.
void solveto(Subproblem& s, int phase, double x1, double x2, double tol = 1e-9) {
  fsd.phase = phase;
  fsdlcp(s.lcpargs());
  ASSERT_EQ(s.fc, 0);
  EXPECT_NEAR(s.x[1], x1, tol);
  EXPECT_NEAR(s.x[2], x2, tol);
  EXPECT_TRUE(s.listok());
}

TEST(LcpSolve, LinearProgramReachesItsVertex) {
  Subproblem s = smalllp();
  ASSERT_NO_FATAL_FAILURE(solveto(s, 0, 3.0, 0.5));
  EXPECT_NEAR(s.f, -3.5, 1e-9);
  // The constraint is active at its upper limit with multiplier 0.5, the
  // upper bound of x1 with 0.5.
  const int pc = s.where(3);
  ASSERT_GE(pc, 1);
  ASSERT_LE(pc, s.n);
  EXPECT_LT(s.ls[pc], 0);
  EXPECT_NEAR(s.r[3], 0.5, 1e-9);
  EXPECT_NEAR(s.r[1], 0.5, 1e-9);
  EXPECT_EQ(s.k, 0);
  EXPECT_EQ(s.levptr[1], 3);
}

TEST(LcpSolve, DegenerateVertexOfFourActiveConstraints) {
  // min -x1 - x2 with x1 + x2 <= 2, x1 <= 1, x2 <= 1, 2 x1 + x2 <= 3 all
  // through (1, 1); box [0, 5].
  Subproblem s(2,
               {{{1, -1.0}, {2, -1.0}},
                {{1, 1.0}, {2, 1.0}},
                {{1, 1.0}},
                {{2, 1.0}},
                {{1, 2.0}, {2, 1.0}}},
               {0, 0, -kInf, -kInf, -kInf, -kInf}, {5, 5, 2, 1, 1, 3});
  ASSERT_NO_FATAL_FAILURE(solveto(s, 0, 1.0, 1.0));
  EXPECT_NEAR(s.f, -2.0, 1e-9);
}

TEST(LcpSolve, ZeroStepWithTwoTiedConstraintsClimbsALevel) {
  // min -x1 - x2 in the unit box with x1 - x2 <= 0 and x1 - 2 x2 <= 0: both
  // rows pass through the start vertex 0, so the first step has length 0
  // against both; the perturbed level breaks the tie. Optimum (1, 1).
  Subproblem s(2,
               {{{1, -1.0}, {2, -1.0}}, {{1, 1.0}, {2, -1.0}}, {{1, 1.0}, {2, -2.0}}},
               {0, 0, -kInf, -kInf}, {1, 1, 0, 0});
  ASSERT_NO_FATAL_FAILURE(solveto(s, 0, 1.0, 1.0));
  EXPECT_NEAR(s.f, -2.0, 1e-9);
  EXPECT_GE(lcpshared.nstep, 1);
}

TEST(LcpSolve, FreeStepBlockedAtOnceMakesTheRowActive) {
  // From (0.5, 0.5), inside the unit box, both variables are free and the
  // row x1 + x2 <= 1 holds with residual 0: the first steepest-descent step
  // of min -x1 - 2 x2 has length 0, the row becomes active and a free
  // variable leaves. Optimum (0, 1).
  Subproblem s(2, {{{1, -1.0}, {2, -2.0}}, {{1, 1.0}, {2, 1.0}}}, {0, 0, -kInf}, {1, 1, 1});
  s.x[1] = s.x[2] = 0.5;
  ASSERT_NO_FATAL_FAILURE(solveto(s, 0, 0.0, 1.0));
  EXPECT_NEAR(s.f, -2.0, 1e-9);
}

TEST(LcpSolve, WarmStartOutsideTheBoxGoesThroughPhase0) {
  // min x2 with x1 + x2 >= 3, x1 in [0, 1], x2 in [0, 5], started from the
  // active set {row, lower bound of x2}: the vertical step onto the row puts
  // x1 at 3, above its bound, and phase 0 repairs it. Optimum (1, 2).
  Subproblem s(2, {{{2, 1.0}}, {{1, 1.0}, {2, 1.0}}}, {0, 0, 3}, {1, 5, kInf});
  s.ls = {0, 3, 2, 1};
  s.mode = 2;
  s.k = 0;
  ASSERT_NO_FATAL_FAILURE(solveto(s, 0, 1.0, 2.0));
  EXPECT_NEAR(lcpshared.vnorm, 3.0, 1e-9);
}

TEST(LcpSolve, LeastDistanceToConstraintsFromInfeasibleStart) {
  // min 0.5 |x|^2 with x1 + x2 >= 2 and x1 - x2 = 1: phase 1 first, then
  // the projection (1.5, 0.5).
  Subproblem s(2, {{}, {{1, 1.0}, {2, 1.0}}, {{1, 1.0}, {2, -1.0}}}, {-10, -10, 2, 1},
               {10, 10, kInf, 1});
  ASSERT_NO_FATAL_FAILURE(solveto(s, -2, 1.5, 0.5, 1e-7));
  EXPECT_NEAR(s.f, 1.25, 1e-7);
  EXPECT_EQ(s.neqact, 1);
  EXPECT_EQ(std::abs(s.ls[1]), 4);
}

TEST(LcpSolve, InfeasibleLinearizationReportsItsViolation) {
  // x1 + x2 >= 5 cannot hold in the unit box: code 3 with the least sum of
  // violations (3) and the constraint's residual negative.
  Subproblem s(2, {{{1, 1.0}}, {{1, 1.0}, {2, 1.0}}}, {0, 0, 5}, {1, 1, kInf});
  fsd.phase = 0;
  fsdlcp(s.lcpargs());
  ASSERT_EQ(s.fc, 3);
  EXPECT_NEAR(s.f, 3.0, 1e-9);
  EXPECT_NEAR(s.x[1], 1.0, 1e-9);
  EXPECT_NEAR(s.x[2], 1.0, 1e-9);
  EXPECT_NEAR(s.r[3], -3.0, 1e-9);
  EXPECT_GE(lcpshared.pj, 1);
}

TEST(LcpSolve, UnboundedPhase2BelowTheLimit) {
  Subproblem s(1, {{{1, -1.0}}}, {0}, {kInf});
  fsd.phase = 0;
  fsdlcp(s.lcpargs(-1e6));
  EXPECT_EQ(s.fc, 1);
  EXPECT_LE(s.x[1], kInf);
}

TEST(LcpSolve, LimitsAndArguments) {
  struct Case {
    const char* what;
    double gap;  // bu - bl of the variable, in units of tol
    int expect;
  };
  for (const Case& c : {Case{"merged", -0.5, 0}, Case{"crossed", -2.0, 2}}) {
    SCOPED_TRACE(c.what);
    Subproblem s(1, {{{1, 1.0}}}, {1.0}, {1.0 + c.gap * 1e-6});
    fsd.phase = 0;
    fsdlcp(s.lcpargs());
    EXPECT_EQ(s.fc, c.expect);
    if (c.expect == 0) {
      EXPECT_EQ(s.bl[1], s.bu[1]);
      EXPECT_DOUBLE_EQ(s.x[1], 1.0 - 0.25e-6);
    }
  }
  // Invalid arguments change nothing and give code 6.
  for (int which = 0; which < 6; ++which) {
    SCOPED_TRACE(which);
    Subproblem s = smalllp();
    LcpArgs args = s.lcpargs();
    if (which == 0) args.n = 0;
    if (which == 1) args.m = -1;
    if (which == 2) args.maxlevels = 1;
    if (which == 3) s.mode = 5;
    if (which == 4) args.maxv = 1;
    if (which == 5) fsd.tol = 0;
    fsdlcp(args);
    EXPECT_EQ(s.fc, 6);
    EXPECT_EQ(s.x[1], 0.0);
  }
}

// Separable quadratic sum of i (x_i - 1)^2 with an optional coupling row
// x1 + x2 <= 1, evaluated through the callbacks (phase 2).
int quadfails = 0;
void quadfunctions(int n, int m, const double* x, double& f, double* c, double*, int*,
                   int& failcode) {
  if (quadfails) {
    failcode = quadfails;
    return;
  }
  f = 0;
  for (int i = 1; i <= n; ++i) f += i * (x[i] - 1) * (x[i] - 1);
  if (m > 0) c[1] = x[1] + x[2];
}
void quadgradients(int n, int m, const double* x, double* a, double*, int*, int&) {
  for (int i = 1; i <= n; ++i) a[i] = 2.0 * i * (x[i] - 1);
  if (m > 0) a[n + 1] = a[n + 2] = 1.0;
}

Subproblem quadratic(int n, bool coupled) {
  std::vector<Column> cols(1);
  for (int i = 1; i <= n; ++i) cols[0].push_back({i, 0.0});
  std::vector<double> lo(n, -10.0), hi(n, 10.0);
  if (coupled) {
    cols.push_back({{1, 1.0}, {2, 1.0}});
    lo.push_back(-kInf);
    hi.push_back(1.0);
  }
  Subproblem s(n, cols, lo, hi);
  fsdsetcallbacks(quadfunctions, quadgradients);
  fsd.phase = 2;
  quadfails = 0;
  return s;
}

TEST(LcpSolve, SteepestDescentSweepsMinimizeAQuadratic) {
  Subproblem s = quadratic(5, false);
  s.gtol = 1e-7;
  fsdlcp(s.lcpargs());
  fsdsetcallbacks(nullptr, nullptr);
  ASSERT_EQ(s.fc, 0);
  for (int i = 1; i <= 5; ++i) EXPECT_NEAR(s.x[i], 1.0, 1e-6) << i;
  EXPECT_EQ(s.k, 5);
  // The sweeps left curvature estimates within the eigenvalues 2..10.
  ASSERT_GE(s.nv, 1);
  for (int i = 1; i <= s.nv; ++i) {
    EXPECT_GE(s.v[i], 2.0 - 1e-6);
    EXPECT_LE(s.v[i], 10.0 + 1e-6);
  }
}

TEST(LcpSolve, QuadraticWithAnActiveCoupling) {
  // The coupling x1 + x2 <= 1 binds: x1 = 1/3, x2 = 2/3, multiplier 4/3.
  Subproblem s = quadratic(3, true);
  s.gtol = 1e-8;
  fsdlcp(s.lcpargs());
  fsdsetcallbacks(nullptr, nullptr);
  ASSERT_EQ(s.fc, 0);
  EXPECT_NEAR(s.x[1], 1.0 / 3, 1e-6);
  EXPECT_NEAR(s.x[2], 2.0 / 3, 1e-6);
  EXPECT_NEAR(s.x[3], 1.0, 1e-6);
  EXPECT_NEAR(s.r[4], 4.0 / 3, 1e-5);
  EXPECT_TRUE(s.listok());
}

TEST(LcpSolve, CallbackFailureAndTimeUpEndTheSolveAtOnce) {
  Subproblem s = quadratic(2, false);
  quadfails = 22;
  fsdlcp(s.lcpargs());
  EXPECT_EQ(s.fc, 22);
  quadfails = 0;

  Subproblem t = quadratic(2, false);
  nlpstate.timelimit = -1;
  fsdlcp(t.lcpargs());
  EXPECT_EQ(t.fc, kFsdTimeUp);
  fsdsetcallbacks(nullptr, nullptr);
}

TEST(LcpSolve, EvaluationLimitAndGradientStoreSize) {
  // One gradient evaluation more than allowed: code 5, x cleaned up inside
  // its box; the allowed number itself is fine.
  Subproblem s = quadratic(5, false);
  LcpArgs args = s.lcpargs();
  args.maxlcpgrad = 2;
  fsdlcp(args);
  EXPECT_EQ(s.fc, 5);
  EXPECT_EQ(fsd.lcpngev, 3);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_GE(s.x[i], -10);
    EXPECT_LE(s.x[i], 10);
  }
  Subproblem t = quadratic(5, false);
  args = t.lcpargs();
  args.maxlcpgrad = 1000;
  fsdlcp(args);
  EXPECT_EQ(t.fc, 0);
  const int used = fsd.lcpngev;
  Subproblem u = quadratic(5, false);
  args = u.lcpargs();
  args.maxlcpgrad = used;
  fsdlcp(args);
  EXPECT_EQ(u.fc, 0);

  // No room for even one reduced gradient of the free variables: code 9.
  Subproblem z = quadratic(2, false);
  args = z.lcpargs();
  args.maxk = 0;
  fsdlcp(args);
  EXPECT_EQ(z.fc, 9);
  fsdsetcallbacks(nullptr, nullptr);
}

TEST(LcpSolve, WarmStartKeepsTheActiveSet) {
  // Solve the LP, then again in mode 2 from its active set: no pivots.
  Subproblem s = smalllp();
  fsd.phase = 0;
  fsdlcp(s.lcpargs());
  ASSERT_EQ(s.fc, 0);
  s.mode = 2;
  s.k = 0;
  s.x[1] = s.x[2] = 0;
  fsdlcp(s.lcpargs());
  ASSERT_EQ(s.fc, 0);
  EXPECT_NEAR(s.x[1], 3.0, 1e-9);
  EXPECT_NEAR(s.x[2], 0.5, 1e-9);
  EXPECT_EQ(lcpshared.pivots, 0);
}

}  // namespace
}  // namespace tov

namespace tov {
namespace {

// Checks the optimality conditions of an LCP solution of a convex model
// (LP or least distance): feasibility, active rows on their named limits,
// multipliers of the right sign and g = sum of signed multipliers times the
// basis columns. Returns the first violation found, empty when none.
std::string kktviolation(const Subproblem& s, double tol) {
  const int n = s.n;
  char buf[160];
  for (int j = 1; j <= n + s.m; ++j) {
    const double c = j <= n ? s.x[j] : s.cons(j - n);
    if (c < s.bl[j] - tol || c > s.bu[j] + tol) {
      std::snprintf(buf, sizeof buf, "index %d value %g outside [%g, %g]", j, c, s.bl[j], s.bu[j]);
      return buf;
    }
  }
  std::vector<double> res(n + 1, 0.0);
  for (int i = 1; i <= n; ++i) res[i] = s.g[i];
  const int* la = s.aindex();
  for (int pos = 1; pos <= n; ++pos) {
    const int entry = s.ls[pos];
    const int j = std::abs(entry);
    const double mult = entry < 0 ? -s.r[j] : s.r[j];
    if (pos <= n - s.k) {
      const double c = j <= n ? s.x[j] : s.cons(j - n);
      const double lim = entry < 0 ? s.bu[j] : s.bl[j];
      if (std::fabs(c - lim) > tol) {
        std::snprintf(buf, sizeof buf, "active %d at %g, limit %g", entry, c, lim);
        return buf;
      }
      if (pos > s.neqact && s.r[j] < -tol) {
        std::snprintf(buf, sizeof buf, "multiplier of %d is %g", entry, s.r[j]);
        return buf;
      }
    } else if (std::fabs(s.r[j]) > tol) {
      std::snprintf(buf, sizeof buf, "reduced gradient of free %d is %g", j, s.r[j]);
      return buf;
    }
    if (j <= n) {
      res[j] -= mult;
    } else {
      for (int p = la[la[0] + j - n]; p < la[la[0] + j - n + 1]; ++p) res[la[p]] -= mult * s.ws[p];
    }
  }
  for (int i = 1; i <= n; ++i) {
    if (std::fabs(res[i]) > tol) {
      std::snprintf(buf, sizeof buf, "stationarity residual %g in variable %d", res[i], i);
      return buf;
    }
  }
  return "";
}

TEST(LcpSolve, RandomModelsMeetTheirOptimalityConditions) {
  Uniform01 rnd{12345};
  int solved = 0;
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 2 + trial % 8;
    const int m = trial % 7;
    const bool lp = trial % 2 == 0;
    std::vector<double> x0(n + 1);
    for (int i = 1; i <= n; ++i) x0[i] = 4 * rnd() - 2;
    std::vector<Column> cols(m + 1);
    for (int i = 1; i <= n; ++i) cols[0].push_back({i, lp ? 2 * rnd() - 1 : 0.0});
    std::vector<double> lo(n, -2.0), hi(n, 2.0);
    for (int j = 1; j <= m; ++j) {
      double c = 0;
      for (int i = 1; i <= n; ++i) {
        if (rnd() < 0.6 || i == j) {
          const double v = 2 * rnd() - 1;
          cols[j].push_back({i, v});
          c += v * x0[i];
        }
      }
      // Rows hold at x0: an equality, a range or a one-sided row.
      const int kind = static_cast<int>(3 * rnd());
      lo.push_back(kind == 2 ? -kInf : c - (kind == 0 ? 0.0 : rnd()));
      hi.push_back(kind == 0 ? c : c + rnd());
    }
    Subproblem s(n, cols, lo, hi);
    for (int i = 1; i <= n; ++i) s.x[i] = 4 * rnd() - 2;
    fsd.phase = lp ? 0 : -2;
    s.gtol = 1e-6;
    fsdlcp(s.lcpargs());
    ASSERT_EQ(s.fc, 0);
    EXPECT_TRUE(s.listok());
    EXPECT_EQ(kktviolation(s, 1e-5), "");
    ++solved;
  }
  EXPECT_EQ(solved, 100);
}

}  // namespace
}  // namespace tov
