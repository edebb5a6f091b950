// Expression actions of the grammar: every subexpression is carried both as a
// reformulated term list and as the written expression tree.
#pragma once

namespace tov {

struct TermNode;
using TermList = TermNode*;

// The value when it is a finite number; otherwise the error report of the
// current line ("Constant is not a finite number"), which ends the run.
double finiteconstant(double value);
// The logarithm of a constant; a non-positive one is refused like log(0*x).
double constantlog(double value);

TermList exprconst(double value);
TermList exprvar(const char* name);
// op is one of '+', '-', '*', '/', '^'.
TermList exprbinary(char op, TermList a, TermList b);
TermList exprexp(TermList l);
TermList exprlog(TermList l);
TermList exprneg(TermList l);
void defrow(const char* name, TermList l, double lower, double upper);
void defobjective(TermList l, int sense);  // sense 1 minimize, -1 maximize

}  // namespace tov
