// Initial outer approximation of a node: rows valid on the whole box for
// every univariate group of the convex relaxation (chords and tangents of
// x^p, a^x and log x, the rows of |x|) and the McCormick rows of every
// bilinear term (with two more rows for a term that stands for a ratio).
// The rows are built from the box alone, not from an LP point.
#pragma once

#include "foundation/array.h"
#include "relax/convex/cutbuffer.h"

namespace tov {

// Appends the rows to buf (growing it when needed) and counts them in
// cvxcutcount; xl, xu is the node's box, infinity the option word, and the
// bilinear terms are w = x*y with the lists bilx, bily, bilw of mbil terms.
void cvxpowcuts(CutRowBuffer& buf, const Arr<double>& xl, const Arr<double>& xu,
                double infinity, int mbil, const Arr<int>& bilx, const Arr<int>& bily,
                const Arr<int>& bilw);

// The rows of one univariate relation w = c*f(x) over [l, u] (code 1 x^p,
// 2 p^x, 3 log x), side class side, with at most nouter tangents per segment.
// The building block of cvxpowcuts, exposed for tests.
void univariateoa(CutRowBuffer& buf, int x, int w, int code, double p, double c, int side,
                  double l, double u, int nouter, double infinity);
// The rows of w = |x| over [l, u] with side class side.
void absoa(CutRowBuffer& buf, int x, int w, int side, double l, double u, double infinity);
// The McCormick rows of W = A*B over the box (and the ratio rows when the
// term stands for L = W/S).
void bilinearoa(CutRowBuffer& buf, int A, int B, int W, const Arr<double>& xl,
                const Arr<double>& xu);

}  // namespace tov
