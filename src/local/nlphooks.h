// Temporary stand-ins for the local-search side of the model hooks until the
// NLP subsolvers exist: the local search keeps its start point,
// the final local solve does nothing and start points come from a fixed
// pseudo-random sequence.
#pragma once

#include "foundation/array.h"

namespace tov {

// Whether a relaxation point may be offered as a candidate solution: it must
// meet the model's rows a hundred times more closely than their feasibility
// tolerance. Without a local solve to polish it, a point that only just meets
// them can beat the true optimum by far more than its violation (a relaxed
// complementarity row x*y = 0, say). Temporary, like the rest of this file:
// it goes once the local solve polishes points.
bool relaxpointclose(const Arr<double>& x);

// A start point inside lo/up: each coordinate drawn uniformly in a window of
// at most width around the point of the box nearest 0.
void nlpuser4(const Arr<double>& lo, const Arr<double>& up, Arr<double>& x, int n, int numint,
              double width);

// Local search from start: leaves the point unchanged.
void nlplocal(const Arr<double>& lo, const Arr<double>& up, const Arr<double>& ylo,
              const Arr<double>& yup, Arr<double>& start, double target, int dorip);

// Logical: the next local solve is the final polish of the best point.
extern int nlpfinalsolve;

// The final local solve around the best point: none is available, so x,
// the multipliers stay, dualsvalid := false; objective := the value at x (user7),
// certified := 1e51, inform := -1 (no solve).
void tovnlpsfinal(double zbest, int nvars, const Arr<double>& lower, const Arr<double>& upper,
                  Arr<double>& x, Arr<double>& varmult, double& objective, double& certified,
                  int& inform, int evallimit, Arr<double>& rowmult);

}  // namespace tov
