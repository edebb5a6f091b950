// Incumbent updates, the solution pool, the release of nodes whose gap is
// closed and the reports of the multi-start local search.
#include "search/incumbent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/growable.h"
#include "foundation/heap.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "search/nodequeue.h"
#include "search/nodestore.h"
#include "search/outputfixture.h"
#include "search/searchstate.h"

namespace tov {
namespace {

// Test model with two original variables and one introduced variable
// x3 = x1 + x2: the objective is x1, a point is feasible when x2 >= 0.
int valuecalls = 0;
void testuser3(const Arr<double>&, const Arr<double>&, const Arr<double>& x, int, int, int& bfs) {
  bfs = x(2) >= 0 ? 1 : 0;
}
double testuser7(const Arr<double>& x, int, int) {
  ++valuecalls;
  return x(1);
}
void testintro(Arr<double>& x, int n) {
  if (n >= 3) x(3) = x(1) + x(2);
}

using testout::lines;
using testout::readall;

int count(const std::string& s, const std::string& what) {
  int k = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++k;
  return k;
}

class IncumbentTest : public ::testing::Test {
 protected:
  static constexpr int n = 3, norig = 2, morig = 1;

  Arr2<double> points;
  Arr<double> heap;
  Arr<int> pos;
  Arr<double> xlo{n, -10.0}, xup{n, 10.0}, xbest{n, 0.0};
  Arr<double> bestmarg{norig, 0.0}, bestprice{morig, 0.0};
  Arr<double> varmult{norig, 0.0}, rowmult{morig, 0.0};
  double zbest = 1e51;
  int solutions = 0, nodeopt = -3;
  FILE* res = nullptr;

  void SetUp() override {
    testout::quietoptions();
    opt.numbranch = n;
    opt.numprint = norig;
    searchstate = SearchState();
    channels = OutputChannels();
    dims = ProblemDims();
    dims.n = n;
    dims.norig = norig;
    dims.morig = morig;
    CandidateHooks h;
    h.user3 = testuser3;
    h.user7 = testuser7;
    h.evalintro = testintro;
    setcandidatehooks(h);
    valuecalls = 0;
    pool(1);
  }
  void TearDown() override {
    setcandidatehooks(CandidateHooks());
    if (res) std::fclose(res);
    channels = OutputChannels();
    freenodeblocks();
  }

  // The pool as the problem data makes it, with one slot: solpooladd grows
  // it with the solutions it takes.
  void pool(int numsol) {
    opt.numsol = numsol;
    points.assign(norig, 1);
    ASSERT_EQ(ensureheap(heap, pos, 1), 0);
  }
  // The results file, to see the new-solution reports.
  void openresults() {
    res = std::tmpfile();
    channels.res = res;
    opt.results = 1;
  }
  static Arr<double> pt(double a, double b) {
    Arr<double> x(n, 0.0);
    x(1) = a;
    x(2) = b;
    return x;
  }
  // Pool values in slot order.
  std::vector<double> poolvalues() {
    std::vector<double> v;
    for (int s = 1; s <= heapsize(heap); ++s) v.push_back(-heapitem(heap, pos(s)));
    return v;
  }

  int up73(double a, double b, int cert = 0, int status = -1) {
    Arr<double> x = pt(a, b);
    int isfeas = -7;
    tovuser73up(xlo, xup, x, n, norig, isfeas, xbest, -1e51, zbest, searchstate.zub, bestmarg,
                bestprice, morig, varmult, rowmult, cert, solutions, points, heap, pos, 0, 0,
                nodeopt, status);
    return isfeas;
  }
  int up37(double a, double b, int cert = 0, int status = -1) {
    Arr<double> x = pt(a, b);
    int isfeas = -7;
    tovuser37up(xlo, xup, x, n, norig, isfeas, xbest, -1e51, zbest, searchstate.zub, bestmarg,
                bestprice, morig, varmult, rowmult, cert, solutions, points, heap, pos, 0, 0,
                nodeopt, status);
    return isfeas;
  }

