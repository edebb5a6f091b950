// The set-packing row index (rows that allow at most one of their literals
// to be true), the conflict graph over binary literals with its root
// checkpoint and fixing propagation, and the clique graph of the clique
// separation.
#pragma once

#include "foundation/array.h"

namespace tov {

struct GubRowIndex {
  Arr<int> rowstart, rowlits;  // per set-packing row its literals, ascending
  Arr<int> litstart, litrows;  // per literal its set-packing rows, ascending
};
GubRowIndex& gubrows();

// Builds the index from the rows marked as set-packing rows by the set-up.
void gubrowsinit(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int m);
// True when some set-packing row holds both literals.
bool gubshare(int p, int q);
void gubrowsfree();

// Adjacency lists over literals: newest entry first, two entries per edge,
// entries beyond a remembered count are the edges added since.
struct LitGraph {
  Arr<int> head;    // 2nb: newest entry of each literal, 0 none
  Arr<int> target;  // per entry: the literal at the other end
  Arr<int> next;    // per entry: next older entry of the same list
  int nent = 0, maxent = 0;
};

struct ConflictGraph : LitGraph {
  Arr<int> headsave;  // heads at the checkpoint
  Arr<int> work;      // 2nb: list of the fixing routines
  int nentsave = 0;
};
ConflictGraph& conflictgraph();
LitGraph& cliquegraph();

// Most entries a literal graph holds.
constexpr int kMaxGraphEntries = 500000;

void cginit();
void cgfree();
// Adds the edge {p, q} (dropped silently when the graph cannot grow).
void cgaddedge(int p, int q);
bool cgisedge(int p, int q);
void cgsave();
void cgrestore();

// The literal lit set true in the box (lo, up): every literal in conflict
// with it (through a set-packing row or an edge) is set false; with deep the
// literals made true are followed one level further and the conflicts so
// derived are recorded as edges. changed: 1 when a bound moved, else 0.
void cgfixlit(int lit, Arr<double>& lo, Arr<double>& up, bool deep, int& changed);
// Fixing of binary variable j to v (nonzero = 1) in the box: its stored
// implications for that value, then the propagation of its literal. j's own
// bounds are the caller's. changed: 0 nothing moved, 1 a bound moved, -1 a
// bound moved across the other bound of its variable (the box is empty).
void cgfixvar(int j, int v, bool deep, Arr<double>& lo, Arr<double>& up, int& changed);
void cgfixbool(int j, bool v, bool deep, Arr<double>& lo, Arr<double>& up, int& changed);
// Propagation of both probe boxes of binary p: p at 1 in (lo1, up1), p at 0
// in (lo0, up0).
void cgprobefix(int p, int n, Arr<double>& lo0, Arr<double>& up0, Arr<double>& lo1,
                Arr<double>& up1);
// Records as conflict edges the binaries that probing p forced in either
// outcome box (moves beyond 0.01 from the node box lo/up).
void cgaddprobe(int p, int n, const Arr<double>& lo, const Arr<double>& up,
                const Arr<double>& lo0, const Arr<double>& up0, const Arr<double>& lo1,
                const Arr<double>& up1);

// The clique graph: allocation with c entries, an edge, release.
int clqgraphinit(int c);
void clqaddedge(int p, int q);
void clqgraphfree();

}  // namespace tov
