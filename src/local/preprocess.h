// Root NLP preprocessing: before the search starts, cheap candidate points,
// bound tightening and probing of the root box, a first local search,
// convexity detection, the bounding LP and, while no solution is known, an
// upper-bounding LP, then the multi-start local search. It either settles
// the problem (flag 1) or hands it to the search (flag 0).
#pragma once

#include "foundation/array.h"

namespace tov {

// Arguments of the preprocessing, in the order of the routine's argument
// list. Pointers to caller-owned storage.
struct NlpPrepareArgs {
  int norig = 0;
  Arr<double>* ylow = nullptr;         // root box, tightened in place (n)
  Arr<double>* yup = nullptr;
  Arr<double>* xlo = nullptr;          // the model's own bounds (n)
  Arr<double>* xup = nullptr;
  Arr<double>* xbest = nullptr;        // in: start values (-111111 where none); out: best point
  Arr<double>* bestvarmult = nullptr;  // multipliers of the incumbent (n)
  Arr<double>* bestrowmult = nullptr;  // (morig)
  double* zlbest = nullptr;            // best proven lower bound, in/out
  double* bestobj = nullptr;           // value of the incumbent, in/out
  double* zub = nullptr;               // upper bound of the search, in/out
  int* numsolfound = nullptr;          // solutions accepted so far, in/out
  Arr2<double>* poolpoints = nullptr;  // the SolutionPool
  Arr<double>* poolheap = nullptr;
  Arr<int>* poolpos = nullptr;
  int* nodeopt = nullptr;              // in/out
  int* flag = nullptr;                 // out: 1 settled during preprocessing, else 0
  int* firstinf = nullptr;             // out: first variable with crossed bounds (kept when set)
  int* status = nullptr;               // out: 7 when the relaxation LP cannot be built,
                                       // 1 when the problem was reported unbounded
};

// The preprocessing of one solve. Sets the flag to 0 first; missboundcount
// becomes 0 when the problem was settled here.
void nlpprepare(NlpPrepareArgs& a);
// Final release of a solve: the preprocessing's work arrays (multipliers,
// points) go, so that the next solve reads none of this one's values.
void preprocessrelease();

// Value of the start-point marker of a variable without a start value.
constexpr double kNoStart = -111111.0;

}  // namespace tov
