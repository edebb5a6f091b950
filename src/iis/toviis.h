// The IIS finder: an irreducible infeasible set of row and variable bounds
// of a model for which the search found no feasible point.
#pragma once

#include "foundation/array.h"

namespace tov {

// TEMPORARY stand-in until the IIS finder exists: it finds no set and changes nothing.
// Arguments: those of the node loop (search/tovmain.h) without the incumbent
// value; tovstatus (in 1 or 9) receives the IIS status, rootinf the index of
// a variable with crossed bounds.
inline void toviis(Arr<double>& xlo, Arr<double>& xup, int& n, int& m, int& leftopenspace,
                   int& rightopenspace, int& boundsspace, int& maxsub, int& nb, int& ni, int& nc,
                   Arr<double>& xbest, Arr<double>& marginals, Arr<double>& rowprices,
                   int& tovstatus, int& rootinf, Arr<int>& leftopen, Arr<int>& rightopen,
                   Arr2<double>& poolpoints, Arr<double>& poolheap, Arr<int>& poolpos,
                   Arr<int>& storebin, Arr<int>& storeint, Arr<int>& storecont) {}

}  // namespace tov
