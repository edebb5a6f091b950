// Pseudo-costs and strong branching: the integer helpers, the choice by
// pseudo-cost score, and strong branching on small MILPs handed over through
// setupproblem and solved by Clp. Where the branch values must be chosen by
// the test, a COIN backend whose strong branching is replaced by a recorder
// serves under lpsol 3.
#include "search/pseudocost.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ClpEventHandler.hpp>
#include <ClpSimplex.hpp>
#include <OsiClpSolverInterface.hpp>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/setupfixture.h"
#include "foundation/problem.h"
#include "foundation/timesfile.h"
#include "lpmip/coin/coinhandlers.h"
#include "lpmip/coin/coinlp.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "search/searchstate.h"

namespace tov {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
using SparseRow = std::vector<std::pair<int, double>>;

using setupfixture::arr;

// A MILP min c'x over rows lo <= a x <= up and the box xlo..xup, variables
// 1..numint integer, handed over as the front end would (no terms).
struct Milp {
  int n = 0, numint = 0;
  std::vector<SparseRow> rows;
  std::vector<double> rl, ru, c, xlo, xup;

  // Arrays of the hand-over (no terms: those kinds stay empty); they must
  // outlive setupproblem only.
  setupfixture::HandoverArrays h;

  void handover() {
    const int m = static_cast<int>(rows.size());
    std::vector<double> val, lo(rl), up(ru);
    std::vector<int> col, start{1};
    for (const SparseRow& r : rows) {
      for (const auto& [j, v] : r) {
        col.push_back(j);
        val.push_back(v);
      }
      start.push_back(static_cast<int>(col.size()) + 1);
    }
    for (int j = 1; j <= n; ++j) {  // objective row last
      col.push_back(j);
      val.push_back(c[j - 1]);
    }
    start.push_back(static_cast<int>(col.size()) + 1);
    lo.push_back(0);
    up.push_back(0);
    h.linval = arr(val);
    h.lincol = arr(col);
    h.linstart = arr(start);
    h.linlo = arr(lo);
    h.linup = arr(up);
    h.linrowtype = arr(std::vector<int>(m + 1, 0));
    h.rowlo = arr(rl);
    h.rowup = arr(ru);
    std::vector<double> sv;
    std::vector<int> seq, seqstart;
    for (int j = 1; j <= n; ++j) {
      sv.push_back(1);
      seq.push_back(j);
      seqstart.push_back(j);
    }
    seqstart.push_back(n + 1);
    h.stackval = arr(sv);
    h.stackrow = arr(seq);
    h.stackstart = arr(seqstart);
    h.rowconst = arr(std::vector<double>(n, 0));
    h.varorder = h.varposition = arr(seq);
    std::vector<int> rseq;
    for (int i = 1; i <= m; ++i) rseq.push_back(i);
    h.roworder = h.rowposition = arr(rseq);
    h.objcoef = arr(c);
    h.priority = arr(std::vector<double>(n, 1));
    std::vector<int> codes(n, 0), kinds(n, 0);
    for (int j = 1; j <= numint; ++j) {
      codes[j - 1] = -29;
      kinds[j - 1] = (xlo[j - 1] >= -0.99 && xup[j - 1] <= 1.99) ? 1 : 2;
    }
    h.termcodes = arr(codes);
    h.varkinds = arr(kinds);
    h.auxdefrow = arr(std::vector<int>(n, 0));
    h.xlo = arr(xlo);
    h.xup = arr(xup);
    h.n = h.norig = n;
    h.morig = m;
    h.numint = numint;
    SetupArgs a = h.pointers();
    a.mlin = m + 1;
    a.mref = 4 * (m + 1);
    a.mstack = n;
    a.nstack = n;
    a.nestack = n;
    a.ne = static_cast<int>(val.size()) - n;
    a.nelin = static_cast<int>(val.size());
    a.neref = 4 * static_cast<int>(val.size());
    setupproblem(a);
  }

