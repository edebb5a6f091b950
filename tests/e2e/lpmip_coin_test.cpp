// The COIN-OR LP path through the real binary: a branching MILP solved to its
// optimum, and data beyond the LP library's range refused with a message.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

// The words of the times record: word 7 is the model status.
std::vector<std::string> timeswords(const e2e::Run& r) {
  std::istringstream in(r.file("tim.lst"));
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

TEST(LpmipCoin, MultiRowKnapsackNeedsABranchingSearch) {
  // 60 binaries under 8 capacity rows; the optimum 1335 was checked with Cbc
  // on its own. The root's LP bound lies well above it, so the node loop with
  // its node bases and warm-started LPs does the work.
  e2e::Sandbox sb;
  sb.copymodel("knapsack60.tov");
  const e2e::Run r = sb.run({"knapsack60.tov"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> w = timeswords(r);
  ASSERT_GT(w.size(), 7u) << r.file("tim.lst");
  EXPECT_EQ(w[7], "1");
  const std::string res = r.file("res.lst");
  const std::string key = "The above solution has an objective value of:";
  const std::size_t p = res.find(key);
  ASSERT_NE(p, std::string::npos) << res;
  EXPECT_DOUBLE_EQ(std::stod(res.substr(p + key.size())), 1335.0);
  EXPECT_EQ(r.out.find("LP solves failed Clp checks"), std::string::npos) << r.out;
}

TEST(LpmipCoin, ObjectiveCoefficientBeyondTheLpRangeIsRefused) {
  // -1e308 would make Clp fail its checks at every node; the run ends at the
  // first LP with a message naming the variable (x is the third: integers
  // come first) and reports the LP failure status 9.
  e2e::Sandbox sb;
  sb.write("m.tov",
           "OPTIONS {\n  lpsol: 8;\n}\nINTEGER_VARIABLES i1, i2;\nVARIABLES x;\n"
           "UPPER_BOUNDS {\ni1: 5;\ni2: 5;\nx: 3;\n}\nEQUATIONS e1;\n"
           "e1: i1 + i2 + x <= 7.5;\nOBJ: minimize -1e308*x + i1 - 2*i2;\n");
  const e2e::Run r = sb.run({"m.tov"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("LP data out of range: objective coefficient -1e+308 of variable 3 "
                       "(limit 1e+20)\n"),
            std::string::npos)
      << r.out;
  const std::vector<std::string> w = timeswords(r);
  ASSERT_GT(w.size(), 7u) << r.file("tim.lst");
  EXPECT_EQ(w[7], "9");
  EXPECT_EQ(r.out.find("LP solves failed Clp checks"), std::string::npos);
}

}  // namespace
