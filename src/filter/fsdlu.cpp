// Sparse basis factors of the filter solver: layout in the workspace,
// set-up (ordering and factorization), refactorization, the row-profile file,
// solves with B and B^T through the Schur complement, and column exchanges.
//
// Permuted form of the last factorization B0 (positions 1..n number rows and
// columns alike): positions 1..m2 hold unit columns (row lr(i) is the bound's
// variable), positions m2+1..n the general columns lc(i) with rows lr(i):
//   B0 = [[I, A12], [0, A22]],  A22 = L U.
// Only the diagonal of U and the rows of L^-1 are kept; a row of L^-1 is a
// contiguous band (its profile) ending just left of the diagonal. U is
// formed on the fly from the stored columns and the profiles.
#include "filter/fsdlu.h"

#include "filter/fsdkernels.h"
#include "filter/fsdstate.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace tov {

LuWords luw;

namespace {

// Scratch of the Schur-complement solves and updates (a few vectors of the
// capacity's length), sized once per capacity.
std::vector<double> schurscratch;

// Views of the two factor areas (all pointers 1-based).
struct Fac {
  int n = 0, K = 0, c = 0;
  double* udiag;
  double* w1;  // lutsolve's row of B^-1, by position
  double* w2;  // lusolve's B^-1 a_q, by position
  double* w3;
  double* w4;
  double* Q;   // Q(i,j) = Q[(j-1)*c + i]
  double* R;   // packed by rows for capacity c
  double* u;   // new row of S (from lutsolve)
  double* v;   // new column of S (from lusolve)
  double* file;
  int* lr;
  int* lc;
  int* li;
  int* be;     // block ends, then the basis list
  int* plen;
  int* pstart;
  int* pprev;
  int* pnext;
  int* iw;
  int* lv;
  int* le;
  double* h;   // scratch: Schur right-hand side
  double* y;   // scratch: second Schur vector
  double* s3;  // scratch: saved entries / subdiagonal

