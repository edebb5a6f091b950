// The "Cleaning up" step and the final polish on small models that the front
// end parses and hands over: which runs are polished, the box of the final
// local solve, the fresh relaxation LP of a linear model with its row duals,
// the final check, and the step inside a whole solve.
#include "search/polish.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "frontend/call.h"
#include "frontend/jacobian.h"
#include "frontend/modelbuilder.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"
#include "frontend/terms.h"
#include "local/nlphooks.h"
#include "local/nlpslots.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "search/nodestore.h"
#include "search/searchstate.h"
#include "search/searchfixture.h"

namespace tov {
namespace {

// min 3x + 2y over x + y >= 2 (e1), x - y <= 1 (e2) in [0, 10]^2: x = 0,
// y = 2, value 4; only e1 binds, with dual 2.
const char* const kMinLp =
    "VARIABLES x, y;\n"
    "LOWER_BOUNDS { x: 0; y: 0; }\n"
    "UPPER_BOUNDS { x: 10; y: 10; }\n"
    "EQUATIONS e1, e2;\n"
    "e1: x + y >= 2;\n"
    "e2: x - y <= 1;\n"
    "OBJ: minimize 3*x + 2*y;\n";

// The same with an integer k: best k = 1, y = 1, value 3 + 2 = 5.
const char* const kMip =
    "INTEGER_VARIABLES k;\n"
    "VARIABLES y;\n"
    "LOWER_BOUNDS { k: 0; y: 0; }\n"
    "UPPER_BOUNDS { k: 5; y: 10; }\n"
    "EQUATIONS e1;\n"
    "e1: k + y >= 2;\n"
    "OBJ: minimize 3*k + 2*y;\n";

// A nonlinear model with a discrete k and a continuous x in [4.95, 10].
const char* const kNonlinear =
    "INTEGER_VARIABLES k;\n"
    "VARIABLES x;\n"
    "LOWER_BOUNDS { k: 0; x: 4.95; }\n"
    "UPPER_BOUNDS { k: 3; x: 10; }\n"
    "EQUATIONS e1;\n"
    "e1: x*x + k >= 1;\n"
    "OBJ: minimize x*x + k;\n";

class Polish : public ::testing::Test {
 protected:
  void TearDown() override {
    if (searchstate.relaxlpopen) lpclose();
    searchstate.relaxlpopen = false;
    testmodel::releasemodel();
  }

  void load(const std::string& model) {
    ASSERT_EQ(testmodel::parsefresh(model), 0);
    testmodel::setupfresh();
    testmodel::quietsearchoptions();
    opt.summary = 0;
    opt.results = 0;
    opt.times = 0;
    const HandOver& h = handover();
    n = dims.n;
    xlo = h.xlo;
    xup = h.xup;
    xbest = Arr<double>(n, 0.0);
    start = Arr<double>(n, -77.0);
    marg = Arr<double>(std::max(dims.norig, 1), 0.0);
    prices = Arr<double>(std::max(dims.morig, 1), 0.0);
    viola = Arr<double>(n, 0.0);
    ProblemData& pd = probdata();
    a.xlo = &xlo;
    a.xup = &xup;
    a.xlored = &pd.xlored;
    a.xupred = &pd.xupred;
    a.xbest = &xbest;
    a.localstart = &start;
    a.marginals = &marg;
    a.rowprices = &prices;
    a.viola = &viola;
    a.zub = &zub;
    a.zlbest = &zlbest;
    a.zbest = &zbest;
    a.n = n;
    a.tovstatus = &status;
    a.solutions = &searchstate.solutions;
    a.poolpoints = &pd.poolpoints;
    a.poolheap = &pd.poolheap;
    a.poolpos = &pd.poolpos;
    a.nodeopt = &searchstate.nodeopt;
    a.iteration = 7;
  }

  // An incumbent at point x of value z, found at iteration 3.
  void incumbent(std::vector<double> x, double z) {
    for (int i = 1; i <= static_cast<int>(x.size()); ++i) xbest(i) = x[i - 1];
    zbest = zub = z;
    zlbest = z;
    searchstate.validlb = z;
    searchstate.solutions = 1;
    searchstate.nodeopt = 3;
  }

