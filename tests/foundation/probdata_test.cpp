// Problem set-up, problem data and the solve entry, on a small hand-built
// problem:
//   original variables x1 (discrete), x2, x3; auxiliaries
//   w4 = x2*x3 (bilinear term 1), w5 defined by row 2: x1 + w4 - w5 = 0,
//   w6 = x3*x1 (bilinear term 2).
//   Linear matrix: row 1  w4 >= 1           (image of model row 2)
//                  row 2  x1 + w4 - w5 = 0  (type 4)
//                  row 3  x1 + x2 + x3 <= 5 (image of model row 1)
//                  row 4  objective x1 + w5
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/heap.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/setupfixture.h"
#include "foundation/timesfile.h"
#include "search/tovak.h"

namespace tov {
namespace {

using setupfixture::arr;

struct Handover : setupfixture::HandoverArrays {
  Handover() {
    n = 6;
    norig = 3;
    morig = 2;
    numint = 1;
    linval = arr<double>({1, 1, 1, -1, 1, 1, 1, 1, 1});
    lincol = arr<int>({4, 1, 4, 5, 1, 2, 3, 1, 5});
    linstart = arr<int>({1, 2, 5, 8, 10});
    linlo = arr<double>({1, 0, -1e51, 0});
    linup = arr<double>({1e51, 0, 5, 0});
    linrowtype = arr<int>({0, 4, 0, 0});
    rowlo = arr<double>({-1e51, 1});
    rowup = arr<double>({5, 1e51});
    stackval = arr<double>({1, 2, 3});
    stackrow = arr<int>({1, 2, 3});
    stackstart = arr<int>({1, 2, 3, 4});
    rowconst = arr<double>({0.5, 0, 0});
    varorder = arr<int>({2, 3, 1});
    varposition = arr<int>({3, 1, 2});
    roworder = arr<int>({2, 1});
    rowposition = arr<int>({2, 1});
    objcoef = arr<double>({1, 0, 0, 0, 1, 0});
    bilx = arr<int>({2, 3});
    bily = arr<int>({3, 1});
    bilw = arr<int>({4, 6});
    priority = arr<double>({1, 2, 3, 4, 5, 6});
    termcodes = arr<int>({-19, -19, -19, 14, 20, 24});
    varkinds = arr<int>({1, 0, 0, 0, 0, 0});
    auxdefrow = arr<int>({0, 0, 0, 0, 2, 0});
    xlo = arr<double>({0, -1e51, 2, -1e30, -1e30, -1e30});
    xup = arr<double>({1, 1e51, 4, 1e30, 1e30, 1e30});
  }

  SetupArgs args() {
    SetupArgs a = pointers();
    a.mbil = 2;
    a.mlin = 4;
    a.mref = 10;
    a.mstack = 3;
    a.nstack = 3;
    a.nestack = 3;
    a.ne = 5;
    a.nelin = 9;
    a.neref = 30;
    a.nerefcuts = 7;
    a.r1bil = 11;
    a.r1cvx = 12;
    a.nnobj = 1;
    a.nnjac = 2;
    a.nncon = 1;
    a.neblock = 2;
    a.objconst = 2.5;
    a.parsestart = 0.25;
    for (int k = 0; k < 7; ++k) a.setuptime[k] = k + 1;
    return a;
  }
};

int trimcalls = 0, releasecalls = 0;

class ProbDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One file per test process: ctest runs the cases of this fixture in parallel.
    optfile = ::testing::TempDir() + "tovak_probdata_opts_" + std::to_string(getpid()) + ".txt";
    std::remove(optfile.c_str());
    filenames.optname = optfile;
    opt = OptionBlock();
    dims = ProblemDims();
    freeprobdata();
    trimcalls = releasecalls = 0;
  }
  void TearDown() override {
    freeprobdata();
    setreformtablehooks(nullptr, nullptr);
    std::remove(optfile.c_str());
  }
  void options(const std::string& text) {
    std::ofstream f(optfile);
    f << text;
  }
  void setup() { setupproblem(h.args()); }

  std::string optfile;
  Handover h;
};

