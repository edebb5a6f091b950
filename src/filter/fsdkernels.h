// Dense vector kernels and column operations on the sparse Jacobian store of
// the filter solver. Arrays are 1-based (see fsdstate.h) except `la`, the
// index part of the store, which is indexed from 0. No routine allocates or
// keeps state.
#pragma once

namespace tov {

// --- dense vectors ---
// s0 + sum of x(i) y(i), i = 1..n (s0 when n < 1).
double fsddot(double s0, const double* x, const double* y, int n);
// y(i) += a x(i); nothing when a == 0 or n < 1.
void fsdaxpy(double a, const double* x, double* y, int n);
// w(i) = a x(i) + y(i); w(i) = y(i) when a == 0.
void fsdlincomb(double a, const double* x, const double* y, double* w, int n);
// sqrt(s0 + sum of v(i)^2).
double fsdnorm2(double s0, const double* v, int n);
// vmax = largest |v(i)| (0 when n < 1); imax = first index attaining it,
// written only when vmax > 0.
void fsdmaxabs(int n, const double* v, double& vmax, int& imax);
// z = M v for the leading n-by-n block of a column-major M with leading
// dimension ld; columns with v(i) == 0 are skipped.
void fsdmatvec(int n, int ld, const double* M, const double* v, double* z);
// z = M' v for the same storage.
void fsdmattvec(int n, int ld, const double* M, const double* v, double* z);

// Upper triangular R of order nm packed by rows (row i holds R(i,i..nm);
// R(1,1) at position 1, R(i+1,i+1) at pos(R(i,i)) + nm - i + 1).
// Solves R x = b in place on the leading n-by-n part; ns is the position of
// R(n,n). No test for a zero diagonal.
void fsdbacksolve(int n, int ns, int nm, const double* R, double* x);
// Solves R' x = b in place; ns returns the position of R(n,n) (1 when n < 2).
void fsdtransolve(int n, int& ns, int nm, const double* R, double* x);

// Plane reflection zeroing b: r = sqrt(a^2 + b^2); r != 0: c = a/r, s = b/r,
// a = r, b = 0; r == 0: c = 1, s = 0, a and b unchanged.
void fsdrotg(double& a, double& b, double& c, double& s);
// (x(i), y(i)) = (c x(i) + s y(i), s x(i) - c y(i)), with exact shortcuts for
// s == 0 or c == 0.
void fsdrot(int n, double* x, double* y, double c, double s);

// x(i) = x(i + c) for i = 1..n, in an order that handles overlap.
void fsdshiftreal(double* x, int n, int c);
void fsdshiftint(int* x, int n, int c);
void fsdswapreal(double& p, double& q);
void fsdswapint(int& p, int& q);

// --- columns of the sparse Jacobian store (j = 0..m) ---
// y(la(k)) += alpha a(k) over column j; nothing when alpha == 0.
void fsdcolaxpy(double alpha, const double* a, const int* la, int j, double* y, int n);
// y(map(la(k))) += alpha a(k); nothing when alpha == 0. n and spare not read.
void fsdcolaxpymap(double alpha, const double* a, const int* la, int j, double* y, int n,
                   int spare, const int* map);
// s0 + sum of y(la(k)) a(k) over column j.
double fsdcoldot(int n, const double* a, const int* la, int j, const double* y, double s0);
// s0 + sum of y(map(la(k))) a(k) over column j. spare not read.
double fsdcoldotmap(int n, const double* a, const int* la, int j, const double* y, double s0,
                    int spare, const int* map);
// Euclidean norm of column j (0 when empty).
double fsdcolnorm(int n, const double* a, const int* la, int j);
// y(map(la(k))) = a(k) over column j; other entries of y unchanged.
void fsdcolscatter(const double* a, const int* la, int j, const int* map, double* y);
// a(k) of the first entry of column j with la(k) == i; 0 when there is none.
double fsdgetaij(int i, int j, const double* a, const int* la);

}  // namespace tov
