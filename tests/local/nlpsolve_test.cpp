// One local NLP solve through the real front end and Ipopt: a certified
// solution of a constrained model, infeasible boxes, exhausted budgets (also
// inside the factorization), local and global minima from different starts,
// a probe bound, the solver limits, and the clean-up of returned points.
#include "local/nlpsolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/probdata.h"
#include "local/factortime.h"
#include "local/ipoptbind.h"
#include "local/localfixture.h"

namespace tov {
namespace {

using testlocal::kHs071;

const char* const kQuartic =
    "VARIABLES x;\n"
    "LOWER_BOUNDS { x: -2; }\n"
    "UPPER_BOUNDS { x: 2; }\n"
    "OBJ: minimize x^4 - 3*x^2 + x;\n";

class LocalSolve : public testlocal::NlpSolveModel {
 protected:
  // These solves are Ipopt's: FILTERSD is withdrawn after the load.
  void load(const std::string& text) {
    NlpSolveModel::load(text);
    SolverAvailable(codeslot(10)) = 0;
  }

  void TearDown() override {
    ipoptbeforesolve = nullptr;
    NlpSolveModel::TearDown();
  }
};

TEST_F(LocalSolve, Hs071FromTheStandardStartIsCertified) {
  load(kHs071);
  Arr<double> x = start;
  ASSERT_EQ(solve(x), 0);
  EXPECT_NEAR(obj, 17.0140173, 1e-6);
  // The certified bound is the check's Lagrangian value, within its tolerance.
  EXPECT_LE(objcert, obj);
  EXPECT_NEAR(objcert, obj, 5e-5 * std::fabs(obj));
  EXPECT_TRUE(searchstate.dualsvalid);
  const double xs[] = {1.0, 4.7429996, 3.8211499, 1.3794082};
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(x(i), xs[i - 1], 1e-4) << i;
  // Both rows are active: one multiplier per row, of either sign.
  EXPECT_NE(rowmult(1), 0.0);
  EXPECT_NE(rowmult(2), 0.0);
  // With FILTERSD withdrawn Ipopt is the only usable solver and the
  // automatic choice settles on it.
  EXPECT_EQ(opt.nlpsol, 9);
  EXPECT_EQ(nlpstate.ipoptcalls, 1);
  EXPECT_FALSE(nlpstate.nosuccess);
}

TEST_F(LocalSolve, InfeasibleBoxesGiveOne) {
  load(kHs071);
  // A crossed box: nothing runs and nothing is written.
  Arr<double> x = start;
  lo(2) = 3;
  up(2) = 2;
  EXPECT_EQ(solve(x), 1);
  EXPECT_EQ(obj, -7);
  EXPECT_EQ(x(2), 5);
  EXPECT_EQ(nlpstate.ipoptcalls, 0);
  // A box in which the rows cannot hold: x^2 sums to at most 16 < 40.
  for (int i = 1; i <= 4; ++i) {
    lo(i) = 1;
    up(i) = 2;
  }
  EXPECT_EQ(solve(x), 1);
  EXPECT_EQ(obj, opt.infinity);
  EXPECT_EQ(objcert, -opt.infinity);
  EXPECT_EQ(nlpstate.ipoptcalls, 1);
}

// Budget used up after the attempt started, before Ipopt's first
// factorization.
void exhaustbudget() { nlpstate.timelimit = -1; }

TEST_F(LocalSolve, ExhaustedBudgetEndsInsideTheFactorizationWithoutAnIteration) {
  load(kHs071);
  opt.nlpsol = 9;
  // Feasible and inside the box, away from the bounds Ipopt pushes a start
  // from.
  Arr<double> x = point({2, 3, 3, std::sqrt(18.0)});
  const Arr<double> x0 = x;
  ipoptbeforesolve = exhaustbudget;
  const FactorTimeCounts before = factortimecounts();
  // The start is not better than the incumbent 0, so it is not accepted.
  EXPECT_EQ(solve(x, 0.0), 19);
  const FactorTimeCounts after = factortimecounts();
  EXPECT_GT(after.passes, before.passes);
  EXPECT_GT(after.giveups, before.giveups);
  EXPECT_LE(ipoptlastiteration(), 0);
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(x(i), x0(i), 1e-9);
  EXPECT_FALSE(searchstate.dualsvalid);
  EXPECT_EQ(objcert, -opt.infinity);
  // Ipopt stays available for the next solve, which runs normally and
  // factorizes without giving up.
  ipoptbeforesolve = nullptr;
  x = start;
  const FactorTimeCounts again = factortimecounts();
  EXPECT_EQ(solve(x), 0);
  EXPECT_NEAR(obj, 17.0140173, 1e-6);
  EXPECT_EQ(factortimecounts().giveups, again.giveups);
  EXPECT_GT(factortimecounts().passes, again.passes);
}

TEST_F(LocalSolve, NoTimeLeftBeforeTheAttemptGivesNineteen) {
  load(kHs071);
  opt.maxtime = -1;
  Arr<double> x = start;
  EXPECT_EQ(solve(x), 19);
  EXPECT_EQ(obj, opt.infinity);
  EXPECT_EQ(nlpstate.ipoptcalls, 0);
  EXPECT_EQ(x(2), 5);
}

// The quasi-Newton steps (no Hessian is given) can leave a start's basin on
// the whole box [-2, 2]: from 1.5 the first step lands near -2. The local
// minimum near 1.13 is therefore asked for in [0.5, 2].
TEST_F(LocalSolve, QuarticFindsTheLocalAndTheGlobalMinimum) {
  load(kQuartic);
  struct Case {
    double from, lo, x, f;
  } cases[] = {{1.5, 0.5, 1.1309, -1.0702}, {-1.5, -2, -1.3008, -3.5139},
               {1.5, -2, -1.3008, -3.5139}};
  for (const Case& c : cases) {
    lo(1) = c.lo;
    Arr<double> x = point({c.from});
    EXPECT_EQ(solve(x), 0) << c.from;
    EXPECT_NEAR(x(1), c.x, 1e-3) << c.from;
    EXPECT_NEAR(obj, c.f, 1e-3) << c.from;
    EXPECT_LE(objcert, obj);
    EXPECT_NEAR(objcert, obj, 5e-5 * std::max(1.0, std::fabs(obj)));
  }
}

TEST_F(LocalSolve, ProbeBoundHoldsForTheCallOnly) {
  load(kQuartic);
  Arr<double> x = point({-1.5});
  // Lower bound of x at 1.5: f rises on [1.5, 2], so the bound is active
  // with a positive multiplier.
  EXPECT_EQ(solve(x, 1e51, 1, 1, 1.5), 0);
  EXPECT_NEAR(x(1), 1.5, 1e-6);
  EXPECT_GT(rc(1), 0);
  EXPECT_EQ(lo(1), -2);
  // Upper bound at -1.5 from the right basin's side.
  x(1) = -1.6;
  EXPECT_EQ(solve(x, 1e51, -1, 1, -1.5), 0);
  EXPECT_NEAR(x(1), -1.5, 1e-6);
  EXPECT_LT(rc(1), 0);
  EXPECT_EQ(up(1), 2);
  // A fixed variable: its multiplier closes stationarity, f'(1.5) = 5.5, and
  // the point is certified.
  lo(1) = up(1) = 1.5;
  EXPECT_EQ(solve(x), 0);
  EXPECT_NEAR(rc(1), 5.5, 1e-9);
  EXPECT_TRUE(searchstate.dualsvalid);
}

TEST_F(LocalSolve, SolverLimitsEndLocalSolves) {
  load(kQuartic);
  Arr<double> x = point({1.5});
  // No IPOPT call allowed: IPOPT is taken out, nothing solves.
  opt.maxipoptcalls = 0;
  EXPECT_EQ(solve(x), 19);
  EXPECT_EQ(nlpstate.ipoptcalls, 0);
  EXPECT_EQ(SolverAvailable(codeslot(9)), 0);
  // In the final polish IPOPT is usable whenever it is allowed.
  nlpfinalsolve = -1;
  opt.maxipoptcalls = -1;
  EXPECT_EQ(solve(x), 0);
  EXPECT_EQ(nlpstate.ipoptcalls, 1);
  nlpfinalsolve = 0;
  // nlpsol 0 turns every solve into an immediate return.
  opt.nlpsol = 0;
  EXPECT_EQ(solve(x), 19);
  EXPECT_EQ(nlpstate.ipoptcalls, 1);
}

TEST_F(LocalSolve, CleanPointReplacesNaNsAndDropsInactiveMultipliers) {
  load("VARIABLES a, b, c, d;\n"
       "LOWER_BOUNDS { a: -1; b: 2; c: -4; d: 0; }\n"
       "UPPER_BOUNDS { a: 1; b: 3; c: -2; d: 10; }\n"
       "EQUATIONS r1, r2, r3;\n"
       "r1: a + b <= 100;\n"
       "r2: c + d >= -2;\n"
       "r3: a - b <= 50;\n"
       "OBJ: minimize a + b + c + d;\n");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Arr<double> x = point({nan, nan, nan, 5e-9});
  Arr<double> rcv = point({nan, 1e-7, -2, 3});
  Arr<double> rm(3, 0.0);
  rm(1) = nan;
  rm(2) = 4;
  rm(3) = 7;
  double o = nan;
  int inf = 0;
  CleanArgs ca;
  ca.x = &x;
  ca.xlo = &lo;
  ca.xup = &up;
  ca.obj = &o;
  ca.n = 4;
  ca.rc = &rcv;
  ca.rowmult = &rm;
  ca.morig = 3;
  ca.infinity = 1e51;
  ca.inform = &inf;
  nlpcleanpoint(ca);
  EXPECT_EQ(inf, 19);
  EXPECT_EQ(o, 1e51);
  EXPECT_EQ(x(1), 0);   // 0 lies in the box
  EXPECT_EQ(x(2), 2);   // the bound nearer 0
  EXPECT_EQ(x(3), -2);
  EXPECT_EQ(x(4), 0);   // tiny
  EXPECT_EQ(rcv(1), 0);  // NaN
  EXPECT_EQ(rcv(2), 0);  // tiny
  EXPECT_EQ(rcv(3), -2);  // c at its upper bound keeps it
  EXPECT_EQ(rcv(4), 3);   // d at its lower bound keeps it
  EXPECT_EQ(rm(1), 0);  // NaN
  EXPECT_EQ(rm(2), 4);  // c + d = -2 at its bound
  EXPECT_EQ(rm(3), 0);  // a - b = -2: inactive
}

}  // namespace
}  // namespace tov
