// Set-packing row index, conflict graph and clique graph (see conflict.h).
#include "relax/cuts/conflict.h"

#include <algorithm>

#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "relax/cuts/implic.h"
#include "relax/cuts/mipcuts.h"

namespace tov {

namespace {

// Records which binary literals cannot be true together and turns that into bound changes. With nb
// binaries, literal b means binary b at 1 and nb + b means it at 0. Conflicts come from the
// set-packing rows indexed in U and from the edges in G, and the fixing routines read both through
// one walk. The set-up routines size their arrays from the counts in the shared relaxation state,
// so those must be set first. Q uses the same edge storage for the clique separation.
GubRowIndex U;
ConflictGraph G;
LitGraph Q;

void nomemory() { FreeLine().a("Not enough memory to allocate miprel structures").write(); }

// Literal of a set-packing row's entry (class A/B: sign as is; C/D reversed).
int gublit(char cls, double a, int b, int nb) {
  const bool pos = a >= 0;
  const bool direct = (cls == 'A' || cls == 'B') ? pos : !pos;
  return direct ? b : nb + b;
}

int complement(int w, int nb) { return w <= nb ? nb + w : w - nb; }

// Adds edge {p, q} to a literal graph, doubling its entries up to the limit.
void addedge(LitGraph& g, int p, int q) {
  // Growth is tried one edge early, at 998 entries when maxent is 1000, and a failed resize drops
  // the edge. maxent moves only after both arrays have grown, so both cover it.
  if (g.nent + 2 >= g.maxent) {
    if (g.nent > kMaxGraphEntries - 1 || g.maxent < 1) return;
    const int c = std::min(2 * g.maxent, kMaxGraphEntries);
    if (c > g.maxent) {
      if (resizeint(g.target, c) != 0 || resizeint(g.next, c) != 0) return;
      g.maxent = c;
    }
  }
  if (g.nent + 2 > g.maxent) return;
  // New entries go in front of both lists and no older link changes. Old heads together with the
  // old count therefore give back the earlier graph, which the checkpoint relies on.
  const int e1 = g.nent + 1, e2 = g.nent + 2;
  g.nent = e2;
  g.target(e1) = q;
  g.next(e1) = g.head(p);
  g.head(p) = e1;
  g.target(e2) = p;
  g.next(e2) = g.head(q);
  g.head(q) = e2;
}

// False after a failed or released set-up, because the heads are then gone; cgfixvar still applies
// the stored implications in that case.
bool ready() {
  const MipRelState& M = miprelstate();
  return M.numbins > 0 && G.head.allocated() && G.head.extent() >= 2 * M.numbins;
}

// Sets literal w false in the box; returns true when a bound moved.
// Level one moves a bound that is not yet at the literal's false value;
// level two only a bound still on the other half.
bool setfalse(int w, int nb, Arr<double>& lo, Arr<double>& up, double tol, bool& crossed) {
  // Literal nb + b is false at value 1, hence the raised lower bound. An upper bound of 0.3 stays
  // put with tol 0.5 but drops to 0 with tol 1.0. crossed is never cleared here, so one flag can
  // collect over many calls.
  const int j = litvar(w);
  if (w > nb) {
    if (lo(j) < tol) {
      lo(j) = 1.0;
      if (up(j) < 1.0 - 1e-9) crossed = true;
      return true;
    }
  } else if (up(j) > 1.0 - tol) {
    up(j) = 0.0;
    if (lo(j) > 1e-9) crossed = true;
    return true;
  }
  return false;
}

// Calls f(w) for every literal w != lit in conflict with lit: the
// set-packing rows first, then the stored edges newest first.
template <class F>
void eachconflict(int lit, F f) {
  // A literal that shares several rows with lit, or a row and an edge, is passed more than once,
  // so f must tolerate repeats.
  const MipRelState& M = miprelstate();
  if (M.numgub > 0 && U.litstart.allocated())
    for (int k = U.litstart(lit); k < U.litstart(lit + 1); ++k) {
      const int g = U.litrows(k);
      for (int e = U.rowstart(g); e < U.rowstart(g + 1); ++e)
        if (U.rowlits(e) != lit) f(U.rowlits(e));
    }
  if (G.nent > 0)
    for (int e = G.head(lit); e != 0; e = G.next(e))
      if (G.target(e) != lit) f(G.target(e));
}

void fixlit(int lit, Arr<double>& lo, Arr<double>& up, bool deep, int& changed, bool& crossed) {
  const int nb = miprelstate().numbins;
  changed = 0;
  int count = 0;
  // Level one. The complement is listed even when no bound moved, since it is true either way and
  // its own conflicts still matter. Entries are distinct, so 2nb places are enough.
  eachconflict(lit, [&](int w) {
    if (setfalse(w, nb, lo, up, 1.0, crossed)) changed = 1;
    const int c = complement(w, nb);
    for (int k = 1; k <= count; ++k)
      if (G.work(k) == c) return;
    if (count < G.work.extent()) G.work(++count) = c;
  });
  if (!deep) return;
  for (int k = 1; k <= count; ++k) {
    const int L = G.work(k);
    // Level two. With nb = 3, lit = 1 and edges {1, 5} and {2, 3}, literal 5 false makes 2 true, 2
    // makes 3 false, and edge {1, 3} is stored. Adding edges does not disturb the walk, as the
    // links it follows stay unchanged.
    eachconflict(L, [&](int w) {
      if (setfalse(w, nb, lo, up, 0.5, crossed)) {
        changed = 1;
        addedge(G, lit, w);
      }
    });
  }
}

}  // namespace

GubRowIndex& gubrows() { return U; }
ConflictGraph& conflictgraph() { return G; }
LitGraph& cliquegraph() { return Q; }

void gubrowsinit(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int m) {
  MipRelState& M = miprelstate();
  if (M.numgub == 0) return;
  const int nb = M.numbins, nl = 2 * nb;
  if (ensureint(U.litstart, nl + 1) != 0 || ensureint(U.litrows, M.numgubelem) != 0 ||
      ensureint(U.rowstart, M.numgub + 1) != 0 || ensureint(U.rowlits, M.numgubelem) != 0) {
    nomemory();
    gubrowsfree();
    // With numgub at 0 the later row lookups skip the index, so a refused allocation loses these
    // conflicts but nothing reads released arrays.
    M.numgub = 0;
    return;
  }
  U.litstart.fill(0);
  // g numbers just the marked rows, not the matrix rows. The entries visited must add up to
  // numgubelem, which sizes the arrays and closes the last list.
  auto each = [&](auto f) {
    int g = 0;
    for (int i = 1; i <= m - 1; ++i) {
      if (M.gubmark(i) == 0) continue;
      ++g;
      const char cls = static_cast<char>(M.rowclass(i));
      for (int k = start(i); k < start(i + 1); ++k) f(g, gublit(cls, val(k), M.binindex(col(k)), nb));
    }
  };
  each([&](int, int l) { ++U.litstart(l); });
  // counts to starts, fill, shift back
  U.litstart(nl + 1) = M.numgubelem + 1;
  // Counts 2, 0, 1, 0 become starts 1, 3, 3, 4 with end 4. The fill moves each start to its list's
  // end, giving 3, 3, 4, 4, which are the starts of the following lists; shifting them up one
  // place restores the order.
  for (int l = nl; l >= 1; --l) U.litstart(l) = U.litstart(l + 1) - U.litstart(l);
  each([&](int g, int l) { U.litrows(U.litstart(l)++) = g; });
  for (int l = nl; l >= 1; --l) U.litstart(l + 1) = U.litstart(l);
  U.litstart(1) = 1;
  // transpose into the row direction (literals ascending within a row)
  U.rowstart.fill(0);
  for (int l = 1; l <= nl; ++l)
    for (int k = U.litstart(l); k < U.litstart(l + 1); ++k) ++U.rowstart(U.litrows(k));
  U.rowstart(M.numgub + 1) = M.numgubelem + 1;
  for (int g = M.numgub; g >= 1; --g) U.rowstart(g) = U.rowstart(g + 1) - U.rowstart(g);
  for (int l = 1; l <= nl; ++l)
    for (int k = U.litstart(l); k < U.litstart(l + 1); ++k) U.rowlits(U.rowstart(U.litrows(k))++) = l;
  for (int g = M.numgub; g >= 1; --g) U.rowstart(g + 1) = U.rowstart(g);
  U.rowstart(1) = 1;
}

bool gubshare(int p, int q) {
  const MipRelState& M = miprelstate();
  if (M.numgub == 0 || !U.litstart.allocated()) return false;
  const int nl = 2 * M.numbins;
  if (p < 1 || q < 1 || p > nl || q > nl) return false;
  if (U.litstart(p) == U.litstart(p + 1) || U.litstart(q) == U.litstart(q + 1)) return false;
  for (int k = U.litstart(p); k < U.litstart(p + 1); ++k) {
    const int g = U.litrows(k);
    for (int e = U.rowstart(g); e < U.rowstart(g + 1); ++e)
      if (U.rowlits(e) == q) return true;
  }
  return false;
}

void gubrowsfree() {
  U.rowstart.release();
  U.rowlits.release();
  U.litstart.release();
  U.litrows.release();
}

void cginit() {
  const int nl = 2 * miprelstate().numbins;
  if (ensureint(G.head, nl) != 0 || ensureint(G.headsave, nl) != 0 || ensureint(G.work, nl) != 0 ||
      ensureint(G.target, 1000) != 0 || ensureint(G.next, 1000) != 0) {
    nomemory();
    cgfree();
    return;
  }
  G.maxent = G.target.extent();
  G.head.fill(0);
  G.headsave.fill(0);
  G.target.fill(0);
  G.next.fill(0);
  // A re-set-up starts from an empty graph.
  G.nent = 0;
  G.nentsave = 0;
}

void cgfree() {
  G.head.release();
  G.headsave.release();
  G.target.release();
  G.next.release();
  G.work.release();
  G.maxent = 0;
  G.nent = 0;
  G.nentsave = 0;
}

void cgaddedge(int p, int q) {
  if (!ready()) return;
  addedge(G, p, q);
}

bool cgisedge(int p, int q) {
  if (!ready() || G.nent == 0) return false;
  for (int e = G.head(p); e != 0; e = G.next(e))
    if (G.target(e) == q) return true;
  return false;
}

void cgsave() {
  if (!ready() || G.nent < 1) return;
  G.headsave.vec() = G.head.vec();
  G.nentsave = G.nent;
}

void cgrestore() {
  if (!ready() || G.nentsave >= G.nent) return;
  // Targets and links need no copy: entries past the restored count are no longer reached from the
  // heads, and new edges overwrite them.
  G.head.vec() = G.headsave.vec();
  G.nent = G.nentsave;
}

void cgfixlit(int lit, Arr<double>& lo, Arr<double>& up, bool deep, int& changed) {
  changed = 0;
  if (!ready()) return;
  bool crossed = false;
  fixlit(lit, lo, up, deep, changed, crossed);
}

void cgfixvar(int j, int v, bool deep, Arr<double>& lo, Arr<double>& up, int& changed) {
  changed = 0;
  const MipRelState& M = miprelstate();
  if (M.numbins == 0 || !M.binindex.allocated() || j < 1 || j > M.binindex.ub()) return;
  const int b = M.binindex(j);
  if (b < 1) return;
  int c1 = 0;
  bool crossed = false;
  // Both steps work on the same box and share crossed, so a bound moved by an implication and then
  // contradicted by a conflict still ends in -1.
  implfixv(j, v != 0, lo, up, c1, crossed);
  int c2 = 0;
  if (ready()) fixlit(v != 0 ? b : M.numbins + b, lo, up, deep, c2, crossed);
  changed = (c1 != 0 || c2 != 0) ? 1 : 0;
  // A bound moved across the other bound of its variable: the box is empty.
  if (crossed) changed = -1;
}

void cgfixbool(int j, bool v, bool deep, Arr<double>& lo, Arr<double>& up, int& changed) {
  cgfixvar(j, v ? 1 : 0, deep, lo, up, changed);
}

void cgprobefix(int p, int, Arr<double>& lo0, Arr<double>& up0, Arr<double>& lo1,
                Arr<double>& up1) {
  const MipRelState& M = miprelstate();
  if (!ready() || (M.numgub == 0 && G.nent == 0)) return;
  const int b = M.binindex(p);
  if (b < 1) return;
  bool crossed = false;
  int changed = 0;
  // Both calls are deep, so they may also add edges to G, and the second already sees those of the
  // first. An emptied box is not reported to the caller.
  fixlit(b, lo1, up1, true, changed, crossed);
  fixlit(M.numbins + b, lo0, up0, true, changed, crossed);
}

void cgaddprobe(int p, int n, const Arr<double>& lo, const Arr<double>& up,
                const Arr<double>& lo0, const Arr<double>& up0, const Arr<double>& lo1,
                const Arr<double>& up1) {
  const MipRelState& M = miprelstate();
  if (!ready()) return;
  const int bp = M.binindex(p), nb = M.numbins;
  if (bp < 1) return;
  const Arr<int>& fixed = probdata().rootfixedvars;
  for (int i = 1; i <= n; ++i) {
    if (i == p || M.binindex(i) < 1) continue;
    if (fixed.allocated() && i <= fixed.ub() && fixed(i) != 0) continue;
    const int bi = M.binindex(i);
    // A binary ranges over [0, 1] whatever its recorded bounds (an
    // introduced binary may still have infinite ones): only a move inside
    // that range forces a value.
    const double l = std::max(lo(i), 0.0), u = std::min(up(i), 1.0);
    if (M.implmark1(i) == 0) {
      // A forced value becomes a pair that cannot both be true. With nb = 10, bp = 2, bi = 5 and a
      // node box of [0, 1], up1(i) = 0 gives {5, 2} and lo1(i) = 1 gives {15, 2}; for p at 0 the
      // partner is 12.
      if (up1(i) < u - 0.01) addedge(G, bi, bp);
      if (lo1(i) > l + 0.01) addedge(G, nb + bi, bp);
    }
    if (M.implmark0(i) == 0) {
      if (up0(i) < u - 0.01) addedge(G, bi, nb + bp);
      if (lo0(i) > l + 0.01) addedge(G, nb + bi, nb + bp);
    }
  }
}

int clqgraphinit(int c) {
  const int nl = 2 * miprelstate().numbins;
  // c is just the starting size, as addedge doubles it on demand. After a failure maxent is 0,
  // which makes clqaddedge drop its edges.
  if (ensureint(Q.head, nl) != 0 || ensureint(Q.target, c) != 0 || ensureint(Q.next, c) != 0) {
    nomemory();
    clqgraphfree();
    return -1;
  }
  Q.maxent = Q.target.extent();
  Q.nent = 0;
  Q.head.fill(0);
  Q.target.fill(0);
  Q.next.fill(0);
  return 0;
}

void clqaddedge(int p, int q) {
  if (Q.maxent < 1) return;
  addedge(Q, p, q);
}

void clqgraphfree() {
  Q.head.release();
  Q.target.release();
  Q.next.release();
  Q.nent = Q.maxent = 0;
}

}  // namespace tov
