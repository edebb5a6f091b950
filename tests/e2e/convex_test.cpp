// Nonconvex models solved through the convex relaxation: the node bounds
// come from chords, tangents and McCormick rows, so the search proves the
// known optimum and never reports a bound past it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

struct Case {
  const char* model;
  double optimum;
};

TEST(ConvexRelaxation, ProvesTheKnownOptimum) {
  const std::vector<Case> cases = {
      {"convex_xy.tov", -3.0},          // x*y on [-1,2]x[-1,3]
      {"convex_cubic.tov", -6.0},       // x^3 - x on [-2,2]
      {"convex_xlogx.tov", -0.36787944117144233},  // x*log(x): -1/e at x = 1/e
      {"convex_tri.tov", -1.0},         // x1*x2 + x2*x3 + x1*x3 on [-1,1]^3
  };
  for (const Case& c : cases) {
    e2e::Sandbox box;
    box.copymodel(c.model);
    const e2e::Run r = box.run({c.model});
    ASSERT_EQ(r.status, 0) << c.model << "\n" << r.err;
    const std::vector<std::string> w = words(r.file("tim.lst"));
    ASSERT_GT(w.size(), 7u) << c.model;
    const double lower = std::stod(w[5]), upper = std::stod(w[6]);
    const int status = std::stoi(w[7]);
    const double tol = 1e-6 * (1 + std::abs(c.optimum));
    EXPECT_LE(lower, c.optimum + tol) << c.model;  // a valid bound
    EXPECT_EQ(status, 1) << c.model;               // proven
    EXPECT_NEAR(upper, c.optimum, 1e-3 * (1 + std::abs(c.optimum))) << c.model;
  }
}

}  // namespace
