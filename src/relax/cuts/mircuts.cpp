// Flow cover cuts by mixed-integer rounding (see mircuts.h).
//
// With the cover's statuses the flow row is turned into a base inequality
// over the literals and the leftover flows whose right-hand side is -lambda;
// dividing by delta (lambda < delta) and rounding gives the cut below, valid
// for every point of the flow row. The mirrored cover does the same for the
// row with its sides exchanged and its slack as one more flow, which is why
// its right-hand side starts at 0.
#include "relax/cuts/mircuts.h"

#include <algorithm>
#include <cmath>

#include "foundation/options.h"
#include "relax/cuts/cutpool.h"
#include "relax/cuts/flowrow.h"
#include "relax/cuts/intutil.h"
#include "relax/cuts/mipcuts.h"
#include "relax/cuts/mipcutstats.h"

namespace tov {

namespace {

// 0.01 in single precision, the least gap between lambda and delta.
const double kDeltaGap = static_cast<double>(0.01f);

// Largest capacity over delta that is rounded; beyond it the floor would
// lose the fraction.
constexpr double kMirMaxRatio = 1e12;

// Index into the literal scratch for (literal, sign, status 0 or 1).
int litslot(int lit, bool pos, int stat) { return 4 * (lit - 1) + (pos ? 2 : 0) + stat + 1; }

bool coef(bool rev, const Arr<double>& l, const Arr<double>& u, const Arr<double>& x) {
  MirWork& W = mirwork();
  const MipRelState& M = miprelstate();
  const int nb = M.numbins;
  const int K = W.mirnitem;
  const double delta = W.mirdelta, lambda = W.mirlambda;
  const double f = (delta - lambda) / delta;
  // Magnitudes behind lambda and the right-hand side: the cut gets a margin
  // of 1e-12 of their sum against rounding errors.
  double Rmag = std::abs(W.mirrhs);
  for (int k = 1; k <= K; ++k)
    if (W.flowlit(k) != kUnboundedItem) Rmag += W.flowcon(k) + W.flowvub(k);

  // Items of one literal, sign and status share one capacity.
  for (int k = 1; k <= K; ++k) {
    const int L = W.flowlit(k), s = W.flowstat(k);
    if (L <= 0 || (s != kFlowStat0 && s != kFlowStat1)) continue;
    const int slot = litslot(L, W.flowpos(k) != 0, s);
    const int first = W.mirfirstlit(slot);
    if (first == 0) {
      W.mirfirstlit(slot) = k;
    } else {
      W.flowvub(first) += W.flowvub(k);
      W.flowvub(k) = 0;
    }
  }
  for (int k = 1; k <= K; ++k) {
    const int L = W.flowlit(k), s = W.flowstat(k);
    if (L > 0 && (s == kFlowStat0 || s == kFlowStat1)) W.mirfirstlit(litslot(L, W.flowpos(k) != 0, s)) = 0;
  }

  // Rounded coefficients of the literals.
  double R = rev ? 0.0 : W.mirrhs;
  for (int k = 1; k <= K; ++k) {
    W.mircutcol(k) = W.flowlit(k);
    const int s = W.flowstat(k);
    const double m = W.flowvub(k), c = W.flowcon(k);
    if (s == kFlowStat0 || s == kFlowStat1) {
      if (!(m / delta <= kMirMaxRatio)) return false;
      Rmag += m + lambda * m / delta;
    }
    const bool lead = (W.flowpos(k) != 0) != rev;
    if (s == kFlowStat1) {
      if (lead) {
        const double t = mirfunc(-m / delta, f) * lambda + m;
        W.mircutval(k) = -t;
        R -= t;
      } else {
        const double t = mirfunc(m / delta, f) * lambda;
        W.mircutval(k) = -t;
        R += c + m - t;
      }
    } else if (s == kFlowStat0) {
      if (lead) {
        W.mircutval(k) = mirfunc(m / delta, f) * lambda - m;
      } else {
        W.mircutval(k) = mirfunc(-m / delta, f) * lambda;
        R += c;
      }
    } else {
      W.mircutval(k) = 0;
    }
  }

  // The kept flows, written in their variables and literals.
  int e = K;
  for (int k = 1; k <= W.mirncont; ++k) {
    const bool pos = W.flowpos(k) != 0;
    const int s = W.flowstat(k);
    double sg;
    if (pos && (s == kFlowStat0 || s == kFlowStat1))
      sg = 1.0;
    else if (!pos && s == kFlowStat3)
      sg = -1.0;
    else
      continue;
    const double a = std::abs(W.flowcoef(k));
    const int j = W.flowvar(k);
    ++e;
    W.mircutcol(e) = j;
    if (W.flowlower(k) != 0) {
      W.mircutval(e) = sg * a;
      W.mircutval(k) += sg * a * W.flowls(k);
      R += sg * a * (l(j) + W.flowls(k));
      Rmag += a * (std::abs(l(j)) + W.flowls(k));
    } else {
      W.mircutval(e) = -sg * a;
      W.mircutval(k) += sg * a * W.flowus(k);
      R += sg * a * (W.flowus(k) - u(j));
      Rmag += a * (std::abs(u(j)) + W.flowus(k));
    }
  }
  W.mirncut = e;
  for (int k = W.mirncont + 1; k <= K; ++k) {
    const bool pos = W.flowpos(k) != 0;
    const int s = W.flowstat(k);
    if (!pos && s == kFlowStat3) W.mircutval(k) -= std::abs(W.flowcoef(k));
    if (pos && (s == kFlowStat0 || s == kFlowStat1)) W.mircutval(k) += std::abs(W.flowcoef(k));
  }

  // Literals to variables.
  for (int k = 1; k <= K; ++k) {
    const int L = W.mircutcol(k);
    if (L <= 0) continue;
    if (L > nb) {
      R -= W.mircutval(k);
      Rmag += std::abs(W.mircutval(k));
      W.mircutval(k) = -W.mircutval(k);
      W.mircutcol(k) = M.binvar(L - nb);
    } else {
      W.mircutcol(k) = M.binvar(L);
    }
  }
  // One entry per binary variable.
  for (int k = 1; k <= K; ++k) {
    const int j = W.mircutcol(k);
    if (j <= 0) continue;
    const int first = W.mirfirstcol(j);
    if (first == 0) {
      W.mirfirstcol(j) = k;
    } else {
      W.mircutval(first) += W.mircutval(k);
      W.mircutval(k) = 0;
    }
  }
  for (int k = 1; k <= K; ++k)
    if (W.mircutcol(k) > 0) W.mirfirstcol(W.mircutcol(k)) = 0;

  W.mircutrhs = R + 1e-12 * Rmag;
  double act = 0;
  for (int i = 1; i <= W.mirncut; ++i)
    if (W.mircutcol(i) > 0) act += W.mircutval(i) * x(W.mircutcol(i));
  return act - W.mircutrhs > 0.01;
}

// Largest capacity over the items that pass the test, at least lambda + 0.01.
template <class Pred>
double divisor(const MirWork& W, Pred pred) {
  double d = 0;
  for (int k = 1; k <= W.mirnitem; ++k)
    if (pred(k)) d = std::max(d, W.flowvub(k));
  if (d <= W.mirlambda + kDeltaGap) d = W.mirlambda + kDeltaGap;
  return d;
}

void restorevub(MirWork& W) {
  for (int k = 1; k <= W.mirnitem; ++k) W.flowvub(k) = W.flowvubsave(k);
}

}  // namespace

double mirfunc(double t, double f) {
  return static_cast<double>(intcut::floortol(t)) +
         std::max(intcut::fractol(t) - f, 0.0) / (1.0 - f);
}

bool mircoef(const Arr<double>& l, const Arr<double>& u, const Arr<double>& x) {
  return coef(false, l, u, x);
}

bool mircoefrev(const Arr<double>& l, const Arr<double>& u, const Arr<double>& x) {
  return coef(true, l, u, x);
}

bool mirstore(const Arr<double>& l, const Arr<double>& u) {
  MirWork& W = mirwork();
  double R = W.mircutrhs;
  double big = 0, small = 1e30;
  int len = 0;
  for (int e = 1; e <= W.mirncut; ++e) {
    const int j = W.mircutcol(e);
    if (j <= 0) continue;
    const double v = W.mircutval(e);
    if (!std::isfinite(v)) return false;
    if (v == 0) continue;
    if (std::abs(v) < 1e-8) {
      // Drop the entry and keep the cut valid over the node box.
      if (v > 0 && l(j) > -1e30)
        R -= v * l(j);
      else if (v < 0 && u(j) < 1e30)
        R -= v * u(j);
      else
        return false;
      continue;
    }
    ++len;
    W.mircutcol(len) = j;
    W.mircutval(len) = v;
    big = std::max(big, std::abs(v));
    small = std::min(small, std::abs(v));
  }
  W.mirncut = len;
  if (len == 0 || big / small > 1e8) return false;
  if (big > 1e8) {
    const double s = big * 1e-7;
    for (int e = 1; e <= len; ++e) W.mircutval(e) /= s;
    R /= s;
  }
  if (!std::isfinite(R)) return false;
  if (!cutpooladd(len, &W.mircutcol(1), &W.mircutval(1), -opt.infinity, R + 1e-8, false))
    return false;
  ++W.nmircuts;
  ++mipcutcounts.counts[MipMir];
  return true;
}

void mirrow(const Arr<double>& l, const Arr<double>& u, const Arr<double>& x) {
  MirWork& W = mirwork();
  if (mirflowset(l, u, x)) return;
  const int K = W.mirnitem;
  bool frac = false;
  for (int k = 1; k <= K && !frac; ++k) frac = W.floww(k) > 1e-4 && W.floww(k) < 0.9999;
  if (!frac) return;
  for (int k = 1; k <= K; ++k) W.flowvubsave(k) = W.flowvub(k);

  auto pos = [&](int k) { return W.flowpos(k) != 0; };
  auto stat = [&](int k) { return W.flowstat(k); };
  if (mircover() && W.mirlambda > kMirMinExcess) {
    const double d1 = divisor(W, [&](int k) { return pos(k) && stat(k) == kFlowStat1; });
    W.mirdelta = d1;
    if (mircoef(l, u, x)) mirstore(l, u);
    restorevub(W);
    const double d2 = divisor(W, [&](int k) {
      return (pos(k) && stat(k) == kFlowStat1) || (!pos(k) && stat(k) == kFlowStat0);
    });
    if (d2 > d1 + 0.01) {
      W.mirdelta = d2;
      if (mircoef(l, u, x)) mirstore(l, u);
    }
  }
  restorevub(W);
  if (mircoverrev() && W.mirlambda > kMirMinExcess) {
    const double d3 = divisor(W, [&](int k) { return !pos(k) && stat(k) == kFlowStat1; });
    W.mirdelta = d3;
    if (mircoefrev(l, u, x)) mirstore(l, u);
    restorevub(W);
    const double d4 = W.mirmmax;
    if (d4 > d3 + 0.01) {
      W.mirdelta = d4;
      if (mircoefrev(l, u, x)) mirstore(l, u);
    }
  }
}

void mircuts(const LinearRows& lin, const Arr<double>& l, const Arr<double>& u,
             const Arr<double>& x) {
  MirWork& W = mirwork();
  const MipRelState& M = miprelstate();
  if (!W.flowvar.allocated() || !M.rowclass.allocated()) return;
  const int cap = W.mirrowcol.extent();
  const int m = std::min(M.mipnrows, lin.m);
  const Arr<double>& val = *lin.val;
  const Arr<int>& col = *lin.col;
  for (int r = 1; r <= m - 1; ++r) {
    if (M.rowclass(r) != 'Z') continue;
    const int s = (*lin.start)(r), len = (*lin.start)(r + 1) - s;
    if (len > cap) continue;
    for (int i = 0; i < len; ++i) W.mirrowcol(i + 1) = col(s + i);
    W.mirnz = len;
    const char sense = static_cast<char>(M.rowsense(r));
    if (sense == 'G' || sense == 'R') {
      for (int i = 0; i < len; ++i) W.mirrowval(i + 1) = -val(s + i);
      W.mirrhs = -(*lin.lo)(r);
      mirrow(l, u, x);
    }
    if (sense == 'E' || sense == 'L' || sense == 'R') {
      for (int i = 0; i < len; ++i) W.mirrowval(i + 1) = val(s + i);
      W.mirrhs = (*lin.up)(r);
      mirrow(l, u, x);
    }
  }
}

}  // namespace tov
