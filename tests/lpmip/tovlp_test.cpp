// Relaxation LP solves: the verified dual bound against plain Clp solves of
// random LPs, the Farkas test of infeasible LPs with Clp's dual rays, solves
// stopped on a limit, the clean-up of results and the modes of tovlp.
//
// Results can be bent on purpose: a wrapper of the COIN backend registered
// under lpsol 3 changes what the backend reports before tovsolvelp sees it.
#include <gtest/gtest.h>

#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>
#include <OsiClpSolverInterface.hpp>
#include <cmath>
#include <csignal>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "frontend/run.h"
#include "lpmip/coin/coinlp.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "search/searchstate.h"

namespace tov {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
using SparseRow = std::vector<std::pair<int, double>>;

// An LP: rows with bounds, a box and an objective; cuts added after the build.
struct Lp {
  int n = 0;
  std::vector<SparseRow> rows;
  std::vector<double> rl, ru;
  std::vector<SparseRow> cuts;
  std::vector<double> cl, cu;
  std::vector<int> cutglobal;
  std::vector<double> xl, xu, c;
};

Arr<double> arr(const std::vector<double>& v) {
  Arr<double> a(static_cast<int>(std::max<std::size_t>(v.size(), 1)), 0.0);
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

// Builds the relaxation LP of lp and appends its cuts.
void load(const Lp& lp) {
  const int m = static_cast<int>(lp.rows.size());
  std::vector<double> val;
  std::vector<int> col, start{1};
  for (const SparseRow& r : lp.rows) {
    for (const auto& [j, v] : r) {
      col.push_back(j);
      val.push_back(v);
    }
    start.push_back(static_cast<int>(col.size()) + 1);
  }
  Arr<double> a = arr(val), rl = arr(lp.rl), ru = arr(lp.ru), xl = arr(lp.xl), xu = arr(lp.xu);
  Arr<int> ja(std::max<int>(static_cast<int>(col.size()), 1)), ia(m + 1);
  for (std::size_t p = 0; p < col.size(); ++p) ja(static_cast<int>(p) + 1) = col[p];
  for (int i = 0; i <= m; ++i) ia(i + 1) = start[i];
  ASSERT_FALSE(relaxlpinit(lp.n, a, ia, ja, m + 1, rl, ru, xl, xu));
  if (lp.cuts.empty()) return;
  RowBatch b;
  const int k = static_cast<int>(lp.cuts.size());
  int nz = 0;
  for (const SparseRow& r : lp.cuts) nz += static_cast<int>(r.size());
  b.lower.assign(k);
  b.upper.assign(k);
  b.global.assign(k);
  b.start.assign(k + 1);
  b.col.assign(std::max(nz, 1));
  b.val.assign(std::max(nz, 1));
  int p = 1;
  for (int i = 1; i <= k; ++i) {
    b.lower(i) = lp.cl[i - 1];
    b.upper(i) = lp.cu[i - 1];
    b.global(i) = lp.cutglobal[i - 1];
    b.start(i) = p;
    for (const auto& [j, v] : lp.cuts[i - 1]) {
      b.col(p) = j;
      b.val(p) = v;
      ++p;
    }
  }
  b.start(k + 1) = p;
  b.rows = k;
  ASSERT_TRUE(addcutrows(b));
}

// Plain Clp solve of lp with all its rows: 0 optimal, 1 infeasible, else 19.
double reference(const Lp& lp, int& status) {
  OsiClpSolverInterface s;
  s.messageHandler()->setLogLevel(0);
  CoinPackedMatrix mat(false, 0, 0);
  mat.setDimensions(0, lp.n);
  std::vector<double> rl, ru;
  auto add = [&](const SparseRow& r, double lo, double up) {
    std::vector<int> idx;
    std::vector<double> v;
    for (const auto& [j, a] : r) {
      idx.push_back(j - 1);
      v.push_back(a);
    }
    mat.appendRow(static_cast<int>(idx.size()), idx.data(), v.data());
    rl.push_back(lo < -1e30 ? -COIN_DBL_MAX : lo);
    ru.push_back(up > 1e30 ? COIN_DBL_MAX : up);
  };
  for (std::size_t i = 0; i < lp.rows.size(); ++i) add(lp.rows[i], lp.rl[i], lp.ru[i]);
  for (std::size_t i = 0; i < lp.cuts.size(); ++i) add(lp.cuts[i], lp.cl[i], lp.cu[i]);
  s.loadProblem(mat, lp.xl.data(), lp.xu.data(), lp.c.data(), rl.data(), ru.data());
  s.initialSolve();
  status = s.isProvenOptimal() ? 0 : s.isProvenPrimalInfeasible() ? 1 : 19;
  return s.getObjValue();
}

struct Result {
  int status = -1, checkcode = -1;
  double obj = 0, dualobj = 0;
  std::vector<double> x;
};

// tovsolvelp on the loaded LP with objective c over the box of lp.
Result solvelp(const Lp& lp, double cutoff = 1e51) {
  Arr<double> c = arr(lp.c), xl = arr(lp.xl), xu = arr(lp.xu);
  Arr<double> x(lp.n, 0.0), rc(lp.n, 0.0);
  lpchgbds(0, lp.n, xl, xu);
  lpchgobj(0, lp.n, c);
  Result r;
  tovsolvelp(x, rc, r.status, r.obj, r.dualobj, c, xl, xu, cutoff, r.checkcode);
  r.x.assign(x.data(), x.data() + lp.n);
  return r;
}

// Random feasible LP: the rows hold at a random point of a bounded box.
Lp randomlp(std::mt19937& g, bool withcuts) {
  std::uniform_int_distribution<int> dn(2, 8), dm(1, 6), kind(0, 3), coin(0, 2);
  std::uniform_real_distribution<double> u(-5, 5), pos(0.1, 3);
  Lp lp;
  lp.n = dn(g);
  std::vector<double> x0(lp.n);
  for (int j = 0; j < lp.n; ++j) {
    const double a = u(g), b = a + pos(g);
    lp.xl.push_back(a);
    lp.xu.push_back(b);
    x0[j] = a + (b - a) * (u(g) + 5) / 10;
    lp.c.push_back(u(g));
  }
  auto makerow = [&](SparseRow& r, double& lo, double& up) {
    double act = 0;
    for (int j = 1; j <= lp.n; ++j) {
      if (coin(g) == 0) continue;
      const double a = std::round(u(g) * 4) / 4;
      if (a == 0) continue;
      r.push_back({j, a});
      act += a * x0[j - 1];
    }
    switch (kind(g)) {
      case 0: lo = act - pos(g); up = 1e51; break;
      case 1: lo = -1e51; up = act + pos(g); break;
      case 2: lo = act - pos(g); up = act + pos(g); break;
      default: lo = up = act; break;
    }
  };
  const int m = dm(g);
  for (int i = 0; i < m; ++i) {
    SparseRow r;
    double lo, up;
    makerow(r, lo, up);
    lp.rows.push_back(r);
    lp.rl.push_back(lo);
    lp.ru.push_back(up);
  }
  if (withcuts) {
    const int k = dm(g) - 1;
    for (int i = 0; i < k; ++i) {
      SparseRow r;
      double lo, up;
      makerow(r, lo, up);
      lp.cuts.push_back(r);
      lp.cl.push_back(lo);
      lp.cu.push_back(up);
      lp.cutglobal.push_back(coin(g) == 0 ? 0 : -1);
    }
  }
  return lp;
}

// ---- A bent COIN backend under lpsol 3.
enum class Bend { None, SuboptimalPoint, WrongDual, TimeLimit, IterationLimit, ClpRaySign };
Bend bend = Bend::None;

void bentsolvelp(int lp, int alg, double* x, double* rc, double timelimit, int& status,
                 double& obj, double dualtol, double primaltol, int& dualflag, double* duals,
                 double cutoff) {
  OsiClpSolverInterface* s = coinsolver(lp);
  if (bend == Bend::TimeLimit) timelimit = 1e-7;
  if (bend == Bend::IterationLimit) s->setIntParam(OsiMaxNumIteration, 2);
  coinbackend().solvelp(lp, alg, x, rc, timelimit, status, obj, dualtol, primaltol, dualflag,
                        duals, cutoff);
  if (bend == Bend::IterationLimit) s->setIntParam(OsiMaxNumIteration, 2147483647);
  if (bend == Bend::ClpRaySign && status == 1)
    for (int i = 0; i < s->getNumRows(); ++i) duals[i] = -duals[i];
  if (status != 0) return;
  const int n = s->getNumCols();
  if (bend == Bend::SuboptimalPoint) {
    // Columns without reduced cost move toward the middle of their range:
    // the point's value changes, the duals stay consistent.
    for (int j = 0; j < n; ++j) {
      if (std::fabs(rc[j]) > 1e-9) continue;
      const double mid = (s->getColLower()[j] + s->getColUpper()[j]) / 2;
      x[j] += 0.2 * (mid - x[j]);
    }
  }
  if (bend == Bend::WrongDual) duals[0] += 0.5;
}

// The wrong-sign ray reaches the relaxation LP's own test only from a backend
// that cannot show its LP (the layer refuses it from one that can).
bool bentgetproblem(int lp, LpProblem& p) {
  return bend != Bend::ClpRaySign && coinbackend().getproblem(lp, p);
}

class TovLpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opt = OptionBlock();
    opt.lpsol = 8;
    opt.maxtime = 1e9;
    relaxlpgrowlimit(0);
    relaxlp() = RelaxLpModule();
    searchstate = SearchState();
    bend = Bend::None;
    LpBackend b = coinbackend();
    b.solvelp = bentsolvelp;
    b.getproblem = bentgetproblem;
    registercplexbackend(b);
  }
  void TearDown() override {
    relaxlpgrowlimit(0);
    lpclose();
    unregistercplexbackend();
    freeprobdata();
  }
  // The COIN backend bent as given, under lpsol 3.
  void bent(Bend b) {
    bend = b;
    opt.lpsol = 3;
  }
};

