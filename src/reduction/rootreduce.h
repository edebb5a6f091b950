// Root reductions that the search reset repeats: the domain restriction of
// the elementary terms (tovdomain) and the extreme-value reduction.
#pragma once

#include "foundation/array.h"
#include "reduction/nodetighten.h"

namespace tov {

// Number of variables marked in ExtremeVars (probdata().extremevars).
inline int numextremevars = 0;

// Cuts lo/up down to the points where every log, pow and mono term is
// defined: log operands and fractional powers with an even denominator get
// a nonnegative operand, a zero base a nonnegative exponent and a zero
// result, and a negative base an exponent that is integral in fact (else the
// exponent's box is emptied). changed := -1 when a bound moved, else 0.
void tovdomain(Arr<double>& lo, Arr<double>& up, int n, int& changed);

// True when variable x takes only integer values in the box: a discrete
// variable (positive integrality type), one fixed at an integer, or an
// auxiliary whose defining equation makes it an integer combination of such
// variables plus an integer.
bool integralinfact(int x, const Arr<double>& lo, const Arr<double>& up);

// Extreme-value reduction of a box-constrained polynomial model (no log or
// pow terms, every row besides the objective relaxation-only, the objective
// row a sum of original variables, squares and products of two distinct
// original variables): marks in ExtremeVars (probdata().extremevars) every
// original variable the objective reaches in which it is linear or concave,
// so that the search may restrict it to the ends of its root range. A
// square, also written as a product x*x, with a coefficient of 0 or more is
// convex in its operand, which is not marked. Any other model leaves the
// marks as they are. Returns the number of marked variables. The bounds are
// not used.
int xtrmreduce(const Arr<double>& xlorig, const Arr<double>& xuporig);

}  // namespace tov
