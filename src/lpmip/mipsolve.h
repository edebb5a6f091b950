// The MIP solve: slot 1, a copy of the relaxation LP with the box of the
// rounding attempt, solved with the integrality of the discrete variables
// within the remaining run time.
#pragma once

#include "foundation/array.h"
#include "lpmip/lplayer.h"

namespace tov {

struct MipSolveState {
  double miptime = 0;     // CPU seconds of all MIP solves of the run
  // Simplex work of all MIP solves of the run (the COIN backend's count:
  // iterations weighted by the rows plus columns of their LPs; 0 for a
  // backend that keeps none). A count, so the same input gives the same sum.
  double work = 0;
  int firstsolution = 1;  // 1 until the search has found a feasible solution, then 0 for good
  Arr<double> startarray; // the MIP starts and the start point handed to the backend
};
extern MipSolveState mipsolvestate;

// Solves slot 1 as a MIP. x (n entries) receives the best solution when the
// backend found one; start holds the first MIP start in its entries
// 1..numint; cutoff is the value a solution must beat; status is 0, 1, 2 or
// 19 (19 also when no time is left, and for a stop on a limit without a
// solution); bestbound and incumbent are option infinity when the backend
// set nothing; mode 1 hands the CPLEX backend mipmaxnodes as its node
// count, any other mode mipminnodes; length entries of the start array are
// filled (zeros after numint); nstored is the number of solutions
// lpgetpoolsol can return (numbers 1..nstored).
void solvemip(Arr<double>& x, const Arr<double>& start, double cutoff, LpStatus& status,
              double& bestbound, double& incumbent, int mode, int length, int& nstored);

}  // namespace tov
