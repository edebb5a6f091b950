// Facets of the convex envelope of a multilinear polynomial over a box: the
// envelope LP over the box's vertices solved by a revised simplex method
// that prices the vertices along a Gray-code walk.
#pragma once

#include "foundation/array.h"

namespace tov {

// f at a vertex: the sum over terms t of tcoef(t) times the product of
// hi(j) (atupper(j) nonzero) or lo(j) over the term's factors
// tvars(tstart(t) .. tstart(t+1)-1); 0 when nt <= 0.
double multprod(int nt, const Arr<int>& tstart, const Arr<int>& tvars, const Arr<double>& tcoef,
                const Arr<double>& lo, const Arr<double>& hi, const Arr<int>& atupper);

// The facet a.x + b of the convex envelope of f over [lo, hi] (n variables,
// at least 1) that attains the envelope at x, when the envelope at x
// exceeds wref. ok 1: facet(1..n) = a, facet(n+1) = b, and a.v + b <= f(v)
// at every vertex v of the box. ok 0: no facet (the envelope does not
// exceed wref, the search stalled or failed, the box has more vertices
// than can be priced, the search would price more vertices than its work
// budget allows, or the time limit passed). iters is 1 plus the pivots
// made. Reads the clock, and through it the interrupt, while it prices.
// Uses the module's work arrays, sized by the set-up for at least n
// variables.
void multfacets(int n, int nt, const Arr<int>& tstart, const Arr<int>& tvars,
                const Arr<double>& tcoef, const Arr<double>& lo, const Arr<double>& hi,
                const Arr<double>& x, double wref, int& ok, Arr<double>& facet, int& iters);

}  // namespace tov
