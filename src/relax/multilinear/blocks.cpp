// Blocks of a product set (biconnected components of the graph joining the
// variables of each product) and their classification into groups, dropped
// blocks and sub-problems.
#include <algorithm>
#include <new>

#include "foundation/growable.h"
#include "relax/multilinear/grouping.h"

namespace tov {

namespace {

// Splits a product set into biconnected blocks and makes each block a group, a stacked sub-problem
// or nothing. multsplit calls multblocks, which takes one connected component at a time: component
// gathers its variables and marks its products -1, then componentblocks runs a depth-first search
// whose closeblock calls number those products. They all share the work arrays in bw, so two
// splits cannot overlap. The variables of the blocks lie end to end in bvars, in block order, and
// blocksize gives the lengths needed to walk them.
struct BlockWork {
  Arr<int> vmark, bmark, complist;
  Arr<int> adj;  // nvc x nvc, row-major from 1
  Arr<int> disc, low, dfstack, parent, next, estack;
  Arr<int> bvars;
  int bvlen = 0;
  Arr<int> blocksize, blockof, count;  // of multsplit
};
BlockWork bw;
// Outlives a multsplit call: the grouping passes read and pop what earlier splits pushed.
SubproblemStack stack_;

bool contains(const Arr<int>& start, const Arr<int>& entries, int j, int v) {
  for (int q = start(j); q < start(j + 1); ++q)
    if (entries(q) == v) return true;
  return false;
}

int position(const Arr<int>& list, int len, int v) {
  for (int i = 1; i <= len; ++i)
    if (list(i) == v) return i;
  return 0;
}

bool appendbvar(int v) {
  if (bw.bvlen + 1 > bw.bvars.extent() &&
      resizeint(bw.bvars, std::max(2 * bw.bvars.extent(), 2)) != 0)
    return false;
  bw.bvars(++bw.bvlen) = v;
  return true;
}

// Component of the seed product: its vertices in complist(1..len), its
// products marked -1. Returns the vertex count.
int component(int seed, int c, int T, const Arr<int>& start, const Arr<int>& entries,
              Arr<int>& blockof) {
  int len = 0;
  auto take = [&](int j) {
    for (int q = start(j); q < start(j + 1); ++q) {
      const int v = entries(q);
      // vmark is cleared once per multblocks call, not per component; components share no
      // variable, so old marks cannot hide a new one.
      if (bw.vmark(v) != 0) continue;
      bw.vmark(v) = 1;
      bw.complist(++len) = v;
    }
  };
  blockof(seed) = c;
  take(seed);
  // complist doubles as the queue: take appends to it while i advances, until no product brings a
  // new variable.
  for (int i = 1; i <= len; ++i) {
    // Product 1 is the first seed, so its blockof is already set and the scan can start at 2.
    for (int j = 2; j <= T; ++j) {
      if (blockof(j) != 0 || !contains(start, entries, j, bw.complist(i))) continue;
      blockof(j) = c;
      take(j);
    }
  }
  // The caller passes nblocks + 1 as c, a number no closed block holds yet, so only this
  // component's products change.
  for (int j = 1; j <= T; ++j)
    if (blockof(j) == c) blockof(j) = -1;
  return len;
}

// Closes the block whose last tree edge is (pv, v): pops its edges, marks
// its vertices and numbers its products.
bool closeblock(int pv, int v, int& etop, int nvarsall, int nvc, int T, const Arr<int>& start,
                const Arr<int>& entries, Arr<int>& blocksize, Arr<int>& blockof, int& nblocks) {
  for (int i = 1; i <= nvarsall; ++i) bw.bmark(i) = 0;
  int size = 0;
  auto mark = [&](int a) {
    const int x = bw.complist(a);
    // A variable ends several edges but counts once: a triangle pops three edges, six ends, and
    // gives size 3.
    if (bw.bmark(x) == 0) ++size;
    bw.bmark(x) = 1;
  };
  while (etop > 0) {
    const int a = bw.estack(2 * etop - 1), b = bw.estack(2 * etop);
    --etop;
    mark(a);
    mark(b);
    // The edge (pv, v) was pushed before any edge found below v, and deeper blocks have already
    // popped theirs, so stopping here takes exactly this block's edges.
    if ((a == pv && b == v) || (a == v && b == pv)) break;
  }
  ++nblocks;
  for (int j = 1; j <= T; ++j) {
    if (blockof(j) != -1) continue;
    bool all = true;
    // The variables of a product are pairwise adjacent and so share a block. Two blocks have at
    // most one variable in common, so a product of two or more distinct variables fits only one.
    for (int q = start(j); q < start(j + 1) && all; ++q) all = bw.bmark(entries(q)) != 0;
    if (all) blockof(j) = nblocks;
  }
  // The product behind any edge of the block is numbered with it, so nblocks cannot pass T, the
  // room multsplit gives blocksize.
  blocksize(nblocks) = size;
  // A variable where blocks meet is appended once for each of them, so every block has a complete
  // slice of bvars.
  for (int i = 1; i <= nvc; ++i)
    if (bw.bmark(bw.complist(i)) != 0 && !appendbvar(bw.complist(i))) return false;
  return true;
}

// Depth-first search for the blocks of the current component.
bool componentblocks(int nvc, int nvarsall, int T, const Arr<int>& start,
                     const Arr<int>& entries, Arr<int>& blocksize, Arr<int>& blockof,
                     int& nblocks) {
  // Adjacency of the component's positions.
  if (ensureint(bw.adj, std::max(nvc * nvc, 1)) != 0) return false;
  for (int i = 1; i <= nvc * nvc; ++i) bw.adj(i) = 0;
  auto adj = [&](int a, int b) -> int& { return bw.adj((a - 1) * nvc + b); };
  int E = 0;
  for (int j = 1; j <= T; ++j) {
    if (blockof(j) != -1) continue;
    for (int p = start(j); p < start(j + 1); ++p)
      for (int q = p + 1; q < start(j + 1); ++q) {
        const int a = position(bw.complist, nvc, entries(p));
        const int b = position(bw.complist, nvc, entries(q));
        // Products may share a pair; E must count distinct edges because it sizes estack.
        if (adj(a, b) == 1) continue;
        ++E;
        adj(a, b) = adj(b, a) = 1;
      }
  }
  if (ensureint(bw.disc, nvc) != 0 || ensureint(bw.low, nvc) != 0 ||
      ensureint(bw.dfstack, nvc) != 0 || ensureint(bw.parent, nvc) != 0 ||
      ensureint(bw.next, nvc) != 0 || ensureint(bw.estack, std::max(2 * E, 1)) != 0)
    return false;
  for (int i = 1; i <= nvc; ++i) {
    bw.disc(i) = bw.low(i) = bw.dfstack(i) = bw.parent(i) = 0;
    bw.next(i) = 1;
  }
  int top = 1, etop = 0, counter = 2;
  bw.dfstack(1) = 1;
  bw.disc(1) = bw.low(1) = 1;
  while (top > 0) {
    const int v = bw.dfstack(top), pv = bw.parent(v);
    int w = 0;
    for (int q = bw.next(v); q <= nvc; ++q)
      if (adj(q, v) == 1) {
        w = q;
        break;
      }
    if (w != 0) {
      bw.next(v) = w + 1;
      // Without this the edge to the parent would be stacked a second time from v and could
      // overrun estack.
      if (w == pv) continue;
      // True for an unvisited w (disc 0) and for an ancestor, false for a descendant, which has
      // already stacked the edge from its side. Each edge is thus stacked once.
      if (bw.disc(w) < bw.disc(v)) {
        ++etop;
        bw.estack(2 * etop - 1) = v;
        bw.estack(2 * etop) = w;
      }
      if (bw.disc(w) != 0) {
        bw.low(v) = std::min(bw.low(v), bw.disc(w));
      } else {
        bw.disc(w) = bw.low(w) = counter++;
        bw.parent(w) = v;
        bw.dfstack(++top) = w;
      }
      continue;
    }
    --top;
    if (pv == 0) continue;
    bw.low(pv) = std::min(bw.low(pv), bw.low(v));
    // Nothing below v reaches above pv, so the edges stacked since (pv, v) form a block. On a
    // chain 1-2-3 searched from 1, low(3) = 3 >= disc(2) = 2 closes {2, 3}, then low(2) = 2 >=
    // disc(1) = 1 closes {1, 2}.
    if (bw.low(v) >= bw.disc(pv) &&
        !closeblock(pv, v, etop, nvarsall, nvc, T, start, entries, blocksize, blockof, nblocks))
      return false;
  }
  return true;
}

// Pushes a block as a sub-problem: its variables and row products.
bool pushsubproblem(const Arr<int>& vars, int first, int s, const Arr<int>& prods, int np) {
  SubproblemStack& S = stack_;
  auto room = [](Arr<int>& a, int need) {
    if (need <= a.extent()) return true;
    int cap = std::max(a.extent(), 1);
    while (cap < need) cap *= 2;
    return resizeint(a, cap) == 0;
  };
  // Room is made in all four arrays before any counter moves, so a failed allocation leaves the
  // stack's contents as they were.
  if (!room(S.nv, S.depth + 1) || !room(S.np, S.depth + 1) || !room(S.vars, S.vtop + s) ||
      !room(S.prods, S.ptop + np))
    return false;
  ++S.depth;
  S.nv(S.depth) = s;
  S.np(S.depth) = np;
  for (int i = 0; i < s; ++i) S.vars(++S.vtop) = vars(first + i);
  for (int i = 1; i <= np; ++i) S.prods(++S.ptop) = prods(i);
  return true;
}

}  // namespace

const Arr<int>& blockvars() { return bw.bvars; }
SubproblemStack& subproblemstack() { return stack_; }

int grouplistsreset(GroupLists& g, int nprod) {
  if (g.grpcap < 100) {
    g.grpcap = 100;
    if (ensureint(g.grpprods, g.grpcap) != 0 || ensureint(g.grpstart, g.grpcap + 1) != 0) return 1;
  }
  if (ensureint(g.prodcover, std::max(nprod, 1)) != 0) return 1;
  for (int p = 1; p <= nprod; ++p) g.prodcover(p) = 0;
  // Group k is grpprods(grpstart(k) .. grpstart(k + 1) - 1), so the first start must be 1 before
  // any group closes.
  g.grpstart(1) = 1;
  g.groups = g.listlen = g.covered = 0;
  g.prodtotal = nprod;
  return 0;
}

bool grouplistsappend(GroupLists& g, int p) {
  if (g.listlen + 1 > g.grpcap) {
    const int cap = 2 * g.grpcap;
    if (resizeint(g.grpprods, cap) != 0 || resizeint(g.grpstart, cap + 1) != 0) return false;
    g.grpcap = cap;
  }
  g.grpprods(++g.listlen) = p;
  // covered counts distinct products: placing one in a second group raises its prodcover to 2 but
  // leaves covered alone.
  if (g.prodcover(p)++ == 0) ++g.covered;
  return true;
}

void grouplistsclose(GroupLists& g) {
  ++g.groups;
  if (g.groups + 1 > g.grpstart.extent()) resizeint(g.grpstart, g.groups + 1);
  g.grpstart(g.groups + 1) = g.listlen + 1;
}

void multblocks(int nvarsall, int T, const Arr<int>& start, const Arr<int>& entries,
                Arr<int>& blocksize, Arr<int>& blockof, int& nblocks, int& status) {
  // Stays 0 on every early return, whether the set is empty or an allocation failed.
  status = 0;
  nblocks = 0;
  if (T < 1) return;
  if (ensureint(bw.vmark, nvarsall) != 0 || ensureint(bw.bmark, nvarsall) != 0 ||
      ensureint(bw.complist, nvarsall) != 0 || ensureint(bw.bvars, 2 * T) != 0)
    return;
  bw.bvlen = 0;
  for (int j = 1; j <= T; ++j) blockof(j) = 0;
  for (int i = 1; i <= nvarsall; ++i) bw.vmark(i) = 0;
  int seed = 1;
  while (seed != 0) {
    const int nvc = component(seed, nblocks + 1, T, start, entries, blockof);
    if (!componentblocks(nvc, nvarsall, T, start, entries, blocksize, blockof, nblocks)) return;
    seed = 0;
    for (int j = 2; j <= T && seed == 0; ++j)
      if (blockof(j) == 0) seed = j;
  }
  status = 1;
}

int multsplit(int nvarsall, int T, const Arr<int>& start, const Arr<int>& entries,
              const Arr<int>& subprods, GroupLists& g, int dropsmall, int limit) {
  if (T < 1) return 0;
  if (ensureint(bw.blocksize, T) != 0 || ensureint(bw.blockof, T) != 0 ||
      ensureint(bw.count, T) != 0)
    return 1;
  for (int j = 1; j <= T; ++j) bw.blocksize(j) = bw.blockof(j) = 0;
  int nblocks = 0, status = 0;
  multblocks(nvarsall, T, start, entries, bw.blocksize, bw.blockof, nblocks, status);
  if (status == 0) return 0;
  // Density: -1 for a block of 3 to 10 variables with more products than
  // variables, or as many with one of three or more variables.
  for (int b = 1; b <= nblocks; ++b) {
    bw.count(b) = 0;
    const int s = bw.blocksize(b);
    if (s < 3 || s > 10) continue;
    bool wide = false;
    for (int j = 1; j <= T; ++j) {
      if (bw.blockof(j) != b) continue;
      if (start(j + 1) - start(j) > 2) wide = true;
      // Counting stops at product s + 1, since beyond s the exact number no longer matters.
      if (++bw.count(b) > s) {
        bw.count(b) = -1;
        break;
      }
    }
    if (bw.count(b) == s && wide) bw.count(b) = -1;
  }
  Arr<int> pushprods(std::max(T, 1));
  int offset = 0;
  for (int b = 1; b <= nblocks; ++b) {
    const int s = bw.blocksize(b);
    if (s < 3) {
      // No group will cover these products, so they leave the total that coverage is measured
      // against.
      if (dropsmall == 1)
        for (int j = 1; j <= T; ++j)
          if (bw.blockof(j) == b) --g.prodtotal;
    } else if (s > limit && bw.count(b) != 1 && bw.count(b) != s) {
      // With limit 4 and 5 variables, 6 products (count -1) or 4 products come here, while a
      // single product or 5 products of two variables each become a group at once. Above 10
      // variables count stays 0, so passing the limit is enough.
      int np = 0;
      for (int j = 1; j <= T; ++j)
        if (bw.blockof(j) == b) pushprods(++np) = subprods(j);
      if (!pushsubproblem(bw.bvars, offset + 1, s, pushprods, np)) return 1;
    } else {
      for (int j = 1; j <= T; ++j)
        if (bw.blockof(j) == b && !grouplistsappend(g, subprods(j))) return 1;
      grouplistsclose(g);
    }
    // Advances for dropped blocks too, as bvars holds their variables as well.
    offset += s;
  }
  return 0;
}

void blocksfree() {
  bw = BlockWork();
  stack_ = SubproblemStack();
}

}  // namespace tov
