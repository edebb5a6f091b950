// The "Cleaning up" step with the final polish of the best solution, and the
// release of every module's arrays (see polish.h).
#include "search/polish.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "convexity/convexity.h"
#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/numeric.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "filter/filterbind.h"
#include "local/baserel.h"
#include "local/ipoptbind.h"
#include "local/miprounding.h"
#include "local/nlphooks.h"
#include "local/nlpsolve.h"
#include "local/nodebound.h"
#include "local/nodelocal.h"
#include "local/preprocess.h"
#include "lpmip/lplayer.h"
#include "lpmip/mipsolve.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "reduction/nodereduce.h"
#include "reduction/nodetighten.h"
#include "reduction/probing.h"
#include "reduction/rootreduce.h"
#include "relax/convex/cvxsetup.h"
#include "relax/convex/cvxstats.h"
#include "relax/cuts/mipcuts.h"
#include "relax/cuts/mipcutstats.h"
#include "relax/bilinear/envsetup.h"
#include "relax/multilinear/multsetup.h"
#include "search/incumbent.h"
#include "search/iterlog.h"
#include "search/nodestore.h"
#include "search/searchstate.h"
#include "search/termination.h"

namespace tov {

namespace {

// A best value below the final lower bound by more than the tolerance makes
// the result numerically doubtful (status 5); an infinite best value only
// lowers the bound.
void finalcheck(PolishArgs& a) {
  SearchState& s = searchstate;
  const double tol = std::fabs(s.validlb) <= 1 ? 1e-5 : 1e-5 * std::fabs(s.validlb);
  const double zbest = *a.zbest;
  if (zbest < s.validlb - tol) {
    if (std::fabs(zbest) < opt.infinity)
      *a.tovstatus = 5;
    else
      s.validlb = zbest;
  }
}

// Offers the polished point x to the candidate check of the preprocessing.
void offer(PolishArgs& a, Arr<double>& x, int nv, Arr<double>& varmult, Arr<double>& rowmult) {
  SearchState& s = searchstate;
  int isfeas = 0;
  tovuser73up(*a.xlo, *a.xup, x, nv, dims.norig, isfeas, *a.xbest, *a.zlbest, *a.zbest, *a.zub,
              *a.marginals, *a.rowprices, dims.morig, varmult, rowmult, s.dualsvalid ? -1 : 0,
              *a.solutions, *a.poolpoints, *a.poolheap, *a.poolpos, a.opennodes, a.nodememmax,
              *a.nodeopt, a.iteration);
}

}  // namespace

void cleaningupstep(PolishArgs& a) {
  const std::string text = "\n Cleaning up\n";
  if (opt.prlevel > 0) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
  if (opt.summary > 0 && channels.sum) {
    std::fputs(text.c_str(), channels.sum);
    std::fflush(channels.sum);
  }
  finalpolish(a);
}

void finalpolish(PolishArgs& a) {
  SearchState& s = searchstate;
  ProblemData& pd = probdata();
  RunClock& c = runclock;

  if (!a.xlo || !a.xup || !a.xbest || !a.localstart || !a.marginals || !a.rowprices || !a.zub ||
      !a.zlbest || !a.zbest || !a.tovstatus || !a.solutions || !a.poolpoints || !a.poolheap ||
      !a.poolpos || !a.nodeopt)
    return;
  if (numcoefred > 0) {
    opt.crdo = 0;
    s.certified = false;
  }
  if (s.certified || s.isunbounded || *a.solutions == 0) return;

  nlpfinalsolve = -1;
  opt.miprel = 0;

  const int numint = dims.numint;
  // The NLP variables, as far as every array involved reaches.
  const int nv = std::max(0, std::min({dims.nlpn > 0 ? dims.nlpn : a.n, a.n, a.xbest->ub(),
                                       a.xlo->ub(), a.xup->ub(), a.localstart->ub()}));
  Arr<double>& lower = pd.locylo;
  Arr<double>& upper = pd.locyup;
  Arr<double>& x = *a.localstart;
  Arr<double>& bndmult = pd.nlpbndmult;
  Arr<double>& rowmult = pd.nlprowmult;
  if (ensurereal(lower, std::max(nv, 1)) != 0 || ensurereal(upper, std::max(nv, 1)) != 0 ||
      ensurereal(bndmult, std::max(nv, 1)) != 0 ||
      ensurereal(rowmult, std::max(dims.morig, 1)) != 0)
    return;
  const Arr<double>& xbest = *a.xbest;
  const Arr<double>& xlo = *a.xlo;
  const Arr<double>& xup = *a.xup;

  if (dims.mmono + dims.mbil + dims.mpow + dims.mlog > 0) {
    if (opt.numloc == 0 && opt.dolocal == 0) return;
    // Discrete variables fixed at the best point, the others near it.
    const double delta = double(0.1f);
    for (int i = 1; i <= std::min(numint, nv); ++i) lower(i) = upper(i) = x(i) = xbest(i);
    for (int i = numint + 1; i <= nv; ++i) {
      lower(i) = std::max(xbest(i) - delta, xlo(i));
      upper(i) = std::min(xbest(i) + delta, xup(i));
      x(i) = std::min(std::max(xbest(i), lower(i)), upper(i));
    }
    // The local solve keeps its own work vectors: the multipliers come back
    // into arrays of the polish.
    Arr<double> rc(std::max(nv, 1), 0.0), rowprices(std::max(dims.morig, 1), 0.0);
    double objective = 0, certval = 0;
    int inform = 0;
    NlpsArgs na;
    na.zub = *a.zbest;
    na.mode = -1;
    na.m = dims.mstack;
    na.n = nv;
    na.ne = dims.nestack;
    na.xlo = &lower;
    na.xup = &upper;
    na.x = &x;
    na.rc = &rc;
    na.obj = &objective;
    na.objcert = &certval;
    na.inform = &inform;
    na.nnobj = dims.nnobj;
    na.nncon = dims.nncon;
    na.nnjac = dims.nnjac;
    na.nejac = dims.neblock;
    na.rowmult = &rowprices;
    tovnlps(na);
    nlpfinalsolve = 0;
    for (int i = 1; i <= nv; ++i) bndmult(i) = rc(i);
    for (int r = 1; r <= dims.morig; ++r) rowmult(r) = rowprices(r);
    offer(a, x, nv, bndmult, rowmult);
    finalcheck(a);
    return;
  }

  // No nonlinear terms: the relaxation LP is the model. Discrete variables
  // fixed at the best point.
  for (int i = 1; i <= std::min(numint, nv); ++i) lower(i) = upper(i) = xbest(i);
  for (int i = numint + 1; i <= nv; ++i) {
    lower(i) = xlo(i);
    upper(i) = xup(i);
  }
  for (int i = 1; i <= nv; ++i) x(i) = lower(i);

  // A fresh relaxation LP; without time left none would be built.
  if (timeleft() <= 0) return;
  lpfree(0);
  if (relaxlpinit(a.n, pd.alin, pd.ialin, pd.jalin, dims.mlin, pd.lrlin, pd.urlin, xlo, xup))
    return;
  s.relaxlpopen = relaxlp().lpbuilt;
  if (!s.relaxlpopen) return;

  const int tdo = opt.tdo, mdo = opt.mdo, pmdo = opt.pmdo, baskp = opt.baskp,
            maxredpass = opt.maxredpass;
  opt.tdo = opt.mdo = opt.pmdo = opt.baskp = opt.maxredpass = 0;
  opt.mipcall = 0;  // the next solve's set-up restores the flag

  Arr<double> vertex(std::max(a.n, 1), 0.0);
  Arr<double> marg(std::max(a.n, 1), 0.0);
  Arr<double> varmult(std::max(dims.norig, 1), 0.0);
  Arr<double> lpmult(std::max(dims.morig, 1), 0.0);
  c.localsolvetime = cputic(c.localsolvetime);
  Nlpuser2Args u2;
  u2.zub = s.zub;
  u2.xlo = &lower;
  u2.xup = &upper;
  u2.ylevel = &x;
  u2.lsx = &vertex;
  u2.xbest = &xbest;
  u2.rootlo = &xlo;
  u2.rootup = &xup;
  u2.marg = &marg;
  u2.n = nv;
  u2.nodelevel = -1;
  u2.nodenum = -1;
  u2.parentid = -2;
  u2.zthr = u2.zubadj = opt.infinity;
  u2.rowmult = &lpmult;
  u2.nodebound = u2.nodeboundin = -opt.infinity;
  nlpuser2(u2);
  c.localsolvetime = cputoc(c.localsolvetime);

  opt.tdo = tdo;
  opt.mdo = mdo;
  opt.pmdo = pmdo;
  opt.baskp = baskp;
  opt.maxredpass = maxredpass;

  for (int i = 1; i <= nv; ++i) bndmult(i) = marg(i);
  const Arr<double>& rowdual = relaxlp().rowdual;
  // Row duals of the model rows. The linear matrix lists the model rows in
  // reverse order (model row j in LP row morig + 1 - j); the model-row map
  // says so where it exists.
  if (s.dualsvalid && dims.morig >= 1) {
    const int naroot = relaxlp().naroot;
    for (int j = 1; j <= dims.morig; ++j) {
      int r = dims.morig + 1 - j;
      if (j <= pd.linrow.ub() && pd.linrow(j) >= 1 && pd.linrow(j) <= naroot) r = pd.linrow(j);
      rowmult(j) = r <= rowdual.ub() ? rowdual(r) : 0.0;
    }
  }
  offer(a, x, nv, bndmult, rowmult);
  finalcheck(a);
}

void releaseall() {
  freeprobdata();
  lpdealloc();
  nodestorerelease();
  multrelfree();
  cvxfree();
  ldenvfree();
  miprelfree();
  ipoptrelease();
  filtersdrelease();
  iscvxcleanup();
  // Domain reduction: probing's first-call marks and deep period, the
  // pass-limit adaptation, the extreme-value count and the reduced-cost
  // records start the next solve as at load (the reduced row set went with
  // the MIP relaxation).
  tovpcrreset();
  tovprobingrelease();
  nodetightenreset();
  numextremevars = 0;
  reducedcostrecords = ReducedCostTable();
  // The run's counters, read by the summary and the polish (both done by
  // now): a second solve in the process starts from zero.
  mipcutcounts = MipCutCounts();
  cvxcutcount = CvxCutCount();
  numcoefred = 0;
  nlpfinalsolve = 0;  // the polish of a linear model leaves it set
  mipsolvestate = MipSolveState();
  // The node bounding's adaptive schedules (the convex nodes' local search
  // period among them) and the MIP rounding's state.
  nodeboundreset();
  // The relaxation LP's solve counts feed the node MIPs' work account; the
  // random start points of the local searches begin from their seed again.
  lpstats() = LpStats();
  relaxlprelease();
  preprocessrelease();
  nodelocalrelease();
  tangentroomreset();
  randureset(0);
  // The log's last reported value.
  iterlogreset();
  terminationreset();
}

}  // namespace tov
