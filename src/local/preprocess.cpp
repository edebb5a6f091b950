// Root NLP preprocessing (preprocess.h).
//
// Every stage ends in the cheap tests: the bound test (the lower bound is at
// least the least value of the objective over the root box), the gap test
// and the test of the wanted number of solutions. The problem counts as
// settled only with a proof: a solution whose value meets the lower bound,
// an infeasible root box or LP, or an unbounded direction from a feasible
// point.
#include "local/preprocess.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "convexity/convexity.h"
#include "foundation/adjust.h"
#include "relax/cuts/mipcuts.h"
#include "foundation/clocks.h"
#include "foundation/fmt.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "local/missbound.h"
#include "local/multistart.h"
#include "local/nlpsolve.h"
#include "local/nlphooks.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "reduction/boxtest.h"
#include "reduction/nodereduce.h"
#include "reduction/nodetighten.h"
#include "reduction/rootreduce.h"
#include "reduction/smallbox.h"
#include "search/hooks.h"
#include "search/incumbent.h"
#include "search/searchstate.h"
#include "search/unbounded.h"

namespace tov {

namespace {

// Work arrays of one preprocessing run, sized on entry.
struct PrepModule {
  Arr<double> point2;   // n: corners and the point nearest the origin
  Arr<double> varmult;  // n: multipliers of the last LP or local solve
  Arr<double> rowmult;  // morig
  Arr<double> negobj;   // n: objective of the upper-bounding LP
};
PrepModule prepmod;

enum class Step { Go, Solved, Stop };

void ensure(Arr<double>& a, int n) {
  if (a.extent() < std::max(n, 1)) a.assign(std::max(n, 1), 1, 0.0);
}

class Prep {
 public:
  explicit Prep(NlpPrepareArgs& args)
      : a(args), s(searchstate), pd(probdata()), n(dims.n), norig(args.norig),
        numint(dims.numint), mlin(dims.mlin), morig(dims.morig) {}

  void run();

 private:
  NlpPrepareArgs& a;
  SearchState& s;
  ProblemData& pd;
  const int n, norig, numint, mlin, morig;
  Arr<double>& prepoint() { return pd.prepoint; }
  bool startflag = false;  // the model's start point needed no clamping
  int changestatus = 0;    // last user1 or probing pass: 0 none, 1 tightened, 2 infeasible
  int searches = 0;        // local searches run
  double objceiling = 1e51;  // objective bound of the upper-bounding LP
  MultiStartRun ms;

  // ---- The cheap tests.
  // An objective that takes integer values only is at least the next
  // integer above a lower bound.
  void boundtest() {
    double& z = *a.zlbest;
    z = std::max(z, rowmin());
    if (s.integralobjective && std::fabs(z) < 1e9) z = std::max(z, std::ceil(z - 1e-8));
  }
  // The gap closes on a solution only: without one the upper bound is no
  // value of a point.
  bool gaptest() const {
    return *a.nodeopt > -3 && gapclosed(*a.zlbest, *a.zub, opt.cutoff, opt.epsa, opt.epsr);
  }
  bool solutionstest() const { return opt.firstfeas > 0 && *a.numsolfound == opt.firstfeas; }
  bool crossed() const { return tovinf(*a.ylow, *a.yup, n) != 0; }
  bool smallbox(bool setvalid);
  double rowmin() const;
  void candidate37(Arr<double>& x, int status, int& isfeas);
  void candidate73(Arr<double>& x, int& isfeas);
  void localsearch(int mode, int index);

