// Points whose integer variables lie within the integrality tolerance are
// accepted only as their rounded points: a switch 7.7e-7 away from 0 that
// opens a row through a coefficient of 3.9e6 must not yield a better optimum,
// and the reported integer values are integral.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"
#include "e2e/searchresults.h"

namespace {

constexpr double kOptimum = -5.40419206661;

// The model with lines added to its OPTIONS section and text at its end.
std::string variant(const std::string& options, const std::string& tail) {
  return e2e::withoptionlines(e2e::readfile(std::string(TOVAK_MODELS) + "/sound_acc_bigm.tov"),
                              options) +
         tail;
}

// The best point's values by variable name, from the results file's table.
std::map<std::string, double> bestpoint(const e2e::Run& r) {
  std::map<std::string, double> v;
  const std::string res = r.file("res.lst");
  const std::size_t p = res.find("The best solution found is:");
  if (p == std::string::npos) return v;
  std::istringstream in(res.substr(p));
  std::string line;
  while (std::getline(in, line) && line.find("objective value") == std::string::npos) {
    const std::vector<std::string> w = e2e::words(line);
    if (w.size() == 4 && w[0] != "variable") v[w[0]] = std::stod(w[2]);
  }
  return v;
}

struct Case {
  const char* name;
  const char* options;
  const char* tail;
};

class RoundedAcceptance : public ::testing::TestWithParam<Case> {};

TEST_P(RoundedAcceptance, OptimumIsTheRoundedPointsOne) {
  const Case c = GetParam();
  e2e::Sandbox sb;
  sb.write("m.tov", variant(c.options, c.tail));
  const e2e::Run r = sb.run({"m.tov"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(e2e::modelstatus(r), 1) << r.out;
  EXPECT_NEAR(e2e::bestvalue(r), kOptimum, 1e-6) << r.out;
  const e2e::TimesBounds b = e2e::timesbounds(r);
  ASSERT_TRUE(b.ok);
  EXPECT_LE(b.lower, kOptimum + 1e-6);
  EXPECT_NEAR(b.upper, kOptimum, 1e-6);
  const std::map<std::string, double> x = bestpoint(r);
  ASSERT_EQ(x.size(), 5u) << r.file("res.lst");
  EXPECT_EQ(x.at("b"), 0);
  EXPECT_EQ(x.at("k"), 2);
  EXPECT_EQ(x.at("y1"), 0);
  EXPECT_EQ(x.at("y2"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RoundedAcceptance,
    ::testing::Values(Case{"lp_relaxation", "  miprel: 0;\n", ""},
                      Case{"defaults", "", ""},
                      // A start point feasible only with its switches as they are.
                      Case{"start_point", "",
                           "STARTING_POINT { b: 0.000001; k: 2.000001; y1: 3; y2: 3; "
                           "z: -1.473; }\n"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
