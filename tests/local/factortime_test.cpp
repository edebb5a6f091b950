// The budget tests inside MUMPS's factorization under a real Ipopt solve: the
// block updates between and after the pivots test the budget, a budget used up
// in an update stops the factorization's remaining work, and a factorization
// cut short never reports success, even when its last update was cut.
#include "local/factortime.h"

#include <gtest/gtest.h>

#include <string>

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
    NlpSolveModel::TearDown();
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

}  // namespace
}  // namespace tov
