// Factorable reformulation: every nonlinear piece of an expression becomes one
// of four elementary terms (w = ln x, w = a^x, w = x^p, w = x*y) on an
// auxiliary variable, and sums that must become one operand get an auxiliary
// defined by a linear form. Existing terms and linear auxiliaries are searched
// first and reused.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/terms.h"

namespace tov {

// Term records; each list holds its newest record first.
struct LogTerm {
  int x = 0, w = 0;  // w = ln x
  LogTerm* next = nullptr;
};
struct PowTerm {
  double a = 0.0;  // w = a^x
  int x = 0, w = 0;
  PowTerm* next = nullptr;
};
struct MonoTerm {
  int x = 0, w = 0;  // w = x^p
  double p = 0.0;
  MonoTerm* next = nullptr;
};
struct BilTerm {
  std::int64_t prodkey[2] = {0, 0};  // min(x, y), max(x, y)
  std::int64_t cross1[2] = {0, 0};   // w, min(x, y)
  std::int64_t cross2[2] = {0, 0};   // w, max(x, y)
  int x = 0, y = 0, w = 0;           // w = x*y; a ratio x/y = z is stored as x = z*y
  BilTerm* next = nullptr;
};

// lower <= sum(coef[i]*var[i]) + constant <= upper.
struct LinearForm {
  TermList list = nullptr;  // the list it was built from, kept
  double lower = -1e51;
  double upper = 1e51;
  int defvar = 0;  // the auxiliary variable the form defines; 0 for a model row
  int type = 0;    // row type of a model row (0..3); 4 for the definition of a linear auxiliary
  double constant = 0.0;
  std::vector<std::int64_t> var;  // variable numbers, 1-based
  std::vector<double> coef;
  int entries = 0;
  unsigned char pstate = 0;  // presolve state; 2 or more means removed
  LinearForm* next = nullptr;
};

// Read access for the hand-over and the presolve.
struct ReformTerms {
  LogTerm* logs = nullptr;
  PowTerm* pows = nullptr;
  MonoTerm* monos = nullptr;
  BilTerm* bils = nullptr;
  int mlog = 0, mpow = 0, mmono = 0, mbil = 0;
  LinearForm* introduced = nullptr;  // auxiliary definitions and nonlinear rows, newest first
  LinearForm* linear = nullptr;      // linear rows, newest first
  int nforms = 0;                    // forms built (the presolve subtracts the removed ones)
};
const ReformTerms& reformterms();
void setformcount(int nforms);

// Reformulation operations (each consumes its list arguments).
TermList monoterm(TermList l);                // c*x^p -> c*w, w = x^p
TermList logterm(TermList l);                 // x^e -> 1*w, w = ln x
TermList powterm(double a, TermList l);       // c*x -> 1*w, w = a^(c*x)
TermList bilinearterm(TermList a, TermList b);
TermList ratioterm(TermList a, TermList b);
// Linear auxiliary modes: any factor, positive factors only, or factor exactly 1.
enum { LinAnyFactor = 0, LinPositiveFactor = 1, LinUnitFactor = 2 };
TermList linearaux(TermList l, int mode);     // L -> U*w with L = U*w
void addbilterm(int x, int y, int w);
void addauxrow(TermList l, int v, int type, double lower, double upper);
LinearForm* buildlinearform(TermList l, int type, double lower, double upper);
// Form lists: defrow moves a linear row's form from the introduced forms to the linear forms.
void pushintroduced(LinearForm* f);
LinearForm* popintroduced();
void pushlinear(LinearForm* f);

// Guarded a*base^p and its slope ln(base)*value; 1 on overflow (p*ln(base) > 50).
int expvalslope(double& value, double& slope, double base, double p, double a, double cap);

// Linear identification table. linidfind's mode: -1 stores a model row without
// searching; otherwise one of the linear auxiliary modes above, and only a
// stored form that gives an acceptable factor is found.
void linidpush(double coef, int& var);
void linidfind(double c0, int mode, double& u, int& found, int n, int norig);
// Search tables of the log, pow and mono terms: the stored result, or 0 after
// storing (x, key, n + 1); -1 when the table failed.
int logidfind(int x, int n, int& found);
int powidfind(int x, double base, int n, int& found);
int monoidfind(int x, double p, int n, int& found);

// A new auxiliary variable tov_var<naux>; returns its number.
int newauxvar();

// Drops every term, form and search table (for tests).
void resetreform();

}  // namespace tov
