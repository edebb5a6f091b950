// Row builders of the envelope relaxation: the closed-form envelopes of
// products of univariate terms over a box and their tangent rows.
//
// Every builder takes the LP point (x*, y*, w*) and the box [xl, xu] x
// [yl, yu] and returns an EnvRow for the variables x, y and w:
//   under-estimating (lower side): cx*x + cy*y - w <= rhs, violation E - w*;
//   over-estimating (upper side):  cx*x + cy*y + w <= rhs, violation w* - E.
// status 1: a row; -1: the violation is 1e-8 or less (or the builder's own
// refusal); 0: no case applies. E is the envelope value at the point where
// the builder computes one.
//
// Two-point envelopes: for a term f(x) and a second factor replaced by the
// affine t(y) with t(yl) = tl and t(yu) = tu, the envelope at (x*, y*) is
//   opt { lam*tl*f(x1) + (1-lam)*tu*f(x2) : lam*x1 + (1-lam)*x2 = x*,
//         x1, x2 in [xl, xu] },   lam = (yu - y*)/(yu - yl),
// min on the lower side and max on the upper side, solved in closed form.
#pragma once

#include "foundation/array.h"
#include "lpmip/relaxlp.h"

namespace tov {

struct EnvRow {
  double E = 0, rhs = 0, cx = 0, cy = 0, viol = 0;
  int status = 0;
};

// Term functions: 1 x^p, 2 p^x (p the base), 3 (log x)^p.
// Value of a term; NaN where it is not defined.
double envterm(int code, double p, double x);
// Its slope; NaN where it is not defined.
double envslope(int code, double p, double x);

// ---- factor estimators and product bounds ----

// Monotonicity of a term over [lo, up]: 1 nondecreasing, -1 nonincreasing,
// 0 neither, -2 parameter too close to 0. Cases no rule covers give 0.
int ldenvmono(int code, double p, double lo, double up);
// Value of an under- (side != 1) or over-estimator (side 1) of a term at x*
// from its curvature class; false when none can be formed.
bool ldenvfacest(double xs, double lo, double up, double p, double fxs, double flo, double fup,
                 double reflo, double refhi, int cls, int side, double cap, double& value);
// One term of a product with its values at the point and the bounds.
struct EnvTerm {
  int code = 1;
  double p = 1;
  double s = 0, lo = 0, up = 0;  // the variable's value and bounds
  double fs = 0, flo = 0, fup = 0;
  int mono = 0, cls = 0;
};
// Violation of the McCormick bounds of u*v (u = f1(x), v = f2(y)) at the
// point, each factor replaced by the estimator the sign of its coefficient
// asks for; side 0 lower, else upper. 0 when it cannot be formed.
double ldenvmcviol(const EnvTerm& t1, const EnvTerm& t2, int side, double ws, double cap);

// ---- two-point envelopes with an affine factor ----

EnvRow ldenvexplin(double xs, double xl, double xu, double a, double ys, double yl, double yu,
                   double tl, double tu, double ws);
EnvRow ldenvpowlin(double xs, double xl, double xu, double p, double ys, double yl, double yu,
                   double tl, double tu, double ws);
EnvRow ldenvloglin(double xs, double xl, double xu, double ys, double yl, double yu, double tl,
                   double tu, double ws);
EnvRow ldenvmonolin(double xs, double xl, double xu, double p, int mono, int code, double ys,
                    double yl, double yu, double tl, double tu, double ws);
EnvRow ldenvpowlow(double xs, double xl, double xu, double p, double ys, double yl, double yu,
                   double tl, double tu, double ws);

// ---- vertex envelope and products of two powers ----

// The plane of the triangle of the box holding (x*, y*) in the triangulated
// lower envelope of the corner values F(xl,yl), F(xl,yu), F(xu,yl), F(xu,yu).
EnvRow ldenvvertex(double xs, double xl, double xu, double ys, double yl, double yu, double ws,
                   double fll, double flu, double ful, double fuu);
// The orientation (1: y^q as the affine factor, 2: x^p) whose lower
// two-point envelope of x^p*y^q is larger, and that value; false when
// neither gives one.
bool ldenvpowpick(double xs, double xl, double xu, double p, double ys, double yl, double yu,
                  double q, int& orient, double& E);
// The under-estimating row of x^p*y^q.
EnvRow ldenvpowprod(double xs, double xl, double xu, double p, double ys, double yl, double yu,
                    double q, double ws);

// ---- envelopes of products of two univariate terms ----

EnvRow ldenvpowexp(double xs, double xl, double xu, double p1, int code1, double ys, double yl,
                   double yu, double p2, int code2, double ws);
EnvRow ldenvcompxy(double xs, double xl, double xu, double ys, double yl, double yu, double p,
                   int code, double ws);
EnvRow ldenvpowpow(double xs, double xl, double xu, double p, double ys, double yl, double yu,
                   double q, double ws);
EnvRow ldenvpowlog(double xs, double xl, double xu, double p1, int code1, double ys, double yl,
                   double yu, double p2, int code2, double ws);
EnvRow ldenvloglog(double xs, double xl, double xu, double p, double ys, double yl, double yu,
                   double q, double ws);

// ---- appending ----

// The factor ldenvaddrow scales a row of violation viol by: 1e-5 / viol
// for a violation in (0, 1e-5), else 1 (a row is never turned round).
double ldenvrowscale(double viol);

// Appends cx*x + cy*y + cw*w <= rhs through the shared checked append after
// scaling a weakly violated row and rejecting a badly conditioned one; the
// row must be violated by more than the reference violation. cx, cy, rhs
// may be rescaled in place. True when the row was appended (counted in the
// envelope statistics).
bool ldenvaddrow(RowBatch& rows, int x, int y, int w, double& cx, double& cy, double cw,
                 double& rhs, double viol, double infinity);

}  // namespace tov
