// Bound tightening over the term groups of the convex relaxation whose
// function has a closed-form range: products and quotients of two affine
// functions of one variable (with their inverse), x log x, x a^x and the
// logarithmic perspective products.
#pragma once

#include "foundation/array.h"

namespace tov {

// Narrows the box [lower, upper] (variables 1..n) in place through the
// module's groups; every bound moves through boundmerge. success is set to
// 1 when a bound moved and is otherwise left alone. An empty range crosses
// the box of one variable (upper := lower - j, less still for
// a lower bound at the size of 1e51) and ends the pass; the
// caller's crossed-box test finds it. A box already crossed is left alone.
// Does nothing while no usable group was recorded.
void cvxbtt(Arr<double>& lower, Arr<double>& upper, int n, int& success);

// The range of x (S log x + beta) over [l, u], 0 <= l <= u (u >= 1e51 is an
// open end); x log x is taken as 0 at x = 0.
void xlogrange(double S, double beta, double l, double u, double& lo, double& hi);

}  // namespace tov
