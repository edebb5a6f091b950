// A small reformulated model for the multilinear relaxation: original
// variables 1..norig, products built as chains of bilinear terms on
// introduced variables, rows written straight into alinplusagg of the
// problem data (objective row last).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/problem.h"
#include "foundation/probdata.h"
#include "relax/multilinear/multsetup.h"

namespace tov::multtest {

constexpr double kOpen = 1e30;

struct Model {
  int norig = 0;
  std::vector<double> lo, up;                 // per variable
  std::vector<std::vector<int>> bil;          // x, y, w per bilinear term
  std::vector<std::vector<int>> mono;         // x, w per monomial term
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<double> rowlo, rowup;
  std::vector<int> types;

  Arr<double> xlo, xup;
  Arr<int> termcodes, bilx, bily, bilw, monox, monow, one;
  TermArrays terms;
  int r1 = 0, n1 = 0, r2 = 0, n2 = 0;

  explicit Model(int n, double l = -1, double u = 2) : norig(n), lo(n, l), up(n, u) {}
  int n() const { return static_cast<int>(lo.size()); }
  int newvar() {
    lo.push_back(-kOpen);
    up.push_back(kOpen);
    return n();
  }
  // w = x * y as a new bilinear term.
  int times(int x, int y) {
    const int w = newvar();
    bil.push_back({x, y, w});
    return w;
  }
  // w = x^2 as a new monomial term.
  int square(int x) {
    const int w = newvar();
    mono.push_back({x, w});
    return w;
  }
  // The product of the factors as a right-nested chain f1 (f2 (f3 ...)),
  // which the expansion unfolds completely.
  int product(const std::vector<int>& f) {
    const std::size_t k = f.size();
    int w = times(f[k - 2], f[k - 1]);
    for (std::size_t i = k - 2; i-- > 0;) w = times(f[i], w);
    return w;
  }
  void row(std::vector<std::pair<int, double>> r, double l, double u, int type = 0) {
    std::sort(r.begin(), r.end());
    rows.push_back(std::move(r));
    rowlo.push_back(l);
    rowup.push_back(u);
    types.push_back(type);
  }
  // Writes alinplusagg (the objective row given last among the rows) and
  // the term arrays, then runs the set-up.
  void setup() {
    ProblemData& pd = probdata();
    const int m = static_cast<int>(rows.size());
    int nz = 0;
    for (const auto& r : rows) nz += static_cast<int>(r.size());
    pd.aggval.assign(std::max(nz, 1));
    pd.aggcol.assign(std::max(nz, 1));
    pd.aggstart.assign(m + 1);
    pd.agglo.assign(std::max(m, 1));
    pd.aggup.assign(std::max(m, 1));
    pd.aggtype.assign(std::max(m, 1));
    int p = 1;
    for (int i = 1; i <= m; ++i) {
      pd.aggstart(i) = p;
      for (auto [j, a] : rows[i - 1]) {
        pd.aggcol(p) = j;
        pd.aggval(p++) = a;
      }
      pd.agglo(i) = rowlo[i - 1];
      pd.aggup(i) = rowup[i - 1];
      pd.aggtype(i) = types[i - 1];
    }
    pd.aggstart(m + 1) = p;
    pd.mlinplusagg = m;
    pd.idrelcount = 0;
    pd.idrelx.release();
    pd.idrely.release();
    pd.idrelratio.release();
    pd.idrelconst.release();
    const int nv = n(), nb = static_cast<int>(bil.size());
    xlo.assign(nv);
    xup.assign(nv);
    termcodes.assign(nv, 1, 0);
    for (int j = 1; j <= nv; ++j) {
      xlo(j) = lo[j - 1];
      xup(j) = up[j - 1];
    }
    bilx.assign(std::max(nb, 1));
    bily.assign(std::max(nb, 1));
    bilw.assign(std::max(nb, 1));
    for (int t = 1; t <= nb; ++t) {
      bilx(t) = bil[t - 1][0];
      bily(t) = bil[t - 1][1];
      bilw(t) = bil[t - 1][2];
      termcodes(bilw(t)) = 10 * t + 4;
    }
    const int nm = static_cast<int>(mono.size());
    monox.assign(std::max(nm, 1));
    monow.assign(std::max(nm, 1));
    for (int t = 1; t <= nm; ++t) {
      monox(t) = mono[t - 1][0];
      monow(t) = mono[t - 1][1];
      termcodes(monow(t)) = 10 * t + 3;
    }
    one.assign(1, 1, 0);
    terms = TermArrays();
    terms.mbil = nb;
    terms.bilx = &bilx;
    terms.bily = &bily;
    terms.bilw = &bilw;
    terms.mmono = nm;
    terms.monox = &monox;
    terms.monow = &monow;
    terms.powx = terms.poww = terms.logx = terms.logw = &one;
    multrelinit(xlo, xup, nv, norig, terms, termcodes, r1, n1, r2, n2);
  }
};

}  // namespace tov::multtest
