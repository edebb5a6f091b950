// Curvature of the quadratic parts of the module's rows for the general
// engine: squares and products of original variables are grouped per row and
// each group is proven convex (or, in a row that defines an auxiliary,
// concave) by its eigenvalues; the verdicts go into the general engine's
// entry and variable marks.
#include <algorithm>
#include <cmath>

#include "convexity/eigen.h"
#include "convexity/engines.h"
#include "convexity/module.h"

namespace tov {

namespace {

constexpr double kSquareTol = 1e-8;

enum RowKind { kSkip = 0, kUpperRow = 1, kDefRow = 2 };

struct EigRow {
  int i = 0;
  RowKind kind = kSkip;
  int b = 0, e = 0;  // scanned entries
  bool flag = true;  // every group convex, nothing else nonlinear
  bool onlyterms = true;  // every scanned entry was collected as a term
};

bool square2(double p) { return std::fabs(p - 2.0) <= kSquareTol; }

// A product made linear by a fixed factor: its result is marked linear and,
// in a row that defines nothing, its entry leaves the entries to classify.
void lineartreatment(ConvexityModule& M, const EigRow& r, int w) {
  M.varcurv(w) = 0;
  M.vararg(w) = -1;
  M.varmono(w) = 0;
  if (M.linrowdef(r.i) == 0) --M.cvxnentry;
}

bool factorfixed(const ConvexityModule& M, int t) {
  return M.fixnow(M.bilx(t)) == 1 || M.fixnow(M.bily(t)) == 1;
}

// Pre-scan up to the first point at which both a qualifying square and a
// qualifying product were seen; products with a fixed factor met on the way
// are made linear. Returns the last entry scanned, or 0 when the row does
// not qualify (then every entry was scanned).
int prescan(ConvexityModule& M, const EigRow& r) {
  const int n = M.cvxnorig;
  bool sq = false, prod = false;
  for (int k = r.b; k <= r.e; ++k) {
    const int c = M.jalin(k);
    if (c <= n || M.fixnow(c) == 1) continue;
    const int kind = cvxkind(M.nlinvar(c)), t = cvxterm(M.nlinvar(c));
    if (kind == CvxMono) {
      if ((r.kind == kDefRow || M.alin(k) >= 0) && M.monox(t) <= n && square2(M.monop(t)))
        sq = true;
    } else if (kind == CvxBil) {
      if (M.bilw(t) < M.bilx(t) || std::max(M.bilx(t), M.bily(t)) > n) continue;
      if (factorfixed(M, t)) {
        lineartreatment(M, r, M.bilw(t));
      } else {
        prod = true;
      }
    }
    if (sq && prod) return k;
  }
  return 0;
}

// Collects the row's squares and free products into the eigen lists. Entries
// after 'from' that are products with a fixed factor are made linear here.
int collect(ConvexityModule& M, EigRow& r, int from, int& nv, int& nt, int& nsq) {
  const int n = M.cvxnorig;
  nv = nt = nsq = 0;
  for (int k = r.b; k <= r.e; ++k) {
    const int c = M.jalin(k);
    if (c <= n || M.fixnow(c) == 1) {
      r.onlyterms = false;
      continue;
    }
    const int kind = cvxkind(M.nlinvar(c)), t = cvxterm(M.nlinvar(c));
    if (kind == CvxMono) {
      const int x = M.monox(t);
      if ((r.kind == kUpperRow && M.alin(k) < 0) || x > n || !square2(M.monop(t))) {
        r.flag = false;
        continue;
      }
      if (eigaddterm(0, nv, 0, nt, k, x, x)) return -1;
      ++nsq;
    } else if (kind == CvxBil) {
      const int x = std::min(M.bilx(t), M.bily(t)), y = std::max(M.bilx(t), M.bily(t));
      if (M.bilw(t) < M.bilx(t) || y > n) {
        r.flag = false;
        continue;
      }
      if (factorfixed(M, t)) {
        if (k > from) lineartreatment(M, r, M.bilw(t));
        r.onlyterms = false;
        continue;
      }
      if (eigaddterm(0, nv, 0, nt, k, x, y)) return -1;
    } else {
      r.flag = false;
    }
  }
  return 0;
}

// Marks the group's entries (only its products when onlyproducts) with stat.
void markgroup(ConvexityModule& M, const EigRow& r, int toff, int m, int stat, bool onlyproducts) {
  const EigenWork& w = eigenwork();
  int marked = 0;
  for (int t = 1; t <= m; ++t) {
    const int e = w.compcoef(toff + t);
    if (onlyproducts && cvxkind(M.nlinvar(M.jalin(e))) != CvxBil) continue;
    M.entrystat(e) = stat;
    ++marked;
  }
  if (stat == 1 && M.linrowdef(r.i) == 0) M.cvxngood += marked;
}

// Tests one group of k variables and m terms. Returns -1 on failure.
int testgroup(ConvexityModule& M, EigRow& r, int k, int voff, int m, int toff) {
  const EigenWork& w = eigenwork();
  if (k <= 2 && m < 3) {
    r.flag = false;  // a lone square, or a square with one product: no verdict
    return 0;
  }
  bool pos = false, neg = false;
  for (int t = 1; t <= m; ++t) {
    const int e = w.compcoef(toff + t);
    if (cvxkind(M.nlinvar(M.jalin(e))) != CvxMono) continue;
    if (M.alin(e) > 0) pos = true;
    if (M.alin(e) < 0) neg = true;
  }
  if (pos && neg) {
    r.flag = false;
    return 0;
  }
  if (eigbuild(k, voff, m, toff, eigtermfactors, M.alin)) return -1;
  const bool small = k <= 2;
  int nbad = 0;
  if (!neg) {
    if (eigfailcount(k, EigSide::convex, false, nbad)) return -1;
    if (nbad == 0) {
      markgroup(M, r, toff, m, 1, small);
      return 0;
    }
    r.flag = false;
    if (!small) return 0;
    // A two-variable group that is not convex may still be concave.
    if (eigbuild(k, voff, m, toff, eigtermfactors, M.alin) ||
        eigfailcount(k, EigSide::concave, false, nbad))
      return -1;
    if (nbad == 0 && r.kind == kDefRow) markgroup(M, r, toff, m, 2, true);
    return 0;
  }
  r.flag = false;
  if (eigfailcount(k, EigSide::concave, false, nbad)) return -1;
  if (nbad == 0) markgroup(M, r, toff, m, 2, small);
  return 0;
}

// A defining row whose quadratic part is convex: the variable it defines is
// convex when its own coefficient is negative (it equals the part plus
// linear terms, scaled by a positive number). A power in [1/2, 1] of it is
// convex as well when the row holds nothing but the part and a constant of
// the right sign, so that it is a norm of an affine map composed with t^2p.
void markdefined(ConvexityModule& M, const EigRow& r) {
  const int last = M.ialin(r.i + 1) - 1, c = M.jalin(last);
  const double coef = M.alin(last);
  if (coef >= 0) return;
  M.varcurv(c) = 1;
  M.varmono(c) = 0;
  M.vararg(c) = -1;
  const bool lo = M.alinlo(r.i) > -kCvxInfBound, up = M.alinup(r.i) < kCvxInfBound;
  if (!r.onlyterms || !lo || !up || M.alinlo(r.i) != M.alinup(r.i) || M.alinup(r.i) > 0) return;
  for (int t = 1; t <= M.cvxmmono; ++t) {
    if (M.monox(t) != c || M.monop(t) < 0.49999999 || M.monop(t) > 1.00000001) continue;
    const int y = M.monoy(t);
    M.varcurv(y) = 1;
    M.varmono(y) = 0;
    M.vararg(y) = -1;
  }
}

// One row: kind, scan, collection, groups, verdicts. Returns -1 on failure.
int eigrow(ConvexityModule& M, int i) {
  EigRow r;
  r.i = i;
  const bool lo = M.alinlo(i) > -kCvxInfBound, up = M.alinup(i) < kCvxInfBound;
  // The objective row (the last, minimised) needs a convex part whatever
  // bounds it carries.
  if (M.linrowdef(i) != 0)
    r.kind = kDefRow;
  else if (lo && up && i != M.cvxmrow)
    return 0;
  else
    r.kind = kUpperRow;
  r.b = M.ialin(i);
  r.e = M.ialin(i + 1) - 1 - (r.kind == kDefRow ? 1 : 0);
  if (r.e < r.b || M.jalin(r.e) <= M.cvxnorig) return 0;
  const int stop = prescan(M, r);
  if (stop == 0) return 0;
  int nv = 0, nt = 0, nsq = 0;
  if (collect(M, r, stop, nv, nt, nsq)) return -1;
  int ngroups = 0, maxsize = 0;
  if (nt - nsq > static_cast<long long>(nv - 1) * (nv - 2) / 2) {
    if (eigfitgroups(1)) return -1;
    ngroups = 1;
    eigenwork().eiggrpnvar(1) = nv;
    eigenwork().eiggrpnterm(1) = nt;
  } else if (eiggroupsat(nv, 0, nt, 0, ngroups, maxsize)) {
    return -1;
  }
  int voff = 0, toff = 0;
  for (int g = 1; g <= ngroups; ++g) {
    const int k = eigenwork().eiggrpnvar(g), m = eigenwork().eiggrpnterm(g);
    if (testgroup(M, r, k, voff, m, toff)) return -1;
    voff += k;
    toff += m;
  }
  if (r.kind == kDefRow && r.flag) markdefined(M, r);
  return 0;
}

}  // namespace

void iscvxeig(int& status) {
  ConvexityModule& M = convexitymodule();
  status = 0;
  if (eigensetup(M.cvxnorig)) return;
  // Once the clock stops it, the rows left get no marks: no claim on them.
  for (int i = 1; i <= M.cvxmrow && !cvxclockout(i); ++i)
    if (eigrow(M, i)) return;
  eigenfree();
  status = 1;
}

}  // namespace tov
