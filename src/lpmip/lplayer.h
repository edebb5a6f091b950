// The LP layer: every linear and mixed-integer subproblem of the solver lives
// in a numbered problem slot (LpIndex) and is changed and solved through the
// operations below, whatever library serves it. Option lpsol picks the
// backend: 8 the COIN-OR libraries (Clp through Osi, Cbc with Cgl), 3 the
// CPLEX backend once it has registered itself (registercplexbackend). Any
// other value, or a 3 without a registered backend, cannot be served: the
// operation writes "this LP solver selection is not available" and "change
// lpsol option and resubmit", calls lpabort and returns without effect.
//
// Conventions of the layer operations:
// - Arrays are tov::Arr, 1-based: entry 1..n of an array of n items. The
//   layer never changes the caller's input arrays (it converts to 0-based
//   copies in its own work arrays). Every output array is checked for room
//   before anything is written into it; an output that is too short makes
//   the operation a failure (status 19, basis flag 0, or no effect) and
//   nothing is written.
// - Row and column numbers, row starts and index lists are 1-based. Row
//   starts are positions into the value and column arrays: row r has the
//   entries start(r) .. start(r+1)-1, so start(1) is normally 1.
// - Scalars that are results are passed by reference; inputs by value.
// - Rows carry a lower and an upper bound; a bound beyond half of option
//   infinity is absent.
// - A request that cannot be served at all also ends the search through
//   lpabort, with one line on standard output: an LpIndex outside the
//   opened slots ("Invalid lp index in <operation>."; lpfree just does
//   nothing), and row or column numbers, counts or arrays that do not fit
//   the slot's problem ("Invalid lp data in <operation>."). An empty slot
//   serves nothing: its solves report 19.
//
// Backends see 0-based raw arrays (LpBackend below); the layer does all the
// conversions and keeps the work arrays for them.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/array.h"

