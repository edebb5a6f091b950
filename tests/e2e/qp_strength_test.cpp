// Convex quadratic objectives over integer share lots (bench/qp/generate,
// seed 1, the first eight lots). The root node's bound must reach the
// optimum of the model with the lots continuous, 1.594138: the tangent rows
// of the form at the node's continuous optimum bound it there at once,
// where rows at the LP points alone leave the bound at 0 for many rounds.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

constexpr double kContinuousOptimum = 1.59413773;
constexpr double kOptimum = 1.67407127;

struct StrengthCase {
  const char* name;
  const char* options;
};

class IntegerQpRoot : public ::testing::TestWithParam<StrengthCase> {};

// The root node alone (maxiter 1): its bound is the continuous optimum, and
// never above the integer optimum.
TEST_P(IntegerQpRoot, RootBoundReachesTheContinuousOptimum) {
  e2e::Sandbox sb;
  sb.write("m.tov", e2e::withoptionlines(e2e::readfile(std::string(TOVAK_MODELS) + "/qp_i8.tov"),
                                         std::string("  maxtime: 60;\n  maxiter: 1;\n") +
                                             GetParam().options));
  const e2e::Run r = sb.run({"m.tov"});
  const e2e::TimesBounds b = e2e::timesbounds(r);
  ASSERT_TRUE(b.ok) << r.out;
  EXPECT_GE(b.lower, kContinuousOptimum * (1 - 1e-4)) << r.out;
  EXPECT_LE(b.lower, kOptimum + 1e-6) << r.out;
}

// The whole search proves the integer optimum.
TEST_P(IntegerQpRoot, SolvedToTheIntegerOptimum) {
  e2e::Sandbox sb;
  sb.write("m.tov", e2e::withoptionlines(e2e::readfile(std::string(TOVAK_MODELS) + "/qp_i8.tov"),
                                         std::string("  maxtime: 60;\n") + GetParam().options));
  const e2e::Run r = sb.run({"m.tov"});
  EXPECT_EQ(e2e::modelstatus(r), 1) << r.out;
  EXPECT_NEAR(e2e::bestvalue(r), kOptimum, 1e-4 * kOptimum) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Options, IntegerQpRoot,
                         ::testing::Values(StrengthCase{"defaults", ""},
                                           StrengthCase{"nomipcuts", "  miprel: 0;\n"}),
                         [](const ::testing::TestParamInfo<StrengthCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
