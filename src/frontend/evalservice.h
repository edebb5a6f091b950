// Evaluation services for the solver: values of the objective and the rows at a
// point, gradients and Jacobian values, the feasibility test of a point, and
// the changes of row bounds. They run the compiled programs through the
// evaluator and add the linear parts from the matrices of nlpdata().
//
// Two numberings (see NlpData): the model numbering (rowvalue, pointfeasible,
// objvalue, setrowbound, setrowbounds) reads fullprograms(), OrigJacobian and
// the model row bounds; the NLP numbering (objeval, nlconseval, allconseval,
// rowgradeval) reads the prepared compiledrows() and the ordered matrices.
// A point x is 0-based: variable (or NLP position) j at x[j-1].
//
// Single-threaded: the work arrays of the rows and the gradient accumulator are
// shared, so calls must not overlap. The services allocate nothing and print
// nothing of their own.
#pragma once

#include "foundation/array.h"
#include "frontend/sparse.h"

namespace tov {

// Results of magnitude at least this are unusable in Jacobians and gradients.
constexpr double JacobianLimit = 1e30;

// Building blocks. rowgrad: value of compiled row r at x and g[k] = derivative
// of its program with respect to the variable list[k] (1-based in the row's
// numbering), k < n; every listed accumulator entry is cleared. A row without
// program gives 0 and zero derivatives. rowgradscatter: the same with the k-th
// derivative written to J[positions[k]].
double rowgrad(int r, const double* x, int n, double* g, const int* list);
double rowgradscatter(int r, const double* x, int n, double* J, const int* list,
                      const int* positions);

// Set-up services, run on the complete programs in the model numbering (before
// prunederivs and renumbervars). rowconstjac: for NLP rows i = 1..count (r =
// rowlist(i) its compiled row), the constant partials of row r go to
// J[positions[k]] for every entry k (0-based) of row i of the row-major M whose
// column is an NLP position (0 where the row has none). objconstgrad: the same
// for the objective: values[positions[k]] = constant partial for the NLP
// position columns[k], k < count.
void rowconstjac(double* J, const SparseMatrix& M, const int* positions, const Arr<int>& VarOrder,
                 const Arr<int>& rowlist, int count);
void objconstgrad(int count, double* values, const int* columns, const int* positions,
                  const Arr<int>& VarOrder);

// Value of model row r at x (model numbering): rows 0..nneq by their complete
// program, linear rows as coefficients times x plus the form's constant.
// NaN and infinities are passed on; an unknown row gives NaN.
void rowvalue(int r, const double* x, double& out);

// feasible = 1 when every model row lies within its bounds up to
// max(ta, |bound| * tr), a bound beyond the option infinity counting as none;
// 0 at the first violation or NaN. skip[0..count-1] lists NLP row positions
// (ordered by the model rows they designate) that are not tested.
void pointfeasible(const double* x, double ta, double tr, int& feasible, int count,
                   const int* skip);

// The complete objective (constant included, negated for a maximization) at x
// in the model numbering. status -1 for NaN (left in value); infinities become
// +-1e51 with status 0.
void objvalue(const double* x, double& value, int& status);

// Nonlinear part of the objective at x (NLP numbering); with mode not 0 also g[k]
// = its derivative for NLP variable k+1, k < nnobj. aux = 0. NaN: mode -1;
// infinite f: +-1e51; unusable gradient entries (|g| >= 1e30, NaN) become
// fill. The linear part (ObjectiveRow) and the constant are the caller's.
void objeval(int& mode, int& aux, const double* x, double& f, double* g, int n, double fill);

// c[i-1] = nonlinear part plus linear terms (columns 1..nnjac) of NLP rows
// 1..nncon; with mode not 0 also J, one entry per NonlinearBlock entry in its
// column-major order. NaN rows: mode -1, value 0; infinite rows +-1e51;
// unusable J entries (|J| >= 1e30, NaN) become fill. Row constants are the
// caller's (rowconst of the row's OrigJacobian row).
void nlconseval(int& mode, int& status, const double* x, double* c, double* J, double fill);

// As nlconseval over every row of StackedJacobian (Jacobian rows in NLP order,
// the objective's linear part last) with all their linear terms; J in the
// order of its column-major copy. The first NaN among rows 1..nncon sets mode
// -1 and stays; infinities before it become +-1e51.
void allconseval(int& mode, const double* x, double* c, double* J, double fill);

// Value and (mode not 0) gradient of row r of StackedJacobian, g[j] for its
// j-th entry: nonlinear part (rows 1..nneq) plus linear terms. NaN: value 0,
// infinite: +-1e51, unusable gradient entries (+-1e51 for infinities, else
// 0): mode -1. A row outside the matrix gives mode -1 and value 0. The row
// constant is the caller's.
void rowgradeval(int& mode, const double* x, double& value, double* g, int r);

// index i >= 1: upper bound of model row i := value; i <= -1: lower bound of
// row -i. Changed in the row's record and in the model row bounds. Index 0 or
// a row outside 1..morig: nothing.
void setrowbound(double value, int index);
// Row i = 1..morig gets lower[i-1] and upper[i-1], in its record and the arrays.
void setrowbounds(const double* lower, const double* upper);

}  // namespace tov
