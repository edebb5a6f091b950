// The LP layer: every operation on small LPs through the COIN-OR backend, the
// conversions handed to a backend (seen through a recording backend in the
// CPLEX place), the abort paths and the packed basis records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <ClpEventHandler.hpp>
#include <ClpSimplex.hpp>
#include <OsiClpSolverInterface.hpp>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "lpmip/coin/coinhandlers.h"
#include "lpmip/coin/coinlp.h"
#include "lpmip/lplayer.h"

namespace tov {
namespace {

constexpr double kInf = 1e51;

template <class T>
Arr<T> arr(const std::vector<T>& v) {
  Arr<T> a(static_cast<int>(std::max<std::size_t>(v.size(), 1)));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

template <class T>
Arr<T> filled(int n, T v) {
  Arr<T> a(n);
  a.fill(v);
  return a;
}

template <class T>
std::vector<T> vec(const Arr<T>& a, int n) {
  std::vector<T> v;
  for (int i = 1; i <= n; ++i) v.push_back(a(i));
  return v;
}

using RowEntries = std::vector<std::pair<int, double>>;

// A problem in the layer's row-major 1-based form.
struct Lp {
  int n = 0, m = 0, nz = 0;
  Arr<double> c, lo, up, rlo, rup, val;
  Arr<int> start, col;
  Lp(const std::vector<double>& c_, const std::vector<double>& lo_, const std::vector<double>& up_,
     const std::vector<RowEntries>& rows, const std::vector<double>& rlo_,
     const std::vector<double>& rup_) {
    n = static_cast<int>(c_.size());
    m = static_cast<int>(rows.size());
    c = arr(c_);
    lo = arr(lo_);
    up = arr(up_);
    rlo = arr(rlo_);
    rup = arr(rup_);
    std::vector<double> v;
    std::vector<int> s, k;
    for (const RowEntries& r : rows) {
      s.push_back(static_cast<int>(v.size()) + 1);
      for (const auto& e : r) {
        k.push_back(e.first);
        v.push_back(e.second);
      }
    }
    s.push_back(static_cast<int>(v.size()) + 1);
    nz = static_cast<int>(v.size());
    val = arr(v);
    col = arr(k);
    start = arr(s);
  }
  void load(LpIndex lp) const { lpload(lp, n, c, lo, up, m, nz, rlo, rup, val, start, col); }
};

// min -x1 - x2, x1 + 2 x2 <= 4, 3 x1 + x2 <= 6, 0 <= x <= 10: x = (1.6, 1.2), value -2.8.
Lp twobytwo() {
  return Lp({-1, -1}, {0, 0}, {10, 10}, {{{1, 1}, {2, 2}}, {{1, 3}, {2, 1}}}, {-kInf, -kInf},
            {4, 6});
}

struct Solve {
  LpStatus status = -7;
  double obj = 12345;
  int dualflag = 0;
  Arr<double> x, rc, y;
  Solve(int n, int m)
      : x(filled(std::max(n, 1), 0.5)), rc(filled(std::max(n, 1), 0.5)), y(filled(std::max(m, 1), 0.5)) {}
};

Solve solve(LpIndex lp, int n, int m, double cutoff = kInf, double timelimit = 100) {
  Solve r(n, m);
  lpsolvelp(lp, r.x, r.rc, timelimit, r.status, r.obj, r.dualflag, r.y, cutoff);
  return r;
}

class LpLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opt = OptionBlock();
    opt.lpsol = 8;
    opt.maxtime = 1e6;
    opt.prtimefreq = 1e30;
    lpworklimit(0);
    lpdealloc();
    lpclose();
    lpopen(2, 1);
    tovlpinitlp(0);
  }
  void TearDown() override {
    opt.lpsol = 8;
    lpclose();
    lpworklimit(0);
    unregistercplexbackend();
    opt = OptionBlock();
  }
};

TEST_F(LpLayerTest, OptimalSolveGivesPointDualsAndReducedCosts) {
  Lp p = twobytwo();
  p.load(0);
  int nz = -1;
  lpnumnz(0, nz);
  EXPECT_EQ(nz, 4);
  Solve r = solve(0, 2, 2);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_EQ(r.dualflag, 1);
  EXPECT_NEAR(r.obj, -2.8, 1e-9);
  EXPECT_NEAR(r.x(1), 1.6, 1e-9);
  EXPECT_NEAR(r.x(2), 1.2, 1e-9);
  // Duals of a minimization: <= rows carry non-positive prices.
  EXPECT_NEAR(r.y(1), -0.4, 1e-9);
  EXPECT_NEAR(r.y(2), -0.2, 1e-9);
  EXPECT_NEAR(r.rc(1), 0, 1e-9);
  EXPECT_NEAR(r.rc(2), 0, 1e-9);
  int it = -1;
  lpitcnt(0, it);
  EXPECT_GT(it, 0);
}

TEST_F(LpLayerTest, ProblemChangesReachTheSolver) {
  Lp p = twobytwo();
  p.load(0);
  ASSERT_EQ(solve(0, 2, 2).status, kLpOptimal);

  // Objective: min -x1 gives x1 = 2 (row 2 binds).
  lpchgobj(0, 2, arr<double>({-1, 0}));
  Solve r = solve(0, 2, 2);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_NEAR(r.obj, -2, 1e-9);

  // Both bounds of all columns, then of one column.
  lpchgobj(0, 2, arr<double>({-1, -1}));
  lpchgbds(0, 2, arr<double>({0, 0}), arr<double>({1, 1}));
  r = solve(0, 2, 2);
  EXPECT_NEAR(r.obj, -2, 1e-9);
  lpchgbd(0, 2, 0.5, 0.5);
  r = solve(0, 2, 2);
  EXPECT_NEAR(r.obj, -1.5, 1e-9);
  EXPECT_NEAR(r.x(2), 0.5, 1e-12);

  // Row bounds and one coefficient.
  lpchgbds(0, 2, arr<double>({0, 0}), arr<double>({10, 10}));
  lpchgrows(0, 1, -kInf, 2);  // x1 + 2 x2 <= 2
  r = solve(0, 2, 2);
  EXPECT_NEAR(r.obj, -2, 1e-9);  // x = (2, 0)
  lpchgcoef(0, 2, 1, 1);          // row 2: x1 + x2 <= 6
  r = solve(0, 2, 2);
  EXPECT_NEAR(r.x(1), 2, 1e-9);  // row 1 alone binds now, x = (2, 0)
  lpchgrows(0, 1, -kInf, 4);
  r = solve(0, 2, 2);
  EXPECT_NEAR(r.obj, -4, 1e-9);  // x1 + 2 x2 <= 4 with x1 + x2 <= 6: x = (4, 0)
  EXPECT_NEAR(r.x(1), 4, 1e-9);
}

// A chord of w = x^2 over [-83, 29] scaled by about 1.76e6, x and w fixed
// at the end x = -83 where the chord holds with equality: the round-off of
// the activity (about 2e-6) puts the point outside the row, which the
// widening must move beyond it. Infinite sides stay infinite.
TEST_F(LpLayerTest, WidenRowsMovesFiniteSidesOutward) {
  const double big = 4245466366.2578349;
  Lp p({0, 0, 1}, {-83, 6889, 0}, {-83, 6889, 1},
       {{{1, 95245194.756096005}, {2, 1763799.9028906671}}, {{3, 1}}, {{3, 2}}},
       {-kInf, 0.25, 0.5}, {big, kInf, 1});
  p.load(0);
  EXPECT_NE(solve(0, 3, 3).status, kLpOptimal);
  ASSERT_TRUE(lpwidenrows(0, 1e-6));
  const OsiClpSolverInterface* s = coinsolver(0);
  const double* lo = s->getRowLower();
  const double* up = s->getRowUpper();
  EXPECT_LE(lo[0], -1e20);
  EXPECT_DOUBLE_EQ(up[0], big + 1e-6 * big);
  EXPECT_DOUBLE_EQ(lo[1], 0.25 - 1e-6);
  EXPECT_GE(up[1], 1e20);
  EXPECT_DOUBLE_EQ(lo[2], 0.5 - 1e-6);
  EXPECT_DOUBLE_EQ(up[2], 1 + 1e-6);
  const Solve r = solve(0, 3, 3);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_NEAR(r.x(3), 0.5 * (0.5 - 1e-6), 1e-9);  // row 3 binds
}

TEST_F(LpLayerTest, AddAndDeleteRowsLeaveTheCallerArraysAsGiven) {
  Lp p = twobytwo();
  p.load(0);
  // Two rows: x1 <= 1 and a ranged row 0.5 <= x2 <= 1.
  Arr<double> lo = arr<double>({-kInf, 0.5}), up = arr<double>({1, 1}), val = arr<double>({1, 1});
  Arr<int> start = arr<int>({1, 2, 3}), col = arr<int>({1, 2});
  lpaddrows(0, 2, 2, lo, up, val, start, col);
  EXPECT_EQ(vec(start, 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(vec(col, 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(coinsolver(0)->getNumRows(), 4);
  Solve r = solve(0, 2, 4);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_NEAR(r.obj, -2, 1e-9);  // x = (1, 1)

  lpdelrows(0, 3, 4);
  EXPECT_EQ(coinsolver(0)->getNumRows(), 2);
  r = solve(0, 2, 2);
  EXPECT_NEAR(r.obj, -2.8, 1e-9);
}

TEST_F(LpLayerTest, RowsGivenFromTheMiddleOfLargerArrays) {
  Lp p = twobytwo();
  p.load(0);
  // The row's entries sit at positions 3..4 of the caller's arrays.
  Arr<double> val = arr<double>({9, 9, 1, 1}), lo = arr<double>({-kInf}), up = arr<double>({1});
  Arr<int> col = arr<int>({7, 7, 1, 2}), start = arr<int>({3, 5});
  lpaddrows(0, 1, 2, lo, up, val, start, col);
  Solve r = solve(0, 2, 3);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_NEAR(r.obj, -1, 1e-9);  // x1 + x2 <= 1
}

TEST_F(LpLayerTest, DeleteWithLastBeforeFirstDoesNothingAtAll) {
  Lp p = twobytwo();
  p.load(0);
  opt.lpsol = 5;  // even an unusable selection is not reached
  testing::internal::CaptureStdout();
  lpdelrows(0, 2, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(opt.maxtime, 1e6);
  EXPECT_EQ(coinsolver(0)->getNumRows(), 2);
}

// The Farkas test of the relaxation LP solve on a ray y: with w = -A'y,
// t = min over the box of w'x and s = -(sum of y L for y > 0 and y U for
// y < 0), the ray proves infeasibility when t - 1e-8 > s.
bool farkasproves(const Lp& p, const Arr<double>& y) {
  std::vector<double> w(p.n, 0.0);
  double s = 0;
  for (int i = 1; i <= p.m; ++i) {
    if (y(i) == 0) continue;
    s -= y(i) > 0 ? y(i) * p.rlo(i) : y(i) * p.rup(i);
    for (int q = p.start(i); q < p.start(i + 1); ++q) w[p.col(q) - 1] -= y(i) * p.val(q);
  }
  double t = 0;
  for (int j = 0; j < p.n; ++j) t += w[j] > 0 ? w[j] * p.lo(j + 1) : w[j] * p.up(j + 1);
  return t - 1e-8 > s;
}

TEST_F(LpLayerTest, InfeasibleLpGivesAFarkasRayInTheDuals) {
  // Rows x1 + x2 and x1 - x2 over the box [0, 1]^2, with bounds that cannot hold.
  struct Case {
    double lo1, up1, lo2, up2;
  };
  const std::vector<Case> cases = {
      {3, kInf, -kInf, kInf},  {-kInf, -1, -kInf, kInf}, {-kInf, kInf, 3, kInf},
      {1.5, kInf, -kInf, -1.5}, {-kInf, 0.5, 0.9, kInf},
  };
  for (int alg : {1, 2}) {
    for (const Case& c : cases) {
      opt.lpalg = alg;
      tovlpinitlp(0);
      Lp p({1, 1}, {0, 0}, {1, 1}, {{{1, 1}, {2, 1}}, {{1, 1}, {2, -1}}}, {c.lo1, c.lo2},
           {c.up1, c.up2});
      p.load(0);
      Solve r = solve(0, 2, 2);
      ASSERT_EQ(r.status, kLpInfeasible) << alg << " " << c.lo1;
      EXPECT_EQ(r.dualflag, 0);
      EXPECT_TRUE(farkasproves(p, r.y)) << alg << " " << c.lo1 << " y " << r.y(1) << " " << r.y(2);
    }
  }
}

TEST_F(LpLayerTest, UnboundedLpGivesARayInTheReducedCosts) {
  // min -x1 - x2 with x1 - x2 <= 1, x >= 0 unbounded above.
  Lp p({-1, -1}, {0, 0}, {kInf, kInf}, {{{1, 1}, {2, -1}}}, {-kInf}, {1});
  p.load(0);
  Solve r = solve(0, 2, 1);
  ASSERT_EQ(r.status, kLpUnbounded);
  const double d1 = r.rc(1), d2 = r.rc(2);
  EXPECT_LT(-d1 - d2, 0);       // the objective falls along it
  EXPECT_LE(d1 - d2, 1e-9);     // the row stays satisfied
  EXPECT_GE(d1, -1e-9);
  EXPECT_GE(d2, -1e-9);
}

TEST_F(LpLayerTest, UnboundedLpIsNeverReportedInfeasible) {
  // Feasible LPs whose objective falls without end. Clp calls the first one
  // (a relaxation with a free column w = log y that no row holds yet)
  // primal infeasible on every algorithm, and with a cutoff set Osi then
  // reports the dual limit reached with a finite value.
  struct Case {
    const char* what;
    Lp p;
  };
  const std::vector<Case> cases = {
      // min -x + w; x in [-3, 2], y in [0, 9], w <= 2.2 free below and in no row.
      {"free column in no row",
       Lp({-1, 0, 1}, {-3, 0, -kInf}, {2, 9, 2.2},
          {{{2, 1}}, {{1, 5}, {2, 5}}, {{1, -6}, {2, -1}}, {{1, -0.54}, {2, -1}},
           {{1, 0.44}, {2, -1}}, {{1, 4}, {2, -1}}},
          {0.25, -kInf, -kInf, -kInf, -kInf, -kInf}, {kInf, 30, 9, 0.0729, 0.0486, 4})},
      {"free column beside one row", Lp({-1, 1}, {-3, -kInf}, {2, 2.2}, {{{1, 1}}}, {0.25}, {kInf})},
      {"two unbounded columns", Lp({-1, -1}, {0, 0}, {kInf, kInf}, {{{1, 1}, {2, -1}}}, {-kInf},
                                   {1})},
  };
  for (double cutoff : {kInf, -5.0}) {
    for (int alg : {1, 2, 3, 4}) {
      for (const Case& c : cases) {
        opt.lpalg = alg;
        tovlpinitlp(0);
        c.p.load(0);
        LpProblem back;
        ASSERT_TRUE(coinbackend().getproblem(0, back));
        for (const char* solve_ : {"first solve", "resolve"}) {
          Solve r = solve(0, c.p.n, c.p.m, cutoff);
          ASSERT_EQ(r.status, kLpUnbounded) << c.what << " alg " << alg << " cutoff " << cutoff
                                            << " " << solve_;
          EXPECT_TRUE(lprayok(back, &r.rc(1), 1e-6)) << c.what << " alg " << alg;
          EXPECT_TRUE(lppointok(back, &r.x(1), 1e-6)) << c.what << " alg " << alg;
        }
      }
    }
  }
}

TEST(LpRayCheck, FarkasRaysOfASmallLp) {
  // Rows x1 + x2 >= 3 and x1 - x2 <= 5 over x1 in [0, 1], x2 in [0, inf).
  const double inf = lpinfinity, nan = std::nan("");
  LpProblem p;
  p.n = 2;
  p.m = 2;
  p.obj = {1, 1};
  p.collo = {0, 0};
  p.colup = {1, inf};
  p.rowlo = {3, -inf};
  p.rowup = {inf, 5};
  p.colstart = {0, 2, 4};
  p.rowidx = {0, 1, 0, 1};
  p.val = {1, 1, 1, -1};
  LpProblem boxed = p;  // x2 in [0, 1]: x1 + x2 >= 3 cannot hold
  boxed.colup = {1, 1};
  struct Case {
    const char* what;
    const LpProblem* lp;
    std::vector<double> y;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"lower row over the box", &boxed, {1, 0}, true},
      {"the same, long, with noise", &boxed, {4e6, 1e-3}, true},
      {"wrong sign uses an absent bound", &boxed, {-1, 0}, false},
      {"upper row alone is satisfiable", &boxed, {0, -1}, false},
      {"a free column breaks the proof", &p, {1, 0}, false},
      {"a positive entry needs a lower row bound", &p, {1, 1}, false},
      {"zero", &boxed, {0, 0}, false},
      {"not a number", &boxed, {1, nan}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(lpfarkasok(*c.lp, c.y.data(), 1e-6), c.ok) << c.what;
}

// x >= 0, y in [0, 10], z and w free; rows y + z >= 1 and x - w <= 5.
LpProblem raylp(const std::vector<double>& c) {
  const double inf = lpinfinity;
  LpProblem p;
  p.n = 4;
  p.m = 2;
  p.obj = c;
  p.collo = {0, 0, -inf, -inf};
  p.colup = {inf, 10, inf, inf};
  p.rowlo = {1, -inf};
  p.rowup = {inf, 5};
  // Column-major: x in row 2, y in row 1, z in row 1, w in row 2.
  p.colstart = {0, 1, 2, 3, 4};
  p.rowidx = {1, 0, 0, 1};
  p.val = {1, 1, 1, -1};
  return p;
}

TEST(LpRayCheck, RaysOfASmallLp) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    std::vector<double> c, d;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"along x and w", {-1, 0, 0, 0}, {1, 0, 0, 1}, true},
      {"the same, long", {-1, 0, 0, 0}, {2e6, 0, 0, 2e6}, true},
      {"z up a lower row", {0, 0, -1, 0}, {0, 0, 1, 0}, true},
      {"a negligible step of y", {-1, 0, 0, 0}, {1, 1e-9, 0, 1}, true},
      {"x alone breaks the upper row", {-1, 0, 0, 0}, {1, 0, 0, 0}, false},
      {"z down breaks the lower row", {0, 0, 1, 0}, {0, 0, -1, 0}, false},
      {"y toward its upper bound", {0, -1, 0, 0}, {0, 1, 0, 0}, false},
      {"x toward its lower bound", {1, 0, 0, 0}, {-1, 0, 0, -1}, false},
      {"objective flat along it", {-1, 0, 0, 0}, {0, 0, 1, 0}, false},
      {"objective rising along it", {1, 0, 0, 0}, {1, 0, 0, 1}, false},
      {"zero", {-1, 0, 0, 0}, {0, 0, 0, 0}, false},
      {"not a number", {-1, 0, 0, 0}, {1, 0, 0, nan}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(lprayok(raylp(c.c), c.d.data(), 1e-6), c.ok) << c.what;
}

TEST(LpRayCheck, PointsOfASmallLp) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    std::vector<double> x;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"inside", {0, 0, 1, 0}, true},
      {"on the rows within the tolerance", {5 + 1e-7, 0, 1 - 1e-7, 0}, true},
      {"lower row broken", {0, 0, 0, 0}, false},
      {"upper row broken", {6, 0, 1, 0}, false},
      {"below a column bound", {-1, 0, 1, -6}, false},
      {"above a column bound", {0, 11, 0, 0}, false},
      {"not a number", {0, 0, nan, 0}, false},
  };
  const LpProblem p = raylp({-1, 0, 0, 0});
  for (const Case& c : cases) EXPECT_EQ(lppointok(p, c.x.data(), 1e-6), c.ok) << c.what;
}

TEST_F(LpLayerTest, UnboundedLpGivesAFeasiblePointAndATrueRay) {
  // Ray and point as the backend reports them, checked against the LP read
  // back from it. The library's dual simplex is known to hand back a point
  // outside the rows and a direction that moves bounded columns.
  struct Case {
    const char* what;
    Lp p;
  };
  const std::vector<Case> cases = {
      // x >= 0, 0 <= y <= 10, x - y >= 1, min -x + y.
      {"ray from a lower row", Lp({-1, 1}, {0, 0}, {kInf, 10}, {{{1, 1}, {2, -1}}}, {1}, {kInf})},
      // y in [0, 5], x free, y - x <= 3.5, min -y - x.
      {"ray with a bounded column", Lp({-1, -1}, {0, -kInf}, {5, kInf}, {{{1, 1}, {2, -1}}},
                                       {-kInf}, {3.5})},
      // min -x1 - x2, x1 - x2 <= 1, x >= 0.
      {"two unbounded columns", Lp({-1, -1}, {0, 0}, {kInf, kInf}, {{{1, 1}, {2, -1}}}, {-kInf},
                                   {1})},
  };
  for (int alg : {1, 2}) {
    for (const Case& c : cases) {
      opt.lpalg = alg;
      tovlpinitlp(0);
      c.p.load(0);
      Solve r = solve(0, c.p.n, c.p.m);
      ASSERT_EQ(r.status, kLpUnbounded) << c.what << " alg " << alg;
      LpProblem back;
      ASSERT_TRUE(coinbackend().getproblem(0, back));
      EXPECT_TRUE(lprayok(back, &r.rc(1), 1e-6))
          << c.what << " alg " << alg << " d " << r.rc(1) << " " << r.rc(2);
      EXPECT_TRUE(lppointok(back, &r.x(1), 1e-6))
          << c.what << " alg " << alg << " x " << r.x(1) << " " << r.x(2);
    }
  }
}

TEST_F(LpLayerTest, IterationLimitStopIsNoOptimum) {
  // A larger LP stopped after one iteration must not report status 0.
  const int n = 30;
  std::vector<double> c(n), lo(n, 0), up(n, 10);
  std::vector<RowEntries> rows;
  std::vector<double> rlo, rup;
  for (int i = 0; i < n; ++i) {
    c[i] = -1.0 - i % 7;
    RowEntries r;
    for (int j = 0; j < n; ++j)
      if ((i + 2 * j) % 5 != 0) r.push_back({j + 1, 1.0 + (i * j) % 4});
    rows.push_back(r);
    rlo.push_back(-kInf);
    rup.push_back(10.0 + i);
  }
  Lp p(c, lo, up, rows, rlo, rup);
  p.load(0);
  coinsolver(0)->setIntParam(OsiMaxNumIteration, 1);
  Solve r = solve(0, n, n);
  EXPECT_EQ(r.status, kLpFailed);
  EXPECT_EQ(r.dualflag, 0);
  EXPECT_EQ(r.obj, 12345);  // nothing written
  EXPECT_EQ(r.x(1), 0.5);
}

TEST_F(LpLayerTest, CutoffBelowTheOptimumStopsWithAValueAboveIt) {
  // min x1 + x2, x1 + x2 >= 3: value 3; a cutoff of 1 is exceeded.
  Lp p({1, 1}, {0, 0}, {10, 10}, {{{1, 1}, {2, 1}}}, {3}, {kInf});
  p.load(0);
  Solve r = solve(0, 2, 1, 1.0);
  if (r.status == kLpOptimal) EXPECT_GE(r.obj, 1.0 - 1e-9);
  else EXPECT_EQ(r.status, kLpFailed);
  // An absent cutoff (beyond half of infinity) sets no limit.
  r = solve(0, 2, 1, 0.9 * kInf);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_NEAR(r.obj, 3, 1e-9);
}

// A relaxation LP of a node met in a search (40 columns, 5 rows) and the box
// of the next node. From the first node's basis the dual simplex used to stop
// at the second box's cutoff before any iteration with the value -104280.8 of
// a point that is no optimum, and without the cutoff it claimed that value as
// the optimum: the LP's value there is -106830.48.
TEST_F(LpLayerTest, ResolveOnANewBoxGivesNoValueAboveTheOptimum) {
  const double inf = kInf;
  Lp p({0, -16.31, 0, 0, 0, 0, 0, 18.18, 0, 16.22, 0, -0.19, 0, 0, 0, 0, -0.64, 0, 1.85, 1.6,
        0, 0, 0, 0, 0, 0, -0.91, 0, 0, 2.14, 0, 0.71, -0.46, 2.23, -0.58, -2.58, -0.13, 2.37,
        -1.67, -1.27},
       {-2, 89, -10, 404, -24, -32, -11, -5, 0, -37, 0, 163216, 0, -2400, 0, -148, 0, 0, 100, 0,
        -354, -4992, -572, 7921, -10443, -864, 0, -200, -520, 0, -1920, -1664, -333, -15947,
        -1924, -740, -531, -13792, -25429, -1180},
       {52, 177, 4, 431, 25, 20, 9, 0, 8, -10, 9216, 185761, 625, 2304, 100, 370, 3481, 2183,
        1369, 2704, 9204, 192, 468, 31329, 0, 1056, 121, 320, 208, 1024, 3072, 1040, 407, -4040,
        74, 1184, 649, 8248, 0, 1888},
       {{{4, 4}, {8, 1}, {10, 4}},
        {{3, 14.64}, {7, -14.8}, {8, -9.78}, {11, 0.69}, {15, -0.17}, {16, -1.85}, {19, -0.11},
         {20, -0.85}, {22, 1.21}, {28, 0.68}, {29, 1.12}, {30, 0.78}, {31, -1.04}, {32, -0.61}},
        {{1, -18.02}, {3, -2.16}, {6, 4.13}, {11, 0.34}, {17, 1.53}, {20, 0.7}, {21, 1.7},
         {22, 1.09}, {23, 0.35}, {24, 0.89}, {25, -1.86}, {26, 0.46}, {27, -0.14}},
        {{2, -19.22}, {9, -19.87}, {10, 3.57}, {11, 1.33}, {13, -1.51}, {14, 1.34}, {15, 0.62},
         {16, -0.8}, {17, -0.67}, {18, -1.76}, {19, 1.8}},
        {{5, 11.69}, {6, 3.78}, {8, 15.64}, {11, 0.39}, {12, 0.34}, {13, 1.48}}},
       {1571, -inf, 14110.077182, -inf, 53213.76}, {1571, 1580.778411, inf, -714.457689, inf});
  p.load(0);
  ASSERT_EQ(solve(0, 40, 5).status, kLpOptimal);
  lpsetbase(0, arr<int>({3, 2, 3, 2, 3, 3, 2, 3, 3, 1, 1, 2, 3, 3, 2, 2, 2, 3, 3, 3, 3, 1, 2, 3,
                         2, 3, 2, 2, 3, 3, 1, 3, 2, 3, 2, 2, 2, 3, 2, 2}),
            arr<int>({2, 3, 2, 3, 1}));
  Solve r = solve(0, 40, 5, -63987.748774877487);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_NEAR(r.obj, -116222.73, 1e-6);
  const Arr<double> lo = arr<double>(
      {-2, 89, -10, 429, -24, -32, -11, -5, 0, -37, 0, 184041, 0, -1325, 0, -148, 0, 0, 1296, 0,
       -354, -1590, -330, 7921, -354, -477, 0, -128, -300, 961, 0, -960, -333, -15947, -1110,
       1116, -18, -13792, -862, 0});
  const Arr<double> up = arr<double>(
      {30, 177, 4, 431, 25, -31, 9, 0, 8, -36, 2809, 185761, 625, 1272, 100, 370, 4, 74, 1369,
       900, 5310, 106, 270, 31329, 0, 583, 121, 320, 120, 1024, 1696, 64, 407, -15444, 74, 1184,
       22, -13299, 0, 64});
  lpchgbds(0, 40, lo, up);
  for (double cutoff : {-105374.20742074208, kInf}) {
    r = solve(0, 40, 5, cutoff);
    if (r.status == kLpOptimal) EXPECT_LE(r.obj, -106830.48 + 1e-6) << "cutoff " << cutoff;
    else EXPECT_EQ(r.status, kLpFailed) << "cutoff " << cutoff;
  }
}

TEST_F(LpLayerTest, BasisReadAndInstalledAgain) {
  Lp p = twobytwo();
  p.load(0);
  ASSERT_EQ(solve(0, 2, 2).status, kLpOptimal);
  Arr<int> cs = filled(2, -1), rs = filled(2, -1);
  int flag = 0;
  lpgetbase(0, cs, rs, flag);
  ASSERT_EQ(flag, 1);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_GE(cs(i), 0);
    EXPECT_LE(cs(i), 3);
    EXPECT_GE(rs(i), 0);
    EXPECT_LE(rs(i), 3);
  }
  // Move away, put the optimal basis back: the resolve needs no iteration.
  lpchgobj(0, 2, arr<double>({1, 1}));
  ASSERT_EQ(solve(0, 2, 2).status, kLpOptimal);
  lpchgobj(0, 2, arr<double>({-1, -1}));
  lpsetbase(0, cs, rs);
  Solve r = solve(0, 2, 2);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_NEAR(r.obj, -2.8, 1e-9);
  int it = -1;
  lpitcnt(0, it);
  EXPECT_EQ(it, 0);
}

TEST_F(LpLayerTest, OutputsWithoutRoomAreNotWritten) {
  Lp p = twobytwo();
  p.load(0);
  Solve r(2, 2);
  Arr<double> shortx = filled(1, 0.5);
  lpsolvelp(0, shortx, r.rc, 100, r.status, r.obj, r.dualflag, r.y, kInf);
  EXPECT_EQ(r.status, kLpFailed);
  EXPECT_EQ(shortx(1), 0.5);
  EXPECT_EQ(r.obj, 12345);

  Arr<int> cs = filled(2, -1), rs = filled(1, -1);
  int flag = 0;
  lpgetbase(0, cs, rs, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(cs(1), -1);
}

TEST_F(LpLayerTest, StrongBranchingValuesOfBothBranches) {
  // max x1 + x2 (as min -x1 - x2), 2 x1 + 2 x2 <= 3, x1 <= 1, x in [0, 1]:
  // x1 = 1, x2 = 0.5. Branch x2 up (x2 >= 1): x1 <= 0.5, value -1.5; down
  // (x2 <= 0): value -1.
  Lp p({-1, -1}, {0, 0}, {1, 1}, {{{1, 2}, {2, 2}}}, {-kInf}, {3});
  p.load(0);
  Solve r = solve(0, 2, 1);
  ASSERT_EQ(r.status, kLpOptimal);
  Arr<int> cols = arr<int>({2});
  Arr<double> down = filled(1, 0.0), up = filled(1, 0.0), vals = arr<double>({0.5});
  lpstrongbranch(0, 1, 100, cols, down, up, vals);
  EXPECT_NEAR(up(1), -1.5, 1e-9);
  EXPECT_NEAR(down(1), -1, 1e-9);
  EXPECT_EQ(vec(cols, 1), (std::vector<int>{2}));
  // Bounds are back: the LP solves as before.
  r = solve(0, 2, 1);
  EXPECT_NEAR(r.obj, -1.5, 1e-9);

  // An infeasible branch: x1 + x2 >= 1.5 and x2 <= 0 with x1 <= 1.
  Lp q({1, 1}, {0, 0}, {1, 1}, {{{1, 1}, {2, 1}}}, {1.5}, {kInf});
  q.load(0);
  ASSERT_EQ(solve(0, 2, 1).status, kLpOptimal);
  Arr<double> v2 = arr<double>({0.5});
  lpstrongbranch(0, 1, 100, cols, down, up, v2);
  EXPECT_EQ(down(1), 1e75);
}

// Stops every simplex solve at its first event with a status of its own:
// 4 as Clp reports a solve it abandoned on numerical trouble, 5 as a stop by
// an event.
class SimplexStopper : public ClpEventHandler {
 public:
  explicit SimplexStopper(int code) : code_(code) {}
  int event(Event e) override {
    return e == endOfIteration || e == endOfFactorization ? code_ : -1;
  }
  ClpEventHandler* clone() const override { return new SimplexStopper(*this); }

 private:
  int code_;
};

// A branch solve that ends unfinished (failed numerically, or stopped by the
// clock) has no value: NaN, never the 1e75 of a branch proven infeasible,
// which would move the branching variable's bound.
TEST_F(LpLayerTest, UnfinishedBranchSolveHasNoValue) {
  // min -5 x1 - 4 x2, 6 x1 + 4 x2 <= 24, x1 + 2 x2 <= 6, x in [0, 10]: the
  // optimum (3, 1.5); both branches on x2 need pivots.
  Lp p({-5, -4}, {0, 0}, {10, 10}, {{{1, 6}, {2, 4}}, {{1, 1}, {2, 2}}}, {-kInf, -kInf},
       {24, 6});
  Arr<int> cols = arr<int>({2});
  Arr<double> vals = arr<double>({1.5});
  for (int code : {4, 5}) {
    SCOPED_TRACE(code);
    p.load(0);
    ASSERT_EQ(solve(0, 2, 2).status, kLpOptimal);
    SimplexStopper stopper(code);
    coinsolver(0)->getModelPtr()->passInEventHandler(&stopper);
    Arr<double> down = filled(1, 0.0), up = filled(1, 0.0);
    lpstrongbranch(0, 1, 100, cols, down, up, vals);
    EXPECT_TRUE(std::isnan(up(1))) << up(1);
    EXPECT_TRUE(std::isnan(down(1))) << down(1);
    LpClockHandler clock;  // the slot's own handler back
    coinsolver(0)->getModelPtr()->passInEventHandler(&clock);
  }
  // No time left: the slot's own clock handler stops every branch solve.
  p.load(0);
  ASSERT_EQ(solve(0, 2, 2).status, kLpOptimal);
  opt.maxtime = -1;
  Arr<double> down = filled(1, 0.0), up = filled(1, 0.0);
  lpstrongbranch(0, 1, 100, cols, down, up, vals);
  EXPECT_TRUE(std::isnan(up(1))) << up(1);
  EXPECT_TRUE(std::isnan(down(1))) << down(1);
}

TEST_F(LpLayerTest, SecondOpeningKeepsTheSlots) {
  Lp p = twobytwo();
  p.load(0);
  OsiClpSolverInterface* before = coinsolver(0);
  lpopen(2, 1);
  EXPECT_EQ(coinsolver(0), before);
  lpopen(3, 1);  // more slots: the old ones stay
  EXPECT_EQ(coinsolver(0), before);
  EXPECT_EQ(coinslotcount(), 3);
  EXPECT_EQ(solve(0, 2, 2).status, kLpOptimal);
  // A new problem in a slot replaces the old one.
  tovlpinitlp(0);
  EXPECT_EQ(coinsolver(0)->getNumRows(), 0);
}

TEST_F(LpLayerTest, CloneAndFree) {
  Lp p = twobytwo();
  p.load(0);
  lpfree(1);
  lpclone(0, 1);
  ASSERT_NE(coinsolver(1), nullptr);
  lpchgbd(1, 1, 0, 0);  // the copy changes alone
  Solve r1 = solve(1, 2, 2), r0 = solve(0, 2, 2);
  EXPECT_NEAR(r1.obj, -2, 1e-9);
  EXPECT_NEAR(r0.obj, -2.8, 1e-9);
  lpfree(1);
  EXPECT_EQ(coinsolver(1), nullptr);
  lpfree(1);  // an empty slot: nothing
  Solve r = solve(1, 2, 2);
  EXPECT_EQ(r.status, kLpFailed);
}

TEST_F(LpLayerTest, ColumnTypes) {
  Lp p = twobytwo();
  p.load(0);
  lpsetctype(0, 2, arr<int>({1, 2}));
  EXPECT_TRUE(coinsolver(0)->isInteger(0));
  EXPECT_TRUE(coinsolver(0)->isInteger(1));
  lpsetctype(0, 2, arr<int>({0, 2}));
  EXPECT_FALSE(coinsolver(0)->isInteger(0));

  testing::internal::CaptureStdout();
  lpsetctype(0, 2, arr<int>({0, 3}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown column type\n");
  EXPECT_EQ(opt.maxtime, -9999);
  EXPECT_FALSE(coinsolver(0)->isInteger(0));
  EXPECT_TRUE(coinsolver(0)->isInteger(1));
}

TEST_F(LpLayerTest, UnservedSelectionWritesTwoLinesAndAborts) {
  Lp p = twobytwo();
  p.load(0);
  opt.lpsol = 3;  // no CPLEX backend registered
  std::vector<std::pair<std::string, std::function<void()>>> ops = {
      {"lpchgbd", [] { lpchgbd(0, 1, 0, 0); }},
      {"lpchgobj", [] { lpchgobj(0, 2, arr<double>({0, 0})); }},
      {"lpsolvelp", [] { solve(0, 2, 2); }},
      {"tovlpinitlp", [] { tovlpinitlp(0); }},
      {"lpnumnz", [] { int c = 0; lpnumnz(0, c); }},
  };
  for (auto& op : ops) {
    opt.maxtime = 1e6;
    testing::internal::CaptureStdout();
    op.second();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "this LP solver selection is not available\nchange lpsol option and resubmit\n")
        << op.first;
    EXPECT_EQ(opt.maxtime, -9999) << op.first;
  }
  opt.lpsol = 8;
  EXPECT_EQ(coinsolver(0)->getNumRows(), 2);
  EXPECT_EQ(coinsolver(0)->getColUpper()[0], 10);
  EXPECT_NEAR(solve(0, 2, 2).obj, -2.8, 1e-9);
}

TEST_F(LpLayerTest, InvalidSlotAborts) {
  testing::internal::CaptureStdout();
  tovlpinitlp(2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid lp index in tovlpinitlp.\n");
  EXPECT_EQ(opt.maxtime, -9999);
  opt.maxtime = 1e6;
  testing::internal::CaptureStdout();
  lpchgbd(-1, 1, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid lp index in lpchgbd.\n");
  EXPECT_EQ(opt.maxtime, -9999);
}

TEST_F(LpLayerTest, FailedGrowthLeavesTheLpAsItWas) {
  Lp p = twobytwo();
  p.load(0);
  lpdealloc();
  lpworklimit(1);
  testing::internal::CaptureStdout();
  lpchgbds(0, 2, arr<double>({0, 0}), arr<double>({0, 0}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Not enough memory to allocate LP interface structures\n");
  EXPECT_EQ(opt.maxtime, -9999);
  EXPECT_EQ(coinsolver(0)->getColUpper()[1], 10);

  // Adding two rows needs two row entries.
  opt.maxtime = 1e6;
  Arr<double> lo = arr<double>({-kInf, -kInf}), up = arr<double>({1, 1}), val = arr<double>({1});
  Arr<int> start = arr<int>({1, 2, 2}), col = arr<int>({1});
  testing::internal::CaptureStdout();
  lpaddrows(0, 2, 1, lo, up, val, start, col);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Not enough memory to allocate LP interface structures\n");
  EXPECT_EQ(coinsolver(0)->getNumRows(), 2);

  // The temporary arrays of a load: message, no load, no abort.
  opt.maxtime = 1e6;
  tovlpinitlp(1);
  testing::internal::CaptureStdout();
  p.load(1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "not enough memory for lp problem input\n");
  EXPECT_EQ(opt.maxtime, 1e6);
  EXPECT_EQ(coinsolver(1)->getNumCols(), 0);

  lpworklimit(0);
  EXPECT_NEAR(solve(0, 2, 2).obj, -2.8, 1e-9);
}

TEST_F(LpLayerTest, IterationAllowanceOfOneLpSolve) {
  EXPECT_EQ(lpsolveiterations(400, 1000), 80000);
  EXPECT_EQ(lpsolveiterations(0, 0), 10000);
  opt.maxtime = -1;  // no time left: a count does not change with the clock
  EXPECT_EQ(lpsolveiterations(400, 1000), 80000);
  EXPECT_EQ(lpsolveiterations(2000000000, 2000000000), 2147483647);
}

TEST_F(LpLayerTest, AbortSetsMaxtime) {
  lpabort();
  EXPECT_EQ(opt.maxtime, -9999);
}

TEST_F(LpLayerTest, CloseFreesEverythingAndOperationsThenAbort) {
  Lp p = twobytwo();
  p.load(0);
  lpclose();
  EXPECT_EQ(coinslotcount(), 0);
  testing::internal::CaptureStdout();
  Solve r = solve(0, 2, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid lp index in lpsolvelp.\n");
  EXPECT_EQ(r.status, -7);
  lpclose();  // twice: harmless
}

// ---- Packed basis records

TEST(LpPackedBasis, RoundTripAndRoom) {
  opt = OptionBlock();
  opt.lpsol = 8;
  const int nc = 130, nr = 3, k = 2;
  Arr<int> cs(nc), rs(nr), ks(k);
  for (int i = 1; i <= nc; ++i) cs(i) = i % 4;
  for (int i = 1; i <= nr; ++i) rs(i) = (i * 3) % 4;
  ks(1) = 3;
  ks(2) = 1;
  EXPECT_EQ(packedbasiswords(nc, nr, k), 1 + 16 + 8 + 8);
  EXPECT_EQ(packedbasiswords(1, 1, 0), 1 + 8 + 8);
  std::vector<std::uint32_t> rec(packedbasiswords(nc, nr, k), 0xdeadbeefu);
  ASSERT_EQ(lppackbasis(rec.data(), static_cast<long>(rec.size()), cs, rs, ks, nc, nr, k), 0);
  EXPECT_EQ(rec[0], 2u);
  EXPECT_EQ(rec[1] & 0xffu, (1u << 0) | (2u << 2) | (3u << 4) | (0u << 6));  // columns 1..4: 1 2 3 0

  Arr<int> c2 = filled(nc, -1), r2 = filled(nr, -1), k2 = filled(k, -1);
  int kout = -5;
  ASSERT_EQ(lpunpackbasis(rec.data(), static_cast<long>(rec.size()), c2, r2, k2, nc, nr, kout), 0);
  EXPECT_EQ(kout, 2);
  EXPECT_EQ(vec(c2, nc), vec(cs, nc));
  EXPECT_EQ(vec(r2, nr), vec(rs, nr));
  EXPECT_EQ(vec(k2, k), vec(ks, k));

  // A record too small is marked as holding no basis and unpacks to nothing.
  std::vector<std::uint32_t> small(10, 0);
  EXPECT_EQ(lppackbasis(small.data(), 10, cs, rs, ks, nc, nr, k), -1);
  Arr<int> c3 = filled(nc, -1), r3 = filled(nr, -1), k3 = filled(k, -1);
  EXPECT_EQ(lpunpackbasis(small.data(), 10, c3, r3, k3, nc, nr, kout), -1);
  EXPECT_EQ(kout, 0);
  EXPECT_EQ(c3(1), -1);
  // A record that claims more cut statuses than its room holds.
  rec[0] = 1000;
  EXPECT_EQ(lpunpackbasis(rec.data(), static_cast<long>(rec.size()), c3, r3, k3, nc, nr, kout), -1);
  // Output arrays too short.
  rec[0] = 2;
  Arr<int> shortcols(nc - 1);
  EXPECT_EQ(lpunpackbasis(rec.data(), static_cast<long>(rec.size()), shortcols, r3, k3, nc, nr, kout),
            -1);
  // A status code beyond two bits is refused too.
  cs(5) = 4;
  EXPECT_EQ(lppackbasis(rec.data(), static_cast<long>(rec.size()), cs, rs, ks, nc, nr, k), -1);
  EXPECT_EQ(lpunpackbasis(rec.data(), static_cast<long>(rec.size()), c3, r3, k3, nc, nr, kout), -1);
  cs(5) = 0;
  // Any selection the layer does not serve is refused.
  opt.lpsol = 5;
  testing::internal::CaptureStdout();
  EXPECT_EQ(lppackbasis(rec.data(), static_cast<long>(rec.size()), cs, rs, ks, nc, nr, k), -1);
  testing::internal::GetCapturedStdout();
  opt = OptionBlock();
}

// ---- What a backend receives (a recording backend in the CPLEX place)

struct Recorded {
  std::vector<char> sense;
  std::vector<double> rhs, range, rowlo, rowup;
  std::vector<int> colstart, colcount, rowidx, rowstart, cols, rangedpos, dellist, idx;
  std::vector<double> val, rangedval, values;
  std::string ctype, lcode, ucode;
  int first = -1, last = -1, effort = -1, alg = -1, nrows = 2, ncols = 3, lp = -1;
  double cutoff = 0, timelimit = 0, epsa = 0, epsr = 0, relgap = 0, absgap = 0;
  int nodecount = 0, nodelimit = 0, firstsol = -1;
  char chgsense = 0;
  int calls = 0;
};
Recorded rec;

LpBackend recorder() {
  LpBackend b;
  b.open = [](int, int) { lpinfinity = 1e20; };
  b.close = [] {};
  b.initlp = [](int) {};
  b.numcols = [](int) { return rec.ncols; };
  b.numrows = [](int) { return rec.nrows; };
  b.load = [](int, int n, int m, int nz, const double*, const double*, const double*,
              const int* cs, const int* cc, const int* ri, const double* v, const double* lo,
              const double* up, const char* s, const double* r, const double* g) {
    ++rec.calls;
    rec.colstart.assign(cs, cs + n + 1);
    rec.colcount.assign(cc, cc + n);
    rec.rowidx.assign(ri, ri + nz);
    rec.val.assign(v, v + nz);
    rec.rowlo.assign(lo, lo + m);
    rec.rowup.assign(up, up + m);
    rec.sense.assign(s, s + m);
    rec.rhs.assign(r, r + m);
    rec.range.assign(g, g + m);
  };
  b.addrows = [](int, int k, int nz, const double*, const double*, const char* s,
                 const double* r, const double* g, const int* rs, const int* c, const double* v,
                 int nr, const int* rp, const double* rv) {
    ++rec.calls;
    rec.sense.assign(s, s + k);
    rec.rhs.assign(r, r + k);
    rec.range.assign(g, g + k);
    rec.rowstart.assign(rs, rs + k + 1);
    rec.cols.assign(c, c + nz);
    rec.val.assign(v, v + nz);
    rec.rangedpos.assign(rp, rp + nr);
    rec.rangedval.assign(rv, rv + nr);
  };
  b.chgrow = [](int, int i, double, double, char s, double r, double g) {
    ++rec.calls;
    rec.first = i;
    rec.chgsense = s;
    rec.rhs = {r};
    rec.range = {g};
  };
  b.delrows = [](int, int first, int last, int count, const int* list) {
    ++rec.calls;
    rec.first = first;
    rec.last = last;
    rec.dellist.assign(list, list + count);
  };
  b.chgbds = [](int, int n, const int* idx, const char* l, const char* u, const double*,
                const double*) {
    ++rec.calls;
    rec.idx.assign(idx, idx + n);
    rec.lcode.assign(l, l + n);
    rec.ucode.assign(u, u + n);
  };
  b.setctype = [](int, int n, const char* t, const int*) {
    ++rec.calls;
    rec.ctype.assign(t, t + n);
  };
  b.mipstart = [](int, int n, const int* idx, const double* v, int effort) {
    ++rec.calls;
    rec.idx.assign(idx, idx + n);
    rec.values.assign(v, v + n);
    rec.effort = effort;
  };
  b.solvelp = [](int lp, int alg, double*, double*, double tl, int& status, double&, double,
                 double, int&, double*, double cutoff) {
    ++rec.calls;
    rec.lp = lp;
    rec.alg = alg;
    rec.timelimit = tl;
    rec.cutoff = cutoff;
    status = 0;
  };
  b.mipopt = [](int, const double*, double*, int, double tl, int& status, double&, double&,
                double epsa, double epsr, double, double, double relgap, double absgap,
                int nodecount, int nodelimit, double cutoff, int firstsol, int& nstored) {
    ++rec.calls;
    rec.timelimit = tl;
    rec.epsa = epsa;
    rec.epsr = epsr;
    rec.relgap = relgap;
    rec.absgap = absgap;
    rec.nodecount = nodecount;
    rec.nodelimit = nodelimit;
    rec.cutoff = cutoff;
    rec.firstsol = firstsol;
    status = 0;
    nstored = 0;
  };
  return b;
}

class LpConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opt = OptionBlock();
    opt.lpsol = 3;
    opt.maxtime = 1e6;
    rec = Recorded();
    registercplexbackend(recorder());
    lpopen(2, 1);
  }
  void TearDown() override {
    lpclose();
    unregistercplexbackend();
    opt = OptionBlock();
  }
};

TEST_F(LpConversionTest, LoadGivesColumnMajorRowsInSenseForm) {
  // Rows: free, equality within 1e-8, ranged, >=, <=.
  Lp p({1, 1, 1}, {0, 0, 0}, {1, 1, 1},
       {{{1, 1}}, {{2, 1}, {1, 2}}, {{3, 1}}, {{1, 4}, {3, 5}}, {{2, 6}}},
       {-kInf, 2, 1, 0.5, -kInf}, {kInf, 2 + 1e-9, 3, kInf, 7});
  rec.nrows = 5;
  p.load(0);
  ASSERT_EQ(rec.calls, 1);
  EXPECT_EQ(std::string(rec.sense.begin(), rec.sense.end()), "LERGL");
  EXPECT_EQ(rec.rhs, (std::vector<double>{1e20, 2, 1, 0.5, 7}));
  EXPECT_EQ(rec.range, (std::vector<double>{0, 0, 2, 0, 0}));
  // Column-major, 0-based, entries of a column in row order.
  EXPECT_EQ(rec.colstart, (std::vector<int>{0, 3, 5, 7}));
  EXPECT_EQ(rec.colcount, (std::vector<int>{3, 2, 2}));
  EXPECT_EQ(rec.rowidx, (std::vector<int>{0, 1, 3, 1, 4, 2, 3}));
  EXPECT_EQ(rec.val, (std::vector<double>{1, 2, 4, 1, 6, 1, 5}));
  // The bounds as given too.
  EXPECT_EQ(rec.rowlo[1], 2);
  EXPECT_EQ(rec.rowup[4], 7);
  // The caller's arrays are unchanged.
  EXPECT_EQ(vec(p.start, 6), (std::vector<int>{1, 2, 4, 5, 7, 8}));
  EXPECT_EQ(vec(p.col, 7), (std::vector<int>{1, 2, 1, 3, 1, 3, 2}));
}

TEST_F(LpConversionTest, AddedRowsAndTheirRanges) {
  Arr<double> lo = arr<double>({1, -kInf, 0}), up = arr<double>({4, 2, 0});
  Arr<double> val = arr<double>({1, 1, 1, 1});
  Arr<int> start = arr<int>({1, 3, 4, 5}), col = arr<int>({1, 3, 2, 3});
  lpaddrows(0, 3, 4, lo, up, val, start, col);
  EXPECT_EQ(std::string(rec.sense.begin(), rec.sense.end()), "RLE");
  EXPECT_EQ(rec.rowstart, (std::vector<int>{0, 2, 3, 4}));
  EXPECT_EQ(rec.cols, (std::vector<int>{0, 2, 1, 2}));
  EXPECT_EQ(rec.rangedpos, (std::vector<int>{0}));
  EXPECT_EQ(rec.rangedval, (std::vector<double>{3}));
  EXPECT_EQ(vec(start, 4), (std::vector<int>{1, 3, 4, 5}));
  EXPECT_EQ(vec(col, 4), (std::vector<int>{1, 3, 2, 3}));
}

TEST_F(LpConversionTest, SingleRowChangeThresholds) {
  struct Case {
    double lo, up;
    char sense;
    double rhs, range;
  };
  // lo below -infinity/10 makes an 'L' row; up above infinity/10 then frees it.
  const std::vector<Case> cases = {
      {-2e50, 5, 'L', 5, 0},     {-2e50, 2e50, 'L', 1e20, 0}, {1, 0.6e51, 'G', 1, 0},
      {1, 2e50, 'R', 1, 2e50 - 1}, {2, 2 + 1e-9, 'E', 2, 0},   {2, 3, 'R', 2, 1},
  };
  for (const Case& c : cases) {
    lpchgrows(0, 2, c.lo, c.up);
    EXPECT_EQ(rec.first, 1);
    EXPECT_EQ(rec.chgsense, c.sense) << c.lo << " " << c.up;
    EXPECT_EQ(rec.rhs[0], c.rhs) << c.lo << " " << c.up;
    EXPECT_EQ(rec.range[0], c.range) << c.lo << " " << c.up;
  }
}

TEST_F(LpConversionTest, DeletedRowsAndBoundCodes) {
  lpdelrows(0, 1, 2);
  EXPECT_EQ(rec.first, 0);
  EXPECT_EQ(rec.last, 1);
  EXPECT_EQ(rec.dellist, (std::vector<int>{0, 1}));
  lpchgbds(0, 3, arr<double>({0, 0, 0}), arr<double>({1, 1, 1}));
  EXPECT_EQ(rec.idx, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(rec.lcode, "LLL");
  EXPECT_EQ(rec.ucode, "UUU");
  lpsetctype(0, 3, arr<int>({0, 1, 2}));
  EXPECT_EQ(rec.ctype, "CBI");
}

TEST_F(LpConversionTest, SolveArguments) {
  Arr<double> x(3), rc(3), y(2);
  LpStatus st = -1;
  double obj = 0;
  int flag = 0;
  for (int alg : {0, 1, 2, 3, 4, 5}) {
    opt.lpalg = alg;
    lpsolvelp(1, x, rc, 7.5, st, obj, flag, y, 0.9e51);
    EXPECT_EQ(rec.alg, alg >= 1 && alg <= 4 ? alg : 2);
  }
  EXPECT_EQ(rec.lp, 1);
  EXPECT_EQ(rec.timelimit, 7.5);
  EXPECT_EQ(rec.cutoff, 0.9e51);  // CPLEX receives the cutoff as given

  // The MIP solve presets both values to infinity and passes the tolerances.
  double bb = 0, inc = 0;
  int ns = -1;
  opt.epsa = 1e-5;
  opt.epsr = 1e-3;
  lpmipopt(1, x, x, 9, st, bb, inc, 42, 10, 100, 0.01, 0.5, 1, ns);
  EXPECT_EQ(bb, 1e51);
  EXPECT_EQ(inc, 1e51);
  EXPECT_EQ(rec.epsa, 1e-5);
  EXPECT_EQ(rec.epsr, 1e-3);
  EXPECT_EQ(rec.relgap, 0.01);
  EXPECT_EQ(rec.nodecount, 10);
  EXPECT_EQ(rec.nodelimit, 100);
  EXPECT_EQ(rec.cutoff, 42);
  EXPECT_EQ(rec.firstsol, 1);
}

// An unbounded result of a backend and what it offers to mend one. The LP:
// x >= 0, 0 <= y <= 10, x - y >= 1, min -x + y.
struct UnboundedReply {
  std::vector<double> x, d;
  bool shows = true;        // the backend can show its LP
  bool fresh = false;       // it offers a fresh ray: fx, fd
  std::vector<double> fx, fd;
  bool feasible = false;    // it offers a feasible point: px
  std::vector<double> px;
};
UnboundedReply reply;

LpBackend unboundedbackend() {
  LpBackend b = recorder();
  b.solvelp = [](int, int, double* x, double* d, double, int& status, double&, double, double,
                 int&, double*, double) {
    std::copy(reply.x.begin(), reply.x.end(), x);
    std::copy(reply.d.begin(), reply.d.end(), d);
    status = kLpUnbounded;
  };
  if (reply.shows) {
    b.getproblem = [](int, LpProblem& p) {
      const double inf = lpinfinity;
      p.n = 2;
      p.m = 1;
      p.obj = {-1, 1};
      p.collo = {0, 0};
      p.colup = {inf, 10};
      p.rowlo = {1};
      p.rowup = {inf};
      p.colstart = {0, 1, 2};
      p.rowidx = {0, 0};
      p.val = {1, -1};
      return true;
    };
  }
  if (reply.fresh) {
    b.freshray = [](int, double, double, double* x, double* d) {
      std::copy(reply.fx.begin(), reply.fx.end(), x);
      std::copy(reply.fd.begin(), reply.fd.end(), d);
      return true;
    };
  }
  if (reply.feasible) {
    b.feasiblepoint = [](int, double, double, double* x) {
      std::copy(reply.px.begin(), reply.px.end(), x);
      return kLpOptimal;
    };
  }
  return b;
}

TEST_F(LpConversionTest, UnboundedResultsAreCheckedAndMended) {
  struct Case {
    const char* what;
    UnboundedReply reply;
    LpStatus status;
    std::vector<double> x, d;  // handed on (status 2)
  };
  auto given = [](std::vector<double> x, std::vector<double> d, bool shows = true) {
    UnboundedReply r;
    r.x = std::move(x);
    r.d = std::move(d);
    r.shows = shows;
    return r;
  };
  auto withfresh = [&given](std::vector<double> x, std::vector<double> d,
                            std::vector<double> fx, std::vector<double> fd) {
    UnboundedReply r = given(std::move(x), std::move(d));
    r.fresh = true;
    r.fx = std::move(fx);
    r.fd = std::move(fd);
    return r;
  };
  auto withpoint = [&given](std::vector<double> x, std::vector<double> d,
                            std::vector<double> px) {
    UnboundedReply r = given(std::move(x), std::move(d));
    r.feasible = true;
    r.px = std::move(px);
    return r;
  };
  const std::vector<Case> cases = {
      {"true ray and point pass as they are", given({1, 0}, {1, 0}), kLpUnbounded, {1, 0},
       {1, 0}},
      {"a point outside the row is replaced", withpoint({0, 0}, {1, 0}, {2, 1}), kLpUnbounded,
       {2, 1}, {1, 0}},
      {"a point that cannot be mended fails", given({0, 0}, {1, 0}), kLpFailed, {}, {}},
      {"a false ray is replaced by a fresh one", withfresh({1, 0}, {5, 1}, {3, 0}, {1, 0}),
       kLpUnbounded, {3, 0}, {1, 0}},
      {"a false ray without a fresh one fails", given({1, 0}, {5, 1}), kLpFailed, {}, {}},
      {"a fresh ray that is false too fails", withfresh({1, 0}, {5, 1}, {1, 0}, {0, 1}),
       kLpFailed, {}, {}},
      {"a backend that cannot show its LP is taken at its word", given({0, 0}, {5, 1}, false),
       kLpUnbounded, {0, 0}, {5, 1}},
  };
  rec.ncols = 2;
  rec.nrows = 1;
  for (const Case& c : cases) {
    reply = c.reply;
    registercplexbackend(unboundedbackend());
    Arr<double> x(2), rc(2), y(1);
    LpStatus st = -1;
    double obj = 0;
    int flag = 0;
    lpsolvelp(0, x, rc, 10, st, obj, flag, y, 1e51);
    EXPECT_EQ(st, c.status) << c.what;
    if (c.status != kLpUnbounded) continue;
    EXPECT_EQ(vec(x, 2), c.x) << c.what;
    EXPECT_EQ(vec(rc, 2), c.d) << c.what;
  }
}

TEST_F(LpConversionTest, MissingOperationCannotBeServed) {
  Arr<int> cs(3), rs(2);
  int flag = 0;
  testing::internal::CaptureStdout();
  lpgetbase(0, cs, rs, flag);  // the recorder has no basis query
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "this LP solver selection is not available\nchange lpsol option and resubmit\n");
  EXPECT_EQ(opt.maxtime, -9999);
}

}  // namespace
}  // namespace tov
