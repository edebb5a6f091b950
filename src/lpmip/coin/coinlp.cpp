// The COIN-OR backend: slot arrays of Osi/Clp solvers and Cbc models, the LP
// solve with its status mapping, strong branching with hot starts, and the
// MIP solve through Cbc's standard driver with the backend's event handlers.
#include "lpmip/coin/coinlp.h"

#include <csetjmp>
#include <csignal>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include <CbcModel.hpp>
#include <CbcSolver.hpp>
#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>
#include <CoinWarmStart.hpp>
#include <CoinWarmStartBasis.hpp>
#include <OsiClpSolverInterface.hpp>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "frontend/run.h"
#include "lpmip/coin/coinhandlers.h"

static_assert(std::is_same<CoinBigIndex, int>::value, "row and column starts are 32-bit");

// Debian's Clp is built with its internal assertions on, and a failed one
// would end the whole run through abort(). The LP data the backend hands to
// Clp is kept within the library's ranges and its warm starts free of the
// statuses the dual simplex rejects, so that no check should fail; as a last
// resort this definition takes the place of the C library's assertion
// handler for the process: while an LP solve or strong branching runs under
// the guard, a failed check of the COIN-OR libraries jumps back to the
// guarded call, which reports a failure and rebuilds the slot's solver. Any
// other failed assertion (outside the guard, or in a file that is not
// COIN-OR's) reports and aborts as the C library does.
namespace {
sigjmp_buf clpassertjump;
volatile sig_atomic_t clpguarded = 0;
long guardfires = 0;

bool coinfile(const char* file) {
  const char* base = std::strrchr(file, '/');
  base = base != nullptr ? base + 1 : file;
  return std::strncmp(base, "Clp", 3) == 0 || std::strncmp(base, "Coin", 4) == 0 ||
         std::strncmp(base, "Osi", 3) == 0 || std::strncmp(base, "Cbc", 3) == 0 ||
         std::strncmp(base, "Cgl", 3) == 0;
}
}  // namespace

extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept {
  if (clpguarded && file != nullptr && coinfile(file)) {
    clpguarded = 0;
    ++guardfires;
    siglongjmp(clpassertjump, 1);
  }
  std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, assertion);
  std::abort();
}

namespace tov {

namespace {

struct CoinSlots {
  std::vector<OsiClpSolverInterface*> solver;  // one per slot, null when empty
  std::vector<int> solves;                     // 0 until the slot's first LP solve
  std::vector<CbcModel*> model;                // model of the slot's last MIP solve
  std::vector<bool> primalonly;                // the dual simplex failed here once
  // Per slot: a basis installed by lpsetbase and not yet used by a solve.
  std::vector<CoinWarmStartBasis> basis;
  std::vector<char> basispending;
  // Per slot: some column bound (colrelaxed) or row (rowrelaxed) beyond the
  // library's range was relaxed, so an unbounded result proves nothing.
  std::vector<char> colrelaxed, rowrelaxed;
  // Per slot: data beyond the library's range was refused; no solve runs.
  std::vector<char> refused;
  int threads = 1;
};
CoinSlots S;

OsiClpSolverInterface* slot(int lp) {
  if (lp < 0 || lp >= static_cast<int>(S.solver.size())) return nullptr;
  return S.solver[lp];
}

// Every solver the backend makes or copies stays silent.
void silence(OsiClpSolverInterface& s) {
  s.passInMessageHandler(silenthandler());
  s.messageHandler()->setLogLevel(0);
  s.getModelPtr()->passInMessageHandler(silenthandler());
  s.getModelPtr()->setLogLevel(0);
  s.setHintParam(OsiDoReducePrint, true, OsiHintTry);
}

// A slot solver: silent, with the clock handler on its simplex.
void prepare(OsiClpSolverInterface& s) {
  silence(s);
  LpClockHandler clock;
  s.getModelPtr()->passInEventHandler(&clock);
}

// A fresh start of slot lp's bookkeeping (its solver was just made).
void resetslot(int lp) {
  S.solves[lp] = 0;
  S.basispending[lp] = 0;
  S.colrelaxed[lp] = 0;
  S.rowrelaxed[lp] = 0;
  S.refused[lp] = 0;
}

// ---- The library's ranges
// Clp treats bounds beyond 1e27 as infinite, rejects matrix coefficients
// beyond 1e20 and objective coefficients beyond 1e25, and its dual simplex
// loses its tolerances on bounds far beyond 1e20. Bounds beyond kCoinRange
// become infinite (the LP is then a relaxation of the one asked for);
// coefficients beyond it are refused, except in appended rows, which are then
// left out (kept as free rows without entries, so the row numbers hold).
constexpr double kCoinRange = 1e20;

bool inrange(double v) { return std::fabs(v) <= kCoinRange; }  // false for NaN
double lowerbound(double v) { return inrange(v) ? v : -COIN_DBL_MAX; }
double upperbound(double v) { return inrange(v) ? v : COIN_DBL_MAX; }
// A bound that the caller meant to be finite (within half of option
// infinity) and that the backend had to drop.
bool relaxes(double v) { return !inrange(v) && !(std::fabs(v) > 0.5 * opt.infinity); }

// Refuses out-of-range data for slot lp: the message names the item, the
// search ends through lpabort, and the slot solves nothing from now on.
void refuse(int lp, const char* what, double value, int col, int row) {
  if (S.refused[lp]) return;  // said once; the search is ending
  if (row > 0)
    std::printf("LP data out of range: %s %g of variable %d in row %d (limit %g)\n", what, value,
                col, row, kCoinRange);
  else
    std::printf("LP data out of range: %s %g of variable %d (limit %g)\n", what, value, col,
                kCoinRange);
  std::fflush(stdout);
  S.refused[lp] = 1;
  lpabort();
}

void deletemodel(int lp) {
  delete S.model[lp];
  S.model[lp] = nullptr;
}

// ---- Slots

void coinopen(int nslots, int threads) {
  S.threads = threads;
  const std::size_t want = static_cast<std::size_t>(std::max(nslots, 0));
  if (want <= S.solver.size()) return;  // a second opening keeps the slots it finds
  try {
    S.solver.resize(want, nullptr);
    S.solves.resize(want, 0);
    S.model.resize(want, nullptr);
    S.primalonly.resize(want, false);
    S.basis.resize(want);
    S.basispending.resize(want, 0);
    S.colrelaxed.resize(want, 0);
    S.rowrelaxed.resize(want, 0);
    S.refused.resize(want, 0);
  } catch (const std::bad_alloc&) {
    // The slots that exist stay; the layer rejects none of them, an empty
    // one serves nothing.
  }
}

void coinclose() {
  for (std::size_t i = 0; i < S.solver.size(); ++i) {
    delete S.solver[i];
    if (i < S.model.size()) delete S.model[i];
  }
  S = CoinSlots();
}

void coininitlp(int lp) {
  if (lp < 0 || lp >= static_cast<int>(S.solver.size())) return;
  OsiClpSolverInterface* s = nullptr;
  try {
    s = new OsiClpSolverInterface();
  } catch (const std::bad_alloc&) {
    return;
  }
  delete S.solver[lp];
  S.solver[lp] = s;
  prepare(*s);
  resetslot(lp);
  S.primalonly[lp] = false;
  lpinfinity = s->getInfinity();
}

void coinfreelp(int lp) {
  if (slot(lp) == nullptr) return;
  delete S.solver[lp];
  S.solver[lp] = nullptr;
}

void coinclone(int src, int dst) {
  OsiClpSolverInterface* s = slot(src);
  if (s == nullptr || dst < 0 || dst >= static_cast<int>(S.solver.size())) return;
  OsiClpSolverInterface* copy = nullptr;
  try {
    copy = dynamic_cast<OsiClpSolverInterface*>(s->clone(true));
  } catch (...) {
    copy = nullptr;
  }
  if (copy == nullptr) return;
  delete S.solver[dst];
  S.solver[dst] = copy;
  silence(*copy);
  S.solves[dst] = 0;
  S.basispending[dst] = 0;
  S.colrelaxed[dst] = S.colrelaxed[src];
  S.rowrelaxed[dst] = S.rowrelaxed[src];
  S.refused[dst] = S.refused[src];
}

// The cap is the slot solver's own iteration limit, which Clp counts per
// solve; the fresh solves that check a result copy it.
void coinsetitlim(int lp, int itlim) {
  OsiClpSolverInterface* s = slot(lp);
  if (s != nullptr)
    s->setIntParam(OsiMaxNumIteration, itlim > 0 ? itlim : std::numeric_limits<int>::max());
}

int coinnumcols(int lp) {
  OsiClpSolverInterface* s = slot(lp);
  return s ? s->getNumCols() : 0;
}

int coinnumrows(int lp) {
  OsiClpSolverInterface* s = slot(lp);
  return s ? s->getNumRows() : 0;
}

// ---- Problem data

void coinload(int lp, int n, int m, int, const double* obj, const double* collo,
              const double* colup, const int* colstart, const int*, const int* rowidx,
              const double* val, const double* rowlo, const double* rowup, const char*,
              const double*, const double*) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return;
  for (int j = 0; j < n; ++j) {
    if (!inrange(obj[j])) return refuse(lp, "objective coefficient", obj[j], j + 1, 0);
    for (int k = colstart[j]; k < colstart[j + 1]; ++k)
      if (!inrange(val[k])) return refuse(lp, "coefficient", val[k], j + 1, rowidx[k] + 1);
  }
  std::vector<double> lo(n + m), up(n + m);
  bool colrelaxed = false, rowrelaxed = false;
  for (int j = 0; j < n; ++j) {
    lo[j] = lowerbound(collo[j]);
    up[j] = upperbound(colup[j]);
    colrelaxed = colrelaxed || relaxes(collo[j]) || relaxes(colup[j]);
  }
  for (int i = 0; i < m; ++i) {
    lo[n + i] = lowerbound(rowlo[i]);
    up[n + i] = upperbound(rowup[i]);
    rowrelaxed = rowrelaxed || relaxes(rowlo[i]) || relaxes(rowup[i]);
  }
  s->loadProblem(n, m, colstart, rowidx, val, lo.data(), up.data(), obj, lo.data() + n,
                 up.data() + n);
  s->setObjSense(1.0);
  S.basispending[lp] = 0;
  S.colrelaxed[lp] = colrelaxed;
  S.rowrelaxed[lp] = rowrelaxed;
  S.refused[lp] = 0;
}

void coinchgobj(int lp, int n, const int*, const double* c) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return;
  for (int j = 0; j < n; ++j)
    if (!inrange(c[j])) return refuse(lp, "objective coefficient", c[j], j + 1, 0);
  if (n == s->getNumCols()) {
    s->setObjective(c);
  } else {
    for (int j = 0; j < n; ++j) s->setObjCoeff(j, c[j]);
  }
}

