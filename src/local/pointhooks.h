// Bodies of the search's point hooks: the feasibility test of a candidate
// point (user3), a random start point inside a box (user4) and the objective
// value of a point (user7). The local NLP solve and its KKT check call them
// directly.
#pragma once

#include "foundation/array.h"

namespace tov {

// When the first nint entries of x are integral within the integrality
// tolerances, rounds them to the nearest integers (halves away from zero)
// and returns true; else leaves x as it is and returns false.
bool nlproundint(Arr<double>& x, int nint);

// feasible := 1 when the first nint entries of x are integral within the
// integrality tolerances and, with those entries rounded, the original
// variables 1..norig lie within xlo/xup and every model row (but those the
// local solve leaves free) holds, all up to the feasibility tolerances; else
// 0. A bound at the option infinity or beyond counts as absent.
void nlpuser3(const Arr<double>& xlo, const Arr<double>& xup, const Arr<double>& x, int n,
              int nint, int& feasible);

// x(1..n) := a random point of the box: each coordinate drawn uniformly in a
// window of width q (the box itself when it is narrower), centred on the
// box, starting at a finite bound, or around 0 when both are infinite
// (magnitude 1e30 or more). nint is not read.
void nlpuser4(const Arr<double>& xlo, const Arr<double>& xup, Arr<double>& x, int n, int nint,
              double q);

// Objective value at x in the solver's scale (without the objective
// constant); 1e51 when the evaluation gives NaN.
double nlpuser7(const Arr<double>& x);

// An integer flag as a logical.
inline bool nlplogical(int p) { return p != 0; }

}  // namespace tov