TEST_F(ProbDataTest, StoresDimensions) {
  setup();
  const ProblemDims& d = dims;
  EXPECT_EQ(h.solstatus, kStatusHandedOver);
  EXPECT_EQ(d.n, 6);
  EXPECT_EQ(d.nlpn, 6);
  EXPECT_EQ(d.norig, 3);
  EXPECT_EQ(d.morig, 2);
  EXPECT_EQ(d.mbil, 2);
  EXPECT_EQ(d.mlin, 4);
  EXPECT_EQ(d.mlinbase, 4);
  EXPECT_EQ(d.nelinbase, 9);
  EXPECT_EQ(d.r1bil, 11);
  EXPECT_EQ(d.r1cvx, 12);
  EXPECT_EQ(d.nerefcuts, 7);
  EXPECT_DOUBLE_EQ(d.objadd, 2.5);
  EXPECT_DOUBLE_EQ(d.setuptime[6], 7.0);
  EXPECT_DOUBLE_EQ(runclock.cpustart, 0.25);
  EXPECT_EQ(d.modelislinear, 0);
  EXPECT_EQ(d.rowwork, 11);  // max(3, 5, 11)
  EXPECT_EQ(d.nzwork, 31);   // max(3, 15, 31)
}

TEST_F(ProbDataTest, CopiesTheHandover) {
  setup();
  const ProblemData& p = probdata();
  for (int k = 1; k <= 9; ++k) {
    EXPECT_EQ(p.alin(k), h.linval(k));
    EXPECT_EQ(p.jalin(k), h.lincol(k));
  }
  EXPECT_EQ(p.ialin(5), 10);
  EXPECT_EQ(p.lrlin.extent(), 5);
  EXPECT_EQ(p.lrlin(1), 1);
  EXPECT_EQ(p.urlin(3), 5);
  EXPECT_EQ(p.rowup(1), 5);
  EXPECT_EQ(p.jaccolstart(4), 4);
  EXPECT_EQ(p.rowconst(0), 0.5);  // the objective first, lower bound 0
  EXPECT_EQ(p.nlpvarorder(1), 2);
  EXPECT_EQ(p.nlprowpos(2), 1);
  EXPECT_EQ(p.convexrows.extent(), 1);
  EXPECT_EQ(p.termcodes(6), 24);
  EXPECT_EQ(p.bilw(2), 6);
  EXPECT_EQ(p.logx.extent(), 1);  // an empty kind still has one element
  // Priorities of the discrete variables are scaled by bpint (5).
  EXPECT_EQ(p.bpref(1), 5.0);
  EXPECT_EQ(p.bpref(2), 2.0);
  // Defining rows and auxiliary marks exist for norig+1..n only.
  EXPECT_EQ(p.defrow.lb(), 4);
  EXPECT_EQ(p.defrow(5), 2);
  EXPECT_EQ(p.defcoef(6), -1.0);
  // The solution pool holds one point by default, as an empty heap.
  EXPECT_EQ(p.poolpoints.rows(), 3);
  EXPECT_EQ(p.poolpoints.cols(), 1);
  EXPECT_EQ(reinterpret_cast<const Heap*>(p.poolheap.data())->count, 0);
  // The front end may free its arrays: nothing points into them.
  h.linval(1) = 99;
  EXPECT_EQ(p.alin(1), 1);
}

TEST_F(ProbDataTest, DerivesRowMapAndNonlinearRows) {
  setup();
  const ProblemData& p = probdata();
  // Rows 1 and 3 carry model rows, from morig downwards; row 2 defines w5.
  EXPECT_EQ(p.linrow(2), 1);
  EXPECT_EQ(p.linrow(1), 3);
  EXPECT_EQ(p.nlrowflag(2), -1);  // row 1 starts with w4
  EXPECT_EQ(p.nlrowflag(1), 0);
  EXPECT_EQ(p.nnlrows, 1);
  EXPECT_EQ(p.nrelaxonly, 0);
}

TEST_F(ProbDataTest, CountsRelaxationOnlyRows) {
  h.linrowtype = arr<int>({3, 4, 1, 0});
  setup();
  EXPECT_EQ(probdata().nrelaxonly, 2);
  EXPECT_EQ(probdata().linrow(2), 0);  // no other model row to map
}

