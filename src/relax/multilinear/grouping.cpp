// The grouping of one row's products: a first block split, then passes over
// the stack of sub-problems, each partitioned with METIS and, when that
// leaves it mostly uncovered, reduced and split again.
#include <algorithm>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/numeric.h"
#include "foundation/interrupt.h"
#include "relax/multilinear/grouping.h"

namespace tov {

void blocksfree();
void metisfree();

namespace {

// Stack passes per row. The passes stop once this many have run (a count,
// so that the same model always gets the same groups).
constexpr int kMaxPasses = 100;

// Takes cost steps from the budget; false (nothing taken) when they exceed it.
bool spend(GroupLists& g, long long cost) {
  if (cost > g.workleft) return false;
  g.workleft -= cost;
  return true;
}

// Steps of one stack pass over the sub-problem on top of the stack: the
// scans of its entries against its variables (building it, reducing it,
// the products inside each part of every partition scored) and the graph
// of every part count METIS is asked for.
long long passcost(const Arr<int>& prodstart) {
  const SubproblemStack& S = subproblemstack();
  const long long nv = S.nv(S.depth), np = S.np(S.depth);
  long long entries = 0, pairs = 0;
  for (int i = S.ptop - static_cast<int>(np) + 1; i <= S.ptop; ++i) {
    const long long k = prodstart(S.prods(i) + 1) - prodstart(S.prods(i));
    entries += k;
    pairs += k * (k - 1);
  }
  const long long parts = nv > 200 ? 1 : 10;  // part counts tried at most
  return (parts + 2) * entries * nv + parts * (pairs + nv);
}

// The sub-problem on top of the stack with local numbers: variable i is
// problem variable vars[i-1]; product j is row product prods[j-1] with the
// local variables lists[j-1].
struct SubProblem {
  std::vector<int> vars, prods;
  std::vector<std::vector<int>> lists;
};

SubProblem topsubproblem(const Arr<int>& prodstart, const Arr<int>& prodvars) {
  SubproblemStack& S = subproblemstack();
  SubProblem sp;
  const int nv = S.nv(S.depth), np = S.np(S.depth);
  for (int i = S.vtop - nv + 1; i <= S.vtop; ++i) sp.vars.push_back(S.vars(i));
  for (int i = S.ptop - np + 1; i <= S.ptop; ++i) sp.prods.push_back(S.prods(i));
  for (int p : sp.prods) {
    std::vector<int> l;
    for (int q = prodstart(p); q < prodstart(p + 1); ++q) {
      const auto it = std::find(sp.vars.begin(), sp.vars.end(), prodvars(q));
      if (it != sp.vars.end()) l.push_back(static_cast<int>(it - sp.vars.begin()) + 1);
    }
    sp.lists.push_back(l);
  }
  return sp;
}

void popsubproblem() {
  SubproblemStack& S = subproblemstack();
  S.vtop -= S.nv(S.depth);
  S.ptop -= S.np(S.depth);
  --S.depth;
}

// Flat 1-based lists of the sub-problem's products (local or problem numbers).
void flatten(const SubProblem& sp, bool global, Arr<int>& prods, Arr<int>& start,
             Arr<int>& vars) {
  const int np = static_cast<int>(sp.prods.size());
  int e = 0;
  for (const auto& l : sp.lists) e += static_cast<int>(l.size());
  prods.assign(std::max(np, 1));
  start.assign(np + 1);
  vars.assign(std::max(e, 1));
  start(1) = 1;
  e = 0;
  for (int j = 1; j <= np; ++j) {
    prods(j) = sp.prods[static_cast<std::size_t>(j - 1)];
    for (int u : sp.lists[static_cast<std::size_t>(j - 1)])
      vars(++e) = global ? sp.vars[static_cast<std::size_t>(u - 1)] : u;
    start(j + 1) = e + 1;
  }
}

void removeproducts(SubProblem& sp, const std::vector<char>& gone) {
  SubProblem kept;
  kept.vars = sp.vars;
  for (std::size_t j = 0; j < sp.prods.size(); ++j) {
    if (gone[j]) continue;
    kept.prods.push_back(sp.prods[j]);
    kept.lists.push_back(sp.lists[j]);
  }
  sp = kept;
}

// Variables of the sub-problem that still occur in a product.
int livevars(const SubProblem& sp) {
  std::vector<char> used(sp.vars.size(), 0);
  for (const auto& l : sp.lists)
    for (int u : l)
      if (sp.vars[static_cast<std::size_t>(u - 1)] > 0) used[static_cast<std::size_t>(u - 1)] = 1;
  return static_cast<int>(std::count(used.begin(), used.end(), 1));
}

// Reduces a sub-problem the partition left mostly uncovered: drops the
// variables whose products are all covered and the most covered products.
// False when fewer than 3 variables remain.
bool reduce(SubProblem& sp, const GroupLists& g) {
  const int nv = static_cast<int>(sp.vars.size());
  std::vector<char> gone(sp.prods.size(), 0);
  bool dropped = false;
  for (int i = 1; i <= nv; ++i) {
    bool allcovered = true, any = false;
    for (std::size_t j = 0; j < sp.prods.size(); ++j) {
      const auto& l = sp.lists[j];
      if (std::find(l.begin(), l.end(), i) == l.end()) continue;
      any = true;
      if (g.prodcover(sp.prods[j]) == 0) allcovered = false;
    }
    if (!any || !allcovered) continue;
    sp.vars[static_cast<std::size_t>(i - 1)] = -1;
    dropped = true;
    for (std::size_t j = 0; j < sp.prods.size(); ++j) {
      const auto& l = sp.lists[j];
      if (std::find(l.begin(), l.end(), i) != l.end()) gone[j] = 1;
    }
  }
  if (dropped) removeproducts(sp, gone);
  if (livevars(sp) < 3) return false;
  const int np = static_cast<int>(sp.prods.size());
  if (np >= 2) {
    Arr<int> key(np), order(np);
    int c = 0;
    for (int j = 1; j <= np; ++j) {
      key(j) = g.prodcover(sp.prods[static_cast<std::size_t>(j - 1)]);
      order(j) = j;
      if (key(j) > 0) ++c;
    }
    int err = 0;
    qsortint(key, order, np, err);
    if (err == 0) {
      const int k = static_cast<int>(static_cast<float>(c) / 2.5f);
      const int remove = k >= 1 ? k : (dropped ? 0 : 1);
      std::vector<char> out(sp.prods.size(), 0);
      for (int j = 1; j <= remove; ++j) out[static_cast<std::size_t>(order(j) - 1)] = 1;
      removeproducts(sp, out);
    }
    if (livevars(sp) < 3) return false;
  }
  return true;
}

}  // namespace

int multgroup(int n, int nd, int nprod, int total, const Arr<int>& prodstart,
              const Arr<int>& prodvars, GroupLists& g, int small, int v) {
  if (grouplistsreset(g, nprod) != 0) return 1;
  SubproblemStack& S = subproblemstack();
  S.depth = S.vtop = S.ptop = 0;
  const int limit = small == 1 ? 4 : v;
  // The first split scans the row's entries once per distinct variable.
  if (groupingtimeup(g) || !spend(g, 2LL * nd * total)) return 0;
  Arr<int> all(std::max(nprod, 1));
  for (int p = 1; p <= nprod; ++p) all(p) = p;
  if (multsplit(n, nprod, prodstart, prodvars, all, g, 1, limit) != 0) return 1;
  Arr<int> subprods, substart, subvars;
  for (int pass = 1; S.depth > 0 && pass <= kMaxPasses; ++pass) {
    if (groupingtimeup(g) || !spend(g, passcost(prodstart))) return 0;
    SubProblem sp = topsubproblem(prodstart, prodvars);
    const int nv = static_cast<int>(sp.vars.size()), np = static_cast<int>(sp.prods.size());
    int floor = nv;
    for (const auto& l : sp.lists) floor = std::min(floor, static_cast<int>(l.size()));
    flatten(sp, false, subprods, substart, subvars);
    int mostly = 0, status = 0;
    multmetis(n, nv, np, subprods, substart, subvars, g, v, mostly, floor, small, status);
    if (status == 0) return 1;
    popsubproblem();
    if (g.covered > 0.85 * g.prodtotal) return 0;
    if (mostly == 0 && reduce(sp, g)) {
      flatten(sp, true, subprods, substart, subvars);
      if (multsplit(n, static_cast<int>(sp.prods.size()), substart, subvars, subprods, g, 0,
                    limit) != 0)
        return 1;
    }
    if (g.covered >= 0.85 * g.prodtotal) return 0;
  }
  return 0;
}

bool groupingtimeup(GroupLists& g) {
  pollinterrupt();
  if (!g.stopped && cpusec() >= g.cpulimit) g.stopped = true;
  return g.stopped;
}

void groupingfree() {
  blocksfree();
  metisfree();
}

}  // namespace tov
