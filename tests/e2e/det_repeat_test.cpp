// Same input, same run: two runs of a model give the same node count and
// the same iteration log, time column aside. The node MIPs count nodes and
// the local solves iterations, not seconds, so a busy machine changes
// nothing but the times.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

// The iteration log of a run's screen output (header to the first blank
// line after it), every time of day masked.
std::string iterationlog(const std::string& out) {
  const std::size_t p = out.find("  Iteration    Open nodes");
  if (p == std::string::npos) return "";
  std::size_t e = out.find("\n\n", p);
  if (e == std::string::npos) e = out.size();
  static const std::regex clock("[0-9]+:[0-9][0-9]:[0-9][0-9]");
  return std::regex_replace(out.substr(p, e - p), clock, "--:--:--");
}

int iterations(const e2e::Run& r) {
  const std::vector<std::string> w = e2e::timesrecord(r);
  return w.size() > 10 ? std::stoi(w[10]) : -1;
}

class Repeat : public ::testing::TestWithParam<const char*> {};

TEST_P(Repeat, SameNodesAndSameIterationLog) {
  e2e::Sandbox a, b;
  a.copymodel(GetParam());
  b.copymodel(GetParam());
  const e2e::Run first = a.run({GetParam()});
  const e2e::Run second = b.run({GetParam()});
  ASSERT_EQ(e2e::timesstatus(first), 1) << first.out;
  const std::string log = iterationlog(first.out);
  ASSERT_FALSE(log.empty()) << first.out;
  EXPECT_EQ(iterations(second), iterations(first));
  EXPECT_EQ(iterationlog(second.out), log);
  EXPECT_EQ(e2e::bestvalue(second), e2e::bestvalue(first));
}

// A multi-row knapsack (node MIPs and integer cuts) and a nonconvex model
// whose local solves run with Ipopt alone.
INSTANTIATE_TEST_SUITE_P(Models, Repeat,
                         ::testing::Values("det_knapsack.tov", "det_ipopt.tov"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           const std::string s = i.param;
                           return s.substr(4, s.find('.') - 4);
                         });

}  // namespace
