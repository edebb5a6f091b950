// The MIP solve of slot 1: on the COIN-OR backend from a copy of the LP in
// slot 0, and the arguments it hands a backend (a recording backend in the
// CPLEX place).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <CbcModel.hpp>
#include <OsiClpSolverInterface.hpp>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "lpmip/coin/coinlp.h"
#include "lpmip/lpfixture.h"
#include "lpmip/lplayer.h"
#include "lpmip/mipsolve.h"
#include "relax/cuts/mipstart.h"
#include "search/searchstate.h"

namespace tov {
namespace {

constexpr double kInf = 1e51;

// Slot 0 holds the LP relaxation (no column types); the variable kinds of
// the problem data say which columns are discrete.
void loadslot0(const std::vector<double>& c, const std::vector<double>& lo,
               const std::vector<double>& up, const std::vector<std::vector<double>>& a,
               const std::vector<double>& rlo, const std::vector<double>& rup,
               const std::vector<int>& kinds, int numint) {
  const int n = static_cast<int>(c.size());
  dims.n = n;
  dims.numint = numint;
  Arr<int>& vk = probdata().varkinds;
  vk.assign(n);
  for (int j = 1; j <= n; ++j) vk(j) = kinds[j - 1];
  testlp::loaddense(0, c, lo, up, a, rlo, rup);
}

// Copy slot 0 into slot 1 and set its box, as the MIP-based rounding does.
void copytoslot1(const std::vector<double>& lo, const std::vector<double>& up) {
  const int n = static_cast<int>(lo.size());
  Arr<double> l(n), u(n);
  for (int j = 1; j <= n; ++j) {
    l(j) = lo[j - 1];
    u(j) = up[j - 1];
  }
  lpfree(1);
  lpclone(0, 1);
  lpchgbds(1, n, l, u);
}

struct Result {
  LpStatus status = -7;
  double bestbound = 123, incumbent = 456;
  int nstored = -1;
  Arr<double> x;
};

Result run(int mode, int length, double cutoff = kInf, std::vector<double> startv = {}) {
  Result r;
  r.x.assign(dims.n);
  r.x.fill(-7);
  Arr<double> start(std::max(dims.numint, 1));
  for (std::size_t j = 0; j < startv.size(); ++j) start(static_cast<int>(j) + 1) = startv[j];
  solvemip(r.x, start, cutoff, r.status, r.bestbound, r.incumbent, mode, length, r.nstored);
  return r;
}

class MipSolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testlp::quietclpoptions();
    opt.miprelgap = opt.epsr;
    opt.mipabsgap = opt.epsa;
    searchstate = SearchState();
    mipsolvestate = MipSolveState();
    mipstartvalues.release();
    lpopen(2, 1);
  }
  void TearDown() override {
    lpclose();
    unregistercplexbackend();
    probdata().varkinds.release();
    dims = ProblemDims();
    searchstate = SearchState();
    opt = OptionBlock();
  }
};

// max 5 x1 + 4 x2 + 3 x3 over three <= rows, x integer in [0, 10]: x = (2, 0, 1), 13.
void smallmip() {
  loadslot0({-5, -4, -3}, {0, 0, 0}, {10, 10, 10}, {{2, 3, 1}, {4, 1, 2}, {3, 4, 2}},
            {-kInf, -kInf, -kInf}, {5, 11, 8}, {2, 2, 2}, 3);
}

TEST_F(MipSolveTest, SolvesTheCopyWithTheDiscreteColumns) {
  smallmip();
  copytoslot1({0, 0, 0}, {10, 10, 10});
  Result r = run(1, 3);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_NEAR(r.incumbent, -13, 1e-9);
  EXPECT_NEAR(r.x(1), 2, 1e-9);
  EXPECT_NEAR(r.x(2), 0, 1e-9);
  EXPECT_NEAR(r.x(3), 1, 1e-9);
  ASSERT_GE(r.nstored, 1);
  Arr<double> px(3);
  double pobj = 0;
  lpgetpoolsol(1, 1, px, pobj);
  EXPECT_NEAR(pobj, -13, 1e-9);
  // Slot 1 carries the column types, slot 0 stays the LP relaxation.
  EXPECT_TRUE(coinsolver(1)->isInteger(0));
  EXPECT_FALSE(coinsolver(0)->isInteger(0));
  EXPECT_GE(mipsolvestate.miptime, 0.0);
}

TEST_F(MipSolveTest, TheBoxOfTheCopyCounts) {
  smallmip();
  copytoslot1({0, 0, 0}, {1, 10, 10});  // x1 <= 1: x = (0, 0, 4), 12
  Result r = run(1, 3);
  ASSERT_EQ(r.status, kLpOptimal);
  EXPECT_NEAR(r.incumbent, -12, 1e-9);
  EXPECT_NEAR(r.x(3), 4, 1e-9);
}

