#include "frontend/terms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/progress.h"
#include "frontend/actions.h"
#include "frontend/exprnode.h"
#include "frontend/modelopts.h"
#include "frontend/reform.h"
#include "frontend/run.h"
#include "frontend/symbols.h"

namespace tov {

namespace {

struct TermState {
  ExprNode* objtree = nullptr;
  Arr<double> objcoefs;  // 0..n
  std::vector<int> objvars;
  int linobj = 0;
  bool progressstarted = false;
};
TermState ts;

[[noreturn]] void nodeoutofmemory() {
  std::fputs("out of memory", stderr);
  fatal(1, 1, "Out of Memory", 0);
  std::exit(1);  // fatal returns only when told to skip
}

TermNode* newnode() {
  auto* t = new (std::nothrow) TermNode;
  if (t == nullptr) nodeoutofmemory();
  t->last = t;
  return t;
}

ExprNode* newexpr() {
  auto* e = new (std::nothrow) ExprNode;
  if (e == nullptr) nodeoutofmemory();
  return e;
}

void scale(TermList l, double f) {
  for (TermList p = l; p != nullptr; p = p->next) p->coef *= f;
}

void divideall(TermList l, double d) {
  for (TermList p = l; p != nullptr; p = p->next) p->coef /= d;
}

// Links b's nodes after a's last node; b's head becomes an ordinary node.
void append(TermList a, TermList b) {
  TermList blast = b->last;
  a->last->next = b;
  a->last = blast;
  b->last = nullptr;
}

ExprNode* takeTree(TermList l) {
  ExprNode* t = l->tree;
  l->tree = nullptr;
  return t;
}

// Frees a whole tree; iterative, since a long sum is a tree as deep as it is long.
void freetree(ExprNode* root) {
  std::vector<ExprNode*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    ExprNode* e = stack.back();
    stack.pop_back();
    if (e->left != nullptr) stack.push_back(e->left);
    if (e->right != nullptr) stack.push_back(e->right);
    delete e;
  }
}

int treekind(const ExprNode* t) { return t != nullptr && t->kind != 0 ? 2 : 0; }

ExprNode* opnode(const char* op, ExprNode* left, ExprNode* right) {
  ExprNode* e = newexpr();
  e->arity = left != nullptr ? 2 : 1;
  std::size_t len = std::min(std::strlen(op), sizeof e->op - 1);
  std::memcpy(e->op, op, len);
  e->op[len] = 0;
  e->left = left;
  e->right = right;
  e->kind = (treekind(left) == 0 && treekind(right) == 0) ? 0 : 2;
  return e;
}

bool nearoddpositive(double v) {
  double r = std::floor(v + 0.5);
  return std::fabs(v - r) <= 1e-8 && r > 0 && std::fmod(r, 2.0) == 1.0;
}

[[noreturn]] void powerror() {
  fatal(9, 2, "NonLinearity Error in POW expression", 0);
  std::exit(9);  // fatal returns only when told to skip
}

// Range of an exponent over the declared bounds and whether it takes integer
// values only. False when the exponent is not linear in the model's own
// variables (a power of a variable or an auxiliary in it): its range is then
// unknown here.
bool exponentrange(TermList b, double& lo, double& hi, bool& integral) {
  lo = hi = 0.0;
  integral = true;
  const int norig = symcount.n - symcount.naux;
  for (TermList p = b; p != nullptr; p = p->next) {
    const double c = p->coef;
    const bool wholec = std::isfinite(c) && c == std::floor(c);
    if (p->exponent == 0.0) {
      lo += c;
      hi += c;
      integral = integral && wholec;
      continue;
    }
    if (p->exponent != 1.0 || p->var < 1 || p->var > norig) return false;
    const VarRecord* v = varbyindex(p->var);
    if (v == nullptr) return false;
    const double at = c * v->lower, au = c * v->upper;
    lo += std::min(at, au);
    hi += std::max(at, au);
    const bool fixedwhole = v->lower == v->upper && v->lower == std::floor(v->lower);
    integral = integral && wholec && (v->discrete == 1 || fixedwhole);
  }
  return true;
}

// A constant base a <= 0 raised to a variable exponent b. A negative base is
// defined only at integer exponents, and 0^b is 0 only for b > 0 (it is 1 at
// b = 0). The terms of the reformulation express neither restriction, and a
// continuous exponent of a negative base would make the solver take the whole
// model for infeasible, so such a power ends the run as a syntax error unless
// the exponent is integral (integer variables, integer coefficients) or, for
// the base 0, positive over the declared bounds.
void checkpowerbase(double base, TermList b) {
  double lo = 0.0, hi = 0.0;
  bool integral = false;
  const bool known = exponentrange(b, lo, hi, integral);
  const char* problem = nullptr;
  if (base < 0 && !(known && integral))
    problem = "%s Power of a negative number needs an integer exponent in line %d\n";
  if (base == 0 && !(known && lo > 0))
    problem = "%s Power of 0 needs an exponent above 0 in line %d\n";
  if (problem == nullptr) return;
  std::fprintf(stderr, problem, "ERROR:", lineno);
  fatal(3, 2, "Syntax error.  Execution will stop ", 0);
}

}  // namespace