  // Hands the problem over and builds the relaxation LP.
  void build() {
    handover();
    ASSERT_EQ(h.solstatus, kStatusHandedOver);
    const ProblemData& p = probdata();
    ASSERT_FALSE(relaxlpinit(dims.n, p.alin, p.ialin, p.jalin, dims.mlin, p.lrlin, p.urlin,
                             h.xlo, h.xup));
  }
};

// max 5 x1 + 4 x2, 6 x1 + 4 x2 <= 24, x1 + 2 x2 <= 6, x integer in [0, 10]:
// the LP optimum is (3, 1.5) with value -21; branching x2 down gives
// -20 2/3 at (10/3, 1), up gives -18 at (2, 2).
Milp textbook() {
  Milp p;
  p.n = 2;
  p.numint = 2;
  p.rows = {{{1, 6}, {2, 4}}, {{1, 1}, {2, 2}}};
  p.rl = {-1e51, -1e51};
  p.ru = {24, 6};
  p.c = {-5, -4};
  p.xlo = {0, 0};
  p.xup = {10, 10};
  return p;
}

// min -sum x over integers x_i in [0, 10], row i: x_i <= c_i: the LP
// optimum is c.
Milp capped(const std::vector<double>& c) {
  Milp p;
  p.n = static_cast<int>(c.size());
  p.numint = p.n;
  for (int i = 1; i <= p.n; ++i) {
    p.rows.push_back({{i, 1}});
    p.rl.push_back(-1e51);
    p.ru.push_back(c[i - 1]);
    p.c.push_back(-1);
    p.xlo.push_back(0);
    p.xup.push_back(10);
  }
  return p;
}

// k integers at 0.5 + (i mod 5).
Milp halves(int k) {
  std::vector<double> c;
  for (int i = 1; i <= k; ++i) c.push_back(0.5 + i % 5);
  return capped(c);
}

// ---- A recorder in place of the backend's strong branching (lpsol 3).
struct Recorder {
  std::vector<int> cols;  // 1-based, in call order
  std::vector<int> itlims;
  // Branch values: z plus gain per unit of the rounding distance.
  std::vector<double> downgain, upgain;  // per column, 1-based (entry 0 unused)
  std::map<int, double> downvalue, upvalue;  // per column: a value given as is
  int expireafter = 0;  // > 0: the run's time is up after this many calls
};
Recorder rec;

void recordingstrongbranch(int lp, int k, int itlim, const int* cols, double* down, double* up,
                           const double* vals) {
  const double z = coinsolver(lp)->getObjValue();
  for (int i = 0; i < k; ++i) {
    const int j = cols[i] + 1;
    rec.cols.push_back(j);
    rec.itlims.push_back(itlim);
    const double dg = j < static_cast<int>(rec.downgain.size()) ? rec.downgain[j] : 0;
    const double ug = j < static_cast<int>(rec.upgain.size()) ? rec.upgain[j] : 0;
    down[i] = z + dg * (vals[i] - std::floor(vals[i]));
    up[i] = z + ug * (std::ceil(vals[i]) - vals[i]);
    if (rec.downvalue.count(j) != 0) down[i] = rec.downvalue[j];
    if (rec.upvalue.count(j) != 0) up[i] = rec.upvalue[j];
  }
  if (rec.expireafter > 0 && static_cast<int>(rec.cols.size()) >= rec.expireafter)
    opt.maxtime = -1;
}

class PseudoCostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filenames.optname = ::testing::TempDir() + "tovak_pcost_none_" + std::to_string(getpid());
    opt = OptionBlock();
    dims = ProblemDims();
    searchstate = SearchState();
    freeprobdata();
    relaxlp() = RelaxLpModule();
    pcostfree();
    rec = Recorder();
    LpBackend b = coinbackend();
    b.strongbranch = recordingstrongbranch;
    registercplexbackend(b);
  }
  void TearDown() override {
    pcostfree();
    lpclose();
    unregistercplexbackend();
    freeprobdata();
  }
  // Setup options after setupproblem (which resets some words).
  void solveroptions(int lpsol) {
    opt.lpsol = lpsol;
    opt.maxtime = 1e9;
  }
  // One strong-branching call on the box of p.
  int strong(const Milp& p, double zcut, std::vector<double>* lo = nullptr,
             std::vector<double>* up = nullptr) {
    Arr<double> l = arr(p.xlo), u = arr(p.xup), marg(p.n, 0.0);
    const int r = pcoststrongbranch(l, u, marg, zcut);
    if (lo != nullptr) *lo = l.vec();
    if (up != nullptr) *up = u.vec();
    return r;
  }
};

