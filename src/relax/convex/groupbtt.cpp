// Bound tightening over term groups (see groupbtt.h).
#include "relax/convex/groupbtt.h"

#include <algorithm>
#include <cmath>

#include "foundation/clocks.h"
#include "foundation/numeric.h"
#include "relax/convex/cvxmodule.h"

namespace tov {

namespace {

constexpr double kBig = 1e51;  // a bound at this size counts as infinite
constexpr double kTol = 1e-8;
constexpr double kInvE = 0.36787944117144233;

double clampbig(double v) { return std::max(-kBig, std::min(kBig, v)); }

// The box and the pass state of one call.
struct Pass {
  Arr<double>& lo;
  Arr<double>& up;
  int changed = 0;
  bool infeasible = false;

  // Applies the range [a, b] to variable j; false when the range misses the
  // box (the box of j is crossed). inside: the range lay strictly inside.
  bool apply(int j, double a, double b, bool* inside = nullptr) {
    if (std::isnan(a) || std::isnan(b)) {
      if (inside) *inside = false;
      return true;
    }
    a = clampbig(a);
    b = clampbig(b);
    if (lo(j) - kTol > b || a > up(j) + kTol) {
      // Crossed by at least j, also when lo(j) is at the size of 1e51.
      up(j) = lo(j) - j - 1e-6 * std::fabs(lo(j));
      infeasible = true;
      return false;
    }
    if (inside) *inside = a >= lo(j) + kTol && b <= up(j) - kTol;
    boundmerge(lo(j), up(j), a, b, changed);
    return true;
  }
};

// Sign of the growth of x (S log x + beta) for large x.
double farsign(double S, double beta) {
  if (S != 0) return S > 0 ? 1 : -1;
  return beta > 0 ? 1 : (beta < 0 ? -1 : 0);
}

// w = (c1 u + c2)/(c3 u + c4).
void quotient(Pass& P, int u, int w, const double* c) {
  const double c1 = c[0], c2 = c[1], c3 = c[2], c4 = c[3];
  const double l = P.lo(u), h = P.up(u);
  const double dl = c3 * l + c4, du = c3 * h + c4;
  if (dl * du < 0 || !std::isfinite(dl * du)) return;
  if (std::fabs(dl) <= kTol && std::fabs(du) <= kTol) return;
  const double det = c4 * c1 - c3 * c2;
  if (std::fabs(det) < kTol) {
    if (std::fabs(c3) < kTol) return;
    const double r = c1 / c3;
    P.apply(w, r, r);
    return;
  }
  const bool pos = det >= kTol;
  // The value as u runs off to -inf (at) or +inf.
  auto far = [&](bool plus) {
    if (c3 != 0) return c1 / c3;
    return (plus == pos) ? kBig : -kBig;
  };
  const double vl = l < -kBig ? far(false)
                    : std::fabs(dl) <= kTol ? (pos ? -kBig : kBig)
                                             : (c1 * l + c2) / dl;
  const double vu = h > kBig ? far(true)
                    : std::fabs(du) <= kTol ? (pos ? kBig : -kBig)
                                             : (c1 * h + c2) / du;
  bool inside = false;
  if (!P.apply(w, std::min(vl, vu), std::max(vl, vu), &inside) || inside) return;
  // Back to u through u = (c4 w - c2)/(c1 - c3 w). On the box c1 - c3 w =
  // det/(c3 u + c4) keeps the sign sigma, so an end of w's box on the wrong
  // side of the pole c1/c3 (or at it) stands for an open end of u.
  const double sigma = (pos ? 1.0 : -1.0) * ((std::fabs(dl) > kTol ? dl : du) > 0 ? 1.0 : -1.0);
  const double wl = P.lo(w), wu = P.up(w);
  const double nl = c1 - c3 * wl, nu = c1 - c3 * wu;
  auto farw = [&](bool plus) {
    if (c3 != 0) return -c4 / c3;
    return (plus == pos) ? kBig : -kBig;
  };
  const double gl = wl < -kBig ? farw(false)
                    : sigma * nl <= kTol ? (pos ? -kBig : kBig)
                                         : (c4 * wl - c2) / nl;
  const double gu = wu > kBig ? farw(true)
                    : sigma * nu <= kTol ? (pos ? kBig : -kBig)
                                         : (c4 * wu - c2) / nu;
  P.apply(u, std::min(gl, gu), std::max(gl, gu));
}

// w = (c1 u + c2)(c3 u + c4) = a u^2 + b u + c2 c4.
void product(Pass& P, int u, int w, const double* c) {
  const double a = c[0] * c[2], b = c[0] * c[3] + c[1] * c[2], k = c[1] * c[3];
  if (!(std::fabs(a) >= 1e-10)) return;
  // Classified by the sign of a: a parabola is convex exactly when a > 0.
  const bool convex = a > 0;
  const double l = P.lo(u), h = P.up(u);
  const double v = -b / (2 * a);
  const bool vin = l <= v && v <= h;
  auto f = [&](double t) { return (a * t + b) * t + k; };
  const bool lfin = l > -kBig, hfin = h < kBig;
  double L, U;
  if (convex) {
    L = f(v);
    U = kBig;
    if (lfin && hfin) {
      U = std::max(f(l), f(h));
      if (!vin) L = std::min(f(l), f(h));
    } else if (lfin && !vin && v < l) {
      L = f(l);
    } else if (hfin && !vin && v > h) {
      L = f(h);
    }
  } else {
    U = f(v);
    L = -kBig;
    if (lfin && hfin) {
      L = std::min(f(l), f(h));
      if (!vin) U = std::max(f(l), f(h));
    } else if (lfin && !vin && v < l) {
      U = f(l);
    } else if (hfin && !vin && v > h) {
      U = f(h);
    }
  }
  bool inside = false;
  if (!P.apply(w, L, U, &inside) || inside) return;
  // f(u) <= upper(w) (convex) or f(u) >= lower(w) (concave) keeps u between
  // the roots of f(u) = t.
  const double t = convex ? P.up(w) : P.lo(w);
  if (convex ? t >= kBig : t <= -kBig) return;
  const double disc = b * b - 4 * a * (k - t);
  // Rounding of the discriminant, kept on the outside.
  const double slack = 1e-10 + 1e-12 * (b * b + 4 * std::fabs(a) * std::fabs(k - t));
  if (disc < -slack || !std::isfinite(disc)) return;
  const double half = std::sqrt(std::max(disc, 0.0) + slack) / (2 * std::fabs(a));
  P.apply(u, v - half, v + half);
}

// c1 x log x on the box of x.
bool xlogx(double l, double h, double& lo, double& hi) {
  if (l < 0) return false;
  xlogrange(1.0, 0.0, l, h, lo, hi);
  return true;
}

// c1 x a^x on the box of x.
bool xpowx(double a, double l, double h, double& lo, double& hi) {
  if (!(a > 0) || !std::isfinite(a)) return false;
  const double la = std::log(a);
  auto g = [&](double x) { return clampbig(x * std::pow(a, x)); };
  const double vl = l <= -kBig ? (a > 1 ? 0.0 : (a < 1 ? -kBig : l)) : g(l);
  const double vh = h >= kBig ? (a > 1 ? kBig : (a < 1 ? 0.0 : h)) : g(h);
  lo = std::min(vl, vh);
  hi = std::max(vl, vh);
  if (la != 0) {
    const double s = -1 / la;
    if (l <= s && s <= h) {
      lo = std::min(lo, g(s));
      hi = std::max(hi, g(s));
    }
  }
  // x a^x with a < 1 tends to 0 from above as x runs to +inf; with a > 1 to 0
  // from below as x runs to -inf: an open end adds 0 to the range.
  if (h >= kBig && a < 1) lo = std::min(lo, 0.0);
  if (l <= -kBig && a > 1) hi = std::max(hi, 0.0);
  return !std::isnan(lo) && !std::isnan(hi);
}

void scaleby(double c1, double& lo, double& hi) {
  if (std::fabs(c1 - 1) <= kTol) return;
  const double a = c1 * lo, b = c1 * hi;
  lo = std::min(a, b);
  hi = std::max(a, b);
}

void onegroup(Pass& P, const TermGroup& G) {
  const int m = G.size;
  if (m < 2) return;
  const int w = G.indices(m);
  if (G.kind == GroupAffine) {
    if (m != 2 || !G.coefficients.allocated() || G.coefficients.extent() < 4) return;
    const int u = G.indices(1);
    if (P.lo(u) > kBig || P.up(u) < -kBig || P.up(u) - P.lo(u) < kTol) return;
    const double* c = &G.coefficients(1);
    for (int i = 0; i < 4; ++i)
      if (!std::isfinite(c[i])) return;
    if (G.functions(1) == 1)
      product(P, u, w, c);
    else
      quotient(P, u, w, c);
    return;
  }
  if (G.kind == GroupProduct) {
    if (m != 3 || G.indices(1) != G.indices(2)) return;
    const int x = G.indices(1);
    const int f1 = G.functions(1), f2 = G.functions(2);
    const double p1 = G.powers(1), p2 = G.powers(2), c1 = G.coefficients(1);
    auto one = [](double p) { return std::fabs(p - 1) <= kTol; };
    double lo, hi;
    bool ok = false;
    if (f1 * f2 == 3 && one(p1) && one(p2))
      ok = xlogx(P.lo(x), P.up(x), lo, hi);
    else if (f1 == 1 && one(p1) && f2 == 2)
      ok = xpowx(p2, P.lo(x), P.up(x), lo, hi);
    else if (f1 == 2 && f2 == 1 && one(p2))
      ok = xpowx(p1, P.lo(x), P.up(x), lo, hi);
    if (!ok || !std::isfinite(c1)) return;
    scaleby(c1, lo, hi);
    P.apply(w, lo, hi);
    return;
  }
  if (G.kind == GroupPerspective && G.functions.allocated() && G.functions(1) == 3) {
    if (m == 2) {
      if (G.coefficients.extent() < 2) return;
      const int x = G.indices(1);
      if (P.lo(x) < 0) return;
      double lo, hi;
      xlogrange(G.coefficients(1), G.coefficients(2), P.lo(x), P.up(x), lo, hi);
      P.apply(w, lo, hi);
      return;
    }
    // w = x_L (sum_{i != L} c_i log(x_L/x_i) + c_L) = S x_L log x_L +
    // x_L (c_L - K) with S the sum of the c_i and K = sum c_i log x_i: over
    // the box K lies in [Kmin, Kmax] term by term, so the range of w is
    // bounded by the ranges of x (S log x + c_L - Kmax) from below and of
    // x (S log x + c_L - Kmin) from above.
    const int L = G.loc;
    if (L < 1 || L > m - 1 || G.coefficients.extent() < m - 1) return;
    const int xL = G.indices(L);
    if (P.lo(xL) < 0) return;
    double S = 0, kmin = 0, kmax = 0;
    bool openlow = false, openhigh = false;
    for (int i = 1; i <= m - 1; ++i) {
      if (i == L) continue;
      const int xi = G.indices(i);
      const double ci = G.coefficients(i);
      if (!(P.lo(xi) >= 1e-10) || !std::isfinite(ci)) return;
      S += ci;
      const double a = ci * std::log(P.lo(xi));
      if (P.up(xi) >= kBig) {
        if (ci > 0) openhigh = true;
        if (ci < 0) openlow = true;
        kmin += a;
        kmax += a;
        continue;
      }
      const double b = ci * std::log(P.up(xi));
      kmin += std::min(a, b);
      kmax += std::max(a, b);
    }
    const double cL = G.coefficients(L);
    double lo1, hi1, lo2, hi2;
    xlogrange(S, cL - kmax, P.lo(xL), P.up(xL), lo1, hi1);
    xlogrange(S, cL - kmin, P.lo(xL), P.up(xL), lo2, hi2);
    double lo = lo1, hi = hi2;
    // An unbounded K leaves the matching side open (x_L = 0 aside).
    if (openhigh && P.up(xL) > 0) lo = -kBig;
    if (openlow && P.up(xL) > 0) hi = kBig;
    P.apply(w, lo, hi);
  }
}

}  // namespace

void xlogrange(double S, double beta, double l, double u, double& lo, double& hi) {
  auto g = [&](double x) { return x > 0 ? clampbig(x * (S * std::log(x) + beta)) : 0.0; };
  const double vl = g(l);
  const double vu = u >= kBig ? farsign(S, beta) * kBig : g(u);
  lo = std::min(vl, vu);
  hi = std::max(vl, vu);
  if (S != 0) {
    // The stationary point counts when it lies in the box; with an open
    // upper end it counts wherever it lies above l, even beyond 1e51.
    const double s = std::exp(-1 - beta / S);
    if (l <= s && (s <= u || u >= kBig)) {
      const double vs = g(s);
      lo = std::min(lo, vs);
      hi = std::max(hi, vs);
    }
  }
}

void cvxbtt(Arr<double>& lower, Arr<double>& upper, int n, int& success) {
  CvxRelModule& M = cvxmodule();
  if (M.prodseen == 0) return;
  M.cvxtime = cputic(M.cvxtime);
  M.cvxbttime = cputic(M.cvxbttime);
  Pass P{lower, upper};
  bool crossed = false;
  for (int j = 1; j <= n && !crossed; ++j) crossed = lower(j) > upper(j);
  if (!crossed)
    for (int g = 1; g <= M.ngroups && !P.infeasible; ++g) onegroup(P, M.groups(g));
  M.cvxbttime = cputoc(M.cvxbttime);
  M.cvxtime = cputoc(M.cvxtime);
  if (P.changed == 1) success = 1;
}

}  // namespace tov
