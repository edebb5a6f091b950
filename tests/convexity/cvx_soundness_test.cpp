// Randomized soundness of the detection: models built from convex and
// nonconvex terms; for every model called convex, midpoints of sampled
// feasible pairs are feasible and the objective lies below the chord; a
// model with a concave term in a <= row or in the objective is never called
// convex.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "convexity/soundgen.h"

namespace {

using tov::soundgen::Point;
using tov::soundgen::Term;

const char* const kVar[] = {"x1", "x2", "x3"};

// Kinds 0-7 convex, 8-12 concave, 13 a cube (convex on the positive boxes
// of x1 and x2 only); kinds above 13 repeat the convex ones, so that many
// models are convex.
Term maketerm(int kind, int i, int j) {
  if (kind > 13) kind -= 14;
  const std::string a = kVar[i], b = kVar[j];
  Term t;
  switch (kind) {
    case 0: t = {a + "^2", [i](const Point& x) { return x[i] * x[i]; }, true}; break;
    case 1: t = {"exp(" + a + ")", [i](const Point& x) { return std::exp(x[i]); }, true}; break;
    case 2: t = {"-log(" + a + ")", [i](const Point& x) { return -std::log(x[i]); }, true}; break;
    case 3: t = {a + "^(-1)", [i](const Point& x) { return 1 / x[i]; }, true}; break;
    case 4: t = {"-" + a + "^0.5", [i](const Point& x) { return -std::sqrt(x[i]); }, true}; break;
    case 5: t = {"(" + a + " - " + b + ")^2", [i, j](const Point& x) { return (x[i] - x[j]) * (x[i] - x[j]); }, true}; break;
    case 6: t = {"exp(" + a + " + 0.5*" + b + ")", [i, j](const Point& x) { return std::exp(x[i] + 0.5 * x[j]); }, true}; break;
    case 7: t = {a + "^4", [i](const Point& x) { return std::pow(x[i], 4); }, true}; break;
    case 8: t = {"-" + a + "^2", [i](const Point& x) { return -x[i] * x[i]; }, false}; break;
    case 9: t = {"log(" + a + ")", [i](const Point& x) { return std::log(x[i]); }, false}; break;
    case 10: t = {a + "^0.5", [i](const Point& x) { return std::sqrt(x[i]); }, false}; break;
    case 11: t = {"-exp(" + a + ")", [i](const Point& x) { return -std::exp(x[i]); }, false}; break;
    case 12: t = {"-(" + a + " - " + b + ")^2", [i, j](const Point& x) { return -(x[i] - x[j]) * (x[i] - x[j]); }, false}; break;
    default: t = {a + "^3", [i](const Point& x) { return std::pow(x[i], 3); }, i < 2}; break;
  }
  return t;
}

// Kinds whose arguments must be positive: logs, reciprocals and roots.
bool needspositive(int kind) {
  if (kind > 13) kind -= 14;
  return kind == 2 || kind == 3 || kind == 4 || kind == 9 || kind == 10; }

TEST(CvxSoundness, ConvexVerdictsHoldOnSampledChords) {
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<int> kind(0, 17), var(0, 2), coin(0, 5);
  tov::soundgen::Recipe rc;
  rc.maxterms = 3;
  // A term over variables not used yet in its row (the front end merges
  // like terms, which could cancel a concave one).
  rc.pick = [&](std::vector<int>& used) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int k = kind(rng);
      int i = var(rng), j = var(rng);
      if (needspositive(k) || k % 14 == 7 || k == 13) i = i % 2 == 0 ? 0 : 1;  // a positive box mostly
      if (k == 13 && coin(rng) == 0) i = 2;                                // x3^3 across 0
      if (j == i) j = (i + 1) % 3;
      if (k % 14 == 6 && coin(rng) != 0) j = (i + 1) % 2;
      const bool pair = k % 14 == 5 || k % 14 == 6 || k == 12;
      if (used[i] || (pair && used[j])) continue;
      used[i] = 1;
      if (pair) used[j] = 1;
      return maketerm(k, i, j);
    }
    return Term{};
  };
  rc.tail = {"x3", [](const Point& x) { return x[2]; }, true};
  rc.fallback = maketerm(1, 0, 1);
  tov::soundgen::run(rng, rc, 150, 30);
}

}  // namespace