// ---- Integer helpers and the score

TEST_F(PseudoCostTest, IntegerHelpers) {
  struct Case {
    double x, frac, floor, ceil;
  };
  const Case cases[] = {
      {2.5, 0.5, 2, 3},
      {3.0, 0.0, 3, 3},
      {2.9999995, 2.9999995 - 3, 3, 3},  // within 1e-6 of 3
      {3.0000005, 3.0000005 - 3, 3, 3},
      {-1.25, 0.75, -2, -1},
      {-2.0, 0.0, -2, -2},
      {3e12 + 0.5, 0.5, 3e12, 3e12 + 1},  // beyond the 32-bit range
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(fractol(c.x), c.frac, 1e-15) << c.x;
    EXPECT_EQ(floortol(c.x), c.floor) << c.x;
    EXPECT_EQ(ceiltol(c.x), c.ceil) << c.x;
  }
  // Decreasing keys; equal keys keep their order.
  Arr<double> keys = arr<double>({3, 5, 3, 7, 5, 1});
  Arr<int> idx = arr<int>({1, 2, 3, 4, 5, 6});
  insortreal(keys, idx, 6);
  EXPECT_EQ(idx.vec(), (std::vector<int>{4, 2, 5, 1, 3, 6}));
  idx = arr<int>({6, 3, 1});
  insortreal(keys, idx, 3);
  EXPECT_EQ(idx.vec(), (std::vector<int>{3, 1, 6}));

  EXPECT_NEAR(pcostscore(2, 10), 0.83 * 2 + 0.17 * 10, 1e-7);
  EXPECT_EQ(pcostscore(10, 2), pcostscore(2, 10));
  EXPECT_EQ(pcoststate().pcostmu, double(0.17f));
}

// ---- Strong branching through Clp

TEST_F(PseudoCostTest, StrongBranchingLearnsPseudoCosts) {
  Milp p = textbook();
  p.build();
  solveroptions(8);
  std::vector<double> lo, up;
  EXPECT_EQ(strong(p, 1e51, &lo, &up), 0);
  const PseudoCostState& s = pcoststate();
  ASSERT_TRUE(s.pcostinit);
  // Only x2 is fractional.
  EXPECT_EQ(s.pcostupcount(1) + s.pcostdowncount(1), 0);
  EXPECT_EQ(s.pcostupcount(2), 1);
  EXPECT_EQ(s.pcostdowncount(2), 1);
  EXPECT_NEAR(s.pcostup(2), (-18 + 21) / 0.5, 1e-7);
  EXPECT_NEAR(s.pcostdown(2), (-(20 + 2.0 / 3) + 21) / 0.5, 1e-7);
  EXPECT_EQ(s.pcostuptotal, 1);
  EXPECT_EQ(s.pcostdowntotal, 1);
  EXPECT_NEAR(s.pcostupsum, 6, 1e-7);
  EXPECT_EQ(lo, p.xlo);
  EXPECT_EQ(up, p.xup);
  // x1 was never observed; before its use it takes the mean of each side.
  EXPECT_EQ(s.pcostup(1), 1.0);
  Arr<double> point = arr<double>({2.5, 1}), l = arr(p.xlo), u = arr(p.xup);
  int brvar = 0;
  ASSERT_TRUE(pcostchoose(point, l, u, brvar));
  EXPECT_EQ(brvar, 1);
  EXPECT_NEAR(s.pcostup(1), 6, 1e-7);
  EXPECT_NEAR(s.pcostdown(1), 2.0 / 3, 1e-7);
  // A second call learns nothing new about x1 and adds to x2.
  EXPECT_EQ(strong(p, 1e51), 0);
  EXPECT_EQ(s.pcostupcount(2), 2);
  EXPECT_NEAR(s.pcostup(2), 6, 1e-7);
  EXPECT_NEAR(s.pcostupsum, 12, 1e-7);
}

