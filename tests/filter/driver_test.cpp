// The filter solver end to end through its driver with plain callbacks, and
// the driver's own checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solveproblem.h"

namespace tov {
namespace {

constexpr double kBig = 1e20;

SmoothProblem rosenbrock() {
  SmoothProblem p;
  p.n = 2;
  p.values = [](const double* x, double& f, double*) {
    f = 100 * std::pow(x[2] - x[1] * x[1], 2) + std::pow(1 - x[1], 2);
  };
  p.gradients = [](const double* x, std::vector<std::vector<double>>& g) {
    g[0][1] = -400 * x[1] * (x[2] - x[1] * x[1]) - 2 * (1 - x[1]);
    g[0][2] = 200 * (x[2] - x[1] * x[1]);
  };
  p.bl = {0, -kBig, -kBig};
  p.bu = {0, kBig, kBig};
  p.x0 = {0, -1.2, 1.0};
  return p;
}

// x^2 + y^2 <= 1 and x + y >= 3 cannot both hold.
SmoothProblem contradictory() {
  SmoothProblem p;
  p.n = 2;
  p.m = 2;
  p.values = [](const double* x, double& f, double* c) {
    f = x[1] - x[2];
    c[1] = x[1] * x[1] + x[2] * x[2];
    c[2] = x[1] + x[2];
  };
  p.gradients = [](const double* x, std::vector<std::vector<double>>& g) {
    g[0][1] = 1;
    g[0][2] = -1;
    g[1][1] = 2 * x[1];
    g[1][2] = 2 * x[2];
    g[2][1] = 1;
    g[2][2] = 1;
  };
  p.bl = {0, -10, -10, -kBig, 3};
  p.bu = {0, 10, 10, 1, kBig};
  p.x0 = {0, 0.5, 0.2};
  return p;
}

TEST(FilterDriver, SolvesRosenbrockFromTheClassicStart) {
  const SmoothProblem p = rosenbrock();
  DriverRun run(p);
  ASSERT_EQ(run.solve(), kFsdSolved);
  EXPECT_NEAR(run.x[1], 1.0, 1e-4);
  EXPECT_NEAR(run.x[2], 1.0, 1e-4);
  EXPECT_NEAR(run.d.f, 0.0, 1e-8);
}

TEST(FilterDriver, SolvesHs071WithMultipliersInTheLocalSolveConvention) {
  const SmoothProblem p = hs071();
  DriverRun run(p);
  ASSERT_EQ(run.solve(), kFsdSolved);
  EXPECT_NEAR(run.d.f, 17.0140173, 1e-6);
  const double xs[5] = {0, 1.0, 4.7429994, 3.8211503, 1.3794082};
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(run.x[i], xs[i], 1e-4) << i;
  // grad f = sum of row multipliers times row gradients plus bound multipliers.
  std::vector<std::vector<double>> g(3, std::vector<double>(5, 0.0));
  p.gradients(run.x.data(), g);
  for (int i = 1; i <= 4; ++i) {
    const double r = g[0][i] - run.mult[5] * g[1][i] - run.mult[6] * g[2][i] - run.mult[i];
    EXPECT_NEAR(r, 0.0, 1e-4) << i;
  }
  EXPECT_GT(run.mult[1], 0);  // x1 at its lower bound
  EXPECT_GT(run.mult[5], 0);  // the product row at its lower bound
}

TEST(FilterDriver, EqualityRowsAndAnUnboundedObjective) {
  // min (1 - x1)^2  s.t.  10 (x2 - x1^2) = 0, from (-1.2, 1): optimum 0 at (1, 1).
  SmoothProblem hs6;
  hs6.n = 2;
  hs6.m = 1;
  hs6.values = [](const double* x, double& f, double* c) {
    f = std::pow(1 - x[1], 2);
    c[1] = 10 * (x[2] - x[1] * x[1]);
  };
  hs6.gradients = [](const double* x, std::vector<std::vector<double>>& g) {
    g[0][1] = -2 * (1 - x[1]);
    g[0][2] = 0;
    g[1][1] = -20 * x[1];
    g[1][2] = 10;
  };
  hs6.bl = {0, -kBig, -kBig, 0};
  hs6.bu = {0, kBig, kBig, 0};
  hs6.x0 = {0, -1.2, 1};
  DriverRun run6(hs6);
  ASSERT_EQ(run6.solve(), kFsdSolved);
  EXPECT_NEAR(run6.x[1], 1, 1e-4);
  EXPECT_NEAR(run6.x[2], 1, 1e-4);

  // min (x1 - 2)^2 + (x2 - 1)^2  s.t.  x1 - 2 x2 + 1 = 0,  1 - x1^2/4 - x2^2 >= 0:
  // optimum 9 - 2.875 sqrt(7).
  SmoothProblem hs14;
  hs14.n = 2;
  hs14.m = 2;
  hs14.values = [](const double* x, double& f, double* c) {
    f = std::pow(x[1] - 2, 2) + std::pow(x[2] - 1, 2);
    c[1] = x[1] - 2 * x[2] + 1;
    c[2] = 1 - x[1] * x[1] / 4 - x[2] * x[2];
  };
  hs14.gradients = [](const double* x, std::vector<std::vector<double>>& g) {
    g[0][1] = 2 * (x[1] - 2);
    g[0][2] = 2 * (x[2] - 1);
    g[1][1] = 1;
    g[1][2] = -2;
    g[2][1] = -x[1] / 2;
    g[2][2] = -2 * x[2];
  };
  hs14.bl = {0, -kBig, -kBig, 0, 0};
  hs14.bu = {0, kBig, kBig, 0, kBig};
  hs14.x0 = {0, 2, 2};
  DriverRun run14(hs14);
  ASSERT_EQ(run14.solve(), kFsdSolved);
  EXPECT_NEAR(run14.d.f, 9 - 2.875 * std::sqrt(7.0), 1e-7);

  // min -x1 - x2 over x1 <= 3 with x2 free: once a step's model falls below
  // flimit the subproblem reports itself unbounded, which ends the solve
  // with that code mapped above the solver's own codes.
  SmoothProblem down;
  down.n = 2;
  down.values = [](const double* x, double& f, double*) { f = -x[1] - x[2]; };
  down.gradients = [](const double*, std::vector<std::vector<double>>& g) {
    g[0][1] = -1;
    g[0][2] = -1;
  };
  down.bl = {0, -kBig, -kBig};
  down.bu = {0, 3, kBig};
  down.x0 = {0, 0, 0};
  DriverRun rundown(down);
  rundown.d.flimit = -1e6;
  EXPECT_EQ(rundown.solve(), kFsdSubproblemBase + 1);
  EXPECT_LT(rundown.d.f, -1e5);
}

TEST(FilterDriver, ContradictoryRowsAreReportedInfeasible) {
  const SmoothProblem p = contradictory();
  DriverRun run(p);
  EXPECT_EQ(run.solve(), kFsdInfeasible);
}

// Five rows meet at the start (1, 1), four of them on a bound, and row 2
// (-2 x1 - x2 >= 1) cannot hold together with x1 = 1 and x1 + x2 = 2. The
// l1 subproblem counts rows that stay exactly on their bound as violated,
// so every stationary phase-1 point went back to the top with the same
// violated set, until the iteration limit. It is locally infeasible.
TEST(FilterDriver, RowsOnTheirBoundsInTheViolatedSetEndAsInfeasible) {
  SmoothProblem p;
  p.n = 2;
  p.m = 6;
  p.values = [](const double* x, double& f, double* c) {
    f = -x[1];
    c[1] = -x[1] + x[2];
    c[2] = -2 * x[1] - x[2];
    c[3] = x[1];
    c[4] = x[1] + x[2];
    c[5] = x[1] + x[2];
    c[6] = -x[1] + x[1] * x[1] + x[2] + x[2] * x[2];
  };
  p.gradients = [](const double* x, std::vector<std::vector<double>>& g) {
    g[0][1] = -1;
    g[0][2] = 0;
    g[1][1] = -1;
    g[1][2] = 1;
    g[2][1] = -2;
    g[2][2] = -1;
    g[3][1] = 1;
    g[3][2] = 0;
    g[4][1] = g[4][2] = g[5][1] = g[5][2] = 1;
    g[6][1] = -1 + 2 * x[1];
    g[6][2] = 1 + 2 * x[2];
  };
  p.bl = {0, -3, -3, -kBig, 1, 1, -kBig, 2, 2};
  p.bu = {0, 3, 3, 0, kBig, 1, 2, kBig, kBig};
  p.x0 = {0, 1, 1};
  DriverRun run(p);
  EXPECT_EQ(run.solve(), kFsdInfeasible);
  EXPECT_LT(fsd.itn, 100);
}

TEST(FilterDriver, CrossedBoundsStopBeforeAnyEvaluation) {
  SmoothProblem p = hs071();
  p.bl[3] = 4;
  p.bu[3] = 2;
  DriverRun run(p);
  run.mult[1] = 7;
  EXPECT_EQ(run.solve(), kFsdBoundsCrossed);
  EXPECT_EQ(DriverRun::fcalls, 0);
  EXPECT_EQ(run.x[1], 1);
  EXPECT_EQ(run.mult[1], 7);
}

TEST(FilterDriver, StartIsMovedIntoTheBoundsAndFixedVariablesStay) {
  // min (x1 - 3)^2 + (x2 - 1)^2 + x3 with x3 fixed at 2 and x1 <= 2.
  SmoothProblem p;
  p.n = 3;
  p.values = [](const double* x, double& f, double*) {
    f = std::pow(x[1] - 3, 2) + std::pow(x[2] - 1, 2) + x[3];
  };
  p.gradients = [](const double* x, std::vector<std::vector<double>>& g) {
    g[0][1] = 2 * (x[1] - 3);
    g[0][2] = 2 * (x[2] - 1);
    g[0][3] = 1;
  };
  p.bl = {0, -5, 0.5, 2};
  p.bu = {0, 2, 5, 2};
  p.x0 = {0, -9, std::numeric_limits<double>::quiet_NaN(), 7};
  DriverRun run(p);
  ASSERT_EQ(run.solve(), kFsdSolved);
  EXPECT_NEAR(run.x[1], 2, 1e-8);
  EXPECT_NEAR(run.x[2], 1, 1e-6);
  EXPECT_EQ(run.x[3], 2);
  EXPECT_NEAR(run.mult[1], -2, 1e-6);  // active upper bound: negative
  EXPECT_NEAR(run.mult[3], 1, 1e-6);   // fixed variable: first case, as at a lower bound
}

TEST(FilterDriver, WorkspaceTooSmallIsReportedBeforeItIsWritten) {
  const SmoothProblem p = hs071();
  DriverRun run(p, 400000);
  fsd.mxws = fsdwsneed(4, 2, run.d.maxa, 0) - 1;
  run.ws[fsd.mxws] = 123;
  EXPECT_EQ(run.solve(), kFsdWorkspace);
  EXPECT_EQ(run.ws[fsd.mxws], 123);
  EXPECT_EQ(DriverRun::fcalls, 0);
  // Room for the driver but not for the factors: the factor set-up reports it.
  DriverRun tight(p, 400000);
  fsd.mxws = fsdwsneed(4, 2, tight.d.maxa, 0) + 10;
  EXPECT_EQ(tight.solve(), kFsdWorkspace);
}

TEST(FilterDriver, IterationLimitAndSilenceAtPrintLevelZero) {
  const SmoothProblem p = rosenbrock();
  DriverRun run(p);
  run.d.maxit = 0;
  EXPECT_EQ(run.solve(), kFsdMaxIt);
  // Solves that pass through both phases, projections and failures write nothing.
  for (const SmoothProblem& q : {rosenbrock(), hs071(), contradictory()}) {
    DriverRun quiet(q);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    quiet.solve();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(FilterDriver, CallbackFailureEndsTheSolveWithItsCode) {
  SmoothProblem p = rosenbrock();
  int calls = 0;
  const auto plain = p.values;
  p.values = [&](const double* x, double& f, double* c) {
    plain(x, f, c);
    if (++calls == 3) f = std::numeric_limits<double>::quiet_NaN();
  };
  DriverRun run(p);
  // The stand-in reports a NaN objective the way the binding does.
  struct Failing {
    static void functions(int n, int m, const double* x, double& f, double* c, double* ws,
                          int* lws, int& failcode) {
      DriverRun::functions(n, m, x, f, c, ws, lws, failcode);
      if (std::isnan(f)) {
        f = 0;
        failcode = 23;
      }
    }
  };
  DriverRun::current = &p;
  fsdsetcallbacks(Failing::functions, DriverRun::gradients);
  fsddriver(run.d);
  fsdsetcallbacks(nullptr, nullptr);
  EXPECT_EQ(run.d.failcode, 23);
}

// The work cap counts stop tests: below what the solve needs it ends the
// solve as at the time limit, after exactly cap + 1 tests, at the same point
// every time; at what the solve needs it changes nothing.
TEST(FilterDriver, WorkCapStopsTheSolveAtAFixedCount) {
  const SmoothProblem p = hs071();
  fsdwork = FsdWork();
  DriverRun full(p);
  ASSERT_EQ(full.solve(), kFsdSolved);
  const long long need = fsdwork.checks;
  ASSERT_GT(need, 10);
  std::vector<double> stopped;
  for (int rep = 0; rep < 2; ++rep) {
    fsdwork = FsdWork();
    fsdwork.cap = need / 2;
    DriverRun run(p);
    EXPECT_EQ(run.solve(), kFsdTimeUp);
    EXPECT_EQ(fsdwork.checks, need / 2 + 1);
    const double* xcur = run.ws.data() + fsd.offx;
    if (rep == 0) stopped.assign(xcur + 1, xcur + 5);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(xcur[i], stopped[i - 1]) << i;
  }
  fsdwork = FsdWork();
  fsdwork.cap = need;
  DriverRun atneed(p);
  EXPECT_EQ(atneed.solve(), kFsdSolved);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(atneed.x[i], full.x[i]) << i;
  fsdwork = FsdWork();
}

TEST(FilterDriver, NoTimeLeftEndsTheSolve) {
  const SmoothProblem p = rosenbrock();
  DriverRun run(p);
  nlpstate.timelimit = -1;
  EXPECT_EQ(run.solve(), kFsdTimeUp);
}

}  // namespace
}  // namespace tov
