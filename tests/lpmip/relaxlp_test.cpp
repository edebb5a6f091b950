// The relaxation-LP manager on a small problem handed over through
// setupproblem: the build, cut rows appended and removed, the pending rows,
// the rows and basis of a node saved and restored. Every test checks the LP
// held by Clp against the manager's own copy of the rows.
//
// Problem: x1, x2, x3 in [0, 4]; linear rows
//   row 1  x1 + x2 + x3 >= 1
//   row 2  x1 - x3 <= 2
//   row 3  -3 <= 2 x2 + x3 <= 5
//   row 4  objective x1 + 2 x2 + 3 x3
#include <gtest/gtest.h>
#include <unistd.h>

#include <CoinPackedMatrix.hpp>
#include <OsiClpSolverInterface.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/setupfixture.h"
#include "foundation/timesfile.h"
#include "lpmip/coin/coinlp.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"

namespace tov {
namespace {

// The basis of slot 0 as the LP layer holds it: the one installed last, or
// the one of the last solve.
void slotbasis(std::vector<int>& c, std::vector<int>& r) {
  int flag = 0;
  coinbackend().getbase(0, c.data(), r.data(), flag);
  ASSERT_EQ(flag, 1);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

using setupfixture::arr;

struct Handover : setupfixture::HandoverArrays {
  Handover() {
    n = 3;
    norig = 3;
    morig = 2;
    linval = arr<double>({1, 1, 1, 1, -1, 2, 1, 1, 2, 3});
    lincol = arr<int>({1, 2, 3, 1, 3, 2, 3, 1, 2, 3});
    linstart = arr<int>({1, 4, 6, 8, 11});
    linlo = arr<double>({1, -1e51, -3, 0});
    linup = arr<double>({1e51, 2, 5, 0});
    linrowtype = arr<int>({0, 0, 0, 0});
    rowlo = arr<double>({1, -1e51});
    rowup = arr<double>({1e51, 2});
    stackval = arr<double>({1, 2, 3});
    stackrow = arr<int>({1, 2, 3});
    stackstart = arr<int>({1, 2, 3, 4});
    rowconst = arr<double>({0, 0, 0});
    varorder = arr<int>({1, 2, 3});
    varposition = arr<int>({1, 2, 3});
    roworder = arr<int>({1, 2});
    rowposition = arr<int>({1, 2});
    objcoef = arr<double>({1, 2, 3});
    priority = arr<double>({1, 1, 1});
    termcodes = arr<int>({0, 0, 0});
    varkinds = arr<int>({0, 0, 0});
    auxdefrow = arr<int>({0, 0, 0});
    xlo = arr<double>({0, 0, 0});
    xup = arr<double>({4, 4, 4});
  }

  SetupArgs args() {
    SetupArgs a = pointers();
    a.mlin = 4;
    a.mref = 10;
    a.mstack = 3;
    a.nstack = 3;
    a.nestack = 3;
    a.ne = 5;
    a.nelin = 10;
    a.neref = 30;
    return a;
  }
};

// A row as (bounds, column -> coefficient).
struct Row {
  double lo = 0, up = 0;
  std::map<int, double> a;
};

bool samebound(double x, double y) {
  if (std::fabs(x) > 1e30 && std::fabs(y) > 1e30) return (x > 0) == (y > 0);
  return x == y;
}

Row lprow(int i) {
  OsiClpSolverInterface* s = coinsolver(0);
  Row r;
  r.lo = s->getRowLower()[i - 1];
  r.up = s->getRowUpper()[i - 1];
  const CoinShallowPackedVector v = s->getMatrixByRow()->getVector(i - 1);
  for (int p = 0; p < v.getNumElements(); ++p) r.a[v.getIndices()[p] + 1] = v.getElements()[p];
  return r;
}

Row storedrow(const Arr<int>& start, const Arr<int>& col, const Arr<double>& val, double lo,
              double up, int i) {
  Row r;
  r.lo = lo;
  r.up = up;
  for (int p = start(i); p < start(i + 1); ++p) r.a[col(p)] = val(p);
  return r;
}

void expectsame(const Row& lp, const Row& st, const std::string& what) {
  EXPECT_TRUE(samebound(lp.lo, st.lo)) << what << " lower " << lp.lo << " vs " << st.lo;
  EXPECT_TRUE(samebound(lp.up, st.up)) << what << " upper " << lp.up << " vs " << st.up;
  EXPECT_EQ(lp.a, st.a) << what;
}

// The LP held by Clp is exactly the manager's rows: the linear rows, then
// every cut at its recorded row, and nothing else.
void expectlpmatchesstores() {
  const RelaxLpModule& R = relaxlp();
  OsiClpSolverInterface* s = coinsolver(0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(R.lprows, R.naroot + R.numgcuts + R.numlcuts);
  ASSERT_EQ(s->getNumRows(), R.lprows);
  std::vector<int> seen(R.lprows + 1, 0);
  for (int i = 1; i <= R.naroot; ++i) {
    expectsame(lprow(i), storedrow(R.aroot.start, R.aroot.col, R.aroot.val, R.aroot.lower(i),
                                   R.aroot.upper(i), i),
               "linear row " + std::to_string(i));
    ++seen[i];
  }
  for (int g = 0; g < 2; ++g) {
    const CutStore& c = g == 0 ? R.gcuts : R.lcuts;
    const int count = g == 0 ? R.numgcuts : R.numlcuts;
    const int nz = g == 0 ? R.gcutnz : R.lcutnz;
    if (count > 0) {
      EXPECT_EQ(c.start(count + 1), nz + 1);
    }
    for (int i = 1; i <= count; ++i) {
      const int r = c.row(i);
      ASSERT_GT(r, R.naroot);
      ASSERT_LE(r, R.lprows);
      if (g == 1) {
        EXPECT_GT(r, R.baserows);
      }
      ++seen[r];
      expectsame(lprow(r), storedrow(c.start, c.col, c.val, c.lower(i), c.upper(i), i),
                 std::string(g == 0 ? "global" : "local") + " cut " + std::to_string(i));
    }
  }
  for (int r = 1; r <= R.lprows; ++r) EXPECT_EQ(seen[r], 1) << "LP row " << r;
}

// A batch of rows written by the test.
struct Batch {
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<double> lo, up;
  std::vector<int> global;
  void add(std::vector<std::pair<int, double>> r, double l, double u, bool g) {
    rows.push_back(std::move(r));
    lo.push_back(l);
    up.push_back(u);
    global.push_back(g ? -1 : 0);
  }
  // Into a RowBatch-shaped set of arrays.
  void fill(RowBatch& b) const {
    int nz = 0;
    for (const auto& r : rows) nz += static_cast<int>(r.size());
    const int k = static_cast<int>(rows.size());
    b.lower.assign(std::max(k, 1));
    b.upper.assign(std::max(k, 1));
    b.global.assign(std::max(k, 1));
    b.start.assign(k + 1);
    b.col.assign(std::max(nz, 1));
    b.val.assign(std::max(nz, 1));
    int p = 1;
    for (int i = 1; i <= k; ++i) {
      b.lower(i) = lo[i - 1];
      b.upper(i) = up[i - 1];
      b.global(i) = global[i - 1];
      b.start(i) = p;
      for (const auto& [j, v] : rows[i - 1]) {
        b.col(p) = j;
        b.val(p) = v;
        ++p;
      }
    }
    b.start(k + 1) = p;
    b.rows = k;
    b.nonzeros = nz;
  }
  // The rows handed to addcutrows.
  bool addtolp() const {
    RowBatch b;
    fill(b);
    return addcutrows(b);
  }
};

class RelaxLpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filenames.optname = ::testing::TempDir() + "tovak_relaxlp_none_" + std::to_string(getpid());
    opt = OptionBlock();
    dims = ProblemDims();
    freeprobdata();
    setupproblem(h.args());
    ASSERT_EQ(h.solstatus, kStatusHandedOver);
    opt.lpsol = 8;
    opt.maxtime = 1e9;
    relaxlpgrowlimit(0);
    relaxlp() = RelaxLpModule();
  }
  void TearDown() override {
    relaxlpgrowlimit(0);
    lpclose();
    freeprobdata();
  }
  bool build() {
    const ProblemData& p = probdata();
    return relaxlpinit(dims.n, p.alin, p.ialin, p.jalin, dims.mlin, p.lrlin, p.urlin, h.xlo,
                       h.xup);
  }
  // Solves min c'x over the box [0, 4]^3 through tovlp.
  double solve(const std::vector<double>& cv, int& status) {
    Arr<double> c = arr<double>(cv), lo = arr<double>({0, 0, 0}), up = arr<double>({4, 4, 4});
    Arr<double> x(3, 0.0), rc(3, 0.0);
    double obj = 0, dualobj = 0;
    tovlp(status, 3, c, lo, up, x, rc, obj, dualobj, 0, 0, 0, c, opt.infinity);
    return obj;
  }
  Handover h;
};

TEST_F(RelaxLpTest, BuildLoadsTheLinearRowsWithoutObjectiveRow) {
  ASSERT_FALSE(build());
  const RelaxLpModule& R = relaxlp();
  EXPECT_TRUE(R.lpbuilt);
  EXPECT_EQ(R.naroot, 3);
  EXPECT_EQ(R.linnz, 7);
  EXPECT_EQ(R.lprows, 3);
  EXPECT_EQ(R.lpcols, 3);
  EXPECT_EQ(R.baserows, 3);
  EXPECT_EQ(R.rowspace, 3);
  EXPECT_EQ(R.numgcuts + R.numlcuts + R.gcutnz + R.lcutnz, 0);
  // The batches are sized to the set-up's capacities.
  EXPECT_GE(R.roundrows.lower.extent(), dims.rowwork);
  EXPECT_GE(R.pendingrows.val.extent(), dims.nzwork);
  expectlpmatchesstores();
  OsiClpSolverInterface* s = coinsolver(0);
  ASSERT_NE(coinsolver(1), nullptr);
  EXPECT_EQ(coinsolver(1)->getNumRows(), 0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(s->getObjCoefficients()[j], 0.0);
    EXPECT_EQ(s->getColUpper()[j], 4.0);
  }
  // min x1 + 2x2 + 3x3 over the rows: x = (1, 0, 0).
  int status = -1;
  EXPECT_NEAR(solve({1, 2, 3}, status), 1.0, 1e-9);
  EXPECT_EQ(status, 0);
}

TEST_F(RelaxLpTest, NoTimeLeftBuildsNothing) {
  opt.maxtime = -9999;
  EXPECT_FALSE(build());
  EXPECT_FALSE(relaxlp().lpbuilt);
  EXPECT_EQ(coinsolver(0), nullptr);
}

TEST_F(RelaxLpTest, AddCutRowsDropsBadRowsAndCompactsTheBatch) {
  ASSERT_FALSE(build());
  Batch in;
  in.add({{1, 1e10}}, 0, 1, true);                       // |coefficient| 1e10: dropped
  in.add({{1, 1}, {2, 9.99e9}}, -1e51, 5, true);        // kept, global
  in.add({{2, -1e10}}, 0, 1, false);                     // dropped
  in.add({{3, 1}}, kNaN, 1, false);                      // NaN bound: dropped
  in.add({}, -1, 1e51, false);                           // empty row: kept, local
  in.add({{1, kNaN}}, 0, 1, true);                       // NaN coefficient: dropped
  in.add({{2, 1}, {3, -1}}, 0.5, 1e51, false);          // kept, local
  in.add({{4, 1}}, 0, 1, true);                          // column outside the LP: dropped
  in.add({{1, 2}, {3, 1}}, -1e51, 7, true);             // kept, global
  RowBatch b;
  in.fill(b);
  const Arr<int> flags = b.global;
  ASSERT_TRUE(addcutrows(b));
  const RelaxLpModule& R = relaxlp();
  EXPECT_EQ(R.lprows, 3 + 4);
  EXPECT_EQ(R.numgcuts, 2);
  EXPECT_EQ(R.gcutnz, 4);
  EXPECT_EQ(R.numlcuts, 2);
  EXPECT_EQ(R.lcutnz, 2);
  // LP rows in the order of the accepted rows: global, local, local, global.
  EXPECT_EQ(R.gcuts.row(1), 4);
  EXPECT_EQ(R.lcuts.row(1), 5);
  EXPECT_EQ(R.lcuts.row(2), 6);
  EXPECT_EQ(R.gcuts.row(2), 7);
  EXPECT_EQ(R.gcuts.stat(1), 0);
  EXPECT_DOUBLE_EQ(R.gcuts.val(2), 9.99e9);
  expectlpmatchesstores();
  // The caller's arrays now hold the four accepted rows from position 1;
  // the global flags stay where they were.
  EXPECT_EQ(b.start(1), 1);
  EXPECT_EQ(b.start(2), 3);
  EXPECT_EQ(b.start(3), 3);
  EXPECT_EQ(b.start(4), 5);
  EXPECT_EQ(b.start(5), 7);
  EXPECT_EQ(b.lower(3), 0.5);
  EXPECT_EQ(b.upper(4), 7);
  EXPECT_EQ(b.col(5), 1);
  EXPECT_EQ(b.val(6), 1);
  EXPECT_EQ(b.rows, 9);  // the caller's counts are not changed
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(b.global(i), flags(i));

  // An empty batch changes nothing.
  RowBatch empty;
  Batch().fill(empty);
  EXPECT_TRUE(addcutrows(empty));
  EXPECT_EQ(R.lprows, 7);
  expectlpmatchesstores();
}

TEST_F(RelaxLpTest, MalformedBatchIsRefusedWithoutChange) {
  ASSERT_FALSE(build());
  Batch in;
  in.add({{1, 1}}, 0, 1, true);
  in.add({{2, 1}}, 0, 1, true);
  RowBatch b;
  in.fill(b);
  b.start(3) = 9;  // beyond the coefficient arrays
  EXPECT_FALSE(addcutrows(b));
  b.start(3) = 3;
  b.start(2) = 4;  // decreasing starts
  EXPECT_FALSE(addcutrows(b));
  EXPECT_FALSE(addcutrows(b.val, b.start, b.col, b.lower, b.upper, b.global, 5));  // too many rows
  EXPECT_EQ(relaxlp().lprows, 3);
  EXPECT_EQ(relaxlp().numgcuts, 0);
  expectlpmatchesstores();
}

TEST_F(RelaxLpTest, StoresGrowInLargeSteps) {
  ASSERT_FALSE(build());
  const RelaxLpModule& R = relaxlp();
  Batch one;
  one.add({{1, 1}, {2, 1}}, 0, 1e51, true);
  ASSERT_TRUE(one.addtolp());
  EXPECT_EQ(R.gcuts.rowcap, 2000);
  EXPECT_EQ(R.gcuts.nzcap, 20 + 20000);
  EXPECT_EQ(R.lcuts.rowcap, 0);
  Batch many;
  for (int i = 0; i < 2000; ++i) many.add({{1 + i % 3, 1.0 + i}}, -1e51, 1e4, true);
  ASSERT_TRUE(many.addtolp());  // rows 2 .. 2001: the 2001st grows the store again
  EXPECT_EQ(R.numgcuts, 2001);
  EXPECT_EQ(R.gcuts.rowcap, 4000);
  EXPECT_EQ(R.gcuts.nzcap, 20020);
  EXPECT_EQ(R.gcuts.val(2002), 2000.0);
  expectlpmatchesstores();
}

TEST_F(RelaxLpTest, GrowthFailureLeavesLpStoresAndBatchAsTheyWere) {
  // A wider LP: 50 columns, no linear rows.
  const int n = 50;
  Arr<double> val(1, 0.0), lo(n, 0.0), up(n, 1.0), rl(1, 0.0), ru(1, 0.0);
  Arr<int> start = arr<int>({1}), col = arr<int>({0});
  ASSERT_FALSE(relaxlpinit(n, val, start, col, 1, rl, ru, lo, up));
  const RelaxLpModule& R = relaxlp();
  std::vector<std::pair<int, double>> dense;
  for (int j = 1; j <= n; ++j) dense.push_back({j, 1.0 / j});
  Batch first;
  for (int i = 0; i < 400; ++i) first.add(dense, -1e51, i, true);  // 20000 nonzeros
  RowBatch b;
  ASSERT_TRUE(first.addtolp());
  ASSERT_EQ(R.gcuts.nzcap, 20500);

  // Local rows first, then global rows that need the global store to grow
  // its nonzeros beyond what is allowed.
  Batch second;
  for (int i = 0; i < 3; ++i) second.add(dense, 0, 1e51, false);
  for (int i = 0; i < 11; ++i) second.add(dense, -1e51, 1, true);
  second.add({{1, 1e12}}, 0, 1, false);  // a dropped row: the batch would be compacted
  second.add(dense, -1e51, 2, false);
  second.fill(b);
  const RowBatch before = b;
  const RelaxLpModule saved = R;
  relaxlpgrowlimit(30000);
  EXPECT_FALSE(addcutrows(b));
  EXPECT_EQ(R.lprows, saved.lprows);
  EXPECT_EQ(R.numgcuts, saved.numgcuts);
  EXPECT_EQ(R.gcutnz, saved.gcutnz);
  EXPECT_EQ(R.numlcuts, saved.numlcuts);
  EXPECT_EQ(R.lcutnz, saved.lcutnz);
  EXPECT_EQ(R.gcuts.nzcap, 20500);
  EXPECT_EQ(b.start.vec(), before.start.vec());
  EXPECT_EQ(b.col.vec(), before.col.vec());
  EXPECT_EQ(b.upper.vec(), before.upper.vec());
  expectlpmatchesstores();

  // Without the limit the same batch goes in.
  relaxlpgrowlimit(0);
  ASSERT_TRUE(addcutrows(b));
  EXPECT_EQ(R.numgcuts, 411);
  EXPECT_EQ(R.numlcuts, 4);
  EXPECT_EQ(R.gcuts.nzcap, 20500 + 500 + 20000);
  expectlpmatchesstores();
}

TEST_F(RelaxLpTest, ViolatedCutsPicksRowsOutsideTheirBounds) {
  ASSERT_FALSE(build());
  RelaxLpModule& R = relaxlp();
  Batch pend;
  pend.add({{1, 1}}, -1e51, 1, true);          // activity 1 + 1e-6 = upper + 1e-6: violated
  pend.add({{1, 1}}, -1e51, 1 + 0.5e-6, false);  // activity 0.5e-6 above upper: kept back
  pend.add({{2, 1}, {3, 1}}, 3, 1e51, false);  // activity 2 <= 3 - 1e-6: violated
  pend.add({{2, 1}}, -1, 1, true);             // inside: kept back
  pend.add({{3, kNaN}}, -1, 1, false);         // not a number: violated
  pend.fill(R.pendingrows);
  Arr<double> x = arr<double>({1 + 1e-6, 1, 1});

  // The target is too small for what comes: it grows and keeps its row.
  RowBatch t;
  Batch pre;
  pre.add({{2, 5}}, 0, 9, false);
  pre.fill(t);
  violatedcuts(t, x);
  ASSERT_EQ(t.rows, 4);
  EXPECT_EQ(t.nonzeros, 5);
  EXPECT_EQ(t.val(1), 5);
  EXPECT_EQ(t.upper(1), 9);
  EXPECT_EQ(t.upper(2), 1);
  EXPECT_EQ(t.global(2), -1);
  EXPECT_EQ(t.lower(3), 3);
  EXPECT_EQ(t.global(3), 0);
  EXPECT_TRUE(std::isnan(t.val(5)));
  EXPECT_EQ(t.start(3), 3);
  EXPECT_EQ(t.start(4), 5);
  EXPECT_EQ(t.start(5), 6);
  EXPECT_EQ(R.pendingrows.rows, 5);
  // The NaN row is then dropped by addcutrows; the others go in.
  ASSERT_TRUE(addcutrows(t));
  EXPECT_EQ(R.numgcuts, 1);
  EXPECT_EQ(R.numlcuts, 2);
  expectlpmatchesstores();
}

TEST_F(RelaxLpTest, NodeLoadKeepsGlobalCutsAndDropsLocalOnes) {
  ASSERT_FALSE(build());
  RelaxLpModule& R = relaxlp();
  Batch b1;
  b1.add({{1, 1}}, 0.25, 1e51, true);
  b1.add({{2, 1}}, -1e51, 3, false);
  b1.add({{3, 1}}, -1e51, 3.5, true);
  ASSERT_TRUE(b1.addtolp());
  relaxlpsetrows();
  EXPECT_EQ(R.lprows, 5);
  EXPECT_EQ(R.baserows, 5);
  EXPECT_EQ(R.numlcuts, 0);
  EXPECT_EQ(R.gcuts.row(1), 4);
  EXPECT_EQ(R.gcuts.row(2), 5);
  expectlpmatchesstores();

  // A later round: a local cut, then a global one above the base.
  Batch b2;
  b2.add({{1, 1}, {2, 1}}, 0.5, 1e51, false);
  b2.add({{2, 1}, {3, 2}}, -1e51, 6, true);
  ASSERT_TRUE(b2.addtolp());
  EXPECT_EQ(R.gcuts.row(3), 7);
  relaxlpsetrows();
  EXPECT_EQ(R.gcuts.row(3), 6);
  EXPECT_EQ(R.lprows, 6);
  EXPECT_EQ(R.baserows, 6);
  expectlpmatchesstores();

  // Only local cuts above the base: they go, nothing comes back.
  Batch b3;
  b3.add({{3, 1}}, 1, 1e51, false);
  ASSERT_TRUE(b3.addtolp());
  relaxlpsetrows();
  EXPECT_EQ(R.lprows, 6);
  expectlpmatchesstores();
}

TEST_F(RelaxLpTest, NodeLoadWithTinyScratchHandsTheCutsInChunks) {
  ASSERT_FALSE(build());
  RelaxLpModule& R = relaxlp();
  // RoundRows far smaller than the cuts to bring back.
  R.roundrows = RowBatch();
  Batch tiny;
  tiny.add({{1, 1}}, 0, 1, false);
  tiny.fill(R.roundrows);
  Batch b1;
  b1.add({{1, 1}}, -1e51, 9, false);
  for (int i = 0; i < 5; ++i) b1.add({{1, 1}, {2, 1.0 + i}, {3, 1}}, -1e51, 10 + i, true);
  ASSERT_TRUE(b1.addtolp());
  relaxlpsetrows();
  EXPECT_EQ(R.lprows, 8);
  EXPECT_EQ(R.numgcuts, 5);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(R.gcuts.row(i), 3 + i);
  expectlpmatchesstores();
}

TEST_F(RelaxLpTest, SaveAndRestoreTheLpAroundRounds) {
  ASSERT_FALSE(build());
  RelaxLpModule& R = relaxlp();
  lprestorestate();  // nothing saved: nothing happens
  EXPECT_EQ(R.lprows, 3);

  int status = -1;
  solve({1, 2, 3}, status);
  ASSERT_EQ(status, 0);
  Batch b1;
  b1.add({{1, 1}}, 0.25, 1e51, true);
  ASSERT_TRUE(b1.addtolp());
  const RelaxLpModule before = R;

  lpsavestate();  // with a row not yet solved: the row arrays grow for the basis read
  EXPECT_EQ(R.savedbasisok, 1);
  EXPECT_GE(R.rowspace, 4);
  std::vector<int> csaved(3), rsaved(4);
  slotbasis(csaved, rsaved);
  Batch b2;
  b2.add({{2, 1}}, 1, 1e51, true);
  b2.add({{3, 1}}, 1, 1e51, false);
  ASSERT_TRUE(b2.addtolp());
  // No solve in between: the basis read at the save comes back.
  lprestorestate();
  EXPECT_FALSE(R.statesaved);
  EXPECT_EQ(R.lprows, before.lprows);
  EXPECT_EQ(R.numgcuts, before.numgcuts);
  EXPECT_EQ(R.gcutnz, before.gcutnz);
  EXPECT_EQ(R.numlcuts, before.numlcuts);
  EXPECT_EQ(R.lcutnz, before.lcutnz);
  expectlpmatchesstores();
  std::vector<int> cnow(3), rnow(4);
  slotbasis(cnow, rnow);
  EXPECT_EQ(cnow, csaved);
  EXPECT_EQ(rnow, rsaved);
  lprestorestate();  // used up
  EXPECT_EQ(R.lprows, before.lprows);

  // With solves in between the rows and counters still come back.
  lpsavestate();
  ASSERT_TRUE(b2.addtolp());
  solve({3, 2, 1}, status);
  ASSERT_EQ(status, 0);
  lprestorestate();
  EXPECT_EQ(R.lprows, before.lprows);
  EXPECT_EQ(R.numlcuts, 0);
  expectlpmatchesstores();
  solve({1, 2, 3}, status);
  EXPECT_EQ(status, 0);

  // Without room for the row statuses the save keeps no basis, and the
  // restore then sets none.
  while (R.lprows <= R.rowspace) {
    ASSERT_TRUE(b2.addtolp());
  }
  relaxlpgrowlimit(R.rowspace);
  ASSERT_GT(R.lprows, R.rowspace);
  lpsavestate();
  EXPECT_EQ(R.savedbasisok, 0);
  relaxlpgrowlimit(0);
  lprestorestate();
  EXPECT_FALSE(R.statesaved);
  expectlpmatchesstores();

  // A node load clears a pending save.
  lpsavestate();
  relaxlpsetrows();
  EXPECT_FALSE(R.statesaved);
}

TEST_F(RelaxLpTest, NodeBasisRecordRoundTrip) {
  ASSERT_FALSE(build());
  RelaxLpModule& R = relaxlp();
  R.basisrowcap = 10;
  Batch b1;
  b1.add({{1, 1}}, 0.25, 1e51, true);
  b1.add({{2, 1}}, 0.5, 1e51, true);
  ASSERT_TRUE(b1.addtolp());
  relaxlpsetrows();
  int status = -1;
  solve({1, 2, 3}, status);
  ASSERT_EQ(status, 0);
  const std::vector<int> col0(R.colstat.data(), R.colstat.data() + 3);
  const std::vector<int> row0(R.rowstat.data(), R.rowstat.data() + 5);
  EXPECT_EQ(R.gcuts.stat(1), row0[3]);
  EXPECT_EQ(R.gcuts.stat(2), row0[4]);
  std::vector<std::uint32_t> rec(packedbasiswords(3, 3, 2), 0);
  nodebasissave(rec.data(), static_cast<long>(rec.size()));
  EXPECT_EQ(rec[0], 2u);

  // Another solve moves the basis; loading the record brings it back.
  solve({-1, -2, -3}, status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(std::vector<int>(R.colstat.data(), R.colstat.data() + 3), col0);
  nodebasisload(rec.data(), static_cast<long>(rec.size()));
  std::vector<int> cnow(3), rnow(5);
  slotbasis(cnow, rnow);
  EXPECT_EQ(cnow, col0);
  EXPECT_EQ(rnow, row0);

  // A record without room holds no basis, and loading it changes nothing.
  solve({-1, -2, -3}, status);
  std::vector<std::uint32_t> small(4, 0);
  nodebasissave(small.data(), static_cast<long>(small.size()));
  std::vector<int> cbefore(3), rbefore(5);
  slotbasis(cbefore, rbefore);
  nodebasisload(small.data(), static_cast<long>(small.size()));
  slotbasis(cnow, rnow);
  EXPECT_EQ(cnow, cbefore);
  EXPECT_EQ(rnow, rbefore);
}

// Three global cuts under min x1 + 2 x2 + 3 x3 (optimum x = (2, 0, 0)):
// x1 >= 0.25 and x3 <= 3 stay slack (basic rows), x1 + x2 + x3 >= 2 binds.
void addthreecuts() {
  Batch b;
  b.add({{1, 1}}, 0.25, 1e51, true);
  b.add({{1, 1}, {2, 1}, {3, 1}}, 2, 1e51, true);
  b.add({{3, 1}}, -1e51, 3, true);
  ASSERT_TRUE(b.addtolp());
}

TEST_F(RelaxLpTest, IdleGlobalCutsLeaveAtTheNextNodeLoad) {
  ASSERT_FALSE(build());
  RelaxLpModule& R = relaxlp();
  addthreecuts();
  relaxlpsetrows();
  int status = -1;
  for (int k = 1; k < kCutIdleSolves; ++k) {
    EXPECT_DOUBLE_EQ(solve({1, 2, 3}, status), 2);
    ASSERT_EQ(status, 0);
  }
  // One solve short of the count: every cut stays.
  relaxlpsetrows();
  EXPECT_EQ(R.numgcuts, 3);
  EXPECT_EQ(R.dropepoch, 0u);
  solve({1, 2, 3}, status);
  EXPECT_EQ(R.gcuts.idle(1), kCutIdleSolves);
  EXPECT_EQ(R.gcuts.idle(2), 0);
  EXPECT_EQ(R.gcuts.idle(3), kCutIdleSolves);

  // The two slack cuts leave; the binding one, stored between them, is
  // rebuilt right after the linear rows.
  relaxlpsetrows();
  EXPECT_EQ(R.numgcuts, 1);
  EXPECT_EQ(R.droppedcuts, 2);
  EXPECT_EQ(R.dropepoch, 1u);
  EXPECT_EQ(R.gcuts.row(1), 4);
  EXPECT_EQ(R.baserows, 4);
  EXPECT_EQ(R.gcuts.lower(1), 2);
  expectlpmatchesstores();
  EXPECT_DOUBLE_EQ(solve({1, 2, 3}, status), 2);
  EXPECT_EQ(R.gcuts.idle(1), 0);

  // A cut the LP binds again starts its count anew.
  solve({-1, 2, 3}, status);  // x1 = 4: the cut is slack
  EXPECT_EQ(R.gcuts.idle(1), 1);
  solve({1, 2, 3}, status);
  EXPECT_EQ(R.gcuts.idle(1), 0);
}

TEST_F(RelaxLpTest, BasisRecordsOfDroppedCutsLoadTheirCutRowsBasic) {
  ASSERT_FALSE(build());
  RelaxLpModule& R = relaxlp();
  R.basisrowcap = 10;
  addthreecuts();
  relaxlpsetrows();
  int status = -1;
  // Under min x1 - x2 + 3 x3 the first cut binds (x1 = 0.25, x2 = 4) and the
  // second is slack: the record made now has them the other way round.
  solve({1, -1, 3}, status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(R.gcuts.stat(1), kStatusBasic);
  ASSERT_EQ(R.gcuts.stat(2), kStatusBasic);
  // Room for the cut statuses and the epoch word.
  std::vector<std::uint32_t> before(packedbasiswords(3, 3, 3) + 1, 0);
  nodebasissave(before.data(), static_cast<long>(before.size()));
  EXPECT_EQ(before[0], 3u);
  for (int k = 1; k <= kCutIdleSolves; ++k) solve({1, 2, 3}, status);
  ASSERT_EQ(status, 0);
  const int bindingstat = R.gcuts.stat(2);
  ASSERT_NE(bindingstat, kStatusBasic);

  relaxlpsetrows();  // drops cuts 1 and 3
  ASSERT_EQ(R.numgcuts, 1);
  solve({1, 2, 3}, status);
  std::vector<std::uint32_t> after(packedbasiswords(3, 3, 1) + 1, 0);
  nodebasissave(after.data(), static_cast<long>(after.size()));

  // Read under the new numbering the old record would give the binding cut
  // the status of the dropped first cut; its cut rows load basic instead.
  std::vector<int> c(3), r(4);
  nodebasisload(before.data(), static_cast<long>(before.size()));
  slotbasis(c, r);
  EXPECT_EQ(r[3], kStatusBasic);
  EXPECT_EQ(R.gcuts.stat(1), kStatusBasic);
  // A record made after the drop loads the binding cut's own status.
  nodebasisload(after.data(), static_cast<long>(after.size()));
  slotbasis(c, r);
  EXPECT_EQ(r[3], bindingstat);
  EXPECT_EQ(R.gcuts.stat(1), bindingstat);
}

TEST_F(RelaxLpTest, BasisRecordWithoutCutStatusesKeepsTheirRows) {
  ASSERT_FALSE(build());
  RelaxLpModule& R = relaxlp();
  R.basisrowcap = 3;  // no room beyond the linear rows
  Batch b1;
  b1.add({{1, 1}}, 0.25, 1e51, true);
  ASSERT_TRUE(b1.addtolp());
  int status = -1;
  solve({1, 2, 3}, status);
  std::vector<std::uint32_t> rec(packedbasiswords(3, 3, 0), 0);
  nodebasissave(rec.data(), static_cast<long>(rec.size()));
  EXPECT_EQ(rec[0], 0u);
  R.rowstat(4) = 3;
  nodebasisload(rec.data(), static_cast<long>(rec.size()));
  EXPECT_EQ(R.rowstat(4), 3);
}

TEST_F(RelaxLpTest, RebuildForgetsCutsAndKeepsCapacities) {
  ASSERT_FALSE(build());
  RelaxLpModule& R = relaxlp();
  Batch b1;
  b1.add({{1, 1}}, 0.25, 1e51, true);
  b1.add({{2, 1}}, 0.5, 1e51, false);
  ASSERT_TRUE(b1.addtolp());
  lpsavestate();
  const ProblemData& p = probdata();
  ASSERT_FALSE(relaxlprebuild(dims.n, p.alin, p.ialin, p.jalin, dims.mlin, p.lrlin, p.urlin,
                              h.xlo, h.xup));
  EXPECT_EQ(R.lprows, 3);
  EXPECT_EQ(R.baserows, 3);
  EXPECT_EQ(R.numgcuts + R.numlcuts + R.gcutnz + R.lcutnz, 0);
  EXPECT_EQ(R.gcuts.rowcap, 2000);
  EXPECT_EQ(R.lcuts.rowcap, 2000);
  EXPECT_GE(R.rowspace, 3);
  EXPECT_FALSE(R.statesaved);
  expectlpmatchesstores();
  int status = -1;
  EXPECT_NEAR(solve({1, 2, 3}, status), 1.0, 1e-9);
}

}  // namespace
}  // namespace tov
