// Envelope rows of single-term groups (see envelope.h).
#include "relax/convex/envelope.h"

#include <cmath>

#include "foundation/numeric.h"
#include "relax/convex/linrows.h"
#include "relax/convex/termvalues.h"

namespace tov {

namespace {

// Row check of a two-entry row a*x + b*w <= rhs, then the append.
bool checkappend(double a, double b, double rhs, double cap, int colx, int colw,
                 CutRowBuffer& buf, bool ratiotest) {
  if (std::isnan(a) || std::isnan(b) || std::isnan(rhs)) return false;
  if (std::fabs(a) > 1e8 || std::fabs(b) > 1e8 || std::fabs(rhs) > 1e10) return false;
  for (double* c : {&a, &b}) {
    if (std::fabs(*c) < 1e-12)
      *c = 0;
    else if (std::fabs(*c) < 1e-8)
      return false;
  }
  if (ratiotest) {
    double t = a == 0 ? 1.0 : std::fabs(a);
    if (b != 0) t /= std::fabs(b);
    if (t < 1e-8 || t > 1e8) return false;
  }
  if (std::fabs(rhs) < 1e-12) rhs = 0;
  return cutbufappend2(buf, colx, a, colw, b, -std::fabs(cap), rhs);
}

// End value of f at a bound: false when it reaches the cap.
bool endvalue(int code, double x, double p, double cap, double& v) {
  double d;
  if (code == 1) {
    monoval(x, p, v, d, 1.0, kUndefined, cap);
  } else if (code == 2) {
    powvalgrad(1.0, p, x, v, d, kUndefined, cap);
  } else {
    if (!(x > 0)) return false;
    v = std::log(x);
  }
  return !std::isnan(v) && std::fabs(v) < cap;
}

}  // namespace

bool univarenv(double xbar, double l, double u, double p, int code, double s, double wbar,
               int side, double cap, int colx, int colw, CutRowBuffer& buf) {
  if (!(s != 0) || std::isnan(s)) return false;
  // w' = |s| f(x) with w' = -w for a negative multiplier.
  const double wsign = s < 0 ? -1.0 : 1.0;
  const double m = std::fabs(s);
  const double wb = wsign * wbar;
  if (s < 0) side = mirrorside(side);
  double rhs = 0, cx = 0, cw = 0, viol = 0, rho = 1;
  int ok = 0;
  auto put = [&]() { return checkappend(cx, wsign * cw, rhs, cap, colx, colw, buf, true); };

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
  int cls = -2;
  if (code == 3)
    cls = 2;
  else
    expclass(code, p, l, u, cls);
  if (cls == -2 || cls == 0) return false;
  auto chord = [&](int sense) {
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
  if (cls == 1) {
    if (side == 0 || side == 2) {
      if (tangent(1)) return true;
      if (side == 0) return false;
    }
    return chord(1);
  }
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

}  // namespace tov
