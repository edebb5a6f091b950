#include "frontend/presolve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/options.h"
#include "frontend/exprnode.h"
#include "frontend/modelopts.h"
#include "frontend/reform.h"
#include "frontend/run.h"
#include "frontend/symbols.h"
#include "frontend/terms.h"

namespace tov {

namespace {

struct PresolveState {
  int stopvar = 0;  // variable whose bounds a row would have crossed; 0 none
};
PresolveState ps;

// Bounds at or beyond NoBound mean "none": they never produce a finite bound.
bool finitebound(double b) { return std::fabs(b) < NoBound; }

bool integral(double v) { return std::fabs(v - std::floor(v + 0.5)) <= 1e-10; }

// A linear row's nonzero entries; explicit zeros (x - x) are not entries here,
// so no coefficient the presolve divides by is ever zero.
struct Entry {
  int var;
  double coef;
};
std::vector<Entry> nonzeros(const LinearForm* f) {
  std::vector<Entry> out;
  for (int i = 0; i < f->entries; ++i) {
    const double a = f->coef[static_cast<std::size_t>(i)];
    if (std::fabs(a) > 0.0 && std::isfinite(a))
      out.push_back({static_cast<int>(f->var[static_cast<std::size_t>(i)]), a});
  }
  return out;
}

// A candidate row: live, linear, untouched, with its sides minus the form's constant.
struct RowSides {
  double lo, up;
  bool haslo, hasup;
  bool equality() const { return haslo && hasup && std::fabs(lo - up) <= 1e-16; }
};
RowSides sidesof(const RowRecord* r) {
  RowSides s;
  s.haslo = finitebound(r->lower);
  s.hasup = finitebound(r->upper);
  s.lo = r->lower - r->form->constant;
  s.up = r->upper - r->form->constant;
  return s;
}

// ---------------------------------------------------------------- planned changes
//
// A row's changes are planned on copies and committed only when no variable's
// bounds would cross, so a refused row leaves the model exactly as it was.

struct Box {
  VarRecord* v;
  double lo, up;
};

struct Plan {
  std::vector<Box> boxes;
  Box& box(VarRecord* v) {
    for (Box& b : boxes)
      if (b.v == v) return b;
    boxes.push_back({v, v->lower, v->upper});
    return boxes.back();
  }
  void raiselo(VarRecord* v, double value) {
    if (!std::isfinite(value) || !finitebound(value)) return;
    Box& b = box(v);
    b.lo = std::max(b.lo, value);
  }
  void lowerup(VarRecord* v, double value) {
    if (!std::isfinite(value) || !finitebound(value)) return;
    Box& b = box(v);
    b.up = std::min(b.up, value);
  }
  // Crossings within rounding noise are closed onto the bound that did not
  // move; the first larger crossing is returned (null when none).
  Box* check() {
    for (Box& b : boxes) {
      if (!(b.lo > b.up)) continue;
      const double tol = 1e-9 * std::max({1.0, std::fabs(b.lo), std::fabs(b.up)});
      if (b.v->lower > b.v->upper) continue;  // crossed before: not this row's doing
      if (b.lo - b.up > tol) return &b;
      const bool lomoved = b.lo != b.v->lower;
      const bool upmoved = b.up != b.v->upper;
      if (lomoved && !upmoved) {
        b.lo = b.up;
      } else if (upmoved && !lomoved) {
        b.up = b.lo;
      } else {
        b.lo = b.up = 0.5 * (b.lo + b.up);
      }
    }
    return nullptr;
  }
  void commit() {
    for (Box& b : boxes) {
      b.v->lower = b.lo;
      b.v->upper = b.up;
    }
  }
};

// Reports the row that would cross a box and stops the presolve.
void refuse(const RowRecord* r, const Box& b) {
  ps.stopvar = b.v->index;
  std::printf(" TOVAK Presolve: row %s would give variable %s crossed bounds (%g > %g): "
              "problem is infeasible\n",
              r->name.c_str(), b.v->name.c_str(), b.lo, b.up);
}

Substitution* newsubstitution() {
  auto* s = new (std::nothrow) Substitution;
  if (s == nullptr) {
    fatal(1, 1, "Out of Memory", 0);
    std::exit(1);  // fatal returns only when told to skip
  }
  return s;
}

void setsubstitution(VarRecord* v, const Substitution& s) {
  Substitution* p = v->substitution != nullptr ? v->substitution : newsubstitution();
  *p = s;
  v->substitution = p;
}

// w = constant + factor * (other, or other's substitution when it has one).
Substitution through(double constant, double factor, const VarRecord* other) {
  Substitution s;
  s.constant = constant;
  if (other->substitution == nullptr) {
    s.count = 1;
    s.indices.push_back(other->index);
    s.coefficients.push_back(factor);
    return s;
  }
  const Substitution& o = *other->substitution;
  s.count = o.count;
  s.indices = o.indices;
  for (double c : o.coefficients) s.coefficients.push_back(factor * c);
  s.constant = constant + factor * o.constant;
  return s;
}

bool usable(const Substitution& s) {
  if (!std::isfinite(s.constant)) return false;
  for (double c : s.coefficients)
    if (!(std::fabs(c) > 0.0) || !std::isfinite(c)) return false;
  return true;
}

// ---------------------------------------------------------------- pass 1

void singletonpass(int& eliminated, int& usedup) {
  eliminated = 0;
  usedup = 0;
  const int nrows = symcount.nrows;
  for (int k = 1; k <= nrows; ++k) {
    RowRecord* r = rowbyindex(k);
    if (r == nullptr || r->linear != 1 || r->form == nullptr || r->form->pstate != 0) continue;
    std::vector<Entry> e = nonzeros(r->form);
    if (e.size() != 1) continue;
    VarRecord* x = varbyindex(e[0].var);
    if (x == nullptr) continue;
    const double a = e[0].coef;
    const RowSides s = sidesof(r);
    Plan plan;
    plan.box(x);
    const bool fixes = s.equality();
    const double value = s.lo / a;
    if (fixes) {
      if (!std::isfinite(value)) continue;
      plan.raiselo(x, value);
      plan.lowerup(x, value);
    } else if (a > 0) {
      if (s.haslo) plan.raiselo(x, s.lo / a);
      if (s.hasup) plan.lowerup(x, s.up / a);
    } else {
      if (s.hasup) plan.raiselo(x, s.up / a);
      if (s.haslo) plan.lowerup(x, s.lo / a);
    }
    if (Box* crossed = plan.check()) {
      refuse(r, *crossed);
      return;
    }
    plan.commit();
    if (fixes) {
      Substitution fixed;
      fixed.constant = value;
      setsubstitution(x, fixed);
      eliminated += 1;
    }
    r->form->pstate = 2;
    usedup += 1;
  }
}

// ---------------------------------------------------------------- tree rewriting

ExprNode* newnode() {
  auto* e = new (std::nothrow) ExprNode;
  if (e == nullptr) {
    std::fputs("out of memory", stderr);
    fatal(1, 1, "Out of Memory", 0);
    std::exit(1);  // fatal returns only when told to skip
  }
  return e;
}

ExprNode* constnode(double value) {
  ExprNode* e = newnode();
  e->kind = 0;
  e->value = value;
  return e;
}

ExprNode* varnode(int var) {
  identifiertick();  // counted like an identifier of the model
  ExprNode* e = newnode();
  e->kind = 1;
  e->var = var;
  return e;
}

ExprNode* opnode(char op, ExprNode* left, ExprNode* right) {
  ExprNode* e = newnode();
  e->arity = 2;
  e->op[0] = op;
  e->left = left;
  e->right = right;
  e->kind = (left->kind == 0 && right->kind == 0) ? 0 : 2;
  return e;
}

ExprNode* expression(const Substitution& s) {
  ExprNode* sum = nullptr;
  for (int k = 0; k < s.count; ++k) {
    ExprNode* term = varnode(s.indices[static_cast<std::size_t>(k)]);
    const double c = s.coefficients[static_cast<std::size_t>(k)];
    if (std::fabs(c - 1.0) > 1e-16) term = opnode('*', term, constnode(c));
    sum = sum == nullptr ? term : opnode('+', term, sum);
  }
  if (sum == nullptr) return constnode(s.constant);
  if (std::fabs(s.constant) > 1e-16) sum = opnode('+', sum, constnode(s.constant));
  return sum;
}

// The replacement of a variable leaf, null when it has none.
ExprNode* replacement(const ExprNode* leaf) {
  if (leaf->arity != 0 || leaf->kind != 1) return nullptr;
  const VarRecord* v = varbyindex(leaf->var);
  if (v == nullptr || v->substitution == nullptr) return nullptr;
  return expression(*v->substitution);
}

// The model variables of a tree, increasing.
std::vector<int> treevariables(const ExprNode* tree, int norig) {
  std::vector<int> vars;
  std::vector<const ExprNode*> stack;
  if (tree != nullptr) stack.push_back(tree);
  while (!stack.empty()) {
    const ExprNode* e = stack.back();
    stack.pop_back();
    if (e->arity == 0) {
      if (e->kind == 1 && e->var >= 1 && e->var <= norig) vars.push_back(e->var);
      continue;
    }
    if (e->left != nullptr) stack.push_back(e->left);
    if (e->right != nullptr) stack.push_back(e->right);
  }
  std::sort(vars.begin(), vars.end());
  vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
  return vars;
}

void rewritetrees() {
  if (ExprNode* obj = objectivetree()) {
    if (ExprNode* root = substitute(obj)) {
      setobjectivetree(root);
      delete obj;
    }
    // The objective's variable list (from which the objective row of the NLP
    // Jacobian is built) must name the variables the rewritten tree holds,
    // or the linear terms that replaced an eliminated variable are lost.
    setobjvars(treevariables(objectivetree(), symcount.n - symcount.naux));
  }
  for (int k = 1; k <= symcount.nrows; ++k) {
    RowRecord* r = rowbyindex(k);
    if (r == nullptr || r->linear == 1 || r->expression == nullptr) continue;
    if (ExprNode* root = substitute(r->expression)) {
      delete r->expression;
      r->expression = root;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- passes 2 and 3

void doubletonpass(int mode, int& eliminated, int& usedup) {
  eliminated = 0;
  usedup = 0;
  const int nrows = symcount.nrows;
  for (int k = 1; k <= nrows; ++k) {
    RowRecord* r = rowbyindex(k);
    if (r == nullptr || r->linear != 1 || r->form == nullptr || r->form->pstate != 0) continue;
    std::vector<Entry> e = nonzeros(r->form);
    if (e.size() != 2) continue;
    const RowSides sides = sidesof(r);
    if (!sides.equality()) continue;
    VarRecord* x = varbyindex(e[0].var);
    VarRecord* y = varbyindex(e[1].var);
    if (x == nullptr || y == nullptr || x == y) continue;
    const double a = e[0].coef, b = e[1].coef, c = sides.lo;
    const bool xdisc = x->discrete == 1, ydisc = y->discrete == 1;
    // x = c/a - (b/a) y and y = c/b - (a/b) x.
    const bool xbyy = !xdisc || (ydisc && integral(c / a) && integral(b / a));
    const bool ybyx = !ydisc || (xdisc && integral(c / b) && integral(a / b));
    const Substitution* sx = x->substitution;
    const Substitution* sy = y->substitution;

    // A substitution w = s*z + t whose z may carry w's kind: z continuous, or
    // w discrete with 1/s and t/s integral.
    auto rerootable = [](const VarRecord* w) {
      const Substitution& s = *w->substitution;
      if (s.count != 1) return false;
      const VarRecord* z = varbyindex(s.indices[0]);
      if (z == nullptr) return false;
      const double f = s.coefficients[0];
      return z->discrete != 1 ||
             (w->discrete == 1 && integral(1.0 / f) && integral(s.constant / f));
    };

    int elim = 0;  // 1: x through y, 2: y through x
    bool reroot = false;
    if (sx == nullptr && sy == nullptr) {
      if (mode == 0) continue;
      const bool ylarger = y->index > x->index;
      if (ylarger) {
        elim = ybyx ? 2 : (xbyy ? 1 : 0);
      } else {
        elim = xbyy ? 1 : (ybyx ? 2 : 0);
      }
    } else if (sx != nullptr && sy == nullptr) {
      if (sx->count == 0 || ybyx) {
        elim = 2;
      } else if (sx->count == 1 && xbyy && rerootable(x)) {
        elim = 1;
        reroot = true;
      }
    } else if (sx == nullptr && sy != nullptr) {
      if (sy->count == 0 || xbyy) {
        elim = 1;
      } else if (sy->count == 1 && ybyx && rerootable(y)) {
        elim = 1;
      }
    }
    if (elim == 0) continue;

    VarRecord* w = elim == 1 ? x : y;  // the eliminated variable
    VarRecord* v = elim == 1 ? y : x;  // the row's other variable
    const Substitution news =
        elim == 1 ? through(c / a, -b / a, y) : through(c / b, -a / b, x);
    if (!usable(news)) continue;
    // A substitution through the variable itself says nothing usable.
    if (std::find(news.indices.begin(), news.indices.end(), w->index) != news.indices.end())
      continue;

    Plan plan;
    plan.box(w);
    if (news.count == 0) {
      plan.raiselo(w, news.constant);
      plan.lowerup(w, news.constant);
    } else {
      if (news.count != 1) std::printf("problem in updated bounds");
      VarRecord* z = varbyindex(news.indices[0]);
      const double s = news.coefficients[0], t = news.constant;
      if (z != nullptr) {
        Box wb = plan.box(w), zb = plan.box(z);
        if (s > 0) {
          if (finitebound(zb.lo)) plan.raiselo(w, s * zb.lo + t);
          if (finitebound(zb.up)) plan.lowerup(w, s * zb.up + t);
          wb = plan.box(w);
          if (finitebound(wb.lo)) plan.raiselo(z, wb.lo / s - t / s);
          if (finitebound(wb.up)) plan.lowerup(z, wb.up / s - t / s);
        } else {
          if (finitebound(zb.up)) plan.raiselo(w, s * zb.up + t);
          if (finitebound(zb.lo)) plan.lowerup(w, s * zb.lo + t);
          wb = plan.box(w);
          if (finitebound(wb.up)) plan.raiselo(z, wb.up / s - t / s);
          if (finitebound(wb.lo)) plan.lowerup(z, wb.lo / s - t / s);
        }
        if (z != v) {
          // v through the row from w: v = k + m*w.
          const double m = elim == 1 ? -a / b : -b / a;
          const double kk = elim == 1 ? c / b : c / a;
          wb = plan.box(w);
          const double wlo = m > 0 ? wb.lo : wb.up;
          const double wup = m > 0 ? wb.up : wb.lo;
          if (finitebound(wlo)) plan.raiselo(v, m * wlo + kk);
          if (finitebound(wup)) plan.lowerup(v, m * wup + kk);
        }
      }
    }

    // Re-rooting: x = s*z + t before, so z = (x - t)/s through x's new substitution.
    VarRecord* rz = nullptr;
    Substitution zsub;
    if (reroot) {
      std::printf("tov fix here");
      rz = varbyindex(sx->indices[0]);
      const double s = sx->coefficients[0], t = sx->constant;
      if (rz != nullptr && rz->substitution != nullptr) {
        std::printf("tov presolve trouble");
        rz = nullptr;
      } else if (rz != nullptr) {
        zsub.count = news.count;
        zsub.indices = news.indices;
        for (double co : news.coefficients) zsub.coefficients.push_back(co / s);
        zsub.constant = -t / s + news.constant / s;
        const bool self = std::find(zsub.indices.begin(), zsub.indices.end(), rz->index) !=
                          zsub.indices.end();
        if (!usable(zsub) || self) rz = nullptr;
      }
    }

    if (Box* crossed = plan.check()) {
      refuse(r, *crossed);
      return;
    }
    plan.commit();
    setsubstitution(w, news);
    if (news.count == 0) {
      r->form->pstate = 2;
      usedup += 1;
    } else {
      r->form->pstate = 1;
    }
    eliminated += 1;
    if (rz != nullptr) setsubstitution(rz, zsub);
  }
}

ExprNode* substitute(ExprNode* node) {
  if (node == nullptr) return nullptr;
  if (node->arity == 0) return replacement(node);
  std::vector<ExprNode*> stack{node};
  while (!stack.empty()) {
    ExprNode* e = stack.back();
    stack.pop_back();
    for (ExprNode** child : {&e->left, &e->right}) {
      ExprNode* ch = *child;
      if (ch == nullptr) continue;
      if (ch->arity != 0) {
        stack.push_back(ch);
      } else if (ExprNode* rep = replacement(ch)) {
        delete ch;
        *child = rep;
      }
    }
  }
  return nullptr;
}

namespace {

// Whether the solver core will look for an IIS: option compiis as the
// options file gives it (the last line of that name, truncated toward zero,
// a value outside the option's range replaced by its default).
bool iisrequested() {
  const OptionEntry& e = *findoption("compiis");
  const double fallback = optiondefault(e);
  double v = fallback;
  for (const OptionRecord* r = optionlist(); r != nullptr; r = r->next)
    if (r->name == "compiis") v = r->type == 1 ? r->ivalue : r->rvalue;
  if (v < e.lo || v > e.hi) v = fallback;
  return std::trunc(v) != 0;
}

}  // namespace

int presolve() {
  ps = PresolveState();
  if (fopt.presolvedo == 0) return PresolveDone;
  // The IIS finder names the rows and bounds of the model as written: rows
  // folded into bounds would leave it a set that the model satisfies.
  if (iisrequested()) {
    std::printf(" Presolve skipped: compiis asks for an IIS of the model as written\n");
    return PresolveDone;
  }
  const int norig = symcount.n - symcount.naux;
  const int nrows = symcount.nrows;
  std::printf(" Problem has %d variables and %d constraints\n", norig, nrows);

  int elim1 = 0, used1 = 0, elim2 = 0, used2 = 0, elim3 = 0, used3 = 0;
  singletonpass(elim1, used1);
  std::printf(" TOVAK Presolve(1st pass): eliminated %d vars and %d cons\n", elim1, used1);
  if (ps.stopvar == 0) {
    doubletonpass(0, elim2, used2);
    std::printf(" TOVAK Presolve(2nd pass): eliminated %d vars and %d cons\n", elim2, elim2);
  }
  if (ps.stopvar == 0 && fopt.presolvedo == 2) {
    doubletonpass(1, elim3, used3);
    std::printf("TOVAK Presolve(3rd pass): eliminated %d vars and %d cons\n", elim3, elim3);
  }

  setformcount(reformterms().nforms - (used1 + used2 + used3));
  const int eliminated = elim1 + elim2 + elim3;
  if (eliminated > 0) {
    rewritetrees();
    std::printf("Presolved problem has %d variables and %d constraints\n", norig - eliminated,
                nrows - used1 - elim2 - elim3);
  }
  return ps.stopvar == 0 ? PresolveDone : PresolveInfeasible;
}

int presolvestopped() { return ps.stopvar; }

void releasesubstitutions() {
  for (int k = 1; k <= symcount.n; ++k) {
    VarRecord* v = varbyindex(k);
    if (v == nullptr) continue;
    delete v->substitution;
    v->substitution = nullptr;
  }
}

}  // namespace tov
