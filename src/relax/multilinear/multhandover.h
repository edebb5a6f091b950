// Relations between product variables that hold the same product.
#pragma once

#include "foundation/array.h"

namespace tov {

// Appends to the problem data's identified relations one relation
// w(u) = (c(u) / c(v)) * w(v) for every pair of terms u < v of the groups
// (terms of more than two factors, maxdeg > 2) that are the same product
// held by different product variables, c being the constants folded out
// by the expansion; a pair whose divisor c(v) is below 1e-10 in magnitude
// gets no relation. col is the column array of alinplusagg. status 1 when
// done, 0 when memory or the sort failed (no relation appended then).
void multhandover(int groups, int rowgroups, const Arr<int>& col, int& status);

}  // namespace tov
