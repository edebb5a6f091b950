// The model hooks of the search (see hooks.h).
#include "search/hooks.h"

#include <algorithm>
#include <cmath>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "frontend/evalservice.h"
#include "local/nlphooks.h"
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

// The node's relaxation on ylo/yup (user2 without the probe restriction).
void relaxnode(Arr<double>& ylo, Arr<double>& yup, Arr<double>& ylevel, Arr<double>& vertex,
               int& vertexfeas, double& zlb, double& zlb2, double& vertexval, Arr<double>& marg,
               int n, int numint, int norig, Arr<double>& varmult, Arr<double>& rowmult,
               int& status, double& lpbound, double& lastlp, bool altobj,
               const MovedBound& moved) {
  zlb = opt.infinity;
  vertexval = opt.infinity;
  zlb2 = -opt.infinity;
  vertexfeas = 0;
  searchstate.relaxduals = false;

  // A box whose original variables are all within boxtol is not relaxed:
  // its midpoint decides.
  int small = 0, invalid = 0;
  smallboxpoint(ylo, yup, ylevel, norig, n, small, invalid, branchnode().boxtolnode);
  if (small != 0) {
    if (invalid != 0) {
      status = kLpInfeasible;
    } else {
      user3(ylo, yup, ylevel, n, numint, vertexfeas);
      if (vertexfeas == 0) {
        status = kLpInfeasible;
      } else {
        // Under another objective the point's value bounds nothing.
        status = altobj ? kLpFailed : kLpOptimal;
        zlb = user7(ylevel, n, numint);
        vertexval = zlb;
      }
    }
    for (int i = 1; i <= n; ++i) marg(i) = 0;
    return;
  }

  nlpuser2(ylo, yup, ylevel, vertex, vertexfeas, zlb, zlb2, vertexval, marg, n, numint, norig,
           varmult, rowmult, status, lpbound, lastlp, moved);
  Arr<double> noduals;
  lpnanfix(n, ylevel, marg, zlb, ylo, yup, status, noduals, 0);
  if (std::isnan(zlb2)) status = kLpFailed;
  for (int i = 1; i <= n; ++i) {
    if (std::isnan(vertex(i))) {
      vertex(i) = ylo(i);
      status = kLpFailed;
    }
  }
  // The node relaxation here is the relaxation LP: its reduced costs bound
  // the node.
  searchstate.relaxduals = status == kLpOptimal;
}

}  // namespace

void user2(Arr<double>& ylo, Arr<double>& yup, Arr<double>& ylevel, Arr<double>& vertex,
           Arr<double>&, int& vertexfeas, double*, double& zlb, double& zlb2,
           const Arr<double>&, const Arr<double>&, double, double, double& vertexval, int,
           int&, Arr<double>& marg, int n, int numint, int norig, Arr<double>& varmult,
           Arr<double>& rowmult, int& status, int mode, int pvar, double pvalue,
           Arr<double>& probestate, int, int, int&, int, double& lpbound, double& lastlp, int,
           int, double, double, int&, Arr<int>&, Arr<int>&, int, int, int, int, int, double&,
           double&, int&, int) {
  // A probe restriction holds for this call only: a bound of pvar moved to
  // pvalue (mode -1 the upper, +1 the lower one), or the relaxation's
  // objective replaced by probestate (mode 2).
  ProblemData& pd = probdata();
  const bool fix = (mode == 1 || mode == -1) && pvar >= 1 && pvar <= n;
  const bool altobj = mode == 2 && probestate.ub() >= n && pd.objcoef.ub() >= n &&
                      probestate.lb() == pd.objcoef.lb() &&
                      probestate.extent() == pd.objcoef.extent();
  if (mode == 2 && !altobj) {
    status = kLpFailed;
    searchstate.relaxduals = false;
    return;
  }
  Arr<double>& b = mode == 1 ? ylo : yup;
  const double kept = fix ? b(pvar) : 0.0;
  MovedBound moved;
  if (fix) {
    b(pvar) = pvalue;
    moved.var = pvar;
    moved.side = mode;
    moved.nodebound = kept;
  }
  if (altobj) std::swap(pd.objcoef, probestate);
  relaxnode(ylo, yup, ylevel, vertex, vertexfeas, zlb, zlb2, vertexval, marg, n, numint, norig,
            varmult, rowmult, status, lpbound, lastlp, altobj, moved);
  if (altobj) std::swap(pd.objcoef, probestate);
  if (fix) b(pvar) = kept;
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
