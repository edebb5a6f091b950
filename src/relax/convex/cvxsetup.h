// Set-up of the convex relaxation of term groups, its static quadratic-form
// rows, and the release of its item pool.
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

// Builds the module data of the convex relaxation from the first linear
// matrix and the terms. r1, n1: term groups formed and their entries; r2, n2:
// room of the second-kind rows (6 rows and 18 nonzeros per bilinear term plus
// the quadratic-form cuts); s, sn: static quadratic-form rows that
// cvxstatrows will write, and their entries.
void cvxinit(const LinearRows& lin, int n, int norig, const TermArrays& terms,
             const Arr<int>& termcodes, int& r1, int& n1, const Arr<double>& xlo,
             const Arr<double>& xup, int& r2, int& n2, const Arr<int>& linrowtype, int& s,
             int& sn);

// Writes the static quadratic-form rows once into an empty row-major matrix
// (val, start, col; rows and nnz are reset to 0 and counted up). lo[1], up[1]
// are the bound slots of the first row written (the first free row of the
// final linear matrix); fin and its bounds are the final linear matrix.
void cvxstatrows(Arr<double>& val, Arr<int>& start, Arr<int>& col, int& rows, int& nnz,
                 double* lo, double* up, const LinearRows& fin);

// Releases the item pool of the convex relaxation; harmless when never built.
void poolfree();

}  // namespace tov