// min c'x subject to x1 + x2 >= lo over [0, xu1] x [0, xu2].
Lp sumrow(double lo, std::vector<double> xu, std::vector<double> c) {
  Lp lp;
  lp.n = 2;
  lp.rows = {{{1, 1}, {2, 1}}};
  lp.rl = {lo};
  lp.ru = {1e51};
  lp.xl = {0, 0};
  lp.xu = std::move(xu);
  lp.c = std::move(c);
  return lp;
}

// x1 + x2 >= 3 over [0, 1]^2: only the lower bound of the row can prove it.
Lp lowrow() { return sumrow(3, {1, 1}, {1, 1}); }

TEST_F(TovLpTest, ClpRayHasTheOppositeSignOfRowPrices) {
  // Clp itself: the ray of x1 + x2 >= 3 over [0, 1]^2 is negative on the
  // row, and on a violated upper bound (x1 + x2 <= -1) positive; a row
  // price of a binding >= row is positive.
  for (int side = 0; side < 2; ++side) {
    OsiClpSolverInterface s;
    s.messageHandler()->setLogLevel(0);
    CoinPackedMatrix mat(false, 0, 0);
    mat.setDimensions(0, 2);
    const int idx[2] = {0, 1};
    const double one[2] = {1, 1};
    mat.appendRow(2, idx, one);
    const double xl[2] = {0, 0}, xu[2] = {1, 1}, c[2] = {1, 1};
    const double rl = side == 0 ? 3 : -COIN_DBL_MAX, ru = side == 0 ? COIN_DBL_MAX : -1;
    s.loadProblem(mat, xl, xu, c, &rl, &ru);
    s.initialSolve();
    ASSERT_TRUE(s.isProvenPrimalInfeasible());
    std::vector<double*> rays = s.getDualRays(1);
    ASSERT_FALSE(rays.empty());
    ASSERT_NE(rays[0], nullptr);
    if (side == 0) {
      EXPECT_LT(rays[0][0], 0);
    } else {
      EXPECT_GT(rays[0][0], 0);
    }
    for (double* r : rays) delete[] r;
    if (side == 0) {
      s.setRowLower(0, 1);
      s.initialSolve();
      ASSERT_TRUE(s.isProvenOptimal());
      EXPECT_GT(s.getRowPrice()[0], 0);
    }
  }
}

