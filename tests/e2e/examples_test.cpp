// The shipped examples run as the README says.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

// Runs a shipped example in sb; the first nine fields of its times record.
std::vector<std::string> runexample(const e2e::Sandbox& sb, const std::string& name,
                                    e2e::Run& r) {
  sb.write(name, e2e::readfile(std::string(TOVAK_SOURCE_DIR) + "/examples/" + name));
  r = sb.run({name});
  std::istringstream tim(r.file("tim.lst"));
  std::vector<std::string> f;
  for (std::string w; f.size() < 9 && tim >> w;) f.push_back(w);
  return f;
}

TEST(Examples, FacilityIsSolvedToOptimality) {
  e2e::Sandbox sb;
  e2e::Run r;
  const std::vector<std::string> f = runexample(sb, "facility.tov", r);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[7], "1");  // finished
  EXPECT_EQ(f[8], "1");  // optimal, feasible, bounded
  EXPECT_NEAR(std::stod(f[6]), 46.0, 1e-6);  // opening depots 1 and 3
  EXPECT_NE(r.file("res.lst").find("objective value of: 0.46000000000000000000000E+002"),
            std::string::npos);
}

TEST(Examples, NonconvexMinlpIsSolvedToGlobalOptimality) {
  // Both units open, one shift, x1 about 3 and x2 about 5 (a fine grid over
  // the box gives 5.3032; the optimum lies a little below it).
  e2e::Sandbox sb;
  e2e::Run r;
  const std::vector<std::string> f = runexample(sb, "small_minlp.tov", r);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[7], "1");
  EXPECT_EQ(f[8], "1");
  const double lower = std::stod(f[5]), upper = std::stod(f[6]);
  EXPECT_LE(lower, upper);
  EXPECT_GT(upper, 5.29);
  EXPECT_LT(upper, 5.3032);
}

}  // namespace
