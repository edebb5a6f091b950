#include "relax/multilinear/multcuts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "relax/convex/cutbuffer.h"
#include "relax/convex/cvxstats.h"
#include "relax/multilinear/facets.h"
#include "relax/multilinear/multmodule.h"
#include "relax/multilinear/multstats.h"

namespace tov {

namespace {

// One group as the round sees it: n variables gvars, T terms with their
// product variables, and which side of the expression the row bounds.
struct Loaded {
  int n = 0, T = 0, side = 0;
  std::vector<int> prodvar;  // per term its product variable
};

Loaded load(int g, MultModule& m) {
  const ProblemData& pd = probdata();
  const MultGroup& G = multgroup(g);
  Loaded L;
  if (g < m.multfirstsingle) {
    L.n = G.nvars;
    L.T = G.nterms;
    L.side = G.side;
    for (int i = 1; i <= L.n; ++i) m.gvars(i) = G.vars(i);
    for (int t = 1; t <= L.T; ++t) {
      const int e = G.termentry(t);
      L.prodvar.push_back(pd.aggcol(e));
      m.growcoef(t) = pd.aggval(e);
      m.gcoef(t) = m.growcoef(t) * G.coef(t);
      m.gmerge(t) = G.termmerge(t);
    }
    for (int t = 1; t <= L.T + 1; ++t) m.gstart(t) = G.starts(t);
    for (int q = 1; q <= G.nentries; ++q) m.gpos(q) = G.positions(q);
    return L;
  }
  L.side = 3;
  L.T = 1;
  L.n = G.nvars - 1;
  for (int i = 1; i <= L.n; ++i) {
    m.gvars(i) = G.vars(i);
    m.gpos(i) = i;
  }
  L.prodvar.push_back(G.vars(G.nvars));
  m.growcoef(1) = 1;
  m.gcoef(1) = G.coef(1);
  m.gstart(1) = 1;
  m.gstart(2) = L.n + 1;
  m.gmerge(1) = 0;
  return L;
}

// Deletes the factors at fixed variables (bounds equal, or crossed by a
// rounding error: their midpoints fold into the term coefficients) and drops terms left with fewer than two factors or a
// negligible coefficient; renumbers the factors over the free variables.
// Returns the terms kept (T') and sets nfree (n') and the LP value of the
// dropped terms' product variables.
int reduce(MultModule& m, const Loaded& L, const Arr<double>& xlo, const Arr<double>& xup,
           const Arr<double>& x, int& nfree, double& droppedval) {
  std::vector<std::vector<int>> fac(static_cast<std::size_t>(L.T));
  for (int t = 1; t <= L.T; ++t) {
    auto& f = fac[static_cast<std::size_t>(t - 1)];
    for (int q = m.gstart(t); q < m.gstart(t + 1); ++q) {
      const int i = m.gpos(q);
      if (m.gvarmark(i) == -1) {
        const int v = m.gvars(i);
        m.gcoef(t) *= (xlo(v) + xup(v)) / 2;
      } else {
        f.push_back(i);
      }
    }
  }
  auto kept = [&](int t) { return m.gtermmark(t) == 0; };
  droppedval = 0;
  for (int t = 1; t <= L.T; ++t) {
    const auto& f = fac[static_cast<std::size_t>(t - 1)];
    if (f.size() >= 2 && !(std::fabs(m.gcoef(t)) < 1e-10)) continue;
    m.gtermmark(t) = -1;
    droppedval += m.growcoef(t) * x(L.prodvar[static_cast<std::size_t>(t - 1)]);
  }
  // Variables no kept term uses leave the box.
  for (int i = 1; i <= L.n; ++i) {
    if (m.gvarmark(i) == -1) continue;
    bool used = false;
    for (int t = 1; t <= L.T && !used; ++t) {
      if (!kept(t)) continue;
      const auto& f = fac[static_cast<std::size_t>(t - 1)];
      used = std::find(f.begin(), f.end(), i) != f.end();
    }
    if (!used) {
      m.gvarmark(i) = -1;
      --nfree;
    }
  }
  std::vector<int> local(static_cast<std::size_t>(L.n) + 1, 0);
  int k = 0;
  for (int i = 1; i <= L.n; ++i)
    if (m.gvarmark(i) != -1) local[static_cast<std::size_t>(i)] = ++k;
  // Compact lists of the kept terms; gcoef follows them.
  int Tk = 0, e = 0;
  m.gstart(1) = 1;
  for (int t = 1; t <= L.T; ++t) {
    if (m.gtermmark(t) != 0) continue;
    ++Tk;
    m.gcoef(Tk) = m.gcoef(t);
    for (int i : fac[static_cast<std::size_t>(t - 1)]) m.gpos(++e) = local[static_cast<std::size_t>(i)];
    m.gstart(Tk + 1) = e + 1;
  }
  return Tk;
}

// The row entries: facet coefficients on the free variables, -A(t) on the
// product variables of the kept terms, merged by column.
void rowentries(const MultModule& m, const Loaded& L, int nfree, std::vector<int>& cols,
                std::vector<double>& vals) {
  cols.clear();
  vals.clear();
  int k = 0;
  for (int i = 1; i <= L.n; ++i) {
    if (m.gvarmark(i) == -1) continue;
    ++k;
    if (std::fabs(m.facet(k)) > 1e-10) {
      cols.push_back(m.gvars(i));
      vals.push_back(m.facet(k));
    }
  }
  (void)nfree;
  for (int t = 1; t <= L.T; ++t) {
    if (m.gtermmark(t) != 0) continue;
    const double c = -m.growcoef(t);
    if (!(std::fabs(c) > 1e-10)) continue;
    const int w = L.prodvar[static_cast<std::size_t>(t - 1)];
    const auto at = std::find(cols.begin(), cols.end(), w);
    if (at != cols.end()) {
      vals[static_cast<std::size_t>(at - cols.begin())] += c;
    } else {
      cols.push_back(w);
      vals.push_back(c);
    }
  }
}

// A row whose coefficients span more than 8 orders of magnitude, or reach
// 1e8, is numerically unsafe.
bool rangeok(const std::vector<double>& vals) {
  double lo = HUGE_VAL, hi = 0;
  for (double v : vals) {
    const double a = std::fabs(v);
    if (a > 1e8) return false;
    if (a < 1e-10) continue;
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  return hi == 0 || hi / lo <= 1e8;
}

// One group's row; true when a row was appended, with its normalized
// violation in nviol.
bool groupcut(int g, RoundRowSet& set, const Arr<double>& xlo, const Arr<double>& xup,
              const Arr<double>& x, double infinity, double& nviol) {
  MultModule& m = multmodule();
  if (multgroup(g).skip == 1) return false;
  const Loaded L = load(g, m);
  for (int i = 1; i <= L.n; ++i) {
    const int v = m.gvars(i);
    if (xlo(v) < -1e8 || xup(v) > 1e8) return false;
  }
  double gval = 0, fval = 0;
  for (int t = 1; t <= L.T; ++t) {
    gval += m.growcoef(t) * x(L.prodvar[static_cast<std::size_t>(t - 1)]);
    double p = m.gcoef(t);
    for (int q = m.gstart(t); q < m.gstart(t + 1); ++q) p *= x(m.gvars(m.gpos(q)));
    fval += p;
  }
  if (!(std::fabs(gval - fval) > 1e-8)) return false;
  if ((L.side == 1 && gval > fval) || (L.side == 2 && gval < fval)) return false;
  int nfree = 0;
  // Only a factor fixed at the node (equal bounds) folds into the terms: a
  // narrow one folded at its midpoint would leave rows that cut off the
  // points at the ends of its box by the half width times the product of
  // the other factors' magnitudes. Narrow factors stay in the facet search.
  for (int i = 1; i <= L.n; ++i) {
    const int v = m.gvars(i);
    m.gvarmark(i) = xup(v) > xlo(v) ? 0 : -1;
    if (m.gvarmark(i) == 0) ++nfree;
  }
  for (int t = 1; t <= L.T; ++t) m.gtermmark(t) = 0;
  if (nfree < 3) return false;
  int Tk = L.T;
  double gref = gval;
  if (nfree < L.n) {
    double dropped = 0;
    Tk = reduce(m, L, xlo, xup, x, nfree, dropped);
    if (Tk < 2 && nfree <= 2) return false;
    if (Tk < 1 || nfree < 1) return false;
    gref = gval - dropped;
  }
  int k = 0;
  for (int i = 1; i <= L.n; ++i) {
    if (m.gvarmark(i) == -1) continue;
    ++k;
    const int v = m.gvars(i);
    m.boxlo(k) = xlo(v);
    m.boxhi(k) = xup(v);
    m.boxpt(k) = x(v);
  }
  const bool concave = L.side == 2 || (L.side == 3 && gval > fval);
  double wref = gref;
  if (concave) {
    for (int t = 1; t <= Tk; ++t) m.gcoef(t) = -m.gcoef(t);
    wref = -gref;
  }
  int ok = 0, iters = 0;
  multfacets(nfree, Tk, m.gstart, m.gpos, m.gcoef, m.boxlo, m.boxhi, m.boxpt, wref, ok, m.facet,
             iters);
  if (ok == 0) return false;
  double v = m.facet(nfree + 1) - wref;
  for (int j = 1; j <= nfree; ++j) v += m.facet(j) * m.boxpt(j);
  if (!(v >= 1e-8)) return false;
  if (v < 1e-6) {
    const double sigma = 1e-6 / v;
    for (int j = 1; j <= nfree + 1; ++j) m.facet(j) *= sigma;
    for (int t = 1; t <= L.T; ++t) m.growcoef(t) *= sigma;
    v = 1e-6;
  }
  const double b = m.facet(nfree + 1);
  if (!(std::fabs(b) <= 1e8)) return false;
  if (concave)
    for (int j = 1; j <= nfree; ++j) m.facet(j) = -m.facet(j);
  double q = 0;
  for (int j = 1; j <= nfree; ++j) q += m.facet(j) * m.facet(j);
  for (int t = 1; t <= L.T; ++t)
    if (m.gtermmark(t) == 0) q += m.growcoef(t) * m.growcoef(t);
  nviol = q > 1e-10 ? v / std::sqrt(q) : 0.0;
  static std::vector<int> cols;
  static std::vector<double> vals;
  rowentries(m, L, nfree, cols, vals);
  if (cols.empty() || !rangeok(vals)) return false;
  const double lower = concave ? b : -infinity, upper = concave ? infinity : -b;
  // The shared append counts its rows as convex cuts; these are counted here.
  const long long convex = cvxcutcount.cuts;
  const bool added = cutbufappend(set, static_cast<int>(cols.size()), cols.data(), vals.data(),
                                  lower, upper);
  cvxcutcount.cuts = convex;
  return added;
}

}  // namespace

void multcuts(RoundRowSet& set, const Arr<double>& xlo, const Arr<double>& xup,
              const Arr<double>& x, double infinity, int round) {
  MultModule& m = multmodule();
  if (round > 1 && m.multagain == 0) return;
  m.multagain = 1;
  double t = cputic(multcutcount.seconds);
  const CutRowBox box(xlo, xup);
  int significant = 0;
  for (int g = 1; g <= m.multgroups; ++g) {
    // Past the time limit the round ends with the rows it has.
    if (timeleft() <= 0) break;
    double nviol = 0;
    if (!groupcut(g, set, xlo, xup, x, infinity, nviol)) continue;
    ++multcutcount.cuts;
    if (nviol > 0.001) ++significant;
  }
  if (significant < 0.05 * m.multgroups) m.multagain = 0;
  multcutcount.seconds = cputoc(t);
}

void multcutsround(RoundRowSet& set, const RoundCutContext& at) {
  multcuts(set, *at.xlo, *at.xup, *at.ylevel, opt.infinity, at.round);
}

}  // namespace tov
