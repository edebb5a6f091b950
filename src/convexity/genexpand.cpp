// Product expansion and final fitting of the general set-up.
//
// The general engine tests quadratic forms only among squares and products
// of original variables. A one-sided row holding a product w = u*v of linear
// forms (or of a linear form and an original variable) gets the expanded sum
// of products of original variables in place of w, so that the form becomes
// visible; a square w = u^2 of a linear form is expanded only in rows where
// it meets a square of the other sign or a product over its variables,
// since alone it is convex as written. The expansion is exact: the constant
// of a linear form's definition gives linear entries and a shift of the
// row's bounds. iscvxtrim then fits every array to its final count.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "convexity/engines.h"
#include "convexity/fold.h"
#include "convexity/module.h"
#include "foundation/growable.h"

namespace tov {

namespace {

using Terms = std::vector<std::pair<int, double>>;

bool islinearaux(const ConvexityModule& m, int v) {
  Terms f;
  double d = 0;
  return v > m.cvxnorig && cvxlinearform(m, v, f, d);
}

bool onesided(const ConvexityModule& m, int r) {
  return m.alinlo(r) <= -kCvxInfBound || m.alinup(r) >= kCvxInfBound;
}

bool definesrow(const ConvexityModule& m, int r) { return r < m.cvxmrow && m.linrowdef(r) == 1; }

// Marks (1 expand, -1 not) the products and squares met in one-sided rows.
bool markterms(ConvexityModule& m) {
  bool any = false;
  for (int r = 1; r <= m.cvxmrow; ++r) {
    const int b = m.ialin(r), e = m.ialin(r + 1) - 1;
    if (e < b || definesrow(m, r) || m.jalin(e) <= m.cvxnorig || !onesided(m, r)) continue;
    for (int k = b; k <= e; ++k) {
      const int w = m.jalin(k);
      if (w <= m.cvxnorig || m.nlinvar(w) < 0) continue;
      const int kind = cvxkind(m.nlinvar(w)), t = cvxterm(m.nlinvar(w));
      if (kind == CvxBil && m.bilexpand(t) == 0) {
        const int lo = std::min(m.bilx(t), m.bily(t)), hi = std::max(m.bilx(t), m.bily(t));
        bool ok = m.bilw(t) >= hi && hi > m.cvxnorig && islinearaux(m, hi);
        ok = ok && (lo <= m.cvxnorig || islinearaux(m, lo));
        m.bilexpand(t) = ok ? 1 : -1;
        any = any || ok;
      } else if (kind == CvxMono && m.monoexpand(t) == 0) {
        const bool ok = islinearaux(m, m.monox(t)) && std::fabs(m.monop(t) - 2.0) <= 1e-8;
        m.monoexpand(t) = ok ? 1 : -1;
        any = any || ok;
      }
    }
  }
  return any;
}

// The expansion of a product of two linear forms: its products (variables
// in prodlist, coefficients in prodcoef, from 1), linear entries and a
// constant.
struct Expansion {
  int nprod = 0;
  Terms linear;
  double constant = 0;
};

// Builds the expansion of (f + df)(g + dg); a square (f == g) lists each
// unordered pair once. nbil and nmono count the terms made on the way.
bool expand(ConvexityModule& m, const Terms& f, double df, const Terms& g, double dg,
            bool square, Expansion& x, int& nbil, int& nmono) {
  x = Expansion();
  for (std::size_t i = 0; i < f.size(); ++i) {
    for (std::size_t j = square ? i : 0; j < g.size(); ++j) {
      int x1 = std::min(f[i].first, g[j].first), x2 = std::max(f[i].first, g[j].first);
      int pos = x.nprod + 1, mark = 1, ok = 0;
      cvxprodvar(x1, x2, nbil, nmono, pos, mark, ok);
      if (ok != 1) return false;
      if (pos > m.prodcoef.extent()) {
        int cap = m.prodcoef.extent();
        if (!cvxgrowcap(cap, pos) || resizereal(m.prodcoef, cap)) return false;
      }
      const double c = f[i].second * g[j].second;
      m.prodcoef(pos) = square && i != j ? 2 * c : c;
      x.nprod = pos;
    }
  }
  for (const auto& [v, c] : f) x.linear.push_back({v, c * dg});
  for (const auto& [v, c] : g) x.linear.push_back({v, c * df});
  x.constant = df * dg;
  return true;
}

// Writes c times the expansion in place of the entry of w in row r.
bool writeinto(ConvexityModule& m, int r, int w, double c, const Expansion& x) {
  int e = m.ialin(r);
  while (e < m.ialin(r + 1) && m.jalin(e) != w) ++e;
  if (e == m.ialin(r + 1)) return true;
  cvxremoveentry(r, e);
  const int n = x.nprod + static_cast<int>(x.linear.size());
  const int pos = m.ialin(r + 1);
  if (!cvxopenentries(r, pos, n)) return false;
  for (int k = 1; k <= x.nprod; ++k) {
    m.jalin(pos + k - 1) = m.prodlist(k);
    m.alin(pos + k - 1) = c * m.prodcoef(k);
  }
  for (std::size_t k = 0; k < x.linear.size(); ++k) {
    m.jalin(pos + x.nprod + static_cast<int>(k)) = x.linear[k].first;
    m.alin(pos + x.nprod + static_cast<int>(k)) = c * x.linear[k].second;
  }
  if (m.alinlo(r) > -kCvxInfBound) m.alinlo(r) -= c * x.constant;
  if (m.alinup(r) < kCvxInfBound) m.alinup(r) -= c * x.constant;
  m.rowexpanded(r) = 1;
  return true;
}

double coefof(const ConvexityModule& m, int r, int v) {
  for (int e = m.ialin(r); e < m.ialin(r + 1); ++e)
    if (m.jalin(e) == v) return m.alin(e);
  return 0;
}

// Expands every product marked 1 in the one-sided rows.
bool expandproducts(ConvexityModule& m) {
  Terms f, g;
  double df = 0, dg = 0;
  for (int t = 1; t <= m.cvxmbil;) {
    if (m.bilexpand(t) != 1) {
      ++t;
      continue;
    }
    const int w = m.bilw(t);
    const int lo = std::min(m.bilx(t), m.bily(t)), hi = std::max(m.bilx(t), m.bily(t));
    if (!cvxlinearform(m, lo, f, df) || !cvxlinearform(m, hi, g, dg)) return false;
    int nbil = 0, nmono = 0;
    Expansion x;
    if (!expand(m, f, df, g, dg, false, x, nbil, nmono)) return false;
    for (int r = 1; r <= m.cvxmrow; ++r) {
      if (definesrow(m, r) || !onesided(m, r)) continue;
      const double c = coefof(m, r, w);
      if (c != 0 && !writeinto(m, r, w, c, x)) return false;
    }
    t += 1 + nbil;
  }
  return true;
}

// Whether the square w = u^2 (u's original variables L) is expanded in row
// r: the row holds a square of the other sign over a variable of L (or over
// another marked linear form sharing one), or a product of original
// variables one of which is in L.
bool selectsrow(const ConvexityModule& m, int r, int w, const Terms& L) {
  auto inL = [&](int v) {
    return std::any_of(L.begin(), L.end(), [v](const auto& p) { return p.first == v; });
  };
  const double cw = coefof(m, r, w);
  for (int e = m.ialin(r); e < m.ialin(r + 1); ++e) {
    const int v = m.jalin(e);
    if (v == w || v <= m.cvxnorig || m.nlinvar(v) < 0) continue;
    const int kind = cvxkind(m.nlinvar(v)), t = cvxterm(m.nlinvar(v));
    if (kind == CvxMono && std::fabs(m.monop(t) - 2.0) <= 1e-8) {
      const bool other = cw >= 0 ? m.alin(e) <= 0 : m.alin(e) >= 0;
      if (!other) continue;
      const int z = m.monox(t);
      if (z <= m.cvxnorig && inL(z)) return true;
      Terms h;
      double dh = 0;
      if (z > m.cvxnorig && m.monoexpand(t) == 1 && cvxlinearform(m, z, h, dh) &&
          std::any_of(h.begin(), h.end(), [&](const auto& p) { return inL(p.first); }))
        return true;
    } else if (kind == CvxBil) {
      const int a = m.bilx(t), b = m.bily(t);
      if (m.bilw(t) >= std::max(a, b) && a <= m.cvxnorig && b <= m.cvxnorig && (inL(a) || inL(b)))
        return true;
    }
  }
  return false;
}

// Expands every square marked 1 in the rows that select it.
bool expandsquares(ConvexityModule& m) {
  Terms f;
  double df = 0;
  std::vector<int> rows;
  for (int t = 1; t <= m.cvxmmono;) {
    if (m.monoexpand(t) != 1) {
      ++t;
      continue;
    }
    const int w = m.monoy(t);
    if (!cvxlinearform(m, m.monox(t), f, df)) return false;
    rows.clear();
    for (int r = 1; r <= m.cvxmrow; ++r)
      if (!definesrow(m, r) && coefof(m, r, w) != 0 && selectsrow(m, r, w, f)) rows.push_back(r);
    int nbil = 0, nmono = 0;
    if (!rows.empty()) {
      Expansion x;
      if (!expand(m, f, df, f, df, true, x, nbil, nmono)) return false;
      for (const int r : rows)
        if (!writeinto(m, r, w, coefof(m, r, w), x)) return false;
    }
    t += 1 + nmono;
  }
  return true;
}

// Sorts an expanded row by variable, merges equal variables and drops
// coefficients that cancelled.
void tidyrow(ConvexityModule& m, int r) {
  const int b = m.ialin(r), e = m.ialin(r + 1);
  std::vector<std::pair<int, double>> row;
  for (int k = b; k < e; ++k) row.push_back({m.jalin(k), m.alin(k)});
  std::stable_sort(row.begin(), row.end(),
                   [](const auto& p, const auto& q) { return p.first < q.first; });
  std::vector<std::pair<int, double>> merged;
  for (const auto& p : row) {
    if (!merged.empty() && merged.back().first == p.first)
      merged.back().second += p.second;
    else
      merged.push_back(p);
  }
  int k = b;
  for (const auto& p : merged) {
    if (std::fabs(p.second) < 1e-16) continue;
    m.jalin(k) = p.first;
    m.alin(k) = p.second;
    ++k;
  }
  for (int gone = e - k; gone > 0; --gone) cvxremoveentry(r, k);
}

}  // namespace

void iscvxgenexpand(int& status) {
  status = 0;
  ConvexityModule& m = convexitymodule();
  if (ensureint(m.monoexpand, std::max(m.cvxmmonocap, 1)) ||
      ensureint(m.bilexpand, std::max(m.cvxmbilcap, 1)) ||
      ensureint(m.rowexpanded, std::max(m.cvxmrowcap, 1)) ||
      ensureint(m.prodlist, std::max(m.cvxnvar, 1)) ||
      ensurereal(m.prodcoef, std::max(m.cvxnvar, 1)))
    return;
  m.monoexpand.fill(0);
  m.bilexpand.fill(0);
  if (!markterms(m)) {
    status = 1;
    return;
  }
  m.rowexpanded.fill(0);
  if (!expandproducts(m)) return;
  if (m.cvxmmono > 0 && !expandsquares(m)) return;
  for (int r = 1; r <= m.cvxmrow; ++r)
    if (m.rowexpanded(r) == 1) tidyrow(m, r);
  status = 1;
}

void iscvxtrim(int& status) {
  status = 0;
  ConvexityModule& m = convexitymodule();
  for (Arr<int>* a : {&m.rowexpanded, &m.monoexpand, &m.bilexpand, &m.prodlist}) a->release();
  m.prodcoef.release();
  m.cvxmrowcap = m.cvxmrow;
  if (resizeint(m.ialin, m.cvxmrow + 1) || resizereal(m.alinlo, m.cvxmrowcap) ||
      resizereal(m.alinup, m.cvxmrowcap) || resizeint(m.alinkind, m.cvxmrowcap) ||
      resizeint(m.linrowdef, m.cvxmrowcap) || ensureint(m.rowlist, m.cvxmrowcap))
    return;
  m.cvxnnzcap = std::max(m.ialin(m.cvxmrow + 1) - 1, 1);
  if (resizeint(m.jalin, m.cvxnnzcap) || resizereal(m.alin, m.cvxnnzcap) ||
      ensureint(m.entrystat, m.cvxnnzcap))
    return;
  if (m.cvxmmono == 0) {
    for (Arr<int>* a : {&m.monox, &m.monoy, &m.nondiff}) a->release();
    m.monop.release();
    m.cvxmmonocap = 0;
  } else {
    m.cvxmmonocap = m.cvxmmono;
    if (resizeint(m.monox, m.cvxmmono) || resizeint(m.monoy, m.cvxmmono) ||
        resizereal(m.monop, m.cvxmmono) || resizeint(m.nondiff, m.cvxmmono))
      return;
  }
  if (m.cvxmpow == 0) {
    for (Arr<int>* a : {&m.powx, &m.powy}) a->release();
    m.powp.release();
    m.cvxmpowcap = 0;
  } else {
    m.cvxmpowcap = m.cvxmpow;
    if (resizeint(m.powx, m.cvxmpow) || resizeint(m.powy, m.cvxmpow) ||
        resizereal(m.powp, m.cvxmpow))
      return;
  }
  if (m.cvxmbil == 0) {
    for (Arr<int>* a : {&m.bilx, &m.bily, &m.bilw}) a->release();
    m.cvxmbilcap = 0;
  } else {
    m.cvxmbilcap = m.cvxmbil;
    if (resizeint(m.bilx, m.cvxmbil) || resizeint(m.bily, m.cvxmbil) ||
        resizeint(m.bilw, m.cvxmbil))
      return;
  }
  m.cvxnvarcap = m.cvxnvar;
  if (resizeint(m.nlinvar, m.cvxnvarcap) || resizeint(m.fixperm, m.cvxnvarcap) ||
      resizeint(m.fixnow, m.cvxnvarcap) || ensurereal(m.cvxxlo, m.cvxnvarcap) ||
      ensurereal(m.cvxxup, m.cvxnvarcap))
    return;
  status = 1;
}

}  // namespace tov
