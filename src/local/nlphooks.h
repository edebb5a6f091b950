// What remains of the local-search side of the model hooks: the flag of the
// final polish and the closeness test of relaxation points.
#pragma once

#include "foundation/array.h"

namespace tov {

// Whether a relaxation point may be offered as a candidate solution: it must
// meet the model's rows a hundred times more closely than their feasibility
// tolerance. A point that only just meets them can beat the true optimum by
// far more than its violation (a relaxed complementarity row x*y = 0, say).
bool relaxpointclose(const Arr<double>& x);

// Logical: the final polish of the best point is running (local solves
// then use IPOPT whenever it is allowed and retry until one is certified).
extern int nlpfinalsolve;

}  // namespace tov
