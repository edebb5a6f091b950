// Texts for the solver that need the model's names: the missing-bound lines
// and the expression behind an intermediate (auxiliary) variable, written to
// the summary file, and the members of an irreducible infeasible set, written
// to the results file. The front end keeps its own streams on these files,
// opened for appending next to the solver core's channels on the same files.
//
// The term arrays are the solver core's copies (1-based, indexed by the
// term's number within its kind); the linear rows are in compressed-row form
// with 1-based starts and columns.
#pragma once

#include <cstdio>

#include "foundation/array.h"

namespace tov {

// The summary file (option sumname) opened for appending as the front end's
// summary stream; null (and the stream none) when it cannot be opened.
FILE* opensumfile();
void closesumfile();
// The same for the results file (option resname).
FILE* openresfile();
void closeresfile();

// One line on the summary stream (nothing when it is not open) on the missing
// bound of variable v: kind 0 none, 1 operand of log term t, 2 exponent of pow
// term t, 3 base of mono term t, 4 factor of bilinear term t. The counts and
// the results of the log, pow and mono terms are not read.
void printmissingbound(const int& kind, const int& v, const int& t, const int& norig,
                       const int& mlog, const Arr<int>& logx, const Arr<int>& logw,
                       const int& mpow, const Arr<int>& powx, const Arr<int>& poww,
                       const Arr<double>& powa, const int& mmono, const Arr<int>& monox,
                       const Arr<int>& monow, const Arr<double>& monop, const int& mbil,
                       const Arr<int>& bilx, const Arr<int>& bily, const Arr<int>& bilw);

// The expression behind the auxiliary variable v, rebuilt from TermCodes, the
// terms and the linear rows (an auxiliary defined by linear row r is read from
// row r: its coefficient there, the row's right-hand side linrhs(r) and the
// other entries), lines broken past 80 columns. Flag 0 writes to standard
// output, any other value to the summary stream (nothing when it is not
// open). Nothing at all for v <= norig. linrhs2 is not read.
void printintermediate(const int& v, const int& norig, const Arr<int>& termcodes,
                       const int& mlog, const Arr<int>& logx, const Arr<int>& logw,
                       const int& mpow, const Arr<int>& powx, const Arr<int>& poww,
                       const Arr<double>& powa, const int& mmono, const Arr<int>& monox,
                       const Arr<int>& monow, const Arr<double>& monop, const int& mbil,
                       const Arr<int>& bilx, const Arr<int>& bily, const Arr<int>& bilw,
                       const Arr<double>& linval, const Arr<int>& linstart,
                       const Arr<int>& lincol, const Arr<double>& linrhs,
                       const Arr<double>& linrhs2, const int& flag);

// The members of an IIS, one line "  name   side" each: first rows(1..nrows)
// (model rows, the numbering of the original Jacobian), then cols(1..ncols)
// (variables); side code 0 "Lower", 1 "Upper", any other "Both". Flag 0
// writes to standard output, any other value to the results stream (nothing
// when it is not open).
void printiisbounds(const Arr<int>& rows, const Arr<int>& rowsides, const Arr<int>& cols,
                    const Arr<int>& colsides, const int& nrows, const int& ncols,
                    const int& flag);

}  // namespace tov
