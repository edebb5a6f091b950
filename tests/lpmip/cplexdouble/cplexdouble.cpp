// A stand-in for the CPLEX callable library, built only for the tests of the
// CPLEX binding. It exports every entry point the binding looks up; those the
// program calls are carried out on Clp (LP) and Cbc (MIP) with the parameter
// numbers, status codes and callback items of lpmip/cplex/cplexapi.h, the
// others answer "not supported". A few extra entry points (cpxdouble_*) let a
// test force statuses and failures and read back what was called.
//
// Build variants (compile definitions):
//   CPXDOUBLE_NOENV   CPXopenCPLEX fails with a licence error;
//   CPXDOUBLE_NOPROB  CPXcreateprob fails.
// The variant that lacks an entry point is linked with a version script.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <coin/CbcEventHandler.hpp>
#include <coin/CbcModel.hpp>
#include <coin/ClpSimplex.hpp>
#include <coin/CoinPackedMatrix.hpp>
#include <coin/CoinWarmStartBasis.hpp>
#include <coin/OsiClpSolverInterface.hpp>

#include "lpmip/cplex/cplexapi.h"

// Gives the entry points default visibility, so they can be found by name at run time even when
// the library is compiled with hidden symbols.
#define DOUBLE_EXPORT __attribute__((visibility("default")))

