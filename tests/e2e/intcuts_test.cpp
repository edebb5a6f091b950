// The integer cutting planes in whole solves: the root bound of models whose
// LP relaxation is weak, with the MIP relaxation off (miprel 0) and with the
// default, and the node counts of the default search against plain
// most-fractional branching on the LP relaxation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

// A run in sb (which must outlive the result: the files are read from it).
e2e::Run solve(const e2e::Sandbox& sb, const std::string& path, const std::string& lines) {
  sb.write("m.tov", e2e::withoptionlines(e2e::readfile(path), lines));
  return sb.run({"m.tov"});
}

// Cuts counted in the "Integrality" row of the final summary (-1 when the
// row is missing).
long long integralitycuts(const e2e::Run& r) { return e2e::countafter(r.out, "Integrality"); }

// Cuts of one family, from its line under "Integrality" in the summary (-1
// when the line is missing).
long long familycuts(const e2e::Run& r, const std::string& family) {
  return e2e::countafter(r.out, "      " + family + " ");
}

struct RootCase {
  const char* model;
  double lpbound;  // root bound of the LP relaxation
  double optimum;
  const char* extra;  // options of both runs
  const char* family;  // the family whose cuts close the root, when counted
};

class RootBound : public ::testing::TestWithParam<RootCase> {};

TEST_P(RootBound, CutsCloseWhatTheLpRelaxationLeavesOpen) {
  const RootCase c = GetParam();
  const std::string path = std::string(TOVAK_MODELS) + "/" + c.model;
  // The root only: its bound is the run's lower bound.
  e2e::Sandbox sb0, sb1;
  const std::string extra = c.extra;
  const e2e::Run lp = solve(sb0, path, "  maxiter: 1;\n  miprel: 0;\n" + extra);
  const e2e::TimesBounds b0 = e2e::timesbounds(lp);
  ASSERT_TRUE(b0.ok) << lp.out;
  EXPECT_NEAR(b0.lower, c.lpbound, 1e-6) << lp.out;
  EXPECT_EQ(integralitycuts(lp), 0) << lp.out;

  const e2e::Run cut = solve(sb1, path, "  maxiter: 1;\n" + extra);
  const e2e::TimesBounds b1 = e2e::timesbounds(cut);
  ASSERT_TRUE(b1.ok) << cut.out;
  // The root closes once the bounds meet within the relative tolerance.
  EXPECT_GE(b1.lower, c.optimum - 1e-3 - 1e-4 * std::fabs(c.optimum)) << cut.out;
  EXPECT_LE(b1.lower, c.optimum + 1e-9) << cut.out;
  EXPECT_EQ(b1.status, 1) << cut.out;  // settled at the root
  if (c.family != nullptr) {
    EXPECT_GT(integralitycuts(cut), 0) << cut.out;
    EXPECT_GT(familycuts(cut, c.family), 0) << c.family << "\n" << cut.out;
  }
  EXPECT_NEAR(e2e::bestvalue(cut), c.optimum, 1e-6) << cut.out;
}

INSTANTIATE_TEST_SUITE_P(
    Models, RootBound,
    // Probing or the bound tightening under the first cutoff alone settles
    // the fixed-charge model (the plant must open), so it runs without them
    // to show the flow cover; the MIP rounding of the local search may then
    // settle it before the root's cut rounds (the rounds alone are tested
    // on its rows with the cut families). Coefficient reduction alone closes
    // the knapsack's root: it runs without, to show the cover.
    ::testing::Values(RootCase{"cuts_knapsack.tov", -2.404, -2.01, "  tdo: 0;\n  crdo: 0;\n", "cover"},  // a lifted cover
                      RootCase{"cuts_clique.tov", -2.2575, -1.01, "  tdo: 0;\n", "clique"},  // a clique of probed conflicts
                      RootCase{"cuts_fixedcharge.tov", 17.5, 25.0, "  pdo: 0;\n  tdo: 0;\n", nullptr}),  // a flow cover
    [](const ::testing::TestParamInfo<RootCase>& i) {
      std::string s = i.param.model;
      return s.substr(5, s.find('.') - 5);
    });

struct NodeCase {
  const char* dir;
  const char* model;
  double optimum;
};

class FewerNodes : public ::testing::TestWithParam<NodeCase> {};

// With the MIP relaxation on, strong branching learns pseudo-costs and the
// MIP solves bound the nodes; miprel 0 leaves most-fractional branching on
// the LP relaxation. Both reach the optimum; the default needs fewer nodes.
TEST_P(FewerNodes, ThanMostFractionalBranching) {
  const NodeCase c = GetParam();
  const std::string path = std::string(c.dir) + "/" + c.model;
  e2e::Sandbox sb0, sb1;
  const e2e::Run plain = solve(sb0, path, "  maxtime: 120;\n  miprel: 0;\n");
  const e2e::Run full = solve(sb1, path, "  maxtime: 120;\n");
  for (const e2e::Run* r : {&plain, &full}) {
    EXPECT_EQ(e2e::timesstatus(*r), 1) << r->out;
    EXPECT_NEAR(e2e::bestvalue(*r), c.optimum, 1e-4 * (1 + std::abs(c.optimum))) << r->out;
  }
  EXPECT_LT(e2e::timesnodes(full), e2e::timesnodes(plain)) << full.out << plain.out;
}

