// Temporary stand-ins for the local-search side of the model hooks (see
// nlphooks.h).
#include "local/nlphooks.h"

#include <algorithm>
#include <cmath>

#include "foundation/numeric.h"
#include "frontend/evalservice.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "relax/convex/cvxcuts.h"
#include "relax/convex/outerapprox.h"
#include "search/hooks.h"
#include "search/searchstate.h"

namespace tov {

namespace {

struct NlpHooksModule {
  CutRowBuffer rows;  // rows of one relaxation round, reused by every node
  Arr<double> savedlevel, savedmarg;  // the last good LP point and reduced costs
};
NlpHooksModule nlphooks;

}  // namespace

int nlpfinalsolve = 0;

void nlpuser2(Arr<double>& ylo, Arr<double>& yup, Arr<double>& ylevel, Arr<double>& vertex,
              int& vertexfeas, double& zlb, double& zlb2, double& vertexval,
              Arr<double>& marg, int n, int numint, int norig, Arr<double>& varmult,
              Arr<double>& rowmult, int& status, double& lpbound, double& lastlp,
              const MovedBound& moved) {
  SearchState& s = searchstate;
  ProblemData& pd = probdata();
  status = kLpFailed;
  // Rows are made over the node's box: a moved bound is put back while they
  // are made and moved again for the solves.
  const bool hasmoved = moved.var >= 1 && moved.var <= n && (moved.side == 1 || moved.side == -1);
  double* movedcell = hasmoved ? &(moved.side == 1 ? ylo : yup)(moved.var) : nullptr;
  const double movedvalue = hasmoved ? *movedcell : 0.0;
  auto rowbox = [&](bool node) {
    if (movedcell != nullptr) *movedcell = node ? moved.nodebound : movedvalue;
  };
  if (!s.relaxlpopen) {
    if (relaxlpinit(n, pd.alin, pd.ialin, pd.jalin, dims.mlin, pd.lrlin, pd.urlin, ylo, yup))
      return;
    s.relaxlpopen = relaxlp().lpbuilt;
    if (!s.relaxlpopen) return;
  }
  // Rows made for another box leave the LP first (unless a probe has saved
  // the LP's state, which it restores itself), so every row the LP holds is
  // valid on this box: the node's initial outer approximation and the rows
  // of its cut rounds are local to it.
  if (!relaxlp().statesaved && relaxlp().lprows > relaxlp().baserows) relaxlpsetrows();
  CutRowBuffer& buf = nlphooks.rows;
  if (dims.r2cvx > 0 && dims.n2cvx > 0) {
    cutbufclear(buf);
    rowbox(true);
    cvxpowcuts(buf, ylo, yup, opt.infinity, dims.mbil, pd.bilx, pd.bily, pd.bilw);
    rowbox(false);
    if (buf.rows > 0) addcutrows(buf);
  }

  for (int i = 1; i <= n; ++i) ylevel(i) = std::min(std::max(ylevel(i), ylo(i)), yup(i));
  double obj = opt.infinity, dualobj = -opt.infinity;
  tovlp(status, n, pd.objcoef, ylo, yup, ylevel, marg, obj, dualobj, 0, 0, 0.0, pd.objcoef,
        opt.infinity);
  // The LP layer reports infeasibility only with a proof, so it fathoms.
  if (status == kLpInfeasible) {
    zlb = opt.infinity;
    return;
  }
  if (status != kLpOptimal) return;

  // Cut rounds: rows violated at the LP point are added and the LP solved
  // again. Every LP of the rounds relaxes the node, so its bound is valid; a
  // solve that fails leaves the last good one in place.
  for (int round = 1; round <= opt.cvxrel; ++round) {
    cutbufclear(buf);
    rowbox(true);
    cvxcuts(buf, ylo, yup, ylevel, opt.infinity);
    rowbox(false);
    if (buf.rows == 0 || !addcutrows(buf)) break;
    if (nlphooks.savedlevel.extent() < n) {
      nlphooks.savedlevel.assign(n);
      nlphooks.savedmarg.assign(n);
    }
    for (int i = 1; i <= n; ++i) {
      nlphooks.savedlevel(i) = ylevel(i);
      nlphooks.savedmarg(i) = marg(i);
    }
    const double lastobj = obj, lastdual = dualobj;
    int st = kLpFailed;
    tovlp(st, n, pd.objcoef, ylo, yup, ylevel, marg, obj, dualobj, 0, 0, 0.0, pd.objcoef,
          opt.infinity);
    if (st == kLpInfeasible) {
      status = kLpInfeasible;
      zlb = opt.infinity;
      return;
    }
    if (st != kLpOptimal) {
      for (int i = 1; i <= n; ++i) {
        ylevel(i) = nlphooks.savedlevel(i);
        marg(i) = nlphooks.savedmarg(i);
      }
      obj = lastobj;
      dualobj = lastdual;
      break;
    }
  }
  zlb = dualobj;
  zlb2 = obj;
  lpbound = dualobj;
  lastlp = dualobj;

  // Multipliers of the relaxation point.
  const RelaxLpModule& R = relaxlp();
  for (int i = 1; i <= std::min(norig, varmult.ub()); ++i) varmult(i) = marg(i);
  for (int k = 1; k <= rowmult.ub(); ++k) {
    const int r = k <= pd.linrow.ub() ? pd.linrow(k) : 0;
    rowmult(k) = r >= 1 && r <= R.naroot && r <= R.rowdual.ub() ? R.rowdual(r) : 0.0;
  }
  if ((dims.modelislinear & 1) == 0) s.dualsvalid = false;

  // The relaxation point as a candidate solution.
  for (int i = 1; i <= n; ++i) vertex(i) = ylevel(i);
  int bfs = 0;
  user3(ylo, yup, vertex, n, numint, bfs);
  if (bfs == 1 && !relaxpointclose(vertex)) bfs = 0;
  if (bfs == 1) {
    vertexfeas = 1;
    vertexval = user7(vertex, n, numint);
  }
}

bool relaxpointclose(const Arr<double>& x) {
  int close = 0;
  pointfeasible(x.data(), opt.absconfeastol / 100, opt.relconfeastol / 100, close, 0, nullptr);
  return close == 1;
}

}  // namespace tov
