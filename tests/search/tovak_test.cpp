// The solve driver on small models that the front end parses and hands over:
// early limits, the start-up order, the clocks, a solve skipped after a
// failed allocation, the root-only search of linear models, the IIS paths and
// the consistency stop.
#include "search/tovak.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/timesfile.h"
#include "frontend/call.h"
#include "frontend/jacobian.h"
#include "frontend/modelbuilder.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"
#include "frontend/symbols.h"
#include "frontend/terms.h"
#include "local/nlpslots.h"
#include "lpmip/cplexload.h"
#include "search/searchfixture.h"
#include "search/searchstate.h"

namespace tov {
namespace {

// min 3x + 2y + 5 over x + y >= 2, x - y <= 1: x = 0, y = 2, value 9.
const char* const kMinLp =
    "VARIABLES x, y;\n"
    "LOWER_BOUNDS { x: 0; y: 0; }\n"
    "UPPER_BOUNDS { x: 10; y: 10; }\n"
    "EQUATIONS e1, e2;\n"
    "e1: x + y >= 2;\n"
    "e2: x - y <= 1;\n"
    "OBJ: minimize 3*x + 2*y + 5;\n";

// max x + 2y over x + y <= 4 in [0, 3]^2: x = 1, y = 3, value 7.
const char* const kMaxLp =
    "VARIABLES x, y;\n"
    "LOWER_BOUNDS { x: 0; y: 0; }\n"
    "UPPER_BOUNDS { x: 3; y: 3; }\n"
    "EQUATIONS e1;\n"
    "e1: x + y <= 4;\n"
    "OBJ: maximize x + 2*y;\n";

// No point of [0, 1]^2 has x + y >= 3.
const char* const kInfeasibleMax =
    "VARIABLES x, y;\n"
    "LOWER_BOUNDS { x: 0; y: 0; }\n"
    "UPPER_BOUNDS { x: 1; y: 1; }\n"
    "EQUATIONS e1;\n"
    "e1: x + y >= 3;\n"
    "OBJ: maximize x + y;\n";

// The relaxation's optimum x = 2, y = 0 is integral.
const char* const kIntegralIp =
    "INTEGER_VARIABLES x, y;\n"
    "LOWER_BOUNDS { x: 0; y: 0; }\n"
    "UPPER_BOUNDS { x: 10; y: 10; }\n"
    "EQUATIONS e1;\n"
    "e1: x + y >= 2;\n"
    "OBJ: minimize x + 3*y;\n";

// No integers have an odd sum of doubles, while the relaxation does, and
// bound tightening cannot tell: the preprocessing finds no point and
// leaves the problem to the search.
const char* const kInfeasibleIp =
    "INTEGER_VARIABLES x, y, z;\n"
    "LOWER_BOUNDS { x: 0; y: 0; z: 0; }\n"
    "UPPER_BOUNDS { x: 10; y: 10; z: 10; }\n"
    "EQUATIONS e1;\n"
    "e1: 2*x + 2*y + 2*z == 5;\n"
    "OBJ: minimize x;\n";

// Options that keep the solve quiet and write no files; no CPLEX.
const char* const kQuiet = "prlevel 0\nsummary 0\nresults 0\ntimes 0\nlpsol 8\n";

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/tovak_testXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    testmodel::releasemodel();
    for (const char* f : {"options", "sum.lst", "res.lst", "tim.lst"})
      std::remove(path(f).c_str());
    rmdir(dir_.c_str());
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string file(const std::string& name) const {
    std::ifstream in(path(name));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Parses the model and hands it over with this options file.
  void load(const std::string& model, const std::string& options) {
    ASSERT_EQ(testmodel::parsefresh(model), 0);
    // The front end writes the sense of a maximized objective as an option.
    std::ofstream(path("options")) << options << (fopt.maximize == 1 ? "maximize 1\n" : "");
    testmodel::setupfresh(path("options"), path("sum.lst"), path("res.lst"), path("tim.lst"));
    const HandOver& h = handover();
    n = h.n;
    xlo = h.xlo;
    xup = h.xup;
    xbest = h.xbest;
    marg = Arr<double>(n, 0.0);
    prices = Arr<double>(std::max(h.morig, 1), 0.0);
    rayvertex = Arr<double>(n, 0.0);
    raydir = Arr<double>(n, 0.0);
    status = h.solstatus;
  }

  // The solve as the front end runs it.
  void solve() {
    best = 1e51;
    bound = 0;
    solveproblem(xlo, xup, n, status, bound, best, xbest, marg, prices, rayflag, rayvertex, raydir,
                 cpu);
  }

  std::string dir_;
  int n = 0, status = 0, rayflag = 0;
  double bound = 0, best = 0, cpu = 0;
  Arr<double> xlo, xup, xbest, marg, prices, rayvertex, raydir;
};

// ---- Early ends

TEST_F(Driver, EarlyLimitsEndBeforeTheSearch) {
  struct Case {
    const char* options;
    int status;
    int iteration;  // -2: ended before preprocessing, -1: after it
  };
  const std::vector<Case> cases = {
      {"maxtime 0\n", 4, -2},  // the parse time (0 on a fresh clock) has reached the limit
      {"maxiter 0\n", 3, -1},  // preprocessing runs, then no node
  };
  for (const Case& k : cases) {
    load(kInfeasibleIp, std::string(kQuiet) + k.options);
    solve();
    EXPECT_EQ(status, k.status) << k.options;
    EXPECT_EQ(searchstate.iteration, k.iteration) << k.options;
    EXPECT_FALSE(lastsolve().treesized) << k.options;
    EXPECT_FALSE(lastsolve().searched) << k.options;
    EXPECT_EQ(searchstate.nodeopt, -3) << k.options;
    EXPECT_GE(best, 1e50) << k.options;  // nothing found
  }
}

TEST_F(Driver, CrossedRootBoxIsSolvedDuringPreprocessing) {
  load(kMinLp, "prlevel 1\nsummary 0\nresults 0\ntimes 0\nlpsol 8\n");
  xlo(1) = 2;  // above its upper bound of 1
  xup(1) = 1;
  testing::internal::CaptureStdout();
  solve();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(lastsolve().outcome, 1);
  EXPECT_EQ(searchstate.missboundcount, 0);
  EXPECT_FALSE(lastsolve().treesized);
  EXPECT_FALSE(lastsolve().searched);
  EXPECT_EQ(searchstate.nodeopt, -3);
  // zlbest was set to zub (1e51 without a cutoff): the bound says infeasible.
  EXPECT_GE(bound, 1e50);
  EXPECT_NE(out.find("\n Problem solved during preprocessing\n"), std::string::npos) << out;
}

TEST_F(Driver, PreprocessingMessageGoesToTheSummaryAndResultsFiles) {
  load(kMinLp, "prlevel 0\nsummary 1\nresults 1\ntimes 0\nlpsol 8\n");
  xlo(2) = 5;
  xup(2) = 4;
  solve();
  EXPECT_EQ(status, 1);
  for (const char* f : {"sum.lst", "res.lst"})
    EXPECT_NE(file(f).find("\n >>> Problem solved during preprocessing\n"), std::string::npos)
        << f;
}

// With an IIS asked for and no feasible point, the node storage is set up
// for the IIS finder even when preprocessing settled the problem.
TEST_F(Driver, IisPathsSetUpTheNodeStorage) {
  struct Case {
    const char* what;
    const char* options;
    bool crossed;
    int status;
  };
  const std::vector<Case> cases = {
      {"crossed box, compiis", "compiis 1\n", true, 1},
      {"iisorig 0 skips the search", "compiis 1\niisorig 0\n", false, 9},
  };
  for (const Case& k : cases) {
    load(kInfeasibleIp, std::string(kQuiet) + k.options);
    if (k.crossed) {
      xlo(1) = 2;
      xup(1) = 1;
    }
    solve();
    EXPECT_EQ(status, k.status) << k.what;
    EXPECT_TRUE(lastsolve().treesized) << k.what;
    EXPECT_FALSE(lastsolve().searched) << k.what;
    EXPECT_TRUE(lastsolve().iisran) << k.what;
  }
}

TEST_F(Driver, NoIisWithoutTheOption) {
  load(kInfeasibleIp, kQuiet);
  solve();
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(lastsolve().searched);
  EXPECT_FALSE(lastsolve().iisran);
}

// ---- Start-up

// The local solvers are marked before the option adjustment: with IPOPT not
// allowed the adjustment withdraws it and leaves FILTERSD as the only choice.
// CPLEX is tried before the adjustment and, missing, gives way to CLP.
TEST_F(Driver, StartUpMarksSolversAndLoadsCplexBeforeTheAdjustment) {
  load(kMinLp, "prlevel 0\nsummary 0\nresults 0\ntimes 0\nallowipopt 0\nlpsol 3\n");
  setcplexlibname("no_such_cplex_library.so");
  testing::internal::CaptureStdout();
  solve();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(SolverAvailable(codeslot(9)), 0);    // IPOPT
  EXPECT_EQ(SolverAvailable(codeslot(10)), -1);  // FILTERSD
  EXPECT_EQ(SolverAvailable(codeslot(6)), 0);    // CONOPT
  EXPECT_EQ(opt.nlpsol, 10);
  EXPECT_EQ(opt.lpsol, 8);
  EXPECT_EQ(out,
            " Unable to find/open CPLEX.\n"
            " Changing option LPSol to 8 (CLP) and continuing.\n");
}

// ---- Clocks

TEST_F(Driver, NegativeStatusKeepsTheRunStartAndCountsTheParse) {
  // A parse that took 1000 CPU seconds is over the default limit of 500.
  load(kMinLp, kQuiet);
  runclock.cpustart = cpusec() - 1000;
  solve();
  EXPECT_EQ(status, 4);
  EXPECT_GE(runclock.parsetime, 999);
  EXPECT_GE(cpu, 1000);
  EXPECT_EQ(searchstate.iteration, -2);
}

TEST_F(Driver, NonNegativeStatusStartsTheClockWithTheSolve) {
  load(kMinLp, kQuiet);
  runclock.cpustart = cpusec() - 1000;
  status = 0;
  solve();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(runclock.parsetime, 0);
  EXPECT_LT(cpu, 100);
  EXPECT_GE(cpu, 0);
}

// ---- A solve after a failed allocation

TEST_F(Driver, StatusSevenSkipsTheSolve) {
  load(kMinLp, kQuiet);
  opt.prlevel = 0;
  opt.summary = 0;
  opt.results = 0;
  opt.times = 0;
  opt.epsa = 123;  // the options file would set it back to its default
  status = kStatusNoMemory;
  solve();
  EXPECT_EQ(status, 7);
  EXPECT_EQ(opt.epsa, 123);
  EXPECT_EQ(searchstate.iteration, -2);
  EXPECT_FALSE(lastsolve().searched);
  EXPECT_FALSE(probdata().xlored.allocated());  // released all the same
  EXPECT_EQ(rayflag, 0);
}

// ---- Linear models through the whole search

TEST_F(Driver, SearchSolvesLinearModels) {
  struct Case {
    const char* what;
    const char* model;
    int status;
    int nodeopt;  // 0: found at some node after the root; -1: in preprocessing
    double best;  // the model's own value, when a solution is expected
    std::vector<double> point;  // the unique optimal point, when there is one
    bool searched;  // false: settled by the preprocessing
  };
  // The preprocessing's bounding LP meets the points it checks (a corner of
  // the box, the LP's own point, the local search's rounding), so it settles
  // these models; only the parity model needs the search.
  const std::vector<Case> cases = {
      {"minimization", kMinLp, 1, -1, 9.0, {0.0, 2.0}, false},
      {"maximization", kMaxLp, 1, -1, 7.0, {1.0, 3.0}, false},
      {"integral relaxation", kIntegralIp, 1, -1, 2.0, {2.0, 0.0}, false},
      {"fractional relaxation", testmodel::kFractionalIp, 1, -1, 2.0, {}, false},
      {"infeasible", kInfeasibleMax, 1, -3, 0.0, {}, false},
      {"infeasible by parity", kInfeasibleIp, 1, -3, 0.0, {}, true},
  };
  for (const Case& k : cases) {
    load(k.model, kQuiet);
    solve();
    EXPECT_EQ(status, k.status) << k.what;
    if (k.nodeopt == 0) {
      EXPECT_GT(searchstate.nodeopt, 1) << k.what;
    } else {
      EXPECT_EQ(searchstate.nodeopt, k.nodeopt) << k.what;
    }
    EXPECT_EQ(lastsolve().searched, k.searched) << k.what;
    EXPECT_FALSE(searchstate.relaxlpopen) << k.what;  // closed at the end
    if (k.nodeopt >= -1) {
      EXPECT_NEAR(best, k.best, 1e-9) << k.what;
      for (std::size_t j = 0; j < k.point.size(); ++j) {
        const VarRecord* v = findvar(j == 0 ? "x" : "y");
        EXPECT_NEAR(xbest(v->index), k.point[j], 1e-9) << k.what << " " << v->name;
      }
      // The final bound is the value within the termination tolerance, on
      // the right side of it for the sense of the objective.
      EXPECT_NEAR(bound, k.best, 1e-3) << k.what;
    }
  }
}

TEST_F(Driver, MultipliersOfTheRootSolutionInTheModelsSense) {
  // min: x + y >= 2 holds at its lower bound with price 2; x has reduced cost 1.
  load(kMinLp, kQuiet);
  solve();
  ASSERT_EQ(status, 1);
  EXPECT_TRUE(searchstate.certified);
  EXPECT_NEAR(prices(1), 2.0, 1e-9);
  EXPECT_NEAR(prices(2), 0.0, 1e-9);
  EXPECT_NEAR(marg(findvar("x")->index), 1.0, 1e-9);
  // max: one more unit of x + y <= 4 is worth one more unit of objective.
  load(kMaxLp, kQuiet);
  solve();
  ASSERT_EQ(status, 1);
  EXPECT_NEAR(prices(1), 1.0, 1e-9);
  EXPECT_NEAR(marg(findvar("y")->index), 1.0, 1e-9);
  EXPECT_NEAR(marg(findvar("x")->index), 0.0, 1e-9);
}

TEST_F(Driver, MaximizationWithoutSolutionReturnsZerosForUnsetStartValues) {
  load(kInfeasibleMax, kQuiet);
  ASSERT_EQ(xbest(1), NoStart);
  marg(1) = 5;
  prices(1) = 5;
  solve();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(searchstate.solutions, 0);
  EXPECT_EQ(xbest(1), 0.0);
  EXPECT_EQ(xbest(2), 0.0);
  EXPECT_EQ(marg(1), 0.0);
  EXPECT_EQ(prices(1), 0.0);
  // Both bounds say "infeasible" in the sense of a maximization.
  EXPECT_LE(best, -1e50);
  EXPECT_LE(bound, -1e50);
}

TEST_F(Driver, ResultsFileGetsTheSolutionsAndTheDuals) {
  load(kMinLp, "prlevel 0\nsummary 0\nresults 1\ntimes 1\nlpsol 8\n");
  solve();
  ASSERT_EQ(status, 1);
  const std::string res = file("res.lst");
  EXPECT_NE(res.find(" >>> Corresponding dual solution vector is:"), std::string::npos) << res;
  EXPECT_NE(res.find("*** Normal completion ***"), std::string::npos) << res;
  // The times record of the finished run: status 1.
  std::istringstream in(file("tim.lst"));
  std::string f[9];
  for (auto& x : f) in >> x;
  EXPECT_EQ(f[7], "1");
}

// ---- Consistency stop

TEST(ConsistencyStop, EndsWithAFailureStatusAndAFinalTimesRecord) {
  char t[] = "/tmp/tovak_stopXXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  const std::string tim = std::string(t) + "/tim.lst";
  setfilenames("problem", std::string(t) + "/options", std::string(t) + "/sum.lst",
               std::string(t) + "/res.lst", tim);
  opt = OptionBlock();
  searchstate = SearchState();
  searchstate.iteration = 12;
  EXPECT_EXIT(tovconsistencystop({"bestnode, bestblk = -1 1"}, "search inconsistency"),
              ::testing::ExitedWithCode(kConsistencyStopExit), "TOVAK: search inconsistency");
  std::ifstream in(tim);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string rec = ss.str();
  std::istringstream fields(rec);
  std::string f[9];
  for (auto& x : f) fields >> x;
  EXPECT_EQ(f[7], "9") << rec;
  EXPECT_NE(rec.find("Intermediate result: solution may not be optimal."), std::string::npos);
  std::remove(tim.c_str());
  rmdir(t);
  EXPECT_NE(kConsistencyStopExit, 0);
}

}  // namespace
}  // namespace tov
