// Randomized soundness of the detection: models built from convex and
// nonconvex terms; for every model called convex, midpoints of sampled
// feasible pairs are feasible and the objective lies below the chord; a
// model with a concave term in a <= row or in the objective is never called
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

// A term of the models: its text over variables a (and b), its value, and
// whether it is convex or concave on the boxes the generator gives it.
struct Term {
  std::string text;
  std::function<double(const Point&)> value;
  bool convex = false;   // convex on its box
  bool concave = false;  // strictly concave on its box (some curvature)
};

const char* const kVar[] = {"x1", "x2", "x3"};
// Boxes: x1, x2 positive; x3 across 0.
const double kLo[] = {0.2, 0.3, -1.0};
const double kUp[] = {3.0, 2.5, 2.0};

// Kinds 0-7 convex, 8-12 concave, 13 a cube; kinds above 13 repeat the
// convex ones, so that many models are convex.
Term maketerm(int kind, int i, int j) {
  if (kind > 13) kind -= 14;
  const std::string a = kVar[i], b = kVar[j];
  Term t;
  switch (kind) {
    case 0: t = {a + "^2", [i](const Point& x) { return x[i] * x[i]; }, true, false}; break;
    case 1: t = {"exp(" + a + ")", [i](const Point& x) { return std::exp(x[i]); }, true, false}; break;
    case 2: t = {"-log(" + a + ")", [i](const Point& x) { return -std::log(x[i]); }, true, false}; break;
    case 3: t = {a + "^(-1)", [i](const Point& x) { return 1 / x[i]; }, true, false}; break;
    case 4: t = {"-" + a + "^0.5", [i](const Point& x) { return -std::sqrt(x[i]); }, true, false}; break;
    case 5: t = {"(" + a + " - " + b + ")^2", [i, j](const Point& x) { return (x[i] - x[j]) * (x[i] - x[j]); }, true, false}; break;
    case 6: t = {"exp(" + a + " + 0.5*" + b + ")", [i, j](const Point& x) { return std::exp(x[i] + 0.5 * x[j]); }, true, false}; break;
    case 7: t = {a + "^4", [i](const Point& x) { return std::pow(x[i], 4); }, true, false}; break;
    case 8: t = {"-" + a + "^2", [i](const Point& x) { return -x[i] * x[i]; }, false, true}; break;
    case 9: t = {"log(" + a + ")", [i](const Point& x) { return std::log(x[i]); }, false, true}; break;
    case 10: t = {a + "^0.5", [i](const Point& x) { return std::sqrt(x[i]); }, false, true}; break;
    case 11: t = {"-exp(" + a + ")", [i](const Point& x) { return -std::exp(x[i]); }, false, true}; break;
    case 12: t = {"-(" + a + " - " + b + ")^2", [i, j](const Point& x) { return -(x[i] - x[j]) * (x[i] - x[j]); }, false, true}; break;
    default: t = {a + "^3", [i](const Point& x) { return std::pow(x[i], 3); }, i < 2, false}; break;
  }
  return t;
}

// Kinds whose arguments must be positive: logs, reciprocals and roots.
bool needspositive(int kind) {
  if (kind > 13) kind -= 14;
  return kind == 2 || kind == 3 || kind == 4 || kind == 9 || kind == 10; }

struct Row {
  std::vector<Term> terms;
  double rhs = 0;
  double value(const Point& x) const {
    double s = 0;
    for (const Term& t : terms) s += t.value(x);
    return s;
  }
};

