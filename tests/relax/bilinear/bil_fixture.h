// A hand-built reformulated model for the bilinear product rows: linear rows
// (the objective row is added last by setup()), bilinear and square terms,
// term codes and bounds; setup() runs bilrelinit on it, and the helpers run
// bilrelrows, bilrelbase and bilrelcuts and read back the rows they wrote.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "relax/bilinear/bilmodule.h"
#include "relax/bilinear/bilrows.h"
#include "relax/bilinear/bilsetup.h"
#include "relax/convex/cutbuffer.h"

namespace tov {
namespace bilfixture {

template <class T>
Arr<T> arr(const std::vector<T>& v) {
  Arr<T> a;
  a.assign(std::max<int>(1, static_cast<int>(v.size())));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

// One linear row lo <= sum vals*x(cols) <= up.
struct Row {
  std::vector<int> cols;
  std::vector<double> vals;
  double lo, up;
};

// One row read back from a writer: lo <= sum val*x(col) <= up.
struct Written {
  std::vector<int> col;
  std::vector<double> val;
  double lo = 0, up = 0;
  double at(const std::vector<double>& x) const {
    double s = 0;
    for (std::size_t i = 0; i < col.size(); ++i) s += val[i] * x[static_cast<std::size_t>(col[i])];
    return s;
  }
  // The coefficient of column j (0 when the row has none).
  double coef(int j) const {
    double s = 0;
    for (std::size_t i = 0; i < col.size(); ++i) s += col[i] == j ? val[i] : 0.0;
    return s;
  }
};

struct Model {
  int n = 0, norig = 0;
  std::vector<Row> rows;                  // the objective row is added by setup()
  std::vector<std::vector<int>> bil;      // {x, y, w}: w = x*y
  std::vector<std::vector<int>> squares;  // {x, w}: w = x^2
  std::vector<int> defrow;                // per variable (index 0 unused): defining row or 0
  std::vector<double> xlo, xup;           // per variable, index 0 unused

  // Built by setup().
  Arr<double> val, lo, up, bxlo, bxup, monop;
  Arr<int> start, col, termcodes, bilx, bily, bilw, monox, monow;
  LinearRows lin;
  int s = 0, sn = 0, r2 = 0, n2 = 0, r1 = 0, n1 = 0;

  explicit Model(int nvars, int norigvars = -1) : n(nvars), norig(norigvars < 0 ? nvars : norigvars) {
    xlo.assign(static_cast<std::size_t>(n) + 1, -10);
    xup.assign(static_cast<std::size_t>(n) + 1, 10);
    defrow.assign(static_cast<std::size_t>(n) + 1, 0);
  }

  // The matrix of rows plus an objective row on column 1.
  void buildmatrix() {
    std::vector<double> v, l, u;
    std::vector<int> st{1}, c;
    for (const Row& r : rows) {
      for (std::size_t i = 0; i < r.cols.size(); ++i) {
        c.push_back(r.cols[i]);
        v.push_back(r.vals[i]);
      }
      st.push_back(static_cast<int>(c.size()) + 1);
      l.push_back(r.lo);
      u.push_back(r.up);
    }
    c.push_back(1);
    v.push_back(1.0);
    st.push_back(static_cast<int>(c.size()) + 1);
    l.push_back(0);
    u.push_back(0);
    val = arr(v);
    col = arr(c);
    start = arr(st);
    lo = arr(l);
    up = arr(u);
    lin.val = &val;
    lin.start = &start;
    lin.col = &col;
    lin.lo = &lo;
    lin.up = &up;
    lin.m = static_cast<int>(rows.size()) + 1;
  }

  void setup() {
    buildmatrix();
    std::vector<int> bx, by, bw, mx, mw;
    std::vector<double> mp;
    for (const auto& t : bil) {
      bx.push_back(t[0]);
      by.push_back(t[1]);
      bw.push_back(t[2]);
    }
    for (const auto& t : squares) {
      mx.push_back(t[0]);
      mw.push_back(t[1]);
      mp.push_back(2.0);
    }
    bilx = arr(bx);
    bily = arr(by);
    bilw = arr(bw);
    monox = arr(mx);
    monow = arr(mw);
    monop = arr(mp);
    std::vector<int> tc(static_cast<std::size_t>(n), 0);
    for (int j = 1; j <= n; ++j) tc[static_cast<std::size_t>(j - 1)] = 10 * defrow[static_cast<std::size_t>(j)];
    termcodes = arr(tc);
    bxlo = arr(std::vector<double>(xlo.begin() + 1, xlo.end()));
    bxup = arr(std::vector<double>(xup.begin() + 1, xup.end()));
    TermArrays T;
    T.mbil = static_cast<int>(bil.size());
    T.mmono = static_cast<int>(squares.size());
    T.bilx = &bilx;
    T.bily = &bily;
    T.bilw = &bilw;
    T.monox = &monox;
    T.monow = &monow;
    T.monop = &monop;
    bilrelinit(lin, n, norig, bxlo, bxup, T, termcodes, s, sn, r2, n2, r1, n1);
  }

  // The fixed rows as bilrelrows writes them, given the final matrix (the
  // model's rows without the objective row unless another one is given).
  std::vector<Written> fixedrows(const LinearRows* fin = nullptr) {
    LinearRows f = lin;
    f.m = lin.m - 1;
    if (fin != nullptr) f = *fin;
    Arr<double> v, l, u;
    Arr<int> st, c;
    v.assign(std::max(sn, 1));
    c.assign(std::max(sn, 1));
    st.assign(s + 1);
    l.assign(std::max(s, 1));
    u.assign(std::max(s, 1));
    int nr = -1, nz = -1;
    bilrelrows(v, st, c, nr, nz, l.base(), u.base(), f);
    EXPECT_EQ(nr, s);
    EXPECT_EQ(nz, sn);
    std::vector<Written> out;
    for (int r = 1; r <= nr; ++r) {
      Written w;
      for (int p = st(r); p < st(r + 1); ++p) {
        w.col.push_back(c(p));
        w.val.push_back(v(p));
      }
      w.lo = l(r);
      w.up = u(r);
      out.push_back(w);
    }
    return out;
  }
};

// The rows of a buffer from row `first` on.
inline std::vector<Written> rowsof(const CutRowBuffer& b, int first = 1) {
  std::vector<Written> out;
  for (int r = first; r <= b.rows; ++r) {
    Written w;
    for (int p = b.start(r); p < b.start(r + 1); ++p) {
      w.col.push_back(b.col(p));
      w.val.push_back(b.val(p));
    }
    w.lo = b.lower(r);
    w.up = b.upper(r);
    out.push_back(w);
  }
  return out;
}

// A node context over the model's rows with the box lo/up and the point x
// (entries 1..n of each; index 0 unused).
struct Node {
  Arr<double> lo, up, x;
  BilNodeContext at;
  Node(const Model& m, const std::vector<double>& l, const std::vector<double>& u,
       const std::vector<double>& pt = {}, int round = 1) {
    lo = arr(std::vector<double>(l.begin() + 1, l.end()));
    up = arr(std::vector<double>(u.begin() + 1, u.end()));
    std::vector<double> p = pt.empty() ? std::vector<double>(l.size(), 0.0) : pt;
    x = arr(std::vector<double>(p.begin() + 1, p.end()));
    at.xlo = &lo;
    at.xup = &up;
    at.x = &x;
    at.lin = m.lin;
    at.round = round;
  }
};

inline std::vector<Written> cutrows(const Node& node) {
  CutRowBuffer b;
  cutbufclear(b);
  bilrelcuts(b, node.at);
  return rowsof(b);
}

inline std::vector<Written> baserows(const Node& node) {
  CutRowBuffer b;
  cutbufclear(b);
  bilrelbase(b, node.at);
  return rowsof(b);
}

}  // namespace bilfixture
}  // namespace tov
