// Bound tightening over term groups: worked ranges, and a randomized check
// that no true point of a group's relation in its box is ever cut off.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "foundation/setupfixture.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/cvxsetup.h"
#include "relax/convex/groupbtt.h"

namespace tov {
namespace {

using setupfixture::arr;

// Bounds of plus or minus 1e51 mark an open end in these boxes.
constexpr double kI = 1e51;
// The function x log x has its minimum at x = 1/e, where it equals -1/e, so -kE is the lower bound
// expected for w whenever 1/e lies in the box.
const double kE = std::exp(-1.0);

// The relation's result variable comes last in idx, so size counts it along with the operands. An
// empty list leaves its field at the default of TermGroup.
TermGroup group(int kind, std::vector<int> idx, std::vector<int> fn, std::vector<double> pw,
                std::vector<double> cf) {
  TermGroup g;
  g.kind = kind;
  g.size = g.nvars = static_cast<int>(idx.size());
  g.indices = arr<int>(idx);
  if (!fn.empty()) g.functions = arr<int>(fn);
  if (!pw.empty()) g.powers = arr<double>(pw);
  if (!cf.empty()) g.coefficients = arr<double>(cf);
  return g;
}

// w = (c1 u + c2)(c3 u + c4) (type 1) or the quotient (type 2); u = 1, w = 2.
TermGroup affine(int type, double c1, double c2, double c3, double c4) {
  return group(GroupAffine, {1, 2}, {type}, {}, {c1, c2, c3, c4});
}
// w = c x log x or c x a^x; x = 1, w = 2.
TermGroup xlogx(double c) {
  // Code 1 is a power and code 3 a power of the logarithm, so the factors are x^1 and (log x)^1.
  // Both sit on variable 1, and the 1 in repeats marks the second factor as sharing the variable
  // of the one before it.
  TermGroup g = group(GroupProduct, {1, 1, 2}, {1, 3}, {1, 1}, {c});
  g.repeats = arr<int>({0, 1, 0});
  return g;
}
TermGroup xpowx(double a, double c) {
  // For code 2 the powers entry is the base, not an exponent. The exponential comes first here, so
  // the base is read back as powers(1).
  TermGroup g = group(GroupProduct, {1, 1, 2}, {2, 1}, {a, 1}, {c});
  g.repeats = arr<int>({0, 1, 0});
  return g;
}
// w = x (c1 log x + c2); x = 1, w = 2.
TermGroup xlogc(double c1, double c2) { return group(GroupPerspective, {1, 2}, {3}, {}, {c1, c2}); }
// w = x_L (sum_{i != L} c_i log(x_L / x_i) + c_L) over x1..x3, w = 4.
TermGroup perspective(int loc, double c1, double c2, double c3) {
  // The coefficient at position loc is the added constant, while the others multiply logarithms.
  // With loc = 2 the relation is x2 (c1 log(x2/x1) + c3 log(x2/x3) + c2).
  TermGroup g = group(GroupPerspective, {1, 2, 3, 4}, {3}, {}, {c1, c2, c3});
  g.loc = loc;
  return g;
}

// Replaces the module's global groups, so nothing of the previous case remains. The vector counts
// from 0 and the module from 1.
void install(std::vector<TermGroup> gs, int prodseen = 1) {
  cvxfree();
  CvxRelModule& M = cvxmodule();
  M.ngroups = static_cast<int>(gs.size());
  M.groups.assign(M.ngroups);
  for (int g = 1; g <= M.ngroups; ++g) M.groups(g) = std::move(gs[static_cast<std::size_t>(g - 1)]);
  M.prodseen = prodseen;
}

TEST(GroupBtt, WorkedRanges) {
  struct C {
    const char* what;
    TermGroup g;
    std::vector<double> lo, up;      // box before
    std::vector<double> wlo, wup;    // box after
    // Expected to be 1 in the rows whose box changes and 0 in those where it stays as it was.
    int success;
  };
  const double l5 = 0.5 * std::log(0.5), l2 = 2 * std::log(2.0);
  std::vector<C> cases;
  // The product is 2u^2 - 5u - 3, with its vertex at u = 1.25 and value -6.125 there; the ends
  // give -3 and 9.
  cases.push_back({"(2u+1)(u-3), w free: w only", affine(1, 2, 1, 1, -3), {0, -kI}, {4, kI},
                   {0, -6.125}, {4, 9}, 1});
  cases.push_back({"(2u+1)(u-3) <= 0: u back to [0,3]", affine(1, 2, 1, 1, -3), {0, -kI}, {4, 0},
                   {0, -6.125}, {3, 0}, 1});
  cases.push_back({"-(u+1)(u-1) >= 0 (concave): u in [-1,1]", affine(1, -1, -1, 1, -1),
                   {-5, 0}, {5, kI}, {-1, 0}, {1, 1}, 1});
  // The pole u = 1 lies inside [-1, 2], so the quotient is unbounded both ways and neither
  // variable can be tightened.
  cases.push_back({"(u+1)/(u-1) across the pole", affine(2, 1, 1, 1, -1), {-1, -kI}, {2, kI},
                   {-1, -kI}, {2, kI}, 0});
  cases.push_back({"(2u+2)/(u+1) is 2", affine(2, 2, 2, 1, 1), {0, -10}, {3, 10}, {0, 2}, {3, 2},
                   1});
  // The quotient rises from 0.5 to 0.75, which caps w. Its inverse is u = (2w - 1)/(1 - w), and w
  // = 0.7 gives 0.4/0.3 = 1.333.
  cases.push_back({"(u+1)/(u+2) on [0,2], w >= 0.7: u >= 1.333", affine(2, 1, 1, 1, 2), {0, 0.7},
                   {2, kI}, {4.0 / 3, 0.7}, {2, 0.75}, 1});
  // u/(u+1) with u unbounded: the range [0, 1] touches w's upper bound just
  // above the pole 1 of the inverse; u must keep its open end.
  cases.push_back({"u/(u+1), w's bound past the pole", affine(2, 1e4, 0, 1e4, 1e4), {0, 0},
                   {kI, 1 + 1e-9}, {0, 0}, {kI, 1 + 1e-9}, 0});
  // The box must stay open although the product's range over [0, 1] is finite.
  cases.push_back({"a = 5e-11 is passed over", affine(1, 5e-11, 1, 1, 0), {0, -kI}, {1, kI},
                   {0, -kI}, {1, kI}, 0});
  cases.push_back({"x log x on [0,1]", xlogx(1), {0, -kI}, {1, kI}, {0, -kE}, {1, 0}, 1});
  cases.push_back({"x log x on [0.5,2]", xlogx(1), {0.5, -kI}, {2, kI}, {0.5, l5}, {2, l2}, 1});
  // The negative multiplier swaps the ends: the maximum of x log x at 2 now gives w's lower bound.
  cases.push_back({"-2 x log x on [0.5,2]", xlogx(-2), {0.5, -kI}, {2, kI}, {0.5, -2 * l2},
                   {2, -2 * l5}, 1});
  // The lower bound of w exceeds the largest value of x log x by 5e-9. The two bounds must meet at
  // the old lower bound instead of crossing.
  cases.push_back({"x log x: a miss below 1e-8 is merged", xlogx(1), {0.5, l2 + 5e-9}, {2, 5},
                   {0.5, l2 + 5e-9}, {2, l2 + 5e-9}, 1});
  cases.push_back({"x 2^x on [-3,1]: minimum at -1/log 2", xpowx(2, 1), {-3, -kI}, {1, kI},
                   {-3, -1 / (std::exp(1.0) * std::log(2.0))}, {1, 2}, 1});
  cases.push_back({"x (log x + 1) on [0,1]: minimum at 1/e^2", xlogc(1, 1), {0, -kI}, {1, kI},
                   {0, -std::exp(-2.0)}, {1, 1}, 1});
  for (C& c : cases) {
    std::vector<TermGroup> gs;
    gs.push_back(c.g);
    install(gs);
    Arr<double> lo = arr<double>(c.lo), up = arr<double>(c.up);
    int success = 0;
    cvxbtt(lo, up, 2, success);
    EXPECT_EQ(success, c.success) << c.what;
    for (int j = 1; j <= 2; ++j) {
      const std::size_t k = static_cast<std::size_t>(j - 1);
      EXPECT_NEAR(lo(j), c.wlo[k], 1e-9 * (1 + std::fabs(c.wlo[k]))) << c.what << " lower " << j;
      EXPECT_NEAR(up(j), c.wup[k], 1e-9 * (1 + std::fabs(c.wup[k]))) << c.what << " upper " << j;
    }
  }

  // Empty ranges cross a box; a crossed box and prodseen 0 are left alone.
  install({affine(2, 2, 2, 1, 1)});
  // The quotient is 2 throughout, outside w's box [3, 10]. The crossed bounds report the empty
  // range; success stays 0.
  Arr<double> lo = arr<double>({0, 3}), up = arr<double>({3, 10});
  int success = 0;
  cvxbtt(lo, up, 2, success);
  EXPECT_LT(up(2), lo(2) - 1);
  EXPECT_EQ(success, 0);
  install({affine(1, 2, 1, 1, -3)});  // f <= -7 below its minimum -6.125
  lo = arr<double>({0, -kI});
  up = arr<double>({4, -7});
  cvxbtt(lo, up, 2, success);
  EXPECT_GT(lo(2), up(2));
  lo = arr<double>({0, 5});
  up = arr<double>({4, 1});
  cvxbtt(lo, up, 2, success);
  EXPECT_EQ(lo(1), 0);
  EXPECT_EQ(up(1), 4);
  install({xlogx(1)}, 0);
  lo = arr<double>({0.5, -kI});
  up = arr<double>({2, kI});
  cvxbtt(lo, up, 2, success);
  EXPECT_EQ(lo(2), -kI);
  EXPECT_EQ(success, 0);
  cvxfree();
}

// True points of one group's relation over random boxes; every point in the
// box before the tightening must stay in it.
TEST(GroupBtt, TruePointsSurvive) {
  std::mt19937 gen(777);
  auto U = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(gen); };
  auto pick = [&](int k) { return std::uniform_int_distribution<int>(0, k - 1)(gen); };
  // Orders two draws, and one time in eight shrinks the interval to width 1e-9 to exercise nearly
  // fixed variables.
  auto interval = [&](double a, double b, double& l, double& u) {
    l = U(a, b);
    u = U(a, b);
    if (l > u) std::swap(l, u);
    if (pick(8) == 0) u = l + 1e-9;
  };
  int moved = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    const int form = trial % 6;
    int nops = 1;
    TermGroup g;
    double c[4];
    // Zero coefficients turn some products and quotients into linear or constant functions.
    for (double& ci : c) ci = pick(6) == 0 ? 0.0 : U(-3, 3);
    std::vector<double> l(5, 0.0), u(5, 0.0);
    switch (form) {
      case 0: g = affine(1, c[0], c[1], c[2], c[3]); interval(-10, 10, l[1], u[1]); break;
      case 1: g = affine(2, c[0], c[1], c[2], c[3]); interval(-10, 10, l[1], u[1]); break;
      case 2: g = xlogx(c[0]); interval(0, 5, l[1], u[1]); if (pick(4) == 0) l[1] = 0; break;
      case 3: g = xpowx(U(0.1, 4), c[0]); interval(-6, 6, l[1], u[1]); break;
      case 4: g = xlogc(c[0], c[1]); interval(0, 8, l[1], u[1]); if (pick(4) == 0) l[1] = 0; break;
      default:
        nops = 3;
        g = perspective(1 + pick(3), c[0], c[1], c[2]);
        // Operands stay strictly positive because the relation takes logarithms of their ratios.
        for (int i = 1; i <= 3; ++i) interval(1e-3, 6, l[static_cast<std::size_t>(i)], u[static_cast<std::size_t>(i)]);
        break;
    }
    const int w = nops + 1;
    const int L = g.loc;
    // Sample the relation.
    std::vector<std::vector<double>> pts;
    // The first two samples are the corners with all operands at their lower or upper ends, where
    // monotone relations take their extremes.
    for (int s = 0; s < 80; ++s) {
      std::vector<double> v(static_cast<std::size_t>(w) + 1, 0.0);
      for (int i = 1; i <= nops; ++i) {
        const double a = l[static_cast<std::size_t>(i)], b = u[static_cast<std::size_t>(i)];
        v[static_cast<std::size_t>(i)] = s == 0 ? a : (s == 1 ? b : U(a, b));
      }
      const double x = v[1];
      double f = 0;
      switch (form) {
        case 0: f = (c[0] * x + c[1]) * (c[2] * x + c[3]); break;
        case 1: {
          const double d = c[2] * x + c[3];
          // Samples close to the pole are dropped, which can leave none at all for a narrow box;
          // such a trial is skipped below.
          if (std::fabs(d) < 1e-3) continue;
          f = (c[0] * x + c[1]) / d;
          break;
        }
        case 2: f = x > 0 ? g.coefficients(1) * x * std::log(x) : 0.0; break;
        case 3: f = g.coefficients(1) * x * std::pow(g.powers(1), x); break;
        case 4: f = x > 0 ? x * (c[0] * std::log(x) + c[1]) : 0.0; break;
        default: {
          const double xl = v[static_cast<std::size_t>(L)];
          double sum = c[L - 1];
          for (int i = 1; i <= 3; ++i)
            if (i != L) sum += c[i - 1] * std::log(xl / v[static_cast<std::size_t>(i)]);
          f = xl > 0 ? xl * sum : 0.0;
        }
      }
      v[static_cast<std::size_t>(w)] = f;
      pts.push_back(v);
    }
    if (pts.empty()) continue;
    // w's box: a band of the sampled values, sometimes open.
    std::vector<double> ws;
    for (const auto& v : pts) ws.push_back(v[static_cast<std::size_t>(w)]);
    std::sort(ws.begin(), ws.end());
    const int n = static_cast<int>(ws.size());
    // The lower bound comes from the lower half of the sorted values and the upper from the upper
    // half. With 80 samples the indices are 0 to 39 and 40 to 79, so the band is never crossed.
    double wl = ws[static_cast<std::size_t>(pick(std::max(n / 2, 1)))];
    double wu = ws[static_cast<std::size_t>(n - 1 - pick(std::max(n / 2, 1)))];
    if (pick(4) == 0) wl = -kI;
    if (pick(4) == 0) wu = kI;
    std::vector<std::vector<double>> kept;
    for (const auto& v : pts)
      if (v[static_cast<std::size_t>(w)] >= wl && v[static_cast<std::size_t>(w)] <= wu) kept.push_back(v);
    // The points are kept before an operand's upper bound may be opened. That only enlarges the
    // box, so they remain valid witnesses.
    Arr<double> lo(w), up(w);
    for (int i = 1; i <= nops; ++i) {
      lo(i) = l[static_cast<std::size_t>(i)];
      up(i) = u[static_cast<std::size_t>(i)];
    }
    // Operand boxes sometimes open upward.
    if (form != 5 && pick(6) == 0) up(1) = kI;
    lo(w) = wl;
    up(w) = wu;
    install({g});
    int success = 0;
    // The second pass starts from the bounds of the first, so an error that grows through repeated
    // tightening can show up.
    for (int pass = 0; pass < 2; ++pass) cvxbtt(lo, up, w, success);
    moved += success;
    for (const auto& v : kept)
      for (int j = 1; j <= w; ++j) {
        const double x = v[static_cast<std::size_t>(j)], tol = 1e-7 * std::max(1.0, std::fabs(x));
        ASSERT_TRUE(x >= lo(j) - tol && x <= up(j) + tol)
            << "form " << form << " trial " << trial << " c " << c[0] << " " << c[1] << " x "
            << v[1] << " box0 [" << l[1] << ", " << u[1] << "] w [" << wl << ", " << wu << "]"
            << " variable " << j << " value " << x
            << " box [" << lo(j) << ", " << up(j) << "]";
      }
  }
  // Without this a routine that never moves a bound would pass the test.
  EXPECT_GT(moved, 1000);
  cvxfree();
}

// The function is x (S log x + beta) over [l, u]. With S = 0 and beta = -2 on [1, open) it falls
// from -2 without limit, giving the range from -1e51 to -2.
TEST(GroupBtt, RangeOfXLogX) {
  struct C { double S, beta, l, u, lo, hi; };
  for (const C& c : std::vector<C>{{1, 0, 0, 1, -kE, 0},
                                   {1, 0, 2, kI, 2 * std::log(2.0), kI},
                                   {-1, 0, 1, kI, -kI, 0},
                                   {0, -2, 1, kI, -kI, -2},
                                   {0, 0, 1, kI, 0, 0}}) {
    double lo, hi;
    xlogrange(c.S, c.beta, c.l, c.u, lo, hi);
    EXPECT_NEAR(lo, c.lo, 1e-12 * (1 + std::fabs(c.lo))) << c.S << " " << c.beta;
    EXPECT_NEAR(hi, c.hi, 1e-12 * (1 + std::fabs(c.hi))) << c.S << " " << c.beta;
  }
}

}  // namespace
}  // namespace tov
