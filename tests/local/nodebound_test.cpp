// Lower bounding of a node on small parsed models: the row multipliers of
// the LP, the interval bound of a failed LP, the undo of a failed round, the
// end of the rounds at an infeasible one, the bound never below the inherited
// one, and the rows the LP keeps from one box to the next.
#include "local/nodebound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "local/baserel.h"
#include "local/miprounding.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "reduction/nodereduce.h"
#include "relax/convex/cutbuffer.h"
#include "search/hooks.h"
#include "search/searchfixture.h"
#include "search/searchstate.h"

namespace tov {
namespace {

// min x + y over x + 2y >= 4, 3x + y >= 6: x = 1.6, y = 1.2 with the row
// duals 0.4 and 0.2.
const char* const kTwoRowLp =
    "VARIABLES x, y;\n"
    "LOWER_BOUNDS { x: 0; y: 0; }\n"
    "UPPER_BOUNDS { x: 10; y: 10; }\n"
    "EQUATIONS e1, e2;\n"
    "e1: x + 2*y >= 4;\n"
    "e2: 3*x + y >= 6;\n"
    "OBJ: minimize x + y;\n";

const char* const kThreeVarLp =
    "VARIABLES x, y, z;\n"
    "LOWER_BOUNDS { x: -10; y: -10; z: -10; }\n"
    "UPPER_BOUNDS { x: 10; y: 10; z: 10; }\n"
    "EQUATIONS e1;\n"
    "e1: x + y + z >= -100;\n"
    "OBJ: minimize 3*x + 2*y + z;\n";

const char* const kBilinear =
    "VARIABLES x, y;\n"
    "LOWER_BOUNDS { x: -1; y: -1; }\n"
    "UPPER_BOUNDS { x: 2; y: 3; }\n"
    "OBJ: minimize x*y;\n";

// Bound tightening finds x in [-1, 1] from x^2 <= 1; the outer
// approximation of x^2 over [-3, 3] lets the LP point lie beyond.
const char* const kSquare =
    "VARIABLES x;\n"
    "LOWER_BOUNDS { x: -3; }\n"
    "UPPER_BOUNDS { x: 3; }\n"
    "EQUATIONS e1;\n"
    "e1: x^2 <= 1;\n"
    "OBJ: minimize -x;\n";

// Test families registered for one test.
int familycalls = 0;
void failingfamily(RoundRowSet& set, const RoundCutContext& at) {
  ++familycalls;
  // A valid row, but no time is left for the LP that follows.
  const int col = 1;
  const double val = 1.0;
  cutbufappend(set, 1, &col, &val, (*at.xlo)(1) - 1, opt.infinity);
  opt.maxtime = -1;
}
void infeasiblefamily(RoundRowSet& set, const RoundCutContext& at) {
  ++familycalls;
  const int col = 1;
  const double val = 1.0;
  cutbufappend(set, 1, &col, &val, (*at.xup)(1) + 1, opt.infinity);
}

class NodeBound : public ::testing::Test {
 protected:
  void TearDown() override {
    roundfamilies() = RoundFamilies();
    if (searchstate.relaxlpopen) lpclose();
    searchstate.relaxlpopen = false;
    testmodel::releasemodel();
  }

  void load(const std::string& model) {
    ASSERT_EQ(testmodel::parsefresh(model), 0);
    testmodel::setupfresh();
    testmodel::quietsearchoptions();
    nodeboundreset();
    n = dims.n;
    nodeid = 1;
  }

  Arr<double> vec(std::vector<double> v) {
    Arr<double> a(static_cast<int>(v.size()), 0.0);
    for (int i = 1; i <= a.extent(); ++i) a(i) = v[i - 1];
    return a;
  }

  // user2 as the node loop calls it; zlb holds the inherited bound.
  int bound(Arr<double>& lo, Arr<double>& up, double inherited = -1e51, int mipflag = 0,
            int mode = 0, int pvar = 0, double pvalue = 0) {
    ProblemData& pd = probdata();
    vertex = Arr<double>(n, 0.0);
    xbest = Arr<double>(n, 0.0);
    varmult = Arr<double>(n, 0.0);
    rowmult = Arr<double>(std::max(dims.morig, 1), -9.0);
    Arr<int> left, right;
    int status = -7, flagword = 0, openflag = 0, foundsol = 0;
    double zlsecond = -1e51, zubred = 1e51, zubnode = 1e51;
    zlb = inherited;
    zlb2 = 0;
    vertexval = 0;
    lpbound = 0;
    lastlp = -1e51;
    vertexfeas = -3;
    user2(lo, up, pd.ylevel, vertex, xbest, vertexfeas, nullptr, zlb, zlb2, lo, up, zlsecond,
          1e51, vertexval, 1, mipflag, pd.marg, n, dims.numint, dims.norig, varmult, rowmult,
          status, mode, pvar, pvalue, pd.probestate, 0, 90, flagword, 1, lpbound, lastlp, 0, 0,
          0.0, -1e51, openflag, left, right, 0, 0, 1, nodeid, nodeid - 1, zubred, zubnode, foundsol,
          1);
    return status;
  }

