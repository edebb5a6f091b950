// Every row of the envelope cut round holds at every true point of its
// group's relation over the node's box: random boxes (positive, touching 0,
// across 0, negative, beyond 1 for logarithms, a single point), random
// relaxation points above and below the relation, and true points at the
// corners, on the edges and inside.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "relax/bilinear/envfixture.h"

namespace {

using envtest::Node;
using envtest::rowexcess;
using envtest::runround;

constexpr double kTol = 1e-9;

struct Term {
  int code;
  double p;
};

const std::vector<Term> kTerms = {
    {1, 2},   {1, 3},   {1, 0.5}, {1, 1.5}, {1, -1}, {1, -2}, {1, 1},  {1, 0.3}, {1, 4}, {1, 0.7},
    {1, -0.5}, {2, 2},  {2, 2.718281828459045}, {2, 0.5}, {3, 1}, {3, 0.5}, {3, -1}, {3, 2},
    {3, -0.5}, {3, 0.8}};

double termvalue(const Term& t, double x) { return tov::envterm(t.code, t.p, x); }

// A random box of one of the shapes the search meets.
void randombox(std::mt19937& rng, double& l, double& u) {
  std::uniform_real_distribution<double> U(0.0, 1.0);
  const double a = 0.05 + 3 * U(rng), b = a + 0.01 + 3 * U(rng);
  switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
    case 0: l = a; u = b; break;              // positive
    case 1: l = 0; u = b; break;              // touching 0 from above
    case 2: l = -a; u = b; break;             // across 0
    case 3: l = -b; u = -a; break;            // negative
    case 4: l = -b; u = 0; break;             // touching 0 from below
    case 5: l = 1 + a / 3; u = 1 + b; break;  // beyond 1
    case 6: l = 1; u = 1 + b; break;          // touching 1
    case 7: l = a; u = a + 1e-6 * b; break;   // narrow
    case 8: l = -a; u = 30 * b; break;        // wide
    default: l = a; u = a; break;             // a single point
  }
}

// The true points checked: corners, edge points and interior points.
std::vector<std::pair<double, double>> truepoints(std::mt19937& rng, double xl, double xu,
                                                  double yl, double yu) {
  std::uniform_real_distribution<double> U(0.0, 1.0);
  std::vector<std::pair<double, double>> pts = {{xl, yl}, {xl, yu}, {xu, yl}, {xu, yu}};
  for (int k = 0; k < 60; ++k) {
    const double s = U(rng), t = U(rng);
    pts.push_back({xl + s * (xu - xl), yl});
    pts.push_back({xl + s * (xu - xl), yu});
    pts.push_back({xl, yl + t * (yu - yl)});
    pts.push_back({xu, yl + t * (yu - yl)});
    pts.push_back({xl + s * (xu - xl), yl + t * (yu - yl)});
  }
  return pts;
}

// Checks the rows of one round at one point of one box; "" when they hold.
std::string checkat(std::mt19937& rng, const tov::LdenvGroup& g,
                    const std::function<double(double, double)>& F, double xl, double xu,
                    double yl, double yu, double xs, double ys, double ws, int& rowsout) {
  Node node(3);
  node.set(1, xl, xu, xs);
  node.set(2, yl, yu, ys);
  node.set(3, -1e51, 1e51, ws);
  const tov::RoundRowSet rows = runround({g}, node);
  rowsout = rows.rows;
  for (int r = 1; r <= rows.rows; ++r) {
    for (const auto& q : truepoints(rng, xl, xu, yl, yu)) {
      const double f = F(q.first, q.second);
      if (!std::isfinite(f)) continue;
      const double e = rowexcess(rows, r, {0, q.first, q.second, f});
      if (e > kTol) {
        std::ostringstream os;
        os.precision(17);
        os << "cuts off (" << q.first << ", " << q.second << ", " << f << ") by " << e;
        return os.str();
      }
    }
  }
  return "";
}

