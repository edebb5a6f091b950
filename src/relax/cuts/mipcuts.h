// Integer cutting planes: what the rest of the core reads of their set-up.
// Temporary stand-in: the set-up is not built yet and keeps no reduced row.
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

// Entries of the reduced row set built by the integer cutting-plane set-up;
// 0 when that set-up did not run or kept no row.
extern int numredelems;

// Set-up of the integer cutting planes from the first linear matrix: r1, n1
// cuts per node and their nonzeros, r2, n2 second-kind room. Mode 0 reads the
// options and fixes fresh limits; mode 1 keeps the saved ones. Nothing happens
// when numint is 0.
void miprelinit(const LinearRows& lin, int n, int norig, int numint, const Arr<double>& xlo,
                const Arr<double>& xup, const Arr<int>& termcodes, const Arr<int>& varkinds,
                int& r1, int& n1, int& r2, int& n2, int mode);

}  // namespace tov
