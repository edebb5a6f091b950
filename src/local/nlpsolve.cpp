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
  for (int i = 1; i <= a.n; ++i) {
    if (std::fabs(x(i)) < 1e-8) x(i) = 0;
    x(i) = std::min(xup(i), std::max(xlo(i), x(i)));
    if (std::fabs(rc(i)) < 1e-6 || (xlo(i) + 1e-6 < x(i) && x(i) < xup(i) - 1e-6)) rc(i) = 0;
  }
  const ProblemData& pd = probdata();
  for (int r = 1; r <= a.morig; ++r) {
    if (rowmult(r) == 0) continue;
    double v = 0;
    rowvalue(r, x.data(), v);
    if (std::fabs(rowmult(r)) < 1e-6 || (pd.rowlo(r) + 1e-6 < v && v < pd.rowup(r) - 1e-6))
      rowmult(r) = 0;
  }
}

void tovnlps(NlpsArgs& a) {
  SearchState& s = searchstate;
  ProblemData& pd = probdata();
  NlpSolverSlots& S = nlpslots;
  NlpSolveState& st = nlpstate;
  int& inform = *a.inform;
  Arr<double>& xlo = *a.xlo;
  Arr<double>& xup = *a.xup;
  Arr<double>& x = *a.x;

  // 1-2. A crossed box ends the call before anything is written.
  s.dualsvalid = false;
  if (tovinf(xlo, xup, a.n) != 0) {
    inform = 1;
    return;
  }
  inform = 19;
  *a.obj = opt.infinity;
  *a.objcert = -opt.infinity;

  // 3-5. The solvers usable in this call.
  if (st.ipoptcalls == opt.maxipoptcalls) {
    if (opt.nlpsol == -1) SolverAvailable(5) = 0;
    if (opt.nlpsol == 9) opt.nlpsol = 0;
  }
  int usable[6] = {0, 0, 0, 0, 0, 0};
  for (int k = 1; k <= 5; ++k) usable[k] = SolverAvailable(k);
  const bool inpolish = nlpfinalsolve != 0;
  if (inpolish && opt.allowipopt == 1) usable[5] = -1;
  if (opt.nlpsol == -1) {
    int count = 0, last = 0;
    for (int k = 1; k <= 5; ++k)
      if (usable[k] & 1) {
        ++count;
        last = k;
      }
    if (count == 1) opt.nlpsol = S.slotcode(last);
  }
  if (opt.nlpsol == 0) return;
  if (opt.nlpsol > 0 && !(usable[codeslot(opt.nlpsol)] & 1)) {
    opt.nlpsol = 0;
    return;
  }

  // The local NLP: the model's own variables and rows, the objective last.
  const int nn = dims.nstack, m = dims.mstack, ne = dims.nestack, morig = dims.morig;
  if (nn < 1 || nn > a.n || m != morig + 1) return;

  // 6-9. Start, probe bound, row and variable bounds of the solve.
  for (int i = 1; i <= nn; ++i) pd.nlpstart(i) = std::min(std::max(x(i), xlo(i)), xup(i));
  int nncon = a.nncon, nnjac = a.nnjac, nejac = a.nejac;
  if (static_cast<long long>(nncon) * nnjac * nejac == 0) nncon = nnjac = nejac = 0;
  PvarFix fix;
  if (a.pvarmode == 1 || a.pvarmode == -1) {
    if (a.pvar < 1) tovconsistencystop({"tovnlps: change pvar and retry"}, "Internal error in the local solve");
    fix.bound = a.pvarmode == 1 ? &xlo : &xup;
    fix.var = a.pvar;
    fix.kept = (*fix.bound)(a.pvar);
    (*fix.bound)(a.pvar) = a.pvarval;
  }
  for (int i = 1; i <= m - 1; ++i) {
    const int r = pd.nlproworder(i);
    pd.nlprowlo(i) = pd.rowlo(r) - pd.rowconst(r);
    pd.nlprowup(i) = pd.rowup(r) - pd.rowconst(r);
  }
  pd.nlprowlo(m) = -opt.infinity;
  pd.nlprowup(m) = opt.infinity;
  for (int i = 1; i <= nn; ++i) {
    pd.nlpxlo(i) = xlo(pd.nlpvarorder(i));
    pd.nlpxup(i) = xup(pd.nlpvarorder(i));
  }

  // 10. The first solver.
  int code = opt.nlpsol == -1 ? nlpautochoice(usable, st.callcount) : opt.nlpsol;
  while (code != 0) {
    const int slot = codeslot(code);
    // 11-12. The attempt's budget.
    st.starttime = cpusec();
    st.timelimit = nlpsolvetime(m, nn, ne, nncon, nnjac);
    if (nlptimeleft() <= 0) return;
    st.evalcount = 0;
    st.evalmax = nlpevallimit(a.nnobj, nnjac);
    runclock.nlpsubtime = cputic(runclock.nlpsubtime);
    st.callcount += 1;
    if (code != 9 && code != 10)
      tovconsistencystop({"this NLP solver selection is not available",
                          "change nlpsol option and resubmit"},
                         "No binding for the chosen local solver");

    // 14. Start point and its Jacobian.
    for (int r = 1; r <= m; ++r) pd.nlprowmult(r) = 0;
    for (int i = 1; i <= nn; ++i) {
      pd.nlpbndmult(i) = 0;
      pd.nlpx(i) = pd.nlpstart(pd.nlpvarorder(i));
    }
    jacobianat(nn, ne);

    // 15-16. The solve.
    int result = 19;
    double obj = opt.infinity;
    if (code == 9) {
      st.ipoptcalls += 1;
      IpoptSolveArgs ia;
      ia.m = m;
      ia.n = nn;
      ia.ne = ne;
      ia.nnobj = a.nnobj;
      ia.nncon = nncon;
      ia.nnjac = nnjac;
      ia.nejac = nejac;
      ia.inform = &result;
      ia.obj = &obj;
      ipoptsolve(ia);
      if (result <= -10) {
        if (opt.nlpsol == -1)
          SolverAvailable(slot) = 0;
        else
          opt.nlpsol = 0;
      }
    } else {
      result = filtersolve(m, nn, ne, a.nnobj, nncon, nnjac, nejac, obj);
      if (result == 7 || result == 8) {
        if (opt.nlpsol == -1)
          SolverAvailable(slot) = 0;
        else
          opt.nlpsol = 0;
      }
    }

    // 17-19. The returned point with its Jacobian, in model order, cleaned.
    jacobianat(nn, ne);
    runclock.nlpsubtime = cputoc(runclock.nlpsubtime);
    for (int i = 1; i <= nn; ++i) {
      x(pd.nlpvarorder(i)) = pd.nlpx(i);
      (*a.rc)(pd.nlpvarorder(i)) = pd.nlpbndmult(i);
    }
    for (int r = 1; r <= morig; ++r) (*a.rowmult)(r) = pd.nlprowmult(pd.nlprowpos(r));
    inform = result;
    *a.obj = obj;
    CleanArgs ca;
    ca.x = &x;
    ca.xlo = &xlo;
    ca.xup = &xup;
    ca.obj = a.obj;
    ca.n = nn;
    ca.rc = a.rc;
    ca.rowmult = a.rowmult;
    ca.morig = morig;
    ca.infinity = opt.infinity;
    ca.inform = &inform;
    nlpcleanpoint(ca);

    // 20-23. Acceptance.
    s.dualsvalid = false;
    *a.objcert = -opt.infinity;
    int feasible = 0;
    nlpuser3(xlo, xup, x, a.n, 0, feasible);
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
      ka.xlo = &xlo;
      ka.xup = &xup;
      ka.x = &x;
      ka.rc = a.rc;
      ka.rowmult = a.rowmult;
      ka.n = nn;
      ka.epsa = opt.epsa;
      ka.epsr = opt.epsr;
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

    // 24-26. Availability, the run's first success, the slot used.
    if (s.dualsvalid) {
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
    usable[slot] = 0;
    if (opt.nlpsol != -1) return;

    // 27-28. Period of the slot.
    nlpslotupdate(slot, success);

    // 29-33. Another attempt with the solvers left.
    if (!((st.nosuccess && a.mode <= 2) || (inpolish && !s.dualsvalid))) return;
    code = nlpautochoice(usable, st.callcount);
  }
}

}  // namespace tov
