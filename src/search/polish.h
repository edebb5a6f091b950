// The last steps of a solve: the "Cleaning up" step after the search, which
// polishes the best solution by one more solve around it, and the release of
// every module's arrays at the very end.
//
// Values are internal (a minimization without the objective constant); the
// termination step has taken objadd out of validlb while the step runs.
#pragma once

#include "foundation/array.h"

namespace tov {

// Arguments of the "Cleaning up" step and of the polish. xlo/xup are the
// bounds given to the solve (not the reduced ones); localstart serves as the
// start and result point; marginals (norig) and rowprices (morig) are the
// multipliers of the best solution.
struct PolishArgs {
  Arr<double>* xlo = nullptr;
  Arr<double>* xup = nullptr;
  Arr<double>* xlored = nullptr;
  Arr<double>* xupred = nullptr;
  Arr<double>* xbest = nullptr;
  Arr<double>* localstart = nullptr;
  Arr<double>* marginals = nullptr;
  Arr<double>* rowprices = nullptr;
  Arr<double>* viola = nullptr;
  double* zub = nullptr;
  double* zlbest = nullptr;
  double* zbest = nullptr;
  int n = 0;
  int* tovstatus = nullptr;
  int* solutions = nullptr;
  Arr2<double>* poolpoints = nullptr;
  Arr<double>* poolheap = nullptr;
  Arr<int>* poolpos = nullptr;
  int nodememmax = 0;
  int* nodeopt = nullptr;
  int iteration = 0;
  int opennodes = 0;
};

// Writes "Cleaning up" (an empty line, then the text from column 2) to the
// screen when prlevel > 0 and to the summary file when summary > 0, then
// runs finalpolish.
void cleaningupstep(PolishArgs& a);

// Polishes the best solution unless it already carries certified
// multipliers, the problem was reported unbounded or no solution is known:
// after coefficient reductions crdo := 0 and certified := false; then the
// final-solve flag is set and miprel := 0. A model with nonlinear terms gets
// one local solve with the discrete variables fixed at the best point and
// the others within 0.1 (single precision) of it, unless numloc and dolocal
// are both 0; a model without nonlinear terms one lower-bounding pass over
// a fresh relaxation LP with the discrete variables fixed (with the
// reduction options off). The result is offered to the incumbent update.
// Final check: a best value below validlb by more than the tolerance makes
// tovstatus 5 (or, for an infinite best value, lowers validlb to it).
// May change xbest, zbest, zub, the multipliers, certified, validlb and
// tovstatus.
void finalpolish(PolishArgs& a);

// Releases the arrays of every module, in order: the problem data (with the
// node storage), the LP layer's arrays, the convex relaxation, the integer
// cuts (with the pseudo-costs), the local solvers' bindings and the
// convexity detection; zeroes the run's cut and rounding counters. Last
// step of a solve.
void releaseall();

}  // namespace tov
