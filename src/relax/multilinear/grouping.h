// Grouping of one linear row's products into groups of few variables:
// blocks of a product set, their classification, the graph partition of
// large sub-problems with METIS, and the driver over a stack of
// sub-problems. Product sets are 1-based: product j has the vertices
// entries(start(j) .. start(j+1)-1), each once, at least two.
#pragma once

#include <climits>
#include <cmath>

#include "foundation/array.h"

namespace tov {

// The groups of one row as lists of its product numbers (group g holds
// grpprods(grpstart(g) .. grpstart(g+1)-1)) with the running counts the
// grouping routines share.
struct GroupLists {
  Arr<int> grpstart, grpprods;
  int grpcap = 0;
  int groups = 0;     // groups formed
  int listlen = 0;    // used length of grpprods
  int covered = 0;    // row products in at least one group
  int prodtotal = 0;  // products the coverage test counts
  Arr<int> prodcover; // per row product: groups holding it
  // Work budget of the grouping, shared by the rows of one set-up, in steps
  // of the scans over a sub-problem's product entries and of the graphs
  // handed to METIS. A step that would exceed it is not taken, and the
  // grouping ends with the groups it has; so does reaching cpulimit (CPU
  // seconds of the process), which sets stopped.
  long long workleft = LLONG_MAX;
  double cpulimit = HUGE_VAL;
  bool stopped = false;
};

// True, with g.stopped set, once the CPU clock has reached g.cpulimit (an
// interrupt that came meanwhile is reported first).
bool groupingtimeup(GroupLists& g);

// Makes sure the lists have room for 100 products (kept when larger) and
// empties them for a row of nprod products. 0, or 1 when memory is refused.
int grouplistsreset(GroupLists& g, int nprod);

// Appends product p to the group being formed (list length + 1, doubling
// the capacity with the contents kept). False when memory is refused.
bool grouplistsappend(GroupLists& g, int p);

// Closes the group being formed: groups + 1, its end recorded.
void grouplistsclose(GroupLists& g);

// Biconnected blocks of a product set over vertices 1..nvarsall: blockof(j)
// the block of product j, blocksize(b) its vertex count, and blockvars()
// the vertex lists of the blocks in block order. status 1 on success, 0 on
// failure or T < 1.
void multblocks(int nvarsall, int T, const Arr<int>& start, const Arr<int>& entries,
                Arr<int>& blocksize, Arr<int>& blockof, int& nblocks, int& status);
const Arr<int>& blockvars();

// The sub-problems waiting to be cut further.
struct SubproblemStack {
  Arr<int> nv, np;        // per entry its variable and product counts
  Arr<int> vars, prods;   // concatenated
  int depth = 0, vtop = 0, ptop = 0;
};
SubproblemStack& subproblemstack();

// Classifies the blocks of a sub-problem whose product j is row product
// subprods(j): small blocks are dropped (with dropsmall, their products
// leave the product total), blocks within the limit (or a single product,
// or a cycle of two-variable products of 3 to 10 variables) become groups,
// the others are pushed onto the stack. 0 success, 1 memory refused.
int multsplit(int nvarsall, int T, const Arr<int>& start, const Arr<int>& entries,
              const Arr<int>& subprods, GroupLists& g, int dropsmall, int limit);

// Partition of a sub-problem (local variables 1..n, local products 1..m
// with subprodstart/subprodvars and row numbers subprods) with METIS; the
// blocks of the chosen parts become groups. mostly is 1 when the
// sub-problem became one group or 85 % of its products were newly covered.
// status 1 success, 0 failure.
void multmetis(int nvarsall, int n, int m, const Arr<int>& subprods,
               const Arr<int>& subprodstart, const Arr<int>& subprodvars, GroupLists& g, int v,
               int& mostly, int& floor, int small, int& status);

// Groups the nprod products of a row (prodstart/prodvars, problem variable
// numbers, total entries in all, nd distinct variables). small is the
// small-groups flag, v the option multmsize. 0 done, 1 memory refused.
int multgroup(int n, int nd, int nprod, int total, const Arr<int>& prodstart,
              const Arr<int>& prodvars, GroupLists& g, int small, int v);

// Releases the work arrays of the grouping.
void groupingfree();

}  // namespace tov
