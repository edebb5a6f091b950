// Sparse structures of the original and the reformulated model for the solver:
// the original Jacobian pattern with the model row bounds, the NLP orders of
// variables and rows, the Jacobian in that order and the matrices derived from
// it (objective row, nonlinear block, stacked Jacobian, entry maps, entry
// permutation), the linear matrix of the reformulated rows, and the in-place
// row-to-column conversion used by the numeric dump.
//
// All indices stored in matrices and order arrays are 1-based; order and bound
// arrays are tov::Arr with lower bound 1 unless noted.
#pragma once

#include <vector>

#include "foundation/array.h"
#include "frontend/sparse.h"

namespace tov {

struct LinearForm;

// Entry maps of a matrix A of orientation m (see entrymaps): map[m][k], for the
// k-th entry (0-based, storage order) of A in the other orientation, is the
// 0-based position of that entry in A; map[1-m][k], for the k-th entry of A,
// is its position in the other orientation.
struct EntryMaps {
  std::vector<int> map[2];
};

// Everything the hand-over builds for the solver and the evaluation services
// read. The numberings:
//   model rows   = rows of OrigJacobian: the nneq nonlinear rows first, then
//                  the linear rows; row 0 is the objective;
//   NLP rows     = RowOrder positions (the nncon compiled-nonlinear rows first);
//   NLP columns  = VarOrder positions (nnobj nonlinear in the objective, then
//                  up to nnjac nonlinear in some row, then the rest).
struct NlpData {
  int norig = 0;  // model variables (columns of the Jacobians)
  int morig = 0;  // rows of OrigJacobian
  int nneq = 0;   // nonlinear rows: OrigJacobian rows 1..nneq
  int ne = 0;     // entries of OrigJacobian
  int nnobj = 0, nnjac = 0, nncon = 0;

  SparseMatrix* OrigJacobian = nullptr;     // row-major
  SparseMatrix* OrigJacobianCol = nullptr;  // column-major copy
  EntryMaps OrigJacobianColMaps;            // of the column-major copy
  Arr<double> rowlower, rowupper;           // model row bounds per OrigJacobian row
  Arr<double> rowduals;                     // per OrigJacobian row, filled by the solve
  Arr<int> rowlist;                         // OrigJacobian row -> position in the row index
  // Constant term of each linear row's form (0 for the nonlinear rows): the
  // value of a linear row at x is its coefficients times x plus this constant,
  // tested against the model row bounds as written.
  Arr<double> linconst;

  Arr<int> VarOrder, VarPosition;  // NLP position -> model variable, and inverse
  Arr<int> RowOrder, RowPosition;  // NLP row -> OrigJacobian row, and inverse

  SparseMatrix* OrderedJacobian = nullptr;     // column-major, NLP orders
  SparseMatrix* OrderedJacobianRow = nullptr;  // row-major copy
  EntryMaps OrderedJacobianMaps;
  SparseMatrix* ObjectiveRow = nullptr;        // one row, columns in NLP positions
  Arr<double> ObjectiveDense;                  // norig: linear objective coefficient by NLP position
  SparseMatrix* NonlinearBlock = nullptr;      // column-major nncon x nnjac leading block
  SparseMatrix* NonlinearBlockRow = nullptr;   // row-major copy
  EntryMaps NonlinearBlockMaps;
  SparseMatrix* StackedJacobian = nullptr;     // row-major: OrderedJacobian rows, then ObjectiveRow
  SparseMatrix* StackedJacobianCol = nullptr;  // column-major copy
  EntryMaps StackedJacobianColMaps;            // of the column-major copy
  SparseMatrix* NonlinearPattern = nullptr;    // row-major nncon x nnjac, see nlpatternfill

  // Flags of nonlinear occurrence (see nonlinearvars): per model variable
  // (lower bound 1) and per compiled row (lower bound 0, 0 the objective).
  Arr<int> rowvarflags, objvarflags, rowflags;
  Arr<int> nlvarflags;  // union of the two variable flag arrays
  int nlvarcount = 0;   // variables nonlinear anywhere

  // Constant term of the compiled rows by OrigJacobian row (lower bound 0:
  // entry 0 the objective, 1..nneq the nonlinear rows, zero beyond). The value
  // of compiled row r is its nonlinear program plus its linear terms plus this.
  Arr<double> rowconst;

  // 1..nnobj: the gradient list of the objective's nonlinear part.
  std::vector<int> objgradlist;

