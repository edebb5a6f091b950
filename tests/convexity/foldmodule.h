// Small convexity modules built by hand for the tests of the general
// set-up's steps (folding, product expansion): original variables, term
// lists given in decreasing order of their results, linear definitions and
// rows, the last row being the objective.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "convexity/engines.h"
#include "convexity/module.h"

namespace tov::foldtest {

struct Row {
  std::vector<std::pair<int, double>> entries;
  double lo = -1e51, up = 1e51;
};

// A module of norig original variables and the given terms; every term
// result lies above its operand, and the lists are given in decreasing
// order of their results. The last row is the objective.
struct Spec {
  int norig = 1, nvar = 1;
  std::vector<std::pair<int, double>> logs;                // operands of w = log x
  std::vector<int> logres;                                 // their results w
  std::vector<std::tuple<int, double, int>> pows;          // (x, a, w)
  std::vector<std::tuple<int, double, int>> monos;         // (x, p, w)
  std::vector<std::tuple<int, int, int>> bils;            // (x, y, w) w = x*y
  std::vector<std::pair<int, int>> lindef;                 // (variable, defining row)
  std::vector<Row> rows;
};

inline void build(const Spec& s) {
  tov::iscvxfree();
  ConvexityModule& m = convexitymodule();
  m = ConvexityModule();
  m.cvxnorig = s.norig;
  m.cvxnvar = m.cvxnvarcap = s.nvar;
  m.nlinvar.assign(s.nvar);
  for (int j = 1; j <= s.norig; ++j) m.nlinvar(j) = -19;
  m.cvxmrow = m.cvxmrowcap = static_cast<int>(s.rows.size());
  m.ialin.assign(m.cvxmrow + 1);
  m.alinlo.assign(m.cvxmrow);
  m.alinup.assign(m.cvxmrow);
  m.alinkind.assign(m.cvxmrow);
  m.linrowdef.assign(m.cvxmrow);
  int nnz = 0;
  for (const Row& r : s.rows) nnz += static_cast<int>(r.entries.size());
  m.cvxnnzcap = std::max(nnz, 1);
  m.jalin.assign(m.cvxnnzcap);
  m.alin.assign(m.cvxnnzcap);
  int e = 1;
  for (int i = 1; i <= m.cvxmrow; ++i) {
    m.ialin(i) = e;
    const Row& r = s.rows[static_cast<std::size_t>(i - 1)];
    m.alinlo(i) = r.lo;
    m.alinup(i) = r.up;
    for (const auto& [v, c] : r.entries) {
      m.jalin(e) = v;
      m.alin(e) = c;
      ++e;
    }
  }
  m.ialin(m.cvxmrow + 1) = e;
  m.cvxmlog = m.cvxmlogcap = static_cast<int>(s.logs.size());
  m.logx.assign(std::max(m.cvxmlog, 1));
  m.logy.assign(std::max(m.cvxmlog, 1));
  for (int t = 1; t <= m.cvxmlog; ++t) {
    m.logx(t) = s.logs[static_cast<std::size_t>(t - 1)].first;
    m.logy(t) = s.logres[static_cast<std::size_t>(t - 1)];
    m.nlinvar(m.logy(t)) = 10 * t + 1;
  }
  m.cvxmpow = m.cvxmpowcap = static_cast<int>(s.pows.size());
  m.powx.assign(std::max(m.cvxmpow, 1));
  m.powy.assign(std::max(m.cvxmpow, 1));
  m.powp.assign(std::max(m.cvxmpow, 1));
  for (int t = 1; t <= m.cvxmpow; ++t) {
    const auto& [x, a, w] = s.pows[static_cast<std::size_t>(t - 1)];
    m.powx(t) = x;
    m.powp(t) = a;
    m.powy(t) = w;
    m.nlinvar(w) = 10 * t + 2;
  }
  m.cvxmmono = static_cast<int>(s.monos.size());
  m.cvxmmonocap = m.cvxmmono + 1;
  m.monox.assign(m.cvxmmonocap);
  m.monoy.assign(m.cvxmmonocap);
  m.monop.assign(m.cvxmmonocap);
  m.nondiff.assign(m.cvxmmonocap);
  m.monoexpand.assign(m.cvxmmonocap);
  for (int t = 1; t <= m.cvxmmono; ++t) {
    const auto& [x, p, w] = s.monos[static_cast<std::size_t>(t - 1)];
    m.monox(t) = x;
    m.monop(t) = p;
    m.monoy(t) = w;
    m.nlinvar(w) = 10 * t + 3;
  }
  m.cvxmbil = static_cast<int>(s.bils.size());
  m.cvxmbilcap = m.cvxmbil + 1;
  m.bilx.assign(m.cvxmbilcap);
  m.bily.assign(m.cvxmbilcap);
  m.bilw.assign(m.cvxmbilcap);
  m.bilexpand.assign(m.cvxmbilcap);
  for (int t = 1; t <= m.cvxmbil; ++t) {
    const auto& [x, y, w] = s.bils[static_cast<std::size_t>(t - 1)];
    m.bilx(t) = x;
    m.bily(t) = y;
    m.bilw(t) = w;
    m.nlinvar(std::max(x, w)) = 10 * t + 4;
  }
  for (const auto& [v, r] : s.lindef) m.nlinvar(v) = 10 * r;
  m.rowexpanded.assign(m.cvxmrowcap);
  m.prodlist.assign(m.cvxnvar);
  m.prodcoef.assign(m.cvxnvar);
  m.fixperm.assign(m.cvxnvar);
  m.fixnow.assign(m.cvxnvar);
  cvxmarkdefrows();
}

// The row as "v:c v:c ... [lo,up]" for comparisons.
inline std::string rowtext(int r) {
  const ConvexityModule& m = convexitymodule();
  std::string s;
  char buf[64];
  for (int e = m.ialin(r); e < m.ialin(r + 1); ++e) {
    std::snprintf(buf, sizeof buf, "%d:%.6g ", m.jalin(e), m.alin(e));
    s += buf;
  }
  const double lo = m.alinlo(r), up = m.alinup(r);
  std::snprintf(buf, sizeof buf, "[%g,%g]", lo < -1e20 ? -1.0 / 0.0 : lo, up > 1e20 ? 1.0 / 0.0 : up);
  return s + buf;
}

}  // namespace tov::foldtest
