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

namespace {

// Rows 1..count with integral coefficients and small integral sides.
bool integralrows(int count, const Arr<int>& start, const Arr<double>& val,
                  const Arr<double>& lo, const Arr<double>& up) {
  // A bound this small moves by less than 1e-3 when widened by 1e-6.
  auto integral = [](double v) { return std::fabs(v) < 1000 && v == std::round(v); };
  auto side = [&](double v) { return std::fabs(v) >= 1e30 || integral(v); };
  for (int i = 1; i <= count; ++i) {
    if (!side(lo(i)) || !side(up(i))) return false;
    for (int k = start(i); k < start(i + 1); ++k)
      if (std::fabs(val(k)) >= 1e6 || val(k) != std::round(val(k))) return false;
  }
  return true;
}

bool integralcolumns(int n) {
  const ProblemData& pd = probdata();
  for (int j = 1; j <= n; ++j)
    if (j > pd.varkinds.ub() || pd.varkinds(j) == 0) return false;
  return true;
}

// The MIP copy of a global call: the linear rows and the root's cuts.
void rootrowsonly() {
  const RelaxLpModule& R = relaxlp();
  const RowBatch& c = mipstate.rootcuts;
  lpdelrows(1, R.naroot + 1, R.lprows);
  if (c.rows > 0) lpaddrows(1, c.rows, c.nonzeros, c.lower, c.upper, c.val, c.start, c.col);
}

// integralmip for the MIP copy of a global call.
bool rootmipintegral(int n) {
  const RelaxLpModule& R = relaxlp();
  const RowBatch& c = mipstate.rootcuts;
  return integralcolumns(n) &&
         integralrows(R.naroot, R.aroot.start, R.aroot.val, R.aroot.lower, R.aroot.upper) &&
         integralrows(c.rows, c.start, c.val, c.lower, c.upper);
}

}  // namespace

bool integralmip(int n) {
  if (!integralcolumns(n)) return false;
  const RelaxLpModule& R = relaxlp();
  if (R.lprows != R.naroot + R.numgcuts + R.numlcuts) return false;
  return integralrows(R.naroot, R.aroot.start, R.aroot.val, R.aroot.lower, R.aroot.upper) &&
         integralrows(R.numgcuts, R.gcuts.start, R.gcuts.val, R.gcuts.lower, R.gcuts.upper) &&
         integralrows(R.numlcuts, R.lcuts.start, R.lcuts.val, R.lcuts.lower, R.lcuts.upper);
}

void keeprootcuts() {
  const RelaxLpModule& R = relaxlp();
  const CutStore& g = R.gcuts;
  RowBatch& c = mipstate.rootcuts;
  const int rows = R.numgcuts, nz = rows > 0 ? g.start(rows + 1) - 1 : 0;
  c.rows = c.nonzeros = 0;
  if (rows == 0) return;
  if (ensurereal(c.lower, rows) != 0 || ensurereal(c.upper, rows) != 0 ||
      ensureint(c.start, rows + 1) != 0 || ensurereal(c.val, nz) != 0 ||
      ensureint(c.col, nz) != 0)
    return;
  for (int i = 1; i <= rows; ++i) {
    c.lower(i) = g.lower(i);
    c.upper(i) = g.upper(i);
    c.start(i) = g.start(i);
  }
  c.start(rows + 1) = nz + 1;
  for (int k = 1; k <= nz; ++k) {
    c.val(k) = g.val(k);
    c.col(k) = g.col(k);
  }
  c.rows = rows;
  c.nonzeros = nz;
}

namespace {

// One call of the MIP-based rounding: the MIP copy, its solve with the
// verdict's margin, the local searches from its pool and what the call
// leaves in the state.
struct MipCall {
  MipCall(Nlpuser2Args& args, double cut);

  void exactcopy();
  void runmip(Arr<double>& x, LpStatus& st, double& bound, double& obj, int& count);
  LpStatus widened();
  void solve();
  bool contradictsincumbent() const;
  void poolsearches();
  void record(double zcut, double& incumbent);

