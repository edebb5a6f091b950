// The local solves' Ipopt (with its sparse factorization and the ordering
// that chooses) leaves the run's signal handlers and mask as they were: a
// library that put handlers of its own in place would take the user's
// interrupt or end the run by a signal's default action.
#include <gtest/gtest.h>

#include <signal.h>

#include "foundation/runhandlers.h"
#include "local/localfixture.h"

namespace tov {
namespace {

volatile sig_atomic_t delivered = 0;
void onsignal(int) { ++delivered; }

class IpoptSignals : public testlocal::NlpSolveModel {
 protected:
  void TearDown() override {
    testsignals::restore(previous);
    NlpSolveModel::TearDown();
  }
  const testsignals::Dispositions previous = testsignals::dispositions();
};

TEST_F(IpoptSignals, SolveKeepsTheRunHandlers) {
  load(testlocal::kHs071);
  SolverAvailable(codeslot(10)) = 0;  // Ipopt, not FILTERSD
  testsignals::installrunhandlers(onsignal);
  const testsignals::Dispositions before = testsignals::dispositions();
  Arr<double> x = start;
  ASSERT_EQ(solve(x), 0);
  ASSERT_EQ(nlpstate.ipoptcalls, 1);
  testsignals::expectkept(before);
  EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace tov
