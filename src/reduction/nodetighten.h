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

// Ranges of the introduced variables from the box by interval evaluation
// alone: in index order each gets the image of its term or defining row over
// its operands' bounds, moved outward by a round-off margin and intersected
// with its own range; no other bound is read back or changed. A pass repeats
// only when an operand comes after its result (at most 10 passes). For the
// root box and every node's box when the node tightening is off (option
// tdo), so that the relaxation never meets an auxiliary wider than its
// operands' box makes it. Returns 0 nothing moved, 1 a bound moved, 2 an
// image misses the variable's range (the box holds no point).
int introbounds(Arr<double>& ylo, Arr<double>& yup);

}  // namespace tov
