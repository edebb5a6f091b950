// Services of the local search that the node loop uses: the local search of
// the upper-bounding hook and the missing-bound check of the branching step.
#pragma once

#include "foundation/array.h"

namespace tov {

// The local search of user6 from start (replaced by the point it ends with)
// over the bounds lo/up, with the node box ylo/yup as the dive's bounds of
// the variables beyond the NLP's own, mode option dorip, target the value to
// beat and objcut the node's fathoming threshold (range reduction in the
// dive). The start multipliers are the node's reduced costs; varmult (norig)
// and rowmult (morig) receive the multipliers of the last solve. Does nothing
// when the problem data are not those of n variables.
void nodelocalsearch(const Arr<double>& lo, const Arr<double>& up, const Arr<double>& ylo,
                     const Arr<double>& yup, Arr<double>& start, Arr<double>& varmult,
                     Arr<double>& rowmult, double target, double objcut, int n, int nodelevel);

// Final release of a solve: the multipliers kept for the node local search
// go, so that the next solve starts none from this one's values.
void nodelocalrelease();

// Full missing-bound check of the box ylo/yup (bounds set where missing,
// warning written): missboundcount := the check's status (0 nothing missing,
// 1 missing bounds and none set, 2 a bound set), which is also returned.
int nlpchkbndswrapper(Arr<double>& ylo, Arr<double>& yup);

}  // namespace tov