void coinchgbds(int lp, int n, const int*, const char*, const char*, const double* lo,
                const double* up) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return;
  bool relaxed = false;
  for (int j = 0; j < n; ++j) {
    s->setColBounds(j, lowerbound(lo[j]), upperbound(up[j]));
    relaxed = relaxed || relaxes(lo[j]) || relaxes(up[j]);
  }
  // Every column's bounds are set when the slot has n columns.
  if (n == s->getNumCols()) S.colrelaxed[lp] = relaxed;
  else if (relaxed) S.colrelaxed[lp] = 1;
}

void coinchgbd(int lp, int j, double lo, double up) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return;
  s->setColBounds(j, lowerbound(lo), upperbound(up));
  if (relaxes(lo) || relaxes(up)) S.colrelaxed[lp] = 1;
}

void coinchgcoef(int lp, int i, int j, double value) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return;
  if (!inrange(value)) return refuse(lp, "coefficient", value, j + 1, i + 1);
  s->getModelPtr()->modifyCoefficient(i, j, value, false);
  // The simplex must not reuse row copies or factors of the old matrix.
  s->getModelPtr()->setWhatsChanged(0);
}

void coinchgrow(int lp, int i, double lo, double up, char, double, double) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return;
  s->setRowBounds(i, lowerbound(lo), upperbound(up));
  if (relaxes(lo) || relaxes(up)) S.rowrelaxed[lp] = 1;
}

void coinaddrows(int lp, int k, int, const double* lo, const double* up, const char*,
                 const double*, const double*, const int* rowstart, const int* col,
                 const double* val, int, const int*, const double*) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return;
  bool clean = true;
  for (int i = 0; i < k && clean; ++i) {
    clean = inrange(lo[i]) || !relaxes(lo[i]);
    clean = clean && (inrange(up[i]) || !relaxes(up[i]));
    for (int p = rowstart[i]; p < rowstart[i + 1] && clean; ++p) clean = inrange(val[p]);
  }
  // A pending basis grows by the new rows, basic as the solver makes them.
  if (S.basispending[lp]) {
    CoinWarmStartBasis& b = S.basis[lp];
    b.resize(b.getNumArtificial() + k, b.getNumStructural());
  }
  if (clean) {
    // Bounds beyond the range here are the absent ones; Clp takes them as such.
    s->addRows(k, rowstart, col, val, lo, up);
    return;
  }
  // Rows with coefficients beyond the range stay out (free, no entries);
  // bounds beyond it are dropped. Either way the LP is a relaxation.
  std::vector<int> start(k + 1, 0), cols;
  std::vector<double> vals, rlo(k), rup(k);
  for (int i = 0; i < k; ++i) {
    bool keep = true;
    for (int p = rowstart[i]; p < rowstart[i + 1]; ++p) keep = keep && inrange(val[p]);
    rlo[i] = keep ? lowerbound(lo[i]) : -COIN_DBL_MAX;
    rup[i] = keep ? upperbound(up[i]) : COIN_DBL_MAX;
    if (keep) {
      for (int p = rowstart[i]; p < rowstart[i + 1]; ++p) {
        cols.push_back(col[p]);
        vals.push_back(val[p]);
      }
    }
    start[i + 1] = static_cast<int>(cols.size());
  }
  s->addRows(k, start.data(), cols.data(), vals.data(), rlo.data(), rup.data());
  S.rowrelaxed[lp] = 1;
}

