// Preparation of the compiled rows for the NLP solvers: which variables and
// rows are nonlinear, the complete programs kept for the point checks, the
// constant term of every row, the removal of the linear part from the
// function programs ("weed linear") and of the constant partials from the
// derivative programs, the move into the NLP orders of rows and variables,
// and the pattern of the nonlinear Jacobian.
//
// The order of use (all on compiledrows(), rows 0..nneq, 0 the objective):
// nonlinearvars, (orderjacobian), unionflags, rowconstjac and objconstgrad,
// keepfullprograms, rowconstants, weedrows, prunederivs, permuterows,
// renumbervars, nlpatterncount/nlpatternfill. nlpsetup runs the whole chain.
#pragma once

#include <initializer_list>
#include <vector>

#include "foundation/array.h"
#include "frontend/compiler.h"
#include "frontend/sparse.h"

namespace tov {

// The complete function program of a row in the model's numbering (variables
// and OrigJacobian rows), kept before the linear part is removed. It shares
// the work array of its row of compiledrows() (the rows are moved, never
// copied, so the pointer stays valid).
struct FullProgram {
  int nslots = 0;  // 0: the row has no program
  InstrList func;
  double* e = nullptr;
};
// Rows 0..nneq (empty until keepfullprograms runs).
std::vector<FullProgram>& fullprograms();

// Flags of nonlinear occurrence from the derivative programs: a variable is
// nonlinear in a row when the row accumulates a value for it that depends on
// the variables (link2 of the accumulation not LinkConst). rowvar and objvar
// are per model variable (lower bound 1, norig entries) for rows 1..nneq and
// the objective; rowflags (lower bound 0, nrows + 1 entries) is 1 for every
// row 0..nneq with such an accumulation. Arrays that are not allocated are
// allocated zero-filled.
void nonlinearvars(int nneq, Arr<int>& rowvar, Arr<int>& objvar, Arr<int>& rowflags);

// ORs the flag arrays (entries 1..length) into buffer (allocated zero-filled
// when absent) and adds one to *counter (when given) per entry turned on.
void unionflags(Arr<int>& buffer, int* counter, int length,
                std::initializer_list<const Arr<int>*> flags);

// Copies the function programs of rows 0..nneq into fullprograms().
void keepfullprograms(int nneq);

// Linear evaluator: runs prog with every variable taken as 0 and every
// nonlinear operation of a variable-dependent value taken as 0, so that a
// complete row program leaves its constant term in f[0]. links are the mode 1
// definition links of prog; f and a may be null.
void linearevaluator(int len, const Instr* prog, const Link* links, double* e, double* f,
                     double* a);

// Constant term of rows first..last into rowconst (lower bound 0; allocated or
// grown to cover last), after relinking each row when relink is set.
void rowconstants(int first, int last, int relink, Arr<double>& rowconst);

// Weed linear: removes from a function program every linear or constant term
// that reaches the result only through sums, differences, negations and
// scalings by constants; the program then computes the nonlinear part N(x) of
// the row (nothing at all when the row is linear or constant). Returns the
// new length.
int weedlinear(int nslots, Instr* prog, int len);

// Weed linear on rows first..last, relinking each when relink is set.
void weedrows(int first, int last, int relink);

// Drops the constant accumulations of the derivative programs of rows
// 0..nneq, then the instructions only they needed, and relinks.
void prunederivs(int nneq);

// Rows 1..nneq of compiledrows() move into the NLP order: new row i = old row
// RowOrder(i). Row 0 and fullprograms() are not touched. Returns 0; -1 when
// RowOrder(1..nneq) is not a permutation of 1..nneq (nothing moved).
int permuterows(const Arr<int>& RowOrder, int nneq);

// Loads and accumulations of rows 0..nneq address NLP positions: 0-based
// model variable v becomes VarPosition(v + 1) - 1.
void renumbervars(const Arr<int>& VarPosition, int nneq);

// Entries of the row-major pattern (rows first..last) whose column the row's
// function program loads; with no pattern, the number of distinct variables
// loaded per row, summed. ncols is the column count of the pattern.
int nlpatterncount(const SparseMatrix* pattern, int first, int last, int ncols);

// Writes those entries, row by row in pattern order (increasing columns when
// there is no pattern), as a 1-based row-major pattern: columns[0..count-1],
// starts[first-1] = 1 .. starts[last] = count + 1 (starts indexed by row).
void nlpatternfill(int* columns, int* starts, const SparseMatrix* pattern, int first, int last,
                   int ncols);

// Runs the hand-over's steps from the original Jacobian to the prepared
// programs, in their order, on the parsed model (row sweeps and presolve
// done): buildjacobian, compiler, nonlinearvars, orderjacobian with the
// position arrays, the derived matrices with the constant partials, the
// preparation above with the row constants and the nonlinear pattern, the
// entry permutation and its cycles, and the convex row lists. Fills nlpdata()
// and compiledrows() and points frontmatrices() at the stacked Jacobian, the
// nonlinear pattern and VarOrder. Returns 0, -1 when a matrix step failed.
int nlpsetup();

}  // namespace tov
