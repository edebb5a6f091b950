// Missing-bound check: the relaxation of a nonlinear term is only as good as
// the bounds of its operands. The check counts the bounds that are missing or
// unsafe over a box (integer variables beyond +-32000, log arguments not
// positive, exponents and bases that overflow a power, bilinear factors
// beyond +-1e8), may replace them by safe values, and warns.
#pragma once

#include "foundation/array.h"

namespace tov {

// Checks the box lower/upper (n entries, changed in place when bounds are
// set). quiet: count only (no output, no bound set, integer variables not
// examined). Otherwise bounds are set when option autobounds is 1, detail
// lines go to the summary file when summary is nonzero (and the IIS finder
// is not running) and the warning block to the screen, the summary and the
// results files. Returns 2 when a bound was set, else 1 when a bound is
// missing, else 0.
int tovnlpchkbnds(Arr<double>& lower, Arr<double>& upper, int n, int norig, int summary,
                  bool quiet);

// side 1: lower := value when value <= upper; side 2: upper := value when
// lower <= value. Each bound set adds 1 to count.
void setmissingbound(int& count, int side, double& lower, double& upper, double value);

}  // namespace tov
