// Cone-row, product-square and triplet rows (see conecuts.h).
#include "relax/convex/conecuts.h"

#include <algorithm>
#include <cmath>

#include "relax/convex/itempool.h"

namespace tov {

namespace {

// Size of the stack buffers for one cone row; longer cones are skipped by conecuts and refused by
// sepquadcut, so no heap is touched.
constexpr int kMaxCone = 64;

// Coefficients below kTinyCoef in magnitude count as 0 (the append drops
// them); the others must lie in [1e-8, 1e8] and their pairwise ratios in
// [1e-8, 1e8].
bool scaled(const double* a, int n) {
  // lo stays 0 until an entry of at least kTinyCoef is seen, so a vector of only tiny entries
  // passes the final ratio test.
  double lo = 0, hi = 0;
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(a[i])) return false;
    const double m = std::fabs(a[i]);
    if (m < kTinyCoef) continue;
    if (m > 1e8 || m < 1e-8) return false;
    lo = lo == 0 ? m : std::min(lo, m);
    hi = std::max(hi, m);
  }
  return lo == 0 || hi / lo <= 1e8;
}

}  // namespace

// Every test is written as a negated comparison so that a NaN in the weights or the point gives no
// row. Example: c = (1, 1, -1), xv = (3, 4, 1), axis 1 and rowup 0 give R = 5 and the row 0.6 x1 +
// 0.8 x2 - x3 <= 0, which the point exceeds by 4.
bool sepquadcut(int n, int k, const double* c, const int* cols, const double* xv, int axis,
                double rowup, double cap, CutRowBuffer& buf) {
  if (n < 2 || n > kMaxCone || k < 0 || k >= n || (axis != 1 && axis != -1)) return false;
  if (!(c[k] < 0)) return false;
  double t[kMaxCone], a[kMaxCone];
  double Q = 0;
  for (int i = 0; i < n; ++i) {
    if (i == k) continue;
    if (!(c[i] >= 0)) return false;
    t[i] = c[i] * xv[i] * xv[i];
    if (!(t[i] < cap && t[i] > -cap)) return false;
    Q += t[i];
  }
  // R divides the coefficients below, and at Q = 0 the cone has no tangent.
  if (!(Q > 0)) return false;
  const double R = std::sqrt(Q);
  if (!(R < cap)) return false;
  for (int i = 0; i < n; ++i) a[i] = i == k ? -axis * std::sqrt(-c[k]) : c[i] * xv[i] / R;
  if (!scaled(a, n)) return false;
  // sqrt(rowup + s) <= sqrt(rowup) + sqrt(s) lets the bound leave the root as a constant; a
  // negative rowup is relaxed to 0.
  const double rhs = rowup > 0 ? std::sqrt(rowup) : 0.0;
  // Two squares of one variable give one entry.
  int mc[kMaxCone];
  // t is reused for the merged coefficients; its squares are no longer needed once Q is summed.
  int m = 0;
  for (int i = 0; i < n; ++i) {
    int at = -1;
    for (int q = 0; q < m; ++q)
      if (mc[q] == cols[i]) at = q;
    if (at >= 0) {
      t[at] += a[i];
    } else {
      mc[m] = cols[i];
      t[m++] = a[i];
    }
  }
  return cutbufappend(buf, m, mc, t, -cap, rhs);
}