  // ---- The stages, in their order.
  double nearest0(int i) const;
  void objectiverow();
  void startpoint();
  Step startcandidates();
  int tighten(double cut);
  Step rootlp();
  Step firstlocalsearch();
  Step convexitytest();
  Step boundinglp();
  Step upperboundinglp();
  Step retighten();
  Step multistartsearches();
  Step stages();
  void finalcheck();
};

// The least value of the objective row over the root box; -infinity when
// it needs an infinite bound.
double Prep::rowmin() const {
  const Arr<double>& lo = *a.ylow;
  const Arr<double>& up = *a.yup;
  double v = 0;
  for (int k = pd.ialin(mlin); k < pd.ialin(mlin + 1); ++k) {
    const int j = pd.jalin(k);
    const double c = pd.alin(k);
    if (c == 0) continue;
    const double b = c > 0 ? lo(j) : up(j);
    if (std::fabs(b) >= opt.infinity || std::isnan(b)) return -opt.infinity;
    v += c * b;
  }
  return std::max(v, -opt.infinity);
}

void Prep::candidate37(Arr<double>& x, int status, int& isfeas) {
  isfeas = 0;
  tovuser37up(*a.xlo, *a.xup, x, n, norig, isfeas, *a.xbest, *a.zlbest, *a.bestobj, *a.zub,
              *a.bestvarmult, *a.bestrowmult, morig, prepmod.varmult, prepmod.rowmult, 0,
              *a.numsolfound, *a.poolpoints, *a.poolheap, *a.poolpos, s.opennodes,
              s.nodememmax, *a.nodeopt, status);
}

void Prep::candidate73(Arr<double>& x, int& isfeas) {
  isfeas = 0;
  // An LP point must meet the rows well within their tolerance, as the node
  // loop asks of its relaxation points (temporary guard); the ray search of
  // an unbounded LP starts from its vertex all the same.
  if (!s.gotray && !relaxpointclose(x)) return;
  tovuser73up(*a.xlo, *a.xup, x, n, norig, isfeas, *a.xbest, *a.zlbest, *a.bestobj, *a.zub,
              *a.bestvarmult, *a.bestrowmult, morig, prepmod.varmult, prepmod.rowmult, 0,
              *a.numsolfound, *a.poolpoints, *a.poolheap, *a.poolpos, s.opennodes,
              s.nodememmax, *a.nodeopt, -1);
}

// A root box whose every range is within boxtol is decided by its midpoint.
// Settled when the midpoint (or an earlier solution, which lies in the same
// tiny box) is at hand; otherwise the search decides the box.
bool Prep::smallbox(bool setvalid) {
  int small = 0, bad = 0;
  smallboxpoint(*a.ylow, *a.yup, prepoint(), norig, n, small, bad, opt.boxtol);
  if (small == 0) return false;
  int isfeas = 0;
  if (bad == 0) candidate37(prepoint(), -1, isfeas);
  if (isfeas != 1 && *a.nodeopt <= -3) return false;
  *a.zlbest = std::max(*a.zlbest, *a.zub);
  if (setvalid) s.validlb = s.alowerbound = *a.zlbest;
  return true;
}

void Prep::localsearch(int mode, int index) {
  int isfeas = 0, status = 0;
  double value = 0;
  PreLocalArgs l;
  l.varmult = &prepmod.varmult;
  l.rowmult = &prepmod.rowmult;
  l.morig = morig;
  l.xbest = a.xbest;
  l.bestvarmult = a.bestvarmult;
  l.bestrowmult = a.bestrowmult;
  l.prepoint = &prepoint();
  l.bestobj = a.bestobj;
  l.zub = a.zub;
  l.isfeas = &isfeas;
  l.numsolfound = a.numsolfound;
  l.poolpoints = a.poolpoints;
  l.poolheap = a.poolheap;
  l.poolpos = a.poolpos;
  l.linrowup = &pd.urlin;
  l.mode = mode;
  l.ylow = a.ylow;
  l.yup = a.yup;
  l.xlo = a.xlo;
  l.xup = a.xup;
  l.mlin = mlin;
  l.n = n;
  l.norig = norig;
  l.index = index;
  l.value = &value;
  l.nodeopt = a.nodeopt;
  l.status = &status;
  tovnlpprelocal(l);
  ++searches;
  if (opt.locres == 1 && opt.numloc > 0 && index <= pd.locresults.ub())
    pd.locresults(index) = value;
}

// The point of the root box nearest the origin, in variable i.
double Prep::nearest0(int i) const {
  const Arr<double>& lo = *a.ylow;
  const Arr<double>& up = *a.yup;
  if (lo(i) <= 0 && 0 <= up(i)) return 0.0;
  return std::fabs(up(i)) < std::fabs(lo(i)) ? up(i) : lo(i);
}

// The objective row is free; an objective of integer variables with
// integral coefficients takes integer values only.
void Prep::objectiverow() {
  pd.urlin(mlin) = opt.infinity;
  pd.lrlin(mlin) = -opt.infinity;
  bool integral = true;
  for (int k = pd.ialin(mlin); k < pd.ialin(mlin + 1) && integral; ++k) {
    const double c = pd.alin(k);
    integral = pd.jalin(k) <= numint && std::fabs(c - std::round(c)) <= 1e-8;
  }
  if (integral) {
    s.integralobjective = true;
    opt.epsa = std::max(opt.epsa, 0.9999);
  }
}

// The start point: the model's values clamped into the root box, or the
// point of the box nearest the origin.
void Prep::startpoint() {
  const Arr<double>& lo = *a.ylow;
  const Arr<double>& up = *a.yup;
  Arr<double>& x = prepoint();
  Arr<double>& xb = *a.xbest;
  bool given = false;
  for (int i = 1; i <= norig; ++i) given = given || std::fabs(xb(i) - kNoStart) > 1e-4;
  if (given) {
    startflag = true;
    for (int i = 1; i <= norig; ++i) {
      if (std::fabs(xb(i) - kNoStart) <= 1e-4) xb(i) = 0;
      if (xb(i) < lo(i)) {
        xb(i) = lo(i);
        startflag = false;
      } else if (xb(i) > up(i)) {
        xb(i) = up(i);
        startflag = false;
      }
    }
  } else {
    for (int i = 1; i <= norig; ++i) xb(i) = nearest0(i);
  }
  for (int i = 1; i <= n; ++i) {
    x(i) = i <= norig ? xb(i) : 0.0;
    prepmod.varmult(i) = 0;
  }
}

// The start point, the corners of the root box and the point nearest the
// origin as candidates. A corner at an infinite bound is no point of the model.
Step Prep::startcandidates() {
  const Arr<double>& lo = *a.ylow;
  const Arr<double>& up = *a.yup;
  Arr<double>& w = prepmod.point2;
  int isfeas = 0;
  candidate37(prepoint(), startflag ? -2 : -1, isfeas);
  if (solutionstest()) return Step::Solved;
  boundtest();
  if (gaptest()) return Step::Solved;
  if (smallbox(true)) return Step::Solved;
  for (int corner = 0; corner < 3; ++corner) {
    if (corner == 2 && !startflag) break;
    bool finite = true;
    for (int i = 1; i <= n; ++i) {
      if (corner == 2)
        w(i) = i <= norig ? nearest0(i) : 0.0;
      else
        w(i) = corner == 0 ? lo(i) : up(i);
      if (i <= norig) finite = finite && std::fabs(w(i)) < opt.infinity;
    }
    if (finite) candidate37(w, -1, isfeas);
    boundtest();
    if (gaptest() || solutionstest()) return Step::Solved;
  }
  return Step::Go;
}

// Bound tightening of the root box under the objective cut; its result
// (2: infeasible) is also the last change status.
int Prep::tighten(double cut) {
  int result = 0, firstbad = 0;
  user1(*a.ylow, *a.yup, cut, nullptr, n, result, 0, 0, *a.xlo, *a.xup, firstbad);
  if (firstbad != 0 && *a.firstinf == 0) *a.firstinf = firstbad;
  changestatus = result;
  return result;
}

// The objective cut at the threshold, the relaxation LP and the first
// tightening of the root box.
Step Prep::rootlp() {
  Arr<double>& lo = *a.ylow;
  Arr<double>& up = *a.yup;
  const double zthr = fathomthreshold(*a.zub);
  pd.lrlin(mlin) = -opt.infinity;
  pd.urlin(mlin) = opt.obttdo != 0 ? zthr : opt.infinity;

  if (opt.xtrmdo == 1) numextremevars = xtrmreduce(*a.xlo, *a.xup);

  // Without the node tightening the auxiliaries still get the bounds that
  // their operands' box gives them: the relaxation of a term over an
  // unbounded auxiliary bounds nothing.
  if (opt.tdo != 1 && introbounds(lo, up) == 2) {
    *a.zlbest = *a.zub;
    return Step::Solved;
  }
  if (!s.relaxlpopen) {
    if (relaxlpinit(n, pd.alin, pd.ialin, pd.jalin, mlin, pd.lrlin, pd.urlin, lo, up)) {
      *a.status = kStatusNoMemory;
      return Step::Stop;
    }
    s.relaxlpopen = relaxlp().lpbuilt;
  }
  if (timeleft() <= 0 || !s.relaxlpopen) return Step::Stop;

  if (opt.tdo == 1) {
    if (tighten(zthr) == 2) {
      *a.zlbest = *a.zub;
      return Step::Solved;
    }
    boundtest();
    if (gaptest() || smallbox(true)) return Step::Solved;
  }
  if (crossed()) return Step::Solved;
  if (numredelems > 0) {
    int result = 0;
    tovpcr(lo, up, n, 0, result, *a.xlo, *a.xup, 0, 0, *a.zub);
    if (result == 1) changestatus = 1;
  }
  return Step::Go;
}

// The first local search, from the start point over the model's bounds.
Step Prep::firstlocalsearch() {
  if (opt.numloc != 0) {
    const Arr<double>& lo = *a.ylow;
    const Arr<double>& up = *a.yup;
    Arr<double>& x = prepoint();
    printall("Doing local search");
    const int nodeopt0 = *a.nodeopt;
    const double zub0 = *a.zub;
    for (int i = 1; i <= norig; ++i) x(i) = std::min(std::max(x(i), lo(i)), up(i));
    ms.t = cputic(0);
    runclock.printtimer = cputic(0);
    localsearch(1, 1);
    ms.t = cputoc(ms.t);
    boundtest();
    if (gaptest() || smallbox(true) || solutionstest()) return Step::Solved;
    if (crossed()) return Step::Solved;
    ms.i = 1;
    ms.improved = nodeopt0 <= -2 || zub0 > *a.zub;
    ms.noimp = *a.zub >= zub0 - kLocalGain ? 1 : 0;
  }
  return timeleft() <= 0 ? Step::Stop : Step::Go;
}

// The model's convexity: a certified local solution of a convex continuous
// model is its optimum, and a convex model needs no probing.
Step Prep::convexitytest() {
  if (opt.iscvxdo != 1) return Step::Go;
  problemisconvex = iscvx(*a.ylow, *a.yup, 0);
  if (problemisconvex > 0) {
    if (numint <= 0 && !s.certified && opt.numloc != 0 && *a.numsolfound > 0) {
      // The first search's point was not certified: it ran before the model
      // was known convex, and a solver may stop a little short of the
      // optimum. Once more from the best point, still over the model's
      // bounds: now the point's check takes the model as convex.
      for (int i = 1; i <= norig; ++i) prepoint()(i) = (*a.xbest)(i);
      setfilterpolish(true);
      localsearch(1, ++ms.i);
      setfilterpolish(false);
      boundtest();
      if (gaptest() || solutionstest()) return Step::Solved;
    }
    if (numint <= 0 && s.certified && *a.nodeopt > -3) {
      *a.zlbest = std::max(*a.zlbest, *a.zub);
      return Step::Solved;
    }
    opt.pdo = 0;
  }
  if (problemisconvex == 1 || problemisconvex == -1) opt.iscvxdo = 0;
  return Step::Go;
}

// The bounding LP. Its certified value bounds the objective from below.
Step Prep::boundinglp() {
  Arr<double>& lo = *a.ylow;
  Arr<double>& up = *a.yup;
  Arr<double>& x = prepoint();
  printall("Solving bounding LP");
  const Arr<double> none;
  int lpstatus = kLpFailed;
  double lpvalue = opt.infinity, lpbound = -opt.infinity;
  s.gotray = false;
  tovlp(lpstatus, n, pd.objcoef, lo, up, x, prepmod.varmult, lpvalue, lpbound, 0, 0, 0.0, none,
        fathomthreshold(*a.zub));
  if (lpstatus == kLpOptimal) *a.zlbest = std::max(*a.zlbest, lpbound);
  boundtest();
  s.validlb = s.alowerbound = *a.zlbest;
  // The LP layer keeps a ray only from an unbounded LP that proved it.
  const bool ray = s.gotray;
  int lpfeas = 0;
  candidate73(x, lpfeas);
  if (lpstatus == kLpInfeasible && *a.nodeopt == -3) {
    *a.zlbest = *a.zub;
    return Step::Solved;
  }

  if (tovnlpchkbnds(lo, up, n, norig, opt.summary, true) == 0) s.missboundcount = 0;

  // A feasible point (the start point included) and a descent ray of the
  // model prove it unbounded; only for a linear model is the LP's ray one.
  if (*a.nodeopt >= -2 && ray && (dims.modelislinear & 1) != 0) {
    tovwriteunbounded(*a.status, 0);
    return Step::Solved;
  }
  s.gotray = false;
  if (gaptest() || solutionstest()) return Step::Solved;
  if (timeleft() <= 0) return Step::Stop;
  for (int i = 1; i <= norig; ++i) pd.xboundinglp(i) = x(i);
  ms.blpused = false;
  if (lpfeas == 1 && opt.obttdo == 1) pd.urlin(mlin) = fathomthreshold(*a.zub);
  return Step::Go;
}

// The upper-bounding LP, while no solution is known: the largest value of
// the objective over the relaxation caps it for the bound tightening. It
// is no value of a point, so it never becomes an upper bound of the search.
Step Prep::upperboundinglp() {
  if (*a.numsolfound > 0) return Step::Go;
  Arr<double>& x = prepoint();
  Arr<double>& c = prepmod.negobj;
  for (int i = 1; i <= n; ++i) c(i) = -pd.objcoef(i);
  if (opt.lpalg == 0) opt.lpalg = 1;
  const Arr<double> none;
  int st = kLpFailed;
  double v = opt.infinity, vb = -opt.infinity;
  tovlp(st, n, c, *a.ylow, *a.yup, x, prepmod.varmult, v, vb, 0, 0, 0.0, none, opt.infinity);
  s.gotray = false;
  int feas = 0;
  candidate73(x, feas);
  if (solutionstest()) return Step::Solved;
  if (st == kLpOptimal && vb > -opt.infinity) {
    const double top = -vb;
    objceiling = top + 1e-5 + std::max(opt.epsa, opt.epsr * std::fabs(top + s.objadd));
  }
  if (gaptest()) return Step::Solved;
  if (timeleft() <= 0) return Step::Stop;
  return Step::Go;
}

// Tightening again when the last pass changed the box, now under the
// objective ceiling as well.
Step Prep::retighten() {
  if (opt.tdo != 1 || changestatus != 1) return Step::Go;
  if (tighten(std::min(fathomthreshold(*a.zub), objceiling)) == 2) {
    *a.zlbest = *a.zub;
    return Step::Solved;
  }
  if (crossed()) return Step::Solved;
  boundtest();
  if (gaptest() || smallbox(false)) return Step::Solved;
  return Step::Go;
}

// The multistart local searches.
Step Prep::multistartsearches() {
  if (opt.numloc == 0 || opt.numloc == 1) return Step::Go;
  Arr<double>& x = prepoint();
  MultiStartEnv env;
  env.search = [&](int mode, int index) { localsearch(mode, index); };
  env.startfromxbest = [&]() {
    for (int i = 1; i <= norig; ++i) x(i) = (*a.xbest)(i);
  };
  env.startfromblp = [&]() {
    for (int i = 1; i <= norig; ++i) x(i) = pd.xboundinglp(i);
  };
  env.settled = [&]() {
    boundtest();
    if (gaptest() || solutionstest()) return true;
    if (problemisconvex > 0 && numint <= 0 && s.certified && *a.nodeopt > -3) {
      *a.zlbest = std::max(*a.zlbest, *a.zub);
      return true;
    }
    return smallbox(true);
  };
  env.timeleft = []() { return timeleft(); };
  env.zub = [&]() { return *a.zub; };
  env.estimate = printestimate;
  const MultiStartEnd end = multistart(ms, env, opt.numloc, numlocstall);
  if (end == MultiStartEnd::Solved) return Step::Solved;
  if (end == MultiStartEnd::OutOfTime) return Step::Stop;
  return Step::Go;
}

Step Prep::stages() {
  if (opt.domtdo == 1) {
    int changed = 0;
    tovdomain(*a.ylow, *a.yup, n, changed);
    if (crossed()) return Step::Solved;
  }
  objectiverow();
  startpoint();
  Step r = startcandidates();
  if (r == Step::Go) r = rootlp();
  if (r == Step::Go) r = firstlocalsearch();
  if (r == Step::Go) r = convexitytest();
  if (r == Step::Go) r = boundinglp();
  if (r == Step::Go) r = upperboundinglp();
  if (r == Step::Go) r = retighten();
  if (r != Step::Go) return r;
  lpchgobj(0, n, pd.objcoef);
  r = multistartsearches();
  if (r != Step::Go) return r;
  // The summary covers the searches that ran.
  if (opt.locres == 1 && opt.numloc > 0) {
    tovwritelocalsum(opt.results, opt.summary, pd.locresults, std::min(searches, opt.numloc),
                     pd.locresidx, pd.locresobj, pd.locresstat);
  }
  return Step::Go;
}

// A crossed root box: the problem has no point below the threshold.
void Prep::finalcheck() {
  const int k = tovinf(*a.ylow, *a.yup, n);
  if (k == 0) return;
  if (*a.firstinf == 0) *a.firstinf = k;
  *a.zlbest = *a.zub;
  *a.flag = 1;
}

void Prep::run() {
  const int savedlpalg = opt.lpalg;
  if (opt.numbranch == -1 || opt.numbranch > n) opt.numbranch = n;
  ensure(prepmod.point2, n);
  ensure(prepmod.varmult, n);
  ensure(prepmod.rowmult, morig);
  ensure(prepmod.negobj, n);
  ensure(pd.prepoint, n);
  ensure(pd.xboundinglp, norig);
  if (opt.locres == 1 && opt.numloc > 0) {
    ensurereal(pd.locresults, opt.numloc);
    ensurereal(pd.locresobj, opt.numloc);
    ensureint(pd.locresidx, opt.numloc);
    ensureint(pd.locresstat, opt.numloc);
  }
  const Step end = stages();
  if (*a.status == kStatusNoMemory) return;
  if (end == Step::Solved) *a.flag = 1;
  if (end != Step::Stop) finalcheck();
  if (opt.numloc == -1) printall("Number of local searches completed " + fmtint(searches));
  opt.lpalg = savedlpalg;
}

}  // namespace

void preprocessrelease() { prepmod = PrepModule(); }

void nlpprepare(NlpPrepareArgs& a) {
  *a.flag = 0;
  Prep(a).run();
  if (*a.flag != 0) searchstate.missboundcount = 0;
}

}  // namespace tov
