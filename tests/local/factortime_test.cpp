// The budget tests inside MUMPS's factorization under a real Ipopt solve: the
// block updates between and after the pivots test the budget, a budget used up
// in an update stops the factorization's remaining work, and a factorization
// cut short never reports success, even when its last update was cut. The
// work left of a factorization is weighed against the time left: work that
// cannot fit stops the factorization at once and, when it cannot fit in the
// run's time either, ends the run's time limit.
#include "local/factortime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/clocks.h"
#include "local/ipoptbind.h"
#include "local/localfixture.h"

namespace tov {
namespace {

// Variables coupled by bilinear rows over random pairs: the factorization's
// fronts are dense enough for block updates.
std::string coupledmodel(int n, int m) {
  std::string t = "VARIABLES ";
  for (int i = 1; i <= n; ++i) t += "x" + std::to_string(i) + (i < n ? ", " : ";\n");
  t += "LOWER_BOUNDS {";
  for (int i = 1; i <= n; ++i) t += " x" + std::to_string(i) + ": 0.5;";
  t += " }\nUPPER_BOUNDS {";
  for (int i = 1; i <= n; ++i) t += " x" + std::to_string(i) + ": 2;";
  t += " }\nEQUATIONS ";
  for (int r = 1; r <= m; ++r) t += "e" + std::to_string(r) + (r < m ? ", " : ";\n");
  unsigned s = 12345;
  auto pick = [&] {
    s = s * 1103515245u + 12345u;
    return " x" + std::to_string((s >> 8) % n + 1);
  };
  for (int r = 1; r <= m; ++r) {
    t += "e" + std::to_string(r) + ":";
    for (int k = 0; k < 4; ++k) t += (k > 0 ? " +" : "") + pick() + " *" + pick();
    t += " <= 3.2;\n";
  }
  t += "OBJ: minimize";
  for (int i = 1; i <= n; ++i)
    t += std::string(i > 1 ? " +" : "") + " (x" + std::to_string(i) + " - 1.3)^2";
  return t + ";\n";
}

// The update tests of the solve's first factorization, counted by the hook,
// and the one at which the hook uses up the budget (0: none).
long seen = 0;
bool firstended = false;
long cutat = 0;
void watchupdates(long index) {
  if (index == 1 && seen > 0) firstended = true;
  if (firstended) return;
  seen = index;
  if (index == cutat) nlpstate.timelimit = -1;
}

// At update test `shrinkat` of a factorization the attempt is left
// `shrinkto` CPU seconds (0: never).
long shrinkat = 0;
double shrinkto = 0;
void shrinkbudget(long index) {
  if (index == shrinkat) nlpstate.timelimit = cpusec() - nlpstate.starttime + shrinkto;
}
void shrinkbeforesolve() { nlpstate.timelimit = cpusec() - nlpstate.starttime + shrinkto; }

class FactorTime : public testlocal::NlpSolveModel {
 protected:
  void SetUp() override {
    load(coupledmodel(300, 240));
    SolverAvailable(codeslot(10)) = 0;
    opt.nlpsol = 9;
    factorupdatehook = watchupdates;
  }
  void TearDown() override {
    factorupdatehook = nullptr;
    ipoptbeforesolve = nullptr;
    shrinkat = 0;
    factorfit = FactorFit();
    runclock = RunClock();
    NlpSolveModel::TearDown();
  }
  // The flop estimate of the model's factorization, from a full solve that
  // weighs every factorization at a rate nothing fails.
  double workestimate() {
    factorfit.floor = 0;
    factorfit.rate = 1e30;
    Arr<double> x;
    solvecutat(0, x);
    return factortimecounts().lastestimate;
  }
  // A solve from 0.8 (a feasible point, not better than the cutoff 0) with
  // the budget used up at update test `at` of the first factorization;
  // returns the result.
  int solvecutat(long at, Arr<double>& x) {
    seen = 0;
    firstended = false;
    cutat = at;
    x = Arr<double>(n, 0.8);
    return solve(x, 0.0);
  }
  // The number of update tests of the first factorization of a full solve.
  long firstfactorupdates() {
    Arr<double> x;
    solvecutat(0, x);
    return seen;
  }
};

TEST_F(FactorTime, BudgetUsedUpInAnUpdateStopsTheFactorization) {
  const long updates = firstfactorupdates();
  // The model is large enough for the factorization to run block updates.
  ASSERT_GT(updates, 2);
  Arr<double> x;
  const FactorTimeCounts before = factortimecounts();
  EXPECT_EQ(solvecutat(1, x), 19);
  const FactorTimeCounts after = factortimecounts();
  // No block update ran once the budget was gone; the factorization gave up.
  EXPECT_EQ(after.updates, before.updates);
  EXPECT_GT(after.skips, before.skips);
  EXPECT_GT(after.cutshort, before.cutshort);
  EXPECT_LE(ipoptlastiteration(), 0);
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(x(i), 0.8, 1e-9) << i;
}

TEST_F(FactorTime, FactorizationCutShortAtItsLastUpdateReportsFailure) {
  const long updates = firstfactorupdates();
  ASSERT_GT(updates, 2);
  // The budget runs out at the very last update of the first factorization,
  // after which no pivot search may follow: its factors are incomplete and
  // Ipopt must not take a step with them.
  Arr<double> x;
  const FactorTimeCounts before = factortimecounts();
  EXPECT_EQ(solvecutat(updates, x), 19);
  const FactorTimeCounts after = factortimecounts();
  EXPECT_EQ(after.updates, before.updates + updates - 1);
  EXPECT_EQ(after.skips, before.skips + 1);
  EXPECT_GT(after.cutshort, before.cutshort);
  EXPECT_LE(ipoptlastiteration(), 0);
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(x(i), 0.8, 1e-9) << i;
}

TEST_F(FactorTime, SolveWithBudgetLeftRunsEveryUpdate) {
  const FactorTimeCounts before = factortimecounts();
  const long updates = firstfactorupdates();
  const FactorTimeCounts after = factortimecounts();
  EXPECT_GE(after.updates - before.updates, updates);
  EXPECT_EQ(after.skips, before.skips);
  EXPECT_EQ(after.cutshort, before.cutshort);
  EXPECT_EQ(after.giveups, before.giveups);
}

TEST(FactorFitRule, WeighsTheWorkLeftAgainstTheTimeLeft) {
  struct Case {
    const char* what;
    double floor, rate, estimate, done, left;
    bool fits;
  };
  const Case cases[] = {
      {"work below the floor is never weighed", 1e8, 1.0, 9.9e7, 0, 1e-3, true},
      {"no time left stops any work", 1e8, 1e9, 10, 0, 0, false},
      {"time gone stops any work", 0, 1e30, 1, 0, -2, false},
      {"work that fits", 1e8, 1e9, 5e9, 0, 6, true},
      {"work exactly filling the time fits", 0, 1e9, 5e9, 0, 5, true},
      {"work that does not fit", 1e8, 1e9, 5e9, 0, 4.9, false},
      {"work done is not weighed again", 1e8, 1e9, 5e9, 1e9, 4, true},
      {"work left still too large", 1e8, 1e9, 5e9, 1e9, 3.9, false},
      {"work done beyond the estimate leaves none", 1e8, 1e9, 5e9, 6e9, 1e-6, true},
  };
  for (const Case& c : cases) {
    FactorFit fit;
    fit.floor = c.floor;
    fit.rate = c.rate;
    EXPECT_EQ(factorworkfits(fit, c.estimate, c.done, c.left), c.fits) << c.what;
  }
}

TEST(FactorFitRule, MeasuredPeakIsAFiniteRate) {
  const double rate = blaspeakrate();
  EXPECT_GT(rate, 1e6);
  EXPECT_TRUE(std::isfinite(rate));
}

TEST_F(FactorTime, SmallFactorizationsAreNeverWeighed) {
  const FactorTimeCounts before = factortimecounts();
  const long updates = firstfactorupdates();
  const FactorTimeCounts after = factortimecounts();
  ASSERT_GT(updates, 2);
  // The estimate was read, lies below the floor, and the BLAS's rate was
  // never measured for it: small models run exactly as without the rule.
  EXPECT_GT(after.lastestimate, 0);
  EXPECT_LT(after.lastestimate, FactorFit().floor);
  EXPECT_EQ(factorfit.rate, 0);
  EXPECT_EQ(after.toolarge, before.toolarge);
  EXPECT_EQ(after.skips, before.skips);
}

TEST_F(FactorTime, WorkThatCannotFitStopsAtOnceAndEndsTheRunLimit) {
  const double estimate = workestimate();
  ASSERT_GT(estimate, 0);
  // At 1 flop per second the work needs far more than the 100 s of the run.
  factorfit.rate = 1;
  Arr<double> x;
  const FactorTimeCounts before = factortimecounts();
  EXPECT_EQ(solvecutat(0, x), 19);
  const FactorTimeCounts after = factortimecounts();
  EXPECT_EQ(after.toolarge, before.toolarge + 1);
  // Stopped at its first budget test (a pivot search that gave up or an
  // update skipped): no block update ran.
  EXPECT_EQ(after.updates, before.updates);
  EXPECT_GT(after.giveups + after.cutshort, before.giveups + before.cutshort);
  EXPECT_LE(ipoptlastiteration(), 0);
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(x(i), 0.8, 1e-9) << i;
  // The attempt's budget and the run's limit in force are over; Ipopt stays
  // in use.
  EXPECT_LE(nlptimeleft(), 0);
  EXPECT_LE(timeleft(), 0);
  EXPECT_EQ(opt.nlpsol, 9);
  // Another limit in force (as after preprocessing's own limit) has its
  // time again, and a solve whose work fits runs every update.
  opt.maxtime = 200;
  EXPECT_GT(timeleft(), 0);
  factorfit.rate = 1e30;
  const FactorTimeCounts again = factortimecounts();
  solvecutat(0, x);
  EXPECT_EQ(factortimecounts().toolarge, again.toolarge);
  EXPECT_EQ(factortimecounts().skips, again.skips);
  EXPECT_GT(factortimecounts().updates, again.updates);
}

TEST_F(FactorTime, RunLimitEndsOnlyWhenTheAttemptRunsToIt) {
  const double estimate = workestimate();
  ASSERT_GT(estimate, 0);
  // The attempt is given the run's time less `shortfall` seconds; the work
  // needs nearly all the run's time, so it fits the run but not the attempt.
  // Within a second of the run's limit the run would end with the attempt.
  struct Case {
    double shortfall;
    bool runlimitends;
  };
  for (const Case c : {Case{0.6, true}, Case{99.5, false}}) {
    runclock.limitended = false;
    factorfit.rate = estimate / (timeleft() - 0.3);
    shrinkto = timeleft() - c.shortfall;
    ipoptbeforesolve = shrinkbeforesolve;
    Arr<double> x;
    const FactorTimeCounts before = factortimecounts();
    EXPECT_EQ(solvecutat(0, x), 19) << c.shortfall;
    const FactorTimeCounts after = factortimecounts();
    EXPECT_EQ(after.toolarge, before.toolarge + 1) << c.shortfall;
    EXPECT_EQ(after.updates, before.updates) << c.shortfall;
    EXPECT_LE(nlptimeleft(), 0) << c.shortfall;
    EXPECT_EQ(runclock.limitended, c.runlimitends) << c.shortfall;
    EXPECT_EQ(timeleft() > 0, !c.runlimitends) << c.shortfall;
  }
}

TEST_F(FactorTime, WorkThatStopsFittingMidwayStopsAtThatUpdate) {
  const double estimate = workestimate();
  const long updates = firstfactorupdates();
  ASSERT_GT(updates, 2);
  // The work needs 4 s and fits the run's 100 s until the second update
  // test leaves the attempt 1 s.
  factorfit.rate = estimate / 4;
  factorupdatehook = shrinkbudget;
  shrinkat = 2;
  shrinkto = 1;
  Arr<double> x;
  const FactorTimeCounts before = factortimecounts();
  EXPECT_EQ(solvecutat(0, x), 19);
  const FactorTimeCounts after = factortimecounts();
  EXPECT_EQ(after.toolarge, before.toolarge + 1);
  EXPECT_EQ(after.updates, before.updates + 1);
  EXPECT_GT(after.skips, before.skips);
  EXPECT_GT(after.cutshort, before.cutshort);
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(x(i), 0.8, 1e-9) << i;
}

}  // namespace
}  // namespace tov
