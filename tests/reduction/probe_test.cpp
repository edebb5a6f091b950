#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "foundation/timesfile.h"
#include "reducefixture.h"
#include "reduction/boxtest.h"
#include "reduction/coefreduce.h"
#include "reduction/nodereduce.h"
#include "relax/cuts/mipcuts.h"
#include "relax/cuts/mipcutstats.h"

namespace tov {
namespace {

using reducetest::ints;
using reducetest::reals;

constexpr double kI = 1e51;

// Variables x1 (discrete) and x2 (continuous); the only linear row is the
// objective row c1 x1 + c2 x2, which the tightening bounds by zub.
class Probe : public reducetest::ReduceTest {
 protected:
  void model(double c1, double c2, int kind1) {
    dims.n = dims.norig = 2;
    dims.numint = 1;
    dims.mlin = 1;
    ProblemData& pd = probdata();
    pd.alin = reals({c1, c2});
    pd.jalin = ints({1, 2});
    pd.ialin = ints({1, 3});
    pd.lrlin = reals({0, 0});
    pd.urlin = reals({0, 0});
    pd.termcodes = ints({-29, 0});
    pd.varkinds = ints({kind1, 0});
    for (Arr<double>* w : {&pd.lc0, &pd.uc0, &pd.lc1, &pd.uc1}) w->assign(2);
    pd.rootfixedvars.assign(2);
    tovpcrreset();
  }
  int probe(Arr<double>& lo, Arr<double>& up, double zub, int level = 0) {
    int success = -1;
    const Arr<double> ends = reals({0, 0});
    tovpcr(lo, up, 2, 1, success, ends, ends, level, 0, zub);
    return success;
  }
};

TEST_F(Probe, AnInfeasibleSideFixesTheOther) {
  struct Case {
    const char* what;
    double c1, zub;
    double el1, eu1, eu2;
  };
  const std::vector<Case> cases = {
      // 2 x1 + x2 <= 1: x1 = 1 leaves no x2 >= 0.
      {"up side infeasible", 2, 1, 0, 0, 1},
      // -2 x1 + x2 <= -1: x1 = 0 leaves no x2 >= 0.
      {"down side infeasible", -2, -1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    model(c.c1, 1, 1);
    Arr<double> lo = reals({0, 0}), up = reals({1, 5});
    EXPECT_EQ(probe(lo, up, c.zub), 1) << c.what;
    EXPECT_EQ(lo(1), c.el1) << c.what;
    EXPECT_EQ(up(1), c.eu1) << c.what;
    EXPECT_NEAR(up(2), c.eu2, 1e-9) << c.what;
    EXPECT_EQ(opt.maxredpass, 10) << c.what;  // restored after the probes
  }
}

TEST_F(Probe, VariablesAndLevelsThatAreNotProbed) {
  struct Case {
    const char* what;
    int kind1, level, ppdo;
    double l1, u1;
    int success;  // -1: not written
  };
  const std::vector<Case> cases = {
      {"continuous", 0, 0, 19, 0, 1, 0},
      {"fixed integer", 2, 0, 19, 4, 4, 0},
      {"no integer inside the next step", 2, 0, 19, 3, 3.4, 0},
      {"level 5 of 19", 1, 5, 19, 0, 1, -1},
      {"probing off", 1, 0, 0, 0, 1, -1},
  };
  for (const Case& c : cases) {
    model(2, 1, c.kind1);
    opt.ppdo = c.ppdo;
    Arr<double> lo = reals({c.l1, 0}), up = reals({c.u1, 5});
    EXPECT_EQ(probe(lo, up, 1, c.level), c.success) << c.what;
    EXPECT_EQ(up(2), 5) << c.what;
  }
  // Level 38 is a multiple of 19: probed.
  model(2, 1, 1);
  opt.ppdo = 19;
  Arr<double> lo = reals({0, 0}), up = reals({1, 5});
  EXPECT_EQ(probe(lo, up, 1, 38), 1);
}

// Deep runs that fix nothing stretch the deep period: after five of them
// level 19 is no longer probed, level 38 still is; a run at the root starts
// the schedule again, and a run that fixes a variable breaks the count.
TEST_F(Probe, FutileDeepRunsStretchThePeriod) {
  model(2, 1, 1);
  opt.ppdo = 19;
  auto at = [&](int level, double zub) {
    Arr<double> lo = reals({0, 0}), up = reals({1, 5});
    return probe(lo, up, zub, level);
  };
  const double loose = 100, tight = 1;  // tight: x1 = 1 is infeasible
  EXPECT_NE(at(0, loose), -1);
  for (int k = 0; k < 5; ++k) EXPECT_NE(at(19, loose), -1) << k;
  EXPECT_EQ(at(19, loose), -1);
  EXPECT_NE(at(38, loose), -1);
  EXPECT_NE(at(0, loose), -1);
  for (int k = 0; k < 4; ++k) EXPECT_NE(at(19, loose), -1) << k;
  EXPECT_EQ(at(19, tight), 1);
  for (int k = 0; k < 4; ++k) EXPECT_NE(at(19, loose), -1) << k;
  EXPECT_NE(at(19, loose), -1);
  EXPECT_EQ(at(19, loose), -1);
}

// A period the model sets is kept: with ppdo 19 in the options file the same
// futile deep runs never stretch it, and level 19 is still probed.
TEST_F(Probe, APeriodTheModelSetsIsKept) {
  const std::string file = ::testing::TempDir() + "tovak_probe_ppdo_" + std::to_string(getpid());
  std::ofstream(file) << "ppdo         19\n";
  const std::string saved = filenames.optname;
  filenames.optname = file;
  model(2, 1, 1);
  opt.ppdo = 19;
  auto at = [&](int level) {
    Arr<double> lo = reals({0, 0}), up = reals({1, 5});
    return probe(lo, up, 100, level);
  };
  EXPECT_NE(at(0), -1);
  for (int k = 0; k < 12; ++k) EXPECT_NE(at(19), -1) << k;
  filenames.optname = saved;
  std::remove(file.c_str());
}

// Coefficient reduction on rows with a binary x1 (variables 1..3).
TEST_F(Probe, CoefficientReductionOfABinaryRow) {
  dims.n = 3;
  opt.crdo = 2;
  // 5 x1 + x2 <= 10 and 3 x3 + x2 <= 12.5, x3 general integer, x2 in [0, 8]
  // at set-up.
  const Arr<double> val = reals({5, 1, 3, 1});
  const Arr<int> col = ints({1, 2, 3, 2}), start = ints({1, 3, 5, 5});
  const Arr<double> rlo = reals({-kI, -kI, 0}), rup = reals({10, 12.5, 0});
  const Arr<double> xl = reals({0, 0, 0}), xu = reals({1, 8, 4});
  const Arr<int> kinds = ints({1, 0, 2});
  probdata().varkinds = kinds;
  tovcrinit(val, start, col, 3, rlo, rup, xl, xu, 3, kinds);
  ASSERT_EQ(reducedrows().numredrows, 2);
  EXPECT_EQ(numredelems, 2);
  const long long before = numcoefred;
  // Binary x1 with x2 in [0, 3]: the down box holds x1 = 0, the up box x1 = 1.
  const Arr<double> l0 = reals({0, 0, 0}), u0 = reals({0, 3, 4});
  const Arr<double> l1 = reals({1, 0, 0}), u1 = reals({1, 3, 4});
  crvariable(1, 0, xl, u0, l0, u0, l1, u1, 2);
  ReducedRowSet& S = reducedrows();
  EXPECT_DOUBLE_EQ(S.redcoef(1), 0);  // 0 x1 + x2 <= 3
  EXPECT_DOUBLE_EQ(S.redur(1), 3);
  // General integer x3 in [0, 4] with x2 in [0, 1]: 0.5 x3 + x2 <= 2.5.
  const Arr<double> nl = reals({0, 0, 0}), nu = reals({1, 1, 4});
  const Arr<double> ul = reals({0, 0, 1}), uu = reals({1, 1, 4});
  crvariable(3, 0, nl, nu, nl, nu, ul, uu, 2);
  EXPECT_DOUBLE_EQ(S.redcoef(3), 0.5);
  EXPECT_DOUBLE_EQ(S.redur(2), 2.5);
  EXPECT_EQ(numcoefred, before + 2);
  EXPECT_NE(S.redchanged(1), 0);
  crfree();
  EXPECT_EQ(numredelems, 0);
}

// -2 x1 <= 0.0142 with binary x1 (set-up bounds still infinite, as for an
// introduced binary before any tightening): the reduced coefficient
// -2 + 2.0142 - 0.0142 cancels to round-off. It must become an exact 0, not a
// residue that an LP solver's row scaling turns into x1 <= 0.
TEST_F(Probe, CoefficientReductionLeavesNoRoundOffResidue) {
  dims.n = 1;
  opt.crdo = 2;
  const Arr<double> val = reals({-2});
  const Arr<int> col = ints({1}), start = ints({1, 2, 2});
  const Arr<double> rlo = reals({-kI, 0}), rup = reals({0.0142, 0});
  const Arr<double> xl = reals({-kI}), xu = reals({kI});
  const Arr<int> kinds = ints({1});
  probdata().varkinds = kinds;
  tovcrinit(val, start, col, 2, rlo, rup, xl, xu, 1, kinds);
  ASSERT_EQ(reducedrows().numredrows, 1);
  const Arr<double> l0 = reals({0}), u0 = reals({0}), l1 = reals({1}), u1 = reals({1});
  crvariable(1, 0, l0, u1, l0, u0, l1, u1, 2);
  const ReducedRowSet& S = reducedrows();
  EXPECT_EQ(S.redcoef(1), 0.0);
  EXPECT_GE(S.redur(1), 0.0);  // x1 = 1 still meets the row
  crfree();
}

TEST_F(Probe, RowsThatAreNeverReduced) {
  opt.crdo = 2;
  // An equality, a free row, a redundant row, a row of unit integer entries.
  const Arr<double> val = reals({1, 1, 1, 1, 1, 1, 1, -1});
  const Arr<int> col = ints({1, 2, 1, 2, 1, 2, 1, 3}), start = ints({1, 3, 5, 7, 9, 9});
  const Arr<double> rlo = reals({1, -kI, -kI, -kI, 0}), rup = reals({1, kI, 10, 1, 0});
  const Arr<double> xl = reals({0, 0, 0}), xu = reals({1, 3, 1});
  const Arr<int> kinds = ints({1, 0, 2});
  tovcrinit(val, start, col, 5, rlo, rup, xl, xu, 3, kinds);
  EXPECT_EQ(numredelems, 0);
  EXPECT_EQ(reducedrows().numredrows, 0);
}

}  // namespace
}  // namespace tov
