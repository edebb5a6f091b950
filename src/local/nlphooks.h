// Temporary stand-ins for the local-search side of the model hooks until the
// NLP subsolvers exist: the lower bounding of a node solves the relaxation
// LP of the node's box with the convex relaxation's rows.
#pragma once

#include "foundation/array.h"

namespace tov {

// Lower bounding of the box ylo/yup: the relaxation LP (built first when it
// is not open) with rows valid on this box only: rows made for another box
// leave the LP, the initial outer approximation of the convex relaxation
// (chords, tangents and McCormick rows of the box) is added, the LP is
// solved, and up to cvxrel cut rounds add the convex relaxation's rows
// violated at the LP point and solve again. Sets status (LpStatus), zlb (the
// verified LP bound of the last good solve, infinity when infeasible), zlb2
// and lpbound (the LP value), ylevel and marg (the LP point and reduced
// costs), and offers the LP point as vertex: vertexfeas := user3's verdict
// over the box and vertexval := its value when feasible. varmult/rowmult
// receive the LP's multipliers of the original variables and rows. For a
// model with nonlinear terms the LP multipliers do not certify a point, so
// dualsvalid is cleared.
//
// A probe moves one bound of the node's box for its solve only (`moved`):
// the rows are then made for the node's own box, with that bound where the
// node has it, so the probe's LP is the node's relaxation with one column
// bound moved, and its value and multipliers extend to the node's box.
struct MovedBound {
  int var = 0;           // 0: no bound moved
  int side = 0;          // 1: the lower bound of var moved, -1: the upper one
  double nodebound = 0;  // the node's own value of that bound
};
void nlpuser2(Arr<double>& ylo, Arr<double>& yup, Arr<double>& ylevel, Arr<double>& vertex,
              int& vertexfeas, double& zlb, double& zlb2, double& vertexval,
              Arr<double>& marg, int n, int numint, int norig, Arr<double>& varmult,
              Arr<double>& rowmult, int& status, double& lpbound, double& lastlp,
              const MovedBound& moved = MovedBound());

// Whether a relaxation point may be offered as a candidate solution: it must
// meet the model's rows a hundred times more closely than their feasibility
// tolerance. Without a local solve to polish it, a point that only just meets
// them can beat the true optimum by far more than its violation (a relaxed
// complementarity row x*y = 0, say). Temporary, like the rest of this file:
// it goes once the local solve polishes points.
bool relaxpointclose(const Arr<double>& x);

// Logical: the final polish of the best point is running (local solves
// then use IPOPT whenever it is allowed and retry until one is certified).
extern int nlpfinalsolve;

}  // namespace tov