  int n = 0, nodeid = 1;
  int vertexfeas = 0;
  double zlb = 0, zlb2 = 0, vertexval = 0, lpbound = 0, lastlp = 0;
  Arr<double> vertex, xbest, varmult, rowmult;
};

// Each model row gets the dual of its own LP row.
TEST_F(NodeBound, RowDualsGoToTheirModelRows) {
  load(kTwoRowLp);
  Arr<double> lo = vec({0, 0}), up = vec({10, 10});
  ASSERT_EQ(bound(lo, up), 0);
  EXPECT_NEAR(zlb, 2.8, 1e-7);
  ASSERT_EQ(dims.morig, 2);
  const ProblemData& pd = probdata();
  for (int k = 1; k <= 2; ++k) {
    const double want = pd.rowlo(k) == 4 ? 0.4 : 0.2;
    EXPECT_NEAR(std::fabs(rowmult(k)), want, 1e-7) << "row " << k << " lower " << pd.rowlo(k);
  }
  EXPECT_NE(pd.rowlo(1), pd.rowlo(2));
}

TEST_F(NodeBound, FailedLpGivesTheIntervalBoundAndNeverLessThanTheInheritedOne) {
  load(kThreeVarLp);
  Arr<double> lo = vec({-10, -10, -10}), up = vec({10, 10, 10});
  ASSERT_EQ(bound(lo, up), 0);  // builds the LP
  EXPECT_NEAR(zlb, -60, 1e-6);

  // No time for any LP: the interval bound 3*2 + 2*(-5) - 1 = -5 of the box.
  struct Case {
    double inherited, want;
  };
  for (const Case& c : std::vector<Case>{{-100, -5}, {3, 3}}) {
    opt.maxtime = -1;
    Arr<double> l = vec({2, -5, -1}), u = vec({5, -2, 4});
    probdata().marg.fill(7);
    EXPECT_EQ(bound(l, u, c.inherited), 0);
    EXPECT_DOUBLE_EQ(zlb, c.want);
    EXPECT_FALSE(std::isnan(zlb2));
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(probdata().marg(i), 0.0);
      EXPECT_GE(probdata().ylevel(i), l(i));
      EXPECT_LE(probdata().ylevel(i), u(i));
    }
  }
}

TEST(NodeBoundPoint, IntervalPointMovesOnlyEntriesOutsideTheBox) {
  struct Case {
    double lo, up, y, want;
  };
  const std::vector<Case> cases = {
      {2, 5, 7, 2}, {-5, -2, 0, -2}, {-1, 4, 9, 0}, {3, 3, 1, 3}, {-4, 4, 2.5, 2.5},
      {-3, -3, 0, -3}, {-2, -1, -7, -1},
  };
  for (const Case& c : cases) {
    Arr<double> y(1, c.y), lo(1, c.lo), up(1, c.up);
    intervalpoint(y, lo, up, 1);
    EXPECT_EQ(y(1), c.want) << c.lo << " " << c.up << " " << c.y;
  }
}

TEST(NodeBoundRowMin, SmallestRowValueOverTheBox) {
  // Row 1: 2a - 3b + 0c; row 2: a + b.
  Arr<double> val(5, 0.0), lo(3, 0.0), up(3, 0.0);
  Arr<int> start, col;
  start.assign(3);
  col.assign(5);
  val(1) = 2; val(2) = -3; val(3) = 0; val(4) = 1; val(5) = 1;
  col(1) = 1; col(2) = 2; col(3) = 3; col(4) = 1; col(5) = 2;
  start(1) = 1; start(2) = 4; start(3) = 6;
  lo(1) = -1; up(1) = 2; lo(2) = 0; up(2) = 4; lo(3) = -1e30; up(3) = 1e30;
  EXPECT_DOUBLE_EQ(rowmin(val, start, col, 1, lo, up), -2 - 12);  // c's huge box unused
  up(2) = 1e21;
  EXPECT_EQ(rowmin(val, start, col, 1, lo, up), -opt.infinity);
  EXPECT_EQ(rowmin(val, start, col, 2, lo, up), -1.0);  // b at its lower bound 0
}

// A round whose LP fails is undone: its rows leave the LP and the first
// LP's result stands.
TEST_F(NodeBound, FailedRoundIsUndone) {
  load(testmodel::kFractionalIp);
  opt.noutiter = 3;
  opt.ldenv = 3;
  roundfamilies().ldenvcuts = failingfamily;
  familycalls = 0;
  Arr<double> lo = vec({0, 0}), up = vec({10, 10});
  const int rows0 = relaxlp().lprows;
  EXPECT_EQ(bound(lo, up), 0);
  EXPECT_EQ(familycalls, 1);
  EXPECT_NEAR(zlb, 1.5, 1e-7);
  EXPECT_NEAR(probdata().ylevel(1) + probdata().ylevel(2), 1.5, 1e-7);
  EXPECT_EQ(relaxlp().lprows, std::max(rows0, relaxlp().naroot));
  EXPECT_EQ(lo(1), 0.0);
  EXPECT_EQ(up(2), 10.0);
}

// An infeasible round ends the rounds: the node is infeasible at once.
TEST_F(NodeBound, InfeasibleRoundEndsTheRounds) {
  load(testmodel::kFractionalIp);
  opt.noutiter = 4;
  opt.ldenv = 4;
  roundfamilies().ldenvcuts = infeasiblefamily;
  familycalls = 0;
  Arr<double> lo = vec({0, 0}), up = vec({10, 10});
  EXPECT_EQ(bound(lo, up), 1);
  EXPECT_EQ(familycalls, 1);
  EXPECT_GE(zlb, 1e50);
}

// With the MIP rounding or without, the bound is never below the one the
// node inherited, and the MIP's answer is a valid bound.
TEST_F(NodeBound, BoundNeverBelowTheInheritedOne) {
  load(testmodel::kFractionalIp);
  struct Case {
    int mipflag;
    double inherited, low, high;
  };
  const std::vector<Case> cases = {
      {0, -5, 1.5, 1.5}, {0, 1.8, 1.8, 1.8}, {-1, -5, 1.5, 2.0}, {-1, 2.5, 2.5, 2.5},
  };
  for (const Case& c : cases) {
    Arr<double> lo = vec({0, 0}), up = vec({10, 10});
    ASSERT_EQ(bound(lo, up, c.inherited, c.mipflag), 0) << c.mipflag << " " << c.inherited;
    EXPECT_GE(zlb, c.low - 1e-7) << c.mipflag << " " << c.inherited;
    EXPECT_LE(zlb, c.high + 1e-7) << c.mipflag << " " << c.inherited;
    EXPECT_GE(lpbound, c.low - 1e-7);
  }
}

// A node or probe whose bound is raised to what it inherited still hands the
// marginals out with the value of the LP they belong to: reduced with the
// raised value they would cut off points better than the incumbent. min
// 3x + 2y + z over [-10, 10]^3 has the LP value -60 (-54 in the probe
// x >= -8); with incumbent -50 the point keeps the value -50.
TEST_F(NodeBound, MarginalsComeWithTheirOwnLpValue) {
  load(kThreeVarLp);
  struct Case {
    int mode;
    double pvalue, lpvalue;
    std::vector<double> point;
  };
  const std::vector<Case> cases = {
      {0, 0, -60, {-10, -10, 0}},
      {1, -8, -54, {-8, -10, -6}},
  };
  for (const Case& c : cases) {
    Arr<double> lo = vec({-10, -10, -10}), up = vec({10, 10, 10});
    ASSERT_EQ(bound(lo, up, -52, 0, c.mode, 1, c.pvalue), 0) << c.mode;
    EXPECT_GE(zlb, -52 - 1e-7) << c.mode;
    EXPECT_NEAR(zlb2, c.lpvalue, 1e-6) << c.mode;
    if (c.mode != 0) lo(1) = c.pvalue;
    int moved = 0;
    tovreduce(lo, probdata().ylevel, up, probdata().marg, 1e-6, 1e-6, zlb2, -50, moved, n);
    EXPECT_EQ(moved, 1) << c.mode;
    for (int i = 1; i <= n; ++i) {
      EXPECT_LE(lo(i), c.point[i - 1] + 1e-9) << c.mode << " variable " << i;
      EXPECT_GE(up(i), c.point[i - 1] - 1e-9) << c.mode << " variable " << i;
    }
  }
}

// After an infeasible MIP the next call solves the widened box first; the
// verdicts and bounds are those of the plain order in every sequence.
TEST_F(NodeBound, MipVerdictsKeepTheirOrderAfterAnInfeasibleNode) {
  load(testmodel::kFractionalIp);
  struct Step {
    double xup, yup;
    int status;
    bool lastinfeasible;
  };
  // x + y >= 1.5 with x, y integral: the box [0,1] x [0,0] holds no point.
  const std::vector<Step> steps = {
      {1, 0, 1, true}, {1, 0, 1, true}, {10, 10, 0, false}, {0, 1, 1, true}, {1, 1, 0, false},
  };
  for (size_t k = 0; k < steps.size(); ++k) {
    const Step& s = steps[k];
    Arr<double> lo = vec({0, 0}), up = vec({s.xup, s.yup});
    ++nodeid;
    EXPECT_EQ(bound(lo, up, -5, -1), s.status) << "step " << k;
    EXPECT_EQ(miproundingstate().lastinfeasible, s.lastinfeasible) << "step " << k;
    if (s.status == 0) {
      EXPECT_NEAR(zlb, 2.0, 1e-7) << "step " << k;
    }
  }
}

// Rows made for a box leave the LP before another box is bounded; a probe
// leaves none of its rows behind.
TEST_F(NodeBound, RowsOfAnotherBoxLeaveTheLp) {
  load(kBilinear);
  ASSERT_EQ(n, 3);
  Arr<double> lo(n, 0.0), up(n, 0.0);
  auto box = [&](double xl, double xu, double yl, double yu) {
    lo(1) = xl; up(1) = xu; lo(2) = yl; up(2) = yu;
    // The product's own range, as bound tightening leaves it.
    const double p[] = {xl * yl, xl * yu, xu * yl, xu * yu};
    lo(3) = *std::min_element(p, p + 4);
    up(3) = *std::max_element(p, p + 4);
  };
  box(0, 1, 0, 1);
  ASSERT_EQ(bound(lo, up), 0);
  EXPECT_GE(zlb, -1e-7);  // x*y >= 0 on the positive box
  EXPECT_GT(relaxlp().lprows, relaxlp().baserows);

  // The whole box holds points of value -3: the first box's rows must go.
  ++nodeid;
  box(-1, 2, -1, 3);
  ASSERT_EQ(bound(lo, up), 0);
  EXPECT_LE(zlb, -3 + 1e-7);

  // A probe of the node (x <= 1) leaves the LP and the box as it found
  // them, and its bound holds for the probe's box: x*y reaches -3 at
  // (-1, 3).
  const double up1 = up(1);
  const int rows = relaxlp().lprows;
  ASSERT_EQ(bound(lo, up, -1e51, 0, -1, 1, 1.0), 0);
  EXPECT_LE(zlb, -3 + 1e-7);
  EXPECT_EQ(relaxlp().lprows, rows);
  EXPECT_EQ(up(1), up1);

  // The same node bounded again over a smaller box keeps its rows; bounded
  // again over a box that is not inside the one they were made for, it
  // drops them: on x, y in [-2, 2] x*y reaches -4.
  box(-1, 1, -1, 3);
  ASSERT_EQ(bound(lo, up), 0);
  EXPECT_LE(zlb, -3 + 1e-7);
  EXPECT_GT(relaxlp().lprows, relaxlp().baserows);
  box(-2, 2, -2, 2);
  ASSERT_EQ(bound(lo, up), 0);
  EXPECT_LE(zlb, -4 + 1e-7);

  // The next node starts from its own rows again.
  ++nodeid;
  box(0, 1, 0, 1);
  ASSERT_EQ(bound(lo, up), 0);
  EXPECT_GE(zlb, -1e-7);
}

// Reductions that cut the relaxation point off keep the tightened box: the
// round solves the LP over it.
TEST_F(NodeBound, TighteningPastThePointKeepsTheBox) {
  load(kSquare);
  ASSERT_EQ(n, 2);
  Arr<double> lo = vec({-3, 0}), up = vec({3, 9});
  ASSERT_EQ(bound(lo, up), 0);
  EXPECT_LE(up(1), 1 + 1e-6);
  EXPECT_NEAR(zlb, -1, 1e-6);
  EXPECT_LE(probdata().ylevel(1), up(1));
}

TEST_F(NodeBound, BaseRowsAreLocalAndEmptyWithoutStructure) {
  load(kTwoRowLp);
  RoundRowSet set;
  Arr<double> lo = vec({0, 0}), up = vec({10, 10});
  basicrelax(set, lo, up, 0, 1, false, probdata().nlpylevel);
  EXPECT_EQ(set.rows, 0);
  EXPECT_EQ(set.nonzeros, 0);

  load(kBilinear);
  Arr<double> l2(n, -1e51), u2(n, 1e51);
  l2(1) = -1; u2(1) = 2; l2(2) = -1; u2(2) = 3;
  basicrelax(set, l2, u2, 0, 1, false, probdata().nlpylevel);
  ASSERT_GT(set.rows, 0);
  EXPECT_EQ(set.start(set.rows + 1), set.nonzeros + 1);
  for (int k = 1; k <= set.rows; ++k) EXPECT_EQ(set.global(k), 0) << k;
}

}  // namespace
}  // namespace tov
