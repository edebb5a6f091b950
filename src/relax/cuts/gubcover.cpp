// GUB cover cuts (see gubcover.h).
//
// Entries of a knapsack row are grouped by a set-packing row h that holds
// their literals or the complements of them. In a group with complemented
// members the row is rewritten over the group's slack s = 1 - (sum of the
// members' literals in h): with m the heaviest complemented member,
//   -w_m mu_m = -w_m + w_m s + w_m (sum of the other members' literals),
// so a member whose own literal lies in h gets w_m + w_j, a complemented
// one w_m - w_j (>= 0 by the choice of m), position m stands for s with
// weight w_m and the capacity grows by w_m. At most one of s and the
// members is one, so each group adds at most one entry to a lifting choice.
#include "relax/cuts/gubcover.h"

#include <algorithm>
#include <vector>

#include "foundation/growable.h"
#include "foundation/options.h"
#include "relax/cuts/conflict.h"
#include "relax/cuts/cutpool.h"
#include "relax/cuts/knapsack.h"
#include "relax/cuts/mipcuts.h"
#include "relax/cuts/mipcutstats.h"

namespace tov {

namespace {

constexpr int kMaxGroups = 100;
constexpr int kGroupWidth = 2000;   // coefficients of a group table
constexpr int kLiftRoom = 200000;   // entries of the lifting table

struct GubCoverWork {
  bool ready = false;
  Arr<int> knapgubflag;  // knapcount
  Arr<int> gubcount, gubfrac;  // numgub
  // per entry position of the row being separated
  std::vector<int> lit, group, flip, status, member, groupstart;
  std::vector<std::int64_t> weight, coef;
  std::vector<double> value;
  // candidates
  std::vector<int> candentry, candorder;
  std::vector<std::int64_t> candweight;
  std::vector<double> candprofit, candkey;
  std::vector<char> taken;
  // group tables: grouptable[g] holds entries 1..grouplen[g] and the end mark
  std::vector<std::vector<std::int64_t>> grouptable;
  std::vector<int> grouplen;
  GubLiftTables lift;
  std::vector<std::int64_t> dpcopy;
};
GubCoverWork X;
GubCoverCut GC;

int ngubgroups = 0, nitemgroups = 0;

bool room(const Arr<int>& a, int n) { return a.allocated() && a.extent() >= n; }

// The tables grow with the coefficients they hold (up to their fixed room).
void grow(std::vector<std::int64_t>& t, int n) {
  if (static_cast<int>(t.size()) < n) t.resize(std::max<std::size_t>(n, 2 * t.size()), kDpEnd);
}

// Lifting table for an entry of group g (0: outside the GUB groups) from
// the pass's cached merges. False when it would not fit its room.
bool lifttablefor(int g) {
  const KnapsackDp& D = knapdp();
  X.dpcopy.assign(D.dpcount + 2, kDpEnd);
  for (int k = 1; k <= D.dpcount; ++k) X.dpcopy[k] = D.dpmin(k);
  return X.lift.make(X.grouptable, X.grouplen, ngubgroups, X.dpcopy.data(), D.dpcount, g,
                     kLiftRoom);
}

// Largest cut value reachable within budget c.
std::int64_t reach(std::int64_t c) {
  if (c < 0) return 0;
  const LiftTable& t = X.lift.table();
  for (int k = 1; k <= X.lift.length(); ++k)
    if (t[k] > c) return k - 1;
  return X.lift.length();
}

void grouptableempty(int g) {
  X.grouplen[g] = 0;
  X.grouptable[g][1] = kDpEnd;
}

// Enters an entry with coefficient alpha and weight w into group g's table.
void groupenter(int g, int alpha, std::int64_t w) {
  std::vector<std::int64_t>& t = X.grouptable[g];
  grow(t, alpha + 2);
  if (alpha > X.grouplen[g]) {
    for (int k = X.grouplen[g] + 1; k <= alpha + 1; ++k) t[k] = kDpEnd;
    X.grouplen[g] = alpha;
  }
  t[alpha] = std::min(t[alpha], w);
  for (int k = 1; k < alpha; ++k) t[k] = std::min(t[k], t[alpha]);
}

// Enters a lifted entry into its table; false when it finds no room.
bool enter(int i, std::int64_t alpha) {
  const int g = X.group[i];
  if (g <= ngubgroups) {
    if (alpha >= kGroupWidth) return false;
    groupenter(g, static_cast<int>(alpha), X.weight[i]);
    return true;
  }
  return knapdpadd(alpha, X.weight[i]) == 0;
}

}  // namespace

GubCoverCut& gubcovercut() { return GC; }

void dpminmerge(std::int64_t* dst, const std::int64_t* a, const std::int64_t* b, int na, int nb) {
  const int lo = std::min(na, nb), hi = std::max(na, nb), limit = na + nb;
  for (int k = 1; k <= lo; ++k) dst[k] = std::min(a[k], b[k]);
  for (int k = lo + 1; k <= hi; ++k) dst[k] = na > nb ? a[k] : b[k];
  for (int k = hi + 1; k <= limit + 1; ++k) dst[k] = kDpEnd;
  for (int k = 1; k <= limit; ++k)
    for (int i = std::max(1, k - nb); i <= std::min(k - 1, na); ++i)
      dst[k] = std::min(dst[k], std::min(kDpEnd, a[i] + b[k - i]));
}

namespace {

// dst := the table a (length len) with its end mark.
void copytable(LiftTable& dst, const std::int64_t* a, int len) {
  if (static_cast<int>(dst.size()) < len + 2) dst.resize(len + 2, kDpEnd);
  for (int k = 1; k <= len; ++k) dst[k] = a[k];
  dst[len + 1] = kDpEnd;
}

void mergeinto(LiftTable& dst, const std::int64_t* a, int na, const std::int64_t* b, int nb) {
  if (static_cast<int>(dst.size()) < na + nb + 2) dst.resize(na + nb + 2, kDpEnd);
  dpminmerge(dst.data(), a, b, na, nb);
}

// Length of the table for group g: the DP's and every other group's.
long liftlength(const std::vector<int>& lens, int ngroups, int dplen, int g) {
  long total = dplen;
  for (int h = 1; h <= ngroups; ++h)
    if (h != g) total += lens[h];
  return total;
}

}  // namespace

void GubLiftTables::extendprefix(const std::vector<LiftTable>& groups, const std::vector<int>& lens,
                                 int upto) {
  for (int k = prefixdone + 1; k <= upto; ++k) {
    if (k == 1) {
      copytable(prefix[1], groups[1].data(), lens[1]);
      prefixlen[1] = lens[1];
    } else {
      mergeinto(prefix[k], prefix[k - 1].data(), prefixlen[k - 1], groups[k].data(), lens[k]);
      prefixlen[k] = prefixlen[k - 1] + lens[k];
    }
  }
  prefixdone = std::max(prefixdone, upto);
}

bool GubLiftTables::make(const std::vector<LiftTable>& groups, const std::vector<int>& lens,
                         int ngroups, const std::int64_t* dp, int dplen, int g, int room) {
  if (g < 0 || g > ngroups) return false;
  if (liftlength(lens, ngroups, dplen, g) + 1 >= room) return false;
  if (static_cast<int>(prefix.size()) < ngroups + 2) {
    prefix.resize(ngroups + 2);
    suffix.resize(ngroups + 2);
    prefixlen.resize(ngroups + 2, 0);
    suffixlen.resize(ngroups + 2, 0);
  }
  // Served out of order: the cached merges may be stale, start the pass anew.
  if (g >= 1 && served > g) served = 0;
  if (served == 0) prefixdone = 0;
  if (g == 0) {
    // An entry outside the groups: every group is final; the DP grows with
    // each such entry, so its merge is made on every call.
    if (ngroups == 0) {
      copytable(lift, dp, dplen);
      liftlen = dplen;
    } else {
      extendprefix(groups, lens, ngroups);
      mergeinto(lift, prefix[ngroups].data(), prefixlen[ngroups], dp, dplen);
      liftlen = prefixlen[ngroups] + dplen;
    }
    served = ngroups + 1;
    return true;
  }
  // The entry's own group takes no part: a further entry of the group served
  // last finds its table made.
  if (served == g) return true;
  if (served == 0) {
    // The groups after g are untouched until their turn in this pass.
    copytable(suffix[ngroups], groups[ngroups].data(), lens[ngroups]);
    suffixlen[ngroups] = lens[ngroups];
    for (int k = ngroups - 1; k > g; --k) {
      mergeinto(suffix[k], suffix[k + 1].data(), suffixlen[k + 1], groups[k].data(), lens[k]);
      suffixlen[k] = suffixlen[k + 1] + lens[k];
    }
  }
  extendprefix(groups, lens, g - 1);
  if (g == 1) {
    copytable(mergetable, dp, dplen);
    mergelen = dplen;
  } else {
    mergeinto(mergetable, prefix[g - 1].data(), prefixlen[g - 1], dp, dplen);
    mergelen = prefixlen[g - 1] + dplen;
  }
  if (g < ngroups) {
    mergeinto(lift, mergetable.data(), mergelen, suffix[g + 1].data(), suffixlen[g + 1]);
    liftlen = mergelen + suffixlen[g + 1];
  } else {
    copytable(lift, mergetable.data(), mergelen);
    liftlen = mergelen;
  }
  served = g;
  return true;
}

bool gubliftplain(const std::vector<LiftTable>& groups, const std::vector<int>& lens, int ngroups,
                  const std::int64_t* dp, int dplen, int g, int room, LiftTable& out,
                  int& outlen) {
  if (liftlength(lens, ngroups, dplen, g) + 1 >= room) return false;
  copytable(out, dp, dplen);
  outlen = dplen;
  LiftTable scratch;
  for (int h = 1; h <= ngroups; ++h) {
    if (h == g || lens[h] == 0) continue;
    mergeinto(scratch, out.data(), outlen, groups[h].data(), lens[h]);
    outlen += lens[h];
    copytable(out, scratch.data(), outlen);
  }
  return true;
}

bool gubcovinit() {
  const MipRelState& M = miprelstate();
  X.ready = false;
  if (M.knapcount == 0 || M.numgub == 0) return false;
  try {
    if (ensurelogical(X.knapgubflag, M.knapcount) != 0 || ensureint(X.gubcount, M.numgub) != 0 ||
        ensurelogical(X.gubfrac, M.numgub) != 0)
      throw std::bad_alloc();
    X.grouptable.assign(kMaxGroups + 1, std::vector<std::int64_t>(2, kDpEnd));
    X.grouplen.assign(kMaxGroups + 1, 0);
    X.lift = GubLiftTables();
  } catch (...) {
    FreeLine().a("Not enough memory to allocate miprel structures").write();
    gubcovfree();
    return false;
  }
  X.ready = true;
  return true;
}

void gubcovfree() {
  X = GubCoverWork();
  GC = GubCoverCut();
}

void gubknapcount() {
  const MipRelState& M = miprelstate();
  const KnapsackRows& K = knaprowsdata();
  const GubRowIndex& U = gubrows();
  if (!X.ready || M.knapcount == 0 || M.numgub == 0 || !K.kstart.allocated() ||
      !room(X.knapgubflag, M.knapcount))
    return;
  const int nb = M.numbins;
  for (int r = 1; r <= M.knapcount; ++r) {
    X.knapgubflag(r) = 0;
    X.gubcount.fill(0);
    int most = 0;
    for (int e = K.kstart(r); e < K.kstart(r + 1); ++e) {
      const int l = K.klit(e), j = l <= nb ? l : l - nb;
      for (int l2 : {j, nb + j})
        for (int k = U.litstart(l2); k < U.litstart(l2 + 1); ++k)
          most = std::max(most, ++X.gubcount(U.litrows(k)));
    }
    if (most >= 2) X.knapgubflag(r) = 1;
  }
}

namespace {

// True when set-packing row h holds literal l.
bool inpacking(int h, int l) {
  const GubRowIndex& U = gubrows();
  for (int k = U.litstart(l); k < U.litstart(l + 1); ++k)
    if (U.litrows(k) == h) return true;
  return false;
}

int complement(int l) {
  const int nb = miprelstate().numbins;
  return l <= nb ? nb + l : l - nb;
}

// Reads the n entries of knapsack row r and counts, for each set-packing
// row, the entries whose variable it holds and whether one is fractional at x.
void gubentries(int r, int n, const Arr<double>& x) {
  const MipRelState& M = miprelstate();
  const KnapsackRows& K = knaprowsdata();
  const GubRowIndex& U = gubrows();
  const int nb = M.numbins, b = K.kstart(r);
  X.lit.assign(n + 1, 0);
  X.weight.assign(n + 1, 0);
  X.coef.assign(n + 1, 0);
  X.group.assign(n + 1, 0);
  X.flip.assign(n + 1, 0);
  X.status.assign(n + 1, -1);
  X.value.assign(n + 1, 0.0);
  X.member.clear();
  X.member.push_back(0);
  X.groupstart.assign(1, 0);
  X.gubcount.fill(0);
  X.gubfrac.fill(0);
  for (int i = 1; i <= n; ++i) {
    X.lit[i] = K.klit(b + i - 1);
    X.weight[i] = K.kcoef(b + i - 1);
    const int j = X.lit[i] <= nb ? X.lit[i] : X.lit[i] - nb;
    const double v = x(M.binvar(j));
    const bool frac = v >= 1e-6 && v <= 0.999999;
    for (int l : {j, nb + j})
      for (int k = U.litstart(l); k < U.litstart(l + 1); ++k) {
        ++X.gubcount(U.litrows(k));
        if (frac) X.gubfrac(U.litrows(k)) = 1;
      }
  }
}

// Groups the entries by set-packing rows, the rows with a fractional entry
// first and the row holding most of the entries left next; every entry no
// such row holds is then a group of its own. Sets ngubgroups and nitemgroups.
void gubgrouping(int n) {
  const MipRelState& M = miprelstate();
  const GubRowIndex& U = gubrows();
  bool fracfirst = true;
  int groups = 0;
  while (groups < M.numgub) {
    int h = 0;
    if (fracfirst) {
      for (int q = 1; q <= M.numgub; ++q)
        if (X.gubfrac(q) != 0 && (h == 0 || X.gubcount(q) > X.gubcount(h))) h = q;
      if (h == 0 || X.gubcount(h) < 2) {
        fracfirst = false;
        continue;
      }
    } else {
      for (int q = 1; q <= M.numgub; ++q)
        if (h == 0 || X.gubcount(q) > X.gubcount(h)) h = q;
      if (X.gubcount(h) < 2) break;
    }
    ++groups;
    X.groupstart.push_back(static_cast<int>(X.member.size()));
    for (int i = 1; i <= n; ++i) {
      if (X.status[i] != -1) continue;
      if (inpacking(h, X.lit[i]))
        X.flip[i] = 0;
      else if (inpacking(h, complement(X.lit[i])))
        X.flip[i] = 1;
      else
        continue;
      X.member.push_back(i);
      X.group[i] = groups;
      X.status[i] = 0;
      for (int l : {X.lit[i], complement(X.lit[i])})
        for (int k = U.litstart(l); k < U.litstart(l + 1); ++k) --X.gubcount(U.litrows(k));
    }
  }
  ngubgroups = groups;
  for (int i = 1; i <= n; ++i) {
    if (X.status[i] != -1) continue;
    ++groups;
    X.groupstart.push_back(static_cast<int>(X.member.size()));
    X.member.push_back(i);
    X.group[i] = groups;
    X.flip[i] = 0;
    X.status[i] = 0;
  }
  nitemgroups = groups;
  X.groupstart.push_back(static_cast<int>(X.member.size()));
}

// The values at x and the rewriting of each group with complemented members
// over its slack (see the head of this file); cap is the row's capacity,
// updated. False when a weight leaves the range of a sound row.
bool gubslackrewrite(int n, const Arr<double>& x, std::int64_t& cap) {
  for (int i = 1; i <= n; ++i) X.value[i] = litvalue(X.lit[i], x);
  for (int g = 1; g <= nitemgroups; ++g) {
    const int s = X.groupstart[g], e = X.groupstart[g + 1];
    int m = 0;
    for (int q = s; q < e; ++q) {
      const int i = X.member[q];
      if (X.flip[i] == 0) continue;
      X.lit[i] = complement(X.lit[i]);
      X.value[i] = litvalue(X.lit[i], x);
      cap -= X.weight[i];
      if (X.weight[i] > 0 && (m == 0 || X.weight[i] > X.weight[m])) m = i;
    }
    if (m == 0) {
      // Complemented members of weight 0 are plain literals of the row.
      for (int q = s; q < e; ++q) X.flip[X.member[q]] = 0;
      continue;
    }
    cap += X.weight[m];
    double slack = 1.0 - X.value[m];
    for (int q = s; q < e; ++q) {
      const int i = X.member[q];
      if (i == m) continue;
      slack -= X.value[i];
      X.weight[i] = X.flip[i] != 0 ? X.weight[m] - X.weight[i] : X.weight[m] + X.weight[i];
      X.flip[i] = 0;
    }
    X.value[m] = slack;
  }
  for (int i = 1; i <= n; ++i)
    if (X.weight[i] < 0 || X.weight[i] > kKnapMaxScaled * 2) return false;
  return true;
}

// Fixes the entries at one (status 1, the rest of their group status 2) and
// takes their weight off cap; the other entries of weight within cap become
// the candidates of the cover, each entry left status 3 (fractional) or 2
// (at zero). Returns the candidates' total weight.
std::int64_t gubcandidates(int n, std::int64_t& cap) {
  for (int i = 1; i <= n; ++i) {
    if (X.value[i] <= 0.999999 || X.status[i] == 2) continue;
    X.status[i] = 1;
    cap -= X.weight[i];
    const int g = X.group[i];
    for (int q = X.groupstart[g]; q < X.groupstart[g + 1]; ++q)
      if (X.member[q] != i) X.status[X.member[q]] = 2;
  }
  X.candentry.assign(1, 0);
  X.candweight.assign(1, 0);
  X.candprofit.assign(1, 0.0);
  std::int64_t total = 0;
  for (int i = 1; i <= n; ++i) {
    if (X.status[i] != 0) continue;
    if (X.weight[i] <= cap && X.weight[i] > 0) {
      X.candentry.push_back(i);
      X.candweight.push_back(X.weight[i]);
      X.candprofit.push_back(1.0 - X.value[i]);
      total += X.weight[i];
    }
    X.status[i] = X.value[i] >= 1e-6 ? 3 : 2;
  }
  return total;
}

// Chooses the cover (status 5, coefficient 1) and sets the cut's right-hand
// side; returns the number of covered entries. With the candidates' weight
// within cap, each fractional entry heavier than cap alone is a cover of its
// own; otherwise the candidates left out of a greedy knapsack of room
// total - cap - 1 (best profit per weight first), trimmed to a minimal cover.
int gubchoosecover(int n, std::int64_t cap, std::int64_t total) {
  const int nc = static_cast<int>(X.candentry.size()) - 1;
  const std::int64_t Kc = total - cap - 1;
  int covered = 0;
  if (Kc <= 0) {
    for (int i = 1; i <= n; ++i)
      if (X.status[i] == 3 && X.weight[i] > cap) {
        X.status[i] = 5;
        X.coef[i] = 1;
        ++covered;
      }
    GC.rhs = 0;
    return covered;
  }
  X.candkey.assign(nc + 1, 0.0);
  X.candorder.assign(nc + 1, 0);
  X.taken.assign(nc + 1, 0);
  for (int k = 1; k <= nc; ++k) {
    X.candkey[k] = X.candprofit[k] / static_cast<double>(X.candweight[k]);
    X.candorder[k] = k;
  }
  std::stable_sort(X.candorder.begin() + 1, X.candorder.end(),
                   [&](int a, int c) { return X.candkey[a] > X.candkey[c]; });
  std::int64_t used = 0;
  for (int q = 1; q <= nc; ++q) {
    const int k = X.candorder[q];
    if (used + X.candweight[k] <= Kc) {
      X.taken[k] = 1;
      used += X.candweight[k];
    }
  }
  std::int64_t s = 0;
  for (int k = 1; k <= nc; ++k)
    if (!X.taken[k]) s += X.candweight[k];
  for (int k = 1; k <= nc; ++k)
    if (!X.taken[k] && s - X.candweight[k] > cap) {
      X.taken[k] = 1;
      s -= X.candweight[k];
    }
  for (int k = 1; k <= nc; ++k)
    if (!X.taken[k]) {
      X.status[X.candentry[k]] = 5;
      X.coef[X.candentry[k]] = 1;
      ++covered;
    }
  GC.rhs = covered - 1;
  return covered;
}

// One lifting pass over the entries of status st, group by group; step(i)
// lifts entry i, and false from it (or a table without room) ends the pass.
template <class Step>
bool liftpass(int st, Step step) {
  X.lift.begin();
  for (int g = 1; g <= nitemgroups; ++g)
    for (int q = X.groupstart[g]; q < X.groupstart[g + 1]; ++q) {
      const int i = X.member[q];
      if (X.status[i] != st) continue;
      if (!lifttablefor(g <= ngubgroups ? g : 0) || !step(i)) return false;
    }
  return true;
}

// Lifts the cover: the fractional entries up, then (when the cut is violated
// at x) the entries at one down and the entries at zero up. False when there
// is no cut: a table without room, or no violation.
bool gubliftcover(int n, std::int64_t cap) {
  ngubgroups = std::min(ngubgroups, kMaxGroups);
  for (int g = 1; g <= ngubgroups; ++g) grouptableempty(g);
  knapdpreset();
  for (int i = 1; i <= n; ++i)
    if (X.status[i] == 5 && !enter(i, 1)) return false;
  const std::int64_t r0 = GC.rhs;
  const std::int64_t c0 = cap;
  if (!liftpass(3, [&](int i) {
        const std::int64_t alpha = r0 - reach(c0 - X.weight[i]);
        if (alpha <= 0) return true;
        X.coef[i] = alpha;
        return enter(i, alpha);
      }))
    return false;
  double act = 0;
  for (int i = 1; i <= n; ++i) act += static_cast<double>(X.coef[i]) * X.value[i];
  if (act - static_cast<double>(GC.rhs) < 0.01) return false;
  if (!liftpass(1, [&](int i) {
        cap += X.weight[i];
        const std::int64_t q = reach(cap);
        const std::int64_t alpha = q - GC.rhs;
        if (alpha <= 0) return true;
        X.coef[i] = alpha;
        GC.rhs = q;
        return enter(i, alpha);
      }))
    return false;
  // A refusal here only stops this pass.
  liftpass(2, [&](int i) {
    const std::int64_t alpha = GC.rhs - reach(cap - X.weight[i]);
    if (alpha <= 0) return true;
    if (X.group[i] <= ngubgroups && alpha >= kGroupWidth) return false;
    X.coef[i] = alpha;
    return enter(i, alpha);
  });
  return true;
}

// Writes the lifted cut back over the row's literals (s = 1 - mu_m - the
// other members of its group) into GC.
void gubcutout(int n) {
  for (int i = 1; i <= n; ++i) {
    if (X.flip[i] == 0 || X.coef[i] == 0) continue;
    const std::int64_t c = X.coef[i];
    X.coef[i] = -c;
    GC.rhs -= c;
    const int g = X.group[i];
    for (int q = X.groupstart[g]; q < X.groupstart[g + 1]; ++q)
      if (X.member[q] != i) X.coef[X.member[q]] -= c;
  }
  if (!GC.coef.allocated() || GC.coef.extent() < n) {
    GC.coef.assign(n);
    GC.lit.assign(n);
  }
  for (int i = 1; i <= n; ++i)
    if (X.coef[i] != 0) {
      ++GC.len;
      GC.coef(GC.len) = X.coef[i];
      GC.lit(GC.len) = X.lit[i];
    }
}

}  // namespace

void gubcoversep(int r, const Arr<double>& x) {
  const KnapsackRows& K = knaprowsdata();
  const int n = K.kstart(r + 1) - K.kstart(r);
  GC.len = 0;
  GC.rhs = 0;
  std::int64_t cap = K.krhs(r);
  gubentries(r, n, x);
  gubgrouping(n);
  if (!gubslackrewrite(n, x, cap)) return;  // not a sound row
  const std::int64_t total = gubcandidates(n, cap);
  if (gubchoosecover(n, cap, total) == 0) return;
  if (!gubliftcover(n, cap)) return;
  gubcutout(n);
}

void gubcovcuts(const Arr<double>& x) {
  const MipRelState& M = miprelstate();
  const KnapsackRows& K = knaprowsdata();
  if (!X.ready || M.knapcount == 0 || M.numgub == 0 || !K.kstart.allocated() ||
      !knapdp().dpmin.allocated())
    return;
  std::vector<int> cols;
  std::vector<double> coefs;
  for (int r = 1; r <= M.knapcount; ++r) {
    if (X.knapgubflag(r) == 0 || K.kstart(r) == K.kstart(r + 1)) continue;
    bool frac = false;
    for (int e = K.kstart(r); e < K.kstart(r + 1) && !frac; ++e) {
      const double v = x(litvar(K.klit(e)));
      frac = v > 1e-6 && v < 0.999999;
    }
    if (!frac) continue;
    gubcoversep(r, x);
    if (GC.len <= 0) continue;
    if (poolliteralcut(GC.len, GC.lit, GC.coef, GC.rhs, cols, coefs))
      ++mipcutcounts.counts[MipGub];
  }
}

}  // namespace tov
