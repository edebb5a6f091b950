// Set-up of the bilinear (reformulation-linearization) relaxation, its static product rows,
// and the static-row data kept for the IIS copies of the problem data.
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

// Bilinear product rows (bilmodule.h): finds every linear row (objective row
// excluded) and multiplier y whose products with all the row's variables
// exist as terms. s, sn: rows and nonzeros written once by bilrelrows; r2,
// n2: rows and nonzeros the templates add to a node's base relaxation; r1,
// n1: the most rows and nonzeros one relaxation round adds. All six are 0
// when nothing was built (also after a failed allocation, reported on the
// screen). Registers the node routines with the relaxation rounds.
void bilrelinit(const LinearRows& lin, int n, int norig, const Arr<double>& xlo,
                const Arr<double>& xup, const TermArrays& terms, const Arr<int>& termcodes,
                int& s, int& sn, int& r2, int& n2, int& r1, int& n1);

// Writes the rows that hold at every node once, like cvxstatrows: an empty
// row-major matrix whose counts are reset and counted up, bound slots lo[1],
// up[1] after the convex static rows, and the final linear matrix, whose
// rows before the objective row must sit at the positions the set-up read.
// A row whose bound is too large, whose source row moved or whose numbers
// are not finite is written with no coefficient and open sides, so that the
// row count stays the one the set-up reported.
void bilrelrows(Arr<double>& val, Arr<int>& start, Arr<int>& col, int& rows, int& nnz,
                double* lo, double* up, const LinearRows& fin);

// The static product rows written into the linear matrix: their number, and
// for each b = 1..nstatic the linear row it multiplies.
struct BilStatic {
  int nstatic = 0;
  Arr<int> factorrow;
};
const BilStatic& bilrelstatic();

}  // namespace tov
