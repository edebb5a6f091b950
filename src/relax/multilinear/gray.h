// Walk over the 2^n vertices of a box in reflected binary Gray-code order:
// consecutive vertices differ in one variable. A vertex is a bit vector g
// (1-based, nonzero = variable at its upper bound). seq(k) = +j turns g(j)
// on at step k, -j turns it off; the last entry is -n and closes the tour.
#pragma once

#include "foundation/array.h"

namespace tov {

// Fills seq(1..2^n) and leaves g all clear; nothing for n <= 0.
void graywalk(int n, Arr<int>& seq, Arr<int>& g);
// k = 0: clears g; k >= 1: applies step k.
void graystep(int n, const Arr<int>& seq, int k, Arr<int>& g);
// Keeps val = s * (a . v) along the walk: k = 0 computes it at the all-lower
// vertex, k >= 1 adds the one term step k changes.
void grayaffine(int n, const Arr<int>& seq, int k, double& val, int s, const double* a,
                const double* lo, const double* hi);
// The walk position (0 .. 2^n - 1) of vertex g.
int grayrank(int n, const Arr<int>& g);

}  // namespace tov
