// Quadratic forms of the convex relaxation: their detection and split, their
// eigen data, and the rows made from them (cut-round rows, static rows,
// ellipsoid rows for bound tightening), each checked on points where the
// true relation holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "relax/convex/aquad.h"
#include "relax/convex/cutbuffer.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/cvxsetup.h"
#include "relax/convex/handform.h"
#include "relax/convex/quadcuts.h"
#include "relax/convex/quadforms.h"

namespace tov {
namespace {

constexpr double kInf = 1e51;

// A reformulated model built term by term: original variables 1..norig,
// then one auxiliary per square or product, linear rows with the objective
// row last.
struct QModel {
  int norig = 0, n = 0;
  std::vector<int> monox, bilx, bily, monow, bilw;
  std::map<std::pair<int, int>, int> aux;  // (i, j), i <= j -> auxiliary
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<double> rlo, rup;
  std::vector<double> lo, up;
  Arr<double> val, lov, upv, xl, xu, monop, powa;
  Arr<int> start, col, rowtype, codes, amonox, amonow, abilx, abily, abilw, none;
  int r1 = 0, n1 = 0, r2 = 0, n2 = 0, s = 0, sn = 0;

  explicit QModel(int k) : norig(k), n(k), lo(k + 1, -10.0), up(k + 1, 10.0) {}