void coindelrows(int lp, int, int, int count, const int* list) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return;
  s->deleteRows(count, list);
  if (S.basispending[lp]) S.basis[lp].deleteRows(count, list);
}

void coinsetctype(int lp, int n, const char*, const int* types) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return;
  for (int j = 0; j < n; ++j) {
    if (types[j] == 0)
      s->setContinuous(j);
    else
      s->setInteger(j);
  }
}

void coinmipstart(int, int, const int*, const double*, int) {}

// ---- LP solve

// Nonbasic statuses of a warm start that the dual simplex cannot start from
// (Clp stops on an internal check): free or superbasic ones (code 0). Such a
// status moves to a finite bound of its column or row when it has one; the
// function returns true when it had none, and the solve then runs the primal
// simplex. Row statuses follow Osi's convention (lower and upper refer to the
// slack, so they are swapped).
bool mendstatus(CoinWarmStartBasis::Status& st, double lo, double up, bool row) {
  using B = CoinWarmStartBasis;
  if (st != B::isFree) return false;
  if (lo > -COIN_DBL_MAX) st = row ? B::atUpperBound : B::atLowerBound;
  else if (up < COIN_DBL_MAX) st = row ? B::atLowerBound : B::atUpperBound;
  return st == B::isFree;
}

bool mendbasis(OsiClpSolverInterface& s, CoinWarmStartBasis& b) {
  const int n = s.getNumCols(), m = s.getNumRows();
  const double *cl = s.getColLower(), *cu = s.getColUpper();
  const double *rl = s.getRowLower(), *ru = s.getRowUpper();
  bool free = false;
  for (int j = 0; j < n; ++j) {
    CoinWarmStartBasis::Status st = b.getStructStatus(j);
    if (mendstatus(st, cl[j], cu[j], false)) free = true;
    b.setStructStatus(j, st);
  }
  for (int i = 0; i < m; ++i) {
    CoinWarmStartBasis::Status st = b.getArtifStatus(i);
    if (mendstatus(st, rl[i], ru[i], true)) free = true;
    b.setArtifStatus(i, st);
  }
  return free;
}

// True when a nonbasic column or row of the model's current basis is free or
// superbasic. The dual simplex cannot start from such a basis (Clp stops on an
// internal check), so the solve then runs the primal simplex.
bool dualunsafebasis(ClpSimplex* m) {
  const int n = m->numberColumns(), rows = m->numberRows();
  for (int j = 0; j < n; ++j) {
    const ClpSimplex::Status st = m->getColumnStatus(j);
    if (st == ClpSimplex::isFree || st == ClpSimplex::superBasic) return true;
  }
  for (int i = 0; i < rows; ++i) {
    const ClpSimplex::Status st = m->getRowStatus(i);
    if (st == ClpSimplex::isFree || st == ClpSimplex::superBasic) return true;
  }
  return false;
}

// The bound on the LP's value given by its row prices y alone: min over the
// box of c'x + y'(b - Ax), b the row bound each sign of y leaves valid. It
// holds for any y; -COIN_DBL_MAX when y leans on an infinite bound.
double rowpricebound(const OsiClpSolverInterface& s, double dualtol) {
  if (s.getObjSense() != 1.0) return -COIN_DBL_MAX;
  const int n = s.getNumCols(), m = s.getNumRows();
  const double* y = s.getRowPrice();
  const double *rl = s.getRowLower(), *ru = s.getRowUpper();
  const double *cl = s.getColLower(), *cu = s.getColUpper(), *c = s.getObjCoefficients();
  const CoinPackedMatrix* a = s.getMatrixByCol();
  constexpr double big = 1e30;
  double bound = 0;
  for (int i = 0; i < m; ++i) {
    if (y[i] == 0) continue;
    const double b = y[i] > 0 ? rl[i] : ru[i];
    if (!(std::fabs(b) < big)) return -COIN_DBL_MAX;
    bound += y[i] * b;
  }
  const CoinBigIndex* start = a->getVectorStarts();
  const int* len = a->getVectorLengths();
  const int* row = a->getIndices();
  const double* val = a->getElements();
  for (int j = 0; j < n; ++j) {
    double d = c[j];
    for (CoinBigIndex k = start[j]; k < start[j] + len[j]; ++k) d -= y[row[k]] * val[k];
    if (d == 0) continue;
    const double b = d > 0 ? cl[j] : cu[j];
    if (std::fabs(b) < big) bound += d * b;
    else if (std::fabs(d) > dualtol) return -COIN_DBL_MAX;
  }
  double offset = 0;
  s.getDblParam(OsiObjOffset, offset);
  return bound - offset;
}

// Clp's optimum holds when its unscaled problem kept no dual infeasibility
// (after a resolve from an earlier box the scaled optimum can leave some,
// and its value then lies above the LP's). A stop of the dual simplex at the
// cutoff holds when the row prices prove the cutoff: from a basis that is
// not dual feasible the dual simplex can stop there before any iteration
// with the value of a point that is not optimal.
bool resultholds(const OsiClpSolverInterface& s, double cutoff, double dualtol) {
  const ClpSimplex* m = s.getModelPtr();
  if (m->status() == 0) return m->secondaryStatus() != 3 && m->secondaryStatus() != 4;
  return rowpricebound(s, dualtol) >= cutoff;
}

// The status of the slot's last solve.
int solvestatus(OsiClpSolverInterface& s, int lp, double cutoff) {
  if (s.isProvenOptimal()) return kLpOptimal;
  if (s.getModelPtr()->status() == 1 && s.getModelPtr()->secondaryStatus() == 1 &&
      s.getInfinity() > cutoff && s.getObjValue() >= cutoff) {
    // The dual simplex stopped beyond the cutoff: its value bounds the LP
    // from below once the stop holds (resultholds). (Osi also calls a plain
    // primal infeasibility a reached dual limit once a cutoff is set; that
    // one is checked as infeasible.)
    return kLpOptimal;
  }
  if (s.isProvenPrimalInfeasible()) return kLpInfeasible;
  // Over dropped bounds or rows an unbounded LP proves nothing.
  if (s.isProvenDualInfeasible())
    return S.colrelaxed[lp] || S.rowrelaxed[lp] ? kLpFailed : kLpUnbounded;
  if (s.isAbandoned()) return kLpFailed;
  if (s.isPrimalObjectiveLimitReached()) {
    std::printf("CLP PrimalObjectiveLimitReached \n");
    std::fflush(stdout);
    return kLpFailed;
  }
  // Stopped on the iteration or time limit, or by the event handler: the
  // value is no bound.
  return kLpFailed;
}

