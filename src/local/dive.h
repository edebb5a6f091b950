// Pieces of the local search from a point (localsearch.h) that fix integer
// variables: the batch fixing of one dive step and the random rounding of
// one integer value.
#pragma once

#include "foundation/array.h"

namespace tov {

// One dive step over the point p and the box lo/up (changed in place) with
// the multipliers g and the value f of the last solve. c1 is the variable
// count of the bound tightening and the crossed-box test, c2 that of the
// range reduction; it counts the steps of the dive (1 at the first). The
// step works on the dive's work arrays locfree, lockey and locorder of the
// problem data (numint entries each); locfree must be set by the caller
// before the first step.
struct DiveStepArgs {
  Arr<double>* p = nullptr;
  Arr<double>* lo = nullptr;
  Arr<double>* up = nullptr;
  Arr<double>* g = nullptr;
  double f = 0;
  int c1 = 0;
  int c2 = 0;
  int it = 0;
  double zub = 0;
  double objcut = 0;
  int pvarmode = 0;
  int nodelevel = 0;
  const Arr<double>* ylo = nullptr;  // reference box of the bound tightening
  const Arr<double>* yup = nullptr;
};

// Returns true when the dive must stop (the value cannot beat zub, p is
// integral, the sort failed, or the box became infeasible); false when the
// next solve is to run over the box as fixed now.
bool nlpdivestep(DiveStepArgs& a);

// How many of nfrac fractional variables dive step it fixes when
// maxiphdives is d and there are numint integer variables.
int divebatchsize(int it, int d, int nfrac, int numint);

// The value random rounding gives an integer variable at x with the draw r
// in [0, 1): floor(x) + 1 when x - floor(x) > r, else floor(x); a value
// beyond +-32000 is replaced by 0 when the box lo/up holds 0, else by the
// bound of smaller magnitude (lo on a tie).
double ripround(double x, double r, double lo, double up);

}  // namespace tov
