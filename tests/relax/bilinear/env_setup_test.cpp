// Detection of envelope groups in small reformulated models, and the
// family's life cycle: registration with the rounds, counts and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/array.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "local/baserel.h"
#include "relax/bilinear/envfixture.h"
#include "relax/bilinear/envsetup.h"

namespace {

using tov::Arr;

// A reformulated model: linear rows (the last one the objective), terms and
// variable bounds, turned into the arrays the set-up reads.
struct Model {
  int n = 0, norig = 0;
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<double> rlo, rup;
  std::vector<int> rtype;
  std::vector<std::tuple<int, double, int>> mono;  // x, p, w = x^p
  std::vector<std::tuple<double, int, int>> pw;    // a, x, w = a^x
  std::vector<std::pair<int, int>> lg;             // x, w = log x
  std::vector<std::tuple<int, int, int>> bil;      // x, y, w = x*y
  std::vector<std::pair<int, int>> defined;        // variable, its defining row
  std::vector<double> xlo, xup;

  Model(int nv, int no) : n(nv), norig(no), xlo(nv + 1, -10), xup(nv + 1, 10) {}
  void row(std::vector<std::pair<int, double>> r, double lo, double up, int type = 0) {
    rows.push_back(std::move(r));
    rlo.push_back(lo);
    rup.push_back(up);
    rtype.push_back(type);
  }

  // Storage of the arrays handed to the set-up.
  Arr<double> val, lo, up, monop, powa, vlo, vup;
  Arr<int> start, col, type, monox, monow, powx, poww, logx, logw, bilx, bily, bilw, codes;

