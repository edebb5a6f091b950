// Product variables for the expansions of products of linear-defined
// variables: the result of x1*x2 (or x1^2) found among the terms or created
// as a new term with a new highest variable number, the term lists staying
// in decreasing order of their results.
#include <cmath>

#include "convexity/engines.h"
#include "convexity/fold.h"
#include "convexity/module.h"
#include "foundation/growable.h"

namespace tov {

namespace {

// One more module variable, with code 'code' and no fixing; false when a
// per-variable array cannot grow.
bool newvariable(ConvexityModule& M, int code) {
  const int v = M.cvxnvar + 1;
  if (v > M.cvxnvarcap) {
    int cap = M.cvxnvarcap;
    if (!cvxgrowcap(cap, v) || resizeint(M.nlinvar, cap)) return false;
    if (M.fixperm.allocated() && resizeint(M.fixperm, cap)) return false;
    if (M.fixnow.allocated() && resizeint(M.fixnow, cap)) return false;
    M.cvxnvarcap = cap;
  }
  for (Arr<int>* a : {&M.fixperm, &M.fixnow})
    if (a->extent() < v && resizeint(*a, M.cvxnvarcap)) return false;
  M.cvxnvar = v;
  M.nlinvar(v) = code;
  M.fixperm(v) = 0;
  M.fixnow(v) = 0;
  return true;
}

// Raises the term number of every auxiliary of the given kind by one.
void shiftcodes(ConvexityModule& M, int kind) {
  for (int j = M.cvxnorig + 1; j <= M.cvxnvar; ++j)
    if (M.nlinvar(j) > 0 && cvxkind(M.nlinvar(j)) == kind) M.nlinvar(j) += 10;
}

bool newproduct(ConvexityModule& M, int x1, int x2, bool mark) {
  if (M.cvxmbil + 1 > M.cvxmbilcap) {
    int cap = M.cvxmbilcap;
    if (!cvxgrowcap(cap, M.cvxmbil + 1) || resizeint(M.bilx, cap) || resizeint(M.bily, cap) ||
        resizeint(M.bilw, cap) || (mark && resizeint(M.bilexpand, cap)))
      return false;
    M.cvxmbilcap = cap;
  }
  shiftcodes(M, CvxBil);
  if (!newvariable(M, 10 + CvxBil)) return false;
  for (int t = M.cvxmbil; t >= 1; --t) {
    M.bilx(t + 1) = M.bilx(t);
    M.bily(t + 1) = M.bily(t);
    M.bilw(t + 1) = M.bilw(t);
    if (mark) M.bilexpand(t + 1) = M.bilexpand(t);
  }
  M.bilx(1) = x1;
  M.bily(1) = x2;
  M.bilw(1) = M.cvxnvar;
  if (mark) M.bilexpand(1) = 0;
  ++M.cvxmbil;
  return true;
}

bool newsquare(ConvexityModule& M, int x, bool mark) {
  if (M.cvxmmono + 1 > M.cvxmmonocap) {
    int cap = M.cvxmmonocap;
    if (!cvxgrowcap(cap, M.cvxmmono + 1) || resizeint(M.monox, cap) || resizeint(M.monoy, cap) ||
        resizereal(M.monop, cap) ||
        (mark && (resizeint(M.nondiff, cap) || resizeint(M.monoexpand, cap))))
      return false;
    M.cvxmmonocap = cap;
  }
  shiftcodes(M, CvxMono);
  if (!newvariable(M, 10 + CvxMono)) return false;
  for (int t = M.cvxmmono; t >= 1; --t) {
    M.monox(t + 1) = M.monox(t);
    M.monoy(t + 1) = M.monoy(t);
    M.monop(t + 1) = M.monop(t);
    if (mark) {
      M.nondiff(t + 1) = M.nondiff(t);
      M.monoexpand(t + 1) = M.monoexpand(t);
    }
  }
  M.monox(1) = x;
  M.monop(1) = 2.0;
  M.monoy(1) = M.cvxnvar;
  if (mark) M.nondiff(1) = M.monoexpand(1) = 0;
  ++M.cvxmmono;
  return true;
}

}  // namespace

void cvxprodvar(int& x1, int& x2, int& nbilnew, int& nmononew, int& pos, int& mark, int& ok) {
  ConvexityModule& M = convexitymodule();
  ok = 0;
  if (pos > M.prodlist.extent()) {
    int cap = M.prodlist.extent();
    if (!cvxgrowcap(cap, pos) || resizeint(M.prodlist, cap)) return;
  }
  int w = 0;
  if (x1 != x2) {
    for (int t = 1; t <= M.cvxmbil && w == 0; ++t) {
      const bool same = (M.bilx(t) == x1 && M.bily(t) == x2) || (M.bilx(t) == x2 && M.bily(t) == x1);
      if (same && std::max(M.bilx(t), M.bily(t)) <= M.bilw(t)) w = M.bilw(t);
    }
    if (w == 0) {
      if (!newproduct(M, x1, x2, mark == 1)) return;
      w = M.cvxnvar;
      ++nbilnew;
    }
  } else {
    for (int t = 1; t <= M.cvxmmono && w == 0; ++t)
      if (M.monox(t) == x1 && std::fabs(M.monop(t) - 2.0) < 1e-8) w = M.monoy(t);
    if (w == 0) {
      if (!newsquare(M, x1, mark == 1)) return;
      w = M.cvxnvar;
      ++nmononew;
    }
  }
  M.prodlist(pos) = w;
  ok = 1;
}

}  // namespace tov