  // State of the node loop around tovuser73update.
  struct Loop {
    double zlbest = -1e51, zubreduce = 1e51, zubnode = 1e51, zubreducenode = 1e51;
    double zlfathom = 1e51;
    int opennodes = 0, nodealive = -1, foundsol = 0, newsol = 0, loglinedone = 0;
    int freeslot = 0, freeblk = 0, node = 1, blk = 1, numblk = 0, iteration = 7;
  } lp;
  int update(double a, double b, int cert = 0) {
    Arr<double> x = pt(a, b);
    int bfs = -7;
    tovuser73update(xlo, xup, x, n, norig, bestmarg, bestprice, morig, varmult, rowmult, cert,
                    bfs, xbest, lp.zlbest, searchstate.zub, lp.zubreduce, zbest, lp.zubnode,
                    lp.zubreducenode, lp.opennodes, 0, lp.iteration, std::ldexp(1.0, -55),
                    lp.zlfathom, lp.nodealive, lp.foundsol, lp.newsol, lp.freeslot, lp.freeblk,
                    lp.node, lp.blk, lp.numblk, lp.loglinedone, nodeopt, solutions, points, heap,
                    pos, 1);
    return bfs;
  }
  // The best point carries the best value and its introduced variable.
  void expectagree() {
    if (nodeopt == -3) return;
    EXPECT_EQ(xbest(1), zbest);
    EXPECT_EQ(xbest(3), xbest(1) + xbest(2));
  }
};

// ---- Solution pool.

TEST_F(IncumbentTest, SingleSolutionPool) {
  double thr = 1e51, worst = -1e51;
  int cnt = 0, acc = 0;
  auto add = [&](double f, double a, int status = -1) {
    solpooladd(thr, worst, 1, cnt, norig, n, points, heap, pos, pt(a, 1), acc, f, 1e-4, status);
    return acc;
  };
  // The first solution sets the threshold and the worst value.
  EXPECT_EQ(add(10, 1, -3), -1);
  EXPECT_EQ(thr, 10);
  EXPECT_EQ(worst, 10);
  // Better by more than 1e-12: replaces without the distinctness test.
  EXPECT_EQ(add(10 - 1e-11, 1), -1);
  const double t1 = 10 - 1e-11;
  EXPECT_EQ(thr, t1);
  // Within 1e-12 below: a duplicate is refused, a distinct point replaces.
  EXPECT_EQ(add(t1 - 5e-13, 1), 0);
  EXPECT_EQ(thr, t1);
  EXPECT_EQ(add(t1 - 5e-13, 2), -1);
  EXPECT_EQ(thr, t1 - 5e-13);
  EXPECT_EQ(points(1, 1), 2);
  // At or above the threshold: refused.
  EXPECT_EQ(add(thr, 5), 0);
  EXPECT_EQ(add(thr + 1, 5), 0);
  EXPECT_EQ(cnt, 3);
  EXPECT_EQ(heapsize(heap), 1);
}

TEST_F(IncumbentTest, ThreeBestDistinctSolutions) {
  pool(3);
  double thr = 100, worst = -1e51;
  int cnt = 0, acc = 0;
  auto add = [&](double f, double a, double b, int status = -1) {
    solpooladd(thr, worst, 3, cnt, norig, n, points, heap, pos, pt(a, b), acc, f, 1e-4, status);
    return acc;
  };
  EXPECT_EQ(add(10, 1, 1, -3), -1);
  // Within 1e-4 in value and in every compared coordinate: the same solution.
  EXPECT_EQ(add(10.00001, 1.00005, 1), 0);
  EXPECT_EQ(add(12, 2, 2), -1);
  EXPECT_EQ(thr, 100);  // not full yet: the threshold stays
  EXPECT_EQ(worst, 12);
  EXPECT_EQ(add(11, 3, 3), -1);
  // Full: the threshold follows the worst kept value.
  EXPECT_EQ(thr, 12);
  EXPECT_EQ(worst, 12);
  // A fourth distinct solution better than the worst replaces it in its slot.
  EXPECT_EQ(add(11.5, 4, 4), -1);
  EXPECT_EQ(thr, 11.5);
  EXPECT_EQ(worst, 11.5);
  EXPECT_EQ(poolvalues(), (std::vector<double>{10, 11.5, 11}));
  EXPECT_EQ(points(1, 2), 4);
  EXPECT_EQ(add(13, 5, 5), 0);
  EXPECT_EQ(add(11.5, 6, 6), 0);
  EXPECT_EQ(cnt, 4);
}

TEST_F(IncumbentTest, HugePoolHoldsOnlyWhatItTook) {
  const int numsol = 1000000000;
  pool(numsol);
  double thr = 100, worst = -1e51;
  int cnt = 0, acc = 0;
  for (int k = 1; k <= 5; ++k) {
    solpooladd(thr, worst, numsol, cnt, norig, n, points, heap, pos, pt(k, -k), acc, 10 - k,
               1e-4, k == 1 ? -3 : -1);
    EXPECT_EQ(acc, -1) << k;
  }
  EXPECT_EQ(heapsize(heap), 5);
  EXPECT_LE(points.cols(), 8);
  EXPECT_LE(heapof(heap).capacity, 8);
  EXPECT_EQ(thr, 100);  // far from full: the threshold stays
  EXPECT_EQ(worst, 9);
  // Slots and points survive the growth.
  EXPECT_EQ(poolvalues(), (std::vector<double>{9, 8, 7, 6, 5}));
  for (int s = 1; s <= 5; ++s) EXPECT_EQ(points(2, s), -s);
  EXPECT_EQ(heaptop(heap), 1);  // the worst kept solution
}

TEST_F(IncumbentTest, DistinctnessComparesLeadingCoordinatesOnly) {
  pool(3);
  double thr = 100, worst = -1e51;
  int cnt = 0, acc = 0;
  solpooladd(thr, worst, 3, cnt, norig, 1, points, heap, pos, pt(1, 1), acc, 5, 1e-4, -3);
  solpooladd(thr, worst, 3, cnt, norig, 1, points, heap, pos, pt(1, 9), acc, 5, 1e-4, -1);
  EXPECT_EQ(acc, 0);
  // Compared over both coordinates they differ.
  solpooladd(thr, worst, 3, cnt, norig, 2, points, heap, pos, pt(1, 9), acc, 5, 1e-4, -1);
  EXPECT_EQ(acc, -1);
  // Values apart by more than the tolerance are distinct whatever the point.
  solpooladd(thr, worst, 3, cnt, norig, 2, points, heap, pos, pt(1, 1), acc, 5.001, 1e-4, -1);
  EXPECT_EQ(acc, -1);
  EXPECT_EQ(cnt, 3);
}

TEST_F(IncumbentTest, CountingModeStoresNothing) {
  double thr = 20, worst = -1e51;
  int cnt = 0, acc = 0;
  struct Case {
    double f;
    int status, accepted;
  } cases[] = {{20, -1, -1}, {5, -1, -1}, {21, -1, 0}, {30, -3, -1}};
  for (const Case& c : cases) {
    solpooladd(thr, worst, -1, cnt, norig, n, points, heap, pos, pt(c.f, 1), acc, c.f, 1e-4,
               c.status);
    EXPECT_EQ(acc, c.accepted) << c.f;
  }
  EXPECT_EQ(cnt, 3);
  EXPECT_EQ(thr, 20);
  EXPECT_EQ(worst, 30);
  EXPECT_EQ(heapsize(heap), 0);
}

TEST_F(IncumbentTest, NanValueNeverEnters) {
  double thr = 1e51, worst = -1e51;
  int cnt = 0, acc = 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  solpooladd(thr, worst, 1, cnt, norig, n, points, heap, pos, pt(1, 1), acc, nan, 1e-4, -3);
  EXPECT_EQ(acc, 0);
  EXPECT_EQ(heapsize(heap), 0);
  EXPECT_EQ(thr, 1e51);
}

TEST_F(IncumbentTest, PoolBoxAroundAKeptSolution) {
  Arr<double> ylo = pt(1, 2), yup = pt(1, 2);
  // numsol 1: never.
  searchstate.solutions = 1;
  EXPECT_FALSE(solpoolbox(ylo, yup, 0, -1, points, heap, pos));

  pool(3);
  opt.isoltol = 1e-4;
  double thr = 100, worst = -1e51;
  int acc = 0;
  solpooladd(thr, worst, 3, searchstate.solutions, norig, n, points, heap, pos, pt(1, 2), acc, 1,
             1e-4, -3);
  ylo(1) = 1 - 5e-5;
  yup(2) = 2 + 5e-5;
  EXPECT_TRUE(solpoolbox(ylo, yup, 1, 1, points, heap, pos));
  // Node bound below the incumbent, or a box wider than the tolerance.
  EXPECT_FALSE(solpoolbox(ylo, yup, 0.5, 1, points, heap, pos));
  yup(2) = 2.001;
  EXPECT_FALSE(solpoolbox(ylo, yup, 1, 1, points, heap, pos));
  // Beyond numbranch the box may be anything.
  opt.numbranch = 1;
  EXPECT_TRUE(solpoolbox(ylo, yup, 1, 1, points, heap, pos));
}

// The value printed on each "Objective value is:" line of the results file.
std::vector<double> objectivelines(const std::string& text) {
  std::vector<double> v;
  for (const std::string& l : lines(text))
    if (l.rfind(" >>> Objective value is:", 0) == 0) v.push_back(std::stod(l.substr(34)));
  return v;
}

TEST_F(IncumbentTest, PoolIsWrittenWorstFirstAndEmptied) {
  pool(3);
  double thr = 100, worst = -1e51;
  int cnt = 0, acc = 0;
  solpooladd(thr, worst, 3, cnt, norig, n, points, heap, pos, pt(3, 30), acc, 3, 1e-4, -3);
  solpooladd(thr, worst, 3, cnt, norig, n, points, heap, pos, pt(1, 10), acc, 1, 1e-4, -1);
  solpooladd(thr, worst, 3, cnt, norig, n, points, heap, pos, pt(2, 20), acc, 2, 1e-4, -1);
  openresults();
  solpoolwrite(norig, norig, 0, points, heap, pos, 3, xbest, 1, 0.5);
  const std::string text = readall(res);
  EXPECT_EQ(objectivelines(text), (std::vector<double>{3.5, 2.5, 1.5}));
  // Each value is followed by its own point.
  const std::size_t p3 = text.find(" >>> Objective value is:");
  const std::size_t p2 = text.find(" >>> Objective value is:", p3 + 1);
  EXPECT_NE(text.substr(p3, p2 - p3).find("30.000"), std::string::npos);
  EXPECT_EQ(heapsize(heap), 0);
}

TEST_F(IncumbentTest, PoolWriterSignsAndCountingMode) {
  pool(3);
  double thr = 100, worst = -1e51;
  int cnt = 0, acc = 0;
  solpooladd(thr, worst, 3, cnt, norig, n, points, heap, pos, pt(3, 1), acc, 3, 1e-4, -3);
  solpooladd(thr, worst, 3, cnt, norig, n, points, heap, pos, pt(1, 1), acc, 1, 1e-4, -1);
  openresults();
  solpoolwrite(norig, norig, 1, points, heap, pos, 3, xbest, 1, 1);
  EXPECT_EQ(objectivelines(readall(res)), (std::vector<double>{-4, -2}));

  // numsol -1 keeps nothing: only the incumbent is listed.
  std::fclose(res);
  openresults();
  pool(1);
  solpoolwrite(norig, norig, 0, points, heap, pos, -1, xbest, 7, 1);
  EXPECT_EQ(objectivelines(readall(res)), (std::vector<double>{8}));

  // Results file off: nothing written, pool kept.
  solpooladd(thr, worst, 1, cnt, norig, n, points, heap, pos, pt(1, 1), acc, 1, 1e-4, -3);
  opt.results = 0;
  solpoolwrite(norig, norig, 0, points, heap, pos, 1, xbest, 1, 0);
  EXPECT_EQ(heapsize(heap), 1);
}

// ---- Incumbent updates.

// A sequence of candidates: value x1, feasibility by the sign of x2.
struct Offer {
  double a, b;
  int feasible;    // expected verdict of the check
  double zbest;    // best value afterwards
  double xbest2;   // second coordinate of the best point afterwards
};

TEST_F(IncumbentTest, PreprocessingCheckKeepsBestPointAndValueTogether) {
  // With three kept solutions every feasible point below zub is accepted,
  // also one that is worse than the incumbent: it must not become the best
  // point.
  pool(3);
  const Offer offers[] = {
      {5, 1, 1, 5, 1},    // first solution
      {7, 2, 1, 5, 1},    // worse: kept in the pool only
      {5, 3, 1, 5, 3},    // as good: becomes the best point
      {3, -1, 0, 5, 3},   // infeasible
      {2, 4, 1, 2, 4},    // better
      {4, 5, 1, 2, 4},    // worse again: replaces a kept 5
  };
  for (const Offer& o : offers) {
    EXPECT_EQ(up73(o.a, o.b), o.feasible) << o.a;
    EXPECT_EQ(zbest, o.zbest) << o.a;
    EXPECT_EQ(xbest(2), o.xbest2) << o.a;
    expectagree();
  }
  EXPECT_EQ(nodeopt, -1);
  EXPECT_EQ(solutions, 5);
  // The pool keeps 5, 4 and 2; zub is the worst kept value.
  EXPECT_EQ(searchstate.zub, 5);
  EXPECT_EQ(searchstate.hizub, 5);
}

TEST_F(IncumbentTest, PreprocessingCheckWithOneSolution) {
  EXPECT_EQ(up73(5, 1, 0, -2), 1);
  EXPECT_EQ(nodeopt, -2);
  EXPECT_EQ(searchstate.zub, 5);
  EXPECT_EQ(searchstate.hizub, 5);
  // Not below the threshold: refused before the feasibility test.
  searchstate.gotray = true;
  EXPECT_EQ(up73(5, 2), 0);
  EXPECT_FALSE(searchstate.gotray);
  EXPECT_EQ(up73(4, 3), 1);
  EXPECT_EQ(nodeopt, -1);
  EXPECT_EQ(zbest, 4);
  EXPECT_EQ(xbest(2), 3);
  expectagree();
  EXPECT_EQ(solutions, 2);
}

TEST_F(IncumbentTest, FeasibilityFirstCheck) {
  // Infeasible: refused without valuing the point.
  EXPECT_EQ(up37(3, -1), 0);
  EXPECT_EQ(valuecalls, 0);
  // Above the cutoff by more than 1e-10: refused.
  opt.cutoff = 4;
  EXPECT_EQ(up37(4 + 1e-9, 1), 0);
  EXPECT_EQ(nodeopt, -3);
  EXPECT_EQ(up37(4, 1, 0, -2), 1);
  EXPECT_EQ(nodeopt, -2);
  EXPECT_EQ(zbest, 4);
  expectagree();
  // A worse point is refused by the pool and leaves the incumbent alone.
  EXPECT_EQ(up37(4, 2), 1);
  EXPECT_EQ(xbest(2), 1);
  EXPECT_EQ(solutions, 1);
  // The ray flag is never touched.
  searchstate.gotray = true;
  EXPECT_EQ(up37(1, -1), 0);
  EXPECT_TRUE(searchstate.gotray);
}

TEST_F(IncumbentTest, NodeCheckUpdatesIncumbentAndBounds) {
  pool(3);
  const Offer offers[] = {
      {5, 1, 1, 5, 1},   // first solution
      {7, 2, 1, 5, 1},   // worse: kept in the pool only
      {5, 3, 1, 5, 1},   // not better by the tolerance: not the best point
      {3, -1, 0, 5, 1},  // infeasible
      {2, 4, 1, 2, 4},   // better
  };
  for (const Offer& o : offers) {
    EXPECT_EQ(update(o.a, o.b), o.feasible) << o.a;
    EXPECT_EQ(zbest, o.zbest) << o.a;
    EXPECT_EQ(xbest(2), o.xbest2) << o.a;
    expectagree();
  }
  EXPECT_EQ(nodeopt, 7);
  EXPECT_EQ(solutions, 4);
  // The pool is full (5, 7 replaced by 2, 5): zub is the worst kept value.
  EXPECT_EQ(searchstate.zub, 5);
  EXPECT_EQ(lp.zubnode, 5);
  EXPECT_EQ(lp.zubreduce, fathomthreshold(5));
  EXPECT_EQ(lp.zubreducenode, std::fmin(lp.zubreduce, lp.zubnode));
  EXPECT_EQ(lp.zlbest, -1e51);
  EXPECT_EQ(lp.foundsol, 1);
  EXPECT_EQ(lp.newsol, -1);
  EXPECT_EQ(lp.loglinedone, -1);

  // Not below zub: refused by the value test, bfs 0, ray flag cleared.
  lp.foundsol = 0;
  searchstate.gotray = true;
  EXPECT_EQ(update(6, 1), 0);
  EXPECT_FALSE(searchstate.gotray);
  EXPECT_EQ(lp.foundsol, 0);
}

TEST_F(IncumbentTest, CandidatesAreValuedCheckedAndKeptRounded) {
  // Both variables integer: x2 = -1e-6 fails the test x2 >= 0 as it is but
  // passes once rounded, and x1 = 3 + 1e-6 is valued as 3.
  dims.numint = 2;
  const double a = 3 + 1e-6, b = -1e-6;
  const char* const names[] = {"node loop", "preprocessing", "feasibility first"};
  for (int road = 0; road < 3; ++road) {
    SCOPED_TRACE(names[road]);
    searchstate = SearchState();
    zbest = 1e51;
    nodeopt = -3;
    solutions = 0;
    xbest.fill(0);
    pool(1);
    auto offer = [&](double p, double q) {
      return road == 0 ? update(p, q) : road == 1 ? up73(p, q) : up37(p, q);
    };
    EXPECT_EQ(offer(a, b), 1);
    EXPECT_EQ(zbest, 3);
    EXPECT_EQ(xbest(1), 3);
    EXPECT_EQ(xbest(2), 0);
    EXPECT_FALSE(std::signbit(xbest(2)));
    expectagree();
    ASSERT_EQ(heapsize(heap), 1);
    EXPECT_EQ(points(1, 1), 3);
    EXPECT_EQ(points(2, 1), 0);
    // Beyond the integrality tolerance nothing is rounded: refused.
    EXPECT_EQ(offer(1, -0.25), 0);
    EXPECT_EQ(zbest, 3);
  }
}

// A point whose completion leaves an undefined value on an introduced
// variable (a log of 0, a division by 0) is no solution, on every entry.
TEST_F(IncumbentTest, UndefinedIntroducedValueIsInfeasible) {
  CandidateHooks h;
  h.user3 = testuser3;
  h.user7 = testuser7;
  h.evalintro = [](Arr<double>& x, int) {
    x(3) = x(2) == 1 ? std::nan("") : x(2) == 2 ? -HUGE_VAL : x(1) + x(2);
  };
  setcandidatehooks(h);
  for (double b : {1.0, 2.0}) {
    EXPECT_EQ(update(5, b), 0) << b;
    EXPECT_EQ(up73(5, b), 0) << b;
    EXPECT_EQ(up37(5, b), 0) << b;
    EXPECT_EQ(zbest, 1e51) << b;
    EXPECT_EQ(solutions, 0) << b;
  }
  EXPECT_EQ(update(5, 3), 1);
  EXPECT_EQ(zbest, 5);
}

TEST_F(IncumbentTest, CertifiedPointAsGoodAsTheIncumbent) {
  openresults();
  varmult(1) = 0.25;
  rowmult(1) = -3;
  // Node check: xbest and zbest stay, the multipliers and the report come.
  EXPECT_EQ(update(5, 1), 1);
  EXPECT_FALSE(searchstate.certified);
  EXPECT_EQ(update(5, 2, -1), 1);
  EXPECT_EQ(xbest(2), 1);
  EXPECT_EQ(zbest, 5);
  EXPECT_EQ(bestmarg(1), 0.25);
  EXPECT_EQ(bestprice(1), -3);
  EXPECT_TRUE(searchstate.certified);
  EXPECT_EQ(count(readall(res), "Objective value is:"), 2);
  // Once certified, an equal certified point is not taken again.
  EXPECT_EQ(update(5, 3, -1), 0);

  // Preprocessing check: the certified equal point also becomes the best point.
  searchstate.certified = false;
  bestmarg(1) = 0;
  EXPECT_EQ(up73(5, 4, -1), 1);
  EXPECT_EQ(xbest(2), 4);
  EXPECT_EQ(zbest, 5);
  EXPECT_EQ(bestmarg(1), 0.25);
  EXPECT_TRUE(searchstate.certified);
  expectagree();
  EXPECT_EQ(count(readall(res), "Objective value is:"), 3);
}

TEST_F(IncumbentTest, NewIncumbentReleasesNodesWhoseGapIsClosed) {
  int maxsub = 0, status = 0, lsp = 0, rsp = 0, bsp = 0;
  tovsettree(n, maxsub, status, 0, 0, lsp, rsp, bsp, 0, 0, 1, 2, 1, 1, -9, 0, 0, 0);
  ASSERT_EQ(status, 0);
  ASSERT_GE(maxsub, 4);
  lp.numblk = searchstate.numblk;
  // Block 1 holds four nodes with lower bounds 1, 4.5, 4.9996 and 5.
  const double bounds[] = {1, 4.5, 4.9996, 5};
  for (int s = 1; s <= 4; ++s) insertnode(1, s, bounds[s - 1], 1e51, -s);
  insertblock(1, 1, 1e51, -1);
  lp.opennodes = 4;
  lp.node = 3;  // the current node is among those released
  lp.blk = 1;
  opt.epsa = 1e-6;
  opt.epsr = 1e-4;

  EXPECT_EQ(update(5, 1), 1);
  EXPECT_EQ(lp.opennodes, 2);
  EXPECT_EQ(lp.nodealive, 0);
  EXPECT_EQ(lp.zlfathom, 4.9996);
  EXPECT_EQ(lp.zlbest, -1e51);
  NodeBlock& B = nodeblock(1);
  EXPECT_FALSE(heapholds(B.lowerheap, B.lowerindex, 4));
  EXPECT_FALSE(heapholds(B.lowerheap, B.lowerindex, 3));
  EXPECT_TRUE(heapholds(B.lowerheap, B.lowerindex, 2));
  // The released slots head the free list, the last released first.
  EXPECT_EQ(lp.freeslot, 3);
  EXPECT_EQ(lp.freeblk, 1);

  // A better incumbent releases the next node; the current node is gone already.
  lp.nodealive = -1;
  lp.node = 1;
  EXPECT_EQ(update(4.5, 1), 1);
  EXPECT_EQ(lp.opennodes, 1);
  EXPECT_EQ(lp.nodealive, -1);
  EXPECT_EQ(lp.zlfathom, 4.5);
  EXPECT_TRUE(heapholds(B.lowerheap, B.lowerindex, 1));
}

// ---- Local search reports.

TEST_F(IncumbentTest, LocalSearchSummaryGroupsCloseValues) {
  FILE* sum = std::tmpfile();
  channels.sum = sum;
  Arr<double> values(3), distinct(3);
  Arr<int> order(3), mult(3);
  values(1) = 5.000001;
  values(2) = 4;
  values(3) = 5;
  for (int maximize : {0, 1}) {
    opt.maximize = maximize;
    std::rewind(sum);
    tovwritelocalsum(0, 1, values, 3, order, distinct, mult);
    const std::vector<std::string> l = lines(readall(sum));
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[1], " Local search found the following     2  distinct solution value(s):");
    const double s = maximize == 1 ? -1 : 1;
    double v;
    int k;
    std::string word;
    std::istringstream(l[2]) >> v >> k >> word;
    EXPECT_NEAR(v, s * 5.000001, 1e-12);
    EXPECT_EQ(k, 2);
    EXPECT_EQ(word, "times");
    std::istringstream(l[3]) >> v >> k;
    EXPECT_EQ(v, s * 4);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(l[3].size(), 35u);  // G18.12, 5X, I5, "  times"
  }
  std::fclose(sum);
}

TEST_F(IncumbentTest, LocalSearchReportToTheResultsFile) {
  openresults();
  opt.maximize = 1;
  tovwritelocal(3, pt(1.5, -2), 7);
  const std::vector<std::string> l = lines(readall(res));
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[0].substr(0, 53), " >>> Heuristic iteration     3  terminated with value");
  EXPECT_EQ(std::stod(l[0].substr(53)), -7);
  EXPECT_EQ(l[1], " >>> Corresponding solution vector is:");
  EXPECT_EQ(l[2], " >>> Variable no.              Value");
  EXPECT_EQ(l[3].substr(0, 12), " >>>       1");
  EXPECT_EQ(std::stod(l[3].substr(24)), 1.5);
  EXPECT_EQ(std::stod(l[4].substr(24)), -2);
  EXPECT_EQ(l[5], "");
}

}  // namespace
}  // namespace tov