  long rp(int i, int j) const {  // position of R(i, j), j >= i
    return static_cast<long>(i - 1) * c - static_cast<long>(i - 1) * (i - 2) / 2 + (j - i + 1);
  }
  double& r(int i, int j) const { return R[rp(i, j)]; }
  double& q(int i, int j) const { return Q[static_cast<long>(j - 1) * c + i]; }
  double* qcol(int j) const { return Q + static_cast<long>(j - 1) * c; }
  // Row j (1-based) of the E.B^-1 matrix: m1 reals after the used file.
  double* erow(int j) const { return file + luw.len + static_cast<long>(j - 1) * fsd.m1; }
};

Fac view(double* lur, int* lui) {
  Fac f;
  const int n = luw.n, K = luw.nlist, c = fsd.mxmc;
  const long t = static_cast<long>(c) * (c + 1) / 2;
  f.n = n;
  f.K = K;
  f.c = c;
  f.udiag = lur;
  f.w1 = lur + n;
  f.w2 = lur + 2L * n;
  f.w3 = lur + 3L * n;
  f.w4 = lur + 4L * n;
  f.Q = lur + 5L * n;
  f.R = f.Q + static_cast<long>(c) * c;
  f.u = f.R + t;
  f.v = f.u + c + 1;
  f.file = f.v + c + 1;
  f.lr = lui;
  f.lc = lui + n;
  f.li = lui + 2L * n;
  f.be = lui + 2L * n + K;
  f.plen = lui + 3L * n + K;
  f.pstart = lui + 4L * n + K;
  f.pprev = lui + 5L * n + K;
  f.pnext = lui + 6L * n + K;
  f.iw = lui + 7L * n + K;
  f.lv = lui + 8L * n + K;
  f.le = lui + 8L * n + K + c + 1;
  // 0-based storage, used 1-based through the offset.
  f.h = schurscratch.data();
  f.y = f.h + (c + 1);
  f.s3 = f.y + (c + 1);
  return f;
}

// Jacobian store access: column j (0..m) holds entries colbeg..colend-1.
inline int colbeg(const int* ai, int j) { return ai[ai[0] + j]; }
inline int colend(const int* ai, int j) { return ai[ai[0] + j + 1]; }

bool talk() { return fsd.printlevel > 0; }

// Reflection of the slices R(i1, j..j+len-1) and R(i2, j..j+len-1) (rows of
// the packed triangle are contiguous).
inline void rotrows(const Fac& f, int i1, int i2, int j, int len, double cs, double sn) {
  if (len > 0) fsdrot(len, f.R + f.rp(i1, j) - 1, f.R + f.rp(i2, j) - 1, cs, sn);
}

// Whether constraint index p is a column of B0.
inline bool isb0(const Fac& f, int p) {
  return p > f.n ? f.li[p] > 0 : f.li[p] <= fsd.m2;
}

// ---------------------------------------------------------------------------
// Passes with B0 (positions glo..ghi general, the rest unit).

// Forward pass for B0^T x = rhs, x by position. The right-hand side at the
// general positions is given by rhsgen(i); x must hold the unit part and 0
// at the general positions on entry.
template <class Rhs>
void forwardloop(const Fac& f, const double* a, const int* ai, int glo, int ghi, double* x,
                 Rhs rhsgen) {
  for (int i = glo; i <= ghi; ++i) {
    const int col = f.lc[i] - f.n;
    double s = rhsgen(i);
    for (int k = colbeg(ai, col); k < colend(ai, col); ++k) s -= a[k] * x[f.li[ai[k]]];
    x[i] = s / f.udiag[i];
    const int row = f.lr[i];
    const int len = f.plen[row];
    if (len > 0) {
      const double xi = x[i];
      const double* pr = f.file + f.pstart[row];
      double* xs = x + (i - len - 1);
      for (int t = 1; t <= len; ++t) xs[t] += xi * pr[t];
    }
  }
}

// Backward pass for B0 y = w in place, w by position.
void backward(const Fac& f, const double* a, const int* ai, int glo, int ghi, double* w) {
  for (int i = ghi; i >= glo; --i) {
    const int row = f.lr[i];
    double s = w[i];
    const int len = f.plen[row];
    if (len > 0) {
      const double* pr = f.file + f.pstart[row];
      const double* ws = w + (i - len - 1);
      for (int t = 1; t <= len; ++t) s += pr[t] * ws[t];
    }
    const double ti = s / f.udiag[i];
    const int col = f.lc[i] - f.n;
    if (ti != 0.0) {
      for (int k = colbeg(ai, col); k < colend(ai, col); ++k) {
        const int pos = f.li[ai[k]];
        if (pos >= glo && pos <= ghi && pos >= i) continue;  // solved already
        w[pos] -= ti * a[k];
      }
    }
    w[i] = ti;
  }
}

// x = B0^T-solve for b by constraint.
void luforward(const Fac& f, const double* a, const int* ai, const double* b, double* x) {
  const int m2 = fsd.m2;
  for (int i = 1; i <= m2; ++i) x[i] = b[f.lr[i]];
  for (int i = m2 + 1; i <= f.n; ++i) x[i] = 0.0;
  forwardloop(f, a, ai, m2 + 1, f.n, x, [&](int i) { return b[f.lc[i]]; });
}

// x = the row of B0^-1 that belongs to the B0 column p, by position.
void eptsol0(const Fac& f, const double* a, const int* ai, int p, double* x) {
  const int m2 = fsd.m2;
  for (int i = 1; i <= f.n; ++i) x[i] = 0.0;
  if (p > f.n && f.li[p] > m2) {
    const int pp = f.li[p];
    forwardloop(f, a, ai, m2 + 1, f.n, x, [&](int i) { return i == pp ? 1.0 : 0.0; });
  } else if (p >= 1 && p <= f.n && f.li[p] <= m2) {
    x[f.li[p]] = 1.0;
    forwardloop(f, a, ai, m2 + 1, f.n, x, [](int) { return 0.0; });
  } else if (talk()) {
    std::fprintf(stderr, " malfunction detected in eptsol0: p = %d\n", p);
  }
}

// ---------------------------------------------------------------------------
// Schur complement S = Q R (order nupd).

// Solves R x = b in place (leading k x k block).
void rback(const Fac& f, int k, double* x) { fsdbacksolve(k, static_cast<int>(f.rp(k, k)), f.c, f.R, x); }

// Solves R^T x = b in place.
void rtforward(const Fac& f, int k, double* x) {
  int ns = 1;
  fsdtransolve(k, ns, f.c, f.R, x);
}

// Solves B x = w in place, w a right-hand side by position. hk = 0 forms
// the Schur right-hand side from the E rows (saving v = -h when savev), hk =
// k > 0 takes the unit vector e_k (a removed B0 column coming back).
void schursolve(const Fac& f, const double* a, const int* ai, double* w, int hk, bool savev) {
  const int nupd = fsd.nupd, m2 = fsd.m2, m1 = fsd.m1;
  double* h = f.h;
  double* z = f.y;
  if (nupd > 0) {
    if (hk == 0) {
      for (int j = 1; j <= nupd; ++j) {
        double s = fsddot(0.0, f.erow(j), w + m2, m1);
        if (f.le[j] <= f.n) s += w[f.li[f.le[j]]];
        h[j] = s;
        if (savev) f.v[j] = -s;
      }
    } else {
      for (int j = 1; j <= nupd; ++j) h[j] = 0.0;
      h[hk] = 1.0;
    }
    fsdmattvec(nupd, f.c, f.Q, h, z);
    rback(f, nupd, z);
    for (int j = 1; j <= nupd; ++j) {
      const int c = f.lv[j];
      const double zj = z[j];
      if (c > f.n) {
        fsdcolaxpymap(zj, a, ai, c - f.n, w, f.n, 0, f.li);
      } else {
        w[f.li[c]] += zj;
      }
    }
  }
  backward(f, a, ai, m2 + 1, f.n, w);
  for (int j = 1; j <= nupd; ++j) w[f.li[f.le[j]]] -= z[j];
}

// Finishes B^T x = b given X = B0^-T-part and h; X by position.
void tschurfinish(const Fac& f, double* X) {
  const int nupd = fsd.nupd, m2 = fsd.m2, m1 = fsd.m1;
  if (nupd == 0) return;
  double* h = f.h;
  double* z = f.y;
  rtforward(f, nupd, h);
  fsdmatvec(nupd, f.c, f.Q, h, z);  // z = Q y
  for (int j = 1; j <= nupd; ++j) fsdaxpy(z[j], f.erow(j), X + m2, m1);
  for (int j = 1; j <= nupd; ++j)
    if (f.le[j] <= f.n) X[f.li[f.le[j]]] = z[j];
}

// Dot product of constraint column c with a vector by position.
double coldotpos(const Fac& f, const double* a, const int* ai, int c, const double* X) {
  if (c <= f.n) return X[f.li[c]];
  return fsdcoldotmap(f.n, a, ai, c - f.n, X, 0.0, 0, f.li);
}

// The column solve kept by position in w2: B^-1 a_q (q > 0) or B^-1 w2 (q =
// 0, w2 filled by the caller). Returns false on a malfunction.
bool lusolveu(const Fac& f, const double* a, const int* ai, int q) {
  double* W = f.w2;
  luw.qslot = 0;
  if (q > 0) {
    if (isb0(f, q)) {
      int k = 0;
      for (int j = 1; j <= fsd.nupd; ++j)
        if (f.le[j] == q) {
          k = j;
          break;
        }
      if (k == 0) {
        if (talk()) std::fprintf(stderr, " malfunction: q not in E\n");
        return false;
      }
      luw.qslot = k;
    }
    for (int i = 1; i <= f.n; ++i) W[i] = 0.0;
    if (q > f.n) {
      fsdcolaxpymap(1.0, a, ai, q - f.n, W, f.n, 0, f.li);
    } else {
      W[f.li[q]] = 1.0;
    }
  }
  schursolve(f, a, ai, W, luw.qslot, luw.qslot == 0);
  luw.qlast = q;
  return true;
}

// The row solve kept by position in w1: row of B^-1 for p (p > 0), or B^-T b
// for b by constraint (p = 0). Returns false on a malfunction.
bool lutsolveu(const Fac& f, const double* a, const int* ai, int p, double* b, double& norm) {
  double* X = f.w1;
  const int nupd = fsd.nupd;
  double* h = f.h;
  if (p == 0) {
    // Only basic entries of b count: the removed B0 columns are read by the
    // forward pass and must not contribute.
    double* saved = f.s3;
    for (int j = 1; j <= nupd; ++j) {
      saved[j] = b[f.le[j]];
      b[f.le[j]] = 0.0;
    }
    luforward(f, a, ai, b, X);
    for (int j = nupd; j >= 1; --j) b[f.le[j]] = saved[j];
    for (int j = 1; j <= nupd; ++j) h[j] = coldotpos(f, a, ai, f.lv[j], X) - b[f.lv[j]];
    luw.pslot = 0;
  } else if (isb0(f, p)) {
    luw.pslot = 0;
    luw.ppos = f.li[p];
    eptsol0(f, a, ai, p, X);
    double* er = f.erow(nupd + 1);
    for (int t = 1; t <= fsd.m1; ++t) er[t] = X[fsd.m2 + t];
    for (int j = 1; j <= nupd; ++j) {
      h[j] = coldotpos(f, a, ai, f.lv[j], X);
      f.u[j] = -h[j];
    }
  } else {
    int k = 0;
    for (int j = 1; j <= nupd; ++j)
      if (f.lv[j] == p) {
        k = j;
        break;
      }
    if (k == 0) {
      if (talk()) {
        std::printf(" p,pc,li(p),m1,m2 = %d %d %d %d %d\n", p, nupd, f.li[p], fsd.m1, fsd.m2);
        std::printf(" le =");
        for (int j = 1; j <= nupd; ++j) std::printf(" %d", f.le[j]);
        std::printf("\n lv =");
        for (int j = 1; j <= nupd; ++j) std::printf(" %d", f.lv[j]);
        std::printf("\n");
        std::fprintf(stderr, " malfunction: p not in V\n");
      }
      return false;
    }
    luw.pslot = k;
    luw.ppos = f.li[f.le[k]];
    for (int i = 1; i <= f.n; ++i) X[i] = 0.0;
    for (int j = 1; j <= nupd; ++j) h[j] = 0.0;
    h[k] = -1.0;
  }
  tschurfinish(f, X);
  luw.plast = p;
  if (p > 0) {
    norm = fsdnorm2(0.0, X, f.n);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The profile file.

void unlinkrow(const Fac& f, int row) {
  const int pv = f.pprev[row], nx = f.pnext[row];
  if (pv != 0) f.pnext[pv] = nx; else luw.irow = nx;
  if (nx != 0) f.pprev[nx] = pv;
  if (luw.lastrow == row) luw.lastrow = pv != 0 ? pv : nx;
}

// Links row after prev (prev = 0: at the front).
void linkrow(const Fac& f, int row, int prev) {
  const int nx = prev != 0 ? f.pnext[prev] : luw.irow;
  f.pprev[row] = prev;
  f.pnext[row] = nx;
  if (prev != 0) f.pnext[prev] = row; else luw.irow = row;
  if (nx != 0) f.pprev[nx] = row;
}

// Moves the rows down in storage order so that no gaps remain; returns the
// end of the last row.
long compactfile(const Fac& f) {
  ++luw.compactions;
  long pos = 0;
  for (int r = luw.irow; r != 0; r = f.pnext[r]) {
    const long st = f.pstart[r];
    if (st != pos) {
      for (int t = 1; t <= f.plen[r]; ++t) f.file[pos + t] = f.file[st + t];
      f.pstart[r] = static_cast<int>(pos);
    }
    pos += f.plen[r];
  }
  return pos;
}

// Finds room for a profile of the given length for row (listed when its
// plen is positive; the caller keeps a copy of its old profile). Sets
// pstart(row) and the links; returns 0 or 7.
int lufileroom(const Fac& f, int row, int length) {
  const long cap = luw.filecap;
  const bool listed = f.plen[row] > 0;
  if (luw.irow == 0) {
    if (cap < length) {
      if (talk()) std::fprintf(stderr, " insufficient space available for profile\n");
      return 7;
    }
    luw.irow = luw.lastrow = row;
    f.pstart[row] = 0;
    f.pprev[row] = f.pnext[row] = 0;
    return 0;
  }
  for (int spare : {10, 0}) {
    int r = luw.lastrow;
    do {
      const int nx = f.pnext[r];
      const long endr = static_cast<long>(f.pstart[r]) + f.plen[r];
      int prev = -1;  // chosen predecessor (0: front)
      long start = 0;
      if (nx != 0) {
        if (f.pstart[nx] - endr >= length + spare) {
          prev = r;
          start = endr + spare;
        }
      } else if (cap - endr >= length + spare) {
        prev = r;
        start = endr + spare;
      } else if (f.pstart[luw.irow] >= length + spare) {
        prev = 0;
        start = 0;
      }
      if (prev >= 0) {
        const bool inplace = listed && (prev == row || (prev != 0 && f.pnext[prev] == row) ||
                                        (prev == 0 && luw.irow == row));
        if (!inplace) {
          if (listed) unlinkrow(f, row);
          linkrow(f, row, prev);
          luw.lastrow = row;
        }
        f.pstart[row] = static_cast<int>(start);
        return 0;
      }
      r = nx != 0 ? nx : luw.irow;
    } while (r != luw.lastrow);
  }
  if (listed) unlinkrow(f, row);
  f.plen[row] = 0;
  long end = compactfile(f);
  int last = 0;
  for (int r = luw.irow; r != 0; r = f.pnext[r]) last = r;
  if (cap - end < length) {
    if (talk()) {
      std::fprintf(stderr, " insufficient space available for profile\n");
      std::fprintf(stderr, " mxws,qrow,len_ %ld %ld %d\n", cap, end, length);
    }
    return 7;
  }
  linkrow(f, row, last);
  luw.lastrow = row;
  f.pstart[row] = static_cast<int>(end);
  return 0;
}

// Secures room for the E.B^-1 rows behind the file and sets len.
int luebspace(const Fac& f) {
  const long cap = luw.filecap;
  long len0 = 0, top = 0;
  for (int i = fsd.m2 + 1; i <= f.n; ++i) len0 += f.plen[f.lr[i]];
  for (int r = luw.irow; r != 0; r = f.pnext[r]) {
    const long e = static_cast<long>(f.pstart[r]) + f.plen[r];
    if (e > top) top = e;
  }
  const long need = static_cast<long>(fsd.mxmc + 1) * fsd.m1;
  if (cap >= top + need) {
    luw.len = top;
    return 0;
  }
  if (cap >= len0 + need) {
    luw.len = compactfile(f);
    return 0;
  }
  if (talk()) {
    std::fprintf(stderr, " not enough additional space for E.B^{-1} matrix\n");
    std::fprintf(stderr, " space required is at least len+m1*(mxmc+1)\n");
    std::fprintf(stderr, " space left = %ld  len,m1 = %ld %d\n", cap - len0, len0, fsd.m1);
  }
  return 7;
}

void writebasis(const Fac& f) {
  for (int i = 1; i <= fsd.m2; ++i) f.be[i] = f.lr[i];
  for (int i = fsd.m2 + 1; i <= f.n; ++i) f.be[i] = f.lc[i];
  for (int j = 1; j <= fsd.nupd; ++j) f.be[f.li[f.le[j]]] = f.lv[j];
}

inline void swaprows(const Fac& f, int p1, int p2) {
  const int r1 = f.lr[p1], r2 = f.lr[p2];
  f.lr[p1] = r2;
  f.li[r2] = p1;
  f.lr[p2] = r1;
  f.li[r1] = p2;
}

// ---------------------------------------------------------------------------
// Ordering of the general part: maximum transversal and block triangular form.

// Matches every column position of the general part with a row position
// (a maximum transversal), swapping rows into place: a cheap assignment, then
// a depth-first search for an augmenting path. 1 when the part is
// structurally singular, 13 on a broken permutation.
int maxtransversal(const Fac& f, const int* ai) {
  const int n = f.n, m2 = fsd.m2;
  // Work arrays (free until lurefactor rebuilds the profiles).
  int* mark = f.pnext;    // DFS visit stamp per column position
  int* stk = f.pprev;     // DFS stack of column positions
  int* it = f.pstart;     // entry iterator per stack level
  for (int k = m2 + 1; k <= n; ++k) mark[k] = 0;
  // A row of column position cp not yet matched (position >= i), scanning
  // the entries from the last; 0 when there is none.
  auto cheap = [&](int cp, int i) {
    const int col = f.lc[cp] - n;
    for (int k = colend(ai, col) - 1; k >= colbeg(ai, col); --k)
      if (f.li[ai[k]] >= i) return ai[k];
    return 0;
  };
  for (int i = m2 + 1; i <= n; ++i) {
    // Cheap assignment, then a depth-first search for an augmenting path
    // through the columns already matched.
    int top = 1;
    stk[1] = i;
    mark[i] = i;
    it[1] = colend(ai, f.lc[i] - n);
    int freerow = cheap(i, i);
    while (freerow == 0 && top > 0) {
      const int col = f.lc[stk[top]] - n;
      bool pushed = false;
      while (it[top] > colbeg(ai, col)) {
        const int k = --it[top];
        const int pos = f.li[ai[k]];
        if (pos > m2 && pos < i && mark[pos] != i) {
          mark[pos] = i;
          ++top;
          stk[top] = pos;
          it[top] = colend(ai, f.lc[pos] - n);
          pushed = true;
          freerow = cheap(pos, i);
          break;
        }
      }
      if (!pushed) --top;
    }
    if (freerow == 0) return 1;
    // Augment: each stacked column takes the row it reached the next one
    // through; the row left over waits at fpos for the column below.
    const int fpos = f.li[freerow];
    for (int t = top; t >= 1; --t) swaprows(f, stk[t], fpos);
    for (int t = 1; t <= top; ++t) {
      const int cp = stk[t];
      if (f.li[f.lr[cp]] != cp || cp > n) {
        if (talk()) std::fprintf(stderr, " iq = %d\n", i);
        return 13;
      }
    }
  }
  return 0;
}

// Row-wise copy of the general part (column positions as reals) in the file;
// f.plen[k] ends the list of row position m2+k. 7 when the file is too small,
// 14 on an empty row.
int generalrowlists(const Fac& f, const int* ai) {
  const int n = f.n, m2 = fsd.m2, m1 = n - m2;
  int* rowend = f.plen;  // rowend[k]: last slot of the list of row position m2+k
  int* cnt = f.iw;
  for (int k = 1; k <= m1; ++k) cnt[k] = 0;
  long nnz = 0;
  for (int cp = m2 + 1; cp <= n; ++cp) {
    const int col = f.lc[cp] - n;
    for (int k = colbeg(ai, col); k < colend(ai, col); ++k) {
      const int pos = f.li[ai[k]];
      if (pos > m2) {
        ++cnt[pos - m2];
        ++nnz;
      }
    }
  }
  if (nnz > luw.filecap) {
    if (talk()) std::printf(" not enough space for ws in re_order\n");
    return 7;
  }
  long run = 0;
  for (int k = 1; k <= m1; ++k) {
    if (cnt[k] == 0) {
      if (talk()) std::fprintf(stderr, " malfunction: zero length\n");
      return 14;
    }
    run += cnt[k];
    rowend[k] = static_cast<int>(run);
    cnt[k] = static_cast<int>(run - cnt[k]);  // next free slot - 1
  }
  for (int cp = m2 + 1; cp <= n; ++cp) {
    const int col = f.lc[cp] - n;
    for (int k = colbeg(ai, col); k < colend(ai, col); ++k) {
      const int pos = f.li[ai[k]];
      if (pos > m2) f.file[++cnt[pos - m2]] = cp - m2;
    }
  }
  return 0;
}

// Tarjan's strongly connected components over the edges row -> column of the
// row lists: f.pstart[k] is -(component of row k); ncomp the count. 15 on a
// broken stack.
int strongcomponents(const Fac& f, int& ncomp) {
  const int m1 = f.n - fsd.m2;
  const int* rowend = f.plen;
  int* num = f.pstart;   // 0 unvisited, > 0 on stack, < 0 done (-component)
  int* low = f.pprev;
  int* sstack = f.pnext;
  int* cstack = f.iw;
  int* iter = f.be;
  for (int k = 1; k <= m1; ++k) num[k] = 0;
  int counter = 0, ssize = 0;
  ncomp = 0;
  for (int root = 1; root <= m1; ++root) {
    if (num[root] != 0) continue;
    int csize = 1;
    cstack[1] = root;
    num[root] = low[root] = ++counter;
    sstack[++ssize] = root;
    iter[root] = root == 1 ? 1 : rowend[root - 1] + 1;
    while (csize > 0) {
      const int vtx = cstack[csize];
      if (iter[vtx] <= rowend[vtx]) {
        const int wv = static_cast<int>(f.file[iter[vtx]++]);
        if (num[wv] == 0) {
          num[wv] = low[wv] = ++counter;
          sstack[++ssize] = wv;
          iter[wv] = wv == 1 ? 1 : rowend[wv - 1] + 1;
          cstack[++csize] = wv;
        } else if (num[wv] > 0 && num[wv] < low[vtx]) {
          low[vtx] = num[wv];
        }
        continue;
      }
      --csize;
      if (csize > 0) {
        const int par = cstack[csize];
        if (low[vtx] < low[par]) low[par] = low[vtx];
      }
      if (low[vtx] == num[vtx]) {
        ++ncomp;
        int wv;
        do {
          if (ssize <= 0) {
            if (talk()) std::fprintf(stderr, " malfunction\n");
            return 15;
          }
          wv = sstack[ssize--];
          num[wv] = -ncomp;
        } while (wv != vtx);
      }
    }
  }
  return 0;
}

// Orders the general part by components in reverse order of completion
// (block upper triangular form) and marks at the first position of each
// block where it ends (f.be). 15 on a row without a component.
int blocktriangular(const Fac& f, int ncomp) {
  const int m2 = fsd.m2, m1 = f.n - m2;
  const int* num = f.pstart;
  int* bcount = f.pnext;  // per block: first new position
  for (int b = 1; b <= ncomp; ++b) bcount[b] = 0;
  for (int k = 1; k <= m1; ++k) {
    if (num[k] >= 0) {
      if (talk()) std::fprintf(stderr, " malfunction\n");
      return 15;
    }
    ++bcount[ncomp + 1 + num[k]];  // block index 1..ncomp in new order
  }
  int* bstart = f.pprev;
  {
    int s = 1;
    for (int b = 1; b <= ncomp; ++b) {
      bstart[b] = s;
      s += bcount[b];
    }
  }
  int* newpos = f.plen;  // rowend no longer needed
  for (int k = 1; k <= m1; ++k) {
    const int b = ncomp + 1 + num[k];
    newpos[k] = bstart[b]++;
  }
  // Apply the symmetric permutation.
  int* oldlr = f.iw;
  int* oldlc = f.be;
  for (int k = 1; k <= m1; ++k) {
    oldlr[k] = f.lr[m2 + k];
    oldlc[k] = f.lc[m2 + k];
  }
  for (int k = 1; k <= m1; ++k) {
    const int np = m2 + newpos[k];
    f.lr[np] = oldlr[k];
    f.li[oldlr[k]] = np;
    f.lc[np] = oldlc[k];
    f.li[oldlc[k]] = np;
  }
  // Block ends at the first position of each block.
  for (int k = 1; k <= m1; ++k) f.iw[newpos[k]] = ncomp + 1 + num[k];
  {
    int k = 1;
    while (k <= m1) {
      int e = k;
      while (e < m1 && f.iw[e + 1] == f.iw[k]) ++e;
      f.be[m2 + k] = m2 + e;
      k = e + 1;
    }
  }
  return 0;
}

int re_order(const Fac& f, const int* ai) {
  if (fsd.m2 == f.n) return 0;
  int rc = maxtransversal(f, ai);
  if (rc == 0) rc = generalrowlists(f, ai);
  int ncomp = 0;
  if (rc == 0) rc = strongcomponents(f, ncomp);
  if (rc == 0) rc = blocktriangular(f, ncomp);
  return rc;
}


// Factorizes the general part block by block (after re_order).
int lurefactor(const Fac& f, const double* a, const int* ai) {
  const int n = f.n, m2 = fsd.m2;
  for (int i = 1; i <= n; ++i) f.plen[i] = 0;
  luw.irow = luw.lastrow = 0;
  double* wc = f.w1;  // column scattered by position
  double* v = f.w2;   // candidate pivots by position
  double* old = f.w3; // copy of a moving profile
  for (int i = 1; i <= n; ++i) wc[i] = 0.0;
  int b = m2 + 1;
  // (L^-1 row at pos) . column in wc, for a row whose profile ends at
  // position k-1 (every row not yet pivoted when column k is treated).
  auto rowvalue = [&](int pos, int k) {
    const int row = f.lr[pos];
    double s = wc[pos];
    const int len = f.plen[row];
    if (len > 0) {
      const double* pr = f.file + f.pstart[row];
      const double* ws = wc + (k - len - 1);
      for (int t = 1; t <= len; ++t) s += pr[t] * ws[t];
    }
    return s;
  };
  auto scatter = [&](int col, double sgn) {
    for (int k = colbeg(ai, col); k < colend(ai, col); ++k) {
      if (sgn > 0) wc[f.li[ai[k]]] += a[k]; else wc[f.li[ai[k]]] = 0.0;
    }
  };
  while (b <= n) {
    const int e = f.be[b];
    if (e == b) {
      const double d = fsdgetaij(f.lr[b], f.lc[b] - n, a, ai);
      f.udiag[b] = d == 0.0 ? fsd.epsmach : d;
      b = e + 1;
      continue;
    }
    for (int k = b; k <= e; ++k) {
      const int col = f.lc[k] - n;
      scatter(col, 1.0);
      double vmax = 0.0;
      for (int pos = k; pos <= e; ++pos) {
        v[pos] = rowvalue(pos, k);
        vmax = std::max(vmax, std::fabs(v[pos]));
      }
      scatter(col, -1.0);
      if (k == e) {
        f.udiag[e] = v[e] == 0.0 ? fsd.epsmach : v[e];
        break;
      }
      const double thr = 0.1 * vmax;
      int best = k;
      bool have = false;
      for (int pos = k; pos <= e; ++pos) {
        const double av = std::fabs(v[pos]);
        if (av < thr) continue;
        const int pl = f.plen[f.lr[pos]];
        if (!have || pl < f.plen[f.lr[best]] ||
            (pl == f.plen[f.lr[best]] && av > std::fabs(v[best]))) {
          best = pos;
          have = true;
        }
      }
      if (best != k) {
        std::swap(v[best], v[k]);
        swaprows(f, best, k);
      }
      f.udiag[k] = v[k] == 0.0 ? fsd.epsmach : v[k];
      const int prow = f.lr[k];
      const int lp = f.plen[prow];
      for (int pos = k + 1; pos <= e; ++pos) {
        const int row = f.lr[pos];
        const double mlt = v[pos] / (-f.udiag[k]);
        const int l = f.plen[row];
        const bool small = std::fabs(mlt) <= fsd.tol;
        if (l == 0 && small) continue;
        const int nl = small ? l + 1 : std::max(l, lp) + 1;
        // Room in place: up to the next row's start (or the capacity),
        // unless the profile grows at its front.
        bool fits = false;
        if (l > 0 && (small || l >= lp)) {
          const int nx = f.pnext[row];
          const long limit = nx != 0 ? f.pstart[nx] : luw.filecap;
          fits = static_cast<long>(f.pstart[row]) + nl <= limit;
        }
        if (fits) {
          double* pr = f.file + f.pstart[row];
          if (!small) {
            const double* pp = f.file + f.pstart[prow];
            for (int t = 1; t <= lp; ++t) pr[l - lp + t] += mlt * pp[t];
          }
          pr[nl] = mlt;
          f.plen[row] = nl;
          continue;
        }
        // Rebuild at a new place from a copy of the old profile.
        for (int t = 1; t <= l; ++t) old[t] = f.file[f.pstart[row] + t];
        if (lufileroom(f, row, nl) != 0) return 7;
        double* pr = f.file + f.pstart[row];
        for (int t = 1; t <= nl; ++t) pr[t] = 0.0;
        // Old profile ends at position k-1, i.e. slot nl-1.
        for (int t = 1; t <= l; ++t) pr[nl - 1 - l + t] = old[t];
        if (!small) {
          const double* pp = f.file + f.pstart[prow];
          for (int t = 1; t <= lp; ++t) pr[nl - 1 - lp + t] += mlt * pp[t];
        }
        pr[nl] = mlt;
        f.plen[row] = nl;
      }
    }
    b = e + 1;
  }
  luw.qlast = luw.plast = -1;
  return 0;
}

// ---------------------------------------------------------------------------
// Set-up by column exchanges from the identity.

struct StartCtx {
  const Fac& f;
  const double* a;
  const int* ai;
  int ncon;
  int nb;
  int nact;
  double* e;
  int* actlist;
};

// Orders the candidate columns actlist(nb+1..nact) and the free rows.
int ordering(const StartCtx& s) {
  const Fac& f = s.f;
  const int n = f.n, nb = s.nb, nact = s.nact;
  const int nrem = n - nb;
  const int* ai = s.ai;
  int* cnt = f.plen;
  int* st = f.pstart;
  int* en = f.pnext;
  const long cap = luw.filecap;
  const long share = cap / nrem;
  for (int i = 1; i <= nrem; ++i) {
    st[f.lr[i]] = static_cast<int>((i - 1) * share);
    cnt[f.lr[i]] = 0;
  }
  for (int i = nrem + 1; i <= n; ++i) cnt[f.lr[i]] = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool overflow = false;
    for (int i = nb + 1; i <= nact; ++i) {
      const int j = std::abs(s.actlist[i]);
      f.li[j] = 0;
      if (j <= n) continue;
      for (int k = colbeg(ai, j - n); k < colend(ai, j - n); ++k) {
        const int row = ai[k];
        if (f.li[row] <= nrem) {
          ++f.li[j];
          ++cnt[row];
          long slot = static_cast<long>(st[row]) + cnt[row];
          if (slot > cap) {
            overflow = true;
            slot = cap;
          }
          f.file[slot] = j;
        }
      }
    }
    long prevend = 0;
    for (int i = 1; i <= nrem; ++i) {
      const int row = f.lr[i];
      if (st[row] < prevend) overflow = true;
      en[row] = st[row] + cnt[row];
      st[row] += 1;
      prevend = en[row];
    }
    if (!overflow && prevend <= cap) break;
    if (attempt == 1) break;  // cannot happen with exact shares
    long run = 0;
    for (int i = 1; i <= nrem; ++i) {
      const int row = f.lr[i];
      st[row] = static_cast<int>(run);
      run += cnt[row];
      cnt[row] = 0;
    }
    if (run > cap) {
      if (talk()) std::fprintf(stderr, " not enough space for ws in order:  mxws = %ld\n", cap);
      return 7;
    }
  }
  // Greedy placement.
  int i0 = nb + 1, pos = 1, na = 0;
  for (;;) {
    int minc = n;
    for (int i = i0; i <= nact; ++i) {
      const int j = std::abs(s.actlist[i]);
      if (f.li[j] == 0) {
        std::swap(s.actlist[i], s.actlist[i0]);
        ++i0;
        f.li[j] = na;
      } else if (f.li[j] < minc) {
        minc = f.li[j];
      }
    }
    if (i0 > nact) return 0;
    int choice = 0;
    long bestscore = -1;
    for (int i = i0; i <= nact; ++i) {
      const int j = std::abs(s.actlist[i]);
      if (f.li[j] != minc) continue;
      long score = 0;
      for (int k = colbeg(ai, j - n); k < colend(ai, j - n); ++k) {
        const int row = ai[k];
        if (f.li[row] >= pos && f.li[row] <= nrem) score += cnt[row];
      }
      if (score > bestscore) {
        bestscore = score;
        choice = j;
      }
    }
    const int nabefore = na;
    for (int k = colbeg(ai, choice - n); k < colend(ai, choice - n); ++k) {
      const int row = ai[k];
      const int rp = f.li[row];
      if (rp >= pos && rp <= nrem) {
        ++na;
        swaprows(f, pos, rp);
        ++pos;
        for (int t = st[row]; t <= en[row]; ++t) {
          if (t < 1 || t > cap) continue;
          --f.li[static_cast<int>(f.file[t])];
        }
      }
    }
    if (na == nabefore) f.li[choice] = 0;  // inconsistent counts: place it as it is
  }
}

void weightupdate(double* e, int idx, double g, double zi) {
  const double ei = e[idx];
  double val;
  if (ei < std::fabs(g)) {
    const double r = ei / g;
    val = std::fabs(g) * std::sqrt(std::max(0.0, r * (r - zi / ei) + 1.0));
  } else {
    const double r = g / ei;
    val = ei * std::sqrt(std::max(0.0, r * (r - zi / ei) + 1.0));
  }
  e[idx] = std::max(fsd.wmin, val);
}

int lustartfactor(const StartCtx& s) {
  const Fac& f = s.f;
  const int n = f.n;
  const double* a = s.a;
  const int* ai = s.ai;
  double* e = s.e;
  double* W = f.w1;
  double* y = f.w2;
  double* z = f.w3;
  for (int i = 1; i <= n; ++i) f.plen[i] = 0;
  luw.irow = luw.lastrow = 0;
  int m1 = 0;
  int nc = 1;  // first position not yet covered by a candidate's rows
  for (int i = s.nb + 1; i <= s.nact; ++i) {
    const int j = std::abs(s.actlist[i]);
    if (j <= n) continue;
    const int col = j - n;
    const int last = f.li[j];
    // W = B^-1 a_j by position.
    for (int k = 1; k <= n; ++k) W[k] = 0.0;
    for (int k = colbeg(ai, col); k < colend(ai, col); ++k) W[f.li[ai[k]]] += a[k];
    backward(f, a, ai, 1, m1, W);
    double amax = 0.0;
    int apos = 0;
    for (int k = m1 + 1; k <= last; ++k)
      if (std::fabs(W[k]) > amax) {
        amax = std::fabs(W[k]);
        apos = k;
      }
    if (apos == 0 || amax <= fsd.tol) {
      f.li[j] = 0;
      continue;
    }
    // Rows up to `last` are now covered; prefer a newly covered row as the
    // pivot (the largest entry if it is one, else the largest newly covered
    // entry of at least thr), so rows are used in the order of the ordering.
    const int ncold = nc;
    if (last >= nc) nc = last + 1;
    int piv = apos;
    if (apos < ncold) {
      const double thr = std::max(fsd.tol, 0.1 * amax);
      double best = 0.0;
      for (int k = std::max(ncold, m1 + 1); k <= last; ++k)
        if (std::fabs(W[k]) >= thr && std::fabs(W[k]) > best) {
          best = std::fabs(W[k]);
          piv = k;
        }
    }
    if (piv != m1 + 1) {
      std::swap(W[piv], W[m1 + 1]);
      swaprows(f, piv, m1 + 1);
    }
    const double pv = W[m1 + 1];
    const int prow = f.lr[m1 + 1];
    // Row of L^-1 for the new row (also the row of the old B^-1 for the
    // unit column that leaves).
    for (int k = 1; k <= n; ++k) y[k] = 0.0;
    y[m1 + 1] = 1.0;
    forwardloop(f, a, ai, 1, m1, y, [](int) { return 0.0; });
    // Dual steepest-edge weights.
    const double w = e[prow];
    e[prow] = 0.0;
    for (int k = 1; k <= n; ++k) z[k] = (2.0 / w) * y[k];
    backward(f, a, ai, 1, m1, z);
    for (int idx = 1; idx <= s.ncon; ++idx) {
      if (e[idx] > 0.0) {
        const int ps = f.li[idx];
        weightupdate(e, idx, W[ps] * (w / pv), z[ps]);
      }
    }
    e[j] = std::max(fsd.wmin, std::fabs(w / pv));
    // Profile of the pivot row.
    int fz = m1 + 1;
    for (int k = 1; k <= m1; ++k)
      if (std::fabs(y[k]) > fsd.tol) {
        fz = k;
        break;
      }
    const int len = m1 - fz + 1;
    if (len > 0) {
      if (lufileroom(f, prow, len) != 0) return 7;
      double* pr = f.file + f.pstart[prow];
      for (int t = 1; t <= len; ++t) pr[t] = y[fz + t - 1];
      f.plen[prow] = len;
    }
    ++m1;
    s.actlist[m1] = s.actlist[i];
    f.lc[m1] = j;
    f.li[j] = m1;
    f.udiag[m1] = pv;
  }
  for (int k = m1 + 1; k <= n; ++k) s.actlist[k] = f.lr[k];
  {
    int t = n;
    for (int idx = 1; idx <= s.ncon; ++idx)
      if (e[idx] == 0.0) s.actlist[++t] = idx;
  }
  const int m2 = n - m1;
  fsd.m1 = m1;
  fsd.m2 = m2;
  // Factored positions move behind the unit ones.
  int* tmp = f.iw;
  double* dtmp = f.w4;
  for (int k = 1; k <= n; ++k) tmp[k] = f.lr[k];
  for (int k = 1; k <= m1; ++k) dtmp[k] = f.udiag[k];
  for (int k = 1; k <= n; ++k) {
    const int np = k <= m1 ? k + m2 : k - m1;
    f.lr[np] = tmp[k];
    f.li[tmp[k]] = np;
  }
  for (int k = m1; k >= 1; --k) {
    f.lc[k + m2] = f.lc[k];
    f.li[f.lc[k + m2]] = k + m2;
    f.udiag[k + m2] = dtmp[k];
  }
  return 0;
}

}  // namespace

void fsdlurelease() {
  luw = LuWords();
  std::vector<double>().swap(schurscratch);
}

// ---------------------------------------------------------------------------

void luareas(double* ws, int* lws, LuStartArgs& s) {
  const long rused = static_cast<long>(fsd.wsused) + fsd.lcpwsused;
  const long iused = static_cast<long>(fsd.lwsused) + fsd.lcplwsused;
  s.lur = ws + rused;
  s.lui = lws + iused;
  s.rfree = fsd.mxws - rused;
  s.ifree = fsd.mxlws - iused;
  s.mxws = fsd.mxws;
  s.mxlws = fsd.mxlws;
}

int* lubasis(int* lui) { return lui + 2L * luw.n + luw.nlist; }

void start_up(LuStartArgs& s) {
  const int n = s.n;
  if (fsd.mxmc > n) fsd.mxmc = n;
  const int c = fsd.mxmc;
  const long t = static_cast<long>(c) * (c + 1) / 2;
  const long fixed = 5L * n + static_cast<long>(c) * c + t + 2L * c + 2;
  const long cap = s.rfree - fixed;
  if (cap <= 0) {
    if (talk()) {
      std::fprintf(stderr, " not enough real workspace in ws\n");
      std::fprintf(stderr, " you give mxws as %ld\n", s.mxws);
      std::fprintf(stderr, " mxws must be much greater than %ld\n", s.mxws - cap);
    }
    s.failcode = 7;
    return;
  }
  const long ineed = 8L * n + s.nlist + 2L * c + 2;
  if (s.ifree - ineed < 0) {
    if (talk()) {
      std::fprintf(stderr, " not enough integer workspace in lws\n");
      std::fprintf(stderr, " you give mxlws as %ld\n", s.mxlws);
      std::fprintf(stderr, " minimum value for mxlws is %ld\n", s.mxlws - s.ifree + ineed);
    }
    s.failcode = 7;
    return;
  }
  luw.n = n;
  luw.nlist = s.nlist;
  luw.filecap = cap;
  luw.qlast = luw.plast = -1;
  fsd.nupd = 0;
  if (schurscratch.size() < 3u * (c + 2)) schurscratch.assign(3u * (c + 2), 0.0);
  const Fac f = view(s.lur, s.lui);
  s.failcode = 0;

  bool done = false;
  if (s.mode == 3) {
    if (s.nact < n) {
      for (int i = 1; i <= s.nact; ++i)
        if (s.actlist[i] < 0) s.e[-s.actlist[i]] = -s.e[-s.actlist[i]];
      int front = 0, back = s.nlist + 1;
      for (int j = 1; j <= s.nlist; ++j) {
        if (s.e[j] == 0.0) {
          s.actlist[--back] = j;
        } else if (s.e[j] > 0.0) {
          s.actlist[++front] = j;
        } else {
          s.actlist[++front] = -j;
          s.e[j] = -s.e[j];
        }
      }
      s.nact = front;
      if (front != n) {
        if (talk()) std::fprintf(stderr, " malfunction in reset sequence in start_up\n");
        s.failcode = 12;
        return;
      }
    }
    // The previous row order must be a permutation; otherwise start afresh.
    bool valid = true;
    for (int i = 1; i <= n && valid; ++i) {
      const int r = f.lr[i];
      valid = r >= 1 && r <= n && f.li[r] == i;
    }
    if (!valid)
      for (int i = 1; i <= n; ++i) f.lr[i] = f.li[i] = i;
    for (int j = n + 1; j <= s.ncon; ++j) f.li[j] = 0;
    int m2 = 0, g = n;
    for (int i = 1; i <= n; ++i) {
      const int p = std::abs(s.actlist[i]);
      if (p <= n) {
        ++m2;
        swaprows(f, f.li[p], m2);
      } else {
        f.lc[g] = p;
        f.li[p] = g;
        --g;
      }
    }
    fsd.m2 = m2;
    fsd.m1 = n - m2;
    const int code = re_order(f, s.aindex);
    if (code == 0) {
      if (lurefactor(f, s.a, s.aindex) != 0) {
        s.failcode = 7;
        return;
      }
      if (talk()) {
        double dmin = 0.0;
        for (int i = fsd.m2 + 1; i <= n; ++i)
          if (i == fsd.m2 + 1 || std::fabs(f.udiag[i]) < dmin) dmin = std::fabs(f.udiag[i]);
        std::fprintf(stderr, " check_L\n dmin = %g\n", dmin);
      }
      done = true;
    } else if (code == 7) {
      s.failcode = 7;
      return;
    } else {
      s.mode = 2;
    }
  }
  if (!done) {
    if (fsd.wmin == 0.0) {
      double big = 1.0;
      for (int j = 1; j <= s.nlist - n; ++j) big = std::max(big, fsdcolnorm(n, s.a, s.aindex, j));
      fsd.wmin = 1.0 / big;
    }
    for (int i = 1; i <= n; ++i) {
      s.e[i] = 1.0;
      f.lr[i] = f.li[i] = i;
    }
    for (int j = n + 1; j <= s.ncon; ++j) {
      s.e[j] = 0.0;
      f.li[j] = 0;
    }
    fsd.m2 = n;
    fsd.m1 = 0;
    int nb = 0;
    int nact = s.mode == 0 ? 0 : s.nact;
    if (s.mode != 0) {
      for (int i = 1; i <= nact; ++i) {
        const int p = std::abs(s.actlist[i]);
        if (p <= n) {
          ++nb;
          std::swap(s.actlist[nb], s.actlist[i]);
          swaprows(f, f.li[p], n - nb + 1);
        }
      }
    }
    StartCtx ctx{f, s.a, s.aindex, s.ncon, nb, nact, s.e, s.actlist};
    if (nb < n && nact > nb) {
      if (ordering(ctx) != 0) {
        s.failcode = 7;
        return;
      }
    }
    if (lustartfactor(ctx) != 0) {
      s.failcode = 7;
      return;
    }
  }
  if (luebspace(f) != 0) {
    s.failcode = 7;
    return;
  }
  fsd.nupd = 0;
  luw.qlast = luw.plast = -1;
  writebasis(f);
}

void lusolve(int n, const double* a, const int* aindex, int q, const double* b, double* x,
             double* lur, int* lui) {
  const Fac f = view(lur, lui);
  if (q == 0)
    for (int i = 1; i <= n; ++i) f.w2[f.li[i]] = b[i];
  lusolveu(f, a, aindex, q);
  for (int i = 1; i <= n; ++i) x[f.be[i]] = f.w2[i];
}

void lutsolve(int n, const double* a, const int* aindex, int p, double* b, double* x,
              double* lur, int* lui, double& norm) {
  const Fac f = view(lur, lui);
  lutsolveu(f, a, aindex, p, b, norm);
  for (int i = 1; i <= n; ++i) x[f.lr[i]] = f.w1[i];
}

void lustale() { luw.qlast = -1; }

namespace {

// Deletes column k of the upper triangular R (order nn), restoring the
// triangle by reflections in consecutive planes; R becomes nn x (nn-1).
void deletecol(const Fac& f, int nn, int k) {
  for (int i = 1; i <= k; ++i)
    for (int j = k; j <= nn - 1; ++j) f.r(i, j) = f.r(i, j + 1);
  for (int i = k + 1; i <= nn; ++i) {
    double hsub = f.r(i, i);
    for (int j = i; j <= nn - 1; ++j) f.r(i, j) = f.r(i, j + 1);
    double cs, sn;
    fsdrotg(f.r(i - 1, i - 1), hsub, cs, sn);
    rotrows(f, i - 1, i, i, nn - i, cs, sn);
    fsdrot(nn, f.qcol(i - 1), f.qcol(i), cs, sn);
  }
}

// Deletes row l of S = Q R (Q of order nn, R with ncols columns): the last
// row of S takes slot l; Q becomes nn-1 square and R (nn-1) x ncols.
void deleterow(const Fac& f, int nn, int ncols, int l) {
  double* sub = f.s3;
  for (int i = nn - 1; i >= 1; --i) {
    double av = f.q(l, i), bv = f.q(l, i + 1), cs, sn;
    fsdrotg(av, bv, cs, sn);
    fsdrot(nn, f.qcol(i), f.qcol(i + 1), cs, sn);
    // Row i+1 has no entry in column i yet: the reflection fills it.
    const double rii = f.r(i, i);
    sub[i] = sn * rii;
    f.r(i, i) = cs * rii;
    rotrows(f, i, i + 1, i + 1, ncols - i, cs, sn);
  }
  for (int i = 1; i <= nn - 1; ++i) {
    if (i <= ncols) f.r(i, i) = sub[i];
    for (int j = i + 1; j <= ncols; ++j) f.r(i, j) = f.r(i + 1, j);
  }
  for (int j = 1; j <= nn - 1; ++j) {
    double* dst = f.qcol(j);
    const double* src = f.qcol(j + 1);
    for (int i = 1; i <= nn - 1; ++i) dst[i] = src[(i == l) ? nn : i];
  }
}

// Appends row urow (length nn) to R whose first nn-1 rows are set (Q of
// order nn-1 bordered by 1), annihilating it against the diagonal.
void appendrow(const Fac& f, int nn, double* urow) {
  for (int i = 1; i <= nn - 1; ++i) {
    f.q(nn, i) = 0.0;
    f.q(i, nn) = 0.0;
  }
  f.q(nn, nn) = 1.0;
  for (int i = 1; i <= nn - 1; ++i) {
    double cs, sn;
    fsdrotg(f.r(i, i), urow[i], cs, sn);
    if (nn > i) fsdrot(nn - i, f.R + f.rp(i, i + 1) - 1, urow + i, cs, sn);
    fsdrot(nn, f.qcol(i), f.qcol(nn), cs, sn);
  }
  f.r(nn, nn) = urow[nn];
}

// Sets column nn of R to Q^T col (Q of order nn).
void appendcol(const Fac& f, int nn, const double* col) {
  for (int i = 1; i <= nn; ++i) f.r(i, nn) = fsddot(0.0, f.qcol(i), col, nn);
}

void copyerow(const Fac& f, int from, int to) {
  if (from == to) return;
  const double* src = f.erow(from);
  double* dst = f.erow(to);
  for (int t = 1; t <= fsd.m1; ++t) dst[t] = src[t];
}

}  // namespace

namespace {

// Updates the dual steepest-edge weights e for the exchange of p (row of
// B^-1 in w1, its norm w) against q (B^-1 a_q in w2). False on a zero weight.
bool updateweights(const Fac& f, const double* a, const int* ai, double* e, int p, int q,
                   double w) {
  const int n = f.n;
  const double* X = f.w1;
  const double* W = f.w2;
  const double alpha = W[luw.ppos];
  double* t = f.w3;
  for (int i = 1; i <= n; ++i) t[i] = (2.0 / w) * X[i];
  schursolve(f, a, ai, t, 0, false);
  for (int i = 1; i <= n; ++i) {
    const int k = f.be[i];
    if (e[k] == 0.0) {
      if (talk()) std::fprintf(stderr, " malfunction: e(i)=0.D0, i = %d\n", k);
      return false;
    }
    weightupdate(e, k, W[i] * (w / alpha), t[i]);
  }
  e[p] = 0.0;
  e[q] = std::max(fsd.wmin, std::fabs(w / alpha));
  return true;
}

// The Schur complement is full: applies every recorded exchange and p -> q
// to B0 and factorizes it anew. Returns the failure code (0: done).
int refactorall(const Fac& f, const double* a, const int* ai, int p, int q) {
  const int n = f.n, nupd = fsd.nupd;
  f.le[nupd + 1] = p;
  f.lv[nupd + 1] = q;
  int m2 = fsd.m2;
  for (int j = 1; j <= nupd + 1; ++j) {
    const int out = f.le[j];
    if (out > n) {
      const int pos = f.li[out];
      const int mv = f.lc[m2 + 1];
      f.lc[pos] = mv;
      f.li[mv] = pos;
      f.li[out] = 0;
      ++m2;
    } else {
      swaprows(f, f.li[out], m2);
    }
    const int in = f.lv[j];
    if (in > n) {
      f.lc[m2] = in;
      f.li[in] = m2;
      --m2;
    } else {
      swaprows(f, f.li[in], m2);
    }
  }
  fsd.m2 = m2;
  fsd.m1 = n - m2;
  fsd.nupd = 0;
  const int code = re_order(f, ai);
  if (code != 0) return code == 7 ? 7 : 11;
  if (lurefactor(f, a, ai) != 0 || luebspace(f) != 0) return 7;
  writebasis(f);
  return 0;
}

// Borders the Schur complement S with the row for p (a B0 column leaving)
// and the column for q (entering).
void bordersc(const Fac& f, const double* a, const int* ai, int p, int q) {
  const int n = f.n, nupd = fsd.nupd, nn = nupd + 1;
  double* er = f.erow(nn);
  // gamma = -(row of B0^-1 for p) . a_q: the general part is the E row
  // just stored, the unit part is e at p's row when p is a bound.
  double gamma = 0.0;
  if (q > n) {
    for (int k = colbeg(ai, q - n); k < colend(ai, q - n); ++k) {
      const int pos = f.li[ai[k]];
      if (pos > fsd.m2) gamma += er[pos - fsd.m2] * a[k];
      if (p <= n && ai[k] == p) gamma += a[k];
    }
  } else {
    const int pos = f.li[q];
    if (pos > fsd.m2) gamma += er[pos - fsd.m2];
  }
  gamma = -gamma;
  f.le[nn] = p;
  f.lv[nn] = q;
  if (nupd == 0) {
    f.q(1, 1) = 1.0;
    f.r(1, 1) = gamma;
  } else {
    // Rows 1..nupd of R keep their triangle; the new row is eliminated, and
    // column nn, rotated with it, is then set whole from the new column.
    double* urow = f.h;
    for (int j = 1; j <= nupd; ++j) urow[j] = f.u[j];
    urow[nn] = 0.0;
    appendrow(f, nn, urow);
    double* col = f.y;
    for (int j = 1; j <= nupd; ++j) col[j] = f.v[j];
    col[nn] = gamma;
    appendcol(f, nn, col);
  }
  fsd.nupd = nn;
}

// Updates the Schur complement S = Q R for the exchange p -> q, by the slots
// of p among the entered columns (pslot) and of q among the removed B0
// columns (qslot). Returns the failure code (0: done, 1: S singular).
int updateschur(const Fac& f, const double* a, const int* ai, int p, int q) {
  const int nupd = fsd.nupd;
  const int pslot = luw.pslot, qslot = luw.qslot;
  if (pslot == 0 && qslot == 0) {
    bordersc(f, a, ai, p, q);
  } else if (pslot == 0) {
    // q = le(l) comes back, p (a B0 column) leaves: row l of S becomes
    // the row for p, moved to the last slot.
    const int l = qslot;
    double* urow = f.h;
    for (int j = 1; j <= nupd; ++j) urow[j] = f.u[j];
    deleterow(f, nupd, nupd, l);
    f.le[l] = f.le[nupd];
    copyerow(f, nupd, l);
    f.le[nupd] = p;
    copyerow(f, nupd + 1, nupd);
    if (nupd == 1) {
      f.q(1, 1) = 1.0;
      f.r(1, 1) = urow[1];
    } else {
      appendrow(f, nupd, urow);
    }
  } else if (qslot == 0) {
    // p = lv(k) leaves, q enters: column k is replaced by the column for q.
    const int k = pslot;
    deletecol(f, nupd, k);
    for (int j = k; j < nupd; ++j) f.lv[j] = f.lv[j + 1];
    f.lv[nupd] = q;
    appendcol(f, nupd, f.v);
  } else {
    // p = lv(k) leaves and q = le(l) comes back: S shrinks by one.
    const int k = pslot, l = qslot;
    deletecol(f, nupd, k);
    for (int j = k; j < nupd; ++j) f.lv[j] = f.lv[j + 1];
    deleterow(f, nupd, nupd - 1, l);
    f.le[l] = f.le[nupd];
    copyerow(f, nupd, l);
    fsd.nupd = nupd - 1;
  }
  writebasis(f);
  if (fsd.nupd > 0 && f.r(fsd.nupd, fsd.nupd) == 0.0) return 1;
  return 0;
}

}  // namespace

void luupdate(LuUpdateArgs& u) {
  const Fac f = view(u.lur, u.lui);
  const double* a = u.a;
  const int* ai = u.aindex;
  const int p = u.p, q = u.q;
  const bool weightsonly = u.failcode == 1;
  // Row of B^-1 for p and B^-1 a_q, reused from the last solves if current.
  double w;
  if (p == luw.plast) {
    w = u.e[p];
  } else {
    double nrm = 0.0;
    if (!lutsolveu(f, a, ai, p, nullptr, nrm)) {
      u.failcode = 1;
      return;
    }
    w = nrm;
  }
  if (q != luw.qlast && !lusolveu(f, a, ai, q)) {
    u.failcode = 1;
    return;
  }
  if (updateweights(f, a, ai, u.e, p, q, w) && weightsonly) return;
  const bool full = fsd.nupd == fsd.mxmc && luw.pslot == 0 && luw.qslot == 0;
  const int code = full ? refactorall(f, a, ai, p, q) : updateschur(f, a, ai, p, q);
  if (code != 0) {
    u.failcode = code;
    return;
  }
  u.failcode = 0;
  luw.qlast = luw.plast = -1;
  ++u.pivots;
}

}  // namespace tov
