// The envelope cut round: at most one row per envelope group that cuts off
// the relaxation point of a node's round.
#pragma once

#include "local/baserel.h"

namespace tov {

// Appends to rows, for every envelope group whose relation the point of at
// violates, one row valid over the node's box (at.xlo, at.xup).
void ldenvcuts(RoundRowSet& rows, const RoundCutContext& at);

}  // namespace tov
