// Worked numbers of the envelope builders: the appending rules, the vertex
// envelope, monotonicity, the product bounds, and the two-point envelopes
// and product envelopes against a direct numerical solution of their
// two-point problems, with their slopes against finite differences.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "relax/bilinear/envfixture.h"
#include "relax/bilinear/envinternal.h"
#include "relax/convex/cutbuffer.h"
#include "relax/convex/cvxstats.h"

namespace {

using tov::EnvRow;

// ---- appending ----

struct AddCase {
  const char* what;
  double cx, cy, cw, rhs, viol, violmin;
  bool appended;
  int entries;
  double scale;  // factor the stored row carries
};

TEST(EnvelopeAppend, ScalesChecksAndCountsRows) {
  const std::vector<AddCase> cases = {
      {"plain", 1, 2, -1, 3, 0.5, 0, true, 3, 1},
      {"weak violation scaled to 1e-5", 1, 2, -1, 3, 2e-6, 0, true, 3, 5},
      {"violation of exactly 1e-8", 1, 2, -1, 3, 1e-8, 0, false, 0, 1},
      {"not above the reference violation", 1, 2, -1, 3, 0.2, 0.3, false, 0, 1},
      {"tiny x coefficient leaves the row", 5e-13, 2, -1, 3, 0.5, 0, true, 2, 1},
      {"small but not tiny coefficient", 1, 1e-9, -1, 3, 0.5, 0, false, 0, 1},
      {"coefficients too far apart", 1e-7, 20, -1, 3, 0.5, 0, false, 0, 1},
      {"huge side", 1, 2, -1, 2e8, 0.5, 0, false, 0, 1},
      {"not a number", NAN, 2, -1, 3, 0.5, 0, false, 0, 1},
      {"both x and y tiny", 0, 0, -1, 3, 0.5, 0, false, 0, 1},
      {"w with coefficient 0 is still stored", 1, 2, 0, 3, 0.5, 0, true, 3, 1},
      // Above a negative reference violation: a violation of 0 or less is
      // not scaled (a negative factor would turn the row round).
      {"negative violation keeps its row as given", 1, 2, -1, 3, -0.5, -1, true, 3, 1},
      {"violation of 0 keeps its row as given", 1, 2, -1, 3, 0, -1, true, 3, 1},
  };
  envtest::Node node(3);
  for (int j = 1; j <= 3; ++j) node.set(j, 0, 2, 1);
  for (const AddCase& c : cases) {
    tov::ldenvmodule().violmin = c.violmin;
    tov::RowBatch rows;
    tov::cutbufclear(rows);
    const tov::CutRowBox box(node.lo, node.up);
    const long long cuts = tov::ldenvcutcount.cuts, cvx = tov::cvxcutcount.cuts;
    double cx = c.cx, cy = c.cy, rhs = c.rhs;
    const bool ok = tov::ldenvaddrow(rows, 1, 2, 3, cx, cy, c.cw, rhs, c.viol, 1e51);
    EXPECT_EQ(ok, c.appended) << c.what;
    EXPECT_EQ(rows.rows, c.appended ? 1 : 0) << c.what;
    EXPECT_EQ(tov::ldenvcutcount.cuts - cuts, c.appended ? 1 : 0) << c.what;
    EXPECT_EQ(tov::cvxcutcount.cuts, cvx) << c.what;  // counted as an envelope row only
    // A row missing against the table is reported above; nothing to read.
    if (!c.appended || rows.rows != 1) continue;
    EXPECT_EQ(rows.nonzeros, c.entries) << c.what;
    EXPECT_LT(rows.lower(1), -1e50) << c.what;
    for (int k = 1; k <= rows.nonzeros; ++k) {
      const double want = rows.col(k) == 1 ? c.cx : (rows.col(k) == 2 ? c.cy : c.cw);
      EXPECT_DOUBLE_EQ(rows.val(k), want * c.scale) << c.what;
    }
    // (A tiny x coefficient's worst case over x in [0, 2] is 0.)
    EXPECT_NEAR(rows.upper(1), c.rhs * c.scale, 1e-11) << c.what;
  }
  tov::ldenvmodule().violmin = 0;
}

// The scaling decision on its own: only a violation in (0, 1e-5) scales a
// row, up to a violation of 1e-5; at 0 or below the factor would be
// infinite or negative (a row turned round), so the row is kept as given.
TEST(EnvelopeAppend, ScaleFactorOfTheViolation) {
  const struct {
    double viol, scale;
  } cases[] = {{0.5, 1},      {1e-5, 1}, {2e-6, 5},  {1e-7, 100}, {1e-300, 1e295},
               {0, 1},        {-0.0, 1}, {-1e-7, 1}, {-0.5, 1}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(tov::ldenvrowscale(c.viol), c.scale) << c.viol;
}

// ---- the vertex envelope ----

TEST(EnvelopeVertex, TriangleOfThePointAndItsPlane) {
  // x*y over [0, 1]^2 at (0.5, 0.5): both diagonals tie, so the first split
  // is used and lx + ly = 1 takes the triangle (xl,yu), (xu,yl), (xu,yu).
  EnvRow R = tov::ldenvvertex(0.5, 0, 1, 0.5, 0, 1, 0, 0, 0, 0, 1);
  EXPECT_EQ(R.status, -1);
  R = tov::ldenvvertex(0.5, 0, 1, 0.5, 0, 1, -0.1, 0, 0, 0, 1);
  ASSERT_EQ(R.status, 1);
  EXPECT_DOUBLE_EQ(R.cx, 1);
  EXPECT_DOUBLE_EQ(R.cy, 1);
  EXPECT_DOUBLE_EQ(R.rhs, 1);
  EXPECT_NEAR(R.viol, 0.1, 1e-15);
  // The other diagonal: F = -x*y over [0, 1]^2 at (0.75, 0.25), the
  // triangle (xl,yl), (xu,yl), (xu,yu): the plane through (0,0,0), (1,0,0),
  // (1,1,-1) is -y, so V = -0.25.
  R = tov::ldenvvertex(0.75, 0, 1, 0.25, 0, 1, -1, 0, 0, 0, -1);
  ASSERT_EQ(R.status, 1);
  EXPECT_DOUBLE_EQ(R.E, -0.25);
  EXPECT_DOUBLE_EQ(R.cx, 0);
  EXPECT_DOUBLE_EQ(R.cy, -1);
  EXPECT_DOUBLE_EQ(R.rhs, 0);
}

// ---- monotonicity and the product bounds ----

TEST(EnvelopeFactors, MonotonicityOfTerms) {
  struct Case {
    int code;
    double p, lo, up;
    int mono;
  };
  const std::vector<Case> cases = {
      {2, 0.5, -1, 1, -1},       {2, 2, -1, 1, 1},         {2, 1e-11, -1, 1, -2},
      {1, 2, -1e-9, 3, 1},       {1, 2, -3, 1e-9, -1},     {1, 2, -1, 2, 0},
      {1, -2, 1, 2, -1},         {1, -2, -2, -1, 1},       {1, -2, -1, 2, 0},
      {1, 0.5, 0, 2, 1},         {1, -0.5, 1, 2, -1},      {1, 1 + 5e-9, -1, 2, 1},
      {1, 3, -1, 2, 1},          {1, -1, 1, 2, -1},        {3, 2, 0.5, 3, 0},
      {3, 2, 1, 3, 1},           {3, 0.5, 1, 3, 1},        {1, 5e-9, -1, 2, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tov::ldenvmono(c.code, c.p, c.lo, c.up), c.mono)
        << "code " << c.code << " p " << c.p << " on [" << c.lo << ", " << c.up << "]";
}

// The worst |f(v) - c| over a narrow box: at an end, or at the point
// inside where the term turns (0 for powers, 1 for powers of the
// logarithm); a pole inside gives HUGE_VAL.
TEST(EnvelopeFactors, DeviationOverABoxTakesTheTurningPoint) {
  struct Case {
    const char* what;
    int code;
    double p, lo, up, c, want;
  };
  const double l = std::log(1 + 5e-9);
  const std::vector<Case> cases = {
      {"square centred on 0, from an end", 1, 2, -5e-9, 5e-9, 2.5e-17, 2.5e-17},
      {"square across 0, from the far end", 1, 2, -2e-9, 8e-9, 6.4e-17, 6.4e-17},
      {"square across 0, from inside", 1, 2, -2e-9, 8e-9, 1e-18, 6.3e-17},
      {"fourth power centred on 0", 1, 4, -5e-9, 5e-9, 6.25e-34, 6.25e-34},
      {"square of the log centred on 1", 3, 2, 1 - 5e-9, 1 + 5e-9, l * l, l * l},
      {"square touching 0", 1, 2, 0, 1e-8, 1e-16, 1e-16},
      {"square beside 0", 1, 2, 1e-8, 2e-8, 1e-16, 3e-16},
      {"cube across 0, monotone", 1, 3, -5e-9, 5e-9, 0, 1.25e-25},
      {"reciprocal across its pole", 1, -1, -3e-9, 7e-9, 1 / 7e-9, HUGE_VAL},
      {"inverse square across its pole", 1, -2, -5e-9, 5e-9, 4e16, HUGE_VAL},
      {"reciprocal of the log across its pole", 3, -1, 1 - 5e-9, 1 + 5e-9, 2e8, HUGE_VAL},
      {"exponential: no turn", 2, 2, -5e-9, 5e-9, 1, std::pow(2.0, 5e-9) - 1},
  };
  for (const Case& c : cases) {
    const double d = tov::envdetail::termdeviation(c.code, c.p, c.lo, c.up, c.c);
    if (c.want == HUGE_VAL)
      EXPECT_EQ(d, HUGE_VAL) << c.what;
    else
      EXPECT_NEAR(d, c.want, 1e-6 * c.want) << c.what;
  }
}

TEST(EnvelopeFactors, EstimatorsAndProductBounds) {
  double v = 0;
  // Under a concave term its secant, over a convex one its secant, a linear
  // term is its own estimator.
  ASSERT_TRUE(tov::ldenvfacest(1, 0, 4, 0.5, 1, 0, 2, 0, 2, 2, 0, 1e51, v));
  EXPECT_DOUBLE_EQ(v, 0.5);
  ASSERT_TRUE(tov::ldenvfacest(1, 0, 2, 2, 1, 0, 4, 0, 4, 1, 1, 1e51, v));
  EXPECT_DOUBLE_EQ(v, 2);
  ASSERT_TRUE(tov::ldenvfacest(1, 0, 2, 1, 1, 0, 2, 0, 2, 0, 1, 1e51, v));
  EXPECT_DOUBLE_EQ(v, 1);
  // u = x^2 on [-1, 2] (range [0, 4]) and v = y on [1, 3] at (1, 2), w* = 0:
  // max(0*2 + 1*1 - 0, 4*2 + 3*1 - 12) - 0 = 1 on the lower side.
  tov::EnvTerm u{1, 2, 1, -1, 2, 1, 1, 4, 0, 1};
  tov::EnvTerm y{1, 1, 2, 1, 3, 2, 1, 3, 1, 0};
  EXPECT_DOUBLE_EQ(tov::ldenvmcviol(u, y, 0, 0, 1e51), 1);
  // Upper side at w* = 10 with the over-estimators (the secant of x^2, 3,
  // and y itself, 2): C1 = 3*3 + 0*2 - 0 = 9, C2 = 4*2 + 1*3 - 4 = 7, so
  // the violation is 10 - 7.
  EXPECT_DOUBLE_EQ(tov::ldenvmcviol(u, y, 1, 10, 1e51), 3);
  u.cls = -2;
  EXPECT_EQ(tov::ldenvmcviol(u, y, 0, -100, 1e51), 0);
}

// ---- two-point envelopes against their problems ----

// The optimum of the two-point problem by a dense scan refined by golden
// sections (the objective is convex on the lower side and concave on the
// upper side for the shapes the builders take).
double twopoint2(const std::function<double(double)>& g1, const std::function<double(double)>& g2,
                 double lam, double xs, double xl, double xu, bool upper) {
  const double m = 1 - lam;
  const double a = std::fmax(xl, (xs - m * xu) / lam), b = std::fmin(xu, (xs - m * xl) / lam);
  auto obj = [&](double x1) {
    const double x2 = std::fmin(std::fmax((xs - lam * x1) / m, xl), xu);
    const double v = lam * g1(x1) + m * g2(x2);
    return upper ? -v : v;
  };
  double best = HUGE_VAL, at = a;
  const int n = 20001;
  for (int i = 0; i < n; ++i) {
    const double x = a + (b - a) * i / (n - 1);
    const double v = obj(x);
    if (v < best) {
      best = v;
      at = x;
    }
  }
  const double h = (b - a) / (n - 1), gr = (std::sqrt(5.0) - 1) / 2;
  double lo = std::fmax(a, at - h), hi = std::fmin(b, at + h);
  for (int k = 0; k < 200; ++k) {
    const double c = hi - gr * (hi - lo), d = lo + gr * (hi - lo);
    if (obj(c) < obj(d))
      hi = d;
    else
      lo = c;
  }
  best = std::fmin(best, obj(0.5 * (lo + hi)));
  return upper ? -best : best;
}

double twopoint(const std::function<double(double)>& g, double tl, double tu, double lam,
                double xs, double xl, double xu, bool upper) {
  return twopoint2([&](double x) { return tl * g(x); }, [&](double x) { return tu * g(x); },
                   lam, xs, xl, xu, upper);
}

// A builder evaluated at (x, y) with a point far on the violated side, so
// that it always returns its row.
using Builder = std::function<EnvRow(double x, double y)>;

// Checks the slopes of a builder's row against central differences of its
// value; side 0 lower (cx = dE/dx), 1 upper (cx = -dE/dx).
void slopes(const Builder& b, double x, double y, int side, const std::string& what) {
  const EnvRow R = b(x, y);
  ASSERT_EQ(R.status, 1) << what;
  const double h = 1e-6, s = side == 0 ? 1 : -1;
  const double dx = (b(x + h, y).E - b(x - h, y).E) / (2 * h);
  const double dy = (b(x, y + h).E - b(x, y - h).E) / (2 * h);
  EXPECT_NEAR(R.cx, s * dx, 1e-5 * (1 + std::fabs(dx))) << what;
  EXPECT_NEAR(R.cy, s * dy, 1e-5 * (1 + std::fabs(dy))) << what;
  // The row passes through the envelope value at the point.
  const double act = R.cx * x + R.cy * y + (side == 0 ? -R.E : R.E);
  EXPECT_NEAR(act, R.rhs, 1e-9 * (1 + std::fabs(R.rhs))) << what;
}

TEST(EnvelopeTwoPoint, ClosedFormsAtEqualEndValues) {
  // A constant factor: the envelope of t * f(x) is t * f(x) itself.
  EnvRow R = tov::ldenvexplin(0.7, 0, 2, 3, 1.5, 1, 2, 2, 2, -100);
  ASSERT_EQ(R.status, 1);
  EXPECT_NEAR(R.E, std::pow(3, 0.7) * 2, 1e-12);
  R = tov::ldenvpowlin(0.7, 0.1, 2, 0.5, 1.5, 1, 2, 2, 2, 100);
  ASSERT_EQ(R.status, 1);
  EXPECT_NEAR(R.E, 2 * std::sqrt(0.7), 1e-12);
  R = tov::ldenvloglin(1.7, 1, 3, 1.5, 1, 2, 2, 2, 100);
  ASSERT_EQ(R.status, 1);
  EXPECT_NEAR(R.E, 2 * std::log(1.7), 1e-12);
  R = tov::ldenvpowlow(0.7, 0.1, 2, 2, 1.5, 1, 2, 2, 2, -100);
  ASSERT_EQ(R.status, 1);
  EXPECT_NEAR(R.E, 2 * 0.49, 1e-12);
  // One-sided: tl = 5e-9 counts as 0; with a = 1 the a <= 1 rule holds.
  // The value gives away what the dropped end can add, 5e-9 * max 1^x.
  R = tov::ldenvexplin(0.5, 0, 1, 1, 1.5, 1, 2, 5e-9, 2, -100);
  ASSERT_EQ(R.status, 1);
  EXPECT_NEAR(R.E, 0.5 * 2 * 1 - 5e-9, 1e-15);
  // Near an end of the factor (weight below 1e-6) no row is made.
  EXPECT_EQ(tov::ldenvexplin(0.5, 0, 1, 2, 2 - 1e-7, 1, 2, 1, 2, -100).status, 0);
  // A violation of exactly 1e-8 is not enough; the value is still reported.
  R = tov::ldenvpowlin(0.7, 0.1, 2, 0.5, 1.5, 1, 2, 2, 2, 2 * std::sqrt(0.7) + 1e-8);
  EXPECT_EQ(R.status, -1);
  // No monotone direction: no case.
  R = tov::ldenvmonolin(1, 0, 2, 2, 0, 1, 1.5, 1, 2, 1, 2, 100);
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(R.viol, 0);
}

TEST(EnvelopeTwoPoint, ValuesSolveTheirProblemsAndRowsAreTheirTangents) {
  struct Case {
    const char* what;
    int side;
    std::function<double(double)> g;
    double xl, xu, yl, yu, tl, tu;
    std::function<EnvRow(double, double, double)> run;  // (x, y, w)
  };
  const double a = 2.5, p = 0.6, q = 2.5;
  const std::vector<Case> cases = {
      {"a^x times a rising factor", 0, [&](double x) { return std::pow(a, x); }, -1, 2, 1, 3,
       0.5, 4,
       [&](double x, double y, double w) {
         return tov::ldenvexplin(x, -1, 2, a, y, 1, 3, 0.5, 4, w);
       }},
      {"a^x times a falling factor", 0, [&](double x) { return std::pow(a, x); }, -1, 2, 1, 3,
       4, 0.5,
       [&](double x, double y, double w) {
         return tov::ldenvexplin(x, -1, 2, a, y, 1, 3, 4, 0.5, w);
       }},
      {"x^0.6 over", 1, [&](double x) { return std::pow(x, p); }, 0.5, 4, 0, 2, 1, 3,
       [&](double x, double y, double w) {
         return tov::ldenvpowlin(x, 0.5, 4, p, y, 0, 2, 1, 3, w);
       }},
      {"x^0.6 over, falling factor", 1, [&](double x) { return std::pow(x, p); }, 0.5, 4, 0, 2,
       3, 1,
       [&](double x, double y, double w) {
         return tov::ldenvpowlin(x, 0.5, 4, p, y, 0, 2, 3, 1, w);
       }},
      {"log x over", 1, [](double x) { return std::log(x); }, 1.5, 5, 0, 2, 1, 3,
       [](double x, double y, double w) { return tov::ldenvloglin(x, 1.5, 5, y, 0, 2, 1, 3, w); }},
      {"x^2.5 under", 0, [&](double x) { return std::pow(x, q); }, 0.5, 3, 0, 1, 2, 0.5,
       [&](double x, double y, double w) {
         return tov::ldenvpowlow(x, 0.5, 3, q, y, 0, 1, 2, 0.5, w);
       }},
  };
  for (const Case& c : cases) {
    for (const double sx : {0.2, 0.5, 0.8}) {
      for (const double sy : {0.3, 0.6}) {
        const double x = c.xl + sx * (c.xu - c.xl), y = c.yl + sy * (c.yu - c.yl);
        const double lam = (c.yu - y) / (c.yu - c.yl);
        const double want = twopoint(c.g, c.tl, c.tu, lam, x, c.xl, c.xu, c.side == 1);
        const double far = c.side == 0 ? -1e3 : 1e3;
        const EnvRow R = c.run(x, y, far);
        ASSERT_EQ(R.status, 1) << c.what << " at " << x << ", " << y;
        EXPECT_NEAR(R.E, want, 1e-7 * (1 + std::fabs(want))) << c.what << " at " << x << ", " << y;
        slopes([&](double u, double v) { return c.run(u, v, far); }, x, y, c.side,
               std::string(c.what));
      }
    }
  }
}

// ---- products of two terms ----

TEST(EnvelopeProducts, PowerTimesExponential) {
  // x^2 * 2^y over [0.5, 2] x [-1, 1]: the larger of the two-point values
  // in x (factor t = 2^y) and in y (factor s = x^2).
  const double xl = 0.5, xu = 2, yl = -1, yu = 1;
  for (const double x : {0.8, 1.2, 1.7}) {
    for (const double y : {-0.5, 0.2, 0.7}) {
      const double tl = std::pow(2, yl), tu = std::pow(2, yu), ts = std::pow(2, y);
      const double E1 = twopoint([](double u) { return u * u; }, tl, tu, (tu - ts) / (tu - tl),
                                 x, xl, xu, false);
      const double sl = xl * xl, su = xu * xu, ss = x * x;
      const double E2 = twopoint([](double v) { return std::pow(2, v); }, sl, su,
                                 (su - ss) / (su - sl), y, yl, yu, false);
      const auto run = [&](double u, double v) {
        return tov::ldenvpowexp(u, xl, xu, 2, 1, v, yl, yu, 2, 2, -1e3);
      };
      const EnvRow R = run(x, y);
      ASSERT_EQ(R.status, 1);
      EXPECT_NEAR(R.E, std::fmax(E1, E2), 1e-7) << x << ", " << y;
      slopes(run, x, y, 0, "x^2 * 2^y");
      // The same product with the terms in the other order.
      const EnvRow S = tov::ldenvpowexp(y, yl, yu, 2, 2, x, xl, xu, 2, 1, -1e3);
      ASSERT_EQ(S.status, 1);
      EXPECT_NEAR(S.E, R.E, 1e-12);
      EXPECT_NEAR(S.cx, R.cy, 1e-12);
      EXPECT_NEAR(S.cy, R.cx, 1e-12);
    }
  }
}

TEST(EnvelopeProducts, ExponentialOfAProduct) {
  // 2^(x*y) over [0.5, 2] x [1, 3] (oriented: yl*xu >= xl*yu): the value
  // is F at one of the McCormick under-estimators of x*y or, between them,
  // the two-point value min lam*F(yl x1) + (1-lam)*F(yu x2) with
  // lam*x1 + (1-lam)*x2 = x*; never above F(x*y*).
  const double a = 2, xl = 0.5, xu = 2, yl = 1, yu = 3;
  const auto F = [&](double z) { return std::pow(a, z); };
  const auto run = [&](double x, double y) {
    return tov::ldenvcompxy(x, xl, xu, y, yl, yu, a, 2, -1e3);
  };
  int twopointcases = 0;
  for (const double x : {0.7, 1.1, 1.5, 1.9}) {
    for (const double y : {1.3, 1.9, 2.6}) {
      const double lam = (yu - y) / (yu - yl);
      const double best = twopoint2([&](double u) { return F(yl * u); },
                                    [&](double u) { return F(yu * u); }, lam, x, xl, xu, false);
      const double mcl = F(yl * x + xl * y - xl * yl), mcu = F(yu * x + xu * y - xu * yu);
      const EnvRow R = run(x, y);
      ASSERT_EQ(R.status, 1);
      const double tol = 1e-9 * R.E;
      const bool corner = std::fabs(R.E - mcl) < tol || std::fabs(R.E - mcu) < tol;
      if (!corner) {
        EXPECT_NEAR(R.E, best, tol) << x << ", " << y;
        ++twopointcases;
      }
      EXPECT_LE(R.E, F(x * y) * (1 + 1e-12)) << x << ", " << y;
      slopes(run, x, y, 0, "2^(x*y)");
    }
  }
  EXPECT_GT(twopointcases, 0);
  // Corner cases.
  EnvRow R = tov::ldenvcompxy(1, 1, 2, 1, 1, 2, a, 2, -1e3);
  ASSERT_EQ(R.status, 1);
  EXPECT_DOUBLE_EQ(R.E, 2);  // F(xl*yl) at the corner
  EXPECT_EQ(tov::ldenvcompxy(1, 0.5, 2, 0.5, 0, 2, a, 2, -1e3).status, 0);  // yl = 0
  // z^2 over [0, 2] x [0, 3] at y = 1.5: x = 0.8 lies in the zero region,
  // x = 1.5 on the upper McCormick corner F(3*1.5 + 2*1.5 - 6) = F(1.5).
  R = tov::ldenvcompxy(0.8, 0, 2, 1.5, 0, 3, 2, 1, -1);
  ASSERT_EQ(R.status, 1);
  EXPECT_DOUBLE_EQ(R.E, 0);
  EXPECT_DOUBLE_EQ(R.cx, 0);
  EXPECT_DOUBLE_EQ(R.cy, 0);
  R = tov::ldenvcompxy(1.5, 0, 2, 1.5, 0, 3, 2, 1, -1);
  ASSERT_EQ(R.status, 1);
  EXPECT_DOUBLE_EQ(R.E, 2.25);
}

TEST(EnvelopeProducts, LogTimesLogAndConcavePowers) {
  // log x * log y over [1.5, 4] x [2, 5] from above: the smaller of the
  // two-point values in x (factor log y) and in y (factor log x).
  const double xl = 1.5, xu = 4, yl = 2, yu = 5;
  for (const double x : {1.8, 2.5, 3.6}) {
    for (const double y : {2.3, 4.1}) {
      const double Ll = std::log(yl), Lu = std::log(yu), Ls = std::log(y);
      const double V1 = twopoint([](double u) { return std::log(u); }, Ll, Lu,
                                 (Lu - Ls) / (Lu - Ll), x, xl, xu, true);
      const double Kl = std::log(xl), Ku = std::log(xu), Ks = std::log(x);
      const double V2 = twopoint([](double u) { return std::log(u); }, Kl, Ku,
                                 (Ku - Ks) / (Ku - Kl), y, yl, yu, true);
      const auto run = [&](double u, double v) {
        return tov::ldenvloglog(u, xl, xu, 1, v, yl, yu, 1, 1e3);
      };
      const EnvRow R = run(x, y);
      ASSERT_EQ(R.status, 1);
      EXPECT_NEAR(R.E, std::fmin(V1, V2), 1e-7) << x << ", " << y;
      EXPECT_GE(R.E, std::log(x) * std::log(y) - 1e-12);
      slopes(run, x, y, 1, "log x * log y");
    }
  }
  // x^0.6 * y^0.7 over [0.5, 3] x [1, 4] from above.
  const auto pp = [](double u, double v) {
    return tov::ldenvpowpow(u, 0.5, 3, 0.6, v, 1, 4, 0.7, 1e3);
  };
  for (const double x : {0.9, 2.2}) {
    const double y = 2.5;
    const double tl = 1, tu = std::pow(4, 0.7), ts = std::pow(y, 0.7);
    const double V1 = twopoint([](double u) { return std::pow(u, 0.6); }, tl, tu,
                               (tu - ts) / (tu - tl), x, 0.5, 3, true);
    const double sl = std::pow(0.5, 0.6), su = std::pow(3, 0.6), ss = std::pow(x, 0.6);
    const double V2 = twopoint([](double v) { return std::pow(v, 0.7); }, sl, su,
                               (su - ss) / (su - sl), y, 1, 4, true);
    const EnvRow R = pp(x, y);
    ASSERT_EQ(R.status, 1);
    EXPECT_NEAR(R.E, std::fmin(V1, V2), 1e-7) << x;
    slopes(pp, x, y, 1, "x^0.6 * y^0.7");
  }
}

}  // namespace
