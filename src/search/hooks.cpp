// The model hooks of the search (see hooks.h).
#include "search/hooks.h"

#include <algorithm>
#include <cmath>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "frontend/evalservice.h"
#include "local/nlphooks.h"
#include "local/nodebound.h"
#include "local/nodelocal.h"
#include "local/pointhooks.h"
#include "lpmip/lplayer.h"
#include "lpmip/tovlp.h"
#include "reduction/nodetighten.h"
#include "reduction/smallbox.h"
#include "search/branching.h"
#include "search/incumbent.h"
#include "search/nodequeue.h"
#include "search/searchstate.h"

namespace tov {

void user1(Arr<double>& ylo, Arr<double>& yup, double zub, double*, int n, int& successtight,
           int, int level, const Arr<double>& xlo, const Arr<double>& xup, int& infeasible) {
  nodetighten(ylo, yup, zub, n, successtight, level, xlo, xup, infeasible);
}

namespace {

// The node's relaxation on ylo/yup, bounded by nlpuser2 (a probe's
// restriction is handed on). A node box shrunk to (almost) a point whose
// midpoint passes the checks is decided by that point; any other small box is
// relaxed like a wide one, so that it is dropped only when the relaxation
// proves it infeasible and otherwise keeps a valid bound.
void relaxnode(Nlpuser2Args& a, Arr<double>& vertex, int& vertexfeas, double& zlb,
               double& zlb2, double& vertexval, int numint, int norig, Arr<double>& varmult,
               int& status, double& lastlp, bool altobj) {
  const int n = a.n;
  Arr<double>& ylo = *a.xlo;
  Arr<double>& yup = *a.xup;
  Arr<double>& ylevel = *a.ylevel;
  Arr<double>& marg = *a.marg;
  const double inherited = zlb;
  zlb = opt.infinity;
  vertexval = opt.infinity;
  zlb2 = -opt.infinity;
  vertexfeas = 0;
  searchstate.relaxduals = false;

  int small = 0, invalid = 0;
  smallboxpoint(ylo, yup, ylevel, norig, n, small, invalid, branchnode().boxtolnode);
  // A probe's box is not the node's: its calls are always relaxed.
  if (small != 0 && invalid == 0 && a.pvarmode == 0) {
    user3(ylo, yup, ylevel, n, numint, vertexfeas);
    if (vertexfeas != 0) {
      status = kLpOptimal;
      zlb = user7(ylevel, n, numint);
      vertexval = zlb;
      for (int i = 1; i <= n; ++i) vertex(i) = ylevel(i);
      for (int i = 1; i <= n; ++i) marg(i) = 0;
      return;
    }
  }
  // A midpoint that misses a row proves nothing about the box: it is relaxed.
  const bool smallbox = small != 0;

  a.nodeboundin = std::isnan(inherited) ? -opt.infinity : inherited;
  a.nodebound = a.nodeboundin;
  a.lpbound = opt.infinity;
  a.lpcertbound = -opt.infinity;
  a.lsflag = 0;
  nlpuser2(a);
  status = a.status;
  zlb = status == kLpInfeasible ? opt.infinity : a.lpcertbound;
  zlb2 = a.margvalue;
  const bool nanbound = std::isnan(a.lpbound);
  if (status == kLpOptimal) {
    a.lpbound = a.lpcertbound;
    lastlp = a.lpcertbound;
  }
  // The LP ran on the probe's box: the probed variable's moved bound is a
  // bound of that LP, and its multiplier is what a probe extends to the rest
  // of the range.
  Arr<double> noduals;
  const bool fixprobe = (a.pvarmode == 1 || a.pvarmode == -1) && a.pvar >= 1 && a.pvar <= n;
  Arr<double>& moved = a.pvarmode == 1 ? ylo : yup;
  const double kept = fixprobe ? moved(a.pvar) : 0.0;
  if (fixprobe) moved(a.pvar) = a.pvarval;
  lpnanfix(n, ylevel, marg, zlb, ylo, yup, status, noduals, 0);
  if (fixprobe) moved(a.pvar) = kept;
  if (nanbound || std::isnan(zlb2)) status = kLpFailed;

  if (status == kLpOptimal) {
    // Multipliers of the relaxation point: the LP's reduced costs and row
    // duals when the LP gave the result, else the local search's.
    for (int i = 1; i <= std::min(norig, varmult.ub()); ++i) varmult(i) = marg(i);
    if (searchstate.dualsvalid && a.rowmult != nullptr) lprowmultipliers(*a.rowmult);
    if ((dims.modelislinear & 1) == 0) searchstate.dualsvalid = false;
  }

  // A candidate point: the call's own point, else the relaxation point.
  if (status != kLpInfeasible) {
    if (a.lsflag == 1) {
      for (int i = 1; i <= n; ++i) vertex(i) = (*a.lsx)(i);
      nlproundint(vertex, numint);
      if (n > norig) evalintro(vertex);
      int bfs = 0;
      user3(ylo, yup, vertex, n, numint, bfs);
      if (bfs == 1) {
        vertexfeas = 1;
        vertexval = user7(vertex, n, numint);
      }
    }
    if (vertexfeas == 0 && !altobj) {
      for (int i = 1; i <= n; ++i) vertex(i) = ylevel(i);
      nlproundint(vertex, numint);
      int bfs = 0;
      user3(ylo, yup, vertex, n, numint, bfs);
      if (bfs == 1 && !relaxpointclose(ylevel)) bfs = 0;
      if (bfs == 1) {
        vertexfeas = 1;
        vertexval = user7(vertex, n, numint);
      }
    }
  }
  for (int i = 1; i <= n; ++i) {
    if (std::isnan(vertex(i))) {
      vertex(i) = ylo(i);
      vertexfeas = 0;
      status = kLpFailed;
    }
  }
  // A small box cannot be split further: in the node's own bounding it is
  // closed on what it inherited when its relaxation gives no usable result,
  // so that the node loop never takes it up again.
  if (smallbox && a.pvarmode == 0 && status != kLpOptimal && status != kLpInfeasible) {
    status = kLpOptimal;
    zlb = a.nodeboundin;
    zlb2 = -opt.infinity;
    vertexfeas = 0;
    for (int i = 1; i <= n; ++i) marg(i) = 0;
    searchstate.relaxduals = false;
    return;
  }
  // The node relaxation here is the relaxation LP: its reduced costs bound
  // the node.
  searchstate.relaxduals = status == kLpOptimal;
}

}  // namespace

void user2(Arr<double>& ylo, Arr<double>& yup, Arr<double>& ylevel, Arr<double>& vertex,
           Arr<double>& xbest, int& vertexfeas, double*, double& zlb, double& zlb2,
           const Arr<double>& xlo, const Arr<double>& xup, double, double zub,
           double& vertexval, int, int& mipflag, Arr<double>& marg, int n, int numint,
           int norig, Arr<double>& varmult, Arr<double>& rowmult, int& status, int mode,
           int pvar, double pvalue, Arr<double>& probestate, int, int, int&, int,
           double& lpbound, double& lastlp, int, int, double, double, int&, Arr<int>&,
           Arr<int>&, int, int, int nodelevel, int nodeid, int parentid,
           double& zubreducenode, double& zubnode, int&, int iteration) {
  // A probe restriction holds for this call only: a bound of pvar moved to
  // pvalue (mode -1 the upper, +1 the lower one), or the relaxation's
  // objective replaced by probestate (mode 2).
  ProblemData& pd = probdata();
  const bool fix = (mode == 1 || mode == -1) && pvar >= 1 && pvar <= n;
  const bool altobj = mode == 2 && probestate.ub() >= n && pd.objcoef.ub() >= n &&
                      probestate.lb() == pd.objcoef.lb() &&
                      probestate.extent() == pd.objcoef.extent();
  if ((mode == 2 && !altobj) || (mode != 0 && mode != 2 && !fix)) {
    status = kLpFailed;
    searchstate.relaxduals = false;
    return;
  }
  // The lsx work vector of the problem data, or a call-local one.
  Arr<double> ownlsx;
  Arr<double>* lsx = &pd.lsx;
  if (pd.lsx.ub() < n) {
    ownlsx.assign(std::max(n, 1), 0.0);
    lsx = &ownlsx;
  }
  Nlpuser2Args a;
  a.zub = zub;
  a.xlo = &ylo;
  a.xup = &yup;
  a.ylevel = &ylevel;
  a.lsx = lsx;
  a.xbest = &xbest;
  a.rootlo = &xlo;
  a.rootup = &xup;
  a.marg = &marg;
  a.n = n;
  a.pvarmode = mode;
  a.pvar = fix ? pvar : 0;
  a.pvarval = fix ? pvalue : 0.0;
  a.obj2 = altobj ? &probestate : nullptr;
  a.nodelevel = nodelevel;
  a.mipflag = mode == 0 && (mipflag & 1) != 0;
  a.nodenum = nodeid;
  a.parentid = parentid;
  a.zthr = zubreducenode;
  a.zubadj = zubnode;
  a.iteration = iteration;
  a.rowmult = rowmult.ub() >= std::max(dims.morig, 1) ? &rowmult : nullptr;
  relaxnode(a, vertex, vertexfeas, zlb, zlb2, vertexval, numint, norig, varmult, status,
            lastlp, altobj);
  lpbound = a.lpbound;
}

void user3(const Arr<double>& lo, const Arr<double>& up, const Arr<double>& x, int n,
           int numint, int& bfs) {
  nlpuser3(lo, up, x, n, numint, bfs);
}

void user4(const Arr<double>& ylo, const Arr<double>& yup, Arr<double>& xlevel, int n,
           int numint, double width) {
  nlpuser4(ylo, yup, xlevel, n, numint, width);
}

void user5(const Arr<double>& ylo, const Arr<double>& ylevel, const Arr<double>& yup,
           int nodelevel, double*, const Arr<double>&, int n, int, int, int brvarstra,
           int brptstra, double, int, Arr<int>&, Arr<int>&, int, int, int mode, int& brvar,
           int& brvarcomp, int& fixcharge, int& openflag, double& brpoint) {
  Arr<double>& viola = probdata().viola;
  for (int i = 1; i <= std::min(n, viola.ub()); ++i) viola(i) = 0;
  fixcharge = 0;
  openflag = 0;
  int strategy = brvarstra == 2 ? 2 : 1;
  int pointrule = brptstra == 1 ? 1 : brptstra == 2 ? 2 : 3;
  if (mode > 0) strategy = pointrule = 1;
  user5select(ylo, yup, ylevel, strategy, pointrule, brpoint, brvar, brvarcomp, mode, nodelevel);
  for (int i = 1; i <= std::min(n, viola.ub()); ++i)
    if (std::isnan(viola(i))) viola(i) = 0;
}

void calluser5(const Arr<double>& ylo, const Arr<double>& ylevel, const Arr<double>& yup,
               double* user, const Arr<double>& marg, int nodelevel, double& brpoint, int n,
               int numint, int numbranch, int& brvar, int& brvarcomp, int& fixcharge,
               int& openflag, int brvarstra, int brptstra, double convexratio,
               int writebranch, Arr<int>& leftopen, Arr<int>& rightopen, int numleftopen,
               int numrightopen, int, int, double defaultpoint, double& violkey, int doviola,
               Arr<double>& violaheap, Arr<int>& violaindex, int slot) {
  brvar = 0;
  brvarcomp = 0;
  user5(ylo, ylevel, yup, nodelevel, user, marg, n, numint, numbranch, brvarstra, brptstra,
        convexratio, writebranch, leftopen, rightopen, numleftopen, numrightopen, 0, brvar,
        brvarcomp, fixcharge, openflag, brpoint);
  // Only variables whose bounds the nodes keep may be branched on.
  // numstore as the option adjustment leaves it (-1 all, 0 numbranch).
  int numstore = opt.numstore;
  if (numstore < 0 || numstore > n) numstore = n;
  if (numstore == 0) numstore = std::min(std::max(numbranch, 0), n);
  if (brvar < 1 || brvar > numstore) brvar = 0;
  if (brvarcomp < 1 || brvarcomp > numstore) brvarcomp = 0;
  const Arr<double>& viola = probdata().viola;
  if (brvar != 0 && (brvar > viola.ub() || !(viola(brvar) > 0) || ylo(brvar) >= yup(brvar)))
    brvar = 0;
  if (brvar != 0) {
    violkey = 0;
    for (int i = 1; i <= std::min(numbranch, viola.ub()); ++i) violkey += viola(i);
  } else {
    brpoint = defaultpoint;
  }
  if (violkey > 1e10) violkey = 1e10;
  if (doviola == 1 && heapholds(violaheap, violaindex, slot))
    heapupdatenode(violaheap, violaindex, slot, violkey);
}

void user6(const Arr<double>& lo, const Arr<double>& up, const Arr<double>& ylo,
           const Arr<double>& yup, Arr<double>& start, Arr<double>&, Arr<double>& varmult,
           Arr<double>& rowmult, double target, double, int, double*, int n, int, int,
           int nodelevel, int, int, int&, Arr<int>&, Arr<int>&, int, int,
           double zubreducenode) {
  nodelocalsearch(lo, up, ylo, yup, start, varmult, rowmult, target, zubreducenode, n,
                  nodelevel);
  for (int i = 1; i <= n; ++i) {
    if (!std::isnan(start(i))) continue;
    if (lo(i) <= 0 && 0 <= up(i))
      start(i) = 0;
    else
      start(i) = std::fabs(up(i)) >= std::fabs(lo(i)) ? lo(i) : up(i);
  }
}

double user7(const Arr<double>& x, int, int) { return nlpuser7(x); }

void installcandidatehooks() {
  // The candidate checks' defaults are user3 and user7.
  CandidateHooks h;
  h.evalintro = evalintrostub;
  setcandidatehooks(h);
}

}  // namespace tov