struct Model {
  std::vector<Row> rows;  // sum <= rhs
  Row obj;
  bool concaveused = false;  // a concave term in a row or the objective
  std::string text() const {
    std::string s = "VARIABLES x1, x2, x3;\nLOWER_BOUNDS { x1: 0.2; x2: 0.3; x3: -1; }\n"
                    "UPPER_BOUNDS { x1: 3; x2: 2.5; x3: 2; }\n";
    if (!rows.empty()) {
      s += "EQUATIONS ";
      for (std::size_t r = 0; r < rows.size(); ++r) s += (r ? ", e" : "e") + std::to_string(r + 1);
      s += ";\n";
    }
    auto sum = [](const Row& row) {
      std::string t;
      for (std::size_t k = 0; k < row.terms.size(); ++k) t += (k ? " + " : "") + row.terms[k].text;
      return t;
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " <= %.6f;\n", rows[r].rhs);
      s += "e" + std::to_string(r + 1) + ": " + sum(rows[r]) + buf;
    }
    return s + "OBJ: minimize " + sum(obj) + " + x3;\n";
  }
  bool feasible(const Point& x, double tol) const {
    for (const Row& r : rows)
      if (!(r.value(x) <= r.rhs + tol)) return false;
    return true;
  }
};

Model generate(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 17), var(0, 2), count(1, 3), nrows(0, 2);
  std::uniform_int_distribution<int> coin(0, 5);
  Model m;
  // A term over variables not used yet in its row (the front end merges
  // like terms, which could cancel a concave one).
  auto term = [&](std::vector<int>& used) {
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
    return Term{"", nullptr, true, false};
  };
  const Point centre = {1.0, 1.0, 0.5};
  const int nr = nrows(rng);
  for (int r = 0; r < nr; ++r) {
    Row row;
    std::vector<int> used(3, 0);
    for (int k = count(rng); k > 0; --k) {
      Term t = term(used);
      if (t.value) row.terms.push_back(t);
    }
    if (row.terms.empty()) continue;
    row.rhs = row.value(centre) + 1.0;
    m.rows.push_back(row);
  }
  std::vector<int> used(3, 0);
  for (int k = count(rng); k > 0; --k) {
    Term t = term(used);
    if (t.value) m.obj.terms.push_back(t);
  }
  if (m.obj.terms.empty()) m.obj.terms.push_back(maketerm(1, 0, 1));
  for (const Row& r : m.rows)
    for (const Term& t : r.terms) m.concaveused = m.concaveused || t.concave || !t.convex;
  for (const Term& t : m.obj.terms) m.concaveused = m.concaveused || t.concave || !t.convex;
  return m;
}

TEST(CvxSoundness, ConvexVerdictsHoldOnSampledChords) {
  std::mt19937 rng(20261217);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  int convexcount = 0, models = 0;
  for (int trial = 0; trial < 150; ++trial) {
    const Model m = generate(rng);
    const std::string text = m.text();
    const int code = tov::cvxtest::codeof(text);
    ++models;
    if (m.concaveused) EXPECT_LE(code, 0) << text;
    if (code < 1) continue;
    ++convexcount;
    std::vector<Point> pts;
    for (int s = 0; s < 400 && pts.size() < 30; ++s) {
      Point x(3);
      for (int i = 0; i < 3; ++i) x[i] = kLo[i] + (kUp[i] - kLo[i]) * u01(rng);
      if (m.feasible(x, 0.0)) pts.push_back(x);
    }
    for (std::size_t p = 0; p < pts.size(); ++p)
      for (std::size_t q = p + 1; q < pts.size(); ++q) {
        Point mid(3);
        for (int i = 0; i < 3; ++i) mid[i] = 0.5 * (pts[p][i] + pts[q][i]);
        ASSERT_TRUE(m.feasible(mid, 1e-9)) << text;
        const double fm = m.obj.value(mid) + mid[2];
        const double chord = 0.5 * (m.obj.value(pts[p]) + pts[p][2] + m.obj.value(pts[q]) + pts[q][2]);
        ASSERT_LE(fm, chord + 1e-9) << text;
      }
  }
  // The generator must reach both verdicts for the test to mean anything.
  EXPECT_GT(convexcount, 10);
  EXPECT_LT(convexcount, models);
}

}  // namespace
