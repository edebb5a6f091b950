/*
 * Collects the products of more than two factors from the group records, finds those with
 * identical factors but different product variables, and appends to the problem data a linear
 * relation between the variables. Terms are first flattened into parallel lists, then each factor
 * list is sorted so that equal products compare equal as vectors. Room and sorting come before the
 * first append, so a failure there leaves no partial set of relations.
 */
#include "relax/multilinear/multhandover.h"

#include <cmath>
#include <vector>

#include "foundation/growable.h"
#include "foundation/numeric.h"
#include "foundation/probdata.h"
#include "relax/multilinear/multmodule.h"

namespace tov {

namespace {

// The terms of the groups as flat lists: product variable, constant,
// factors (problem variable numbers).
struct FlatTerms {
  std::vector<int> prodvar;
  std::vector<double> coef;
  std::vector<std::vector<int>> factors;
};

FlatTerms flatten(int groups, int rowgroups, const Arr<int>& col) {
  FlatTerms f;
  for (int g = 1; g <= groups; ++g) {
    const MultGroup& G = multgroup(g);
    if (G.maxdeg <= 2) continue;
    const int n = G.nvars;
    if (g > rowgroups) {
      // A single-term group has nterms 0, so the term loop below would miss it; its product
      // variable stands last in vars.
      std::vector<int> fac;
      for (int i = 1; i <= n - 1; ++i) fac.push_back(G.vars(i));
      f.prodvar.push_back(G.vars(n));
      f.coef.push_back(G.coef(1));
      f.factors.push_back(fac);
      continue;
    }
    for (int t = 1; t <= G.nterms; ++t) {
      std::vector<int> fac;
      for (int q = G.starts(t); q < G.starts(t + 1); ++q) fac.push_back(G.vars(G.positions(q)));
      f.prodvar.push_back(col(G.termentry(t)));
      f.coef.push_back(G.coef(t));
      f.factors.push_back(fac);
    }
  }
  return f;
}

bool sortfactors(std::vector<int>& fac) {
  const int k = static_cast<int>(fac.size());
  if (k <= 2) return true;
  Arr<int> keys(k), idx(k);
  for (int i = 1; i <= k; ++i) {
    keys(i) = fac[static_cast<std::size_t>(i - 1)];
    idx(i) = i;
  }
  int err = 0;
  qsortintcopy(keys, idx, k, err);
  if (err != 0) return false;
  // The sort orders idx and leaves keys in place, hence the indirect read.
  for (int i = 1; i <= k; ++i) fac[static_cast<std::size_t>(i - 1)] = keys(idx(i));
  return true;
}

bool makeroom(int extra) {
  ProblemData& d = probdata();
  // One slot per term is enough: each relation uses up a later term v not yet taken, so at most T
  // - 1 are added.
  const int room = d.idrelcount + extra;
  if (d.idrelx.allocated() && d.idrelx.ub() >= room) return true;
  if (d.idrelx.allocated()) {
    return resizeint(d.idrelx, room) == 0 && resizeint(d.idrely, room) == 0 &&
           resizereal(d.idrelratio, room) == 0 && resizereal(d.idrelconst, room) == 0;
  }
  d.idrelcount = 0;
  return ensureint(d.idrelx, room) == 0 && ensureint(d.idrely, room) == 0 &&
         ensurereal(d.idrelratio, room) == 0 && ensurereal(d.idrelconst, room) == 0;
}

}  // namespace

void multhandover(int groups, int rowgroups, const Arr<int>& col, int& status) {
  status = 0;
  FlatTerms f = flatten(groups, rowgroups, col);
  const int T = static_cast<int>(f.prodvar.size());
  if (!makeroom(T)) return;
  if (T < 2) {
    status = 1;
    return;
  }
  for (auto& fac : f.factors)
    if (!sortfactors(fac)) return;
  ProblemData& d = probdata();
  std::vector<char> taken(static_cast<std::size_t>(T), 0);
  for (int u = 0; u < T - 1; ++u) {
    if (taken[static_cast<std::size_t>(u)] || f.factors[static_cast<std::size_t>(u)].size() <= 2)
      continue;
    // Equal products are all tied to the first one: if terms 1, 2 and 3 match, this gives 1-2 and
    // 1-3, and 2 is then skipped as u.
    for (int v = u + 1; v < T; ++v) {
      const auto su = static_cast<std::size_t>(u), sv = static_cast<std::size_t>(v);
      if (taken[sv] || f.prodvar[su] == f.prodvar[sv] || f.factors[su] != f.factors[sv]) continue;
      // w(u) = c(u) * P and w(v) = c(v) * P.
      if (!(std::fabs(f.coef[sv]) >= 1e-10)) continue;
      // With constants 6 and 2, w(u) = 3 * w(v).
      const double h = f.coef[su] / f.coef[sv];
      if (!std::isfinite(h)) continue;
      const int k = ++d.idrelcount;
      d.idrely(k) = f.prodvar[su];
      d.idrelx(k) = f.prodvar[sv];
      d.idrelratio(k) = h;
      d.idrelconst(k) = 0.0;
      taken[su] = taken[sv] = 1;
    }
  }
  status = 1;
}

}  // namespace tov
