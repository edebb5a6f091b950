// Points and boxes on all variables: completion of a point of the original
// variables on the introduced ones, the states of the binaries, and the
// point of a box that has shrunk to (almost) a point.
#pragma once

#include "foundation/array.h"

namespace tov {

// Fills the introduced variables norig+1..n of v from their defining terms
// or rows, in increasing order (each uses the values present at that
// moment). No guard: a log of a nonpositive value or a division by zero
// leaves -inf, inf or NaN in the point.
void evalintro(Arr<double>& v);
// The same; n is not used (the form the candidate checks call).
void evalintrostub(Arr<double>& v, int n);

// True when every introduced entry of v is a finite number.
bool introfinite(const Arr<double>& v, int n);

// Binary states (probdata().binstate) of the binaries among 1..numint from
// the box: 0 fixed at 0, 1 fixed at 1, 2 free (tolerance absintfeastol).
void binstates(const Arr<double>& lo, const Arr<double>& up);

// Fixes the free binaries that the box has fixed and propagates each fixing
// (cgfixbool), sweeping until a sweep fixes nothing. status := -1 when a
// propagation emptied the box, else left as it is.
void cgbinfix(Arr<double>& lo, Arr<double>& up, int& status);

// small := -1 when every original variable's range is within tol; point :=
// the box midpoint completed on the introduced variables, and bad := -1
// when an introduced value is NaN (replaced by its midpoint) or lies outside
// its bounds (feasibility tolerances). Otherwise both 0 and point unchanged.
void smallboxpoint(const Arr<double>& lo, const Arr<double>& up, Arr<double>& point,
                   int norig, int n, int& small, int& bad, double tol);

}  // namespace tov
