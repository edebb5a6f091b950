// Whole runs on models with products of univariate factors and x*log(x)
// terms: the convex model is recognised and settled by the preprocessing's
// local solution; the same model with a concave square in the objective is
// not, and the search proves its optimum.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

bool has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

struct GenCase {
  const char* model;
  double optimum;
  bool settledbyconvexity;
};

TEST(ConvexityGeneral, ConvexModelSettledConcaveTermSearched) {
  const GenCase cases[] = {
      {"convexity_gen_entropy.tov", 0.8274623, true},
      {"convexity_gen_concave.tov", 0.0412993, false},
  };
  for (const GenCase& c : cases) {
    SCOPED_TRACE(c.model);
    e2e::Sandbox sb;
    sb.copymodel(c.model);
    const e2e::Run r = sb.run({c.model});
    ASSERT_EQ(r.status, 0) << r.err;
    const e2e::TimesBounds b = e2e::timesbounds(r);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.status, 1);
    EXPECT_NEAR(e2e::bestvalue(r), c.optimum, 1e-4) << r.out;
    EXPECT_LE(b.lower, c.optimum + 1e-4);
    EXPECT_EQ(has(r.out, "\n Problem solved during preprocessing\n"), c.settledbyconvexity)
        << r.out;
  }
}

}  // namespace
