// Whole runs on models with products of univariate factors, x*log(x) terms,
// norms and compositions that the set-up folds or expands: the convex models are
// recognised and settled by the preprocessing's local solution; the same
// models with a concave term in the objective are not, and the search
// proves their optimum.
#include <gtest/gtest.h>

#include "e2e/convexityrun.h"

namespace {

struct GenCase {
  const char* model;
  double optimum;
  bool settledbyconvexity;
};

TEST(ConvexityGeneral, ConvexModelSettledConcaveTermSearched) {
  const GenCase cases[] = {
      {"convexity_gen_entropy.tov", 0.8274623, true},
      {"convexity_gen_concave.tov", 0.0412993, false},
      // Convex once log(2^x3), 2^log(x1), (x3^2)^1.5 are folded and the
      // products of linear forms expanded; with -2*(x3^2)^1.5 it is not.
      {"convexity_gen_folded.tov", -3.9492924, true},
      {"convexity_gen_foldedabs.tov", -4.6999876, false},
      // A euclidean norm over a half-plane: convex; minus 0.3*x3^2 the
      // optimum moves to the bound x3 = 3, away from the local one.
      {"convexity_gen_norm.tov", 0.3392273, true},
      {"convexity_gen_normconcave.tov", -0.0678794, false},
      // A quotient of a square by a positive variable bounds the model.
      {"cvx_squareover.tov", -0.9181663, true},
  };
  for (const GenCase& c : cases) {
    SCOPED_TRACE(c.model);
    const e2e::ConvexityRun r = e2e::runconvexity(c.model);
    ASSERT_TRUE(r.ok);
    const e2e::TimesBounds& b = r.bounds;
    EXPECT_EQ(b.status, 1);
    EXPECT_NEAR(r.best, c.optimum, 1e-4) << r.run.out;
    EXPECT_LE(b.lower, c.optimum + 1e-4);
    EXPECT_EQ(r.settled, c.settledbyconvexity) << r.run.out;
  }
}

}  // namespace
