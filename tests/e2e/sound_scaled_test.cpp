// Badly scaled convex objectives a/x + b*x on a wide range: the auxiliary
// of 1/x lives below 1e-6, so its bounds must still tighten as x's range
// narrows. Each run proves its optimum, and the value found is the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

struct ScaledCase {
  const char* model;
  double optimum;
  double tol;  // relative
};

class SoundScaled : public ::testing::TestWithParam<ScaledCase> {};

TEST_P(SoundScaled, ProvesTheOptimum) {
  const std::string path = std::string(TOVAK_MODELS) + "/" + GetParam().model;
  const std::string text = e2e::readfile(path);
  ASSERT_FALSE(text.empty()) << path;
  e2e::Sandbox sb;
  sb.write("m.tov", text);
  const e2e::Run r = sb.run({"m.tov"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const double opt = GetParam().optimum;
  EXPECT_EQ(e2e::modelstatus(r), 1) << r.out;
  const e2e::TimesBounds b = e2e::timesbounds(r);
  ASSERT_TRUE(b.ok) << r.out;
  EXPECT_LE(b.lower, opt * (1 + 1e-6)) << r.out;
  EXPECT_NEAR(e2e::bestvalue(r), opt, GetParam().tol * opt) << r.out;
}

// 1e4/x + 1e-7*x on [1e3, 1e9]: optimum 2*sqrt(1e-3) at x = sqrt(1e11).
// With x integer the optimum is at x = 316228 and the value found is only
// held to the default relative gap.
INSTANTIATE_TEST_SUITE_P(
    Models, SoundScaled,
    ::testing::Values(ScaledCase{"sound_scal_recip.tov", 2 * std::sqrt(1e-3), 1e-6},
                      ScaledCase{"sound_scal_recipint.tov", 1e4 / 316228.0 + 1e-7 * 316228.0,
                                 1e-4}),
    [](const ::testing::TestParamInfo<ScaledCase>& i) {
      const std::string m = i.param.model;
      return m.substr(0, m.find('.'));
    });

}  // namespace
