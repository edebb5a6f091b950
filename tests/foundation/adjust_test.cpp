// The option adjustment before the search, with the solver start-up that
// precedes it (local solver marking, CPLEX fallback).
#include "foundation/adjust.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/timesfile.h"
#include "local/nlpslots.h"
#include "lpmip/cplexload.h"
#include "relax/cuts/mipcuts.h"
#include "search/searchstate.h"

namespace tov {
namespace {

// Checks which option words tovoptionsadjust leaves behind for a given model. SetUp loads the
// default options, marks the local solvers and clears the model sizes; a test then sets dims,
// overrides single options, calls run and compares the words and the printed text. Options, solver
// slots, pdoauto and numlocstall are globals, so a second run in one test starts from the words
// the first one adjusted unless the test resets them. TearDown puts the saved sizes back and
// resets the rest.
class AdjustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saveddims_ = dims;
    // The words as setoptions leaves them without an options file, then the
    // solver start-up with the CPLEX fallback already taken.
    filenames.optname = "/nonexistent/tovak-options";
    opt = OptionBlock();
    setoptions();
    // 8 is CLP, the value cplexstartup falls back to when CPLEX cannot be opened.
    opt.lpsol = 8;
    resetnlpslots();
    marklocalsolvers();
    pdoauto = 0;
    // No test expects -99, so a check for 0, 2 or 4 proves that the adjustment wrote this word.
    numlocstall = -99;
    dims = ProblemDims();
  }
  void TearDown() override {
    dims = saveddims_;
    opt = OptionBlock();
    filenames = FileNames();
    resetnlpslots();
    pdoauto = 0;
    numlocstall = 0;
  }
  // A nonlinear model: n variables, norig original ones, bilinear terms and
  // their relaxation, numint discrete variables.
  void nonlinear(int n, int norig, int numint) {
    dims.n = n;
    dims.norig = norig;
    dims.numint = numint;
    // These two counts set the model apart from the linear one, where they keep their defaults:
    // bilrel ends at 4 here and at 0 there.
    dims.mbil = 2;
    dims.r1bil = 12;
  }
  // Returns the exact screen text, so an empty string means that the adjustment ran without
  // complaint. Default facts stand for a model without relaxation-only equations, reduced rows or
  // aggregated rows.
  std::string run(const AdjustFacts& facts = AdjustFacts()) {
    int n = dims.n, norig = dims.norig;
    testing::internal::CaptureStdout();
    tovoptionsadjust(n, norig, facts);
    return testing::internal::GetCapturedStdout();
  }

  ProblemDims saveddims_;
};

// With neither nonlinear terms nor discrete variables, local search, convexity detection,
// probing-free cuts and the relaxation families all end switched off.
TEST_F(AdjustTest, LinearProgram) {
  dims.n = dims.norig = 3;
  EXPECT_EQ(run(), "");
  EXPECT_EQ(opt.numbranch, 3);
  EXPECT_EQ(opt.numstore, 3);
  EXPECT_EQ(opt.numloc, 0);
  EXPECT_EQ(opt.dolocal, 0);
  EXPECT_EQ(numlocstall, 0);
  EXPECT_EQ(opt.iscvxdo, 0);
  EXPECT_EQ(opt.miprel, 0);
  EXPECT_EQ(opt.crdo, 0);
  EXPECT_EQ(opt.citdo, 0);
  EXPECT_EQ(opt.ppdo, 0);
  for (int w : {opt.implsdo, opt.knapdo, opt.clqdo, opt.flowdo, opt.gubcovdo, opt.mipcall,
                opt.pscdo})
    EXPECT_EQ(w, 0);
  for (int w : {opt.multrel, opt.cvxrel, opt.cvxbt, opt.ldenv, opt.bilrel}) EXPECT_EQ(w, 0);
  EXPECT_EQ(opt.maxiphdives, 0);
  EXPECT_EQ(opt.numprint, 3);
  EXPECT_EQ(opt.firstfeas, -1);
  EXPECT_EQ(opt.maxpretime, 500);
  // The default is a float constant widened to double, so comparing with a plain 0.01 would fail.
  EXPECT_EQ(opt.minint, double(0.01f));  // no discrete variables: left alone
  EXPECT_EQ(opt.mipabsgap, -1);
}