TEST_F(TovLpTest, InfeasibleLpPassesTheFarkasTestInPriceOrientation) {
  Lp lp = lowrow();
  load(lp);
  Result r = solvelp(lp);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.checkcode, kCheckInfeasible);
  EXPECT_EQ(unsafelpflag, 0);
  EXPECT_GT(relaxlp().rowdual(1), 0);  // oriented like a row price
  EXPECT_TRUE(lpfarkas(2, arr(lp.xl), arr(lp.xu)));
  // The same ray with Clp's own sign proves nothing.
  relaxlp().rowdual(1) = -relaxlp().rowdual(1);
  EXPECT_FALSE(lpfarkas(2, arr(lp.xl), arr(lp.xu)));

  // Taken with Clp's sign (the bent backend turns the ray back), the ray of
  // a ranged row 3 <= x1 + x2 <= 5 fails the test and the result is
  // rejected: status 19, unsafe, the point at the box midpoint. (On a
  // one-sided row the clean-up would zero such a ray.)
  lp.ru = {5};
  load(lp);
  bent(Bend::ClpRaySign);
  r = solvelp(lp);
  EXPECT_LT(relaxlp().rowdual(1), 0);
  EXPECT_EQ(r.status, 19);
  EXPECT_EQ(r.checkcode, kCheckInfeasRejected);
  EXPECT_EQ(unsafelpflag, -1);
  EXPECT_EQ(r.dualobj, -1e51);
  EXPECT_EQ(r.x, std::vector<double>({0.5, 0.5}));
  // The same LP through the COIN backend itself is proven infeasible.
  opt.lpsol = 8;
  r = solvelp(lp);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.checkcode, kCheckInfeasible);
  // From a backend that shows its LP, the layer drops the wrong ray and
  // proves the infeasibility itself.
  LpBackend shown = coinbackend();
  shown.solvelp = bentsolvelp;
  registercplexbackend(shown);
  opt.lpsol = 3;
  r = solvelp(lp);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.checkcode, kCheckInfeasible);
  EXPECT_EQ(relaxlp().rowdual(1), 0);
}

