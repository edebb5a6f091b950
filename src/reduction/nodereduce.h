// Range reductions of the node loop outside the hooks: probing and
// coefficient reduction, range reduction from marginals and the reduced-cost
// records of the root.
//
// TEMPORARY stand-in until the domain reduction exists: every reduction
// changes nothing and reports no success, and no reduced-cost records are
// stored. The signatures are those the node loop calls.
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

// Range reduction from the relaxation's marginals.
inline void tovreduce(Arr<double>&, const Arr<double>&, Arr<double>&, const Arr<double>&, double,
                      double, double, double, int& success, int) {
  success = 0;
}

// Probing and coefficient reduction of the node preprocessing.
inline void tovpcr(Arr<double>&, Arr<double>&, int, int, int& success, const Arr<double>&,
                   const Arr<double>&, int, int, double) {
  success = 0;
}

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
