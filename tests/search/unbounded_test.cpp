// Unbounded directions: the ray kept from an unbounded LP, the search along
// it, the report that ends the search, and the whole path from a small
// unbounded relaxation LP to the report.
#include "search/unbounded.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "search/incumbent.h"
#include "search/outputfixture.h"
#include "search/searchstate.h"

namespace tov {
namespace {

Arr<double> arr(const std::vector<double>& v) {
  Arr<double> a(static_cast<int>(v.size()), 0.0);
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

using testout::lines;
using testout::readall;

// Test model on two variables: the objective is x1; a point is feasible
// when x2 >= 0 and x1 >= -limit (the model ends where the ray leaves it).
// Every feasibility test of a point with x1 != 0 records log10 |x1|.
double limit = 1e300;
std::vector<double> trials;
void rayuser3(const Arr<double>&, const Arr<double>&, const Arr<double>& x, int, int, int& bfs) {
  if (x(1) != 0) trials.push_back(std::log10(std::fabs(x(1))));
  bfs = x(2) >= 0 && x(1) >= -limit ? 1 : 0;
}
double rayuser7(const Arr<double>& x, int, int) { return x(1); }

class UnboundedTest : public ::testing::Test {
 protected:
  FILE* sum = nullptr;
  FILE* res = nullptr;

  void SetUp() override {
    testout::quietoptions();
    searchstate = SearchState();
    channels = OutputChannels();
    dims = ProblemDims();
    dims.n = dims.norig = 2;
    ProblemData& pd = probdata();
    for (Arr<double>* a : {&pd.rayvertex, &pd.raydirection, &pd.raytrial})
      ASSERT_EQ(ensurereal(*a, 2), 0);
    CandidateHooks h;
    h.user3 = rayuser3;
    h.user7 = rayuser7;
    setcandidatehooks(h);
    limit = 1e300;
    trials.clear();
  }
  void TearDown() override {
    setcandidatehooks(CandidateHooks());
    if (sum) std::fclose(sum);
    if (res) std::fclose(res);
    channels = OutputChannels();
    freeprobdata();
  }
  void openfiles() {
    sum = std::tmpfile();
    res = std::tmpfile();
    channels.sum = sum;
    channels.res = res;
    opt.summary = 1;
    opt.results = 1;
  }
  // Stores the ray (vertex, direction) as an unbounded LP would.
  void storeray(const std::vector<double>& v, const std::vector<double>& d) {
    Arr<double> x = arr(v), dir = arr(d), c = arr({0, 0});
    double obj;
    int status;
    tovunbounded(c, 2, x, dir, obj, status);
  }
};

TEST_F(UnboundedTest, PointMovesAlongTheRayToMinusInfinity) {
  struct Case {
    std::vector<double> x, d, c;
    std::vector<double> want;
  } cases[] = {
      // The coordinate at 0 does not limit the step: step 1e51.
      {{1, 0}, {1, 0.5}, {-1, 0}, {1e51, 5e50}},
      // The box allows 1e50, where the objective is still above -1e51.
      {{1, 1}, {1, 10}, {-1, 0}, {1e51, 1e52}},
      // No change of the objective along the ray: the box step capped at 1.
      {{1, 2}, {1, 1}, {0, 0}, {2, 3}},
  };
  for (const Case& k : cases) {
    Arr<double> x = arr(k.x), d = arr(k.d), c = arr(k.c);
    double obj = 0;
    int status = -1;
    searchstate.gotray = false;
    tovunbounded(c, 2, x, d, obj, status);
    EXPECT_DOUBLE_EQ(x(1), k.want[0]);
    EXPECT_DOUBLE_EQ(x(2), k.want[1]);
    EXPECT_EQ(d(1), 0);
    EXPECT_EQ(d(2), 0);
    EXPECT_EQ(obj, -1e51);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(searchstate.gotray);
    EXPECT_EQ(probdata().rayvertex(1), k.x[0]);
    EXPECT_EQ(probdata().rayvertex(2), k.x[1]);
    EXPECT_EQ(probdata().raydirection(2), k.d[1]);
  }
}

TEST_F(UnboundedTest, NegligibleRayIsNoRay) {
  Arr<double> x = arr({1, 2}), d = arr({5e-10, -5e-10}), c = arr({-1, 0});
  double obj = 0;
  int status = -1;
  tovunbounded(c, 2, x, d, obj, status);
  EXPECT_FALSE(searchstate.gotray);
  EXPECT_EQ(obj, -1e51);
  EXPECT_EQ(status, 0);
  // Nothing is searched along it.
  Arr<double> lo(2, -1e51), up(2, 1e51), p = arr({7, -1});
  double f = 3;
  int isfeas = 0;
  tovundounded(lo, up, p, f, isfeas, 2, 0);
  EXPECT_EQ(isfeas, 0);
  EXPECT_EQ(p(1), 7);
  EXPECT_TRUE(trials.empty());
}

TEST_F(UnboundedTest, RayWithoutItsArraysIsNotKept) {
  probdata().rayvertex.release();
  Arr<double> x = arr({1, 0}), d = arr({1, 0}), c = arr({-1, 0});
  double obj = 0;
  int status = -1;
  tovunbounded(c, 2, x, d, obj, status);
  EXPECT_FALSE(searchstate.gotray);
  EXPECT_EQ(obj, -1e51);
  EXPECT_EQ(status, 0);
}

TEST_F(UnboundedTest, SearchAlongTheRay) {
  Arr<double> lo(2, -1e51), up(2, 1e51);
  struct Case {
    double limit;
    double wantexp;  // log10 of -x1 found; -1 for the vertex
    std::vector<double> firsttrials;
  } cases[] = {
      {1e300, 49.90234375, {0, 25, 37.5}},  // every trial feasible
      {0, -1, {0, -25, -37.5}},             // only the vertex
      {1e3, 2.9296875, {0, 25, 12.5}},      // feasible up to a step of 1000
  };
  for (const Case& k : cases) {
    storeray({0, 1}, {-1, 0});
    limit = k.limit;
    trials.clear();
    Arr<double> x = arr({5, -1});
    double f = 5;
    int isfeas = 0;
    searchstate.dualsvalid = true;
    tovundounded(lo, up, x, f, isfeas, 2, 0);
    EXPECT_EQ(isfeas, 1);
    ASSERT_EQ(trials.size(), 10u);
    for (std::size_t i = 0; i < k.firsttrials.size(); ++i)
      EXPECT_NEAR(trials[i], k.firsttrials[i], 1e-9) << k.limit;
    if (k.wantexp < 0) {
      EXPECT_EQ(x(1), 0);
    } else {
      EXPECT_NEAR(std::log10(-x(1)), k.wantexp, 1e-9);
    }
    EXPECT_EQ(x(2), 1);
    EXPECT_EQ(f, x(1));
    EXPECT_FALSE(searchstate.dualsvalid);
    EXPECT_TRUE(searchstate.gotray);
  }
}

TEST_F(UnboundedTest, InfeasibleVertexEndsTheSearch) {
  storeray({0, -1}, {-1, 0});
  Arr<double> lo(2, -1e51), up(2, 1e51), x = arr({5, -1});
  double f = 5;
  int isfeas = 0;
  tovundounded(lo, up, x, f, isfeas, 2, 0);
  EXPECT_EQ(isfeas, 0);
  EXPECT_FALSE(searchstate.gotray);
  EXPECT_EQ(x(1), 5);
  EXPECT_EQ(f, 5);
}

TEST_F(UnboundedTest, CandidateCheckFollowsTheRayAndKeepsIt) {
  opt.numbranch = 2;
  Arr2<double> points(2, 1);
  Arr<double> heap, xbest(2, 0.0), marg(2, 0.0), price(1, 0.0), mult(2, 0.0), rmult(1, 0.0);
  Arr<int> pos;
  ASSERT_EQ(ensureheap(heap, pos, 1), 0);
  Arr<double> lo(2, -1e51), up(2, 1e51);
  storeray({0, 1}, {-1, 0});
  limit = 1e20;
  // The relaxation point itself is infeasible; the ray gives a feasible one.
  Arr<double> x = arr({-3, -1});
  double zlbest = -1e51, zubreduce = 1e51, zbest = 1e51, zubnode = 1e51, zubrn = 1e51;
  double zlfathom = 1e51;
  int bfs = 0, opennodes = 0, alive = -1, foundsol = 0, newsol = 0, fs = 0, fb = 0;
  int logdone = 0, nodeopt = -3, solutions = 0;
  tovuser73update(lo, up, x, 2, 2, marg, price, 1, mult, rmult, 0, bfs, xbest, zlbest,
                  searchstate.zub, zubreduce, zbest, zubnode, zubrn, opennodes, 0, 4,
                  std::ldexp(1.0, -55), zlfathom, alive, foundsol, newsol, fs, fb, 1, 1, 0,
                  logdone, nodeopt, solutions, points, heap, pos, 1);
  EXPECT_EQ(bfs, 1);
  EXPECT_GE(x(1), -1e20);
  EXPECT_LT(x(1), -1e19);
  EXPECT_EQ(zbest, x(1));
  EXPECT_EQ(xbest(1), x(1));
  EXPECT_EQ(searchstate.zub, x(1));
  EXPECT_EQ(nodeopt, 4);
  EXPECT_TRUE(searchstate.gotray);  // the node loop can now report the problem
}

TEST_F(UnboundedTest, ReportDuringPreprocessing) {
  openfiles();
  searchstate.iteration = -1;
  int status = 9;
  searchstate.gotray = true;
  tovwriteunbounded(status, 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(searchstate.zub, -1e51);
  EXPECT_EQ(searchstate.validlb, -1e51);
  EXPECT_EQ(searchstate.validub, -1e51);
  EXPECT_FALSE(searchstate.gotray);
  EXPECT_TRUE(searchstate.isunbounded);
  // No log line before the node loop.
  EXPECT_EQ(readall(sum), " Problem is unbounded.  Terminating.\n");
  EXPECT_EQ(readall(res), "\n >>> Unbounded direction found at iteration     -1\n");
}

TEST_F(UnboundedTest, ReportLogLineInTheNodeLoop) {
  openfiles();
  searchstate.iteration = 12;
  searchstate.opennodes = 3;
  for (int maximize : {0, 1}) {
    for (int blank : {1, 0}) {
      opt.maximize = maximize;
      std::rewind(sum);
      int status = 0;
      tovwriteunbounded(status, blank);
      const std::vector<std::string> l = lines(readall(sum));
      ASSERT_GE(l.size(), 2u);
      const std::string& s = l[0];
      ASSERT_GE(s.size(), 75u);
      EXPECT_EQ(s.substr(0, 12), std::string("*        12") + (blank ? " " : "+"));
      EXPECT_EQ(s.substr(18, 7), "      3");
      // The time text hhh:mm:ss in columns 34-42.
      EXPECT_EQ(s[36], ':');
      EXPECT_EQ(s[39], ':');
      std::istringstream in(s.substr(44));
      double lo = 0, up = 0;
      in >> lo >> up;
      const double want = maximize == 1 ? 1e51 : -1e51;
      EXPECT_DOUBLE_EQ(lo, want);
      EXPECT_DOUBLE_EQ(up, want);
      EXPECT_EQ(l[1], " Problem is unbounded.  Terminating.");
    }
  }
  EXPECT_NE(readall(res).find(" >>> Unbounded direction found at iteration     12\n"),
            std::string::npos);
}

TEST_F(UnboundedTest, ReportInIisModeWritesNothing) {
  openfiles();
  searchstate.iismode = true;
  searchstate.iteration = 5;
  int status = 0;
  tovwriteunbounded(status, 1);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(searchstate.isunbounded);
  EXPECT_EQ(searchstate.zub, -1e51);
  EXPECT_EQ(readall(sum), "");
  EXPECT_EQ(readall(res), "");
}

// ---- From an unbounded relaxation LP to the report.

class UnboundedLpTest : public UnboundedTest {
 protected:
  void SetUp() override {
    UnboundedTest::SetUp();
    opt.lpsol = 8;
    opt.maxtime = 1e9;
    relaxlpgrowlimit(0);
    relaxlp() = RelaxLpModule();
  }
  void TearDown() override {
    relaxlpgrowlimit(0);
    lpclose();
    UnboundedTest::TearDown();
  }
  // The relaxation LP of one row lo <= a'x <= up over the box.
  void load(const std::vector<double>& a, double lo, double up, const Arr<double>& xl,
            const Arr<double>& xu) {
    Arr<double> val = arr(a), rl = arr({lo}), ru = arr({up});
    Arr<int> col(2), start(2);
    col(1) = 1;
    col(2) = 2;
    start(1) = 1;
    start(2) = 3;
    ASSERT_FALSE(relaxlpinit(2, val, start, col, 2, rl, ru, xl, xu));
  }
};

TEST_F(UnboundedLpTest, UnboundedLpLeavesAUsableRay) {
  // min -x1 - x2 subject to x1 - x2 <= 1, x >= 0: unbounded.
  Arr<double> xl = arr({0, 0}), xu = arr({1e51, 1e51}), c = arr({-1, -1});
  load({1, -1}, -1e51, 1, xl, xu);
  Arr<double> x(2, 0.0), rc(2, 0.0);
  int status = -1;
  double obj = 0, dualobj = 0;
  tovlp(status, 2, c, xl, xu, x, rc, obj, dualobj, 0, 0, 0, c, 1e51);
  EXPECT_EQ(obj, -1e51);
  EXPECT_EQ(dualobj, -1e51);
  ASSERT_TRUE(searchstate.gotray);
  const ProblemData& pd = probdata();
  const double v1 = pd.rayvertex(1), v2 = pd.rayvertex(2);
  const double d1 = pd.raydirection(1), d2 = pd.raydirection(2);
  // The vertex is a point of the LP, the direction a ray of it that lowers
  // the objective.
  EXPECT_GE(v1, -1e-9);
  EXPECT_GE(v2, -1e-9);
  EXPECT_LE(v1 - v2, 1 + 1e-9);
  EXPECT_GE(d1, -1e-9);
  EXPECT_GE(d2, -1e-9);
  EXPECT_LE(d1 - d2, 1e-9);
  EXPECT_LT(-d1 - d2, -1e-9);

  // A model with the LP's objective and row whose feasible set ends at
  // x1 + x2 <= 1e6: the search finds a point far out along the ray.
  struct Model {
    static void user3(const Arr<double>&, const Arr<double>&, const Arr<double>& p, int, int,
                      int& bfs) {
      bfs = p(1) >= -1e-9 && p(2) >= -1e-9 && p(1) - p(2) <= 1 + 1e-9 && p(1) + p(2) <= 1e6;
    }
    static double user7(const Arr<double>& p, int, int) { return -p(1) - p(2); }
  };
  CandidateHooks h;
  h.user3 = Model::user3;
  h.user7 = Model::user7;
  setcandidatehooks(h);
  Arr<double> p(2, 0.0);
  double f = 0;
  int isfeas = 0;
  tovundounded(xl, xu, p, f, isfeas, 2, 0);
  ASSERT_EQ(isfeas, 1);
  EXPECT_LE(p(1) + p(2), 1e6);
  EXPECT_GT(p(1) + p(2), 1e5);
  EXPECT_EQ(f, -p(1) - p(2));

  // A solution and a ray are at hand: the problem is reported unbounded.
  openfiles();
  searchstate.iteration = 1;
  int tovstatus = 9;
  tovwriteunbounded(tovstatus, 1);
  EXPECT_EQ(tovstatus, 1);
  EXPECT_TRUE(searchstate.isunbounded);
  EXPECT_FALSE(searchstate.gotray);
  EXPECT_NE(readall(sum).find("Problem is unbounded.  Terminating."), std::string::npos);
}

}  // namespace
}  // namespace tov
