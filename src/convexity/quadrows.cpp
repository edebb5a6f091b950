// Classification of the quadratic engine's listed rows by the signs of their
// squares and the 2x2 minors of their products, and the root re-check that
// re-opens rows whose failures the box's fixings have removed.
#include <algorithm>

#include "convexity/module.h"
#include "convexity/quad.h"
#include "foundation/growable.h"

namespace tov {

namespace {

constexpr double kSignTol = 1e-8;

bool fixedvar(const ConvexityModule& M, int v) { return M.fixperm(v) + M.fixnow(v) >= 1; }

// Term kind of an active entry (an auxiliary not fixed in this call), else -1.
int activekind(const ConvexityModule& M, int v) {
  if (v <= M.cvxnorig || M.fixnow(v) >= 1) return -1;
  return cvxkind(M.nlinvar(v));
}

// Interval of a linear-defined auxiliary u from its defining row
// lo <= sum a_k x_k + c u <= up over the box; +-kCvxInfBound where unbounded.
void definedrange(const ConvexityModule& M, int u, double& ulo, double& uup) {
  const double inf = kCvxInfBound;
  const int row = cvxterm(M.nlinvar(u));
  const int b = M.ialin(row), e = M.ialin(row + 1) - 1;
  ulo = -inf;
  uup = inf;
  if (e < b || M.jalin(e) != u || M.alin(e) == 0) return;
  double slo = 0, sup = 0;  // range of sum a_k x_k
  bool lofree = false, upfree = false;
  for (int k = b; k < e; ++k) {
    const double a = M.alin(k), lo = M.cvxxlo(M.jalin(k)), up = M.cvxxup(M.jalin(k));
    if (a == 0) continue;
    const double xl = a > 0 ? lo : up, xh = a > 0 ? up : lo;  // ends giving the low and high sums
    if (xl <= -inf || xl >= inf) lofree = true; else slo += a * xl;
    if (xh <= -inf || xh >= inf) upfree = true; else sup += a * xh;
  }
  // c u lies in [rlo - sup, rup - slo].
  const double rlo = M.alinlo(row), rup = M.alinup(row), c = M.alin(e);
  const bool cloinf = rlo <= -inf || upfree, cupinf = rup >= inf || lofree;
  const double clo = rlo - sup, cup = rup - slo;
  if (c > 0) {
    if (!cloinf) ulo = clo / c;
    if (!cupinf) uup = cup / c;
  } else {
    if (!cupinf) ulo = cup / c;
    if (!cloinf) uup = clo / c;
  }
}

}  // namespace

// True when variable v cannot change sign on the box: its own bounds, or for
// a linear-defined auxiliary the range of its definition, lie on one side of 0.
bool quadonesign(int v) {
  const ConvexityModule& M = convexitymodule();
  if (M.cvxxlo(v) >= 0 || M.cvxxup(v) <= 0) return true;
  if (v <= M.cvxnorig || cvxkind(M.nlinvar(v)) != CvxLinear || M.nlinvar(v) < 10) return false;
  double lo = 0, up = 0;
  definedrange(M, v, lo, up);
  return lo >= 0 || up <= 0;
}

namespace {

// The cone shape sum of squares <= one square: a constraint row (never the
// objective) whose entries are all active squares, exactly one of them
// negative, with a right-hand side of at most 1e-8, and whose negative
// square's operand keeps one sign on the box ({|y| <= z} is convex only on
// one side of z = 0).
bool conerow(const ConvexityModule& M, int i, int negcount, int negop) {
  if (i == M.cvxmrow || negcount != 1 || M.alinup(i) > kSignTol) return false;
  for (int k = M.ialin(i); k < M.ialin(i + 1); ++k)
    if (activekind(M, M.jalin(k)) != CvxMono) return false;
  return quadonesign(negop);
}

// Coefficients of the row's active squares by operand (the last entry of an
// operand wins); has marks the operands that have one. Cleared by unsquares.
void rowsquares(const ConvexityModule& M, int i, Arr<double>& coef, Arr<int>& has) {
  for (int k = M.ialin(i); k < M.ialin(i + 1); ++k) {
    const int v = M.jalin(k);
    if (activekind(M, v) != CvxMono) continue;
    const int x = M.monox(cvxterm(M.nlinvar(v)));
    coef(x) = M.alin(k);
    has(x) = 1;
  }
}
void unsquares(const ConvexityModule& M, int i, Arr<int>& has) {
  for (int k = M.ialin(i); k < M.ialin(i + 1); ++k) {
    const int v = M.jalin(k);
    if (activekind(M, v) == CvxMono) has(M.monox(cvxterm(M.nlinvar(v)))) = 0;
  }
}

// Nonconvex row r: its negative-square operands go to its column of
// negsqvars and to mustfix. False when mustfix then covers every free
// nonlinear variable.
bool marknonconvex(int r, const Arr<int>& flags, int nfree) {
  ConvexityModule& M = convexitymodule();
  QuadEngine& Q = quadengine();
  M.rowclass(r) = -1;
  const int base = (r - 1) * Q.negsqheight;
  for (int v = 1; v <= M.cvxnvar; ++v) {
    Q.negsqvars(base + v) = flags(v);
    if (flags(v) == 1 && M.mustfix(v) == 0) {
      M.mustfix(v) = 1;
      ++Q.cvxnmustfix;
    }
  }
  int origmarks = 0;
  for (int j = 1; j <= M.cvxnorig; ++j) origmarks += M.mustfix(j);
  const bool hopeless = origmarks >= nfree;
  ++Q.cvxnrowncvx;
  return !hopeless;
}

}  // namespace

void quadclassify(int nbilfix, int nfree, int& code) {
  ConvexityModule& M = convexitymodule();
  QuadEngine& Q = quadengine();
  const int nr = M.cvxnrowlist, nb = M.cvxmbil;
  code = 0;
  const long long cells = static_cast<long long>(nr) * std::max(nb, 1);
  Arr<int> flags, sqhas;
  Arr<double> sqcoef;
  if (cells > kQuadCellCap || ensureint(Q.badbilrow, static_cast<int>(cells)) ||
      ensureint(Q.badbil, nb) || ensureint(flags, M.cvxnvar) || ensureint(sqhas, M.cvxnvar) ||
      ensurereal(sqcoef, M.cvxnvar)) {
    code = -1;
    return;
  }
  sqhas.fill(0);
  Q.badbilrow.fill(0);
  Q.badbil.fill(0);
  Q.cvxnbadbil = 0;
  const bool allbil = nbilfix == Q.cvxmbilleft;
  for (int r = 1; r <= nr && Q.cvxnrowcvx + Q.cvxnrowncvx < nr; ++r) {
    if (M.rowclass(r) != 0) continue;
    const int i = M.rowlist(r);
    flags.fill(0);
    bool hasbil = false;
    int negcount = 0, negop = 0;
    for (int k = M.ialin(i); k < M.ialin(i + 1); ++k) {
      const int kind = activekind(M, M.jalin(k));
      if (kind == CvxBil) hasbil = !allbil;
      if (kind == CvxMono && M.alin(k) < -kSignTol) {
        ++negcount;
        negop = M.monox(cvxterm(M.nlinvar(M.jalin(k))));
        flags(negop) = 1;
      }
    }
    bool badrow = negcount > 0;
    if (hasbil) {
      rowsquares(M, i, sqcoef, sqhas);
      for (int k = M.ialin(i); k < M.ialin(i + 1); ++k) {
        if (activekind(M, M.jalin(k)) != CvxBil) continue;
        const int t = cvxterm(M.nlinvar(M.jalin(k)));
        const int x = M.bilx(t), y = M.bily(t);
        if (flags(x) == 1 || flags(y) == 1) continue;
        const double b = M.alin(k);
        if (sqhas(x) == 1 && sqhas(y) == 1 && b * 0.25 * b - kSignTol <= sqcoef(x) * sqcoef(y))
          continue;
        badrow = true;
        Q.badbilrow((r - 1) * nb + t) = 1;
        if (Q.badbil(t) == 0) {
          Q.badbil(t) = 1;
          ++Q.cvxnbadbil;
        }
      }
      unsquares(M, i, sqhas);
      if (!badrow) continue;  // left to the eigenvalue test
    } else if (!badrow || conerow(M, i, negcount, negop)) {
      M.rowclass(r) = 1;
      if (++Q.cvxnrowcvx == nr) {
        code = 2;
        return;
      }
      continue;
    }
    if (!marknonconvex(r, flags, nfree)) {
      code = -1;
      return;
    }
  }
}

namespace {

bool columnempty(const Arr<int>& a, int base, int len) {
  for (int k = 1; k <= len; ++k)
    if (a(base + k) != 0) return false;
  return true;
}

// Removes listed row r (now linear): later rows and their columns move up.
void droprow(int r) {
  ConvexityModule& M = convexitymodule();
  QuadEngine& Q = quadengine();
  const int h = Q.negsqheight, nb = M.cvxmbil, nr = M.cvxnrowlist;
  for (int s = r; s < nr; ++s) {
    M.rowlist(s) = M.rowlist(s + 1);
    M.rowclass(s) = M.rowclass(s + 1);
    for (int k = 1; k <= h; ++k) Q.negsqvars((s - 1) * h + k) = Q.negsqvars(s * h + k);
    for (int k = 1; k <= nb; ++k) Q.badbilrow((s - 1) * nb + k) = Q.badbilrow(s * nb + k);
  }
  M.cvxnrowlist = nr - 1;
}

}  // namespace

void quadrecheck(int& code, bool& reopened) {
  ConvexityModule& M = convexitymodule();
  QuadEngine& Q = quadengine();
  const int h = Q.negsqheight, nb = M.cvxmbil;
  reopened = false;
  for (int v = 1; v <= M.cvxnvar && Q.cvxnmustfix > 0; ++v) {
    if (M.fixnow(v) != 1 || M.mustfix(v) != 1) continue;
    M.mustfix(v) = 0;
    --Q.cvxnmustfix;
    for (int r = 1; r <= M.cvxnrowlist; ++r) Q.negsqvars((r - 1) * h + v) = 0;
  }
  for (int t = 1; t <= nb && Q.cvxnbadbil > 0; ++t) {
    if (M.fixnow(M.bilw(t)) != 1 || Q.badbil(t) != 1) continue;
    Q.badbil(t) = 0;
    --Q.cvxnbadbil;
    for (int r = 1; r <= M.cvxnrowlist; ++r) Q.badbilrow((r - 1) * nb + t) = 0;
  }
  for (int r = 1; r <= M.cvxnrowlist;) {
    if (M.rowclass(r) != -1 || !columnempty(Q.negsqvars, (r - 1) * h, h) ||
        (nb > 0 && !columnempty(Q.badbilrow, (r - 1) * nb, nb))) {
      ++r;
      continue;
    }
    --Q.cvxnrowncvx;
    M.rowclass(r) = 0;
    const int i = M.rowlist(r);
    bool active = false;
    for (int k = M.ialin(i); k < M.ialin(i + 1) && !active; ++k)
      active = M.jalin(k) > M.cvxnorig && !fixedvar(M, M.jalin(k));
    if (active) {
      reopened = true;
      ++r;
      continue;
    }
    droprow(r);
    if (M.cvxnrowlist == Q.cvxnrowcvx) {
      code = 2;
      return;
    }
  }
}

}  // namespace tov
