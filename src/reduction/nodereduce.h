// Range reductions of the node loop outside the hooks: probing and
// coefficient reduction, range reduction from marginals and the reduced-cost
// records of the root.
//
// The reduced-cost records and the probing of subproblems (tovprobe) are
// TEMPORARY stand-ins: they store nothing and change nothing.
#pragma once

#include <cmath>

#include "foundation/array.h"

namespace tov {

// The reduced-cost records of the root (kept across nodes of one search).
struct ReducedCostRecords {
  int count = 0;         // records stored; 0: none, and nothing is reduced from them
  int rtapplied = 0;     // logical: the records have tightened xlored/xupred
  double zubrt = 1e51;   // incumbent value when the records were last applied
  double relvalue = -1e51;  // second bound of the root relaxation
};
inline ReducedCostRecords reducedcostrecords;

// Stores the reduced-cost records of the root relaxation.
inline void storereducedcosts(const Arr<double>&, const Arr<double>&, const Arr<double>&,
                              const Arr<double>&, int, int& count, double, double) {
  count = 0;
}

// Tightens xlored/xupred from the records under the threshold.
inline void tovreducert(double, double, double, int& /*rtapplied*/, Arr<double>&, Arr<double>&) {}

// Applies the tightened root bounds to a node box.
inline void tovreducefromrt(Arr<double>&, Arr<double>&, const Arr<double>&,
                            const Arr<double>&) {}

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

// Probing at a node. success reports a tightened box; the result is 1 when
// probing returned before it finished (stop requested, node released, time),
// 0 when it ran through.
inline int tovprobe(Arr<double>&, Arr<double>&, int, int, int& success) {
  success = 0;
  return 0;
}

}  // namespace tov
