// Clique cuts over the conflict graph at its root checkpoint and the
// set-packing rows.
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

// Storage of the clique separation; false (with the message) when refused.
bool clqinit();
void clqfree();
// Appends up to 10 violated, lifted clique cuts at x; lin holds the linear
// rows (for the set-packing rows' entries).
void cliquecuts(const Arr<double>& x, const LinearRows& lin);
// Zeroes the store's counts (reset).
void clqreset();

}  // namespace tov