  Nlpuser2Args& a;
  ProblemData& pd;
  const int n, norig, numint;
  // A global call works on the root box, and its point, which may lie
  // outside the node, goes to the kept point alone, not to the node's
  // candidate.
  const bool global;
  Arr<double>& xlo;
  Arr<double>& xup;
  Arr<double>& out;
  int outflag;
  const int asnode;
  double objcut0;
  bool nomargin = false;
  LpStatus mipstatus = kLpFailed;
  double mipbound, mipobj;
  int poolcount = 0;
};

bool takeglobal(int n) {
  const ProblemData& pd = probdata();
  const bool global = mipstate.globalnext && pd.xlored.ub() >= n && pd.xupred.ub() >= n &&
                      ensurereal(mipstate.point, n) == 0;
  mipstate.globalnext = false;
  mipstate.lastglobal = global;
  return global;
}

MipCall::MipCall(Nlpuser2Args& args, double cut)
    : a(args),
      pd(probdata()),
      n(args.n),
      norig(std::min(dims.norig, args.n)),
      numint(std::min(dims.numint, args.n)),
      global(takeglobal(args.n)),
      xlo(global ? pd.xlored : *args.xlo),
      xup(global ? pd.xupred : *args.xup),
      out(global ? mipstate.point : *args.lsx),
      outflag(global ? 0 : args.lsflag),
      asnode(global ? 1 : args.nodenum),
      // A global call runs without the cut: the incumbent it would cut off
      // is the MIP's start, and Cbc settles a model from a start it holds
      // faster than it proves that nothing lies below a cut (twice as fast
      // on the multi-row knapsacks).
      objcut0(global ? opt.infinity : cut),
      mipbound(opt.infinity),
      mipobj(opt.infinity) {}

// The copy holds every row of the relaxation LP now (a global call: the
// linear rows and the root's cuts) over the call's box.
void MipCall::exactcopy() {
  lpfree(1);
  lpclone(0, 1);
  if (global) rootrowsonly();
  lpchgbds(1, n, xlo, xup);
}

// The MIP is limited in nodes, never in seconds, so that the same input
// gives the same search; the run's time limit alone can stop it early.
void MipCall::runmip(Arr<double>& x, LpStatus& st, double& bound, double& obj, int& count) {
  const int maxnodes0 = opt.mipmaxnodes;
  opt.mipmaxnodes = mipnodelimit(asnode);
  solvemip(x, *a.xbest, objcut0, st, bound, obj, asnode == 1 ? 1 : 0, n, count);
  opt.mipmaxnodes = maxnodes0;
}

// The MIP with the margin on the continuous columns and the row sides:
// infeasible, or failed when it proves nothing.
LpStatus MipCall::widened() {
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
}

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
void MipCall::solve() {
  // The model objective (a probe may have left its own there).
  lpchgobj(0, n, pd.objcoef);
  exactcopy();
  nomargin = global ? rootmipintegral(n) : integralmip(n);
  const bool widenedfirst = mipstate.lastinfeasible && !nomargin;
  if (widenedfirst && widened() == kLpInfeasible) mipstatus = kLpInfeasible;
  if (mipstatus != kLpInfeasible) {
    if (widenedfirst) exactcopy();
    runmip(out, mipstatus, mipbound, mipobj, poolcount);
    if (mipstatus == kLpInfeasible) {
      poolcount = 0;
      mipstatus = !widenedfirst && widened() == kLpInfeasible ? kLpInfeasible : kLpFailed;
    }
  }
  if (std::isnan(mipbound)) mipbound = -opt.infinity;
  if (std::isnan(mipobj)) mipobj = opt.infinity;
  if (contradictsincumbent()) {
    mipstatus = kLpFailed;
    mipbound = -opt.infinity;
    mipobj = opt.infinity;
    poolcount = 0;
  }
  mipstate.lastinfeasible = mipstatus == kLpInfeasible;
}

// Whether the MIP's verdict is refuted by the incumbent: the incumbent lies
// in the call's box, and the MIP calls the box infeasible or bounds it above
// the incumbent's value. Cbc has done so (its cut generators cut off points
// of some MIPs with fractional equality rows); such a verdict proves
// nothing.
bool MipCall::contradictsincumbent() const {
  if (mipstatus != kLpInfeasible && mipstatus != kLpOptimal) return false;
  const double zub = a.zub;
  if (!(zub < opt.infinity) || a.xbest == nullptr || a.xbest->ub() < norig) return false;
  const double claimed = mipstatus == kLpInfeasible ? opt.infinity : mipbound;
  if (claimed <= zub + std::max(opt.epsa, 1e-6 * std::fabs(zub))) return false;
  const Arr<double>& x = *a.xbest;
  for (int j = 1; j <= norig; ++j) {
    const double tol = 1e-9 * std::max(1.0, std::fabs(x(j)));
    if (x(j) < xlo(j) - tol || x(j) > xup(j) + tol) return false;
  }
  return true;
}

// Local searches with the integers fixed at the pool's solutions; the first
// solution (or a better local one) is the call's point.
void MipCall::poolsearches() {
  if (mipstatus != kLpOptimal || poolcount <= 0 || ensurereal(pd.mippoolx, n) != 0 ||
      ensurereal(pd.mipylo, n) != 0 || ensurereal(pd.mipyup, n) != 0 ||
      ensurereal(pd.mipmarg, n) != 0)
    return;
  const Arr<double>& marg = *a.marg;
  int searches = 0;
  for (int k = 1; k <= poolcount; ++k) {
    double poolval = opt.infinity;
    lpgetpoolsol(1, k, pd.mippoolx, poolval);
    bool predict = mipstate.mipgapcount > 5;
    if (k == 1) {
      if (numint > 0 && (mipstartvalues.ub() >= numint || resizeint(mipstartvalues, numint) == 0))
        for (int i = 1; i <= numint; ++i)
          mipstartvalues(i) = static_cast<int>(std::round(pd.mippoolx(i)));
      for (int i = 1; i <= norig; ++i) out(i) = pd.mippoolx(i);
      outflag = 1;
      if (mipstate.mipnodesince >= 40 && poolval < objcut0 + 1e-6) predict = false;
    }
    // Single-precision 0.8: the running estimate of how far a local
    // search lands above the MIP objective.
    if (predict &&
        poolval + 0.800000011920929 * mipstate.mipgapsum / mipstate.mipgapcount > objcut0)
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
        for (int i = 1; i <= norig; ++i) out(i) = pd.mippoolx(i);
        outflag = 1;
      }
    }
    if (a.lsmarg != nullptr && !global)
      for (int i = 1; i <= std::min(norig, a.lsmarg->ub()); ++i) (*a.lsmarg)(i) = pd.mipmarg(i);
  }
}

