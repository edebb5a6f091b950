// The COIN-OR backend's own pieces: the event and message handlers, the gap
// stop, the SIGINT window of a MIP solve and its interrupt path, the MIP
// status mapping, and that the libraries print nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/time.h>
#include <unistd.h>

#include <CbcModel.hpp>
#include <ClpEventHandler.hpp>
#include <ClpSimplex.hpp>
#include <CoinMpsIO.hpp>
#include <CoinPackedMatrix.hpp>
#include <OsiClpSolverInterface.hpp>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"
#include "lpmip/coin/coinhandlers.h"
#include "lpmip/coin/coinlp.h"
#include "lpmip/lpfixture.h"
#include "lpmip/lplayer.h"

// The C library's assertion handler, which the backend replaces (declared by
// <assert.h> only in builds with assertions on).
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept;

namespace tov {
namespace {

constexpr double kInf = 1e51;

using SigHandler = void (*)(int);

SigHandler currentsigint() {
  struct sigaction sa;
  sigaction(SIGINT, nullptr, &sa);
  return sa.sa_handler;
}

// Loads a problem with all columns of the given type into slot lp.
void loadrows(LpIndex lp, const std::vector<double>& c, const std::vector<double>& lo,
              const std::vector<double>& up, const std::vector<std::vector<double>>& a,
              const std::vector<double>& rlo, const std::vector<double>& rup, int type) {
  testlp::loaddense(lp, c, lo, up, a, rlo, rup);
  const int n = static_cast<int>(c.size());
  Arr<int> types(n);
  types.fill(type);
  lpsetctype(lp, n, types);
}

// max 5 x1 + 4 x2 + 3 x3 over three <= rows, x integer in [0, 10]: x = (2, 0, 1), 13.
void smallmip(LpIndex lp) {
  loadrows(lp, {-5, -4, -3}, {0, 0, 0}, {10, 10, 10}, {{2, 3, 1}, {4, 1, 2}, {3, 4, 2}},
           {-kInf, -kInf, -kInf}, {5, 11, 8}, 2);
}

// 2 x1 + ... + 2 x30 = 31 over binaries: infeasible, but no solver proves it
// quickly; a MIP solve runs into its limits without a solution.
void paritymip(LpIndex lp) {
  std::vector<double> c(30), lo(30, 0), up(30, 1);
  std::vector<std::vector<double>> a(1, std::vector<double>(30, 2));
  for (int j = 0; j < 30; ++j) c[j] = -(j % 3 + 1);
  loadrows(lp, c, lo, up, a, {31}, {31}, 1);
}

struct Mip {
  LpStatus status = -7;
  double bestbound = 0, incumbent = 0;
  int nstored = -1;
  Arr<double> x;
};

Mip mip(LpIndex lp, int n, double timelimit, int nodelimit, double relgap, double absgap,
        double cutoff = kInf) {
  Mip r;
  r.x.assign(n);
  r.x.fill(-7);
  Arr<double> start(n);
  lpmipopt(lp, start, r.x, timelimit, r.status, r.bestbound, r.incumbent, cutoff, 10, nodelimit,
           relgap, absgap, 1, r.nstored);
  return r;
}

// Loads the MIP of an MPS file of tests/models into slot 0 (general
// integers where the file marks integers); its column count, 0 on failure.
int loadmpsmip(const std::string& file) {
  CoinMpsIO mps;
  mps.messageHandler()->setLogLevel(0);
  if (mps.readMps((std::string(TOVAK_MODELS) + "/" + file).c_str(), "") != 0) return 0;
  const int n = mps.getNumCols(), m = mps.getNumRows();
  std::vector<std::vector<double>> a(m, std::vector<double>(n, 0));
  const CoinPackedMatrix* rows = mps.getMatrixByRow();
  for (int i = 0; i < m; ++i) {
    const CoinShallowPackedVector r = rows->getVector(i);
    for (int k = 0; k < r.getNumElements(); ++k) a[i][r.getIndices()[k]] = r.getElements()[k];
  }
  auto bounds = [](const double* v, int k) {
    std::vector<double> b(v, v + k);
    for (double& x : b) x = std::max(-kInf, std::min(kInf, x));
    return b;
  };
  const double* obj = mps.getObjCoefficients();
  testlp::loaddense(0, std::vector<double>(obj, obj + n), bounds(mps.getColLower(), n),
                    bounds(mps.getColUpper(), n), a, bounds(mps.getRowLower(), m),
                    bounds(mps.getRowUpper(), m));
  Arr<int> types(n);
  for (int j = 0; j < n; ++j) types(j + 1) = mps.isInteger(j) ? 2 : 0;
  lpsetctype(0, n, types);
  return n;
}

class CoinTest : public testlp::ClpSlots {};

TEST(CoinHandlers, SimplexHandlerStopsOnlyWhileTheSimplexHasToBeTold) {
  MyEventHandler4 h;
  coinmip.interrupt = 0;
  EXPECT_EQ(h.event(ClpEventHandler::endOfIteration), -1);
  coinmip.interrupt = 3;
  EXPECT_EQ(h.event(ClpEventHandler::endOfIteration), 5);
  coinmip.interrupt = 2;
  EXPECT_EQ(h.event(ClpEventHandler::endOfIteration), -1);
  ClpEventHandler* c = h.clone();
  EXPECT_NE(dynamic_cast<MyEventHandler4*>(c), nullptr);
  delete c;
  // Past the solve's deadline every iteration stops, and the stop is noted
  // (the search's bound then proves nothing).
  coinmipreset(0, 0);
  EXPECT_EQ(h.event(ClpEventHandler::endOfIteration), -1);
  coinmip.deadline = cpusec() - 1;
  EXPECT_EQ(h.event(ClpEventHandler::endOfIteration), 5);
  EXPECT_EQ(coinmip.stopflag, 3);
  coinmipreset(0, 0);
}

TEST(CoinHandlers, MessageHandlerAndItsCopiesPrintNothing) {
  DerivedHandler h;
  h.setLogLevel(4);
  testing::internal::CaptureStdout();
  EXPECT_EQ(h.print(), 0);
  CoinMessageHandler* c = h.clone();
  ASSERT_NE(dynamic_cast<DerivedHandler*>(c), nullptr);
  c->message(0, "TOV", "a message that must not appear", 'I') << CoinMessageEol;
  delete c;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(CoinHandlers, GapStopIsStrict) {
  coinmipreset(0.001, 0.5);
  EXPECT_TRUE(coingapreached(100, 99.95));  // relative gap about 0.0005
  coinmipreset(0.0001, 0.04);
  EXPECT_FALSE(coingapreached(100, 99.95));
  coinmipreset(0, 1);
  EXPECT_FALSE(coingapreached(3, 2));  // absolute gap exactly 1
  coinmipreset(0, 1 + 1e-12);
  EXPECT_TRUE(coingapreached(3, 2));
  coinmipreset(0, 0);
  EXPECT_FALSE(coingapreached(5, 5));
}

TEST(CoinHandlers, SigintHandlerIsInstalledAndRestored) {
  SigHandler before = currentsigint();
  coinmipreset(0, 0);
  coininstallsigint();
  EXPECT_EQ(coinmip.sigstate, 1);
  EXPECT_EQ(currentsigint(), &coinsigint);
  coinrestoresigint();
  EXPECT_EQ(coinmip.sigstate, 2);
  EXPECT_EQ(currentsigint(), before);
}

// A SIGINT taken by the backend's handler while polling is on: the driver's
// flag and the run's are raised, and, with no poll coming, the run's
// watchdog makes the report within about a second.
TEST(CoinHandlers, SigintHandlerRaisesTheFlagsAndArmsTheWatchdog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fopt.times = 0;
        fopt.results = 0;
        setsignals();
        setinterruptpolling(true);
        coinmipreset(0, 0);
        coininstallsigint();
        raise(SIGINT);
        if (coinmip.interrupt != 3 || !interruptpending()) _exit(7);
        std::fputs("noted\n", stderr);
        for (int k = 0; k < 100; ++k) usleep(100000);  // ten seconds without a poll
        _exit(8);
      },
      testing::ExitedWithCode(130), "^noted\nTOVAK: Cntrl-C Abort\n$");
}

TEST(CoinHandlers, BranchAndCutEvents) {
  OsiClpSolverInterface s;
  s.passInMessageHandler(silenthandler());
  CbcModel model(s);
  TovEventHandler h(&model);
  SigHandler before = currentsigint();

  // The first event installs the backend's SIGINT handler; without a
  // solution there is nothing to decide.
  coinmipreset(1, 1);
  EXPECT_EQ(h.event(CbcEventHandler::node), CbcEventHandler::noAction);
  EXPECT_EQ(coinmip.sigstate, 1);
  EXPECT_EQ(currentsigint(), &coinsigint);
  // The end of the search puts the previous handler back.
  EXPECT_EQ(h.event(CbcEventHandler::endSearch), CbcEventHandler::noAction);
  EXPECT_EQ(coinmip.sigstate, 2);
  EXPECT_EQ(currentsigint(), before);

  // An interrupt stops the search and leaves the flag at 2.
  coinmipreset(0, 0);
  coinmip.interrupt = 3;
  EXPECT_EQ(h.event(CbcEventHandler::node), CbcEventHandler::stop);
  EXPECT_EQ(coinmip.interrupt, 2);
  coinrestoresigint();

  // Once the gap stop was decided, every later event stops.
  coinmipreset(0, 0);
  coinmip.stopflag = 1;
  EXPECT_EQ(h.event(CbcEventHandler::node), CbcEventHandler::stop);
  EXPECT_EQ(h.event(CbcEventHandler::solution), CbcEventHandler::stop);
  coinrestoresigint();

  CbcEventHandler* c = h.clone();
  EXPECT_NE(dynamic_cast<TovEventHandler*>(c), nullptr);
  delete c;
  coinmipreset(0, 0);
}

TEST_F(CoinTest, MipSolveWithGapStop) {
  smallmip(0);
  Mip r = mip(0, 3, 100, -1, 1e-4, 1e-6);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_NEAR(r.incumbent, -13, 1e-9);
  EXPECT_LE(r.bestbound, -13 + 1e-6);
  EXPECT_NEAR(r.x(1), 2, 1e-9);
  EXPECT_NEAR(r.x(2), 0, 1e-9);
  EXPECT_NEAR(r.x(3), 1, 1e-9);
  ASSERT_GE(r.nstored, 1);
  Arr<double> px(3);
  double pobj = 0;
  lpgetpoolsol(0, 1, px, pobj);
  EXPECT_NEAR(pobj, -13, 1e-9);
  EXPECT_NEAR(px(1), 2, 1e-9);
  // The slot's own solver kept its data and integrality.
  EXPECT_TRUE(coinsolver(0)->isInteger(0));
  EXPECT_EQ(coinsolver(0)->getNumRows(), 3);
  // The run's own SIGINT handling is back after the solve.
  EXPECT_NE(currentsigint(), &coinsigint);
}

// A bound above the value of the LP over a point's integers is refused; the
// optimum's own value and anything below it stand.
TEST_F(CoinTest, MipBoundCheckedAgainstTheFixedLp) {
  // min x3 - y over x integer in [0, 10], y in [0, 10] with y <= 2.5 x1 - x3.
  loadrows(0, {0, 0, 1, -1}, {0, 0, 0, 0}, {10, 10, 10, 10}, {{-2.5, 0, 1, 1}}, {-kInf}, {0},
           2);
  Arr<int> types(4);
  types.fill(2);
  types(4) = 0;
  lpsetctype(0, 4, types);
  const double best[] = {2.0000001, 7, 1, 0};  // y = 4 on these integers: -3
  EXPECT_TRUE(coinmipboundholds(0, best, -3));
  EXPECT_TRUE(coinmipboundholds(0, best, -30));
  EXPECT_FALSE(coinmipboundholds(0, best, -2.9));
  EXPECT_FALSE(coinmipboundholds(0, best, 0));
}

TEST_F(CoinTest, InfeasibleMipReportsNoSolution) {
  // 2 x1 + 2 x2 = 3 over integers in [0, 5].
  loadrows(0, {1, 1}, {0, 0}, {5, 5}, {{2, 2}}, {3}, {3}, 2);
  Mip r = mip(0, 2, 100, -1, 1e-4, 1e-6);
  EXPECT_EQ(r.status, kLpInfeasible);
  EXPECT_EQ(r.nstored, 0);
  EXPECT_EQ(r.x(1), -7);
  EXPECT_EQ(r.incumbent, kInf);
}

// Node MIPs of models with a feasible integer point (rows scaled as Cbc
// gets them, values -619206.21 and 487314.06) that Cbc's driver with its
// default LP options (keeping Clp's work regions between node solves) ended
// as proven infeasible: a node LP on the point's path was called
// infeasible. The infeasibility verdict removes a node, so it must not
// stand on either.
TEST_F(CoinTest, InfeasibleVerdictOfTheDriverOnMipsWithPoints) {
  const struct {
    const char* file;
    double value;
  } cases[] = {{"mip_tolerance_infeasible.mps", -619206.21},
               {"mip_driver_infeasible.mps", 487314.06}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const int n = loadmpsmip(c.file);
    ASSERT_GT(n, 0);
    Mip r = mip(0, n, 100, 500, 1e-4, 1e-6);
    EXPECT_NE(r.status, kLpInfeasible);
    // A point within the relative gap 1e-4 of the optimum.
    EXPECT_GE(r.incumbent, c.value - 1e-3);
    EXPECT_LE(r.incumbent, c.value + 1e-4 * std::fabs(c.value));
  }
}

// A MIP of binaries, a general integer and continuous columns with
// fractional equality rows (a node MIP of a campaign model, rows already
// scaled, written exactly): Cbc's knapsack cover cuts cut off its optimum
// -1133.076 (the driver with its cuts ended "optimal" at -1119.076).
TEST_F(CoinTest, MipWithFractionalEqualitiesKeepsItsOptimum) {
  const int n = loadmpsmip("mip_knapcover_cutoff.mps");
  ASSERT_GT(n, 0);
  Mip r = mip(0, n, 100, 10000, 1e-9, 1e-9);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_LE(r.bestbound, -1133.076 + 1e-6);
  EXPECT_NEAR(r.incumbent, -1133.076, 1e-6);
}

TEST_F(CoinTest, UnboundedMip) {
  // min -x1 with x1 - x2 <= 0.5, both integer and unbounded above.
  loadrows(0, {-1, 0}, {0, 0}, {kInf, kInf}, {{1, -1}}, {-kInf}, {0.5}, 2);
  Mip r = mip(0, 2, 100, -1, 1e-4, 1e-6);
  EXPECT_EQ(r.status, kLpUnbounded);
}

TEST_F(CoinTest, CutoffBelowEverySolution) {
  smallmip(0);
  Mip r = mip(0, 3, 100, -1, 1e-4, 1e-6, -20);
  EXPECT_EQ(r.status, kLpInfeasible);
  EXPECT_EQ(r.nstored, 0);
}

TEST_F(CoinTest, LimitStopWithoutSolutionIsNoSolution) {
  paritymip(0);
  Mip r = mip(0, 30, 100, 0, 1e-4, 1e-6);  // root only
  ASSERT_EQ(coinmodel(0)->bestSolution(), nullptr);
  EXPECT_EQ(r.status, kLpFailed);
  EXPECT_EQ(r.nstored, 0);
  EXPECT_EQ(r.x(1), -7);
  EXPECT_EQ(r.incumbent, kInf);
  double obj = 0;
  Arr<double> px(30);
  px.fill(-3);
  lpgetpoolsol(0, 1, px, obj);
  EXPECT_EQ(px(1), -3);  // no stored solution to read
}

TEST_F(CoinTest, SavedSolutionsFeedThePool) {
  // A random multi-knapsack on which the search improves its incumbent.
  const int n = 80, m = 5;
  const testlp::Knapsack kp = testlp::knapsackdata(n, m, 1);
  const std::vector<double>& c = kp.c;
  const std::vector<std::vector<double>>& a = kp.a;
  const std::vector<double>& rup = kp.rup;
  loadrows(0, c, kp.lo, kp.up, a, kp.rlo, rup, 1);
  opt.numsol = 10;
  Mip r = mip(0, n, 100, -1, 0, 0);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_EQ(coinmodel(0)->maximumSavedSolutions(), 10);
  ASSERT_GE(r.nstored, 2);
  double previous = -kInf;
  double first = 0;
  for (int k = 1; k <= r.nstored; ++k) {
    Arr<double> px(n);
    double pobj = 0;
    lpgetpoolsol(0, k, px, pobj);
    double value = 0;
    for (int j = 0; j < n; ++j) {
      EXPECT_NEAR(px(j + 1), std::round(px(j + 1)), 1e-6);
      value += c[j] * px(j + 1);
    }
    for (int i = 0; i < m; ++i) {
      double act = 0;
      for (int j = 0; j < n; ++j) act += a[i][j] * px(j + 1);
      EXPECT_LE(act, rup[i] + 1e-6);
    }
    EXPECT_NEAR(value, pobj, 1e-6);
    EXPECT_GE(pobj, previous);  // best first
    previous = pobj;
    if (k == 1) first = pobj;
  }
  EXPECT_NEAR(first, r.incumbent, 1e-9);
}

TEST_F(CoinTest, ThreadedSearchFindsTheSameOptimum) {
  lpclose();
  lpopen(2, 3);
  smallmip(0);
  testing::internal::CaptureStdout();
  Mip r = mip(0, 3, 100, -1, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_NEAR(r.incumbent, -13, 1e-9);
}

TEST_F(CoinTest, LibrariesPrintNothing) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  smallmip(0);
  Arr<double> x(3), rc(3), y(3);
  LpStatus st = -1;
  double obj = 0;
  int flag = 0;
  lpsolvelp(0, x, rc, 100, st, obj, flag, y, kInf);
  mip(0, 3, 100, -1, 1e-4, 1e-6);
  loadrows(0, {1, 1}, {0, 0}, {5, 5}, {{2, 2}}, {3}, {3}, 2);
  mip(0, 2, 100, -1, 1e-4, 1e-6);
  lpsolvelp(0, x, rc, 100, st, obj, flag, y, kInf);
  paritymip(0);
  mip(0, 30, 100, 0, 1e-4, 1e-6);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The child of the interrupt test: the run's handlers in polling mode (where
// they would only note an interrupt), a long MIP solve and a SIGINT sent
// from a CPU timer while the search runs. Only the backend's own handler
// can end that solve; the run must end with status 130.
void interruptedmip() {
  fopt.times = 0;
  fopt.results = 0;
  opt = OptionBlock();
  opt.lpsol = 8;
  opt.maxtime = 1e6;
  opt.prtimefreq = 1e30;
  setsignals();
  setinterruptpolling(true);
  lpopen(2, 1);
  paritymip(0);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = [](int) { kill(getpid(), SIGINT); };
  sigaction(SIGPROF, &sa, nullptr);
  itimerval it{};
  it.it_value.tv_usec = 200000;
  setitimer(ITIMER_PROF, &it, nullptr);
  mip(0, 30, 30, -1, 0, 0);
  _exit(7);  // the solve came back: the interrupt was lost
}

TEST(CoinInterrupt, InterruptedMipEndsTheRunWith130) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(interruptedmip(), testing::ExitedWithCode(130), "Cntrl-C Abort");
}

}  // namespace
}  // namespace tov

