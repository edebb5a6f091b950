// The subproblem solvers of the filter solver and their step helpers.
//
// fsdlcp minimizes a smooth step model (value and gradient from fsdhessvec
// and fsdphasegrad) subject to simple bounds and linear general constraints
// by an active-set method on a square basis held in the sparse basis
// factors; fsdl1lp continues from the state fsdlcp leaves and minimizes the
// summed violation of the general constraints (an l1 LP).
//
// Arrays follow the filter solver's 1-based convention: a pointer p names an
// array whose first element is p[1]. The index part of the Jacobian store is
// the exception: aindex[0] holds the position of its column-pointer block.
//
// Constraint indices 1..n are the simple bounds of the variables, n+1..n+m
// the general constraints (index n+j is column j of the Jacobian store). The
// signed list `actlist` holds every index once: a positive entry refers to
// the lower limit, a negative one to the upper limit. Positions 1..n are the
// basis (active equalities, other active constraints, then the k free
// variables), positions n+1..n+m the inactive indices.
#pragma once

namespace tov {

// Words of the subproblem solvers that the main iteration and the l1 solver
// read after an LCP solve.
struct LcpShared {
  double rgnorm = 0;  // Euclidean norm of the reduced gradient (free positions)
  double vnorm = 0;   // infinity norm of the last vertical step
  int nstep = 0;      // positive steps plus pivots above level 1 in this solve
  int pivots = 0;     // basis changes in this solve
  double alpha = 0;   // step length
  double dg = 0;      // directional derivative along the current direction
  int pj = 0;         // list position of the constraint chosen to leave
};
extern LcpShared lcpshared;

// Arguments of fsdlcp, in order. Pointers name caller storage (in/out).
struct LcpArgs {
  int n = 0;                      // 1: variables (at least 1)
  int m = 0;                      // 2: general constraints (at least 0)
  int* k = nullptr;               // 3: in (mode 2): n - k active entries lead the list; out: free variables
  int maxk = 0;                   // 4: with maxv the size of the reduced-gradient store
  int maxv = 0;                   // 5: stored reduced gradients, capacity of v (>= 2 when maxk > 0)
  const double* a = nullptr;      // 6: Jacobian store values
  const int* aindex = nullptr;    // 7: Jacobian store index part (0-based)
  double* x = nullptr;            // 8: start point, solution on exit (n)
  double* bl = nullptr;           // 9: lower limits (n+m); nearly equal limits are merged
  double* bu = nullptr;           // 10: upper limits (n+m)
  double* f = nullptr;            // 11: out: objective (phases 0 and 1: sum of violations)
  double flimit = 0;              // 12: a phase-2 value below this counts as unbounded
  double* g = nullptr;            // 13: out: gradient of the phase objective (n)
  double* r = nullptr;            // 14: out: multipliers, reduced gradient, residuals (n+m)
  double* w = nullptr;            // 15: work: rates of the residuals (n+m)
  double* e = nullptr;            // 16: basis column weights (n+m)
  int* actlist = nullptr;         // 17: signed index list (n+m)
  double* lev = nullptr;          // 18: objective saved per degeneracy level (maxlevels)
  int* levptr = nullptr;          // 19: last list position per level (maxlevels)
  int maxlevels = 0;              // 20: levels available (at least 2)
  int* neqact = nullptr;          // 21: out: active equalities at the list front
  double* ws = nullptr;           // 22: real workspace of the filter solver
  int* lws = nullptr;             // 23: integer workspace of the filter solver
  const char* cstat = nullptr;    // 24: constraint status, passed to the step model only
  double* v = nullptr;            // 25: curvature estimates (maxv), kept across solves
  int* nv = nullptr;              // 26: valid entries of v
  double* gtol = nullptr;         // 27: limit on the reduced-gradient norm at an optimum
  int* mode = nullptr;            // 28: start mode 0..4 (the solver may change it)
  int* failcode = nullptr;        // 29: out: outcome
  int maxlcpgrad = 0;             // 30: limit on gradient evaluations in this solve
  int printlevel = 0;             // 31: progress messages (0: none)
  int outunit = 0;                // 32: output unit of the messages
};

// Outcome codes of fsdlcp.
//  0 optimum; 1 unbounded (f < flimit); 2 crossed limits; 3 infeasible
//  (the sum of violations has a positive minimum); 4 the line search cannot
//  reduce f; 5 too many gradient evaluations; 6 invalid arguments;
//  7 workspace too small; 8 degeneracy levels exhausted; 9 reduced-gradient
//  store too small; 10 too many major restarts; 19 no time left;
//  20 and above: callback failures passed through.
void fsdlcp(const LcpArgs& args);

// Arguments of fsdl1lp, in order: those of fsdlcp without the lower limit,
// the start mode and the evaluation limit.
struct L1Args {
  int n = 0;                      // 1
  int m = 0;                      // 2
  int* k = nullptr;               // 3: in/out: free variables
  int maxk = 0;                   // 4: not used
  int maxv = 0;                   // 5: not used
  const double* a = nullptr;      // 6
  const int* aindex = nullptr;    // 7
  double* x = nullptr;            // 8: in/out: the step (n)
  double* dl = nullptr;           // 9: lower limits (n+m)
  double* du = nullptr;           // 10: upper limits (n+m)
  double* f = nullptr;            // 11: in/out: the l1 objective
  double* g = nullptr;            // 12: in/out: its gradient (n)
  double* r = nullptr;            // 13
  double* w = nullptr;            // 14
  double* e = nullptr;            // 15
  int* actlist = nullptr;         // 16
  double* lev = nullptr;          // 17
  int* levptr = nullptr;          // 18
  int maxlevels = 0;              // 19
  int* neqact = nullptr;          // 20: out
  double* ws = nullptr;           // 21
  int* lws = nullptr;             // 22
  const char* cstat = nullptr;    // 23: not used
  double* v = nullptr;            // 24: not used
  int* nv = nullptr;              // 25: not used
  double* gtol = nullptr;         // 26: not written (the solve keeps its own tolerance)
  int* failcode = nullptr;        // 27: out: outcome
  int printlevel = 0;             // 28
  int outunit = 0;                // 29
};

// Outcome codes of fsdl1lp: 0 optimal; 5 degeneracy levels exhausted;
// 12 no constraint to leave; 13 the leaving direction does not decrease the
// objective; 14 the cap on rounds was reached (kL1RoundCapCode); 1, 7, 11
// from a failed basis change; 19 no time left.
void fsdl1lp(const L1Args& args);

// Outcome of an l1 solve stopped by its cap on rounds.
constexpr int kL1RoundCapCode = 14;

// Pricing of the l1 solver: the best score (best) and its list position
// (pos, unchanged when nothing scores above 0).
void fsdl1price(int neqact, int k, int n, const double* dl, const double* du, double* r,
                const double* e, int* actlist, double& best, int& pos);

// ---- Step helpers ---------------------------------------------------------

// The basis factors a subproblem solve works on: n variables, nm list
// entries, the constraint columns (a, aindex), the steepest-edge weights e
// and the factor areas lur, lui.
struct FsdBasis {
  int n = 0;
  int nm = 0;
  const double* a = nullptr;
  const int* aindex = nullptr;
  double* e = nullptr;
  double* lur = nullptr;
  int* lui = nullptr;
};

// The limits at the end of a subproblem solve, shared by both solvers:
// fsdactivelimits puts x(j) on the limit that list entry i names for the
// simple bounds at positions i1..i2; fsdclamp puts x into [bl, bu];
// fsdinactivelimits puts x(j) on the named limit for the inactive simple
// bounds (positions n+1..nm) whose residual r(j) is 0.
void fsdactivelimits(int i1, int i2, int n, const int* ls, const double* bl, const double* bu,
                     double* x);
void fsdclamp(int n, const double* bl, const double* bu, double* x);
void fsdinactivelimits(int n, int nm, const int* ls, const double* r, const double* bl,
                       const double* bu, double* x);

// Exchanges basic index p for index q in the factors; pivots counts the
// exchanges done. Returns the update's failure code (0: exchanged).
int fsdexchange(const FsdBasis& b, int p, int q, int& pivots);

// Row p of B^-1 into d (its norm into e(p)); returns the rate g'd, negated
// when the list entry of p names the upper limit.
double fsdleaverate(const FsdBasis& b, int p, int entry, const double* g, double* d);

// Multipliers r := signed B^-1 g on the basis list ls; w (nm) receives the
// unsigned solve.
void fsdbasismult(const FsdBasis& b, const double* g, double* w, double* r, const int* ls);

// Most negative ratio g(j)/e(j), j = |ls(i)|, over positions i1..i2, and its
// position (first on ties; imin unchanged when no ratio is negative). A zero
// e(j) ends the scan with the minimum found so far.
void fsdminratio(int i1, int i2, const double* g, const double* e, const int* ls, double& amin,
                 int& imin);

// e(j) := signed rate of change of constraint j = |ls(i)| along d for
// positions i1..i2 (0 when |rate| <= tol). With flip false the rate is
// negated for a negative entry; with flip true for a non-negative one.
void fsdconsdir(int i1, int i2, int n, bool flip, const double* a, const int* la, const double* d,
                double* e, const int* ls, double tol);

// d with zero change of the first n-k basis constraints and change -g(j) on
// each free entry j (solve with the transposed basis); r is work (n+m).
void fsdfreestep(int k, int n, const double* a, const int* la, double* d, const double* g,
                 double* r, const int* ls, double* fr, int* fi);

// x(j) := y(j) for ls(i) = j > 0, -y(j) for ls(i) = -j, i = 1..n.
void fsdsigncopy(int n, double* x, const double* y, const int* ls);

// Moves x onto the limits its basis entries name, re-labels the basic
// simple bounds; dnorm := infinity norm of the move. fr, fi: factor areas.
void fsdvertstep(int n, int nm, const double* a, const int* la, double* x, const double* bl,
                 const double* bu, double* r, int* ls, double* fr, int* fi, double* d,
                 double& dnorm);

// Residuals to the nearer limit over positions i1..i2 (entries re-signed),
// the summed violation viol, its count nviol and its gradient g (n).
void fsdresid(int n, int i1, int i2, const double* a, const int* la, const double* x,
              const double* bl, const double* bu, double* r, int* ls, double& viol, double* g,
              int& nviol);

// Column k of M (n rows, by columns): M(i, k) := b(ls(i)), i = 1..n.
void fsdstorecol(int n, int k, double* M, const double* b, const int* ls);

// Cholesky factor [R r] of the Gram matrix of the k stored vectors before
// slot last+1 and the one in it (circular store of mlp slots, n entries
// each). Shortens k (oldest first) until the factor is positive definite.
void fsdgramchol(int& k, int n, int last, int mlp, const double* y0, const double* dg,
                 const double* od, double* w, double* y, const double* V, double* R);

// Symmetric tridiagonal matrix (d, e) of the limited-memory steepest-descent
// method from the factor R; e holds the reciprocal step lengths on entry.
void fsdtridiag(int k, int mlp, const double* R, double* d, double* e);

// Eigenvalues of the symmetric tridiagonal matrix (d diagonal, e(i) coupling
// i and i+1) into d, unordered; at most 30 sweeps per eigenvalue; e destroyed.
void fsdtqleig(double* d, double* e, int k);

// Ascending insertion sort of v(1..k).
void fsdsortreal(int k, double* v);

}  // namespace tov