  int n = 0, status = 1;
  double zub = 1e51, zlbest = -1e51, zbest = 1e51;
  Arr<double> xlo, xup, xbest, start, marg, prices, viola;
  PolishArgs a;
};

// A linear model ends with a fresh relaxation LP solved once with the
// discrete variables fixed; its duals give the point certified multipliers.
TEST_F(Polish, LinearModelIsSolvedOnceMoreAndCertified) {
  load(kMinLp);
  incumbent({0, 2}, 4.0);
  finalpolish(a);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(searchstate.relaxlpopen);
  EXPECT_TRUE(searchstate.certified);
  EXPECT_NEAR(zbest, 4.0, 1e-9);
  EXPECT_NEAR(start(2), 2.0, 1e-7);  // the LP point
  EXPECT_EQ(opt.miprel, 0);
  EXPECT_EQ(opt.mipcall, 0);
  EXPECT_EQ(opt.tdo, 1);  // restored
  EXPECT_EQ(opt.maxredpass, 10);
  EXPECT_EQ(nlpfinalsolve & 1, 1);
  // Only e1 binds: its dual is the objective's rate along x + y. The linear
  // matrix holds the model rows in reverse order: the first model row gets
  // the dual of LP row morig.
  EXPECT_EQ(probdata().linrow(1), dims.morig);
  EXPECT_NEAR(prices(1), 2.0, 1e-6);
  EXPECT_NEAR(prices(2), 0.0, 1e-9);
  EXPECT_NEAR(prices(1), relaxlp().rowdual(dims.morig), 1e-12);
}

TEST_F(Polish, DiscreteVariablesAreFixedAtTheBestPoint) {
  load(kMip);
  ASSERT_EQ(dims.numint, 1);
  incumbent({1, 1}, 5.0);
  finalpolish(a);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(probdata().locylo(1), 1.0);
  EXPECT_EQ(probdata().locyup(1), 1.0);
  EXPECT_NEAR(start(1), 1.0, 1e-9);
  EXPECT_NEAR(start(2), 1.0, 1e-7);  // y = 2 - k
  EXPECT_NEAR(zbest, 5.0, 1e-9);
}

// Runs that are not polished leave everything as it was.
TEST_F(Polish, SkippedRuns) {
  struct Case {
    const char* what;
    bool certified, unbounded;
    int solutions;
  };
  const std::vector<Case> cases = {
      {"certified", true, false, 1},
      {"unbounded", false, true, 1},
      {"no solution", false, false, 0},
  };
  for (const Case& k : cases) {
    load(kMinLp);
    incumbent({0, 2}, 4.0);
    searchstate.certified = k.certified;
    searchstate.isunbounded = k.unbounded;
    searchstate.solutions = k.solutions;
    finalpolish(a);
    EXPECT_FALSE(searchstate.relaxlpopen) << k.what;
    EXPECT_EQ(start(1), -77.0) << k.what;
    EXPECT_EQ(opt.miprel, 4) << k.what;  // not even the flags were set
    EXPECT_EQ(status, 1) << k.what;
  }
}

TEST_F(Polish, NonlinearBoxAroundTheBestPoint) {
  load(kNonlinear);
  ASSERT_EQ(dims.numint, 1);
  ASSERT_GT(dims.mmono + dims.mbil + dims.mpow + dims.mlog, 0);
  incumbent({1, 5}, 26.0);
  searchstate.validlb = -1e51;
  for (int i = 3; i <= n; ++i) xbest(i) = 25.0;  // the auxiliary x*x
  finalpolish(a);
  const ProblemData& pd = probdata();
  EXPECT_EQ(pd.locylo(1), 1.0);
  EXPECT_EQ(pd.locyup(1), 1.0);
  EXPECT_EQ(pd.locylo(2), 4.95);
  EXPECT_EQ(pd.locyup(2), 5.10000000149011612);
  // The local solve in that box moves x to its lower bound: a better,
  // certified point.
  EXPECT_NEAR(start(2), 4.95, 1e-7);
  EXPECT_NEAR(zbest, 4.95 * 4.95 + 1, 1e-6);
  EXPECT_TRUE(searchstate.certified);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(searchstate.relaxlpopen);  // no LP for a nonlinear model

  // With numloc 0 and dolocal 0 nothing is solved.
  load(kNonlinear);
  incumbent({1, 5}, 26.0);
  opt.numloc = 0;
  opt.dolocal = 0;
  finalpolish(a);
  EXPECT_EQ(start(2), -77.0);
}

// A best value below the final lower bound by more than the tolerance makes
// the result numerically sensitive (status 5); an infinite best value lowers
// the bound instead.
TEST_F(Polish, FinalCheck) {
  struct Case {
    double validlb, zbest;
    int status;
    double lbafter;
  };
  const std::vector<Case> cases = {
      {26.0, 26.0, 1, 26.0},
      {26.0002, 26.0, 1, 26.0002},  // within 1e-5 * 26.0002
      {26.001, 26.0, 5, 26.001},
      {0.5, 0.49999, 1, 0.5},       // |validlb| <= 1: tolerance 1e-5
      {0.5, 0.4999, 5, 0.5},
  };
  for (const Case& k : cases) {
    load(kNonlinear);
    incumbent({1, 5}, k.zbest);
    searchstate.validlb = k.validlb;
    status = 1;
    opt.nlpsol = 0;  // no local solve: the check alone
    finalpolish(a);
    EXPECT_EQ(status, k.status) << k.validlb << " " << k.zbest;
    EXPECT_EQ(searchstate.validlb, k.lbafter);
  }
  load(kNonlinear);
  incumbent({1, 5}, 26.0);
  zbest = -1e51;
  searchstate.validlb = 3.0;
  status = 1;
  opt.nlpsol = 0;
  finalpolish(a);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(searchstate.validlb, -1e51);
}

TEST_F(Polish, CleaningUpIsAnnouncedEvenWithoutPolish) {
  load(kMinLp);
  incumbent({0, 2}, 4.0);
  searchstate.certified = true;
  opt.prlevel = 1;
  testing::internal::CaptureStdout();
  cleaningupstep(a);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n Cleaning up\n");
}

// After the release no module array is left; a second release is harmless.
TEST_F(Polish, ReleaseLeavesNoArrays) {
  load(kMinLp);
  incumbent({0, 2}, 4.0);
  finalpolish(a);  // builds the relaxation LP
  ASSERT_TRUE(searchstate.relaxlpopen);
  lpclose();
  searchstate.relaxlpopen = false;
  releaseall();
  EXPECT_FALSE(probdata().alin.allocated());
  EXPECT_FALSE(probdata().locylo.allocated());
  EXPECT_TRUE(nodestore().table.empty());
  releaseall();
}

}  // namespace
}  // namespace tov
