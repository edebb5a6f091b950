// The CPLEX backend: environment, problem slots, LP and MIP solves and the
// MIP information callback, all through the bound library's entry points.
#include "lpmip/cplex/cplexbackend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/progress.h"
#include "lpmip/cplex/cplexbind.h"

namespace tov {

namespace {

using namespace cpx;

// Serves the LP layer's operations from one CPLEX environment and a table of problem slots, both
// held in a single static object. Most operations first turn a slot number into a live problem and
// do nothing, or report failure, when there is none. The environment must be opened before a slot
// can be created, a slot created before it is loaded or solved, and on closing the problems go
// before the environment and the environment before the binding. Parameters belong to the
// environment, not to a problem, so a value set for one slot's solve stays in force for the next
// slot. Results come back through reference and pointer arguments, which keep the caller's values
// where a step is not reached.
struct CplexBackend {
  // Null before cplexopen and again after cplexclose; the guards of the operations test it.
  CpxEnv env = nullptr;
  std::vector<CpxLp> prob;  // one problem per slot, null when empty
  int threads = 1;          // threads of MIP solves (option subpara)
  // The callback record of the last MIP solve; it lives here because the
  // callback stays installed on the environment after the solve.
  CplexMipRecord mip;
};
CplexBackend cb;

// One message line on standard error; fmt may hold one %d for code.
void errline(const char* fmt, int code = 0) {
  // The code is passed even when fmt has no %d, since printf ignores surplus arguments.
  std::fprintf(stderr, fmt, code);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The text CPLEX gives for an error code, as one line on standard error.
void errorstring(int code) {
  char buf[kMessageBufSize] = {};
  const char* text = CPXFN(CPXgeterrorstring)(cb.env, code, buf);
  // The returned pointer is tested rather than the buffer: null means the library has no text for
  // this code, so the bare number is printed.
  if (text == nullptr) {
    errline("CPLEX error %d.", code);
    return;
  }
  std::string s(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  errline(s.c_str());
}

// The slot's problem when the library, the environment and the problem are
// all there; null otherwise.
CpxLp live(int lp) {
  if (!cplexbound() || cb.env == nullptr) return nullptr;
  // The range test comes before the indexing, so a caller may pass any slot number and needs only
  // the one test for null.
  if (lp < 0 || lp >= static_cast<int>(cb.prob.size())) return nullptr;
  return cb.prob[lp];
}

// Parameter setters: on failure the message with CPLEX's return code.
bool setint(int param, int value, const char* msg) {
  const int rc = CPXFN(CPXsetintparam)(cb.env, param, value);
  if (rc != 0) errline(msg, rc);
  return rc == 0;
}

bool setdbl(int param, double value, const char* msg) {
  const int rc = CPXFN(CPXsetdblparam)(cb.env, param, value);
  if (rc != 0) errline(msg, rc);
  return rc == 0;
}

// The first eight messages take CPLEX's return code through %d; the last two are printed without
// one.
const char* const kMsgDisplay = "Failure to turn on/off theDisplay to screen, error %d.";
const char* const kMsgThreads = "Failure to turn on/off thethreads, error %d.";
const char* const kMsgPresolve = "Failure to turn on/off thepresolver, error %d.";
const char* const kMsgAggregator = "Failure to turn on/off theaggregator, error %d.";
const char* const kMsgOptimality = "Failure to change optimality, error %d.";
const char* const kMsgFeasibility = "Failure to change feasibility, error %d.";
const char* const kMsgTimeLimit = "Failure to change Time Limit, error %d.";
const char* const kMsgCutoff = "Failure to change cutoff, error %d.";
const char* const kMsgSolnInfo = "Failed to obtain solution information";
const char* const kMsgSolution = "Failed to obtain solution.";

void freeslot(int lp) {
  // A reference to the table entry, so clearing p clears the slot itself. The slot is emptied even
  // when the library reports an error, which keeps a stale handle from being used or freed again.
  // The caller must already have checked the slot number and the environment.
  CpxLp& p = cb.prob[lp];
  if (p == nullptr) return;
  const int rc = CPXFN(CPXfreeprob)(cb.env, &p);
  if (rc != 0) errline("CPXfreeprob failed, error code %d.", rc);
  p = nullptr;
}

// Runs the optimizer of algorithm code a; other codes run none.
void optimize(CpxLp p, int a) {
  switch (a) {
    case 1: CPXFN(CPXprimopt)(cb.env, p); break;
    case 2: CPXFN(CPXdualopt)(cb.env, p); break;
    case 3:
      // The dual simplex runs on the same problem after the barrier, so the status and solution
      // read afterwards are those of the simplex run.
      CPXFN(CPXbaropt)(cb.env, p);
      CPXFN(CPXdualopt)(cb.env, p);
      break;
    // The network optimizer solves the embedded network first and then finishes with the simplex
    // variant named by the last argument.
    case 4: CPXFN(CPXhybnetopt)(cb.env, p, kMethodPrimal); break;
    case 5: CPXFN(CPXhybnetopt)(cb.env, p, kMethodDual); break;
    default: break;
  }
}

// ---- The operations in the layer's form.

void opopen(int nslots, int threads) {
  cplexopen(nslots, threads);
  // The layer's infinity must agree with CPLEX's 1e20, because bounds and one-sided rows are
  // exchanged with the library in that form. It keeps its former value when no environment is open
  // or no time is left.
  if (cb.env != nullptr && timeleft() > 0) lpinfinity = kInfBound;
}

void opinitlp(int lp) {
  if (!cplexbound() || cb.env == nullptr || lp < 0 ||
      lp >= static_cast<int>(cb.prob.size()))
    return;
  freeslot(lp);  // a problem left in the slot is not leaked
  int status = 0;
  CpxLp p = CPXFN(CPXcreateprob)(cb.env, &status, "CPLEX_LP");
  if (p == nullptr) {
    errline("Failed to create CPLEX problem.");
    // A missing problem ends the whole process here, so a caller that returns from this operation
    // with a valid slot can rely on it being filled.
    std::exit(1);
  }
  cb.prob[lp] = p;
}

void opfree(int lp) {
  if (live(lp) != nullptr) freeslot(lp);
}

void opclone(int src, int dst) {
  CpxLp s = live(src);
  if (s == nullptr || dst < 0 || dst >= static_cast<int>(cb.prob.size())) return;
  freeslot(dst);
  int status = 0;
  // A failed clone returns null, which leaves the destination empty; later operations then treat
  // it as a slot without a problem.
  cb.prob[dst] = CPXFN(CPXcloneprob)(cb.env, s, &status);
}

int opnumcols(int lp) {
  CpxLp p = live(lp);
  return p ? CPXFN(CPXgetnumcols)(cb.env, p) : 0;
}

int opnumrows(int lp) {
  CpxLp p = live(lp);
  return p ? CPXFN(CPXgetnumrows)(cb.env, p) : 0;
}

void opload(int lp, int n, int m, int, const double* obj, const double* collo, const double* colup,
            const int* colstart, const int* colcount, const int* rowidx, const double* val,
            const double*, const double*, const char* sense, const double* rhs,
            const double* range) {
  CpxLp p = live(lp);
  if (p == nullptr) return;
  // The sense 1 means minimize. Rows reach CPLEX as sense, right-hand side and range, and the row
  // bounds in the layer's signature are left unused. For example, a row between 2 and 5 can be
  // given as sense R with right-hand side 2 and range 3.
  const int rc = CPXFN(CPXcopylp)(cb.env, p, n, m, 1, obj, rhs, sense, colstart, colcount,
                                  rowidx, val, collo, colup, range);
  if (rc != 0) errline("Failed to load problem");
}

void opchgobj(int lp, int n, const int* idx, const double* c) {
  CpxLp p = live(lp);
  if (p) CPXFN(CPXchgobj)(cb.env, p, n, idx, c);
}

void opchgbds(int lp, int n, const int* idx, const char* lcode, const char* ucode,
              const double* lo, const double* up) {
  CpxLp p = live(lp);
  if (p == nullptr) return;
  // Each index is handled twice, first with its code from lcode and the value in lo, then with its
  // code from ucode and the value in up. Both code arrays therefore need n entries.
  CPXFN(CPXtightenbds)(cb.env, p, n, idx, lcode, lo);
  CPXFN(CPXtightenbds)(cb.env, p, n, idx, ucode, up);
}

void opchgbd(int lp, int j, double lo, double up) {
  CpxLp p = live(lp);
  if (p == nullptr) return;
  CPXFN(CPXtightenbds)(cb.env, p, 1, &j, "L", &lo);
  CPXFN(CPXtightenbds)(cb.env, p, 1, &j, "U", &up);
}

void opchgcoef(int lp, int i, int j, double value) {
  CpxLp p = live(lp);
  if (p) CPXFN(CPXchgcoef)(cb.env, p, i, j, value);
}

void opchgrow(int lp, int i, double, double, char sense, double rhs, double range) {
  CpxLp p = live(lp);
  if (p == nullptr) return;
  // The sense goes first because a range value has meaning only for a row that is already of type
  // R; for other senses the range argument is ignored.
  CPXFN(CPXchgsense)(cb.env, p, 1, &i, &sense);
  CPXFN(CPXchgrhs)(cb.env, p, 1, &i, &rhs);
  if (sense == 'R' && CPXFN(CPXchgrngval)(cb.env, p, 1, &i, &range) != 0)
    errline("Failed to change range values.");
}

void opaddrows(int lp, int k, int nz, const double*, const double*, const char* sense,
               const double* rhs, const double*, const int* rowstart, const int* col,
               const double* val, int nranged, const int* rangedpos, const double* rangedval) {
  CpxLp p = live(lp);
  if (p == nullptr) return;
  // The row count must be taken before the rows are added, since it is the index the first new row
  // will get.
  const int before = CPXFN(CPXgetnumrows)(cb.env, p);
  if (CPXFN(CPXaddrows)(cb.env, p, 0, k, nz, rhs, sense, rowstart, col, val, nullptr,
                        nullptr) != 0) {
    errline("Failed to add rows.");
    return;
  }
  if (nranged <= 0) return;
  std::vector<int> rows(nranged);
  // Positions within the new batch become row indices of the whole problem. With 10 rows before
  // the call, positions 0 and 2 become rows 10 and 12.
  for (int r = 0; r < nranged; ++r) rows[r] = before + rangedpos[r];
  if (CPXFN(CPXchgrngval)(cb.env, p, nranged, rows.data(), rangedval) != 0)
    errline("Failed to change range values.");
}

void opdelrows(int lp, int first, int last, int, const int*) {
  CpxLp p = live(lp);
  // Both ends are included, and the rows after last move down to close the gap, so row indices
  // held by a caller change their meaning.
  if (p) CPXFN(CPXdelrows)(cb.env, p, first, last);
}

void opsetctype(int lp, int n, const char* ctype, const int*) {
  CpxLp p = live(lp);
  if (p == nullptr) return;
  // CPLEX reads one type per column: columns past n stay continuous.
  const int ncols = CPXFN(CPXgetnumcols)(cb.env, p);
  // At least one entry is kept so that the array pointer is usable even for a problem without
  // columns. With 5 columns and n equal to 3, entries 3 and 4 keep the type C.
  std::vector<char> types(std::max(ncols, 1), 'C');
  for (int j = 0; j < n && j < ncols; ++j) types[j] = ctype[j];
  CPXFN(CPXcopyctype)(cb.env, p, types.data());
}

void opmipstart(int lp, int n, const int* idx, const double* values, int effort) {
  CpxLp p = live(lp);
  if (p == nullptr) return;
  // There is a single start, so its entries begin at 0 and run through all n indices.
  const int beg = 0;
  CPXFN(CPXaddmipstarts)(cb.env, p, 1, n, &beg, idx, values, &effort, nullptr);
}

void opsolvelp(int lp, int alg, double* x, double* rc, double timelimit, int& status,
               double& obj, double dualtol, double primaltol, int& dualflag, double* duals,
               double cutoff) {
  cplexsolvelp(lp, alg, x, rc, timelimit, status, obj, dualtol, primaltol, dualflag, duals,
               cutoff);
}

void opmipopt(int lp, const double*, double* x, int xroom, double timelimit, int& status,
              double& bestbound, double& incumbent, double epsa, double, double dualtol,
              double, double relgap, double absgap, int nodecount, int nodelimit,
              double cutoff, int firstsol, int& nstored) {
  // Two absolute gaps pass through here and must not be swapped: epsa becomes CPLEX's own gap
  // parameter, while absgap is tested by the information callback.
  cplexmipopt(lp, x, xroom, timelimit, status, bestbound, incumbent, epsa, dualtol, relgap,
              absgap, nodecount, nodelimit, cutoff, firstsol, nstored);
}

int opgetpoolsol(int lp, int k, double* x, int xroom, double& obj) {
  CpxLp p = live(lp);
  if (p == nullptr) return -1;
  double value = 0;
  if (CPXFN(CPXgetsolnpoolobjval)(cb.env, p, k, &value) != 0) return -1;
  const int ncols = CPXFN(CPXgetnumcols)(cb.env, p);
  // The room is checked before anything is written, so x is never overrun. The objective goes to
  // obj only after the point has been read, so a failed call leaves obj unchanged.
  if (ncols > xroom) return -1;
  if (ncols > 0 && CPXFN(CPXgetsolnpoolx)(cb.env, p, k, x, 0, ncols - 1) != 0) return -1;
  obj = value;
  return 0;
}

void opstrongbranch(int lp, int k, int itlim, const int* cols, double* down, double* up,
                    const double*) {
  CpxLp p = live(lp);
  if (p) CPXFN(CPXstrongbranch)(cb.env, p, cols, k, down, up, itlim);
}

void opgetbase(int lp, int* cstat, int* rstat, int& flag) {
  CpxLp p = live(lp);
  if (p == nullptr) return;
  // The flag becomes 0 when the problem has no solution and 1 when a basis was read. With an empty
  // slot, or when reading the basis fails, it keeps the value the caller gave it.
  int type = kNoSolution;
  CPXFN(CPXsolninfo)(cb.env, p, nullptr, &type, nullptr, nullptr);
  if (type == kNoSolution) {
    flag = 0;
    return;
  }
  if (CPXFN(CPXgetbase)(cb.env, p, cstat, rstat) == 0) flag = 1;
}

void opsetbase(int lp, const int* cstat, const int* rstat) {
  CpxLp p = live(lp);
  if (p) CPXFN(CPXcopybase)(cb.env, p, cstat, rstat);
}

void opnumnz(int lp, int& count) {
  CpxLp p = live(lp);
  if (p) count = CPXFN(CPXgetnumnz)(cb.env, p);
}

void opitcnt(int lp, int& count) {
  CpxLp p = live(lp);
  if (p == nullptr) return;
  int type = kNoSolution;
  CPXFN(CPXsolninfo)(cb.env, p, nullptr, &type, nullptr, nullptr);
  // Without a solution the count is 0 rather than whatever an earlier solve left behind.
  count = type == kNoSolution ? 0 : CPXFN(CPXgetitcnt)(cb.env, p);
}

// ---- The slot's LP read back, and the helper solves that mend an
// unbounded or infeasible result (on a clone: the slot stays as it was).

bool opgetproblem(int lp, LpProblem& q) {
  CpxLp p = live(lp);
  if (p == nullptr) return false;
  CpxEnv env = cb.env;
  const int n = CPXFN(CPXgetnumcols)(env, p), m = CPXFN(CPXgetnumrows)(env, p);
  const int nz = CPXFN(CPXgetnumnz)(env, p);
  if (n < 0 || m < 0 || nz < 0) return false;
  // The vectors of q are filled in place, so after a false return q may be partly overwritten and
  // must not be used.
  try {
    q.n = n;
    q.m = m;
    q.obj.assign(n, 0.0);
    q.collo.assign(n, 0.0);
    q.colup.assign(n, 0.0);
    q.colstart.assign(n + 1, 0);
    q.rowidx.assign(nz, 0);
    q.val.assign(nz, 0.0);
    q.rowlo.assign(m, 0.0);
    q.rowup.assign(m, 0.0);
    std::vector<char> sense(m);
    std::vector<double> rhs(m), rng(m);
    // The library takes inclusive index ranges, so with no columns the last index would be -1; the
    // calls are skipped and colstart keeps its single 0.
    if (n > 0) {
      int got = 0, surplus = 0;
      if (CPXFN(CPXgetobj)(env, p, q.obj.data(), 0, n - 1) != 0 ||
          CPXFN(CPXgetlb)(env, p, q.collo.data(), 0, n - 1) != 0 ||
          CPXFN(CPXgetub)(env, p, q.colup.data(), 0, n - 1) != 0 ||
          CPXFN(CPXgetcols)(env, p, &got, q.colstart.data(), q.rowidx.data(), q.val.data(), nz,
                            &surplus, 0, n - 1) != 0 ||
          got != nz)
        return false;
      // CPLEX writes only the n column starts. The closing entry is added here so that column j
      // always spans colstart[j] to colstart[j + 1], the last column included.
      q.colstart[n] = nz;
    }
    if (m > 0 && (CPXFN(CPXgetsense)(env, p, sense.data(), 0, m - 1) != 0 ||
                  CPXFN(CPXgetrhs)(env, p, rhs.data(), 0, m - 1) != 0 ||
                  CPXFN(CPXgetrngval)(env, p, rng.data(), 0, m - 1) != 0))
      return false;
    const double inf = lpinfinity;
    for (int i = 0; i < m; ++i) {
      double& lo = q.rowlo[i];
      double& up = q.rowup[i];
      switch (sense[i]) {
        case 'L': lo = -inf; up = rhs[i]; break;
        case 'G': lo = rhs[i]; up = inf; break;
        case 'R':
          // The sign of the range tells on which side of the right-hand side the row extends.
          // Right-hand side 10 with range 4 gives 10 to 14, and with range -4 gives 6 to 10.
          lo = rng[i] >= 0 ? rhs[i] : rhs[i] + rng[i];
          up = rng[i] >= 0 ? rhs[i] + rng[i] : rhs[i];
          break;
        default: lo = up = rhs[i]; break;
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Solves a clone of slot lp with the primal simplex without presolve (its
// objective zeroed when nocost). Gives 0 when the clone without objective
// ends optimal with its point in x, 2 when the clone ends unbounded with its
// point in x and its ray in d, 1 when the clone without objective is
// infeasible, 19 otherwise. The next solve of a slot sets every parameter
// changed here again.
int freshsolve(int lp, double timelimit, double primaltol, bool nocost, double* x, double* d) {
  CpxLp p = live(lp);
  if (p == nullptr) return kLpFailed;
  CpxEnv env = cb.env;
  int status = 0;
  CpxLp c = CPXFN(CPXcloneprob)(env, p, &status);
  if (c == nullptr || status != 0) return kLpFailed;
  int result = kLpFailed;
  const int n = CPXFN(CPXgetnumcols)(env, c);
  std::vector<int> idx;
  std::vector<double> zero;
  // The arrays are allocated inside the try block because the clone already exists and must be
  // freed if memory runs out.
  try {
    if (nocost) {
      idx.resize(n);
      zero.assign(n, 0.0);
      for (int j = 0; j < n; ++j) idx[j] = j;
    }
  } catch (const std::bad_alloc&) {
    CPXFN(CPXfreeprob)(env, &c);
    return kLpFailed;
  }
  // The conditions run from left to right, so the optimizer starts only after every setting has
  // been accepted; one failure leaves the result at kLpFailed. Presolve is off because it can end
  // with infeasible or unbounded undecided and no ray to read. The advanced start is off so that a
  // basis carried over from the slot has no influence.
  if ((!nocost || n == 0 || CPXFN(CPXchgobj)(env, c, n, idx.data(), zero.data()) == 0) &&
      CPXFN(CPXsetintparam)(env, kParamPreInd, 0) == 0 &&
      CPXFN(CPXsetdblparam)(env, kParamEpRhs, primaltol) == 0 &&
      CPXFN(CPXsetdblparam)(env, kParamTiLim, std::max(timelimit, 0.0)) == 0 &&
      CPXFN(CPXsetintparam)(env, kParamAdvInd, 0) == 0 && CPXFN(CPXprimopt)(env, c) == 0) {
    const int s = CPXFN(CPXgetstat)(env, c);
    int lpstat = 0;
    double value = 0;
    // With a zero objective every feasible point is optimal, so an optimal status just proves
    // feasibility. In the other mode both the ray and the point must be readable before the result
    // counts as unbounded.
    if ((nocost ? s == kStatOptimal : s == kStatUnbounded) &&
        (nocost || CPXFN(CPXgetray)(env, c, d) == 0) &&
        CPXFN(CPXsolution)(env, c, &lpstat, &value, x, nullptr, nullptr, nullptr) == 0)
      result = nocost ? kLpOptimal : kLpUnbounded;
    else if (nocost && s == kStatInfeasible)
      result = kLpInfeasible;
  }
  CPXFN(CPXfreeprob)(env, &c);
  return result;
}

bool opfreshray(int lp, double timelimit, double primaltol, double* x, double* d) {
  return freshsolve(lp, timelimit, primaltol, false, x, d) == kLpUnbounded;
}

int opfeasiblepoint(int lp, double timelimit, double primaltol, double* x) {
  // No ray array is needed: with nocost set, the test in freshsolve skips the ray call, so the
  // null pointer is never passed on.
  return freshsolve(lp, timelimit, primaltol, true, x, nullptr);
}

LpBackend maketable() {
  LpBackend b;
  b.open = opopen;
  b.close = cplexclose;
  b.initlp = opinitlp;
  b.freelp = opfree;
  b.clone = opclone;
  b.numcols = opnumcols;
  b.numrows = opnumrows;
  b.load = opload;
  b.chgobj = opchgobj;
  b.chgbds = opchgbds;
  b.chgbd = opchgbd;
  b.chgcoef = opchgcoef;
  b.chgrow = opchgrow;
  b.addrows = opaddrows;
  b.delrows = opdelrows;
  b.setctype = opsetctype;
  b.mipstart = opmipstart;
  b.solvelp = opsolvelp;
  b.mipopt = opmipopt;
  b.getpoolsol = opgetpoolsol;
  b.strongbranch = opstrongbranch;
  b.getproblem = opgetproblem;
  b.freshray = opfreshray;
  b.feasiblepoint = opfeasiblepoint;
  b.getbase = opgetbase;
  b.setbase = opsetbase;
  b.numnz = opnumnz;
  b.itcnt = opitcnt;
  return b;
}

}  // namespace

const LpBackend& cplexbackend() {
  // Built once, on the first call, and kept for the rest of the program, so callers may hold on to
  // the reference.
  static const LpBackend table = maketable();
  return table;
}

CpxEnv cplexenv() { return cb.env; }

CpxLp cplexproblem(int lp) {
  // Unlike live, this tests only the slot number, which is enough because closing empties the
  // table.
  if (lp < 0 || lp >= static_cast<int>(cb.prob.size())) return nullptr;
  return cb.prob[lp];
}

void cplexopen(int nslots, int threads) {
  if (!cplexbound()) return;
  // An environment that is already open is kept, so a second call only replaces the slot table and
  // the thread count.
  if (cb.env == nullptr) {
    int status = 0;
    cb.env = CPXFN(CPXopenCPLEX)(&status);
    if (cb.env == nullptr) {
      errline("Could not open CPLEX environment.");
      errorstring(status);
      errline("Execution will now stop.");
      errline("Choose another LP solver or get a valid CPLEX license and resubmit.");
      std::exit(1);
    }
  }
  // A new table; problems still in the old one are freed, not leaked.
  for (int lp = 0; lp < static_cast<int>(cb.prob.size()); ++lp) freeslot(lp);
  // A negative slot count gives an empty table, for which every slot number is out of range.
  cb.prob.assign(std::max(nslots, 0), nullptr);
  cb.threads = threads;
}

void cplexclose() {
  if (cplexbound()) {
    if (cb.env != nullptr) {
      // The problems are freed while the environment still exists, since freeing one needs the
      // environment's handle.
      for (int lp = 0; lp < static_cast<int>(cb.prob.size()); ++lp) freeslot(lp);
      const int rc = CPXFN(CPXcloseCPLEX)(&cb.env);
      if (rc != 0) {
        errline("Could not close CPLEX environment.");
        errorstring(rc);
      }
    }
    cb.env = nullptr;
    CPXFN(CPXfinalize)();
  }
  // From here on nothing can call into the library: the table is empty and
  // lpsol 3 is no longer served.
  cb.prob.clear();
  cb.env = nullptr;
  // The entry points are unusable after this, so it has to follow the last library call above.
  cplexbindclose();
  unregistercplexbackend();
}

void cplexsolvelp(int lp, int a, double* x, double* d, double timelimit, int& status,
                  double& obj, double opttol, double feastol, int& dualflag, double* y,
                  double cutoff) {
  CpxLp p = live(lp);
  if (p == nullptr) {
    status = kLpFailed;
    return;
  }
  CpxEnv env = cb.env;
  auto failed = [&status]() { status = kLpFailed; };

  // 1. Parameters.
  if (!setint(kParamScrInd, 0, kMsgDisplay) || !setint(kParamThreads, 1, kMsgThreads) ||
      !setint(kParamPreInd, 1, kMsgPresolve) || !setint(kParamAggInd, 1, kMsgAggregator))
    return failed();
  // The network algorithms, codes 4 and 5, run without presolve and aggregator, so the two values
  // just set to 1 are overridden.
  if ((a == 4 || a == 5) &&
      (!setint(kParamPreInd, 0, kMsgPresolve) || !setint(kParamAggInd, 0, kMsgAggregator)))
    return failed();
  // The advanced start is switched on so that a basis left in the slot by an earlier solve or by
  // opsetbase can be used; freshsolve switches it off on the shared environment, hence the setting
  // on each call.
  if (!setdbl(kParamEpOpt, opttol, kMsgOptimality) ||
      !setdbl(kParamEpRhs, feastol, kMsgFeasibility) ||
      !setdbl(kParamTiLim, timelimit, kMsgTimeLimit) || !setdbl(kParamCutUp, cutoff, kMsgCutoff) ||
      !setint(kParamAdvInd, 1, "Failure to turn on/off theadvBasis, error %d."))
    return failed();

  // 2-3. Optimize, then status and solution information.
  optimize(p, a);
  int s = CPXFN(CPXgetstat)(env, p);
  int method = 0, type = kNoSolution, pfeas = 0, dfeas = 0;
  if (CPXFN(CPXsolninfo)(env, p, &method, &type, &pfeas, &dfeas) != 0) {
    errline(kMsgSolnInfo);
    return failed();
  }

  // 4. A doubtful result is solved again without presolve reductions.
  if (s == kStatInfOrUnbd || s == kStatUnbounded || type == kNoSolution) {
    if (!setint(kParamReduce, 0, "Failure to turn on/off theno reductions, error %d."))
      return failed();
    // The primal simplex can tell unbounded from infeasible and yields a ray. Changing a also
    // matters further down, where it selects how the multipliers of an infeasible LP are read.
    // When only the solution was missing, the caller's algorithm is run again.
    if (s == kStatInfOrUnbd || s == kStatUnbounded) a = 1;
    optimize(p, a);
    s = CPXFN(CPXgetstat)(env, p);
    // The reductions are put back to 3 at once, because the setting would otherwise carry over to
    // later solves on the same environment.
    if (!setint(kParamReduce, 3, "Failure to turn on/off theprimal dual reductions, error %d.") ||
        !setint(kParamPPriInd, 0, "Failure to turn on/off theauto pricing , error %d."))
      return failed();
    if (CPXFN(CPXsolninfo)(env, p, &method, &type, &pfeas, &dfeas) != 0) {
      errline(kMsgSolnInfo);
      return failed();
    }
  }

  // 5. Status.
  switch (s) {
    case kStatOptimal:
    case kStatOptimalInfeas:
    case kStatNumBest: status = kLpOptimal; break;
    case kStatInfeasible: status = kLpInfeasible; break;
    case kStatUnbounded: status = kLpUnbounded; break;
    default: status = kLpFailed; break;
  }
  // A solve stopped by the time limit has just been given kLpFailed by the default case, and it
  // returns here before any value or multiplier is written.
  if (s == kStatAbortTimeLim) return;

  // 6-10. Values.
  if (type == kNoSolution) return;
  int lpstat = 0;
  double value = 0;
  // The primal and dual halves are fetched separately, since a solve may end with only one of them
  // feasible. When both are there, the dual call writes obj last.
  if (pfeas && CPXFN(CPXsolution)(env, p, &lpstat, &value, x, nullptr, nullptr, nullptr) == 0)
    obj = value;
  if (dfeas) {
    if (CPXFN(CPXsolution)(env, p, &lpstat, &value, nullptr, y, nullptr, d) != 0) {
      errline(kMsgSolution);
      return;
    }
    obj = value;
    dualflag = 1;
  }
  // For an infeasible LP, y is meant to hold multipliers that show the infeasibility, and they
  // replace any duals written above. The primal simplex leaves them as its row prices, while the
  // dual simplex has a call of its own. For the other algorithm codes rc stays -1 and dualflag is
  // left as it was.
  if (status == kLpInfeasible) {
    int rc = -1;
    if (a == 1) {
      const int m = CPXFN(CPXgetnumrows)(env, p);
      if (m > 0) rc = CPXFN(CPXgetpi)(env, p, y, 0, m - 1);
    } else if (a == 2) {
      rc = CPXFN(CPXdualfarkas)(env, p, y, nullptr);
    }
    if (rc == 0) dualflag = 1;
  }
  if (status == kLpUnbounded) {
    // The array d changes its meaning with the status: reduced costs for a dual feasible result,
    // the unbounded ray here. The array x receives the point the ray starts from.
    CPXFN(CPXgetray)(env, p, d);
    if (CPXFN(CPXsolution)(env, p, &lpstat, &value, x, nullptr, nullptr, nullptr) == 0)
      obj = value;
  }
}

void cplexmipopt(int lp, double* x, int xroom, double timelimit, int& status, double& bestbound,
                 double& objval, double absgap, double opttol, double relgapstop,
                 double absgapstop, int nodethresh, int nodelimit, double cutoff, int emphasis,
                 int& nstored) {
  CpxLp p = live(lp);
  if (p == nullptr) {
    status = kLpFailed;
    return;
  }
  CpxEnv env = cb.env;
  int code = kLpFailed;
  // The steps run in a lambda so that each early return still reaches the closing step, which
  // writes the status and resets the cutoff. Until a solve status has been read, code stays at
  // kLpFailed.
  [&] {
    // 1-2. Clock and callback record.
    double start = 0;
    if (CPXFN(CPXgettime)(env, &start) != 0) {
      errline("Failed to initialize timer.");
      return;
    }
    CplexMipRecord& r = cb.mip;
    // The deadline is a reading of CPLEX's own clock, the one the callback compares it with. A
    // start of 100 and a limit of 60 seconds give 160.
    r.deadline = start + timelimit;
    r.relgapstop = relgapstop;
    r.absgapstop = absgapstop;
    r.cutoff = cutoff;
    r.nodethresh = nodethresh;
    r.nodelimit = nodelimit;
    // The mark left by the previous solve must be cleared, or the callback would skip its gap,
    // node and cutoff tests.
    r.stopped = 0;

    // 3. Parameters; the time limit is enforced by the callback.
    if (!setdbl(kParamTiLim, 1e75, kMsgTimeLimit) ||
        !setint(kParamThreads, cb.threads, kMsgThreads) ||
        !setint(kParamScrInd, 0, kMsgDisplay) || !setdbl(kParamEpOpt, opttol, kMsgOptimality) ||
        !setdbl(kParamEpRhs, 0.001, kMsgFeasibility) || !setdbl(kParamCutUp, cutoff, kMsgCutoff) ||
        !setdbl(kParamEpGap, 0, "Failure to change relative optimality, error %d.") ||
        !setdbl(kParamEpAGap, absgap, "Failure to change absolute optimality, error %d.") ||
        !setint(kParamMipEmphasis, emphasis,
                "Failure to turn on/off theOptimality/Feasibility, error %d."))
      return;

    // 4-5. Solve; a result that is optimal only with scaling is solved again
    // without reductions.
    CPXFN(CPXsetinfocallbackfunc)(env, cplexinfocallback, &r);
    CPXFN(CPXmipopt)(env, p);
    int s = CPXFN(CPXgetstat)(env, p);
    if (s == kMipOptimalInfeas) {
      const char* msg = "Failure to turn on/off theprimal/dual reduction, error %d.";
      // The two changes cancel out and leave the minimizing sense that opload sets, so the second
      // solve works on the same model.
      CPXFN(CPXchgobjsen)(env, p, -1);
      CPXFN(CPXchgobjsen)(env, p, 1);
      if (!setint(kParamReduce, 0, msg)) return;
      CPXFN(CPXmipopt)(env, p);
      if (!setint(kParamReduce, 2, msg)) return;
      s = CPXFN(CPXgetstat)(env, p);
    }

    // 6. Status.
    switch (s) {
      // Here kLpOptimal covers stopped searches as well as proven optima. A stop by the callback
      // gives 113 or 114 and lands here, so the caller must compare objval with bestbound to see
      // how far the search got. With 114 there is no point, and x and objval stay untouched.
      case kMipOptimal:
      case kMipOptimalTol:
      case kMipTimeLimFeas:
      case kMipTimeLimInfeas:
      case kMipAbortFeas:
      case kMipAbortInfeas: code = kLpOptimal; break;
      case kMipInfeasible: code = kLpInfeasible; break;
      case kMipUnbounded: code = kLpUnbounded; break;
      default: code = kLpFailed; break;
    }

    // 7-8. Bound, solution and pool.
    int pfeas = 0;
    if (CPXFN(CPXsolninfo)(env, p, nullptr, nullptr, &pfeas, nullptr) != 0) {
      errline(kMsgSolnInfo);
      return;
    }
    double bound = 0;
    if (CPXFN(CPXgetbestobjval)(env, p, &bound) == 0) bestbound = bound;
    if (pfeas && code == kLpOptimal) {
      const int ncols = CPXFN(CPXgetnumcols)(env, p);
      // CPLEX writes a value for every column, which may be more than xroom, so the point goes to
      // a local array first. If it does not fit, x is left alone although objval is still set.
      std::vector<double> sol(std::max(ncols, 1));
      int mipstat = 0;
      double value = 0;
      if (CPXFN(CPXsolution)(env, p, &mipstat, &value, sol.data(), nullptr, nullptr, nullptr) !=
          0) {
        errline(kMsgSolution);
        return;
      }
      objval = value;
      if (ncols <= xroom)
        for (int j = 0; j < ncols; ++j) x[j] = sol[j];
    }
    nstored = CPXFN(CPXgetsolnpoolnumsolns)(env, p);
  }();

  // 9. Always: the status, and the cutoff and display parameters put back.
  status = code;
  // The cutoff sits on the shared environment, so it is raised again to keep it from pruning in a
  // later solve.
  if (!setdbl(kParamCutUp, 1e75, kMsgCutoff)) return;
  setint(kParamScrInd, 0, kMsgDisplay);
}

int cplexinfocallback(CpxEnv env, void* cbdata, int wherefrom, void* cbhandle) {
  CplexMipRecord* r = static_cast<CplexMipRecord*>(cbhandle);
  // The progress tick comes before every test, so it happens even on calls that return early.
  progresstick(4);
  if (r == nullptr || !cplexbound()) return 0;
  auto info = CPXFN(CPXgetcallbackinfo);
  double now = 0;
  if (CPXFN(CPXgettime)(env, &now) != 0) return 0;
  // The time test comes before the node and feasibility tests, so the limit also holds at the root
  // and before any integer point is known. Returning nonzero ends the solve.
  if (now > r->deadline) return 1;
  int nodes = 0;
  if (info(env, cbdata, wherefrom, kInfoNodeCount, &nodes) != 0) return 0;
  // The remaining tests wait until the node count exceeds the threshold: with nodethresh 100 they
  // begin at 101 nodes.
  if (nodes <= r->nodethresh) return 0;
  int feasible = 0;
  if (info(env, cbdata, wherefrom, kInfoMipFeas, &feasible) != 0) return 0;
  // Without an integer point there is no gap to judge, so even the node limit does not stop the
  // search yet. Once a stop has been requested, only the deadline can request another.
  if (r->stopped || feasible == 0) return 0;
  double gap = 0, bound = 0, incumbent = 0;
  if (info(env, cbdata, wherefrom, kInfoMipRelGap, &gap) != 0 ||
      info(env, cbdata, wherefrom, kInfoBestRemaining, &bound) != 0 ||
      info(env, cbdata, wherefrom, kInfoBestInteger, &incumbent) != 0)
    return 0;
  // One met condition is enough. With an incumbent of 103 and a bound of 100 the absolute gap is
  // 3, so absgapstop 5 stops the search. A node limit of -1 means none, and an incumbent below the
  // cutoff is good enough to stop on.
  if (r->relgapstop > gap || r->absgapstop > std::fabs(incumbent - bound) ||
      (r->nodelimit != -1 && r->nodelimit < nodes) || r->cutoff > incumbent) {
    r->stopped = 1;
    return 1;
  }
  return 0;
}

}  // namespace tov