TEST_F(PseudoCostTest, BranchAboveTheCutoffTightensTheBound) {
  Milp p = textbook();
  p.build();
  solveroptions(8);
  std::vector<double> lo, up;
  // The up branch (-18) cannot beat -19: x2 <= 1.
  EXPECT_EQ(strong(p, -19, &lo, &up), 2);
  EXPECT_EQ(up[1], 1);
  EXPECT_EQ(lo[1], 0);
  EXPECT_EQ(up[0], 10);
  const PseudoCostState& s = pcoststate();
  EXPECT_EQ(s.pcostupcount(2), 0);  // no observation from a cut-off side
  EXPECT_EQ(s.pcostuptotal, 0);
  EXPECT_EQ(s.pcostdowncount(2), 1);
  // Reduced costs of the node's LP were handed back.
  Arr<double> l = arr(p.xlo), u = arr(p.xup), marg(2, kNaN);
  pcoststrongbranch(l, u, marg, -19);
  EXPECT_FALSE(std::isnan(marg(1)));
  EXPECT_FALSE(std::isnan(marg(2)));
}

// A simplex event handler that stops every solve over a box in which column
// col no longer spans [lo, up]: the branch solves of strong branching end
// neither optimal nor at a limit nor infeasible, while the node's LP solves.
class BranchStopper : public ClpEventHandler {
 public:
  BranchStopper(int col, double lo, double up) : col_(col), lo_(lo), up_(up) {}
  int event(Event e) override {
    if (e != endOfIteration && e != endOfFactorization) return -1;
    const bool branch = model_->columnLower()[col_] != lo_ || model_->columnUpper()[col_] != up_;
    if (branch) ++stops;
    return branch ? 5 : -1;
  }
  ClpEventHandler* clone() const override { return new BranchStopper(*this); }
  static inline int stops = 0;

 private:
  int col_;
  double lo_, up_;
};

TEST_F(PseudoCostTest, FailedBranchSolvesMoveNoBoundAndTeachNothing) {
  Milp p = textbook();
  p.build();
  solveroptions(8);
  BranchStopper stopper(1, 0, 10);  // x2, 0-based
  coinsolver(0)->getModelPtr()->passInEventHandler(&stopper);
  BranchStopper::stops = 0;
  // Every side would be cut off by a value, but no side has one.
  for (double zcut : {-1e50, 1e51}) {
    std::vector<double> lo, up;
    EXPECT_EQ(strong(p, zcut, &lo, &up), 0) << zcut;
    EXPECT_EQ(lo, p.xlo) << zcut;
    EXPECT_EQ(up, p.xup) << zcut;
  }
  EXPECT_GT(BranchStopper::stops, 0);
  const PseudoCostState& s = pcoststate();
  EXPECT_EQ(s.pcostuptotal + s.pcostdowntotal, 0);
  EXPECT_EQ(s.pcostup(2), 1.0);
  EXPECT_EQ(s.pcostdown(2), 1.0);
}