TEST_F(TovLpTest, InfeasibilityOfTwoRowsAndOfAnUpperBound) {
  // x1 + x2 >= 3 and x1 + x2 <= 1 over a wide box; and x1 - x2 <= -5 over [0, 1]^2.
  Lp two;
  two.n = 2;
  two.rows = {{{1, 1}, {2, 1}}, {{1, 1}, {2, 1}}};
  two.rl = {3, -1e51};
  two.ru = {1e51, 1};
  two.xl = {-10, -10};
  two.xu = {10, 10};
  two.c = {1, -1};
  Lp up;
  up.n = 2;
  up.rows = {{{1, 1}, {2, -1}}};
  up.rl = {-1e51};
  up.ru = {-5};
  up.xl = {0, 0};
  up.xu = {1, 1};
  up.c = {0, 0};
  for (const Lp* lp : {&two, &up}) {
    load(*lp);
    const Result r = solvelp(*lp);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.checkcode, kCheckInfeasible);
  }
  EXPECT_LT(relaxlp().rowdual(1), 0);  // the upper bound is in the proof
}

TEST_F(TovLpTest, RandomInfeasibleLpsAreProvenInfeasible) {
  std::mt19937 g(4242);
  int proven = 0;
  for (int trial = 0; trial < 60; ++trial) {
    Lp lp = randomlp(g, trial % 2 == 1);
    // A row that no point of the box satisfies.
    SparseRow r;
    double hi = 0;
    for (int j = 1; j <= lp.n; ++j) {
      const double a = (j % 2 == 0) ? 1.5 : -0.75;
      r.push_back({j, a});
      hi += a > 0 ? a * lp.xu[j - 1] : a * lp.xl[j - 1];
    }
    lp.rows.push_back(r);
    lp.rl.push_back(hi + 0.01 + trial * 0.1);
    lp.ru.push_back(1e51);
    int refstatus = -1;
    reference(lp, refstatus);
    ASSERT_EQ(refstatus, 1);
    load(lp);
    const Result res = solvelp(lp);
    EXPECT_EQ(res.status, 1) << "trial " << trial;
    if (res.checkcode == kCheckInfeasible) ++proven;
  }
  EXPECT_EQ(proven, 60);
}

TEST_F(TovLpTest, VerifiedDualBoundNeverAboveTheOptimum) {
  std::mt19937 g(19631963);
  int replaced = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Lp lp = randomlp(g, trial % 3 != 0);
    int refstatus = -1;
    const double ref = reference(lp, refstatus);
    ASSERT_EQ(refstatus, 0) << "trial " << trial;
    load(lp);
    // Every third LP is answered with a point that is not optimal.
    bend = trial % 3 == 2 ? Bend::SuboptimalPoint : Bend::None;
    opt.lpsol = trial % 3 == 2 ? 3 : 8;
    const Result r = solvelp(lp);
    const double tol = 1e-7 * (1 + std::fabs(ref));
    ASSERT_EQ(r.status, 0) << "trial " << trial;
    EXPECT_LE(r.dualobj, ref + tol) << "trial " << trial;
    EXPECT_GE(r.dualobj, ref - 1e-5 * (1 + std::fabs(ref))) << "trial " << trial;
    EXPECT_TRUE(searchstate.dualsvalid);
    if (r.checkcode == kCheckDualBound) {
      ++replaced;
      EXPECT_EQ(r.obj, r.dualobj);
    } else {
      EXPECT_EQ(r.checkcode, kCheckAccepted);
      EXPECT_NEAR(r.obj, ref, 2e-5 * (1 + std::fabs(ref)));
    }
  }
  EXPECT_GT(replaced, 50);  // the suboptimal points were caught
}

