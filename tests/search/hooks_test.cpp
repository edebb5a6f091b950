// The model hooks on small models that the front end parses and hands over:
// the feasibility and value of a point, the lower bounding of a node (small
// boxes and the relaxation LP), the branching wrapper and the NaN repair of
// the local search.
#include "search/hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/heap.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "frontend/call.h"
#include "frontend/jacobian.h"
#include "frontend/modelbuilder.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"
#include "frontend/terms.h"
#include "local/nlpslots.h"
#include "lpmip/lplayer.h"
#include "search/incumbent.h"
#include "search/nodequeue.h"
#include "search/searchstate.h"
#include "search/searchfixture.h"

namespace tov {
namespace {

// min 3x + 2y + 5 over x + y >= 2, x - y <= 1 in [0, 10]^2: x = 0, y = 2.
const char* const kMinLp =
    "VARIABLES x, y;\n"
    "LOWER_BOUNDS { x: 0; y: 0; }\n"
    "UPPER_BOUNDS { x: 10; y: 10; }\n"
    "EQUATIONS e1, e2;\n"
    "e1: x + y >= 2;\n"
    "e2: x - y <= 1;\n"
    "OBJ: minimize 3*x + 2*y + 5;\n";

const double kNaN = std::numeric_limits<double>::quiet_NaN();

class Hooks : public ::testing::Test {
 protected:
  void TearDown() override {
    testmodel::releasemodel();
  }

  void load(const std::string& model) {
    ASSERT_EQ(testmodel::parsefresh(model), 0);
    testmodel::setupfresh();
    testmodel::quietsearchoptions();
    n = dims.n;
  }

  Arr<double> vec(std::vector<double> v) {
    Arr<double> a(static_cast<int>(v.size()), 0.0);
    for (int i = 1; i <= a.extent(); ++i) a(i) = v[i - 1];
    return a;
  }

  // user2 with the cells the node loop passes; returns the status.
  int bound(Arr<double>& lo, Arr<double>& up) {
    ProblemData& pd = probdata();
    vertex = Arr<double>(n, 0.0);
    xbest = Arr<double>(n, 0.0);
    varmult = Arr<double>(n, 0.0);
    rowmult = Arr<double>(std::max(dims.morig, 1), 0.0);
    Arr<int> left, right;
    int status = -7, flagword = 0, openflag = 0, mipflag = 0, foundsol = 0;
    double zlsecond = -1e51, zubred = 1e51, zubnode = 1e51;
    zlb = -5;
    zlb2 = 0;
    vertexval = 0;
    lpbound = 0;
    lastlp = -1e51;
    vertexfeas = -3;
    user2(lo, up, pd.ylevel, vertex, xbest, vertexfeas, nullptr, zlb, zlb2, lo, up, zlsecond,
          1e51, vertexval, 1, mipflag, pd.marg, n, dims.numint, dims.norig, varmult, rowmult,
          status, 0, 0, 0.0, pd.probestate, 0, 90, flagword, 1, lpbound, lastlp, 0, 0, 0.0,
          -1e51, openflag, left, right, 0, 0, 0, 1, 0, zubred, zubnode, foundsol, 1);
    return status;
  }

