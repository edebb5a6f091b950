// Iteration log of the search: the log header and the new-solution report.
// The log line itself (`tovwrite`), the time text (`timetext`) and the
// banner (`tovwriteheader1`) are in search/searchstate.h.
#pragma once

#include "foundation/array.h"
#include "search/searchstate.h"

namespace tov {

// The log's last reported upper value and improvement timer as at load, so
// that the next solve reports its first solutions.
void iterlogreset();

// Log header: to the screen (prlevel != 0) and the summary file
// (summary != 0) a rule of "=" and the column titles; to the results file
// (results != 0) the rule only.
void tovwriteheader2(int prlevel, int results, int summary);

// Reports a new solution. status: -2 the start point, -1 preprocessing,
// else the iteration that found it (0 at the root). Stores validlb and
// validub; writes the "*" log line (an improving solution at a node) or the
// start-point / preprocessing sentence, and to the results file the
// announcement, the objective value, the solution block of the first
// numprint entries of point and the dual block (marginals, prices of morig
// rows). The marker is a blank when blankflag is odd and "+" otherwise.
void tovwritebfs(int n, int status, int opennodes, int nodememmax, double zlbest, double zub,
                 double value, const Arr<double>& point, const Arr<double>& marginals,
                 const Arr<double>& prices, int morig, bool dualsavailable, int blankflag);

}  // namespace tov