namespace tov {

// A problem slot, 0-based. Slot 0 holds the relaxation LP of the search,
// slot 1 the MIP copy made from it.
using LpIndex = int;

// Result code of an LP or MIP solve, shared by the whole system.
using LpStatus = int;
constexpr LpStatus kLpOptimal = 0;     // point, value (and for an LP duals, reduced costs) valid
constexpr LpStatus kLpInfeasible = 1;  // LP: the row duals may hold a dual ray
constexpr LpStatus kLpUnbounded = 2;   // LP: the reduced costs hold a primal ray
constexpr LpStatus kLpFailed = 19;     // abandoned, stopped on a limit, not a number, or rejected

// Dual and primal feasibility tolerances of every LP solve, 1e-6 at start;
// the row scaling may lower the dual one before the search (lpdualtol names
// the word the row scaling writes, lptolword of lpmip/cplexload.h).
extern double& lpdualtol;
extern double lpprimaltol;
// The value the current backend treats as an infinite bound (COIN: its
// solver's infinity, reported when a slot is created; CPLEX: 1e20).
extern double lpinfinity;

// ---- Opening and closing
void lpopen(int nslots, int threads);
void tovlpinitlp(LpIndex lp);
void lpfree(LpIndex lp);
void lpclone(LpIndex src, LpIndex dst);
void lpclose();
// Releases the layer's work arrays and restores the LP tolerance to its
// start value (final release of a solve).
void lpdealloc();
// Sets option maxtime to -9999; the next time test ends the search (status 9).
void lpabort();

// ---- Problem data
// Loads the whole problem (minimizing): n columns with objective c, bounds
// collo/colup; m rows with bounds rowlo/rowup; nz coefficients in row-major
// form (val, start with m + 1 entries, col).
void lpload(LpIndex lp, int n, const Arr<double>& c, const Arr<double>& collo,
            const Arr<double>& colup, int m, int nz, const Arr<double>& rowlo,
            const Arr<double>& rowup, const Arr<double>& val, const Arr<int>& start,
            const Arr<int>& col);
void lpchgobj(LpIndex lp, int n, const Arr<double>& c);
void lpchgbds(LpIndex lp, int n, const Arr<double>& lo, const Arr<double>& up);
void lpchgbd(LpIndex lp, int j, double lo, double up);
void lpchgcoef(LpIndex lp, int i, int j, double value);
void lpchgrows(LpIndex lp, int i, double lo, double up);
// Moves every finite row side of the slot outward by tol, relative beyond 1
// (lower - tol max(1, |lower|), upper + tol max(1, |upper|)). False, with
// nothing changed, when the backend cannot show its rows.
bool lpwidenrows(LpIndex lp, double tol);
// Appends k rows given in row-major form (start has k + 1 entries).
void lpaddrows(LpIndex lp, int k, int nz, const Arr<double>& lo, const Arr<double>& up,
               const Arr<double>& val, const Arr<int>& start, const Arr<int>& col);
// Deletes rows first..last inclusive; nothing when last < first.
void lpdelrows(LpIndex lp, int first, int last);
// Column types: 0 continuous, 1 binary, 2 integer; any other writes
// "Unknown column type", calls lpabort and changes nothing.
void lpsetctype(LpIndex lp, int n, const Arr<int>& types);
// Offers a MIP start for columns 1..n (the COIN backend takes none).
void lpmipstart(LpIndex lp, int n, const Arr<double>& values, int effort);

// ---- Solves
// Solves the slot as an LP. x and rc need room for the slot's columns, duals
// for its rows. status 0 gives x, rc, duals, obj and dualflag := 1 (the
// caller presets dualflag to 0); 1 may leave a dual ray in duals (in the
// duals' sign convention: positive on rows held at their lower bound, so that
// the ray proves infeasibility by the Farkas test); 2 leaves a
// point in x and a primal ray in rc (where the backend can show its LP, the
// point is feasible and the ray passes lprayok; a result that cannot be made
// so is 19). Where the backend can show its LP, 1 stands only with a ray in
// duals that passes lpfarkasok, or with duals all 0 when a fresh solve
// without objective proved it; otherwise the result is 2 when the LP proves
// unbounded, else 19 (x, rc and duals may then hold the work of that
// examination). 19 from the solve itself writes
// nothing. A stop on an
// iteration or time limit is 19, never 0.
void lpsolvelp(LpIndex lp, Arr<double>& x, Arr<double>& rc, double timelimit, LpStatus& status,
               double& obj, int& dualflag, Arr<double>& duals, double cutoff);
// Solves the slot as a MIP. start is a start point of the slot's columns
// (neither backend reads it at present). bestbound and incumbent are set to option
// infinity first. x receives the best solution only when one was found;
// nstored is the number of solutions lpgetpoolsol can return. A stop on a
// limit without a solution is status 19 with nstored 0.
void lpmipopt(LpIndex lp, const Arr<double>& start, Arr<double>& x, double timelimit,
              LpStatus& status, double& bestbound, double& incumbent, double cutoff,
              int nodecount, int nodelimit, double relgap, double absgap, int firstsol,
              int& nstored);
// Simplex work of the last MIP solve (iterations weighted by the rows plus
// columns of their LPs): the COIN backend's count; 0 for a backend that
// keeps none.
double lpmipwork();
// Stored MIP solution k (1-based) of the slot's last MIP solve.
void lpgetpoolsol(LpIndex lp, int k, Arr<double>& x, double& obj);
// Objective values of the down and up branches of k candidate columns at
// their current values vals; 1e75 for a branch proven infeasible or cut off,
// NaN for a branch whose solve failed (nothing is known about it).
void lpstrongbranch(LpIndex lp, int k, int itlim, const Arr<int>& cols, Arr<double>& down,
                    Arr<double>& up, const Arr<double>& vals);

// ---- Basis and counters
// Reads the basis (backend codes 0..3); flag := 1 when one was read.
void lpgetbase(LpIndex lp, Arr<int>& cstat, Arr<int>& rstat, int& flag);
void lpsetbase(LpIndex lp, const Arr<int>& cstat, const Arr<int>& rstat);
void lpnumnz(LpIndex lp, int& count);
void lpitcnt(LpIndex lp, int& count);

// ---- Packed node basis records
// A packed basis is a stream of 32-bit words: word 0 holds k, then the ncols
// column statuses, the nrows row statuses and the k cut statuses, 2 bits
// each, every section rounded up to a multiple of 8 words. room is the
// number of words available at dest.
// Words a packed basis of these sizes takes.
long packedbasiswords(int ncols, int nrows, int k);
// Packs cstat(1..ncols), rstat(1..nrows), cutstat(1..k). Returns 0, or -1
// when the record has no room or an input array is short; then word 0 (when
// there is room for it) is marked so that unpacking finds no basis.
int lppackbasis(std::uint32_t* dest, long room, const Arr<int>& cstat, const Arr<int>& rstat,
                const Arr<int>& cutstat, int ncols, int nrows, int k);
// Unpacks into cstat(1..ncols), rstat(1..nrows) and cutstat(1..k), k read
// from the record (a k <= 0 fills no cut status). Returns 0, or -1 when the
// record holds no basis, does not fit its room, or an output is short; then
// nothing is written and k is 0.
int lpunpackbasis(const std::uint32_t* src, long room, Arr<int>& cstat, Arr<int>& rstat,
                  Arr<int>& cutstat, int ncols, int nrows, int& k);

// ---- Unbounded results
// An LP as a backend holds it: n columns with objective obj and bounds
// collo/colup, m rows with bounds rowlo/rowup, the matrix column-major
// (colstart has n + 1 entries, then rowidx and val). A bound of magnitude
// lpinfinity or more is infinite.
struct LpProblem {
  int n = 0, m = 0;
  std::vector<double> obj, collo, colup, rowlo, rowup, val;
  std::vector<int> colstart, rowidx;
};
// True when d (n entries) is a ray of p: scaled to a largest entry of 1, no
// entry above tol moves a column toward a finite bound, every row with a
// finite upper (lower) bound has (A d)_i at most tol (at least -tol) relative
// to the row's terms, and c.d is negative beyond tol relative to |c|.|d|.
bool lprayok(const LpProblem& p, const double* d, double tol);
// True when y (m entries, in the row duals' sign convention) proves p
// infeasible: scaled to a largest entry of 1 and its entries below tol
// dropped, y uses only finite row bounds (lower where positive, upper where
// negative) and only finite column bounds on the columns of A'y, and the
// largest value of y'Ax over the box falls below the least over the rows by
// more than tol relative to their terms.
bool lpfarkasok(const LpProblem& p, const double* y, double tol);
// True when x (n entries) lies within the bounds and rows of p up to tol
// relative to each bound and row activity.
bool lppointok(const LpProblem& p, const double* x, double tol);

// Failed internal checks of the LP library that LP solves survived (each such
// solve failed and its slot's solver was rebuilt); 0 for backends without them.
long lpcheckfailures();

// ---- Work allowance of one LP solve
// The simplex iterations one relaxation LP solve of m rows and n columns may
// take: 10000 + 50 (m + n), at most INT_MAX. A count, not seconds, so that
// the same input gives the same run on a busy machine; the run's time limit
// alone may stop a solve earlier.
int lpsolveiterations(int m, int n);
// Caps the simplex iterations of each later LP solve of slot lp, and of the
// fresh solves that check its infeasible and unbounded results, at itlim
// (0 or less: no cap). A solve stopped there is status 19. Backends without
// the operation keep no cap of their own.
void lpsetitlim(LpIndex lp, int itlim);

// ---- Backends
// The operations a backend provides. All arrays are 0-based raw pointers;
// row and column numbers are 0-based. The layer has checked the index
// against the opened slots, converted the data and checked the room of every
// output before it calls; a backend may still meet an empty slot and must
// then do nothing (solves: status 19).
struct LpBackend {
  void (*open)(int nslots, int threads) = nullptr;
  void (*close)() = nullptr;
  void (*initlp)(int lp) = nullptr;
  void (*freelp)(int lp) = nullptr;
  void (*clone)(int src, int dst) = nullptr;
  // Columns and rows of the slot's problem (0 for an empty slot).
  int (*numcols)(int lp) = nullptr;
  int (*numrows)(int lp) = nullptr;
  // Column-major matrix: colstart (n + 1), colcount (n), rowidx and val (nz).
  // Rows in both forms: rowlo/rowup as given, and sense ('L', 'G', 'E',
  // 'R'), rhs and range (range up - lo for 'R' rows, else 0).
  void (*load)(int lp, int n, int m, int nz, const double* obj, const double* collo,
               const double* colup, const int* colstart, const int* colcount, const int* rowidx,
               const double* val, const double* rowlo, const double* rowup, const char* sense,
               const double* rhs, const double* range) = nullptr;
  // All n columns: idx lists 0..n-1; lcode all 'L', ucode all 'U'.
  void (*chgobj)(int lp, int n, const int* idx, const double* c) = nullptr;
  void (*chgbds)(int lp, int n, const int* idx, const char* lcode, const char* ucode,
                 const double* lo, const double* up) = nullptr;
  void (*chgbd)(int lp, int j, double lo, double up) = nullptr;
  void (*chgcoef)(int lp, int i, int j, double value) = nullptr;
  // One row in both forms; range is only meaningful for sense 'R'.
  void (*chgrow)(int lp, int i, double lo, double up, char sense, double rhs,
                 double range) = nullptr;
  // k rows in row-major form (rowstart k + 1 entries from 0, col, val) in
  // both bound forms. nranged rows have sense 'R': their positions in the
  // batch (0-based) and ranges; their LP row is the row count before the
  // add plus the position.
  void (*addrows)(int lp, int k, int nz, const double* lo, const double* up, const char* sense,
                  const double* rhs, const double* range, const int* rowstart, const int* col,
                  const double* val, int nranged, const int* rangedpos,
                  const double* rangedval) = nullptr;
  // Rows first..last inclusive, also given as the list of their numbers.
  void (*delrows)(int lp, int first, int last, int count, const int* list) = nullptr;
  // ctype 'C', 'B', 'I' and the matching type codes 0, 1, 2.
  void (*setctype)(int lp, int n, const char* ctype, const int* types) = nullptr;
  void (*mipstart)(int lp, int n, const int* idx, const double* values, int effort) = nullptr;
  // alg: 1 primal, 2 dual, 3 and 4 as the backend defines; cutoff already
  // replaced where the layer says so. dualflag is only ever set to 1.
  void (*solvelp)(int lp, int alg, double* x, double* rc, double timelimit, int& status,
                  double& obj, double dualtol, double primaltol, int& dualflag, double* duals,
                  double cutoff) = nullptr;
  // x has room for xroom entries; nothing is written into it unless a
  // solution was found and fits.
  void (*mipopt)(int lp, const double* start, double* x, int xroom, double timelimit,
                 int& status, double& bestbound, double& incumbent, double epsa, double epsr,
                 double dualtol, double primaltol, double relgap, double absgap, int nodecount,
                 int nodelimit, double cutoff, int firstsol, int& nstored) = nullptr;
  // Stored solution k (0-based); returns 0, or -1 when there is none or it
  // does not fit xroom (nothing written).
  int (*getpoolsol)(int lp, int k, double* x, int xroom, double& obj) = nullptr;
  void (*strongbranch)(int lp, int k, int itlim, const int* cols, double* down, double* up,
                       const double* vals) = nullptr;
  // Optional, for unbounded and infeasible LPs (the layer checks such a
  // result only when getproblem is given). getproblem reads the slot's LP; freshray
  // solves it from scratch with the primal simplex, leaving the slot as it
  // was, and gives true with a point in x and a ray in d when it is
  // unbounded; feasiblepoint solves it without objective, from scratch with
  // the primal simplex and without presolve, leaving the slot as it was, and
  // gives 0 with a point of the LP in x, 1 when the LP is proven to have
  // none, 19 otherwise.
  bool (*getproblem)(int lp, LpProblem& p) = nullptr;
  bool (*freshray)(int lp, double timelimit, double primaltol, double* x, double* d) = nullptr;
  int (*feasiblepoint)(int lp, double timelimit, double primaltol, double* x) = nullptr;
  void (*getbase)(int lp, int* cstat, int* rstat, int& flag) = nullptr;
  void (*setbase)(int lp, const int* cstat, const int* rstat) = nullptr;
  void (*numnz)(int lp, int& count) = nullptr;
  void (*itcnt)(int lp, int& count) = nullptr;
  // Optional: the iteration cap of the slot's LP solves (0 or less: none).
  void (*setitlim)(int lp, int itlim) = nullptr;
};

// Makes the CPLEX backend serve lpsol 3 from now on. An operation missing
// from the table (a null pointer) cannot be served.
void registercplexbackend(const LpBackend& backend);
// Withdraws it again (lpsol 3 cannot be served afterwards).
void unregistercplexbackend();

// Caps the work arrays and the temporary arrays of lpload at this many
// entries (0: no cap), so that a failed growth can be provoked in tests.
void lpworklimit(long maxentries);

}  // namespace tov