// With h = sqrt(A/B) the root of the product is bounded by (h (X - x^2) + (Y - y^2)/h) / 2, with
// equality at the point. What remains is a convex square in x and y, replaced by its tangent.
// Example: x = y = 1, X = 2, Y = 5, W = 4 in mode 0 give h = 2, g = 2, coefficients 1, -0.5, -1,
// -0.25, 1 and rhs 0.25; the violation is 1, exactly W - (x y + g).
bool paircut(const ProductSquare& P, double x, double y, double X, double W, double Y, int mode,
             double cap, CutRowBuffer& buf) {
  const double A = Y - y * y, B = X - x * x;
  if (!(A > 0 && B > 0)) return false;
  const double h = std::sqrt(A / B);
  if (!(h >= 1e-8) || !std::isfinite(h)) return false;
  const double g = std::sqrt(A * B);
  double cx, cy, cw, rhs;
  if (mode == 0) {
    if (W - (x * y + g) < 1e-5) return false;
    cx = x * h - y;
    cy = y / h - x;
    cw = 1;
    // Tangent of -(sqrt(h) x - y/sqrt(h))^2 / 2 at the point.
    const double q = std::sqrt(h) * x - y / std::sqrt(h);
    rhs = 0.5 * q * q;
  } else {
    // Mode 1 is mode 0 with y and W negated, hence the plus signs in the coefficients and in the
    // square.
    if ((x * y - g) - W < 1e-5) return false;
    cx = x * h + y;
    cy = y / h + x;
    cw = -1;
    const double q = std::sqrt(h) * x + y / std::sqrt(h);
    rhs = 0.5 * q * q;
  }
  if (!(std::fabs(rhs) <= 1e8)) return false;
  if (std::fabs(rhs) < 1e-12) rhs = 0;
  double a[5] = {cx, cy, -0.5 * h, -0.5 / h, cw};
  if (!scaled(a, 5)) return false;
  int cols[5] = {P.lowvar, P.highvar, 0, 0, 0};
  double vals[5] = {a[0], a[1], 0, 0, 0};
  // order holds 1-based positions into auxvars (X, Y, W), and a[1 + o] moves each coefficient
  // together with its column.
  for (int j = 0; j < 3; ++j) {
    const int o = P.order[j];
    cols[2 + j] = P.auxvars[o - 1];
    vals[2 + j] = a[1 + o];
  }
  return cutbufappend(buf, 5, cols, vals, -cap, rhs);
}

// On the unit box the four rows become the triangle inequalities, for example x1 + x2 + x3 - w12 -
// w23 - w13 <= 1 for the last; at x = (0.5, 0.5, 0.5) with all products 0 it is violated by 0.5.
// value is written only when a facet is returned.
bool tripletfacet(const double l[3], const double u[3], const double xv[3], double w12,
                  double w13, double w23, int tripletsdo, double coef[7], double& value) {
  const double l1 = l[0], l2 = l[1], l3 = l[2], u1 = u[0], u2 = u[1], u3 = u[2];
  // Rows on (x1, x2, x3, w12, w23, w13) and the right-hand side.
  const double F[4][7] = {
      {l2 * l3 - u2 * u3, l3 * u1 - u3 * l1, l2 * u1 - u2 * l1, u3 - l3, -(u1 - l1), u2 - l2,
       l2 * l3 * u1 - u2 * u3 * l1},
      {l3 * u2 - l2 * u3, l1 * l3 - u1 * u3, u2 * l1 - l2 * u1, u3 - l3, u1 - l1, -(u2 - l2),
       u2 * l1 * l3 - l2 * u1 * u3},
      {l2 * u3 - l3 * u2, u3 * l1 - l3 * u1, l1 * l2 - u1 * u2, -(u3 - l3), u1 - l1, u2 - l2,
       u3 * l1 * l2 - l3 * u1 * u2},
      {u2 * u3 - l2 * l3, u1 * u3 - l1 * l3, u1 * u2 - l1 * l2, -(u3 - l3), -(u1 - l1),
       -(u2 - l2), u1 * u2 * u3 - l1 * l2 * l3}};
  // The products go in as w12, w23, w13, which is not the order of the parameters.
  const double z[6] = {xv[0], xv[1], xv[2], w12, w23, w13};
  int pick = -1;
  double best = 1e-5;
  for (int f = 0; f < 4; ++f) {
    double v = -F[f][6];
    for (int i = 0; i < 6; ++i) v += F[f][i] * z[i];
    if (!std::isfinite(v)) continue;
    // Ties keep the earlier facet, and only the first may sit exactly at the 1e-5 threshold.
    if (f == 0 ? v >= best : v > best) {
      pick = f;
      best = v;
    }
  }
  std::fill(coef, coef + 7, 0.0);
  if (pick < 0) return false;
  double b = F[pick][6];
  if (!(std::fabs(b) <= 1e8)) return false;
  if (std::fabs(b) < 1e-12) b = 0;
  double c[6];
  std::copy(F[pick], F[pick] + 6, c);
  if (!scaled(c, 6)) return false;
  std::copy(c, c + 6, coef);
  coef[6] = b;
  value = best;
  // The norm changes only the value used for ranking; the facet was already picked by its plain
  // violation.
  if (tripletsdo == 2) {
    double norm = 0;
    for (double ci : c) norm += ci * ci;
    value = best / std::sqrt(norm);
  }
  return true;
}

