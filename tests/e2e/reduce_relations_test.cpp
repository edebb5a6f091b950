// A model whose two auxiliaries are tied by a linear relation y = h x + m
// (h = -2, m = 5) that the set-up finds in its defining rows and the node
// bound tightening applies both ways. A relation taken with a wrong sign,
// constant or direction empties the box and the model is called
// infeasible; a sound one leaves the optimum, under the defaults and with
// probing or the MIP relaxation off.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/batch.h"
#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

TEST(ReduceRelations, OptimumUnderEachSetting) {
  const double optimum = -1.058712103837576;
  const std::string text = e2e::readfile(std::string(TOVAK_MODELS) + "/reduce_relations.tov");
  ASSERT_FALSE(text.empty());
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"maxtime", "60"}, {"pdo", "0"}, {"miprel", "0"}};
  for (std::size_t i = 0; i < settings.size(); ++i) {
    std::vector<std::pair<std::string, std::string>> options = {settings[0]};
    if (i > 0) options.push_back(settings[i]);
    const std::string label = i == 0 ? "defaults" : settings[i].first + " 0";
    e2e::Sandbox sb;
    sb.write("m.tov", e2e::withoptions(text, options));
    const e2e::Run r = sb.run({"m.tov"});
    ASSERT_EQ(r.status, 0) << label << "\n" << r.err;
    EXPECT_EQ(e2e::modelstatus(r), 1) << label << "\n" << r.out;
    EXPECT_NEAR(e2e::bestvalue(r), optimum, 1e-5) << label << "\n" << r.out;
    const e2e::TimesBounds b = e2e::timesbounds(r);
    ASSERT_TRUE(b.ok) << label;
    EXPECT_LE(b.lower, optimum + 1e-6) << label << "\n" << r.out;
  }
}

}  // namespace
