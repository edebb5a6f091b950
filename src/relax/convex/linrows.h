// Linearization rows of one univariate relation w = s*f(x): chords, tangents,
// the envelope segments of an odd power across 0, and tangents of x log x and
// x(c log x + b). Each routine makes one candidate row cx*x + cw*w <= rhs
// (lower bound minus infinity) and reports with ok whether it cuts the point
// (x̄, w̄) off by enough; appending it is the caller's business.
//
// Sense 1: f is convex over the range (tangents under-estimate, chords
// over-estimate); sense 2: concave. The multiplier s must be positive here:
// a caller with a negative multiplier mirrors the relation first
// (mirrorside, cutbuffer.h).
//
// Violation rule, shared by every row routine of the convex relaxation: a
// violation e in (1e-10, 1e-5) is raised to 1.1e-5 by dividing the row by
// e/1.1e-5; the row is accepted when e >= max(1e-5/s, 1e-10). A violation
// that is not a number gives no row.
#pragma once

namespace tov {

// Applies the rule to e; returns true when the row is accepted, with the
// divisor rho and e (and viol) raised where the rule says.
bool violationrule(double& e, double& rho, double threshold);
// The threshold max(1e-5/s, 1e-10) (1e-10 for s <= 0).
double violthreshold(double s);

// Worst-case round-off of the chord of f through (l, fl) and (u, fu), scaled
// by c >= 0, written as d*w - c*(fu - fl)*x <= c*(fl*u - fu*l) with d = u - l:
// the products of the constant nearly cancel on a narrow box far from 0
// (1.6e9 each for x^2 near 1162 on a box of width 0.003) and their rounding,
// with that of the coefficients, can put the chord inside the curve. Adding
// it to the row's side keeps the row valid.
double chordslack(double c, double l, double u, double fl, double fu);
// The row of the line L(x) = anchorv + slope (x - anchorx) bounding w = s*L
// from below (sense 1) or above (sense 2), divided by rho.
void linerow(double anchorx, double anchorv, double slope, int sense, double s, double rho,
             double& rhs, double& cx, double& cw);

void secantcut(double xbar, double x1, double x2, double f1, double f2, double wbar, int sense,
               double s, double& rhs, double& cx, double& cw, int& ok, double& viol);
// Tangent of f (code 1 x^p, 2 p^x, 3 log x) at xbar. On an early return
// (undefined slope, value at the cap) ok is left as the caller set it.
void tangentcut(double xbar, double wbar, int code, double p, int sense, double s, double& rhs,
                double& cx, double& cw, int& ok, double& viol, double cap);
// Envelope of x^p, p an odd integer above 1, over [l, u] with l < 0 < u:
// sense 1 the convex envelope from below, sense 2 the concave one from above.
void oddpowcut(double xbar, double p, double l, double u, int sense, double wbar, double cap,
               double s, double& rhs, double& cx, double& cw, int& ok, double& viol);
// Tangent under-estimator of w = x log x at xbar (> 0).
void xlogxcut(double xbar, double wbar, double s, double& rhs, double& cx, double& cw, int& ok,
              double& viol);
// Tangent of w = x(c log x + b) at xbar (> 0); convex for c > 0 (sense 1).
void xlogtangent(double xbar, double wbar, double c, double b, int sense, double& rhs,
                 double& cx, double& cw, int& ok, double& viol);

}  // namespace tov