void coinsolvelp(int lp, int alg, double* x, double* rc, double timelimit, int& status,
                 double& obj, double dualtol, double primaltol, int& dualflag, double* duals,
                 double cutoff) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr || S.refused[lp]) {
    status = kLpFailed;
    return;
  }
  // An infinite cutoff is no number Clp can compare with.
  if (!(cutoff < COIN_DBL_MAX)) cutoff = COIN_DBL_MAX;
  s->setDblParam(OsiDualObjectiveLimit, cutoff);
  s->setDblParam(OsiPrimalTolerance, primaltol);
  s->setDblParam(OsiDualTolerance, dualtol);
  // The time limit is kept by the slot's clock handler (a negative one is none).
  s->getModelPtr()->setMaximumSeconds(-1);
  coinlpdeadline = timelimit >= 0 ? cpusec() + timelimit : COIN_DBL_MAX;
  try {
    if (S.basispending[lp]) {
      // The node's basis; the solve factorizes it.
      S.basispending[lp] = 0;
      if (mendbasis(*s, S.basis[lp]) && alg == 2) alg = 1;
      s->setWarmStart(&S.basis[lp]);
    } else if (alg == 2 && dualunsafebasis(s->getModelPtr())) {
      alg = 1;
    }
    if (S.solves[lp] == 0) {
      if (alg == 1) s->setHintParam(OsiDoDualInInitial, false, OsiHintDo);
      if (alg == 2) s->setHintParam(OsiDoDualInInitial, true, OsiHintDo);
      s->initialSolve();
      S.solves[lp] = 1;
    } else {
      if (alg == 1) s->setHintParam(OsiDoDualInResolve, false, OsiHintDo);
      if (alg == 2) s->setHintParam(OsiDoDualInResolve, true, OsiHintDo);
      s->resolve();
    }
    if (solvestatus(*s, lp, cutoff) == kLpOptimal && !resultholds(*s, cutoff, dualtol)) {
      // Once more without the cutoff and without scaling, from where the
      // solve ended; a result that still does not hold is a failure. The
      // primal simplex of the unscaled model cleans up the reduced costs
      // that unscaling left of the wrong sign (Osi's resolve would scale
      // the model again and stop at once on the same basis).
      ClpSimplex* model = s->getModelPtr();
      const int scaling = model->scalingFlag();
      cutoff = COIN_DBL_MAX;
      s->setDblParam(OsiDualObjectiveLimit, cutoff);
      model->scaling(0);
      model->primal(1);
      model->scaling(scaling);
    }
  } catch (...) {
    coinlpdeadline = COIN_DBL_MAX;
    status = kLpFailed;
    return;
  }
  coinlpdeadline = COIN_DBL_MAX;

  const int n = s->getNumCols(), m = s->getNumRows();
  int st = solvestatus(*s, lp, cutoff);
  if (st == kLpOptimal && !resultholds(*s, cutoff, dualtol)) st = kLpFailed;

  if (st == kLpOptimal) {
    std::copy(s->getColSolution(), s->getColSolution() + n, x);
    std::copy(s->getReducedCost(), s->getReducedCost() + n, rc);
    std::copy(s->getRowPrice(), s->getRowPrice() + m, duals);
    obj = s->getObjValue();
    // A stop at the cutoff claims no more than its row prices prove.
    if (s->getModelPtr()->status() != 0) obj = std::min(obj, rowpricebound(*s, dualtol));
    dualflag = 1;
  } else if (st == kLpInfeasible) {
    std::vector<double*> rays = s->getDualRays(1);
    if (rays.empty() || rays[0] == nullptr) {
      st = kLpFailed;
    } else {
      // Clp's ray has the opposite sign of the row duals; handed on in the
      // duals' convention (positive where the lower bound holds), it is a
      // Farkas certificate for the caller's test.
      for (int i = 0; i < m; ++i) duals[i] = -rays[0][i];
    }
    for (double* r : rays) delete[] r;
  } else if (st == kLpUnbounded) {
    std::copy(s->getColSolution(), s->getColSolution() + n, x);
    std::vector<double*> rays = s->getPrimalRays(1);
    if (rays.empty() || rays[0] == nullptr) {
      st = kLpFailed;
    } else {
      std::copy(rays[0], rays[0] + n, rc);
    }
    for (double* r : rays) delete[] r;
  }
  status = st;
}

// ---- Strong branching

void coinstrongbranch(int lp, int k, int itlim, const int* cols, double* down, double* up,
                      const double* vals) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return;
  const int n = s->getNumCols();
  std::vector<double> lo(s->getColLower(), s->getColLower() + n);
  std::vector<double> hi(s->getColUpper(), s->getColUpper() + n);
  CoinWarmStart* ws = s->getWarmStart();
  s->markHotStart();
  int saveit = 0;
  s->getIntParam(OsiMaxNumIterationHotStart, saveit);
  s->setIntParam(OsiMaxNumIterationHotStart, itlim);
  // 1e75 only on a proof that the branch holds nothing better (infeasible,
  // or past the dual objective limit); NaN when the solve failed.
  auto branchvalue = [s]() {
    if (s->isProvenPrimalInfeasible() || s->isDualObjectiveLimitReached()) return 1e75;
    if (s->isProvenOptimal() || s->isIterationLimitReached()) return s->getObjValue();
    return std::numeric_limits<double>::quiet_NaN();
  };
  // The clock handler stops a branch solve at the run's time limit; its
  // value is then no value (the stop is neither optimal nor a limit). The
  // caller clears the deadline, also when a solve fails.
  const double left = timeleft();
  coinlpdeadline = cpusec() + std::max(left, 0.0);
  for (int i = 0; i < k; ++i) {
    const int c = cols[i];
    s->setColLower(c, std::ceil(vals[i]));
    s->solveFromHotStart();
    up[i] = branchvalue();
    s->setColLower(c, lo[c]);
    s->setColUpper(c, std::floor(vals[i]));
    s->solveFromHotStart();
    down[i] = branchvalue();
    s->setColUpper(c, hi[c]);
  }
  s->unmarkHotStart();
  s->setIntParam(OsiMaxNumIterationHotStart, saveit);
  if (ws != nullptr) {
    s->setWarmStart(ws);
    delete ws;
  }
}

// ---- Basis and counters