// ---------------------------------------------------------------- term lists

TermList termvar(int var) {
  TermNode* t = newnode();
  VarRecord* v = varbyindex(var);
  if (v != nullptr) t->name = v->name;
  t->var = var;
  t->exponent = 1.0;
  t->coef = 1.0;
  t->kind = 1;
  t->cls = 1;
  return t;
}

TermList termconst(double value) {
  TermNode* t = newnode();
  t->name = "const";
  t->var = 0;
  t->exponent = 0.0;
  t->coef = value;
  t->kind = 0;
  t->cls = 1;
  return t;
}

TermList termneg(TermList l) {
  scale(l, -1.0);
  return l;
}

void termfree(TermList l) {
  while (l != nullptr) {
    TermList next = l->next;
    delete l;
    l = next;
  }
}

TermList termadd(TermList a, TermList b) {
  while (true) {
    if (a->kind == 0 && b->kind == 0) {
      a->coef += b->coef;
      termfree(b);
      a->cls = 1;
      return a;
    }
    if (a->kind == 0) {
      if (b->exponent == 1.0) {
        append(b, a);
        b->kind = 2;
        return b;
      }
      b = monoterm(b);
      continue;
    }
    if (b->kind == 0) {
      if (a->exponent == 1.0) {
        append(a, b);
        a->kind = 2;
        return a;
      }
      a = monoterm(a);
      continue;
    }
    if (a->exponent == 1.0 && b->exponent == 1.0) {
      unsigned char cls = std::max(a->cls, b->cls);
      append(a, b);
      a->cls = cls;
      a->kind = 2;
      return a;
    }
    if (a->exponent != 1.0) a = monoterm(a);
    if (b->exponent != 1.0) b = monoterm(b);
  }
}

TermList termsub(TermList a, TermList b) { return termadd(a, termneg(b)); }

TermList termmul(TermList a, TermList b) {
  while (true) {
    if (a->kind == 0) {
      if (b->kind == 0) {
        a->coef *= b->coef;
        termfree(b);
        return a;
      }
      scale(b, a->coef);
      termfree(a);
      return b;
    }
    if (b->kind == 0) {
      scale(a, b->coef);
      termfree(b);
      return a;
    }
    if (a->kind == 1 && b->kind == 1) {
      if (a->var == b->var) {
        a->exponent += b->exponent;
        a->coef *= b->coef;
        a->cls = 3;
        termfree(b);
        return a;
      }
      return bilinearterm(a, b);
    }
    if (a->kind == 2) a = linearaux(a, LinAnyFactor);
    if (b->kind == 2) b = linearaux(b, LinAnyFactor);
  }
}

TermList termdiv(TermList a, TermList b) {
  if (a->kind == 0 && b->kind == 0) {
    a->coef /= b->coef;
    termfree(b);
    return a;
  }
  if (b->kind == 0) {
    divideall(a, b->coef);
    termfree(b);
    return a;
  }
  if (a->kind == 2) {
    a = linearaux(a, LinAnyFactor);
    if (b->kind == 2) b = linearaux(b, LinAnyFactor);
    TermList r = termdiv(a, b);
    r->cls = 3;
    return r;
  }
  if (a->kind == 0 && b->kind == 1) {
    b->coef = a->coef / b->coef;
    b->exponent = -b->exponent;
    b->kind = 1;
    b->cls = 3;
    termfree(a);
    return b;
  }
  if (a->kind == 1 && b->kind == 1) {
    if (a->var == b->var) {
      a->coef /= b->coef;
      a->exponent -= b->exponent;
      // x^p with p != 1 is not linear.
      if (a->exponent != 1.0) a->cls = 3;
      termfree(b);
      return a;
    }
    return ratioterm(a, b);
  }
  // b a sum, a a constant or a single term.
  TermList r = termdiv(a, linearaux(b, LinAnyFactor));
  r->cls = 3;
  return r;
}

