// First-order optimality check of a point returned by a local NLP solve,
// with the multipliers the solver returned, and the Lagrangian value of the
// point.
//
// Sign convention of the multipliers: objective gradient = sum of row
// multiplier times row gradient + bound multiplier; positive at an active
// lower bound, negative at an active upper one.
#pragma once

#include "foundation/array.h"

namespace tov {

struct KktArgs {
  const Arr<double>* xlo = nullptr;      // lower bounds (model order)
  const Arr<double>* xup = nullptr;      // upper bounds
  const Arr<double>* x = nullptr;        // the point
  const Arr<double>* rc = nullptr;       // bound multipliers
  const Arr<double>* rowmult = nullptr;  // row multipliers (model row order, morig)
  int n = 0;                             // variables of the local NLP
  double epsa = 0;                       // absolute gap tolerance
  double epsr = 0;                       // relative gap tolerance
  double objadd = 0;                     // objective constant, for the relative tolerance
  double* objcert = nullptr;             // out: the Lagrangian value, or -infinity
  double infinity = 1e51;
  int feasible = 0;                      // 1 when the point passed the feasibility hook
  int* inform = nullptr;                 // out: 0 pass, 3 stationarity, 4 gap or infeasible,
                                         //      19 work arrays refused
};

// Reads the Jacobian values at the point from probdata().nlpjacval (the local
// solve refills it there before the check).
void nlpkktcheck(KktArgs& a);

// Releases the check's work arrays.
void kktrelease();

}  // namespace tov
