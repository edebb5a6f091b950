// Watch point: a known good point of the model (normally its optimum) that
// the search checks against every step allowed to remove points on the
// grounds of the incumbent or of a relaxation: no such step may remove the
// point while the incumbent is still worse than the point by more than the
// fathoming tolerances. It is a debugging aid for the tests.
//
// It is switched on only by the environment variable TOVAK_WATCHPOINT, read
// once per solve, naming a text file with one line "name value" per original
// variable in the solver's order (the order of the results file's table of
// the best solution); lines starting with '#' are comments. The introduced
// variables are computed from the original ones. Off, every check is one
// test of a flag: no allocation, no system call.
//
// Messages go to standard error:
//   "watch point: value V, feasible|infeasible, inside|outside the box"
//   "watch point violation: STEP at node N, variable J ..." (one per step, the
//    first 20 printed)
//   "watch point: K violations" at the end of the solve
//   "watch point: cannot use FILE: REASON" when the file does not fit.
#pragma once

#include "foundation/array.h"

namespace tov {

struct WatchPoint {
  bool active = false;
  int n = 0, norig = 0;
  Arr<double> x;        // the point over all n variables
  double value = 1e51;  // its internal objective value
  int node = 0;         // the node being processed (0 before the search)
  bool nodeheld = false;  // that node's box held the point when taken up
  int violations = 0;
};
inline WatchPoint watchpoint;

// True when the box lo/up holds the point within 1e-6 absolute or relative.
bool watchinside(const Arr<double>& lo, const Arr<double>& up);

// The box holds the point within 1e-9 (relative for large values): the test of
// the node path, whose end is a removal with no looser counterpart.
bool watchnodeinside(const Arr<double>& lo, const Arr<double>& up);
// True while the box lo/up has not lost the point: within 1e-5 in the
// original variables, 1e-4 in the introduced ones (steps of rounding size
// are not losses).
bool watchkept(const Arr<double>& lo, const Arr<double>& up);

// Records a violation when the point was inside before the step (held) and
// the box lo/up no longer holds it while the incumbent is worse.
void watchviolation(const char* step, const Arr<double>& lo, const Arr<double>& up, int var);

// Membership before a step; false when the watch is off.
inline bool watchholds(const Arr<double>& lo, const Arr<double>& up) {
  return watchpoint.active && watchinside(lo, up);
}

// After a step: held is watchholds of the box before it; var names the
// variable the step worked on (0: none in particular).
inline void watchcheck(bool held, const char* step, const Arr<double>& lo, const Arr<double>& up,
                       int var = 0) {
  if (held && !watchkept(lo, up)) watchviolation(step, lo, up, var);
}

// Starts the watch of one solve from TOVAK_WATCHPOINT (off when unset) and
// returns whether the original box lo/up (n variables) holds the point.
bool watchstart(const Arr<double>& lo, const Arr<double>& up, int n);

// A child box of a branching keeps the point; false when the watch is off.
inline bool watchchild(const Arr<double>& lo, const Arr<double>& up) {
  return watchpoint.active && watchkept(lo, up);
}

// A node is taken up with the box lo/up.
inline void watchnode(const Arr<double>& lo, const Arr<double>& up, int node) {
  if (!watchpoint.active) return;
  watchpoint.node = node;
  watchpoint.nodeheld = watchnodeinside(lo, up);
}

// The current node is done: released (alive false) or kept with box lo/up.
// A node that held the point must still hold it.
void watchnodeend(bool alive, const Arr<double>& lo, const Arr<double>& up);

// Branching: the parent held the point (parent, watchholds) and one of the
// two children keeps it (child, watchchild); var is the branching variable.
void watchsplit(bool parent, bool child, int var);

// Ends the watch of the solve with the count of violations.
void watchfinish();

}  // namespace tov
