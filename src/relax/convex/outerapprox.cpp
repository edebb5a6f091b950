// Initial outer approximation of univariate groups and bilinear terms (see
// outerapprox.h).
#include "relax/convex/outerapprox.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/clocks.h"
#include "foundation/numeric.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/cvxstats.h"
#include "relax/convex/linrows.h"
#include "relax/convex/termvalues.h"

namespace tov {

namespace {

// One relation w = c*f(x) being approximated. Rows are built for
// w' = |c|*f(x); for c < 0, w' = -w and the coefficient of w is negated
// when the row is written (mirrorside, cutbuffer.h).
struct OaTerm {
  CutRowBuffer* buf;
  int x, w;
  double c;      // |c|
  double wsign;  // 1, or -1 for a negative multiplier
  double infinity;
  int nouter;
  double* slopes;  // nouter entries
};

void emit(const OaTerm& T, double cx, double cw, double lo, double up) {
  cutbufappend2(*T.buf, T.x, cx, T.w, T.wsign * cw, lo, up);
}

// The chord through (l, fl) and (u, fu) of f, sense 1 (w' <= c*chord) or
// 2 (w' >= c*chord).
void secantrow(const OaTerm& T, double l, double u, double fl, double fu, int sense) {
  // A coefficient below kTinyCoef counts as 0; the append drops it.
  const double a = T.c * (fu - fl), b = u - l;
  if (std::isnan(a) || std::isnan(b)) return;
  const double ma = std::fabs(a) < kTinyCoef ? 0.0 : std::fabs(a);
  if (ma != 0 && (ma > 1e8 || ma < 1e-8)) return;
  if (!(b >= 1e-8 && b <= 1e8)) return;
  const double ratio = ma / b;
  if (ratio > 1e6 || ratio < 1e-6) return;
  double r = T.c * (fl * u - fu * l);
  if (std::fabs(r) > 1e10) return;
  // The LP's duals on a chord of a narrow box can reach 1e10: its round-off
  // must not put it inside the curve.
  const double slack = chordslack(T.c, l, u, fl, fu);
  if (std::fabs(r) < 1e-12 && slack < 1e-12) r = 0;
  if (sense == 1)
    emit(T, -a, b, -T.infinity, r + slack);
  else
    emit(T, a, -b, -T.infinity, -r + slack);
}

// The line through (t, v) with slope s, sense 1 (w' >= c*line) or 2 (w' <= c*line).
void tangentrow(const OaTerm& T, double t, double v, double s, int sense) {
  if (!(v < T.infinity) || std::isnan(s)) return;
  // A slope below kTinyCoef counts as 0; the append drops it.
  const double d = T.c * s;
  if (std::fabs(d) >= kTinyCoef && (std::fabs(d) > 1e8 || std::fabs(d) < 1e-8)) return;
  double r = T.c * (t * s - v);
  if (std::isnan(r)) return;
  if (std::fabs(r) < 1e-12) r = 0;
  if (std::fabs(r) > 1e10) return;
  if (sense == 1)
    emit(T, d, -1.0, -T.infinity, r);
  else
    emit(T, -d, 1.0, -T.infinity, -r);
}

// Slopes spread in equal steps of angle from sl to su into T.slopes; the
// count made. A single slope is kept inside the range of the two.
int slopespread(const OaTerm& T, double sl, double su) {
  const int n = T.nouter;
  if (n < 1) return 0;
  const double al = std::atan(sl), au = std::atan(su);
  if (n == 1) {
    const double s = std::tan(0.05 * (al + au));
    T.slopes[0] = std::min(std::max(s, std::min(sl, su)), std::max(sl, su));
    return 1;
  }
  T.slopes[0] = sl;
  T.slopes[n - 1] = su;
  for (int k = 2; k < n; ++k) T.slopes[k - 1] = std::tan(al + (k - 1) * (au - al) / (n - 1));
  return n;
}

double monoslope(double x, double p, double cap) {
  double v, d;
  monoval(x, p, v, d, 1.0, kUndefined, cap);
  return d;
}

double monovalue(double x, double p, double cap) {
  double v, d;
  monoval(x, p, v, d, 1.0, kUndefined, cap);
  return v;
}

// Up to nouter tangents of x^p on [l, u], segment sense 1 (convex) or 2.
void tangentrows(const OaTerm& T, double l, double u, double p, int sense) {
  double sl = monoslope(l, p, T.infinity);
  if (isundefined(sl)) {
    if (!(l >= 0 && l < 1e-6)) return;
    l += (u - l) * 1e-6;
    sl = monoslope(l, p, T.infinity);
    if (isundefined(sl)) return;
  }
  double su = monoslope(u, p, T.infinity);
  if (isundefined(su)) {
    if (!(u > -1e-6 && u <= 0)) return;
    u -= (u - l) * 1e-6;
    su = monoslope(u, p, T.infinity);
    if (isundefined(su)) return;
  }
  const int k = slopespread(T, sl, su);
  const bool odd = parityof(p) == 1;
  const double e = 1.0 / (p - 1);
  for (int i = 0; i < k; ++i) {
    const double S = T.slopes[i];
    const double q = S / p;
    double t;
    if (q < 0)
      t = -std::pow(-q, e);
    else
      t = (odd && u < 1e-8) ? -std::pow(q, e) : std::pow(q, e);
    if (!std::isfinite(t)) continue;
    tangentrow(T, t, monovalue(t, p, T.infinity), S, sense);
  }
}

bool below(double v, double cap) { return !std::isnan(v) && v < cap; }

void monorows(const OaTerm& T, double p, int side, double xl, double xu) {
  const double inf = T.infinity;
  if (!(xl < inf && xu > -inf && xu - xl >= 1e-8)) return;
  int cls = -2;
  expclass(1, p, xl, xu, cls);
  if (cls == -2) return;
  if (cls == 0) {
    emit(T, T.c, -1.0, 0.0, 0.0);
    return;
  }
  if (cls == 1 || cls == 2) {
    // Tangents lie under a convex f and over a concave one; chords the other way.
    const bool tangentunder = cls == 1;
    const bool wantunder = side == 0 || side == 2, wantover = side == 1 || side == 2;
    const bool wantsecant = tangentunder ? wantover : wantunder;
    const bool wanttangent = tangentunder ? wantunder : wantover;
    if (wantsecant && -inf < xl && xu < inf) {
      const double fl = monovalue(xl, p, inf), fu = monovalue(xu, p, inf);
      if (below(std::fabs(fl), inf) && below(std::fabs(fu), inf))
        secantrow(T, xl, xu, fl, fu, cls);
    }
    if (!wanttangent) return;
    if (p > 1 && (xl > 1e8 || xu < -1e8)) return;
    double l = xl, u = xu;
    if (p < 0) {
      if (xl > 0 && xl < 1e-8 && xu > xl + 2e-8) l = xl + 1e-8;
      if (xu > -1e-8 && xu < 0 && xu - 2e-8 > l) u = xu - 1e-8;
    }
    const double tenth = double(0.1f);
    if (u > 10000) u = l >= 9000 ? std::min(u, l + tenth * std::fabs(l)) : 10000;
    if (l < -10000) l = u <= -9000 ? std::max(l, u - tenth * std::fabs(u)) : -10000;
    tangentrows(T, l, u, p, cls);
    return;
  }
  // Odd power above 1 with 0 inside the box: convex for x >= 0, concave below.
  if ((side == 0 || side == 2) && xl > -1e8 && xu < inf) {
    double t;
    int fail;
    powtangentpt(0.0, xu, xl, xu, p, 1, t, fail);
    if (fail == 0) {
      if (t < xu) {
        double u = std::min(xu, 1e8);
        if (u > 10000 && t < 5000) u = 10000;
        tangentrows(T, t, std::max(u, t), p, 1);
      } else {
        const double fl = monovalue(xl, p, inf), fu = monovalue(xu, p, inf);
        if (below(std::fabs(fl), inf) && below(std::fabs(fu), inf))
          secantrow(T, xl, xu, fl, fu, 2);
      }
    }
  }
  if ((side == 1 || side == 2) && xl > -inf && xu < 1e8) {
    double t;
    int fail;
    powtangentpt(xl, 0.0, xl, xu, p, -1, t, fail);
    if (fail == 0) {
      if (t > xl) {
        double l = std::max(xl, -1e8);
        if (l < -10000 && t > -5000) l = -10000;
        tangentrows(T, std::min(l, t), t, p, 2);
      } else {
        const double fl = monovalue(xl, p, inf), fu = monovalue(xu, p, inf);
        if (below(std::fabs(fl), inf) && below(std::fabs(fu), inf))
          secantrow(T, xl, xu, fl, fu, 1);
      }
    }
  }
}

void powrows(const OaTerm& T, double a, int side, double xl, double xu) {
  const double inf = T.infinity;
  if (!(a > 0 && xl < inf && xu > -inf && xu - xl >= 1e-8)) return;
  double d;
  if ((side == 1 || side == 2) && -inf < xl && xu < inf) {
    double fl, fu;
    basepowat(a, xl, inf, fl, d, kUndefined);
    basepowat(a, xu, inf, fu, d, kUndefined);
    if (below(fl, inf) && below(fu, inf)) secantrow(T, xl, xu, fl, fu, 1);
  }
  if (!(side == 0 || side == 2) || a == 1) return;
  const double lam = std::log(a), L = std::log(1e8 / std::fabs(lam));
  const double El = lam * xl, Eu = lam * xu;
  double l = xl, u = xu;
  if (a > 1) {
    if (El > L || Eu < -L) return;
    if (Eu > 15) u = El >= 14 ? std::min(xu, (El + 1) / lam) : 15 / lam;
    if (El < -15) l = Eu <= -14 ? std::max(xl, (Eu - 1) / lam) : -15 / lam;
  } else {
    if (El < -L || Eu > L) return;
    if (El > 15) l = Eu >= 16 ? std::max(xl, (Eu + 1) / lam) : 15 / lam;
    if (Eu < -15) u = El <= -16 ? std::min(xu, (El - 1) / lam) : -15 / lam;
  }
  double v, sl, su;
  basepowat(a, l, inf, v, sl, kUndefined);
  basepowat(a, u, inf, v, su, kUndefined);
  if (isundefined(sl) || isundefined(su)) return;
  const int k = slopespread(T, sl, su);
  for (int i = 0; i < k; ++i) {
    const double S = T.slopes[i];
    if (!(S / lam > 0)) continue;
    const double t = std::log(S / lam) / lam;
    basepowat(a, t, inf, v, d, kUndefined);
    tangentrow(T, t, v, S, 1);
  }
}

void logrows(const OaTerm& T, int side, double xl, double xu) {
  const double inf = T.infinity;
  if (!(xl > 0 && xl < inf && xu - xl >= 1e-8)) return;
  if ((side == 0 || side == 2) && xu < inf) {
    const double fl = std::log(xl), fu = std::log(xu);
    if (below(fl, inf) && below(fu, inf)) secantrow(T, xl, xu, fl, fu, 2);
  }
  if (!(side == 1 || side == 2) || xu < 1e-8 || xl > 1e8) return;
  double l = xl;
  if (xl < 1e-8) l = xu < 2e-8 ? std::max(xl, xu - 1e-8) : 1e-8;
  double u = xu;
  if (xu > 1e8) u = l >= 9e7 ? std::min(xu, l + 10) : 1e8;
  const int k = slopespread(T, 1.0 / l, 1.0 / u);
  for (int i = 0; i < k; ++i) {
    const double S = T.slopes[i];
    if (!(S > 0)) continue;
    const double t = 1.0 / S;
    tangentrow(T, t, std::log(t), S, 2);
  }
}

// A bound value usable in a McCormick row: |v| <= 1e8 and either below
// kTinyCoef (a coefficient the append drops) or at least 1e-8.
bool usable(double v) {
  const double a = std::fabs(v);
  return a <= 1e8 && (a < kTinyCoef || a >= 1e-8);
}

// One McCormick row: entries cA on A, cB on B, cW on W, bound p*q (sign
// sgn), using the bound value p of A and q of B; open: the ratio range
// excludes its ends.
void mccormick(CutRowBuffer& buf, int A, int B, int W, double p, double q, double cA, double cB,
               double cW, double sgn, bool open) {
  if (!usable(p) || !usable(q)) return;
  double pq = p * q;
  if (std::fabs(pq) > 1e10) return;
  if (std::fabs(pq) < 1e-12) pq = 0;
  const double ap = std::fabs(p), aq = std::fabs(q);
  // rho guards the relative scale of the two bounds; a zero bound has none,
  // so its row is kept. With both zero the row reads W >= 0 or W <= 0,
  // without which a product of two factors fixed at 0 is free in the LP.
  const double rho = (ap == 0 || aq == 0) ? 1 : ap / aq;
  if (open ? !(rho > 1e-8 && rho < 1e8) : !(rho >= 1e-8 && rho <= 1e8)) return;
  const int cols[3] = {A, B, W};
  const double vals[3] = {cA, cB, cW};
  cutbufappend(buf, 3, cols, vals, -1e51, sgn * pq);
}

}  // namespace

void univariateoa(CutRowBuffer& buf, int x, int w, int code, double p, double c, int side,
                  double l, double u, int nouter, double infinity) {
  if (!(c != 0) || std::isnan(c)) return;
  // The slopes go to the module's scratch, grown only when nouter grows.
  Arr<double>& slopes = cvxmodule().oapoints;
  if (!slopes.allocated() || slopes.extent() < std::max(nouter, 1)) slopes.assign(std::max(nouter, 1));
  OaTerm T{&buf, x, w, std::fabs(c), c < 0 ? -1.0 : 1.0, infinity, nouter, &slopes(1)};
  const int eff = c < 0 ? mirrorside(side) : side;
  if (code == 1) monorows(T, p, eff, l, u);
  if (code == 2) powrows(T, p, eff, l, u);
  if (code == 3) logrows(T, eff, l, u);
}

void absoa(CutRowBuffer& buf, int x, int w, int side, double l, double u, double infinity) {
  if (l >= infinity || u <= -infinity) return;
  double slope[1];
  OaTerm T{&buf, x, w, 1.0, 1.0, infinity, 1, slope};
  if (l * u >= 0) {
    // The sign of x is fixed by the box.
    emit(T, l >= 0 ? 1.0 : -1.0, -1.0, 0.0, 0.0);
    return;
  }
  if (side == 0 || side == 2) {
    emit(T, 1.0, -1.0, -infinity, 0.0);
    emit(T, -1.0, -1.0, -infinity, 0.0);
  }
  if (side == 1 || side == 2) secantrow(T, l, u, -l, u, 1);
}

void bilinearoa(CutRowBuffer& buf, int A, int B, int W, const Arr<double>& xl,
                const Arr<double>& xu) {
  const double lA = xl(A), uA = xu(A), lB = xl(B), uB = xu(B);
  mccormick(buf, A, B, W, lA, lB, lB, lA, -1.0, 1.0, false);
  mccormick(buf, A, B, W, uA, uB, uB, uA, -1.0, 1.0, false);
  mccormick(buf, A, B, W, lA, uB, -uB, -lA, 1.0, -1.0, true);
  mccormick(buf, A, B, W, uA, lB, -lB, -uA, 1.0, -1.0, false);
  if (W > A && W > B) return;
  // W = L*S with L = W/S the term's result.
  const int S = std::min(A, B), L = std::max(A, B);
  const double lW = xl(W), uW = xu(W), lS = xl(S), uS = xu(S);
  if (!(lW >= 1e-12 && lS >= 1e-12)) return;
  // Coefficients below kTinyCoef pass; the append drops them.
  auto valid = [](double v) {
    return std::fabs(v) < kTinyCoef || (std::fabs(v) >= 1e-10 && std::fabs(v) <= 1e8);
  };
  auto ratiorow = [&](double rho, double cW, double cS) {
    if (rho < 1e-12) rho = 0;
    if (!valid(cW) || !valid(cS) || !(rho > 1e-8 && rho < 1e8)) return;
    const int cols[3] = {W, S, L};
    const double vals[3] = {cW, cS, 1.0};
    cutbufappend(buf, 3, cols, vals, -1e51, rho);
  };
  ratiorow(lW / uS, -1.0 / lS, lW / (lS * uS));
  ratiorow(uW / lS, -1.0 / uS, uW / (lS * uS));
}

void cvxpowcuts(CutRowBuffer& buf, const Arr<double>& xl, const Arr<double>& xu,
                double infinity, int mbil, const Arr<int>& bilx, const Arr<int>& bily,
                const Arr<int>& bilw) {
  CvxRelModule& M = cvxmodule();
  M.cvxtime = cputic(M.cvxtime);
  M.cvxpowtime = cputic(M.cvxpowtime);
  const CutRowBox box(xl, xu);
  auto group = [&](int g) -> const TermGroup& { return M.groups(g); };
  for (int i = 1; i <= M.nmonolist; ++i) {
    const TermGroup& G = group(M.monolist(i));
    const int x = G.indices(1), w = G.indices(2);
    univariateoa(buf, x, w, 1, G.powers(1), G.coefficients(1), G.cuttype, xl(x), xu(x),
                 M.nouter, infinity);
  }
  for (int i = 1; i <= M.npowlist; ++i) {
    const TermGroup& G = group(M.powlist(i));
    const int x = G.indices(1), w = G.indices(2);
    univariateoa(buf, x, w, 2, G.powers(1), G.coefficients(1), G.cuttype, xl(x), xu(x),
                 M.nouter, infinity);
  }
  for (int i = 1; i <= M.nloglist; ++i) {
    const TermGroup& G = group(M.loglist(i));
    const int x = G.indices(1), w = G.indices(2);
    univariateoa(buf, x, w, 3, 1.0, G.coefficients(1), G.cuttype, xl(x), xu(x), M.nouter,
                 infinity);
  }
  for (int i = 1; i <= M.nchain; ++i) {
    const TermGroup& G = group(M.chainlist(i));
    const int x = G.indices(1), w = G.indices(2);
    absoa(buf, x, w, G.cuttype, xl(x), xu(x), infinity);
  }
  for (int k = 1; k <= mbil; ++k) bilinearoa(buf, bilx(k), bily(k), bilw(k), xl, xu);
  M.cvxpowtime = cputoc(M.cvxpowtime);
  M.cvxtime = cputoc(M.cvxtime);
  cvxcutcount.seconds = M.cvxtime;
}

}  // namespace tov
