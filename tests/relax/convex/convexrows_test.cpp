// Row generators of the convex relaxation: worked numbers, and a randomized
// check that every generated row holds at every point of the true relation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "relax/convex/cutbuffer.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/envelope.h"
#include "relax/convex/linrows.h"
#include "relax/convex/outerapprox.h"
#include "relax/convex/sumrows.h"
#include "relax/convex/termvalues.h"

namespace tov {
namespace {

// Tests the code that writes linear rows for relations w = f(x), first against hand-computed
// numbers, then on random boxes. In the random tests a generator gets a box and usually a point
// off the relation, appends rows to a CutRowBuffer, and the rows are evaluated at points that
// satisfy the relation: a row may be loose, but it must not cut off a true point. Generators
// append, so the tests clear the buffer before each new case. Several loops count the rows made
// and demand a minimum, since refusals alone would pass. kInf marks a missing bound, yet is itself
// a finite double.
constexpr double kInf = 1e51;

// Every result is seeded with a value outside the classes (9 or 99), so a function that leaves its
// output unwritten fails. Integer tests have a tolerance: an exponent 5e-9 away from 3 still
// counts as odd, while one 2e-8 away from 2 counts as neither odd nor even.
TEST(TermValues, ParityAndCurvatureClasses) {
  struct P { double p; int parity; };
  for (const P& c : std::vector<P>{{3.000000005, 1}, {-4, -1}, {2.5, 0}, {2.00000002, 0}}) {
    int k = 9;
    oddeven(c.p, k);
    EXPECT_EQ(k, c.parity) << c.p;
  }
  // The expected class is 1 for convex, 2 for concave, 0 for linear, -1 for an odd power across 0
  // and -2 where no class fits. Code 3 is a power of the logarithm here: log(x)^2 on [1, 3] gets
  // -2 because its second derivative changes sign at e, and 1/log(x) on [1, 3] gets -2 because of
  // its pole at 1.
  struct C { int code; double p, l, u; int cls; };
  const std::vector<C> cases = {
      {1, 3, -2, 0, 2},  {1, 3, -1, 1, -1}, {1, 3, 0, 5, 1},    {1, -1, -1, 1, -2},
      {1, -1, -3, -1, 2}, {1, -1, 1, 2, 1},  {1, 2, -1, 1, 1},   {1, 0.5, 0, 4, 2},
      {1, 1.000000005, 0, 1, 0}, {3, 0.5, 1, 2, 2}, {3, -1, 2, 3, 1}, {3, -1, 1, 3, -2},
      {3, 2, 1, 3, -2},
      // A pole just inside the box is never concave.
      {1, -1, -1, 1e-9, -2}};
  for (const C& c : cases) {
    int cls = 99;
    expclass(c.code, c.p, c.l, c.u, cls);
    EXPECT_EQ(cls, c.cls) << c.code << " " << c.p << " [" << c.l << "," << c.u << "]";
  }
  int side = 9;
  // The logarithm changes sign at x = 1, which lies inside [0.5, 2] but above all of [0.2, 0.9];
  // that separates the expected 0 from the expected -1.
  curvside(3, 3, 0.5, 2, side);
  EXPECT_EQ(side, 0);
  curvside(3, 3, 0.2, 0.9, side);
  EXPECT_EQ(side, -1);
}

// The two flags are independent, and both are 0 for a product that is neither. For positive powers
// the concave test turns on the exponent sum: 0.5 + 0.5 = 1 passes and 0.6 + 0.6 = 1.2 does not.
// On [-3, -1] the factor 1/x is negative, so its product with 2^y is the negative of a convex
// function, hence concave.
TEST(TermValues, ProductTests) {
  struct C { int c1, c2; double p1, p2, l1, u1, l2, u2; int concave, convex; };
  const std::vector<C> cases = {
      {1, 1, 0.5, 0.5, 1, 2, 1, 2, 1, 0}, {1, 1, 0.6, 0.6, 1, 2, 1, 2, 0, 0},
      {1, 2, -1, 2, -3, -1, 0, 1, 1, 0},  {1, 1, -1, -1, 1, 2, 1, 2, 0, 1},
      {1, 1, 2, -1, 1, 2, 1, 2, 0, 1},    {1, 1, 0.5, -1, 1, 2, 1, 2, 0, 0},
      {2, 2, 2, 3, 0, 1, 0, 1, 0, 1}};
  for (const C& c : cases) {
    int f = 9, g = 9;
    curvclass(c.c1, c.c2, c.p1, c.p2, c.l1, c.u1, c.l2, c.u2, f);
    paircurv(c.c1, c.c2, c.p1, c.p2, c.l1, c.u1, c.l2, c.u2, g);
    EXPECT_EQ(f, c.concave) << c.p1 << " " << c.p2;
    EXPECT_EQ(g, c.convex) << c.p1 << " " << c.p2;
  }
  struct M { std::vector<double> p; int convex; };
  // A product of powers on a positive box is convex when all exponents are negative, or when
  // exactly one is positive and the sum is at least 1. So (2, -1) with sum 1 passes, (2, -2) with
  // sum 0 fails, and (2, 3) fails for its two positive exponents.
  for (const M& m : std::vector<M>{{{2, -1}, 1}, {{2, -2}, 0}, {{2, 3}, 0}, {{-1, -1}, 1}}) {
    // Operand arrays are 1-based with slot 0 unused. The size 3 passed below counts the two
    // operands and the result w, so the last slot holds only a filler.
    const int codes[4] = {0, 1, 1, 1};
    const double p[4] = {0, m.p[0], m.p[1], 0}, l[4] = {0, 1, 1, 1}, u[4] = {0, 2, 2, 2};
    int f = 9;
    monoconvex(3, codes, p, l, u, f);
    EXPECT_EQ(f, m.convex) << m.p[0] << " " << m.p[1];
  }
  const int codes[3] = {0, 1, 1};
  // The weights must sum to 1 within a tolerance tighter than 2e-8: an excess of that size already
  // turns the answer to 0.
  for (auto [a, b, want] : std::vector<std::tuple<double, double, int>>{
           {0.5, 0.5, 1}, {0.5, 0.50000002, 0}}) {
    const double p[3] = {0, a, b};
    int f = 9;
    convexweights(3, codes, p, f);
    EXPECT_EQ(f, want);
  }
}

TEST(LinRows, ViolationRuleAndWorkedRows) {
  // The rule rewrites its first argument. A violation that passes but is small is raised to
  // 1.1e-5, and rho returns the old value over the new one, here 2e-10 / 1.1e-5. Dividing a row by
  // rho scales its violation up to the raised amount.
  double e = 1e-10, rho;
  EXPECT_FALSE(violationrule(e, rho, violthreshold(1)));
  e = 2e-10;
  EXPECT_TRUE(violationrule(e, rho, violthreshold(1)));
  EXPECT_DOUBLE_EQ(e, 1.1e-5);
  EXPECT_NEAR(rho, 2e-10 / 1.1e-5, 1e-20);
  e = 1.5e-5;
  // The threshold depends on the argument of violthreshold: with 1 a violation of 2e-10 is enough,
  // with 0.5 even 1.5e-5 is too small.
  EXPECT_FALSE(violationrule(e, rho, violthreshold(0.5)));

  double rhs, cx, cw, viol = 0;
  int ok = 0;
  // The chord of x^2 over [0, 2] joins (0, 0) and (2, 4), so w <= 2x. The row comes multiplied by
  // the box width 2, as -4x + 2w <= 0, and the point (1, 3) violates it by 2.
  secantcut(1, 0, 2, 0, 4, 3, 1, 1.0, rhs, cx, cw, ok, viol);
  ASSERT_EQ(ok, 1);
  EXPECT_DOUBLE_EQ(cx, -4);
  EXPECT_DOUBLE_EQ(cw, 2);
  // The side is 0, loosened by the chord's round-off bound only.
  EXPECT_GE(rhs, 0);
  EXPECT_LE(rhs, 1e-12);

  ok = 0;
  // The tangent of x^2 at 3 is w >= 6x - 9, written 6x - w <= 9. The point (3, 5) gives 18 - 5 =
  // 13, a violation of 4.
  tangentcut(3, 5, 1, 2, 1, 1.0, rhs, cx, cw, ok, viol, kInf);
  ASSERT_EQ(ok, 1);
  EXPECT_DOUBLE_EQ(cx, 6);
  EXPECT_DOUBLE_EQ(cw, -1);
  EXPECT_DOUBLE_EQ(rhs, 9);

  // The odd start value shows that tangentcut leaves ok untouched when it makes no row. A caller
  // must therefore clear the flag before the call, or it may read the result of an earlier one.
  ok = 7;
  tangentcut(1e-11, 0, 3, 1, 1, 1.0, rhs, cx, cw, ok, viol, kInf);
  EXPECT_EQ(ok, 7);

  // x^3 on [-1, 2]: the tangent through (-1, -1) touches at 0.5.
  ok = 0;
  // A tangent at t passes through (-1, -1) when 2t^3 + 3t^2 = 1, which t = 0.5 solves. The slope
  // is 3 * 0.25 = 0.75 and the side is -0.75 + 1 = 0.25. The point 0.2 lies left of the touching
  // point, so it gets this line and not its own tangent, which would cut off the curve near -1.
  oddpowcut(0.2, 3, -1, 2, 1, -10, kInf, 1.0, rhs, cx, cw, ok, viol);
  ASSERT_EQ(ok, 1);
  EXPECT_NEAR(cx, 0.75, 1e-7);
  EXPECT_NEAR(rhs, 0.25, 1e-7);
  // The point 1 lies right of the touching point 0.5, so the ordinary tangent with slope 3 is
  // already valid on the whole box.
  oddpowcut(1, 3, -1, 2, 1, -10, kInf, 1.0, rhs, cx, cw, ok, viol);
  ASSERT_EQ(ok, 1);
  EXPECT_NEAR(cx, 3, 1e-12);
  // The flag still holds 1 from the call before, so the expected 0 shows that oddpowcut writes it
  // even when a very large bound makes it refuse, unlike tangentcut.
  oddpowcut(0, 3, -2e10, 2, 1, -10, kInf, 1.0, rhs, cx, cw, ok, viol);
  EXPECT_EQ(ok, 0);
}

// Rows of a buffer as (coefficient map over columns, upper, lower).
struct Row {
  std::vector<std::pair<int, double>> e;
  double lo, up;
};
std::vector<Row> rowsof(const CutRowBuffer& b) {
  std::vector<Row> out;
  for (int r = 1; r <= b.rows; ++r) {
    // The aggregate is filled in member order: entries, then lo, then up. Reordering the members
    // of Row would silently swap the two sides here.
    Row row{{}, b.lower(r), b.upper(r)};
    for (int k = b.start(r); k < b.start(r + 1); ++k) row.e.push_back({b.col(k), b.val(k)});
    out.push_back(row);
  }
  return out;
}

TEST(OuterApprox, WorkedRows) {
  CutRowBuffer b;
  // x^2 on [-1, 3], under-estimators only: four tangents at -1 ... 3.
  cutbufclear(b);
  univariateoa(b, 1, 2, 1, 2, 1, 0, -1, 3, 4, kInf);
  ASSERT_EQ(b.rows, 4);
  EXPECT_DOUBLE_EQ(b.val(1), -2);
  // Each row has two entries, x before w, so entry 7 is the x coefficient of the fourth row: the
  // slope 2 * 3 at the upper end of the box.
  EXPECT_DOUBLE_EQ(b.val(7), 6);
  // w = 2x: one equality.
  cutbufclear(b);
  // A linear relation becomes one row with both sides 0, even though only under-estimators were
  // asked for with side 0.
  univariateoa(b, 1, 2, 1, 1, 2, 0, -1, 3, 4, kInf);
  ASSERT_EQ(b.rows, 1);
  EXPECT_EQ(b.lower(1), 0);
  EXPECT_EQ(b.upper(1), 0);
  EXPECT_DOUBLE_EQ(b.val(1), 2);
  EXPECT_DOUBLE_EQ(b.val(2), -1);
  // w = -log x on [1, e] with over-estimators: x + (e - 1) w <= 1.
  cutbufclear(b);
  univariateoa(b, 1, 2, 3, 1, -1, 1, 1, std::exp(1.0), 4, kInf);
  ASSERT_EQ(b.rows, 1);
  EXPECT_NEAR(b.val(1), 1, 1e-12);
  EXPECT_NEAR(b.val(2), std::exp(1.0) - 1, 1e-12);
  EXPECT_NEAR(b.upper(1), 1, 1e-12);
  // x^3 on [-2, 1], both sides: the chord 9x - 3w <= 6 and four tangents.
  cutbufclear(b);
  // The chord through (-2, -8) and (1, 1) is 3x - 2, scaled by the width 3. It lies under the
  // curve because x^3 - 3x + 2 = (x - 1)^2 (x + 2) is not negative on the box, so this single row
  // serves the lower side and the other four bound w from above.
  univariateoa(b, 1, 2, 1, 3, 1, 2, -2, 1, 4, kInf);
  ASSERT_EQ(b.rows, 5);
  EXPECT_NEAR(b.val(1), 9, 1e-9);
  EXPECT_NEAR(b.val(2), -3, 1e-9);
  EXPECT_NEAR(b.upper(1), 6, 1e-9);
  // |x|: equality on a one-sided box, three rows across 0, no chord when symmetric.
  struct A { double l, u; int side, rows; };
  // Side 2 asks for both estimators, side 1 for the upper one only. Across 0 the three rows are w
  // >= x, w >= -x and the chord between the ends. On [-2, 2] that chord would be w <= 2, a plain
  // bound on w, so no row is made.
  for (const A& a : std::vector<A>{{0, 5, 2, 1}, {-5, -1, 2, 1}, {-1, 3, 2, 3}, {-2, 2, 1, 0}}) {
    cutbufclear(b);
    absoa(b, 1, 2, a.side, a.l, a.u, kInf);
    EXPECT_EQ(b.rows, a.rows) << a.l << " " << a.u;
  }
  // McCormick rows of W = A*B on [0, 2] x [1, 3].
  Arr<double> xl(3), xu(3);
  xl(1) = 0; xu(1) = 2; xl(2) = 1; xu(2) = 3; xl(3) = -kInf; xu(3) = kInf;
  cutbufclear(b);
  bilinearoa(b, 1, 2, 3, xl, xu);
  const std::vector<Row> rows = rowsof(b);
  ASSERT_EQ(rows.size(), 4u);
  // This is the under-estimator from both upper bounds: W >= 3A + 2B - 6, because (2 - A)(3 - B)
  // >= 0.
  EXPECT_DOUBLE_EQ(rows[1].up, 6);
  // This is the over-estimator from the upper bound of A and the lower bound of B: W <= A + 2B -
  // 2, because (2 - A)(B - 1) >= 0.
  EXPECT_DOUBLE_EQ(rows[3].up, -2);
  // Zero bounds on both factors keep their rows: W >= 0 on [0, 1] x [0, 1],
  // and on [0, 0] x [0, 0] the rows leave W no value but 0.
  xl(2) = 0;
  xu(1) = xu(2) = 1;
  cutbufclear(b);
  bilinearoa(b, 1, 2, 3, xl, xu);
  const std::vector<Row> unit = rowsof(b);
  ASSERT_EQ(unit.size(), 4u);
  // The zero coefficients of both factors are stored, not dropped, so W stays the third entry of
  // the row. The check below relies on that position when it reads e[2].
  EXPECT_EQ(unit[0].e, (std::vector<std::pair<int, double>>{{1, 0}, {2, 0}, {3, -1}}));
  EXPECT_EQ(unit[0].up, 0);
  xu(1) = xu(2) = 0;
  cutbufclear(b);
  bilinearoa(b, 1, 2, 3, xl, xu);
  const std::vector<Row> fixed = rowsof(b);
  ASSERT_EQ(fixed.size(), 4u);
  // With both factors fixed at 0, some row must exclude a W slightly below 0 and some row one
  // slightly above. Losing the rows with zero bounds would leave W free on one side.
  for (double w : {-1e-3, 1e-3}) {
    bool cut = false;
    for (const Row& r : fixed) cut = cut || r.e[2].second * w > r.up;
    EXPECT_TRUE(cut) << w;
  }
  // A ratio L = W/S (W = L*S stored with W the smallest index): two more rows.
  Arr<double> rl(3), ru(3);
  rl(1) = 2; ru(1) = 4;  // W
  rl(2) = 1; ru(2) = 2;  // S
  rl(3) = 0.5; ru(3) = 4;  // L
  cutbufclear(b);
  bilinearoa(b, 3, 2, 1, rl, ru);
  const std::vector<Row> rr = rowsof(b);
  ASSERT_EQ(rr.size(), 6u);
  EXPECT_DOUBLE_EQ(rr[4].up, 1);
  EXPECT_DOUBLE_EQ(rr[5].up, 4);
}

TEST(Envelopes, WorkedRows) {
  CutRowBuffer b;
  cutbufclear(b);
  // The arguments run point, box, exponent, code, multiplier, w, side. Side 2 lets the point
  // choose: w = 0 lies under 1^2, so the result is the tangent at 1, 2x - w <= 1.
  ASSERT_TRUE(univarenv(1, -1, 3, 2, 1, 1, 0, 2, kInf, 1, 2, b));
  EXPECT_DOUBLE_EQ(b.val(1), 2);
  EXPECT_DOUBLE_EQ(b.upper(1), 1);
  cutbufclear(b);
  // Now w = 6 lies above the curve, so the chord from (-1, 1) to (3, 9) is made, w <= 2x + 3. Only
  // ratios are compared, because a row may carry any positive factor.
  ASSERT_TRUE(univarenv(1, -1, 3, 2, 1, 1, 6, 2, kInf, 1, 2, b));
  EXPECT_DOUBLE_EQ(b.val(1) / b.val(2), -2);
  EXPECT_NEAR(b.upper(1) / b.val(2), 3, 1e-12);  // a chord, loosened by its round-off bound
  cutbufclear(b);
  // The chord of |x| from (-2, 2) to (3, 3) is w <= 0.2x + 2.4, and multiplied by the width 5 it
  // reads -x + 5w <= 12.
  ASSERT_TRUE(absenv(0, -2, 3, 2.5, 1, kInf, 1, 2, b));
  EXPECT_DOUBLE_EQ(b.val(1), -1);
  EXPECT_DOUBLE_EQ(b.val(2), 5);
  EXPECT_DOUBLE_EQ(b.upper(1), 12);
  // One-sided box below 0: the over-estimator is w <= -x whatever the point.
  cutbufclear(b);
  ASSERT_TRUE(absenv(0.5, -4, -1, 5, 1, kInf, 1, 2, b));
  EXPECT_DOUBLE_EQ(b.val(1), 1);
  EXPECT_DOUBLE_EQ(b.val(2), 1);
}

TEST(Envelopes, AffineProductsAndQuotients) {
  // One affine relation with a point (ub, wb) off it. Type 1 is the product (c0 u + c1)(c2 u + c3)
  // and type 2 the quotient of the same two factors; side is 0 for under, 1 for over and 2 for
  // either.
  struct Case {
    const char* what;
    double c[4];
    int type;
    double l, u, ub, wb;
    int side;
    bool made;
    double cu, cw, rhs;  // expected row cu*u + cw*w <= rhs
  };
  // The tangent 2u - w <= 1 is violated by only 5e-6 in the case that uses this. The violation is
  // raised to 1.1e-5 by dividing the row by rho, about 0.4545, which gives 4.4u - 2.2w <= 2.2.
  const double rho = 5e-6 / 1.1e-5;
  // Chords carry the box width as a factor: for 1/u on [1, 4] the line w <= 1.25 - 0.25u becomes
  // 0.75u + 3w <= 3.75. The quotient (2u + 4)/(u + 2) is 2 everywhere, so its rows are plain
  // bounds on w, made only when w misses 2.
  const std::vector<Case> cases = {
      {"(u+1)(u-1) tangent at 2", {1, 1, 1, -1}, 1, -3, 3, 2, 0, 0, true, 4, -1, 5},
      {"(u+1)(u-1) convex: no upper row", {1, 1, 1, -1}, 1, -3, 3, 2, 9, 1, false, 0, 0, 0},
      {"-(u)(u) concave: tangent from above", {-1, 0, 1, 0}, 1, -3, 3, 1, 0, 1, true, 2, 1, 1},
      {"small violation raised", {1, 0, 1, 0}, 1, -3, 3, 1, 1 - 5e-6, 0, true, 2 / rho, -1 / rho,
       1 / rho},
      {"1/u tangent", {0, 1, 1, 0}, 2, 1, 4, 2, 0, 0, true, -0.25, -1, -1},
      {"1/u chord", {0, 1, 1, 0}, 2, 1, 4, 2, 1, 1, true, 0.75, 3, 3.75},
      {"1/u pole inside", {0, 1, 1, 0}, 2, -1, 1, 0.5, 0, 2, false, 0, 0, 0},
      {"1/u on the negative branch is concave", {0, 1, 1, 0}, 2, -4, -1, -2, 0, 1, true, 0.25,
       1, -1},
      {"constant quotient from above", {2, 4, 1, 2}, 2, 0, 3, 1, 5, 2, true, 0, 1, 2},
      {"constant quotient from below", {2, 4, 1, 2}, 2, 0, 3, 1, 1, 2, true, 0, -1, -2},
      {"constant quotient met", {2, 4, 1, 2}, 2, 0, 3, 1, 2, 2, false, 0, 0, 0},
  };
  CutRowBuffer b;
  for (const Case& k : cases) {
    cutbufclear(b);
    const bool made = affineenv(k.ub, k.l, k.u, k.c, k.type, k.wb, k.side, kInf, 1, 2, b);
    ASSERT_EQ(made, k.made) << k.what;
    if (!made) continue;
    ASSERT_EQ(b.rows, 1) << k.what;
    double cu = 0, cw = 0;
    // The conditional picks which variable is assigned. A column that the row lacks keeps its 0,
    // which is what the constant quotient cases expect for u.
    for (int q = b.start(1); q < b.start(2); ++q) (b.col(q) == 1 ? cu : cw) = b.val(q);
    EXPECT_NEAR(cu, k.cu, 1e-9 * std::fabs(k.cu) + 1e-12) << k.what;
    EXPECT_NEAR(cw, k.cw, 1e-9 * std::fabs(k.cw) + 1e-12) << k.what;
    EXPECT_NEAR(b.upper(1), k.rhs, 1e-9 * std::fabs(k.rhs) + 1e-12) << k.what;
  }
}

// ---- Randomized validity: every row holds at points of the true relation.

struct Relation {
  const char* name;
  std::function<double(double)> f;
  std::function<void(CutRowBuffer&, double, double, int, double, double)> oa;  // l, u, side, xbar, wbar
  std::function<void(CutRowBuffer&, double, double, int, double, double)> env;
  double lmin, umax;  // domain
};

// Checks every row of b at points (x, f(x)) of the box: its ends, 0 when
// inside, the point at (where the rows were made, when given), and random
// points, half of them spread evenly in magnitude on a box of one sign.
void checkrows(const CutRowBuffer& b, const Relation& R, double l, double u, std::mt19937& g,
               const char* what, double at = std::nan("")) {
  std::uniform_real_distribution<double> t(0, 1);
  // The first three points are the lower end, the upper end and 0 moved into the box; the last is
  // the caller's point. Rows are tightest at such places, so random points alone could miss a
  // slightly wrong row.
  for (int k = 0; k < 61; ++k) {
    double x = k == 0 ? l : (k == 1 ? u : l + (u - l) * t(g));
    if (k == 2) x = std::min(std::max(0.0, l), u);
    if (k % 2 == 1 && k > 2 && (l > 0 || u < 0)) {
      const double a = std::fabs(l), c = std::fabs(u);
      // Draws evenly in the logarithm of |x|, with the sign of the box. On [1e-3, 10] a draw of
      // 0.5 gives 1e-3 * (1e4)^0.5 = 0.1, whereas an even draw over the width would rarely come
      // below 0.01, where poles and logarithms are steep.
      x = std::copysign(std::min(a, c) * std::pow(std::max(a, c) / std::min(a, c), t(g)), u);
    }
    if (k == 60) {
      if (std::isnan(at)) continue;
      x = at;
    }
    x = std::min(std::max(x, l), u);
    const double w = R.f(x);
    // Outside the domain of f the value is NaN or infinite and there is no true point to test, for
    // example a root of a negative sum.
    if (!std::isfinite(w)) continue;
    for (int r = 1; r <= b.rows; ++r) {
      double act = 0, scale = 1;
      for (int q = b.start(r); q < b.start(r + 1); ++q) {
        const double v = b.col(q) == 1 ? x : w;
        act += b.val(q) * v;
        // The tolerance is relative to the largest term, because big terms that cancel leave a
        // round-off error in proportion to their size and not to the row's side.
        scale = std::max(scale, std::fabs(b.val(q) * v));
      }
      scale = std::max(scale, std::fabs(b.upper(r)));
      ASSERT_LE(act, b.upper(r) + 1e-9 * scale)
          << what << " " << R.name << " box [" << l << "," << u << "] x=" << x << " row " << r;
      if (b.lower(r) > -1e50) {
        ASSERT_GE(act, b.lower(r) - 1e-9 * scale) << what << " " << R.name << " x=" << x;
      }
    }
  }
}

// w = c*x^p, w = c*a^x, w = c*log x and w = |x| with their outer
// approximation and envelope rows on columns x = 1, w = 2.
Relation monorel(const char* name, double p, double c, double lmin, double umax) {
  return {name, [=](double x) { return c * std::pow(x, p); },
          [=](CutRowBuffer& b, double l, double u, int s, double, double) {
            // Both calls append to the same buffer, so the rows from four sample points and from a
            // single one are checked together.
            univariateoa(b, 1, 2, 1, p, c, s, l, u, 4, kInf);
            univariateoa(b, 1, 2, 1, p, c, s, l, u, 1, kInf);
          },
          [=](CutRowBuffer& b, double l, double u, int s, double xb, double wb) {
            // univarenv takes the exponent before the function code, while univariateoa takes the
            // code first. Both are numbers that convert silently, so swapping them would compile
            // and test a different function.
            univarenv(xb, l, u, p, 1, c, wb, s, kInf, 1, 2, b);
          },
          lmin, umax};
}
// Builds w = c * a^x. With function code 2 the base travels in the argument that holds the
// exponent for code 1.
Relation powrel(const char* name, double a, double c, double lmin, double umax) {
  return {name, [=](double x) { return c * std::pow(a, x); },
          [=](CutRowBuffer& b, double l, double u, int s, double, double) {
            univariateoa(b, 1, 2, 2, a, c, s, l, u, 4, kInf);
          },
          [=](CutRowBuffer& b, double l, double u, int s, double xb, double wb) {
            univarenv(xb, l, u, a, 2, c, wb, s, kInf, 1, 2, b);
          },
          lmin, umax};
}
// Builds w = c * log x as function code 3 with exponent 1.
Relation logrel(const char* name, double c, double lmin, double umax) {
  return {name, [=](double x) { return c * std::log(x); },
          [=](CutRowBuffer& b, double l, double u, int s, double, double) {
            univariateoa(b, 1, 2, 3, 1, c, s, l, u, 4, kInf);
          },
          [=](CutRowBuffer& b, double l, double u, int s, double xb, double wb) {
            univarenv(xb, l, u, 1, 3, c, wb, s, kInf, 1, 2, b);
          },
          lmin, umax};
}
Relation absrel(double lmin, double umax) {
  return {"abs", [](double x) { return std::fabs(x); },
          [](CutRowBuffer& b, double l, double u, int s, double, double) {
            absoa(b, 1, 2, s, l, u, kInf);
          },
          [](CutRowBuffer& b, double l, double u, int s, double xb, double wb) {
            absenv(xb, l, u, wb, s, kInf, 1, 2, b);
          },
          lmin, umax};
}

// Each relation gets 300 random boxes inside its domain. On each box the outer approximation is
// checked once and the envelope at twelve points off the curve. The return value of the envelope
// call is not needed, since a refusal leaves the buffer empty and the check passes with no rows.
TEST(Validity, EveryRowHoldsOnTheRelation) {
  std::vector<Relation> rel;
  auto mono = [&](const char* name, double p, double c, double lmin, double umax) {
    rel.push_back(monorel(name, p, c, lmin, umax));
  };
  mono("x^2", 2, 1, -5, 5);
  mono("-3x^2", 2, -3, -5, 5);
  mono("x^3", 3, 1, -5, 5);
  mono("-x^3", 3, -1, -5, 5);
  mono("x^5", 5, 0.5, -3, 3);
  mono("x^4", 4, 1, -3, 3);
  mono("x^0.5", 0.5, 1, 0, 9);
  mono("-2x^0.5", 0.5, -2, 0, 9);
  mono("x^1.5", 1.5, 1, 0, 9);
  mono("x^-1 pos", -1, 1, 1e-3, 9);
  mono("x^-1 neg", -1, 1, -9, -1e-3);
  mono("x^-2 neg", -2, 1, -9, -1e-3);
  mono("-x^-1 pos", -1, -1, 1e-3, 9);
  mono("x^1 scaled", 1, 2.5, -5, 5);
  rel.push_back(powrel("e^x", std::exp(1.0), 1, -6, 6));
  rel.push_back(powrel("0.5^x", 0.5, 1, -6, 6));
  rel.push_back(powrel("-2^x", 2, -1, -6, 6));
  rel.push_back(logrel("log", 1, 1e-4, 50));
  rel.push_back(logrel("-log", -1, 1e-4, 50));
  rel.push_back(logrel("2log", 2, 1e-4, 50));
  rel.push_back(absrel(-5, 5));

  auto affine = [&](const char* name, double c1, double c2, double c3, double c4, int type,
                    double lmin, double umax) {
    // The closures below copy this array by value. That is necessary, because they run from the
    // list of relations long after this call has returned.
    const double c[4] = {c1, c2, c3, c4};
    rel.push_back({name,
                   [=](double x) {
                     return type == 1 ? (c1 * x + c2) * (c3 * x + c4)
                                      : (c1 * x + c2) / (c3 * x + c4);
                   },
                   [](CutRowBuffer&, double, double, int, double, double) {},
                   [=](CutRowBuffer& b, double l, double u, int s, double xb, double wb) {
                     affineenv(xb, l, u, c, type, wb, s, kInf, 1, 2, b);
                   },
                   lmin, umax});
  };
  affine("(2u+1)(3u-2)", 2, 1, 3, -2, 1, -5, 5);
  affine("(2u+1)(4-u)", 2, 1, -1, 4, 1, -5, 5);
  affine("(u+2)/(u-1)", 1, 2, 1, -1, 2, -5, 5);
  affine("(3-u)/(2u+1)", -1, 3, 2, 1, 2, -5, 5);
  affine("1/u", 0, 1, 1, 0, 2, -5, 5);
  affine("(2u+4)/(u+2)", 2, 4, 1, 2, 2, -5, 5);
  // The quotient is 1 + 1e-9/u: flat over most of the box, but still with a pole at 0. It must not
  // be treated as a constant when the box comes close to 0.
  affine("(u+1e-9)/u near constant", 1, 1e-9, 1, 0, 2, -5, 5);

  auto xprod = [&](const char* name, int form, double a, double s, double lmin, double umax) {
    rel.push_back({name,
                   [=](double x) {
                     // At 0 the product x log x takes its limit 0; evaluated directly it would be
                     // 0 times minus infinity, a NaN that the check would skip.
                     return s * x * (form == 3 ? (x > 0 ? std::log(x) : 0.0) : std::pow(a, x));
                   },
                   [](CutRowBuffer&, double, double, int, double, double) {},
                   [=](CutRowBuffer& b, double l, double u, int side, double xb, double wb) {
                     xprodenv(xb, l, u, form, a, s, wb, side, kInf, 1, 2, b);
                   },
                   lmin, umax});
  };
  xprod("x 2^x", 2, 2, 1, -6, 6);
  xprod("x 0.5^x", 2, 0.5, 1, -6, 6);  // concave above 2/log 2, convex below
  xprod("-3 x e^x", 2, std::exp(1.0), -3, -6, 6);
  xprod("x log x", 3, 0, 1, 0, 9);
  xprod("-2 x log x", 3, 0, -2, 0, 9);

  // w = (c1 x^p + c0)^q: a power of a sum of one term.
  auto sumpow = [&](const char* name, double c1, double c0, double p, double q, double lmin,
                    double umax) {
    // In this layout the group has one operand and w. The coefficients hold c1 and then the
    // constant term, and the powers hold the inner exponent p and then the outer exponent q.
    TermGroup G;
    G.kind = GroupSumPower;
    G.size = G.nvars = 2;
    G.indices.assign(2);
    G.indices(1) = 1;
    G.indices(2) = 2;
    G.coefficients.assign(2);
    G.coefficients(1) = c1;
    G.coefficients(2) = c0;
    G.powers.assign(2);
    G.powers(1) = p;
    G.powers(2) = q;
    rel.push_back({name, [=](double x) { return std::pow(c1 * std::pow(x, p) + c0, q); },
                   [](CutRowBuffer&, double, double, int, double, double) {},
                   [=](CutRowBuffer& b, double l, double u, int side, double xb, double wb) {
                     // The captured group is constant inside the closure, so each call works on
                     // its own copy to set the side.
                     TermGroup H = G;
                     H.cuttype = side;
                     Arr<double> xl(2), xu(2), x(2);
                     xl(1) = l;
                     xu(1) = u;
                     xl(2) = -kInf;
                     xu(2) = kInf;
                     x(1) = xb;
                     x(2) = wb;
                     sumgroupenv(H, xl, xu, x, kInf, b);
                   },
                   lmin, umax});
  };
  // These sums may reach or cross 0 inside the domain, where curvature breaks down. The second
  // derivative of (x^2 - 1)^2 is 12x^2 - 4, negative around 0: a tangent at 0 would claim w >= 1
  // and cut off the true point (1, 0). A row is acceptable only after the box itself has been
  // examined.
  sumpow("(x^2-1)^2", 1, -1, 2, 2, -2, 2);
  sumpow("(x^2-1)^3", 1, -1, 2, 3, -2, 2);
  sumpow("(1-x^2)^0.5", -1, 1, 2, 0.5, -1, 1);
  sumpow("(4-x^2)^1.5", -1, 4, 2, 1.5, -2, 2);
  sumpow("(x^2+1)^0.5", 1, 1, 2, 0.5, -5, 5);
  sumpow("(x^0.5+1)^2", 1, 1, 0.5, 2, 0, 9);
  sumpow("(2x^3+3)^2", 2, 3, 3, 2, -3, 3);
  sumpow("(x^3-1)^-1", 1, -1, 3, -1, -3, 3);
  sumpow("(x^-1+1)^2", 1, 1, -1, 2, 1e-3, 9);
  sumpow("(3-x^-2)^0.5", -1, 3, -2, 0.5, 0.6, 9);

  std::mt19937 g(20261217);
  std::uniform_real_distribution<double> t(0, 1);
  CutRowBuffer b;
  for (const Relation& R : rel) {
    for (int trial = 0; trial < 300; ++trial) {
      double l = R.lmin + (R.umax - R.lmin) * t(g), u = R.lmin + (R.umax - R.lmin) * t(g);
      if (l > u) std::swap(l, u);
      // The amount subtracted is 0, 1 or 2, so a box with u > 0 starts exactly at 0 or clearly
      // below it. If u is negative and the amount is 0, the box has no width and is skipped
      // further down.
      if (trial % 5 == 0 && R.lmin < 0 && R.umax > 0) l = std::min(0.0, u) - (trial % 3);  // touch 0
      if (trial % 7 == 0 && R.lmin < 0 && R.umax > 0) u = std::max(0.0, l);
      l = std::max(l, R.lmin);
      u = std::min(u, R.umax);
      if (u - l < 1e-6) continue;
      const int side = trial % 3;
      cutbufclear(b);
      R.oa(b, l, u, side, 0, 0);
      checkrows(b, R, l, u, g, "outer approximation");
      // Points off the relation, above and below it: at the ends of the box
      // (where the sign of x may differ from its sign on the box), a hair
      // inside them, and inside.
      for (int k = 0; k < 12; ++k) {
        const double hair = 1e-9 * (u - l);
        const double ends[4] = {l, u, l + hair, u - hair};
        // The first eight passes take each of the four end points twice, once with w above the
        // curve and once below; the last four take random interior points.
        const double xb = k < 8 ? ends[k / 2] : l + (u - l) * t(g);
        // The distance from the curve is at least 0.5, well above the violation thresholds for
        // functions of moderate size.
        const double wb = R.f(xb) + (k % 2 == 0 ? 1 : -1) * (0.5 + 10 * t(g));
        cutbufclear(b);
        R.env(b, l, u, side, xb, wb);
        checkrows(b, R, l, u, g, "envelope");
      }
    }
  }
}

// Rows made under the box (as the cut rounds make them) on wide and badly
// scaled boxes: ends from 1e-9 to 1e10 in magnitude, touching or
// straddling 0 where the function allows, so that many slopes fall below
// the smallest coefficient the rows keep.
TEST(Validity, RowsHoldOnWideAndBadlyScaledBoxes) {
  const std::vector<Relation> rel = {
      monorel("1e6 x^-1", -1, 1e6, 1e-9, 1e10), monorel("x^-1 pos", -1, 1, 1e-9, 1e10),
      monorel("-x^-1 pos", -1, -1, 1e-9, 1e10), monorel("x^-1 neg", -1, 1, -1e10, -1e-9),
      monorel("x^-2 pos", -2, 1, 1e-9, 1e10),   monorel("x^0.5", 0.5, 1, 0, 1e10),
      monorel("-2x^0.5", 0.5, -2, 0, 1e10),     monorel("1e-9 x^1.5", 1.5, 1e-9, 0, 1e10),
      monorel("1e-9 x^2", 2, 1e-9, -1e10, 1e10), logrel("log", 1, 1e-9, 1e10),
      logrel("-1e-6 log", -1e-6, 1e-9, 1e10),   absrel(-1e10, 1e10)};
  std::mt19937 g(1e10);
  std::uniform_real_distribution<double> t(0, 1);
  // Spreads the magnitudes evenly over the powers of ten from 1e-9 to 1e10, so the two ends of a
  // box often differ by many orders.
  auto magnitude = [&]() { return std::pow(10.0, -9 + 19 * t(g)); };
  CutRowBuffer b;
  Arr<double> xl(2), xu(2);
  xl(2) = -kInf;
  xu(2) = kInf;
  for (const Relation& R : rel) {
    for (int trial = 0; trial < 300; ++trial) {
      double l = magnitude(), u = magnitude();
      if (l > u) std::swap(l, u);
      // Mirrors the box for functions on the negative axis: [2, 300] is swapped and negated into
      // [-300, -2], which keeps l below u.
      if (R.umax <= 0) {
        std::swap(l, u);
        l = -l;
        u = -u;
      } else if (R.lmin < 0 && trial % 3 == 1) {
        l = trial % 2 == 0 ? 0.0 : -l;  // touching or straddling 0
      } else if (R.lmin < 0 && trial % 3 == 2) {
        std::swap(l, u);
        l = -l;
        u = -u;
      } else if (R.lmin == 0 && trial % 4 == 0) {
        l = 0;
      }
      l = std::max(l, R.lmin);
      u = std::min(u, R.umax);
      // The width is measured relative to the size of the box, and the negated comparison also
      // skips a box whose ends are not numbers.
      if (!(u - l > 1e-9 * std::max(1.0, std::fabs(u)))) continue;
      xl(1) = l;
      xu(1) = u;
      // While this object lives, rows drop coefficients too small to keep and shift their sides by
      // the worst case over the box. It must stay in scope through both generators; column 2 has
      // no bounds, so nothing can be shifted on account of w.
      const CutRowBox box(xl, xu);
      const int side = trial % 3;
      cutbufclear(b);
      R.oa(b, l, u, side, 0, 0);
      checkrows(b, R, l, u, g, "outer approximation");
      for (int k = 0; k < 6; ++k) {
        double xb = (l > 0 || u < 0) ? std::copysign(magnitude(), u) : l + (u - l) * t(g);
        xb = std::min(std::max(xb, l), u);
        const double fb = R.f(xb);
        if (!std::isfinite(fb)) continue;
        // The offset grows with the function value. Near 1e6 / 1e-9 = 1e15 a fixed offset of at
        // most 10.5 would be lost in round-off and the point would look as if it lay on the curve.
        const double wb = fb + (k % 2 == 0 ? 1 : -1) * (0.5 + 10 * t(g)) * std::max(std::fabs(fb), 1e-6);
        cutbufclear(b);
        R.env(b, l, u, side, xb, wb);
        // The point itself is handed to the check, since a tangent touches the curve there and has
        // no slack to hide an error in its slope or side.
        checkrows(b, R, l, u, g, "envelope", xb);
      }
    }
  }
}

// a^x is evaluated with x rounded to an integer within 1e-6 of it; the
// rows of a^x at points and box ends that near an integer still hold at
// every true point (1/e among the bases: exp(-y) is held as (1/e)^y).
TEST(Validity, BasePowerRowsHoldNearIntegers) {
  std::mt19937 g(61);
  std::uniform_int_distribution<int> k(-20, 20);
  // All shifts stay within the 1e-6 rounding distance. The check evaluates the true power, so the
  // gap is visible: for base 10 a shift of 9e-7 changes the value by about 2.1e-6 of itself, far
  // beyond the tolerance of 1e-9.
  const double shifts[] = {-9e-7, -4e-7, 0, 3e-7, 9e-7};
  std::uniform_int_distribution<int> d(0, 4);
  CutRowBuffer b;
  for (double a : {std::exp(-1.0), 0.5, 3.0, 10.0}) {
    for (double c : {1.0, -2.0}) {
      const Relation R = powrel("a^x", a, c, -30, 30);
      for (int trial = 0; trial < 200; ++trial) {
        int k1 = k(g), k2 = k(g);
        if (k1 == k2) continue;
        if (k1 > k2) std::swap(k1, k2);
        const double l = k1 + shifts[d(g)], u = k2 + shifts[d(g)];
        const int side = trial % 3;
        cutbufclear(b);
        R.oa(b, l, u, side, 0, 0);
        checkrows(b, R, l, u, g, "outer approximation");
        for (int q = 0; q < 4; ++q) {
          const double xb = std::uniform_int_distribution<int>(k1, k2)(g) + shifts[d(g)];
          // A shift can push the point past an end of the box when the integer is k1 or k2, for
          // instance k1 - 9e-7 when l is k1 exactly. Such points are skipped.
          if (!(xb >= l && xb <= u)) continue;
          const double fb = R.f(xb);
          for (double off : {-0.3, 0.3}) {
            cutbufclear(b);
            R.env(b, l, u, side, xb, fb + off * std::fabs(fb));
            checkrows(b, R, l, u, g, "envelope", xb);
          }
        }
      }
    }
  }
}

TEST(Validity, McCormickRowsHoldOnTheProduct) {
  std::mt19937 g(7);
  std::uniform_real_distribution<double> t(-4, 4), s(0, 1);
  CutRowBuffer b;
  Arr<double> xl(3), xu(3);
  for (int trial = 0; trial < 500; ++trial) {
    for (int v = 1; v <= 2; ++v) {
      double a = t(g), c = t(g);
      // Puts 0 at one end of both factor boxes: the lower end if the other draw is positive, the
      // upper end after the swap otherwise. That is where McCormick coefficients vanish.
      if (trial % 4 == 0) a = 0;
      if (a > c) std::swap(a, c);
      xl(v) = a;
      xu(v) = c;
    }
    xl(3) = -kInf;
    xu(3) = kInf;
    cutbufclear(b);
    bilinearoa(b, 1, 2, 3, xl, xu);
    for (int k = 0; k < 40; ++k) {
      const double pa = xl(1) + (xu(1) - xl(1)) * s(g), pb = xl(2) + (xu(2) - xl(2)) * s(g);
      const double val[4] = {0, pa, pb, pa * pb};
      for (int r = 1; r <= b.rows; ++r) {
        double act = 0;
        for (int q = b.start(r); q < b.start(r + 1); ++q) act += b.val(q) * val[b.col(q)];
        ASSERT_LE(act, b.upper(r) + 1e-9 * (1 + std::fabs(b.upper(r))));
      }
    }
  }
}

TEST(Envelopes, GroupTangentPlanes) {
  // x^2 * y^-1 at (2, 1) with w = 3: P = 4, coefficients (4, -4, -1), rhs 0.
  const int codes[3] = {0, 1, 1};
  // The last entry of the point is w = 3, one below the product value 4. The plane 4x - 4y - w
  // gives 8 - 4 - 3 = 1 there, so the point violates it by 1.
  const double p[3] = {0, 2, -1}, xb[4] = {0, 2, 1, 3};
  double coef[4], rhs = 9, viol = 0;
  int ok = 0;
  prodtangent(3, xb, codes, p, 1, 1.0, rhs, coef, ok, viol, kInf);
  ASSERT_EQ(ok, 1);
  EXPECT_DOUBLE_EQ(coef[1], 4);
  EXPECT_DOUBLE_EQ(coef[2], -4);
  EXPECT_DOUBLE_EQ(coef[3], -1);
  EXPECT_DOUBLE_EQ(rhs, 0);
  double pl, pu;
  prodends(codes, p, 1, 2, 2, kInf, pl, pu, ok);
  ASSERT_EQ(ok, 1);
  EXPECT_DOUBLE_EQ(pl, 1);
  EXPECT_DOUBLE_EQ(pu, 4);
}

// Tangent planes of convex group relations lie under them everywhere on
// the box: x^2/y and 3 x^2 y^-1 on positive boxes, the norm (x^2 + y^2)^0.5,
// and the perspective x exp(y/x).
TEST(Validity, GroupTangentPlanesStayUnderConvexRelations) {
  std::mt19937 g(99);
  std::uniform_real_distribution<double> t(0.1, 5), s(0, 1);
  for (int trial = 0; trial < 400; ++trial) {
    // With w = -1000 the point lies far below all three relations, which are positive here. A
    // tangent plane is therefore violated in every trial, and the loop can insist on ok being 1.
    const double xb[4] = {0, t(g), t(g), -1e3};
    double coef[4], rhs = 0, viol = 0;
    int ok = 0;
    std::function<double(double, double)> f;
    const int kind = trial % 3;
    if (kind == 0) {
      const int codes[3] = {0, 1, 1};
      const double p[3] = {0, 2, -1};
      const double m = trial % 2 == 0 ? 1.0 : 3.0;
      prodtangent(3, xb, codes, p, 1, m, rhs, coef, ok, viol, kInf);
      f = [m](double x, double y) { return m * x * x / y; };
    } else if (kind == 1) {
      const double c[4] = {0, 1, 1, 0};
      sumpowtangent(xb, 3, 2, 0.5, c, 1, coef, rhs, ok, viol, kInf);
      f = [](double x, double y) { return std::sqrt(x * x + y * y); };
    } else {
      // The second operand has base e and coefficient 1, and the first is the variable that
      // multiplies and divides. Together they give x exp(y/x), convex for x > 0.
      const double b[4] = {0, 0, std::exp(1.0), 0}, c[4] = {0, 0, 1, 0};
      persptangent(3, xb, b, c, 1, coef, rhs, 1, ok, viol, kInf);
      f = [](double x, double y) { return x * std::exp(y / x); };
    }
    ASSERT_EQ(ok, 1) << trial;
    for (int k = 0; k < 50; ++k) {
      const double x = 0.1 + 4.9 * s(g), y = 0.1 + 4.9 * s(g), w = f(x, y);
      const double act = coef[1] * x + coef[2] * y + coef[3] * w;
      ASSERT_LE(act, rhs + 1e-9 * (1 + std::fabs(w) + std::fabs(rhs))) << kind << " " << x << " " << y;
    }
  }
}

// Product groups w = c * prod f_i(x_i) of two or three variables, with
// random factors, boxes (some touching or straddling 0, some fixed),
// multipliers, sides and points: every row holds on the relation.
TEST(Validity, ProductGroupRowsHoldOnTheProduct) {
  // One factor of a product: code 1 is x^p, code 2 is p^x and code 3 is log x. The positive flag
  // keeps poles, fractional powers and logarithms away from x <= 0.
  struct F { int code; double p; bool positive; };  // positive: needs x > 0
  const std::vector<F> kinds = {{1, 2, false},  {1, 3, false},  {1, -1, true}, {1, -2, true},
                                {1, 0.5, true}, {1, 0.3, true}, {1, 1, false}, {1, 1.5, true},
                                {2, 0.5, false}, {2, 2, false}, {3, 1, true}};
  std::mt19937 g(424242);
  std::uniform_real_distribution<double> t(0, 1);
  CutRowBuffer b;
  int made = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const int K = 2 + trial % 2;
    TermGroup G;
    G.kind = GroupProduct;
    G.size = K + 1;
    G.cuttype = trial % 3;
    G.indices.assign(K + 1);
    G.functions.assign(K);
    G.powers.assign(K);
    G.repeats.assign(K, 1, 0);
    // Product groups keep a single coefficient, the multiplier. About three draws in ten make it
    // negative, which exchanges the roles of under- and over-estimators.
    G.coefficients.assign(1, 1, (t(g) < 0.3 ? -1 : 1) * (0.2 + 3 * t(g)));
    Arr<double> xl(K + 1), xu(K + 1), x(K + 1);
    for (int i = 1; i <= K; ++i) {
      const F& f = kinds[static_cast<std::size_t>(g() % kinds.size())];
      G.indices(i) = i;
      G.functions(i) = f.code;
      G.powers(i) = f.p;
      double l = -4 + 8 * t(g), u = -4 + 8 * t(g);
      if (l > u) std::swap(l, u);
      if (trial % 5 == 0) l = std::min(0.0, u);  // touch 0
      if (f.positive) {
        l = std::max(l, 0.0) + 0.05;
        u = std::max(u, l + 0.1);
      }
      // This comes after the widening for positive factors, so the operand really ends up with a
      // box of width 0.
      if (trial % 17 == i) u = l;  // a fixed operand
      xl(i) = l;
      xu(i) = u;
    }
    G.indices(K + 1) = K + 1;
    xl(K + 1) = -kInf;
    xu(K + 1) = kInf;
    auto value = [&](const Arr<double>& at) {
      double v = G.coefficients(1);
      for (int i = 1; i <= K; ++i) {
        const double z = at(i);
        const int c = G.functions(i);
        v *= c == 1 ? std::pow(z, G.powers(i)) : (c == 2 ? std::pow(G.powers(i), z) : std::log(z));
      }
      return v;
    };
    for (int i = 1; i <= K; ++i) x(i) = xl(i) + (xu(i) - xl(i)) * t(g);
    x(K + 1) = value(x) + (trial % 2 == 0 ? 1 : -1) * (0.5 + 5 * t(g));
    cutbufclear(b);
    // Many random products are neither convex nor concave, so a refusal is a normal outcome; the
    // count at the end shows that the loop still tested real rows.
    if (!productenv(G, xl, xu, x, kInf, b)) continue;
    ++made;
    Arr<double> y(K + 1);
    for (int k = 0; k < 40; ++k) {
      for (int i = 1; i <= K; ++i) {
        const double r = t(g);
        // The bits of k choose the ends: k = 1 takes the upper end of operand 1 and the lower end
        // of operand 2. These four points cover every corner for two operands; a third operand
        // stays at its lower end.
        y(i) = k < 4 ? ((k >> (i - 1)) & 1 ? xu(i) : xl(i)) : xl(i) + (xu(i) - xl(i)) * r;
        if (G.functions(i) == 1 && xl(i) < 0 && xu(i) > 0 && k == 4) y(i) = 0;
      }
      y(K + 1) = value(y);
      if (!std::isfinite(y(K + 1))) continue;
      double act = 0, scale = std::fabs(b.upper(1));
      for (int q = b.start(1); q < b.start(2); ++q) {
        act += b.val(q) * y(b.col(q));
        scale = std::max(scale, std::fabs(b.val(q) * y(b.col(q))));
      }
      ASSERT_LE(act, b.upper(1) + 1e-9 * std::max(scale, 1.0)) << "trial " << trial;
    }
  }
  EXPECT_GT(made, 100);
}

// Ratio groups w = c * x1^p * x2^-p: the row between the operands holds at
// every point of the relation whose w lies in its box.
TEST(Validity, RatioGroupRowsHoldWithinTheBoxOfW) {
  std::mt19937 g(99);
  std::uniform_real_distribution<double> t(0, 1);
  CutRowBuffer b;
  int made = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const double p = (trial % 2 == 0 ? 1 : -1) * (0.5 + 2 * t(g));
    const double c = 0.3 + 3 * t(g);
    TermGroup G;
    G.kind = GroupPowerProduct;
    G.size = 2;
    // For this kind of group cuttype is not a side but the column of w. The index list names only
    // the operands, so w enters through its bounds alone.
    G.cuttype = 3;
    G.indices.assign(2);
    G.indices(1) = 1;
    G.indices(2) = 2;
    G.powers.assign(2);
    G.powers(1) = p;
    G.powers(2) = -p;
    G.coefficients.assign(1, 1, c);
    Arr<double> xl(3), xu(3), x(3);
    for (int i = 1; i <= 2; ++i) {
      xl(i) = trial % 4 == 0 ? 0.0 : 4 * t(g);
      xu(i) = xl(i) + 0.1 + 4 * t(g);
    }
    xl(3) = trial % 5 == 0 ? -1.0 : 3 * t(g);
    xu(3) = trial % 7 == 0 ? kInf : xl(3) + 0.01 + 5 * t(g);
    auto wof = [&](double a, double d) { return c * std::pow(a, p) * std::pow(d, -p); };
    x(1) = xl(1) + (xu(1) - xl(1)) * t(g);
    x(2) = xl(2) + (xu(2) - xl(2)) * t(g);
    x(3) = 0;
    cutbufclear(b);
    if (!powratioenv(G, xl, xu, x, kInf, b)) continue;
    ++made;
    ASSERT_EQ(b.rows, 1);
    // A bound on w turns into a bound on the ratio of the operands, a line through the origin.
    // With p = 1, c = 1 and w <= 2 the row is x1 - 2 x2 <= 0, so its side must be exactly 0.
    EXPECT_EQ(b.upper(1), 0);
    for (int k = 0; k < 200; ++k) {
      const double a = xl(1) + (xu(1) - xl(1)) * t(g), d = xl(2) + (xu(2) - xl(2)) * t(g);
      const double w = wof(a, d);
      // The row was derived from the bounds of w, so it promises nothing for points whose w falls
      // outside them. The negated form also skips a w that is not a number.
      if (!(w >= xl(3) && w <= xu(3))) continue;
      double act = 0, scale = 1;
      for (int q = b.start(1); q < b.start(2); ++q) {
        const double v = b.col(q) == 1 ? a : d;
        act += b.val(q) * v;
        scale = std::max(scale, std::fabs(b.val(q) * v));
      }
      ASSERT_LE(act, 1e-9 * scale) << "trial " << trial << " p " << p;
    }
  }
  EXPECT_GT(made, 100);
}

