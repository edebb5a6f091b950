// Builds small models for the front-end tests by calling the grammar's
// actions in the order the parser would, and reads back what the
// reformulation made of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/actions.h"
#include "frontend/exprnode.h"
#include "frontend/jacobian.h"
#include "frontend/modelopts.h"
#include "frontend/reform.h"
#include "frontend/run.h"
#include "frontend/symbols.h"
#include "frontend/terms.h"

// Entry of the generated parser.
int yyparse();

namespace tov::testmodel {

// Parses a model text with the real parser; returns what yyparse returns.
inline int parsetext(const std::string& text) {
  FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  setscannerinput(f);
  const int rc = yyparse();
  setscannerinput(nullptr);
  std::fclose(f);
  return rc;
}

// Parses a model into a fresh front end (default options, no NLP data left
// from an earlier model) and runs the first row sweeps of the hand-over:
// declarations closed, undefined rows dropped, row types split. Returns what
// the parser returns; the sweeps run only after a clean parse.
inline int loadrows(const std::string& text) {
  resetnlpdata();
  fopt = FrontOptions();
  fopt.times = 0;
  fopt.prlevel = 0;
  stringdefaults();
  setoptionlist(nullptr);
  resetfrontend();
  const int rc = parsetext(text);
  if (rc != 0) return rc;
  closedeclarations();
  dropundefinedrows();
  splitrowtypes();
  return 0;
}

// A fresh front end with default options; no times records, no progress lines.
inline void freshmodel() {
  fopt = FrontOptions();
  fopt.times = 0;
  fopt.prlevel = 0;
  setoptionlist(nullptr);
  resetfrontend();
}

// One declaration line: VARIABLES (mark null), BINARY_VARIABLES (markbinary), ...
inline void declare(std::initializer_list<const char*> names, int (*mark)(void*) = nullptr) {
  SegArray* list = nullptr;
  for (const char* n : names) list = declarevar(list, n);
  if (mark != nullptr) segforeach(list, mark);
  segfree(list);
}

// An expression under construction, combined through the grammar's actions.
struct E {
  TermList l;
  E(TermList t) : l(t) {}
  E(double v) : l(exprconst(v)) {}
  E(int v) : l(exprconst(v)) {}
};
inline E V(const char* name) { return E(exprvar(name)); }
inline E operator+(E a, E b) { return E(exprbinary('+', a.l, b.l)); }
inline E operator-(E a, E b) { return E(exprbinary('-', a.l, b.l)); }
inline E operator*(E a, E b) { return E(exprbinary('*', a.l, b.l)); }
inline E operator/(E a, E b) { return E(exprbinary('/', a.l, b.l)); }
inline E operator-(E a) { return E(exprneg(a.l)); }
inline E pw(E a, E b) { return E(exprbinary('^', a.l, b.l)); }
inline E ex(E a) { return E(exprexp(a.l)); }
inline E lg(E a) { return E(exprlog(a.l)); }

// A row statement: declared (EQUATIONS) when new, then defined.
inline void row(const char* name, E e, double lower, double upper) {
  if (findrow(name) == nullptr) addrow(name);
  defrow(name, e.l, lower, upper);
}
inline void eq(const char* name, E e, double rhs) { row(name, e, rhs, rhs); }
inline void le(const char* name, E e, double rhs) { row(name, e, -1e51, rhs); }

// Number and name of a variable, model or auxiliary.
inline int num(const char* name) {
  VarRecord* v = findauxvar(name);
  if (v == nullptr) v = findvar(name);
  return v->index;
}
inline std::string nm(int k) {
  VarRecord* v = varbyindex(k);
  return v == nullptr ? "?" + std::to_string(k) : v->name;
}

inline std::string g(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// Term lists in order of creation (the lists hold the newest first).
template <class T>
std::vector<const T*> oldestfirst(const T* head) {
  std::vector<const T*> v;
  for (; head != nullptr; head = head->next) v.push_back(head);
  std::reverse(v.begin(), v.end());
  return v;
}

inline std::vector<std::string> monos() {
  std::vector<std::string> out;
  for (auto* m : oldestfirst(reformterms().monos)) out.push_back(nm(m->w) + "=" + nm(m->x) + "^" + g(m->p));
  return out;
}
inline std::vector<std::string> pows() {
  std::vector<std::string> out;
  for (auto* p : oldestfirst(reformterms().pows)) out.push_back(nm(p->w) + "=" + g(p->a) + "^" + nm(p->x));
  return out;
}
inline std::vector<std::string> logs() {
  std::vector<std::string> out;
  for (auto* p : oldestfirst(reformterms().logs)) out.push_back(nm(p->w) + "=ln " + nm(p->x));
  return out;
}
inline std::vector<std::string> bils() {
  std::vector<std::string> out;
  for (auto* b : oldestfirst(reformterms().bils)) out.push_back(nm(b->w) + "=" + nm(b->x) + "*" + nm(b->y));
  return out;
}

// "lower <= 2 x + -1 tov_var1 + c <= upper" style text of a form.
inline std::string formtext(const LinearForm* f) {
  std::ostringstream s;
  s << g(f->lower) << " <=";
  for (int i = 0; i < f->entries; ++i)
    s << (i > 0 ? " + " : " ") << g(f->coef[i]) << " " << nm(static_cast<int>(f->var[i]));
  if (f->constant != 0) s << " + " << g(f->constant);
  s << " <= " << g(f->upper);
  return s.str();
}

// The definition form of an auxiliary (null when none).
inline const LinearForm* defof(int w) {
  for (const LinearForm* f = reformterms().introduced; f != nullptr; f = f->next)
    if (f->defvar == w && f->type == 4) return f;
  return nullptr;
}
inline std::vector<std::string> auxdefs() {
  std::vector<std::string> out;
  for (auto* f : oldestfirst(reformterms().introduced))
    if (f->type == 4) out.push_back(nm(f->defvar) + ": " + formtext(f));
  return out;
}
inline std::string rowform(const char* name) { return formtext(findrow(name)->form); }

// Everything the reformulation produced, by number and name.
inline std::string dump() {
  std::ostringstream s;
  const ReformTerms& t = reformterms();
  s << "n=" << symcount.n << " naux=" << symcount.naux << " numint=" << symcount.numint << "\n";
  for (int k = 1; k <= symcount.n; ++k) {
    VarRecord* v = varbyindex(k);
    s << k << ":" << v->name << "[" << g(v->lower) << "," << g(v->upper) << "]d" << v->discrete << " ";
  }
  s << "\n";
  for (auto* m : oldestfirst(t.monos)) s << "mono " << m->w << "=" << m->x << "^" << g(m->p) << "\n";
  for (auto* p : oldestfirst(t.pows)) s << "pow " << p->w << "=" << g(p->a) << "^" << p->x << "\n";
  for (auto* p : oldestfirst(t.logs)) s << "log " << p->w << "=" << p->x << "\n";
  for (auto* b : oldestfirst(t.bils)) s << "bil " << b->w << "=" << b->x << "*" << b->y << "\n";
  for (auto* f : oldestfirst(t.linear)) s << "lin " << formtext(f) << "\n";
  for (auto* f : oldestfirst(t.introduced)) s << "int " << f->type << " " << f->defvar << " " << formtext(f) << "\n";
  for (int k = 0; k < objcoefs().extent(); ++k) s << "obj" << k << "=" << g(objcoefs()(k)) << " ";
  return s.str();
}

}  // namespace tov::testmodel
