// A quadratic form built by hand for the tests of the convex rows.
#pragma once

#include "relax/convex/cvxmodule.h"

namespace tov {

// A form built by hand: x1^2 + x2^2 over variables 1, 2 (V = I), terms on
// columns 3 and, optionally, 2 (a term on one of the form's variables).
inline QuadForm handform(bool merged) {
  QuadForm q;
  q.nvars = 2;
  q.nterms = 2;
  q.vars = Arr<int>(2);
  q.vars(1) = 1;
  q.vars(2) = 2;
  q.eigvals = Arr<double>(2, 1.0);
  q.eigvecs.assign(2, 2);
  q.eigvecs(1, 1) = q.eigvecs(2, 2) = 1;
  q.termcols = Arr<int>(2);
  q.termcols(1) = 3;
  q.termcols(2) = merged ? 2 : 4;
  q.termpos.assign(2, 1, 0);
  if (merged) q.termpos(2) = 2;
  q.coefficients = Arr<double>(2, 1.0);
  q.terms.assign(2, 1, 1);
  return q;
}

}  // namespace tov