TEST_F(AdjustTest, NonlinearProgram) {
  nonlinear(10, 4, 0);
  EXPECT_EQ(run(), "");
  // Branching and storage cover all n = 10 variables, while printing covers just the norig = 4
  // original ones.
  EXPECT_EQ(opt.numbranch, 10);
  EXPECT_EQ(opt.numstore, 10);
  EXPECT_EQ(opt.numprint, 4);
  EXPECT_EQ(opt.pdo, 2);
  EXPECT_EQ(opt.pxdo, 2);
  EXPECT_EQ(opt.pfreq, 1);
  // -1 records that the probing count was chosen automatically; ProbingLimits gives pdo itself and
  // finds 0 here.
  EXPECT_EQ(pdoauto, -1);
  EXPECT_EQ(opt.pmdo, 1);
  EXPECT_EQ(opt.bilrel, 4);  // its family has structure
  EXPECT_EQ(opt.cvxrel, 0);
  EXPECT_EQ(opt.multrel, 0);
  EXPECT_EQ(opt.ldenv, 0);
  EXPECT_EQ(opt.cvxbt, 0);
  EXPECT_EQ(opt.nlpsol, -1);
  EXPECT_EQ(opt.numloc, 20);
  EXPECT_EQ(numlocstall, 4);
  EXPECT_EQ(opt.dolocal, 1);
  EXPECT_EQ(opt.iscvxdo, 1);
}

TEST_F(AdjustTest, OneVariableProbesOnce) {
  nonlinear(1, 1, 0);
  run();
  EXPECT_EQ(opt.pdo, 1);
  EXPECT_EQ(opt.pxdo, 1);
}

TEST_F(AdjustTest, TimeLimits) {
  nonlinear(4, 2, 0);
  opt.maxtime = -1;
  run();
  // A negative time limit becomes 1e51, in effect no limit.
  EXPECT_EQ(opt.maxtime, 1e51);
  EXPECT_EQ(opt.maxpretime, 1e51);
  opt.maxtime = 20;
  opt.deltat = 600;
  opt.deltaterm = 1;
  run();
  // Starts from the 1e51 of the first run and is cut to the new maxtime of 20. The deltat of 600
  // is longer than the whole run, so deltaterm goes off; with 10 it stays on.
  EXPECT_EQ(opt.maxpretime, 20);
  EXPECT_EQ(opt.deltaterm, 0);
  opt.deltat = 10;
  opt.deltaterm = 1;
  run();
  EXPECT_EQ(opt.deltaterm, 1);
}

TEST_F(AdjustTest, SolutionCountsAndFirstFeasible) {
  nonlinear(4, 2, 0);
  opt.numsol = 0;
  EXPECT_EQ(run(), " numsol cannot be 0.\n Setting numsol to 1.\n");
  EXPECT_EQ(opt.numsol, 1);
  EXPECT_EQ(opt.firstfeas, -1);
  // A request to stop at the first feasible point is widened to the number of solutions wanted,
  // here from 1 to 3.
  opt.numsol = 3;
  opt.firstfeas = 1;
  EXPECT_EQ(run(), "");
  EXPECT_EQ(opt.firstfeas, 3);
}

TEST_F(AdjustTest, ProbingLimits) {
  nonlinear(10, 4, 0);
  // Probing is capped by the branching variables: 5 becomes 3, and the automatic pxdo follows pdo.
  opt.pdo = 5;
  opt.numbranch = 3;
  run();
  EXPECT_EQ(opt.pdo, 3);
  EXPECT_EQ(opt.pxdo, 3);
  EXPECT_EQ(pdoauto, 0);
  EXPECT_EQ(opt.pfreq, 3);

  // With pdo at 0 the automatic pxdo and pmdo go to 0 as well.
  opt.pdo = 0;
  opt.pxdo = -1;
  opt.numbranch = -1;
  run();
  EXPECT_EQ(opt.pxdo, 0);
  EXPECT_EQ(opt.pmdo, 0);

  opt.pdo = -1;
  opt.pxdo = 7;
  opt.pmdo = 1;
  // A numbranch of 0 selects the norig = 4 original variables. That value then caps probing, so
  // pdo = -1 and pxdo = 7 both end at 4.
  opt.numbranch = 0;
  run();
  EXPECT_EQ(opt.numbranch, 4);
  EXPECT_EQ(opt.pdo, 4);
  EXPECT_EQ(opt.pxdo, 4);
}

