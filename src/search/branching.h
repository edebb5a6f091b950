// The branching choice: which variable a node is split on and where.
// user5select measures how far the node's relaxation point violates every
// nonlinear term and integrality (the per-variable array probdata().viola),
// screens and weights these violations, picks the branching variable by one
// of two strategies (or by pseudo-costs, pseudocost.h), picks the branching
// point by one of three rules with corrections near bounds and for huge
// boxes, and for a variable of a complementarity product the complementary
// variable.
//
// Data read: dims (n, norig, numint); options numbranch, convexratio,
// writebranch, minint, fraint, pscdo; the problem data's term codes, term
// arrays, linear rows with the defining rows of the auxiliaries (defrow,
// defcoef), branchit, bpref, the complementarity index and branchweight (the
// per-variable weights the relaxation rounds compute; every entry is at
// least 1 once they ran); and the node data below.
//
// Arrays are 1-based with n entries.
#pragma once

#include "foundation/array.h"

namespace tov {

// Node data the branching choice reads, written by their owners.
struct BranchingNodeData {
  // Box tolerance of the node: min(1e-8, boxtol) up to depth 10, boxtol
  // below (set by the node loop at every node).
  double boxtolnode = 1e-8;
  // Logical (true -1): the relaxation rounds replaced the node's relaxation
  // point by the point of a local solve. Cleared by the node loop at the
  // start of each pass and by the solve at its start.
  int localpointflag = 0;
  // Logical per variable (n): node storage keeps the variable's bounds.
  // While unallocated, variables 1..numstore count as kept.
  Arr<int> storeflag;
};
BranchingNodeData& branchnode();

// The branching choice at a node. strategy 1 or 2 (another value runs
// strategy 2); point rule 1 (the point), 2 (the midpoint for continuous
// variables), 3 (a convex combination of both; also any other value).
// mode > 0 asks only for the most violated variable (brvar; brpt and
// brvarcomp stay 0). At even levels only original variables are candidates.
// Outputs: brvar (0 none), brpt, brvarcomp (0 none) and probdata().viola.
void user5select(const Arr<double>& ylo, const Arr<double>& yup, const Arr<double>& ylevel,
                 int strategy, int pointrule, double& brpt, int& brvar, int& brvarcomp, int mode,
                 int level);

// The branching point of variable b at the point y within [lo, up] by the
// point rule, with the corrections at bounds and for huge boxes; discrete
// says that b is one of 1..numint. Always strictly inside (lo, up) when
// lo < up.
double branchpoint(int pointrule, bool discrete, double lo, double up, double y,
                   double convexratio);

// For every continuous original variable (numint < i <= norig) sets both
// bounds to the midpoint of its range.
void tovcontractpoint(Arr<double>& ylo, Arr<double>& yup, int n, int norig);

// r(i) := upper(i) - lower(i) for i = 1..k.
void rangevector(const Arr<double>& lower, const Arr<double>& upper, Arr<double>& r, int k);

}  // namespace tov