// Runs the round at random points of random boxes for the group built by
// make and checks every row it appends at the true points of F; returns
// the number of rows checked.
long checkgroup(std::mt19937& rng, const tov::LdenvGroup& g,
                const std::function<double(double, double)>& F, int trials,
                std::string& failure) {
  std::uniform_real_distribution<double> U(0.0, 1.0);
  long checked = 0;
  for (int trial = 0; trial < trials && failure.empty(); ++trial) {
    double xl, xu, yl, yu;
    randombox(rng, xl, xu);
    randombox(rng, yl, yu);
    const double xs = xl + U(rng) * (xu - xl), ys = yl + U(rng) * (yu - yl);
    const std::vector<std::pair<double, double>> pts = truepoints(rng, xl, xu, yl, yu);
    double fmin = HUGE_VAL, fmax = -HUGE_VAL;
    for (const auto& q : pts) {
      const double f = F(q.first, q.second);
      if (!std::isfinite(f)) continue;
      fmin = std::fmin(fmin, f);
      fmax = std::fmax(fmax, f);
    }
    if (!(fmax >= fmin)) continue;
    // Points below and above the relation, by up to its range over the box.
    const double f0 = F(xs, ys);
    const double base = std::isfinite(f0) ? f0 : 0.5 * (fmin + fmax);
    const double spread = std::fmax(1e-3, fmax - fmin);
    const double ws = base + (2 * U(rng) - 1) * spread;
    Node node(3);
    node.set(1, xl, xu, xs);
    node.set(2, yl, yu, ys);
    node.set(3, -1e51, 1e51, ws);
    const tov::RoundRowSet rows = runround({g}, node);
    for (int r = 1; r <= rows.rows; ++r) {
      ++checked;
      for (const auto& q : pts) {
        const double f = F(q.first, q.second);
        if (!std::isfinite(f)) continue;
        const std::vector<double> v = {0, q.first, q.second, f};
        const double e = rowexcess(rows, r, v);
        if (e > kTol) {
          std::ostringstream os;
          os.precision(17);
          os << "box x [" << xl << ", " << xu << "] y [" << yl << ", " << yu << "] point ("
             << xs << ", " << ys << ", " << ws << ") cuts off (" << q.first << ", " << q.second
             << ", " << f << ") by " << e;
          failure = os.str();
          return checked;
        }
      }
    }
  }
  return checked;
}

TEST(EnvelopeValidity, ProductsOfTwoTermsNeverCutOffATruePoint) {
  std::mt19937 rng(20261217);
  long total = 0;
  std::vector<std::string> silent;
  for (const Term& a : kTerms) {
    for (const Term& b : kTerms) {
      const tov::LdenvGroup g = envtest::productgroup(a.code, a.p, b.code, b.p);
      const auto F = [&](double x, double y) { return termvalue(a, x) * termvalue(b, y); };
      std::string failure;
      const long n = checkgroup(rng, g, F, 150, failure);
      total += n;
      EXPECT_TRUE(failure.empty()) << "f1 code " << a.code << " p " << a.p << ", f2 code "
                                   << b.code << " p " << b.p << ": " << failure;
    }
  }
  // The table reaches the envelopes: many rows were checked.
  EXPECT_GT(total, 1000);
}

TEST(EnvelopeValidity, OneSidedGroupsAndOtherKinds) {
  std::mt19937 rng(7);
  std::string failure;
  long total = 0;
  // Products with only one side wanted.
  for (int cut : {0, 1})
    for (const Term& a : kTerms)
      for (const Term& b : {Term{1, 2}, Term{3, 1}, Term{2, 2}, Term{1, 0.5}}) {
        const auto F = [&](double x, double y) { return termvalue(a, x) * termvalue(b, y); };
        total += checkgroup(rng, envtest::productgroup(a.code, a.p, b.code, b.p, cut), F, 60,
                            failure);
        ASSERT_TRUE(failure.empty()) << a.code << " " << a.p << " x " << b.code << " " << b.p
                                     << " side " << cut << ": " << failure;
      }
  // w = x*y.
  tov::LdenvGroup g0;
  g0.kind = 0;
  g0.indices[0] = 1;
  g0.indices[1] = 2;
  g0.indices[2] = 3;
  total += checkgroup(rng, g0, [](double x, double y) { return x * y; }, 300, failure);
  ASSERT_TRUE(failure.empty()) << "x*y: " << failure;
  // w = a^(x*y).
  for (double a : {2.0, 1.5, 10.0}) {
    tov::LdenvGroup g3 = g0;
    g3.kind = 3;
    g3.exponents[0] = a;
    total += checkgroup(rng, g3, [a](double x, double y) { return std::pow(a, x * y); }, 400,
                        failure);
    ASSERT_TRUE(failure.empty()) << a << "^(x*y): " << failure;
  }
  // w = F(c1 x + c0 + c2 y).
  for (const Term& t : kTerms) {
    for (const double c : {1.0, -0.5}) {
      tov::LdenvGroup g2 = g0;
      g2.kind = 2;
      g2.functions[0] = t.code;
      g2.exponents[0] = t.p;
      g2.coefficients[0] = 0.5;  // c0
      g2.coefficients[1] = 1.0;  // c1
      g2.coefficients[2] = c;    // c2
      const auto F = [&](double x, double y) { return termvalue(t, x + 0.5 + c * y); };
      total += checkgroup(rng, g2, F, 120, failure);
      ASSERT_TRUE(failure.empty()) << "F code " << t.code << " e " << t.p << " c2 " << c
                                   << ": " << failure;
    }
  }
  EXPECT_GT(total, 500);
}

