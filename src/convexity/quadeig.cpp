// Eigenvalue tests of the quadratic engine: the root decision of undecided
// rows with the store of failing groups (components), the node re-tests of
// the components and of the rows that failed the sign and 2x2 tests, and the
// store of fixing patterns.
#include <algorithm>

#include "convexity/eigen.h"
#include "convexity/engines.h"
#include "convexity/module.h"
#include "convexity/quad.h"
#include "foundation/growable.h"

namespace tov {

namespace {

// A group larger than this is not sent to the eigenvalue routines.
constexpr int kMaxGroupTerms = 50000;

bool fixedvar(const ConvexityModule& M, int v) { return M.fixperm(v) + M.fixnow(v) >= 1; }

// Collects the free squares and products of row i into the stretches after
// voff and toff. Returns -1 on a refused growth.
int collectrow(int i, int voff, int toff, int& nv, int& nt, int& nsq) {
  const ConvexityModule& M = convexitymodule();
  nv = nt = nsq = 0;
  for (int e = M.ialin(i); e < M.ialin(i + 1); ++e) {
    const int c = M.jalin(e);
    if (c <= M.cvxnorig || fixedvar(M, c)) continue;
    const int kind = cvxkind(M.nlinvar(c));
    if (kind != CvxMono && kind != CvxBil) continue;
    int x = 0, y = 0;
    eigtermfactors(e, x, y);
    if (eigaddterm(voff, nv, toff, nt, e, x, y)) return -1;
    if (x == y) ++nsq;
  }
  return 0;
}

// Groups the collected row: one group when the products alone force the
// variables to be connected, else the connected components.
int grouprow(int voff, int toff, int nv, int nt, int nsq, int& ngroups, int& maxsize) {
  const long long pairs = static_cast<long long>(nv - 1) * (nv - 2) / 2;
  if (nt - nsq > pairs) {
    if (eigfitgroups(1)) return -1;
    EigenWork& w = eigenwork();
    ngroups = 1;
    maxsize = nv;
    w.eiggrpnvar(1) = nv;
    w.eiggrpnterm(1) = nt;
    return 0;
  }
  return eiggroupsat(nv, voff, nt, toff, ngroups, maxsize);
}

// Eigenvalues at or below -1e-8 of the group at (voff, toff); -1 on failure.
int groupnegatives(int k, int voff, int m, int toff, int& nneg) {
  if (m > kMaxGroupTerms) return -1;
  if (eigbuild(k, voff, m, toff, eigtermfactors, convexitymodule().alin)) return -1;
  return eigfailcount(k, EigSide::convex, true, nneg);
}

// Moves a group's variables and terms (with their positions) from the read
// to the write places of the stretches.
void movegroup(int k, int rv, int wv, int m, int rt, int wt) {
  EigenWork& w = eigenwork();
  if (rv != wv)
    for (int j = 1; j <= k; ++j) w.compvar(wv + j) = w.compvar(rv + j);
  if (rt != wt)
    for (int j = 1; j <= m; ++j) {
      w.compcoef(wt + j) = w.compcoef(rt + j);
      w.comppos(wt + j) = w.comppos(rt + j);
    }
}

bool fitcomponents(int c) {
  QuadEngine& Q = quadengine();
  if (c <= Q.compcap) return true;
  int cap = std::max(Q.compcap, 1);
  while (cap < c) cap *= 2;
  if (resizeint(Q.compdim, cap) || resizeint(Q.compnnz, cap) || resizeint(Q.compneg, cap))
    return false;
  Q.compcap = cap;
  return true;
}

// Tests the groups of one undecided row at the root. Groups with negative
// eigenvalues stay in the lists as components; the rest are dropped. Returns
// -1 on failure, else the number of components stored for the row.
int rowcomponents(int i) {
  QuadEngine& Q = quadengine();
  EigenWork& w = eigenwork();
  const int voff = Q.cvxncompvar, toff = Q.cvxncompterm;
  int nv = 0, nt = 0, nsq = 0;
  if (collectrow(i, voff, toff, nv, nt, nsq)) return -1;
  if (nv < 3) return 0;
  int ngroups = 0, maxsize = 0;
  if (grouprow(voff, toff, nv, nt, nsq, ngroups, maxsize)) return -1;
  if (maxsize <= 2) return 0;
  int rv = voff, rt = toff, stored = 0;
  for (int g = 1; g <= ngroups; ++g) {
    const int k = w.eiggrpnvar(g), m = w.eiggrpnterm(g);
    if (m > kMaxGroupTerms) return -1;
    int nneg = 0;
    if (k >= 3 && groupnegatives(k, rv, m, rt, nneg)) return -1;
    if (nneg > 0) {
      if (!fitcomponents(Q.cvxncomp + 1)) return -1;
      movegroup(k, rv, Q.cvxncompvar, m, rt, Q.cvxncompterm);
      ++Q.cvxncomp;
      Q.compdim(Q.cvxncomp) = k;
      Q.compnnz(Q.cvxncomp) = m;
      Q.compneg(Q.cvxncomp) = nneg;
      Q.cvxncompvar += k;
      Q.cvxncompterm += m;
      ++stored;
    }
    rv += k;
    rt += m;
  }
  return stored;
}

}  // namespace

void quadeigroot(int first, int& code) {
  ConvexityModule& M = convexitymodule();
  QuadEngine& Q = quadengine();
  if (first == 1) Q.cvxncomp = Q.cvxncompvar = Q.cvxncompterm = 0;
  const int nr = M.cvxnrowlist;
  for (int r = 1; r <= nr; ++r) {
    if (cvxclockout(r)) return;  // no claim; the engine then stops
    if (M.rowclass(r) != 0) continue;
    const int stored = rowcomponents(M.rowlist(r));
    if (stored < 0) {
      code = -1;
      return;
    }
    if (stored > 0) {
      M.rowclass(r) = -2;
      ++Q.cvxnrowncvx;
      continue;
    }
    M.rowclass(r) = 1;
    if (++Q.cvxnrowcvx == nr) {
      code = 2;
      return;
    }
  }
  if (Q.cvxnrowcvx == nr)
    code = 2;
  else if (Q.cvxnrowcvx + Q.cvxnrowncvx == nr)
    code = 0;
}

int quadcomptest() {
  const ConvexityModule& M = convexitymodule();
  const QuadEngine& Q = quadengine();
  EigenWork& w = eigenwork();
  int voff = 0, toff = 0;
  for (int c = 1; c <= Q.cvxncomp; ++c) {
    const int k = Q.compdim(c), m = Q.compnnz(c);
    if (cvxclockout(c)) return 0;
    if (eigfitmatrix(k) || eigfitvars(k)) return -1;
    const int size = k * (k + 1) / 2;
    for (int p = 1; p <= size; ++p) w.eigap(p) = 0;
    for (int t = 1; t <= m; ++t) {
      const int p = w.comppos(toff + t), e = w.compcoef(toff + t);
      if (p < 1 || p > size) continue;
      int j = 1;
      while (j * (j + 1) / 2 < p) ++j;
      w.eigap(p) += p == j * (j + 1) / 2 ? M.alin(e) : 0.5 * M.alin(e);
    }
    for (int i = 1; i <= k; ++i) {
      if (!fixedvar(M, w.compvar(voff + i))) continue;
      for (int p = i * (i - 1) / 2 + 1; p <= i * (i + 1) / 2; ++p) w.eigap(p) = 0;
      for (int l = i + 1; l <= k; ++l) w.eigap(l * (l - 1) / 2 + i) = 0;
    }
    int nneg = 0;
    if (eigfailcount(k, EigSide::convex, true, nneg)) return -1;
    if (nneg > 0) return 0;
    voff += k;
    toff += m;
  }
  return 1;
}

void quadeignode(int& code) {
  ConvexityModule& M = convexitymodule();
  QuadEngine& Q = quadengine();
  EigenWork& w = eigenwork();
  code = 0;
  const int voff = Q.cvxncompvar, toff = Q.cvxncompterm;
  for (int r = 1; r <= M.cvxnrowlist; ++r) {
    if (cvxclockout(r)) return;
    if (M.rowclass(r) != -1) continue;
    int nv = 0, nt = 0, nsq = 0;
    if (collectrow(M.rowlist(r), voff, toff, nv, nt, nsq)) return;
    if (nv < 3) continue;
    int ngroups = 0, maxsize = 0;
    if (grouprow(voff, toff, nv, nt, nsq, ngroups, maxsize)) return;
    if (maxsize <= 2) continue;
    int rv = voff, rt = toff;
    for (int g = 1; g <= ngroups; ++g) {
      const int k = w.eiggrpnvar(g), m = w.eiggrpnterm(g);
      int nneg = 0;
      if (k >= 3 && (groupnegatives(k, rv, m, rt, nneg) || nneg > 0)) return;
      rv += k;
      rt += m;
    }
  }
  int stored = 0;
  quadpattern(stored);
  code = 2;
}

int quadpatterncover() {
  const ConvexityModule& M = convexitymodule();
  const QuadEngine& Q = quadengine();
  const int n = M.cvxnorig;
  for (int p = 1; p <= Q.cvxnpattern; ++p) {
    const int base = (p - 1) * n;
    bool covered = true;
    for (int j = 1; j <= n && covered; ++j)
      covered = M.fixperm(j) + M.fixnow(j) >= Q.cvxpattern(base + j);
    if (covered) return p;
  }
  return 0;
}

void quadpattern(int& flag) {
  const ConvexityModule& M = convexitymodule();
  QuadEngine& Q = quadengine();
  const int n = M.cvxnorig;
  flag = 0;
  for (int p = 1; p <= Q.cvxnpattern;) {
    const int base = (p - 1) * n;
    bool inside = true;  // the current fixed set lies inside pattern p
    for (int j = 1; j <= n && inside; ++j)
      inside = Q.cvxpattern(base + j) >= M.fixperm(j) + M.fixnow(j);
    if (!inside) {
      ++p;
      continue;
    }
    for (int k = base + 1; k <= (Q.cvxnpattern - 1) * n; ++k) Q.cvxpattern(k) = Q.cvxpattern(k + n);
    --Q.cvxnpattern;
  }
  const long long need = static_cast<long long>(n) * (Q.cvxnpattern + 1);
  if (need > Q.cvxpatterncap) {
    long long cap = std::max(Q.cvxpatterncap, 1);
    while (cap < need) cap *= 2;
    if (cap > 2000000000LL || resizeint(Q.cvxpattern, static_cast<int>(cap))) return;
    Q.cvxpatterncap = static_cast<int>(cap);
  }
  const int base = Q.cvxnpattern * n;
  for (int j = 1; j <= n; ++j) Q.cvxpattern(base + j) = M.fixperm(j) + M.fixnow(j);
  ++Q.cvxnpattern;
  flag = 1;
}

}  // namespace tov
