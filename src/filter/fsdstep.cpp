// Step helpers of the subproblem solvers: ratio tests and rates over the
// signed list, residuals, the vertical and free steps through the basis
// factors, and the small eigenvalue problem of the limited-memory
// steepest-descent step lengths.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "filter/fsdkernels.h"
#include "filter/fsdlcp.h"
#include "filter/fsdlu.h"
#include "filter/fsdstate.h"

namespace tov {

namespace {

// Position of R(i, j) in an upper triangle of order mlp packed by rows.
inline int packpos(int i, int j, int mlp) { return (i - 1) * mlp - (i - 1) * (i - 2) / 2 + (j - i) + 1; }

// Slot that follows s in a circular store of mlp slots.
inline int nextslot(int s, int mlp) { return s >= mlp ? 1 : s + 1; }

}  // namespace

// The sign of a list entry picks the limit: -3 sets x[3] to bu[3], 3 sets it to bl[3]. Entries
// above n are general constraints, which have no element of x to set.
void fsdactivelimits(int i1, int i2, int n, const int* ls, const double* bl, const double* bu,
                     double* x) {
  for (int i = i1; i <= i2; ++i) {
    const int j = std::abs(ls[i]);
    if (j <= n) x[j] = ls[i] < 0 ? bu[j] : bl[j];
  }
}

// The upper bound is applied last, so it wins when a pair is crossed: bl = 2 and bu = 1 give 1.
void fsdclamp(int n, const double* bl, const double* bu, double* x) {
  for (int i = 1; i <= n; ++i) x[i] = std::min(bu[i], std::max(bl[i], x[i]));
}

void fsdinactivelimits(int n, int nm, const int* ls, const double* r, const double* bl,
                       const double* bu, double* x) {
  for (int i = n + 1; i <= nm; ++i) {
    const int j = std::abs(ls[i]);
    // The test for exact zero needs no tolerance when r comes from fsdresid, which stores 0 for
    // every residual within tol.
    if (j <= n && r[j] == 0) x[j] = ls[i] < 0 ? bu[j] : bl[j];
  }
}

// The pivot count goes in and comes back through the argument block; it is copied back even when
// the update returns a nonzero failcode, so the caller has to test the result.
int fsdexchange(const FsdBasis& b, int p, int q, int& pivots) {
  LuUpdateArgs u;
  u.p = p;
  u.q = q;
  u.n = b.n;
  u.ncon = b.nm;
  u.a = b.a;
  u.aindex = b.aindex;
  u.e = b.e;
  u.lur = b.lur;
  u.lui = b.lui;
  u.failcode = 0;
  u.pivots = pivots;
  luupdate(u);
  pivots = u.pivots;
  return u.failcode;
}

void fsdbasismult(const FsdBasis& b, const double* g, double* w, double* r, const int* ls) {
  for (int i = 1; i <= b.nm; ++i) w[i] = 0;
  lusolve(b.n, b.a, b.aindex, 0, g, w, b.lur, b.lui);
  fsdsigncopy(b.n, r, w, ls);
}

// The solve overwrites d, and its product with g is the rate. An entry listed with a minus sign is
// at its upper limit, so the rate changes sign with it.
double fsdleaverate(const FsdBasis& b, int p, int entry, const double* g, double* d) {
  lutsolve(b.n, b.a, b.aindex, p, d, d, b.lur, b.lui, b.e[p]);
  double rate = fsddot(0.0, d, g, b.n);
  if (entry < 0) rate = -rate;
  return rate;
}

// Finds the most negative ratio g/e. The search starts from 0, so without a negative ratio amin is
// 0 and imin keeps the caller's value. Ratios 3, -2, -4 give amin = -4 and imin = the list
// position of the third, not its constraint index.
void fsdminratio(int i1, int i2, const double* g, const double* e, const int* ls, double& amin,
                 int& imin) {
  double best = 0;
  for (int i = i1; i <= i2; ++i) {
    const int j = std::abs(ls[i]);
    if (e[j] == 0) {
      amin = best;
      fsdmessage(1, "e(i).eq.0.D0: i =", j);
      return;
    }
    // A NaN ratio is taken on purpose: no later number compares below it, so it reaches the caller
    // in amin.
    const double q = g[j] / e[j];
    if (q < best || std::isnan(q)) {
      best = q;
      imin = i;
    }
  }
  amin = best;
}

// Puts the rate of each listed constraint along d into e, in the sign sense of its list entry, or
// the opposite one with flip. Rates within tol become exact zeros, so rounding noise gets no sign.
void fsdconsdir(int i1, int i2, int n, bool flip, const double* a, const int* la, const double* d,
                double* e, const int* ls, double tol) {
  for (int i = i1; i <= i2; ++i) {
    const int j = std::abs(ls[i]);
    double v = j <= n ? d[j] : fsdcoldot(n, a, la, j - n, d, 0.0);
    if (v != 0) {
      if (std::fabs(v) <= tol) {
        v = 0;
      } else if (flip ? ls[i] >= 0 : ls[i] < 0) {
        v = -v;
      }
    }
    e[j] = v;
  }
}

void fsdfreestep(int k, int n, const double* a, const int* la, double* d, const double* g,
                 double* r, const int* ls, double* fr, int* fi) {
  for (int i = 1; i <= n - k; ++i) r[std::abs(ls[i])] = 0;
  // The last k entries index directly, without abs, so they must be positive here.
  for (int i = n - k + 1; i <= n; ++i) r[ls[i]] = -g[ls[i]];
  double norm = 0;
  lutsolve(n, a, la, 0, r, d, fr, fi, norm);
}

void fsdsigncopy(int n, double* x, const double* y, const int* ls) {
  for (int i = 1; i <= n; ++i) {
    const int j = ls[i];
    if (j > 0) {
      x[j] = y[j];
    } else {
      x[-j] = -y[-j];
    }
  }
}

// Moves x back onto the active constraints: the residuals of the general ones are solved through
// the basis factors and the result is subtracted from x. Bounds contribute zero residuals, and the
// second loop then snaps variables to their limits.
void fsdvertstep(int n, int nm, const double* a, const int* la, double* x, const double* bl,
                 const double* bu, double* r, int* ls, double* fr, int* fi, double* d,
                 double& dnorm) {
  for (int i = 1; i <= n; ++i) {
    const int j = std::abs(ls[i]);
    if (j > n) {
      r[j] = fsdcoldot(n, a, la, j - n, x, ls[i] < 0 ? -bu[j] : -bl[j]);
    } else {
      r[j] = 0;
    }
  }
  double norm = 0;
  lutsolve(n, a, la, 0, r, d, fr, fi, norm);
  dnorm = 0;
  int imax = 0;
  fsdmaxabs(n, d, dnorm, imax);
  fsdmessage(1, "infinity norm of vertical step =", dnorm);
  for (int i = 1; i <= n; ++i) x[i] -= d[i];
  const double tol = fsd.tol;
  for (int i = 1; i <= n; ++i) {
    const int j = std::abs(ls[i]);
    if (j > n) continue;
    // The upper limit is tested first, so a fixed variable (bl = bu) that lies on its value ends
    // with a negative entry. A variable strictly between its limits keeps its value and gets a
    // positive entry.
    if (x[j] < bu[j] - tol) {
      ls[i] = j;
      if (x[j] <= bl[j] + tol) x[j] = bl[j];
    } else {
      x[j] = bu[j];
      ls[i] = -j;
    }
  }
}

// Sets r to the signed distance from the nearer limit and re-signs the list to match, with ties
// going to the lower one. viol sums the violations and g collects their gradient. For a variable
// with limits 0 and 10 at -2, r = -2, viol grows by 2 and its g drops by 1.
void fsdresid(int n, int i1, int i2, const double* a, const int* la, const double* x,
              const double* bl, const double* bu, double* r, int* ls, double& viol, double* g,
              int& nviol) {
  const double tol = fsd.tol;
  viol = 0;
  nviol = 0;
  for (int i = 1; i <= n; ++i) g[i] = 0;
  for (int i = i1; i <= i2; ++i) {
    const int j = std::abs(ls[i]);
    const double c = j <= n ? x[j] : fsdcoldot(n, a, la, j - n, x, 0.0);
    const double lo = c - bl[j];
    const double up = bu[j] - c;
    double v;
    bool lower;
    if (lo <= up) {
      ls[i] = j;
      v = lo;
      lower = true;
    } else {
      ls[i] = -j;
      v = up;
      lower = false;
    }
    if (std::fabs(v) > tol) {
      if (v < 0) {
        nviol += 1;
        viol -= v;
        if (j > n) {
          fsdcolaxpy(lower ? -1.0 : 1.0, a, la, j - n, g, n);
        } else {
          g[j] += lower ? -1.0 : 1.0;
        }
      }
    } else {
      v = 0;
    }
    r[j] = v;
  }
}

void fsdstorecol(int n, int k, double* M, const double* b, const int* ls) {
  double* col = M + static_cast<long>(k - 1) * n;
  for (int i = 1; i <= n; ++i) col[i] = b[ls[i]];
}

// Builds the Cholesky factor of the inner products of the k latest columns of V, oldest first,
// without forming an orthogonal basis. Row j also holds column k + 1, the products with the vector
// after slot last, so k must stay below mlp or the packed rows would overlap.
void fsdgramchol(int& k, int n, int last, int mlp, const double* y0, const double* dg,
                 const double* od, double* w, double* y, const double* V, double* R) {
  auto column = [&](int s) { return V + static_cast<long>(s - 1) * n; };
restart:
  if (k <= 0) {
    k = 0;
    return;
  }
  {
    // Slot of the oldest vector used: the one after slot last - k.
    int s1 = last - k;
    while (s1 < 1) s1 += mlp;
    // With mlp = 5, last = 2 and k = 3, s1 goes from -1 to 4 and then to 5, so slots 5, 1, 2 are
    // used.
    s1 = nextslot(s1, mlp);
    int sj = s1;
    for (int j = 1; j <= k; ++j) {
      y[j] = y0[sj];
      const int width = k - j + 2;
      w[1] = dg[sj];
      w[2] = od[sj];
      int st = nextslot(nextslot(sj, mlp), mlp);
      for (int t = 1; t <= k - j; ++t) {
        w[2 + t] = fsddot(0.0, column(st), column(sj), n);
        st = nextslot(st, mlp);
      }
      for (int q = 1; q < j; ++q) {
        const int pqj = packpos(q, j, mlp);
        fsdaxpy(-R[pqj], R + pqj - 1, w, width);
      }
      // A pivot that is not positive, or is NaN, means the vectors are numerically dependent. Only
      // the j - 1 newest are kept and the factor is rebuilt from them; k shrinks each time, so
      // this ends.
      if (!(w[1] > 0)) {
        k = j - 1;
        goto restart;
      }
      const int pjj = packpos(j, j, mlp);
      const double rjj = std::sqrt(w[1]);
      R[pjj] = rjj;
      for (int t = 1; t <= k - j + 1; ++t) R[pjj + t] = w[1 + t] / rjj;
      sj = nextslot(sj, mlp);
    }
  }
}

// On entry e holds k values; on return d is the diagonal and e[1..k-1] the off-diagonal of the
// tridiagonal matrix. With R11 = 2, R12 = 1, R22 = 1, R23 = 0.5 and e = (4, 2), d becomes (2, 3)
// and e[1] becomes -2.
void fsdtridiag(int k, int mlp, const double* R, double* d, double* e) {
  if (k < 1) return;
  double tprev = R[packpos(1, 2, mlp)] * e[1] / R[packpos(1, 1, mlp)];
  d[1] = e[1] - tprev;
  for (int i = 2; i <= k; ++i) {
    const double rii = R[packpos(i, i, mlp)];
    const double ti = R[packpos(i, i + 1, mlp)] * e[i] / rii;
    // e[i - 1] still holds its input value here, because ti and the previous pass have already
    // used it; overwriting it sooner would spoil them.
    e[i - 1] = -rii * e[i - 1] / R[packpos(i - 1, i - 1, mlp)];
    d[i] = e[i] - ti + tprev;
    tprev = ti;
  }
}

// Implicit QL iteration for eigenvalues only: d receives them unsorted and e is destroyed.
void fsdtqleig(double* d, double* e, int k) {
  if (k <= 1) return;
  e[k] = 0;
  for (int l = 1; l <= k; ++l) {
    int iter = 0;
    int mm;
    do {
      for (mm = l; mm < k; ++mm) {
        const double dd = std::fabs(d[mm]) + std::fabs(d[mm + 1]);
        // An off-diagonal too small to change the sum of its neighbours counts as zero and splits
        // the matrix there.
        if (std::fabs(e[mm]) + dd == dd) break;
      }
      if (mm == l) break;
      if (iter++ == 30) break;  // keep the value reached
      // The shift is the eigenvalue of the leading 2 by 2 block nearer d[l]. For d = (2, 3) and e
      // = -2 it is about 0.438, and g starts at d[mm] minus it.
      double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
      double r = std::hypot(g, 1.0);
      g = d[mm] - d[l] + e[l] / (g + (g >= 0 ? std::fabs(r) : -std::fabs(r)));
      double s = 1, c = 1, p = 0;
      bool underflow = false;
      for (int i = mm - 1; i >= l; --i) {
        const double f = s * e[i];
        const double b = c * e[i];
        r = std::hypot(f, g);
        e[i + 1] = r;
        // A zero rotation length splits the matrix early; the pending shift p is taken off and the
        // search for a split starts again.
        if (r == 0) {
          d[i + 1] -= p;
          e[mm] = 0;
          underflow = true;
          break;
        }
        s = f / r;
        c = g / r;
        g = d[i + 1] - p;
        r = (d[i] - g) * s + 2.0 * c * b;
        p = s * r;
        d[i + 1] = g + p;
        g = c * r - b;
      }
      if (underflow) continue;
      d[l] -= p;
      e[l] = g;
      e[mm] = 0;
    } while (true);
  }
}

// Insertion sort into ascending order; testing j first keeps slot 0 from being read.
void fsdsortreal(int k, double* v) {
  for (int i = 2; i <= k; ++i) {
    const double t = v[i];
    int j = i - 1;
    while (j >= 1 && v[j] > t) {
      v[j + 1] = v[j];
      --j;
    }
    v[j + 1] = t;
  }
}

}  // namespace tov
