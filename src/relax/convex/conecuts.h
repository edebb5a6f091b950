// Rows of the cone rows, product squares and triplets of the convex
// relaxation (cones.h), one step of every cut round.
#pragma once

#include "foundation/array.h"
#include "relax/convex/cutbuffer.h"
#include "relax/convex/cvxmodule.h"

namespace tov {

// The tangent row of a cone row sum c_i x_i^2 <= rowup (c_k < 0 the only
// negative weight, 0-based k) at the point xv: with R = sqrt(sum_{i!=k}
// c_i xv_i^2), sum_{i!=k} (c_i xv_i / R) x_i - axis*sqrt(-c_k) x_k <=
// sqrt(max(rowup, 0)). axis is +1 when x_k >= 0 on the box and -1 when
// x_k <= 0 (the mirrored cone); the row is valid only on such a box, so the
// caller writes none when the box of x_k straddles 0. False when no row.
bool sepquadcut(int n, int k, const double* c, const int* cols, const double* xv, int axis,
                double rowup, double cap, CutRowBuffer& buf);

// The row from (W - x y)^2 <= (X - x^2)(Y - y^2) at the point (x, y, X, W,
// Y) of a product square: mode 0 bounds W from above, mode 1 from below.
// Needs X - x^2 and Y - y^2 positive. False when no row.
bool paircut(const ProductSquare& P, double x, double y, double X, double W, double Y, int mode,
             double cap, CutRowBuffer& buf);

// The most violated of the four facets of a triplet at the point: coef[0..5]
// on (x1, x2, x3, w12, w23, w13), coef[6] the right-hand side; value is the
// violation (divided by the norm of the six coefficients when tripletsdo is
// 2). False when no facet is violated by 1e-5 or its numbers fail the
// scaling tests (coef cleared).
bool tripletfacet(const double l[3], const double u[3], const double xv[3], double w12,
                  double w13, double w23, int tripletsdo, double coef[7], double& value);

// The cone-row, product-square and triplet rows of one cut round at the
// point x on the box [xl, xu]. round is the node's round number (1 first);
// with many triplets each is looked at in one of the rounds 1 to 4, and
// round 0 looks at all of them.
void conecuts(CutRowBuffer& buf, const Arr<double>& xl, const Arr<double>& xu,
              const Arr<double>& x, double infinity, int round);

}  // namespace tov
