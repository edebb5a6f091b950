// Envelope rows of single-term groups (see envelope.h).
#include "relax/convex/envelope.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/numeric.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/linrows.h"
#include "relax/convex/termvalues.h"

namespace tov {

namespace {

// Row check of a two-entry row a*x + b*w <= rhs, then the append. A
// coefficient below kTinyCoef counts as 0 here; the append drops it.
bool checkappend(double a, double b, double rhs, double cap, int colx, int colw,
                 CutRowBuffer& buf, bool ratiotest) {
  // NaN is tested first because the magnitude comparisons below are false for NaN and would let it
  // through.
  if (std::isnan(a) || std::isnan(b) || std::isnan(rhs)) return false;
  if (std::fabs(a) > 1e8 || std::fabs(b) > 1e8 || std::fabs(rhs) > 1e10) return false;
  // A coefficient in this gap is too large to be dropped by the append and too small to keep, so
  // the whole row is refused.
  for (double c : {a, b})
    if (std::fabs(c) >= kTinyCoef && std::fabs(c) < 1e-8) return false;
  if (ratiotest) {
    const double ma = std::fabs(a) < kTinyCoef ? 0.0 : std::fabs(a);
    const double mb = std::fabs(b) < kTinyCoef ? 0.0 : std::fabs(b);
    // A zero entry counts as 1 in the quotient, so a one-entry row is judged by its own size. With
    // a = 1e5 and b = 1e-4 the quotient is 1e9 and the row is refused.
    double t = ma == 0 ? 1.0 : ma;
    if (mb != 0) t /= mb;
    if (t < 1e-8 || t > 1e8) return false;
  }
  if (std::fabs(rhs) < 1e-12) rhs = 0;
  // The lower side is set to minus the cap, so the row restricts from above only.
  return cutbufappend2(buf, colx, a, colw, b, -std::fabs(cap), rhs);
}

// End value of f at a bound: false when it reaches the cap.
bool endvalue(int code, double x, double p, double cap, double& v) {
  double d;
  if (code == 1) {
    monoval(x, p, v, d, 1.0, kUndefined, cap);
  } else if (code == 2) {
    basepowat(p, x, cap, v, d, kUndefined);
  } else {
    // Codes other than 1 and 2 take the logarithm, which has no end value at x <= 0; a chord that
    // needs this end is then given up.
    if (!(x > 0)) return false;
    v = std::log(x);
  }
  return !std::isnan(v) && std::fabs(v) < cap;
}

}  // namespace

// Tries to cut off the point (xbar, wbar) for w = s f(x) and appends at most one row. Side 0 asks
// for rows that bound w from below, side 1 from above, and side 2 tries below first for a convex f
// and above first for a concave one.
bool univarenv(double xbar, double l, double u, double p, int code, double s, double wbar,
               int side, double cap, int colx, int colw, CutRowBuffer& buf) {
  if (!(s != 0) || std::isnan(s)) return false;
  // w' = |s| f(x) with w' = -w for a negative multiplier.
  const double wsign = s < 0 ? -1.0 : 1.0;
  const double m = std::fabs(s);
  const double wb = wsign * wbar;
  // Negating w turns a lower bound into an upper one, so the requested side has to flip with it.
  if (s < 0) side = mirrorside(side);
  double rhs = 0, cx = 0, cw = 0, viol = 0, rho = 1;
  int ok = 0;
  // The rows are built for w', and multiplying its coefficient by wsign turns them back into rows
  // on w. The x coefficient and rhs are the same for both.
  auto put = [&]() { return checkappend(cx, wsign * cw, rhs, cap, colx, colw, buf, true); };

  // With exponent 1, f is x itself, so w' = m x gives one exact row per direction and needs
  // neither curvature nor finite bounds.
  if (code == 1 && std::fabs(p - 1) <= 1e-8) {
    const double T = violthreshold(1.0);
    if (side != 1) {
      double e = m * xbar - wb;
      if (violationrule(e, rho, T)) {
        cx = m / rho;
        cw = -1 / rho;
        rhs = 0;
        return put();
      }
      if (side == 0) return false;
    }
    double e = wb - m * xbar;
    if (!violationrule(e, rho, T)) return false;
    cx = -m / rho;
    cw = 1 / rho;
    rhs = 0;
    return put();
  }

  const double fb = wb / m;  // the point's w' in f's units
  // The start value -2 stands for no classification. It and class 0 end the call, 1 is handled as
  // convex, 2 as concave, and what remains goes to the odd-power routine.
  int cls = -2;
  if (code == 3)
    cls = 2;
  else
    expclass(code, p, l, u, cls);
  if (cls == -2 || cls == 0) return false;
  auto chord = [&](int sense) {
    // A chord needs both ends of the box, so a bound at or beyond the cap rules it out. The
    // tangent has no such need.
    if (!(-cap < l && u < cap)) return false;
    double fl, fu;
    if (!endvalue(code, l, p, cap, fl) || !endvalue(code, u, p, cap, fu)) return false;
    secantcut(xbar, l, u, fl, fu, fb, sense, m, rhs, cx, cw, ok, viol);
    return ok == 1 && put();
  };
  auto tangent = [&](int sense) {
    ok = 0;
    tangentcut(xbar, fb, code, p, sense, m, rhs, cx, cw, ok, viol, cap);
    return ok == 1 && put();
  };
  // A convex f lies above its tangents and below its chord on the box, so the tangent serves the
  // lower side and the chord the upper. With side 2 the chord is tried only if the tangent gave no
  // row.
  if (cls == 1) {
    if (side == 0 || side == 2) {
      if (tangent(1)) return true;
      if (side == 0) return false;
    }
    return chord(1);
  }
  // The mirror case: a concave f takes its upper row from the tangent and its lower row from the
  // chord.
  if (cls == 2) {
    if (side == 1 || side == 2) {
      if (tangent(2)) return true;
      if (side == 1) return false;
    }
    return chord(2);
  }
  // Odd power across 0.
  auto odd = [&](int sense) {
    oddpowcut(xbar, p, l, u, sense, fb, cap, m, rhs, cx, cw, ok, viol);
    return ok == 1 && put();
  };
  if (side == 1) return odd(2);
  if (side == 0) return odd(1);
  return odd(1) || odd(2);
}

// Rows for w = |x|. From below, the branch x or -x that is active at the point is used; from
// above, the chord over a box across 0, or the single branch when the box has one sign.
bool absenv(double xbar, double l, double u, double wbar, int side, double cap, int colx,
            int colw, CutRowBuffer& buf) {
  double rho = 1;
  if (side != 1) {
    double e = std::fabs(xbar) - wbar;
    if (violationrule(e, rho, 1e-5)) {
      const double sg = xbar >= 0 ? 1.0 : -1.0;
      return checkappend(sg / rho, -1 / rho, 0.0, cap, colx, colw, buf, false);
    }
    if (side == 0) return false;
  }
  // The chord joins (l, -l) and (u, u), multiplied by u - l to avoid a division. For l = -1, u = 3
  // the row is -2x + 4w <= 6, which gives w <= 1 at x = -1 and w <= 3 at x = 3.
  if (-cap < l && u < cap && l * u < 0) {
    double e = (wbar + l) * (u - l) - (xbar - l) * (u + l);
    if (!violationrule(e, rho, 1e-5)) return false;
    return checkappend(-(u + l) / rho, (u - l) / rho, -2 * l * u / rho, cap, colx, colw, buf,
                       false);
  }
  if (l * u >= 0) {
    // The sign of x on the box comes from the box, never from the point.
    const double sg = l >= 0 ? 1.0 : -1.0;
    double e = wbar - sg * xbar;
    if (!violationrule(e, rho, 1e-5)) return false;
    return checkappend(-sg / rho, 1 / rho, 0.0, cap, colx, colw, buf, false);
  }
  return false;
}

// Rows for w = s x log x (form 3) or w = s x a^x (other forms). It uses the same sign change to w'
// as univarenv, then picks tangent or chord from the curvature on the box.
bool xprodenv(double xbar, double l, double u, int form, double a, double s, double wbar,
              int side, double cap, int colx, int colw, CutRowBuffer& buf) {
  if (!(s != 0) || std::isnan(s) || !(u - l > 1e-8) || !(std::fabs(xbar) < cap) ||
      !(std::fabs(wbar) < cap))
    return false;
  const double wsign = s < 0 ? -1.0 : 1.0;
  const double m = std::fabs(s);
  const double fb = wsign * wbar / m;  // the point's w' = |s| f in f's units
  if (s < 0) side = mirrorside(side);
  double rhs = 0, cx = 0, cw = 0, viol = 0, rho = 1;
  int ok = 0;
  auto put = [&]() { return checkappend(cx, wsign * cw, rhs, cap, colx, colw, buf, true); };
  auto value = [&](double x, double& v) {
    if (form == 3) {
      // x log x tends to 0 as x goes to 0, so tiny arguments get 0 instead of the logarithm of 0.
      // A negative x also stores 0 but is reported as a failure.
      v = x >= 1e-10 ? x * std::log(x) : 0.0;
      return x >= 0;
    }
    double d;
    basepowat(a, x, cap, v, d, kUndefined);
    v *= x;
    return std::isfinite(v) && std::fabs(v) < cap;
  };
  auto chord = [&](int sense) {
    if (!(-cap < l && u < cap)) return false;
    double fl, fu;
    if (!value(l, fl) || !value(u, fu)) return false;
    secantcut(xbar, l, u, fl, fu, fb, sense, m, rhs, cx, cw, ok, viol);
    return ok == 1 && put();
  };
  if (form == 3) {
    // x log x: convex on x >= 0.
    if (l < 0) return false;
    // The tangent is the lower row of a convex function. If it is not violated or the append
    // refuses it, side 2 goes on to the chord above.
    if (side != 1) {
      xlogxcut(xbar, fb, m, rhs, cx, cw, ok, viol);
      if (ok == 1 && put()) return true;
      if (side == 0) return false;
    }
    return chord(1);
  }
  // For a = 1 the function is just x and t is 0, so the curvature test below would tell nothing.
  if (!(a > 0) || std::fabs(a - 1) <= 1e-12) return false;
  // (x a^x)'' = a^x t (t x + 2), t = log a: convex where t (t x + 2) >= 0.
  const double t = std::log(a);
  // t (t x + 2) grows linearly in x with slope t squared, so its signs at the two ends settle the
  // whole box. For a = 2 it changes sign near x = -2.885: the box [-2, 3] is convex, while [-4, 0]
  // is mixed and gets no row.
  const double gl = t * (t * l + 2), gu = t * (t * u + 2);
  int sense;
  if (gl >= 0 && gu >= 0)
    sense = 1;
  else if (gl <= 0 && gu <= 0)
    sense = 2;
  else
    return false;
  const bool tangentside = sense == 1 ? side != 1 : side != 0;
  if (tangentside) {
    double v, d;
    basepowat(a, xbar, cap, v, d, kUndefined);
    // The slope is the derivative of x a^x, that is a^x (t x + 1).
    const double f = xbar * v, slope = v * (t * xbar + 1);
    // A tangent at a point off the box's curvature range is not valid.
    const double gx = t * (t * xbar + 2);
    if (std::isfinite(f) && std::fabs(f) < cap && std::isfinite(slope) &&
        (sense == 1 ? gx >= 0 : gx <= 0)) {
      double e = sense == 1 ? f - fb : fb - f;
      if (violationrule(e, rho, violthreshold(m))) {
        linerow(xbar, f, slope, sense, m, rho, rhs, cx, cw);
        if (put()) return true;
      }
    }
    if (side != 2) return false;
  }
  return chord(sense);
}

// Rows for w = (c1 u + c2)(c3 u + c4) when type is 1, otherwise for w = (c1 u + c2) / (c3 u + c4).
// There is no multiplier, so sides and signs apply to w directly.
bool affineenv(double ubar, double l, double u, const double* c, int type, double wbar, int side,
               double cap, int colu, int colw, CutRowBuffer& buf) {
  if (!(l < cap && u > -cap && u - l > 1e-8 && std::fabs(ubar) < cap && std::fabs(wbar) < cap))
    return false;
  const double c1 = c[0], c2 = c[1], c3 = c[2], c4 = c[3];
  double rhs = 0, cx = 0, cw = 0, viol = 0, rho = 1;
  int ok = 0;
  auto put = [&]() { return checkappend(cx, cw, rhs, cap, colu, colw, buf, true); };
  // Tangent line w = f + d (u - ubar): sense 1 bounds w from below, 2 from above.
  auto tangent = [&](double f, double d, int sense) {
    if (!(std::fabs(f) < cap && std::fabs(d) < cap)) return false;
    double e = sense == 1 ? f - wbar : wbar - f;
    if (!violationrule(e, rho, violthreshold(1.0))) return false;
    linerow(ubar, f, d, sense, 1.0, rho, rhs, cx, cw);
    return put();
  };

  if (type == 1) {
    // The second derivative of the product is 2A, so the sign of A decides the curvature
    // everywhere. Only tangents are made for this type: a convex product yields nothing for side
    // 1, a concave one nothing for side 0.
    const double A = c1 * c3;
    if (std::fabs(A) < 1e-8) return false;
    const int sense = A > 0 ? 1 : 2;
    if ((sense == 1 && side == 1) || (sense == 2 && side == 0)) return false;
    const double g1 = c1 * ubar + c2, g2 = c3 * ubar + c4;
    if (!(std::fabs(g1) < cap && std::fabs(g2) < cap)) return false;
    // The slope follows the product rule. For (u + 1)(u - 1) at u = 2 the factors are 3 and 1,
    // giving value 3 and slope 1 + 3 = 4.
    return tangent(g1 * g2, c1 * g2 + c3 * g1, sense);
  }

  // With c3 near 0 the denominator is practically constant, and the divisions by c3 below would
  // blow up.
  if (std::fabs(c3) < 1e-10) return false;
  const double dl = c3 * l + c4, du = c3 * u + c4;
  if (!(dl * du >= 0)) return false;  // pole inside the box
  // The denominator keeps the sign sg on the box; the point counts only on
  // the same branch (a tangent taken across the pole is not valid).
  const double sg = dl + du > 0 ? 1.0 : -1.0;
  // The derivative of the ratio is D / den^2, so a D near 0 means an almost constant function.
  const double D = c1 * c4 - c3 * c2;
  if (std::fabs(D) < 1e-8) {
    // f = c1/c3 - D/(c3 den): constant up to dev on the box.
    const double mind = std::min(std::fabs(dl), std::fabs(du));
    // dev bounds the distance of f from c1/c3 by taking the smallest denominator on the box. A
    // denominator of 0 at an end gives the cap, which keeps the constant case from applying.
    const double dev = D == 0 ? 0.0 : (mind > 0 ? std::fabs(D) / (std::fabs(c3) * mind) : cap);
    if (dev <= 1e-9) {
      const double q = c1 / c3;
      if (wbar - q > dev + 1e-8) return checkappend(0, 1, q + dev, cap, colu, colw, buf, true);
      if (q - wbar > dev + 1e-8) return checkappend(0, -1, dev - q, cap, colu, colw, buf, true);
      return false;
    }
    if (D == 0) return false;
  }
  // f'' = -2 D c3 / den^3, den of sign sg.
  const bool convex = -D * c3 * sg > 0;
  const int sense = convex ? 1 : 2;
  const bool tangentside = convex ? side != 1 : side != 0;
  const bool chordside = convex ? side != 0 : side != 1;
  if (tangentside) {
    const double den = c3 * ubar + c4;
    if (den * sg >= 1e-8 && tangent((c1 * ubar + c2) / den, D / (den * den), sense)) return true;
  }
  if (!chordside || !(-cap < l && u < cap)) return false;
  // The pole may sit exactly on an end of the box, where f has no finite value to draw a chord to.
  if (std::fabs(dl) < 1e-8 || std::fabs(du) < 1e-8) return false;
  const double fl = (c1 * l + c2) / dl, fu = (c1 * u + c2) / du;
  if (!(std::fabs(fl) < cap && std::fabs(fu) < cap)) return false;
  secantcut(ubar, l, u, fl, fu, wbar, sense, 1.0, rhs, cx, cw, ok, viol);
  return ok == 1 && put();
}

}  // namespace tov

