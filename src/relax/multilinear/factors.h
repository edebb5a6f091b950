// Dense factors Z^T B = R of a small basis matrix B of order ld: Z square,
// column-major with leading dimension ld (Z(i, j) is z[(j-1)*ld + i]); R
// upper triangular, packed by rows (row i holds R(i, i..ld)). Columns are
// added by bordering and replaced one at a time with stabilized elementary
// eliminations (multipliers at most 1 in magnitude). Arrays are 1-based
// through Arr; the routines allocate nothing.
#pragma once

#include "foundation/array.h"

namespace tov {

constexpr double kFacEps = 2.22e-16;

// Position of R(i, j), j >= i, in the packed array.
inline int rpos(int ld, int i, int j) { return (i - 1) * ld - (i - 1) * (i - 2) / 2 + (j - i) + 1; }

// job 1: y := Z^T x; otherwise y := Z x (order n).
void facmult(int job, int ld, int n, const double* z, const double* x, double* y);
// job 1: x := R^-1 x; otherwise x := R^-T x (order n; diagonals not tested).
void facsolve(int job, int ld, int n, const double* r, double* x);
// job 1: borders B_(k-1) to B_k with row u(1..k) and column v(1..k-1) above
// the diagonal. job 2: replaces column p of B_k by v(1..k) (u is scratch).
// w is scratch of k entries.
void facupdate(int job, int ld, int k, int p, double* z, double* r, double* u, double* v,
               double* w);
// The transformation (flag 0 or -1, m) that eliminates b against pivot a.
void facpivot(double& a, double& b, double eps, double& flag, double& m);
// Applies (flag, m) to x (pivot row) and y entry by entry.
void facapply(int n, double* x, double* y, double flag, double m);

}  // namespace tov