namespace tov {

using namespace cpx;

// One environment: parameters and the information callback.
struct CpxEnvData {
  // Parameters are kept by number just as they were set. A number that is missing here was not
  // set, and each reader supplies its own default.
  std::map<int, int> intparam;
  std::map<int, double> dblparam;
  // Both callback fields are read by CallbackHandler during CPXmipopt. A null infocb means no
  // callback, and cbhandle is handed back to the callback untouched.
  CpxInfoCallback infocb = nullptr;
  void* cbhandle = nullptr;
};

// One problem: the LP in sense/rhs/range form (kept in step with the bounds
// of the Clp solver), the column types and the results of the last solve.
struct CpxLpData {
  OsiClpSolverInterface si;
  // Sense, rhs and rng hold one entry per row and must keep the length and order of the rows in
  // si. Each call that adds or deletes rows therefore updates all of them, because pushrow works
  // out the Clp bounds from these entries.
  std::vector<char> sense;
  std::vector<double> rhs, rng;
  // One character per column, or empty when no types were copied. CPXmipopt treats columns beyond
  // its end as continuous, and lpsolve does not read it.
  std::string ctype;
  // Chooses between initialSolve and resolve in lpsolve. It stays true through changes of rows,
  // bounds and costs, so the next solve starts warm, and CPXcopylp sets it back to false.
  bool solvedonce = false;
  // Last solve.
  int stat = 0, method = kMethodNone, type = kNoSolution, pfeas = 0, dfeas = 0;
  int itcnt = 0;
  double objval = 0, bestobj = 0;
  // The ray has one entry per column and the Farkas vector one per row. Both are empty unless the
  // last LP solve ended unbounded or infeasible and Clp supplied a ray.
  std::vector<double> x, pi, dj, slack, ray, farkas;
  // Objective value and full column vector of each solution saved by the last CPXmipopt.
  std::vector<std::pair<double, std::vector<double>>> pool;
  std::vector<std::vector<double>> mipstarts;  // full starts (NaN where not given)
};

namespace {

// The double's own state: live objects, switches set by the tests, the log.
struct DoubleState {
  // Objects opened minus objects released. A close or free that is forced to fail leaves the count
  // as it was, which lets a test see a leak.
  int envs = 0, probs = 0;
  long calls = 0;
  std::vector<std::string> log;
  // Holds the text that cpxdouble_log returns, so that its pointer outlives the call.
  std::string logtext;
  std::set<std::string> fail;  // entry names (or "param:N", "item:N") that fail
  // Forced results, consumed from the front, one per solve.
  std::deque<int> lpstat, mipstat, lptype;
  bool inforunbd = false;  // report 4 for infeasible/unbounded while reductions are on
  // Not an owner. It lets tests read back parameters and is cleared when this environment is
  // closed.
  CpxEnvData* lastenv = nullptr;
};
DoubleState ds;

// Counts and logs a call. Entry points do this before they check their arguments, so calls that
// are refused show up in the log too.
void note(const std::string& what) {
  ++ds.calls;
  ds.log.push_back(what);
}

bool failing(const std::string& key) { return ds.fail.count(key) != 0; }

// Seconds on a steady clock with an arbitrary origin, so only differences between two readings
// mean something.
double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int intparam(CpxEnv env, int p, int dflt) {
  auto it = env->intparam.find(p);
  return it == env->intparam.end() ? dflt : it->second;
}
double dblparam(CpxEnv env, int p, double dflt) {
  auto it = env->dblparam.find(p);
  return it == env->dblparam.end() ? dflt : it->second;
}

// Turns bounds at or beyond kInfBound into the solver's own infinity, which is a much larger
// number. Without this Clp would take a bound such as 1e20 for a finite one. The function cpxbound
// goes the other way.
double coinbound(double v, double inf) {
  if (v >= kInfBound) return inf;
  if (v <= -kInfBound) return -inf;
  return v;
}

// Row bounds of one row from its sense, right-hand side and range.
void rowbounds(char s, double rhs, double rng, double inf, double& lo, double& up) {
  double r = coinbound(rhs, inf);
  switch (s) {
    case 'L': lo = -inf; up = r; break;
    case 'G': lo = r; up = inf; break;
    case 'R':
      // The sign of the range tells on which side of the right-hand side the interval lies. With
      // rhs 10, a range of 4 gives 10 to 14 and a range of -4 gives 6 to 10. A range of 0 makes
      // the row an equality.
      if (rng >= 0) { lo = r; up = r + rng; } else { lo = r + rng; up = r; }
      break;
    default: lo = up = r; break;
  }
}

// Recomputes both Clp bounds of row i from the stored form. Call it after changing sense, rhs or
// rng of the row, otherwise the solver keeps working with the old bounds.
void pushrow(CpxLpData* lp, int i) {
  double lo, up;
  rowbounds(lp->sense[i], lp->rhs[i], lp->rng[i], lp->si.getInfinity(), lo, up);
  lp->si.setRowBounds(i, lo, up);
}

// Any change of the problem discards the last solution.
void changed(CpxLpData* lp) {
  // The solution vectors keep their old numbers. What makes them unreadable is the type:
  // CPXsolution, CPXgetpi and CPXgetbase refuse while it is kNoSolution.
  lp->stat = 0;
  lp->type = kNoSolution;
  lp->pfeas = lp->dfeas = 0;
  lp->method = kMethodNone;
}

// Sign of a Farkas certificate as the binding expects it: y >= 0 on rows with
// an active lower bound, y <= 0 on upper bounds, and for every point of the
// box the certificate's bound t - s > 0. Returns t - s for y.
double farkasgap(const CpxLpData* lp, const std::vector<double>& y) {
  // With w = -yA, t is the least value of w*x over the column box and s is minus the sum of y
  // times the row bounds. A positive t - s means no point of the box satisfies the combined row.
  // For the row x >= 5 with 0 <= x <= 3 and y = 1, s is -5, w is -1, t is -3, and the result is 2.
  const OsiClpSolverInterface& si = lp->si;
  const int m = si.getNumRows(), n = si.getNumCols();
  const double big = 1e29;
  double s = 0;
  std::vector<double> w(n, 0.0);
  const CoinPackedMatrix* rows = si.getMatrixByRow();
  for (int i = 0; i < m; ++i) {
    double yi = y[i];
    if (yi == 0) continue;
    // The sign of the multiplier picks the row side it argues from. If that side is infinite the
    // multiplier proves nothing, and -1 marks the vector as no certificate.
    double b = yi > 0 ? si.getRowLower()[i] : si.getRowUpper()[i];
    if (std::fabs(b) > big) return -1;
    s -= yi * b;
    const CoinShallowPackedVector r = rows->getVector(i);
    for (int k = 0; k < r.getNumElements(); ++k) w[r.getIndices()[k]] -= yi * r.getElements()[k];
  }
  double t = 0;
  for (int j = 0; j < n; ++j) {
    if (w[j] == 0) continue;
    // The minimum of w*x over the box is reached at the lower bound for a positive weight and at
    // the upper bound for a negative one. An infinite bound there makes the minimum unbounded, so
    // the proof fails.
    double b = w[j] > 0 ? si.getColLower()[j] : si.getColUpper()[j];
    if (std::fabs(b) > big) return -1;
    t += w[j] * b;
  }
  return t - s;
}

// Copies the solver's results into the problem so that later queries do not depend on the solver's
// state. The status must be set before this call, because it decides whether a dual or a primal
// ray is fetched.
void fetchresults(CpxLpData* lp) {
  OsiClpSolverInterface& si = lp->si;
  const int n = si.getNumCols(), m = si.getNumRows();
  lp->x.assign(si.getColSolution(), si.getColSolution() + n);
  lp->dj.assign(si.getReducedCost(), si.getReducedCost() + n);
  lp->pi.assign(si.getRowPrice(), si.getRowPrice() + m);
  lp->slack.assign(m, 0.0);
  const double* act = si.getRowActivity();
  // Slack is right-hand side minus activity for each sense, so a satisfied 'G' row has a slack of
  // zero or less. With rhs 5 and activity 8 it is -3.
  for (int i = 0; i < m; ++i) lp->slack[i] = lp->rhs[i] - act[i];
  lp->objval = si.getObjValue();
  lp->ray.clear();
  lp->farkas.clear();
  if (lp->stat == kStatInfeasible) {
    std::vector<double*> rays = si.getDualRays(1);
    if (!rays.empty() && rays[0]) {
      std::vector<double> y(rays[0], rays[0] + m);
      std::vector<double> neg(m);
      for (int i = 0; i < m; ++i) neg[i] = -y[i];
      // The sign of Clp's ray is not relied on: both orientations are scored with farkasgap and
      // the one with the larger gap is kept. A wrong sign usually meets an infinite bound and
      // scores -1.
      lp->farkas = farkasgap(lp, y) >= farkasgap(lp, neg) ? y : neg;
    }
    // The caller owns the arrays returned by Osi, so they are released here after copying.
    for (double* r : rays) delete[] r;
  } else if (lp->stat == kStatUnbounded) {
    std::vector<double*> rays = si.getPrimalRays(1);
    if (!rays.empty() && rays[0]) {
      lp->ray.assign(rays[0], rays[0] + n);
      double cd = 0;
      for (int j = 0; j < n; ++j) cd += si.getObjCoefficients()[j] * lp->ray[j];
      // The ray must improve the objective, that is, have negative cost when minimizing (sense 1)
      // and positive cost when maximizing (sense -1). When maximizing x with a ray of -1, cd is
      // -1, the product is 1, and the ray is turned to +1.
      if (cd * si.getObjSense() > 0)
        for (double& r : lp->ray) r = -r;
    }
    for (double* r : rays) delete[] r;
  }
}

// Shared body of the LP entry points. The method argument is just the label reported by
// CPXsolninfo; the dual flag decides which simplex Clp is asked to run. The steps are: set
// tolerances and time limit, solve, translate the outcome, copy the results, then apply the
// overrides set by a test. The return value stays 0 even for an infeasible problem, since the
// outcome is carried by the status.
int lpsolve(CpxEnv env, CpxLpData* lp, int method, bool dual) {
  if (!env || !lp) return kErrNoProblem;
  OsiClpSolverInterface& si = lp->si;
  si.setDblParam(OsiDualTolerance, dblparam(env, kParamEpOpt, 1e-6));
  si.setDblParam(OsiPrimalTolerance, dblparam(env, kParamEpRhs, 1e-6));
  double tilim = dblparam(env, kParamTiLim, 1e75);
  // A limit of 1e75 or more stands for none, which Clp expects as a negative number. It is set
  // before each solve, so a limit from an earlier solve does not linger.
  si.getModelPtr()->setMaximumSeconds(tilim >= 1e75 ? -1.0 : tilim);
  // Osi has separate hints for the first solve and for later ones, so the hint has to match the
  // branch taken below.
  si.setHintParam(lp->solvedonce ? OsiDoDualInResolve : OsiDoDualInInitial, dual, OsiHintDo);
  if (lp->solvedonce) {
    si.resolve();
  } else {
    si.initialSolve();
    lp->solvedonce = true;
  }
  lp->method = method;
  lp->itcnt = si.getIterationCount();
  lp->type = kBasicSolution;
  // The tests run from proven outcomes to limits, and the first that holds decides the status.
  if (si.isProvenOptimal()) {
    lp->stat = kStatOptimal;
    lp->pfeas = lp->dfeas = 1;
  } else if (si.isProvenPrimalInfeasible()) {
    lp->stat = kStatInfeasible;
    lp->pfeas = 0;
    // The dual simplex proves infeasibility from a dual feasible basis, so dual feasibility is
    // reported for that method alone.
    lp->dfeas = dual ? 1 : 0;
  } else if (si.isProvenDualInfeasible()) {
    lp->stat = kStatUnbounded;
    lp->pfeas = 1;
    lp->dfeas = 0;
  } else if (si.isIterationLimitReached()) {
    // Clp uses one status for a spent iteration limit and a spent time limit. It is reported as
    // the time limit, which is the limit set above.
    lp->stat = kStatAbortTimeLim;
    lp->pfeas = si.getModelPtr()->primalFeasible();
    lp->dfeas = si.getModelPtr()->dualFeasible();
  } else if (si.isPrimalObjectiveLimitReached() || si.isDualObjectiveLimitReached()) {
    lp->stat = kStatAbortObjLim;
    lp->pfeas = lp->dfeas = 0;
  } else {
    lp->stat = kStatAbortUser;
    lp->type = kNoSolution;
    lp->pfeas = lp->dfeas = 0;
  }
  // This runs before the overrides, so the stored vectors and rays match what the solver really
  // found, not a forced status.
  fetchresults(lp);
  // Imitates a presolve that cannot tell infeasible from unbounded. Setting either parameter to 0
  // makes the next solve give the definite answer; unset parameters count as 1 and 3, which means
  // on.
  if (ds.inforunbd && (lp->stat == kStatInfeasible || lp->stat == kStatUnbounded) &&
      intparam(env, kParamPreInd, 1) != 0 && intparam(env, kParamReduce, 3) != 0) {
    lp->stat = kStatInfOrUnbd;
    lp->type = kNoSolution;
    lp->pfeas = lp->dfeas = 0;
  }
  // A forced status replaces the number alone; type, feasibility flags and vectors stay. Each
  // solve takes one entry from each queue that is not empty, and it comes last so that it also
  // wins over the status set above.
  if (!ds.lpstat.empty()) {
    int s = ds.lpstat.front();
    ds.lpstat.pop_front();
    if (s != 0) lp->stat = s;
  }
  if (!ds.lptype.empty()) {
    int t = ds.lptype.front();
    ds.lptype.pop_front();
    // Here a negative value means keep, unlike the status queue where 0 does.
    if (t >= 0) lp->type = t;
  }
  return 0;
}

// What the information callback reads: a running Cbc model, or fixed values
// set by a test.
struct CallbackContext {
  // Points at the running search and is null in the fixed-value context, so readers must look at
  // fake before using it.
  CbcModel* model = nullptr;
  bool fake = false;
  int nodecount = 0, mipfeas = 0;
  double gap = 0, bestrem = 0, bestint = 0;
  // Filled through cpxdouble_fail for the fixed-value context. The contexts built during a real
  // search leave it empty.
  std::set<int> failitems;
};
CallbackContext fakecb;

// Calls the environment's information callback at the events of the main
// search (nodes, tree status, solutions, heuristics; Cbc may finish at the
// root without node events); a nonzero answer stops the search.
class CallbackHandler : public CbcEventHandler {
 public:
  // The handler is copied through clone, so the flag is held by pointer: every copy writes to the
  // same variable in CPXmipopt, which must outlive the search.
  CallbackHandler(CpxEnv env, bool* stopped) : env_(env), stopped_(stopped) {}
  CbcAction event(CbcEvent whichEvent) override {
    // Cbc runs smaller searches inside its heuristics. Those models have a parent and are skipped,
    // so the callback sees the figures of the main search alone.
    if (!env_->infocb || !model_ || model_->parentModel()) return noAction;
    if (whichEvent == endSearch || whichEvent == beforeSolution1 ||
        whichEvent == beforeSolution2)
      return noAction;
    // The context lives for this one call, so the callback must not keep the pointer.
    CallbackContext ctx;
    ctx.model = model_;
    if (env_->infocb(env_, &ctx, kCallbackMip, env_->cbhandle) != 0) {
      *stopped_ = true;
      return stop;
    }
    return noAction;
  }
  CbcEventHandler* clone() const override { return new CallbackHandler(*this); }

