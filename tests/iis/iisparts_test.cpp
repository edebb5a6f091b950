// The IIS finder's parts that need no search: the outcome of a trial
// search, the candidates and their order, the trial marks, the trial bounds
// and their restoration, the oracle's reset failure and the report's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "iis/candidates.h"
#include "iis/feastest.h"
#include "iis/iissets.h"
#include "iis/report.h"

namespace tov {
namespace {

TEST(IisOutcome, SearchEndMapsToTrialOutcome) {
  struct Row {
    int status, nodeopt, outcome, iisstatus;
  };
  const std::vector<Row> rows = {
      {1, 4, kIisFeasible, 1},      // a point found at a node
      {1, 0, kIisFeasible, 1},      // found at the root
      {1, -1, kIisFeasible, 1},     // found by the search's preprocessing
      {1, -2, kIisFeasible, 1},     // the start point
      {1, -3, kIisInfeasible, 1},   // searched to the end, nothing found
      {3, -3, kIisInconclusive, 1}, // iteration limit: the finder goes on
      {4, -3, kIisInconclusive, 4}, // time limit
      {7, -3, kIisInconclusive, 7},
      {12, 2, kIisInconclusive, 12},
  };
  for (const Row& r : rows) {
    int iisstatus = 1;
    EXPECT_EQ(iisoutcome(r.status, r.nodeopt, iisstatus), r.outcome)
        << "status " << r.status << " nodeopt " << r.nodeopt;
    EXPECT_EQ(iisstatus, r.iisstatus) << "status " << r.status;
  }
}

TEST(IisOutcome, IterationBudgetOfATest) {
  EXPECT_EQ(iistestmaxiter(-1, -1), 1000);
  EXPECT_EQ(iistestmaxiter(0, -1), 1000);
  EXPECT_EQ(iistestmaxiter(250, -1), 1250);
  EXPECT_EQ(iistestmaxiter(2500, 3000), 3000);
  EXPECT_EQ(iistestmaxiter(10, 3000), 1010);
  EXPECT_EQ(iistestmaxiter(10, -1, 1), 11);
}

// Rows 1..4, variables 1..4: variable 1 binary, 2 general integer, 3 and 4
// continuous; row 3 has no finite bound, variable 4 no finite lower bound.
struct CandidateModel {
  Arr<double> lr = Arr<double>(4, 0.0, 1), ur = Arr<double>(4, 5.0, 1);
  Arr<double> xl = Arr<double>(4, 0.0, 1), xu = Arr<double>(4, 9.0, 1);
  Arr<int> kinds = Arr<int>(4, 0, 1), linrow = Arr<int>(4, 0, 1);
  Arr<int> ia = Arr<int>(5, 1, 1), ja = Arr<int>(10, 3, 1);
  IisSets s;
  CandidateModel() {
    lr(3) = -1e51;
    ur(3) = 1e30;  // exactly at the threshold: no candidate
    xl(4) = -1e30;
    kinds(1) = 1;
    kinds(2) = 2;
    // Linear images: row i is linear row 5 - i with i + 1 entries.
    const int starts[] = {1, 6, 10, 13, 15};
    for (int p = 1; p <= 5; ++p) ia(p) = starts[p - 1];
    for (int i = 1; i <= 4; ++i) linrow(i) = 5 - i;
    EXPECT_EQ(iisallocate(s, 4, 4), 0);
  }
  IisModelView view(int iisint) {
    IisModelView v;
    v.lrorig = &lr;
    v.urorig = &ur;
    v.xlorig = &xl;
    v.xuporig = &xu;
    v.kinds = &kinds;
    v.numint = 2;
    v.iisint = iisint;
    v.ia = &ia;
    v.ja = &ja;
    v.linrow = &linrow;
    v.mlin = 4;
    return v;
  }
};

std::vector<int> list(const Arr<int>& a, int n) {
  std::vector<int> v;
  for (int k = 1; k <= n; ++k) v.push_back(a(k));
  return v;
}

TEST(IisCandidates, OnlyFiniteBoundsOfAdmittedVariables) {
  for (int iisint : {0, 1}) {
    CandidateModel c;
    iisbuildcandidates(c.s, c.view(iisint));
    EXPECT_EQ(list(c.s.S.locon, c.s.S.nlocon), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(list(c.s.S.upcon, c.s.S.nupcon), (std::vector<int>{1, 2, 4}));
    const std::vector<int> lo = iisint == 1 ? std::vector<int>{2, 3} : std::vector<int>{3};
    const std::vector<int> up = iisint == 1 ? std::vector<int>{2, 3, 4} : std::vector<int>{3, 4};
    EXPECT_EQ(list(c.s.S.lo, c.s.S.nlo), lo) << "iisint " << iisint;
    EXPECT_EQ(list(c.s.S.up, c.s.S.nup), up) << "iisint " << iisint;
    EXPECT_EQ(c.s.locon(3), 0);
    EXPECT_NE(c.s.upvar(4), 0);
    EXPECT_EQ(c.s.lovar(4), 0);
  }
}

TEST(IisCandidates, RowOrders) {
  struct Row {
    int iisorder, method;
    std::vector<int> rows;
  };
  // Row lengths: row 1 2 entries, row 2 3, row 4 5.
  const std::vector<Row> rows = {
      {-1, 2, {4, 2, 1}},  // default of the deletion filter: longest first
      {-1, 3, {1, 2, 4}},  // of the addition filter: shortest first
      {-1, 5, {1, 2, 4}},  // of the halving filter: as numbered
      {0, 2, {1, 2, 4}},
      {1, 3, {1, 2, 4}},
      {2, 2, {1, 2, 4}},
      {3, 3, {4, 2, 1}},
  };
  for (const Row& r : rows) {
    CandidateModel c;
    iisbuildcandidates(c.s, c.view(1));
    ASSERT_EQ(iisordercandidates(c.s, c.view(1), iisorderfor(r.iisorder, r.method)), 0);
    EXPECT_EQ(list(c.s.S.locon, c.s.S.nlocon), r.rows) << r.iisorder << "/" << r.method;
    EXPECT_EQ(list(c.s.S.upcon, c.s.S.nupcon), r.rows) << r.iisorder << "/" << r.method;
  }
}

TEST(IisCandidates, ShuffleIsASeededPermutation) {
  auto shuffled = [](int seed) {
    Arr<int> a(40, 0, 1);
    for (int k = 1; k <= 40; ++k) a(k) = k;
    IisRandom rng(seed, seed);
    iisshuffle(a, 40, rng);
    return list(a, 40);
  };
  const std::vector<int> first = shuffled(7);
  EXPECT_EQ(first, shuffled(7));
  EXPECT_NE(first, shuffled(8));
  std::vector<int> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  for (int k = 0; k < 40; ++k) EXPECT_EQ(sorted[k], k + 1);
  IisRandom rng(1000000000, 1000000000);
  for (int k = 0; k < 1000; ++k) {
    const double u = rng.next();
    ASSERT_TRUE(u > 0 && u < 1) << u;
  }
}

TEST(IisCandidates, BlatantRowSet) {
  CandidateModel c;
  // Row 4 (linear row 1) holds variables 1 (binary), 2, 4, 4 and 3.
  const int cols[] = {1, 2, 4, 4, 3};
  for (int k = 0; k < 5; ++k) c.ja(c.ia(1) + k) = cols[k];
  c.lr(4) = -1e51;
  iisblatantset(c.s, c.view(1), 4);
  EXPECT_EQ(c.s.S.nlocon, 0);
  EXPECT_EQ(list(c.s.S.upcon, c.s.S.nupcon), (std::vector<int>{4}));
  EXPECT_EQ(list(c.s.S.lo, c.s.S.nlo), (std::vector<int>{2, 3}));
  EXPECT_EQ(list(c.s.S.up, c.s.S.nup), (std::vector<int>{2, 4, 3}));
  EXPECT_EQ(c.s.upcon(1), 0);
}

TEST(IisSets, MarkModes) {
  CandidateModel c;
  IisSets& s = c.s;
  s.numint = 2;
  s.kinds = &c.kinds;
  s.iisint = 1;
  s.I.nlocon = 1;
  s.I.locon(1) = 4;
  s.I.nup = 1;
  s.I.up(1) = 3;
  s.S.nupcon = 1;
  s.S.upcon(1) = 2;
  s.T.nlocon = 2;
  s.T.locon(1) = 1;
  s.T.locon(2) = 2;
  s.testlot1 = 2;  // T1 is T's first lower-bounded row
  s.testupt1 = 1;
  iismarkmode(s, IisMode::IisPlusRows);
  EXPECT_EQ(list(s.locon, 4), (std::vector<int>{-1, 0, 0, -1}));
  EXPECT_EQ(list(s.upcon, 4), (std::vector<int>{0, -1, 0, 0}));
  EXPECT_EQ(list(s.lovar, 4), (std::vector<int>{-1, 0, 0, 0}));  // the binary keeps its bounds
  EXPECT_EQ(list(s.upvar, 4), (std::vector<int>{-1, 0, -1, 0}));
  iismarkmode(s, IisMode::TestAlone);
  EXPECT_EQ(list(s.locon, 4), (std::vector<int>{-1, -1, 0, 0}));
  EXPECT_EQ(list(s.upvar, 4), (std::vector<int>{-1, 0, 0, 0}));
  s.iisint = 0;
  iismarkmode(s, IisMode::IisAlone);
  EXPECT_EQ(list(s.lovar, 4), (std::vector<int>{-1, -1, 0, 0}));
  EXPECT_EQ(list(s.locon, 4), (std::vector<int>{0, 0, 0, -1}));
}

// Two model rows over two variables and one auxiliary; row 1's linear image
// (linear row 2) carries the bounds minus the row's constant 3.
class TrialBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    saveddims = dims;
    dims.n = 3;
    dims.norig = 2;
    dims.morig = 2;
    dims.mlin = 3;
    dims.numint = 0;
    ProblemData& pd = probdata();
    pd.lrlin.assign(3, 1, 0.0);
    pd.urlin.assign(3, 1, 0.0);
    pd.lrlin(2) = 1 - 3;
    pd.urlin(2) = 4 - 3;
    pd.lrlin(1) = -1e51;
    pd.urlin(1) = 6;
    pd.lrlin(3) = -1e51;
    pd.urlin(3) = 1e51;
    pd.rowlo.assign(2, 1, 0.0);
    pd.rowup.assign(2, 1, 0.0);
    pd.rowlo(1) = 1;
    pd.rowup(1) = 4;
    pd.rowlo(2) = -1e51;
    pd.rowup(2) = 6;
    pd.lrorig = pd.rowlo;
    pd.urorig = pd.rowup;
    pd.linrow.assign(2, 1, 0);
    pd.linrow(1) = 2;
    pd.linrow(2) = 1;
    pd.xlorig.assign(2, 1, -5.0);
    pd.xuporig.assign(2, 1, 5.0);
    pd.xlored.assign(3, 1, -2.0);
    pd.xupred.assign(3, 1, 2.0);
    pd.varkinds.assign(3, 1, 0);
    xlo.assign(3, 1, -1.0);
    xup.assign(3, 1, 1.0);
    ASSERT_EQ(iisallocate(s, 2, 2), 0);
    s.iisminusinf = -opt.infinity;
    ASSERT_EQ(iissavebounds(store, xlo, xup, 3, 2), 0);
  }
  void TearDown() override {
    ProblemData& pd = probdata();
    for (Arr<double>* a : {&pd.lrlin, &pd.urlin, &pd.rowlo, &pd.rowup, &pd.lrorig, &pd.urorig,
                           &pd.xlorig, &pd.xuporig, &pd.xlored, &pd.xupred})
      a->release();
    pd.linrow.release();
    pd.varkinds.release();
    dims = saveddims;
  }
  // The search context of a test on this model (no search runs here).
  IisSearchArgs args() {
    return {xlo, xup, n, m, w, w, w, w, w, w, w, d, d, d, tovstatus, rootinf, i, i,
            pool, d, i, i, i, i};
  }
  ProblemDims saveddims;
  IisSets s;
  IisBoundStore store;
  Arr<double> xlo, xup;
  int n = 3, m = 2, w = 0, tovstatus = 1, rootinf = 0;
  Arr<double> d;
  Arr<int> i;
  Arr2<double> pool;
};

TEST_F(TrialBounds, MarksSelectTheBoundsInForce) {
  ProblemData& pd = probdata();
  s.locon(1) = -1;  // row 1's lower bound only, and variable 2's upper bound
  s.upvar(2) = -1;
  iissetbounds(s, store, 2, 3, xlo, xup);
  EXPECT_EQ(pd.rowlo(1), 1);
  EXPECT_EQ(pd.lrlin(2), -2);
  EXPECT_EQ(pd.rowup(1), opt.infinity);
  EXPECT_EQ(pd.urlin(2), opt.infinity);
  EXPECT_EQ(pd.urlin(1), opt.infinity);
  EXPECT_EQ(xlo(1), -opt.infinity);
  EXPECT_EQ(xup(2), 5);
  EXPECT_EQ(xlo(3), -opt.infinity);  // the auxiliary is free
  EXPECT_EQ(pd.xupred(2), 5);
}

// After the finder, every bound is what it was when the finder started, not
// what the last trial installed.
TEST_F(TrialBounds, RestoreUndoesTheLastTrial) {
  ProblemData& pd = probdata();
  iissetbounds(s, store, 2, 3, xlo, xup);  // every candidate relaxed
  iisrestorebounds(store, xlo, xup, 3, 2);
  EXPECT_EQ(pd.lrlin(2), -2);
  EXPECT_EQ(pd.urlin(2), 1);
  EXPECT_EQ(pd.urlin(1), 6);
  EXPECT_EQ(pd.rowlo(1), 1);
  EXPECT_EQ(pd.rowup(2), 6);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(xlo(j), -1);
    EXPECT_EQ(xup(j), 1);
    EXPECT_EQ(pd.xlored(j), -2);
    EXPECT_EQ(pd.xupred(j), 2);
  }
}

