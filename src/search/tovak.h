// One complete solve of the handed-over problem: options, early limits,
// output files, root preprocessing, node storage, the node loop, the
// termination steps, the IIS finder, the solution and dual output and the
// release of every module's arrays.
#pragma once

#include <string>
#include <vector>

#include "foundation/array.h"

namespace tov {

// Arguments, all by reference: the clipped variable bounds (n each), n, the
// status word (negative on entry after a hand-over, 7 when the problem data
// could not be allocated; the termination status on return), the final bound
// on the objective, the best objective value (in 1e51), the best point (in the
// start point), the marginals (n), the row prices (morig), the ray flag with
// the ray vertex and direction (n each), and the CPU seconds of the run.
void tovak(Arr<double>& xlo, Arr<double>& xup, int& n, int& solstatus, double& finalbound,
           double& bestobj, Arr<double>& xbest, Arr<double>& marginals, Arr<double>& rowprices,
           int& rayflag, Arr<double>& rayvertex, Arr<double>& raydir, double& cpuelapsed);

// The model preprocessing step: hands its arguments to the root NLP
// preprocessing. It may tighten the root box xlored/xupred, update the
// incumbent (zbest, xbest, zub, nodeopt, solutions, the pool), and sets
// outcome 1 when it solved the problem or proved it infeasible (0: go on).
// rootinf is the root infeasibility index.
void tovmodpres(Arr<double>& xlored, Arr<double>& xupred, Arr<double>& xlo, Arr<double>& xup,
                Arr<double>& xbest, Arr<double>& marginals, Arr<double>& rowprices,
                double& zlbest, double& zbest, double& zub, int& n, int& norig, int& numint,
                int& nodeopt, int& solutions, Arr2<double>& poolpoints, Arr<double>& poolheap,
                Arr<int>& poolpos, int& outcome, int& rootinf, int& tovstatus);

// What the last solve did, for its callers and tests.
struct SolveRecord {
  int outcome = 0;        // preprocessing outcome: 1 solved (or root box crossed)
  int rootinf = 0;        // root infeasibility index
  bool treesized = false;  // the node storage was sized
  bool searched = false;   // the node loop ran
  bool iisran = false;     // the IIS finder ran
};
const SolveRecord& lastsolve();

// Exit status of a consistency stop of the search.
constexpr int kConsistencyStopExit = 1;

// Ends the process on an internal inconsistency of the search: each line as
// a record on the screen, the times record with status 9 (intermediate) and
// the bounds known so far, the summary and results files flushed and closed,
// "TOVAK: <message>" on standard error, and exit status kConsistencyStopExit,
// so that the stop can never pass for a normal end.
[[noreturn]] void tovconsistencystop(const std::vector<std::string>& lines,
                                     const std::string& message);

}  // namespace tov
