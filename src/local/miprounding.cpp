// MIP-based rounding at a node (see miprounding.h).
#include "local/miprounding.h"

#include <algorithm>
#include <cmath>

#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "local/localsearch.h"
#include "local/nodebound.h"
#include "lpmip/lplayer.h"
#include "lpmip/mipsolve.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "relax/cuts/mipstart.h"
#include "search/searchstate.h"

namespace tov {

namespace {
MipRoundingState mipstate;
}  // namespace

MipRoundingState& miproundingstate() { return mipstate; }

int mipnodelimit(int nodenum) {
  const int most = opt.mipmaxnodes;
  // The root's MIP of a linear model is the model itself: settling it ends
  // the run. Over a relaxation of nonlinear rows the MIP only bounds that
  // relaxation and rounds, at the root as at any node.
  const bool exact = (dims.modelislinear & 1) != 0;
  if (most < 0 || (nodenum == 1 && exact)) return most;
  return std::max(opt.mipminnodes, most / kNodeMipShare);
}

bool integralmip(int n) {
  const ProblemData& pd = probdata();
  for (int j = 1; j <= n; ++j)
    if (j > pd.varkinds.ub() || pd.varkinds(j) == 0) return false;
  const RelaxLpModule& R = relaxlp();
  if (R.lprows != R.naroot + R.numgcuts + R.numlcuts) return false;
  // A bound this small moves by less than 1e-3 when widened by 1e-6.
  auto integral = [](double v) { return std::fabs(v) < 1000 && v == std::round(v); };
  auto side = [&](double v) { return std::fabs(v) >= 1e30 || integral(v); };
  auto rows = [&](int count, const Arr<int>& start, const Arr<double>& val,
                  const Arr<double>& lo, const Arr<double>& up) {
    for (int i = 1; i <= count; ++i) {
      if (!side(lo(i)) || !side(up(i))) return false;
      for (int k = start(i); k < start(i + 1); ++k)
        if (std::fabs(val(k)) >= 1e6 || val(k) != std::round(val(k))) return false;
    }
    return true;
  };
  return rows(R.naroot, R.aroot.start, R.aroot.val, R.aroot.lower, R.aroot.upper) &&
         rows(R.numgcuts, R.gcuts.start, R.gcuts.val, R.gcuts.lower, R.gcuts.upper) &&
         rows(R.numlcuts, R.lcuts.start, R.lcuts.val, R.lcuts.lower, R.lcuts.upper);
}

void tovnlpuser2mip(Nlpuser2Args& a, double zcut, double& incumbent) {
  ProblemData& pd = probdata();
  const int n = a.n, norig = std::min(dims.norig, n), numint = std::min(dims.numint, n);
  Arr<double>& xlo = *a.xlo;
  Arr<double>& xup = *a.xup;
  Arr<double>& marg = *a.marg;
  double objcut0 = zcut;
  LpStatus mipstatus = kLpFailed;
  double mipbound = opt.infinity, mipobj = opt.infinity;
  int poolcount = 0;
  mipstate.haspoint = false;

  // The copy holds every row of the relaxation LP now, with the model
  // objective (a probe may have left its own there).
  lpchgobj(0, n, pd.objcoef);
  auto exactcopy = [&]() {
    lpfree(1);
    lpclone(0, 1);
    lpchgbds(1, n, xlo, xup);
  };
  exactcopy();
  // The MIP is limited in nodes, never in seconds, so that the same input
  // gives the same search; the run's time limit alone can stop it early.
  const int maxnodes0 = opt.mipmaxnodes;
  auto runmip = [&](Arr<double>& x, LpStatus& st, double& bound, double& obj, int& count) {
    opt.mipmaxnodes = mipnodelimit(a.nodenum);
    solvemip(x, *a.xbest, objcut0, st, bound, obj, a.nodenum == 1 ? 1 : 0, n, count);
    opt.mipmaxnodes = maxnodes0;
  };
  // On a box that propagation has shrunk to its feasible points the
  // branch-and-cut solver may find the node infeasible by its tolerances.
  // An infeasible verdict stands only when it holds with a margin of 1e-6
  // (relative beyond 1) on the continuous variables and on every row side;
  // otherwise the call proves nothing and the ordinary rounds bound the
  // node. The rows need the margin too: a row whose columns the box fixes
  // is a constant, and on a row of large coefficients the round-off of that
  // constant alone can exceed the solver's tolerance. After an infeasible
  // verdict the next call tries the widened problem first: when that one is
  // infeasible too the exact one need not be solved. On a model of integer
  // columns and integral rows the margin changes nothing (the widened MIP
  // has the same points, and their row activities are exact): no second
  // solve, the verdict stands.
  const bool nomargin = integralmip(n);
  auto widened = [&]() {
    if (nomargin) return kLpInfeasible;
    if (timeleft() <= 0 || ensurereal(pd.mipylo, n) != 0 || ensurereal(pd.mipyup, n) != 0 ||
        ensurereal(pd.mippoolx, n) != 0)
      return kLpFailed;
    for (int j = 1; j <= n; ++j) {
      const bool discrete = j <= pd.varkinds.ub() && pd.varkinds(j) != 0;
      pd.mipylo(j) = xlo(j) - (discrete ? 0 : 1e-6 * std::max(1.0, std::fabs(xlo(j))));
      pd.mipyup(j) = xup(j) + (discrete ? 0 : 1e-6 * std::max(1.0, std::fabs(xup(j))));
    }
    lpchgbds(1, n, pd.mipylo, pd.mipyup);
    if (!lpwidenrows(1, 1e-6)) return kLpFailed;
    LpStatus st = kLpFailed;
    double bound2 = opt.infinity, obj2 = opt.infinity;
    int count2 = 0;
    runmip(pd.mippoolx, st, bound2, obj2, count2);
    return st == kLpInfeasible ? kLpInfeasible : kLpFailed;
  };
  const bool widenedfirst = mipstate.lastinfeasible && !nomargin;
  if (widenedfirst && widened() == kLpInfeasible) mipstatus = kLpInfeasible;
  if (mipstatus != kLpInfeasible) {
    if (widenedfirst) exactcopy();
    runmip(*a.lsx, mipstatus, mipbound, mipobj, poolcount);
    if (mipstatus == kLpInfeasible) {
      poolcount = 0;
      mipstatus = !widenedfirst && widened() == kLpInfeasible ? kLpInfeasible : kLpFailed;
    }
  }
  mipstate.lastinfeasible = mipstatus == kLpInfeasible;
  if (std::isnan(mipbound)) mipbound = -opt.infinity;
  if (std::isnan(mipobj)) mipobj = opt.infinity;

  if (mipstatus == kLpOptimal && poolcount > 0 && ensurereal(pd.mippoolx, n) == 0 &&
      ensurereal(pd.mipylo, n) == 0 && ensurereal(pd.mipyup, n) == 0 &&
      ensurereal(pd.mipmarg, n) == 0) {
    int searches = 0;
    for (int k = 1; k <= poolcount; ++k) {
      double poolval = opt.infinity;
      lpgetpoolsol(1, k, pd.mippoolx, poolval);
      bool predict = mipstate.mipgapcount > 5;
      if (k == 1) {
        if (numint > 0 && (mipstartvalues.ub() >= numint || resizeint(mipstartvalues, numint) == 0))
          for (int i = 1; i <= numint; ++i)
            mipstartvalues(i) = static_cast<int>(std::round(pd.mippoolx(i)));
        for (int i = 1; i <= norig; ++i) (*a.lsx)(i) = pd.mippoolx(i);
        a.lsflag = 1;
        if (mipstate.mipnodesince >= 40 && poolval < objcut0 + 1e-6) predict = false;
      }
      // Single-precision 0.8: the running estimate of how far a local
      // search lands above the MIP objective.
      if (predict && poolval + 0.800000011920929 * mipstate.mipgapsum / mipstate.mipgapcount >
                         objcut0)
        continue;
      ++searches;
      mipstate.mipnodesince = 0;
      if (searches > opt.nlpfixpermip) break;
      for (int i = 1; i <= n; ++i) {
        pd.mipylo(i) = xlo(i);
        pd.mipyup(i) = xup(i);
        pd.mipmarg(i) = marg(i);
      }
      for (int i = 1; i <= numint; ++i) {
        const double v = std::floor(pd.mippoolx(i) + 0.01);
        pd.mipylo(i) = pd.mipyup(i) = pd.mippoolx(i) = v;
      }
      int inform = 19;
      double obj = opt.infinity, objcert = -opt.infinity;
      nodelocalsearch(a, pd.mipylo, pd.mipyup, pd.mippoolx, pd.mipmarg, inform, obj, objcert);
      if (inform == 0) {
        if (obj < 1e40 && mipobj < 1e40) {
          mipstate.mipgapcount += 1;
          mipstate.mipgapsum += obj - mipobj;
        }
        if (obj < objcut0) {
          objcut0 = obj;
          for (int i = 1; i <= norig; ++i) (*a.lsx)(i) = pd.mippoolx(i);
          a.lsflag = 1;
        }
      }
      if (a.lsmarg != nullptr)
        for (int i = 1; i <= std::min(norig, a.lsmarg->ub()); ++i)
          (*a.lsmarg)(i) = pd.mipmarg(i);
    }
  }
  // The call paid when it settled the node (infeasible, or a bound at the
  // cut) or handed back a point below the cut: a local solution from its
  // pool, or, where the relaxation LP is the model itself, its own
  // incumbent. (Over a relaxation of nonlinear rows the MIP's objective is
  // a relaxed value, which says nothing about a point of the model.)
  const bool exact = (dims.modelislinear & 1) != 0;
  mipstate.lastsettled = mipstatus == kLpInfeasible ||
                         (mipstatus == kLpOptimal && mipbound >= zcut - 1e-9 * std::fabs(zcut));
  mipstate.lastpaid = mipstate.lastsettled || objcut0 < zcut || (exact && mipobj < zcut);
  if (a.lsflag == 1 && mipstatus == kLpOptimal && poolcount > 0 &&
      ensurereal(mipstate.point, norig) == 0) {
    for (int i = 1; i <= norig; ++i) mipstate.point(i) = (*a.lsx)(i);
    mipstate.haspoint = true;
  }
  searchstate.dualsvalid = false;
  for (int i = 1; i <= n; ++i) marg(i) = 0;
  a.lpbound = mipbound;
  a.status = mipstatus;
  incumbent = mipobj;
}

}  // namespace tov
