// KKT check of a local solution (see kkt.h).
#include "local/kkt.h"

#include <vector>

#include <algorithm>
#include <cmath>

#include "foundation/growable.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "frontend/evalservice.h"
#include "local/pointhooks.h"

namespace tov {

namespace {

struct KktWork {
  Arr<double> x, rc, rowmult, grad, jac;  // NLP order
};
KktWork kw;

constexpr double kRepl = -111111;

// Bounds at or beyond 1e20 are absent.
bool hasbound(double mult, double lo, double up) {
  return mult > 0 ? lo > -1e20 : mult < 0 && up < 1e20;
}

}  // namespace

void kktrelease() { kw = KktWork(); }

void nlpkktcheck(KktArgs& a) {
  double& objcert = *a.objcert;
  int& inform = *a.inform;
  objcert = -a.infinity;
  inform = 19;
  const ProblemData& pd = probdata();
  const int n = a.n, morig = dims.morig, nnobj = dims.nnobj;
  const int ne = n > 0 ? pd.jaccolstart(n + 1) - 1 : 0;
  const int mobj = morig + 1;  // the objective row of the stacked Jacobian
  if (ensurereal(kw.x, std::max(n, 1)) || ensurereal(kw.rc, std::max(n, 1)) ||
      ensurereal(kw.rowmult, std::max(morig, 1)) || ensurereal(kw.grad, std::max(nnobj, 1)) ||
      ensurereal(kw.jac, std::max(ne, 1)))
    return;
  const Arr<double>& x = *a.x;
  const Arr<double>& rc = *a.rc;
  const Arr<double>& rowmult = *a.rowmult;
  const Arr<double>& xlo = *a.xlo;
  const Arr<double>& xup = *a.xup;
  // A multiplier enters the Lagrangian only against a bound on its side
  // (positive: lower, negative: upper); one without that bound bounds
  // nothing, and its share of the gradient stays in the residual.
  for (int i = 1; i <= n; ++i) {
    const int j = pd.nlpvarorder(i);
    kw.x(i) = x(j);
    kw.rc(i) = hasbound(rc(j), xlo(j), xup(j)) ? rc(j) : 0.0;
  }
  for (int i = 1; i <= morig; ++i) {
    const int r = pd.nlproworder(i);
    kw.rowmult(i) = hasbound(rowmult(r), pd.rowlo(r), pd.rowup(r)) ? rowmult(r) : 0.0;
  }
  for (int k = 1; k <= ne; ++k) kw.jac(k) = pd.nlpjacval(k);

  // The full objective gradient into the objective-row entries.
  if (nnobj > 0) {
    for (int k = 1; k <= nnobj; ++k) kw.grad(k) = kRepl;
    int mode = 2, count = 0;
    double f = 0;
    objeval(mode, count, kw.x.data(), f, kw.grad.data(), nnobj, kRepl);
    if (mode == -1) {
      inform = 3;
      return;
    }
    int used = 0;
    for (int j = 1; j <= n && used < nnobj; ++j) {
      const int last = pd.jaccolstart(j + 1) - 1;
      if (last >= pd.jaccolstart(j) && pd.jacrowidx(last) == mobj) kw.jac(last) += kw.grad(++used);
    }
  }

  // Stationarity: gradient - row multipliers times row gradients - bound
  // multiplier, averaged over the terms of each column. The residual of each
  // column is kept for the bound below.
  std::vector<double> resid(static_cast<std::size_t>(n) + 1, 0.0);
  if (n > 0 && ne > 0) {
    for (int j = 1; j <= n; ++j) {
      double s = -kw.rc(j);
      int c = 1;
      for (int k = pd.jaccolstart(j); k < pd.jaccolstart(j + 1); ++k) {
        const int r = pd.jacrowidx(k);
        c += 1;
        if (r == mobj)
          s += kw.jac(k);
        else
          s -= kw.rowmult(r) * kw.jac(k);
      }
      if (std::fabs(s) / c > 2e-4 || std::isnan(s)) {
        inform = 3;
        return;
      }
      resid[static_cast<std::size_t>(j)] = s;
    }
  }

  // Lagrangian value in model order, with the multipliers of the residual.
  const double f = nlpuser7(x);
  double d = f;
  for (int j = 1; j <= n; ++j) {
    const double m = rc(j);
    if (!hasbound(m, xlo(j), xup(j))) continue;
    d -= m * (x(j) - (m > 0 ? xlo(j) : xup(j)));
  }
  for (int r = 1; r <= morig; ++r) {
    const double m = rowmult(r);
    if (!hasbound(m, pd.rowlo(r), pd.rowup(r))) continue;
    double v = 0;
    rowvalue(r, x.data(), v);
    d -= m * (v - (m > 0 ? pd.rowlo(r) : pd.rowup(r)));
  }
  // The Lagrangian's linear model at x over the box: a point whose gradient
  // residual is small but whose box is wide (badly scaled terms) proves
  // little.
  for (int j = 1; j <= n; ++j) {
    const double r = resid[static_cast<std::size_t>(j)];
    if (r == 0.0) continue;
    const int k = pd.nlpvarorder(j);
    const double room = r > 0 ? x(k) - xlo(k) : xup(k) - x(k);
    if (!(room < 1e20)) {
      // No bound that way: only a residual at the solvers' accuracy is let pass.
      if (std::fabs(r) > 1e-6) d = -a.infinity;
      continue;
    }
    d -= std::fabs(r) * std::max(room, 0.0);
  }
  objcert = d;
  if (a.feasible != 1) {
    inform = 4;
    return;
  }
  // The gap test's own tolerances: a certified point of a convex model is
  // taken as its optimum, with the fathoming threshold of its value as the
  // lower bound, so the Lagrangian value must reach that threshold.
  const bool pass = f - d <= a.epsa || f - d <= a.epsr * std::fabs(d + a.objadd);
  inform = pass ? 0 : 4;
}

}  // namespace tov