void coingetbase(int lp, int* cstat, int* rstat, int& flag) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return;
  if (S.basispending[lp]) {
    // The basis installed last, not yet solved from.
    const CoinWarmStartBasis& b = S.basis[lp];
    const int n = s->getNumCols(), m = s->getNumRows();
    if (b.getNumStructural() != n || b.getNumArtificial() != m) return;
    for (int j = 0; j < n; ++j) cstat[j] = b.getStructStatus(j);
    for (int i = 0; i < m; ++i) rstat[i] = b.getArtifStatus(i);
  } else {
    s->getBasisStatus(cstat, rstat);
  }
  flag = 1;
}

// Keeps the basis for the slot's next solve, which installs it as its warm
// start and factorizes it once (setting the statuses in the solver directly
// would factorize them here and again in the solve).
void coinsetbase(int lp, const int* cstat, const int* rstat) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return;
  const int n = s->getNumCols(), m = s->getNumRows();
  CoinWarmStartBasis& b = S.basis[lp];
  b.setSize(n, m);
  for (int j = 0; j < n; ++j)
    b.setStructStatus(j, static_cast<CoinWarmStartBasis::Status>(cstat[j] & 3));
  for (int i = 0; i < m; ++i)
    b.setArtifStatus(i, static_cast<CoinWarmStartBasis::Status>(rstat[i] & 3));
  S.basispending[lp] = 1;
}

void coinnumnz(int lp, int& count) {
  OsiClpSolverInterface* s = slot(lp);
  count = s ? s->getNumElements() : 0;
}

void coinitcnt(int lp, int& count) {
  OsiClpSolverInterface* s = slot(lp);
  count = s ? s->getIterationCount() : 0;
}

// ---- MIP solve

int nocallback(CbcModel*, int) { return 0; }

// Status of a finished Cbc run.
int mipstatus(const CbcModel& m) {
  const int st = m.status();
  if (st != -1 && st != 0 && st != 1 && st != 2 && st != 5) {
    std::printf("OSI untreated return code: %d\n", st);
    std::fflush(stdout);
  }
  const int sec = m.secondaryStatus();
  const bool hassol = m.bestSolution() != nullptr;
  int code;
  switch (sec) {
    case 0: case 3: case 4: case 5: code = kLpOptimal; break;
    case 1: code = kLpInfeasible; break;
    case 7: return kLpUnbounded;
    default: code = kLpFailed; break;
  }
  // A stop on nodes, time or an event proves nothing without a solution.
  if ((sec == 3 || sec == 4 || sec == 5) && !hassol) return kLpFailed;
  if (m.isProvenInfeasible() || code == kLpInfeasible) code = hassol ? kLpFailed : kLpInfeasible;
  return code;
}

// How a fresh solve changes the slot's problem: without its cost, or with
// its integer columns fixed at the nearest integers of a point.
struct FreshChange {
  bool nocost = false;
  const double* fixints = nullptr;
};
int freshsolve(int lp, double timelimit, double primaltol, const FreshChange& change, double* x,
               double* d, double* value = nullptr);

// True when a column of s lacks its lower or its upper bound.
bool unboundedcolumn(const OsiClpSolverInterface& s) {
  const double* lo = s.getColLower();
  const double* up = s.getColUpper();
  for (int j = 0; j < s.getNumCols(); ++j)
    if (!inrange(lo[j]) || !inrange(up[j])) return true;
  return false;
}

// Cbc declares a MIP infeasible when the objective of its LP relaxation
// falls without end along a column that no row holds, presolve or not. Its
// verdict on slot lp therefore stands only where that cannot be the cause:
// every column is bounded, or a fresh Clp solve of the LP relaxation finds
// a finite optimum, or proves that the relaxation has no point at all.
// Otherwise nothing is known (19). Each solve gets the MIP's time limit.
int infeasibleproven(int lp, double timelimit, double primaltol) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return kLpFailed;
  if (!unboundedcolumn(*s)) return kLpInfeasible;
  std::vector<double> x(s->getNumCols());
  if (freshsolve(lp, timelimit, primaltol, FreshChange{}, x.data(), nullptr) == kLpOptimal)
    return kLpInfeasible;
  return freshsolve(lp, timelimit, primaltol, FreshChange{true, nullptr}, x.data(), nullptr) == kLpInfeasible
             ? kLpInfeasible
             : kLpFailed;
}

// Cbc checks an integral LP point by solving again with the integers fixed.
// On badly scaled rows (envelope rows of products with coefficients near
// 1e7) that solve has stopped at a vertex far above the optimum of the fixed
// LP, and the search ended with its value as the proven optimum. The LP over
// the integer values of Cbc's best point holds a point of the MIP: Cbc's
// bound stands only when that LP has nothing better than the bound.
bool mipboundholds(int lp, const double* best, double bestbound, double timelimit,
                   double primaltol) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr || !inrange(bestbound)) return true;
  std::vector<double> x(s->getNumCols());
  double value = COIN_DBL_MAX;
  if (freshsolve(lp, timelimit, primaltol, FreshChange{false, best}, x.data(), nullptr, &value) !=
      kLpOptimal)
    return true;
  return value >= bestbound - 1e-6 * std::max(1.0, std::fabs(bestbound));
}

// Divides every row whose largest coefficient is 2 or more by the power of
// two that brings it into [0.5, 1): exact in floating point, the same
// points. Cbc loses integer points of MIPs whose relaxation rows carry
// coefficients near 1e7 (chords of squares of wide integers, envelope rows
// of products) and ends with a bound above them; with the rows so scaled
// it keeps them.
void scalerowsdown(CoinPackedMatrix& rows, std::vector<double>& lo, std::vector<double>& up) {
  double* e = rows.getMutableElements();
  for (int i = 0; i < rows.getMajorDim(); ++i) {
    const CoinBigIndex first = rows.getVectorFirst(i), last = rows.getVectorLast(i);
    double big = 0;
    for (CoinBigIndex k = first; k < last; ++k) big = std::max(big, std::fabs(e[k]));
    if (!(big >= 2) || !std::isfinite(big)) continue;
    int ex = 0;
    std::frexp(big, &ex);
    const double f = std::ldexp(1.0, -ex);
    for (CoinBigIndex k = first; k < last; ++k) e[k] *= f;
    if (inrange(lo[i])) lo[i] *= f;
    if (inrange(up[i])) up[i] *= f;
  }
}

}  // namespace

double mipworklimit(int nodelimit) {
  return nodelimit >= 0 ? static_cast<double>(nodelimit) * kMipWorkPerNode : -1;
}

