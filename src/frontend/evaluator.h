// Evaluator and differentiator of the compiled programs. The evaluator is the
// only code that executes instructions; the differentiator builds, once per
// row, the reverse sweep that adds the row's gradient into the accumulator.
#pragma once

#include "frontend/compiler.h"
#include "frontend/exprnode.h"

namespace tov {

// Runs len instructions of prog on the work array e. x may be null when the
// program has no load, a when it has no accumulation, f when it has no store.
// Both operands are read before the destination is written. Nothing is guarded:
// NaN and infinities propagate. Allocates nothing.
void evaluator(int len, const Instr* prog, double* e, const double* x, double* a, double* f);

// Value of compiled row r at x (0 for a row without program): runs the row's
// function program on its work array with the shared accumulator.
double evalrow(int r, const double* x);

// Builds the derivative program of a function program (single assignment,
// all-constant instructions split off) whose links are given, seeded with the
// slot that holds 1.0. nslots: N on entry, 2N+2 on return. deriv receives room
// for the program. Returns the number of instructions emitted.
int differentiator(int len, const Instr* fprog, const Link* links, int* nslots, InstrList* deriv,
                   int seed);

// Direct evaluation of an expression tree at x (variable k at x[k-1]), the
// reference against which compiled programs are checked. Works without
// recursion, so deep trees are fine. An unknown operator gives NaN.
double treeeval(const ExprNode* tree, const double* x);

}  // namespace tov