TEST_F(MipSolveTest, InfeasibleAndCutOff) {
  smallmip();
  copytoslot1({0, 0, 0}, {10, 10, 10});
  Result r = run(1, 3, -20);  // nothing beats -20
  EXPECT_EQ(r.status, kLpInfeasible);
  EXPECT_EQ(r.nstored, 0);
  EXPECT_EQ(r.x(1), -7);
  EXPECT_EQ(r.incumbent, kInf);
}

// A MIP whose relaxation has a column unbounded below: an infeasible verdict
// stands only where it is proven, since the driver reports an objective
// that falls without end along such a column as infeasibility.
struct UnboundedColumnCase {
  const char* name;
  std::vector<double> c, lo, up;
  std::vector<std::vector<double>> a;
  std::vector<double> rlo, rup;
  bool infeasible;  // the MIP has no point
};
void PrintTo(const UnboundedColumnCase& c, std::ostream* os) { *os << c.name; }

class MipUnboundedColumn : public MipSolveTest,
                           public ::testing::WithParamInterface<UnboundedColumnCase> {};

TEST_P(MipUnboundedColumn, InfeasibleOnlyWhenProven) {
  const UnboundedColumnCase& c = GetParam();
  loadslot0(c.c, c.lo, c.up, c.a, c.rlo, c.rup, {2, 0}, 1);
  copytoslot1(c.lo, c.up);
  const Result r = run(1, 2, -1);  // cutoff -1: the search's incumbent
  if (c.infeasible) {
    EXPECT_EQ(r.status, kLpInfeasible);
  } else {
    EXPECT_NE(r.status, kLpInfeasible);
    EXPECT_NE(r.status, kLpOptimal);
  }
}

// Columns k (integer in [-5, 5]) and t (no lower bound, at most 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, MipUnboundedColumn,
    ::testing::Values(
        // min t: t is in no row, the MIP is unbounded.
        UnboundedColumnCase{"FreeInNoRow", {0, 1}, {-5, -kInf}, {5, 0}, {{1, 0}},
                            {-kInf}, {3}, false},
        // min t with the row -10 k <= 25 (the driver calls this one infeasible).
        UnboundedColumnCase{"FreeBesideBoundingRow", {0, 1}, {-5, -kInf}, {5, 0},
                            {{-10, 0}}, {-kInf}, {25}, false},
        // 2 k = 1 has no integer point, t >= k bounds the relaxation.
        UnboundedColumnCase{"BoundedRelaxation", {0, 1}, {-5, -kInf}, {5, 0},
                            {{2, 0}, {-1, 1}}, {1, 0}, {1, kInf}, true},
        // k >= 6 leaves the box: the relaxation has no point at all.
        UnboundedColumnCase{"EmptyRelaxation", {0, 1}, {-5, -kInf}, {5, 0}, {{1, 0}},
                            {6}, {kInf}, true}),
    [](const ::testing::TestParamInfo<UnboundedColumnCase>& i) { return i.param.name; });

TEST_F(MipSolveTest, NodeLimitWithoutSolutionGivesNoSolution) {
  // 2 x1 + ... + 2 x30 = 31 over binaries, root only.
  std::vector<double> c(30), lo(30, 0), up(30, 1);
  for (int j = 0; j < 30; ++j) c[j] = -(j % 3 + 1);
  loadslot0(c, lo, up, {std::vector<double>(30, 2)}, {31}, {31}, std::vector<int>(30, 1), 30);
  copytoslot1(lo, up);
  opt.mipmaxnodes = 0;
  Result r = run(1, 30);
  EXPECT_EQ(r.status, kLpFailed);
  EXPECT_EQ(r.nstored, 0);
  EXPECT_EQ(r.x(1), -7);
}

TEST_F(MipSolveTest, NoTimeLeftMeansNoSolve) {
  smallmip();
  copytoslot1({0, 0, 0}, {10, 10, 10});
  opt.maxtime = -1;
  Result r = run(1, 3);
  EXPECT_EQ(r.status, kLpFailed);
  EXPECT_EQ(coinmodel(1), nullptr);
  EXPECT_EQ(r.x(1), -7);
  EXPECT_EQ(r.bestbound, 123);
  EXPECT_EQ(r.nstored, -1);
}

