// The cut-row buffer of a relaxation round and the one appending routine all
// rows of the convex relaxation go through. The buffer is a RowBatch of the
// relaxation-LP manager: rows read lower <= sum val*x(col) <= upper, start
// is 1-based and after every append start(rows + 1) = nonzeros + 1.
#pragma once

#include "foundation/array.h"
#include "lpmip/relaxlp.h"

namespace tov {

using CutRowBuffer = RowBatch;

// Coefficients below this magnitude are too small for the LP: the append
// drops them (see cutbufappend), and the row builders' scaling tests count
// them as 0.
constexpr double kTinyCoef = 1e-12;

// Empties the buffer (its arrays keep their room) and closes it.
void cutbufclear(CutRowBuffer& buf);

// The box the rows appended while it lives must hold over (lo(j)..up(j) for
// column j); the relaxation rounds set it. Scopes nest; the previous box
// comes back when one ends.
class CutRowBox {
 public:
  CutRowBox(const Arr<double>& lo, const Arr<double>& up);
  ~CutRowBox();
  CutRowBox(const CutRowBox&) = delete;
  CutRowBox& operator=(const CutRowBox&) = delete;

 private:
  const Arr<double>* savedlo_;
  const Arr<double>* savedup_;
};

// Appends the row lower <= sum vals[k]*x(col[k]) <= upper (k = 0..count-1)
// as a local row, growing the arrays when they are full. A row with a
// coefficient or a finite-side bound that is not a finite number is not
// appended, nor one for which the arrays cannot grow. Entries on one column
// are added up. While a CutRowBox is in force, an entry whose coefficient
// is nonzero and below kTinyCoef in magnitude leaves the row and its worst
// case over the box moves into each finite side, so the row stays valid; a
// side that needs a bound the box does not have becomes open, and a row left
// with no finite side or no nonzero entry is not appended. Without a box the
// entries are kept as given. Returns true when the row was appended; counts
// it in cvxcutcount.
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
