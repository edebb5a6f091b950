// One cut round of the convex relaxation at a node: for every term group,
// at most one row that bounds the group's relation on the node's box and
// cuts the LP point off, appended to the round's buffer.
#pragma once

#include "foundation/array.h"
#include "relax/convex/cutbuffer.h"

namespace tov {

// xl, xu: the node's box; x: the LP point; infinity: the option word. Rows
// are appended after what buf holds; the rows of cone rows, product squares
// and triplets follow the groups' rows. round: the node's round number (1
// first; 0 when unknown, which looks at every triplet in every round).
// anchor: a good point of the model (the incumbent) or null; in a node's
// first round (round <= 1) the quadratic forms add their tangent rows there
// too, rows the later rounds of the node keep.
void cvxcuts(CutRowBuffer& buf, const Arr<double>& xl, const Arr<double>& xu,
             const Arr<double>& x, double infinity, int round = 0,
             const Arr<double>* anchor = nullptr);

}  // namespace tov
