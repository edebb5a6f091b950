// Small models from the differential runs of bench/campaign, each with a
// point that the model's own feasibility test accepts (checked here through
// the watch point) and the options under which a run contradicted it. A run
// must keep that point's value reachable: no lower bound above it (mirrored
// for a maximization), no claimed optimum worse than it, no infeasibility
// claimed, and no step of the search may remove it while the incumbent is
// worse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

struct Finding {
  const char* model;    // in tests/models
  const char* options;  // lines of the OPTIONS section
  const char* point;    // "name value" lines, the solver's order
  double value;         // the point's objective value
};

double tol(double v) { return std::max(1e-4, 1e-4 * std::fabs(v)); }

std::string withoptions(const std::string& name, const std::string& lines) {
  return e2e::withoptionlines(e2e::readfile(std::string(TOVAK_MODELS) + "/" + name), lines);
}

class CampaignFinding : public ::testing::TestWithParam<Finding> {};

TEST_P(CampaignFinding, RunKeepsTheCertifiedPoint) {
  const Finding f = GetParam();
  const bool maximize = e2e::readfile(std::string(TOVAK_MODELS) + "/" + f.model).find("maximize") !=
                        std::string::npos;

  // The point is feasible for the model's own test and has the stated value.
  e2e::Sandbox wsb;
  wsb.write("m.tov", withoptions(f.model, "maxiter: 0;\n"));
  wsb.write("pt.txt", f.point);
  e2e::RunSetup setup;
  setup.env = {"TOVAK_WATCHPOINT=" + wsb.dir() + "/pt.txt"};
  const e2e::Run w = wsb.run({"m.tov"}, setup);
  std::smatch m;
  static const std::regex verdict(R"(watch point: value (\S+), (feasible|infeasible), (inside|outside) the box)");
  ASSERT_TRUE(std::regex_search(w.err, m, verdict)) << w.err;
  EXPECT_EQ(m[2], "feasible");
  EXPECT_NEAR(std::strtod(m[1].str().c_str(), nullptr), f.value, tol(f.value));

  // The run under the options, watching the point, does not contradict it
  // and no step removes the point while the incumbent is worse.
  e2e::Sandbox sb;
  sb.write("m.tov", withoptions(f.model, std::string("maxtime: 5;\n") + f.options));
  sb.write("pt.txt", f.point);
  setup.env = {"TOVAK_WATCHPOINT=" + sb.dir() + "/pt.txt"};
  const e2e::Run r = sb.run({"m.tov"}, setup);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("watch point: 0 violations"), std::string::npos) << r.err;
  const e2e::TimesBounds b = e2e::timesbounds(r);
  ASSERT_TRUE(b.ok);
  const int code = e2e::modelstatus(r);
  EXPECT_NE(code, 2) << "infeasibility claimed";
  // As a minimization: a maximization's bounds swap and change sign.
  const double lower = maximize ? -b.upper : b.lower, upper = maximize ? -b.lower : b.upper;
  const double v = maximize ? -f.value : f.value;
  EXPECT_LE(lower, v + tol(v)) << "bound beyond the point's value";
  if (code == 1) {
    EXPECT_LE(upper, v + 2 * tol(v)) << "claimed optimum worse than the point";
  }
}

