// Whole solves of models whose optimum the domain reduction once cut off: a
// general integer with bounds beyond the integer rounding window in a row
// that coefficient reduction rewrites, a negative base to an integer power
// whose result has no finite bound, and two auxiliaries tied by a linear
// relation that the bound tightening carries both ways. Each must be solved
// to its optimum under the defaults and with single reductions or the MIP
// relaxation switched off.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/batch.h"
#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

struct SoundCase {
  const char* model;
  double optimum;
  const char* unproved;  // option whose 0 leaves the optimum unproved ("" none)
};

class SoundReduce : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundReduce, OptimumUnderEachSetting) {
  const SoundCase c = GetParam();
  const std::string text = e2e::readfile(std::string(TOVAK_MODELS) + "/" + c.model);
  ASSERT_FALSE(text.empty()) << c.model;
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"maxtime", "60"}, {"tdo", "0"}, {"pdo", "0"}, {"crdo", "0"}, {"miprel", "0"}};
  for (std::size_t i = 0; i < settings.size(); ++i) {
    // The first setting is the time limit alone: the defaults.
    std::vector<std::pair<std::string, std::string>> options = {settings[0]};
    if (i > 0) options.push_back(settings[i]);
    const std::string label = i == 0 ? "defaults" : settings[i].first + " 0";
    e2e::Sandbox sb;
    sb.write("m.tov", e2e::withoptions(text, options));
    const e2e::Run r = sb.run({"m.tov"});
    EXPECT_EQ(r.status, 0) << label << "\n" << r.err;
    EXPECT_NEAR(e2e::bestvalue(r), c.optimum, 1e-4) << label << "\n" << r.out;
    // The bounds of the run enclose the optimum (every model maximizes).
    const e2e::TimesBounds b = e2e::timesbounds(r);
    ASSERT_TRUE(b.ok) << label << "\n" << r.out;
    EXPECT_GE(b.upper, c.optimum - 1e-4) << label << "\n" << r.out;
    if (settings[i].first != c.unproved) {
      EXPECT_EQ(e2e::modelstatus(r), 1) << label << "\n" << r.out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, SoundReduce,
    // Without node tightening nothing but the relaxation can exclude k = 401,
    // and it cannot with (-2)^401 beyond the magnitude that stands for no
    // bound: that run finds 400 and keeps 401 as its bound.
    ::testing::Values(SoundCase{"sound_red_bigint.tov", 39.02960561960936, ""},
                      SoundCase{"sound_red_negbase.tov", 400, "tdo"},
                      SoundCase{"reduce_relations.tov", 1.058712103837576, ""}),
    [](const ::testing::TestParamInfo<SoundCase>& i) {
      std::string s = i.param.model;
      return s.substr(0, s.find('.'));
    });

}  // namespace
