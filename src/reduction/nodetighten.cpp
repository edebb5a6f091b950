#include "reduction/nodetighten.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/clocks.h"
#include "foundation/numeric.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "frontend/termcodes.h"
#include "lpmip/relaxlp.h"
#include "reduction/boxtest.h"
#include "reduction/linprop.h"
#include "reduction/powterms.h"
#include "reduction/rootreduce.h"
#include "reduction/smallbox.h"
#include "reduction/termtighten.h"
#include "relax/convex/aquad.h"
#include "relax/convex/groupbtt.h"

namespace tov {

namespace {

// The kind of the last event that adapted the pass limit.
enum class PassRun { None, Limit, Early };

struct NodeTightenModule {
  PassRun redpassrun = PassRun::None;
};
NodeTightenModule ntmod;

RowSet linearrows() {
  ProblemData& pd = probdata();
  return rowset(pd.alin, pd.ialin, pd.jalin, pd.lrlin, pd.urlin, dims.mlin);
}

// Propagates rows 1..count of a cut store; a cut whose status word is
// negative is skipped. True when a row or variable is infeasible.
bool cutstorepass(Arr<double>& lo, Arr<double>& up, const CutStore& c, int count, bool global,
                  int& ps, int& infrow, int& infcol) {
  if (count <= 0 || !c.start.allocated()) return false;
  const RowSet rows = rowset(c.val, c.start, c.col, c.lower, c.upper, count);
  const bool havestat = global && c.stat.allocated() && c.stat.ub() >= count;
  for (int j = 1; j <= count; ++j) {
    if (havestat && c.stat(j) < 0) continue;
    tovlbttone(lo, up, rows, j, dims.n, ps, infrow, infcol, false);
    if (infrow + infcol > 0) return true;
  }
  return false;
}

// A bound at or beyond 1e20 in magnitude stands for none: scaled by a
// relation it must not become a finite proposal.
bool openbound(double b) { return !(std::fabs(b) < 1e20); }

// The image [h*l + m, h*u + m] of [l, u] (ends exchanged when h < 0); an
// open end stays open.
void relationimage(double l, double u, double h, double m, double& nl, double& nu) {
  const double big = opt.infinity;
  const double a = h >= 0 ? l : u, b = h >= 0 ? u : l;
  nl = openbound(a) || !std::isfinite(h * a + m) ? -big : h * a + m;
  nu = openbound(b) || !std::isfinite(h * b + m) ? big : h * b + m;
  if (h == 0) nl = nu = m;
}

// The identified relations y = h*x + m of the problem data: y's bounds from
// x's, then, when |h| > 1e-8, x's from y's.
void relationpass(Arr<double>& lo, Arr<double>& up, int& ps) {
  const ProblemData& pd = probdata();
  const int count = std::min(pd.idrelcount, pd.idrelx.allocated() ? pd.idrelx.ub() : 0);
  for (int j = 1; j <= count; ++j) {
    const int y = pd.idrely(j), x = pd.idrelx(j);
    const double h = pd.idrelratio(j), m = pd.idrelconst(j);
    double nl = 0, nu = 0;
    relationimage(lo(x), up(x), h, m, nl, nu);
    mergebounds(lo(y), up(y), nl, nu, ps);
    if (!(std::fabs(h) > 1e-8)) continue;
    relationimage(lo(y), up(y), 1.0 / h, -m / h, nl, nu);
    mergebounds(lo(x), up(x), nl, nu, ps);
  }
}

// Passes of introbounds: the default pass limit of the node tightening.
constexpr int kIntroPasses = 10;

// Round-off margin of an interval image, relative to the larger of the
// bound and the magnitude of what was summed to get it. Every image is one
// library function or product of a few operations (a ratio goes through
// 1/y, a power through exp(x ln a), a relative error well below 1e-13);
// results in the subnormal range may be off by less than 1e-307, far
// below every tolerance that reads them.
constexpr double kImageRound = 1e-12;

bool crossedpair(double l, double u) { return l > u + 1e-8; }

// [nl, nu] moved outward by the image's round-off margin (scalel / scaleu:
// the magnitude of the sums behind each side); NaN stays NaN.
void outward(double& nl, double& nu, double scalel, double scaleu) {
  nl -= kImageRound * std::max(std::fabs(nl), scalel);
  nu += kImageRound * std::max(std::fabs(nu), scaleu);
}

// The interval image of introduced variable i's definition over the box:
// its term, or its defining row, evaluated on the operands' bounds and moved
// outward by the round-off margin (a NaN side is open). later := true when
// an operand comes after i. False when i has no definition the image reads,
// or an operand's bounds cross.
bool auximage(const Arr<double>& lo, const Arr<double>& up, const RowSet& lin, int i,
              double& nl, double& nu, bool& later) {
  ProblemData& pd = probdata();
  const int code = pd.termcodes(i);
  const int kind = code % 10, t = code / 10;
  double scalel = 0, scaleu = 0;
  auto operand = [&](int j) {
    if (j > i) later = true;
    return !crossedpair(lo(j), up(j));
  };
  if (code <= 0) return false;
  switch (kind) {
    case TermLog: {
      const int x = pd.logx(t);
      if (pd.logw(t) != i || !operand(x)) return false;
      logimage(lo(x), up(x), nl, nu);
      break;
    }
    case TermPow: {
      const int x = pd.powx(t);
      if (pd.poww(t) != i || !operand(x)) return false;
      powimage(pd.powa(t), lo(x), up(x), opt.inttol, nl, nu);
      break;
    }
    case TermMono: {
      const int x = pd.monox(t);
      if (pd.monow(t) != i || !operand(x)) return false;
      monoimage(pd.monop(t), lo(x), up(x), opt.infinity, nl, nu);
      break;
    }
    case TermBil: {
      const int x = pd.bilx(t), y = pd.bily(t), w = pd.bilw(t);
      if (i == w) {
        if (!operand(x) || !operand(y)) return false;
        if (x == y)
          sqrimage(lo(x), up(x), nl, nu);
        else
          ivalmult(lo(x), up(x), lo(y), up(y), nl, nu);
      } else {
        // The ratio i = w / (the other factor), open where that factor
        // may be 0; of a square only the magnitude is known.
        const int other = i == x ? y : x;
        if (!operand(w) || !operand(other)) return false;
        if (x == y) {
          nu = up(w) >= 0 ? std::sqrt(up(w)) : std::numeric_limits<double>::quiet_NaN();
          nl = -nu;
        } else {
          ivaldiv(lo(w), up(w), lo(other), up(other), nl, nu);
        }
      }
      break;
    }
    case TermAux: {
      if (!pd.defrow.allocated() || i > pd.defrow.ub()) return false;
      const int r = pd.defrow(i);
      if (r < 1 || r > lin.m) return false;
      const int first = (*lin.ia)(r), last = (*lin.ia)(r + 1) - 1;
      for (int k = first; k <= last; ++k)
        if ((*lin.ja)(k) != i && !operand((*lin.ja)(k))) return false;
      if (!rowimage(lo, up, lin, r, i, nl, nu, scalel, scaleu)) return false;
      break;
    }
    default:
      return false;
  }
  outward(nl, nu, scalel, scaleu);
  return true;
}

// The introduced variables in index order, each through the tightener of
// its term kind or, for a variable defined by a linear row, that row. True
// (ps := 2) when a defining row is infeasible.
bool intropass(Arr<double>& ylo, Arr<double>& yup, const RowSet& lin, int& ps, int& infrow,
               int& infcol) {
  ProblemData& pd = probdata();
  const double big = opt.infinity;
  const int n = dims.n;
  for (int i = dims.norig + 1; i <= n; ++i) {
    const int code = pd.termcodes(i);
    const int kind = code % 10, t = code / 10;
    switch (kind) {
      case TermLog:
        if (opt.logbt == 1) logbttone(ylo, yup, pd.logx, pd.logw, t, ps);
        break;
      case TermPow:
        if (opt.powbt == 1) powbttone(ylo, yup, pd.powa, pd.powx, pd.poww, t, opt.inttol, ps);
        break;
      case TermMono:
        if (opt.monobt == 1) monobttone(ylo, yup, pd.monox, pd.monop, pd.monow, t, ps, big);
        break;
      case TermBil:
        if (opt.bbt == 1) tovbbttone(ylo, yup, pd.bilx, pd.bily, pd.bilw, t, ps);
        break;
      default:
        if (opt.lbttdo == 1 && pd.defrow.allocated() && i <= pd.defrow.ub()) {
          tovlbttone(ylo, yup, lin, pd.defrow(i), n, ps, infrow, infcol, false);
          if (infrow + infcol > 0) {
            ps = 2;
            return true;
          }
        }
        break;
    }
  }
  return false;
}

void limitrule() {
  if (opt.many1 <= 0) return;
  if (ntmod.redpassrun != PassRun::Limit) opt.maxredpass = std::min(2 * opt.maxredpass, 100);
  ntmod.redpassrun = PassRun::Limit;
}

void earlyrule() {
  if (opt.maxredpass < 10 || opt.many1 <= 0) return;
  if (ntmod.redpassrun != PassRun::Early) opt.maxredpass = std::max(opt.maxredpass / 2, 10);
  ntmod.redpassrun = PassRun::Early;
}

}  // namespace

void nodetightenreset() { ntmod.redpassrun = PassRun::None; }

int introbounds(Arr<double>& ylo, Arr<double>& yup) {
  const RowSet lin = linearrows();
  int moved = 0;
  for (int pass = 1; pass <= kIntroPasses; ++pass) {
    int ps = 0;
    bool later = false;
    for (int i = dims.norig + 1; i <= dims.n; ++i) {
      double nl, nu;
      if (!auximage(ylo, yup, lin, i, nl, nu, later)) continue;
      mergebounds(ylo(i), yup(i), nl, nu, ps);
      if (ylo(i) > yup(i) + 1e-6) return 2;
    }
    if (ps == 0) break;
    moved = 1;
    // With every operand before its result, one pass has seen every image.
    if (!later || timeleft() <= 0) break;
  }
  return moved;
}

void lbtt(Arr<double>& ylo, Arr<double>& yup, double zub, int& ps, int& infrow, int& infcol) {
  ProblemData& pd = probdata();
  const double big = opt.infinity;
  const int mlin = dims.mlin;
  const RowSet lin = linearrows();
  // The objective row bounds the node's objective by zub.
  if (mlin >= 1) {
    pd.lrlin(mlin) = -big;
    pd.urlin(mlin) = opt.obttdo != 0 ? zub : big;
  }
  // Binaries the box has fixed, propagated (option citdo).
  if ((opt.citdo & 1) != 0 && pd.binstate.allocated()) {
    int status = 0;
    cgbinfix(ylo, yup, status);
  }

  // Introduced variables by the kind of their term.
  if (intropass(ylo, yup, lin, ps, infrow, infcol)) return;
  const int n = dims.n;
  // Term groups of the convex relaxation.
  if (opt.cvxbt == 1) cvxbtt(ylo, yup, n, ps);

  // The linear rows held by the relaxation LP.
  RelaxLpModule& R = relaxlp();
  if (opt.arootlbttdo == 1 && R.lpbuilt && R.naroot > 0) {
    const LinearRowCopy& a = R.aroot;
    const RowSet root = rowset(a.val, a.start, a.col, a.lower, a.upper, R.naroot);
    tovlbtt(ylo, yup, root, n, ps, infrow, infcol, false);
    if (infrow + infcol > 0) {
      ps = 2;
      return;
    }
  }
  // The objective row.
  if (opt.lbttdo == 1 && opt.obttdo == 1 && mlin >= 1) {
    tovlbttone(ylo, yup, lin, mlin, n, ps, infrow, infcol, false);
    if (infrow + infcol > 0) {
      ps = 2;
      return;
    }
  }
  // Cut rows of the relaxation LP.
  if (opt.gclbttdo == 1 && R.lpbuilt &&
      cutstorepass(ylo, yup, R.gcuts, R.numgcuts, true, ps, infrow, infcol)) {
    ps = 2;
    return;
  }
  if (opt.lclbttdo == 1 && R.lpbuilt &&
      cutstorepass(ylo, yup, R.lcuts, R.numlcuts, false, ps, infrow, infcol)) {
    ps = 2;
    return;
  }
  // Aggregated rows; a marked row (the objective's copy) is bounded by zub
  // for this call only.
  if (opt.agglbttdo == 1 && pd.mlinplusagg > 0 && pd.aggrowcount > 0) {
    const RowSet agg = rowset(pd.aggval, pd.aggstart, pd.aggcol, pd.agglo, pd.aggup, pd.mlinplusagg);
    const int f = pd.mlinplusagg - pd.aggrowcount;
    for (int j = 1; j <= pd.aggrowcount; ++j) {
      const int r = f - 1 + j;
      const bool marked = pd.aggobjmark.allocated() && j <= pd.aggobjmark.ub() && pd.aggobjmark(j) != 0;
      const double keeplo = pd.agglo(r), keepup = pd.aggup(r);
      if (marked) {
        pd.agglo(r) = -big;
        pd.aggup(r) = keepup + zub;
      }
      tovlbttone(ylo, yup, agg, r, n, ps, infrow, infcol, false);
      pd.agglo(r) = keeplo;
      pd.aggup(r) = keepup;
      if (infrow + infcol > 0) {
        ps = 2;
        return;
      }
    }
  }
  // Ellipsoid rows of the definite quadratic forms (option cvxequad).
  if (opt.cvxequad == 1) {
    aquadrows({dims.norig, n, &pd.alin, &pd.ialin, &pd.jalin, mlin, &pd.lrlin, &pd.urlin, &ylo,
               &yup, &pd.termcodes, big});
    const AquadRows& q = aquadset();
    const RowSet rows = rowset(q.val, q.start, q.col, q.lo, q.up, q.rows);
    for (int h = 1; h <= q.rows; ++h) {
      tovlbttone(ylo, yup, rows, h, n, ps, infrow, infcol, false);
      if (infrow + infcol > 0) {
        ps = 2;
        return;
      }
    }
  }
  // Identified relations y = h*x + m (option intromultdo), both ways.
  if (opt.intromultdo == 1) relationpass(ylo, yup, ps);
}

void nodetighten(Arr<double>& ylo, Arr<double>& yup, double zub, int n, int& successtight,
                 int level, const Arr<double>& xlo, const Arr<double>& xup, int& infeasible) {
  successtight = 0;
  infeasible = 0;
  int infrow = 0, infcol = 0;
  const int k = tovinf(ylo, yup, n);
  if (k > 0) {
    infeasible = k;
    return;
  }
  ProblemData& pd = probdata();
  if ((opt.citdo & 1) != 0 && pd.binstate.allocated()) binstates(ylo, yup);
  const double big = opt.infinity;
  const bool extreme = numextremevars > 0 && pd.extremevars.allocated();
  for (int pass = 1;; ++pass) {
    int ps = 0;
    if (dims.numint >= 1) tovibtt(ylo, yup, opt.inttol, dims.numint, ps, n);
    if (extreme) {
      const int last = std::min(n, pd.extremevars.ub());
      for (int j = 1; j <= last; ++j) {
        if (!(pd.extremevars(j) & 1)) continue;
        if (ylo(j) > xlo(j) + 1e-6) boundmerge(ylo(j), yup(j), xup(j), big, ps);
        if (yup(j) < xup(j) - 1e-6) boundmerge(ylo(j), yup(j), -big, xlo(j), ps);
      }
    }
    if (pass > opt.maxredpass) {
      limitrule();
      return;
    }
    lbtt(ylo, yup, zub, ps, infrow, infcol);
    if (infcol != 0) infeasible = infcol;
    if (ps == 0) {
      earlyrule();
      return;
    }
    successtight = ps;
    if (infrow + infcol > 0) return;
    // A pass sweeps every row family: past the time limit (or on an
    // interrupt) no further pass starts.
    if (timeleft() <= 0) return;
  }
}

}  // namespace tov