// Probing at every node with tight gap tolerances: a marginals reduction at
// a node cut n11 to [7.2, 15] and the search ended at -8813.06.
const Finding kFindings[] = {
    {"sound_camp_intquad_probe.tov",
     "pdo: 1000000;\npfreq: 1;\nmanyprobes: 1000000;\nepsr: 1e-9;\nepsa: 1e-9;\n",
     "n1 -49\nn2 -38\nn3 -14\nn4 -4\nn5 2\nn6 0\nn7 -36\nn8 42\nn9 -47\nn10 -49\nn11 -1\n"
     "n12 434\nn13 -68\nn14 -5\n",
     -8814.06},
    // The same options: probing fixed n5 at the end of its range, where a
    // chord of n5^2 with coefficients near 1e8 holds with equality; the MIP
    // rounding found the root infeasible on that row's round-off and the
    // search ended at -5083.5 after one node.
    {"sound_camp_intquad_mipround.tov",
     "pdo: 1000000;\npfreq: 1;\nmanyprobes: 1000000;\nepsr: 1e-9;\nepsa: 1e-9;\n",
     "n1 7\nn2 13\nn3 -4\nn4 -133\nn5 -83\nn6 -162\nn7 -48\nn8 25\nn9 -35\nn10 5\nn11 31\n",
     -5246.6},
    // Without the convex rows: Clp resolved a node's LP from a stale state to a
    // value above the LP's optimum (a cutoff stop without dual proof, or an
    // optimum with dual infeasibilities left in the unscaled problem); taken
    // at its word, a marginals reduction at node 29 cut n2 to [244, 177] and
    // the search ended at -105363.67.
    {"sound_camp_intquad_cvx0.tov", "cvxrel: 0;\n",
     "n1 0\nn2 177\nn3 4\nn4 431\nn5 10\nn6 0\nn7 -1\nn8 -32\nn9 -11\nn10 -5\nn11 0\n"
     "n12 -37\n",
     -105749.39},
    // Without bound tightening the MIP driver's dive heuristic handed Clp
    // crossed bounds; Clp's failed check aborted the whole run.
    {"sound_camp_intquad_mipassert.tov", "tdo: 0;\nepsr: 1e-9;\nepsa: 1e-9;\n",
     "n1 169\nn2 12\nn3 16\nn4 -256\nn5 26\nn6 -428\nn7 25\nn8 48\nn9 -431\nn10 -10\n"
     "n11 476\nn12 7\nn13 -22\nn14 11\nn15 -8\nn16 -9\nn17 9\nn18 -17\nn19 48\nn20 -38\n",
     -679449.46},
    // With Ipopt as the local solver: the LP of a probe that moved n5's upper
    // bound to -91 had its multiplier for that bound dropped (the level sat
    // inside the node's box), so the probe's value was taken for the whole
    // range and a marginals reduction cut n8 to [-6, -21644]; the search
    // ended at -15606.56.
    {"sound_camp_intquad_nlp9.tov", "nlpsol: 9;\nepsr: 1e-9;\nepsa: 1e-9;\n",
     "n1 23\nn2 -66\nn3 59\nn4 -236\nn5 195\nn6 8\nn7 -177\nn8 -6\nn9 203\nn10 -144\n"
     "n11 0\nn12 55\nn13 16\nn14 18\nn15 16\nn16 -24\nn17 19\n",
     -15848.7},
    // The same local solver: strong branching at node 3 took a hot-started
    // "infeasible" for both sides of n1 and n5 and the down side of n16,
    // moved their bounds past the optimum and the search ended at -572200.1.
    {"sound_camp_intquad_node3.tov", "nlpsol: 9;\nepsr: 1e-9;\nepsa: 1e-9;\n",
     "n1 12\nn2 65\nn3 -474\nn4 47\nn5 103\nn6 8\nn7 742\nn8 -41\nn9 -45\nn10 -15\n"
     "n11 -379\nn12 23\nn13 -48\nn14 11\nn15 -45\nn16 -1\n",
     -572445.12},
    // Without coefficient reduction: the node MIP's chords of squares of
    // wide integers, scaled to coefficients near 2e7, made the MIP solver
    // lose the node's integer points and end with a bound above them; the
    // node was fathomed and the search ended at 168562.67.
    {"sound_camp_intquad_bigrows.tov", "crdo: 0;\n",
     "n1 310\nn3 -4\nn4 16\nn5 -104\nn7 21\nn8 382\nn9 25\nn10 -46\nn11 9\nn12 -33\n"
     "n13 -29\nn14 -9\nn15 -9\nn16 19\nn19 -1\nn20 -44\n",
     168518.59},
    // Without the convex rows, at node 160: the filter solver's l1
    // subproblem cycled between two pivots without a stop test, and a run
    // with a 2 s limit had not ended after a minute.
    {"sound_camp_dis_l1cycle.tov", "cvxrel: 0;\nepsr: 1e-9;\nepsa: 1e-9;\n",
     "y1 1\ny2 1\nz1_1 0\nz2_1 1\nz1_2 0\nz2_2 1\nz1_3 1\nz2_3 0\nu1 -1.554545455\n"
     "v1 -3.731395883\nu2 -1.348071217\nv2 -3.64495433\nd1_1 552.2133531\n"
     "d1_2 522.2748065\nd1_3 35.70416996\nd2_1 6.262673101\nd2_2 13.95032958\n"
     "d2_3 668.2602435\n",
     3858.247677},
    // Without the MIP relaxation: an objective probe's LP had a row dual of
    // -1e10 on a row with a side of -8e9; the verified dual bound summed
    // terms of 8e19 whose round-off lifted min x to 20006 on a box of
    // [379, 384], and probing removed the node holding the optimum.
    {"sound_camp_intquad_dualsum.tov", "miprel: 0;\nepsr: 1e-9;\nepsa: 1e-9;\n",
     "n1 -15\nn2 -9\nn3 -41\nn4 -452\nn5 19\nn6 9\nn7 383\nn8 -5\nn9 18\nn10 0\n"
     "n11 -1\nn12 -71\nn13 147\nn14 -4\nn15 14\nn16 689\nn17 56\nn18 52\nn19 -57\n"
     "n20 -50\nn21 58\n",
     -540627.32},
    // A chord of a square on a box of width 0.003 near 1162: the rounding of
    // its constant (two products of 1.6e9 that cancel) put it 6e-5 inside
    // the curve; the LP put a dual of 8e10 on it and its bound passed the
    // point by 1.2e4, and probing claimed -43971.48 optimal.
    {"sound_camp_sig_narrowchord.tov",
     "pdo: 1000000;\npfreq: 1;\nmanyprobes: 1000000;\nepsr: 1e-9;\nepsa: 1e-9;\n",
     "b2 0.0\ni1 -1.0\ni3 4.0\np1 5.0\np2 0.05\np3 5.0\np4 5.0\np5 0.2\np6 0.5\n"
     "p7 0.2\np8 6.146509115943139\np9 0.05\np10 1.3803311873499655\np11 0.1\n"
     "p12 1.0566574828378459\np13 0.5\np14 4.604937249931015\np15 0.05\nx1 -2.0\n"
     "x2 -0.4953457587786118\nx3 -1.0\nx4 3.0\n",
     -44079.11494},
    // Ipopt only: a chord of a square in a node's cut round, on a box of
    // width 5e-5 near 4108, lay 6e-7 inside the curve by the rounding of its
    // constant, and the root's LP was infeasible: "Problem is infeasible".
    {"sound_camp_sig_roundchord.tov", "nlpsol: 9;\nepsr: 1e-9;\nepsa: 1e-9;\n",
     "i1 6.0\np1 1.2351151995658494\np2 2.02361923745924\np3 5.0\n"
     "p4 0.07531806905737104\np5 1.5365054651093135\nx1 1.6059498954564333\n"
     "x2 -0.24721776227500872\n",
     16.3994152},
    // Without bound tightening, at node 37: the node MIP held the point, but
    // Cbc's driver (keeping Clp's work regions between node solves) called a
    // node LP on the point's path infeasible and ended "proven infeasible";
    // the node holding the point was removed.
    {"sound_camp_intquad_cbctol.tov", "tdo: 0;\nepsr: 1e-9;\nepsa: 1e-9;\n",
     "n1 8\nn2 131\nn3 34\nn4 -4\nn5 54\nn6 71\nn7 -9\nn8 -4\nn9 544\nn10 -81\nn11 -18\n"
     "n12 649\n",
     -616690.77},
    // Without probing, at node 19: the same verdict of Cbc's driver on a
    // node MIP of integers only that holds the point; the search claimed
    // -487849.4 optimal in a maximization.
    {"sound_camp_intquad_driver.tov", "pdo: 0;\nepsr: 1e-9;\nepsa: 1e-9;\n",
     "n1 15\nn2 158\nn3 -125\nn4 -221\nn5 1\nn6 27\nn7 0\nn8 399\nn9 -6\nn10 -30\n",
     -487330.48},
    // A mixed-integer linear model with fractional equality rows over
    // binaries and a general integer: Cbc's MIP over the root box ended
    // "optimal" at -1117.076 (its knapsack covers cut off better points,
    // also in the search it restarts) and the search claimed that optimal.
    {"sound_camp_lin_knapcover.tov", "tdo: 0;\nepsr: 1e-9;\nepsa: 1e-9;\n",
     "y1 1\ny2 1\ny3 1\ny4 1\ny5 1\ny6 1\ny7 0\ny8 1\ny9 1\ny10 0\n"
     "y11 0\ny12 0\ny13 1\ny14 1\ny15 1\ny16 1\ny17 1\ny18 1\ny19 1\ny20 1\n"
     "y21 1\ny22 1\ny23 1\ny24 1\ny25 1\ny26 1\ny27 1\ny28 1\ny29 0\ny30 1\n"
     "y31 0\ny32 0\ny33 1\ny34 0\ny35 0\ny36 1\ny37 1\ny38 0\ny39 0\ny40 1\n"
     "y41 1\ny42 1\ny43 1\ny44 1\ny45 1\ny46 1\ny47 0\ny48 1\ny49 0\ny50 1\n"
     "y51 1\ny52 1\ny53 1\ny54 1\ny55 0\ny56 1\ny57 0\ny58 0\ny59 0\ny60 1\n"
     "y61 0\ny62 1\ny63 0\ny64 1\ny65 0\ny66 1\ny67 1\ny68 0\ny69 1\nn1 1\n"
     "n2 -3\nn3 -10\nn4 7\nx1 1\nx2 0.5\nx3 -0.5\nx4 0.2\nx5 10\nx6 0.2\n",
     -1133.076},
};

// The test's name: the model file's name without its extension.
std::string findingname(const ::testing::TestParamInfo<Finding>& info) {
  const std::string file = info.param.model;
  return file.substr(0, file.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Campaign, CampaignFinding, ::testing::ValuesIn(kFindings), findingname);

}  // namespace
