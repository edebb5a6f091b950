// Product groups whose free factors are functions of one variable: the
// tangent of the convex or concave product and its chord over the box.
// Worked rows, and a randomized check that every row holds on the product.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "relax/convex/cutbuffer.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/envelope.h"

namespace tov {
namespace {

constexpr double kInf = 1e51;

struct Factor {
  int var, code;
  double p;
};

// A kind-1 group over the given factors; the result is variable nvar + 1.
TermGroup productgroup(const std::vector<Factor>& f, double c, int side, int nvar) {
  const int K = static_cast<int>(f.size());
  TermGroup G;
  G.kind = GroupProduct;
  G.size = K + 1;
  G.cuttype = side;
  G.indices.assign(K + 1);
  G.functions.assign(K);
  G.powers.assign(K);
  G.repeats.assign(K, 1, 0);
  G.coefficients.assign(1, 1, c);
  for (int i = 1; i <= K; ++i) {
    const Factor& a = f[static_cast<std::size_t>(i - 1)];
    G.indices(i) = a.var;
    G.functions(i) = a.code;
    G.powers(i) = a.p;
    G.repeats(i) = i > 1 && f[static_cast<std::size_t>(i - 2)].var == a.var ? 1 : 0;
  }
  G.indices(K + 1) = nvar + 1;
  return G;
}

double factorvalue(int code, double p, double z) {
  if (code == 1) return std::pow(z, p);
  if (code == 2) return std::pow(p, z);
  return std::pow(std::log(z), p);
}

double groupvalue(const TermGroup& G, const Arr<double>& at) {
  double v = G.coefficients(1);
  for (int i = 1; i < G.size; ++i)
    v *= factorvalue(G.functions(i), G.powers(i), at(G.indices(i)));
  return v;
}

struct Worked {
  const char* what;
  std::vector<Factor> f;
  double c;
  int side;
  double l, u, xbar, wbar;
  bool row;
  double cx, cw, rhs;  // the row cx*x + cw*w <= rhs, scaled so that |cw| = 1
  double y = -1;       // the value of the fixed variable 2, when a factor uses it
};

TEST(OneVariableProducts, WorkedRows) {
  const double e = std::exp(1.0), e2 = std::exp(2.0);
  // e^x/x over [1, 2]: chord from (1, e) to (2, e^2/2).
  const double d = e2 / 2 - e, b = 2 * e - e2 / 2;
  const std::vector<Worked> cases = {
      {"convex, upper side: chord above", {{1, 2, e}, {1, 1, -1}}, 1, 1, 1, 2, 1.5, 4, true,
       -d, 1, b},
      {"convex, lower side: tangent at 1.5", {{1, 2, e}, {1, 1, -1}}, 1, 0, 1, 2, 1.5, 2, true,
       std::exp(1.5) / 1.5 - std::exp(1.5) / 2.25, -1,
       1.5 * (std::exp(1.5) / 1.5 - std::exp(1.5) / 2.25) - std::exp(1.5) / 1.5},
      {"convex, both sides, point above: chord", {{1, 2, e}, {1, 1, -1}}, 1, 2, 1, 2, 1.5, 4,
       true, -d, 1, b},
      {"convex, lower side, point above: none", {{1, 2, e}, {1, 1, -1}}, 1, 0, 1, 2, 1.5, 4,
       false, 0, 0, 0},
      // 2 * e^x/x: the chord scales with the multiplier, w <= 2 chord.
      {"multiplier 2", {{1, 2, e}, {1, 1, -1}}, 2, 1, 1, 2, 1.5, 8, true, -2 * d, 1, 2 * b},
      // A fixed factor y = -1 makes the product -e^x/x: lower bounds of w are
      // upper bounds of -w, so the chord of e^x/x gives w >= -chord.
      {"negative fixed factor mirrors the side", {{1, 2, e}, {1, 1, -1}, {2, 1, 1}}, 1, 0, 1, 2,
       1.5, -4, true, -d, -1, b},
      // sqrt(x log x) over [1, e]: concave; the chord from (1, 0) to (e, sqrt(e)).
      {"concave, lower side: chord below", {{1, 1, 0.5}, {1, 3, 0.5}}, 1, 0, 1, e, 2, 0.2,
       true, std::sqrt(e) / (e - 1), -1, std::sqrt(e) / (e - 1)},
      // x 2^x times a fixed y = -1: the x a^x chord of -w, w >= -2x.
      {"x 2^x with a fixed factor", {{1, 1, 1}, {1, 2, 2}, {2, 1, 1}}, 1, 0, 0, 1, 0.5, -2,
       true, -2, -1, 0},
      // (x 2^x)'' changes sign at -2/ln 2 inside [-4, 0]: no row.
      {"x 2^x across its inflection", {{1, 1, 1}, {1, 2, 2}}, 1, 2, -4, 0, -2, 5, false, 0, 0,
       0},
      // e^x times a fixed y = 2 is one term: w <= 2 chord from (0, 1) to (1, e).
      {"one factor left", {{1, 2, e}, {2, 1, 1}}, 1, 1, 0, 1, 0.5, 5, true, -2 * (e - 1), 1, 2,
       2},
      {"degenerate box", {{1, 2, e}, {1, 1, -1}}, 1, 1, 1.5, 1.5, 1.5, 9, false, 0, 0, 0},
      // 1/x has its pole inside [-1, 2]: no curvature, no row.
      {"pole inside the box", {{1, 2, e}, {1, 1, -1}}, 1, 2, -1, 2, 1.5, 9, false, 0, 0, 0},
  };
  for (const Worked& k : cases) {
    const TermGroup G = productgroup(k.f, k.c, k.side, 2);
    Arr<double> xl(3), xu(3), x(3);
    xl(1) = k.l;
    xu(1) = k.u;
    x(1) = k.xbar;
    xl(2) = xu(2) = x(2) = k.y;
    xl(3) = -kInf;
    xu(3) = kInf;
    x(3) = k.wbar;
    CutRowBuffer b;
    cutbufclear(b);
    ASSERT_EQ(productenv(G, xl, xu, x, kInf, b), k.row) << k.what;
    if (!k.row) {
      EXPECT_EQ(b.rows, 0) << k.what;
      continue;
    }
    ASSERT_EQ(b.rows, 1) << k.what;
    double cx = 0, cw = 0;
    for (int q = b.start(1); q < b.start(2); ++q) (b.col(q) == 1 ? cx : cw) = b.val(q);
    const double s = std::fabs(cw);
    ASSERT_GT(s, 0) << k.what;
    EXPECT_NEAR(cx / s, k.cx, 1e-9) << k.what;
    EXPECT_NEAR(cw / s, k.cw, 1e-12) << k.what;
    EXPECT_NEAR(b.upper(1) / s, k.rhs, 1e-9) << k.what;
    EXPECT_LE(b.lower(1), -1e50) << k.what;
  }
}

// Groups whose free factors are functions of one variable x, drawn from
// x^p, a^x and (log x)^q with random exponents, bases, multipliers, sides
// and boxes (some touching or straddling 0 or 1, some of zero width),
// sometimes with a fixed factor of a second variable: every row holds at
// every point of the product over the box.
TEST(OneVariableProducts, EveryRowHoldsOnTheProduct) {
  const std::vector<double> pows = {-2, -1, -0.5, 0.3, 0.5, 1, 2, 3};
  const std::vector<double> bases = {0.2, 0.5, 2, std::exp(1.0), 5};
  const std::vector<double> logpows = {-2, -1, -0.5, 0.3, 0.5, 1};
  std::mt19937 g(20261217);
  std::uniform_real_distribution<double> t(0, 1);
  auto pick = [&](const std::vector<double>& v) { return v[g() % v.size()]; };
  CutRowBuffer b;
  int made = 0, upper = 0, lower = 0, chords = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    // Two or three factors of x, distinct codes, in random order.
    std::vector<int> codes = {1, 2, 3};
    std::shuffle(codes.begin(), codes.end(), g);
    codes.resize(2 + trial % 2);
    std::vector<Factor> f;
    for (int c : codes)
      f.push_back({1, c, c == 1 ? pick(pows) : (c == 2 ? pick(bases) : pick(logpows))});
    const bool fixed = trial % 7 == 0;
    if (fixed) f.push_back({2, 1, trial % 2 ? 1.0 : 3.0});
    const int side = static_cast<int>(g() % 3);
    const double c = (t(g) < 0.3 ? -1 : 1) * (0.2 + 3 * t(g));
    const TermGroup G = productgroup(f, c, side, 2);
    Arr<double> xl(3), xu(3), x(3);
    double l = -3 + 9 * t(g), u = -3 + 9 * t(g);
    if (l > u) std::swap(l, u);
    switch (trial % 9) {
      case 0: l = 0; break;                  // touching 0
      case 1: l = 1; break;                  // touching 1, where log x = 0
      case 2: l = -t(g); u = t(g); break;    // straddling 0
      case 3: u = l; break;                  // degenerate box
      case 4: l = 1 + t(g); break;
      default: break;
    }
    u = std::max(u, l);
    xl(1) = l;
    xu(1) = u;
    const double y = trial % 3 ? -1.5 : 0.7;  // the fixed factor's value
    xl(2) = xu(2) = x(2) = y;
    xl(3) = -kInf;
    xu(3) = kInf;
    x(1) = l + (u - l) * (1.2 * t(g) - 0.1);  // at times a little off the box
    Arr<double> at(3);
    at(1) = std::min(std::max(x(1), l), u);
    at(2) = y;
    const double v = groupvalue(G, at);
    const double off = (trial % 2 ? 1 : -1) * (1e-3 + 5 * t(g)) * (1 + std::fabs(v));
    x(3) = (std::isfinite(v) ? v : 0) + off;
    if (!std::isfinite(x(3))) continue;
    cutbufclear(b);
    if (!productenv(G, xl, xu, x, kInf, b)) {
      ASSERT_EQ(b.rows, 0);
      continue;
    }
    ASSERT_EQ(b.rows, 1);
    ASSERT_GT(u - l, 1e-8) << "a row from a box of zero width";
    ++made;
    double cw = 0;
    for (int q = b.start(1); q < b.start(2); ++q) {
      ASSERT_TRUE(std::isfinite(b.val(q))) << "trial " << trial;
      if (b.col(q) == 3) cw = b.val(q);
    }
    ASSERT_TRUE(std::isfinite(b.upper(1)));
    (cw > 0 ? upper : lower) += 1;
    if (x(1) >= l && x(1) <= u) {
      // The row cuts the point off.
      double act = 0;
      for (int q = b.start(1); q < b.start(2); ++q) act += b.val(q) * x(b.col(q));
      EXPECT_GT(act, b.upper(1)) << "trial " << trial;
    }
    int tight = 0;  // a chord meets the product at both ends of the box
    for (int k = 0; k < 80; ++k) {
      at(1) = k == 0 ? l : (k == 1 ? u : l + (u - l) * t(g));
      at(3) = groupvalue(G, at);
      if (!std::isfinite(at(3))) continue;
      double act = 0, scale = std::max(1.0, std::fabs(b.upper(1)));
      for (int q = b.start(1); q < b.start(2); ++q) {
        act += b.val(q) * at(b.col(q));
        scale = std::max(scale, std::fabs(b.val(q) * at(b.col(q))));
      }
      ASSERT_LE(act, b.upper(1) + 1e-9 * scale)
          << "trial " << trial << " side " << side << " c " << c << " box [" << l << ", " << u
          << "] x " << at(1);
      if (k < 2 && act >= b.upper(1) - 1e-9 * scale) ++tight;
    }
    if (tight == 2) ++chords;
  }
  // Rows of both directions come out: chords above convex products and
  // below concave ones, tangents on the other side.
  EXPECT_GT(made, 800);
  EXPECT_GT(upper, 150);
  EXPECT_GT(lower, 500);
  EXPECT_GT(chords, 300);
}

}  // namespace
}  // namespace tov
