// Knapsack rows, the knapsack dynamic program and knapsack cover cuts (see
// knapsack.h). Weights and capacities are 64-bit integers; a row whose
// scaled data pass kKnapMaxScaled is inactive.
#include "relax/cuts/knapsack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/growable.h"
#include "foundation/options.h"
#include "relax/cuts/cutpool.h"
#include "relax/cuts/intutil.h"
#include "relax/cuts/mipcuts.h"
#include "relax/cuts/mipcutstats.h"

namespace tov {

namespace {

// Turns knapsack rows into integer form over literals and separates lifted cover cuts from them.
// knapinit allocates, knaprows then fills K with scaled, gcd-reduced and tightened rows, and
// knapcuts runs knapsep on the active rows that have a fractional literal. knapsep builds its cut
// in CC and mirrors the terms in the table D, which knapdpbest queries for the next lifting
// coefficient, so the two must stay in step. K, D, CC and W are shared by the whole file, and a
// separation overwrites the previous result.
KnapsackRows K;
KnapsackDp D;
CoverCut CC;

// Per-entry and per-candidate scratch of one separation.
struct KnapsackWork {
  Arr<int> status, candentry, candorder, candtaken;
  Arr<double> value, candprofit, candkey;
  Arr<std::int64_t> candweight;
};
KnapsackWork W;

// Largest sum of a row's weights; keeps every dynamic-program sum far from
// the end mark.
constexpr std::int64_t kMaxRowSum = 1000000000000000LL;

void nomemory() { FreeLine().a("Not enough memory to allocate miprel structures").write(); }

// An array that is already large enough keeps its old contents, so callers must set what they
// read. At least one element is allocated even for n = 0.
template <class T>
bool ensure64(Arr<T>& a, int n) {
  n = std::max(1, n);
  if (a.allocated() && a.extent() >= n && a.lb() == 1) return true;
  try {
    a.assign(n, 1);
  } catch (...) {
    return false;
  }
  return true;
}

// Division in C++ truncates toward zero, which would round a negative right side up: -7 / 2 gives
// -3, and the correction makes it -4.
std::int64_t floordiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// gcd step; true when it divided by a g > 1.
bool gcdstep(int k) {
  std::int64_t g = 0;
  for (int e = K.kstart(k); e < K.kstart(k + 1); ++e)
    if (K.kcoef(e) > 0) {
      g = K.kcoef(e);
      break;
    }
  if (g == 0) {
    K.kactive(k) = 0;
    return false;
  }
  for (int e = K.kstart(k); e < K.kstart(k + 1); ++e) g = intcut::igcd(g, K.kcoef(e));
  if (g < 0) g = -g;
  if (g <= 1) return false;
  for (int e = K.kstart(k); e < K.kstart(k + 1); ++e) K.kcoef(e) /= g;
  // The left side is a multiple of g at every 0-1 point, so the right side may be rounded down: 6a
  // + 4b <= 9 becomes 3a + 2b <= 4.
  K.krhs(k) = floordiv(K.krhs(k), g);
  return true;
}

// Cuts every weight above the excess S - b down to that excess, which keeps the same 0-1 points.
// In 5a + 3b <= 6 the excess is 2, so the row becomes 2a + 2b <= 2, and the gcd step makes it a +
// b <= 1. Another round follows only if that step divided, since only then can the excess have
// changed.
void tighten(int k) {
  for (;;) {
    if (K.kactive(k) == 0) return;
    std::int64_t S = 0;
    for (int e = K.kstart(k); e < K.kstart(k + 1); ++e) S += K.kcoef(e);
    std::int64_t b = K.krhs(k);
    // With S <= b all literals can be at one together, so the row excludes nothing.
    if (K.kstart(k) == K.kstart(k + 1) || S <= b) {
      K.kactive(k) = 0;
      return;
    }
    bool changed = false;
    std::int64_t largest = 0;
    for (int e = K.kstart(k); e < K.kstart(k + 1); ++e) {
      const std::int64_t c = K.kcoef(e), d = b + c - S;
      if (d > 0) {
        K.kcoef(e) = c - d;
        // Taking d from both b and S keeps the excess constant, so the result does not depend on
        // the order of the entries.
        b -= d;
        S -= d;
        changed = true;
      }
      largest = std::max(largest, K.kcoef(e));
    }
    K.krhs(k) = b;
    if (largest <= 1) K.kactive(k) = 0;
    if (!changed || K.kactive(k) == 0) return;
    if (!gcdstep(k)) return;
  }
}

}  // namespace

KnapsackRows& knaprowsdata() { return K; }
KnapsackDp& knapdp() { return D; }
CoverCut& covercut() { return CC; }

void knapdpreset() {
  D.dpcount = 0;
  // An end mark in the first place is all it takes to empty the table; stale values behind it are
  // not read.
  if (D.dpmin.allocated()) D.dpmin(1) = kDpEnd;
}

// Entry k of the table is the least weight that reaches a total value of at least k, so the
// entries never decrease. Adding value 1, weight 5 and then value 2, weight 4 gives 4, 4, 9. A
// refusal leaves the table as it was.
int knapdpadd(std::int64_t v, std::int64_t w) {
  const int a = D.dpcount;
  // Testing v against the limit first keeps the sum and the conversion to int in range.
  if (v < 1 || v > D.dplimit || a + v + 1 >= D.dplimit || !D.dpmin.allocated()) {
    std::printf("max dp size attained\n");
    return -1;
  }
  const int vi = static_cast<int>(v);
  auto old = [&](int j) -> std::int64_t { return j <= 0 ? 0 : D.dpmin(j); };
  for (int k = 1; k <= a + vi; ++k) {
    const std::int64_t with = std::min(kDpEnd, w + old(k - vi));
    // Written to a second array because later k still need the old entries at k - vi; updating in
    // place would use the item more than once.
    D.dpwork(k) = k <= a ? std::min(D.dpmin(k), with) : with;
  }
  for (int k = 1; k <= a + vi; ++k) D.dpmin(k) = D.dpwork(k);
  D.dpcount = a + vi;
  D.dpmin(a + vi + 1) = kDpEnd;
  return 0;
}

// Largest total value whose least weight fits in c. The first entry above c decides, as the
// entries do not decrease: for 4, 4, 9 and c = 8 the answer is 2. A negative c gives 0.
std::int64_t knapdpbest(std::int64_t c) {
  if (c < 0) return 0;
  for (int k = 1; k <= D.dpcount; ++k)
    if (D.dpmin(k) > c) return k - 1;
  return D.dpcount;
}

// Must succeed before knaprows, which gives up while kstart is unallocated. kstart has one place
// more than there are rows for the closing start index.
bool knapinit() {
  const MipRelState& M = miprelstate();
  if (M.knapcount == 0) return false;
  D.dplimit = 10000;
  if (ensureint(K.kstart, M.knapcount + 1) != 0 || !ensure64(K.krhs, M.knapcount) ||
      ensurelogical(K.kactive, M.knapcount) != 0 || ensureint(K.klit, M.knapnnz) != 0 ||
      !ensure64(K.kcoef, M.knapnnz) || !ensure64(D.dpmin, D.dplimit) ||
      !ensure64(D.dpwork, D.dplimit)) {
    nomemory();
    knapfree();
    return false;
  }
  knapdpreset();
  return true;
}

void knapfree() {
  K.kstart.release();
  K.klit.release();
  K.kcoef.release();
  K.krhs.release();
  K.kactive.release();
  D.dpmin.release();
  D.dpwork.release();
  D.dpcount = 0;
  W = KnapsackWork();
  CC = CoverCut();
}

bool knaprows(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col,
              const Arr<double>& rowlo, const Arr<double>& rowup) {
  const MipRelState& M = miprelstate();
  if (!K.kstart.allocated() || M.knapcount == 0) return false;
  const int nb = M.numbins;
  Arr<double> wr, capr;
  int maxlen = 1;
  if (ensurereal(wr, M.knapnnz) != 0 || ensurereal(capr, M.knapcount) != 0) {
    nomemory();
    knapfree();
    return false;
  }
  int k = 0, e = 0;
  auto open = [&](double cap) {
    ++k;
    K.kstart(k) = e + 1;
    K.kactive(k) = 1;
    capr(k) = cap;
  };
  for (int i = 1; i <= M.mipnrows - 1; ++i) {
    if (M.knapmark(i) == 0) continue;
    const char cls = static_cast<char>(M.rowclass(i));
    maxlen = std::max(maxlen, start(i + 1) - start(i));
    if (cls == 'F' || cls == 'G' || cls == 'I') {
      open(rowup(i));
      for (int q = start(i); q < start(i + 1); ++q) {
        const double a = val(q);
        const int j = M.binindex(col(q));
        ++e;
        // A negative term is written with the complement, literal nb + j for 1 - x_j, so all
        // weights are nonnegative: 3 x_1 - 2 x_2 <= 1 becomes 3 x_1 + 2 (1 - x_2) <= 3.
        K.klit(e) = a >= 0 ? j : nb + j;
        wr(e) = std::abs(a);
        if (a < 0) capr(k) -= a;
      }
    }
    if (cls == 'H' || cls == 'I') {
      open(-rowlo(i));
      for (int q = start(i); q < start(i + 1); ++q) {
        const double a = val(q);
        const int j = M.binindex(col(q));
        ++e;
        K.klit(e) = a <= 0 ? j : nb + j;
        wr(e) = std::abs(a);
        if (a > 0) capr(k) += a;
      }
    }
  }
  K.kstart(k + 1) = e + 1;

  for (int r = 1; r <= k; ++r) {
    double s = 1;
    // The power of ten only grows along the row: weights 1.5 and 2.25 raise it to 10 and then 100,
    // giving 150 and 225. It stops at 100000 at the latest, and a fraction left then is rounded
    // down, which merely relaxes the row.
    for (int q = K.kstart(r); q < K.kstart(r + 1); ++q)
      while (intcut::fractol(s * wr(q)) > 1e-6 && s <= 10000) s *= 10;
    bool ok = std::isfinite(capr(r)) && std::abs(s * capr(r)) <= kKnapMaxScaled;
    std::int64_t sum = 0;
    for (int q = K.kstart(r); q < K.kstart(r + 1); ++q) {
      const double t = s * wr(q);
      if (!std::isfinite(t) || t > kKnapMaxScaled) {
        ok = false;
        K.kcoef(q) = 0;
        continue;
      }
      K.kcoef(q) = std::max<std::int64_t>(0, intcut::floortol(t));
      sum += K.kcoef(q);
    }
    if (!ok || sum > kMaxRowSum) {
      K.kactive(r) = 0;
      K.krhs(r) = 0;
      continue;
    }
    K.krhs(r) = intcut::floortol(s * capr(r));
  }
  for (int r = 1; r <= k; ++r) {
    if (K.kactive(r) == 0 || K.kstart(r) == K.kstart(r + 1)) {
      if (K.kstart(r) == K.kstart(r + 1)) K.kactive(r) = 0;
      continue;
    }
    gcdstep(r);
    tighten(r);
  }

  if (!ensure64(W.status, maxlen) || !ensure64(W.candentry, maxlen) ||
      !ensure64(W.candorder, maxlen) || !ensure64(W.candtaken, maxlen) ||
      !ensure64(W.value, maxlen) || !ensure64(W.candprofit, maxlen) ||
      !ensure64(W.candkey, maxlen) || !ensure64(W.candweight, maxlen) ||
      !ensure64(CC.coef, maxlen) || !ensure64(CC.lit, maxlen)) {
    nomemory();
    knapfree();
    return false;
  }
  return true;
}

// Fixes the literals at one, finds a cover among the rest and lifts the other entries one by one.
// The outcome is in CC, with count 0 meaning no cut. Status is 1 for at one, 2 for at zero, 3 for
// fractional and 5 for already in the cut.
void knapsep(int k, const Arr<double>& x) {
  CC.count = 0;
  CC.rhs = 0;
  const int b = K.kstart(k), L = K.kstart(k + 1) - b;
  std::int64_t cap = K.krhs(k);
  auto wt = [&](int p) { return K.kcoef(b + p - 1); };
  auto lit = [&](int p) { return K.klit(b + p - 1); };
  auto enter = [&](int p, std::int64_t coef) {
    ++CC.count;
    CC.coef(CC.count) = coef;
    CC.lit(CC.count) = lit(p);
    W.status(p) = 5;
  };
  // 1.-2. Entries at one; candidates among the others.
  for (int p = 1; p <= L; ++p) {
    const double v = litvalue(lit(p), x);
    W.value(p) = v;
    if (v > 0.999999) {
      W.status(p) = 1;
      cap -= wt(p);
    } else {
      W.status(p) = -1;
    }
  }
  int nc = 0;
  std::int64_t Wsum = 0;
  for (int p = 1; p <= L; ++p) {
    if (W.status(p) == 1) continue;
    W.status(p) = W.value(p) >= 1e-6 ? 3 : 2;
    if (wt(p) <= cap && wt(p) > 0) {
      ++nc;
      W.candweight(nc) = wt(p);
      W.candprofit(nc) = 1.0 - W.value(p);
      W.candentry(nc) = p;
      Wsum += wt(p);
    }
  }
  // Most weight that may be left out while the rest still exceeds cap. With weights 6, 5, 4 and
  // cap 10, Kc is 4: the 4 can go, and 6 + 5 = 11 remains a cover.
  const std::int64_t Kc = Wsum - cap - 1;
  knapdpreset();
  // 4. The cover.
  if (Kc >= 1) {
    for (int i = 1; i <= nc; ++i) {
      // Leaving out literals far from one keeps the cover's sum of 1 - x small, and that sum must
      // be below 1 for a violated cover cut. The greedy order is by this gain per unit of weight.
      W.candkey(i) = W.candprofit(i) / static_cast<double>(W.candweight(i));
      W.candorder(i) = i;
    }
    intcut::insortreal(W.candorder, W.candkey, nc);
    std::int64_t used = 0;
    for (int q = 1; q <= nc; ++q) {
      const int i = W.candorder(q);
      if (used + W.candweight(i) <= Kc) {
        W.candtaken(i) = 1;
        used += W.candweight(i);
      } else {
        W.candtaken(i) = 0;
      }
    }
    std::int64_t T = 0;
    for (int i = 1; i <= nc; ++i)
      if (W.candtaken(i) == 0) T += W.candweight(i);
    for (int i = 1; i <= nc; ++i)
      if (W.candtaken(i) == 0 && T - W.candweight(i) > cap) {
        W.candtaken(i) = 1;
        T -= W.candweight(i);
      }
    for (int i = 1; i <= nc; ++i) {
      if (W.candtaken(i) != 0) continue;
      enter(W.candentry(i), 1);
      if (knapdpadd(1, W.candweight(i)) != 0) {
        CC.count = 0;
        return;
      }
    }
    CC.rhs = CC.count - 1;
  } else {
    for (int p = 1; p <= L; ++p) {
      // Such an entry does not fit beside the literals at one, so it must be zero while they stay
      // there; the right side is therefore 0.
      if (W.status(p) != 3 || wt(p) <= cap) continue;
      enter(p, 1);
      if (knapdpadd(1, wt(p)) != 0) {
        CC.count = 0;
        return;
      }
    }
  }
  if (CC.count == 0) return;
  auto violation = [&]() {
    double s = 0;
    for (int i = 1; i <= CC.count; ++i) s += static_cast<double>(CC.coef(i)) * litvalue(CC.lit(i), x);
    return s - static_cast<double>(CC.rhs);
  };
  // 6. Fractional entries outside the cover, lifted up.
  std::int64_t c = cap;
  const std::int64_t r = CC.rhs;
  for (int p = 1; p <= L; ++p) {
    if (W.status(p) != 3) continue;
    // With the entry at one, the terms so far reach at most knapdpbest(c - weight), and the
    // coefficient may use up the gap to r. For cover weights 6 and 5, cap 10 and r = 1, weight 8
    // leaves room 2 and gets 1, while weight 4 leaves room 6 and gets 0.
    const std::int64_t alpha = r - knapdpbest(c - wt(p));
    if (alpha <= 0) continue;
    enter(p, alpha);
    if (knapdpadd(alpha, wt(p)) != 0) {
      CC.count = 0;
      return;
    }
  }
  // Tested before the remaining lifting because that hardly changes the violation: literals at one
  // raise both sides about equally, and literals at zero add almost nothing.
  if (violation() < 0.01) {
    CC.count = 0;
    return;
  }
  // 8. Entries at one, lifted down.
  for (int p = 1; p <= L; ++p) {
    if (W.status(p) != 1) continue;
    // The capacity goes back even if the entry gets no coefficient, so that c ends at the row's
    // full right side and the cut no longer assumes these literals at one. For cover weights 6 and
    // 5, cap 10 and an entry of weight 3, c = 13 allows 2, so the entry gets 1 and the right side
    // becomes 2.
    c += wt(p);
    const std::int64_t q = knapdpbest(c);
    const std::int64_t alpha = q - CC.rhs;
    if (alpha <= 0) continue;
    enter(p, alpha);
    CC.rhs = q;
    if (knapdpadd(alpha, wt(p)) != 0) {
      CC.count = 0;
      return;
    }
  }
  // 9. Entries at zero, lifted up.
  for (int p = 1; p <= L; ++p) {
    if (W.status(p) != 2) continue;
    const std::int64_t alpha = CC.rhs - knapdpbest(c - wt(p));
    if (alpha <= 0) continue;
    enter(p, alpha);
    // The cut is already valid for the whole row here, so it is kept when the table is full. Later
    // entries stay out because their coefficients would come from a table lacking this term.
    if (knapdpadd(alpha, wt(p)) != 0) break;
  }
  if (violation() < 0.01) CC.count = 0;
}

// Rewrites the literals in the variables: a (1 - x) contributes -a to the coefficient and takes a
// from the right side, so x_1 + (1 - x_2) <= 1 is passed on as x_1 - x_2 <= 0.
bool poolliteralcut(int len, const Arr<int>& lit, const Arr<std::int64_t>& coef,
                    std::int64_t rhs, std::vector<int>& cols, std::vector<double>& coefs) {
  const int nb = miprelstate().numbins;
  cols.clear();
  coefs.clear();
  double up = static_cast<double>(rhs);
  for (int i = 1; i <= len; ++i) {
    const int l = lit(i);
    const double a = static_cast<double>(coef(i));
    cols.push_back(litvar(l));
    coefs.push_back(l <= nb ? a : -a);
    if (l > nb) up -= a;
  }
  return cutpooladd(len, cols.data(), coefs.data(), -opt.infinity, up, true);
}

void knapcuts(const Arr<double>& x) {
  const MipRelState& M = miprelstate();
  if (!K.kstart.allocated() || !W.status.allocated()) return;
  std::vector<int> cols;
  std::vector<double> coefs;
  for (int k = 1; k <= M.knapcount; ++k) {
    if (K.kactive(k) == 0 || K.kstart(k) == K.kstart(k + 1)) continue;
    // Rows whose literals are all at zero or one within the tolerance are passed over, using the
    // same limits as the status classes in knapsep.
    bool frac = false;
    for (int e = K.kstart(k); e < K.kstart(k + 1) && !frac; ++e) {
      const double v = litvalue(K.klit(e), x);
      frac = v > 1e-6 && v < 0.999999;
    }
    if (!frac) continue;
    knapsep(k, x);
    if (CC.count <= 0) continue;
    if (poolliteralcut(CC.count, CC.lit, CC.coef, CC.rhs, cols, coefs))
      ++mipcutcounts.counts[MipKnap];
  }
}

}  // namespace tov
