// The node-MIP benchmark's generalized assignment model: with the node MIP
// and integer cuts (the default) and without them (miprel 0) the run proves
// the same optimum, and two runs of either give the same node count and the
// same iteration log (node MIPs count CBC nodes and LP solves simplex
// iterations, neither counts seconds).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

// Runs the model with extra lines in its OPTIONS section.
e2e::Run solve(const e2e::Sandbox& box, const std::string& options) {
  std::string text = e2e::readfile(std::string(TOVAK_MODELS) + "/knap_gap8x25.tov");
  const std::size_t at = text.find("OPTIONS {\n");
  EXPECT_NE(at, std::string::npos);
  text.insert(at + 10, options);
  box.write("knap_gap8x25.tov", text);
  return box.run({"knap_gap8x25.tov"});
}

class GapRepeat : public ::testing::TestWithParam<const char*> {};

TEST_P(GapRepeat, SameOptimumNodesAndIterationLog) {
  e2e::Sandbox a, b;
  const e2e::Run first = solve(a, GetParam());
  const e2e::Run second = solve(b, GetParam());
  ASSERT_EQ(first.status, 0) << first.out;
  ASSERT_EQ(e2e::timesstatus(first), 1) << first.out;
  EXPECT_EQ(e2e::modelstatus(first), 1);
  EXPECT_NEAR(e2e::bestvalue(first), 442, 1e-6);
  const std::string log = e2e::iterationlog(first.out);
  ASSERT_FALSE(log.empty()) << first.out;
  EXPECT_EQ(e2e::timesnodes(second), e2e::timesnodes(first));
  EXPECT_EQ(e2e::iterationlog(second.out), log);
  EXPECT_EQ(e2e::bestvalue(second), e2e::bestvalue(first));
}

INSTANTIATE_TEST_SUITE_P(Options, GapRepeat, ::testing::Values("", "  miprel: 0;\n"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param).empty() ? "Default" : "NoIntegerCuts";
                         });

}  // namespace