// A hot-started solve that calls a feasible branch infeasible moves no bound
// unless the checked solve of that branch proves it: here that solve fails
// (stopped by the handler), and a failed solve proves nothing.
TEST_F(PseudoCostTest, BranchCalledInfeasibleMovesNoBoundWithoutProof) {
  Milp p = textbook();
  p.build();
  solveroptions(3);
  rec.upvalue[2] = rec.downvalue[2] = 1e75;
  BranchStopper stopper(1, 0, 10);  // x2, 0-based
  coinsolver(0)->getModelPtr()->passInEventHandler(&stopper);
  BranchStopper::stops = 0;
  std::vector<double> lo, up;
  EXPECT_EQ(strong(p, 1e51, &lo, &up), 0);
  EXPECT_EQ(rec.cols, (std::vector<int>{2}));
  EXPECT_GT(BranchStopper::stops, 0);
  EXPECT_EQ(lo, p.xlo);
  EXPECT_EQ(up, p.xup);
  // With the checked solves running, the up side is no better than -18 and
  // cuts at -19; the down side (-20 2/3) is not cut.
  LpClockHandler clock;
  coinsolver(0)->getModelPtr()->passInEventHandler(&clock);
  rec = Recorder();
  rec.upvalue[2] = rec.downvalue[2] = 1e75;
  EXPECT_EQ(strong(p, -19, &lo, &up), 2);
  EXPECT_EQ(up[1], 1);
  EXPECT_EQ(lo[1], 0);
}

TEST_F(PseudoCostTest, BothBranchesInfeasibleEmptyTheBox) {
  Milp p;
  p.n = 2;
  p.numint = 1;
  p.rows = {{{1, 1}, {2, 1}}};  // x1 + x2 = 1.5 with x2 fixed at 0
  p.rl = {1.5};
  p.ru = {1.5};
  p.c = {1, 1};
  p.xlo = {0, 0};
  p.xup = {10, 0};
  p.build();
  solveroptions(8);
  std::vector<double> lo, up;
  EXPECT_EQ(strong(p, 1e51, &lo, &up), 2);
  EXPECT_EQ(up[0], 1);
  EXPECT_EQ(lo[0], 2);
  EXPECT_EQ(pcoststate().pcostuptotal + pcoststate().pcostdowntotal, 0);
}

TEST_F(PseudoCostTest, NothingToBranchOn) {
  // Integral LP optimum (3, 1) of min -2 x1 - x2, x1 + x2 <= 4, x in [0, 3].
  Milp p;
  p.n = 2;
  p.numint = 2;
  p.rows = {{{1, 1}, {2, 1}}};
  p.rl = {-1e51};
  p.ru = {4};
  p.c = {-2, -1};
  p.xlo = {0, 0};
  p.xup = {3, 3};
  p.build();
  solveroptions(8);
  EXPECT_EQ(strong(p, 1e51), 0);
  EXPECT_EQ(pcoststate().pcostuptotal, 0);
  // No discrete variable at all.
  lpclose();
  freeprobdata();
  relaxlp() = RelaxLpModule();
  pcostfree();
  Milp c = textbook();
  c.numint = 0;
  c.build();
  solveroptions(8);
  Arr<double> l = arr(c.xlo), u = arr(c.xup), marg(2, kNaN);
  EXPECT_EQ(pcoststrongbranch(l, u, marg, 1e51), 0);
  EXPECT_FALSE(std::isnan(marg(1)));
}

TEST_F(PseudoCostTest, NoVerifiedLpNoStrongBranching) {
  Milp p = textbook();
  p.build();
  solveroptions(8);
  opt.safelp = 0;  // the value is not checked: no strong branching
  EXPECT_EQ(strong(p, -19), 0);
  EXPECT_EQ(pcoststate().pcostdowntotal, 0);
  // An infeasible node.
  opt.safelp = -1;
  Arr<double> l = arr<double>({0, 0}), u = arr<double>({10, 10}), marg(2, 0.0);
  l(1) = 5;  // 6 x1 <= 24 fails
  l(2) = 2;
  EXPECT_EQ(pcoststrongbranch(l, u, marg, -19), 0);
  EXPECT_EQ(pcoststate().pcostdowntotal, 0);
  // No time left: no LP solve.
  opt.maxtime = -9999;
  EXPECT_EQ(strong(p, -19), 0);
  EXPECT_EQ(pcoststate().pcostdowntotal, 0);
}