TEST_F(AdjustTest, ComplaintPairs) {
  nonlinear(10, 4, 0);
  // Sets up three conflicts at once, so the expected text also fixes the order of the messages.
  opt.lpsol = 0;
  opt.numloc = -2;
  opt.locres = 1;
  opt.compiis = 2;
  AdjustFacts f;
  f.nrelaxonly = 3;
  EXPECT_EQ(run(f),
            " compiis must be zero when there are relaxation-only equations.\n"
            " Setting compiis to zero.\n"
            " locres must be zero when numloc is less than zero\n"
            " Setting locres to zero.\n"
            " pxdo must be zero for this LP solver\n"
            " Setting pxdo to zero.\n");
  EXPECT_EQ(opt.compiis, 0);
  EXPECT_EQ(opt.locres, 0);
  EXPECT_EQ(opt.pxdo, 0);
  EXPECT_EQ(opt.pdo, 2);

  // Without relaxation-only rows the IIS stays asked for, and ends deltaterm.
  opt.compiis = -3;
  opt.deltaterm = 1;
  // Silent this time because the first run already left locres and pxdo at zero.
  EXPECT_EQ(run(), "");
  EXPECT_EQ(opt.compiis, -3);
  EXPECT_EQ(opt.deltaterm, 0);
}

TEST_F(AdjustTest, AutomaticLocalSolver) {
  // The first two members are inputs, the rest expected results. A slot holds -1 for an available
  // solver and 0 otherwise.
  struct Case {
    int allowipopt, allowfiltersd;
    int nlpsol, numloc, stall;
    int ipoptslot, filtersdslot;
  };
  // When one solver alone is allowed, its code is fixed: 9 for IPOPT, 10 for FILTERSD. With both
  // or neither allowed, nlpsol stays at -1.
  const std::vector<Case> cases = {
      {1, 1, -1, 20, 4, -1, -1},
      {1, 0, 9, 5, 2, -1, 0},
      {0, 1, 10, 20, 4, 0, -1},
      {0, 0, -1, 20, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.allowipopt) + " " + std::to_string(c.allowfiltersd));
    nonlinear(10, 4, 0);
    // The previous case may have zeroed slots and fixed nlpsol and numloc, so all of them are set
    // again; otherwise its choice would look like one given by the user.
    resetnlpslots();
    marklocalsolvers();
    opt.nlpsol = -1;
    opt.numloc = -2;
    opt.allowipopt = c.allowipopt;
    opt.allowfiltersd = c.allowfiltersd;
    run();
    EXPECT_EQ(opt.nlpsol, c.nlpsol);
    EXPECT_EQ(opt.numloc, c.numloc);
    EXPECT_EQ(numlocstall, c.stall);
    EXPECT_EQ(SolverAvailable(5), c.ipoptslot);
    EXPECT_EQ(SolverAvailable(4), c.filtersdslot);
    for (int s : {0, 1, 2, 3}) EXPECT_EQ(SolverAvailable(s), 0);
  }
}

// The allow words can only take a marked solver away. With FILTERSD disallowed, IPOPT is the one
// left, hence code 9.
TEST_F(AdjustTest, AllowingASolverNeverMakesItAvailable) {
  nonlinear(10, 4, 0);
  opt.allowsnopt = 1;
  opt.allowminos = 1;
  opt.allowexternal = 1;
  opt.allowfiltersd = 0;
  run();
  EXPECT_EQ(opt.nlpsol, 9);
  for (int s : {1, 2, 3}) EXPECT_EQ(SolverAvailable(s), 0);
}