// Groups built on sums: powers of sums of two or three terms, logarithms
// of sums of exponentials, perspective products of logarithms and of
// exponentials, with random boxes (some touching or straddling 0, some
// fixed), coefficients, sides and points: every row holds on the relation.
TEST(Validity, SumGroupRowsHoldOnTheRelation) {
  std::mt19937 g(31337);
  std::uniform_real_distribution<double> t(0, 1);
  const std::vector<double> ps = {2, 3, 4, 0.5, 1.5, -1, -2, 0.3};
  const std::vector<double> qs = {0.5, 2, -1, 0.3, 1.5, 3, -0.5};
  const std::vector<double> bases = {std::exp(1.0), 2, 0.5, 3, 1};
  CutRowBuffer b;
  int made[5] = {0, 0, 0, 0, 0};
  for (int trial = 0; trial < 6000; ++trial) {
    const int form = trial % 5;  // 0 power of sum, 1 log-sum, 2 v log(v/p), 3 v b^(p/v), 4 v(a log v + c)
    const int k = form == 4 ? 1 : 1 + static_cast<int>(g() % 3);  // operands before w
    TermGroup G;
    G.cuttype = trial % 3;
    G.size = G.nvars = k + 1;
    G.indices.assign(k + 1);
    for (int i = 1; i <= k + 1; ++i) G.indices(i) = i;
    // Powers and logarithms of sums, and the one-operand form, have an extra slot for the constant
    // term. The forms with several operands use only k slots and keep the constant in the slot of
    // v.
    G.coefficients.assign(form >= 2 && form <= 3 ? k : k + 1);
    Arr<double> xl(k + 1), xu(k + 1), x(k + 1);
    const double neg = t(g) < 0.15 ? -1.0 : 1.0;  // a sign that rules the group out
    std::function<double(const Arr<double>&)> f;
    for (int i = 1; i <= k; ++i) {
      double l = -4 + 8 * t(g), u = -4 + 8 * t(g);
      if (l > u) std::swap(l, u);
      if (trial % 7 == 0) l = std::min(0.0, u);  // touch 0
      if (form == 2 || form == 4 || (form == 3 && i == 1)) {
        // In about one draw in ten the lower end is left as drawn, possibly negative, so the
        // generator also meets boxes that leave the domain v > 0 and must refuse them or stay
        // valid.
        if (t(g) < 0.9) l = std::max(l, 0.0) + (trial % 11 == 0 ? 0.0 : 0.05);
        u = std::max(u, l + 0.1);
      }
      if (trial % 13 == i) u = l;  // a fixed operand
      xl(i) = l;
      xu(i) = u;
    }
    xl(k + 1) = -kInf;
    xu(k + 1) = kInf;
    if (form == 0) {
      G.kind = GroupSumPower;
      G.powers.assign(2);
      const double p = ps[g() % ps.size()], q = qs[g() % qs.size()];
      G.powers(1) = p;
      G.powers(2) = q;
      for (int i = 1; i <= k; ++i) G.coefficients(i) = (i == 1 ? neg : 1.0) * (0.2 + 2 * t(g));
      G.coefficients(k + 1) = (t(g) < 0.2 ? -1 : 1) * 2 * t(g);
      // The closure copies the group as it stands here, so every coefficient and power must be set
      // before this line; a later change would not reach f.
      f = [=](const Arr<double>& y) {
        double S = G.coefficients(k + 1);
        for (int i = 1; i <= k; ++i) S += G.coefficients(i) * std::pow(y(i), p);
        return std::pow(S, q);
      };
    } else if (form == 1) {
      G.kind = GroupLogSum;
      G.powers.assign(k);
      G.repeats.assign(k + 1, 1, 0);
      for (int i = 1; i <= k; ++i) {
        G.powers(i) = bases[g() % bases.size()];
        G.coefficients(i) = (i == 1 ? neg : 1.0) * 2 * t(g);
        // Two exponentials then share one variable, so both the function and the row must go
        // through the index list. The variable of column i drops out of the relation, although its
        // box still exists.
        if (i > 1 && t(g) < 0.3) {  // the same variable again
          G.indices(i) = G.indices(i - 1);
          G.repeats(i) = 1;
        }
      }
      G.coefficients(k + 1) = 2 * t(g);
      f = [=](const Arr<double>& y) {
        double S = G.coefficients(k + 1);
        for (int i = 1; i <= k; ++i) S += G.coefficients(i) * std::pow(G.powers(i), y(G.indices(i)));
        return std::log(S);
      };
    } else if (form == 4) {
      G.kind = GroupPerspective;
      G.functions.assign(1, 1, 3);
      G.coefficients(1) = (t(g) < 0.5 ? -1 : 1) * 2 * t(g);
      G.coefficients(2) = -2 + 4 * t(g);
      f = [=](const Arr<double>& y) {
        // The limit at v = 0 is 0, and negative v gives NaN so that the check skips it.
        return y(1) > 0 ? y(1) * (G.coefficients(1) * std::log(y(1)) + G.coefficients(2))
                        : (y(1) == 0 ? 0.0 : NAN);
      };
    } else {
      // Entries v, p_1, ..., p_(k-1) at random places; loc is v's.
      if (k < 2) continue;
      G.kind = GroupPerspective;
      G.functions.assign(1, 1, form == 2 ? 3 : 2);
      G.loc = 1 + static_cast<int>(g() % static_cast<unsigned>(k));
      // For the exponential form the box made positive was that of operand 1. When v moves to
      // another place its box has to move along, or a different operand would get the positive
      // range.
      std::swap(xl(1), xl(G.loc));
      std::swap(xu(1), xu(G.loc));
      const double sg = t(g) < 0.5 ? -1 : 1;
      if (form == 3) G.powers.assign(k);
      for (int i = 1; i <= k; ++i) {
        // The slot of v holds the constant term. The other coefficients share one sign, which
        // gives a definite curvature, unless the last one is flipped by neg.
        G.coefficients(i) = i == G.loc ? -2 + 4 * t(g) : (i == k ? neg : 1.0) * sg * 2 * t(g);
        if (form == 3) G.powers(i) = i == G.loc ? 0.0 : bases[g() % bases.size()];
      }
      const int L = G.loc;
      f = [=](const Arr<double>& y) {
        double S = G.coefficients(L);
        for (int i = 1; i <= k; ++i) {
          if (i == L) continue;
          S += G.coefficients(i) * (form == 2 ? std::log(y(L) / y(i)) : std::pow(G.powers(i), y(i) / y(L)));
        }
        return y(L) * S;
      };
    }
    for (int i = 1; i <= k; ++i) x(i) = xl(i) + (xu(i) - xl(i)) * t(g);
    const double fx = f(x);
    x(k + 1) = (std::isfinite(fx) ? fx : 0.0) + (trial % 2 == 0 ? 1 : -1) * (0.01 + 5 * t(g));
    cutbufclear(b);
    if (!sumgroupenv(G, xl, xu, x, kInf, b)) continue;
    ++made[form];
    ASSERT_EQ(b.rows, 1);
    Arr<double> y(k + 1);
    for (int r = 0; r < 60; ++r) {
      for (int i = 1; i <= k; ++i) {
        // The first eight points run through the corners of up to three operands, one bit of r for
        // each operand; with fewer operands the corners repeat.
        y(i) = r < 8 ? ((r >> ((i - 1) % 3)) & 1 ? xu(i) : xl(i)) : xl(i) + (xu(i) - xl(i)) * t(g);
        if (r == 8 && xl(i) < 0 && xu(i) > 0) y(i) = 0;
      }
      y(k + 1) = f(y);
      if (!std::isfinite(y(k + 1))) continue;
      double act = 0, scale = std::max(1.0, std::fabs(b.upper(1)));
      for (int q = b.start(1); q < b.start(2); ++q) {
        act += b.val(q) * y(b.col(q));
        scale = std::max(scale, std::fabs(b.val(q) * y(b.col(q))));
      }
      ASSERT_LE(act, b.upper(1) + 1e-9 * scale) << "trial " << trial << " form " << form;
    }
  }
  // The minimum is demanded for each form separately, so a generator that always refuses cannot
  // hide behind the others.
  for (int form = 0; form < 5; ++form) EXPECT_GT(made[form], 50) << form;
}

