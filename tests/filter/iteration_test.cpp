// The filter, the projection loop's extrapolation, the step-model services
// and the main iteration's limits.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "filter/fsdkernels.h"
#include "filter/fsdmain.h"
#include "solveproblem.h"

namespace tov {
namespace {

TEST(FsdFilter, AcceptanceAgainstStoredPairs) {
  const std::vector<double> h = {0, 1.0, 0.0}, f = {0, 5.0, 7.0};
  struct Case {
    double hval, fval;
    int first, last, rejected;
  } cases[] = {
      {1.0, 5.0, 1, 1, 1},        // equal pair with h > 0: rejected
      {0.0, 7.0, 2, 2, 0},        // equal pair with h = 0: accepted
      {0.5, 5.0, 1, 1, 0},        // less violation
      {1.0, 4.9999, 1, 1, 0},     // lower f beyond the margin
      {2.0, 100.0, 1, 2, 1},      // dominated by both
      {2.0, 100.0, 2, 1, 0},      // empty range
  };
  for (const Case& c : cases) {
    int code = -1;
    fsdfilteraccept(c.hval, c.fval, h.data(), f.data(), c.first, c.last, code);
    EXPECT_EQ(code, c.rejected) << c.hval << " " << c.fval;
  }
}

TEST(FsdFilter, AddingRemovesDominatedEntriesAndReportsAFullFilter) {
  std::vector<double> h(4, 0.0), f(4, 0.0);
  int last = 0, code = -1;
  fsdfilteradd(3, 1, h.data(), f.data(), 1, last, 3, code);
  fsdfilteradd(1, 3, h.data(), f.data(), 1, last, 3, code);
  fsdfilteradd(2, 2, h.data(), f.data(), 1, last, 3, code);
  ASSERT_EQ(last, 3);
  // Equal to the second entry: it is replaced, not duplicated.
  fsdfilteradd(1, 3, h.data(), f.data(), 1, last, 3, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(last, 3);
  EXPECT_EQ(h[3], 1);
  // Dominates the pairs (2,2) and (1,3).
  fsdfilteradd(1, 2, h.data(), f.data(), 1, last, 3, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(last, 2);
  EXPECT_EQ(h[1], 3);
  EXPECT_EQ(h[2], 1);
  EXPECT_EQ(f[2], 2);
  // Full and nothing dominated.
  fsdfilteradd(0.5, 9, h.data(), f.data(), 1, last, 3, code);
  fsdfilteradd(0.25, 10, h.data(), f.data(), 1, last, 3, code);
  EXPECT_EQ(code, kFsdFilterFull);
  EXPECT_EQ(last, 3);
}

TEST(FsdProjection, ExtrapolationNeedsAFallingViolation) {
  // Line through (2, 10) and (1, 8) meets h = 0 at f = 6: a reduction of 4 from 10.
  EXPECT_TRUE(fsdprojectionpromises(2, 10, 1, 8, 10, 4));
  EXPECT_FALSE(fsdprojectionpromises(2, 10, 1, 8, 10, 4.5));
  EXPECT_FALSE(fsdprojectionpromises(1, 10, 0.9, 8, 10, 0));  // fell by less than 20%
  EXPECT_FALSE(fsdprojectionpromises(0, 10, 0, 8, 10, -1e30));  // no line through two zeros
}

// Step-model services on a small layout: n = 2, m = 2, dense columns.
// f = x1^2 + x2, c1 = x1 x2, c2 = x1 + 3 x2.
struct ModelLayout {
  static void functions(int, int, const double* x, double& f, double* c, double*, int*,
                        int& failcode) {
    failcode = fail;
    if (fail) return;
    f = x[1] * x[1] + x[2];
    c[1] = x[1] * x[2];
    c[2] = x[1] + 3 * x[2];
  }
  static void gradients(int, int, const double* x, double* a, double*, int*, int& failcode) {
    failcode = fail;
    if (fail) return;
    a[1] = 2 * x[1], a[2] = 1;
    a[3] = x[2], a[4] = x[1];
    a[5] = 1, a[6] = 3;
  }
  static inline int fail = 0;

  std::vector<double> ws;
  std::vector<int> lws;
  std::vector<char> cstat = {' ', 'A', 'N'};
  ModelLayout() {
    fsdresetshared();
    ws.assign(100, 0.0);
    lws.assign(20, 0);
    fsd.m = 2;
    fsd.pa = 1;
    fsd.pad = 7;
    fsd.offx = 12, fsd.offcm = 14, fsd.offam = 16, fsd.offxd = 18, fsd.offc = 20, fsd.offcd = 22;
    fsd.paidx = 1;
    int* la = lws.data() + 1;
    la[0] = 7;
    for (int k = 1; k <= 6; ++k) la[k] = (k - 1) % 2 + 1;
    la[7] = 1, la[8] = 3, la[9] = 5, la[10] = 7;
    // xcur = (1, 2); the store a holds the gradients there.
    x()[1] = 1, x()[2] = 2;
    int code = 0;
    gradients(2, 2, x(), ws.data(), nullptr, nullptr, code);
    double f = 0;
    functions(2, 2, x(), f, ws.data() + fsd.offc, nullptr, nullptr, code);
    // cmult = (0.5, -1); amult = sum cmult(j) grad c_j; multdotc = cmult . c.
    cm()[1] = 0.5, cm()[2] = -1;
    for (int j = 1; j <= 2; ++j) fsdcolaxpy(cm()[j], ws.data(), la, j, am(), 2);
    fsd.multdotc = fsddot(0.0, cm(), ws.data() + fsd.offc, 2);
    fail = 0;
    fsdsetcallbacks(functions, gradients);
  }
  ~ModelLayout() { fsdsetcallbacks(nullptr, nullptr); }
  double* x() { return ws.data() + fsd.offx; }
  double* cm() { return ws.data() + fsd.offcm; }
  double* am() { return ws.data() + fsd.offam; }
  double q(const std::vector<double>& v) {
    double val = -99;
    int code = 0;
    fsdhessvec(2, v.data(), val, ws.data(), lws.data(), cstat.data(), code);
    return val;
  }
  std::vector<double> grad(const std::vector<double>& v) {
    std::vector<double> gv = {0, -99, -99};
    int code = 0;
    fsdphasegrad(2, v.data(), gv.data(), ws.data(), lws.data(), cstat.data(), code);
    return gv;
  }
};

TEST(FsdStepModel, ValuesAndGradientsOfEachPhase) {
  ModelLayout L;
  const std::vector<double> zero = {0, 0, 0}, v = {0, 0.5, -1};
  // Trial point (1.5, 1): f = 3.25, c = (1.5, 4.5); at xcur c = (2, 7).
  // Linearization error of c1: 1.5 - 2 - (2 * 0.5 + 1 * -1) = -0.5; of c2: 0.
  fsd.phase = 2;
  EXPECT_DOUBLE_EQ(L.q(zero), 3.0);  // f(xcur)
  EXPECT_DOUBLE_EQ(L.q(v), 3.25 - 0.5 * -0.5);
  std::vector<double> g = L.grad(v);
  // grad f(xd) + amult - sum cmult grad c(xd): amult = 0.5 (2, 1) - (1, 3).
  EXPECT_DOUBLE_EQ(g[1], 3.0 + 0.0 - (0.5 * 1 - 1 * 1));
  EXPECT_DOUBLE_EQ(g[2], 1.0 + -2.5 - (0.5 * 1.5 - 1 * 3));
  // Phase 1: constraint 1 marked 'A' enters with minus its value.
  fsd.phase = 1;
  EXPECT_DOUBLE_EQ(L.q(v), -1.5 - 0.5 * -0.5);
  g = L.grad(v);
  EXPECT_DOUBLE_EQ(g[1], 0.0 - (0.5 * 1 - 1 * 1) - 1.0);
  EXPECT_DOUBLE_EQ(g[2], -2.5 - (0.5 * 1.5 - 1 * 3) - 1.5);
  // Phase 0: the objective gradient at xcur, no evaluation.
  fsd.phase = 0;
  ModelLayout::fail = 21;
  EXPECT_DOUBLE_EQ(L.q(v), 2 * 0.5 + 1 * -1);
  EXPECT_EQ(L.grad(v), (std::vector<double>{0, 2, 1}));
  EXPECT_EQ(L.q(zero), 0);
  // Projection: least distance.
  fsd.phase = -2;
  EXPECT_DOUBLE_EQ(L.q(v), 0.625);
  EXPECT_EQ(L.grad(v), v);
  EXPECT_EQ(L.grad(zero), zero);
  // A callback failure leaves the value and the gradient alone.
  fsd.phase = 2;
  int code = 0;
  double val = 42;
  fsdhessvec(2, v.data(), val, L.ws.data(), L.lws.data(), L.cstat.data(), code);
  EXPECT_EQ(code, 21);
  EXPECT_EQ(val, 42);
  std::vector<double> gv = {0, 7, 7};
  fsdphasegrad(2, v.data(), gv.data(), L.ws.data(), L.lws.data(), L.cstat.data(), code);
  EXPECT_EQ(gv, (std::vector<double>{0, 7, 7}));
}

TEST(FsdIteration, LimitsOnTheViolationTheRadiusAndTheIterations) {
  const SmoothProblem p = hs071();  // h = 52 - 40 = 12 at the start
  struct Case {
    double ubd, rho;
    int maxit, code;
  } cases[] = {
      {11.9, 10, 5, kFsdAboveUbd},  // h above ubd at the start
      {12.0, 10, 0, kFsdMaxIt},     // h equal to ubd goes on
      {1e51, 1e-6, 0, kFsdMaxIt},   // rho equal to htol goes on
      {1e51, 0.9e-6, 5, kFsdRhoSmall},
  };
  for (const Case& c : cases) {
    DriverRun run(p);
    fsd.ubd = c.ubd;
    run.d.rho = c.rho;
    run.d.maxit = c.maxit;
    EXPECT_EQ(run.solve(), c.code) << c.ubd << " " << c.rho;
    if (c.code == kFsdAboveUbd || c.code == kFsdRhoSmall) {
      // Nothing solved: the start (moved into the bounds) and no multipliers.
      for (int i = 1; i <= 4; ++i) EXPECT_EQ(run.x[i], p.x0[i]);
      for (int i = 1; i <= 6; ++i) EXPECT_EQ(run.mult[i], 0);
    }
  }
}

TEST(FsdIteration, FullFilterEndsTheSolve) {
  const SmoothProblem p = hs071();  // h = 52 - 40 = 12 at the start
  DriverRun run(p);
  fsd.maxfilter = 0;
  EXPECT_EQ(run.solve(), kFsdFilterFull);
}

}  // namespace
}  // namespace tov
