// Lower bounding of a node (see nodebound.h).
#include "local/nodebound.h"

#include <algorithm>
#include <cmath>

#include "convexity/convexity.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "local/baserel.h"
#include "local/localsearch.h"
#include "local/miprounding.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "reduction/boxtest.h"
#include "reduction/nodereduce.h"
#include "reduction/smallbox.h"
#include "relax/convex/cvxcuts.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/quadcuts.h"
#include "search/branching.h"
#include "search/hooks.h"
#include "search/searchstate.h"

namespace tov {

namespace {

NodeBoundState nb;

// The relaxation LP and its manager at a round start.
struct LpMark {
  int lprows = 0, numgcuts = 0, gcutnz = 0, numlcuts = 0, lcutnz = 0;
};

LpMark lpmark() {
  const RelaxLpModule& R = relaxlp();
  return {R.lprows, R.numgcuts, R.gcutnz, R.numlcuts, R.lcutnz};
}

// Removes the rows appended since m and sets the counters back.
void lpbackto(const LpMark& m) {
  RelaxLpModule& R = relaxlp();
  if (R.lprows > m.lprows) lpdelrows(0, m.lprows + 1, R.lprows);
  R.lprows = m.lprows;
  R.numgcuts = m.numgcuts;
  R.gcutnz = m.gcutnz;
  R.numlcuts = m.numlcuts;
  R.lcutnz = m.lcutnz;
}

// Rows made for another box leave the LP: only the linear rows and the
// global cuts stay.
void droplocalrows() {
  if (relaxlp().lprows > relaxlp().baserows) relaxlpsetrows();
  nb.rowboxrows = nb.rowboxlcuts = -1;
}

// Rows valid on a box are valid on every box inside it. When keep is set the
// LP keeps the local rows of the last node pass while the stamp still
// describes them and lo/up lie inside the stamped box; otherwise they
// leave. True when local rows are kept.
bool keeprowsfor(const Arr<double>& lo, const Arr<double>& up, int n, bool keep) {
  const RelaxLpModule& R = relaxlp();
  bool inside = keep && R.lprows > R.baserows && nb.rowboxrows == R.lprows &&
                nb.rowboxlcuts == R.numlcuts && nb.rowlo.ub() >= n && nb.rowup.ub() >= n;
  for (int i = 1; inside && i <= n; ++i) inside = lo(i) >= nb.rowlo(i) && up(i) <= nb.rowup(i);
  if (!inside) droplocalrows();
  return inside;
}

void stampbox(const Arr<double>& lo, const Arr<double>& up, int n) {
  if (ensurereal(nb.rowlo, n) != 0 || ensurereal(nb.rowup, n) != 0) {
    nb.rowboxrows = nb.rowboxlcuts = -1;
    return;
  }
  for (int i = 1; i <= n; ++i) {
    nb.rowlo(i) = lo(i);
    nb.rowup(i) = up(i);
  }
  nb.rowboxrows = relaxlp().lprows;
  nb.rowboxlcuts = relaxlp().numlcuts;
}

// The bound did not move: equal values (also equal infinities), or finite
// values within min(1e-6, epsa).
bool samebound(double a, double b) {
  if (a == b) return true;
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  return std::fabs(a - b) <= std::min(1e-6, opt.epsa);
}

// Interval lower bound of the objective over the box.
double objectivemin(const Arr<double>& lo, const Arr<double>& up, int n) {
  const Arr<double>& c = probdata().objcoef;
  double s = 0;
  for (int j = 1; j <= std::min(n, c.ub()); ++j) {
    if (c(j) == 0) continue;
    const double b = c(j) > 0 ? lo(j) : up(j);
    if (!(std::fabs(b) <= 1e20)) return -opt.infinity;
    s += c(j) * b;
  }
  return s;
}

bool sized(Arr<double>& a, int n) { return a.ub() >= n || ensurereal(a, n) == 0; }

// Relative gap between the anchor round's LP value and the node's
// continuous optimum below which no cut round follows it.
constexpr double kAnchorGap = 1e-2;

}  // namespace

void nodelocalsearch(const Nlpuser2Args& a, Arr<double>& lo, Arr<double>& up, Arr<double>& x,
                     Arr<double>& marg, int& inform, double& obj, double& objcert) {
  LocalSearchArgs ls;
  ls.ylo = &lo;
  ls.yup = &up;
  ls.xlo = &lo;
  ls.xup = &up;
  ls.locylevel = &x;
  ls.marg = &marg;
  ls.rowmult = a.rowmult;
  ls.zub = a.zub;
  ls.n = a.n;
  ls.unused10 = std::min(dims.norig, a.n);
  ls.mode = 0;
  ls.inform = &inform;
  ls.obj = &obj;
  ls.objcert = &objcert;
  ls.pvarmode = a.pvarmode;
  ls.pvar = a.pvar;
  ls.pvarval = a.pvarval;
  ls.objcut = a.zthr;
  ls.nodelevel = a.nodelevel;
  nlplocal(ls);
}

namespace {

// The local search of a node found convex, when it is due (every
// cvxlsfreq-th optimal non-probe call): from the point in ylevel (clipped
// into the box), with the multipliers in marg, over the node's box; x and m
// receive its point (introduced variables recomputed) and multipliers,
// inform, obj and objcert its outcome. False when not due; always: due at
// every non-probe call, also before the node's first LP (ylevel then holds
// the point the node came with).
bool convexnodesolve(Nlpuser2Args& a, Arr<double>& x, Arr<double>& m, int& inform, double& obj,
                     double& objcert, bool always = false) {
  const int n = a.n;
  if (a.pvarmode == 0 && a.status == kLpOptimal) nb.cvxlscount += 1;
  if ((!always && (nb.cvxlscount % nb.cvxlsfreq != 0 || a.status != kLpOptimal)) ||
      a.pvarmode != 0)
    return false;
  nb.cvxlscount = 0;
  if (!sized(x, n) || !sized(m, n)) return false;
  for (int i = 1; i <= n; ++i) {
    x(i) = std::min(std::max((*a.ylevel)(i), (*a.xlo)(i)), (*a.xup)(i));
    m(i) = (*a.marg)(i);
  }
  inform = 19;
  obj = opt.infinity;
  objcert = -opt.infinity;
  nodelocalsearch(a, *a.xlo, *a.xup, x, m, inform, obj, objcert);
  evalintro(x);
  return true;
}

// The outcome of the convex node's local search (point x, multipliers m):
// the point goes out as lsx; a certified local value becomes the node's
// bound; the search's frequency follows its successes.
void convexnodetake(Nlpuser2Args& a, const Arr<double>& x, const Arr<double>& m, int inform,
                    double objcert) {
  const int n = a.n, norig = std::min(dims.norig, n);
  a.lsflag = 1;
  for (int i = 1; i <= norig; ++i) (*a.lsx)(i) = x(i);
  if (a.lsmarg != nullptr)
    for (int i = 1; i <= std::min(norig, a.lsmarg->ub()); ++i) (*a.lsmarg)(i) = m(i);
  const double lb = a.lpbound;
  const bool success =
      inform == 0 && std::isfinite(objcert) &&
      objcert >= lb + 1e-6 * std::max(1.0, std::fabs(lb));
  // Only for a continuous model does the certified value of the node's
  // local solution bound the node: with discrete variables it is no bound of
  // the node's relaxation.
  if (inform == 0 && objcert > lb && !std::isnan(objcert) && dims.numint == 0) {
    for (int i = 1; i <= n; ++i) (*a.ylevel)(i) = x(i);
    for (int i = 1; i <= norig; ++i) (*a.marg)(i) = m(i);
    for (int i = norig + 1; i <= n; ++i) (*a.marg)(i) = 0;
    a.lpbound = a.lpcertbound = a.margvalue = objcert;
    nb.cvxlsbound = true;
  }
  if (success) {
    nb.cvxlssucc += 1;
    nb.cvxlsfail = 0;
    if (nb.cvxlssucc % 5 == 0) nb.cvxlsfreq = std::max(1, nb.cvxlsfreq / 2);
  } else {
    nb.cvxlsfail += 1;
    nb.cvxlssucc = 0;
    if (nb.cvxlsfail % 5 == 0) nb.cvxlsfreq = std::min(100, 2 * nb.cvxlsfreq);
  }
}

// A node found convex runs a local search (iscvxdo and dolocal on).
bool convexnode() { return opt.iscvxdo == 1 && thisnodeisconvex >= 2 && opt.dolocal != 0; }

// A convex node of a model with discrete variables and quadratic forms runs
// its local search before the cut rounds: the search solves the node's
// continuous relaxation, and the forms' tangent rows at its point bound each
// convex form at the node's continuous optimum in the first round, where
// rows at the LP points alone approach it over many rounds. The outcome is
// taken after the rounds as that of the search it replaces.
bool convexsolvefirst(const Nlpuser2Args& a) {
  const CvxRelModule& M = cvxmodule();
  return convexnode() && dims.numint > 0 && M.nquad > 0 && M.cvxmultiqcut == 1 &&
         opt.cvxrel >= 1 && a.pvarmode == 0;
}

// The MIP's answer when it does not end the call: a floor under the
// rounds' bound.
double mipfloor = -1e300;

}  // namespace

NodeBoundState& nodeboundstate() { return nb; }

void nodeboundreset() {
  nb = NodeBoundState();
  miproundingstate() = MipRoundingState();
}

double rowmin(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int k,
              const Arr<double>& lo, const Arr<double>& up) {
  double s = 0;
  for (int q = start(k); q < start(k + 1); ++q) {
    const double v = val(q);
    if (v == 0) continue;
    const double b = v > 0 ? lo(col(q)) : up(col(q));
    if (!(std::fabs(b) <= 1e20)) return -opt.infinity;
    s += v * b;
  }
  return s;
}

void intervalpoint(Arr<double>& y, const Arr<double>& lo, const Arr<double>& up, int n) {
  for (int j = 1; j <= n; ++j) {
    if (y(j) >= lo(j) && y(j) <= up(j)) continue;
    if (lo(j) <= 0 && 0 <= up(j))
      y(j) = 0;
    else
      y(j) = std::fabs(lo(j)) <= std::fabs(up(j)) ? lo(j) : up(j);
  }
}

void branchweights(int n) {
  ProblemData& pd = probdata();
  if (!sized(pd.branchweight, n)) return;
  const RelaxLpModule& R = relaxlp();
  const bool duals = searchstate.dualsvalid;
  for (int j = 1; j <= n; ++j) pd.branchweight(j) = 1.0;
  auto addrow = [&](int lprow, const Arr<int>& start, const Arr<int>& col,
                    const Arr<double>& val, int k) {
    double y = 1.0;
    if (duals) y = lprow >= 1 && lprow <= R.rowdual.ub() ? std::fabs(R.rowdual(lprow)) : 0.0;
    if (y == 0 || std::isnan(y)) return;
    for (int q = start(k); q < start(k + 1); ++q) {
      const int j = col(q);
      if (j >= 1 && j <= n) pd.branchweight(j) += std::fabs(val(q)) * y;
    }
  };
  for (int i = 1; i <= R.naroot && i <= R.lprows; ++i)
    addrow(i, R.aroot.start, R.aroot.col, R.aroot.val, i);
  for (int i = 1; i <= R.numgcuts; ++i) addrow(R.gcuts.row(i), R.gcuts.start, R.gcuts.col, R.gcuts.val, i);
  for (int i = 1; i <= R.numlcuts; ++i) addrow(R.lcuts.row(i), R.lcuts.start, R.lcuts.col, R.lcuts.val, i);
  for (int j = 1; j <= n; ++j)
    if (!std::isfinite(pd.branchweight(j))) pd.branchweight(j) = 1.0;
}

void lprowmultipliers(Arr<double>& rowmult) {
  const ProblemData& pd = probdata();
  const RelaxLpModule& R = relaxlp();
  for (int k = 1; k <= std::min(dims.morig, rowmult.ub()); ++k) {
    const int r = k <= pd.linrow.ub() ? pd.linrow(k) : 0;
    rowmult(k) = r >= 1 && r <= R.naroot && r <= R.rowdual.ub() ? R.rowdual(r) : 0.0;
  }
}

namespace {

// Convexity of the node while the model's own test found none. The root
// node's box holds every point the search keeps, so its verdict is the model's.
void nodeconvexity(const Nlpuser2Args& a, const Arr<double>& xlo, const Arr<double>& xup) {
  if (opt.iscvxdo != 1 || problemisconvex != 0) return;
  const bool rootbox = a.nodelevel <= 0 && a.pvarmode == 0;
  thisnodeisconvex = iscvx(xlo, xup, rootbox ? 0 : 1);
  if (rootbox) {
    problemisconvex = thisnodeisconvex;
    if (thisnodeisconvex > 0) opt.pdo = 0;
  }
}

// The MIP-based rounding. True when its answer ends the call: an infeasible
// MIP, or one whose bound met its incumbent or the cut. A MIP stopped by a
// limit leaves its bound as a floor and the rounds run.
bool mipdecides(Nlpuser2Args& a, double zcut) {
  double incumbent = opt.infinity;
  const double inherited = a.nodeboundin;
  tovnlpuser2mip(a, zcut, incumbent);
  if (a.status == kLpInfeasible) return true;
  if (a.status == kLpOptimal) {
    const double b = std::max(a.lpbound, inherited);
    const double tol = std::max(opt.epsa, opt.epsr * std::fabs(incumbent));
    const bool closed = (incumbent < opt.infinity && b >= incumbent - tol) ||
                        (zcut < opt.infinity && b >= zcut);
    if (closed && std::isfinite(b) && b > -opt.infinity) {
      a.lpbound = a.lpcertbound = b;
      return true;
    }
    if (std::isfinite(a.lpbound) && a.lpbound > -opt.infinity) mipfloor = a.lpbound;
  }
  a.status = kLpFailed;
  a.lpbound = opt.infinity;
  return false;
}

// The objective cut of an objective probe: objcoef.x <= zcut.
void objectivecutrow(RoundRowSet& fresh, int n, double zcut) {
  if (!(zcut < opt.infinity / 10)) return;
  const ProblemData& pd = probdata();
  const int last = std::min(n, pd.objcoef.ub());
  int cnt = 0;
  for (int j = 1; j <= last; ++j) cnt += pd.objcoef(j) != 0;
  if (cnt == 0 || !roundsetroom(fresh, 1, cnt)) return;
  const int r = fresh.rows + 1;
  fresh.start(r) = fresh.nonzeros + 1;
  for (int j = 1; j <= last; ++j) {
    if (pd.objcoef(j) == 0) continue;
    ++fresh.nonzeros;
    fresh.col(fresh.nonzeros) = j;
    fresh.val(fresh.nonzeros) = pd.objcoef(j);
  }
  fresh.lower(r) = -opt.infinity;
  fresh.upper(r) = zcut;
  fresh.global(r) = 0;
  fresh.rows = r;
  fresh.start(r + 1) = fresh.nonzeros + 1;
}

// Solves the node's LP over the current rows.
void nodelp(Nlpuser2Args& a, double lpcut) {
  const ProblemData& pd = probdata();
  const Arr<double>& obj2 = a.obj2 != nullptr ? *a.obj2 : pd.objcoef;
  tovlp(a.status, a.n, pd.objcoef, *a.xlo, *a.xup, *a.ylevel, *a.marg, a.lpbound, a.lpcertbound,
        a.pvarmode, a.pvar, a.pvarval, obj2, lpcut);
}

// What a round starts from; a failed round goes back to it. The point,
// multipliers and box are kept in the problem data's round arrays.
struct RoundStart {
  double bound = 0, cert = 0;
  int status = 0;
  bool duals = false;
  LpMark mark;
  int ndual = 0;
};

RoundStart roundsave(const Nlpuser2Args& a) {
  ProblemData& pd = probdata();
  RelaxLpModule& R = relaxlp();
  for (int i = 1; i <= a.n; ++i) {
    pd.roundsavex(i) = (*a.ylevel)(i);
    pd.roundsavemarg(i) = (*a.marg)(i);
    pd.roundsavelo(i) = (*a.xlo)(i);
    pd.roundsaveup(i) = (*a.xup)(i);
  }
  RoundStart st;
  st.bound = a.lpbound;
  st.cert = a.lpcertbound;
  st.status = a.status;
  st.duals = searchstate.dualsvalid;
  st.mark = lpmark();
  st.ndual = std::min(R.lprows, std::min(R.rowdual.ub(), R.rowdualsave.ub()));
  for (int i = 1; i <= st.ndual; ++i) R.rowdualsave(i) = R.rowdual(i);
  return st;
}

void roundrestore(Nlpuser2Args& a, const RoundStart& st) {
  const ProblemData& pd = probdata();
  RelaxLpModule& R = relaxlp();
  for (int i = 1; i <= a.n; ++i) {
    (*a.ylevel)(i) = pd.roundsavex(i);
    (*a.marg)(i) = pd.roundsavemarg(i);
    (*a.xlo)(i) = pd.roundsavelo(i);
    (*a.xup)(i) = pd.roundsaveup(i);
  }
  a.lpbound = st.bound;
  a.lpcertbound = st.cert;
  a.status = st.status;
  searchstate.dualsvalid = st.duals;
  lpbackto(st.mark);
  for (int i = 1; i <= st.ndual; ++i) R.rowdual(i) = R.rowdualsave(i);
}

// Range reduction from the reduced costs and bound tightening at the round's
// point. False when the box crossed (the node is infeasible). When the
// reductions cut the point off, pointcut is set and the point is moved into
// the tightened box, which is kept: it holds every feasible point of the node.
bool roundreduce(Nlpuser2Args& a, const RoundStart& st, double zcut, bool newrows,
                 bool& pointcut) {
  const int n = a.n;
  Arr<double>& xlo = *a.xlo;
  Arr<double>& xup = *a.xup;
  Arr<double>& ylevel = *a.ylevel;
  int moved = 0;
  if (opt.mdo == 1 && a.pvarmode == 0 && (a.redforce == 1 || zcut < opt.infinity) && st.duals &&
      st.status == kLpOptimal) {
    tovreduce(xlo, ylevel, xup, *a.marg, 1e-6, 1e-6, std::min(a.lpbound, a.lpcertbound), zcut,
              moved, n);
    if (moved > 0) a.reduced = true;
  }
  int result = 0;
  // A probe leaves the prober's box alone.
  if (opt.tdo == 1 && opt.maxredpass > 0 && a.pvarmode == 0 && (moved > 0 || newrows)) {
    int firstbad = 0;
    user1(xlo, xup, zcut, nullptr, n, result, 0, a.nodelevel, *a.rootlo, *a.rootup, firstbad);
    if (result > 0) a.reduced = true;
  }
  pointcut = false;
  if (tovinf(xlo, xup, n) != 0 || result == 2) {
    a.status = kLpInfeasible;
    return false;
  }
  for (int i = 1; i <= n; ++i) {
    if (ylevel(i) < xlo(i) - 1e-9 || ylevel(i) > xup(i) + 1e-9) pointcut = true;
    ylevel(i) = std::min(std::max(ylevel(i), xlo(i)), xup(i));
  }
  return true;
}

// The cut families of round r at the LP point into fresh, then the kept base
// rows the point violates. The rows of every family but the MIP one are
// local to the node.
void roundfamilycuts(RoundRowSet& fresh, const RoundRowSet& kept, Nlpuser2Args& a, int r) {
  ProblemData& pd = probdata();
  const RoundFamilies& fam = roundfamilies();
  Arr<double>& xlo = *a.xlo;
  Arr<double>& xup = *a.xup;
  Arr<double>& ylevel = *a.ylevel;
  for (int i = 1; i <= std::min(dims.norig, pd.nlpvarorder.ub()); ++i)
    pd.nlpylevel(i) = ylevel(pd.nlpvarorder(i));
  roundsetclear(fresh);
  RoundCutContext at;
  at.xlo = &xlo;
  at.xup = &xup;
  at.ylevel = &ylevel;
  at.xbest = a.xbest;
  at.marg = a.marg;
  at.nodelevel = a.nodelevel;
  at.nodenum = a.nodenum;
  at.round = r;
  auto local = [&](int first) {
    for (int k = first; k <= fresh.rows; ++k) fresh.global(k) = 0;
  };
  int first = 1;
  if (r <= opt.multrel && thisnodeisconvex <= 1 && fam.multcuts != nullptr)
    fam.multcuts(fresh, at);
  local(first);
  first = fresh.rows + 1;
  if (r <= opt.cvxrel)
    cvxcuts(fresh, xlo, xup, ylevel, opt.infinity, r, a.zub < opt.infinity ? a.xbest : nullptr);
  local(first);
  first = fresh.rows + 1;
  if (r <= opt.ldenv && fam.ldenvcuts != nullptr) fam.ldenvcuts(fresh, at);
  local(first);
  first = fresh.rows + 1;
  if (r <= opt.bilrel && thisnodeisconvex <= 1 && fam.bilrelcuts != nullptr)
    fam.bilrelcuts(fresh, at);
  local(first);
  if (r <= opt.miprel && (!miproundingstate().heldback || a.nodelevel <= 0) &&
      fam.miprelcuts != nullptr)
    fam.miprelcuts(fresh, at);
  roundtangentcuts(fresh, pd.nlpylevel, ylevel, xlo, xup);
  if (kept.rows > 0) violatedcuts(fresh, ylevel);
}

// The anchor's LP value meets the node's continuous optimum reach (a point
// of the node's continuous relaxation) up to the accuracy of the local
// solve: no row can lift the LP above reach, so cut rounds after it gain
// at most that gap, while each costs an LP with the forms' dense direction
// rows.
bool anchormet(double value, double reach) {
  return std::isfinite(reach) && reach < opt.infinity &&
         value >= reach - std::max(kAnchorGap * std::fabs(reach), opt.epsa);
}

// The point of a node whose local search solved its continuous relaxation:
// the anchor (that solution, clipped into the box) replaces the LP's vertex,
// so that branching reads the integrality violations of the relaxation's
// optimum rather than those of a vertex of its tangent planes. Reduced costs whose side the new
// point does not sit at are dropped: the reductions read the side from the
// point, and a cost bounds only the side its sign picks.
void anchorpoint(Nlpuser2Args& a) {
  const Arr<double>& lo = *a.xlo;
  const Arr<double>& up = *a.xup;
  for (int i = 1; i <= a.n; ++i) {
    const double z = std::min(std::max(nb.anchorx(i), lo(i)), up(i));
    (*a.ylevel)(i) = z;
    double& m = (*a.marg)(i);
    if ((m > 0 && z > lo(i)) || (m < 0 && z < up(i))) m = 0;
  }
}

// The LP point moved in the round: some variable of the model left the
// round's start point by more than 1e-6 of its range (at least 1e-6). At a
// node found convex the rows approximate convex functions from outside,
// which often leaves the bound where it was for a few rounds while the
// point moves and the rows close in on the functions; such a round is
// progress there.
bool pointmoved(const Arr<double>& y, const Arr<double>& y0, const Arr<double>& lo,
                const Arr<double>& up, int n) {
  for (int j = 1; j <= n; ++j) {
    const double w = up(j) - lo(j);
    const double tol = 1e-6 * (std::isfinite(w) && w > 1 ? w : 1.0);
    if (std::fabs(y(j) - y0(j)) > tol) return true;
  }
  return false;
}

// The cut rounds after the node's first LP: each reduces the box at the LP
// point, adds the cuts the point violates and solves again. They end when
// nothing is left to branch on, no row is added, or the bound stopped
// moving (at a node found convex: and the model's point too); an
// infeasible round ends them with the node infeasible, and any other failed
// round puts the LP back as the round found it. At most noutiter rounds run.
//
// reach: a value the LP cannot exceed (the value of a point of the node's
// continuous relaxation), +infinity when none is known; the rounds end once
// the bound meets it, or with a round that does not raise the best bound.
// best: the largest certified bound of the rounds' LPs
// (each bounds the node; the last one's may be lower, as its duals are only
// as good as the LP's tolerances).
void cutrounds(Nlpuser2Args& a, RoundRowSet& fresh, const RoundRowSet& kept, double zcut,
               double lpcut, double reach, double& best) {
  auto reached = [&]() {
    return a.status == kLpOptimal &&
           a.lpbound >= reach - 1e-6 * std::max(1.0, std::fabs(reach));
  };
  for (int r = 1; r <= opt.noutiter && !reached(); ++r) {
    const RoundStart st = roundsave(a);
    bool pointcut = false;
    if (roundreduce(a, st, zcut, fresh.rows > 0, pointcut)) {
      double brpt = 0;
      int var = 0, comp = 0;
      user5select(*a.xlo, *a.xup, *a.ylevel, 1, 1, brpt, var, comp, a.pvar == 0 ? 2 : 3,
                  a.nodelevel);
      if (var == 0 && !pointcut) break;
      roundfamilycuts(fresh, kept, a, r);
      if (fresh.rows > 0 && !addcutrows(fresh)) fresh.rows = 0;
      if (fresh.rows == 0 && !pointcut) break;
      nodelp(a, lpcut);
      const double before = best;
      if (a.status == kLpOptimal) best = std::max(best, std::min(a.lpbound, a.lpcertbound));
      // Past the anchor's round only a gain over the best bound goes on: the
      // rows at the LP points approach the functions the anchor's rows
      // already bound at the node's continuous optimum.
      if (a.status == kLpOptimal && reach < opt.infinity && !(best > before) &&
          samebound(best, before))
        break;
      // Rows only shrink the LP: a bound below the round's start from duals
      // whose residual had to be paid for over the box gains nothing, and
      // the round counts as failed (as the LP's rejection made it before).
      if (a.status == kLpOptimal && st.status == kLpOptimal && lpboxpaid == 1 &&
          a.lpbound < st.bound && !samebound(a.lpbound, st.bound)) {
        roundrestore(a, st);
        break;
      }
      if (a.status == kLpOptimal && samebound(a.lpbound, st.bound) && !pointcut &&
          !(thisnodeisconvex >= 2 && pointmoved(*a.ylevel, probdata().roundsavex, *a.xlo,
                                                *a.xup, std::min(dims.norig, a.n))))
        break;
      if (a.status == kLpOptimal) continue;
    }
    if (a.status == kLpInfeasible) break;
    if (st.status != kLpOptimal) continue;
    roundrestore(a, st);
    break;
  }
}

}  // namespace

void nlpuser2rounds(Nlpuser2Args& a) {
  SearchState& s = searchstate;
  ProblemData& pd = probdata();
  const int n = a.n;
  Arr<double>& xlo = *a.xlo;
  Arr<double>& xup = *a.xup;
  mipfloor = -1e300;
  a.margvalue = -opt.infinity;

  // A node whose bound came from a local solution is not probed.
  if (nb.cvxlsbound && a.pvarmode != 0) {
    a.status = kLpFailed;
    return;
  }
  nb.cvxlsbound = false;
  a.status = kLpFailed;

  if (!s.relaxlpopen) {
    if (relaxlpinit(n, pd.alin, pd.ialin, pd.jalin, dims.mlin, pd.lrlin, pd.urlin, xlo, xup))
      return;
    s.relaxlpopen = relaxlp().lpbuilt;
    if (!s.relaxlpopen) return;
  }
  // Every row the LP holds must be valid on this box. A repeated node and a
  // probe keep the rows of the node's last pass; any other call starts from
  // the linear rows and the global cuts.
  // A MIP over the root box (a global call) may use only rows valid there.
  const bool globalmip = a.mipflag && a.pvarmode == 0 && miproundingstate().globalnext;
  const bool keptlocal =
      keeprowsfor(xlo, xup, n, !globalmip && (a.pvarmode != 0 || nb.prevnode == a.nodenum));

  nodeconvexity(a, xlo, xup);
  double zcut = opt.infinity;
  if (opt.obttdo == 1) zcut = std::min(a.zthr, a.zubadj);
  if (!(zcut < opt.infinity)) zcut = opt.infinity;

  if (a.mipflag && a.pvarmode == 0 && mipdecides(a, zcut)) return;

  RoundRowSet& fresh = newrows();
  RoundRowSet& kept = keptrows();
  roundsetclear(fresh);
  roundsetclear(kept);
  const long families0 = static_cast<long>(opt.multrel) + opt.edgerel + opt.cvxrel + opt.ldenv +
                         opt.miprel + opt.rltrel + opt.bilrel + dims.mmono + dims.mpow +
                         dims.mlog + dims.nconvex;
  const bool saved = sized(pd.roundsavex, n) && sized(pd.roundsavemarg, n) &&
                     sized(pd.roundsavelo, n) && sized(pd.roundsaveup, n);
  // The convex node's local search before its first LP: the forms' tangent
  // rows at its point enter that LP and lift its bound to the node's
  // continuous optimum, which no later round can pass. It is part of the
  // node's bound here, so it runs at every such node.
  int lsinform = 19;
  double lsobj = opt.infinity, lsobjcert = -opt.infinity;
  const bool solvedfirst =
      opt.noutiter > 0 && families0 > 0 && saved && convexsolvefirst(a) &&
      convexnodesolve(a, nb.anchorx, nb.anchormarg, lsinform, lsobj, lsobjcert, true);
  if (solvedfirst)
    quadanchorcuts(fresh, xlo, xup, *a.ylevel, opt.infinity, nb.anchorx, false, true);

  // Base relaxation. When the LP kept the rows of the node's last pass, or
  // the local search solved the node's continuous relaxation (its tangent
  // rows then bound the forms, and the base rows' envelopes of the single
  // products add nothing to that bound but size to every LP), the base rows
  // wait in keptrows and enter only where a round's point violates them.
  const bool takereduced = nb.prevnode == a.nodenum || nb.prevnode == a.parentid;
  if (!sized(pd.nlpylevel, std::max(dims.norig, 1))) return;
  basicrelax(keptlocal || (solvedfirst && lsinform == 0) ? kept : fresh, xlo, xup, a.nodelevel,
             a.nodenum, takereduced, pd.nlpylevel);
  double lpcut = zcut;
  if (a.pvarmode == 2) {
    lpcut = opt.infinity;
    objectivecutrow(fresh, n, zcut);
  }
  const long families = families0 + kept.rows;
  if (fresh.rows > 0) addcutrows(fresh);

  // The LP algorithm of the call: primal simplex for the first LP after an
  // objective probe, dual simplex otherwise.
  const int lpalg0 = opt.lpalg;
  if (lpalg0 == 0) opt.lpalg = (a.pvarmode == 2 || nb.prevpvarmode == 2) ? 1 : 2;
  nb.prevpvarmode = a.pvarmode;

  nodelp(a, lpcut);
  if (lpalg0 == 0) opt.lpalg = 2;

  // Branching weights, the first bound and the node's running bound.
  if (a.pvar == 0) branchweights(n);
  if (a.firstreq == 1) a.firstvalue = a.lpcertbound;
  if (a.nodenum > 1 && a.nodenum != nb.prevnode) a.nodebound = a.nodeboundin;
  if (a.status == kLpOptimal && a.pvar == 0) a.nodebound = std::max(a.nodebound, a.lpcertbound);

  const bool rounds = opt.noutiter > 0 &&
                      (a.status == kLpOptimal || a.status == kLpUnbounded) && families > 0;
  double best = a.status == kLpOptimal ? std::min(a.lpbound, a.lpcertbound) : -opt.infinity;
  // The LP's own value, before the dual check may lower it to what its
  // duals certify.
  const double anchorvalue = solvedfirst && a.status == kLpOptimal ? lpvalue : -opt.infinity;
  const double reach = solvedfirst && lsinform == 0 ? lsobj : opt.infinity;
  const bool met = a.status == kLpOptimal && anchormet(anchorvalue, reach);
  if (rounds && saved && a.status != kLpInfeasible && !met)
    cutrounds(a, fresh, kept, zcut, lpcut, reach, best);

  // Exit. marg holds the multipliers of the last LP kept; the bound is the
  // best of the call's LPs.
  if (a.status == kLpOptimal) {
    a.margvalue = std::min(a.lpbound, a.lpcertbound);
    a.lpbound = std::max(a.lpbound, best);
    a.lpcertbound = std::max(a.lpcertbound, best);
  }
  if (a.status == kLpOptimal && a.pvar == 0) a.nodebound = std::max(a.nodebound, a.lpcertbound);
  opt.lpalg = lpalg0;
  nb.prevnode = a.nodenum;
  if (a.pvarmode == 0) stampbox(xlo, xup, n);
  if (solvedfirst && lsinform == 0 && a.status == kLpOptimal) anchorpoint(a);
  // A local search at a convex node.
  if (solvedfirst) {
    if (a.status == kLpOptimal) convexnodetake(a, nb.anchorx, nb.anchormarg, lsinform, lsobjcert);
  } else if (convexnode() &&
             convexnodesolve(a, pd.roundsavex, pd.roundsavemarg, lsinform, lsobj, lsobjcert)) {
    convexnodetake(a, pd.roundsavex, pd.roundsavemarg, lsinform, lsobjcert);
  }
}

void nlpuser2(Nlpuser2Args& a) {
  if (a.pvarmode != 0) {
    // The probe may use the rows of its node (made over a box that holds
    // the probe's box) and leaves the LP as it found it.
    const bool save = searchstate.relaxlpopen;
    if (save) lpsavestate();
    nlpuser2rounds(a);
    if (save) lprestorestate();
    if (!save && searchstate.relaxlpopen) relaxlpsetrows();  // built by this probe
    if (a.status == kLpOptimal && a.pvarmode != 2) {
      a.lpbound = std::max(a.lpbound, a.nodeboundin);
      a.lpcertbound = std::max(a.lpcertbound, a.nodeboundin);
    }
    return;
  }
  nlpuser2rounds(a);
  if (a.status == kLpInfeasible) return;
  Arr<double>& xlo = *a.xlo;
  Arr<double>& xup = *a.xup;
  const double ib = objectivemin(xlo, xup, a.n);
  if (!(a.status == kLpOptimal && !(ib > a.lpbound))) {
    // The interval bound replaces a weaker or failed result.
    a.lpbound = a.lpcertbound = ib;
    a.status = kLpOptimal;
    for (int j = 1; j <= a.n; ++j) (*a.marg)(j) = 0;
    intervalpoint(*a.ylevel, xlo, xup, a.n);
    searchstate.dualsvalid = false;
    a.margvalue = -opt.infinity;
  }
  // Never weaker than what the node inherited or what a MIP stopped by a
  // limit proved (margvalue stays the LP's).
  const double floor = std::max(a.nodeboundin, mipfloor);
  a.lpbound = std::max(a.lpbound, floor);
  a.lpcertbound = std::max(a.lpcertbound, floor);
}

}  // namespace tov
