// Set-up of the bilinear (reformulation-linearization) relaxation, its static product rows,
// and the static-row data kept for the IIS copies of the problem data.
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

// Bilinear relaxation: s, sn rows and entries of the first set of product
// rows (written once by bilrelrows); r2, n2 room of the second set; r1, n1
// rows and nonzeros per round. All six are 0 when nothing was built.
void bilrelinit(const LinearRows& lin, int n, int norig, const Arr<double>& xlo,
                const Arr<double>& xup, const TermArrays& terms, const Arr<int>& termcodes,
                int& s, int& sn, int& r2, int& n2, int& r1, int& n1);

// Writes the first set of product rows once, like cvxstatrows: an empty
// row-major matrix whose counts are reset and counted up, bound slots lo[1],
// up[1] after the convex static rows, and the final linear matrix.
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