TEST_F(TovLpTest, InconsistentDualsAreRejected) {
  // x1 + x2 >= 1 with c = (1, 1): the row's dual is 1, reported as 1.5.
  Lp lp = sumrow(1, {1, 1}, {1, 1});
  load(lp);
  bent(Bend::WrongDual);
  const Result r = solvelp(lp);
  EXPECT_EQ(r.status, 19);
  EXPECT_EQ(r.checkcode, kCheckRejected);
  EXPECT_EQ(unsafelpflag, -1);
  EXPECT_FALSE(searchstate.dualsvalid);
  EXPECT_EQ(r.dualobj, -1e51);
}

TEST_F(TovLpTest, SafeLpOffReturnsTheSolverValue) {
  std::mt19937 g(11);
  Lp lp = randomlp(g, false);
  int refstatus = -1;
  const double ref = reference(lp, refstatus);
  load(lp);
  opt.safelp = 0;
  const Result r = solvelp(lp);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.checkcode, kCheckNone);
  EXPECT_EQ(r.obj, r.dualobj);
  EXPECT_NEAR(r.obj, ref, 1e-7 * (1 + std::fabs(ref)));
}

// 300 x 300 LP that takes Clp hundreds of iterations.
Lp biglp() {
  std::mt19937 g(5);
  std::uniform_int_distribution<int> pick(0, 2);
  std::uniform_real_distribution<double> u(-10, 10), w(0, 100);
  Lp lp;
  lp.n = 300;
  lp.xl.assign(300, 0);
  lp.xu.assign(300, 10);
  for (int j = 0; j < 300; ++j) lp.c.push_back(-w(g));
  for (int i = 0; i < 300; ++i) {
    SparseRow r;
    for (int j = 1; j <= 300; ++j)
      if (pick(g) == 0) r.push_back({j, u(g)});
    lp.rows.push_back(r);
    lp.rl.push_back(-1e51);
    lp.ru.push_back(w(g));
  }
  return lp;
}

TEST_F(TovLpTest, LimitStopNeverGivesABound) {
  Lp lp = biglp();
  load(lp);
  int refstatus = -1;
  const double ref = reference(lp, refstatus);
  ASSERT_EQ(refstatus, 0);
  for (Bend b : {Bend::TimeLimit, Bend::IterationLimit}) {
    for (int safe : {-1, 0}) {
      relaxlp() = RelaxLpModule();
      load(lp);
      bent(b);
      opt.safelp = safe;
      const int before = lpstats().lpsolves;
      const Result r = solvelp(lp);
      // Clp did stop on its limit (the time limit through the slot's clock
      // handler, an event stop).
      EXPECT_EQ(coinsolver(0)->getModelPtr()->status(), b == Bend::TimeLimit ? 5 : 3);
      EXPECT_EQ(lpstats().lpsolves, before + 1);
      EXPECT_EQ(r.status, 19);
      EXPECT_EQ(r.dualobj, -1e51);
      EXPECT_EQ(r.obj, 1e51);
      EXPECT_FALSE(searchstate.dualsvalid);
    }
  }
  // The same LP without a limit.
  relaxlp() = RelaxLpModule();
  load(lp);
  bent(Bend::None);
  opt.safelp = -1;
  const Result r = solvelp(lp);
  EXPECT_EQ(r.status, 0);
  EXPECT_LE(r.dualobj, ref + 1e-7 * (1 + std::fabs(ref)));
  EXPECT_GT(lpstats().meaniter, 0);
  EXPECT_GE(lpstats().maxlptime, 0);
}

