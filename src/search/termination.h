// End of a search: the progress test that stops a search whose incumbent no
// longer improves, the last log line, the final bounds, the final summary and
// the termination message.
//
// Values are internal (a minimization without the objective constant)
// unless a routine says it adds `objadd`. The gap test `gapclosed` and the
// fathoming threshold `fathomthreshold` live in search/searchstate.h.
#pragma once

#include <cstdio>
#include <string>

#include "foundation/array.h"

namespace tov {

// The 48-character message row of a termination status (1-10, 12); 48
// blanks for a status without a message.
std::string terminationmessage(int status);

// Progress test of the node loop's time tests: true means end the search
// with status 12 (it then sets deltaterm to 2). Reads nodeopt (-3: no
// solution yet), zub and the options deltaterm, deltat, deltaa, deltar.
// Its checkpoint and window persist for the solve.
bool progresstest(int nodeopt, double zub);

// The progress test's checkpoint and the infeasibility verdict as at load
// (final release of a solve).
void terminationreset();

// First termination step, after the node loop: writes the last log line (or
// "Lower bound is" / "Upper bound is" when the run ended in preprocessing,
// iteration -1) and "Problem is infeasible" when that was proven. May set
// tovstatus to 5 (lower bound above the best value) or 9 (LP-layer abort).
// Leaves validlb and validub as it found them.
void tovterminationgaps(double zlbest, double zub, double zubreduce, int& tovstatus,
                        int iteration, int nodeopt, int solutions);

// Whether the search of a solve that then ran the IIS finder proved the
// model infeasible (recorded by tovterminationgaps; nodeopt -3, no feasible
// point): that verdict stands whatever status the IIS finder leaves.
bool provedinfeasible(int nodeopt);

// The arrays of the solution pool, handed through to the final polish.
struct PoolArrays {
  Arr2<double>* points = nullptr;
  Arr<double>* heap = nullptr;
  Arr<int>* positions = nullptr;
};

// Second termination step: the final bounds into validlb/validub (model
// terms), the time accounting, the "Cleaning up" step with the final polish
// (status <= 3 and not unbounded), the times record, the final summary to the
// screen and the summary file (which it then closes) and the message row to
// the results file. rootinf is the root infeasibility index.
void tovtermination(Arr<double>& xlo, Arr<double>& xup, Arr<double>& xlored,
                    Arr<double>& xupred, Arr<double>& localstart, Arr<double>& xbest,
                    double& zlbest, double& zbest, double& zub, double& zubreduce,
                    int& tovstatus, int& iteration, int& nodeopt, int n, int& rootinf,
                    Arr<double>& marginals, Arr<double>& rowprices, Arr<double>& viola,
                    int morig, int& solutions, const PoolArrays& pool);

// The final summary block (message row, infeasibility and bound warnings,
// time lines, counters, cut statistics, "All done" and a rule of "=") to one
// channel; nothing when ch is null.
void tovwritefinal(FILE* ch, const std::string& message, int iteration, int nodeopt,
                   int nodememmax, int rootinf, double zub, double zlbest, int tovstatus);

}  // namespace tov
