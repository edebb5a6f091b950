// Ellipsoid rows for linear bound tightening. A linear row whose quadratic
// part is a definite form confines the form's variables to an ellipsoid:
// with the row's bound and the box bounds of the row's other entries,
// (x - x0)'A(x - x0) <= S^2 for a positive definite form on a row bounded
// above (the mirror for a negative definite form on a row bounded below).
// Along every eigenvector v_k the ellipsoid lies in the slab
// v_k'x in [v_k'x0 - d_k, v_k'x0 + d_k]; aquadrows writes one row per
// eigenvalue of magnitude at least 1e-10. The rows are rebuilt from the box
// at every call and only propagated, never added to the LP.
#pragma once

#include "foundation/array.h"

namespace tov {

// The row set of the last call, compressed rows with 1-based positions.
struct AquadRows {
  Arr<double> val, lo, up;
  Arr<int> start, col;
  int rows = 0, nnz = 0;
};

// The linear relaxation matrix and the node box the rows are built from.
struct AquadInput {
  int norig = 0, n = 0;
  const Arr<double>* val = nullptr;  // matrix values
  const Arr<int>* start = nullptr;   // row starts
  const Arr<int>* col = nullptr;     // column indices
  int mlin = 0;                      // objective row, last
  const Arr<double>* rlo = nullptr;  // row lower bounds
  const Arr<double>* rup = nullptr;  // row upper bounds
  const Arr<double>* lo = nullptr;   // variable lower bounds
  const Arr<double>* up = nullptr;   // variable upper bounds
  const Arr<int>* termcodes = nullptr;
  double infinity = 1e51;
};

// Refills the row set for the given box. The first call of a run classifies
// the forms, solves their centres and builds rows for every usable form;
// later calls rebuild only the forms whose rows depend on the box.
void aquadrows(const AquadInput& in);
const AquadRows& aquadset();

// First-call state again (a repeated solve); aquadfree also releases the rows.
void aquadreset();
void aquadfree();

}  // namespace tov
