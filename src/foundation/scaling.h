// Linear row scaling at the hand-over: rescales rows whose coefficients and
// bounds are all tiny (and lowers the LP tolerance to match), derives
// aggregated rows in which linear definitions of auxiliary variables are
// substituted into other rows, records relations between auxiliaries whose
// definitions are proportional, and keeps the linear rows plus the aggregated
// rows (alinplusagg, in the problem data) for later readers.
//
// The matrix is row-major and 1-based: values and column indices of the
// entries, row starts (m + 1), columns increasing within a row. Row m is the
// objective row. Form types: 0..3 model row types, 4 the definition row of a
// linear auxiliary w written as expression - w = constant (w last, coefficient
// -1, equal bounds).
#pragma once

#include "foundation/array.h"

namespace tov {

// Scales tiny rows in place (values and bounds) when the option scalealin is
// on, builds the aggregated rows, the identified relations and alinplusagg.
// varkinds is not read. Allocation failures leave the affected result empty.
void linrowscale(Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int m,
                 const Arr<int>& varkinds, int n, int norig, Arr<double>& lo, Arr<double>& up,
                 const Arr<int>& formtype);

// Builds the aggregated rows of the matrix into the module's work arrays
// (aggrowcount, aggnnz, aggobjmark of the problem data). The fifth argument is
// not read. Called by linrowscale.
void rowmark(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int m,
             const Arr<int>& unused, int n, int norig, const Arr<double>& lo,
             const Arr<double>& up, const Arr<int>& formtype);

// When rows were scaled and alinplusagg exists, copies the values of its
// first m - 1 rows into the first entries of dest (the final linear matrix,
// whose first rows are the same rows in the same order).
void linscalecopy(Arr<double>& dest);

// Releases the work arrays of rowmark (done by linrowscale; also part of the
// release of the problem data).
void freerowmark();

}  // namespace tov
