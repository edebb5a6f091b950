// One local solve of the model's NLP over a box (see nlpsolve.h): the choice
// among the local solvers, the per-attempt budget, the clean-up of the point
// and its acceptance, the KKT certificate and the adaptation of the periods.
#include "local/nlpsolve.h"

#include <algorithm>
#include <cmath>

#include "convexity/convexity.h"
#include "filter/filterbind.h"
#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "frontend/evalservice.h"
#include "local/ipoptbind.h"
#include "local/kkt.h"
#include "local/nlphooks.h"
#include "local/nlpslots.h"
#include "local/pointhooks.h"
#include "reduction/boxtest.h"
#include "search/searchstate.h"
#include "search/tovak.h"

namespace tov {

namespace {

constexpr double kRepl = -111111;

// The filter solver's stop test on the subproblem's reduced gradient. Its
// usual tolerance (FilterSdArgs::gtol, 1e-4) leaves gradient residuals near
// 1e-4, which the KKT check pays over the whole box: on a convex continuous
// model, where the check's Lagrangian value is the proof of optimality, the
// local search that is to certify the best point (setfilterpolish) makes a
// second solve from the first one's point, on to a residual the check can
// certify. It is kept only when it ends normally no worse than the first:
// on badly scaled models the tight test can stop the solver short of the
// first point's value. (Node solves keep the usual tolerance: on convex
// integer models the tighter one slowed the search down.)
constexpr double kFilterGtolConvex = 1e-8;
bool filterpolish = false;

// One FILTERSD solve of the local NLP held in probdata (the objective row
// last); returns the solver's outcome code and its objective value in obj.
int filtersolve(int m, int nn, int ne, int nnobj, int nncon, int nnjac, int nejac, double& obj) {
  ProblemData& pd = probdata();
  if (ensurereal(pd.nlpbndmult, std::max(nn, 1)) || ensurereal(pd.nlprowmult, std::max(m, 1)))
    return 19;
  FilterSdArgs fa;
  fa.mrows = m;
  fa.n = nn;
  fa.ne = ne;
  fa.nlpxlo = &pd.nlpxlo;
  fa.nlpxup = &pd.nlpxup;
  fa.nlprowlo = &pd.nlprowlo;
  fa.nlprowup = &pd.nlprowup;
  fa.nlpjacval = &pd.nlpjacval;
  fa.jacrowidx = &pd.jacrowidx;
  fa.jaccolstart = &pd.jaccolstart;
  fa.nlpx = &pd.nlpx;
  fa.marg = &pd.nlpbndmult;
  fa.nnobj = nnobj;
  fa.nncon = nncon;
  fa.nnjac = nnjac;
  fa.iobj = m;
  fa.pi = &pd.nlprowmult;
  fa.nejac = nejac;
  fa.inform = 19;
  tovfiltersd(fa);
  if (fa.inform == 0 && filterpolish && problemisconvex > 0 && dims.numint == 0) {
    const Arr<double> x = pd.nlpx, bndmult = pd.nlpbndmult, rowmult = pd.nlprowmult;
    const double first = fa.obj;
    fa.gtol = kFilterGtolConvex;
    tovfiltersd(fa);
    if (fa.inform != 0 || !(fa.obj <= first + 1e-12 * std::max(1.0, std::fabs(first)))) {
      pd.nlpx = x;
      pd.nlpbndmult = bndmult;
      pd.nlprowmult = rowmult;
      fa.obj = first;
      fa.inform = 0;
    }
  }
  obj = fa.obj;
  return fa.inform;
}

// Values of all rows and the Jacobian at nlpx into the row part of nlpx and
// nlpjacval; unusable derivatives get the replacement value.
void jacobianat(int nn, int ne) {
  ProblemData& pd = probdata();
  int mode = 1;
  allconseval(mode, pd.nlpx.data(), pd.nlpx.data() + nn, pd.nlpjacval.data(), kRepl);
  for (int k = 1; k <= ne; ++k)
    if (std::isnan(pd.nlpjacval(k))) pd.nlpjacval(k) = kRepl;
}

// The bound pvar of a probe, fixed for one call and restored on return.
struct PvarFix {
  Arr<double>* bound = nullptr;
  int var = 0;
  double kept = 0;
  ~PvarFix() {
    if (bound != nullptr) (*bound)(var) = kept;
  }
};

}  // namespace

void setfilterpolish(bool on) { filterpolish = on; }

void nlpcleanpoint(CleanArgs& a) {
  Arr<double>& x = *a.x;
  Arr<double>& rc = *a.rc;
  Arr<double>& rowmult = *a.rowmult;
  const Arr<double>& xlo = *a.xlo;
  const Arr<double>& xup = *a.xup;
  int& inform = *a.inform;
  if (std::isnan(*a.obj)) {
    inform = 19;
    *a.obj = a.infinity;
  }
  for (int i = 1; i <= a.n; ++i) {
    if (std::isnan(x(i))) {
      inform = 19;
      if (xlo(i) <= 0 && 0 <= xup(i))
        x(i) = 0;
      else
        x(i) = std::fabs(xlo(i)) <= std::fabs(xup(i)) ? xlo(i) : xup(i);
    }
    if (std::isnan(rc(i))) {
      inform = 19;
      rc(i) = 0;
    }
  }
  for (int r = 1; r <= a.morig; ++r) {
    if (std::isnan(rowmult(r))) {
      inform = 19;
      rowmult(r) = 0;
    }
  }
  // A multiplier is noise below 1e-6 of the largest one (and below 1e-6):
  // a model whose objective is small has small multipliers, and dropping
  // them leaves a gradient residual that the KKT check cannot certify.
  double largest = 0;
  for (int i = 1; i <= a.n; ++i) largest = std::max(largest, std::fabs(rc(i)));
  for (int r = 1; r <= a.morig; ++r) largest = std::max(largest, std::fabs(rowmult(r)));
  const double tiny = 1e-6 * std::min(1.0, largest);
  for (int i = 1; i <= a.n; ++i) {
    if (std::fabs(x(i)) < 1e-8) x(i) = 0;
    x(i) = std::min(xup(i), std::max(xlo(i), x(i)));
    if (std::fabs(rc(i)) < tiny || (xlo(i) + 1e-6 < x(i) && x(i) < xup(i) - 1e-6)) rc(i) = 0;
  }
  const ProblemData& pd = probdata();
  for (int r = 1; r <= a.morig; ++r) {
    if (rowmult(r) == 0) continue;
    double v = 0;
    rowvalue(r, x.data(), v);
    if (std::fabs(rowmult(r)) < tiny || (pd.rowlo(r) + 1e-6 < v && v < pd.rowup(r) - 1e-6))
      rowmult(r) = 0;
  }
}

namespace {

// Sizes of the local NLP of one call.
struct NlpShape {
  int nn = 0, m = 0, ne = 0, morig = 0, nnobj = 0, nncon = 0, nnjac = 0, nejac = 0;
};

// The solvers usable in this call into usable[1..5]; false when the call
// has none.
bool usablesolvers(int usable[6], bool inpolish) {
  const NlpSolveState& st = nlpstate;
  if (st.ipoptcalls == opt.maxipoptcalls) {
    if (opt.nlpsol == -1) SolverAvailable(5) = 0;
    if (opt.nlpsol == 9) opt.nlpsol = 0;
  }
  for (int k = 1; k <= 5; ++k) usable[k] = SolverAvailable(k);
  if (inpolish && opt.allowipopt == 1) usable[5] = -1;
  if (opt.nlpsol == -1) {
    int count = 0, last = 0;
    for (int k = 1; k <= 5; ++k)
      if (usable[k] & 1) {
        ++count;
        last = k;
      }
    if (count == 1) opt.nlpsol = nlpslots.slotcode(last);
  }
  if (opt.nlpsol == 0) return false;
  if (opt.nlpsol > 0 && !(usable[codeslot(opt.nlpsol)] & 1)) {
    opt.nlpsol = 0;
    return false;
  }
  return true;
}

// The start point clamped into the box, and the row and variable bounds of
// the local NLP in its own order (the objective row free).
void nlpbounds(const NlpsArgs& a, const NlpShape& sh) {
  ProblemData& pd = probdata();
  const Arr<double>& xlo = *a.xlo;
  const Arr<double>& xup = *a.xup;
  for (int i = 1; i <= sh.nn; ++i)
    pd.nlpstart(i) = std::min(std::max((*a.x)(i), xlo(i)), xup(i));
  for (int i = 1; i <= sh.m - 1; ++i) {
    const int r = pd.nlproworder(i);
    pd.nlprowlo(i) = pd.rowlo(r) - pd.rowconst(r);
    pd.nlprowup(i) = pd.rowup(r) - pd.rowconst(r);
  }
  pd.nlprowlo(sh.m) = -opt.infinity;
  pd.nlprowup(sh.m) = opt.infinity;
  for (int i = 1; i <= sh.nn; ++i) {
    pd.nlpxlo(i) = xlo(pd.nlpvarorder(i));
    pd.nlpxup(i) = xup(pd.nlpvarorder(i));
  }
}

// One attempt of the solver with the given code from the start point;
// returns the solver's outcome code and its objective value in obj. A
// solver that reports it cannot run is taken out of use.
int solveattempt(int code, const NlpShape& sh, double& obj) {
  ProblemData& pd = probdata();
  NlpSolveState& st = nlpstate;
  const int slot = codeslot(code);
  for (int r = 1; r <= sh.m; ++r) pd.nlprowmult(r) = 0;
  for (int i = 1; i <= sh.nn; ++i) {
    pd.nlpbndmult(i) = 0;
    pd.nlpx(i) = pd.nlpstart(pd.nlpvarorder(i));
  }
  jacobianat(sh.nn, sh.ne);

  int result = 19;
  obj = opt.infinity;
  bool broken = false;
  if (code == 9) {
    st.ipoptcalls += 1;
    IpoptSolveArgs ia;
    ia.m = sh.m;
    ia.n = sh.nn;
    ia.ne = sh.ne;
    ia.nnobj = sh.nnobj;
    ia.nncon = sh.nncon;
    ia.nnjac = sh.nnjac;
    ia.nejac = sh.nejac;
    ia.inform = &result;
    ia.obj = &obj;
    ipoptsolve(ia);
    broken = result <= -10;
  } else {
    result = filtersolve(sh.m, sh.nn, sh.ne, sh.nnobj, sh.nncon, sh.nnjac, sh.nejac, obj);
    broken = result == 7 || result == 8;
  }
  if (broken) {
    if (opt.nlpsol == -1)
      SolverAvailable(slot) = 0;
    else
      opt.nlpsol = 0;
  }
  return result;
}

// The returned point with its Jacobian, in model order, cleaned.
void takepoint(NlpsArgs& a, const NlpShape& sh, int result, double obj) {
  ProblemData& pd = probdata();
  Arr<double>& x = *a.x;
  jacobianat(sh.nn, sh.ne);
  runclock.nlpsubtime = cputoc(runclock.nlpsubtime);
  for (int i = 1; i <= sh.nn; ++i) {
    x(pd.nlpvarorder(i)) = pd.nlpx(i);
    (*a.rc)(pd.nlpvarorder(i)) = pd.nlpbndmult(i);
  }
  for (int r = 1; r <= sh.morig; ++r) (*a.rowmult)(r) = pd.nlprowmult(pd.nlprowpos(r));
  *a.inform = result;
  *a.obj = obj;
  CleanArgs ca;
  ca.x = &x;
  ca.xlo = a.xlo;
  ca.xup = a.xup;
  ca.obj = a.obj;
  ca.n = sh.nn;
  ca.rc = a.rc;
  ca.rowmult = a.rowmult;
  ca.morig = sh.morig;
  ca.infinity = opt.infinity;
  ca.inform = a.inform;
  nlpcleanpoint(ca);
}

// Acceptance of the cleaned point: feasibility, the gain it must bring and
// the optimality check that certifies its value. True when the attempt
// counts as a success.
bool acceptpoint(NlpsArgs& a, int nn, bool inpolish) {
  SearchState& s = searchstate;
  int& inform = *a.inform;
  Arr<double>& x = *a.x;
  s.dualsvalid = false;
  *a.objcert = -opt.infinity;
  int feasible = 0;
  nlpuser3(*a.xlo, *a.xup, x, a.n, 0, feasible);
  if (feasible == 1) {
    *a.obj = nlpuser7(x);
  } else {
    *a.obj = opt.infinity;
    inform = 1;
  }
  const double eps = s.certified ? 1e-8 : 0.0;
  const bool good = feasible == 1 && (convexnodesearch || inpolish || *a.obj <= a.zub - eps ||
                                      (inform == 0 && dims.numint > 0));
  bool success = good;
  if (good || problemisconvex > 0) {
    int check = 19;
    KktArgs ka;
    ka.xlo = a.xlo;
    ka.xup = a.xup;
    ka.x = &x;
    ka.rc = a.rc;
    ka.rowmult = a.rowmult;
    ka.n = nn;
    ka.epsa = opt.epsa;
    ka.epsr = opt.epsr;
    ka.objadd = s.objadd;
    ka.objcert = a.objcert;
    ka.infinity = opt.infinity;
    ka.feasible = feasible;
    ka.inform = &check;
    nlpkktcheck(ka);
    if (check == 0) {
      s.dualsvalid = true;
      // The check's Lagrangian value: the point's own value may lie above
      // the optimum by the check's tolerance.
      *a.objcert = std::min(*a.objcert, *a.obj);
      inform = 0;
    } else if (problemisconvex <= 0) {
      *a.objcert = -opt.infinity;
      inform = check;
    } else {
      // A convex model: the Lagrangian value bounds the box from below
      // even when the gap is open. An infeasible point stays rejected.
      if (feasible == 1) inform = 0;
      success = good && !convexnodesearch;
    }
  }
  // A feasible point that is not good is no result; an infeasible one
  // keeps its code 1.
  if (feasible == 1 && !good && problemisconvex <= 0) inform = 19;
  return success;
}

// Availability after a certified point, the run's first success and the
// best effort a successful solver needed.
void recordattempt(int code, bool success) {
  NlpSolveState& st = nlpstate;
  if (searchstate.dualsvalid) {
    if (code == 9) {
      if (opt.maxipoptcalls != -1)
        opt.maxipoptcalls = std::max(opt.maxipoptcalls + 1, st.ipoptcalls + 1);
      SolverAvailable(5) = -1;
    } else {
      SolverAvailable(5) = 0;
    }
  }
  if (success) st.nosuccess = false;
  if (success && code == 9) st.ipoptgooditer = std::max(st.ipoptgooditer, ipoptlastiteration());
  if (success && code == 10) {
    st.filtergoodevals = std::max(st.filtergoodevals, filterlastevals());
    st.filtergoodchecks = std::max(st.filtergoodchecks, filterlastchecks());
  }
}

}  // namespace

void tovnlps(NlpsArgs& a) {
  SearchState& s = searchstate;
  NlpSolveState& st = nlpstate;
  int& inform = *a.inform;
  Arr<double>& xlo = *a.xlo;
  Arr<double>& xup = *a.xup;

  // A crossed box ends the call before anything is written.
  s.dualsvalid = false;
  if (tovinf(xlo, xup, a.n) != 0) {
    inform = 1;
    return;
  }
  inform = 19;
  *a.obj = opt.infinity;
  *a.objcert = -opt.infinity;

  int usable[6] = {0, 0, 0, 0, 0, 0};
  const bool inpolish = nlpfinalsolve != 0;
  if (!usablesolvers(usable, inpolish)) return;

  // The local NLP: the model's own variables and rows, the objective last.
  NlpShape sh;
  sh.nn = dims.nstack;
  sh.m = dims.mstack;
  sh.ne = dims.nestack;
  sh.morig = dims.morig;
  if (sh.nn < 1 || sh.nn > a.n || sh.m != sh.morig + 1) return;
  sh.nnobj = a.nnobj;
  sh.nncon = a.nncon;
  sh.nnjac = a.nnjac;
  sh.nejac = a.nejac;
  if (static_cast<long long>(sh.nncon) * sh.nnjac * sh.nejac == 0)
    sh.nncon = sh.nnjac = sh.nejac = 0;

  // The bound of a probe, fixed for the call.
  PvarFix fix;
  if (a.pvarmode == 1 || a.pvarmode == -1) {
    if (a.pvar < 1) tovconsistencystop({"tovnlps: change pvar and retry"}, "Internal error in the local solve");
    fix.bound = a.pvarmode == 1 ? &xlo : &xup;
    fix.var = a.pvar;
    fix.kept = (*fix.bound)(a.pvar);
    (*fix.bound)(a.pvar) = a.pvarval;
  }
  nlpbounds(a, sh);

  int code = opt.nlpsol == -1 ? nlpautochoice(usable, st.callcount) : opt.nlpsol;
  while (code != 0) {
    const int slot = codeslot(code);
    // The attempt's budget.
    st.starttime = cpusec();
    st.timelimit = nlpsolvetime(sh.m, sh.nn, sh.ne, sh.nncon, sh.nnjac);
    if (nlptimeleft() <= 0) return;
    st.evalcount = 0;
    st.evalmax = nlpevallimit(a.nnobj, sh.nnjac);
    runclock.nlpsubtime = cputic(runclock.nlpsubtime);
    st.callcount += 1;
    if (code != 9 && code != 10)
      tovconsistencystop({"this NLP solver selection is not available",
                          "change nlpsol option and resubmit"},
                         "No binding for the chosen local solver");

    double obj = opt.infinity;
    const int result = solveattempt(code, sh, obj);
    takepoint(a, sh, result, obj);
    const bool success = acceptpoint(a, sh.nn, inpolish);
    recordattempt(code, success);
    usable[slot] = 0;
    if (opt.nlpsol != -1) return;
    nlpslotupdate(slot, success);

    // Another attempt with the solvers left.
    if (!((st.nosuccess && a.mode <= 2) || (inpolish && !s.dualsvalid))) return;
    code = nlpautochoice(usable, st.callcount);
  }
}

}  // namespace tov
