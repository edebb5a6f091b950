// Models whose relaxation leans on the triplet facets and on the bound
// tightening over term groups: every option setting proves the same optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

struct Case {
  const char* model;
  const char* option;  // added to the model's OPTIONS section ("" none)
  double optimum;
};

TEST(ConvexGroups, EveryOptionSettingProvesTheOptimum) {
  const std::vector<Case> cases = {
      // x1*x2 + x2*x3 + x1*x3 on [-1,1]^3: one triplet.
      {"convex_tri.tov", "", -1.0},
      {"convex_tri.tov", "tripletsdo: 2;", -1.0},
      {"convex_tri.tov", "tripletsdo: 0;", -1.0},
      // (2u + 1)(u - 3) <= 0 holds u in [-0.5, 3]; min (u - 5) v with
      // v <= u^3 - 4u: -30 at u = 3.
      {"convex_affinebt.tov", "", -30.0},
      {"convex_affinebt.tov", "cvxbt: 0;", -30.0},
  };
  for (const Case& c : cases) {
    e2e::Sandbox box;
    std::string text = e2e::readfile(std::string(TOVAK_MODELS) + "/" + c.model);
    const std::size_t at = text.find("OPTIONS {");
    ASSERT_NE(at, std::string::npos) << c.model;
    text.insert(at + 9, std::string("\n  ") + c.option);
    box.write(c.model, text);
    const e2e::Run r = box.run({c.model});
    ASSERT_EQ(r.status, 0) << c.model << " " << c.option << "\n" << r.err;
    const e2e::TimesBounds b = e2e::timesbounds(r);
    ASSERT_TRUE(b.ok) << c.model;
    const double lower = b.lower, upper = b.upper;
    const double tol = 1e-6 * (1 + std::abs(c.optimum));
    EXPECT_LE(lower, c.optimum + tol) << c.model << " " << c.option;
    EXPECT_EQ(b.status, 1) << c.model << " " << c.option;
    EXPECT_NEAR(upper, c.optimum, 1e-3 * (1 + std::abs(c.optimum))) << c.model << " " << c.option;
  }
}

}  // namespace
