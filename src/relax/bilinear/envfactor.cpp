// Monotonicity, estimators of one term and the product bounds of two terms
// (see envrows.h).
#include <cmath>

#include "relax/bilinear/envrows.h"
#include "relax/convex/linrows.h"
#include "relax/convex/termvalues.h"

namespace tov {

int ldenvmono(int code, double p, double lo, double up) {
  // Defined from the start: the cases no rule covers give 0 (neither).
  int mono = 0;
  if (std::fabs(p) < 1e-10) return -2;
  if (code == 2) return p > 1 ? 1 : -1;
  if (code != 1 && code != 3) return mono;
  if (code == 3) {
    // log is increasing: (log x)^p is monotone where u^p is, u = log x.
    if (!(lo > 0) || !(up > 0)) return mono;
    lo = std::log(lo);
    up = std::log(up);
  }
  const int parity = parityof(p);
  if (std::fabs(p - 1) <= 1e-8) {
    mono = 1;
  } else if (parity == 1) {
    mono = p > 1 ? 1 : -1;
  } else if (parity == -1) {
    if (p > 1) {
      mono = lo >= -1e-8 ? 1 : (up <= 1e-8 ? -1 : 0);
    } else if (p < 0) {
      if (lo >= -1e-8)
        mono = -1;
      else if (up <= 1e-8)
        mono = 1;
    }
  } else {
    mono = p > 0 ? 1 : -1;
  }
  return mono;
}

bool ldenvfacest(double xs, double lo, double up, double p, double fxs, double flo, double fup,
                 double reflo, double refhi, int cls, int side, double cap, double& value) {
  value = 0;
  const bool over = side == 1;
  auto secant = [&] { return flo + (xs - lo) * (fup - flo) / (up - lo); };
  if (!over) {
    if (cls == 0 || cls == 1) {
      value = fxs;
    } else if (cls == 2) {
      if (!(up - lo > 0)) return false;
      value = secant();
    } else {
      double rhs, cx, cw, viol = 0;
      int ok = 0;
      oddpowcut(xs, p, lo, up, 1, reflo, cap, 1.0, rhs, cx, cw, ok, viol);
      if (ok != 1) return false;
      value = reflo + viol;
    }
  } else {
    if (cls == 0 || cls == 2) {
      value = fxs;
    } else if (cls == 1) {
      if (!(up - lo > 0)) return false;
      value = secant();
    } else {
      double rhs, cx, cw, viol = 0;
      int ok = 0;
      oddpowcut(xs, p, lo, up, 2, refhi, cap, 1.0, rhs, cx, cw, ok, viol);
      if (ok != 1) return false;
      value = refhi - viol;
    }
  }
  return std::isfinite(value);
}

namespace {

// The range [L, U] of a term over its box; false when it is neither
// monotone nor of the two admitted shapes (even power, log power).
bool termrange(const EnvTerm& t, double& L, double& U) {
  if (t.mono == 1) {
    L = t.flo;
    U = t.fup;
  } else if (t.mono == -1) {
    L = t.fup;
    U = t.flo;
  } else if ((t.code == 1 && t.p > 0) ||
             (t.code == 3 && std::fabs(t.p - nearestint(t.p)) <= 1e-8)) {
    L = 0;
    U = std::fmax(t.flo, t.fup);
  } else {
    return false;
  }
  return std::isfinite(L) && std::isfinite(U);
}

}  // namespace

double ldenvmcviol(const EnvTerm& t1, const EnvTerm& t2, int side, double ws, double cap) {
  if (t1.cls == -2 || t2.cls == -2) return 0;
  double uL, uU, vL, vU;
  if (!termrange(t1, uL, uU) || !termrange(t2, vL, vU)) return 0;
  double uo, uu, vo, vu;
  if (!ldenvfacest(t1.s, t1.lo, t1.up, t1.p, t1.fs, t1.flo, t1.fup, uL, uU, t1.cls, 1, cap, uo) ||
      !ldenvfacest(t1.s, t1.lo, t1.up, t1.p, t1.fs, t1.flo, t1.fup, uL, uU, t1.cls, 0, cap, uu) ||
      !ldenvfacest(t2.s, t2.lo, t2.up, t2.p, t2.fs, t2.flo, t2.fup, vL, vU, t2.cls, 1, cap, vo) ||
      !ldenvfacest(t2.s, t2.lo, t2.up, t2.p, t2.fs, t2.flo, t2.fup, vL, vU, t2.cls, 0, cap, vu))
    return 0;
  double viol;
  if (side == 0) {
    // Coefficient >= 0 takes the under-estimator, < 0 the over-estimator.
    auto u = [&](double c) { return c >= 0 ? uu : uo; };
    auto v = [&](double c) { return c >= 0 ? vu : vo; };
    const double B1 = uL * v(uL) + vL * u(vL) - uL * vL;
    const double B2 = uU * v(uU) + vU * u(vU) - uU * vU;
    viol = std::fmax(B1, B2) - ws;
  } else {
    auto u = [&](double c) { return c >= 0 ? uo : uu; };
    auto v = [&](double c) { return c >= 0 ? vo : vu; };
    const double C1 = vU * u(vU) + uL * v(uL) - uL * vU;
    const double C2 = uU * v(uU) + vL * u(vL) - uU * vL;
    viol = ws - std::fmin(C1, C2);
  }
  return std::isfinite(viol) ? viol : 0;
}

}  // namespace tov