namespace {

// The MIP of slot s as Cbc gets it: the slot's data and integrality with
// its rows scaled (scalerowsdown); the slot's solver is not touched.
void loadmipcopy(const OsiClpSolverInterface& s, OsiClpSolverInterface& local) {
  silence(local);
  CoinPackedMatrix rows(*s.getMatrixByRow());
  const int m = s.getNumRows();
  std::vector<double> rowlo(s.getRowLower(), s.getRowLower() + m);
  std::vector<double> rowup(s.getRowUpper(), s.getRowUpper() + m);
  scalerowsdown(rows, rowlo, rowup);
  local.loadProblem(rows, s.getColLower(), s.getColUpper(), s.getObjCoefficients(),
                    rowlo.data(), rowup.data());
  const int n = s.getNumCols();
  for (int j = 0; j < n; ++j)
    if (s.isInteger(j)) local.setInteger(j);
}

// What one Cbc run is given besides the MIP.
struct CbcRun {
  double timelimit;
  double epsa, epsr;
  double relgap, absgap;
  int nodelimit;
  double cutoff;
};

// Cbc's driver with its default cuts and heuristics on model mdl.
void rundriver(CbcModel& mdl, int nodelimit) {
  char threads[16];
  // One thread means none: "-threads 1" still starts a worker per solve,
  // which can sit out a timed wait before it is joined.
  std::snprintf(threads, sizeof threads, "%d", S.threads > 1 ? S.threads : 0);
  // Without the driver's preprocessing and presolve: on relaxations whose
  // points sit on many rows at once the preprocessing has declared MIPs
  // with integer solutions infeasible, and the presolve reports an
  // unbounded relaxation as infeasible; an infeasible MIP fathoms a node.
  // The driver applies its own node limit over the model's: it is handed on
  // the command line too (a huge one stands for none). Its LP solver options
  // are its defaults (1057) but for "keep work regions" (1): with it Clp has
  // called node LPs of MIPs with integer points infeasible, and the search
  // ended "proven infeasible". Without its cut generators: on MIPs with
  // fractional equality rows its knapsack covers have cut off integer
  // points, and the search it restarts after reduced-cost fixing adds them
  // back whatever the command line says (the search's own integer cuts are
  // among the rows it is given).
  char nodes[16];
  std::snprintf(nodes, sizeof nodes, "%d", nodelimit >= 0 ? nodelimit : 2147483647);
  const char* argv[] = {"mysolver", "-threads", threads, "-preprocess", "off",
                        "-presolve", "off", "-mipOptions", "1056", "-cuts",
                        "off", "-maxNodes", nodes, "-solve", "-quit"};
  CbcSolverUsefulData data;
  data.useSignalHandler_ = false;
  data.noPrinting_ = true;
  CbcMain0(mdl, data);
  data.useSignalHandler_ = false;
  data.noPrinting_ = true;
  mdl.setLogLevel(0);
  CbcMain1(15, argv, mdl, nocallback, data);
}

// Runs Cbc's driver on the MIP of slot lp (loadmipcopy) and keeps the model
// in the slot for the solution pool. False when Cbc could not be run.
bool runcbc(int lp, const OsiClpSolverInterface& s, const CbcRun& run) {
  coinmipreset(run.relgap, run.absgap);
  coinmip.worklimit = mipworklimit(run.nodelimit);
  // Cbc keeps its time limit between nodes; a long LP inside the search is
  // stopped by the simplex handler.
  if (run.timelimit >= 0) coinmip.deadline = cpusec() + run.timelimit;
  OsiClpSolverInterface local;
  loadmipcopy(s, local);
  MyEventHandler4 clpevents;
  local.getModelPtr()->passInEventHandler(&clpevents);

  deletemodel(lp);
  CbcModel* model = nullptr;
  try {
    model = new CbcModel(local);
  } catch (...) {
    return false;
  }
  S.model[lp] = model;
  CbcModel& mdl = *model;
  mdl.setCutoff(run.cutoff);
  mdl.setDblParam(CbcModel::CbcCutoffIncrement, run.epsa);
  mdl.setAllowableGap(run.epsa);
  mdl.setAllowableFractionGap(0.01 * run.epsr);
  mdl.setMaximumSeconds(run.timelimit);
  if (run.nodelimit != -1) mdl.setMaximumNodes(run.nodelimit);
  // Keep as many solutions as the solution pool can take.
  mdl.setMaximumSavedSolutions(std::max(opt.numsol, 1));
  TovEventHandler cbcevents;
  mdl.passInEventHandler(&cbcevents);
  mdl.passInMessageHandler(silenthandler());
  mdl.setLogLevel(0);

  // The driver leaves SIGINT to us. Our handler is in force from here, so
  // that an interrupt during the root's LP solves and cuts is not lost
  // either; the run's own handlers come back as soon as the driver returns.
  bool failed = false;
  coininstallsigint();
  try {
    rundriver(mdl, run.nodelimit);
  } catch (...) {
    failed = true;
  }
  resignal();
  if (coinmip.interrupt > 0) oninterrupt(1);
  return !failed;
}

// Status of the Cbc run kept in slot lp, with its bound checked
// (mipboundholds) and an infeasibility verdict checked for unbounded
// columns (infeasibleproven).
int checkedmipstatus(int lp, const CbcRun& run, double primaltol, double& bestbound) {
  CbcModel& mdl = *S.model[lp];
  bestbound = mdl.getBestPossibleObjValue();
  int code = mipstatus(mdl);
  // An LP stopped by the clock leaves Cbc's bound and verdict unproven; a
  // solution it found stands. The run's time is up: no check follows.
  if (coinmip.stopflag == 3) {
    bestbound = -COIN_DBL_MAX;
    return code == kLpOptimal && mdl.bestSolution() != nullptr ? kLpOptimal : kLpFailed;
  }
  if (code == kLpOptimal && mdl.bestSolution() != nullptr &&
      !mipboundholds(lp, mdl.bestSolution(), bestbound, run.timelimit, primaltol))
    bestbound = -COIN_DBL_MAX;
  if (code == kLpInfeasible) code = infeasibleproven(lp, run.timelimit, primaltol);
  // Over dropped bounds or rows an unbounded relaxation proves nothing.
  if (code == kLpUnbounded && (S.colrelaxed[lp] || S.rowrelaxed[lp])) code = kLpFailed;
  return code;
}

void coinmipopt(int lp, const double*, double* x, int xroom, double timelimit, int& status,
                double& bestbound, double& incumbent, double epsa, double epsr, double,
                double primaltol, double relgap, double absgap, int, int nodelimit,
                double cutoff, int, int& nstored) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) {
    status = kLpFailed;
    return;
  }
  const CbcRun run{timelimit, epsa, epsr, relgap, absgap, nodelimit, cutoff};
  if (!runcbc(lp, *s, run)) {
    status = kLpFailed;
    return;
  }
  const int code = checkedmipstatus(lp, run, primaltol, bestbound);
  const CbcModel& mdl = *S.model[lp];
  const double* best = mdl.bestSolution();
  if (best != nullptr) {
    incumbent = mdl.getObjValue();
    const int cols = mdl.solver()->getNumCols();
    if (cols <= xroom) std::copy(best, best + cols, x);
  }
  nstored = best != nullptr ? mdl.numberSavedSolutions() : 0;
  status = code;
}