TermList termpow(TermList a, TermList b) {
  if (a->kind == 2) {
    // A zero exponent; a sum exponent is never zero by its first coefficient alone.
    if (b->kind != 2 && b->coef == 0) {
      termfree(a);
      termfree(b);
      return termconst(1.0);
    }
    if (b->kind == 0 && b->coef == 1.0) {
      termfree(b);
      return a;
    }
    a = linearaux(a, LinAnyFactor);
  }
  if (a->kind == 0) {
    double base = a->coef;
    if (b->kind == 0) {
      double v = std::pow(base, b->coef);
      termfree(a);
      termfree(b);
      return termconst(v);
    }
    termfree(a);
    if (base <= 0) checkpowerbase(base, b);
    if (base == 0) {
      termfree(b);
      return termconst(0.0);
    }
    TermList x;
    if (b->kind == 2) {
      x = linearaux(b, LinAnyFactor);
    } else if (b->exponent != 1.0) {
      x = monoterm(b);
    } else {
      x = b;
    }
    return powterm(base, x);
  }
  if (b->kind != 0) powerror();  // a variable base raised to a variable exponent

  double bexp = b->coef;
  if (bexp == 0) {
    termfree(a);
    termfree(b);
    return termconst(1.0);
  }
  if (bexp == 1.0) {
    termfree(b);
    return a;
  }
  double c = a->coef;
  double e = a->exponent;
  if (c <= 0) {
    double r = std::floor(bexp + 0.5);
    if (std::fabs(bexp - r) > 1e-6) {
      if (c == 0) {
        // 0 raised to a non-integral power: the constant the library power gives.
        termfree(a);
        termfree(b);
        return termconst(std::pow(0.0, bexp));
      }
      // (c*x^e)^b = (-c)^b * (-x^e)^b with -x^e = u*w, u > 0.
      a->coef = -1.0;
      TermList l = linearaux(a, LinPositiveFactor);
      l->coef = -c * l->coef;
      return termpow(l, b);
    }
    bexp = r;
  }
  double q = bexp * e;
  double k = std::floor(q + 0.5);
  if (std::fabs(q - k) <= 1e-8 && k > 0 && std::fmod(k, 2.0) == 1.0 &&
      (!nearoddpositive(e) || !nearoddpositive(bexp))) {
    // (x^e)^b is not x^(e*b) for negative x here: keep w1 = x^e apart.
    a = monoterm(a);
    q = bexp;
  }
  a->exponent = q;
  a->coef = std::pow(c, bexp);
  termfree(b);
  return monoterm(a);
}

TermList termlog(TermList l) {
  while (true) {
    if (l->kind == 0) {
      if (l->coef <= 0) {
        syntaxmsg(1, 9);
        return l;
      }
      l->coef = std::log(l->coef);
      return l;
    }
    if (l->kind == 2) {
      l = linearaux(l, LinAnyFactor);
      continue;
    }
    double c = l->coef;
    double e = l->exponent;
    if (c > 0) {
      TermList r = logterm(l);
      r->coef = e;
      r->cls = 3;
      if (c != 1.0) {
        append(r, termconst(std::log(c)));
        r->kind = 2;
      }
      return r;
    }
    if (c < 0) {
      // Only a positive factor ends the search: ln(-x) = ln(u*w) with u > 0.
      l = linearaux(l, LinPositiveFactor);
      continue;
    }
    // A zero (or undefined) coefficient: the logarithm of 0.
    syntaxmsg(1, 9);
    return l;
  }
}

double constantlog(double value) {
  if (!(value > 0)) syntaxmsg(1, 9);
  return finiteconstant(std::log(value));
}

double finiteconstant(double value) {
  if (!std::isfinite(value)) syntaxmsg(1, 11);
  return value;
}

std::string auxname(const std::string& prefix, int number) { return prefix + std::to_string(number); }

// ---------------------------------------------------------------- grammar actions

TermList exprconst(double value) {
  closedeclarations();
  TermList l = termconst(value);
  ExprNode* e = newexpr();
  e->kind = 0;
  e->arity = 0;
  e->value = value;
  l->tree = e;
  return l;
}

TermList exprvar(const char* name) {
  closedeclarations();
  if (!ts.progressstarted) {
    ts.progressstarted = true;
    progressinit(fopt.prtimefreq, fopt.prlevel);
  }
  identifiertick();
  VarRecord* v = findvar(name);
  int k = v != nullptr ? v->index : 0;
  TermList l = termvar(k);
  ExprNode* e = newexpr();
  e->kind = 1;
  e->arity = 0;
  e->var = k;
  l->tree = e;
  return l;
}