bool failingreset(Arr<double>&, Arr<double>&, int&, int&) { return true; }

// A reset that runs out of memory ends the run with status 7.
TEST_F(TrialBounds, ResetMemoryFailureEndsWithStatus7) {
  IisSearchArgs a = args();
  s.iisstatus = 1;
  IisSearchOracle o(a, s, store, failingreset);
  EXPECT_EQ(o.test(), kIisNoOutcome);
  EXPECT_EQ(tovstatus, 7);
  EXPECT_EQ(s.iisstatus, 7);
}

int resetcalls = 0;
bool countingreset(Arr<double>&, Arr<double>&, int& outcome, int&) {
  ++resetcalls;
  outcome = 2;
  return false;
}

// Past the time limit no trial starts: the test ends at once with status 4.
TEST_F(TrialBounds, NoTrialStartsPastTheTimeLimit) {
  IisSearchArgs a = args();
  s.iisstatus = 1;
  IisSearchOracle o(a, s, store, countingreset);
  const double savedmaxtime = opt.maxtime;
  opt.maxtime = -1;
  resetcalls = 0;
  EXPECT_EQ(o.test(), kIisInconclusive);
  EXPECT_EQ(o.roottest(), kIisInconclusive);
  opt.maxtime = savedmaxtime;
  EXPECT_EQ(resetcalls, 0);
  EXPECT_EQ(tovstatus, 4);
  EXPECT_EQ(s.iisstatus, 4);
  EXPECT_EQ(o.test(), kIisInfeasible);  // with time left, the reset proves it
  EXPECT_EQ(resetcalls, 1);
}