int coingetpoolsol(int lp, int k, double* x, int xroom, double& obj) {
  if (lp < 0 || lp >= static_cast<int>(S.model.size()) || S.model[lp] == nullptr) return -1;
  CbcModel& m = *S.model[lp];
  if (k < 0 || k >= m.numberSavedSolutions()) return -1;
  const double* sol = m.savedSolution(k);
  const int cols = m.solver()->getNumCols();
  if (sol == nullptr || cols > xroom) return -1;
  std::copy(sol, sol + cols, x);
  obj = m.savedSolutionObjective(k);
  return 0;
}

// The libraries report some failures by throwing CoinError; none of that
// leaves the backend. An operation that throws has no further effect (the
// solves then report status 19 themselves).
template <class T, T F>
struct Guard;
template <class R, class... A, R (*F)(A...)>
struct Guard<R (*)(A...), F> {
  static R call(A... a) {
    try {
      return F(a...);
    } catch (...) {
      return R();
    }
  }
};
#define COINGUARD(f) &Guard<decltype(&f), &f>::call

// A new solver that holds old's problem: bounds, objective, rows and
// integrality, with a slack basis. Throws when there is no memory.
OsiClpSolverInterface* freshsolver(const OsiClpSolverInterface& old) {
  OsiClpSolverInterface* s = new OsiClpSolverInterface();
  try {
    prepare(*s);
    s->loadProblem(*old.getMatrixByCol(), old.getColLower(), old.getColUpper(),
                   old.getObjCoefficients(), old.getRowLower(), old.getRowUpper());
    s->setObjSense(1.0);
    const int n = old.getNumCols();
    for (int j = 0; j < n; ++j)
      if (old.isInteger(j)) s->setInteger(j);
  } catch (...) {
    delete s;
    throw;
  }
  return s;
}

// Replaces slot lp's solver, left half-updated by a solve abandoned on a
// failed check, with a new one that holds the same problem (freshsolver).
void rebuildslot(int lp) {
  OsiClpSolverInterface* old = slot(lp);
  if (old == nullptr) return;
  OsiClpSolverInterface* s = nullptr;
  try {
    s = freshsolver(*old);
  } catch (...) {
    return;  // no memory: the old solver stays, with a slack basis
  }
  S.solver[lp] = s;
  S.solves[lp] = 0;
  S.basispending[lp] = 0;
  delete old;
}

// A failed internal check of Clp in the solve. The value bounds nothing, the
// slot's solver is rebuilt, and the slot uses the primal simplex from now on.
void checkfailed(int lp) {
  coinlpdeadline = COIN_DBL_MAX;
  if (slot(lp) == nullptr) return;
  S.primalonly[lp] = true;
  try {
    rebuildslot(lp);
  } catch (...) {
  }
}

// No local or argument changes between sigsetjmp and a jump back; GCC's
// clobber analysis cannot see that. The signal mask is not saved: the jump
// leaves an assertion handler, not a signal handler.
#pragma GCC diagnostic ignored "-Wclobbered"
void guardedsolvelp(int lp, int alg, double* x, double* rc, double timelimit, int& status,
                    double& obj, double dualtol, double primaltol, int& dualflag, double* duals,
                    double cutoff) {
  const bool primal =
      lp >= 0 && lp < static_cast<int>(S.primalonly.size()) && S.primalonly[lp] && alg == 2;
  const int usealg = primal ? 1 : alg;
  if (sigsetjmp(clpassertjump, 0) == 0) {
    clpguarded = 1;
    try {
      coinsolvelp(lp, usealg, x, rc, timelimit, status, obj, dualtol, primaltol, dualflag, duals,
                  cutoff);
    } catch (...) {
      status = kLpFailed;
    }
    clpguarded = 0;
  } else {
    status = kLpFailed;
    dualflag = 0;
    checkfailed(lp);
  }
}

void guardedstrongbranch(int lp, int k, int itlim, const int* cols, double* down, double* up,
                         const double* vals) {
  if (sigsetjmp(clpassertjump, 0) == 0) {
    clpguarded = 1;
    try {
      coinstrongbranch(lp, k, itlim, cols, down, up, vals);
    } catch (...) {
      // The branch values found before the failure stand.
    }
    clpguarded = 0;
  } else {
    // No branch value is known: every branch counts as failed.
    for (int i = 0; i < k; ++i) down[i] = up[i] = std::numeric_limits<double>::quiet_NaN();
    checkfailed(lp);
  }
  coinlpdeadline = COIN_DBL_MAX;
}

void guardedmipopt(int lp, const double* start, double* x, int xroom, double timelimit,
                   int& status, double& bestbound, double& incumbent, double epsa, double epsr,
                   double dualtol, double primaltol, double relgap, double absgap, int nodecount,
                   int nodelimit, double cutoff, int firstsol, int& nstored) {
  // The MIP driver's own heuristics can hand Clp crossed bounds, which fails
  // one of its checks. The guard holds only without worker threads: a jump
  // must stay on the thread that set it.
  const bool guard = S.threads <= 1;
  if (sigsetjmp(clpassertjump, 0) == 0) {
    clpguarded = guard ? 1 : 0;
    try {
      coinmipopt(lp, start, x, xroom, timelimit, status, bestbound, incumbent, epsa, epsr, dualtol,
                 primaltol, relgap, absgap, nodecount, nodelimit, cutoff, firstsol, nstored);
    } catch (...) {
      resignal();
      status = kLpFailed;
      nstored = 0;
    }
    clpguarded = 0;
  } else {
    // The model was left midway through a solve: it is abandoned, not
    // deleted, and its solutions are not offered. The slot's own solver was
    // not used by the MIP.
    S.model[lp] = nullptr;
    coinlpdeadline = COIN_DBL_MAX;
    resignal();
    status = kLpFailed;
    nstored = 0;
  }
}

int guardedgetpoolsol(int lp, int k, double* x, int xroom, double& obj) {
  try {
    return coingetpoolsol(lp, k, x, xroom, obj);
  } catch (...) {
    return -1;
  }
}

// ---- Unbounded LPs

