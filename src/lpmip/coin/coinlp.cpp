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
#include <new>
#include <type_traits>
#include <vector>

#include <CbcModel.hpp>
#include <CbcSolver.hpp>
#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>
#include <CoinWarmStart.hpp>
#include <OsiClpSolverInterface.hpp>

#include "foundation/options.h"
#include "frontend/run.h"
#include "lpmip/coin/coinhandlers.h"

static_assert(std::is_same<CoinBigIndex, int>::value, "row and column starts are 32-bit");

// Debian's Clp is built with its internal assertions on, and its dual simplex
// can fail one of them on badly scaled node LPs (huge bounds next to free
// auxiliaries); the assertion would end the whole run through abort(). This
// definition takes the place of the C library's assertion handler for the
// process: while an LP solve is guarded, a failed check jumps back to the
// solve, which then reports a failure; anywhere else it reports and aborts as
// the C library does.
namespace {
sigjmp_buf clpassertjump;
volatile sig_atomic_t clpguarded = 0;
}  // namespace

extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept {
  if (clpguarded) {
    clpguarded = 0;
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
  S.solver.clear();
  S.solves.clear();
  S.model.clear();
  S.solver.shrink_to_fit();
  S.solves.shrink_to_fit();
  S.model.shrink_to_fit();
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
  silence(*s);
  S.solves[lp] = 0;
  if (lp < static_cast<int>(S.primalonly.size())) S.primalonly[lp] = false;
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
  s->loadProblem(n, m, colstart, rowidx, val, collo, colup, obj, rowlo, rowup);
  s->setObjSense(1.0);
}

void coinchgobj(int lp, int n, const int*, const double* c) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return;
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
  for (int j = 0; j < n; ++j) s->setColBounds(j, lo[j], up[j]);
}

void coinchgbd(int lp, int j, double lo, double up) {
  OsiClpSolverInterface* s = slot(lp);
  if (s != nullptr) s->setColBounds(j, lo, up);
}

void coinchgcoef(int lp, int i, int j, double value) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) return;
  s->getModelPtr()->modifyCoefficient(i, j, value, false);
  // The simplex must not reuse row copies or factors of the old matrix.
  s->getModelPtr()->setWhatsChanged(0);
}

void coinchgrow(int lp, int i, double lo, double up, char, double, double) {
  OsiClpSolverInterface* s = slot(lp);
  if (s != nullptr) s->setRowBounds(i, lo, up);
}

void coinaddrows(int lp, int k, int, const double* lo, const double* up, const char*,
                 const double*, const double*, const int* rowstart, const int* col,
                 const double* val, int, const int*, const double*) {
  OsiClpSolverInterface* s = slot(lp);
  if (s != nullptr) s->addRows(k, rowstart, col, val, lo, up);
}

void coindelrows(int lp, int, int, int count, const int* list) {
  OsiClpSolverInterface* s = slot(lp);
  if (s != nullptr) s->deleteRows(count, list);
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

// True when a nonbasic column or row of the model's current basis is free or
// superbasic. The dual simplex cannot start from such a basis (Clp stops the
// process on an internal assertion), so the solve then runs the primal simplex.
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

void coinsolvelp(int lp, int alg, double* x, double* rc, double timelimit, int& status,
                 double& obj, double dualtol, double primaltol, int& dualflag, double* duals,
                 double cutoff) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) {
    status = kLpFailed;
    return;
  }
  s->setDblParam(OsiDualObjectiveLimit, cutoff);
  s->setDblParam(OsiPrimalTolerance, primaltol);
  s->setDblParam(OsiDualTolerance, dualtol);
  s->getModelPtr()->setMaximumSeconds(timelimit);
  try {
    if (alg == 2 && dualunsafebasis(s->getModelPtr())) alg = 1;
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
  } catch (...) {
    status = kLpFailed;
    return;
  }

  const int n = s->getNumCols(), m = s->getNumRows();
  int st;
  if (s->isProvenOptimal()) {
    st = kLpOptimal;
  } else if (s->isDualObjectiveLimitReached() && s->getInfinity() > cutoff &&
             s->getObjValue() >= cutoff) {
    // Beyond the cutoff: the dual simplex value is a valid bound above it.
    st = kLpOptimal;
  } else if (s->isProvenPrimalInfeasible()) {
    st = kLpInfeasible;
  } else if (s->isProvenDualInfeasible()) {
    st = kLpUnbounded;
  } else if (s->isAbandoned()) {
    st = kLpFailed;
  } else if (s->isPrimalObjectiveLimitReached()) {
    std::printf("CLP PrimalObjectiveLimitReached \n");
    std::fflush(stdout);
    st = kLpFailed;
  } else {
    // Stopped on the iteration or time limit, or by the event handler: the
    // value is no bound.
    st = kLpFailed;
  }

  if (st == kLpOptimal) {
    std::copy(s->getColSolution(), s->getColSolution() + n, x);
    std::copy(s->getReducedCost(), s->getReducedCost() + n, rc);
    std::copy(s->getRowPrice(), s->getRowPrice() + m, duals);
    obj = s->getObjValue();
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
  auto branchvalue = [s]() {
    if ((s->isProvenOptimal() || s->isIterationLimitReached()) &&
        !s->isDualObjectiveLimitReached())
      return s->getObjValue();
    return 1e75;
  };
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
  s->getBasisStatus(cstat, rstat);
  flag = 1;
}