TEST(IisReport, SummaryLineTexts) {
  struct Row {
    int nr, nv;
    bool results, finished;
    const char* text;
  };
  const std::vector<Row> rows = {
      {2, 0, false, true, " IIS contains 2 rows and 0 columns  "},
      {1, 1, true, true, " IIS contains 1 row and 1 column as follows:"},
      {0, 1, false, true, " IIS contains 0 rows and 1 column  "},
      {3, 2, false, false, " Infeasible set, possibly not irreducible, contains 3 rows and 2 columns  "},
      {3, 2, true, false,
       " Infeasible set, possibly not irreducible, contains 3 rows and 2 columns as follows:"},
  };
  for (const Row& r : rows) EXPECT_EQ(iislinetext(r.nr, r.nv, r.results, r.finished), r.text);
}

TEST(IisReport, MergeSides) {
  Arr<int> lo(3, 0, 1), up(3, 0, 1), out(6, 0, 1), sides(6, 0, 1);
  lo(1) = 2; lo(2) = 5; lo(3) = 9;
  up(1) = 1; up(2) = 5;
  const int k = iismergesides(lo, 3, up, 2, out, sides);
  EXPECT_EQ(list(out, k), (std::vector<int>{1, 2, 5, 9}));
  EXPECT_EQ(list(sides, k), (std::vector<int>{1, 0, 2, 0}));
  EXPECT_EQ(iismergesides(lo, 0, up, 0, out, sides), 0);
}

}  // namespace
}  // namespace tov
