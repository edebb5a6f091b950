// Interval tightening of single elementary terms in both directions: the
// bilinear w = x*y (and the square w = x*x), the log w = log(x) and the pow
// w = a^x with a constant base. Every new bound goes through mergebounds
// (a change only when it gains more than 1.5e-5); a box the step crosses is
// left for the caller's crossed-box test. Terms whose variables are already
// crossed by more than 1e-8 are left alone. Flags are only set to 1.
#pragma once

#include "foundation/array.h"

namespace tov {

// [lo, hi] encloses [al, au] * [bl, bu]; corner products with a factor at or
// beyond option infinity are +-infinity, never an IEEE overflow.
void ivalmult(double al, double au, double bl, double bu, double& lo, double& hi);
// [lo, hi] encloses [al, au] / [bl, bu]; unbounded sides are +-1e51.
void ivaldiv(double al, double au, double bl, double bu, double& lo, double& hi);

// Forward images: the interval [nl, nu] a term's result takes over its
// operands' intervals, as the two-way steps below merge it. A NaN or an end
// at option infinity (or 1e51) is an open side.
// x*x over [xl, xu].
void sqrimage(double xl, double xu, double& nl, double& nu);
// exp(v) over [vl, vu]; an end beyond +-20 leaves 0 below, open above.
void expimage(double vl, double vu, double& nl, double& nu);
// log(u) over [ul, uu]; open below when ul <= 0.
void logimage(double ul, double uu, double& nl, double& nu);
// a^x with a constant base; a negative base over the integers of the box
// (rounded with tolerance tol); a = 0 is open.
void powimage(double a, double xl, double xu, double tol, double& nl, double& nu);

// w = x*x both ways.
void sqrbttone(double& xl, double& xu, double& wl, double& wu, int& changed);
// Bilinear term t (bilx/bily/bilw): w first, then x from w, then y.
void tovbbttone(Arr<double>& lo, Arr<double>& up, const Arr<int>& bx, const Arr<int>& by,
                const Arr<int>& bw, int t, int& success);

// u = exp(v) both ways.
void expbttpair(double& ul, double& uu, double& vl, double& vu, int& changed);
// Log term t: w = log(x).
void logbttone(Arr<double>& lo, Arr<double>& up, const Arr<int>& lx, const Arr<int>& lw, int t,
               int& success);
// Pow term t: w = a^x; a negative base takes integer exponents only (rounded
// with tolerance tol).
void powbttone(Arr<double>& lo, Arr<double>& up, const Arr<double>& pa, const Arr<int>& px,
               const Arr<int>& pw, int t, double tol, int& success);

}  // namespace tov
