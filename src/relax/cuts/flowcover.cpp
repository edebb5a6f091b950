// Flow cover selection on a flow row (see flowrow.h). One routine serves
// both orientations: in the mirrored one the negative items play the role
// of the positive ones, the right-hand side enters negated, and the
// violation estimate counts the row's own flows with their signs.
#include "relax/cuts/flowrow.h"

#include <algorithm>
#include <cmath>

namespace tov {

namespace {

constexpr double kNoKey = 1e40;

// Violation estimate of the cover at excess lambda with largest capacity mm.
double estimate(const MirWork& W, bool rev, double lambda, double mm) {
  double v = rev ? 0.0 : -W.mirrhs;
  for (int k = 1; k <= W.mirnitem; ++k) {
    const bool pos = W.flowpos(k) != 0;
    const bool lead = pos != rev;  // plays the positive role
    const double m = W.flowvub(k), c = W.flowcon(k), w = W.floww(k), f = W.flowval(k);
    const int s = W.flowstat(k);
    double t;
    if (lead) {
      if (s == kFlowStat1)
        t = std::max(m - lambda, 0.0) * (1.0 - w) + f;
      else if (s == kFlowStat0)
        t = f - std::min(mm - lambda, m) * w;
      else
        t = 0;
    } else {
      if (s == kFlowStat1)
        t = std::max(m + lambda - mm, 0.0) * (1.0 - w) - m - c;
      else if (s == kFlowStat0)
        t = -std::min(lambda, m) * w - c;
      else
        t = -f;
    }
    // The mirrored estimate counts every flow with its sign in the row.
    if (rev) t += pos ? f : -f;
    v += t;
  }
  return v;
}

bool cover(bool rev) {
  MirWork& W = mirwork();
  const int K = W.mirnitem;
  const double b = rev ? -W.mirrhs : W.mirrhs;
  auto lead = [&](int k) { return (W.flowpos(k) != 0) != rev; };

  // Capacity test.
  double S = 0, B = b;
  for (int k = 1; k <= K; ++k) {
    if (W.flowlit(k) == kUnboundedItem) continue;
    const double m = W.flowvub(k), c = W.flowcon(k);
    if (lead(k)) {
      S += c + m;
    } else {
      S += m;
      B += c + m;
    }
  }
  if (!(S >= B + 0.01)) return false;

  // Classification.
  double Wt = 0;
  for (int k = 1; k <= K; ++k) {
    const double m = W.flowvub(k), c = W.flowcon(k), w = W.floww(k);
    if (W.flowlit(k) == kUnboundedItem) {
      W.flowstat(k) = kFlowUnbounded;
      W.flowratio(k) = kNoKey;
      continue;
    }
    if (lead(k)) {
      if (c + m < 0.01) {
        W.flowratio(k) = kNoKey;
        W.flowstat(k) = kFlowStat3;
        continue;
      }
      W.flowratio(k) = (1.0 - w) / (c + m);
    } else {
      if (m < 0.01) {
        W.flowratio(k) = kNoKey;
        W.flowstat(k) = kFlowStat1;
        continue;
      }
      W.flowratio(k) = w / m;
    }
    if (w < 0.01) {
      if (lead(k)) {
        W.flowstat(k) = kFlowStat3;
      } else {
        W.flowstat(k) = kFlowStat0;
        Wt += m;
      }
    } else if (w > 0.99) {
      W.flowstat(k) = kFlowStat1;
      if (lead(k)) Wt += c + m;
    } else {
      W.flowstat(k) = kFlowOpen;
    }
  }

  // Greedy completion: undecided items first, then items left out, each
  // pass by increasing key (ties to the lower index) while the weight does
  // not pass the right-hand side by 0.01. Picking changes no other key, so
  // one sort per pass gives the order of repeated minimum searches.
  auto take = [&](int k) {
    if (lead(k)) {
      W.flowstat(k) = kFlowStat1;
      Wt += W.flowcon(k) + W.flowvub(k);
    } else {
      W.flowstat(k) = kFlowStat0;
      Wt += W.flowvub(k);
    }
  };
  auto greedy = [&](auto cand) {
    int nc = 0;
    for (int k = 1; k <= K; ++k)
      if (cand(k) && W.flowratio(k) < kNoKey) W.mirorder(++nc) = k;
    int* first = &W.mirorder(1);
    std::sort(first, first + nc, [&](int a, int b) {
      return W.flowratio(a) < W.flowratio(b) || (W.flowratio(a) == W.flowratio(b) && a < b);
    });
    for (int i = 0; i < nc && Wt <= B + 0.01; ++i) take(first[i]);
  };
  if (Wt <= B + 0.01) greedy([&](int k) { return W.flowstat(k) == kFlowOpen; });
  bool open = false;
  for (int k = 1; k <= K && !open; ++k) open = W.flowstat(k) == kFlowOpen;
  if (!open && Wt <= B + 0.01)
    greedy([&](int k) {
      const int s = W.flowstat(k);
      return lead(k) ? (s == kFlowStat3 && W.flowcon(k) + W.flowvub(k) > 0.01)
                     : (s == kFlowStat1 && W.flowvub(k) > 0.01);
    });

  double lambda = Wt - B;
  double mm = 0;
  for (int k = 1; k <= K; ++k) {
    if (W.flowstat(k) == kFlowOpen) W.flowstat(k) = lead(k) ? kFlowStat3 : kFlowStat1;
    mm = std::max(mm, W.flowvub(k));
  }
  W.mirmmax = mm;

  // Excess steps: move an item's constant capacity into lambda when that
  // raises the estimate by more than 0.01.
  double v = estimate(W, rev, lambda, mm);
  for (int k = 1; k <= K; ++k) {
    const int s = W.flowstat(k);
    // A zero capacity leaves lambda and the estimate as they are.
    if (!(lead(k) ? s == kFlowStat3 : s == kFlowStat0) || !(W.flowcon(k) > 0)) continue;
    const double l2 = lambda + W.flowcon(k);
    if (!(l2 < mm)) continue;
    const double v2 = estimate(W, rev, l2, mm);
    if (v2 > v + 0.01) {
      lambda = l2;
      v = v2;
      W.flowstat(k) = lead(k) ? kFlowStat0 : kFlowStat3;
    }
  }
  for (int k = 1; k <= K; ++k)
    if (W.flowstat(k) == kFlowUnbounded) W.flowstat(k) = kFlowStat3;
  W.mirlambda = lambda;
  return true;
}

}  // namespace

bool mircover() { return cover(false); }
bool mircoverrev() { return cover(true); }

}  // namespace tov
