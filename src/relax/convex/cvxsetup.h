// Set-up of the convex relaxation of term groups, its static quadratic-form
// rows, its release and reset, and the release of its item pool.
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

// Builds the module data of the convex relaxation from the first linear
// matrix (objective row last) and the terms. r1, n1: rows and entries one
// cut round may need (one row per group, one entry per group index that is
// not a repeat); r2, n2: rows and entries of the initial outer
// approximation of a node; s, sn: static quadratic-form rows that
// cvxstatrows will write, and their entries. The caller
// sets the six outputs to 0. A memory failure prints "not enough memory to
// allocate cvx structures" and leaves the module empty.
void cvxinit(const LinearRows& lin, int n, int norig, const TermArrays& terms,
             const Arr<int>& termcodes, int& r1, int& n1, const Arr<double>& xlo,
             const Arr<double>& xup, int& r2, int& n2, const Arr<int>& linrowtype, int& s,
             int& sn);

// Writes the static quadratic-form rows once into an empty row-major matrix
// (val, start, col; rows and nnz are reset to 0 and counted up). lo[1], up[1]
// are the bound slots of the first row written (the first free row of the
// final linear matrix); fin and its bounds are the final linear matrix.
// Defined in statrows.cpp.
void cvxstatrows(Arr<double>& val, Arr<int>& start, Arr<int>& col, int& rows, int& nnz,
                 double* lo, double* up, const LinearRows& fin);

// Releases every record and list of the module and sets its counts to 0;
// harmless when nothing was built.
void cvxfree();

// Restores the first-call state of the quadratic rows for linear bound
// tightening before a solve is repeated.
void cvxreset();

// Releases the item pool of the convex relaxation; harmless when never built.
void poolfree();

}  // namespace tov