void coinsetbase(int lp, const int* cstat, const int* rstat) {
  OsiClpSolverInterface* s = slot(lp);
  if (s != nullptr) s->setBasisStatus(cstat, rstat);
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

void coinmipopt(int lp, const double*, double* x, int xroom, double timelimit, int& status,
                double& bestbound, double& incumbent, double epsa, double epsr, double, double,
                double relgap, double absgap, int, int nodelimit, double cutoff, int,
                int& nstored) {
  OsiClpSolverInterface* s = slot(lp);
  if (s == nullptr) {
    status = kLpFailed;
    return;
  }
  coinmipreset(relgap, absgap);

  // A local copy with the slot's data and integrality; the slot's solver is
  // not touched.
  OsiClpSolverInterface local;
  silence(local);
  local.loadProblem(*s->getMatrixByCol(), s->getColLower(), s->getColUpper(),
                    s->getObjCoefficients(), s->getRowLower(), s->getRowUpper());
  const int n = s->getNumCols();
  for (int j = 0; j < n; ++j)
    if (s->isInteger(j)) local.setInteger(j);
  MyEventHandler4 clpevents;
  local.getModelPtr()->passInEventHandler(&clpevents);

  deletemodel(lp);
  CbcModel* model = nullptr;
  try {
    model = new CbcModel(local);
  } catch (...) {
    status = kLpFailed;
    return;
  }
  S.model[lp] = model;
  CbcModel& mdl = *model;
  mdl.setCutoff(cutoff);
  mdl.setDblParam(CbcModel::CbcCutoffIncrement, epsa);
  mdl.setAllowableGap(epsa);
  mdl.setAllowableFractionGap(0.01 * epsr);
  mdl.setMaximumSeconds(timelimit);
  if (nodelimit != -1) mdl.setMaximumNodes(nodelimit);
  // Keep as many solutions as the solution pool can take.
  mdl.setMaximumSavedSolutions(std::max(opt.numsol, 1));
  TovEventHandler cbcevents;
  mdl.passInEventHandler(&cbcevents);
  mdl.passInMessageHandler(silenthandler());
  mdl.setLogLevel(0);

  // The driver leaves SIGINT to us. Our handler is in force from here, so
  // that an interrupt during the root's LP solves and cuts is not lost
  // either; the run's own handlers come back as soon as the driver returns.
  char threads[16];
  std::snprintf(threads, sizeof threads, "%d", S.threads);
  const char* argv[] = {"mysolver", "-threads", threads, "-solve", "-quit"};
  bool failed = false;
  coininstallsigint();
  try {
    CbcSolverUsefulData data;
    data.useSignalHandler_ = false;
    data.noPrinting_ = true;
    CbcMain0(mdl, data);
    data.useSignalHandler_ = false;
    data.noPrinting_ = true;
    mdl.setLogLevel(0);
    CbcMain1(5, argv, mdl, nocallback, data);
  } catch (...) {
    failed = true;
  }
  resignal();
  if (coinmip.interrupt > 0) oninterrupt(1);
  if (failed) {
    status = kLpFailed;
    return;
  }

  bestbound = mdl.getBestPossibleObjValue();
  const int code = mipstatus(mdl);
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
  // A COIN exception, or a failed internal check of Clp, gives the
  // operation's neutral result instead of ending the run.
  static R call(A... a) {
    if (sigsetjmp(clpassertjump, 1) != 0) {
      clpguarded = 0;
      return R();
    }
    clpguarded = 1;
    try {
      if constexpr (std::is_void_v<R>) {
        F(a...);
        clpguarded = 0;
      } else {
        R r = F(a...);
        clpguarded = 0;
        return r;
      }
    } catch (...) {
      clpguarded = 0;
      return R();
    }
  }
};
#define COINGUARD(f) &Guard<decltype(&f), &f>::call

// No local or argument changes between sigsetjmp and a jump back; GCC's
// clobber analysis cannot see that.
#pragma GCC diagnostic ignored "-Wclobbered"
void guardedsolvelp(int lp, int alg, double* x, double* rc, double timelimit, int& status,
                    double& obj, double dualtol, double primaltol, int& dualflag, double* duals,
                    double cutoff) {
  const bool primal =
      lp >= 0 && lp < static_cast<int>(S.primalonly.size()) && S.primalonly[lp] && alg == 2;
  const int usealg = primal ? 1 : alg;
  if (sigsetjmp(clpassertjump, 1) == 0) {
    clpguarded = 1;
    try {
      coinsolvelp(lp, usealg, x, rc, timelimit, status, obj, dualtol, primaltol, dualflag, duals,
                  cutoff);
    } catch (...) {
      status = kLpFailed;
    }
    clpguarded = 0;
  } else {
    // Clp failed one of its internal checks: the solve counts as failed (its
    // value bounds nothing), the basis is reset, and this slot uses the primal
    // simplex from now on.
    clpguarded = 0;
    status = kLpFailed;
    dualflag = 0;
    if (OsiClpSolverInterface* s = slot(lp)) s->getModelPtr()->allSlackBasis(true);
    if (lp >= 0) {
      if (static_cast<int>(S.primalonly.size()) <= lp) S.primalonly.resize(lp + 1, false);
      S.primalonly[lp] = true;
    }
  }
}

void guardedmipopt(int lp, const double* start, double* x, int xroom, double timelimit,
                   int& status, double& bestbound, double& incumbent, double epsa, double epsr,
                   double dualtol, double primaltol, double relgap, double absgap, int nodecount,
                   int nodelimit, double cutoff, int firstsol, int& nstored) {
  try {
    coinmipopt(lp, start, x, xroom, timelimit, status, bestbound, incumbent, epsa, epsr, dualtol,
               primaltol, relgap, absgap, nodecount, nodelimit, cutoff, firstsol, nstored);
  } catch (...) {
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
  b.strongbranch = COINGUARD(coinstrongbranch);
  b.getbase = COINGUARD(coingetbase);
  b.setbase = COINGUARD(coinsetbase);
  b.numnz = COINGUARD(coinnumnz);
  b.itcnt = COINGUARD(coinitcnt);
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

}  // namespace tov