namespace tov {
namespace {

struct LpRun {
  LpStatus status = -7;
  double obj = 0;
  int dualflag = 0, iterations = -1;
  Arr<double> x, rc, duals;
};

LpRun solveslot(LpIndex lp) {
  LpRun r;
  const int n = coinsolver(lp)->getNumCols(), m = coinsolver(lp)->getNumRows();
  r.x.assign(std::max(n, 1));
  r.rc.assign(std::max(n, 1));
  r.duals.assign(std::max(m, 1));
  lpsolvelp(lp, r.x, r.rc, 100, r.status, r.obj, r.dualflag, r.duals, kInf);
  lpitcnt(lp, r.iterations);
  return r;
}

// min -x1 - x2 over x1 + 2 x2 <= 4, 3 x1 + x2 <= 6, x in [0, 10]^2:
// x = (1.6, 1.2), -2.8.
void twobytwo(LpIndex lp) {
  testlp::loaddense(lp, {-1, -1}, {0, 0}, {10, 10}, {{1, 2}, {3, 1}}, {-kInf, -kInf}, {4, 6});
}

// A simplex event handler that fails an assertion of the named source file
// from inside the simplex, as a failed internal check of the library does.
const char* failingfile = "ClpSimplexDual.cpp";
class CheckFailer : public ClpEventHandler {
 public:
  int event(Event e) override {
    if (e == endOfIteration || e == endOfFactorization)
      __assert_fail("injected", failingfile, 1, "event");
    return -1;
  }
  ClpEventHandler* clone() const override { return new CheckFailer(*this); }
};

TEST_F(CoinTest, FailedClpCheckFailsTheSolveAndRebuildsTheSlot) {
  for (const char* file : {"ClpSimplexDual.cpp", "/build/clp/src/CoinFactorization1.cpp"}) {
    SCOPED_TRACE(file);
    twobytwo(0);
    Arr<int> types(2);
    types(1) = 1;
    types(2) = 0;
    lpsetctype(0, 2, types);
    OsiClpSolverInterface* old = coinsolver(0);
    failingfile = file;
    CheckFailer failer;
    old->getModelPtr()->passInEventHandler(&failer);
    const long before = coincheckfailures();
    LpRun r = solveslot(0);
    EXPECT_EQ(r.status, kLpFailed);
    EXPECT_EQ(r.dualflag, 0);
    EXPECT_EQ(coincheckfailures(), before + 1);
    EXPECT_EQ(lpcheckfailures(), before + 1);
    EXPECT_FALSE(coinguardactive());
    // A new solver with the same problem, which solves it.
    OsiClpSolverInterface* s = coinsolver(0);
    ASSERT_NE(s, old);
    ASSERT_EQ(s->getNumCols(), 2);
    ASSERT_EQ(s->getNumRows(), 2);
    EXPECT_EQ(s->getObjCoefficients()[1], -1);
    EXPECT_EQ(s->getRowUpper()[1], 6);
    EXPECT_EQ(s->getColUpper()[0], 10);
    EXPECT_TRUE(s->isInteger(0));
    EXPECT_FALSE(s->isInteger(1));
    r = solveslot(0);
    ASSERT_EQ(r.status, kLpOptimal);
    EXPECT_NEAR(r.obj, -2.8, 1e-9);
    EXPECT_NEAR(r.x(1), 1.6, 1e-9);
    EXPECT_EQ(coincheckfailures(), before + 1);
  }
}

TEST_F(CoinTest, FailedAssertionOutsideTheLpLibraryStillAborts) {
  // Another library's assertion (Ipopt's, say) is never caught, not even
  // inside a guarded solve.
  twobytwo(0);
  failingfile = "IpIpoptAlg.cpp";
  CheckFailer failer;
  coinsolver(0)->getModelPtr()->passInEventHandler(&failer);
  EXPECT_DEATH(solveslot(0), "IpIpoptAlg.cpp:1: event: Assertion `injected' failed");
  failingfile = "ClpSimplex.cpp";
  EXPECT_DEATH(__assert_fail("injected", failingfile, 1, "outside"), "Assertion `injected' failed");
}

// Data beyond the library's range: coefficients refuse the problem (message,
// lpabort, no solve), appended rows with such coefficients stay out, and
// bounds become infinite, after which an unbounded LP proves nothing.
TEST_F(CoinTest, OutOfRangeCoefficientsAreRefused) {
  struct Case {
    const char* name;
    void (*change)();
    const char* message;
  };
  const Case cases[] = {
      {"objective", [] {
         Arr<double> c(2);
         c(1) = -1;
         c(2) = -1e308;
         lpchgobj(0, 2, c);
       },
       "LP data out of range: objective coefficient -1e+308 of variable 2 (limit 1e+20)\n"},
      {"coefficient", [] { lpchgcoef(0, 2, 1, 1e30); },
       "LP data out of range: coefficient 1e+30 of variable 1 in row 2 (limit 1e+20)\n"},
      {"load", [] {
         testlp::loaddense(0, {-1, -1}, {0, 0}, {10, 10}, {{1, 2}, {-1e25, 1}}, {-kInf, -kInf},
                           {4, 6});
       },
       "LP data out of range: coefficient -1e+25 of variable 1 in row 2 (limit 1e+20)\n"},
      {"NaN objective", [] {
         Arr<double> c(2);
         c(1) = std::nan("");
         c(2) = -1;
         lpchgobj(0, 2, c);
       },
       "LP data out of range: objective coefficient nan of variable 1 (limit 1e+20)\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    opt.maxtime = 1e6;
    twobytwo(0);
    testing::internal::CaptureStdout();
    k.change();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), k.message);
    EXPECT_EQ(opt.maxtime, -9999);
    EXPECT_EQ(solveslot(0).status, kLpFailed);
    // A new problem in the slot is solved again.
    opt.maxtime = 1e6;
    twobytwo(0);
    EXPECT_EQ(solveslot(0).status, kLpOptimal);
  }
}

TEST_F(CoinTest, OutOfRangeBoundsAndRowsRelaxTheLp) {
  // A lower bound of -1e25 is dropped: the LP becomes unbounded, which
  // proves nothing (failure), while -1e51 is no bound and the LP is
  // unbounded indeed.
  testlp::loaddense(0, {1}, {-1e25}, {10}, {{1}}, {-kInf}, {5});
  EXPECT_EQ(solveslot(0).status, kLpFailed);
  Arr<double> lo(1), up(1);
  lo(1) = -1e51;
  up(1) = 10;
  lpchgbds(0, 1, lo, up);
  EXPECT_EQ(solveslot(0).status, kLpUnbounded);
  lo(1) = 1e30;  // a lower bound beyond the range (the LP becomes unbounded)
  lpchgbd(0, 1, lo(1), up(1));
  EXPECT_EQ(solveslot(0).status, kLpFailed);
  lo(1) = -3;
  lpchgbds(0, 1, lo, up);
  LpRun r = solveslot(0);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_EQ(r.obj, -3);

  // An upper bound beyond the range over a binding row: the row decides.
  opt.maxtime = 1e6;
  twobytwo(0);
  up.assign(2);
  lo.assign(2);
  lo.fill(0);
  up(1) = 1e25;
  up(2) = 10;
  lpchgbds(0, 2, lo, up);
  r = solveslot(0);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_NEAR(r.obj, -2.8, 1e-9);

  // An appended row with a coefficient beyond the range stays out as a free
  // row; the next one is kept.
  Arr<double> rlo(2), rup(2), val(3);
  Arr<int> start(3), col(3);
  rlo(1) = -kInf;
  rup(1) = 1;
  rlo(2) = -kInf;
  rup(2) = 1.5;
  val(1) = 1e30;
  val(2) = 1;
  val(3) = 1;
  col(1) = 1;
  col(2) = 2;
  col(3) = 1;
  start(1) = 1;
  start(2) = 3;
  start(3) = 4;
  lpaddrows(0, 2, 3, rlo, rup, val, start, col);
  EXPECT_EQ(opt.maxtime, 1e6);
  ASSERT_EQ(coinsolver(0)->getNumRows(), 4);
  EXPECT_EQ(coinsolver(0)->getMatrixByRow()->getVectorSize(2), 0);
  r = solveslot(0);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_NEAR(r.x(1), 1.5, 1e-9);  // x1 <= 1.5 binds: x = (1.5, 1.25)
  EXPECT_NEAR(r.obj, -2.75, 1e-9);
}

TEST_F(CoinTest, InstalledBasisServesTheNextSolve) {
  twobytwo(0);
  LpRun r = solveslot(0);
  ASSERT_EQ(r.status, kLpOptimal);
  Arr<int> cs(2), rs(2), cnow(2), rnow(3);
  int flag = 0;
  lpgetbase(0, cs, rs, flag);
  ASSERT_EQ(flag, 1);
  // Another objective moves the basis.
  Arr<double> c(2);
  c(1) = 1;
  c(2) = 1;
  lpchgobj(0, 2, c);
  ASSERT_EQ(solveslot(0).status, kLpOptimal);
  lpsetbase(0, cs, rs);
  // The layer reports the installed basis before any solve.
  lpgetbase(0, cnow, rnow, flag);
  EXPECT_EQ(cnow(1), cs(1));
  EXPECT_EQ(cnow(2), cs(2));
  EXPECT_EQ(rnow(1), rs(1));
  EXPECT_EQ(rnow(2), rs(2));
  // A row appended after the install joins it as basic; the solve starts
  // from the optimal basis of the first objective and needs no iteration.
  Arr<double> rlo(1), rup(1), val(1);
  Arr<int> start(2), col(1);
  rlo(1) = -kInf;
  rup(1) = 100;
  val(1) = 1;
  col(1) = 2;
  start(1) = 1;
  start(2) = 2;
  lpaddrows(0, 1, 1, rlo, rup, val, start, col);
  c(1) = -1;
  c(2) = -1;
  lpchgobj(0, 2, c);
  r = solveslot(0);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_NEAR(r.obj, -2.8, 1e-9);
  EXPECT_EQ(r.iterations, 0);
}

}  // namespace
}  // namespace tov
