// The work cap of LP solves: a count of simplex iterations per solve, never
// a share of the clock, so that the same input gives the same run. The
// relaxation LP solve hands the backend the run's remaining time (which
// only stops the run) and a cap that follows the LP's size.
#include <gtest/gtest.h>

#include <OsiClpSolverInterface.hpp>
#include <random>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "lpmip/coin/coinlp.h"
#include "lpmip/lpfixture.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "search/searchstate.h"

namespace tov {
namespace {

constexpr double kInf = 1e51;

struct Solve {
  LpStatus status = -1;
  double obj = 0;
  int iterations = -1;
};

Solve solveslot(LpIndex lp, int n, int m) {
  Arr<double> x(n), rc(n), y(m);
  Solve r;
  int flag = 0;
  lpsolvelp(lp, x, rc, 1e6, r.status, r.obj, flag, y, kInf);
  lpitcnt(lp, r.iterations);
  return r;
}

// max of a random positive objective over 40 random <= rows in [0, 10]^40:
// the dual simplex needs dozens of iterations from the slack basis.
void denselp(LpIndex lp, int n = 40, int m = 40) {
  std::mt19937 g(11);
  std::uniform_real_distribution<double> a(0, 10), w(1, 100);
  std::vector<double> c(n), lo(n, 0), up(n, 10), rlo(m, -kInf), rup(m);
  std::vector<std::vector<double>> rows(m, std::vector<double>(n));
  for (double& v : c) v = -w(g);
  for (int i = 0; i < m; ++i) {
    for (double& v : rows[i]) v = a(g);
    rup[i] = 5 * w(g);
  }
  testlp::loaddense(lp, c, lo, up, rows, rlo, rup);
}

class LpWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testlp::quietclpoptions();
    lpopen(2, 1);
  }
  void TearDown() override {
    lpclose();
    unregistercplexbackend();
    freeprobdata();
  }
};

TEST_F(LpWorkTest, CapStopsASolveAndCountsEachSolveApart) {
  denselp(0);
  const Solve free = solveslot(0, 40, 40);
  ASSERT_EQ(free.status, 0);
  ASSERT_GT(free.iterations, 6);

  // The same LP from the slack basis under a cap that its iterations reach:
  // a stop, no value.
  for (int cap : {3, free.iterations}) {
    denselp(0);
    lpsetitlim(0, cap);
    EXPECT_EQ(solveslot(0, 40, 40).status, 19) << cap;
  }

  // A cap one above the need lets the solve finish, and the next solve of
  // the slot gets the whole cap again (the count is per solve, not summed).
  denselp(0);
  lpsetitlim(0, free.iterations + 1);
  const Solve capped = solveslot(0, 40, 40);
  EXPECT_EQ(capped.status, 0);
  EXPECT_NEAR(capped.obj, free.obj, 1e-7 * (1 + std::fabs(free.obj)));
  Arr<double> lo(40, 0.0), up(40, 9.0);
  lpchgbds(0, 40, lo, up);
  const Solve again = solveslot(0, 40, 40);
  EXPECT_EQ(again.status, 0);
  EXPECT_LE(again.iterations, free.iterations);

  // 0 lifts the cap.
  denselp(0);
  lpsetitlim(0, 3);
  lpsetitlim(0, 0);
  EXPECT_EQ(solveslot(0, 40, 40).status, 0);
}

// What the relaxation LP solve hands its backend.
struct Handed {
  int calls = 0;
  double timelimit = 0;
  int itlim = 0;
} handed;

void recordingsolvelp(int lp, int alg, double* x, double* rc, double timelimit, int& status,
                      double& obj, double dualtol, double primaltol, int& dualflag,
                      double* duals, double cutoff) {
  ++handed.calls;
  handed.timelimit = timelimit;
  coinsolver(lp)->getIntParam(OsiMaxNumIteration, handed.itlim);
  coinbackend().solvelp(lp, alg, x, rc, timelimit, status, obj, dualtol, primaltol, dualflag,
                        duals, cutoff);
}

TEST_F(LpWorkTest, RelaxationSolveGetsTheRunsTimeAndACapBySize) {
  opt.maxtime = 1e9;
  relaxlpgrowlimit(0);
  relaxlp() = RelaxLpModule();
  searchstate = SearchState();
  LpBackend b = coinbackend();
  b.solvelp = recordingsolvelp;
  registercplexbackend(b);
  opt.lpsol = 3;
  handed = Handed();

  // min x1 + x2 subject to x1 + x2 >= 1 and x1 - x2 <= 0.5 over [0, 4]^2.
  Arr<double> val(4), rl(2), ru(2), xl(2, 0.0), xu(2, 4.0), c(2, 1.0), x(2), rc(2);
  Arr<int> start(3), col(4);
  val(1) = 1, val(2) = 1, val(3) = 1, val(4) = -1;
  col(1) = 1, col(2) = 2, col(3) = 1, col(4) = 2;
  start(1) = 1, start(2) = 3, start(3) = 5;
  rl(1) = 1, ru(1) = kInf, rl(2) = -kInf, ru(2) = 0.5;
  ASSERT_FALSE(relaxlpinit(2, val, start, col, 3, rl, ru, xl, xu));
  lpchgobj(0, 2, c);
  int status = -1, check = -1;
  double obj = 0, dualobj = 0;
  tovsolvelp(x, rc, status, obj, dualobj, c, xl, xu, kInf, check);
  ASSERT_EQ(handed.calls, 1);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(obj, 1, 1e-9);
  // The time handed on is what is left of the run, not an allowance by
  // size, and the cap is the count for the LP's rows and columns.
  EXPECT_GT(handed.timelimit, 1e8);
  EXPECT_EQ(handed.itlim, lpsolveiterations(relaxlp().lprows, relaxlp().lpcols));
  relaxlpgrowlimit(0);
}

}  // namespace
}  // namespace tov
