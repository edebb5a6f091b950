// Node loop of the search.
//
// TEMPORARY root-only stand-in until the node loop exists: it bounds the root
// box once with the relaxation LP. A relaxation point that satisfies every
// row and integrality becomes the incumbent; the search is finished when the
// gap closes or the relaxation is infeasible, and otherwise ends unfinished.
#include "search/tovmain.h"

#include <algorithm>
#include <cmath>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "reduction/boxtest.h"
#include "search/incumbent.h"
#include "search/iterlog.h"
#include "search/searchstate.h"

namespace tov {

namespace {

// Multipliers of the relaxation point per original row: the duals of the
// linear rows that carry the model rows.
void rootrowduals(Arr<double>& rowmult) {
  const ProblemData& pd = probdata();
  const RelaxLpModule& R = relaxlp();
  for (int k = 1; k <= rowmult.ub(); ++k) {
    const int r = k <= pd.linrow.ub() ? pd.linrow(k) : 0;
    rowmult(k) = r >= 1 && r <= R.naroot && r <= R.rowdual.ub() ? R.rowdual(r) : 0.0;
  }
}

}  // namespace

void tovmain(Arr<double>& xlo, Arr<double>& xup, int& n, int& morig, int&, int&, int&, int&,
             int&, int&, int&, double& zbest, Arr<double>& xbest, Arr<double>& marginals,
             Arr<double>& rowprices, int& tovstatus, int&, Arr<int>&, Arr<int>&,
             Arr2<double>& poolpoints, Arr<double>& poolheap, Arr<int>& poolpos, Arr<int>&,
             Arr<int>&, Arr<int>&) {
  SearchState& s = searchstate;
  ProblemData& pd = probdata();
  RunClock& c = runclock;

  // Initialization: the root is the only node, slot 1 of block 1.
  if (!s.iismode) tovwriteheader2(opt.prlevel, opt.results, opt.summary);
  s.zubreduce = fathomthreshold(s.zub);
  s.iteration = std::max(s.iteration, 0);
  s.nodememmax = std::max(s.nodememmax, 1);
  s.opennodes = 1;
  double zlbnode = s.zlbest;
  double zlfathom = opt.infinity;
  int loglinedone = 0;

  // The root node over the root-reduced box.
  s.iteration += 1;
  for (int i = 1; i <= n; ++i) {
    pd.ylo(i) = pd.xlored(i);
    pd.yup(i) = pd.xupred(i);
  }
  int alive = tovinf(pd.ylo, pd.yup, n) == 0 ? -1 : 0;

  if (alive != 0) {
    if (timeleft() <= 0) {
      tovstatus = 4;
      return;
    }
    if (!s.relaxlpopen) {
      if (relaxlpinit(n, pd.alin, pd.ialin, pd.jalin, dims.mlin, pd.lrlin, pd.urlin, pd.ylo,
                      pd.yup)) {
        tovstatus = 7;
        return;
      }
      s.relaxlpopen = relaxlp().lpbuilt;
      if (!s.relaxlpopen) {
        if (timeleft() <= 0) tovstatus = 4;
        return;
      }
    }

    // Lower bounding: one relaxation LP over the root box.
    c.steptime[4] = cputic(c.steptime[4]);
    c.relaxedtime = cputic(c.relaxedtime);
    for (int i = 1; i <= n; ++i)
      pd.ylevel(i) = std::min(std::max(pd.ylevel(i), pd.ylo(i)), pd.yup(i));
    int status = kLpFailed;
    double obj = opt.infinity, dualobj = -opt.infinity;
    tovlp(status, n, pd.objcoef, pd.ylo, pd.yup, pd.ylevel, pd.marg, obj, dualobj, 0, 0, 0.0,
          pd.objcoef, opt.infinity);
    c.relaxedtime = cputoc(c.relaxedtime);
    c.steptime[4] = cputoc(c.steptime[4]);
    if (std::fabs(-9999.0 - opt.maxtime) <= 1) return;  // the LP layer gave up: status 9
    if (timeleft() <= 0) {
      tovstatus = 4;
      return;
    }

    if (status == kLpInfeasible) {
      alive = 0;
    } else if (status == kLpOptimal) {
      // The relaxation point is offered as a solution. Without nonlinear
      // terms the relaxation is the model, so verified LP duals are the
      // point's multipliers.
      const int certflag = s.dualsvalid && (dims.modelislinear & 1) != 0 ? -1 : 0;
      Arr<double> rowmult(std::max(morig, 1), 0.0);
      if (certflag != 0) rootrowduals(rowmult);
      double zubnode = s.zub, zubreducenode = s.zubreduce;
      int bfs = 0, foundsol = 0, newsol = 0, freeslot = 0, freeblk = 0;
      tovuser73update(xlo, xup, pd.ylevel, n, dims.norig, marginals, rowprices, morig, pd.marg,
                      rowmult, certflag, bfs, xbest, s.zlbest, s.zub, s.zubreduce, zbest,
                      zubnode, zubreducenode, s.opennodes, s.nodememmax, s.iteration, 0x1p-55,
                      zlfathom, alive, foundsol, newsol, freeslot, freeblk, 1, 1, s.numblk,
                      loglinedone, s.nodeopt, s.solutions, poolpoints, poolheap, poolpos, 1);
      if (opt.prfreq > 0 && (loglinedone & 1) == 0 && !s.iismode) {
        tovwrite(n, s.nodememmax, s.zlbest, s.zub, s.zubreduce, s.nodeopt, s.iteration,
                 s.opennodes, 1);
        loglinedone = -1;
      }
      zlbnode = std::max(zlbnode, dualobj);
      s.zlbest = zlbnode;
      if (gapclosed(zlbnode, s.zub, opt.cutoff, opt.epsa, opt.epsr)) {
        zlfathom = std::min(zlfathom, zlbnode);
        alive = 0;
      }
    }
    // A failed or unbounded relaxation leaves the root open: the search is
    // not finished.
  }

  if (alive != 0) return;
  // No open node is left: the search is finished.
  s.opennodes = 0;
  s.zlbest = std::min({s.zub, zbest, zlfathom});
  s.validlb = std::max(s.validlb, std::min(s.zlbest, fathomthreshold(s.zub)));
  tovstatus = 1;
}

}  // namespace tov
