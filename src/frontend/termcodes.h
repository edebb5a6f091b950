// The per-variable codes of the hand-over: TermCodes (which term or defining
// row claims a variable) and VarKinds (continuous, binary or general integer).
//
// TermKind, the kind of a reformulation term:
//   0 auxiliary variable defined by a linear row (the row is in AuxDefRow)
//   1 log   w = log(x)
//   2 pow   w = a^x, constant base a
//   3 mono  w = x^p, constant exponent p
//   4 bil   w = x*y (a ratio is stored as a product with its roles permuted)
//
// TermCodes, one int per variable:
//   10*t + k  the result of term t of kind k (1..4); a bilinear term puts its
//             code on the largest of its three indices x, y, w;
//   10*r      an auxiliary variable that is no term result, defined by row r
//             of the linear matrix;
//   -19       an original variable that is an operand of a term or lies in the
//             defining row of such an auxiliary;
//   -29       a discrete variable (1..numint) that nothing above claims;
//   0         any other variable.
// A code c > 0 splits as k = c mod 10 and t (or r) = c div 10.
//
// VarKinds, one int per variable: 0 continuous, 1 binary, 2 general integer.
// Both take variables 1..numint as the discrete ones.
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

enum TermKind { TermAux = 0, TermLog = 1, TermPow = 2, TermMono = 3, TermBil = 4 };

// Fills termcodes (allocated with max(n, 1) entries). lin is the first linear
// matrix (objective row last) with its row bounds; terms the four term arrays.
// xlo and xup are not read.
void settermcodes(Arr<int>& termcodes, int n, int norig, int numint, const TermArrays& terms,
                  const LinearRows& lin, const Arr<double>& xlo, const Arr<double>& xup,
                  const Arr<int>& auxdefrow);

// Fills varkinds (allocated with max(n, 1) entries) from the bounds, the
// two-entry zero rows of the linear matrix (its last row, the objective row,
// excluded), and the terms and defining rows of the auxiliaries. Nothing but
// zeros when numint is 0.
void classifyvars(Arr<int>& varkinds, const Arr<int>& termcodes, int n, int norig, int numint,
                  const TermArrays& terms, const LinearRows& lin, const Arr<double>& xlo,
                  const Arr<double>& xup);

}  // namespace tov
