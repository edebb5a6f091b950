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

class Repeat : public ::testing::TestWithParam<const char*> {};

TEST_P(Repeat, SameNodesAndSameIterationLog) {
  e2e::Sandbox a, b;
  a.copymodel(GetParam());
  b.copymodel(GetParam());
  const e2e::Run first = a.run({GetParam()});
  const e2e::Run second = b.run({GetParam()});
  ASSERT_EQ(e2e::timesstatus(first), 1) << first.out;
  const std::string log = e2e::iterationlog(first.out);
  ASSERT_FALSE(log.empty()) << first.out;
  EXPECT_EQ(e2e::timesnodes(second), e2e::timesnodes(first));
  EXPECT_EQ(e2e::iterationlog(second.out), log);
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
