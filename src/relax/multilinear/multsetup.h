// Set-up of the multilinear relaxation.
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

// Groups the variables of the bilinear and other terms (bases and exponents
// are not read). r1, n1: variable groups formed and their accumulated size;
// r2: cut records prepared; n2 is set to 0.
void multrelinit(const Arr<double>& xlo, const Arr<double>& xup, int n, int norig,
                 const TermArrays& terms, const Arr<int>& termcodes, int& r1, int& n1, int& r2,
                 int& n2);

}  // namespace tov
