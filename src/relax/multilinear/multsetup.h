// Set-up and release of the multilinear relaxation.
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

// Expands the products of several variables behind the chains of bilinear
// terms in the rows of alinplusagg (problem data), groups each row's
// products and stores a MultGroup per group, then a single-term group per
// longer product that is only nested in other terms. Reads the options
// multrel and multmsize by name. r1: groups made; n1: their columns (the
// room of one row per group); r2 and n2 stay 0. On a memory failure prints
// "Not enough memory to allocate multilinear structures" and makes no
// group. Registers the cut round when it made groups.
void multrelinit(const Arr<double>& xlo, const Arr<double>& xup, int n, int norig,
                 const TermArrays& terms, const Arr<int>& termcodes, int& r1, int& n1, int& r2,
                 int& n2);

// Releases every array of the module and zeroes its counts.
void multrelfree();

}  // namespace tov
