// Relaxation rows of a badly scaled reciprocal: on x in [1e6, 1e10] every
// tangent of 1/x has a slope below the smallest coefficient a row keeps.
// The run proves the optimum 2*sqrt(1e6*1e-9) (at x = sqrt(1e15)) within
// its time, with and without the cut rounds, and its bounds enclose it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

const double kOptimum = 2 * std::sqrt(1e6 * 1e-9);

class SoundRows : public ::testing::TestWithParam<const char*> {};

TEST_P(SoundRows, BoundsEncloseTheOptimum) {
  const std::string path = std::string(TOVAK_MODELS) + "/sound_rows_recip.tov";
  std::string text = e2e::readfile(path);
  ASSERT_FALSE(text.empty());
  text.insert(text.find("OPTIONS {") + 9, std::string("\n  ") + GetParam() + "\n");
  e2e::Sandbox sb;
  sb.write("m.tov", text);
  const e2e::Run r = sb.run({"m.tov"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const e2e::TimesBounds b = e2e::timesbounds(r);
  ASSERT_TRUE(b.ok) << r.out;
  EXPECT_LE(b.lower, kOptimum * (1 + 1e-6)) << r.out;
  EXPECT_GE(b.upper, kOptimum * (1 - 1e-6)) << r.out;
  EXPECT_GE(e2e::bestvalue(r), kOptimum * (1 - 1e-6)) << r.out;
  EXPECT_EQ(e2e::modelstatus(r), 1) << r.out;
  EXPECT_NEAR(e2e::bestvalue(r), kOptimum, 1e-6 * kOptimum) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Relaxations, SoundRows,
                         ::testing::Values("prlevel: 1;", "cvxrel: 0;"));

}  // namespace