  int n = 0;
  int vertexfeas = 0;
  double zlb = 0, zlb2 = 0, vertexval = 0, lpbound = 0, lastlp = 0;
  Arr<double> vertex, xbest, varmult, rowmult;
};

TEST_F(Hooks, FeasibilityAndValueOfAPoint) {
  load(kMinLp);
  ASSERT_EQ(n, 2);
  Arr<double> lo = vec({0, 0}), up = vec({10, 10});
  struct Case {
    std::vector<double> x;
    int bfs;
  };
  const std::vector<Case> cases = {
      {{0, 2}, 1},             // optimum
      {{0, 1.999995}, 1},      // row violated within the tolerance 1e-5
      {{0, 1.9999}, 0},        // e1 violated
      {{-0.1, 3}, 0},          // outside the box
      {{kNaN, 3}, 0},          // not a number
      {{0.5, 1.5}, 1},         // continuous: fractions are fine
  };
  for (const Case& k : cases) {
    int bfs = -5;
    user3(lo, up, vec(k.x), n, dims.numint, bfs);
    EXPECT_EQ(bfs, k.bfs) << k.x[0] << " " << k.x[1];
  }
  // Internal value: the objective constant 5 taken out.
  EXPECT_DOUBLE_EQ(user7(vec({0, 2}), n, 0), 4.0);
  EXPECT_DOUBLE_EQ(user7(vec({1, 1}), n, 0), 5.0);
}

TEST_F(Hooks, IntegralityAndTheCandidateChecksUseTheseHooks) {
  load(testmodel::kFractionalIp);
  Arr<double> lo = vec({0, 0}), up = vec({10, 10});
  int bfs = -1;
  user3(lo, up, vec({0.75, 0.75}), n, dims.numint, bfs);
  EXPECT_EQ(bfs, 0);
  user3(lo, up, vec({1, 1}), n, dims.numint, bfs);
  EXPECT_EQ(bfs, 1);
  user3(lo, up, vec({2.000001, 0}), n, dims.numint, bfs);  // within absintfeastol
  EXPECT_EQ(bfs, 1);
  EXPECT_EQ(candidatehooks().user3, &user3);
  EXPECT_EQ(candidatehooks().user7, &user7);
}

// A box whose original variables are all within boxtol and whose midpoint
// meets the rows is decided by that point: not relaxed, marginals zero.
TEST_F(Hooks, SmallBoxIsDecidedByItsMidpoint) {
  load(kMinLp);
  probdata().marg.fill(7);
  Arr<double> lo = vec({0, 2}), up = vec({0, 2 + 1e-9});
  EXPECT_EQ(bound(lo, up), 0);
  EXPECT_EQ(vertexfeas, 1);
  EXPECT_NEAR(zlb, 4.0, 1e-8);
  EXPECT_DOUBLE_EQ(vertexval, zlb);
  EXPECT_NEAR(probdata().ylevel(2), 2.0, 1e-8);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(probdata().marg(i), 0.0);
  EXPECT_FALSE(searchstate.relaxlpopen);  // no LP was needed

  Arr<double> lo2 = vec({0, 0}), up2 = vec({0, 0});  // e1 fails at the origin
  EXPECT_EQ(bound(lo2, up2), 1);
  EXPECT_EQ(vertexfeas, 0);
  EXPECT_GE(zlb, 1e50);
  lpclose();
  searchstate.relaxlpopen = false;
}

// A small box whose midpoint misses a steep row is relaxed: it is infeasible
// only when the relaxation proves it, otherwise it keeps a valid bound.
TEST_F(Hooks, SmallBoxWithAMissedRowIsRelaxed) {
  // e1 holds at x = 1 + 1e-10 only; its slope 3e5 makes any midpoint of a
  // box 1e-9 wide around that root miss it by more than the tolerance.
  load("VARIABLES x, y;\n"
       "LOWER_BOUNDS { x: 0.5; y: 0; }\n"
       "UPPER_BOUNDS { x: 2; y: 1; }\n"
       "EQUATIONS e1, e2;\n"
       "e1: 100000*x^3 - 100000 == 0.00003;\n"
       "e2: x*y <= 1;\n"
       "OBJ: minimize x + y;\n");
  struct Case {
    const char* what;
    double xlo;
    int status;
  };
  const std::vector<Case> cases = {
      {"root inside, midpoint off the row", 1.0, 0},
      {"no root in the box", 1.1, 1},
  };
  for (const Case& c : cases) {
    // Introduced variables (x^3, x*y) get ranges that hold all their values.
    Arr<double> lo(n, -1e4), up(n, 1e4);
    lo(1) = c.xlo;
    up(1) = c.xlo + 1e-9;
    lo(2) = 0;
    up(2) = 1e-9;
    EXPECT_EQ(bound(lo, up), c.status) << c.what;
    if (c.status == 0) {
      EXPECT_LE(zlb, 1.0 + 1e-6) << c.what;
    } else {
      EXPECT_GE(zlb, 1e50) << c.what;
    }
  }
  lpclose();
  searchstate.relaxlpopen = false;
}

TEST_F(Hooks, LowerBoundFromTheRelaxationLp) {
  load(kMinLp);
  Arr<double> lo = vec({0, 0}), up = vec({10, 10});
  EXPECT_EQ(bound(lo, up), 0);
  EXPECT_TRUE(searchstate.relaxlpopen);
  EXPECT_NEAR(zlb, 4.0, 1e-6);
  EXPECT_NEAR(zlb2, 4.0, 1e-6);
  EXPECT_NEAR(probdata().ylevel(1), 0.0, 1e-7);
  EXPECT_NEAR(probdata().ylevel(2), 2.0, 1e-7);
  // The relaxation point of a linear model is a solution.
  EXPECT_EQ(vertexfeas, 1);
  EXPECT_NEAR(vertexval, 4.0, 1e-6);
  EXPECT_NEAR(vertex(2), 2.0, 1e-7);

  // A box that cuts the feasible set away: infeasible, bound +infinity.
  Arr<double> lo2 = vec({0, 0}), up2 = vec({0.5, 0.5});
  EXPECT_EQ(bound(lo2, up2), 1);
  EXPECT_EQ(vertexfeas, 0);
  EXPECT_GE(zlb, 1e50);
  lpclose();
  searchstate.relaxlpopen = false;
}

// The branching wrapper keeps only variables that nodes store, that are
// violated and whose range is not empty, and keys the node by the summed
// violation.
TEST_F(Hooks, BranchingWrapperScreensTheVariable) {
  load(testmodel::kFractionalIp);
  Arr<double> lo = vec({0, 0}), up = vec({10, 10}), lev = vec({0.75, 0.75});
  Arr<double> marg(n, 0.0);
  Arr<int> left, right;
  Arr<double> heap;
  Arr<int> pos;
  ASSERT_EQ(ensureheap(heap, pos, 4), 0);
  ASSERT_GE(heapinsert(heap, 1, 123.0, pos.data()), 0);

  struct Case {
    const char* what;
    int numstore;
    std::vector<double> lo, up;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"both fractional", -1, {0, 0}, {10, 10}, true},
      {"numstore 0 means numbranch", 0, {0, 0}, {10, 10}, true},
      {"fixed ranges", -1, {0.75, 0.75}, {0.75, 0.75}, false},
  };
  for (const Case& k : cases) {
    opt.numstore = k.numstore;
    Arr<double> l = vec(k.lo), u = vec(k.up);
    int brvar = -1, comp = -1, fix = -1, open = -1;
    double brpt = 0, key = 55.0;
    calluser5(l, lev, u, nullptr, marg, 1, brpt, n, dims.numint, n, brvar, comp, fix, open, 0,
              0, 0.7, 0, left, right, 0, 0, 0, 90, -1e51, key, 1, heap, pos, 1);
    EXPECT_EQ(fix, 0) << k.what;
    EXPECT_EQ(open, 0) << k.what;
    if (k.kept) {
      ASSERT_GE(brvar, 1) << k.what;
      EXPECT_GT(probdata().viola(brvar), 0) << k.what;
      double sum = 0;
      for (int i = 1; i <= n; ++i) sum += probdata().viola(i);
      EXPECT_DOUBLE_EQ(key, sum) << k.what;
      EXPECT_GT(brpt, l(brvar)) << k.what;
      EXPECT_LT(brpt, u(brvar)) << k.what;
    } else {
      EXPECT_EQ(brvar, 0) << k.what;
      EXPECT_EQ(brpt, -1e51) << k.what;  // the default point
      EXPECT_EQ(key, 55.0) << k.what;    // the key stays
    }
    EXPECT_DOUBLE_EQ(heapnodevalue(heap, pos, 1), key) << k.what;
  }
}

// A violation key above 1e10 is capped; numbranch < 1 sums nothing.
TEST_F(Hooks, ViolationKeyIsCapped) {
  load(testmodel::kFractionalIp);
  Arr<double> lo = vec({0, 0}), up = vec({10, 10}), lev = vec({0.75, 0.75});
  Arr<double> marg(n, 0.0), heap;
  Arr<int> left, right, pos;
  int brvar = 0, comp = 0, fix = 0, open = 0;
  double brpt = 0, key = 5e12;
  // Without a branching variable the entry key stays, and is capped.
  Arr<double> fixedlo = vec({0.75, 0.75}), fixedup = vec({0.75, 0.75});
  calluser5(fixedlo, lev, fixedup, nullptr, marg, 1, brpt, n, dims.numint, n, brvar, comp, fix,
            open, 0, 0, 0.7, 0, left, right, 0, 0, 0, 90, -1e51, key, 0, heap, pos, 1);
  EXPECT_EQ(brvar, 0);
  EXPECT_EQ(key, 1e10);
  key = 3.0;
  calluser5(lo, lev, up, nullptr, marg, 1, brpt, n, dims.numint, 0, brvar, comp, fix, open, 0,
            0, 0.7, 0, left, right, 0, 0, 0, 90, -1e51, key, 0, heap, pos, 1);
  ASSERT_NE(brvar, 0);
  EXPECT_EQ(key, 0.0);
}

TEST(HooksLocal, NanCoordinatesBecomeZeroOrTheSmallerBound) {
  Arr<double> lo(3, 0.0), up(3, 0.0), start(3, kNaN), aux(3, 0.0), vm(3, 0.0), rm(1, 0.0);
  lo(1) = -1e51; up(1) = 1e51;  // free
  lo(2) = 2;     up(2) = 5;
  lo(3) = -7;    up(3) = -3;
  Arr<int> left, right;
  int open = 0;
  user6(lo, up, lo, up, start, aux, vm, rm, 1e51, 1e51, 3, nullptr, 3, 0, 1, 0, 0, 90, open,
        left, right, 0, 0, 1e51);
  EXPECT_EQ(start(1), 0.0);
  EXPECT_EQ(start(2), 2.0);
  EXPECT_EQ(start(3), -3.0);
}

TEST(HooksLocal, StartPointsLieInTheirWindows) {
  Arr<double> lo(3, 0.0), up(3, 0.0), x(3, 0.0);
  lo(1) = -1e51; up(1) = 1e51;
  lo(2) = 2;     up(2) = 5;
  lo(3) = 100;   up(3) = 1e51;
  for (int r = 0; r < 20; ++r) {
    user4(lo, up, x, 3, 0, 10.0);
    EXPECT_GE(x(1), -5.0);
    EXPECT_LE(x(1), 5.0);
    EXPECT_GE(x(2), 2.0);
    EXPECT_LE(x(2), 5.0);
    EXPECT_GE(x(3), 100.0);  // bounded below only: [lo, lo + width]
    EXPECT_LE(x(3), 110.0);
  }
}

}  // namespace
}  // namespace tov