// Boxes where the closed forms lose accuracy: a factor whose end values are
// far apart (a weight of the factor's end near 0) and an end value below
// 1e-8 that the one-sided rules take as 0.
TEST(EnvelopeValidity, FactorsWithExtremeEndValues) {
  std::mt19937 rng(3);
  struct Case {
    Term a, b;
    double xl, xu, yl, yu, xs, ys, ws;
  };
  const std::vector<Case> cases = {
      {{1, 2}, {2, 2}, 2.5036125129951814, 2.5036168025518957, -2.1418988338705605,
       69.511815554432886, 2.5036141185272696, 19.722673517138229, -1.4115080887438652e+20},
      {{2, 2.718281828459045}, {1, 4}, -0.10829902379162407, 49.040736450438423,
       1.2046095950656661, 1.2046112920298222, 12.031167887934583, 1.2046109773636191,
       -8.0462201525934581e+20},
      {{2, 0.5}, {1, 0.7}, -0.28983533904208625, 28.572986768336456, 0.50890396642587976,
       0.80791149352002278, 0.026877130956652007, 0.51251834096468296, 1.1354248915143381},
  };
  for (const Case& c : cases) {
    const auto F = [&](double x, double y) { return termvalue(c.a, x) * termvalue(c.b, y); };
    int rows = 0;
    EXPECT_EQ(checkat(rng, envtest::productgroup(c.a.code, c.a.p, c.b.code, c.b.p), F, c.xl,
                      c.xu, c.yl, c.yu, c.xs, c.ys, c.ws, rows),
              "")
        << c.a.code << " " << c.a.p << " x " << c.b.code << " " << c.b.p;
  }
}

// One box at most 1e-8 wide: the row is univariate in the other variable,
// with the narrow term taken at its worst over its box, not at the point's
// value. The point at either end of the narrow box, above and below the
// relation; the narrow variable first or second.
TEST(EnvelopeValidity, NarrowBoxesTakeTheNarrowTermOverItsWholeBox) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  const std::vector<std::pair<Term, Term>> pairs = {
      {{1, 2}, {1, 2}}, {{2, 2.718281828459045}, {1, 3}}, {{3, 1}, {1, -1}},
      {{1, 3}, {2, 2}}, {{1, 0.5}, {3, 2}},               {{1, -2}, {1, 1.5}}};
  int rows = 0;
  for (const auto& pr : pairs) {
    for (bool narrowx : {false, true}) {
      const Term a = narrowx ? pr.second : pr.first, b = narrowx ? pr.first : pr.second;
      const auto F = [&](double x, double y) { return termvalue(a, x) * termvalue(b, y); };
      const tov::LdenvGroup g = envtest::productgroup(a.code, a.p, b.code, b.p);
      for (double at : {1.3, 3.0, 0.6})
        for (double width : {1e-8, 5e-9})
          for (int end : {0, 1})
            for (int above : {0, 1}) {
              double xl = 1.2, xu = 2.9, yl = at, yu = at + width;
              if (narrowx) {
                std::swap(xl, yl);
                std::swap(xu, yu);
              }
              const double wide = xl + U(rng) * (xu - xl);
              const double xs = narrowx ? (end == 0 ? xl : xu) : wide;
              const double ys = narrowx ? yl + U(rng) * (yu - yl) : (end == 0 ? yl : yu);
              const double f = F(xs, ys);
              const double ws = f + (above == 1 ? 1 : -1) * (0.05 + U(rng)) * std::fabs(f);
              int made = 0;
              EXPECT_EQ(checkat(rng, g, F, xl, xu, yl, yu, xs, ys, ws, made), "")
                  << a.code << " " << a.p << " x " << b.code << " " << b.p << " narrow "
                  << (narrowx ? "x" : "y") << " at " << at << " width " << width;
              rows += made;
            }
    }
  }
  EXPECT_GT(rows, 100);
}

