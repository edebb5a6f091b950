// The IIS finder: an irreducible infeasible set of row and variable bounds
// of a model for which the search found no feasible point.
#pragma once

#include "foundation/array.h"

namespace tov {

// Arguments: those of the node loop (search/tovmain.h) without the incumbent
// value; tovstatus (1 or 9 on entry) receives the status of the finder's run
// (1, or the limit or failure that stopped it, 7 when memory ran short),
// rootinf the index of a variable with crossed bounds. The finder reports
// the set it found and puts the search state, the options it changed and
// every row and variable bound back as they were on entry.
void toviis(Arr<double>& xlo, Arr<double>& xup, int& n, int& m, int& leftopenspace,
            int& rightopenspace, int& boundsspace, int& maxsub, int& nb, int& ni, int& nc,
            Arr<double>& xbest, Arr<double>& marginals, Arr<double>& rowprices, int& tovstatus,
            int& rootinf, Arr<int>& leftopen, Arr<int>& rightopen, Arr2<double>& poolpoints,
            Arr<double>& poolheap, Arr<int>& poolpos, Arr<int>& storebin, Arr<int>& storeint,
            Arr<int>& storecont);

}  // namespace tov
