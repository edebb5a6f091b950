// Temporary stand-ins for the root reductions of domain reduction that the
// search reset repeats: the domain restriction of the elementary terms and
// the extreme-value reduction change nothing and mark no variable.
#pragma once

#include "foundation/array.h"

namespace tov {

// Number of variables marked in ExtremeVars (probdata().extremevars).
inline int numextremevars = 0;

// Restricts lo/up to the domains of the elementary terms; changed := 1 when
// a bound moved.
inline void tovdomain(Arr<double>& lo, Arr<double>& up, int n, int& changed) {}

// Extreme-value reduction over the original bounds; returns the number of
// variables it marks in ExtremeVars.
inline int xtrmreduce(const Arr<double>& xlorig, const Arr<double>& xuporig) { return 0; }

// Forgets the adaptation state of the node bound tightening's pass limit.
inline void nodetightenreset() {}

}  // namespace tov