// Rows go straight into buf for cones and squares, while triplets are first collected in the pool
// and then appended.
void conecuts(CutRowBuffer& buf, const Arr<double>& xl, const Arr<double>& xu,
              const Arr<double>& x, double infinity, int round) {
  CvxRelModule& M = cvxmodule();
  const double cap = infinity;

  // Cone rows.
  double c[kMaxCone], xv[kMaxCone];
  int cols[kMaxCone];
  for (int r = 1; r <= M.ncone; ++r) {
    const ConeRow& C = M.cones(r);
    const int n = C.nentries;
    if (n > kMaxCone) continue;
    bool ok = true;
    double lin = 0, quad = 0;
    for (int i = 1; i <= n && ok; ++i) {
      const double v = x(C.vars(i));
      if (!(std::fabs(v) <= 1e8)) ok = false;
      c[i - 1] = C.coefs(i);
      cols[i - 1] = C.vars(i);
      xv[i - 1] = v;
      lin += C.coefs(i) * x(C.sqvars(i));
      quad += C.coefs(i) * v * v;
    }
    // lin uses the variables standing for the squares and quad the true squares, so a row is tried
    // only where the two differ by at least 1e-5 in the violating direction.
    if (!ok || !(quad > -cap && quad < cap) || !(quad - lin >= 1e-5)) continue;
    // The cone is written for the side of the axis the box lies on.
    const int axisvar = C.vars(C.negpos);
    // A box of [-2, 0] gives -1, while [-1, 3] gives 0 and no row.
    const int axis = xl(axisvar) >= 0 ? 1 : (xu(axisvar) <= 0 ? -1 : 0);
    if (axis == 0) continue;
    sepquadcut(n, C.negpos - 1, c, cols, xv, axis, C.rowup, cap, buf);
  }

  // Product squares.
  for (int p = 1; p <= M.nsquares; ++p) {
    const ProductSquare& P = M.squares(p);
    const int a = P.lowvar, b = P.highvar;
    if (!(xu(a) - xl(a) >= 1e-8) || !(xu(b) - xl(b) >= 1e-8)) continue;
    const double x1 = x(a), x2 = x(b);
    const double X11 = x(P.auxvars[0]), X22 = x(P.auxvars[1]), X12 = x(P.auxvars[2]);
    const double d1 = X11 - x1 * x1, d2 = X22 - x2 * x2;
    const bool both = d1 >= 1e-8 && d2 >= 1e-8;
    // paircut divides by d1 and d2, so when either is below 1e-8 this weaker cut, free of x1 and
    // x2, is used instead.
    if (X11 * X22 < X12 * X12 - 1e-8 && !both) {
      // Tangent of sqrt(X11 X22) >= |X12|, scaled to a violation of 1e-5.
      if (!(X11 >= 1e-8 && X22 >= 1e-8)) continue;
      const double g = std::sqrt(X11 * X22);
      double e, sign;
      if (X12 > g) {
        e = X12 - g;
        sign = 1;
      } else if (X12 < -g) {
        e = -(X12 + g);
        sign = -1;
      } else {
        continue;
      }
      if (!(e > 1e-10)) continue;
      // The right-hand side is 0, so the row can be multiplied freely: e = 1e-6 gives k = 10.
      const double k = e < 1e-5 ? 1e-5 / e : 1.0;
      const double rho2 = X22 / X11;
      if (!(rho2 >= 1e-8 && rho2 <= 1e8)) continue;
      const double rho = std::sqrt(rho2);
      // Example: X11 = 1, X22 = 4, X12 = 3 give g = 2, rho = 2 and the row -X11 - 0.25 X22 + X12
      // <= 0, violated by e = 1.
      const double a3[3] = {-k * 0.5 * rho, -k * 0.5 / rho, sign * k};
      if (!(std::fabs(a3[0]) >= 1e-8 && std::fabs(a3[0]) <= 1e8 && std::fabs(a3[1]) >= 1e-8 &&
            std::fabs(a3[1]) <= 1e8))
        continue;
      int rc[3];
      double rv[3];
      for (int j = 0; j < 3; ++j) {
        rc[j] = P.auxvars[P.order[j] - 1];
        rv[j] = a3[P.order[j] - 1];
      }
      cutbufappend(buf, 3, rc, rv, -cap, 0.0);
    } else if (both) {
      const double h = std::sqrt(d1 * d2);
      int mode = -1;
      // This is only a first test; paircut asks again for a gap of 1e-5.
      if (X12 > x1 * x2 + 1e-8 + h) mode = 0;
      if (X12 < x1 * x2 - 1e-8 - h) mode = 1;
      if (mode >= 0) paircut(P, x1, x2, X11, X12, X22, mode, cap, buf);
    }
  }

  // Triplets, through the pool, best first.
  if (M.ntriplets < 1 || poolinit(M.tripletpool) != 0) return;
  // Round 2 looks at triplets 2, 6, 10 and so on; from round 5 on no triplet matches.
  const bool robin = round >= 1 && M.ntriplets > 4 * M.tripletpool;
  const Arr<int>& T = M.triplets;
  for (int t = 1; t <= M.ntriplets; ++t) {
    if (robin && (t - 1) % 4 != round - 1) continue;
    // Each triplet takes six entries of T: its three variables, then the columns of w12, w23 and
    // w13.
    const int v1 = T(6 * t - 5), v2 = T(6 * t - 4), v3 = T(6 * t - 3);
    const double l[3] = {xl(v1), xl(v2), xl(v3)}, u[3] = {xu(v1), xu(v2), xu(v3)};
    if (!(u[0] - l[0] >= 1e-8 && u[1] - l[1] >= 1e-8 && u[2] - l[2] >= 1e-8)) continue;
    const double p[3] = {x(v1), x(v2), x(v3)};
    const double w12 = x(T(6 * t - 2)), w23 = x(T(6 * t - 1)), w13 = x(T(6 * t));
    const int exact = (std::fabs(w12 - p[0] * p[1]) <= 1e-8) +
                      (std::fabs(w13 - p[0] * p[2]) <= 1e-8) +
                      (std::fabs(w23 - p[1] * p[2]) <= 1e-8);
    // At least two of the three products already match the point.
    if (exact > 1) continue;
    double coef[7], value;
    if (!tripletfacet(l, u, p, w12, w13, w23, M.tripletsdo, coef, value)) continue;
    // The triplet number travels with the seven coefficients, so the columns can be looked up when
    // the entry is drawn.
    pooladd(value, 7, 1, 0, coef, &t, nullptr);
  }
  double value, ar[7];
  int id, nr, ni, nl, ai[1], al[1];
  while (poolcount() > 0 && poolnext(value, id, nr, ni, nl, ar, ai, al) == 0) {
    const int t = ai[0];
    int rc[6];
    double rv[6];
    for (int j = 0; j < 3; ++j) {
      rc[j] = T(6 * t - 5 + j);
      rv[j] = ar[j];
    }
    for (int j = 0; j < 3; ++j) {
      // o is 1 to 3 and picks both the product column and its coefficient: o = 1 reads T(6t - 2)
      // and ar[3], both for w12.
      const int o = M.tripletorder(3 * t - 3 + j + 1);
      rc[3 + j] = T(6 * t - 3 + o);
      rv[3 + j] = ar[2 + o];
    }
    cutbufappend(buf, 6, rc, rv, -cap, ar[6]);
  }
}

}  // namespace tov
