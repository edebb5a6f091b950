// The shipped examples run as the README says.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

TEST(Examples, FacilityIsSolvedToOptimality) {
  e2e::Sandbox sb;
  sb.write("facility.tov",
           e2e::readfile(std::string(TOVAK_SOURCE_DIR) + "/examples/facility.tov"));
  e2e::Run r = sb.run({"facility.tov"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream tim(r.file("tim.lst"));
  std::vector<std::string> f;
  for (std::string w; f.size() < 9 && tim >> w;) f.push_back(w);
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[7], "1");  // finished
  EXPECT_EQ(f[8], "1");  // optimal, feasible, bounded
  EXPECT_NEAR(std::stod(f[6]), 46.0, 1e-6);  // opening depots 1 and 3
  EXPECT_NE(r.file("res.lst").find("objective value of: 0.46000000000000000000000E+002"),
            std::string::npos);
}

}  // namespace
