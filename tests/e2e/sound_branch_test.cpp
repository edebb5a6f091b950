// A small pure-integer model with products of binaries, solved end to end
// under the option sets that take different roads to the optimum: each run
// proves the optimum, and none ends with the gap open or a bound above it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

const double kOptimum = -30.25;

struct OptionCase {
  const char* name;
  const char* options;
};

class PureIntegerProducts : public ::testing::TestWithParam<OptionCase> {};

TEST_P(PureIntegerProducts, OptimumProved) {
  const OptionCase c = GetParam();
  e2e::Sandbox sb;
  const std::string model = e2e::readfile(std::string(TOVAK_MODELS) + "/sound_br_pureint.tov");
  ASSERT_FALSE(model.empty());
  sb.write("m.tov", std::string("OPTIONS {\n  maxtime: 60;\n") + c.options + "}\n" + model);
  const e2e::Run r = sb.run({"m.tov"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const e2e::TimesBounds b = e2e::timesbounds(r);
  ASSERT_TRUE(b.ok) << r.out;
  EXPECT_EQ(b.status, 1) << r.out;             // normal completion
  EXPECT_EQ(e2e::modelstatus(r), 1) << r.out;  // optimal
  EXPECT_NEAR(b.upper, kOptimum, 1e-6) << r.out;
  EXPECT_NEAR(e2e::bestvalue(r), kOptimum, 1e-6) << r.out;
  EXPECT_LE(b.lower, kOptimum + 1e-6) << r.out;
  EXPECT_GE(b.lower, kOptimum - 1e-3 - 1e-4 * std::fabs(kOptimum)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Options, PureIntegerProducts,
    ::testing::Values(OptionCase{"defaults", ""},
                      OptionCase{"notightening", "  tdo: 0;\n"},
                      OptionCase{"nomiprelaxation", "  miprel: 0;\n"},
                      OptionCase{"neither", "  tdo: 0;\n  miprel: 0;\n"},
                      OptionCase{"noprobing", "  pdo: 0;\n"}),
    [](const ::testing::TestParamInfo<OptionCase>& i) { return std::string(i.param.name); });

}  // namespace