TEST_F(PseudoCostTest, WithoutRelaxationLpNothingHappens) {
  Milp p = textbook();
  p.handover();
  solveroptions(8);
  std::vector<double> lo, up;
  EXPECT_EQ(strong(p, -1e51, &lo, &up), 0);
  EXPECT_EQ(lo, p.xlo);
  EXPECT_EQ(up, p.xup);
  EXPECT_NE(opt.maxtime, -9999);  // the LP layer was not asked
}

// ---- Strong-branching order, reliability and limits (recorded)

TEST_F(PseudoCostTest, LookaheadStopsAfterFifteenCandidatesWithoutImprovement) {
  Milp p = halves(20);
  p.build();
  solveroptions(3);
  EXPECT_EQ(strong(p, 1e51), 0);
  // Equal priorities: increasing index; all scores 0.
  std::vector<int> want;
  for (int j = 1; j <= 15; ++j) want.push_back(j);
  EXPECT_EQ(rec.cols, want);
  // An improvement at the first candidate: 15 more after it.
  pcostfree();
  rec = Recorder();
  rec.downgain.assign(21, 0);
  rec.upgain.assign(21, 0);
  rec.downgain[1] = rec.upgain[1] = 2;
  EXPECT_EQ(strong(p, 1e51), 0);
  EXPECT_EQ(rec.cols.size(), 16u);
}

TEST_F(PseudoCostTest, CandidatesByPriorityUntilReliable) {
  Milp p = capped({1.2, 2.5, 3.9, 4.4, 0.3, 1.6});
  p.build();
  solveroptions(3);
  rec.downgain = {0, 2, 2, 2, 2, 2, 2};
  rec.upgain = {0, 4, 4, 4, 4, 4, 4};
  EXPECT_EQ(strong(p, 1e51), 0);
  PseudoCostState& s = pcoststate();
  for (int j = 1; j <= 6; ++j) {
    EXPECT_NEAR(s.pcostdown(j), 2, 1e-9);
    EXPECT_NEAR(s.pcostup(j), 4, 1e-9);
  }
  // The mean of the observations so far, and their sums.
  rec = Recorder();
  rec.downgain = {0, 6, 6, 6, 6, 6, 6};
  rec.upgain = {0, 4, 4, 4, 4, 4, 4};
  EXPECT_EQ(strong(p, 1e51), 0);
  EXPECT_NEAR(s.pcostdown(3), 4, 1e-9);
  EXPECT_EQ(s.pcostdowncount(3), 2);
  EXPECT_EQ(s.pcostdowntotal, 12);
  EXPECT_NEAR(s.pcostdownsum, 6 * 2 + 6 * 4, 1e-9);

  // Priority down * f + (1 - f) * up: j * f here (0.2, -, 2.7, 1.6, 1.5,
  // 3.6); variable 2 is reliable on both sides, variable 5 on one side only.
  for (int j = 1; j <= 6; ++j) {
    s.pcostdown(j) = j;
    s.pcostup(j) = 0;
  }
  s.pcostupcount(2) = s.pcostdowncount(2) = 8;
  s.pcostupcount(5) = 8;
  s.pcostdowncount(5) = 7;
  rec = Recorder();
  EXPECT_EQ(strong(p, 1e51), 0);
  EXPECT_EQ(rec.cols, (std::vector<int>{6, 3, 4, 5, 1}));
}

TEST_F(PseudoCostTest, IterationLimitOfEachBranch) {
  Milp p = halves(2);
  p.build();
  solveroptions(3);
  struct Case {
    double meaniter;
    int want;
  };
  for (const Case& c : {Case{123.7, 246}, Case{10, 100}, Case{50, 100}, Case{50.5, 100}}) {
    // Many earlier solves: this one moves the mean by less than 1e-4.
    lpstats().lpsolves = 1000000;
    lpstats().meaniter = c.meaniter;
    rec = Recorder();
    strong(p, 1e51);
    ASSERT_FALSE(rec.itlims.empty());
    EXPECT_EQ(rec.itlims.front(), c.want) << c.meaniter;
  }
}