namespace tov {

namespace {

// Value and slope lists of the factors, reused by every call.
struct FactorScratch {
  // Slots are used from 1, hence the n + 1 entries. The lists grow but do not shrink, and each
  // call overwrites what the previous one left, so nothing may be kept here between calls.
  std::vector<double> f, d;
  void size(int n) {
    if (static_cast<int>(f.size()) < n + 1) {
      f.resize(static_cast<std::size_t>(n + 1));
      d.resize(static_cast<std::size_t>(n + 1));
    }
  }
};
FactorScratch scratch;

}  // namespace

// Multiplies the values of factors 1 to n - 1 at the common ends l and u; slot n belongs to w. If
// a factor fails, ok stays 0 and pl and pu hold partial products that must not be used.
void prodends(const int* codes, const double* p, double l, double u, int n, double cap,
              double& pl, double& pu, int& ok) {
  pl = pu = 1;
  ok = 0;
  for (int i = 1; i <= n - 1; ++i) {
    double a, b;
    int oka, okb;
    termval(codes[i], l, p[i], cap, a, oka);
    termval(codes[i], u, p[i], cap, b, okb);
    if (oka == 0 || okb == 0) return;
    pl *= a;
    pu *= b;
  }
  // A NaN product fails these comparisons too, so it also gives ok = 0.
  ok = (pl >= -cap && pl <= cap && pu >= -cap && pu <= cap) ? 1 : 0;
}

// Tangent plane of w = s F(x), with F the product of factors 1 to n - 1 and w in slot n. Sense 1
// gives a row below w, sense 2 above. The caller must know the matching curvature, since only the
// violation is tested here.
void prodtangent(int n, const double* xbar, const int* codes, const double* p, int sense,
                 double s, double& rhs, double* coef, int& ok, double& viol, double cap) {
  ok = 0;
  if (!(s > 0)) return;
  scratch.size(n);
  double P = 1;
  for (int i = 1; i <= n - 1; ++i) {
    if (!termslope(codes[i], xbar[i], p[i], cap, scratch.f[i], scratch.d[i])) return;
    P *= scratch.f[i];
  }
  if (!(P <= cap)) return;
  // xbar[n] / s brings w into the units of F. For a sense other than 1 or 2 the value already in
  // viol is used as the violation.
  double e = sense == 1 ? P - xbar[n] / s : (sense == 2 ? xbar[n] / s - P : viol);
  if (sense == 1 || sense == 2) viol = e;
  double rho;
  if (!violationrule(e, rho, violthreshold(s))) return;
  double r = -P;
  for (int i = 1; i <= n - 1; ++i) {
    // The partial derivative multiplies the other factors one by one instead of dividing the
    // product by f[i], so a factor equal to 0 does no harm.
    double g = scratch.d[i];
    for (int j = 1; j <= n - 1; ++j)
      if (j != i) g *= scratch.f[j];
    coef[i] = g;
    r += g * xbar[i];
  }
  coef[n] = -1;
  const double sg = sense == 2 ? -1.0 : 1.0;
  // The x entries carry s but the w entry does not, because the plane was built for F. For F = x
  // y, s = 2 at (1, 3) with rho = 1 the row is 6x + 2y - w <= 6.
  for (int i = 1; i <= n - 1; ++i) coef[i] = sg * s * coef[i] / rho;
  coef[n] = sg * coef[n] / rho;
  rhs = sg * s * r / rho;
  ok = 1;
}

// Tangent plane of w = F with F = (c[n] + sum of c[i] x[i]^q)^r, where c[n] is the constant inside
// the sum and w sits in slot n. The curvature that makes the row valid is the caller's
// responsibility.
void sumpowtangent(const double* xbar, int n, double q, double r, const double* c, int sense,
                   double* coef, double& rhs, int& ok, double& viol, double cap) {
  ok = 0;
  scratch.size(n);
  double S = c[n];
  for (int i = 1; i <= n - 1; ++i) {
    monoval(xbar[i], q, scratch.f[i], scratch.d[i], c[i], kUndefined, cap);
    if (scratch.f[i] >= cap || scratch.f[i] <= -cap || isundefined(scratch.d[i])) return;
    S += scratch.f[i];
  }
  double F, dF;
  monoval(S, r, F, dF, 1.0, kUndefined, cap);
  if (F >= cap || isundefined(dF) || std::isnan(F)) return;
  double e = sense == 1 ? F - xbar[n] : (sense == 2 ? xbar[n] - F : viol);
  if (sense == 1 || sense == 2) viol = e;
  double rho;
  if (!violationrule(e, rho, 1e-5)) return;
  double rr = -F;
  for (int i = 1; i <= n - 1; ++i) {
    // Chain rule: the slope of the inner term times the slope of the outer power. rr gathers the
    // right-hand side, gradient times point minus F.
    coef[i] = scratch.d[i] * dF;
    rr += coef[i] * xbar[i];
  }
  coef[n] = -1;
  const double sg = sense == 2 ? -1.0 : 1.0;
  for (int i = 1; i <= n; ++i) coef[i] = sg * coef[i] / rho;
  rhs = sg * rr / rho;
  ok = 1;
}

// Tangent plane of w = x[k] (c[k] + sum over i != k of c[i] b[i]^(x[i] / x[k])). Slot k is the
// common divisor, so it must lie in 1 to n - 1 and be nonzero at the point.
void persptangent(int n, const double* xbar, const double* b, const double* c, int sense,
                  double* coef, double& rhs, int k, int& ok, double& viol, double cap) {
  ok = 0;
  if (k < 1 || k > n - 1 || !(std::fabs(xbar[k]) > 0)) return;
  scratch.size(n);
  double S = c[k], sumdx = 0;
  for (int i = 1; i <= n - 1; ++i) {
    if (i == k) continue;
    const double ui = xbar[i] / xbar[k];
    double v, g;
    basepowat(b[i], ui, cap, v, g, kUndefined);
    if (isundefined(g) || std::isnan(v) || v >= cap) return;
    const double t = c[i] * v, d = c[i] * g;
    if (t <= -cap || t >= cap || std::isnan(t)) return;
    S += t;
    scratch.d[i] = d;
    sumdx += d * xbar[i];
  }
  const double F = S * xbar[k];
  if (F >= cap || F <= -cap) return;
  double e = sense == 1 ? F - xbar[n] : (sense == 2 ? xbar[n] - F : viol);
  if (sense == 1 || sense == 2) viol = e;
  double rho;
  if (!violationrule(e, rho, 1e-5)) return;
  for (int i = 1; i <= n - 1; ++i)
    if (i != k) coef[i] = scratch.d[i];
  // F scales linearly when all its variables are scaled together, so gradient times point equals
  // F. That gives the entry for x[k] without differentiating by it, and it is also why rhs is 0.
  coef[k] = (F - sumdx) / xbar[k];
  coef[n] = -1;
  const double sg = sense == 2 ? -1.0 : 1.0;
  for (int i = 1; i <= n; ++i) coef[i] = sg * coef[i] / rho;
  rhs = 0;
  ok = 1;
}

// Cuts for the product of x[i]^p[i] against the constant r: sense 1 when the product is too large,
// sense 2 when too small. Both sides are raised to rho so that x[k] becomes linear, which needs
// rho p[k] = -1, and the rest, Q^rho, is replaced by its tangent.
void powprodcut(int n, const double* xbar, const double* p, int sense, double r, double rho,
                int k, int negate, double& rhs, double* coef, int& ok, double& viol,
                double cap) {
  ok = 0;
  if (k < 1 || k > n) return;
  scratch.size(n);
  double P = 1;
  for (int i = 1; i <= n; ++i) {
    monoval(xbar[i], p[i], scratch.f[i], scratch.d[i], 1.0, kUndefined, cap);
    if (isundefined(scratch.d[i]) || scratch.f[i] >= cap || std::isnan(scratch.f[i])) return;
    P *= scratch.f[i];
  }
  double e0 = sense == 1 ? P - r : (sense == 2 ? r - P : viol);
  if (sense == 1 || sense == 2) viol = e0;
  if (!(e0 >= 1e-10)) return;
  if (!(std::fabs(scratch.f[k]) > 0)) return;
  // For x y >= 4 with k = 1, rho = -1 at (1, 2): E = 1/4 and L = 1/2, so x E falls short of L by
  // 0.25. The tangent of 1/y then gives -0.25x - 0.25y <= -1, that is x + y >= 4.
  const double E = std::pow(r, rho), Q = P / scratch.f[k], L = std::pow(Q, rho);
  double m = sense == 1 ? xbar[k] * E - L : (sense == 2 ? L - xbar[k] * E : e0);
  if (sense == 1 || sense == 2) viol = m;
  if (!(m >= 1e-8)) return;
  // A violation below 1e-5 is scaled up to 1.1e-5: for m = 2.2e-6 the scale is 0.2 and the row is
  // multiplied by 5.
  const double scale = m < 1e-5 ? m / 1.1e-5 : 1.0;
  double rr = -L;
  for (int i = 1; i <= n; ++i) {
    if (i == k) continue;
    double g = rho * std::pow(Q, rho - 1) * scratch.d[i];
    for (int j = 1; j <= n; ++j)
      if (j != i && j != k) g *= scratch.f[j];
    coef[i] = g;
    rr += g * xbar[i];
  }
  coef[k] = -E;
  rhs = rr;
  // The row was built as tangent minus x[k] E <= rhs; negating it gives the opposite direction.
  if (negate == 1) {
    for (int i = 1; i <= n; ++i) coef[i] = -coef[i];
    rhs = -rhs;
  }
  for (int i = 1; i <= n; ++i) coef[i] /= scale;
  rhs /= scale;
  // The powers can overflow, so ok is set only after this check. On failure coef and rhs are
  // already overwritten and must be ignored.
  for (int i = 1; i <= n; ++i)
    if (!std::isfinite(coef[i])) return;
  if (!std::isfinite(rhs)) return;
  ok = 1;
}

namespace {

// Work lists of the product rows, grown once and reused by every call.
struct ProductScratch {
  // Factor data sit in slots from 1, with one more slot for w. The size of codes stands for that
  // of the other lists, so they have to be resized together.
  std::vector<int> codes, cols;
  std::vector<double> p, l, u, xb, coef, vals;
  void size(int n) {
    const std::size_t k = static_cast<std::size_t>(n + 1);
    if (codes.size() < k) {
      codes.resize(k);
      cols.resize(k);
      p.resize(k);
      l.resize(k);
      u.resize(k);
      xb.resize(k);
      coef.resize(k);
      vals.resize(k);
    }
  }
};
ProductScratch pscratch;

}  // namespace

namespace {

// The scaling tests shared by the product rows, then the append. Entries on
// one column are added first.
bool appendchecked(ProductScratch& W, int count, double rhs, double cap, CutRowBuffer& buf) {
  // Merges in place from slots 1..count to 0..n-1. The write position n stays below the read
  // position i, so no unread column is lost. Columns 5, 5, 9 with entries 2, 3, -1 become 5, 9
  // with 5, -1.
  int n = 0;
  double cmin = 1e300, cmax = 0;
  for (int i = 1; i <= count; ++i) {
    const std::size_t si = static_cast<std::size_t>(i);
    int at = -1;
    for (int q = 0; q < n; ++q)
      if (W.cols[static_cast<std::size_t>(q)] == W.cols[si]) at = q;
    if (at < 0) {
      W.cols[static_cast<std::size_t>(n)] = W.cols[si];
      W.vals[static_cast<std::size_t>(n)] = W.coef[si];
      ++n;
    } else {
      W.vals[static_cast<std::size_t>(at)] += W.coef[si];
    }
  }
  for (int q = 0; q < n; ++q) {
    const double c = W.vals[static_cast<std::size_t>(q)];
    if (!std::isfinite(c)) return false;
    if (std::fabs(c) < kTinyCoef) continue;  // dropped by the append
    if (std::fabs(c) < 1e-8 || std::fabs(c) > 1e8) return false;
    cmin = std::min(cmin, std::fabs(c));
    cmax = std::max(cmax, std::fabs(c));
  }
  // cmax stays 0 when every entry is tiny, and the ratio test is then skipped.
  if (cmax > 0 && cmax / cmin > 1e8) return false;
  if (!std::isfinite(rhs) || std::fabs(rhs) > 1e10) return false;
  if (std::fabs(rhs) < 1e-12) rhs = 0;
  return cutbufappend(buf, n, W.cols.data(), W.vals.data(), -std::fabs(cap), rhs);
}

// w' = m * F(x) with F the product of the k remaining factors in W, all of
// one variable x (column colx) over [l, u]; w' = wsign * w, side already
// mirrored for w'. Tangents come from the product's tangent plane taken on
// the diagonal (its coefficients on x added), chords from the product's
// values at the ends of the box. A product shown convex (or concave) as a
// function of separate variables stays so on the diagonal, so both rows hold
// on the whole box.
bool onevarproduct(ProductScratch& W, int k, bool geomean, double m, double wsign, int side,
                   double xbar, double wbar, int colx, int colw, double cap,
                   CutRowBuffer& buf) {
  const double l = W.l[1], u = W.u[1];
  int convex = 0;
  bool concave = geomean;
  // With two factors, convexity and concavity are tested separately over the same box twice. With
  // more, only convexity is tested, and concavity can come just from the geometric-mean flag.
  if (k == 2) {
    paircurv(W.codes[1], W.codes[2], W.p[1], W.p[2], l, u, l, u, convex);
    int cc = 0;
    curvclass(W.codes[1], W.codes[2], W.p[1], W.p[2], l, u, l, u, cc);
    concave = concave || cc == 1;
  } else {
    monoconvex(k + 1, W.codes.data(), W.p.data(), W.l.data(), W.u.data(), convex);
  }
  if (convex != 1 && !concave) return false;
  const double fb = wsign * wbar / m;  // the point's w' in F's units
  double cx = 0, cw = 0, rhs = 0, viol = 0;
  // Each routine below clears the row and the last one called decides.
  auto tangent = [&](int sense) {
    for (int i = 1; i <= k; ++i) W.xb[static_cast<std::size_t>(i)] = W.xb[1];
    W.xb[static_cast<std::size_t>(k + 1)] = wsign * wbar;
    int ok = 0;
    prodtangent(k + 1, W.xb.data(), W.codes.data(), W.p.data(), sense, m, rhs, W.coef.data(),
                ok, viol, cap);
    if (ok != 1) return false;
    cx = 0;
    // On the diagonal the partial derivatives add up to the derivative in x. For x^-1 times x^-1
    // at x = 1 both are -1, and their sum -2 is the slope of x^-2.
    for (int i = 1; i <= k; ++i) cx += W.coef[static_cast<std::size_t>(i)];
    cw = W.coef[static_cast<std::size_t>(k + 1)];
    return true;
  };
  double fl = 0, fu = 0;
  int endsok = 0;
  auto ends = [&]() {
    if (!(-cap < l && u < cap)) return;
    prodends(W.codes.data(), W.p.data(), l, u, k + 1, cap, fl, fu, endsok);
    if (!std::isfinite(fl) || !std::isfinite(fu)) endsok = 0;
  };
  auto chord = [&](int sense) {
    int ok = 0;
    secantcut(xbar, l, u, fl, fu, fb, sense, m, rhs, cx, cw, ok, viol);
    return ok == 1;
  };
  auto put = [&]() {
    W.cols[1] = colx;
    W.coef[1] = cx;
    W.cols[2] = colw;
    W.coef[2] = wsign * cw;
    return appendchecked(W, 2, rhs, cap, buf);
  };
  // Convex products get the tangent below and the chord above, concave ones
  // the chord below and the tangent above, as the side class asks.
  bool made = false;
  // from is the first step still to run: 2 starts with the tangent below, 3 skips it, and 5 skips
  // everything up to the tangent above. It is raised where the only useful tangent has already
  // been made.
  int from = 2;
  if (convex == 1) {
    if (side != 0 || concave) {
      ends();
    } else {
      made = tangent(1);
      from = 3;
    }
  } else if (side == 1) {
    made = tangent(2);
    from = 5;
  } else {
    ends();
  }
  if (from <= 2 && side != 1 && convex == 1) made = tangent(1);
  if (from <= 3 && side != 1) {
    if (concave && endsok == 1) made = chord(2);
    // Once a lower row exists, its append decides the result; side 2 moves on to the upper rows
    // only if none was made.
    if (made) return put();
    if (side == 0) return false;
  }
  if (from <= 4 && concave) made = tangent(2);
  if (convex == 1 && endsok == 1) made = chord(1);
  return made && put();
}

}  // namespace

// Row for w = P times a product of factors, where the last index of the group is w. Fixed factors
// go into P; then one remaining variable is sent to the one-variable routines, and several get a
// tangent plane if the product is shown convex or concave.
bool productenv(const TermGroup& G, const Arr<double>& xl, const Arr<double>& xu,
                const Arr<double>& x, double cap, CutRowBuffer& buf) {
  const int K = G.size - 1;
  if (K < 2) return false;
  ProductScratch& W = pscratch;
  // One slot beyond the K factors is needed, because w is stored after the factors that remain.
  W.size(K + 1);
  double P = G.coefficients(1);
  int k = 0, distinct = 0;
  bool concave = true;  // a weighted geometric mean of nonnegative variables
  double running = 0;
  for (int i = 1; i <= K; ++i) {
    const int v = G.indices(i);
    const double l = xl(v), u = xu(v);
    if (pinned(l, u)) {
      // A fixed operand folds into the multiplier.
      double val;
      int ok;
      termval(G.functions(i), l, G.powers(i), cap, val, ok);
      if (ok == 0 || !std::isfinite(val)) return false;
      P *= val;
      continue;
    }
    if (!(l < cap && u > -cap) || !(std::fabs(x(v)) < cap)) return false;
    ++k;
    W.codes[k] = G.functions(i);
    W.p[k] = G.powers(i);
    W.l[k] = l;
    W.u[k] = u;
    // The tangent is taken inside the box, where the curvature is known.
    W.xb[k] = std::min(std::max(x(v), l), u);
    W.cols[k] = v;
    // This counts changes between neighbouring factors, not different columns: 5, 9, 5 counts 3.
    // The value 1 still means that all remaining factors share one variable.
    if (k == 1 || W.cols[k - 1] != v) ++distinct;
    // The concavity flag needs variables that are not negative, exponents in [0, 1) and an
    // exponent sum of at most 1, as in x^0.5 y^0.5.
    running += W.p[k];
    if (W.codes[k] != 1 || !(W.p[k] >= 0 && W.p[k] < 1) || running > 1 + 1e-8 || l < 0)
      concave = false;
  }
  if (k == 0 || !(P != 0) || !(std::fabs(P) < cap)) return false;
  const int w = G.indices(G.size);
  if (!(std::fabs(x(w)) < cap)) return false;
  if (distinct == 1) {
    // Every remaining factor is a function of one variable v.
    const int v = W.cols[1];
    // Slot 2 exists even when k is 1 but may hold data of an earlier call; the k == 1 branch
    // returns before it is used.
    const int c1 = W.codes[1], c2 = W.codes[2];
    const double p1 = W.p[1], p2 = W.p[2];
    if (k == 1) {
      if (c1 == 3 && std::fabs(p1 - 1) > 1e-8) return false;
      return univarenv(x(v), W.l[1], W.u[1], c1 == 3 ? 1.0 : p1, c1, P, x(w), G.cuttype, cap, v,
                       w, buf);
    }
    auto one = [](double p) { return std::fabs(p - 1) <= 1e-8; };
    if (k == 2 && c1 * c2 == 3 && one(p1) && one(p2))
      return xprodenv(x(v), W.l[1], W.u[1], 3, 1.0, P, x(w), G.cuttype, cap, v, w, buf);
    if (k == 2 && c1 == 2 && c2 == 1 && one(p2))
      return xprodenv(x(v), W.l[1], W.u[1], 2, p1, P, x(w), G.cuttype, cap, v, w, buf);
    if (k == 2 && c1 == 1 && one(p1) && c2 == 2)
      return xprodenv(x(v), W.l[1], W.u[1], 2, p2, P, x(w), G.cuttype, cap, v, w, buf);
    // onevarproduct expects a positive multiplier and a side already mirrored, whereas univarenv
    // and xprodenv take the signed P and mirror the side themselves.
    const int side = P < 0 ? mirrorside(G.cuttype) : G.cuttype;
    return onevarproduct(W, k, concave, std::fabs(P), P < 0 ? -1.0 : 1.0, side, x(v), x(w), v,
                         w, cap, buf);
  }
  const double wsign = P < 0 ? -1.0 : 1.0;
  const double m = std::fabs(P);
  const int side = P < 0 ? mirrorside(G.cuttype) : G.cuttype;
  int convex = 0;
  if (k == 2) {
    paircurv(W.codes[1], W.codes[2], W.p[1], W.p[2], W.l[1], W.u[1], W.l[2], W.u[2], convex);
    int cc = 0;
    curvclass(W.codes[1], W.codes[2], W.p[1], W.p[2], W.l[1], W.u[1], W.l[2], W.u[2], cc);
    concave = concave || cc == 1;
  } else {
    monoconvex(k + 1, W.codes.data(), W.p.data(), W.l.data(), W.u.data(), convex);
  }
  W.xb[k + 1] = wsign * x(w);
  double rhs = 0, viol = 0;
  int ok = 0;
  // Several variables get tangent planes only, no chord. A convex product bounds w' from below;
  // the concave case is tried when that gave no row and the side allows a bound from above.
  if (convex == 1 && side != 1)
    prodtangent(k + 1, W.xb.data(), W.codes.data(), W.p.data(), 1, m, rhs, W.coef.data(), ok,
                viol, cap);
  if (ok == 0 && concave && side != 0)
    prodtangent(k + 1, W.xb.data(), W.codes.data(), W.p.data(), 2, m, rhs, W.coef.data(), ok,
                viol, cap);
  if (ok == 0) return false;
  // The plane was made for w' = wsign w, so its last entry takes the sign back before the columns
  // are merged.
  W.coef[k + 1] *= wsign;
  W.cols[k + 1] = w;
  return appendchecked(W, k + 1, rhs, cap, buf);
}

// Linear rows for P (num / den)^q kept between the bounds of a column, when exactly two unfixed
// factors with opposite exponents q and -q remain. Taking the q-th root turns the bounds into
// limits on num / den, and multiplying by den, which is not negative, makes them linear.
bool powratioenv(const TermGroup& G, const Arr<double>& xl, const Arr<double>& xu,
                 const Arr<double>& x, double cap, CutRowBuffer& buf) {
  double P = G.coefficients(1);
  int ops[2] = {0, 0};
  double pw[2] = {0, 0};
  int k = 0;
  for (int i = 1; i <= G.size; ++i) {
    const int v = G.indices(i);
    const double l = xl(v), u = xu(v);
    if (pinned(l, u)) {
      double val, d;
      monoval(l, G.powers(i), val, d, 1.0, kUndefined, cap);
      if (isundefined(val) || !(std::fabs(val) < cap)) return false;
      P *= val;
      continue;
    }
    if (!(l >= 0) || k == 2) return false;
    ops[k] = v;
    pw[k] = G.powers(i);
    ++k;
  }
  if (k != 2 || !(P > 0) || !(P < cap) || std::fabs(pw[0] + pw[1]) > 1e-8 || !(pw[0] != 0))
    return false;
  // Here cuttype is used as a column whose bounds limit the product, not as a side; accordingly
  // the loop above treats every index of the group as a factor.
  const int w = G.cuttype;
  const double e = 1 / std::fabs(pw[0]);
  const int num = pw[0] > 0 ? ops[0] : ops[1], den = pw[0] > 0 ? ops[1] : ops[0];
  if (!(x(den) > 1e-12)) return false;
  const double rho = x(num) / x(den);
  const double wl = xl(w), wu = xu(w);
  // For P = 2, powers 2 and -2 and bounds 8 and 18, the ratio must lie in [2, 3], giving the rows
  // 2 den - num <= 0 and num - 3 den <= 0. A lower bound of 0 or less asks nothing beyond a
  // nonnegative ratio.
  const double lo = wl > 0 ? std::pow(wl / P, e) : 0.0;
  const double hi = wu < cap ? std::pow(wu / P, e) : HUGE_VAL;
  double a, viol;  // the row a*den + b*num <= 0
  double bnum;
  if (lo - rho > 1e-8 && std::isfinite(lo)) {
    a = lo;
    bnum = -1;
    viol = lo - rho;
  } else if (rho - hi > 1e-8 && std::isfinite(hi)) {
    a = -hi;
    bnum = 1;
    viol = rho - hi;
  } else {
    return false;
  }
  // viol is the gap in the ratio. A gap below 1e-5 is scaled up to 1.1e-5, so 1.1e-6 multiplies
  // the row by 10; rhs is 0 and needs no scaling.
  const double q = viol >= 1e-5 ? 1.0 : viol / 1.1e-5;
  return checkappend(a / q, bnum / q, 0.0, cap, den, num, buf, true);
}

}  // namespace tov

