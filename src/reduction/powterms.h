// The power x^p with a constant exponent under one set of rules for the
// awkward cases (whole exponents up to a tolerance, bases at or beyond a cap,
// 0 to a non-positive power), its inverse, and the two-way tightening of a
// mono term w = x^p. Undefined powers are NaN and never move a bound.
#pragma once

#include "foundation/array.h"
#include "relax/convex/termvalues.h"

namespace tov {

// p rounded half away from zero.
int roundexp(double p);

// x^p: x >= cap gives I (p > 0) or 0; x <= -cap gives for p > 0 I / -I for an
// even / odd whole p, else the library power, and 0 for p <= 0; 0 to a
// non-positive power is NaN; a whole p (isint) uses the integer power n.
double powsafe(double x, double p, int n, bool isint, bool even, double cap, double big);

// The same rule under the name the relaxation code uses (k the whole
// exponent, integral and parity the flags, cap and big as above).
inline double powclamped(double x, double p, int k, bool integral, bool parity, double cap,
                         double big) {
  return powsafe(x, p, k, integral, parity, cap, big);
}

// monoval (value and slope of c*x^p) and powtangentpt (the tangent point of
// x^p through an end of the box) are shared with the convex relaxation.

// num/den: the fractional part of x as a fraction, reduced by Euclid's steps
// that stop at a remainder of 0 or 1.
void ratfrac(double x, int& num, int& den);
inline void fracreduce(double x, int& num, int& den) { ratfrac(x, num, den); }

// An x in [lo, hi] (invpowpos: [1e-8, hi]) with x^p = y; q = 1/p is tried
// first and taken whenever it is defined. fail = 1 (result 0) when none.
double invpow(double y, double p, int n, bool isint, bool even, double q, int nq, bool isintq,
              bool evenq, double lo, double hi, double tolres, double tolw, double cap,
              double big, int& fail);
double invpowpos(double y, double p, int n, bool isint, bool even, double q, int nq,
                 bool isintq, bool evenq, double lo, double hi, double tolres, double tolw,
                 double cap, double big, int& fail);

// The interval [nl, nu] of x^p over [xl, xu], as the two-way step merges it
// into w (x^0 = 1, x^1 = x); a NaN or an end at big is an open side.
void monoimage(double p, double xl, double xu, double big, double& nl, double& nu);

// Two-way tightening of w = x^p on the four bounds; changed := 1 on a move.
void monobttwork(double& wl, double& wu, double& xl, double& xu, double p, int& changed,
                 double big);
// Mono term t of (monox, monop, monow) in the box; success := 1 on a move.
void monobttone(Arr<double>& lo, Arr<double>& up, const Arr<int>& mx, const Arr<double>& mp,
                const Arr<int>& mw, int t, int& success, double big);

}  // namespace tov