TermList exprbinary(char op, TermList a, TermList b) {
  closedeclarations();
  ExprNode* ta = takeTree(a);
  ExprNode* tb = takeTree(b);
  TermList r = nullptr;
  char text[2] = {op, 0};
  switch (op) {
    case '+': r = termadd(a, b); break;
    case '-': r = termsub(a, b); break;
    case '*': r = termmul(a, b); break;
    case '/': r = termdiv(a, b); break;
    case '^': r = termpow(a, b); break;
    default:
      termfree(b);
      r = a;
      break;
  }
  r->tree = opnode(text, ta, tb);
  return r;
}

// A unary operator: the terms op(l), and the tree node named name over l's
// tree.
template <class Op>
TermList exprunary(TermList l, const char* name, Op op) {
  closedeclarations();
  ExprNode* t = takeTree(l);
  TermList r = op(l);
  r->tree = opnode(name, nullptr, t);
  return r;
}

TermList exprexp(TermList l) {
  return exprunary(l, "exp", [](TermList x) { return termpow(termconst(2.718281828459045), x); });
}

TermList exprlog(TermList l) { return exprunary(l, "log", termlog); }

TermList exprneg(TermList l) { return exprunary(l, "-", termneg); }

void defrow(const char* name, TermList l, double lower, double upper) {
  closedeclarations();
  identifiertick();
  ExprNode* tree = takeTree(l);
  RowRecord* r = getrow(name);
  if (r == nullptr) return;
  if (r->expression != nullptr) {
    std::fprintf(stderr,
                 "warning: row %s is multiply defined;\n\t last definition will be used for feasibility\n"
                 "\t but all definitions used in constructing relaxation\n",
                 r->name.c_str());
  }
  freetree(r->expression);  // the earlier form stays for the relaxation, its tree is not used
  r->expression = tree;
  r->lower = lower;
  r->upper = upper;
  r->linear = l->cls;
  if (l->kind == 0 || l->exponent == 1.0) {
    pushintroduced(buildlinearform(l, r->type, lower, upper));
  } else {
    l = monoterm(l);
    addauxrow(l, l->var, r->type, lower, upper);
  }
  r->form = reformterms().introduced;
  if (r->linear == 1) pushlinear(popintroduced());
}

void defobjective(TermList l, int sense) {
  closedeclarations();
  if (l->cls == 1) ts.linobj = 1;
  if (sense == 1) {
    ts.objtree = l->tree;
  } else {
    std::string name = "maximize";
    OptionRecord* rec = intoption(name, 1);
    setoptionlist(appendoption(optionlist(), rec));
    ts.objtree = opnode("-", nullptr, l->tree);
  }
  l->tree = nullptr;
  fopt.alg = 100;
  while (l->kind != 0 && l->exponent != 1.0) l = monoterm(l);

  // The model variables of the objective, increasing.
  int norig = symcount.n - symcount.naux;
  std::vector<int> vars;
  if (ts.linobj != 1) {
    std::vector<const ExprNode*> stack;
    if (ts.objtree != nullptr) stack.push_back(ts.objtree);
    while (!stack.empty()) {
      const ExprNode* e = stack.back();
      stack.pop_back();
      if (e->arity == 0) {
        if (e->kind == 1) vars.push_back(e->var);
        continue;
      }
      if (e->left != nullptr) stack.push_back(e->left);
      if (e->right != nullptr) stack.push_back(e->right);
    }
  } else {
    for (TermList p = l; p != nullptr; p = p->next) {
      if (p->kind != 0 && p->exponent == 1.0) vars.push_back(p->var);
    }
  }
  std::sort(vars.begin(), vars.end());
  vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
  ts.objvars.clear();
  for (int v : vars) {
    if (v >= 1 && v <= norig) ts.objvars.push_back(v);
  }

  ts.objcoefs.assign(symcount.n + 1, 0, 0.0);
  for (TermList p = l; p != nullptr; p = p->next) {
    if (p->exponent == 1.0 && p->kind != 0) {
      finiteconstant(ts.objcoefs(p->var) += p->coef * sense);
    } else if (p->exponent == 0.0) {
      finiteconstant(ts.objcoefs(0) += p->coef * sense);
    }
  }
  termfree(l);
}

// ---------------------------------------------------------------- objective data

ExprNode* objectivetree() { return ts.objtree; }
void setobjectivetree(ExprNode* tree) { ts.objtree = tree; }
const Arr<double>& objcoefs() { return ts.objcoefs; }
const std::vector<int>& objvars() { return ts.objvars; }
void setobjvars(std::vector<int> vars) { ts.objvars = std::move(vars); }
int linearobjective() { return ts.linobj; }

void resetterms() { ts = TermState(); }

void resetfrontend() {
  resetterms();
  resetreform();
  resetsymbols();
  createsymboltables();
}

}  // namespace tov
