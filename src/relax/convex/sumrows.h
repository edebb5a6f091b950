// Cut-round rows of the groups built on sums: powers of a sum of powers
// (kind 2), logarithms of a sum of exponentials (kind 3) and perspective
// products (kind 4). Operands whose bounds are equal fold into the
// constant (narrow ones stay operands); each routine appends at most one row through cutbufappend.
#pragma once

#include "foundation/array.h"
#include "relax/convex/cutbuffer.h"
#include "relax/convex/cvxmodule.h"

namespace tov {

// Dispatches a group of kind 2, 3 or 4 at the LP point x over the box
// [xl, xu]; returns true when a row was appended.
bool sumgroupenv(const TermGroup& G, const Arr<double>& xl, const Arr<double>& xu,
                 const Arr<double>& x, double cap, CutRowBuffer& buf);

// A product of powers w = c * x1^p1 * ... * xk^pk (kind 5, w the variable
// G.cuttype) with nonnegative operands, other than a ratio of two: a bound
// of w bounds the product, and with x_k the pivot and rho = -1/p_k this
// reads x_k * r^rho <= L or >= L for L = prod over i != k of x_i^(rho p_i),
// a concave (exponents >= 0 adding to at most 1) or convex (exponents < 0)
// function; its tangent gives the row, on the operands only.
bool powprodenv(const TermGroup& G, const Arr<double>& xl, const Arr<double>& xu,
                const Arr<double>& x, double cap, CutRowBuffer& buf);

// Curvature of h(x) = (c1 x^p + c0)^q over [l, u] from the sign of h''
// on the whole box: 1 convex, 2 concave, 0 neither or not defined there.
int onesumcurv(double c1, double c0, double p, double q, double l, double u);

// Curvature of (c0 + sum c_i x_i^p)^q, two or more terms, over the boxes
// [l_i, u_i] (1-based lists of k entries): 1 convex, 2 concave, 0 unknown.
int sumpowcurv(int k, const double* c, double c0, double p, double q, const double* l,
               const double* u);

}  // namespace tov
