#include <cmath>

#include "reducefixture.h"
#include "reduction/boxtest.h"
#include "reduction/termtighten.h"

namespace tov {
namespace {

using reducetest::ints;
using reducetest::reals;
using TermTighten = reducetest::ReduceTest;

constexpr double kBig = 1e51;

// One term step on the box of variables x = 1, y = 2, w = 3 (a pow or log
// term uses x and w; y is not touched).
struct Case {
  const char* what;
  std::vector<double> lo, up;    // before
  std::vector<double> elo, eup;  // after
  int success;
};

void check(const Case& c, const Arr<double>& lo, const Arr<double>& up, int success) {
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(lo(i), c.elo[i - 1], 1e-9 * std::fmax(1, std::fabs(c.elo[i - 1]))) << c.what << " lo " << i;
    EXPECT_NEAR(up(i), c.eup[i - 1], 1e-9 * std::fmax(1, std::fabs(c.eup[i - 1]))) << c.what << " up " << i;
  }
  EXPECT_EQ(success, c.success) << c.what;
}

TEST_F(TermTighten, BilinearAndSquare) {
  const std::vector<Case> cases = {
      {"y straddles 0: x not from w", {2, -1, -kBig}, {3, 4, kBig}, {2, -1, -3}, {3, 4, 12}, 1},
      {"w from x*y only", {1, 1, 0}, {2, 2, 10}, {1, 1, 1}, {2, 2, 4}, 1},
      {"x from w/y", {0, 2, 1}, {5, 4, 2}, {0.25, 2, 1}, {1, 4, 2}, 1},
      {"unbounded factor", {-kBig, 2, -kBig}, {kBig, 3, kBig}, {-kBig, 2, -kBig}, {kBig, 3, kBig}, 0},
      {"w crossed: untouched", {0, 0, 5}, {1, 1, 4}, {0, 0, 5}, {1, 1, 4}, 0},
  };
  for (const Case& c : cases) {
    Arr<double> lo = reals(c.lo), up = reals(c.up);
    int success = 0;
    tovbbttone(lo, up, ints({1}), ints({2}), ints({3}), 1, success);
    check(c, lo, up, success);
  }
  // Squares w = x*x (x is variable 1 twice).
  const std::vector<Case> squares = {
      {"image of [-3, 2]", {-3, 0, -kBig}, {2, 0, kBig}, {-3, 0, 0}, {2, 0, 9}, 1},
      {"positive branch", {1, 0, 4}, {3, 0, 100}, {2, 0, 4}, {3, 0, 9}, 1},
      {"gap not excluded", {-5, 0, 4}, {5, 0, 9}, {-3, 0, 4}, {3, 0, 9}, 1},
  };
  for (const Case& c : squares) {
    Arr<double> lo = reals(c.lo), up = reals(c.up);
    int success = 0;
    tovbbttone(lo, up, ints({1}), ints({1}), ints({3}), 1, success);
    check(c, lo, up, success);
  }
}

TEST_F(TermTighten, IntervalQuotient) {
  struct Q {
    double al, au, bl, bu, lo, hi;
  };
  const std::vector<Q> cases = {
      {1, 2, 0, 3, 1.0 / 3, kBig},
      {-1, 2, 0, 3, -kBig, kBig},
      {-4, -1, -2, 0, 0.5, kBig},
      {1, 2, 0, 0, -kBig, kBig},
      {2, 4, 1, 2, 1, 4},
      {0, 0, -3.3e-16, -3.3e-16, -kBig, kBig},  // a divisor that is 0 up to round-off
      {1, 2, 1e-12, 3, -kBig, kBig},
  };
  for (const Q& q : cases) {
    double lo, hi;
    ivaldiv(q.al, q.au, q.bl, q.bu, lo, hi);
    EXPECT_DOUBLE_EQ(lo, q.lo) << q.al << " " << q.bl;
    EXPECT_DOUBLE_EQ(hi, q.hi) << q.al << " " << q.bl;
  }
  double lo, hi;
  ivalmult(-kBig, 2, 3, 4, lo, hi);  // corner products stay at +-infinity
  EXPECT_EQ(lo, -kBig);
  EXPECT_EQ(hi, 8);
}

TEST_F(TermTighten, Logarithm) {
  const double e = std::exp(1.0);
  const std::vector<Case> cases = {
      {"both ways", {1, 0, -5}, {100, 0, 2}, {1, 0, 0}, {std::exp(2.0), 0, 2}, 1},
      {"exp guard at -30", {-3, 0, -30}, {10, 0, 1}, {0, 0, -30}, {e, 0, 1}, 1},
      {"exp guard at 25", {1, 0, 0}, {1e20, 0, 25}, {1, 0, 0}, {1e20, 0, 25}, 0},
      {"negative operand", {-5, 0, -kBig}, {-1, 0, kBig}, {0, 0, -kBig}, {-1, 0, kBig}, 1},
  };
  for (const Case& c : cases) {
    Arr<double> lo = reals(c.lo), up = reals(c.up);
    int success = 0;
    logbttone(lo, up, ints({1}), ints({3}), 1, success);
    check(c, lo, up, success);
  }
}

TEST_F(TermTighten, PowerWithConstantBase) {
  struct PowCase {
    double a;
    Case c;
  };
  const std::vector<PowCase> cases = {
      {2, {"forward", {0, 0, -10}, {3, 0, 10}, {0, 0, 1}, {3, 0, 8}, 1}},
      {2, {"inverse", {0, 0, 2}, {3, 0, 4}, {1, 0, 2}, {2, 0, 4}, 1}},
      {0.5, {"base below 1", {-1, 0, -kBig}, {2, 0, kBig}, {-1, 0, 0.25}, {2, 0, 2}, 1}},
      {1, {"base 1 within tolerance", {-3, 0, 1 - 1e-5}, {3, 0, 1 + 1e-5}, {-3, 0, 1}, {3, 0, 1}, 1}},
      {2, {"free operand", {-kBig, 0, -kBig}, {kBig, 0, kBig}, {-kBig, 0, 0}, {kBig, 0, kBig}, 1}},
      {2, {"no positive value", {0, 0, -3}, {1, 0, -1}, {1, 0, 1}, {1, 0, -1}, 1}},
      {-2, {"negative base", {0.2, 0, -kBig}, {3.4, 0, kBig}, {1, 0, -8}, {3, 0, 4}, 1}},
      {-0.5, {"negative base above -1", {1, 0, -kBig}, {4, 0, kBig}, {1, 0, -0.5}, {4, 0, 0.25}, 1}},
      {0, {"zero base", {-1, 0, -5}, {1, 0, 5}, {-1, 0, -5}, {1, 0, 5}, 0}},
      // An exponent box beyond the rounding window: no forward step (a^1e51
      // is no number) and nothing crossed; a free w bounds no exponent.
      {-2, {"negative base, free exponent", {-kBig, 0, -kBig}, {kBig, 0, kBig}, {-kBig, 0, -kBig}, {kBig, 0, kBig}, 0}},
      {-2, {"negative base, wide exponent", {0, 0, -kBig}, {40000, 0, kBig}, {0, 0, -kBig}, {40000, 0, kBig}, 0}},
      // A side of w at 1e30 or beyond is no bound: (-2)^400 and (-0.5)^-400
      // are about 2.6e120, so w >= 1 (or w <= -1, or |w| with w across 0)
      // keeps every exponent of the box.
      {-2, {"negative base, w >= 1", {0, 0, 1}, {401, 0, kBig}, {0, 0, 1}, {401, 0, kBig}, 0}},
      {-2, {"negative base, w in [1, 1e30]", {0, 0, 1}, {401, 0, 1e30}, {0, 0, 1}, {401, 0, 1e30}, 0}},
      {-2, {"negative base, w <= -1", {0, 0, -kBig}, {401, 0, -1}, {0, 0, -kBig}, {401, 0, -1}, 0}},
      {-2, {"negative base, w <= 1 across 0", {0, 0, -kBig}, {401, 0, 1}, {0, 0, -kBig}, {401, 0, 1}, 0}},
      {-0.5, {"negative base above -1, w >= 1", {-401, 0, 1}, {0, 0, kBig}, {-401, 0, 1}, {0, 0, kBig}, 0}},
      {-0.5, {"negative base above -1, w across 0", {-401, 0, -1e30}, {0, 0, 1}, {-401, 0, -1e30}, {0, 0, 1}, 0}},
      // An exponent bound a little off a whole number (less than the merge
      // tolerance) still gives the forward step over the whole exponents.
      {-2, {"negative base, exponent bound off by 1e-5", {2, 0, -kBig}, {3.00001, 0, kBig}, {2, 0, -8}, {3.00001, 0, 4}, 1}},
      // |w| <= 4 with a = -0.5 allows x = -2: the lower bound of x is -2.
      {-0.5, {"negative base, w across 0", {-5, 0, -0.5}, {5, 0, 4}, {-2, 0, -0.5}, {5, 0, 4}, 1}},
      {-1, {"base -1", {0, 0, -kBig}, {5, 0, kBig}, {0, 0, -1}, {5, 0, 1}, 1}},
  };
  for (const PowCase& p : cases) {
    Arr<double> lo = reals(p.c.lo), up = reals(p.c.up);
    int success = 0;
    powbttone(lo, up, reals({p.a}), ints({1}), ints({3}), 1, 1e-6, success);
    check(p.c, lo, up, success);
    EXPECT_EQ(tovinf(lo, up, 3) != 0, p.c.elo[2] > p.c.eup[2] || p.c.elo[0] > p.c.eup[0]) << p.c.what;
  }
  // e is recognised within 1e-6: e^x on [0, 1] gives w in [1, e].
  for (double a : {2.7182818, 2.7183}) {
    Arr<double> lo = reals({0, 0, -kBig}), up = reals({1, 0, kBig});
    int success = 0;
    powbttone(lo, up, reals({a}), ints({1}), ints({3}), 1, 1e-6, success);
    EXPECT_NEAR(up(3), a == 2.7183 ? 2.7183 : std::exp(1.0), 1e-9);
  }
}

}  // namespace
}  // namespace tov
