// Dense vector kernels and column operations of the filter solver.
#include "filter/fsdkernels.h"

#include <cmath>

namespace tov {

double fsddot(double s0, const double* x, const double* y, int n) {
  // Starting from s0 lets a caller continue a running sum, so one product can be built from
  // several pieces.
  double s = s0;
  for (int i = 1; i <= n; ++i) s += x[i] * y[i];
  return s;
}

void fsdaxpy(double a, const double* x, double* y, int n) {
  // Leaving here means x is never read, so an infinity or NaN in x cannot turn y into NaN through
  // 0 * x(i).
  if (a == 0) return;
  for (int i = 1; i <= n; ++i) y[i] += a * x[i];
}

void fsdlincomb(double a, const double* x, const double* y, double* w, int n) {
  if (a == 0) {
    for (int i = 1; i <= n; ++i) w[i] = y[i];
    return;
  }
  for (int i = 1; i <= n; ++i) w[i] = a * x[i] + y[i];
}

double fsdnorm2(double s0, const double* v, int n) {
  // s0 enters as a square, so a known norm is extended by passing its square: s0 = 9 with v = (4)
  // gives 5.
  double s = s0;
  for (int i = 1; i <= n; ++i) s += v[i] * v[i];
  return std::sqrt(s);
}

void fsdmaxabs(int n, const double* v, double& vmax, int& imax) {
  vmax = 0;
  for (int i = 1; i <= n; ++i) {
    const double t = std::fabs(v[i]);
    // The strict test keeps the first of equal maxima and passes over NaN entries, since a
    // comparison with NaN is false.
    if (t > vmax) {
      vmax = t;
      imax = i;
    }
  }
}

void fsdmatvec(int n, int ld, const double* M, const double* v, double* z) {
  // z is cleared before v is read, so the two must not overlap.
  for (int i = 1; i <= n; ++i) z[i] = 0;
  for (int i = 1; i <= n; ++i) {
    const double t = v[i];
    if (t == 0) continue;
    // With 1-based k, M(k,i) sits at (i-1)*ld + k: for ld = 5, M(2,3) is at 12.
    const double* col = M + (i - 1) * ld;
    for (int k = 1; k <= n; ++k) z[k] += t * col[k];
  }
}

void fsdmattvec(int n, int ld, const double* M, const double* v, double* z) {
  for (int i = 1; i <= n; ++i) {
    const double* col = M + (i - 1) * ld;
    double s = 0;
    for (int k = 1; k <= n; ++k) s += col[k] * v[k];
    z[i] = s;
  }
}

void fsdbacksolve(int n, int ns, int nm, const double* R, double* x) {
  if (n < 1) return;
  int pos = ns;  // position of R(i,i)
  x[n] /= R[pos];
  for (int i = n - 1; i >= 1; --i) {
    // Steps back from R(i+1,i+1) to R(i,i) over the length of row i. With nm = 4 the diagonals are
    // at 1, 5, 8, 10, so n = 3 starts at ns = 8 and goes to 5, then 1.
    pos -= nm - i + 1;
    double s = x[i];
    for (int j = i + 1; j <= n; ++j) s -= R[pos + j - i] * x[j];
    x[i] = s / R[pos];
  }
}

void fsdtransolve(int n, int& ns, int nm, const double* R, double* x) {
  ns = 1;
  if (n < 1) return;
  int pos = 1;
  x[1] /= R[1];
  for (int i = 1; i < n; ++i) {
    const double t = x[i];
    if (t != 0) {
      // Row i of R is column i of R', so each solved x(i) is eliminated from the later entries at
      // once and R is read in storage order.
      for (int j = i + 1; j <= n; ++j) x[j] -= t * R[pos + j - i];
    }
    pos += nm - i + 1;
    x[i + 1] /= R[pos];
  }
  ns = pos;
}

void fsdrotg(double& a, double& b, double& c, double& s) {
  const double r = std::sqrt(a * a + b * b);
  if (r == 0) {
    c = 1;
    s = 0;
    return;
  }
  // For a = 3, b = 4 this gives r = 5, c = 0.6, s = 0.8; fsdrot then maps (3, 4) to (5, 0).
  c = a / r;
  s = b / r;
  a = r;
  b = 0;
}

void fsdrot(int n, double* x, double* y, double c, double s) {
  // With s == 0, c is taken as 1 or -1. Even c = 1 is no identity: the reflection negates y, also
  // for the pair fsdrotg returns when r == 0.
  if (s == 0) {
    if (c > 0) {
      for (int i = 1; i <= n; ++i) y[i] = -y[i];
    } else {
      for (int i = 1; i <= n; ++i) x[i] = -x[i];
    }
    return;
  }
  if (c == 0) {
    if (s > 0) {
      for (int i = 1; i <= n; ++i) {
        const double t = x[i];
        x[i] = y[i];
        y[i] = t;
      }
    } else {
      for (int i = 1; i <= n; ++i) {
        const double t = x[i];
        x[i] = -y[i];
        y[i] = -t;
      }
    }
    return;
  }
  for (int i = 1; i <= n; ++i) {
    const double xi = x[i];
    const double yi = y[i];
    x[i] = c * xi + s * yi;
    y[i] = s * xi - c * yi;
  }
}

template <class T>
static void shift(T* x, int n, int c) {
  if (c == 0 || n < 1) return;
  // The copy runs away from its source: upward when reading ahead, downward when reading behind,
  // so no element is overwritten before it is read.
  if (c > 0) {
    for (int i = 1; i <= n; ++i) x[i] = x[i + c];
  } else {
    for (int i = n; i >= 1; --i) x[i] = x[i + c];
  }
}

void fsdshiftreal(double* x, int n, int c) { shift(x, n, c); }
void fsdshiftint(int* x, int n, int c) { shift(x, n, c); }

void fsdswapreal(double& p, double& q) {
  const double t = p;
  p = q;
  q = t;
}

void fsdswapint(int& p, int& q) {
  const int t = p;
  p = q;
  q = t;
}

// Entries of column j are la[first] .. la[last] positions first..last-1.
static inline void colrange(const int* la, int j, int& first, int& end) {
  // la[0] locates the column pointers: with la[0] = 6, la[7] = 3 and la[8] = 5, column 1 holds
  // entries 3 and 4. Equal pointers mean an empty column.
  const int lp = la[0];
  first = la[lp + j];
  end = la[lp + j + 1];
}

void fsdcolaxpy(double alpha, const double* a, const int* la, int j, double* y, int) {
  if (alpha == 0) return;
  int first, end;
  colrange(la, j, first, end);
  for (int k = first; k < end; ++k) y[la[k]] += alpha * a[k];
}

void fsdcolaxpymap(double alpha, const double* a, const int* la, int j, double* y, int, int,
                   const int* map) {
  if (alpha == 0) return;
  int first, end;
  colrange(la, j, first, end);
  for (int k = first; k < end; ++k) y[map[la[k]]] += alpha * a[k];
}

double fsdcoldot(int, const double* a, const int* la, int j, const double* y, double s0) {
  int first, end;
  colrange(la, j, first, end);
  double s = s0;
  for (int k = first; k < end; ++k) s += y[la[k]] * a[k];
  return s;
}

double fsdcoldotmap(int, const double* a, const int* la, int j, const double* y, double s0, int,
                    const int* map) {
  int first, end;
  colrange(la, j, first, end);
  double s = s0;
  for (int k = first; k < end; ++k) s += y[map[la[k]]] * a[k];
  return s;
}

double fsdcolnorm(int, const double* a, const int* la, int j) {
  int first, end;
  colrange(la, j, first, end);
  double s = 0;
  for (int k = first; k < end; ++k) s += a[k] * a[k];
  return std::sqrt(s);
}

void fsdcolscatter(const double* a, const int* la, int j, const int* map, double* y) {
  int first, end;
  colrange(la, j, first, end);
  // Assigns where fsdcolaxpymap adds: if two entries map to the same position, the last one stays.
  for (int k = first; k < end; ++k) y[map[la[k]]] = a[k];
}

double fsdgetaij(int i, int j, const double* a, const int* la) {
  int first, end;
  colrange(la, j, first, end);
  // A linear search that needs no ordering of the indices; a stored zero and an absent entry both
  // return 0.
  for (int k = first; k < end; ++k)
    if (la[k] == i) return a[k];
  return 0;
}

}  // namespace tov
