// Node bound tightening: repeated passes of integer rounding, extreme-value
// enforcement and one sweep over every row family and term kind, under a
// pass limit (option word maxredpass) that adapts from call to call.
#pragma once

#include "foundation/array.h"

namespace tov {

// The body of user1. successtight := 0 nothing tightened, 1 tightened, 2 a
// row or variable proved infeasible; infeasible := the index of a variable
// whose bounds cross (0 none). zub bounds the objective row. xlo/xup: the
// end values of the extreme-value variables. A box crossed by rounding, the
// extreme values or a term step is left for the caller's tovinf.
void nodetighten(Arr<double>& ylo, Arr<double>& yup, double zub, int n, int& successtight,
                 int level, const Arr<double>& xlo, const Arr<double>& xup, int& infeasible);

// One sweep over the row families. ps := 1 when a bound moved, 2 when a row
// or variable is infeasible (infrow/infcol then set as tovlbttone reports).
void lbtt(Arr<double>& ylo, Arr<double>& yup, double zub, int& ps, int& infrow, int& infcol);

// Forgets the adaptation state of the pass limit (search reset).
void nodetightenreset();

// Interval bounds of the introduced variables from the box: the sweep's
// tighteners of the terms and defining rows, repeated while they move a
// bound, at most 10 times. For the root box when the node tightening
// is off (option tdo), so that the relaxation never meets an auxiliary
// without bounds that its operands' box gives it. Returns 0 nothing moved,
// 1 a bound moved, 2 a defining row is infeasible; a crossed box is left to
// the caller's tovinf.
int introbounds(Arr<double>& ylo, Arr<double>& yup);

}  // namespace tov