INSTANTIATE_TEST_SUITE_P(
    Models, FewerNodes,
    ::testing::Values(NodeCase{TOVAK_MODELS, "knapsack60.tov", 1335.0},  // 60 binaries
                      NodeCase{TOVAK_SHARED_MODELS, "alan.tov", 2.925}),  // a MINLP
    [](const ::testing::TestParamInfo<NodeCase>& i) {
      std::string s = i.param.model;
      return s.substr(0, s.find('.'));
    });

// i^2 - i is never negative at an integer, so the model is infeasible; the
// LP relaxation of its row is not. The MIP that a repeated root solves over
// the root's relaxation rows proves it at once; plain branching needs a tree.
TEST(MipOfTheNodeRows, ProvesInfeasibilityAtTheRoot) {
  const std::string path = std::string(TOVAK_MODELS) + "/cuts_intsquares.tov";
  e2e::Sandbox sb0, sb1;
  const e2e::Run plain = solve(sb0, path, "  maxtime: 120;\n  miprel: 0;\n");
  const e2e::Run full = solve(sb1, path, "  maxtime: 120;\n");
  for (const e2e::Run* r : {&plain, &full}) {
    EXPECT_EQ(e2e::timesstatus(*r), 1) << r->out;  // normal completion
    EXPECT_EQ(e2e::modelstatus(*r), 2) << r->out;  // infeasible
  }
  EXPECT_EQ(e2e::timesnodes(full), 1) << full.out;
  EXPECT_GT(e2e::timesnodes(plain), 1) << plain.out;
}

// Integer models whose optimum a reduction or a subsolver once lost, with
// the options that showed it. Without bound tightening the products of
// binaries keep infinite bounds at the root: st_test2 sets x2 = x3 = 1 at
// -9.25, which a false probing conflict cut off; in probe_cancel a reduced
// coefficient cancelled to 2e-16, and the LP solver's scaling of that row
// then fixed x3 at 0. In mip_tightrows the optimum lies on many relaxation
// rows at once, and the MIP solver's preprocessing declared the root's MIP
// infeasible. In div_roundoff probing left a quotient that is 0 at
// [-3e-16, -3e-16], and dividing by it emptied the root box; in
// cube_roundoff the cube root of such a bound (-3e-16) cut z2 = 0 away.
struct KeptCase {
  const char* dir;
  const char* model;
  const char* options;
  double optimum;
};

class OptimumKept : public ::testing::TestWithParam<KeptCase> {};

TEST_P(OptimumKept, ByTheReductionsAndTheMip) {
  const KeptCase c = GetParam();
  e2e::Sandbox sb;
  const std::string lines = std::string("  maxtime: 120;\n") + c.options;
  const e2e::Run r = solve(sb, std::string(c.dir) + "/" + c.model, lines);
  EXPECT_EQ(e2e::timesstatus(r), 1) << r.out;
  EXPECT_NEAR(e2e::bestvalue(r), c.optimum, 1e-6) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Models, OptimumKept,
    ::testing::Values(
        KeptCase{TOVAK_SHARED_MODELS, "st_test2.tov", "  tdo: 0;\n", -9.25},
        KeptCase{TOVAK_MODELS, "probe_cancel.tov", "  tdo: 0;\n", 0.5 * 1.5811388300841898 - 0.5},
        KeptCase{TOVAK_MODELS, "mip_tightrows.tov", "  pdo: 0;\n  ppdo: 0;\n", -2.4},
        KeptCase{TOVAK_MODELS, "div_roundoff.tov", "", -129.024788211364},
        KeptCase{TOVAK_MODELS, "cube_roundoff.tov", "", 1.0 / 3}),
    [](const ::testing::TestParamInfo<KeptCase>& i) {
      std::string s = i.param.model;
      return s.substr(0, s.find('.'));
    });

// Without bound tightening the root's MIP relaxation of mip_unbounded_relax
// is unbounded, and the MIP solver's presolve once reported it infeasible:
// the run claimed the model infeasible. It finds the optimum and never
// claims infeasibility (it may not prove the optimum in the time given).
TEST(OptimumKept, UnboundedMipRelaxationIsNoInfeasibility) {
  e2e::Sandbox sb;
  const e2e::Run r =
      solve(sb, std::string(TOVAK_MODELS) + "/mip_unbounded_relax.tov", "  maxtime: 3;\n  tdo: 0;\n");
  ASSERT_NE(e2e::modelstatus(r), -1) << r.out;
  EXPECT_NE(e2e::modelstatus(r), 2) << r.out;  // not infeasible
  EXPECT_NEAR(e2e::bestvalue(r), -15.450141192423997, 1e-6) << r.out;
}

}  // namespace