  // Auxiliary of x_i * x_j (a square when i == j).
  int w(int i, int j) {
    if (i > j) std::swap(i, j);
    auto it = aux.find({i, j});
    if (it != aux.end()) return it->second;
    const int v = ++n;
    aux[{i, j}] = v;
    lo.push_back(-1e30);
    up.push_back(1e30);
    if (i == j) {
      monox.push_back(i);
      monow.push_back(v);
    } else {
      bilx.push_back(i);
      bily.push_back(j);
      bilw.push_back(v);
    }
    return v;
  }
  // A row sum of c*x_i*x_j (q entries) plus linear entries.
  void row(const std::vector<std::tuple<int, int, double>>& q,
           const std::vector<std::pair<int, double>>& l, double lower, double upper) {
    std::vector<std::pair<int, double>> r = l;
    for (auto [i, j, c] : q) r.push_back({w(i, j), c});
    std::sort(r.begin(), r.end());
    rows.push_back(r);
    rlo.push_back(lower);
    rup.push_back(upper);
  }
  void setup(const std::vector<std::pair<int, double>>& obj = {{1, 1.0}}) {
    rows.push_back(obj);
    std::sort(rows.back().begin(), rows.back().end());
    rlo.push_back(-kInf);
    rup.push_back(kInf);
    const int m = static_cast<int>(rows.size());
    int nz = 0;
    for (auto& r : rows) nz += static_cast<int>(r.size());
    val.assign(nz);
    col.assign(nz);
    start.assign(m + 1);
    lov.assign(m);
    upv.assign(m);
    rowtype.assign(m, 1, 0);
    int k = 0;
    for (int r = 1; r <= m; ++r) {
      start(r) = k + 1;
      for (auto [c, v] : rows[static_cast<std::size_t>(r - 1)]) {
        ++k;
        col(k) = c;
        val(k) = v;
      }
      lov(r) = rlo[static_cast<std::size_t>(r - 1)];
      upv(r) = rup[static_cast<std::size_t>(r - 1)];
    }
    start(m + 1) = k + 1;
    codes.assign(n, 1, 0);
    for (std::size_t t = 0; t < monow.size(); ++t) codes(monow[t]) = 10 * static_cast<int>(t + 1) + 3;
    for (std::size_t t = 0; t < bilw.size(); ++t) codes(bilw[t]) = 10 * static_cast<int>(t + 1) + 4;
    auto fill = [](Arr<int>& a, const std::vector<int>& v) {
      a.assign(std::max<int>(1, static_cast<int>(v.size())));
      for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
    };
    fill(amonox, monox);
    fill(amonow, monow);
    fill(abilx, bilx);
    fill(abily, bily);
    fill(abilw, bilw);
    none.assign(1);
    monop.assign(std::max<int>(1, static_cast<int>(monox.size())), 1, 2.0);
    powa.assign(1);
    xl.assign(n);
    xu.assign(n);
    for (int j = 1; j <= n; ++j) {
      xl(j) = lo[static_cast<std::size_t>(j)];
      xu(j) = up[static_cast<std::size_t>(j)];
    }
    TermArrays T;
    T.mmono = static_cast<int>(monox.size());
    T.mbil = static_cast<int>(bilx.size());
    T.monox = &amonox;
    T.monop = &monop;
    T.monow = &amonow;
    T.powa = &powa;
    T.powx = &none;
    T.poww = &none;
    T.logx = &none;
    T.logw = &none;
    T.bilx = &abilx;
    T.bily = &abily;
    T.bilw = &abilw;
    r1 = n1 = r2 = n2 = s = sn = 0;
    cvxinit(lin(), n, norig, T, codes, r1, n1, xl, xu, r2, n2, rowtype, s, sn);
  }
  LinearRows lin() const {
    LinearRows L;
    L.val = &val;
    L.start = &start;
    L.col = &col;
    L.m = start.ub() - 1;
    L.lo = &lov;
    L.up = &upv;
    return L;
  }
  // The point x extended by the true products.
  Arr<double> lift(const std::vector<double>& x) const {
    Arr<double> p(n);
    for (int j = 1; j <= norig; ++j) p(j) = x[static_cast<std::size_t>(j - 1)];
    for (auto [ij, v] : aux) p(v) = p(ij.first) * p(ij.second);
    return p;
  }
};

const CvxRelModule& mod() { return cvxmodule(); }

TEST(QuadEigen, EigenvaluesOfSmallForms) {
  struct C {
    int n;
    std::vector<double> packed;
    std::vector<double> eig;
    int neg;
  };
  const double r17 = std::sqrt(17.0);
  const std::vector<C> cases = {
      {2, {2, 2, 1}, {(3 - r17) / 2, (3 + r17) / 2}, 1},
      // (x1 + x2)^2: the zero is exactly 0 and not negative.
      {2, {1, 1, 1}, {0, 2}, 0},
      // -5e-11 counts as 0.
      {2, {-5e-11, 0, 1}, {0, 1}, 0},
      {3, {-2, 1, -2, 0, 1, -2}, {-2 - std::sqrt(2.0), -2, -2 + std::sqrt(2.0)}, 3},
      {3, {1, 0, 1, 0, 0, -4}, {-4, 1, 1}, 1},
  };
  for (const C& c : cases) {
    std::vector<double> ap = c.packed;
    std::vector<double> vals(static_cast<std::size_t>(c.n)), vecs(static_cast<std::size_t>(c.n * c.n));
    int neg = -1;
    ASSERT_TRUE(symeigen(c.n, ap, vals.data(), vecs.data(), neg));
    EXPECT_EQ(neg, c.neg);
    for (int k = 0; k < c.n; ++k) {
      EXPECT_NEAR(vals[static_cast<std::size_t>(k)], c.eig[static_cast<std::size_t>(k)], 1e-12);
      if (c.eig[static_cast<std::size_t>(k)] == 0) {
        EXPECT_EQ(vals[static_cast<std::size_t>(k)], 0.0);
      }
    }
    // A v = lambda v with A rebuilt from the packed upper triangle.
    auto A = [&](int i, int j) {
      if (i > j) std::swap(i, j);
      return c.packed[static_cast<std::size_t>(i + j * (j + 1) / 2)];
    };
    for (int k = 0; k < c.n; ++k) {
      double norm = 0;
      for (int i = 0; i < c.n; ++i) {
        double av = 0;
        for (int j = 0; j < c.n; ++j) av += A(i, j) * vecs[static_cast<std::size_t>(k * c.n + j)];
        EXPECT_NEAR(av, vals[static_cast<std::size_t>(k)] * vecs[static_cast<std::size_t>(k * c.n + i)],
                    1e-9);
        norm += vecs[static_cast<std::size_t>(k * c.n + i)] * vecs[static_cast<std::size_t>(k * c.n + i)];
      }
      EXPECT_NEAR(norm, 1.0, 1e-9);
    }
  }
}

struct FormCase {
  const char* what;
  std::vector<std::tuple<int, int, double>> q;
  double lower, upper;
  std::vector<std::vector<int>> vars;  // expected forms
  std::vector<int> neg;
  int cuttype;
};

TEST(QuadForms, RowsSplitIntoConnectedForms) {
  const std::vector<FormCase> cases = {
      {"two components", {{1, 2, 1}, {3, 4, 1}, {1, 1, 1}, {3, 3, 1}}, 1, 1, {{1, 2}, {3, 4}},
       {1, 1}, 2},
      {"a component without a square is dropped", {{1, 2, 1}, {3, 4, 1}, {1, 1, 1}}, 1, 1,
       {{1, 2}}, {1}, 2},
      {"x1^2 - x2^2 + x1 x2 <= 0", {{1, 1, 1}, {2, 2, -1}, {1, 2, 1}}, -kInf, 0, {{1, 2}}, {1}, 0},
      {"the same row >= 0", {{1, 1, 1}, {2, 2, -1}, {1, 2, 1}}, 0, kInf, {{1, 2}}, {1}, 1},
      {"-x1^2 + x1 x2 <= 3", {{1, 1, -1}, {1, 2, 1}}, -kInf, 3, {}, {}, 0},
      {"squares without a product", {{1, 1, 1}, {2, 2, 1}}, -kInf, 3, {}, {}, 0},
      {"a chain of products", {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 4, 2}}, -kInf, 3,
       {{1, 2, 3, 4}}, {2}, 0},
  };
  for (const FormCase& c : cases) {
    QModel m(4);
    m.row(c.q, {}, c.lower, c.upper);
    m.setup();
    ASSERT_EQ(mod().nquad, static_cast<int>(c.vars.size())) << c.what;
    for (int f = 1; f <= mod().nquad; ++f) {
      const QuadForm& q = mod().quads(f);
      const std::vector<int>& want = c.vars[static_cast<std::size_t>(f - 1)];
      ASSERT_EQ(q.nvars, static_cast<int>(want.size())) << c.what;
      for (int k = 1; k <= q.nvars; ++k) EXPECT_EQ(q.vars(k), want[static_cast<std::size_t>(k - 1)]) << c.what;
      EXPECT_EQ(q.negeigs, c.neg[static_cast<std::size_t>(f - 1)]) << c.what;
      EXPECT_EQ(q.cuttype, c.cuttype) << c.what;
      EXPECT_EQ(q.defrow, 1) << c.what;
      for (int k = 2; k <= q.nvars; ++k) EXPECT_LE(q.eigvals(k - 1), q.eigvals(k)) << c.what;
    }
    cvxfree();
  }
}

TEST(QuadForms, WorkedFormAndObjectiveForms) {
  // 2 x1^2 + 4 x1 x2 + x2^2 <= 5 and an objective with its own form.
  QModel m(3);
  m.row({{1, 1, 2}, {1, 2, 4}, {2, 2, 1}}, {}, -kInf, 5);
  const int a = m.w(2, 3), b = m.w(3, 3), c = m.w(2, 2);
  m.setup({{a, 1.0}, {b, 1.0}, {c, -1.0}, {1, 1.0}});
  ASSERT_EQ(mod().nquad, 2);
  EXPECT_EQ(mod().objformflag, 1);
  EXPECT_EQ(mod().objforms, 1);
  const QuadForm& q = mod().quads(1);
  EXPECT_NEAR(q.eigvals(1), (3 - std::sqrt(17.0)) / 2, 1e-12);
  EXPECT_NEAR(q.eigvals(2), (3 + std::sqrt(17.0)) / 2, 1e-12);
  EXPECT_EQ(q.negeigs, 1);
  // The objective form: positions count from the objective row's start.
  const QuadForm& o = mod().quads(2);
  EXPECT_EQ(o.defrow, mod().mrows);
  const int objstart = m.start(m.start.ub() - 1);
  for (int t = 1; t <= o.nterms; ++t)
    EXPECT_EQ(m.col(objstart + o.terms(t) - 1), o.termcols(t));
  // One cut row and nterms + nvars entries per form (besides the rows of
  // groups and product squares).
  EXPECT_EQ(m.r1 - mod().ngroups - mod().ncone - mod().nsquares - mod().ntriplets, 2);
  cvxfree();
}

TEST(StaticRows, WorkedRowAndValidityOnEveryPoint) {
  struct C {
    std::vector<std::tuple<int, int, double>> q;
    std::vector<std::pair<int, double>> l;
    double lower, upper;
    int rows;
    double bound;  // the row's finite bound; NaN: not checked
  };
  const double nan = std::nan("");
  const std::vector<C> cases = {
      // min of x1^2 + x2^2 + x1 x2 - 2 x1 is -4/3.
      {{{1, 1, 1}, {2, 2, 1}, {1, 2, 1}}, {{1, -2}}, -kInf, 3, 1, -4.0 / 3},
      {{{1, 1, 1}, {2, 2, 1}, {1, 2, 1}}, {}, -kInf, 3, 1, 0},
      // (x1 + x2)^2 + x1 - x2: unbounded along the null direction.
      {{{1, 1, 1}, {2, 2, 1}, {1, 2, 2}}, {{1, 1}, {2, -1}}, -kInf, 3, 1, 0},
      // Negative definite on a row with a lower bound: max of
      // -(x1^2 + x2^2 + x1 x2) + 3 x2 is 3.
      {{{1, 1, -1}, {2, 2, -1}, {1, 2, -1}}, {{2, 3}}, -2, kInf, 1, 3},
      // Indefinite, and definite on the wrong side: no row.
      {{{1, 1, 1}, {2, 2, -1}, {1, 2, 1}}, {}, -kInf, 3, 0, nan},
      {{{1, 1, 1}, {2, 2, 1}, {1, 2, 1}}, {}, 1, kInf, 0, nan},
      // Three variables with a linear part and an extra linear entry x4.
      {{{1, 1, 2}, {2, 2, 3}, {3, 3, 1}, {1, 2, 1}, {2, 3, -1}}, {{1, 1}, {3, -2}, {4, 5}}, -kInf,
       4, 1, nan},
  };
  std::mt19937 g(7);
  for (std::size_t ci = 0; ci < cases.size(); ++ci) {
    const C& c = cases[ci];
    QModel m(4);
    m.row(c.q, c.l, c.lower, c.upper);
    m.setup();
    ASSERT_EQ(m.s, c.rows) << ci;
    if (c.rows == 0) {
      cvxfree();
      continue;
    }
    Arr<double> val(m.sn), lo(m.s + 1), up(m.s + 1);
    Arr<int> start(m.s + 1), col(m.sn);
    int rows = -1, nnz = -1;
    cvxstatrows(val, start, col, rows, nnz, lo.base(), up.base(), m.lin());
    ASSERT_EQ(rows, 1) << ci;
    EXPECT_EQ(start(2), nnz + 1);
    const bool convex = lo(1) > -1e50;
    if (!std::isnan(c.bound)) {
      EXPECT_NEAR(convex ? lo(1) : up(1), c.bound, 1e-7) << ci;
    }
    // Every point, with the products true, satisfies the row.
    std::uniform_real_distribution<double> U(-20, 20);
    for (int trial = 0; trial < 2000; ++trial) {
      std::vector<double> x(4);
      for (double& v : x) v = U(g);
      if (trial % 3 == 0) x[0] = 4.0 / 3 + 1e-3 * U(g);  // near the extreme point
      const Arr<double> p = m.lift(x);
      double v = 0, scale = 1;
      for (int k = start(1); k < start(2); ++k) {
        v += val(k) * p(col(k));
        scale += std::fabs(val(k) * p(col(k)));
      }
      if (convex) {
        EXPECT_GE(v, lo(1) - 1e-9 * scale) << ci;
      } else {
        EXPECT_LE(v, up(1) + 1e-9 * scale) << ci;
      }
    }
    cvxfree();
  }
}

TEST(StaticRows, OptionOffLeavesTheCountsAlone) {
  QModel m(2);
  m.row({{1, 1, 1}, {2, 2, 1}, {1, 2, 1}}, {}, -kInf, 3);
  m.setup();
  ASSERT_EQ(m.s, 1);
  cvxmodule().cvxstatq = 0;
  Arr<double> val(m.sn), lo(2), up(2);
  Arr<int> start(2), col(m.sn);
  int rows = 7, nnz = 9;
  cvxstatrows(val, start, col, rows, nnz, lo.base(), up.base(), m.lin());
  EXPECT_EQ(rows, 7);
  EXPECT_EQ(nnz, 9);
  cvxfree();
}

// Rows of the ellipsoid builder on the model's own matrix and box.
void buildaquad(QModel& m, const Arr<double>& lo, const Arr<double>& up) {
  AquadInput in;
  in.norig = m.norig;
  in.n = m.n;
  in.val = &m.val;
  in.start = &m.start;
  in.col = &m.col;
  in.mlin = m.start.ub() - 1;
  in.rlo = &m.lov;
  in.rup = &m.upv;
  in.lo = &lo;
  in.up = &up;
  in.termcodes = &m.codes;
  in.infinity = kInf;
  aquadrows(in);
}

TEST(EllipsoidRows, WorkedSlabsAndActivity) {
  // x1^2 + x2^2 + x1 x2 <= 3: along (1,1)/sqrt2 (eigenvalue 1.5) the slab is
  // +-sqrt(2), along (1,-1)/sqrt2 (eigenvalue 0.5) +-sqrt(6).
  {
    QModel m(2);
    m.row({{1, 1, 1}, {2, 2, 1}, {1, 2, 1}}, {}, -kInf, 3);
    m.setup();
    buildaquad(m, m.xl, m.xu);
    const AquadRows& A = aquadset();
    ASSERT_EQ(A.rows, 2);
    EXPECT_NEAR(A.up(1), std::sqrt(6.0), 1e-6);
    EXPECT_NEAR(A.lo(1), -std::sqrt(6.0), 1e-6);
    EXPECT_NEAR(A.up(2), std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(std::fabs(A.val(1)), std::sqrt(0.5), 1e-12);
    EXPECT_EQ(mod().quads(1).active, 0);
    // Not active: later calls build nothing.
    buildaquad(m, m.xl, m.xu);
    EXPECT_EQ(aquadset().rows, 0);
    cvxfree();
  }
  // x1^2 + x2^2 + x1 x2 - 2 x1 <= 3: centre (4/3, -2/3), value at the
  // centre -4/3, so (x - c)'A(x - c) <= 3 + 4/3.
  {
    QModel m(2);
    m.row({{1, 1, 1}, {2, 2, 1}, {1, 2, 1}}, {{1, -2}}, -kInf, 3);
    m.setup();
    buildaquad(m, m.xl, m.xu);
    const AquadRows& A = aquadset();
    ASSERT_EQ(A.rows, 2);
    const QuadForm& q = mod().quads(1);
    EXPECT_EQ(q.centred, 1);
    EXPECT_NEAR(q.centrevalue, 4.0 / 3, 1e-12);
    for (int h = 1; h <= 2; ++h) {
      const double mid = A.val(2 * h - 1) * 4.0 / 3 + A.val(2 * h) * (-2.0 / 3);
      const double d = std::sqrt((3 + 4.0 / 3) / q.eigvals(h));
      EXPECT_NEAR(0.5 * (A.lo(h) + A.up(h)), mid, 1e-9);
      EXPECT_NEAR(0.5 * (A.up(h) - A.lo(h)), d, 1e-6);
    }
    cvxfree();
  }
  // x1^2 + x2^2 + x1 x2 + x3 <= 10 with x3 in [1, 5]: active, R = 9; with
  // x3 unbounded below no rows.
  {
    QModel m(3);
    m.row({{1, 1, 1}, {2, 2, 1}, {1, 2, 1}}, {{3, 1}}, -kInf, 10);
    m.setup();
    Arr<double> lo = m.xl, up = m.xu;
    lo(3) = 1;
    up(3) = 5;
    buildaquad(m, lo, up);
    EXPECT_EQ(mod().quads(1).active, 1);
    ASSERT_EQ(aquadset().rows, 2);
    EXPECT_NEAR(aquadset().up(2), std::sqrt(9 / 1.5), 1e-6);
    lo(3) = -kInf;
    buildaquad(m, lo, up);
    EXPECT_EQ(aquadset().rows, 0);
    cvxfree();
  }
}

// Ellipsoid slabs over random boxes: every point of the box at which the
// defining row holds lies in every slab.
TEST(Validity, EllipsoidRowsHoldWhereTheRowHolds) {
  std::mt19937 g(11);
  std::uniform_real_distribution<double> U(-1, 1);
  int withpoints = 0, slabs = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const bool concave = trial % 2 == 1;
    const double s = concave ? -1 : 1;
    QModel m(3);
    // A diagonally dominant (hence definite) form on x1, x2, plus linear
    // entries on x1 and on x3, the remainder.
    const double a11 = 1 + 2 * std::fabs(U(g)), a22 = 1 + 2 * std::fabs(U(g)), a12 = U(g);
    const double b1 = 3 * U(g), c3 = 2 * U(g);
    const double bound = 2 + 10 * std::fabs(U(g));
    m.row({{1, 1, s * a11}, {2, 2, s * a22}, {1, 2, s * a12}}, {{1, s * b1}, {3, c3}},
          concave ? -bound : -kInf, concave ? kInf : bound);
    m.setup();
    ASSERT_EQ(mod().nquad, 1);
    Arr<double> lo = m.xl, up = m.xu;
    for (int j = 1; j <= 3; ++j) {
      const double a = 4 * U(g), b = 4 * U(g);  // boxes straddling 0 or not
      lo(j) = std::min(a, b);
      up(j) = std::max(a, b) + 0.1;
    }
    buildaquad(m, lo, up);
    const AquadRows& A = aquadset();
    std::uniform_real_distribution<double> V(0, 1);
    int inside = 0;
    for (int k = 0; k < 4000; ++k) {
      std::vector<double> x(3);
      for (int j = 0; j < 3; ++j) x[static_cast<std::size_t>(j)] = lo(j + 1) + V(g) * (up(j + 1) - lo(j + 1));
      const Arr<double> p = m.lift(x);
      const double row = s * (a11 * x[0] * x[0] + a22 * x[1] * x[1] + a12 * x[0] * x[1] + b1 * x[0]) +
                         c3 * x[2];
      if (concave ? row < -bound : row > bound) continue;
      ++inside;
      for (int h = 1; h <= A.rows; ++h) {
        double v = 0, scale = 1;
        for (int e = A.start(h); e < A.start(h + 1); ++e) {
          v += A.val(e) * p(A.col(e));
          scale += std::fabs(A.val(e) * p(A.col(e)));
        }
        EXPECT_GE(v, A.lo(h) - 1e-9 * scale) << trial;
        EXPECT_LE(v, A.up(h) + 1e-9 * scale) << trial;
      }
    }
    if (inside > 0) ++withpoints;
    slabs += A.rows;
    cvxfree();
  }
  EXPECT_GT(withpoints, 20);
  EXPECT_GT(slabs, 60);
}

// Rows in the buffer, checked at a lifted point.
void checkbuffer(const CutRowBuffer& b, int from, const Arr<double>& p, const char* what,
                 int trial) {
  for (int r = from; r <= b.rows; ++r) {
    double v = 0, scale = 1 + std::fabs(b.upper(r));
    for (int e = b.start(r); e < b.start(r + 1); ++e) {
      v += b.val(e) * p(b.col(e));
      scale += std::fabs(b.val(e) * p(b.col(e)));
    }
    EXPECT_LE(v, b.upper(r) + 1e-9 * scale) << what << " trial " << trial << " row " << r;
  }
}

TEST(QuadCuts, ViolationRuleAndWorkedRow) {
  // q = x1^2 - x2^2 (eigenvalues -1, 1) in mode 0: secant on the first
  // direction, tangent on the second.
  QModel m(2);
  m.row({{1, 1, 1}, {2, 2, -1}, {1, 2, 0.0}}, {}, -kInf, 0);
  // The product's coefficient 0 still counts as a term of the row.
  m.setup();
  ASSERT_EQ(mod().nquad, 1);
  const QuadForm& q = mod().quads(1);
  Arr<double> lo = m.xl, up = m.xu;
  lo(1) = -1, up(1) = 2, lo(2) = -3, up(2) = 1;
  Arr<double> x = m.lift({1.5, -1});
  QuadPoint P;
  ASSERT_TRUE(quadpoint(q, lo, up, x, 0, kInf, P));
  // At the true products lin(w) = q(x) and the under-estimate is below it.
  double viol = 0, rho = 0;
  quadviol(q, P, x, 0, viol, rho);
  EXPECT_LE(viol, 0);
  EXPECT_EQ(rho, 1);
  // Lower the square of x1 so that the row is violated by 5e-6, then by 5e-9.
  const int w1 = q.termcols(1);
  const double keep = x(w1), base = viol;
  x(w1) = keep + (base - 5e-6) / q.coefficients(1);
  quadviol(q, P, x, 0, viol, rho);
  EXPECT_NEAR(viol, 1.1e-5, 1e-15);
  EXPECT_NEAR(rho, 5e-6 / 1.1e-5, 1e-9);
  x(w1) = keep + (base - 5e-9) / q.coefficients(1);
  quadviol(q, P, x, 0, viol, rho);
  EXPECT_NEAR(viol, 5e-9, 1e-12);
  EXPECT_EQ(rho, 1);
  // The row: g'x - lin(w) <= d with g from the secant of direction 1 over
  // [yl, yu] and the tangent of direction 2 at ybar.
  CutRowBuffer buf;
  cutbufclear(buf);
  ASSERT_TRUE(quadrow(q, P, 0, 1.0, kInf, buf));
  ASSERT_EQ(buf.rows, 1);
  const Arr<double> at = m.lift({1.5, -1});
  double lhs = 0;
  for (int e = buf.start(1); e < buf.start(2); ++e) lhs += buf.val(e) * at(buf.col(e));
  // Tight in the tangent direction; the secant direction is below by
  // -lambda (y - yl)(yu - y) >= 0 at the point.
  EXPECT_LE(lhs, buf.upper(1) + 1e-12);
  cvxfree();
}

TEST(QuadCuts, AnchorRowsAreTheTangentPlaneAtTheAnchor) {
  // q = x1^2 + x1*x2 + x2^2 (positive definite) on a row bounded above, over
  // [-2, 3]^2, anchored at z = (1, 0.5) with the LP point z and w = 0.
  QModel m(2);
  m.row({{1, 1, 1}, {1, 2, 1}, {2, 2, 1}}, {}, -kInf, 5);
  m.setup();
  ASSERT_EQ(mod().nquad, 1);
  Arr<double> lo = m.xl, up = m.xu;
  for (int j = 1; j <= 2; ++j) lo(j) = -2, up(j) = 3;
  const Arr<double> anchor = m.lift({1, 0.5});
  Arr<double> x = m.lift({1, 0.5});
  for (int t = 1; t <= mod().quads(1).nterms; ++t) x(mod().quads(1).termcols(t)) = 0;
  struct Case {
    bool directions;
    int rows;  // the whole form's row, then one per eigen direction
  };
  for (const Case c : {Case{false, 1}, Case{true, 3}}) {
    CutRowBuffer buf;
    cutbufclear(buf);
    quadanchorcuts(buf, lo, up, x, kInf, anchor, c.directions);
    ASSERT_EQ(buf.rows, c.rows) << c.directions;
    // The whole form's row is tight at the anchor's true products and cuts
    // the LP point off by q(z) = 1.75.
    double atz = 0, atx = 0;
    for (int e = buf.start(1); e < buf.start(2); ++e) {
      atz += buf.val(e) * anchor(buf.col(e));
      atx += buf.val(e) * x(buf.col(e));
    }
    EXPECT_NEAR(atz, buf.upper(1), 1e-12);
    EXPECT_NEAR(atx - buf.upper(1), 1.75, 1e-12);
    // Every row holds wherever the products are true.
    std::mt19937 g(3);
    std::uniform_real_distribution<double> V(-2, 3);
    for (int k = 0; k < 200; ++k) checkbuffer(buf, 1, m.lift({V(g), V(g)}), "anchor", k);
  }
  cvxfree();
}

TEST(QuadCuts, ScalingOfTheRowAndMergedTerms) {
  struct C { double y1; bool merged; bool made; int entries; };
  // Tangent rows: coefficient 2*y1 on x1. 5e-13 is dropped, 5e-9 rejects.
  for (const C& c : std::vector<C>{{2.5e-13, false, true, 3}, {2.5e-9, false, false, 0},
                                   {0.5, false, true, 4}, {0.5, true, true, 3}}) {
    const QuadForm q = handform(c.merged);
    Arr<double> lo(4, -2.0), up(4, 2.0), x(4, 0.0);
    x(1) = c.y1;
    x(2) = 1;
    x(3) = x(4) = -5;  // lin(w) far below q
    QuadPoint P;
    ASSERT_TRUE(quadpoint(q, lo, up, x, 0, kInf, P));
    CutRowBuffer buf;
    cutbufclear(buf);
    const CutRowBox box(lo, up);
    EXPECT_EQ(quadrow(q, P, 0, 1.0, kInf, buf), c.made) << c.y1;
    if (!c.made) continue;
    ASSERT_EQ(buf.rows, 1);
    EXPECT_EQ(buf.start(2) - buf.start(1), c.entries) << c.y1 << " " << c.merged;
    if (c.merged) {
      // x2 carries its tangent slope 2 and the term's -1.
      for (int e = buf.start(1); e < buf.start(2); ++e) {
        if (buf.col(e) == 2) {
          EXPECT_DOUBLE_EQ(buf.val(e), 1.0);
        }
      }
    }
  }
}

// Cut-round rows of random forms over random boxes: every row holds at
// every point of the box with the products true.
TEST(Validity, QuadFormRowsHoldOnTheProducts) {
  std::mt19937 g(5);
  std::uniform_real_distribution<double> U(-1, 1), V(0, 1);
  int made = 0;
  for (int trial = 0; trial < 150; ++trial) {
    const int K = 2 + trial % 3;
    QModel m(K);
    std::vector<std::tuple<int, int, double>> q;
    for (int i = 1; i <= K; ++i)
      for (int j = i; j <= K; ++j)
        if (i == j || V(g) < 0.8) q.push_back({i, j, 3 * U(g)});
    if (q.size() == static_cast<std::size_t>(K)) q.push_back({1, 2, 1.0});
    std::get<2>(q[0]) = 1 + std::fabs(std::get<2>(q[0]));  // an admissible square
    m.row(q, {}, -5, 5);
    m.setup();
    if (mod().nquad != 1) {
      cvxfree();
      continue;
    }
    const QuadForm& f = mod().quads(1);
    Arr<double> lo = m.xl, up = m.xu;
    for (int j = 1; j <= K; ++j) {
      const double a = 5 * U(g), b = 5 * U(g);
      lo(j) = std::min(a, b);
      up(j) = std::max(a, b) + 1e-3;
      if (trial % 4 == 0) {  // straddling 0
        lo(j) = -std::fabs(a) - 0.5;
        up(j) = std::fabs(b) + 0.5;
      }
    }
    CutRowBuffer buf;
    cutbufclear(buf);
    for (int pt = 0; pt < 6; ++pt) {
      // An LP point: x in the box, w anywhere.
      std::vector<double> x(static_cast<std::size_t>(K));
      for (int j = 0; j < K; ++j) x[static_cast<std::size_t>(j)] = lo(j + 1) + V(g) * (up(j + 1) - lo(j + 1));
      Arr<double> p = m.lift(x);
      for (int t = 1; t <= f.nterms; ++t) p(f.termcols(t)) += 20 * U(g);
      for (int mode = 0; mode <= 1; ++mode) {
        QuadPoint P;
        if (!quadpoint(f, lo, up, p, mode, kInf, P)) continue;
        double viol = 0, rho = 1;
        quadviol(f, P, p, mode, viol, rho);
        if (viol >= 1e-5 && quadrow(f, P, mode, rho, kInf, buf)) ++made;
      }
      quadformcuts(buf, lo, up, p, kInf);
    }
    for (int k = 0; k < 300; ++k) {
      std::vector<double> x(static_cast<std::size_t>(K));
      for (int j = 0; j < K; ++j) {
        double v = lo(j + 1) + V(g) * (up(j + 1) - lo(j + 1));
        if (k % 5 == 0) v = V(g) < 0.5 ? lo(j + 1) : up(j + 1);  // corners
        x[static_cast<std::size_t>(j)] = v;
      }
      checkbuffer(buf, 1, m.lift(x), "quadrow", trial);
    }
    cvxfree();
  }
  EXPECT_GT(made, 50);
}

}  // namespace
}  // namespace tov
