// One local solve of the model's NLP over a box: the only entry into the
// local NLP solvers. The caller fills NlpsArgs (fields in the fixed order of
// the entry's argument list; pointers to caller-owned storage) and calls
// tovnlps.
#pragma once

#include "foundation/array.h"

namespace tov {

struct NlpsArgs {
  double zub = 0;                  // 1: incumbent value
  int mode = 0;                    // 2: caller's mode (node level); only compared with 2
  int m = 0;                       // 3: rows of the stacked Jacobian (morig + 1)
  int n = 0;                       // 4: variables
  int ne = 0;                      // 5: Jacobian entries
  Arr<double>* xlo = nullptr;      // 6: lower bounds (model order); restored on return
  Arr<double>* xup = nullptr;      // 7: upper bounds, likewise
  int unused8 = 0;                 // 8: not read
  double unused9 = 0;              // 9: passed on to the filter binding
  Arr<double>* x = nullptr;        // 10: start point in, solution out (model order)
  Arr<double>* rc = nullptr;       // 11: bound multipliers out (model order)
  double* obj = nullptr;           // 12: objective value of the returned point, or infinity
  double* objcert = nullptr;       // 13: certified value, else -infinity
  int* inform = nullptr;           // 14: result code (0, 1, 3, 4, 19)
  int unused15 = 1;                // 15: not read
  int pvarmode = 0;                // 16: 1 fix the lower bound of pvar, -1 its upper bound
  int pvar = 0;                    // 17
  double pvarval = 0;              // 18
  double unused19 = 0;             // 19: not read
  int nnobj = 0;                   // 20
  int nncon = 0;                   // 21
  int nnjac = 0;                   // 22
  int nejac = 0;                   // 23
  int nlpevalmode = 1000;          // 24: evaluation mode for the filter binding
  Arr<double>* rowmult = nullptr;  // 25: row multipliers out (model row order, morig)
};

void tovnlps(NlpsArgs& a);

// Clean-up of a point returned by a local solver (model order): NaN values
// replaced (inform := 19), tiny coordinates set to 0, the point clamped into
// the box, and multipliers of inactive bounds and rows, and those below 1e-6
// times the largest multiplier (at most 1), set to 0.
struct CleanArgs {
  Arr<double>* x = nullptr;
  const Arr<double>* xlo = nullptr;
  const Arr<double>* xup = nullptr;
  double* obj = nullptr;
  int n = 0;
  Arr<double>* rc = nullptr;
  Arr<double>* rowmult = nullptr;  // model rows 1..morig
  int morig = 0;
  double infinity = 1e51;
  int* inform = nullptr;
};
void nlpcleanpoint(CleanArgs& a);

// While on, a filter solve of a convex continuous model is followed by a
// second one with a tight stop test from its point, kept when it ends
// normally no worse (a point the KKT check can certify).
void setfilterpolish(bool on);

}  // namespace tov