// A narrow box across the point where the narrow term turns (0 for a
// power, 1 for a power of the logarithm): the term's worst deviation from
// its value at the point is at the turn, not at an end (on a box centred
// on the turn both ends give none), and the row must give way by it times
// the other term's magnitude, large here so that the deviation counts.
TEST(EnvelopeValidity, NarrowBoxesAcrossTheTurnOfTheNarrowTerm) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  const std::vector<Term> narrow = {{1, 2}, {1, 4}, {3, 2}, {1, 3}};
  const Term e{2, 2.718281828459045};
  const std::vector<std::pair<double, double>> wide = {{20, 25}, {30, 35}};
  int rows = 0;
  for (const Term& a : narrow)
    for (const auto& [yl, yu] : wide)
      for (double share : {0.5, 0.3})
        for (int end : {0, 1})
          for (int above : {0, 1})
            for (double far : {0.5, 5.0, 50.0}) {
              const double turn = a.code == 3 ? 1.0 : 0.0;
              const double xl = turn - share * 1e-8, xu = turn + (1 - share) * 1e-8;
              const auto F = [&](double x, double y) { return termvalue(a, x) * termvalue(e, y); };
              const tov::LdenvGroup g = envtest::productgroup(a.code, a.p, e.code, e.p);
              const double xs = end == 0 ? xl : xu, ys = yl + U(rng) * (yu - yl);
              const double f = F(xs, ys);
              const double ws = f + (above == 1 ? 1 : -1) * (far + U(rng)) * std::fabs(f);
              int made = 0;
              EXPECT_EQ(checkat(rng, g, F, xl, xu, yl, yu, xs, ys, ws, made), "")
                  << a.code << " " << a.p << " y in [" << yl << ", " << yu << "] share " << share
                  << " end " << end << " above " << above << " far " << far;
              rows += made;
            }
  EXPECT_GT(rows, 10);
}

// The McCormick fallback acts on the variables holding the two terms: its
// rows hold wherever those variables take their true values.
TEST(EnvelopeValidity, FallbackRowsHoldOnTheTermVariables) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  long total = 0;
  // (log x)^0.5 times a negative linear term has no envelope rule.
  const Term a{3, 0.5}, b{1, 1};
  for (int trial = 0; trial < 300; ++trial) {
    const double xl = 1.2 + 2 * U(rng), xu = xl + 0.1 + 3 * U(rng);
    const double yl = -3 - 2 * U(rng), yu = yl + 0.1 + 2 * U(rng);
    const double ul = termvalue(a, xl), uu = termvalue(a, xu);
    Node node(6);
    const double xs = xl + U(rng) * (xu - xl), ys = yl + U(rng) * (yu - yl);
    const double us = ul + U(rng) * (uu - ul), vs = ys;
    const double ws = termvalue(a, xs) * ys + (2 * U(rng) - 1) * 3;
    node.set(1, xl, xu, xs);
    node.set(2, yl, yu, ys);
    node.set(3, -1e51, 1e51, ws);
    node.set(4, ul, uu, us);
    node.set(5, yl, yu, vs);
    node.set(6, -1e51, 1e51, ws);
    tov::LdenvGroup g = envtest::productgroup(a.code, a.p, b.code, b.p);
    g.introvars[0] = 4;
    g.introvars[1] = 5;
    g.introvars[2] = 6;
    const tov::RoundRowSet rows = runround({g}, node);
    for (int r = 1; r <= rows.rows; ++r) {
      ++total;
      for (const auto& q : truepoints(rng, xl, xu, yl, yu)) {
        const double u = termvalue(a, q.first), v = termvalue(b, q.second);
        const std::vector<double> pt = {0, q.first, q.second, u * v, u, v, u * v};
        ASSERT_LE(rowexcess(rows, r, pt), kTol) << "trial " << trial;
      }
    }
  }
  EXPECT_GT(total, 50);
}

}  // namespace