// Products of powers w = c * x1^p1 * ... * xk^pk that are not ratios: the
// row from a bound of w holds at every point of the relation whose w lies
// in its box.
TEST(Validity, PowerProductRowsHoldWithinTheBoxOfW) {
  std::mt19937 g(2718);
  std::uniform_real_distribution<double> t(0, 1);
  const std::vector<double> ps = {2, 1, 0.5, 0.3, 1.5, -1, -0.5, -2, 3};
  CutRowBuffer b;
  int made = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    const int k = 2 + trial % 2;
    TermGroup G;
    G.kind = GroupPowerProduct;
    G.size = G.nvars = k;
    // As for ratios, this is the column of w, whose bounds the row is derived from.
    G.cuttype = k + 1;
    G.indices.assign(k);
    G.powers.assign(k);
    G.coefficients.assign(1, 1, 0.3 + 3 * t(g));
    Arr<double> xl(k + 1), xu(k + 1), x(k + 1);
    for (int i = 1; i <= k; ++i) {
      G.indices(i) = i;
      G.powers(i) = ps[g() % ps.size()];
      xl(i) = trial % 4 == 0 ? 0.0 : 3 * t(g);
      xu(i) = xl(i) + 0.1 + 4 * t(g);
      if (trial % 11 == i) xu(i) = xl(i);  // a fixed operand
    }
    xl(k + 1) = trial % 5 == 0 ? -1.0 : 4 * t(g);
    xu(k + 1) = trial % 7 == 0 ? kInf : xl(k + 1) + 0.01 + 5 * t(g);
    auto wof = [&](const Arr<double>& y) {
      double v = G.coefficients(1);
      for (int i = 1; i <= k; ++i) v *= std::pow(y(i), G.powers(i));
      return v;
    };
    for (int i = 1; i <= k; ++i) x(i) = xl(i) + (xu(i) - xl(i)) * t(g);
    x(k + 1) = 0;
    cutbufclear(b);
    if (!powprodenv(G, xl, xu, x, kInf, b)) continue;
    ++made;
    ASSERT_EQ(b.rows, 1);
    Arr<double> y(k + 1);
    for (int r = 0; r < 300; ++r) {
      for (int i = 1; i <= k; ++i)
        y(i) = r < 8 ? ((r >> (i - 1)) & 1 ? xu(i) : xl(i)) : xl(i) + (xu(i) - xl(i)) * t(g);
      if (r >= 100) {
        // A point on a bound of w, where the rows are tight.
        const int i = 1 + r % k;
        const double target = r % 2 == 0 ? xl(k + 1) : xu(k + 1);
        const double keep = y(i);
        // Setting operand i to 1 removes its factor, so the root of target over the remaining
        // product is the value that puts w on the bound. For x1^2 * x2 with x2 = 3 and target 12
        // it is (12 / 3)^(1/2) = 2. A root outside the operand's box, or one that is not a number,
        // restores the random value.
        y(i) = 1;
        const double z = std::pow(target / wof(y), 1 / G.powers(i));
        y(i) = z >= xl(i) && z <= xu(i) ? z : keep;
      }
      const double w = wof(y);
      // Round-off can leave a point meant for a bound just outside it, and such a point is dropped
      // too.
      if (!(w >= xl(k + 1) && w <= xu(k + 1))) continue;
      double act = 0, scale = std::max(1.0, std::fabs(b.upper(1)));
      for (int q = b.start(1); q < b.start(2); ++q) {
        act += b.val(q) * y(b.col(q));
        scale = std::max(scale, std::fabs(b.val(q) * y(b.col(q))));
      }
      ASSERT_LE(act, b.upper(1) + 1e-9 * scale)
          << "trial " << trial << " p " << G.powers(1) << " " << G.powers(2) << " "
          << G.powers(k) << " y " << y(1) << " " << y(2) << " " << y(k) << " box " << xl(1)
          << " " << xu(1) << " " << xl(2) << " " << xu(2) << " w " << w << " in " << xl(k + 1)
          << " " << xu(k + 1) << " k " << k;
    }
  }
  EXPECT_GT(made, 200);
}

