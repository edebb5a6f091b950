// The node loop of the branch-and-bound search.
//
// TEMPORARY: root-only stand-in until the node loop exists. It bounds the
// root box with the relaxation LP, takes the relaxation point as the
// incumbent when it satisfies every row and integrality, and ends with the
// termination status of a finished search (1) or leaves the status the
// driver set (9, search not finished).
#pragma once

#include "foundation/array.h"

namespace tov {

// One search over the root box xlored/xupred of the problem data. Arguments
// (all by reference): the problem bounds (n each), n, the number of original
// rows, the per-node widths of the node storage (left-open, right-open and
// bound words) and the slots per block, the lengths of the binary,
// general-integer and continuous stored-variable lists, the incumbent value
// and point, the marginals (norig) and row prices (morig) of the best
// solution, the termination status (the caller sets 9), the root
// infeasibility index, the left- and right-open flag arrays, the three
// arrays of the solution pool and the three stored-variable lists.
void tovmain(Arr<double>& xlo, Arr<double>& xup, int& n, int& morig, int& leftopenspace,
             int& rightopenspace, int& boundsspace, int& maxsub, int& nb, int& ni, int& nc,
             double& zbest, Arr<double>& xbest, Arr<double>& marginals, Arr<double>& rowprices,
             int& tovstatus, int& rootinf, Arr<int>& leftopen, Arr<int>& rightopen,
             Arr2<double>& poolpoints, Arr<double>& poolheap, Arr<int>& poolpos,
             Arr<int>& storebin, Arr<int>& storeint, Arr<int>& storecont);

}  // namespace tov