  // Rows of type 2 or 3 (and type 3 alone) in row-index order, as NLP row positions.
  Arr<int> ConvexRows, ConvexRelaxRows;
  int nconvex = 0, nconvexrelax = 0;
};
NlpData& nlpdata();

// Frees every matrix of nlpdata(), empties its arrays and fullprograms(), and
// clears the pointers that frontmatrices() holds into them (for tests that
// build several models in one process).
void resetnlpdata();

// Original Jacobian pattern: the nonlinear rows (RowRecord linear flag not 1)
// in row-index order with one entry of value 1.0 per original variable of
// their expression, then the linear rows whose form is not removed by presolve
// (state below 2) with their (variable, coefficient) pairs in form order. The
// four arrays (and linconst when given) are allocated when absent or too short
// (at least one element) and filled per listed row: model bounds, dual 0,
// position in the row index, form constant of a linear row. Returns the
// row-major matrix (reuse when given, its storage grown as needed).
SparseMatrix* buildjacobian(SparseMatrix* reuse, Arr<double>& lower, Arr<double>& upper,
                            Arr<double>& duals, Arr<int>& rowlist, int& nneq,
                            Arr<double>* linconst = nullptr);

// NLP orders and the Jacobian in them. origcol is the column-major copy of
// OrigJacobian; rowvarflags and objvarflags are per model variable (1 =
// occurs nonlinearly; lower bound 1), rowflags per OrigJacobian row (1 = its
// compiled expression is nonlinear; index 0 the objective; entries beyond the
// array read as 0). Writes VarOrder (norig), RowOrder (morig), nnobj, nnjac and
// nncon. Returns the column-major OrderedJacobian with row indices ascending in
// every column; with prev given the result is stored in it and prev returned.
// Null (nothing changed) when origcol does not have morig x norig dimensions.
SparseMatrix* orderjacobian(const SparseMatrix* origcol, SparseMatrix* prev,
                            const Arr<int>& rowvarflags, const Arr<int>& objvarflags,
                            const Arr<int>& rowflags, int norig, int morig, Arr<int>& VarOrder,
                            Arr<int>& RowOrder, int& nnobj, int& nnjac, int& nncon);

// position(order(i)) = i for i = 1..count (position allocated with count entries).
void inverseorder(const Arr<int>& order, int count, Arr<int>& position);

// Fills both maps of a (see EntryMaps) through transposes of the entry
// numbers; a's values are restored. Returns 0, -1 when a cannot be transposed.
int entrymaps(SparseMatrix* a, EntryMaps& maps);

// The objective row: one row of norig columns holding VarPosition(v) for every
// listed objective variable v (1..norig), sorted, values 0.
SparseMatrix* buildobjectiverow(const std::vector<int>& objvars, const Arr<int>& VarPosition,
                                int norig);

// dense(c) = value of the row's entry in column c, 0 elsewhere (norig entries).
void densecopy(const SparseMatrix& row, int norig, Arr<double>& dense);

// Row-major rows of ordered (row-major) followed by the rows of objrow.
SparseMatrix* buildstackedjacobian(const SparseMatrix* ordered, const SparseMatrix* objrow);

// Entry permutation of the stacked Jacobian: the entry number (1-based) that
// lands at each position when every column c becomes VarOrder(c) and every
// row is sorted stably by model variable. perm is allocated when absent.
void buildentryperm(const SparseMatrix* stacked, const Arr<int>& VarOrder, Arr<int>& perm);

// Linear matrix of the reformulated rows: one row per form with presolve state
// below 2, the linear rows' forms and then the introduced forms, each list
// from its head (newest first), whether or not the hand-over has joined the
// two lists, then room for
// extrarows more rows and extraentries more entries, then the objective row
// when withobj is set. Column indices are sorted in every row. Sets
// AuxDefRow(w) to its row for every form that defines w (allocated with n
// zeros when absent) and moves every form's constant into its bounds (the
// constant becomes 0, so a second call moves nothing).
SparseMatrix* buildlinrows(int withobj, int extrarows, int extraentries, Arr<int>& AuxDefRow);

// The forms of buildlinrows in its order, all presolve states included.
std::vector<LinearForm*> joinedforms();

// Appends the objective row (j, ObjCoefs[j]) for every j = 1..n with a nonzero
// coefficient, increasing j, also when it has no entry; nothing when the
// objective coefficients do not exist. A column-major matrix ends the run
// through fatal ("addobjrow: jacobian not row major", exit status 9).
void addobjrow(SparseMatrix* a);

// Row-wise to column-wise storage in place (arrays laid out as in SparseMatrix:
// starts[0..] with 1-based contents, entries from slot 0). starts must hold
// max(m, n) + 1 ints; the work arrays ne doubles, ne ints and n + 1 ints. Row
// indices come out increasing within every column.
void tovrowtocol(double* values, int* starts, int* indices, int m, int n, int ne, double* wvalues,
                 int* windices, int* wstarts);

// The convex row lists: every live row of type 2 or 3 (type 3 alone for the
// relaxation list) in row-index order, entered as the NLP row position of its
// OrigJacobian row. Rows of the row index that are not in OrigJacobian are
// skipped.
void collectconvexrows(NlpData& d);

}  // namespace tov