TEST_F(TovLpTest, NoTimeOrNoRowSpaceSolvesNothing) {
  Lp lp = sumrow(1, {1, 1}, {1, 1});
  load(lp);
  opt.maxtime = -9999;
  Result r = solvelp(lp);
  EXPECT_EQ(r.status, 19);
  EXPECT_EQ(r.checkcode, kCheckNone);
  EXPECT_EQ(r.obj, 1e51);
  EXPECT_EQ(r.dualobj, -1e51);
  opt.maxtime = 1e9;

  // More rows than the dual arrays hold, and they cannot grow.
  RowBatch b;
  b.lower.assign(4);
  b.upper.assign(4);
  b.global.assign(4);
  b.start.assign(5);
  b.col.assign(4);
  b.val.assign(4);
  for (int i = 1; i <= 4; ++i) {
    b.lower(i) = 0;
    b.upper(i) = 1e51;
    b.start(i) = i;
    b.col(i) = 1 + i % 2;
    b.val(i) = 1;
  }
  b.start(5) = 5;
  b.rows = 4;
  ASSERT_TRUE(addcutrows(b));
  relaxlpgrowlimit(3);
  r = solvelp(lp);
  EXPECT_EQ(r.status, 19);
  relaxlpgrowlimit(0);
  r = solvelp(lp);
  EXPECT_EQ(r.status, 0);
  EXPECT_NEAR(r.obj, 1, 1e-9);
  EXPECT_GE(relaxlp().rowspace, 5);
}

TEST_F(TovLpTest, ModesOfTovlp) {
  // min x1 + 2 x2 with x1 + x2 >= 1 over [0, 4]^2.
  Lp lp = sumrow(1, {4, 4}, {1, 2});
  load(lp);
  Arr<double> c = arr(lp.c), c2 = arr({2, 1}), xl = arr(lp.xl), xu = arr(lp.xu);
  Arr<double> x = arr({-3, 9}), rc(2, 0.0);
  int status = -1;
  double obj = 0, dualobj = 0;
  const double cutoff = 1e51;

  tovlp(status, 2, c, xl, xu, x, rc, obj, dualobj, 0, 0, 0, c2, cutoff);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(obj, 1, 1e-9);
  EXPECT_NEAR(dualobj, 1, 1e-9);

  // Upper bound of x1 at 0.25 for this solve only.
  tovlp(status, 2, c, xl, xu, x, rc, obj, dualobj, -1, 1, 0.25, c2, cutoff);
  EXPECT_NEAR(obj, 1.75, 1e-9);
  EXPECT_EQ(xu(1), 4);
  EXPECT_EQ(coinsolver(0)->getColUpper()[0], 4);
  // Lower bound of x2 at 3.
  tovlp(status, 2, c, xl, xu, x, rc, obj, dualobj, 1, 2, 3, c2, cutoff);
  EXPECT_NEAR(obj, 6, 1e-9);
  EXPECT_EQ(xl(2), 0);
  EXPECT_EQ(coinsolver(0)->getColLower()[1], 0);
  // Objective c2.
  tovlp(status, 2, c, xl, xu, x, rc, obj, dualobj, 2, 0, 0, c2, cutoff);
  EXPECT_NEAR(obj, 1, 1e-9);
  EXPECT_NEAR(x(2), 1, 1e-9);

  // A crossed box: infeasible without a solve, and the fixed bound restored.
  const int solves = lpstats().lpsolves;
  tovlp(status, 2, c, xl, xu, x, rc, obj, dualobj, -1, 1, -1, c2, cutoff);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(lpstats().lpsolves, solves);
  EXPECT_EQ(xu(1), 4);
  EXPECT_EQ(coinsolver(0)->getColUpper()[0], 4);
  // Crossed by less than 1e-6: widened and solved.
  xl(1) = 2 + 5e-7;
  xu(1) = 2;
  tovlp(status, 2, c, xl, xu, x, rc, obj, dualobj, 0, 0, 0, c2, cutoff);
  EXPECT_EQ(status, 0);
  EXPECT_LE(xl(1), xu(1));
}

// An internal inconsistency: the run ends as a failure (exit 1), never as success.
TEST_F(TovLpTest, InvalidPvarEndsTheRun) {
  Lp lp = lowrow();
  load(lp);
  Arr<double> c = arr(lp.c), xl = arr(lp.xl), xu = arr(lp.xu), x(2, 0.0), rc(2, 0.0);
  int status = 0;
  double obj = 0, dualobj = 0;
  EXPECT_EXIT(tovlp(status, 2, c, xl, xu, x, rc, obj, dualobj, 1, 0, 1, c, 1e51),
              ::testing::ExitedWithCode(1), "TOVAK: Internal error in the LP solve");
}

