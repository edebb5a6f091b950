// The filter solver as a local NLP solver: models parsed by the real front
// end, solved through the local solve with FILTERSD chosen, and the binding's
// workspace retries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "filter/filterbind.h"
#include "filter/fsdstate.h"
#include "foundation/probdata.h"
#include "local/localfixture.h"
#include "local/nlpslots.h"
#include "local/nlpsolve.h"

namespace tov {
namespace {

using testlocal::kHs071;

class FilterSolve : public testlocal::NlpSolveModel {
 protected:
  void TearDown() override {
    filtersdrelease();
    fsdresetshared();
    NlpSolveModel::TearDown();
  }

  // tovnlps over lo/up from x with the solver code given (FILTERSD by
  // default, -1 the automatic choice); returns inform.
  int solve(Arr<double>& x, int code = 10) {
    opt.nlpsol = code;
    return NlpSolveModel::solve(x);
  }
};

TEST_F(FilterSolve, Hs071IsSolvedAndCertified) {
  load(kHs071);
  Arr<double> x = start;
  ASSERT_EQ(solve(x), 0);
  EXPECT_NEAR(obj, 17.0140173, 1e-6);
  // The KKT check accepted the multipliers: its Lagrangian value is the bound.
  EXPECT_LE(objcert, obj);
  EXPECT_NEAR(objcert, obj, 5e-5 * std::fabs(obj));
  const double xs[] = {1.0, 4.7429996, 3.8211499, 1.3794082};
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(x(i), xs[i - 1], 1e-4) << i;
  EXPECT_EQ(nlpstate.ipoptcalls, 0);
  // The successful attempt's evaluations and work are kept for the caps of
  // later attempts.
  const int evals = filterlastevals();
  const long long checks = filterlastchecks();
  EXPECT_GT(evals, 0);
  EXPECT_GT(checks, 0);
  EXPECT_EQ(nlpstate.filtergoodevals, evals);
  EXPECT_EQ(nlpstate.filtergoodchecks, checks);
  // The caps they set leave a repeat of the same solve alone: it does the
  // same work and ends at the same point.
  Arr<double> again = start;
  ASSERT_EQ(solve(again), 0);
  EXPECT_EQ(filterlastevals(), evals);
  EXPECT_EQ(filterlastchecks(), checks);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(again(i), x(i)) << i;
}

TEST_F(FilterSolve, AutomaticChoiceFollowsTheSlotPeriods) {
  load(kHs071);
  // FILTERSD's period (8) does not divide call 100, IPOPT's (100) does.
  struct Case {
    int filterperiod, callcount, ipoptcalls;
  } cases[] = {{8, 100, 1}, {1, 101, 0}};
  for (const Case& c : cases) {
    marklocalsolvers();
    nlpslots.slotperiod(codeslot(10)) = c.filterperiod;
    nlpstate.callcount = c.callcount;
    nlpstate.ipoptcalls = 0;
    opt.nlpsol = -1;
    Arr<double> x = start;
    ASSERT_EQ(solve(x, -1), 0) << c.callcount;
    EXPECT_NEAR(obj, 17.0140173, 1e-6);
    EXPECT_EQ(nlpstate.ipoptcalls, c.ipoptcalls) << c.callcount;
    EXPECT_EQ(opt.nlpsol, -1);
  }
}

TEST_F(FilterSolve, ModelWithTheObjectiveRowOnlyAndFreeVariables) {
  // No constraint rows (the solver sees m = 0); y is free, so its bounds
  // reach the solver clipped to 1e20; the linear term of y sits in the
  // objective row beyond the nonlinear variables.
  load("VARIABLES x, y;\n"
       "LOWER_BOUNDS { x: -2; y: -5; }\n"
       "UPPER_BOUNDS { x: 2; y: 5; }\n"
       "OBJ: minimize x^4 - 3*x^2 + x + (y - 1)^2 + 2*x;\n");
  lo(2) = -1e30;
  up(2) = 1e30;
  Arr<double> x = point({-1.5, 3});
  ASSERT_EQ(solve(x), 0);
  // 4x^3 - 6x + 3 = 0 near x = -1.4
  EXPECT_NEAR(4 * std::pow(x(1), 3) - 6 * x(1) + 3, 0, 1e-5);
  EXPECT_NEAR(x(2), 1, 1e-6);
}

TEST_F(FilterSolve, RowsThatCannotHoldInTheBoxAreInfeasible) {
  load(kHs071);
  // x^2 sums to at most 16 < 40 in [1, 2]^4.
  for (int i = 1; i <= 4; ++i) {
    lo(i) = 1;
    up(i) = 2;
  }
  Arr<double> x = start;
  EXPECT_EQ(solve(x), 1);
  EXPECT_EQ(obj, opt.infinity);
}

TEST_F(FilterSolve, WorkspaceTooSmallIsDoubledAndTheSizesKept) {
  load(kHs071);
  Arr<double> x = start;
  ASSERT_EQ(solve(x), 0);
  // Later solves keep the sizes of the first; shrink them so that the next
  // solve has to enlarge its workspace a few times.
  fsd.mxws = fsd.mxlws = 64;
  x = start;
  ASSERT_EQ(solve(x), 0);
  EXPECT_NEAR(obj, 17.0140173, 1e-6);
  EXPECT_GT(fsd.mxws, 64);
  EXPECT_EQ(fsd.mxws % 64, 0);
  const int kept = fsd.mxws;
  x = start;
  ASSERT_EQ(solve(x), 0);
  EXPECT_EQ(fsd.mxws, kept);
}

TEST_F(FilterSolve, AFilterFullOnEveryRetryEndsTheRetriesAndTakesTheSolverOut) {
  load(kHs071);
  Arr<double> x = start;
  ASSERT_EQ(solve(x), 0);
  // The binding sets the filter's capacity on its first call only.
  fsd.maxfilter = 0;
  x = start;
  solve(x);
  EXPECT_EQ(opt.nlpsol, 0);  // the defect takes FILTERSD out of the chosen code
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(std::isfinite(x(i)));
}

}  // namespace
}  // namespace tov
