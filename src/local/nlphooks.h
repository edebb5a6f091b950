// Temporary stand-ins for the local-search side of the model hooks until the
// local search from a point exists: the local search keeps its start point.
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

// Local search from start: leaves the point unchanged.
void nlplocal(const Arr<double>& lo, const Arr<double>& up, const Arr<double>& ylo,
              const Arr<double>& yup, Arr<double>& start, double target, int dorip);

// Logical: the final polish of the best point is running (local solves
// then use IPOPT whenever it is allowed and retry until one is certified).
extern int nlpfinalsolve;

}  // namespace tov
