// Shared state of the local filter solver (FILTERSD): the words that the
// driver, the main iteration, the step-model services, the subproblem
// solvers and the sparse basis factors read and write, the outcome codes,
// and the entries every routine of the solver may call.
//
// Array convention (every routine of the solver follows it):
// - An array argument is a pointer p with p[i] the element i. Arrays are
//   1-based: a vector of length n occupies p[1..n]. A caller holding a plain
//   0-based buffer b passes b - 1; the solver's own storage keeps slot 0
//   allocated so that no pointer points before its storage.
// - The real workspace `ws` is ws[1..mxws] and the integer workspace `lws`
//   is lws[1..mxlws]. A block of length len that starts at position p of ws
//   is handed on as ws + p - 1 (so its element 1 is ws[p]).
// - The one exception is the index part of the sparse Jacobian store,
//   `aindex` (also called `la`), indexed from 0: aindex[0] is the position
//   lp of its column-pointer block, aindex[lp + j] .. aindex[lp + j + 1] - 1
//   are the entries of column j (0 = objective gradient, 1..m constraints),
//   aindex[k] is the variable (1..n) of entry k, whose value is a[k].
//   Inside lws, aindex is lws + paidx, i.e. aindex[0] is lws[paidx].
// - Character arrays (`cstat`) follow the same rule: cstat[1..m].
// - Constraint indices of the subproblems run 1..n (simple bound of a
//   variable) and n+1..n+m (general constraint j = index - n).
#pragma once

#include <limits>

