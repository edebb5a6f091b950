// The multilinear cut round of a node: for each group whose product
// variables disagree with its expression at the LP point, the facet of the
// convex or concave envelope over the node's box as one row.
#pragma once

#include "foundation/array.h"
#include "local/baserel.h"

namespace tov {

// Appends at most one row per group to set (through the shared checked
// append) for the box xlo/xup and the LP point x; round is the round number
// of the node (rounds after the first run only while the previous call
// found significant rows for at least 5 % of the groups).
void multcuts(RoundRowSet& set, const Arr<double>& xlo, const Arr<double>& xup,
              const Arr<double>& x, double infinity, int round);

// The form the round driver calls.
void multcutsround(RoundRowSet& set, const RoundCutContext& at);

}  // namespace tov
