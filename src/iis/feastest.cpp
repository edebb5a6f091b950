// Trial bound sets and the feasibility test of the IIS finder (see feastest.h).
#include "iis/feastest.h"

#include <algorithm>

#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "frontend/evalservice.h"
#include "iis/candidates.h"
#include "search/reset.h"
#include "search/searchstate.h"
#include "search/tovmain.h"

namespace tov {

namespace {

// The linear row that represents model row i, or 0 when there is none; callers must test for 0
// before indexing lrlin or urlin.
int imagerow(int i) {
  const ProblemData& pd = probdata();
  if (!pd.linrow.allocated() || i > pd.linrow.ub()) return 0;
  const int p = pd.linrow(i);
  return p >= 1 && p <= dims.mlin ? p : 0;
}

// The product rows of the bilinear relaxation built from linear row p are
// dropped with every trial: they hold the row's bounds as set up.
void dropproductrows(int p) {
  ProblemData& pd = probdata();
  if (!pd.bilrowstart.allocated() || !pd.bilrowlist.allocated()) return;
  if (p + 1 > pd.bilrowstart.ub()) return;
  // bilrowstart(p) to bilrowstart(p + 1) - 1 is p's slice of bilrowlist: starts 5 and 7 give
  // entries 5 and 6. Each listed row gets two infinite sides and so no longer restricts anything.
  for (int k = pd.bilrowstart(p); k < pd.bilrowstart(p + 1); ++k) {
    if (k < 1 || k > pd.bilrowlist.ub()) continue;
    const int r = pd.bilrowlist(k);
    if (r < 1 || r > dims.mlin) continue;
    pd.lrlin(r) = -opt.infinity;
    pd.urlin(r) = opt.infinity;
  }
}

// One side of model row i := v, in the model rows, its linear image and the
// front end.
void setrowside(const IisBoundStore& b, int i, bool lower, double v) {
  ProblemData& pd = probdata();
  const int p = imagerow(i);
  const bool infinite = lower ? v <= -kIisFinite : v >= kIisFinite;
  // The image lacks the row's constant, so a finite side is shifted: with offset 2, a model bound
  // of 10 becomes 8. An infinite side is passed on unshifted so that it keeps its exact value.
  const double image = infinite ? v : v - b.rowoffset(i);
  if (lower) {
    pd.rowlo(i) = v;
    if (p != 0) pd.lrlin(p) = image;
    // The sign of the index picks the side: -i for the lower bound, i for the upper.
    setrowbound(v, -i);
  } else {
    pd.rowup(i) = v;
    if (p != 0) pd.urlin(p) = image;
    setrowbound(v, i);
  }
}

// Recovers the constant between a model row and its image from a side that is finite in both,
// lower side first: 10 against 8 gives 2. Only when neither side serves does it fall back on
// rowconst, or on 0.
double rowoffset(int i) {
  const ProblemData& pd = probdata();
  const int p = imagerow(i);
  if (p != 0 && pd.rowlo(i) > -kIisFinite && pd.lrlin(p) > -kIisFinite)
    return pd.rowlo(i) - pd.lrlin(p);
  if (p != 0 && pd.rowup(i) < kIisFinite && pd.urlin(p) < kIisFinite)
    return pd.rowup(i) - pd.urlin(p);
  return pd.rowconst.allocated() && i <= pd.rowconst.ub() ? pd.rowconst(i) : 0.0;
}

}  // namespace

// Status 1 with nodeopt -3 means infeasible, and status 1 otherwise means feasible. Any other
// status is inconclusive; all of these but 3 are also stored in iisstatus, where the caller can
// see why the test ended.
int iisoutcome(int status, int nodeopt, int& iisstatus) {
  if (status == 1) return nodeopt == -3 ? kIisInfeasible : kIisFeasible;
  if (status != 3) iisstatus = status;
  return kIisInconclusive;
}

// The limit counts from the iterations already done: at iteration 40 with budget 1000 it is 1040,
// or 500 if the user's limit is 500. A user limit of 0 or less means no cap.
int iistestmaxiter(int iteration, int usermaxiter, int budget) {
  const int base = iteration > 0 ? iteration + budget : budget;
  return usermaxiter > 0 ? std::min(base, usermaxiter) : base;
}

int iissavebounds(IisBoundStore& b, const Arr<double>& xlo, const Arr<double>& xup, int n, int m) {
  const ProblemData& pd = probdata();
  const int mlin = dims.mlin;
  // All seven arrays get their room before any value is saved, so a return of -1 means that no
  // bounds were stored.
  if (ensurereal(b.rowoffset, m) != 0 || ensurereal(b.lrlin, mlin) != 0 ||
      ensurereal(b.urlin, mlin) != 0 || ensurereal(b.xlo, n) != 0 || ensurereal(b.xup, n) != 0 ||
      ensurereal(b.xlored, n) != 0 || ensurereal(b.xupred, n) != 0)
    return -1;
  // The offsets must be taken while rows and images still hold matching bounds; iissetbounds
  // overwrites both and needs these offsets to do so.
  for (int i = 1; i <= m; ++i) b.rowoffset(i) = rowoffset(i);
  for (int r = 1; r <= mlin; ++r) {
    b.lrlin(r) = pd.lrlin(r);
    b.urlin(r) = pd.urlin(r);
  }
  for (int j = 1; j <= n; ++j) {
    b.xlo(j) = xlo(j);
    b.xup(j) = xup(j);
    b.xlored(j) = pd.xlored(j);
    b.xupred(j) = pd.xupred(j);
  }
  return 0;
}

void iisrestorerows(const IisBoundStore& b, int m) {
  ProblemData& pd = probdata();
  // Copying back every linear row also revives the product rows that dropproductrows opened.
  for (int r = 1; r <= dims.mlin; ++r) {
    pd.lrlin(r) = b.lrlin(r);
    pd.urlin(r) = b.urlin(r);
  }
  for (int i = 1; i <= m; ++i) {
    pd.rowlo(i) = pd.lrorig(i);
    pd.rowup(i) = pd.urorig(i);
  }
  if (m > 0) setrowbounds(pd.lrorig.data(), pd.urorig.data());
}

void iisrestorebounds(const IisBoundStore& b, Arr<double>& xlo, Arr<double>& xup, int n, int m) {
  ProblemData& pd = probdata();
  iisrestorerows(b, m);
  for (int j = 1; j <= n; ++j) {
    xlo(j) = b.xlo(j);
    xup(j) = b.xup(j);
    pd.xlored(j) = b.xlored(j);
    pd.xupred(j) = b.xupred(j);
  }
}

void iisfreebounds(IisBoundStore& b) {
  for (Arr<double>* a : {&b.rowoffset, &b.lrlin, &b.urlin, &b.xlo, &b.xup, &b.xlored, &b.xupred})
    a->release();
}

// Builds a trial: marked bounds return to their saved values, unmarked ones become infinite.
// Everything is written afresh from the saved bounds, so nothing carries over from the trial
// before.
void iissetbounds(const IisSets& s, const IisBoundStore& b, int m, int n, Arr<double>& xlo,
                  Arr<double>& xup) {
  ProblemData& pd = probdata();
  const double inf = opt.infinity;
  for (int i = 1; i <= m; ++i) {
    setrowside(b, i, true, s.locon(i) != 0 ? pd.lrorig(i) : s.iisminusinf);
    setrowside(b, i, false, s.upcon(i) != 0 ? pd.urorig(i) : inf);
    const int p = imagerow(i);
    if (p != 0) dropproductrows(p);
  }
  const int norig = std::min(dims.norig, n);
  for (int j = 1; j <= norig; ++j) {
    const int kind = j <= dims.numint ? pd.varkinds(j) : 0;
    // These variables are no candidates and carry no marks; without this test their bounds would
    // be opened in every trial.
    const bool keep = kind == 1 || (kind == 2 && opt.iisint == 0);
    xlo(j) = keep || s.lovar(j) != 0 ? pd.xlorig(j) : s.iisminusinf;
    xup(j) = keep || s.upvar(j) != 0 ? pd.xuporig(j) : inf;
  }
  // Variables past norig have no saved original bounds or marks, so they are opened fully.
  for (int j = norig + 1; j <= n; ++j) {
    xlo(j) = s.iisminusinf;
    xup(j) = inf;
  }
  // The reduced bounds restart from the trial bounds; otherwise a tighter range from an earlier
  // trial would remain in force.
  for (int j = 1; j <= n; ++j) {
    pd.xlored(j) = xlo(j);
    pd.xupred(j) = xup(j);
  }
}

bool IisSearchOracle::timeup() const { return timeleft() <= 0; }

int IisSearchOracle::stopattimelimit() {
  a_.tovstatus = 4;
  s_.iisstatus = 4;
  return kIisInconclusive;
}

// Runs one trial: set the bounds, reset the search, then solve under a small iteration budget. The
// bounds must be in place first because the reset reads them and may already settle the outcome.
int IisSearchOracle::run(bool rootonly) {
  SearchState& st = searchstate;
  // No trial starts past the time limit (the test also reports a pending
  // interrupt): the reset alone can take long on a large model.
  if (timeup()) return stopattimelimit();
  iissetbounds(s_, b_, a_.m, a_.n, a_.xlo, a_.xup);
  int reset = 0;
  if (reset_(a_.xlo, a_.xup, reset, a_.rootinf)) {
    // Without the relaxation LP no later test can run: the run ends short of memory.
    a_.tovstatus = 7;
    s_.iisstatus = 7;
    return kIisNoOutcome;
  }
  // The reset alone found infeasibility, so tovmain is skipped. Status 1 and nodeopt -3 are the
  // pair that iisoutcome reads as infeasible. If time has run out meanwhile, the result is not
  // used and the trial counts as inconclusive.
  if (reset == 2) {
    a_.tovstatus = 1;
    st.nodeopt = -3;
    return timeup() ? stopattimelimit() : kIisInfeasible;
  }
  // A root-only test may add one iteration, a full one 1000, both still capped by iismaxiter.
  opt.maxiter = iistestmaxiter(st.iteration, s_.iismaxiter, rootonly ? 1 : 1000);
  a_.tovstatus = s_.iisstatus;
  double zbest = opt.infinity;
  tovmain(a_.xlo, a_.xup, a_.n, a_.m, a_.leftopenspace, a_.rightopenspace, a_.boundsspace,
          a_.maxsub, a_.nb, a_.ni, a_.nc, zbest, a_.xbest, a_.marginals, a_.rowprices,
          a_.tovstatus, a_.rootinf, a_.leftopen, a_.rightopen, a_.poolpoints, a_.poolheap,
          a_.poolpos, a_.storebin, a_.storeint, a_.storecont);
  return iisoutcome(a_.tovstatus, st.nodeopt, s_.iisstatus);
}

}  // namespace tov
