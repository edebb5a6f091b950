// Linearization rows of univariate relations (see linrows.h).
#include "relax/convex/linrows.h"

#include <cmath>
#include <limits>

#include "foundation/numeric.h"
#include "relax/convex/termvalues.h"

namespace tov {

// Builds single cut rows for w = s*f(x), each from a chord or a tangent line. A cut routine
// measures how far the point lies on the wrong side of its line, in units of f before the
// multiplier s, and passes that through violationrule; the row is written only on acceptance. viol
// receives the measured violation even when the row is refused, and the raised one when it is
// accepted. Tangent rows are written by linerow, while secantcut keeps the chord's width as the
// coefficient of w instead of dividing by it.
double violthreshold(double s) { return s > 0 ? std::fmax(1e-5 / s, 1e-10) : 1e-10; }

bool violationrule(double& e, double& rho, double threshold) {
  rho = 1.0;
  if (std::isnan(e)) return false;
  // A violation of 1e-6 gives rho = 1/11, so the row grows elevenfold. Raising does not ensure
  // acceptance: for s = 0.5 the threshold is 2e-5, above 1.1e-5.
  if (e > 1e-10 && e < 1e-5) {
    rho = e / 1.1e-5;
    e = 1.1e-5;
  }
  return e >= threshold;
}

double chordslack(double c, double l, double u, double fl, double fu) {
  const double reach = std::fmax(std::fabs(l), std::fabs(u));
  return 8 * std::numeric_limits<double>::epsilon() * std::fabs(c) *
         (std::fabs(fl * u) + std::fabs(fu * l) + (std::fabs(fl) + std::fabs(fu)) * reach +
          std::fabs(u - l) * std::fmax(std::fabs(fl), std::fabs(fu)));
}

void secantcut(double xbar, double x1, double x2, double f1, double f2, double wbar, int sense,
               double s, double& rhs, double& cx, double& cw, int& ok, double& viol) {
  ok = 0;
  const double d = x2 - x1, delta = f2 - f1;
  // E is the chord's height above wbar times the width d. For x^2 on [1, 3] at (2, 6) it is 2 + 8
  // - 12 = -2, so sense 1 has violation 2 and, for s = 1, the row -8x + 2w <= -6 before slack.
  const double E = d * f1 + (xbar - x1) * delta - d * wbar;
  // Any other sense takes the violation passed in viol, leaves viol unchanged and gets the row of
  // sense 1.
  double e = sense == 1 ? -E : (sense == 2 ? E : viol);
  if (sense == 1 || sense == 2) viol = e;
  double rho;
  if (!violationrule(e, rho, violthreshold(s))) return;
  if (sense == 1 || sense == 2) viol = e;
  const double r = s * (f1 * x2 - x1 * f2), slack = chordslack(s, x1, x2, f1, f2);
  if (sense == 2) {
    cx = s * delta / rho;
    cw = -d / rho;
    rhs = (slack - r) / rho;
  } else {
    cx = -s * delta / rho;
    cw = d / rho;
    rhs = (r + slack) / rho;
  }
  ok = 1;
}

void linerow(double anchorx, double anchorv, double slope, int sense, double s, double rho,
             double& rhs, double& cx, double& cw) {
  // Rearranged from w >= s*(anchorv + slope*(x - anchorx)): x^2 at 3 with s = rho = 1 gives 6x - w
  // <= 9.
  cx = s * slope / rho;
  cw = -1.0 / rho;
  rhs = s * (anchorx * slope - anchorv) / rho;
  if (sense == 2) {
    cx = -cx;
    cw = -cw;
    rhs = -rhs;
  }
}

void tangentcut(double xbar, double wbar, int code, double p, int sense, double s, double& rhs,
                double& cx, double& cw, int& ok, double& viol, double cap) {
  double v, g;
  if (!termslope(code, xbar, code == 3 ? 1.0 : p, cap, v, g)) return;
  double e = sense == 1 ? v - wbar : (sense == 2 ? wbar - v : viol);
  if (sense == 1 || sense == 2) viol = e;
  double rho;
  ok = 0;
  if (!violationrule(e, rho, violthreshold(s))) return;
  if (sense == 1 || sense == 2) viol = e;
  linerow(xbar, v, g, sense == 2 ? 2 : 1, s, rho, rhs, cx, cw);
  ok = 1;
}

void oddpowcut(double xbar, double p, double l, double u, int sense, double wbar, double cap,
               double s, double& rhs, double& cx, double& cw, int& ok, double& viol) {
  ok = 0;
  double t = 0;
  int fail = 1;
  if (sense == 1) {
    if (l < -1e10) return;
    powtangentpt(0.0, u, l, u, p, 1, t, fail);
  } else {
    if (u > 1e10) return;
    powtangentpt(l, 0.0, l, u, p, -1, t, fail);
  }
  if (fail != 0) return;
  // The chord is used only when the tangent point lies at or beyond the far
  // end; a tangent at a point on the far side of t from 0 is always valid.
  bool chord;
  double y = xbar;
  if (sense == 1) {
    chord = t >= u;
    // For x^3 on [-2, 3] the line from (-2, -8) touches the curve at t = 1. At xbar = 0.5 the row
    // therefore uses 3x - 2, because the tangent at 0.5 would lie above the curve near -2.
    if (!chord && xbar <= t) y = t;
  } else {
    chord = t <= l;
    if (!chord && xbar >= t) y = t;
  }
  double ax, av, slope, d;
  if (chord) {
    if (u >= 1e10 || l <= -1e10) return;
    double fl, fu;
    monoval(l, p, fl, d, 1.0, kUndefined, cap);
    monoval(u, p, fu, d, 1.0, kUndefined, cap);
    if (fl > cap || fu > cap || std::fabs(fl) >= cap || std::fabs(fu) >= cap) return;
    slope = (fu - fl) / (u - l);
    ax = l;
    av = fl;
  } else {
    monoval(y, p, av, slope, 1.0, kUndefined, cap);
    if (isundefined(slope) || av >= cap) return;
    ax = y;
  }
  const double L = av + slope * (xbar - ax);
  double e = sense == 1 ? L - wbar : wbar - L;
  viol = e;
  double rho;
  if (!violationrule(e, rho, violthreshold(s))) return;
  viol = e;
  linerow(ax, av, slope, sense, s, rho, rhs, cx, cw);
  ok = 1;
}

void xlogxcut(double xbar, double wbar, double s, double& rhs, double& cx, double& cw, int& ok,
              double& viol) {
  ok = 0;
  // The slope log x + 1 has no finite value at 0; the negated test also stops an xbar that is not
  // a number.
  if (!(xbar > 0)) return;
  const double L = std::log(xbar), v = xbar * L;
  double e = v - wbar;
  viol = e;
  double rho;
  if (!violationrule(e, rho, violthreshold(s))) return;
  viol = e;
  linerow(xbar, v, L + 1, 1, s, rho, rhs, cx, cw);
  ok = 1;
}

void xlogtangent(double xbar, double wbar, double c, double b, int sense, double& rhs,
                 double& cx, double& cw, int& ok, double& viol) {
  ok = 0;
  if (!(xbar > 0)) return;
  const double L = std::log(xbar), v = (c * L + b) * xbar, slope = c * (L + 1) + b;
  double e = sense == 1 ? v - wbar : (sense == 2 ? wbar - v : viol);
  if (sense == 1 || sense == 2) viol = e;
  double rho;
  // c is already part of v, so the threshold is the one for s = 1.
  if (!violationrule(e, rho, 1e-5)) return;
  if (sense == 1 || sense == 2) viol = e;
  linerow(xbar, v, slope, sense == 2 ? 2 : 1, 1.0, rho, rhs, cx, cw);
  ok = 1;
}

}  // namespace tov
