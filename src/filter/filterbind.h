// Binding of a local NLP to the filter solver: the NLP in the local solve's
// form (bounds in NLP order, a stacked Jacobian by columns whose last row may
// be the objective) is packed into the solver's form, solved, and the point,
// objective and multipliers come back. The evaluation callbacks go through
// the front end's compiled expressions.
#pragma once

#include "foundation/array.h"

namespace tov {

// Arguments of tovfiltersd, in order (arrays 1-based Arr of the caller).
struct FilterSdArgs {
  int mrows = 0;                          // rows of the stacked Jacobian, objective row included
  int n = 0;                              // variables
  int ne = 0;                             // entries of the stacked Jacobian
  const Arr<double>* nlpxlo = nullptr;    // variable bounds (n)
  const Arr<double>* nlpxup = nullptr;
  const Arr<double>* nlprowlo = nullptr;  // row bounds (mrows)
  const Arr<double>* nlprowup = nullptr;
  double objadd = 0;                      // constant added to the objective returned
  const Arr<double>* nlpjacval = nullptr; // stacked Jacobian by columns (ne)
  const Arr<int>* jacrowidx = nullptr;    // (ne)
  const Arr<int>* jaccolstart = nullptr;  // (n+1)
  double obj = 0;                         // out: f + objadd
  Arr<double>* nlpx = nullptr;            // in/out: start point, point returned (n)
  Arr<double>* marg = nullptr;            // out: simple-bound multipliers (n)
  int inform = 0;                         // out: the solver's outcome code
  int callmode = 1;                       // every call rebuilds the whole problem
  int nnobj = 0;                          // variables nonlinear in the objective
  int nncon = 0;                          // nonlinear rows
  int nnjac = 0;                          // variables nonlinear in the rows
  int nlpevalmode = 1000;                 // evaluation mode kept for the callbacks
  int iobj = 0;                           // objective row: mrows, or 0 for none
  Arr<double>* pi = nullptr;              // out: row multipliers (mrows)
  int nejac = 0;                          // entries of the nonlinear block
  double gtol = 1e-4;                     // stop test: norm of the subproblem's reduced gradient
};

// One solve. A refused allocation ends the call with inform and the outputs
// untouched (inform 7 when enlarging the workspace was refused).
void tovfiltersd(FilterSdArgs& a);

// Releases the binding's storage, forgets its first call and puts the
// solver's shared words back to their load values (final release of a solve).
void filtersdrelease();

// Function evaluations of the last solve.
int filterlastevals();

// Stop tests of the last solve (its work count, see FsdWork).
long long filterlastchecks();

}  // namespace tov
