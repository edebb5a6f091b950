// Products of univariate terms in a model (x^2*y^2, exp(x)*log(y),
// exp(0.3x)*log(y+1)): the envelope rows keep the optimum, the summary
// counts them, and the search takes no more nodes than without them.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

// min x + y - exp(0.3x) log(y + 1) over x in [0.5, 3], y in [0.5, 4] with
// x^2 y^2 - 2xy >= 1.5 (xy >= 1 + sqrt(2.5)) and exp(x) log(y) <= 9: for
// each x the objective is convex in y on an interval, so a scan over x with
// a golden-section search in y gives the optimum.
double scanoptimum() {
  const double t = 1 + std::sqrt(2.5);
  const auto fy = [](double x, double y) { return x + y - std::exp(0.3 * x) * std::log(y + 1); };
  const auto inner = [&](double x) {
    const double lo = std::fmax(0.5, t / x), hi = std::fmin(4.0, std::exp(9 * std::exp(-x)));
    if (lo > hi) return HUGE_VAL;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = lo, b = hi;
    for (int k = 0; k < 200; ++k) {
      const double c = b - g * (b - a), d = a + g * (b - a);
      if (fy(x, c) < fy(x, d))
        b = d;
      else
        a = c;
    }
    return std::fmin(fy(x, 0.5 * (a + b)), std::fmin(fy(x, lo), fy(x, hi)));
  };
  double best = HUGE_VAL;
  for (int i = 0; i <= 200000; ++i) best = std::fmin(best, inner(0.5 + 2.5 * i / 200000));
  return best;
}

struct Outcome {
  int status = -1;
  double upper = 0, lower = 0;
  long envrows = -1, nodes = -1;
};

Outcome solve(const std::string& options) {
  e2e::Sandbox sb;
  std::string model = e2e::readfile(std::string(TOVAK_MODELS) + "/env_products.tov");
  const std::size_t p = model.find("OPTIONS {");
  model.insert(p + 9, "\n" + options);
  sb.write("env.tov", model);
  const e2e::Run r = sb.run({"env.tov"});
  Outcome o;
  EXPECT_EQ(r.status, 0) << r.err;
  const e2e::TimesBounds b = e2e::timesbounds(r);
  o.status = b.status;
  o.upper = b.upper;
  o.lower = b.lower;
  const std::string sum = r.file("sum.lst");
  o.envrows = e2e::countafter(sum, "LD-Envelopes");
  o.nodes = e2e::countafter(sum, "Total no. of ToV iterations:");
  return o;
}

TEST(EnvelopeModels, ProductsOfUnivariateTerms) {
  const double opt = scanoptimum();
  ASSERT_NEAR(opt, 1.65025, 1e-4);
  const Outcome on = solve("");
  const Outcome off = solve("  ldenv: 0;");
  for (const Outcome* o : {&on, &off}) {
    EXPECT_EQ(o->status, 1);
    EXPECT_NEAR(o->upper, opt, 1e-5 * (1 + opt));
    EXPECT_LE(o->lower, opt + 1e-6);
  }
  EXPECT_GT(on.envrows, 0);
  EXPECT_EQ(off.envrows, 0);
  ASSERT_GT(on.nodes, 0);
  EXPECT_LE(on.nodes, off.nodes);
}

// A product of a quadratic factor and four sums of squares set equal to 0,
// with an integer: its envelope rows carry coefficients near 1e7, and the
// node MIP over them once ended with a bound above the optimum -246.
TEST(EnvelopeModels, ProductOfQuarticFactorsKeepsItsOptimum) {
  e2e::Sandbox sb;
  sb.write("quartic.tov", R"(OPTIONS {
nlpsol: 9;
}
INTEGER_VARIABLES i1;
VARIABLES objvar, x2;
LOWER_BOUNDS {
x2: 3.0;
i1: 15.0;
}
UPPER_BOUNDS {
x2: 5.5;
i1: 25.0;
}
EQUATIONS e1, e2, e3;
e1: ((x2)^2-6*x2+0.8*i1-11)*((3.25*x2-0.62*i1)^2+(0.2*i1+x2-6.35)^2)*((3.55*x2-0.66*i1)^2+(0.2*i1+x2-6.85)^2)*((3.6*x2-0.7*i1)^2+(0.2*i1+x2-7.1)^2)*((3.8*x2-0.82*i1)^2+(0.2*i1+x2-7.9)^2) == 0.0;
e2: 0.6*i1-0.2*x2*i1+exp(x2-3) <= 1.0;
e3: -(2*(x2)^2+0.008*(i1)^3-3.2*x2*i1-2*i1)+objvar == 0.0;
OBJ: minimize objvar;
)");
  const e2e::Run r = sb.run({"quartic.tov"});
  ASSERT_EQ(r.status, 0) << r.err;
  const e2e::TimesBounds b = e2e::timesbounds(r);
  EXPECT_EQ(b.status, 1);
  EXPECT_LE(b.lower, -246 + 1e-4);
  EXPECT_NEAR(b.upper, -246, 1e-3);
  EXPECT_GT(e2e::countafter(r.file("sum.lst"), "LD-Envelopes"), 0);
}

}  // namespace
