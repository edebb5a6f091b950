// The written expression tree of a row or of the objective: one node per
// operator, variable or constant, exactly as the model wrote it.
#pragma once

namespace tov {

struct ExprNode {
  int kind = 0;   // leaf: 0 constant, 1 variable; operator: 0 when every child has kind 0, else 2
  int arity = 0;  // 0 leaf, 1 unary operator, 2 binary operator
  double value = 0.0;  // constant leaf: its value
  int var = 0;         // variable leaf: the variable's number
  // operator: "+", "-", "*", "/", "^", "exp", "log", or "-" for unary minus
  char op[4] = {0, 0, 0, 0};
  ExprNode* left = nullptr;    // left child of a binary operator
  ExprNode* parent = nullptr;  // written by the compiler's tree walk
  ExprNode* right = nullptr;   // right child of a binary operator, or the operand of a unary one
  int slot = 0;                // work field of the compiler
  int mark = 0;                // work field of the compiler
};

}  // namespace tov