namespace tov {

// Outcome codes of a solve (`failcode`). Codes of kFsdTimeUp and above end
// the solve at once wherever they arise.
constexpr int kFsdSolved = 0;          // local solution (or htol-feasible with an infeasible subproblem)
constexpr int kFsdUnbounded = 1;       // f reached flimit on a feasible point
constexpr int kFsdBoundsCrossed = 2;   // a simple bound pair is crossed
constexpr int kFsdInfeasible = 3;      // the violation cannot be reduced further
constexpr int kFsdAboveUbd = 4;        // violation at the start point exceeds ubd
constexpr int kFsdMaxIt = 5;           // iteration limit reached
constexpr int kFsdRhoSmall = 6;        // trust-region radius below htol
constexpr int kFsdWorkspace = 7;       // ws or lws too small (passed through unchanged)
constexpr int kFsdFilterFull = 8;      // the filter holds maxfilter entries
constexpr int kFsdZeroActive = 12;     // the final active list holds a zero entry
constexpr int kFsdTimeUp = 19;         // the time budget of the local solve is used up
constexpr int kFsdCallbackFirst = 20;  // 20..27: raised by the evaluation callbacks
constexpr int kFsdCallbackLast = 27;
// A subproblem solver that fails with an unexpected code k (1..18, not 7)
// makes the solve return kFsdSubproblemBase + k; the range lies above every
// other outcome code so it cannot be mistaken for a time-out or a callback
// failure.
constexpr int kFsdSubproblemBase = 100;

// Maps an unexpected subproblem code to the solve's outcome: 7 and codes of
// 19 and above pass through, others become kFsdSubproblemBase + code.
inline int fsdsubproblemfail(int code) {
  if (code == kFsdWorkspace || code >= kFsdTimeUp) return code;
  return kFsdSubproblemBase + code;
}

// The shared words. All positions are 1-based positions in ws or lws.
struct FsdShared {
  // --- set by the driver for each solve ---
  int m = 0;          // constraints of the current solve
  int pa = 0;         // first position in ws of the store values at the current point (`a`)
  int pad = 0;        // first position in ws of the store values at the trial point (`ad`)
  int offx = 0;       // xcur(i)  = ws[offx + i],  i = 1..n
  int offcm = 0;      // cmult(j) = ws[offcm + j], j = 1..m
  int offam = 0;      // amult(i) = ws[offam + i], i = 1..n
  int offxd = 0;      // xd(i)    = ws[offxd + i]
  int offc = 0;       // c(j)     = ws[offc + j]
  int offcd = 0;      // cd(j)    = ws[offcd + j]
  int paidx = 0;      // position of aindex[0] in lws
  int wsused = 0;     // reals taken by the driver's partition
  int lwsused = 0;    // integers taken by the driver's partition
  // --- set by the LCP/QP solver ---
  int lcpwsused = 0;
  int lcplwsused = 0;
  // --- sizes of the workspaces (set by the binding) ---
  int mxws = 0;
  int mxlws = 0;
  // --- the main iteration ---
  int phase = 2;          // 2 objective, 1 violation, 0 linear, -1/-2 projection
  double fxd = 0;         // f at the trial point xd
  double multdotc = 0;    // sum over j of cmult(j) c(j)
  int itn = 0;            // iteration count
  double h = 0;           // constraint violation at the current point
  double hJt = 0;         // phase-1 violation of the constraints marked 'N'
  double hJ = 0;          // phase-1 violation of the constraints marked 'A' or 'Z'
  double dnorm = 0;       // infinity norm of the last step
  int k = 0;              // dimension of the reduced space of the LCP subproblem
  int nfev = 0;           // step-model value calls over the solve
  int ngev = 0;           // step-model gradient calls over the solve
  int lcpnfev = 0;        // the same within the current LCP solve
  int lcpngev = 0;
  int printlevel = 0;     // copy of the print level (`fsdprint`)
  int outunit = 6;        // output unit of the messages (`fsdnout`): 6 stdout, else stderr
  // --- the sparse basis factors ---
  int nupd = 0;           // updates since the last refactorization
  int m1 = 0;             // general columns of the basis
  int m2 = 0;             // unit columns of the basis
  // --- words with initial values (the binding sets some on its first call) ---
  double bigbnd = 1e20;       // the solver's infinity
  double ubd = 1e4;           // upper bound on h
  int maxlevels = 50;         // degeneracy-level stack of the LCP solver
  int maxfilter = 50;         // capacity of the filter
  int maxlcpgrad = 1000000;   // gradient-evaluation cap of an LCP solve
  double epsmach = 1.111e-16; // relative machine precision
  double tol = 1e-12;         // small tolerance of the solver (`fsdtol`)
  double wmin = 0.0;          // floor of the basis column weights
  double gsmallfac = 1e-8;    // factor of the LCP solver's small-gradient threshold
  int maxrefine = 2;          // refinement-step limit of the LCP solver
  int refinemargin = 3;       // step margin of the LCP solver's refinement rule
  int maxrestart = 2;         // restart limit of the LCP solver
  int mxmc = 500;             // capacity of the Schur-complement update
};
extern FsdShared fsd;

// Back to the values at program start (tests use it between solves).
void fsdresetshared();

// Writes one message line to the solver's output unit when the print level
// is at least minlevel (never at print level 0).
void fsdmessage(int minlevel, const char* text);
void fsdmessage(int minlevel, const char* text, double value);
void fsdmessage(int minlevel, const char* text, int value);

// Work of the running solve: every stop test counts one, and past the cap
// the solve stops as at the time limit. A cap in counts stops a cycling
// subproblem solver at the same point in every run, where a budget in
// seconds would not.
struct FsdWork {
  long long checks = 0;
  long long cap = std::numeric_limits<long long>::max();
};
extern FsdWork fsdwork;

// The stop test of every loop of the solver: CPU seconds left for the
// running local solve; the solve stops with kFsdTimeUp when it is not
// positive (also once the work cap is passed). A pending interrupt is
// reported here and ends the run.
double fsdtimeleft();

// --- evaluation callbacks (the binding's, or a stand-in set below) ---
// Values of f and c(1..m) at x(1..n).
void fsdfunctions(int n, int m, const double* x, double& f, double* c, double* ws, int* lws,
                  int& failcode);
// Store values a[1..maxa] of the derivatives at the point of the most recent
// fsdfunctions call.
void fsdgradients(int n, int m, const double* x, double* a, double* ws, int* lws, int& failcode);

using FsdFunctionsFn = void (*)(int n, int m, const double* x, double& f, double* c, double* ws,
                                int* lws, int& failcode);
using FsdGradientsFn = void (*)(int n, int m, const double* x, double* a, double* ws, int* lws,
                                int& failcode);
// Routes the two callbacks to other evaluators (a problem given directly to
// the driver); nullptr restores the binding's callbacks.
void fsdsetcallbacks(FsdFunctionsFn functions, FsdGradientsFn gradients);

// --- step-model services used by the subproblem solvers ---
// Value q of the current phase's model at the step v(1..n) from xcur; in
// phases 1 and 2 it evaluates the trial point xcur + v (writes xd, cd, fxd).
void fsdhessvec(int n, const double* v, double& q, double* ws, int* lws, const char* cstat,
                int& failcode);
// Gradient gv(1..n) of the model; in phases 1 and 2 at the trial point of the
// most recent fsdhessvec call (writes the store `ad`).
void fsdphasegrad(int n, const double* v, double* gv, double* ws, int* lws, const char* cstat,
                  int& failcode);

}  // namespace tov