  void run(int& r1, int& n1) {
    const int m = static_cast<int>(rows.size());
    int nz = 0;
    for (const auto& r : rows) nz += static_cast<int>(r.size());
    val.assign(std::max(nz, 1));
    col.assign(std::max(nz, 1));
    start.assign(m + 1);
    lo.assign(m);
    up.assign(m);
    type.assign(m);
    int k = 0;
    for (int i = 1; i <= m; ++i) {
      start(i) = k + 1;
      for (const auto& e : rows[i - 1]) {
        ++k;
        col(k) = e.first;
        val(k) = e.second;
      }
      lo(i) = rlo[i - 1];
      up(i) = rup[i - 1];
      type(i) = rtype[i - 1];
    }
    start(m + 1) = k + 1;
    auto size = [](std::size_t s) { return std::max<int>(static_cast<int>(s), 1); };
    monox.assign(size(mono.size()));
    monop.assign(size(mono.size()));
    monow.assign(size(mono.size()));
    powa.assign(size(pw.size()));
    powx.assign(size(pw.size()));
    poww.assign(size(pw.size()));
    logx.assign(size(lg.size()));
    logw.assign(size(lg.size()));
    bilx.assign(size(bil.size()));
    bily.assign(size(bil.size()));
    bilw.assign(size(bil.size()));
    codes.assign(n, 1, 0);
    for (int t = 1; t <= static_cast<int>(lg.size()); ++t) {
      std::tie(logx(t), logw(t)) = lg[t - 1];
      codes(logw(t)) = 10 * t + 1;
    }
    for (int t = 1; t <= static_cast<int>(pw.size()); ++t) {
      std::tie(powa(t), powx(t), poww(t)) = pw[t - 1];
      codes(poww(t)) = 10 * t + 2;
    }
    for (int t = 1; t <= static_cast<int>(mono.size()); ++t) {
      std::tie(monox(t), monop(t), monow(t)) = mono[t - 1];
      codes(monow(t)) = 10 * t + 3;
    }
    for (int t = 1; t <= static_cast<int>(bil.size()); ++t) {
      std::tie(bilx(t), bily(t), bilw(t)) = bil[t - 1];
      codes(std::max({bilx(t), bily(t), bilw(t)})) = 10 * t + 4;
    }
    for (const auto& d : defined) codes(d.first) = 10 * d.second;
    vlo.assign(n);
    vup.assign(n);
    for (int j = 1; j <= n; ++j) {
      vlo(j) = j <= norig ? xlo[j] : -1e30;
      vup(j) = j <= norig ? xup[j] : 1e30;
    }
    tov::LinearRows L;
    L.val = &val;
    L.start = &start;
    L.col = &col;
    L.m = m;
    L.lo = &lo;
    L.up = &up;
    tov::TermArrays T;
    T.mmono = static_cast<int>(mono.size());
    T.mpow = static_cast<int>(pw.size());
    T.mlog = static_cast<int>(lg.size());
    T.mbil = static_cast<int>(bil.size());
    T.monox = &monox;
    T.monop = &monop;
    T.monow = &monow;
    T.powa = &powa;
    T.powx = &powx;
    T.poww = &poww;
    T.logx = &logx;
    T.logw = &logw;
    T.bilx = &bilx;
    T.bily = &bily;
    T.bilw = &bilw;
    tov::ldenvinit(L, n, norig, T, codes, r1, n1, vlo, vup, type);
  }
};

const std::vector<tov::LdenvGroup>& groups() { return tov::ldenvmodule().groups; }

void expectgroup(std::size_t i, int kind, int cuttype, int x, int y, int w) {
  ASSERT_LT(i, groups().size());
  const tov::LdenvGroup& g = groups()[i];
  EXPECT_EQ(g.kind, kind) << "group " << i;
  EXPECT_EQ(g.cuttype, cuttype) << "group " << i;
  EXPECT_EQ(g.indices[0], x) << "group " << i;
  EXPECT_EQ(g.indices[1], y) << "group " << i;
  EXPECT_EQ(g.indices[2], w) << "group " << i;
}

TEST(EnvelopeSetup, ProductsAndTheirPowers) {
  // w = x*y, minimized: one group, under-estimating rows only; x fixed
  // changes nothing (the product needs no width).
  for (const bool fixed : {false, true}) {
    Model m(3, 2);
    m.bil = {{1, 2, 3}};
    m.row({{3, 1.0}}, 0, 0);  // objective
    if (fixed) m.xlo[1] = m.xup[1] = 2;
    int r1 = -1, n1 = -1;
    m.run(r1, n1);
    ASSERT_EQ(r1, 1);
    EXPECT_EQ(n1, 3);
    expectgroup(0, 0, 0, 1, 2, 3);
  }
  // z = (x*y)^2 with x*y used nowhere else: a group of two powers on x and
  // y for z, whose term variables are those of the product.
  Model m(4, 2);
  m.bil = {{1, 2, 3}};
  m.mono = {{3, 2.0, 4}};
  m.row({{4, 1.0}}, 0, 0);
  int r1, n1;
  m.run(r1, n1);
  ASSERT_EQ(r1, 2);
  expectgroup(0, 0, 2, 1, 2, 3);
  expectgroup(1, 1, 0, 1, 2, 4);
  const tov::LdenvGroup& g = groups()[1];
  EXPECT_EQ(g.functions[0], 1);
  EXPECT_EQ(g.functions[1], 1);
  EXPECT_EQ(g.exponents[0], 2);
  EXPECT_EQ(g.exponents[1], 2);
  EXPECT_EQ(g.introvars[0], 1);
  EXPECT_EQ(g.introvars[1], 2);
  EXPECT_EQ(g.introvars[2], 3);
}

TEST(EnvelopeSetup, PowersOfProductsOfPowers) {
  // w = x^2 * y^2 as z1 = x^2, z2 = y^2, w = z1*z2: one group (x, y, w)
  // with exponents 2 and 2 on the variables z1, z2.
  Model m(5, 2);
  m.mono = {{1, 2.0, 3}, {2, 2.0, 4}};
  m.bil = {{3, 4, 5}};
  m.row({{5, 1.0}}, 0, 0);
  int r1, n1;
  m.run(r1, n1);
  ASSERT_EQ(r1, 1);
  expectgroup(0, 1, 0, 1, 2, 5);
  EXPECT_EQ(groups()[0].exponents[0], 2);
  EXPECT_EQ(groups()[0].introvars[0], 3);
  EXPECT_EQ(groups()[0].introvars[1], 4);
  // r = (x^2 * y)^0.5 is |x| * y^0.5, not x * y^0.5: no group for r.
  Model e(5, 2);
  e.mono = {{1, 2.0, 3}, {4, 0.5, 5}};
  e.bil = {{3, 2, 4}};
  e.row({{5, 1.0}}, 0, 0);
  e.run(r1, n1);
  EXPECT_EQ(r1, 0);
  EXPECT_TRUE(groups().empty());
}

TEST(EnvelopeSetup, ExponentialsOfProducts) {
  struct Case {
    double base;
    bool xfixed;
    int groups;
  };
  for (const Case& c : std::vector<Case>{{2, false, 2}, {1, false, 1}, {0.5, false, 1},
                                         {2, true, 1}}) {
    // z = x*y, w = base^z, w minimized.
    Model m(4, 2);
    m.bil = {{1, 2, 3}};
    m.pw = {{c.base, 3, 4}};
    m.row({{4, 1.0}}, 0, 0);
    if (c.xfixed) m.xlo[1] = m.xup[1] = 1;
    int r1, n1;
    m.run(r1, n1);
    ASSERT_EQ(r1, c.groups) << c.base;
    expectgroup(0, 0, 2, 1, 2, 3);
    if (c.groups == 2) {
      expectgroup(1, 3, 0, 1, 2, 4);
      EXPECT_EQ(groups()[1].exponents[0], 2);
    }
  }
}

TEST(EnvelopeSetup, CompositionsWithAThreeEntryRow) {
  struct Case {
    const char* what;
    double a, b, g, lo, up;  // a*u + b*v + g*G in [lo, up]
    double objcoef;          // of w = G^0.5
    bool group;
  };
  const std::vector<Case> cases = {
      {"G = u + 2v - 1", 1, 2, -1, 1, 1, 1, true},
      {"the same row scaled by 2", 2, 4, -2, 2, 2, 1, true},
      {"maximized root: only over rows wanted, none for a concave F", 1, 2, -1, 1, 1, -1, false},
      {"an inequality defines nothing", 1, 2, -1, 1, 3, 1, false},
  };
  for (const Case& c : cases) {
    Model m(4, 2);
    m.row({{1, c.a}, {2, c.b}, {3, c.g}}, c.lo, c.up, tov::kRowDefinesAux);
    m.defined = {{3, 1}};
    m.mono = {{3, 0.5, 4}};
    m.row({{4, c.objcoef}}, 0, 0);
    int r1, n1;
    m.run(r1, n1);
    ASSERT_EQ(r1, c.group ? 1 : 0) << c.what;
    if (!c.group) continue;
    const tov::LdenvGroup& g = groups()[0];
    expectgroup(0, 2, 0, 1, 2, 4);
    EXPECT_EQ(g.functions[0], 1) << c.what;
    EXPECT_EQ(g.exponents[0], 0.5) << c.what;
    // G = c1 u + c0 + c2 v whatever the row's scale.
    EXPECT_DOUBLE_EQ(g.coefficients[0], -1) << c.what;
    EXPECT_DOUBLE_EQ(g.coefficients[1], 1) << c.what;
    EXPECT_DOUBLE_EQ(g.coefficients[2], 2) << c.what;
  }
}

TEST(EnvelopeSetup, RegistersCountsAndReleases) {
  Model m(3, 2);
  m.bil = {{1, 2, 3}};
  m.row({{3, 1.0}}, 0, 0);
  tov::ldenvcutcount.cuts = 17;
  int r1, n1;
  m.run(r1, n1);
  ASSERT_EQ(r1, 1);
  EXPECT_EQ(tov::ldenvcutcount.cuts, 0);
  EXPECT_EQ(tov::ldenvmodule().count, 1);
  EXPECT_NE(tov::roundfamilies().ldenvcuts, nullptr);
  tov::ldenvmodule().violmin = 2;
  tov::ldenvfree();
  EXPECT_EQ(tov::ldenvmodule().count, 0);
  EXPECT_EQ(tov::ldenvmodule().violmin, 0);
  EXPECT_TRUE(groups().empty());
  EXPECT_EQ(tov::roundfamilies().ldenvcuts, nullptr);
  // A released family appends nothing.
  envtest::Node node(3);
  node.set(1, 0, 2, 1);
  node.set(2, 0, 2, 1);
  node.set(3, -1e51, 1e51, -5);
  tov::RoundRowSet rows;
  tov::roundsetclear(rows);
  envtest::roundat(node, rows);
  EXPECT_EQ(rows.rows, 0);
  // A model without terms builds nothing.
  Model lin(2, 2);
  lin.row({{1, 1.0}, {2, 1.0}}, 0, 0);
  lin.run(r1, n1);
  EXPECT_EQ(r1, 0);
  EXPECT_EQ(n1, 0);
  EXPECT_EQ(tov::roundfamilies().ldenvcuts, nullptr);
}

}  // namespace
