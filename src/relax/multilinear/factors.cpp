// Pointers below are 0-based views of 1-based arrays: element i of a vector
// x is x[i - 1].
#include "relax/multilinear/factors.h"

#include <cmath>

extern "C" {
// Keeps Z^T B = R true while B is bordered or has a column replaced, and solves with the factors.
// facupdate gets the new column of R through facmult, then facrow and facspike restore the
// triangle with facpivot and facapply. Each elimination acts on rows of R and likewise on columns
// of Z, which preserves the identity. B y = x takes facmult then facsolve, both with job 1; B^T y
// = x takes facsolve then facmult, both with job 2.
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y,
            const int* incy);
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
}

namespace tov {

namespace {

const int kOne = 1;

double dot(int n, const double* x, const double* y) { return n > 0 ? ddot_(&n, x, &kOne, y, &kOne) : 0.0; }
void axpy(int n, double a, const double* x, double* y) {
  if (n > 0) daxpy_(&n, &a, x, &kOne, y, &kOne);
}
void copy(int n, const double* x, double* y) {
  if (n > 0) dcopy_(&n, x, &kOne, y, &kOne);
}

inline double* zcol(double* z, int ld, int j) { return z + static_cast<long>(j - 1) * ld; }
// With ld = 3, R(2, 3) has position 3 - 0 + 1 + 1 = 5, after the three entries of row 1 and R(2,
// 2).
inline double& rat(double* r, int ld, int i, int j) { return r[rpos(ld, i, j) - 1]; }

// Eliminates u(i1..i2-1) against the diagonal of R and stores u(i2..m) as
// row i2 of R; the row carried in u belongs to column i2 of Z.
void facrow(int i1, int i2, int n, int m, int ld, double eps, double* z, double* r, double* u) {
  for (int j = i1; j <= i2 - 1; ++j) {
    double& d = rat(r, ld, j, j);
    // An entry negligible beside the pivot stays in u but never reaches R, because only u(i2..m)
    // is copied.
    if (std::fabs(d) * eps >= std::fabs(u[j - 1])) continue;
    double flag = 0, mult = 0;
    facpivot(d, u[j - 1], eps, flag, mult);
    if (m - j > 0) facapply(m - j, &rat(r, ld, j, j + 1), &u[j], flag, mult);
    facapply(n, zcol(z, ld, j), zcol(z, ld, i2), flag, mult);
  }
  copy(m - i2 + 1, &u[i2 - 1], &rat(r, ld, i2, i2));
}

// Reduces the spike w(i1..i2) to one row carried in u; i2 comes back as the
// row that holds the spike's pivot.
void facspike(int i1, int& i2, int n, int m, int ld, double eps, double* z, double* r, double* u,
              double* w) {
  int b = i1;
  for (int q = i2; q >= i1; --q)
    if (std::fabs(w[q - 1]) > eps) {
      b = q;
      break;
    }
  i2 = b;
  double d = w[b - 1];
  if (b <= m) copy(m - b + 1, &rat(r, ld, b, b), &u[b - 1]);
  for (int j = b - 1; j >= i1; --j) {
    // Row b has nothing left of its diagonal; this zero receives the fill from row j.
    u[j - 1] = 0;
    if (std::fabs(d) * eps >= std::fabs(w[j - 1])) continue;
    double flag = 0, mult = 0;
    facpivot(d, w[j - 1], eps, flag, mult);
    facapply(m - j + 1, &u[j - 1], &rat(r, ld, j, j), flag, mult);
    facapply(n, zcol(z, ld, b), zcol(z, ld, j), flag, mult);
  }
  w[b - 1] = d;
}

}  // namespace

void facmult(int job, int ld, int n, const double* z, const double* x, double* y) {
  if (job == 1) {
    for (int i = 1; i <= n; ++i) y[i - 1] = dot(n, z + static_cast<long>(i - 1) * ld, x);
    return;
  }
  for (int i = 1; i <= n; ++i) y[i - 1] = 0;
  for (int i = 1; i <= n; ++i) axpy(n, x[i - 1], z + static_cast<long>(i - 1) * ld, y);
}

void facsolve(int job, int ld, int n, const double* r, double* x) {
  if (n < 1) return;
  auto R = [&](int i, int j) { return r[rpos(ld, i, j) - 1]; };
  if (job == 1) {
    x[n - 1] /= R(n, n);
    for (int i = n - 1; i >= 1; --i)
      x[i - 1] = (x[i - 1] - dot(n - i, &r[rpos(ld, i, i + 1) - 1], &x[i])) / R(i, i);
    return;
  }
  for (int i = 1; i <= n - 1; ++i) {
    x[i - 1] /= R(i, i);
    axpy(n - i, -x[i - 1], &r[rpos(ld, i, i + 1) - 1], &x[i]);
  }
  x[n - 1] /= R(n, n);
}

void facpivot(double& a, double& b, double eps, double& flag, double& m) {
  const double c = 1e-4 * eps;
  if (std::fabs(a) >= std::fabs(b)) {
    flag = 0;
    if (std::fabs(a) <= c) {
      m = 0;
      a = 0;
    } else {
      m = -b / a;
    }
  } else if (std::fabs(b) <= c) {
    flag = 0;
    m = 0;
    a = 0;
  } else {
    flag = -1;
    // For a = 1, b = 2 the rows swap and m = -0.5: the pivot becomes 2 and facapply leaves 1 - 0.5
    // * 2 = 0 in the other row.
    m = a / (-b);
    a = b;
  }
  b = 0;
}

void facapply(int n, double* x, double* y, double flag, double m) {
  if (flag >= 0) {
    if (m != 0)
      for (int i = 0; i < n; ++i) y[i] += m * x[i];
    return;
  }
  for (int i = 0; i < n; ++i) {
    const double xo = x[i], yo = y[i];
    x[i] = yo;
    y[i] = m != 0 ? xo + m * yo : xo;
  }
}

void facupdate(int job, int ld, int k, int p, double* z, double* r, double* u, double* v,
               double* w) {
  const double eps = kFacEps;
  if (job == 1) {
    zcol(z, ld, k)[k - 1] = 1;
    if (k == 1) {
      rat(r, ld, 1, 1) = u[0];
      return;
    }
    // Column k of Z first serves as scratch for Z^T v. Its entries above the diagonal and row k of
    // the older columns are then cleared, so facrow starts from the old Z bordered by a unit
    // vector.
    double* col = zcol(z, ld, k);
    facmult(1, ld, k - 1, z, v, col);
    for (int j = 1; j <= k - 1; ++j) rat(r, ld, j, k) = col[j - 1];
    for (int j = 1; j <= k - 1; ++j) {
      col[j - 1] = 0;
      zcol(z, ld, j)[k - 1] = 0;
    }
    facrow(1, k, k, k, ld, eps, z, r, u);
    return;
  }
  facmult(1, ld, k, z, v, w);
  for (int j = 1; j <= p; ++j) rat(r, ld, j, p) = w[j - 1];
  // Replacing the last column puts nothing below the diagonal, so R is already triangular.
  if (p >= k) return;
  int b = k;
  facspike(p + 1, b, k, k, ld, eps, z, r, u, w);
  // The row in u now starts at column p, left of its diagonal; facrow clears it up to column b.
  u[p - 1] = w[b - 1];
  facrow(p, b, k, k, ld, eps, z, r, u);
}

}  // namespace tov
