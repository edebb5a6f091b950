// Clique cuts (see clique.h). Cliques are grown greedily over the conflicts
// (the conflict graph's and the set-packing rows') among the literals that
// can still lie in a violated clique, from seed
// pairs of violated conflicts and then from single literals, at most 10 per
// call; each is lifted to a maximal clique before it becomes a cut.
#include "relax/cuts/clique.h"

#include <vector>

#include "foundation/growable.h"
#include "foundation/options.h"
#include "relax/cuts/conflict.h"
#include "relax/cuts/cutpool.h"
#include "relax/cuts/mipcuts.h"
#include "relax/cuts/mipcutstats.h"

namespace tov {

namespace {

struct CliqueStore {
  int maxclq = 0, nclq = 0, clqnext = 1, npairent = 0;
  Arr<int> start, lits, pairs;
  Arr<int> savedheads, count, dropped;
  Arr<int> pos;  // nb: entry of a binary in the cut being written, 0 none
  Arr<double> w, e, r;
  double weight = 0, base = 1.0;
};
CliqueStore C;

int nlits() { return 2 * miprelstate().numbins; }

bool addmember(const LitGraph& g, int s, int& members) {
  const int nl = nlits();
  if (C.clqnext > C.lits.extent()) return false;
  C.count(s) = nl + 1;
  C.lits(C.clqnext++) = s;
  C.weight += C.w(s);
  const int t = ++members;
  for (int a = g.head(s); a != 0; a = g.next(a)) {
    const int v = g.target(a);
    if (C.dropped(v) == 0) ++C.count(v);
  }
  for (int a = g.head(s); a != 0; a = g.next(a)) {
    const int v = g.target(a);
    if (C.dropped(v) != 0) continue;
    for (int b = g.head(v); b != 0; b = g.next(b)) {
      const int u = g.target(b);
      if (C.count(u) == t - 1) C.e(v) -= C.w(u);
    }
  }
  return true;
}

// Subset test, lifting and storing of the clique being grown.
void store() {
  const int first = C.start(C.nclq + 1);
  const int size = C.clqnext - first;
  for (int k = 1; k <= C.nclq; ++k) {
    const int b = C.start(k), e = C.start(k + 1);
    if (e - b < size) continue;
    bool all = true;
    for (int i = first; i < C.clqnext && all; ++i) {
      bool found = false;
      for (int j = b; j < e && !found; ++j) found = C.lits(j) == C.lits(i);
      all = found;
    }
    if (all) {
      C.clqnext = first;
      return;
    }
  }
  const int nl = nlits();
  for (int l = 1; l <= nl; ++l) {
    bool member = false, fits = true;
    for (int i = first; i < C.clqnext && fits; ++i) {
      const int m = C.lits(i);
      if (m == l) member = true;
      else if (!gubshare(l, m) && !cgisedge(l, m)) fits = false;
    }
    if (member || !fits) continue;
    if (C.clqnext > C.lits.extent()) break;
    C.lits(C.clqnext++) = l;
    C.weight += C.w(l);
  }
  ++C.nclq;
  C.start(C.nclq + 1) = C.clqnext;
}

// One growth attempt from the seeds s1 (and s2 when positive).
void attempt(const LitGraph& g, int s1, int s2) {
  const int nl = nlits();
  const double thr = C.base + 0.01;
  for (int l = 1; l <= nl; ++l) {
    C.e(l) = C.r(l);
    C.count(l) = 0;
  }
  C.weight = 0;
  C.clqnext = C.start(C.nclq + 1);
  int members = 0;
  if (!addmember(g, s1, members)) return;
  if (s2 > 0 && !addmember(g, s2, members)) {
    C.clqnext = C.start(C.nclq + 1);
    return;
  }
  for (;;) {
    int h = 0;
    for (int l = 1; l <= nl; ++l)
      if (C.dropped(l) == 0 && C.count(l) == members && C.e(l) > -1 && (h == 0 || C.e(l) > C.e(h)))
        h = l;
    if (h == 0) {
      if (C.weight > thr) store();
      else C.clqnext = C.start(C.nclq + 1);
      return;
    }
    if (C.e(h) + C.weight < thr || !addmember(g, h, members)) {
      C.clqnext = C.start(C.nclq + 1);
      return;
    }
  }
}

}  // namespace

bool clqinit() {
  const int nl = nlits();
  C.maxclq = 10;
  // A lifted clique may hold both literals of a binary (such an edge is
  // trivially valid), so each clique gets room for every literal.
  if (ensureint(C.lits, std::max(1, nl) * C.maxclq) != 0 || ensureint(C.start, C.maxclq + 1) != 0 ||
      ensureint(C.pairs, 2 * C.maxclq) != 0 || ensureint(C.savedheads, nl) != 0 ||
      ensureint(C.count, nl) != 0 || ensureint(C.dropped, nl) != 0 || ensurereal(C.w, nl) != 0 ||
      ensurereal(C.e, nl) != 0 || ensurereal(C.r, nl) != 0 ||
      ensureint(C.pos, std::max(1, nl / 2)) != 0) {
    FreeLine().a("Not enough memory to allocate miprel structures").write();
    clqfree();
    return false;
  }
  C.pos.fill(0);
  if (clqgraphinit(1000) != 0) {
    clqfree();
    return false;
  }
  return true;
}

void clqfree() {
  clqgraphfree();
  C.start.release();
  C.lits.release();
  C.pairs.release();
  C.savedheads.release();
  C.count.release();
  C.dropped.release();
  C.w.release();
  C.e.release();
  C.r.release();
  C.pos.release();
  C.maxclq = C.nclq = C.npairent = 0;
}

void clqreset() {
  C.maxclq = C.nclq = C.npairent = 0;
  C.clqnext = 1;
}

void cliquecuts(const Arr<double>& x, const LinearRows& lin) {
  ConflictGraph& G = conflictgraph();
  LitGraph& Q = cliquegraph();
  const MipRelState& M = miprelstate();
  const int nb = M.numbins, nl = 2 * nb;
  // Conflicts come from the graph and from the set-packing rows: a model
  // whose conflicts are all written as packing rows (x_i + x_j <= 1) has an
  // empty graph, since probing leaves out the pairs those rows fix.
  if ((G.nent == 0 && M.numgub == 0) || C.maxclq == 0 || nb == 0 || Q.maxent < 1) return;
  if (!G.head.allocated() || G.head.extent() < nl || G.headsave.extent() < nl) return;

  // 2. Work on the graph at its checkpoint.
  const int savedcount = G.nent;
  C.savedheads.vec() = G.head.vec();
  G.head.vec() = G.headsave.vec();
  C.base = 1.0;

  // 4. Set-packing rows as temporary edges among literals above 0.01.
  if (M.numgub > 0) {
    const Arr<double>& val = *lin.val;
    const Arr<int>& col = *lin.col;
    std::vector<int> lits;
    for (int i = 1; i <= M.mipnrows - 1; ++i) {
      if (M.gubmark(i) == 0) continue;
      const char cls = static_cast<char>(M.rowclass(i));
      lits.clear();
      for (int k = (*lin.start)(i); k < (*lin.start)(i + 1); ++k) {
        const int b = M.binindex(col(k));
        const bool direct = (cls == 'A' || cls == 'B') ? val(k) >= 0 : val(k) < 0;
        const int l = direct ? b : nb + b;
        if (litvalue(l, x) > 0.01) lits.push_back(l);
      }
      for (std::size_t a = 0; a < lits.size(); ++a)
        for (std::size_t b = a + 1; b < lits.size(); ++b)
          if (!cgisedge(lits[a], lits[b])) cgaddedge(lits[a], lits[b]);
    }
  }

  // 5.-6. Weights, bounds, drops.
  for (int b = 1; b <= nb; ++b) {
    const double v = x(M.binvar(b));
    C.w(b) = v;
    C.w(nb + b) = 1.0 - v;
  }
  for (int l = 1; l <= nl; ++l) {
    C.r(l) = C.w(l);
    C.dropped(l) = C.w(l) < 0.01 ? 1 : 0;
  }
  // 7. Seed pairs and neighbourhood sums.
  C.npairent = 0;
  for (int l = 1; l <= nl; ++l) {
    if (C.dropped(l) != 0) continue;
    for (int a = G.head(l); a != 0; a = G.next(a)) {
      const int k = G.target(a);
      if (C.dropped(k) != 0) continue;
      if (C.w(l) + C.w(k) > 1.01 && C.npairent < 2 * C.maxclq) {
        C.pairs(++C.npairent) = l;
        C.pairs(++C.npairent) = k;
      }
      C.r(l) += C.w(k);
      C.r(k) += C.w(l);
    }
  }
  // 8. Pruning.
  for (bool again = true; again;) {
    again = false;
    for (int l = 1; l <= nl; ++l) {
      if (C.dropped(l) != 0 || C.r(l) >= 1.01) continue;
      C.dropped(l) = 1;
      again = true;
      for (int a = G.head(l); a != 0; a = G.next(a)) C.r(G.target(a)) -= C.w(l);
    }
  }
  // 9. The clique graph over the survivors.
  Q.nent = 0;
  Q.head.fill(0);
  for (int l = 1; l <= nl; ++l) {
    if (C.dropped(l) != 0) continue;
    for (int a = G.head(l); a != 0; a = G.next(a)) {
      const int k = G.target(a);
      if (C.dropped(k) == 0 && k > l) clqaddedge(l, k);
    }
  }
  // 10. Growth from the pairs, then from single literals.
  C.nclq = 0;
  C.start(1) = 1;
  C.clqnext = 1;
  for (int p = 1; p + 1 <= C.npairent; p += 2) {
    if (C.nclq >= C.maxclq) break;
    attempt(Q, C.pairs(p), C.pairs(p + 1));
  }
  for (int s = 1; s <= nl && C.nclq < C.maxclq; ++s)
    if (C.w(s) >= 0.01 && C.r(s) >= C.base + 0.01) attempt(Q, s, 0);

  // 11. The cuts: sum of literal values at most 1. A clique that holds
  // both literals of a binary gives that variable one entry (they cancel).
  const double inf = opt.infinity;
  std::vector<int> cols;
  std::vector<double> coefs;
  for (int k = 1; k <= C.nclq; ++k) {
    cols.clear();
    coefs.clear();
    int compl_ = 0;
    for (int i = C.start(k); i < C.start(k + 1); ++i) {
      const int l = C.lits(i), b = l <= nb ? l : l - nb;
      const double a = l <= nb ? 1.0 : -1.0;
      if (l > nb) ++compl_;
      if (C.pos(b) > 0) {
        coefs[C.pos(b) - 1] += a;
        continue;
      }
      cols.push_back(litvar(l));
      coefs.push_back(a);
      C.pos(b) = static_cast<int>(cols.size());
    }
    for (int i = C.start(k); i < C.start(k + 1); ++i) {
      const int l = C.lits(i);
      C.pos(l <= nb ? l : l - nb) = 0;
    }
    if (!cutpooladd(static_cast<int>(cols.size()), cols.data(), coefs.data(), -inf, 1.0 - compl_,
                    true))
      break;
    ++mipcutcounts.counts[MipClique];
  }
  // 12. Back to the graph as it was on entry.
  G.head.vec() = C.savedheads.vec();
  G.nent = savedcount;
}

}  // namespace tov
