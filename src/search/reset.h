// Search reset: puts the search back into the state of the root of a fresh
// solve, for the IIS finder's trial searches over other bound sets.
#pragma once

#include "foundation/array.h"

namespace tov {

// lo/up (norig entries, in/out): the trial bounds of the original variables,
// returned tightened by the root reductions. outcome := 0 nothing changed,
// 1 the root tightening changed a bound, 2 the root box is infeasible.
// infeasible := index of a variable whose bounds cross (0 none). Empties the
// node storage (block 1 stays allocated), rebuilds the relaxation LP, resets
// the incumbent (no solution, zub from cutoff) and every per-search counter
// and flag, installs lo/up as the root box xlored/xupred (auxiliaries
// unbounded) and repeats the root tightening. Returns true when the
// relaxation LP could not be rebuilt (nothing after the rebuild is done; the
// caller reports status 7), false otherwise.
bool tovreset(Arr<double>& lo, Arr<double>& up, int& outcome, int& infeasible);

}  // namespace tov