bool coingetproblem(int lp, LpProblem& p) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return false;
  try {
    const int n = s->getNumCols(), m = s->getNumRows();
    const CoinPackedMatrix* a = s->getMatrixByCol();
    p.n = n;
    p.m = m;
    p.obj.assign(s->getObjCoefficients(), s->getObjCoefficients() + n);
    p.collo.assign(s->getColLower(), s->getColLower() + n);
    p.colup.assign(s->getColUpper(), s->getColUpper() + n);
    p.rowlo.assign(s->getRowLower(), s->getRowLower() + m);
    p.rowup.assign(s->getRowUpper(), s->getRowUpper() + m);
    p.colstart.assign(n + 1, 0);
    p.rowidx.clear();
    p.val.clear();
    // The library's column-major storage may leave gaps between columns.
    for (int j = 0; j < n; ++j) {
      const CoinBigIndex first = a->getVectorStarts()[j];
      const CoinBigIndex last = first + a->getVectorLengths()[j];
      p.rowidx.insert(p.rowidx.end(), a->getIndices() + first, a->getIndices() + last);
      p.val.insert(p.val.end(), a->getElements() + first, a->getElements() + last);
      p.colstart[j + 1] = static_cast<int>(p.rowidx.size());
    }
  } catch (...) {
    return false;
  }
  return true;
}

// Solves a fresh copy of slot lp's LP from a slack basis with the primal
// simplex and without presolve, changed as change says; the slot
// itself is not touched. Returns kLpOptimal with the copy's point in x (its value in value),
// kLpUnbounded with its point in x and a ray in d (only when d is given and
// the library hands a ray), kLpInfeasible when the copy is proven primal
// infeasible, and kLpFailed otherwise.
int freshsolve(int lp, double timelimit, double primaltol, const FreshChange& change, double* x,
               double* d, double* value) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return kLpFailed;
  OsiClpSolverInterface* copy = nullptr;
  int result = kLpFailed;
  if (sigsetjmp(clpassertjump, 0) == 0) {
    clpguarded = 1;
    try {
      copy = freshsolver(*s);
      const int n = copy->getNumCols();
      if (change.nocost) {
        const std::vector<double> zero(n, 0.0);
        copy->setObjective(zero.data());
      }
      if (change.fixints != nullptr)
        for (int j = 0; j < n; ++j)
          if (copy->isInteger(j)) {
            const double v = std::min(std::max(std::round(change.fixints[j]), copy->getColLower()[j]),
                                      copy->getColUpper()[j]);
            copy->setColBounds(j, v, v);
          }
      copy->setDblParam(OsiPrimalTolerance, primaltol);
      int itlim = std::numeric_limits<int>::max();
      s->getIntParam(OsiMaxNumIteration, itlim);
      copy->setIntParam(OsiMaxNumIteration, itlim);
      copy->setHintParam(OsiDoPresolveInInitial, false, OsiHintDo);
      copy->setHintParam(OsiDoDualInInitial, false, OsiHintDo);
      copy->getModelPtr()->setMaximumSeconds(-1);
      coinlpdeadline = timelimit >= 0 ? cpusec() + timelimit : COIN_DBL_MAX;
      copy->initialSolve();
      coinlpdeadline = COIN_DBL_MAX;
      if (copy->isProvenOptimal()) {
        std::copy(copy->getColSolution(), copy->getColSolution() + n, x);
        if (value != nullptr) *value = copy->getObjValue();
        result = kLpOptimal;
      } else if (copy->isProvenDualInfeasible() && d != nullptr) {
        std::vector<double*> rays = copy->getPrimalRays(1);
        if (!rays.empty() && rays[0] != nullptr) {
          std::copy(copy->getColSolution(), copy->getColSolution() + n, x);
          std::copy(rays[0], rays[0] + n, d);
          result = kLpUnbounded;
        }
        for (double* r : rays) delete[] r;
      } else if (copy->isProvenPrimalInfeasible()) {
        result = kLpInfeasible;
      }
    } catch (...) {
      result = kLpFailed;
    }
    clpguarded = 0;
    coinlpdeadline = COIN_DBL_MAX;
    delete copy;
  } else {
    // A failed check inside the copy's solve: the copy is dropped unseen.
    coinlpdeadline = COIN_DBL_MAX;
    result = kLpFailed;
  }
  return result;
}

bool coinfreshray(int lp, double timelimit, double primaltol, double* x, double* d) {
  return freshsolve(lp, timelimit, primaltol, FreshChange{}, x, d) == kLpUnbounded;
}

// Without objective Clp's primal infeasibility is a proof: no objective can
// mislead it.
int coinfeasiblepoint(int lp, double timelimit, double primaltol, double* x) {
  const int found = freshsolve(lp, timelimit, primaltol, FreshChange{true, nullptr}, x, nullptr);
  return found == kLpOptimal || found == kLpInfeasible ? found : kLpFailed;
}

LpBackend makebackend() {
  LpBackend b;
  b.open = COINGUARD(coinopen);
  b.close = COINGUARD(coinclose);
  b.initlp = COINGUARD(coininitlp);
  b.freelp = COINGUARD(coinfreelp);
  b.clone = COINGUARD(coinclone);
  b.numcols = COINGUARD(coinnumcols);
  b.numrows = COINGUARD(coinnumrows);
  b.load = COINGUARD(coinload);
  b.chgobj = COINGUARD(coinchgobj);
  b.chgbds = COINGUARD(coinchgbds);
  b.chgbd = COINGUARD(coinchgbd);
  b.chgcoef = COINGUARD(coinchgcoef);
  b.chgrow = COINGUARD(coinchgrow);
  b.addrows = COINGUARD(coinaddrows);
  b.delrows = COINGUARD(coindelrows);
  b.setctype = COINGUARD(coinsetctype);
  b.mipstart = coinmipstart;
  b.solvelp = guardedsolvelp;
  b.mipopt = guardedmipopt;
  b.getpoolsol = guardedgetpoolsol;
  b.strongbranch = guardedstrongbranch;
  b.getproblem = coingetproblem;
  b.freshray = coinfreshray;
  b.feasiblepoint = coinfeasiblepoint;
  b.getbase = COINGUARD(coingetbase);
  b.setbase = COINGUARD(coinsetbase);
  b.numnz = COINGUARD(coinnumnz);
  b.itcnt = COINGUARD(coinitcnt);
  b.setitlim = COINGUARD(coinsetitlim);
  return b;
}

}  // namespace

const LpBackend& coinbackend() {
  static const LpBackend b = makebackend();
  return b;
}

OsiClpSolverInterface* coinsolver(int lp) { return slot(lp); }

CbcModel* coinmodel(int lp) {
  if (lp < 0 || lp >= static_cast<int>(S.model.size())) return nullptr;
  return S.model[lp];
}

int coinslotcount() { return static_cast<int>(S.solver.size()); }

long coincheckfailures() { return guardfires; }

bool coinmipboundholds(int lp, const double* best, double bound) {
  return mipboundholds(lp, best, bound, -1, 1e-9);
}

bool coinguardactive() { return clpguarded != 0; }

double coinmipwork() { return coinmip.work; }

bool coinmipworkstop() { return coinmip.stopflag == 2; }

}  // namespace tov
