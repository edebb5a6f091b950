#include "convexity/quad.h"

#include <algorithm>

#include "convexity/eigen.h"
#include "convexity/module.h"
#include "foundation/growable.h"

namespace tov {

namespace {

QuadEngine engine;

// Counts of one call.
struct QuadCall {
  int nfix = 0;      // original operands fixed by the box
  int nbilfix = 0;   // products made linear in this call
  int nmonofix = 0;  // squares made linear in this call
  int nlin = 0;      // original operands this call leaves in no active product
};

bool fixedvar(const ConvexityModule& M, int v) { return M.fixperm(v) + M.fixnow(v) >= 1; }

// Set-up: fixings forgotten, the row list built (rows that read lo <= a*x
// negated once) and multiplied out, classes and marks cleared. Returns false
// on a refused allocation or when the expansion has spent the time budget.
bool quadsetup() {
  ConvexityModule& M = convexitymodule();
  QuadEngine& Q = engine;
  const int n = M.cvxnorig;
  int nv = M.cvxnvar;
  if (ensureint(M.fixperm, nv) || ensureint(M.fixnow, nv) || ensureint(M.mustfix, nv) ||
      ensureint(M.rowlist, M.cvxmrow) || ensureint(M.rowclass, M.cvxmrow))
    return false;
  M.cvxnfixperm = 0;
  for (int v = 1; v <= nv; ++v) M.fixperm(v) = M.mustfix(v) = 0;
  Q.cvxmbilleft = M.cvxmbil;
  Q.cvxmmonoleft = M.cvxmmono;
  M.cvxnrowlist = 0;
  Q.cvxsignfail = Q.cvxeigfail = Q.cvxnbadbil = Q.cvxnrowcvx = Q.cvxnrowncvx = 0;
  Q.cvxnmustfix = 0;
  Q.cvxncomp = Q.cvxncompvar = Q.cvxncompterm = 0;
  // A fixing pattern holds for the rows and bounds it was found with only.
  Q.cvxnpattern = 0;
  for (int i = 1; i <= M.cvxmrow; ++i) {
    const int b = M.ialin(i), e = M.ialin(i + 1) - 1;
    if (e < b || M.jalin(e) <= n) continue;
    if (i < M.cvxmrow) {
      const bool haslo = M.alinlo(i) > -kCvxInfBound, hasup = M.alinup(i) < kCvxInfBound;
      if (haslo && hasup) continue;
      if (haslo) {
        for (int k = b; k <= e; ++k) M.alin(k) = -M.alin(k);
        const double lo = M.alinlo(i);
        M.alinlo(i) = -M.alinup(i);
        M.alinup(i) = -lo;
      }
    }
    M.rowlist(++M.cvxnrowlist) = i;
  }
  for (int r = 1; r <= M.cvxnrowlist; ++r) M.rowclass(r) = 0;
  if (M.cvxnlinrowdef > 0) {
    // The expansion's CPU time over the whole run is held to the budget.
    long entries = 0;
    const bool expanded = quadexpand(entries);
    Q.cvxexpandwork += 1000.0 * static_cast<double>(entries);
    if (!expanded || Q.cvxexpandwork > cvxworklimit()) return false;
    nv = M.cvxnvar;
    if (ensureint(M.mustfix, nv)) return false;
    for (int v = 1; v <= nv; ++v) M.mustfix(v) = 0;
    Q.cvxmbilleft = M.cvxmbil;
    Q.cvxmmonoleft = M.cvxmmono;
  }
  Q.negsqheight = nv;
  const long long cells = static_cast<long long>(nv) * std::max(M.cvxnrowlist, 1);
  if (cells > kQuadCellCap || ensureint(Q.negsqvars, static_cast<int>(cells))) return false;
  Q.negsqvars.fill(0);
  M.cvxnlinonly = 0;
  for (int j = 1; j <= n; ++j)
    if (M.nlinvar(j) != -19) ++M.cvxnlinonly;
  return true;
}

// Original operands that the box fixes now.
void findfixed(QuadCall& c) {
  ConvexityModule& M = convexitymodule();
  for (int v = 1; v <= M.cvxnvar; ++v) M.fixnow(v) = 0;
  for (int j = 1; j <= M.cvxnorig; ++j) {
    if (M.nlinvar(j) != -19 || M.fixperm(j) >= 1) continue;
    if (cvxfixed(M.cvxxlo(j), M.cvxxup(j))) {
      M.fixnow(j) = 1;
      ++c.nfix;
    }
  }
}

// Fixings carried to the defined auxiliaries and the terms; operands left in
// no active product become linear (written into nlinvar at the root only,
// where the commit makes it permanent).
void propagate(QuadCall& c, bool atroot) {
  ConvexityModule& M = convexitymodule();
  for (int i = 1; i <= M.cvxmrow; ++i) {
    if (M.linrowdef(i) == 0) continue;
    const int b = M.ialin(i), e = M.ialin(i + 1) - 1;
    bool all = e >= b;
    for (int k = b; k < e && all; ++k) all = fixedvar(M, M.jalin(k));
    if (all && M.fixperm(M.jalin(e)) < 1) M.fixnow(M.jalin(e)) = 1;
  }
  for (int t = 1; t <= M.cvxmbil; ++t)
    if (M.fixperm(M.bilw(t)) < 1 && (M.fixnow(M.bilx(t)) == 1 || M.fixnow(M.bily(t)) == 1)) {
      M.fixnow(M.bilw(t)) = 1;
      ++c.nbilfix;
    }
  for (int t = 1; t <= M.cvxmmono; ++t)
    if (M.fixperm(M.monoy(t)) < 1 && M.fixnow(M.monox(t)) == 1) {
      M.fixnow(M.monoy(t)) = 1;
      ++c.nmonofix;
    }
  const int n = M.cvxnorig;
  for (int j = 1; j <= n; ++j) {
    if (fixedvar(M, j) || M.nlinvar(j) != -19) continue;
    bool active = false;
    for (int t = 1; t <= M.cvxmbil && !active; ++t)
      active = !fixedvar(M, M.bilw(t)) && (M.bilx(t) == j || M.bily(t) == j);
    for (int t = 1; t <= M.cvxmmono && !active; ++t) {
      if (fixedvar(M, M.monoy(t))) continue;
      const int x = M.monox(t);
      if (x == j) {
        active = true;
      } else if (x > n && cvxkind(M.nlinvar(x)) == CvxLinear) {
        const int row = cvxterm(M.nlinvar(x));
        for (int k = M.ialin(row); k < M.ialin(row + 1) - 1 && !active; ++k)
          active = M.jalin(k) == j;
      }
    }
    if (active) continue;
    if (atroot) M.nlinvar(j) = 0;
    ++c.nlin;
  }
}

// Node tests on the marks of the root: every variable of a negative square
// fixed, every product that failed a 2x2 minor linear, and each stored
// component with at least as many fixed variables as it had negative
// eigenvalues. False when the node cannot be convex by the stored record.
bool nodestructure() {
  ConvexityModule& M = convexitymodule();
  QuadEngine& Q = engine;
  if (Q.cvxnmustfix > 0)
    for (int v = 1; v <= M.cvxnvar; ++v)
      if (M.mustfix(v) == 1 && !fixedvar(M, v)) return false;
  if (Q.cvxnbadbil > 0)
    for (int t = 1; t <= M.cvxmbil; ++t)
      if (Q.badbil(t) == 1 && !fixedvar(M, M.bilw(t))) return false;
  if (Q.cvxeigfail == 1) {
    const EigenWork& w = eigenwork();
    int pos = 0;
    for (int c = 1; c <= Q.cvxncomp; ++c) {
      int nfixed = 0;
      for (int j = 1; j <= Q.compdim(c); ++j)
        if (fixedvar(M, w.compvar(pos + j))) ++nfixed;
      pos += Q.compdim(c);
      if (nfixed < Q.compneg(c)) return false;
    }
  }
  return true;
}

// Work arrays of the eigenvalue tests and the stores, at the set-up call.
bool quadallocate() {
  ConvexityModule& M = convexitymodule();
  QuadEngine& Q = engine;
  const int cap = std::min(M.cvxmbil + 1, 100);
  if (ensureint(Q.compdim, cap) || ensureint(Q.compnnz, cap) || ensureint(Q.compneg, cap))
    return false;
  Q.compcap = cap;
  if (!Q.cvxpattern.allocated()) {
    const int pcap = std::max(1, std::min(M.cvxnrowlist * M.cvxnorig, 100));
    if (ensureint(Q.cvxpattern, pcap)) return false;
    Q.cvxpatterncap = pcap;
    Q.cvxnpattern = 0;
  }
  return eigensetup(M.cvxnorig) == 0;
}

// Makes the fixings of a root call permanent.
void commit(const QuadCall& c) {
  ConvexityModule& M = convexitymodule();
  QuadEngine& Q = engine;
  Q.cvxmbilleft -= c.nbilfix;
  Q.cvxmmonoleft -= c.nmonofix;
  for (int v = 1; v <= M.cvxnvar; ++v) M.fixperm(v) += M.fixnow(v);
  M.cvxnfixperm += c.nfix;
  M.cvxnlinonly += c.nlin;
  Q.cvxsignfail = Q.cvxeigfail = 0;
  for (int r = 1; r <= M.cvxnrowlist; ++r) {
    if (M.rowclass(r) == -1) Q.cvxsignfail = 1;
    if (M.rowclass(r) == -2) Q.cvxeigfail = 1;
  }
}

// Some square whose operand is free and not required to be fixed: without
// one, no later box can make the model convex.
bool hope() {
  ConvexityModule& M = convexitymodule();
  for (int t = 1; t <= M.cvxmmono; ++t) {
    const int x = M.monox(t);
    if (!fixedvar(M, x) && M.mustfix(x) == 0) return true;
  }
  return false;
}

bool alldecided() {
  const QuadEngine& Q = engine;
  return Q.cvxnrowcvx + Q.cvxnrowncvx == convexitymodule().cvxnrowlist;
}

// Eigenvalue section at a node: the stored components, then the rows that
// failed the sign and 2x2 tests, each without the node's fixed variables. A
// node is called convex only when the root decided every listed row; a
// failing LAPACK routine gives no claim for this node.
void nodeeigen(int& code) {
  QuadEngine& Q = engine;
  code = 0;
  if (!alldecided()) return;
  if (Q.cvxeigfail == 1) {
    if (quadcomptest() != 1) return;
    if (Q.cvxsignfail == 0) {
      int stored = 0;
      quadpattern(stored);
      code = 2;
      return;
    }
  }
  if (Q.cvxsignfail == 1) quadeignode(code);
}

}  // namespace

QuadEngine& quadengine() { return engine; }

void iscvxquadfree() {
  QuadEngine& Q = engine;
  for (Arr<int>* a : {&Q.negsqvars, &Q.badbilrow, &Q.badbil, &Q.compdim, &Q.compnnz,
                      &Q.compneg, &Q.cvxpattern})
    a->release();
  Q.compcap = Q.cvxpatterncap = Q.cvxnpattern = 0;
  Q.cvxncomp = Q.cvxncompvar = Q.cvxncompterm = 0;
  eigenfree();
}

}  // namespace tov