TEST_F(ProbDataTest, BranchingCandidates) {
  struct Case {
    const char* opts;
    std::vector<int> expect;
  } cases[] = {
      // w5's row marks w4 too; bilinear terms mark x2, x3 and x3, x1.
      {"", {-1, -1, -1, -1, -1, 0}},
      // redbranch 1 skips the auxiliary columns of a defining row.
      {"redbranch 1\n", {-1, -1, -1, 0, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opts);
    freeprobdata();
    options(c.opts);
    setup();
    const ProblemData& p = probdata();
    for (int j = 1; j <= 6; ++j) {
      EXPECT_EQ(p.branchit(j), c.expect[j - 1]) << "variable " << j;
      EXPECT_EQ(p.branchsave(j), p.branchit(j));
      EXPECT_EQ(p.branchwork(j), p.branchit(j));
    }
  }
}

TEST_F(ProbDataTest, BilinearResultInOperandPositionMarksTheTwoSmaller) {
  // A ratio stored as x = w*y: the term (6, 2, 3) marks 2 and 3, not 6.
  h.bilx = arr<int>({2, 6});
  h.bily = arr<int>({3, 2});
  h.bilw = arr<int>({4, 3});
  h.termcodes = arr<int>({-19, -19, -19, 14, 20, 24});
  setup();
  EXPECT_EQ(probdata().branchit(6), 0);
  EXPECT_EQ(probdata().branchit(2), -1);
}

TEST_F(ProbDataTest, ComplementarityIndex) {
  setup();
  const ProblemData& p = probdata();
  ASSERT_EQ(p.ncompl, 4);
  // Variable 1: partner 3 (w6); 2: partner 3 (w4); 3: partners 2 (w4) and 1 (w6).
  std::vector<int> start = {1, 2, 3, 5, 5, 5, 5};
  for (int v = 1; v <= 7; ++v) EXPECT_EQ(p.compstart(v), start[v - 1]) << v;
  EXPECT_EQ(p.comppartner(1), 3);
  EXPECT_EQ(p.compresult(1), 6);
  EXPECT_EQ(p.comppartner(2), 3);
  EXPECT_EQ(p.compresult(2), 4);
  std::multiset<int> partners3 = {p.comppartner(3), p.comppartner(4)};
  EXPECT_EQ(partners3, (std::multiset<int>{1, 2}));
}

TEST_F(ProbDataTest, ComplementarityNeedsResultsThatMayBeZero) {
  struct Case {
    double lo, up;
    const char* opts;
    int ncompl;
  } cases[] = {
      {1, 5, "", 2},            // w4 in [1, 5] gives nothing; w6 still gives two
      {-1e30, 1e30, "docomp 0\n", 0},
      {0, 0, "", 4},
  };
  for (const Case& c : cases) {
    freeprobdata();
    options(c.opts);
    h.xlo(4) = c.lo;
    h.xup(4) = c.up;
    setup();
    EXPECT_EQ(probdata().ncompl, c.ncompl) << c.lo << " " << c.up << " " << c.opts;
    EXPECT_EQ(probdata().compstart.allocated(), c.ncompl > 0);
  }
}

TEST_F(ProbDataTest, SetupOptionsAreReadSilentlyFromTheFile) {
  struct Case {
    const char* opts;
    int citdo, numsol, loc;
  } cases[] = {
      {"", -1, 1, 1},
      {"citdo 0.6\n", -1, 1, 1},
      {"citdo 1.6\n", 0, 1, 1},
      {"numsol 0\n", -1, 0, 1},
      {"numsol -5\n", -1, 1, 1},  // below the minimum: the default, no message
      {"numsol 3.7\n", -1, 3, 1},
      {"numsol 1000000000\n", -1, 1000000000, 1},
      {"locres 1\nnumloc 4\n", -1, 1, 4},
      {"locres 0\nnumloc 4\n", -1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opts);
    freeprobdata();
    opt = OptionBlock();
    options(c.opts);
    ::testing::internal::CaptureStdout();
    setup();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(opt.citdo, c.citdo);
    EXPECT_EQ(probdata().binstate.allocated(), c.citdo != 0);
    EXPECT_EQ(opt.numsol, c.numsol);
    // The pool starts with one slot and grows with the solutions it takes.
    EXPECT_EQ(probdata().poolpoints.cols(), 1);
    EXPECT_EQ(heapof(probdata().poolheap).capacity, 1);
    EXPECT_EQ(probdata().locresults.extent(), c.loc);
  }
}

TEST_F(ProbDataTest, BpintScalesDiscretePriorities) {
  options("bpint 0.5\n");
  setup();
  EXPECT_DOUBLE_EQ(opt.bpint, 0.5);
  EXPECT_DOUBLE_EQ(probdata().bpref(1), 0.5);
  EXPECT_DOUBLE_EQ(probdata().bpref(3), 3.0);
}

TEST_F(ProbDataTest, CitdoNeedsABinary) {
  h.varkinds = arr<int>({2, 0, 0, 0, 0, 0});
  setup();
  EXPECT_EQ(opt.citdo, 0);
  EXPECT_FALSE(probdata().binstate.allocated());
}

TEST_F(ProbDataTest, ContinuousLinearModel) {
  // No terms and no discrete variable: numloc becomes 0, the numint arrays
  // are not created, and without auxiliaries no defining-row copy exists.
  h.n = 3;
  h.numint = 0;
  h.termcodes = arr<int>({0, 0, 0});
  h.linval = arr<double>({1, 1, 1, 1});
  h.lincol = arr<int>({1, 2, 3, 1});
  h.linstart = arr<int>({1, 4, 5});
  h.linlo = arr<double>({-1e51, 0});
  h.linup = arr<double>({5, 0});
  h.linrowtype = arr<int>({0, 0});
  h.morig = 1;
  SetupArgs a = h.args();
  a.mbil = 0;
  a.mlin = 2;
  a.nelin = 4;
  options("numloc 7\n");
  setupproblem(a);
  EXPECT_EQ(dims.modelislinear, -1);
  EXPECT_EQ(opt.numloc, 0);
  EXPECT_FALSE(probdata().lockey.allocated());
  EXPECT_FALSE(probdata().locsavey.allocated());
  EXPECT_FALSE(probdata().defrow.allocated());
  EXPECT_FALSE(probdata().defcoef.allocated());
  EXPECT_EQ(opt.citdo, 0);
  EXPECT_EQ(probdata().ncompl, 0);
}

TEST_F(ProbDataTest, ConditionalArrays) {
  options("compiis 1\nxtrmdo 1\nppdo 0\npdo 0\nmdo 0\ntdo 0\n");
  setup();
  const ProblemData& p = probdata();
  EXPECT_EQ(p.xlorig.extent(), 3);
  EXPECT_EQ(p.lrorig.extent(), 2);
  EXPECT_FALSE(p.bilrowlist.allocated());  // the bilinear set-up wrote no static rows
  EXPECT_EQ(p.extremevars.extent(), 6);
  EXPECT_EQ(p.xtrmrowstart.extent(), 5);
  EXPECT_EQ(p.xtrmbilx.extent(), 2);
  EXPECT_FALSE(p.xtrmmonox.allocated());
  EXPECT_FALSE(p.lc0.allocated());
  EXPECT_EQ(p.nodefixedmarks.extent(), 6);
  EXPECT_EQ(p.widths0.extent(), 1);
  EXPECT_EQ(p.tightlo.extent(), 1);
  EXPECT_EQ(p.viola(6), 0.0);
}

TEST_F(ProbDataTest, IisIndexOfBilinearStaticRows) {
  // Linear matrix: 2 forms, 1 convex static row, 3 bilinear static rows, objective.
  dims = ProblemDims();
  dims.mlin = 7;
  dims.ncut = 4;
  dims.mlinbase = 3;
  dims.ncvxrows = 1;
  ProblemData& p = probdata();
  ASSERT_EQ(ensurereal(p.lrlin, 8), 0);
  ASSERT_EQ(ensurereal(p.urlin, 8), 0);
  for (int r = 1; r <= 7; ++r) {
    p.lrlin(r) = -r;
    p.urlin(r) = r;
  }
  ASSERT_EQ(ensurereal(p.bilrowlo, 3), 0);
  ASSERT_EQ(ensurereal(p.bilrowup, 3), 0);
  ASSERT_EQ(ensureint(p.bilrowstart, 8), 0);
  ASSERT_EQ(ensureint(p.bilrowlist, 3), 0);
  Arr<int> factor = arr<int>({2, 1, 2});  // static rows 4, 5, 6 multiply rows 2, 1, 2
  ASSERT_EQ(buildiisbilrows(3, factor), 0);
  EXPECT_EQ(p.bilrowlo(1), -4);
  EXPECT_EQ(p.bilrowup(3), 6);
  std::vector<int> start = {1, 2, 4, 4, 4, 4, 4, 4};
  for (int r = 1; r <= 8; ++r) EXPECT_EQ(p.bilrowstart(r), start[r - 1]) << r;
  EXPECT_EQ(p.bilrowlist(1), 5);
  EXPECT_EQ(p.bilrowlist(2), 4);
  EXPECT_EQ(p.bilrowlist(3), 6);
}

void trimhook() { ++trimcalls; }
void releasehook() { ++releasecalls; }

TEST_F(ProbDataTest, ReleaseLeavesEverythingUnallocated) {
  setreformtablehooks(trimhook, releasehook);
  setup();
  EXPECT_EQ(trimcalls, 1);
  ProblemData& p = probdata();
  ASSERT_EQ(ensureint(p.aggstart, 3), 0);  // an array created by its owner
  p.mlinplusagg = 2;
  freeprobdata();
  EXPECT_EQ(releasecalls, 1);
  EXPECT_FALSE(p.alin.allocated());
  EXPECT_FALSE(p.branchit.allocated());
  EXPECT_FALSE(p.poolheap.allocated());
  EXPECT_FALSE(p.aggstart.allocated());
  EXPECT_FALSE(p.poolpoints.allocated());
  EXPECT_EQ(p.mlinplusagg, 0);
  EXPECT_EQ(arraysize(scratchint()), 0);
  freeprobdata();  // twice is harmless
}

TEST_F(ProbDataTest, PassHistoryOnlyWithAggregatedRows) {
  setup();
  EXPECT_FALSE(probdata().passhistory.allocated());
  freeprobdata();
  probdata().mlinplusagg = 5;
  setup();
  ASSERT_EQ(probdata().passhistory.extent(), 10);
  EXPECT_EQ(probdata().passhistory(10), 0);
}

TEST_F(ProbDataTest, AllocationFailureReleasesEverything) {
  // A negative list length cannot be sized: the failure path runs.
  setreformtablehooks(trimhook, releasehook);
  options("numrightopen -3\n");
  ::testing::internal::CaptureStdout();
  setup();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "not enough memory to allocate problem data structures\n");
  EXPECT_EQ(h.solstatus, kStatusNoMemory);
  EXPECT_EQ(releasecalls, 1);
  const ProblemData& p = probdata();
  EXPECT_FALSE(p.branchit.allocated());
  EXPECT_FALSE(p.ylo.allocated());
  EXPECT_FALSE(p.leftopen.allocated());
  EXPECT_FALSE(p.alin.allocated());
}

