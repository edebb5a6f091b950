// Convexity detection: is the model convex over a box of variable bounds, so
// that a local optimum of it is a global one?
//
// Convexity codes (problemisconvex, thisnodeisconvex and the result of
// iscvx): -2 not tested; -1 no claim, and at the model's box the detection is
// not tried again; 0 not shown convex over this box; 1 linear over this box
// (every nonlinear term has fixed operands); 2 convex over this box (the
// quadratic engine); 3 convex over this box. Every code of 1 or more promises
// that each local optimum of the model over the tested box is a global one.
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

// Convexity code of the model over its global box (root, reset).
inline int problemisconvex = -2;
// Convexity code of the node being bounded; the node loop copies
// problemisconvex into it when it takes up a node.
inline int thisnodeisconvex = -2;

// The model as the set-up call loads it: the stacked linear rows (rows
// 1..objrow of a, ia, ja with their bounds; the constraint rows are
// 1..m-1, objrow the objective row), the term lists and term codes, and the
// kinds of the m-1 constraint rows and of the objective (entry m).
struct CvxModelInput {
  const Arr<double>* a = nullptr;
  const Arr<int>* ia = nullptr;
  const Arr<int>* ja = nullptr;
  int objrow = 0;
  const Arr<double>* rowlo = nullptr;
  const Arr<double>* rowup = nullptr;
  int n = 0, norig = 0;
  TermArrays terms;
  const Arr<int>* termcodes = nullptr;
  int m = 0;
  const Arr<int>* rowkinds = nullptr;
};

// The loaded problem's data (probdata(), dims) as the detection's input.
CvxModelInput cvxinputfromproblem();

// Convexity code of the model over the box xlo, xup (model variables
// 1..n). atnode is 0 when the box is the model's global box (root or reset)
// and nonzero for a node box. The first call after iscvxreset loads the
// model and chooses the engine; later calls re-run that engine on their box
// or return the code cached at the global box.
int iscvx(const CvxModelInput& in, const Arr<double>& xlo, const Arr<double>& xup, int atnode);
// The same on the loaded problem's data.
int iscvx(const Arr<double>& xlo, const Arr<double>& xup, int atnode);

// The next call of iscvx is a set-up call. Frees nothing.
void iscvxreset();
// Final release of the detection's module (and of the KKT check's arrays).
void iscvxcleanup();

// Seconds allowed to the quadratic engine: min(cap(k), maxtime/2), k =
// max(m, n), cap 2 up to 9, 5 up to 49, 10 up to 99, 50 up to 499, none
// above. The engine spends it as a work count (cvxworkpersecond units a
// second), so the same model gives the same verdicts on any machine.
double iscvxtime(double maxtime, int m, int n);
constexpr double cvxworkpersecond = 1e9;

}  // namespace tov
