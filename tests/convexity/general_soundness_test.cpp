// Randomized soundness of the general engine: models built from products of
// univariate factors, compositions and plain terms, some convex and some
// not. For every model called convex, midpoints of sampled feasible pairs
// are feasible and the objective lies below the chord; a model holding a
// term that is not convex in a <= row or in the objective is never called
// convex.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "convexity/cvxfixture.h"

namespace {

using Point = std::vector<double>;

struct Term {
  std::string text;
  std::function<double(const Point&)> value;
  bool convex = false;
};

// Boxes: x1, x2 positive, x3 across 0.
const double kLo[] = {0.2, 0.3, -1.0};
const double kUp[] = {3.0, 2.5, 2.0};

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

struct Row {
  std::vector<Term> terms;
  double rhs = 0;
  double value(const Point& x) const {
    double s = 0;
    for (const Term& t : terms) s += t.value(x);
    return s;
  }
  std::string text() const {
    std::string s;
    for (std::size_t k = 0; k < terms.size(); ++k) s += (k ? " + " : "") + terms[k].text;
    return s;
  }
};

struct Model {
  std::vector<Row> rows;  // sum <= rhs
  Row obj;
  bool nonconvexused = false;
  std::string text() const {
    std::string s = "VARIABLES x1, x2, x3;\nLOWER_BOUNDS { x1: 0.2; x2: 0.3; x3: -1; }\n"
                    "UPPER_BOUNDS { x1: 3; x2: 2.5; x3: 2; }\n";
    if (!rows.empty()) {
      s += "EQUATIONS ";
      for (std::size_t r = 0; r < rows.size(); ++r) s += (r ? ", e" : "e") + std::to_string(r + 1);
      s += ";\n";
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " <= %.6f;\n", rows[r].rhs);
      s += "e" + std::to_string(r + 1) + ": " + rows[r].text() + buf;
    }
    // x2*log(x2) keeps every model with the general engine.
    return s + "OBJ: minimize " + obj.text() + " + 2*x2*log(x2) + x3;\n";
  }
  bool feasible(const Point& x, double tol) const {
    for (const Row& r : rows)
      if (!(r.value(x) <= r.rhs + tol)) return false;
    return true;
  }
  double objective(const Point& x) const { return obj.value(x) + 2 * x[1] * std::log(x[1]) + x[2]; }
};

Model generate(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 19), count(1, 2), nrows(0, 2);
  auto pick = [&](std::vector<int>& used) {
    int k = kind(rng);
    if (k > 12) k -= 13;  // convex kinds more often
    // A term and its negation share a slot: the front end would cancel them.
    const int slot = k == 7 ? 0 : k == 10 ? 5 : k;
    if (used[slot]) return Term{};
    used[slot] = 1;
    return maketerm(k);
  };
  Model m;
  const Point centre = {1.0, 1.0, 0.5};
  for (int r = nrows(rng); r > 0; --r) {
    Row row;
    std::vector<int> used(13, 0);
    for (int k = count(rng); k > 0; --k) {
      Term t = pick(used);
      if (t.value) row.terms.push_back(t);
    }
    if (row.terms.empty()) continue;
    row.rhs = row.value(centre) + 1.0;
    m.rows.push_back(row);
  }
  std::vector<int> used(13, 0);
  for (int k = count(rng); k > 0; --k) {
    Term t = pick(used);
    if (t.value) m.obj.terms.push_back(t);
  }
  for (const Row& r : m.rows)
    for (const Term& t : r.terms) m.nonconvexused = m.nonconvexused || !t.convex;
  for (const Term& t : m.obj.terms) m.nonconvexused = m.nonconvexused || !t.convex;
  return m;
}

TEST(GeneralSoundness, ConvexVerdictsHoldOnSampledChords) {
  std::mt19937 rng(918273);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  int convexcount = 0, models = 0;
  for (int trial = 0; trial < 120; ++trial) {
    const Model m = generate(rng);
    const std::string text = m.text();
    const int code = tov::cvxtest::codeof(text);
    ++models;
    if (m.nonconvexused) EXPECT_LE(code, 0) << text;
    if (code < 1) continue;
    ++convexcount;
    std::vector<Point> pts;
    for (int s = 0; s < 400 && pts.size() < 25; ++s) {
      Point x(3);
      for (int i = 0; i < 3; ++i) x[i] = kLo[i] + (kUp[i] - kLo[i]) * u01(rng);
      if (m.feasible(x, 0.0)) pts.push_back(x);
    }
    for (std::size_t p = 0; p < pts.size(); ++p)
      for (std::size_t q = p + 1; q < pts.size(); ++q) {
        Point mid(3);
        for (int i = 0; i < 3; ++i) mid[i] = 0.5 * (pts[p][i] + pts[q][i]);
        ASSERT_TRUE(m.feasible(mid, 1e-9)) << text;
        const double chord = 0.5 * (m.objective(pts[p]) + m.objective(pts[q]));
        ASSERT_LE(m.objective(mid), chord + 1e-9) << text;
      }
  }
  EXPECT_GT(convexcount, 10);
  EXPECT_LT(convexcount, models);
}

}  // namespace