// An explicit nlpsol bypasses the automatic choice: both slots stay available despite the zero
// allow words, and slot 4 keeps period 1 although there are discrete variables.
TEST_F(AdjustTest, GivenLocalSolverLeavesTheSlotsAlone) {
  nonlinear(10, 4, 5);
  opt.nlpsol = 9;
  opt.allowipopt = 0;
  opt.allowfiltersd = 0;
  run();
  EXPECT_EQ(opt.nlpsol, 9);
  EXPECT_EQ(SolverAvailable(4), -1);
  EXPECT_EQ(SolverAvailable(5), -1);
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(nlpslots.slotperiod(s), 1);
  EXPECT_EQ(nlpslots.slotperiod(5), 100);
  EXPECT_EQ(opt.numloc, 5);
  EXPECT_EQ(numlocstall, 2);
}

TEST_F(AdjustTest, DiscreteVariables) {
  nonlinear(60, 50, 8);
  dims.r1mip = 1000;
  opt.absintfeastol = 0.05;
  AdjustFacts f;
  f.numredelems = 12;
  run(f);
  EXPECT_EQ(opt.maxiphdives, 8);
  // minint rises from its default of about 0.01 to the larger absintfeastol of 0.05.
  EXPECT_EQ(opt.minint, 0.05);
  EXPECT_EQ(opt.mipabsgap, opt.epsa);
  EXPECT_EQ(opt.miprelgap, opt.epsr);
  EXPECT_EQ(opt.miprel, 4);
  EXPECT_EQ(opt.crdo, 2);
  EXPECT_EQ(opt.ppdo, 19);
  EXPECT_EQ(opt.citdo, -1);
  EXPECT_EQ(opt.clqdo, 1);
  EXPECT_EQ(opt.mipcall, -1);
  // Automatic choice with discrete variables: SNOPT, CONOPT and FILTERSD slots slowed.
  EXPECT_EQ(nlpslots.slotperiod(1), 10);
  EXPECT_EQ(nlpslots.slotperiod(2), 50);
  EXPECT_EQ(nlpslots.slotperiod(3), 1);
  EXPECT_EQ(nlpslots.slotperiod(4), 50);
  EXPECT_EQ(nlpslots.slotperiod(5), 100);

  nonlinear(60, 50, 40);
  dims.r1mip = 0;
  opt = OptionBlock();
  run(f);
  // With 40 discrete variables the dives stop at 7, whereas 8 variables gave 8 above; almcall = 1
  // below yields the full 40.
  EXPECT_EQ(opt.maxiphdives, 7);
  EXPECT_EQ(opt.minint, double(0.01f));
  // No integer cutting-plane structure and no reduced rows.
  EXPECT_EQ(opt.miprel, 0);
  EXPECT_EQ(opt.crdo, 2);
  for (int w : {opt.implsdo, opt.knapdo, opt.clqdo, opt.flowdo, opt.gubcovdo, opt.mipcall,
                opt.pscdo})
    EXPECT_EQ(w, 0);
  // The same options without reduced rows: crdo drops from the 2 just left to 0.
  run(AdjustFacts());
  EXPECT_EQ(opt.crdo, 0);

  opt = OptionBlock();
  opt.almcall = 1;
  run(f);
  EXPECT_EQ(opt.maxiphdives, 40);
}

