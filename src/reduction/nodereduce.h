// Range reductions of the node loop outside the hooks: probing and
// coefficient reduction, range reduction from marginals and the reduced-cost
// records of the root. Probing of single variables is in probing.h.
#pragma once

#include <cmath>

#include "foundation/array.h"

namespace tov {

// The reduced-cost records of the root relaxation. The root marginals bound
// every node of the tree (each node box lies inside the root box), so they
// are kept and, at each improvement of the incumbent, tighten the root box
// xlored/xupred, which is then carried into the node boxes. Records live in
// four parallel arrays that only grow; rccount of them are in use.
struct ReducedCostTable {
  int rccount = 0;
  Arr<int> rcvar;        // variable of each record
  Arr<double> marg;      // |root marginal|, > margtol
  Arr<double> ylevel;    // the root bound the variable sat at
  Arr<int> atupper;      // logical: that bound was the upper one
  double relvalue = -1e51;  // root relaxation value the records belong to
  double rtzub = 1e51;      // incumbent at the last storing or application
  int rtsuccess = 0;        // logical: an application has moved the root box
};
inline ReducedCostTable reducedcostrecords;

// Stores a record for every variable with |marg| > margtol, range above
// rangetol and its level within rangetol of a bound (the upper bound tested
// first). count := the number stored (0 also when the arrays cannot grow, in
// which case the record arrays are released).
void storereducedcosts(const Arr<double>& xl, const Arr<double>& xu, const Arr<double>& level,
                       const Arr<double>& marg, int n, int& count, double margtol,
                       double rangetol);

// Tightens the root box from the records with the gap zubthr - relvalue,
// measured from the stored root bounds (a candidate within 1.5e-5 past the
// opposite bound is snapped onto it; one farther leaves the box crossed).
// success := -1 on a change (never cleared).
void tovreducert(double relvalue, double zubthr, int& success, Arr<double>& xlored,
                 Arr<double>& xupred);

// Merges the root bounds of the record variables into a node box, rounding
// discrete ones with inttol. success := 1 when a bound moved, else 0.
void tovreducefromrt(Arr<double>& xl, Arr<double>& xu, const Arr<double>& xlored,
                     const Arr<double>& xupred, int& success);

// Range reduction from the relaxation's marginals: a variable at a bound
// (level within rangetol of it; the upper bound is tested first) whose range
// exceeds rangetol and whose |marginal| exceeds margtol cannot move away by
// more than (zub - relvalue) / |marginal|, so its other bound is pulled in
// when that gains more than 1.5e-5. A candidate within 1.5e-5 past the bound
// is snapped onto it; one farther leaves the box crossed. success := 1 when
// a bound moved (never cleared).
void tovreduce(Arr<double>& ylo, const Arr<double>& ylevel, Arr<double>& yup,
               const Arr<double>& marg, double margtol, double rangetol, double relvalue,
               double zub, int& success, int n);

// Probing of the discrete variables of a node (at the root and every ppdo
// levels): each is tried at its lowest value (down box) and above it (up
// box) with a short bound tightening on each; an infeasible side fixes the
// variable to the other, otherwise the node box shrinks to the union of the
// two tightened boxes. Coefficients of the reduced rows are strengthened
// from the two boxes. success := 1 when a bound of the node box changed
// (written only when probing runs). a/b: the extreme-value end values.
void tovpcr(Arr<double>& ylo, Arr<double>& yup, int n, int nodeid, int& success,
            const Arr<double>& a, const Arr<double>& b, int nodelevel, int c, double zub);

// Makes the next probing call mark the variables fixed at the root again
// (search reset).
void tovpcrreset();

// A variable probing may work on: every variable except a general integer
// (1..numint, not binary) with a bound beyond the 32-bit range, whose bounds
// the node storage keeps as doubles and which integer probing cannot split.
inline bool probeable(int i, int numint, const Arr<double>& lo, const Arr<double>& up) {
  if (i > numint) return true;
  const double big = 2147483647.0;
  return std::fabs(lo(i)) <= big && std::fabs(up(i)) <= big;
}

}  // namespace tov