TEST(CutBuffer, RowsWithNonFiniteNumbersNeverEnter) {
  CutRowBuffer b;
  cutbufclear(b);
  // The missing lower side is a large finite number, so what gets these three rows refused is the
  // NaN or the infinity in a coefficient or side, not the open side.
  EXPECT_FALSE(cutbufappend2(b, 1, std::nan(""), 2, 1, -kInf, 0));
  EXPECT_FALSE(cutbufappend2(b, 1, 1, 2, HUGE_VAL, -kInf, 0));
  EXPECT_FALSE(cutbufappend2(b, 1, 1, 2, 1, -kInf, std::nan("")));
  EXPECT_EQ(b.rows, 0);
  for (int k = 0; k < 1000; ++k) ASSERT_TRUE(cutbufappend2(b, 1, 1, 1, 1, -kInf, k));
  EXPECT_EQ(b.rows, 1000);
  EXPECT_EQ(b.nonzeros, 1000);  // one column: the entries are merged
  // The start array has a closing entry one past the last row. Every loop that reads a row up to
  // the start of the next one depends on it for the last row.
  EXPECT_EQ(b.start(b.rows + 1), b.nonzeros + 1);
}

// A coefficient below the smallest the rows keep leaves the row while a box
// is in force, its worst case over the box moved into the sides; a row
// whose move needs a missing bound is refused; without a box it stays.
TEST(CutBuffer, TinyEntriesLeaveTheRowWithTheirWorstCase) {
  Arr<double> lo(3), up(3);
  lo(1) = 2;  up(1) = 5;     // bounded
  lo(2) = -kInf; up(2) = 3;  // bounded above only
  lo(3) = -kInf; up(3) = kInf;
  struct C { const char* what; int col; double v, lower, upper; bool box, made; double lo, up; int entries; };
  // The cut-off lies between 1e-13 and 1e-12. For 1e-13 x with x in [2, 5] the term is at least
  // 2e-13, so the upper side falls to 1 - 2e-13; it is at most 5e-13, so a lower side of -1 falls
  // to -1 - 5e-13. Each side uses the end of the box that leaves the row weakest and thus valid
  // for every x.
  const std::vector<C> cases = {
      {"positive, upper side", 1, 1e-13, -kInf, 1, true, true, -kInf, 1 - 2e-13, 1},
      {"negative, upper side", 1, -1e-13, -kInf, 1, true, true, -kInf, 1 + 5e-13, 1},
      {"both sides", 1, 1e-13, -1, 1, true, true, -1 - 5e-13, 1 - 2e-13, 1},
      {"needs the upper bound", 2, -1e-13, -kInf, 1, true, true, -kInf, 1 + 3e-13, 1},
      {"needs a missing lower bound", 2, 1e-13, -kInf, 1, true, false, 0, 0, 0},
      {"unbounded column", 3, 1e-13, -1, kInf, true, false, 0, 0, 0},
      {"no box: kept", 1, 1e-13, -kInf, 1, false, true, -kInf, 1, 2},
      {"not tiny: kept", 1, 1e-12, -kInf, 1, true, true, -kInf, 1, 2},
  };
  for (const C& c : cases) {
    CutRowBuffer b;
    cutbufclear(b);
    const int cols[2] = {c.col, 4};  // column 4 carries w with coefficient -1
    const double vals[2] = {c.v, -1};
    bool made;
    if (c.box) {
      // The box is in force only inside this block, so it ends before the next case and the case
      // without a box really runs without one.
      const CutRowBox box(lo, up);
      made = cutbufappend(b, 2, cols, vals, c.lower, c.upper);
    } else {
      made = cutbufappend(b, 2, cols, vals, c.lower, c.upper);
    }
    ASSERT_EQ(made, c.made) << c.what;
    if (!made) continue;
    EXPECT_EQ(b.start(2) - b.start(1), c.entries) << c.what;
    EXPECT_DOUBLE_EQ(b.upper(1), c.up) << c.what;
    EXPECT_DOUBLE_EQ(b.lower(1), c.lo) << c.what;
  }
}

