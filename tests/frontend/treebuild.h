// Builds expression trees for the compiler tests: node constructors and a
// small parser of written expressions ("x*y + exp(2*z) - log(x)^0.5").
// Variables are x1..x99, or x, y, z, w for variables 1..4.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>

#include "frontend/exprnode.h"

namespace treebuild {

// Hands out expression nodes that live in one deque, so the returned pointers hold only while the
// Trees object does. Parsing is recursive descent over the cursor s_: sum calls product, then
// unary, power and primary, each level binding tighter than its caller, and primary returns to sum
// for parentheses and function arguments. Every level builds its nodes through the same public
// constructors that tests can call directly.
class Trees {
 public:
  tov::ExprNode* num(double v) {
    tov::ExprNode* n = make();
    n->kind = 0;
    n->value = v;
    return n;
  }
  tov::ExprNode* var(int k) {
    tov::ExprNode* n = make();
    n->kind = 1;
    n->var = k;
    return n;
  }
  tov::ExprNode* bin(const char* op, tov::ExprNode* a, tov::ExprNode* b) {
    tov::ExprNode* n = make();
    n->arity = 2;
    setop(n, op);
    n->left = a;
    n->right = b;
    // An operation on constants alone is itself kind 0, though it keeps its op and children: 2*3
    // gets 0, x*3 gets 2.
    n->kind = (a->kind == 0 && b->kind == 0) ? 0 : 2;
    return n;
  }
  tov::ExprNode* un(const char* op, tov::ExprNode* a) {
    tov::ExprNode* n = make();
    n->arity = 1;
    setop(n, op);
    // The single operand goes in right, not left.
    n->right = a;
    n->kind = a->kind == 0 ? 0 : 2;
    return n;
  }

  // Parses a written expression; the largest variable number seen is kept in maxvar.
  tov::ExprNode* parse(const std::string& text) {
    s_ = text.c_str();
    tov::ExprNode* n = sum();
    skip();
    if (*s_ != 0) throw std::runtime_error("trailing text in " + text);
    return n;
  }
  int maxvar = 0;

 private:
  static void setop(tov::ExprNode* n, const char* op) {
    std::memset(n->op, 0, sizeof n->op);
    // Copies at most size - 1 bytes, so the zero fill above always leaves a terminator.
    std::memcpy(n->op, op, std::min<std::size_t>(std::strlen(op), sizeof n->op - 1));
  }
  tov::ExprNode* make() {
    // Growing a deque at its end does not move existing elements, so earlier node pointers stay
    // valid.
    nodes_.emplace_back();
    return &nodes_.back();
  }
  void skip() {
    while (*s_ == ' ') ++s_;
  }
  bool eat(char c) {
    skip();
    if (*s_ != c) return false;
    ++s_;
    return true;
  }
  tov::ExprNode* sum() {
    tov::ExprNode* n = product();
    for (;;) {
      // Folding into n makes equal operators group to the left: 8-3-2 becomes (8-3)-2.
      if (eat('+')) n = bin("+", n, product());
      else if (eat('-')) n = bin("-", n, product());
      else return n;
    }
  }
  tov::ExprNode* product() {
    tov::ExprNode* n = unary();
    for (;;) {
      if (eat('*')) n = bin("*", n, unary());
      else if (eat('/')) n = bin("/", n, unary());
      else return n;
    }
  }
  tov::ExprNode* unary() {
    if (eat('-')) return un("-", unary());
    return power();
  }
  tov::ExprNode* power() {
    tov::ExprNode* n = primary();
    // Reading the exponent through unary allows x^-2 and groups to the right, 2^3^2 being 2^(3^2);
    // -x^2 is -(x^2).
    if (eat('^')) return bin("^", n, unary());
    return n;
  }
  tov::ExprNode* primary() {
    skip();
    if (eat('(')) {
      tov::ExprNode* n = sum();
      if (!eat(')')) throw std::runtime_error("missing )");
      return n;
    }
    if (std::isdigit(static_cast<unsigned char>(*s_)) || *s_ == '.') {
      char* end = nullptr;
      double v = std::strtod(s_, &end);
      s_ = end;
      return num(v);
    }
    if (std::strncmp(s_, "exp(", 4) == 0 || std::strncmp(s_, "log(", 4) == 0) {
      const char* op = s_[0] == 'e' ? "exp" : "log";
      s_ += 3;
      // The name test already matched this parenthesis, so the result needs no check.
      eat('(');
      tov::ExprNode* n = sum();
      if (!eat(')')) throw std::runtime_error("missing )");
      return un(op, n);
    }
    int k = 0;
    switch (*s_) {
      case 'x':
        ++s_;
        if (std::isdigit(static_cast<unsigned char>(*s_))) k = static_cast<int>(std::strtol(s_, const_cast<char**>(&s_), 10));
        else k = 1;
        break;
      case 'y': ++s_; k = 2; break;
      case 'z': ++s_; k = 3; break;
      case 'w': ++s_; k = 4; break;
      default: throw std::runtime_error(std::string("unexpected ") + s_);
    }
    // Not reset between parses, and direct calls of var leave it alone.
    if (k > maxvar) maxvar = k;
    return var(k);
  }

  std::deque<tov::ExprNode> nodes_;
  const char* s_ = nullptr;
};

}  // namespace treebuild
