// Term lists: every subexpression of a row or of the objective as a linear
// combination of variables and a constant, its nonlinear pieces already
// replaced by auxiliary variables. Also the objective data of the model.
#pragma once

#include <string>
#include <vector>

#include "foundation/array.h"

namespace tov {

struct ExprNode;

// One node of a term list; the first node (the head) describes the whole list.
struct TermNode {
  std::string name;       // variable node: the variable's name; constant node: "const"
  int var = 0;            // variable node: the variable's number; constant node: 0
  double exponent = 1.0;  // variable node 1, constant node 0; head of a single term c*x^p: p
  int kind = 0;           // head: 0 one constant, 1 one term c*x^p, 2 a sum; other nodes: 1 variable, 0 constant
  unsigned char cls = 1;  // head: linearity class, 1 linear, 2 product of two linear terms, 3 other
  double coef = 0.0;      // coefficient of the node; the value of a constant node
  TermNode* next = nullptr;
  TermNode* last = nullptr;   // head: the last node
  ExprNode* tree = nullptr;   // head: the written expression the list stands for
};
using TermList = TermNode*;

// Term-list arithmetic; every operation consumes its list arguments.
TermList termvar(int var);  // 1*x for variable number var
TermList termconst(double value);
TermList termneg(TermList l);
void termfree(TermList l);
TermList termadd(TermList a, TermList b);
TermList termsub(TermList a, TermList b);
TermList termmul(TermList a, TermList b);
TermList termdiv(TermList a, TermList b);
TermList termpow(TermList a, TermList b);
TermList termlog(TermList l);

// The prefix followed by the number in decimal.
std::string auxname(const std::string& prefix, int number);

// Objective data, set by defobjective.
ExprNode* objectivetree();
void setobjectivetree(ExprNode* tree);  // the presolve rewrites the tree
// Entry 0: the constant; entry j: the coefficient of variable j, times the sense.
// Not allocated until the objective is defined.
const Arr<double>& objcoefs();
// Model variables of the objective, increasing.
const std::vector<int>& objvars();
// Replaces the objective variable list (the presolve rewrites the objective tree).
void setobjvars(std::vector<int> vars);
int linearobjective();  // 1 when the objective's list is linear

// Drops the objective data and the run's first-reference flag (for tests).
void resetterms();
// Drops the whole model: symbol tables, records, counters, terms, forms,
// search tables and objective data; then creates fresh symbol tables. The
// options (FrontOptions, the option list) are left as they are. For tests that
// build several models in one process.
void resetfrontend();

}  // namespace tov
