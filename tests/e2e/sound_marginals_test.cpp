// Range reductions from marginals in whole solves. A node's bound is raised
// to what it inherited, often above the value of the node's own LP; the
// LP's marginals reduce ranges only with that LP's value. sound_marg_pow2
// (a chain of powers of two under a squared cap) once lost its optimum at a
// node whose LP lay below the inherited bound, under every option set that
// leaves the marginal reduction on.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

constexpr double kOptimum = -17.8483299;  // the same under every option set below

// The optimum of sound_marg_pow2 (six digits, obj from the linear row).
const char* const kOptimalPoint =
    "i1 2\ni2 1\ni3 2\ni4 1\ni5 3\ni6 0\ni7 0\ni8 4\n"
    "x9 0\nx10 3.40481\nx11 0\nx12 0.40672\nx13 3.12983\nx14 0\nx15 0.620412\nx16 4\n"
    "obj -17.8483277\n";

e2e::Run solve(const e2e::Sandbox& sb, const std::string& lines, const e2e::RunSetup& setup = {}) {
  const std::string text = e2e::readfile(std::string(TOVAK_MODELS) + "/sound_marg_pow2.tov");
  sb.write("m.tov", "OPTIONS {\n  maxtime: 120;\n" + lines + "}\n" + text);
  return sb.run({"m.tov"}, setup);
}

struct OptionCase {
  const char* name;
  const char* lines;
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class MarginalsKeepTheOptimum : public ::testing::TestWithParam<OptionCase> {};

TEST_P(MarginalsKeepTheOptimum, UnderTheOptionSet) {
  e2e::Sandbox sb;
  const e2e::Run r = solve(sb, GetParam().lines);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const e2e::TimesBounds b = e2e::timesbounds(r);
  ASSERT_TRUE(b.ok) << r.out;
  EXPECT_EQ(b.status, 1) << r.out;
  EXPECT_EQ(e2e::modelstatus(r), 1) << r.out;
  EXPECT_NEAR(e2e::bestvalue(r), kOptimum, 1e-5) << r.out;
  EXPECT_LE(b.lower, kOptimum + 1e-6) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Options, MarginalsKeepTheOptimum,
    ::testing::Values(OptionCase{"defaults", ""}, OptionCase{"noprobing", "  pdo: 0;\n"},
                      OptionCase{"nomarginals", "  mdo: 0;\n"},
                      OptionCase{"notightening", "  tdo: 0;\n"},
                      OptionCase{"nomiprelaxation", "  miprel: 0;\n"}),
    [](const ::testing::TestParamInfo<OptionCase>& i) { return std::string(i.param.name); });

// No step of the default search removes the optimum while the incumbent is
// worse.
TEST(MarginalsWatchPoint, NoStepRemovesTheOptimum) {
  e2e::Sandbox sb;
  sb.write("point.txt", kOptimalPoint);
  e2e::RunSetup setup;
  setup.env = {"TOVAK_WATCHPOINT=" + sb.dir() + "/point.txt"};
  const e2e::Run r = solve(sb, "", setup);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("watch point: value -17.8483277, feasible, inside the box"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("watch point violation:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("watch point: 0 violations"), std::string::npos) << r.err;
}

}  // namespace