TEST_F(AdjustTest, BoundTighteningAndConvexCuts) {
  nonlinear(10, 4, 0);
  // Turning off the two master words, lbttdo and newcvxcuts, clears the words that depend on them.
  opt.lbttdo = 0;
  opt.newcvxcuts = 0;
  run();
  for (int w : {opt.intromultdo, opt.agglbttdo, opt.gclbttdo, opt.lclbttdo, opt.cvxmultiq,
                opt.cvxequad, opt.cvxstatq, opt.cvxmultiqcut})
    EXPECT_EQ(w, 0);

  opt = OptionBlock();
  run();  // no aggregated rows
  EXPECT_EQ(opt.agglbttdo, 0);
  EXPECT_EQ(opt.intromultdo, 0);
  EXPECT_EQ(opt.gclbttdo, 1);
  EXPECT_EQ(opt.lclbttdo, 1);
  EXPECT_EQ(opt.cvxequad, 1);

  opt = OptionBlock();
  AdjustFacts f;
  // Aggregated tightening needs both a nonzero row count and a nonzero mlinplusagg.
  f.aggrowcount = 2;
  f.mlinplusagg = 9;
  run(f);
  EXPECT_EQ(opt.agglbttdo, 1);
  EXPECT_EQ(opt.intromultdo, 1);
  f.mlinplusagg = 0;  // the copy could not be built
  run(f);
  EXPECT_EQ(opt.agglbttdo, 0);
}

TEST_F(AdjustTest, MeasuringOffSwitchesTheRootTighteningOff) {
  nonlinear(10, 4, 0);
  opt.mdo = 0;
  run();
  EXPECT_EQ(opt.rtmdo, 0);
  opt.mdo = 1;
  // The first run wrote 0 here, so -1 is set again to show that it survives when mdo is on.
  opt.rtmdo = -1;
  run();
  EXPECT_EQ(opt.rtmdo, -1);
}

// Leaves out the facts argument, so the adjustment has to take nrelaxonly from the shared problem
// data, which is restored before the checks.
TEST_F(AdjustTest, ReadsTheFactsOfTheModules) {
  nonlinear(10, 4, 0);
  ProblemData& pd = probdata();
  const int saved = pd.nrelaxonly;
  pd.nrelaxonly = 1;
  numredelems = 0;
  opt.compiis = 1;
  int n = 10, norig = 4;
  testing::internal::CaptureStdout();
  tovoptionsadjust(n, norig);
  const std::string screen = testing::internal::GetCapturedStdout();
  pd.nrelaxonly = saved;
  EXPECT_EQ(screen,
            " compiis must be zero when there are relaxation-only equations.\n"
            " Setting compiis to zero.\n");
  EXPECT_EQ(opt.compiis, 0);
}

TEST(SolverStartUp, CplexFallsBackToClp) {
  const int saved = opt.lpsol;
  opt.lpsol = 3;
  testing::internal::CaptureStdout();
  cplexstartup();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Unable to find/open CPLEX.\n"
            " Changing option LPSol to 8 (CLP) and continuing.\n");
  EXPECT_EQ(opt.lpsol, 8);
  // Another LP solver is left alone and nothing is printed.
  opt.lpsol = 0;
  testing::internal::CaptureStdout();
  cplexstartup();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(opt.lpsol, 0);
  opt.lpsol = saved;
  EXPECT_EQ(lptolword, 1e-6);
}

TEST(SolverStartUp, MarksTheSolversOfTheBuild) {
  resetnlpslots();
  for (int s = 0; s <= 5; ++s) EXPECT_EQ(SolverAvailable(s), 0);
  SolverAvailable(2) = -1;
  marklocalsolvers();
  EXPECT_EQ(SolverAvailable(codeslot(10)), -1);
  EXPECT_EQ(SolverAvailable(codeslot(9)), -1);
  EXPECT_EQ(SolverAvailable(codeslot(6)), 0);
  EXPECT_EQ(SolverAvailable(1), 0);
  EXPECT_EQ(SolverAvailable(3), 0);
  EXPECT_EQ(codeslot(2), 3);
  EXPECT_EQ(codeslot(4), 1);
  // Codes that belong to no solver, including negative ones, map to slot 0, which is never marked
  // available here.
  EXPECT_EQ(codeslot(7), 0);
  EXPECT_EQ(codeslot(11), 0);
  EXPECT_EQ(codeslot(-1), 0);
  // Slot to code and back must return the same slot.
  for (int s = 1; s <= 5; ++s) EXPECT_EQ(codeslot(nlpslots.slotcode(s)), s);
  resetnlpslots();
}

}  // namespace
}  // namespace tov