// The iterations of the branch solves are charged at their limits against
// the run's allowance: each candidate's limit is cut to half of what is
// left, and the loop ends once less than a useful solve is left.
TEST_F(PseudoCostTest, AllowanceBoundsTheBranchSolves) {
  Milp p = halves(10);
  p.build();
  solveroptions(3);
  lpstats().lpsolves = 1000000;
  lpstats().meaniter = 100.5;  // limit 200 a side
  // The node's LP solve adds its few iterations k to the allowance; 1300 + k
  // are left: three candidates at 200 a side, one at (100 + k) / 2, then none.
  const double before = lpstats().lpsolves * lpstats().meaniter;
  strong(p, 1e51);  // allocates the state
  PseudoCostState& s = pcoststate();
  const int k = static_cast<int>(std::lround(lpstats().lpsolves * lpstats().meaniter - before));
  ASSERT_EQ(std::floor(lpstats().meaniter), 100);
  ASSERT_GE(k, 0);
  ASSERT_LT(k, 60);
  for (int pass = 0; pass < 2; ++pass) {
    s.sbcharged = strongbranchallowance(lpstats().lpsolves * lpstats().meaniter) - 1300;
    rec = Recorder();
    strong(p, 1e51);
    SCOPED_TRACE(pass);
    ASSERT_EQ(rec.itlims.size(), 4u);
    EXPECT_EQ(rec.itlims[0], 200);
    EXPECT_EQ(rec.itlims[2], 200);
    EXPECT_GE(rec.itlims[3], 50);
    EXPECT_LE(rec.itlims[3], 80);
  }
  // Spent: no branch solve at all.
  rec = Recorder();
  s.sbcharged = 1e12;
  strong(p, 1e51);
  EXPECT_TRUE(rec.cols.empty());
}

// The run's time limit stops the candidate loop: the candidates scored before
// keep their observations, the one the clock cut short has none.
TEST_F(PseudoCostTest, TimeLimitStopsTheCandidateLoop) {
  Milp p = halves(10);
  p.build();
  solveroptions(3);
  rec.downgain.assign(11, 2);
  rec.upgain.assign(11, 2);
  rec.expireafter = 3;
  strong(p, 1e51);
  EXPECT_EQ(rec.cols, (std::vector<int>{1, 2, 3}));
  const PseudoCostState& s = pcoststate();
  EXPECT_EQ(s.pcostuptotal, 2);
  EXPECT_EQ(s.pcostdowntotal, 2);
  EXPECT_EQ(s.pcostupcount(3), 0);
  // With the time up no branch solve runs.
  rec = Recorder();
  strong(p, 1e51);
  EXPECT_TRUE(rec.cols.empty());
}

