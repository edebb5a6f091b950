// Randomized soundness of the general engine: models built from products of
// univariate factors, compositions and plain terms, some convex and some
// not, and models whose compositions the set-up folds and whose products of
// linear forms it expands. For every model called convex, midpoints of
// sampled feasible pairs are feasible and the objective lies below the
// chord; a model holding a term that is not convex in a <= row or in the
// objective is never called convex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "convexity/soundgen.h"

namespace {

using tov::soundgen::Point;
using tov::soundgen::Term;

// Terms over x1, x2 (positive) and x3: the convex ones first.
Term maketerm(int kind) {
  using std::exp;
  using std::log;
  switch (kind) {
    case 0: return {"x1*log(x1)", [](const Point& x) { return x[0] * log(x[0]); }, true};
    case 1: return {"x1^(-1)*x2^(-1)", [](const Point& x) { return 1 / (x[0] * x[1]); }, true};
    case 2: return {"exp(x2*log(x2))", [](const Point& x) { return exp(x[1] * log(x[1])); }, true};
    case 3: return {"(x2 - x3)^2", [](const Point& x) { return (x[1] - x[2]) * (x[1] - x[2]); }, true};
    case 4: return {"-log(x1 + x2)", [](const Point& x) { return -log(x[0] + x[1]); }, true};
    case 5: return {"-x1^0.5*x2^0.5", [](const Point& x) { return -std::sqrt(x[0] * x[1]); }, true};
    case 6: return {"exp(x3)", [](const Point& x) { return exp(x[2]); }, true};
    case 7: return {"-x1*log(x1)", [](const Point& x) { return -x[0] * log(x[0]); }, false};
    case 8: return {"x1*exp(x2)", [](const Point& x) { return x[0] * exp(x[1]); }, false};
    case 9: return {"x2*x3", [](const Point& x) { return x[1] * x[2]; }, false};
    case 10: return {"x1^0.5*x2^0.5", [](const Point& x) { return std::sqrt(x[0] * x[1]); }, false};
    case 11: return {"x3^3", [](const Point& x) { return x[2] * x[2] * x[2]; }, false};
    default: return {"log(x1*log(x1) + 1)", [](const Point& x) { return log(x[0] * log(x[0]) + 1); }, false};
  }
}

// Terms that the general set-up folds or expands: logs of exponentials,
// exponentials of logs, powers of powers and products of linear forms.
Term makefolded(int kind) {
  using std::exp;
  using std::log;
  using std::pow;
  switch (kind) {
    case 0: return {"-log(2^x3)", [](const Point& x) { return -x[2] * log(2.0); }, true};
    case 1: return {"-2^log(x1)", [](const Point& x) { return -pow(2.0, log(x[0])); }, true};
    case 2: return {"0.5^log(x2)", [](const Point& x) { return pow(0.5, log(x[1])); }, true};
    case 3: return {"(2^x3)^3", [](const Point& x) { return pow(pow(2.0, x[2]), 3); }, true};
    case 4: return {"(x3^2)^0.5", [](const Point& x) { return std::fabs(x[2]); }, true};
    case 5: return {"(x3^2)^2", [](const Point& x) { return pow(x[2], 4); }, true};
    case 6:
      return {"(x1 + x3)*(2*x1 + 2*x3)", [](const Point& x) { return 2 * (x[0] + x[2]) * (x[0] + x[2]); }, true};
    case 7:
      return {"x2*(x2 + x3) + x3^2", [](const Point& x) { return x[1] * (x[1] + x[2]) + x[2] * x[2]; }, true};
    case 8: return {"2^log(x1)", [](const Point& x) { return pow(2.0, log(x[0])); }, false};
    case 9: return {"-0.5^log(x2)", [](const Point& x) { return -pow(0.5, log(x[1])); }, false};
    case 10: return {"-(x3^2)^0.5", [](const Point& x) { return -std::fabs(x[2]); }, false};
    case 11:
      return {"(x1 + x3)*(x1 + 2*x3)", [](const Point& x) { return (x[0] + x[2]) * (x[0] + 2 * x[2]); }, false};
    case 12:
      return {"-x2*(x2 + x3) - x3^2", [](const Point& x) { return -x[1] * (x[1] + x[2]) - x[2] * x[2]; }, false};
    default: return {"-(x3^2)^2", [](const Point& x) { return -pow(x[2], 4); }, false};
  }
}

// Norms and powers of sums of powers: the convex ones first.
Term makenorm(int kind) {
  using std::pow;
  using std::sqrt;
  auto sq = [](double v) { return v * v; };
  switch (kind) {
    case 0: return {"(x2^2 + x3^2)^0.5", [=](const Point& x) { return sqrt(sq(x[1]) + sq(x[2])); }, true};
    case 1:
      return {"(x1^2 + 2*x3^2 + 1)^0.5", [=](const Point& x) { return sqrt(sq(x[0]) + 2 * sq(x[2]) + 1); }, true};
    case 2:
      return {"(x1^3 + x2^3)^(1/3)", [](const Point& x) { return std::cbrt(pow(x[0], 3) + pow(x[1], 3)); }, true};
    case 3: return {"(x2^2 + x3^2)^0.75", [=](const Point& x) { return pow(sq(x[1]) + sq(x[2]), 0.75); }, true};
    case 4:
      return {"-(x1^0.5 + x2^0.5)^2", [=](const Point& x) { return -sq(sqrt(x[0]) + sqrt(x[1])); }, true};
    case 5:
      return {"((x2 + x3)^2 + x1^2)^0.5", [=](const Point& x) { return sqrt(sq(x[1] + x[2]) + sq(x[0])); }, true};
    case 6: return {"-(x2^2 + x3^2)^0.5", [=](const Point& x) { return -sqrt(sq(x[1]) + sq(x[2])); }, false};
    case 7:
      return {"(x2^2 + x3^2 - 0.05)^0.5", [=](const Point& x) { return sqrt(sq(x[1]) + sq(x[2]) - 0.05); }, false};
    case 8:
      return {"(x2^2 - 0.01*x3^2)^0.5", [=](const Point& x) { return sqrt(sq(x[1]) - 0.01 * sq(x[2])); }, false};
    case 9: return {"(x2^2 + x3^2)^0.4", [=](const Point& x) { return pow(sq(x[1]) + sq(x[2]), 0.4); }, false};
    case 10:
      return {"(x1^0.5 + x2^0.5)^2", [=](const Point& x) { return sq(sqrt(x[0]) + sqrt(x[1])); }, false};
    default:
      return {"-(x1^0.5 + x2^0.5)^2.5", [](const Point& x) { return -pow(sqrt(x[0]) + sqrt(x[1]), 2.5); }, false};
  }
}

// Powers of products and a factor times sums of logs: the convex ones first.
Term makeproductpower(int kind) {
  using std::log;
  using std::pow;
  using std::sqrt;
  switch (kind) {
    case 0: return {"-(x1*x2)^0.5", [](const Point& x) { return -sqrt(x[0] * x[1]); }, true};
    case 1: return {"(x1*x2)^(-1)", [](const Point& x) { return 1 / (x[0] * x[1]); }, true};
    case 2: return {"(x1*exp(x3))^(-1)", [](const Point& x) { return 1 / (x[0] * std::exp(x[2])); }, true};
    case 3:
      return {"x1*(log(x1/x2) + 2*log(x1))",
              [](const Point& x) { return x[0] * (log(x[0] / x[1]) + 2 * log(x[0])); }, true};
    case 4:
      return {"x1^(-1)*x2^(-1)*exp(x3)", [](const Point& x) { return std::exp(x[2]) / (x[0] * x[1]); }, true};
    case 5: return {"(x1*x2)^0.5", [](const Point& x) { return sqrt(x[0] * x[1]); }, false};
    case 6: return {"(x1*x2)^2", [](const Point& x) { return pow(x[0] * x[1], 2); }, false};
    case 7: return {"x1*x2*exp(x3)", [](const Point& x) { return x[0] * x[1] * std::exp(x[2]); }, false};
    case 8:
      return {"x1*(log(x1/x2) - 2*log(x1))",
              [](const Point& x) { return x[0] * (log(x[0] / x[1]) - 2 * log(x[0])); }, false};
    default:
      return {"x2*(log(x1) + log(x2))", [](const Point& x) { return x[1] * (log(x[0]) + log(x[1])); }, false};
  }
}

// Quotients of squares and quadratic groups (with their roots): the convex
// ones first.
Term makequadratic(int kind) {
  using std::sqrt;
  auto q = [](const Point& x) { return x[1] * x[1] + x[1] * x[2] + x[2] * x[2]; };
  switch (kind) {
    case 0: return {"x3^2/x2", [](const Point& x) { return x[2] * x[2] / x[1]; }, true};
    case 1:
      return {"(x3 - x1)^2/(x1 + x2)", [](const Point& x) { return (x[2] - x[0]) * (x[2] - x[0]) / (x[0] + x[1]); },
              true};
    case 2: return {"x2^2 + x2*x3 + x3^2", [=](const Point& x) { return q(x); }, true};
    case 3: return {"(x2^2 + x2*x3 + x3^2)^0.5", [=](const Point& x) { return sqrt(q(x)); }, true};
    case 4: return {"exp(x3^2/x2)", [](const Point& x) { return std::exp(x[2] * x[2] / x[1]); }, true};
    case 5: return {"-x3^2/x2", [](const Point& x) { return -x[2] * x[2] / x[1]; }, false};
    case 6:
      return {"(x3 - x1)^2/(-1 - x2)", [](const Point& x) { return (x[2] - x[0]) * (x[2] - x[0]) / (-1 - x[1]); },
              false};
    case 7: return {"x2^2 - 3*x2*x3 + x3^2", [](const Point& x) { return x[1] * x[1] - 3 * x[1] * x[2] + x[2] * x[2]; }, false};
    case 8: return {"(x2^2 + x2*x3 + x3^2 - 0.05)^0.5", [=](const Point& x) { return sqrt(q(x) - 0.05); }, false};
    default: return {"-(x2^2 + x2*x3 + x3^2)^0.5", [=](const Point& x) { return -sqrt(q(x)); }, false};
  }
}

// A factor times a sum of terms over it (exponentials of ratios over it,
// logs of multiples of it): the convex ones first.
Term makeoverfactor(int kind) {
  using std::log;
  using std::pow;
  auto e = [](const Point& x) { return x[0] * (pow(2.0, x[1] / x[0]) + pow(3.0, x[2] / x[0])); };
  switch (kind) {
    case 0: return {"x1*(2^(x2/x1) + 3^(x3/x1))", e, true};
    case 1:
      return {"(x1 + x2)*log(2*x1 + 2*x2)", [](const Point& x) { return (x[0] + x[1]) * log(2 * x[0] + 2 * x[1]); },
              true};
    case 2: return {"x1*log(2*x1)", [](const Point& x) { return x[0] * log(2 * x[0]); }, true};
    case 3: return {"-x1*(2^(x2/x1) + 3^(x3/x1))", [=](const Point& x) { return -e(x); }, false};
    default:
      return {"(x1 + x2)*log(x1 + x2 - 0.4)", [](const Point& x) { return (x[0] + x[1]) * log(x[0] + x[1] - 0.4); },
              false};
  }
}

// x2*log(x2) keeps every model with the general engine.
const Term kTail = {"2*x2*log(x2) + x3", [](const Point& x) { return 2 * x[1] * std::log(x[1]) + x[2]; }, true};

TEST(GeneralSoundness, ConvexVerdictsHoldOnSampledChords) {
  std::mt19937 rng(918273);
  std::uniform_int_distribution<int> kind(0, 19);
  tov::soundgen::Recipe rc;
  rc.nused = 13;
  rc.pick = [&](std::vector<int>& used) {
    int k = kind(rng);
    if (k > 12) k -= 13;  // convex kinds more often
    // A term and its negation share a slot (the front end would cancel
    // them), and so do the two quadratic forms (x2*x3 + (x2 - x3)^2 is
    // convex).
    const int slot = k == 7 ? 0 : k == 10 ? 5 : k == 9 ? 3 : k;
    if (used[static_cast<std::size_t>(slot)]) return Term{};
    used[static_cast<std::size_t>(slot)] = 1;
    return maketerm(k);
  };
  rc.tail = kTail;
  rc.nodeboxes = 4;
  tov::soundgen::run(rng, rc, 120, 25);
}

TEST(GeneralSoundness, FoldedAndExpandedModelsHoldOnSampledChords) {
  std::mt19937 rng(5550123);
  std::uniform_int_distribution<int> kind(0, 21);
  tov::soundgen::Recipe rc;
  rc.nused = 7;
  rc.pick = [&](std::vector<int>& used) {
    int k = kind(rng);
    if (k > 13) k -= 14;  // convex kinds more often
    // A term and its negation share a slot (the front end would cancel
    // them), and so do all quadratic forms (a sum of forms can be convex
    // while one of them is not).
    const int slots[] = {0, 1, 2, 3, 4, 5, 6, 6, 1, 2, 4, 6, 6, 5};
    const std::size_t slot = static_cast<std::size_t>(slots[k]);
    if (used[slot]) return Term{};
    used[slot] = 1;
    return makefolded(k);
  };
  rc.tail = kTail;
  tov::soundgen::run(rng, rc, 120, 25);
}

// Models from the kinds make(0 .. n-1), n = slots.size(), the first
// nconvex of them drawn twice as often; a row or objective holds at most one
// term of each slot. Node boxes are checked too.
void runslotted(unsigned seed, int nconvex, const std::vector<int>& slots,
                const std::function<Term(int)>& make) {
  std::mt19937 rng(seed);
  const int n = static_cast<int>(slots.size());
  std::uniform_int_distribution<int> kind(0, n + nconvex - 1);
  tov::soundgen::Recipe rc;
  rc.nused = *std::max_element(slots.begin(), slots.end()) + 1;
  rc.nodeboxes = 6;
  rc.pick = [&](std::vector<int>& used) {
    int k = kind(rng);
    if (k >= n) k -= n;
    const std::size_t slot = static_cast<std::size_t>(slots[static_cast<std::size_t>(k)]);
    if (used[slot]) return Term{};
    used[slot] = 1;
    return make(k);
  };
  rc.tail = kTail;
  tov::soundgen::run(rng, rc, 150, 25);
}

// Norms, their powers and powers of sums of roots beside the cube x3^3,
// whose verdict turns on the sign of x3 and so on the node box.
TEST(GeneralSoundness, NormsHoldOnSampledChordsAtTheRootAndAtNodes) {
  // A term and its negation share a slot (the front end would cancel them).
  runslotted(2718281, 6, {0, 1, 2, 3, 4, 5, 0, 0, 0, 3, 4, 4, 6},
             [](int k) { return k == 12 ? maketerm(11) : makenorm(k); });
}

// Quotients of squares by affine forms and quadratic groups with their
// roots, beside the cube x3^3. A term and its negation share a slot, and so
// do all quadratic forms in x2, x3 (a sum of forms can be convex while one
// of them is not).
TEST(GeneralSoundness, QuotientsAndQuadraticGroupsHoldOnSampledChords) {
  runslotted(3141592, 5, {0, 1, 2, 2, 3, 0, 1, 2, 2, 2, 5},
             [](int k) { return k == 10 ? maketerm(11) : makequadratic(k); });
}

// A factor times sums of exponentials of ratios over it and logs of
// multiples of it, beside the cube x3^3. A term and its negation share a
// slot, and so do the logs of affine forms in x1, x2.
TEST(GeneralSoundness, ProductsOverAFactorHoldOnSampledChords) {
  runslotted(1732050, 3, {0, 1, 1, 0, 1, 3},
             [](int k) { return k == 5 ? maketerm(11) : makeoverfactor(k); });
}

// Powers of products of univariate factors and a factor times sums of
// logs of ratios over it, beside the cube x3^3.
TEST(GeneralSoundness, PowersOfProductsHoldOnSampledChordsAtTheRootAndAtNodes) {
  // A term and its negation share a slot, and so do the sums of logs (their
  // sum would be a different product) and the two chains.
  runslotted(1414213, 5, {0, 1, 2, 3, 4, 0, 1, 4, 3, 3, 5},
             [](int k) { return k == 10 ? maketerm(11) : makeproductpower(k); });
}

}  // namespace