TEST_F(TovLpTest, NanFixCleansTheResult) {
  // Rows: x1 >= 0 without upper bound, x2 <= 1 without lower bound.
  Lp lp;
  lp.n = 2;
  lp.rows = {{{1, 1}}, {{2, 1}}};
  lp.rl = {0, -1e51};
  lp.ru = {1e51, 1};
  lp.xl = {0, 0};
  lp.xu = {1, 1};
  lp.c = {0, 0};
  load(lp);
  Arr<double> xl = arr(lp.xl), xu = arr(lp.xu);
  RelaxLpModule& R = relaxlp();
  ASSERT_EQ(relaxlprowspace(2), 0);

  struct Case {
    double x1, rc1, obj;
    double wantx1, wantrc1, wantobj;
    int wantstatus;
  };
  const Case cases[] = {
      {0.5, 3, 7, 0.5, 0, 7, 0},           // interior variable: reduced cost 0
      {1e-6, 3, 7, 1e-6, 3, 7, 0},         // near its bound: kept
      {0.5, 5e-11, 2e-12, 0.5, 0, 0, 0},   // tiny values become 0
      {0.5, 0, 1e52, 0.5, 0, 1e51, 0},     // beyond infinity: clipped
      {0.5, 0, -1e52, 0.5, 0, -1e51, 0},
      {kNaN, 0, 1, 0, 0, 1, 19},           // NaN point: its lower bound
      {0.5, kNaN, 1, 0.5, 0, 1, 19},
      {0.5, 0, kNaN, 0.5, 0, 1e51, 19},
      {2, 0, 1, 1, 0, 1, 0},               // clipped into the box
      {5e-11, 0, 1, 0, 0, 1, 0},
  };
  for (const Case& k : cases) {
    Arr<double> x = arr({k.x1, 0.5}), rc = arr({k.rc1, 0}), duals = arr({0.25, 5e-11});
    double obj = k.obj;
    int status = 0;
    R.rowdual(1) = -0.5;  // a row without upper bound with a negative dual
    R.rowdual(2) = 0.5;   // a row without lower bound with a positive dual
    lpnanfix(2, x, rc, obj, xl, xu, status, duals, 2);
    EXPECT_EQ(x(1), k.wantx1);
    EXPECT_EQ(rc(1), k.wantrc1);
    EXPECT_EQ(obj, k.wantobj);
    EXPECT_EQ(status, k.wantstatus);
    EXPECT_EQ(duals(1), 0.25);
    EXPECT_EQ(duals(2), 0);
    EXPECT_EQ(R.rowdual(1), 0);
    EXPECT_EQ(R.rowdual(2), 0);
  }
  {
    Arr<double> x = arr({0.5, 0.5}), rc = arr({0, 0}), duals = arr({kNaN, 1});
    double obj = 1;
    int status = 0;
    lpnanfix(2, x, rc, obj, xl, xu, status, duals, 2);
    EXPECT_EQ(status, 19);
    EXPECT_EQ(duals(1), 0);
  }
  // Without NaN anywhere the status is kept; with status 2 reduced costs are the ray.
  Arr<double> x = arr({0.5, 0.5}), rc = arr({3, 1e-12}), duals = arr({0, 0});
  double obj = 1;
  int status = 2;
  lpnanfix(2, x, rc, obj, xl, xu, status, duals, 0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(rc(1), 3);
  EXPECT_EQ(rc(2), 1e-12);
}

TEST_F(TovLpTest, DualBoundSkipsNarrowColumnsInTheSignTest) {
  // Row x1 + x2 >= 1, c = (1, 0), y = 1, r = (0, -1): consistent duals, but
  // x2 sits at its lower bound with a negative reduced cost.
  Lp lp = sumrow(1, {4, 1}, {1, 0});
  load(lp);
  ASSERT_EQ(relaxlprowspace(1), 0);
  relaxlp().rowdual(1) = 1;
  Arr<double> c = arr(lp.c), r = arr({0, -1}), x = arr({1, 0});
  double bound = 7;
  EXPECT_FALSE(lpdualbound(2, x, arr(lp.xl), arr(lp.xu), c, r, bound));
  EXPECT_EQ(bound, 7);
  // With x2 in [0, 5e-9], below boxtol, the sign is not tested.
  EXPECT_TRUE(lpdualbound(2, x, arr(lp.xl), arr({4, 5e-9}), c, r, bound));
  EXPECT_NEAR(bound, 1 - 5e-9, 1e-13);  // less the sums' round-off
  EXPECT_LE(bound, 1 - 5e-9);
  // A residual beyond the tolerance fails.
  Arr<double> r2 = arr({0, -1 + 2e-5});
  EXPECT_FALSE(lpdualbound(2, x, arr(lp.xl), arr({4, 5e-9}), c, r2, bound));
}

TEST_F(TovLpTest, DualBoundOverTheBoxPaysForResidualsAndWrongSigns) {
  // Row x1 + x2 >= 1, c = (1, 1) over [0, 4]^2: the LP's value is 1. Duals
  // a little off (y = 1 - 3e-5, reduced costs 0) miss the residual test; over
  // the box each column's cost 3e-5 is taken at its lower bound 0, and the
  // bound (1 - 3e-5) goes with the costs c - A'y.
  Lp lp = sumrow(1, {4, 4}, {1, 1});
  load(lp);
  ASSERT_EQ(relaxlprowspace(1), 0);
  relaxlp().rowdual(1) = 1 - 3e-5;
  Arr<double> c = arr(lp.c), r = arr({0, 0}), x = arr({1, 0}), costs = arr({9, 9});
  double bound = 7;
  EXPECT_FALSE(lpdualbound(2, x, arr(lp.xl), arr(lp.xu), c, r, bound));
  ASSERT_TRUE(lpdualbound(2, x, arr(lp.xl), arr(lp.xu), c, r, bound, &costs));
  EXPECT_NEAR(bound, 1 - 3e-5, 1e-12);
  EXPECT_LE(bound, 1.0);
  EXPECT_NEAR(costs(1), 3e-5, 1e-15);
  EXPECT_NEAR(costs(2), 3e-5, 1e-15);
  // y = 1 + 3e-5: the costs turn negative and are taken at the upper
  // bound 4, whichever bound the point sits at (x2 at 0 with a reduced cost
  // of the wrong sign fails the plain test).
  relaxlp().rowdual(1) = 1 + 3e-5;
  Arr<double> rs = arr({0, -3e-5});
  EXPECT_FALSE(lpdualbound(2, x, arr(lp.xl), arr(lp.xu), c, rs, bound));
  ASSERT_TRUE(lpdualbound(2, x, arr(lp.xl), arr(lp.xu), c, rs, bound, &costs));
  EXPECT_NEAR(bound, (1 + 3e-5) - 8 * 3e-5, 1e-12);
  EXPECT_NEAR(costs(2), -3e-5, 1e-15);
  // A column free on the side of its cost cannot pay: no bound.
  relaxlp().rowdual(1) = 1 + 3e-5;
  EXPECT_FALSE(lpdualbound(2, x, arr(lp.xl), arr({4, 1e51}), c, r, bound, &costs));
}

TEST_F(TovLpTest, DualBoundCountsTheResidualOverTheColumnRange) {
  // Row x1 + x2 >= 1 with c = (0, -1e-7) over [0, 1e10]^2: the minimum is
  // -1000 at x2 = 1e10. Zero duals leave a residual of -1e-7 on x2, within
  // the tolerances, and the bound must still not exceed -1000.
  Lp lp = sumrow(1, {1e10, 1e10}, {0, -1e-7});
  load(lp);
  ASSERT_EQ(relaxlprowspace(1), 0);
  relaxlp().rowdual(1) = 0;
  Arr<double> c = arr(lp.c), r = arr({0, 0}), x = arr({1, 0});
  double bound = 7;
  ASSERT_TRUE(lpdualbound(2, x, arr(lp.xl), arr(lp.xu), c, r, bound));
  EXPECT_LE(bound, -1000 * (1 - 1e-12));
}

}  // namespace
}  // namespace tov

namespace tov {
namespace {

void markersignal(int) {}

TEST_F(TovLpTest, LpSolvesLeaveTheSignalHandlersAloneAndMipSolvesRestoreThem) {
  // Only a MIP library installs handlers of its own; an LP solve re-installs
  // nothing, so a handler set before it is still in place after it.
  resignal();
  struct sigaction mark {}, before {}, now {};
  mark.sa_handler = markersignal;
  sigemptyset(&mark.sa_mask);
  sigaction(SIGTERM, &mark, &before);
  const Lp lp = lowrow();
  load(lp);
  solvelp(lp);
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &markersignal);

  // After a MIP solve the run's own handlers are back.
  Arr<double> start(2), x(2);
  LpStatus status = -7;
  double bound = 0, incumbent = 0;
  int nstored = 0;
  lpmipopt(0, start, x, 100, status, bound, incumbent, 1e51, 0, -1, 0, 0, 1, nstored);
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, before.sa_handler);
  EXPECT_NE(now.sa_handler, &markersignal);
}

}  // namespace
}  // namespace tov
