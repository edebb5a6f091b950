// Boxes that have shrunk to (almost) a point. A box whose midpoint meets the
// rows is decided by that point; one whose midpoint misses a steep row must
// keep a valid bound instead of being dropped as infeasible: the reported
// bounds never pass the known optimum and no run claims the model infeasible
// or optimal at a worse value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

struct SmallBoxCase {
  const char* what;
  const char* model;    // fixture in tests/models
  const char* options;  // lines of an OPTIONS block put in front of it
  double optimum;
};

void PrintTo(const SmallBoxCase& c, std::ostream* os) { *os << c.what; }

// The lower bound of the last iteration log line on standard output (the
// search's own final bound); NaN when there is no log line.
double lastloggedbound(const std::string& out) {
  std::istringstream in(out);
  double bound = std::nan("");
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    long long iteration = 0, open = 0;
    std::string time;
    double lower = 0, upper = 0;
    if (f >> iteration >> open >> time >> lower >> upper && time.find(':') != std::string::npos)
      bound = lower;
  }
  return bound;
}

class SmallBox : public ::testing::TestWithParam<SmallBoxCase> {};

TEST_P(SmallBox, BoundsNeverPassTheOptimum) {
  const SmallBoxCase c = GetParam();
  e2e::Sandbox sb;
  const std::string options = *c.options ? std::string("OPTIONS {\n") + c.options + "}\n" : "";
  sb.write("m.tov", options + e2e::readfile(std::string(TOVAK_MODELS) + "/" + c.model));
  const e2e::Run r = sb.run({"m.tov"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> w = e2e::timesrecord(r);
  ASSERT_GT(w.size(), 8u) << r.file("tim.lst");
  const double lower = std::stod(w[5]), upper = std::stod(w[6]);
  const int code = std::stoi(w[8]);
  const double tol = std::max(1e-4, 1e-4 * std::fabs(c.optimum));
  EXPECT_NE(code, 2) << "claimed infeasible";
  EXPECT_LE(lower, c.optimum + tol);
  EXPECT_GE(upper, c.optimum - tol);
  if (code == 1) {
    EXPECT_NEAR(upper, c.optimum, tol) << "claimed optimal";
  }
  // The closed boxes' bounds stay in the search's final bound (a run that
  // the preprocessing settles logs no iteration).
  if (w.size() > 10 && std::stoi(w[10]) < 0) return;
  const double logged = lastloggedbound(r.out);
  EXPECT_TRUE(std::isfinite(logged) && logged > -1e50) << r.out;
  EXPECT_LE(logged, c.optimum + tol) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmallBox,
    ::testing::Values(
        // The whole model is one box 1e-9 wide; its midpoint misses e1.
        SmallBoxCase{"TinyBoxSteepRow", "smallbox_steep.tov", "", 1.0},
        // Every box from depth 11 on counts as small (boxtol 1) or small
        // boxes come early (1e-3); the isolated solution's box has a
        // midpoint off both rows. Local searches and reductions are off so
        // that only the tree can find it.
        SmallBoxCase{"DeepBoxesAllSmall", "smallbox_pair.tov",
                     "  boxtol: 1;\n  dolocal: 0;\n  numloc: 0;\n  tdo: 0;\n  mdo: 0;\n  pdo: 0;\n",
                     0.0617289894},
        SmallBoxCase{"DeepBoxesSmallEarly", "smallbox_pair.tov",
                     "  boxtol: 1e-3;\n  dolocal: 0;\n  numloc: 0;\n  tdo: 0;\n  mdo: 0;\n  pdo: 0;\n",
                     0.0617289894}),
    [](const ::testing::TestParamInfo<SmallBoxCase>& i) { return std::string(i.param.what); });

// A box whose midpoint meets every row is decided by that point at once:
// the run ends optimal in the preprocessing or at its first node, with the
// midpoint's value.
TEST(SmallBox, AFeasibleMidpointIsAcceptedAtOnce) {
  e2e::Sandbox sb;
  sb.copymodel("smallbox_flat.tov");
  const e2e::Run r = sb.run({"smallbox_flat.tov"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> w = e2e::timesrecord(r);
  ASSERT_GT(w.size(), 9u) << r.file("tim.lst");
  EXPECT_EQ(std::stoi(w[8]), 1) << r.file("tim.lst");
  EXPECT_NEAR(std::stod(w[6]), 1.0, 1e-8);
  EXPECT_LE(std::stoi(w[10]), 1) << "iterations: " << r.file("tim.lst");
}

}  // namespace