namespace tov {

namespace {

// Step 11 of a set-up call: classification by signs and 2x2 minors. Returns
// true when the call ends here with code set; false to go on to the
// eigenvalue section (rows left undecided) or the commit (goon false and
// code 0 with every row decided: see tocommit).
bool setupdecision(const QuadCall& c, int nfree, int atnode, int& code, bool& tocommit) {
  ConvexityModule& M = convexitymodule();
  tocommit = false;
  quadclassify(c.nbilfix, nfree, code);
  M.cvxclassified = 1;
  if (code == -1 || code == 2) return true;
  if (alldecided()) {
    code = 0;
    if (atnode != 0) return true;
    tocommit = true;
  }
  return false;
}

// Step 11 of a later root call that fixes new variables. Same results as
// setupdecision.
bool recheckdecision(const QuadCall& c, int& code, bool& tocommit) {
  ConvexityModule& M = convexitymodule();
  QuadEngine& Q = engine;
  tocommit = false;
  bool reopened = false;
  quadrecheck(code, reopened);
  if (code == 2) return true;
  if (!reopened) {
    tocommit = true;
    return false;
  }
  // Every product linear now: the rows left are sums of squares, convex
  // unless some row still fails by a negative square that is not fixed.
  bool signfail = false;
  for (int r = 1; r <= M.cvxnrowlist && !signfail; ++r) signfail = M.rowclass(r) == -1;
  if (c.nbilfix == Q.cvxmbilleft && !signfail) {
    code = 2;
    return true;
  }
  for (int r = 1; r <= M.cvxnrowlist; ++r) {
    if (M.rowclass(r) != 0) continue;
    const int i = M.rowlist(r);
    bool hasbil = false;
    for (int k = M.ialin(i); k < M.ialin(i + 1) && !hasbil; ++k) {
      const int v = M.jalin(k);
      hasbil = v > M.cvxnorig && cvxkind(M.nlinvar(v)) == CvxBil && !fixedvar(M, v);
    }
    if (hasbil) continue;
    M.rowclass(r) = 1;
    if (++Q.cvxnrowcvx == M.cvxnrowlist) {
      code = 2;
      return true;
    }
  }
  if (alldecided()) {
    code = 0;
    tocommit = true;
  }
  return false;
}

}  // namespace

void iscvxquad(int& first, int atnode, int& code) {
  ConvexityModule& M = convexitymodule();
  QuadEngine& Q = engine;
  const int n = M.cvxnorig;
  if (M.cvxnlinrowdef == 0 && M.cvxmmono == 0) {
    code = -1;  // products alone are never convex unless linear
    return;
  }
  code = 0;
  if (first == 1) {
    M.cvxclassified = 0;
    if (!quadsetup()) {
      code = -1;
      return;
    }
  } else if (M.cvxclassified != 1) {
    return;  // the set-up call ended before the rows were classified
  }
  QuadCall c;
  findfixed(c);
  if (n == M.cvxnlinonly + c.nfix + M.cvxnfixperm) {
    code = 1;
    return;
  }
  if (first != 1 && c.nfix == 0) return;
  if (atnode != 0 && first != 1 && quadpatterncover() > 0) {
    code = 2;
    return;
  }
  if (c.nfix > 0) propagate(c, atnode == 0);
  if (c.nbilfix == Q.cvxmbilleft && c.nmonofix == Q.cvxmmonoleft) {
    code = 1;  // every product is linear over the box
    return;
  }
  if (M.cvxnlinrowdef == 0 && c.nmonofix == Q.cvxmmonoleft) {
    code = atnode == 0 ? -1 : 0;  // only products of two variables are left
    return;
  }
  if (atnode != 0 && first != 1 && !nodestructure()) return;
  if (first == 1 && !quadallocate()) {
    code = -1;
    return;
  }
  const int nfree = n - c.nfix - c.nlin - (M.cvxnlinonly + M.cvxnfixperm);
  bool tocommit = false;
  if (first == 1) {
    if (setupdecision(c, nfree, atnode, code, tocommit)) return;
  } else if (atnode == 0) {
    if (recheckdecision(c, code, tocommit)) return;
  }
  if (!tocommit) {
    const double before = eigencubes();
    if (atnode == 0)
      quadeigroot(first, code);
    else
      nodeeigen(code);
    Q.cvxeigwork += eigencubes() - before;
    if (atnode == 0 && (code == 2 || code == -1)) return;
    if (Q.cvxeigwork > cvxworklimit() || cvxclockout()) {
      if (code != 2) code = atnode == 0 ? -1 : 0;
      return;
    }
    if (atnode != 0) return;
  }
  // Commit at the root (code 0 here).
  if (!hope()) {
    code = -1;
    return;
  }
  commit(c);
}

}  // namespace tov
