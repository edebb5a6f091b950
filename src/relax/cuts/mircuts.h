// Flow cover cuts by mixed-integer rounding. Every mixed row (class Z) is
// taken in its <= forms; each form is written as a flow row, a flow cover is
// chosen in both orientations, and each cover gives up to two cuts, one per
// divisor. A cut violated at the LP point by more than 0.01 is cleaned,
// scaled and appended to the cut pool as a cut that rests on the node's
// bounds.
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

// Least cover excess a cut is derived from: the rounding needs a fraction
// strictly inside (0, 1), that is an excess above 0.
constexpr double kMirMinExcess = 1e-6;

// The rounding function with fraction f: floor(t) + max(frac(t) - f, 0) / (1 - f),
// floor and fraction taken with the tolerance 1e-6.
double mirfunc(double t, double f);

// One pass over the mixed rows of lin at the LP point x over the node box
// (l, u); violated cuts go to the cut pool. Needs the work storage of mirinit.
void mircuts(const LinearRows& lin, const Arr<double>& l, const Arr<double>& u,
             const Arr<double>& x);

// Separates the row held in the work storage (<= form).
void mirrow(const Arr<double>& l, const Arr<double>& u, const Arr<double>& x);

// The cut of the native (mircoef) or mirrored (mircoefrev) cover with the
// divisor mirdelta into mircutval / mircutcol / mirncut / mircutrhs; true
// when it is violated at x by more than 0.01. Changes flowvub (merged
// capacities).
bool mircoef(const Arr<double>& l, const Arr<double>& u, const Arr<double>& x);
bool mircoefrev(const Arr<double>& l, const Arr<double>& u, const Arr<double>& x);

// Cleans the cut under construction and appends it to the pool: an entry
// below 1e-8 in magnitude is dropped with its bound moved into the
// right-hand side (the cut is dropped when that bound is infinite); a cut
// without entries, with a coefficient range above 1e8, or not finite is not
// stored; a largest coefficient above 1e8 is scaled to 1e7. True when stored.
bool mirstore(const Arr<double>& l, const Arr<double>& u);

}  // namespace tov
