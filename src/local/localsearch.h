// Local search from a point: one local solve, the dive that fixes integer
// variables in batches, or the random rounding of a model without nonlinear
// terms. The caller fills LocalSearchArgs (fields in the fixed order of the
// entry's argument list; pointers to caller-owned storage) and calls
// nlplocal.
#pragma once

#include "foundation/array.h"

namespace tov {

struct LocalSearchArgs {
  Arr<double>* ylo = nullptr;        // 1: lower bounds of the box searched
  Arr<double>* yup = nullptr;        // 2: upper bounds of the box searched
  Arr<double>* xlo = nullptr;        // 3: bounds beyond the NLP's own in the dive (mode 1)
  Arr<double>* xup = nullptr;        // 4
  Arr<double>* locylevel = nullptr;  // 5: start point in, returned point out
  Arr<double>* marg = nullptr;       // 6: bound multipliers in/out
  Arr<double>* rowmult = nullptr;    // 7: row multipliers of the model's rows out (morig)
  double zub = 0;                    // 8: incumbent value
  int n = 0;                         // 9: number of variables
  int unused10 = 0;                  // 10: not read (callers pass norig)
  int mode = 0;                      // 11: 0, 1 or 2
  int* inform = nullptr;             // 12: status of the last solve
  double* obj = nullptr;             // 13: objective value of the last solve
  double* objcert = nullptr;         // 14: certified value of the last solve
  int pvarmode = 0;                  // 15
  int pvar = 0;                      // 16
  double pvarval = 0;                // 17
  double objcut = 0;                 // 18: upper bound used by range reduction in the dive
  double unused19 = 0;               // 19: not used
  int nodelevel = 0;                 // 20: level of the node
};

void nlplocal(LocalSearchArgs& a);

}  // namespace tov
