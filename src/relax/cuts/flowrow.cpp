// Work storage and flow rows of the mixed-integer rounding cuts (see
// flowrow.h).
#include "relax/cuts/flowrow.h"

#include <algorithm>
#include <cmath>

#include "foundation/growable.h"
#include "foundation/options.h"
#include "relax/cuts/implic.h"
#include "relax/cuts/mipcuts.h"

namespace tov {

namespace {

MirWork W;

// A variable bound chosen for continuous item j: the item's literal and the
// two shifts, with the side it is measured from.
struct VarBound {
  int lit = kNoLiteral;
  bool lower = true;
  double ls = 0, us = 0;
};

// The variable bound with the least slack at x among the eligible entries
// of j's target list, newest first; false when none beats u - l.
bool choosevb(int j, const Arr<double>& l, const Arr<double>& u, const Arr<double>& x,
              VarBound& vb) {
  const ImplicationStore& S = implstore();
  if (!S.ready || !S.head.allocated() || j > S.head.ub()) return false;
  const MipRelState& M = miprelstate();
  const double lj = l(j), uj = u(j), xj = x(j);
  double best = uj - lj;
  int chosen = 0;
  for (int e = S.head(j); e != 0; e = S.nexttarg(e)) {
    const int p = S.trig(e);
    if (M.binindex(p) <= 0) continue;
    const double c = S.val(e);
    const bool low = S.low(e) != 0;
    const bool ok = low ? (lj + 0.01 <= c && c <= uj) : (lj <= c && c <= uj - 0.01);
    if (!ok || !(l(p) + 0.01 <= u(p))) continue;
    const double t = S.tval(e) != 0 ? x(p) : 1.0 - x(p);
    const double score = low ? (xj - lj) - (c - lj) * t : (uj - xj) - (uj - c) * t;
    if (score < best) {
      best = score;
      chosen = e;
    }
  }
  if (chosen == 0) return false;
  const int p = S.trig(chosen);
  const bool v = S.tval(chosen) != 0;
  const double c = S.val(chosen);
  const int beta = M.binindex(p);
  // The literal is the trigger's complement: it is 0 exactly when the
  // implication applies.
  vb.lit = v ? beta + M.numbins : beta;
  if (S.low(chosen) == 0) {
    // x_j <= c under the trigger; a lower bound under the same trigger
    // lifts the lower side as well.
    vb.lower = true;
    vb.us = uj - c;
    double ls = 0;
    for (int e = S.head(j); e != 0; e = S.nexttarg(e))
      if (S.low(e) != 0 && S.trig(e) == p && (S.tval(e) != 0) == v)
        ls = std::max(ls, S.val(e) - lj);
    vb.ls = std::min(ls, c - lj);
  } else {
    vb.lower = false;
    vb.ls = c - lj;
    vb.us = 0;
  }
  return true;
}

double literalvalue(int lit, const Arr<double>& x) { return lit > 0 ? litvalue(lit, x) : 1.0; }

}  // namespace

MirWork& mirwork() { return W; }

bool mirinit(int n, int nb) {
  W.nmircuts = 0;
  if (nb >= n || n < 1) return false;
  const int nl = 8 * nb + 4;
  if (ensureint(W.mirrowcol, n) != 0 || ensureint(W.flowvar, n) != 0 ||
      ensureint(W.flowlit, n) != 0 || ensureint(W.vblit, n) != 0 ||
      ensurereal(W.mirrowval, n) != 0 || ensurereal(W.vbcoef, n) != 0 ||
      ensurereal(W.flowcon, n) != 0 || ensurereal(W.flowvub, n) != 0 ||
      ensurereal(W.flowvubsave, n) != 0 || ensurereal(W.flowls, n) != 0 ||
      ensurereal(W.flowus, n) != 0 || ensurereal(W.flowcoef, n) != 0 ||
      ensurereal(W.floww, n) != 0 || ensurereal(W.flowval, n) != 0 ||
      ensurereal(W.flowratio, n) != 0 || ensurelogical(W.flowlower, n) != 0 ||
      ensurelogical(W.flowpos, n) != 0 || ensureint(W.flowstat, n) != 0 ||
      ensurereal(W.mircutval, 2 * n) != 0 || ensureint(W.mircutcol, 2 * n) != 0 ||
      ensureint(W.mirfirstlit, nl) != 0 || ensureint(W.mirfirstcol, n) != 0 ||
      ensureint(W.mirorder, n) != 0) {
    FreeLine().a("Not enough memory to allocate miprel structures").write();
    mirfree();
    return false;
  }
  W.mirfirstlit.fill(0);
  W.mirfirstcol.fill(0);
  return true;
}

void mirfree() {
  W.mirrowcol.release();
  W.flowvar.release();
  W.flowlit.release();
  W.vblit.release();
  W.mirrowval.release();
  W.vbcoef.release();
  W.flowcon.release();
  W.flowvub.release();
  W.flowvubsave.release();
  W.flowls.release();
  W.flowus.release();
  W.flowcoef.release();
  W.floww.release();
  W.flowval.release();
  W.flowratio.release();
  W.flowlower.release();
  W.flowpos.release();
  W.flowstat.release();
  W.mircutval.release();
  W.mircutcol.release();
  W.mirfirstlit.release();
  W.mirfirstcol.release();
  W.mirorder.release();
  W.mirnz = W.mirnitem = W.mirncont = W.mirnvb = W.mirncut = 0;
}

bool mirflowset(const Arr<double>& l, const Arr<double>& u, const Arr<double>& x) {
  const MipRelState& M = miprelstate();
  const int nb = M.numbins;
  const int cap = W.flowvar.extent();
  W.mirnvb = 0;
  W.mirncont = 0;
  double b = W.mirrhs;

  // Continuous items.
  for (int i = 1; i <= W.mirnz; ++i) {
    const int j = W.mirrowcol(i);
    if (M.binindex(j) > 0) continue;
    const double a = W.mirrowval(i);
    const double lj = l(j), uj = u(j), xj = x(j);
    const bool haslo = lj >= -1e40, hasup = uj <= 1e40;
    if (!haslo && !hasup) return true;
    if (W.mirncont >= cap) return true;
    VarBound vb;
    if (!hasup) {
      vb.lower = true;
      vb.lit = kUnboundedItem;
    } else if (!haslo) {
      vb.lower = false;
      vb.lit = kUnboundedItem;
    } else if (!(uj - lj >= 0.01 && choosevb(j, l, u, x, vb))) {
      vb = VarBound();
      vb.lower = xj - lj > uj - xj;  // the side farther from the LP value
    }
    const int k = ++W.mirncont;
    const double aa = std::abs(a);
    W.flowvar(k) = j;
    W.flowcoef(k) = a;
    W.flowls(k) = vb.ls;
    W.flowus(k) = vb.us;
    W.flowlower(k) = vb.lower ? 1 : 0;
    W.flowlit(k) = vb.lit;
    W.flowcon(k) = (uj - lj - vb.ls - vb.us) * aa;
    W.flowvub(k) = (vb.ls + vb.us) * aa;
    const double w = literalvalue(vb.lit, x);
    W.floww(k) = w;
    if (vb.lower) {
      b -= a * (lj + vb.ls);
      W.flowval(k) = aa * ((xj - lj) + (w - 1.0) * vb.ls);
      if (vb.lit > 0) {
        ++W.mirnvb;
        W.vblit(W.mirnvb) = vb.lit;
        W.vbcoef(W.mirnvb) = -a * vb.ls;
      }
      W.flowpos(k) = a >= 0 ? 1 : 0;
    } else {
      b -= a * (uj - vb.us);
      W.flowval(k) = aa * ((uj - xj) + (w - 1.0) * vb.us);
      if (vb.lit > 0) {
        ++W.mirnvb;
        W.vblit(W.mirnvb) = vb.lit;
        W.vbcoef(W.mirnvb) = a * vb.us;
      }
      W.flowpos(k) = a < 0 ? 1 : 0;
    }
  }

  // Binary items, the row's own entries first. first(L) is the first
  // binary item of literal L.
  int K = W.mirncont;
  Arr<int>& first = W.mirfirstlit;
  auto addbinary = [&](int lit, double coef) {
    if (K >= cap) return false;
    ++K;
    if (first(lit) == 0) first(lit) = K;
    W.flowlit(K) = lit;
    W.flowvar(K) = -1;
    W.flowcon(K) = 0;
    W.flowvub(K) = coef;
    W.flowls(K) = W.flowus(K) = 0;
    W.flowlower(K) = 1;
    return true;
  };
  auto clearfirst = [&] {
    for (int k = W.mirncont + 1; k <= K; ++k) first(W.flowlit(k)) = 0;
  };
  for (int i = 1; i <= W.mirnz; ++i) {
    const int j = W.mirrowcol(i);
    if (M.binindex(j) > 0 && !addbinary(M.binindex(j), W.mirrowval(i))) {
      clearfirst();
      return true;
    }
  }
  // Variable-bound contributions join the first item of their literal or
  // of its complement (d * (1 - y) = d - d * y), or become an item of
  // their own.
  for (int v = 1; v <= W.mirnvb; ++v) {
    const int L = W.vblit(v);
    const double d = W.vbcoef(v);
    const int same = first(L), compl_ = L > nb ? first(L - nb) : 0;
    if (same != 0 && (compl_ == 0 || same < compl_)) {
      W.flowvub(same) += d;
    } else if (compl_ != 0) {
      W.flowvub(compl_) -= d;
      b -= d;
    } else if (!addbinary(L, d)) {
      clearfirst();
      return true;
    }
  }
  clearfirst();
  for (int k = W.mirncont + 1; k <= K; ++k) {
    const double g = W.flowvub(k);
    W.flowcoef(k) = g;
    W.flowpos(k) = g > 0 ? 1 : 0;
    W.flowvub(k) = std::abs(g);
    W.floww(k) = litvalue(W.flowlit(k), x);
    W.flowval(k) = W.flowvub(k) * W.floww(k);
  }
  W.mirnitem = K;
  W.mirrhs = b;
  return false;
}

}  // namespace tov