class SolveEntryTest : public ProbDataTest {
 protected:
  void solve() {
    n = h.n;
    xlo = h.xlo;
    xup = h.xup;
    xbest.assign(n);
    marg.assign(n);
    prices.assign(h.morig);
    rayv.assign(n);
    rayd.assign(n);
    solveproblem(xlo, xup, n, h.solstatus, bound, best, xbest, marg, prices, ray, rayv, rayd,
                 elapsed);
  }
  int n = 0, ray = 7;
  double bound = 0, best = 1e51, elapsed = -1;
  Arr<double> xlo, xup, xbest, marg, prices, rayv, rayd;
};

// The solve runs the real search on the hand-made problem; its files and screen
// lines are switched off, since only the clipping is checked here. The
// problem has no front end to evaluate it, so no local search runs, at the
// root or in the final polish.
const char* kQuiet = "times 0\nsummary 0\nresults 0\nprlevel 0\nmaxiter 0\nnumloc 0\ndolocal 0\n";

TEST_F(SolveEntryTest, ClipsToInfinity) {
  options(std::string("infinity 1e20\n") + kQuiet);
  setup();
  solve();
  EXPECT_EQ(xlo(1), 0);  // tighter bounds are kept
  EXPECT_EQ(xup(1), 1);
  EXPECT_EQ(xlo(2), -1e20);
  EXPECT_EQ(xup(2), 1e20);
  EXPECT_EQ(xlo(3), 2);
  for (int j = 4; j <= 6; ++j) {
    EXPECT_EQ(xlo(j), -1e20);
    EXPECT_EQ(xup(j), 1e20);
  }
  EXPECT_NE(h.solstatus, kStatusHandedOver);  // the solve ran
  EXPECT_EQ(ray, 0);
  EXPECT_EQ(elapsed, runclock.cpuelapsed);
  EXPECT_FALSE(probdata().alin.allocated());  // released at the end of the solve
}

TEST_F(SolveEntryTest, DefaultInfinityWidensAuxiliaries) {
  options(kQuiet);
  setup();
  solve();
  EXPECT_EQ(xlo(2), -1e51);
  EXPECT_EQ(xlo(4), -1e51);
  EXPECT_EQ(xup(5), 1e51);
}

TEST_F(SolveEntryTest, FailedAllocationSkipsClippingAndReportsSeven) {
  options("numleftopen -1\ninfinity 1e20\n");
  ::testing::internal::CaptureStdout();
  setup();
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(h.solstatus, kStatusNoMemory);
  solve();
  EXPECT_EQ(xlo(2), -1e51);
  EXPECT_EQ(xlo(4), -1e30);
  EXPECT_EQ(h.solstatus, kStatusNoMemory);
}

}  // namespace
}  // namespace tov
