// Presolve of the parsed model: linear equality rows with one or two variables
// fix variables or express one variable through another, the variables
// involved get tighter bounds, the rows used up are marked for removal, and
// the expression trees of the objective and of the nonlinear rows are
// rewritten so that every eliminated variable is replaced by its expression.
// Variables are never removed; an eliminated variable keeps its record, its
// number and its place in the linear rows.
#pragma once

#include <vector>

namespace tov {

struct ExprNode;

// variable = constant + sum(coefficients[k] * variable indices[k]), k < count.
// Owned by the variable record (VarRecord::substitution).
struct Substitution {
  int count = 0;                      // 0: the variable is fixed; else 1
  std::vector<int> indices;           // 1-based variable numbers
  std::vector<double> coefficients;
  double constant = 0.0;
};

// Outcomes of presolve().
enum { PresolveDone = 0, PresolveInfeasible = 1 };

// Runs the presolve when the option presolvedo is not 0 (1: singleton rows and
// doubleton equalities between a substituted and a free variable; 2: also
// doubleton equalities between two free variables). Prints its lines on
// standard output. Returns PresolveDone, or PresolveInfeasible when a row
// would have given some variable crossed bounds: that row and every later one
// are then left untouched (so the model keeps the row that proves the
// infeasibility), a line names the row and the variable, and the passes stop.
// To be run after the first two row sweeps and followed by droppresolvedrows().
int presolve();

// One pass over the rows for doubleton equalities; mode 0 only uses rows one
// of whose variables already has a substitution, mode 1 also the others.
// Returns the number of variables eliminated and of rows used up. Stops (and
// sets presolvestopped()) at a row that would cross some variable's bounds.
void doubletonpass(int mode, int& eliminated, int& usedup);

// Rewrites the tree below node in place, replacing every variable leaf whose
// variable has a substitution by the substitution's expression. Returns the
// replacement for node itself when node is such a leaf (the caller stores it
// and frees node), else null.
ExprNode* substitute(ExprNode* node);

// Variable (1-based) whose bounds the presolve refused to cross, 0 when none.
int presolvestopped();

// Frees every variable record's substitution (for tests that build several
// models in one process; the run itself keeps them to the end).
void releasesubstitutions();

}  // namespace tov