TEST_F(MipSolveTest, FirstSolutionFlagClearsForGood) {
  smallmip();
  copytoslot1({0, 0, 0}, {10, 10, 10});
  run(1, 3);
  EXPECT_EQ(mipsolvestate.firstsolution, 1);
  searchstate.solutions = 1;
  run(1, 3);
  EXPECT_EQ(mipsolvestate.firstsolution, 0);
  searchstate.solutions = 0;
  run(1, 3);
  EXPECT_EQ(mipsolvestate.firstsolution, 0);
}

// ---- Arguments handed to a backend

struct Call {
  int n = 0, effort = -1;
  std::vector<double> values;
};
struct Seen {
  std::vector<Call> starts;
  std::string ctype;
  std::vector<double> start;
  double timelimit = 0, cutoff = 0, relgap = 0, absgap = 0;
  int nodecount = 0, nodelimit = 0, firstsol = -1, mipopts = 0;
};
Seen seen;

LpBackend recorder() {
  LpBackend b;
  b.open = [](int, int) {};
  b.close = [] {};
  b.numcols = [](int) { return 5; };
  b.numrows = [](int) { return 1; };
  b.setctype = [](int, int n, const char* t, const int*) { seen.ctype.assign(t, t + n); };
  b.mipstart = [](int, int n, const int*, const double* v, int effort) {
    seen.starts.push_back({n, effort, std::vector<double>(v, v + n)});
  };
  b.mipopt = [](int lp, const double* start, double*, int, double tl, int& status, double&,
                double&, double, double, double, double, double relgap, double absgap,
                int nodecount, int nodelimit, double cutoff, int firstsol, int& nstored) {
    ++seen.mipopts;
    seen.start.assign(start, start + 5);
    seen.timelimit = tl;
    seen.relgap = relgap;
    seen.absgap = absgap;
    seen.nodecount = nodecount;
    seen.nodelimit = nodelimit;
    seen.cutoff = cutoff;
    seen.firstsol = firstsol;
    status = lp == 1 ? 0 : 19;
    nstored = 0;
  };
  return b;
}

class MipArgumentsTest : public MipSolveTest {
 protected:
  void SetUp() override {
    MipSolveTest::SetUp();
    lpclose();
    seen = Seen();
    opt.lpsol = 3;
    registercplexbackend(recorder());
    lpopen(2, 1);
    dims.n = 5;
    dims.numint = 3;
    probdata().varkinds.assign(5);
    for (int j = 1; j <= 5; ++j) probdata().varkinds(j) = j == 1 ? 1 : j <= 3 ? 2 : 0;
    mipstartvalues.assign(3);
    mipstartvalues(1) = 4;
    mipstartvalues(2) = 5;
    mipstartvalues(3) = 6;
  }
};

TEST_F(MipArgumentsTest, StartsTypesAndLimits) {
  opt.mipmaxnodes = 777;
  opt.mipminnodes = 11;
  opt.miprelgap = 0.02;
  opt.mipabsgap = 0.3;
  Result r = run(1, 5, 99, {1.5, 2.5, 3.5});
  EXPECT_EQ(r.status, kLpOptimal);
  EXPECT_EQ(seen.ctype, "BIICC");
  ASSERT_EQ(seen.starts.size(), 2u);
  EXPECT_EQ(seen.starts[0].effort, 2);
  EXPECT_EQ(seen.starts[0].values, (std::vector<double>{1.5, 2.5, 3.5}));
  EXPECT_EQ(seen.starts[1].effort, 0);
  EXPECT_EQ(seen.starts[1].values, (std::vector<double>{4, 5, 6}));
  EXPECT_EQ(seen.start, (std::vector<double>{4, 5, 6, 0, 0}));
  EXPECT_EQ(seen.nodecount, 777);
  EXPECT_EQ(seen.nodelimit, 777);
  EXPECT_EQ(seen.relgap, 0.02);
  EXPECT_EQ(seen.absgap, 0.3);
  EXPECT_EQ(seen.cutoff, 99);
  EXPECT_EQ(seen.firstsol, 1);
  EXPECT_GT(seen.timelimit, 0);
  EXPECT_LE(seen.timelimit, opt.maxtime);
  // The layer preset both values to infinity; the recorder set none.
  EXPECT_EQ(r.bestbound, kInf);
  EXPECT_EQ(r.incumbent, kInf);

  run(0, 5);
  EXPECT_EQ(seen.nodecount, 11);
  EXPECT_EQ(seen.nodelimit, 777);
}

TEST_F(MipArgumentsTest, TheWholeRemainingTimeIsGiven) {
  opt.maxtime = opt.maxtime - timeleft() + 0.5;  // about 0.5 s of the run left
  run(1, 5);
  EXPECT_LE(seen.timelimit, 0.5 + 1e-3);
  EXPECT_GT(seen.timelimit, 0);
}

}  // namespace
}  // namespace tov