// What the call leaves: the schedule's flags, the kept point, the global
// bound and the node's results.
void MipCall::record(double zcut, double& incumbent) {
  // The call paid when it settled the node (infeasible, or a bound at the
  // cut) or handed back a point below the cut: a local solution from its
  // pool, or, where the relaxation LP is the model itself, its own
  // incumbent. (Over a relaxation of nonlinear rows the MIP's objective is
  // a relaxed value, which says nothing about a point of the model.)
  const bool exact = (dims.modelislinear & 1) != 0;
  mipstate.lastsettled = mipstatus == kLpInfeasible ||
                         (mipstatus == kLpOptimal && mipbound >= zcut - 1e-9 * std::fabs(zcut));
  mipstate.lastpaid = mipstate.lastsettled || objcut0 < zcut || (exact && mipobj < zcut);
  if (outflag == 1 && mipstatus == kLpOptimal && poolcount > 0 &&
      ensurereal(mipstate.point, norig) == 0) {
    if (!global)
      for (int i = 1; i <= norig; ++i) mipstate.point(i) = out(i);
    mipstate.haspoint = true;
  }
  if (!global) a.lsflag = outflag;
  mipstate.globalbound = mipstatus == kLpInfeasible ? opt.infinity
                         : mipstatus == kLpOptimal  ? mipbound
                                                    : -opt.infinity;
  searchstate.dualsvalid = false;
  Arr<double>& marg = *a.marg;
  for (int i = 1; i <= n; ++i) marg(i) = 0;
  a.lpbound = mipbound;
  a.status = mipstatus;
  // The MIP's incumbent may lie outside the node: a global call's point
  // settles the node only once the search has taken it.
  incumbent = global ? opt.infinity : mipobj;
}

}  // namespace

void tovnlpuser2mip(Nlpuser2Args& a, double zcut, double& incumbent) {
  mipstate.haspoint = false;
  MipCall call(a, zcut);
  call.solve();
  call.poolsearches();
  call.record(zcut, incumbent);
}

}  // namespace tov
