// Two solves of one model in one process: the final release of the first
// leaves no module state behind, so the second search repeats the first
// node for node and reports the same cut counts. A linear 0-1 model and a
// nonlinear model with integers (convexity detection, term groups, probing
// and coefficient reduction all run).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "frontend/call.h"
#include "local/baserel.h"
#include "local/miprounding.h"
#include "relax/cuts/mipcuts.h"
#include "relax/cuts/mipcutstats.h"
#include "search/searchfixture.h"
#include "search/searchstate.h"

namespace tov {
namespace {

// A two-row 0-1 knapsack whose relaxation is fractional: the root's cut
// rounds (cover cuts) run, and the search branches through some forty nodes
// (local searches from random points, LP solves), so any state a solve
// leaves behind shows in the second one's counts.
const char* const kKnapsack =
    "BINARY_VARIABLES x1, x2, x3, x4, x5, x6, x7, x8, x9, x10, x11, x12;\n"
    "EQUATIONS c1, c2;\n"
    "c1: 12*x1 + 7*x2 + 11*x3 + 8*x4 + 9*x5 + 13*x6 + 6*x7 + 10*x8 + 14*x9 + 5*x10 + 9*x11"
    " + 7*x12 <= 37;\n"
    "c2: 5*x1 + 13*x2 + 8*x3 + 11*x4 + 6*x5 + 9*x6 + 12*x7 + 7*x8 + 4*x9 + 10*x10 + 8*x11"
    " + 11*x12 <= 35;\n"
    "OBJ: maximize 19*x1 + 15*x2 + 17*x3 + 14*x4 + 13*x5 + 21*x6 + 12*x7 + 16*x8 + 20*x9"
    " + 9*x10 + 15*x11 + 13*x12;\n";

// Integers and binaries with a product, a logarithm and squares: the
// convexity detection runs its set-up and finds the model not convex, the
// convex relaxation cuts, and probing and coefficient reduction work on the
// binary row.
const char* const kNonlinear =
    "INTEGER_VARIABLES n;\n"
    "BINARY_VARIABLES b1, b2, b3;\n"
    "VARIABLES x, y;\n"
    "LOWER_BOUNDS { n: 0; x: 0.5; y: 0.5; }\n"
    "UPPER_BOUNDS { n: 4; x: 4; y: 4; }\n"
    "EQUATIONS c1, c2, c3, c4;\n"
    "c1: x*y - 0.5*n >= 1;\n"
    "c2: x + y + 3*b1 + 2*b2 + 4*b3 - n <= 5;\n"
    "c3: b1 + b2 + b3 >= 1;\n"
    "c4: log(x + 1) + 0.3*n >= 1;\n"
    "OBJ: minimize (x - 2)^2 + (y - 1)^2 - x*y + 2*n + 3*b1 + b2 + 2*b3;\n";

// What a solve leaves to compare: its summary's counts (not its times).
struct Outcome {
  int status = 0;
  double best = 0;
  std::vector<std::string> counts;
};

class SecondSolve : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/tovak_detXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    testmodel::releasemodel();
    for (const char* f : {"options", "sum.lst"}) std::remove(path(f).c_str());
    rmdir(dir_.c_str());
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  Outcome solve(const char* model) {
    Outcome o;
    EXPECT_EQ(testmodel::parsefresh(model), 0);
    std::ofstream(path("options")) << "prlevel 0\nsummary 1\nresults 0\ntimes 0\nlpsol 8\n"
                                   << (fopt.maximize == 1 ? "maximize 1\n" : "");
    std::remove(path("sum.lst").c_str());
    testmodel::setupfresh(path("options"), path("sum.lst"), "/nonexistent/res",
                          "/nonexistent/tim");
    const HandOver& h = handover();
    int n = h.n;
    Arr<double> xlo = h.xlo, xup = h.xup, xbest = h.xbest;
    Arr<double> marg(n, 0.0), prices(std::max(h.morig, 1), 0.0), rv(n, 0.0), rd(n, 0.0);
    o.status = h.solstatus;
    int rayflag = 0;
    double bound = 0, cpu = 0;
    o.best = 1e51;
    solveproblem(xlo, xup, n, o.status, bound, o.best, xbest, marg, prices, rayflag, rv, rd, cpu);
    std::ifstream in(path("sum.lst"));
    for (std::string line; std::getline(in, line);) {
      bool cutrow = false;
      for (const char* family : {"Bilinear", "LD-Envelopes", "Multilinears", "Convexity",
                                 "Integrality"})
        cutrow = cutrow || line.rfind(std::string("    ") + family, 0) == 0;
      const bool count = line.find("iterations:") != std::string::npos ||
                         line.find("found at node:") != std::string::npos || cutrow ||
                         (line.rfind("      ", 0) == 0 && line.size() > 6 && line[6] != ' ');
      if (count) o.counts.push_back(line.substr(0, 38));  // without the seconds
    }
    return o;
  }

  std::string dir_;
};

TEST_F(SecondSolve, StartsCleanAndRepeatsTheFirst) {
  const Outcome first = solve(kKnapsack);
  // The final release emptied the integer cuts' module and unhooked it.
  EXPECT_FALSE(miprelstate().binvar.allocated());
  EXPECT_EQ(roundfamilies().miprelcuts, nullptr);
  EXPECT_EQ(mipcutcounts.counts[MipKnap], 0);
  EXPECT_FALSE(miproundingstate().lastinfeasible);

  const Outcome second = solve(kKnapsack);
  EXPECT_EQ(first.status, 1);
  EXPECT_NEAR(first.best, 62, 1e-9);
  EXPECT_EQ(second.status, first.status);
  EXPECT_EQ(second.best, first.best);
  ASSERT_GE(first.counts.size(), 13u);  // iterations, node, five cut rows, integrality's families
  EXPECT_EQ(second.counts, first.counts);
}

// The convexity detection's set-up reads the arrays of its module: the
// release must leave it to start again. The second solve repeats the first,
// the cut counts of every family included.
TEST_F(SecondSolve, NonlinearModelWithIntegersRepeatsTheFirst) {
  const Outcome first = solve(kNonlinear);
  const Outcome second = solve(kNonlinear);
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(second.status, first.status);
  EXPECT_EQ(second.best, first.best);
  ASSERT_GE(first.counts.size(), 7u);  // iterations, node and the five cut rows
  EXPECT_EQ(second.counts, first.counts);
}

}  // namespace
}  // namespace tov
