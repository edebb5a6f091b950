// The cut-row buffer of a relaxation round and the one appending routine all
// rows of the convex relaxation go through. The buffer is a RowBatch of the
// relaxation-LP manager: rows read lower <= sum val*x(col) <= upper, start
// is 1-based and after every append start(rows + 1) = nonzeros + 1.
#pragma once

#include "lpmip/relaxlp.h"

namespace tov {

using CutRowBuffer = RowBatch;

// Empties the buffer (its arrays keep their room) and closes it.
void cutbufclear(CutRowBuffer& buf);

// Appends the row lower <= sum vals[k]*x(cols[k]) <= upper (k = 0..count-1)
// as a local row, growing the arrays when they are full. A row with a
// coefficient or a finite-side bound that is not a finite number is not
// appended, nor one for which the arrays cannot grow. Returns true when the
// row was appended; counts it in cvxcutcount.
bool cutbufappend(CutRowBuffer& buf, int count, const int* cols, const double* vals,
                  double lower, double upper);

// Two-entry form: cx on column x, cw on column w, bounds lower/upper.
bool cutbufappend2(CutRowBuffer& buf, int x, double cx, int w, double cw, double lower,
                   double upper);

// Negative multipliers, one rule for every relaxation: a relation
// w = s*F(x) with s < 0 is handled as w' = |s|*F(x) with w' = -w; the side
// class is mirrored (0 and 1 exchanged, 2 kept), the rows are built for w'
// and the coefficient of w is negated when they are written.
inline int mirrorside(int side) { return side == 0 ? 1 : (side == 1 ? 0 : side); }

}  // namespace tov