TEST_F(PseudoCostTest, StateThatCannotBeAllocated) {
  dims.n = 2;
  dims.numint = -1;  // a size the arrays refuse
  Arr<double> l(2, 0.0), u(2, 1.0), marg(2, 0.0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(pcoststrongbranch(l, u, marg, 1e51), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Not enough memory to allocate miprel structures\n");
  EXPECT_FALSE(pcoststate().pcostinit);
  EXPECT_FALSE(pcoststate().pcostup.allocated());
}

// ---- The choice by pseudo-costs

TEST_F(PseudoCostTest, ChoiceByScore) {
  dims.n = 4;
  dims.numint = 3;
  probdata().branchit.assign(4, 1, -1);
  Arr<double> lo = arr<double>({0, 0, 0, 0}), up = arr<double>({5, 5, 5, 5});
  int brvar = -7;
  // Nothing learned yet: no choice.
  EXPECT_FALSE(pcostchoose(arr<double>({1.5, 2.5, 0.5, 0.5}), lo, up, brvar));
  EXPECT_EQ(brvar, -7);
  PseudoCostState& s = pcoststate();
  s.pcostup.assign(3, 1, 1.0);
  s.pcostdown.assign(3, 1, 1.0);
  s.pcostupcount.assign(3, 1, 1);
  s.pcostdowncount.assign(3, 1, 1);
  s.frac.assign(3);
  s.pcostinit = true;
  struct Case {
    std::vector<double> x;
    std::vector<double> down, up;
    int want;  // 0: no choice
  };
  const Case cases[] = {
      {{1.5, 2.5, 0.5, 0}, {1, 1, 1}, {1, 1, 1}, 1},     // ties: the first
      {{1.2, 2.5, 0.5, 0}, {1, 1, 1}, {1, 1, 1}, 2},     // closer to one half scores more
      {{1.5, 2.5, 0.5, 0}, {1, 3, 1}, {1, 1, 2}, 2},     // 0.83 * 0.5 + 0.17 * 1.5 > 0.83 * 0.5 + 0.17 * 1
      {{1, 2, 3, 0.5}, {1, 1, 1}, {1, 1, 1}, 0},         // integral: the continuous 4 does not count
      {{0, 5, 0.5, 0}, {1, 1, 1}, {1, 1, 1}, 3},         // at bounds
      {{1.5, 2.5, 0.5, 0}, {0, 0, 0}, {0, 0, 0}, 0},     // all scores 0
      {{2.9999995, 3.0000005, 0.4, 0}, {1, 1, 1}, {1, 1, 1}, 3},  // within 1e-6 of integers
      {{3 - 4e-16, 1.5, 0.5, 0}, {9, 1, 1}, {9, 1, 1}, 2},
  };
  for (const Case& c : cases) {
    for (int j = 1; j <= 3; ++j) {
      s.pcostdown(j) = c.down[j - 1];
      s.pcostup(j) = c.up[j - 1];
    }
    brvar = 0;
    EXPECT_EQ(pcostchoose(arr(c.x), lo, up, brvar), c.want != 0) << c.want;
    EXPECT_EQ(brvar, c.want);
  }
  // A variable that may not be branched on is not chosen.
  for (int j = 1; j <= 3; ++j) s.pcostdown(j) = s.pcostup(j) = 1;
  probdata().branchit(1) = 0;
  brvar = 0;
  ASSERT_TRUE(pcostchoose(arr<double>({1.5, 2.4, 0, 0}), lo, up, brvar));
  EXPECT_EQ(brvar, 2);
}

TEST_F(PseudoCostTest, MissingPseudoCostsTakeTheMeanOfTheirSide) {
  dims.n = 3;
  dims.numint = 3;
  probdata().branchit.assign(3, 1, -1);
  PseudoCostState& s = pcoststate();
  s.pcostup.assign(3, 1, 1.0);
  s.pcostdown.assign(3, 1, 1.0);
  s.pcostupcount.assign(3, 1, 0);
  s.pcostdowncount.assign(3, 1, 0);
  s.frac.assign(3);
  s.pcostinit = true;
  // Two up observations on variable 1 wrote 2 and then 4: their sum is 6.
  s.pcostup(1) = 4;
  s.pcostupcount(1) = 2;
  s.pcostuptotal = 2;
  s.pcostupsum = 6;
  int brvar = 0;
  pcostchoose(arr<double>({0.5, 0.5, 0.5}), arr<double>({0, 0, 0}), arr<double>({1, 1, 1}),
              brvar);
  EXPECT_EQ(s.pcostup(1), 4);
  EXPECT_EQ(s.pcostup(2), 3);
  EXPECT_EQ(s.pcostup(3), 3);
  EXPECT_EQ(s.pcostdown(2), 1);  // no down observation yet
  EXPECT_EQ(brvar, 1);
  pcostfree();
  EXPECT_FALSE(s.pcostinit);
  EXPECT_FALSE(s.pcostup.allocated());
  EXPECT_FALSE(pcostchoose(arr<double>({0.5, 0.5, 0.5}), arr<double>({0, 0, 0}),
                           arr<double>({1, 1, 1}), brvar));
}

}  // namespace
}  // namespace tov
