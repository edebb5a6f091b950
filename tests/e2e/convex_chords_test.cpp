// Models built on products of several functions of one variable (e^x/x,
// e^x/(x log x), sqrt(x log x)): the search proves the optimum that a fine
// scan of the one variable finds, and never reports a bound past it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

// Smallest value of f over [l, u] on a grid of n points, refined around
// the best grid point by golden sections.
double scanmin(const std::function<double(double)>& f, double l, double u, int n = 200001) {
  double best = HUGE_VAL, at = l;
  for (int i = 0; i < n; ++i) {
    const double x = l + (u - l) * i / (n - 1);
    const double v = f(x);
    if (v < best) {
      best = v;
      at = x;
    }
  }
  const double h = (u - l) / (n - 1), g = (std::sqrt(5.0) - 1) / 2;
  double a = std::max(l, at - h), b = std::min(u, at + h);
  for (int k = 0; k < 100; ++k) {
    const double c = b - g * (b - a), d = a + g * (b - a);
    if (f(c) < f(d))
      b = d;
    else
      a = c;
  }
  return std::min(best, f(0.5 * (a + b)));
}

TEST(ConvexChords, ProvesTheOptimumOfTheScan) {
  const auto ediv = [](double x) { return std::exp(x) / x; };
  // e1: e^x/x >= 4 on [0.2, 3] leaves x <= r (r near 0.357) and x >= s
  // (s near 2.15); min (x - 1.2)^2 is at r: the root by bisection.
  double lo = 0.2, hi = 1.0;
  for (int k = 0; k < 200; ++k) {
    const double m = 0.5 * (lo + hi);
    if (ediv(m) >= 4)
      lo = m;
    else
      hi = m;
  }
  const double r = 0.5 * (lo + hi);

  struct Case {
    const char* model;
    double optimum;
  };
  const std::vector<Case> cases = {
      // e^x/x in a constraint: chords from above cut off the middle of the box.
      {"convex_expdiv.tov", (r - 1.2) * (r - 1.2)},
      // Three factors e^x * x^-1 * (log x)^-1, bounded from above.
      {"convex_explog.tov",
       scanmin([&](double x) { return 3 * (x - 2.5) * (x - 2.5) - ediv(x) / std::log(x); },
               1.5, 4)},
      // x^0.5 (log x)^0.5 is concave: its chord bounds it from below.
      {"convex_sqrtxlogx.tov",
       scanmin([](double x) { return std::sqrt(x * std::log(x)) + 0.3 * (x - 4) * (x - 4); }, 1,
               6)},
  };
  for (const Case& c : cases) {
    e2e::TimesBounds b;
    ASSERT_NO_FATAL_FAILURE(e2e::solvebounds(c.model, b));
    const double tol = 1e-6 * (1 + std::abs(c.optimum));
    EXPECT_LE(b.lower, c.optimum + tol) << c.model;  // a valid bound
    EXPECT_EQ(b.status, 1) << c.model;                // proven
    EXPECT_NEAR(b.upper, c.optimum, 1e-4 * (1 + std::abs(c.optimum))) << c.model;
  }
}

}  // namespace