// Groups with one operand whose box is at most 1e-8 wide (away from zero,
// touching it, straddling it by 1e-9) among wide ones, the others' values
// large, so that taking the narrow operand at one point of its box would
// move the relation by far more than the tolerance: every row made at any
// LP point holds at every point of the relation over the whole box (with w
// in its own box). Products, products of powers, ratios, powers of sums and
// logarithms of sums each fold fixed operands at the nodes.
TEST(Validity, RowsHoldOverANarrowOperandsBox) {
  enum Env { Product, PowerProduct, Ratio, Sums };
  struct Case {
    const char* what;
    Env env;
    int kind, side;
    std::vector<int> functions;
    std::vector<double> powers, coefficients, l, u;
    double wl, wu;  // the box of w
  };
  const double e = std::exp(1.0);
  // In the first case f lies in [1e-8, 2e-8] and x reaches 300, so f x^2 ranges from 9e-4 to
  // 1.8e-3 there. Treating f as a constant would shift w by up to 9e-4, against a check tolerance
  // of 1e-9.
  const std::vector<Case> cases = {
      {"f x^2, f away from 0", Product, GroupProduct, 2, {1, 1}, {1, 2}, {1}, {1e-8, 1}, {2e-8, 300}, -kInf, kInf},
      {"f x^2, f touching 0", Product, GroupProduct, 2, {1, 1}, {1, 2}, {1e4}, {0, 1}, {1e-9, 300}, -kInf, kInf},
      {"f^0.5 x^0.5", Product, GroupProduct, 1, {1, 1}, {0.5, 0.5}, {1}, {0, 1}, {1e-8, 300}, -kInf, kInf},
      {"x y f", PowerProduct, GroupPowerProduct, 0, {}, {1, 1, 1}, {1}, {1, 1, 1e-8}, {300, 300, 2e-8}, 2e-4, 1e-3},
      {"x y^-1 f", Ratio, GroupPowerProduct, 0, {}, {1, -1, 1}, {1}, {1, 1, 1e-8}, {10, 10, 2e-8}, 1.5e-7, 1e-6},
      {"x y^-1 f, w below", Ratio, GroupPowerProduct, 0, {}, {1, -1, 1}, {1}, {1, 1, 1e-8}, {10, 10, 2e-8}, 0, 1.2e-8},
      {"(x^0.5 + f^0.5)^1.5", Sums, GroupSumPower, 2, {}, {0.5, 1.5}, {1, 1, 0}, {0, 0}, {4, 1e-8}, -kInf, kInf},
      {"(x^2 + 1e12 f^2 + 1)^0.5", Sums, GroupSumPower, 2, {}, {2, 0.5}, {1, 1e12, 1}, {-3, -1e-9}, {3, 1e-9}, -kInf, kInf},
      {"log(e^x + 1e4 1e30^f)", Sums, GroupLogSum, 0, {}, {e, 1e30}, {1, 1e4, 0}, {-3, 0}, {3, 1e-8}, -kInf, kInf},
  };
  std::mt19937 g(8400);
  std::uniform_real_distribution<double> t(0, 1);
  CutRowBuffer b;
  for (const Case& c : cases) {
    const int k = static_cast<int>(c.l.size()), w = k + 1;
    TermGroup G;
    G.kind = c.kind;
    // Products and sums count w as a member of the group; products of powers and ratios list only
    // their operands and name the column of w in cuttype.
    G.size = G.nvars = c.env == Product || c.env == Sums ? k + 1 : k;
    G.cuttype = c.env == PowerProduct || c.env == Ratio ? w : c.side;
    G.indices.assign(G.size);
    for (int i = 1; i <= G.size; ++i) G.indices(i) = i;
    G.powers.assign(static_cast<int>(c.powers.size()));
    for (std::size_t i = 0; i < c.powers.size(); ++i) G.powers(static_cast<int>(i) + 1) = c.powers[i];
    G.coefficients.assign(static_cast<int>(c.coefficients.size()));
    for (std::size_t i = 0; i < c.coefficients.size(); ++i)
      G.coefficients(static_cast<int>(i) + 1) = c.coefficients[i];
    if (!c.functions.empty()) {
      G.functions.assign(k);
      for (int i = 1; i <= k; ++i) G.functions(i) = c.functions[static_cast<std::size_t>(i - 1)];
    }
    if (c.kind == GroupProduct || c.kind == GroupLogSum) G.repeats.assign(k + 1, 1, 0);
    Arr<double> xl(w), xu(w), x(w), y(w);
    for (int i = 1; i <= k; ++i) {
      xl(i) = c.l[static_cast<std::size_t>(i - 1)];
      xu(i) = c.u[static_cast<std::size_t>(i - 1)];
    }
    xl(w) = c.wl;
    xu(w) = c.wu;
    auto f = [&](const Arr<double>& at) {
      if (c.kind == GroupSumPower || c.kind == GroupLogSum) {
        double S = G.coefficients(k + 1);
        for (int i = 1; i <= k; ++i)
          S += G.coefficients(i) * (c.kind == GroupLogSum ? std::pow(G.powers(i), at(i))
                                                          : std::pow(at(i), G.powers(1)));
        return c.kind == GroupLogSum ? std::log(S) : std::pow(S, G.powers(2));
      }
      double v = G.coefficients(1);
      for (int i = 1; i <= k; ++i) v *= std::pow(at(i), G.powers(i));
      return v;
    };
    // The relation's points: the corners, random points, and points with w
    // on a bound of its box (one operand solved for by bisection).
    std::vector<std::vector<double>> points;
    for (int r = 0; r < 300; ++r) {
      for (int i = 1; i <= k; ++i)
        y(i) = r < (1 << k) ? ((r >> (i - 1)) & 1 ? xu(i) : xl(i)) : xl(i) + (xu(i) - xl(i)) * t(g);
      if (r >= 100 && std::isfinite(xl(w))) {
        const int i = 1 + r % k;
        const double target = r % 2 == 0 ? xl(w) : xu(w);
        double lo = xl(i), hi = xu(i);
        y(i) = lo;
        const double flo = f(y) - target;
        y(i) = hi;
        // Bisection needs the function to pass the target between the two ends. Without a sign
        // change the bound is not reached along this operand, and the point is dropped.
        if ((flo > 0) == (f(y) - target > 0)) continue;
        for (int s = 0; s < 200; ++s) {
          y(i) = 0.5 * (lo + hi);
          // The lower end always keeps the sign seen at the start, so the crossing stays between
          // lo and hi; 200 halvings shrink the gap to the resolution of a double.
          if ((f(y) - target > 0) == (flo > 0)) lo = y(i); else hi = y(i);
        }
      }
      y(w) = f(y);
      if (!std::isfinite(y(w)) || y(w) < xl(w) || y(w) > xu(w)) continue;
      // Copies w consecutive values starting at y(1), so column q is found at position q - 1 of
      // the stored point, with w last.
      points.push_back(std::vector<double>(&y(1), &y(1) + w));
    }
    for (int lp = 0; lp < 200; ++lp) {
      for (int i = 1; i <= k; ++i)
        x(i) = lp < (1 << k) ? ((lp >> (i - 1)) & 1 ? xu(i) : xl(i)) : xl(i) + (xu(i) - xl(i)) * t(g);
      const double fx = f(x);
      // The offset is a random fraction of the function value, because the relations differ by
      // many orders of magnitude and a fixed step would suit only some of them.
      x(w) = (std::isfinite(fx) ? fx : 0.0) + (lp % 2 == 0 ? 1 : -1) * std::fabs(fx) * t(g);
      cutbufclear(b);
      bool row = false;
      if (c.env == Product) row = productenv(G, xl, xu, x, kInf, b);
      if (c.env == PowerProduct) row = powprodenv(G, xl, xu, x, kInf, b);
      if (c.env == Ratio) row = powratioenv(G, xl, xu, x, kInf, b);
      if (c.env == Sums) row = sumgroupenv(G, xl, xu, x, kInf, b);
      if (!row) continue;
      for (const std::vector<double>& p : points) {
        for (int r = 1; r <= b.rows; ++r) {
          double act = 0, scale = std::max(1.0, std::fabs(b.upper(r)));
          for (int q = b.start(r); q < b.start(r + 1); ++q) {
            const double v = p[static_cast<std::size_t>(b.col(q) - 1)];
            act += b.val(q) * v;
            scale = std::max(scale, std::fabs(b.val(q) * v));
          }
          ASSERT_LE(act, b.upper(r) + 1e-9 * scale)
              << c.what << ": LP point " << lp << ", at " << p[0] << " " << p[1] << " "
              << p[static_cast<std::size_t>(k - 1)] << " w " << p[static_cast<std::size_t>(k)];
        }
      }
    }
  }
}

}  // namespace
}  // namespace tov