 private:
  CpxEnv env_;
  bool* stopped_;
};

// Checks a start against column bounds, integrality and rows with a tolerance of 1e-6, and
// computes its objective on the way. When it returns false, obj may hold a partial sum and must
// not be used.
bool startfeasible(const OsiSolverInterface& s, const std::vector<double>& x, double& obj) {
  const int n = s.getNumCols(), m = s.getNumRows();
  const double tol = 1e-6;
  obj = 0;
  for (int j = 0; j < n; ++j) {
    // A NaN marks a column for which the start gave no value, so partial starts are rejected here
    // and not completed. The test must come first, because comparisons with NaN are false and
    // would let it pass.
    if (std::isnan(x[j])) return false;
    if (x[j] < s.getColLower()[j] - tol || x[j] > s.getColUpper()[j] + tol) return false;
    if (s.isInteger(j) && std::fabs(x[j] - std::round(x[j])) > tol) return false;
    obj += s.getObjCoefficients()[j] * x[j];
  }
  std::vector<double> act(m, 0.0);
  s.getMatrixByCol()->times(x.data(), act.data());
  for (int i = 0; i < m; ++i)
    if (act[i] < s.getRowLower()[i] - tol || act[i] > s.getRowUpper()[i] + tol) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points the binding calls.

extern "C" {

DOUBLE_EXPORT int CPXinitialize() {
  note("CPXinitialize");
  return 0;
}

DOUBLE_EXPORT int CPXfinalize() {
  note("CPXfinalize");
  return 0;
}

DOUBLE_EXPORT CpxEnv CPXopenCPLEX(int* status) {
  note("CPXopenCPLEX");
#ifdef CPXDOUBLE_NOENV
  // The reason goes out through status and the null result signals the failure. No environment is
  // counted.
  if (status) *status = kErrNoLicense;
  return nullptr;
#else
  if (status) *status = 0;
  ++ds.envs;
  ds.lastenv = new CpxEnvData;
  return ds.lastenv;
#endif
}

DOUBLE_EXPORT int CPXcloseCPLEX(CpxEnv* env) {
  note("CPXcloseCPLEX");
  if (!env || !*env) return kErrNoEnvironment;
  // The forced failures return before anything is released, so the environment stays open and
  // counted, and the caller's handle stays valid.
  if (failing("CPXcloseCPLEX")) return kErrBadArgument;
  if (failing("CPXcloseCPLEX:unknown")) return 9999;  // a code without a text
  // Keeps cpxdouble_intparam and cpxdouble_dblparam from reading an environment that is about to
  // be deleted.
  if (*env == ds.lastenv) ds.lastenv = nullptr;
  delete *env;
  *env = nullptr;
  --ds.envs;
  return 0;
}

// Writes the message into the caller's buffer, which must hold kMessageBufSize characters, and
// returns that buffer. An unknown code gives null and leaves the buffer untouched, so callers need
// a text of their own for it.
DOUBLE_EXPORT const char* CPXgeterrorstring(CpxEnv, int code, char* buffer) {
  note("CPXgeterrorstring");
  const char* text = nullptr;
  switch (code) {
    case kErrNoEnvironment: text = "No environment exists."; break;
    case kErrBadArgument: text = "Bad argument to Callable Library routine."; break;
    case kErrNoProblem: text = "No problem exists."; break;
    case kErrBadParamNum: text = "Bad parameter number."; break;
    case kErrNotSupported: text = "Not available for this problem."; break;
    case kErrNoSolution: text = "No solution exists."; break;
    case kErrNoLicense: text = "No license found for this library."; break;
    default: return nullptr;
  }
  std::snprintf(buffer, kMessageBufSize, "CPLEX Error %5d: %s\n", code, text);
  return buffer;
}

DOUBLE_EXPORT CpxLp CPXcreateprob(CpxEnv env, int* status, const char* name) {
  note(std::string("CPXcreateprob(") + (name ? name : "") + ")");
#ifdef CPXDOUBLE_NOPROB
  if (status) *status = kErrNoProblem;
  return nullptr;
#else
  if (!env) {
    if (status) *status = kErrNoEnvironment;
    return nullptr;
  }
  CpxLp lp = new CpxLpData;
  // Osi and the Clp model inside it each have a message handler, and both are silenced to keep
  // solver output out of the test output.
  lp->si.messageHandler()->setLogLevel(0);
  lp->si.getModelPtr()->messageHandler()->setLogLevel(0);
  ++ds.probs;
  if (status) *status = 0;
  return lp;
#endif
}

DOUBLE_EXPORT int CPXfreeprob(CpxEnv env, CpxLp* lp) {
  note("CPXfreeprob");
  if (!env) return kErrNoEnvironment;
  if (!lp || !*lp) return kErrNoProblem;
  // As with the environment, a forced failure leaves the problem alive and counted.
  if (failing("CPXfreeprob")) return kErrBadArgument;
  delete *lp;
  *lp = nullptr;
  --ds.probs;
  return 0;
}

DOUBLE_EXPORT CpxLp CPXcloneprob(CpxEnv env, CpxLp lp, int* status) {
  note("CPXcloneprob");
  if (!env || !lp) {
    if (status) *status = kErrNoProblem;
    return nullptr;
  }
  // Copies the whole record, including results, types and starts. The clone is a separate live
  // problem and needs its own CPXfreeprob.
  CpxLp c = new CpxLpData(*lp);
  ++ds.probs;
  if (status) *status = 0;
  return c;
}

DOUBLE_EXPORT int CPXcopylp(CpxEnv env, CpxLp lp, int ncols, int nrows, int objsense,
                            const double* obj, const double* rhs, const char* sense,
                            const int* matbeg, const int* matcnt, const int* matind,
                            const double* matval, const double* lb, const double* ub,
                            const double* rngval) {
  note("CPXcopylp");
  if (!env || !lp) return kErrNoProblem;
  if (failing("CPXcopylp")) return kErrBadArgument;
  int nz = 0;
  // Columns may have gaps between them, so the extent of the arrays is the furthest column end and
  // not the sum of the counts. With starts 0 and 4 and counts 2 and 3, it is 7 although there are
  // 5 entries.
  for (int j = 0; j < ncols; ++j) nz = std::max(nz, matbeg[j] + matcnt[j]);
  CoinPackedMatrix mat(true, nrows, ncols, nz, matval, matind, matbeg, matcnt);
  const double inf = lp->si.getInfinity();
  std::vector<double> cl(ncols), cu(ncols), rl(nrows), ru(nrows);
  for (int j = 0; j < ncols; ++j) {
    cl[j] = coinbound(lb[j], inf);
    cu[j] = coinbound(ub[j], inf);
  }
  lp->sense.assign(sense, sense + nrows);
  lp->rhs.assign(rhs, rhs + nrows);
  lp->rng.assign(nrows, 0.0);
  // Without range values the ranges stay 0, which turns an 'R' row into an equality until
  // CPXchgrngval is called.
  if (rngval) lp->rng.assign(rngval, rngval + nrows);
  for (int i = 0; i < nrows; ++i) rowbounds(sense[i], rhs[i], lp->rng[i], inf, rl[i], ru[i]);
  lp->si.loadProblem(mat, cl.data(), cu.data(), obj, rl.data(), ru.data());
  lp->si.setObjSense(objsense);
  lp->ctype.clear();
  // The old basis belongs to another problem, so the next solve starts afresh.
  lp->solvedonce = false;
  changed(lp);
  return 0;
}

DOUBLE_EXPORT int CPXaddrows(CpxEnv env, CpxLp lp, int ccnt, int rcnt, int nzcnt,
                             const double* rhs, const char* sense, const int* rmatbeg,
                             const int* rmatind, const double* rmatval, char** colname,
                             char** rowname) {
  note("CPXaddrows(" + std::to_string(rcnt) + ")");
  if (!env || !lp) return kErrNoProblem;
  // Adding columns or names together with the rows is not carried out and is refused before
  // anything changes.
  if (ccnt != 0 || colname || rowname) return kErrNotSupported;
  if (failing("CPXaddrows")) return kErrBadArgument;
  const double inf = lp->si.getInfinity();
  std::vector<int> starts(rmatbeg, rmatbeg + rcnt);
  // The caller passes one start per row, while Osi also wants the end of the last row. That end is
  // the total number of entries.
  starts.push_back(nzcnt);
  std::vector<double> rl(rcnt), ru(rcnt);
  for (int k = 0; k < rcnt; ++k) {
    lp->sense.push_back(sense[k]);
    lp->rhs.push_back(rhs[k]);
    // A new 'R' row begins with range 0 and so is fixed at its right-hand side. A later
    // CPXchgrngval opens it: rhs 5 with range 3 becomes 5 to 8.
    lp->rng.push_back(0.0);
    rowbounds(sense[k], rhs[k], 0.0, inf, rl[k], ru[k]);
  }
  lp->si.addRows(rcnt, starts.data(), rmatind, rmatval, rl.data(), ru.data());
  changed(lp);
  return 0;
}

DOUBLE_EXPORT int CPXdelrows(CpxEnv env, CpxLp lp, int begin, int end) {
  note("CPXdelrows(" + std::to_string(begin) + "," + std::to_string(end) + ")");
  if (!env || !lp) return kErrNoProblem;
  // Both ends are included, so 2 to 4 deletes three rows. An empty range is refused.
  if (begin < 0 || end >= lp->si.getNumRows() || begin > end) return kErrBadArgument;
  std::vector<int> list;
  for (int i = begin; i <= end; ++i) list.push_back(i);
  lp->si.deleteRows(int(list.size()), list.data());
  // The erase calls take an end that is not included, hence the +1. The three arrays must lose the
  // same rows as the solver, or later rows would be read with the wrong data.
  lp->sense.erase(lp->sense.begin() + begin, lp->sense.begin() + end + 1);
  lp->rhs.erase(lp->rhs.begin() + begin, lp->rhs.begin() + end + 1);
  lp->rng.erase(lp->rng.begin() + begin, lp->rng.begin() + end + 1);
  changed(lp);
  return 0;
}

DOUBLE_EXPORT int CPXchgrngval(CpxEnv env, CpxLp lp, int cnt, const int* indices,
                               const double* values) {
  note("CPXchgrngval(" + std::to_string(cnt) + ")");
  if (!env || !lp) return kErrNoProblem;
  if (failing("CPXchgrngval")) return kErrBadArgument;
  for (int k = 0; k < cnt; ++k) {
    int i = indices[k];
    if (i < 0 || i >= lp->si.getNumRows()) return kErrBadArgument;
    // The range is stored whatever the sense of the row, but it affects the bounds of 'R' rows
    // alone.
    lp->rng[i] = values[k];
    pushrow(lp, i);
  }
  changed(lp);
  return 0;
}

DOUBLE_EXPORT int CPXchgsense(CpxEnv env, CpxLp lp, int cnt, const int* indices,
                              const char* sense) {
  note("CPXchgsense");
  if (!env || !lp) return kErrNoProblem;
  for (int k = 0; k < cnt; ++k) {
    int i = indices[k];
    if (i < 0 || i >= lp->si.getNumRows()) return kErrBadArgument;
    // A row changed to 'R' takes up the range already stored for it, so sense and range may be set
    // in either order.
    lp->sense[i] = sense[k];
    pushrow(lp, i);
  }
  changed(lp);
  return 0;
}

DOUBLE_EXPORT int CPXchgrhs(CpxEnv env, CpxLp lp, int cnt, const int* indices,
                            const double* values) {
  note("CPXchgrhs");
  if (!env || !lp) return kErrNoProblem;
  for (int k = 0; k < cnt; ++k) {
    int i = indices[k];
    if (i < 0 || i >= lp->si.getNumRows()) return kErrBadArgument;
    lp->rhs[i] = values[k];
    pushrow(lp, i);
  }
  changed(lp);
  return 0;
}

DOUBLE_EXPORT int CPXchgobj(CpxEnv env, CpxLp lp, int cnt, const int* indices,
                            const double* values) {
  note("CPXchgobj");
  if (!env || !lp) return kErrNoProblem;
  for (int k = 0; k < cnt; ++k) {
    if (indices[k] < 0 || indices[k] >= lp->si.getNumCols()) return kErrBadArgument;
    lp->si.setObjCoeff(indices[k], values[k]);
  }
  changed(lp);
  return 0;
}

DOUBLE_EXPORT int CPXchgobjsen(CpxEnv env, CpxLp lp, int sense) {
  note("CPXchgobjsen(" + std::to_string(sense) + ")");
  if (!env || !lp) return kErrNoProblem;
  // Uses the Osi convention, 1 to minimize and -1 to maximize, and passes the value on unchanged.
  lp->si.setObjSense(sense);
  changed(lp);
  return 0;
}

DOUBLE_EXPORT int CPXchgcoef(CpxEnv env, CpxLp lp, int row, int col, double value) {
  note("CPXchgcoef");
  if (!env || !lp) return kErrNoProblem;
  if (row < 0 || row >= lp->si.getNumRows() || col < 0 || col >= lp->si.getNumCols())
    return kErrBadArgument;
  lp->si.modifyCoefficient(row, col, value);
  changed(lp);
  return 0;
}

DOUBLE_EXPORT int CPXtightenbds(CpxEnv env, CpxLp lp, int cnt, const int* indices,
                                const char* lu, const double* bd) {
  note("CPXtightenbds");
  if (!env || !lp) return kErrNoProblem;
  const double inf = lp->si.getInfinity();
  for (int k = 0; k < cnt; ++k) {
    int j = indices[k];
    if (j < 0 || j >= lp->si.getNumCols()) return kErrBadArgument;
    double v = coinbound(bd[k], inf);
    // Code 'B' takes both branches and fixes the column at the value.
    if (lu[k] == 'L' || lu[k] == 'B') lp->si.setColLower(j, v);
    if (lu[k] == 'U' || lu[k] == 'B') lp->si.setColUpper(j, v);
  }
  changed(lp);
  return 0;
}

DOUBLE_EXPORT int CPXcopyctype(CpxEnv env, CpxLp lp, const char* ctype) {
  note("CPXcopyctype");
  if (!env || !lp) return kErrNoProblem;
  // Reads one character per column and expects no terminator, so the array must be as long as the
  // number of columns.
  lp->ctype.assign(ctype, ctype + lp->si.getNumCols());
  changed(lp);
  return 0;
}

DOUBLE_EXPORT int CPXgetbase(CpxEnv env, CpxLp lp, int* cstat, int* rstat) {
  note("CPXgetbase");
  if (!env || !lp) return kErrNoProblem;
  // After CPXmipopt the method is kMethodNone, so no basis is offered even though a solution
  // exists.
  if (lp->type == kNoSolution || lp->method == kMethodNone) return kErrNoSolution;
  const int n = lp->si.getNumCols(), m = lp->si.getNumRows();
  std::vector<int> c(n), r(m);
  lp->si.getBasisStatus(c.data(), r.data());
  // Clp's codes: 0 free, 1 basic, 2 at upper, 3 at lower.
  const int map[4] = {kFreeSuper, kBasic, kAtUpper, kAtLower};
  // The mask keeps the index within the four entries of the table.
  for (int j = 0; j < n; ++j) cstat[j] = map[c[j] & 3];
  for (int i = 0; i < m; ++i) rstat[i] = map[r[i] & 3];
  return 0;
}

DOUBLE_EXPORT int CPXcopybase(CpxEnv env, CpxLp lp, const int* cstat, const int* rstat) {
  note("CPXcopybase");
  if (!env || !lp) return kErrNoProblem;
  const int n = lp->si.getNumCols(), m = lp->si.getNumRows();
  // The inverse of the table in CPXgetbase, indexed by the caller's codes: 0, 1, 2, 3 become Clp's
  // 3, 1, 2, 0, so a basis that is read and copied back comes out the same.
  const int back[4] = {3, 1, 2, 0};
  std::vector<int> c(n), r(m);
  for (int j = 0; j < n; ++j) c[j] = back[cstat[j] & 3];
  for (int i = 0; i < m; ++i) r[i] = back[rstat[i] & 3];
  lp->si.setBasisStatus(c.data(), r.data());
  // Makes the next solve a resolve, which starts from the basis just set, even if the problem has
  // not been solved before.
  lp->solvedonce = true;
  changed(lp);
  return 0;
}

DOUBLE_EXPORT int CPXsolninfo(CpxEnv env, CpxLp lp, int* method, int* type, int* pfeas,
                              int* dfeas) {
  note("CPXsolninfo");
  if (!env || !lp) return kErrNoProblem;
  if (failing("CPXsolninfo")) return kErrBadArgument;
  // Each output is optional, so callers may pass null for what they do not need.
  if (method) *method = lp->method;
  if (type) *type = lp->type;
  if (pfeas) *pfeas = lp->pfeas;
  if (dfeas) *dfeas = lp->dfeas;
  return 0;
}

DOUBLE_EXPORT int CPXgetstat(CpxEnv env, CpxLp lp) {
  note("CPXgetstat");
  // There is no error code here: 0 stands both for a missing problem and for one with no current
  // solve.
  return (env && lp) ? lp->stat : 0;
}

DOUBLE_EXPORT int CPXsolution(CpxEnv env, CpxLp lp, int* stat, double* objval, double* x,
                              double* pi, double* slack, double* dj) {
  std::string what = "CPXsolution(";
  // The log records which arrays were requested, so tests can check that nothing needless is
  // fetched. Asking for x and dj gives CPXsolution(xdj).
  if (x) what += "x";
  if (pi) what += "pi";
  if (slack) what += "slack";
  if (dj) what += "dj";
  note(what + ")");
  if (!env || !lp) return kErrNoProblem;
  // The decision rests on the solution type and not on the status, so a forced status still leaves
  // the solution readable.
  if (lp->type == kNoSolution || failing("CPXsolution")) return kErrNoSolution;
  if (stat) *stat = lp->stat;
  if (objval) *objval = lp->objval;
  if (x) std::copy(lp->x.begin(), lp->x.end(), x);
  if (pi) std::copy(lp->pi.begin(), lp->pi.end(), pi);
  if (slack) std::copy(lp->slack.begin(), lp->slack.end(), slack);
  if (dj) std::copy(lp->dj.begin(), lp->dj.end(), dj);
  return 0;
}

DOUBLE_EXPORT int CPXgetpi(CpxEnv env, CpxLp lp, double* pi, int begin, int end) {
  note("CPXgetpi(" + std::to_string(begin) + "," + std::to_string(end) + ")");
  if (!env || !lp) return kErrNoProblem;
  if (lp->type == kNoSolution || failing("CPXgetpi")) return kErrNoSolution;
  if (begin < 0 || end >= int(lp->pi.size())) return kErrBadArgument;
  // The range includes both ends and is written from the start of the caller's array: rows 3 to 5
  // land in positions 0 to 2.
  for (int i = begin; i <= end; ++i) pi[i - begin] = lp->pi[i];
  return 0;
}

DOUBLE_EXPORT int CPXdualfarkas(CpxEnv env, CpxLp lp, double* y, double* proof) {
  note(std::string("CPXdualfarkas(") + (proof ? "proof" : "") + ")");
  if (!env || !lp) return kErrNoProblem;
  // A certificate is given just after the dual method has ended infeasible. After the primal or
  // barrier entry point, callers must solve again with CPXdualopt to get one.
  if (lp->stat != kStatInfeasible || lp->method != kMethodDual || lp->farkas.empty() ||
      failing("CPXdualfarkas"))
    return kErrNotSupported;
  std::copy(lp->farkas.begin(), lp->farkas.end(), y);
  // The proof value is computed afresh from the present bounds.
  if (proof) *proof = farkasgap(lp, lp->farkas);
  return 0;
}

DOUBLE_EXPORT int CPXgetray(CpxEnv env, CpxLp lp, double* z) {
  note("CPXgetray");
  if (!env || !lp) return kErrNoProblem;
  // Needs the status unbounded. While the status is the undecided one, no ray is given even if the
  // solver found one.
  if (lp->stat != kStatUnbounded || lp->ray.empty()) return kErrNotSupported;
  std::copy(lp->ray.begin(), lp->ray.end(), z);
  // A ray turned around, as a faulty library might give it.
  if (failing("ray:reversed"))
    for (std::size_t j = 0; j < lp->ray.size(); ++j) z[j] = -z[j];
  return 0;
}

extern "C++" {
// A bound as CPLEX reports it: infinite ones at +-1e20.
double cpxbound(double v) { return std::max(-kInfBound, std::min(kInfBound, v)); }

// Entries begin..end of one per-column (rows false) or per-row array of the
// problem, value(k) giving entry k; the entry point's name goes to the log.
template <class T, class F>
int readrange(CpxEnv env, CpxLp lp, const char* name, bool rows, T* out, int begin, int end,
              F value) {
  note(name);
  if (!env || !lp) return kErrNoProblem;
  const int count = rows ? lp->si.getNumRows() : lp->si.getNumCols();
  // The test allows begin to be end + 1, which is an empty range. On a problem without columns, 0
  // to -1 passes, copies nothing and returns 0.
  if (begin < 0 || end >= count || begin > end + 1 || failing(name)) return kErrBadArgument;
  for (int k = begin; k <= end; ++k) out[k - begin] = value(k);
  return 0;
}
}  // extern "C++"

DOUBLE_EXPORT int CPXgetobj(CpxEnv env, CpxLp lp, double* obj, int begin, int end) {
  return readrange(env, lp, "CPXgetobj", false, obj, begin, end,
                   [lp](int j) { return lp->si.getObjCoefficients()[j]; });
}

DOUBLE_EXPORT int CPXgetlb(CpxEnv env, CpxLp lp, double* lb, int begin, int end) {
  return readrange(env, lp, "CPXgetlb", false, lb, begin, end,
                   [lp](int j) { return cpxbound(lp->si.getColLower()[j]); });
}

DOUBLE_EXPORT int CPXgetub(CpxEnv env, CpxLp lp, double* ub, int begin, int end) {
  return readrange(env, lp, "CPXgetub", false, ub, begin, end,
                   [lp](int j) { return cpxbound(lp->si.getColUpper()[j]); });
}

DOUBLE_EXPORT int CPXgetcols(CpxEnv env, CpxLp lp, int* nzcnt, int* cmatbeg, int* cmatind,
                             double* cmatval, int cmatspace, int* surplus, int begin, int end) {
  note("CPXgetcols");
  if (!env || !lp) return kErrNoProblem;
  if (begin < 0 || end >= lp->si.getNumCols() || begin > end + 1) return kErrBadArgument;
  const CoinPackedMatrix* a = lp->si.getMatrixByCol();
  int count = 0;
  // The size is counted first, so nothing is written to the matrix arrays unless it fits. With 7
  // entries and room for 5, surplus is -2; a call with no room at all therefore tells the size
  // needed.
  for (int j = begin; j <= end; ++j) count += a->getVectorLengths()[j];
  *surplus = cmatspace - count;
  if (count > cmatspace) return kErrBadArgument;  // no room: surplus tells how much is needed
  int k = 0;
  for (int j = begin; j <= end; ++j) {
    // Starts refer to the caller's arrays and begin at 0 for the first requested column. No
    // closing start is written; the last column ends at nzcnt.
    cmatbeg[j - begin] = k;
    const CoinBigIndex first = a->getVectorStarts()[j];
    // Goes by start and length of each column, since the solver's matrix may leave gaps between
    // columns.
    for (int e = 0; e < a->getVectorLengths()[j]; ++e, ++k) {
      cmatind[k] = a->getIndices()[first + e];
      cmatval[k] = a->getElements()[first + e];
    }
  }
  *nzcnt = k;
  return 0;
}

DOUBLE_EXPORT int CPXgetsense(CpxEnv env, CpxLp lp, char* sense, int begin, int end) {
  return readrange(env, lp, "CPXgetsense", true, sense, begin, end,
                   [lp](int i) { return lp->sense[i]; });
}

DOUBLE_EXPORT int CPXgetrhs(CpxEnv env, CpxLp lp, double* rhs, int begin, int end) {
  return readrange(env, lp, "CPXgetrhs", true, rhs, begin, end,
                   [lp](int i) { return lp->rhs[i]; });
}

DOUBLE_EXPORT int CPXgetrngval(CpxEnv env, CpxLp lp, double* rngval, int begin, int end) {
  // A range stored for a row of another sense has no effect on its bounds, so it is reported as 0.
  return readrange(env, lp, "CPXgetrngval", true, rngval, begin, end,
                   [lp](int i) { return lp->sense[i] == 'R' ? lp->rng[i] : 0.0; });
}

DOUBLE_EXPORT int CPXgetitcnt(CpxEnv env, CpxLp lp) {
  note("CPXgetitcnt");
  return (env && lp) ? lp->itcnt : 0;
}

DOUBLE_EXPORT int CPXgetnumcols(CpxEnv env, CpxLp lp) {
  note("CPXgetnumcols");
  return (env && lp) ? lp->si.getNumCols() : 0;
}

DOUBLE_EXPORT int CPXgetnumrows(CpxEnv env, CpxLp lp) {
  note("CPXgetnumrows");
  return (env && lp) ? lp->si.getNumRows() : 0;
}

DOUBLE_EXPORT int CPXgetnumnz(CpxEnv env, CpxLp lp) {
  note("CPXgetnumnz");
  return (env && lp) ? lp->si.getNumElements() : 0;
}

DOUBLE_EXPORT int CPXsetintparam(CpxEnv env, int param, int value) {
  note("int(" + std::to_string(param) + "," + std::to_string(value) + ")");
  if (!env) return kErrNoEnvironment;
  if (failing("param:" + std::to_string(param))) return kErrBadParamNum;
  // Any number and value are accepted and stored; only a forced failure refuses one. The same
  // "param:N" switch covers integer and double parameters.
  env->intparam[param] = value;
  return 0;
}

DOUBLE_EXPORT int CPXsetdblparam(CpxEnv env, int param, double value) {
  char v[40];
  // The log shows the value in short form, for example 1e-06, while the full value is what gets
  // stored.
  std::snprintf(v, sizeof v, "%g", value);
  note("dbl(" + std::to_string(param) + "," + v + ")");
  if (!env) return kErrNoEnvironment;
  if (failing("param:" + std::to_string(param))) return kErrBadParamNum;
  env->dblparam[param] = value;
  return 0;
}

DOUBLE_EXPORT int CPXprimopt(CpxEnv env, CpxLp lp) {
  note("CPXprimopt");
  return lpsolve(env, lp, kMethodPrimal, false);
}

DOUBLE_EXPORT int CPXdualopt(CpxEnv env, CpxLp lp) {
  note("CPXdualopt");
  return lpsolve(env, lp, kMethodDual, true);
}

DOUBLE_EXPORT int CPXbaropt(CpxEnv env, CpxLp lp) {
  note("CPXbaropt");
  // Clp's primal simplex does the work and barrier is just the reported method, so the outcome is
  // still a basic solution.
  return lpsolve(env, lp, kMethodBarrier, false);
}

DOUBLE_EXPORT int CPXhybnetopt(CpxEnv env, CpxLp lp, int method) {
  note("CPXhybnetopt(" + std::to_string(method) + ")");
  // Refused before any solve, so no entry is taken from the forced-result queues.
  if (method != kMethodPrimal && method != kMethodDual) return kErrBadArgument;
  return lpsolve(env, lp, method, method == kMethodDual);
}

// Solves a copy of the problem with Cbc and stores the outcome in the same fields as lpsolve. The
// LP in the problem, its bounds and its basis are left alone, so a later LP solve still works on
// the continuous problem.
DOUBLE_EXPORT int CPXmipopt(CpxEnv env, CpxLp lp) {
  note("CPXmipopt");
  if (!env || !lp) return kErrNoProblem;
  const OsiClpSolverInterface& src = lp->si;
  const int n = src.getNumCols();
  OsiClpSolverInterface copy;
  copy.messageHandler()->setLogLevel(0);
  copy.loadProblem(*src.getMatrixByCol(), src.getColLower(), src.getColUpper(),
                   src.getObjCoefficients(), src.getRowLower(), src.getRowUpper());
  copy.setObjSense(src.getObjSense());
  for (int j = 0; j < n && j < int(lp->ctype.size()); ++j) {
    // Types other than 'C' are made integer, and 'B' is also cut to the interval 0 to 1. Tighter
    // bounds are kept: -2 to 5 becomes 0 to 1, while 1 to 1 stays as it is.
    if (lp->ctype[j] == 'C') continue;
    copy.setInteger(j);
    if (lp->ctype[j] == 'B') {
      copy.setColLower(j, std::max(0.0, copy.getColLower()[j]));
      copy.setColUpper(j, std::min(1.0, copy.getColUpper()[j]));
    }
  }
  CbcModel model(copy);
  model.setLogLevel(0);
  model.messageHandler()->setLogLevel(0);
  model.solver()->messageHandler()->setLogLevel(0);
  // Lets Cbc keep up to 20 solutions, which later fill the pool.
  model.setMaximumSavedSolutions(20);
  double cutup = dblparam(env, kParamCutUp, 1e75);
  // Values of 1e75 and above mean that no cutoff or time limit was set, and Cbc's own defaults are
  // then left in place.
  if (cutup < 1e75) model.setCutoff(cutup);
  model.setAllowableGap(dblparam(env, kParamEpAGap, 1e-6));
  model.setAllowableFractionGap(dblparam(env, kParamEpGap, 1e-4));
  double tilim = dblparam(env, kParamTiLim, 1e75);
  if (tilim < 1e75) model.setMaximumSeconds(tilim);
  bool stopped = false;
  CallbackHandler handler(env, &stopped);
  model.passInEventHandler(&handler);
  // Starts stay with the problem after the solve and are tried again by each later CPXmipopt. One
  // that is partial or infeasible is passed over without an error.
  for (const std::vector<double>& start : lp->mipstarts) {
    double obj;
    if (startfeasible(*model.solver(), start, obj)) model.setBestSolution(start.data(), n, obj);
  }
  model.initialSolve();
  model.branchAndBound();

  const bool sol = model.bestSolution() != nullptr;
  // Marks the result as not coming from a simplex method, which makes CPXgetbase refuse.
  lp->method = kMethodNone;
  lp->itcnt = model.getIterationCount();
  lp->pool.clear();
  lp->x.assign(n, 0.0);
  lp->objval = 0;
  if (sol) {
    lp->x.assign(model.bestSolution(), model.bestSolution() + n);
    lp->objval = model.getObjValue();
    for (int k = 0; k < model.numberSavedSolutions(); ++k)
      lp->pool.emplace_back(model.savedSolutionObjective(k),
                            std::vector<double>(model.savedSolution(k),
                                                model.savedSolution(k) + n));
  }
  lp->bestobj = model.getBestPossibleObjValue();
  // Stopping by the callback is tested first, because the search can also satisfy one of the tests
  // below when it ends early.
  if (stopped) {
    lp->stat = sol ? kMipAbortFeas : kMipAbortInfeas;
  } else if (model.isContinuousUnbounded() || model.isProvenDualInfeasible()) {
    // Unboundedness is tested before infeasibility. A search completed without a solution, for
    // example because the cutoff excludes them all, counts as infeasible.
    lp->stat = kMipUnbounded;
  } else if (model.isProvenInfeasible() || (model.isProvenOptimal() && !sol)) {
    lp->stat = kMipInfeasible;
  } else if (model.isProvenOptimal()) {
    double gap = std::fabs(lp->objval - lp->bestobj);
    // Separates a closed gap from one that is merely within the tolerances. With objective 100, a
    // bound of 100.00000005 lies within 1.01e-7 and gives kMipOptimal, while 99.995 gives
    // kMipOptimalTol.
    lp->stat = gap <= 1e-9 * (1 + std::fabs(lp->objval)) ? kMipOptimal : kMipOptimalTol;
  } else if (model.isSecondsLimitReached()) {
    lp->stat = sol ? kMipTimeLimFeas : kMipTimeLimInfeas;
  } else {
    lp->stat = sol ? kMipAbortFeas : kMipAbortInfeas;
  }
  if (!ds.mipstat.empty()) {
    int s = ds.mipstat.front();
    ds.mipstat.pop_front();
    if (s != 0) lp->stat = s;
  }
  // Type and feasibility follow from whether a solution was found and ignore a forced status.
  lp->type = sol ? kPrimalSolution : kNoSolution;
  lp->pfeas = sol ? 1 : 0;
  lp->dfeas = 0;
  return 0;
}

DOUBLE_EXPORT int CPXgetbestobjval(CpxEnv env, CpxLp lp, double* objval) {
  note("CPXgetbestobjval");
  if (!env || !lp) return kErrNoProblem;
  *objval = lp->bestobj;
  return 0;
}

DOUBLE_EXPORT int CPXgetsolnpoolnumsolns(CpxEnv env, CpxLp lp) {
  note("CPXgetsolnpoolnumsolns");
  // Solutions are numbered from 0, and the count is 0 before the first CPXmipopt.
  return (env && lp) ? int(lp->pool.size()) : 0;
}

DOUBLE_EXPORT int CPXgetsolnpoolobjval(CpxEnv env, CpxLp lp, int soln, double* objval) {
  note("CPXgetsolnpoolobjval(" + std::to_string(soln) + ")");
  if (!env || !lp) return kErrNoProblem;
  if (soln < 0 || soln >= int(lp->pool.size())) return kErrBadArgument;
  *objval = lp->pool[soln].first;
  return 0;
}

DOUBLE_EXPORT int CPXgetsolnpoolx(CpxEnv env, CpxLp lp, int soln, double* x, int begin,
                                  int end) {
  note("CPXgetsolnpoolx(" + std::to_string(soln) + "," + std::to_string(begin) + "," +
       std::to_string(end) + ")");
  if (!env || !lp) return kErrNoProblem;
  if (soln < 0 || soln >= int(lp->pool.size())) return kErrBadArgument;
  const std::vector<double>& v = lp->pool[soln].second;
  if (begin < 0 || end >= int(v.size())) return kErrBadArgument;
  for (int j = begin; j <= end; ++j) x[j - begin] = v[j];
  return 0;
}

DOUBLE_EXPORT int CPXaddmipstarts(CpxEnv env, CpxLp lp, int mcnt, int nzcnt, const int* beg,
                                  const int* varindices, const double* values,
                                  const int* effortlevel, char** names) {
  std::string what = "CPXaddmipstarts(" + std::to_string(mcnt) + "," + std::to_string(nzcnt);
  // Effort levels are recorded in the log and have no influence on the solve.
  for (int k = 0; k < mcnt; ++k) what += ",effort=" + std::to_string(effortlevel[k]);
  note(what + ")");
  if (!env || !lp) return kErrNoProblem;
  const int n = lp->si.getNumCols();
  for (int k = 0; k < mcnt; ++k) {
    // Columns the start does not mention stay NaN, which startfeasible recognizes.
    std::vector<double> start(n, std::nan(""));
    // Each start ends where the next begins, and the last ends at nzcnt. With starts at 0 and 2
    // and 5 entries, the first has entries 0 and 1 and the second 2 to 4.
    int end = k + 1 < mcnt ? beg[k + 1] : nzcnt;
    for (int e = beg[k]; e < end; ++e) {
      if (varindices[e] < 0 || varindices[e] >= n) return kErrBadArgument;
      start[varindices[e]] = values[e];
    }
    lp->mipstarts.push_back(start);
  }
  return 0;
}

DOUBLE_EXPORT int CPXstrongbranch(CpxEnv env, CpxLp lp, const int* indices, int cnt,
                                  double* downobj, double* upobj, int itlim) {
  note("CPXstrongbranch(" + std::to_string(cnt) + "," + std::to_string(itlim) + ")");
  if (!env || !lp) return kErrNoProblem;
  // Branching needs the values of an optimal LP solution, so a change of the problem since the
  // last solve makes this fail.
  if (lp->stat != kStatOptimal || lp->type == kNoSolution) return kErrNoSolution;
  OsiClpSolverInterface& si = lp->si;
  // The basis and the iteration limit are saved here and put back at the end. The results stored
  // in lp are not touched, so the solution can still be read afterwards.
  CoinWarmStart* ws = si.getWarmStart();
  int saved;
  si.getIntParam(OsiMaxNumIterationHotStart, saved);
  si.setIntParam(OsiMaxNumIterationHotStart, itlim);
  si.markHotStart();
  auto value = [&si]() {
    // A branch cut short by the iteration limit still returns the objective reached so far. Other
    // outcomes, such as infeasible, give 1e75, a value worse than any real one when minimizing.
    if ((si.isProvenOptimal() || si.isIterationLimitReached()) && !si.isDualObjectiveLimitReached())
      return si.getObjValue();
    return 1e75;
  };
  for (int k = 0; k < cnt; ++k) {
    int j = indices[k];
    double xj = lp->x[j];
    double lo = si.getColLower()[j], up = si.getColUpper()[j];
    // For a value of 2.4 the down branch sets the upper bound to 2 and the up branch sets the
    // lower bound to 3. Each bound is put back before the next solve, so every branch differs from
    // the original problem in one bound.
    si.setColUpper(j, std::floor(xj));
    si.solveFromHotStart();
    downobj[k] = value();
    si.setColUpper(j, up);
    si.setColLower(j, std::ceil(xj));
    si.solveFromHotStart();
    upobj[k] = value();
    si.setColLower(j, lo);
  }
  si.unmarkHotStart();
  si.setIntParam(OsiMaxNumIterationHotStart, saved);
  si.setWarmStart(ws);
  // The caller owns the warm start returned by Osi.
  delete ws;
  return 0;
}

DOUBLE_EXPORT int CPXsetinfocallbackfunc(CpxEnv env, CpxInfoCallback callback, void* cbhandle) {
  note("CPXsetinfocallbackfunc");
  if (!env) return kErrNoEnvironment;
  // A null callback switches the calls off, because the handler tests for it at each event.
  env->infocb = callback;
  env->cbhandle = cbhandle;
  return 0;
}

DOUBLE_EXPORT int CPXgetcallbackinfo(CpxEnv env, void* cbdata, int wherefrom, int item,
                                     void* result) {
  // Counted but not logged. The number of queries depends on the course of the search and would
  // make the log differ between runs.
  ++ds.calls;
  if (!cbdata || wherefrom != kCallbackMip) return kErrBadArgument;
  const CallbackContext* ctx = static_cast<const CallbackContext*>(cbdata);
  // Item failures work with the context from cpxdouble_fakecb; a context from a running search has
  // none.
  if (ctx->failitems.count(item)) return kErrBadArgument;
  const CbcModel* m = ctx->model;
  // The item decides the type behind result: int for the node count and the feasibility flag,
  // double for the others. The caller must pass a variable of the matching type.
  switch (item) {
    case kInfoNodeCount:
      *static_cast<int*>(result) = ctx->fake ? ctx->nodecount : m->getNodeCount();
      return 0;
    case kInfoMipFeas:
      *static_cast<int*>(result) = ctx->fake ? ctx->mipfeas : (m->bestSolution() ? 1 : 0);
      return 0;
    case kInfoBestRemaining:
      *static_cast<double*>(result) = ctx->fake ? ctx->bestrem : m->getBestPossibleObjValue();
      return 0;
    case kInfoBestInteger:
      *static_cast<double*>(result) = ctx->fake ? ctx->bestint : m->getObjValue();
      return 0;
    case kInfoMipRelGap: {
      if (ctx->fake) {
        *static_cast<double*>(result) = ctx->gap;
      } else {
        // The gap is taken relative to the incumbent: 200 against a bound of 190 gives 0.05. The
        // small term avoids a division by zero when the incumbent is 0.
        double u = m->getObjValue(), b = m->getBestPossibleObjValue();
        *static_cast<double*>(result) = std::fabs(u - b) / (1e-10 + std::fabs(u));
      }
      return 0;
    }
    default:
      return kErrBadArgument;
  }
}

DOUBLE_EXPORT int CPXgettime(CpxEnv env, double* timestamp) {
  // Counted but not logged, so reading the clock does not disturb a comparison of logs.
  ++ds.calls;
  if (!env) return kErrNoEnvironment;
  if (failing("CPXgettime")) return kErrBadArgument;
  *timestamp = now();
  return 0;
}

// ---------------------------------------------------------------------------
// Controls for the tests.

// Forgets every switch, queue and the call log.
DOUBLE_EXPORT void cpxdouble_reset() {
  // The call counter, the counts of live objects and the parameters of open environments are left
  // as they are.
  ds.fail.clear();
  ds.lpstat.clear();
  ds.mipstat.clear();
  ds.lptype.clear();
  ds.inforunbd = false;
  ds.log.clear();
  // The context is back to no fixed values and no model. A pointer obtained earlier must be
  // refilled with cpxdouble_fakecb before it is used again.
  fakecb = CallbackContext();
}

// Makes an entry point fail ("CPXsolninfo", ...), a parameter ("param:1057")
// or a callback item ("item:125") fail while on is nonzero.
DOUBLE_EXPORT void cpxdouble_fail(const char* what, int on) {
  std::string key = what;
  // Keys beginning with "item:" go to the callback context, so "item:125" makes item 125 fail.
  // Other keys go to the general set, where one that no entry point looks up has no effect.
  if (key.rfind("item:", 0) == 0) {
    int item = std::atoi(key.c_str() + 5);
    if (on) fakecb.failitems.insert(item); else fakecb.failitems.erase(item);
    return;
  }
  if (on) ds.fail.insert(key); else ds.fail.erase(key);
}

// Queues a forced result for the next solves: "lpstat" and "mipstat" a status
// (0 keeps the solver's own), "lptype" a solution type (-1 keeps its own);
// "inforunbd" 1 reports an infeasible or unbounded LP as status 4 while
// presolve and reductions are on.
DOUBLE_EXPORT void cpxdouble_push(const char* queue, int value) {
  std::string q = queue;
  // Entries are used in the order they were pushed: 0 and then 3 leaves the first solve alone and
  // forces 3 on the second. A name that is not known is ignored.
  if (q == "lpstat") ds.lpstat.push_back(value);
  else if (q == "mipstat") ds.mipstat.push_back(value);
  else if (q == "lptype") ds.lptype.push_back(value);
  else if (q == "inforunbd") ds.inforunbd = value != 0;
}

// The calls made since the last reset, comma-separated.
DOUBLE_EXPORT const char* cpxdouble_log() {
  // The text is rebuilt on each call, so the returned pointer is good until the next one. The
  // caller must not free it.
  ds.logtext.clear();
  for (size_t k = 0; k < ds.log.size(); ++k) {
    if (k) ds.logtext += ',';
    ds.logtext += ds.log[k];
  }
  return ds.logtext.c_str();
}

// Number of entry-point calls since the library was loaded.
DOUBLE_EXPORT long cpxdouble_calls() { return ds.calls; }

// Open environments and live problems.
DOUBLE_EXPORT int cpxdouble_envs() { return ds.envs; }
DOUBLE_EXPORT int cpxdouble_probs() { return ds.probs; }

// Parameter values of the environment opened last (-999 / nan when unset).
DOUBLE_EXPORT int cpxdouble_intparam(int param) {
  // Without an open environment the answer is the same as for an unset parameter.
  return ds.lastenv ? intparam(ds.lastenv, param, -999) : -999;
}
DOUBLE_EXPORT double cpxdouble_dblparam(int param) {
  return ds.lastenv ? dblparam(ds.lastenv, param, std::nan("")) : std::nan("");
}

// Callback data with fixed values, for calling the information callback
// directly; items made to fail with cpxdouble_fail("item:N", 1) fail.
DOUBLE_EXPORT void* cpxdouble_fakecb(int nodecount, int mipfeas, double gap, double bestrem,
                                     double bestint) {
  // There is one shared context, so a second call overwrites the values of the first. Item
  // failures are kept, which lets cpxdouble_fail be called before or after this.
  fakecb.fake = true;
  fakecb.nodecount = nodecount;
  fakecb.mipfeas = mipfeas;
  fakecb.gap = gap;
  fakecb.bestrem = bestrem;
  fakecb.bestint = bestint;
  return &fakecb;
}

// The entry points the program never calls.
#define CPX_USED(name)
// The list of names is expanded twice. In this pass each unused name becomes an exported function
// that logs its own name and returns kErrNotSupported, so looking it up succeeds although calling
// it does not.
#define CPX_UNUSED(name)                 \
  DOUBLE_EXPORT int name() {             \
    note(#name);                         \
    return kErrNotSupported;             \
  }
#include "lpmip/cplex/cplexnames.inc"
#undef CPX_USED
#undef CPX_UNUSED

}  // extern "C"

// The entry points carried out here have the shapes the binding calls them with.
#define CPX_USED(name) \
  static_assert(std::is_same<decltype(&tov::name), cpx::name##_t>::value, #name);
// In this second pass the used names are compared with the function types of the binding, and a
// differing signature stops the build with the name as the message. The unused ones have no such
// check, since they take no parameters here.
#define CPX_UNUSED(name)
#include "lpmip/cplex/cplexnames.inc"
#undef CPX_USED
#undef CPX_UNUSED

}  // namespace tov
