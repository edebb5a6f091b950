// Groups built on sums: detection on small hand-built reformulations, and
// the rows of powers of sums, logarithms of sums of exponentials and
// perspective products on worked numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "foundation/setupfixture.h"
#include "relax/convex/cutbuffer.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/cvxsetup.h"
#include "relax/convex/sumrows.h"

namespace tov {
namespace {

using setupfixture::arr;
constexpr double kInf = 1e51;
const double kE = std::exp(1.0);

// A reformulated model built term by term: original variables first, then
// every auxiliary in the order it is made; rows defining sums, then the
// objective row last.
struct Net {
  std::vector<double> xl, xu;
  std::vector<int> codes;
  int norig = 0;
  std::vector<int> monox, monow, powx, poww, logx, logw, bilx, bily, bilw;
  std::vector<double> monop, powa;
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<double> rlo;
  std::vector<int> rtype;

  int var(double l, double u) {
    xl.push_back(l);
    xu.push_back(u);
    codes.push_back(0);
    norig = static_cast<int>(xl.size());
    return norig;
  }
  int aux(int code) {
    xl.push_back(-kInf);
    xu.push_back(kInf);
    codes.push_back(code);
    return static_cast<int>(xl.size());
  }
  int mono(int x, double p) {
    monox.push_back(x);
    monop.push_back(p);
    monow.push_back(aux(10 * static_cast<int>(monox.size()) + 3));
    return monow.back();
  }
  int pw(double a, int x) {
    powa.push_back(a);
    powx.push_back(x);
    poww.push_back(aux(10 * static_cast<int>(powa.size()) + 2));
    return poww.back();
  }
  int lg(int x) {
    logx.push_back(x);
    logw.push_back(aux(10 * static_cast<int>(logx.size()) + 1));
    return logw.back();
  }
  int prod(int x, int y) {
    const int w = aux(10 * (static_cast<int>(bilx.size()) + 1) + 4);
    bilx.push_back(x);
    bily.push_back(y);
    bilw.push_back(w);
    return w;
  }
  // z = x/y, kept as the product x = z*y.
  int ratio(int x, int y) {
    const int z = aux(10 * (static_cast<int>(bilx.size()) + 1) + 4);
    bilx.push_back(z);
    bily.push_back(y);
    bilw.push_back(x);
    return z;
  }
  // j = c + sum b_k x_k by the row sum (-s b_k) x_k + s j = s c.
  int sum(const std::vector<std::pair<int, double>>& t, double c, double s = -1) {
    const int j = aux(10 * (static_cast<int>(rows.size()) + 1));
    std::vector<std::pair<int, double>> r;
    for (auto [v, b] : t) r.push_back({v, -s * b});
    r.push_back({j, s});
    rows.push_back(r);
    rlo.push_back(s * c);
    rtype.push_back(4);
    return j;
  }
  // A model row holding v (so v is needed from both sides).
  void use(int v) {
    rows.push_back({{v, 1.0}});
    rlo.push_back(-kInf);
    rtype.push_back(0);
  }

  std::vector<TermGroup> groups(const std::vector<std::pair<int, double>>& obj) {
    std::vector<double> val, lo, up;
    std::vector<int> col, start{1};
    auto put = [&](const std::vector<std::pair<int, double>>& r) {
      for (auto [v, a] : r) {
        col.push_back(v);
        val.push_back(a);
      }
      start.push_back(static_cast<int>(col.size()) + 1);
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
      put(rows[r]);
      lo.push_back(rlo[r]);
      up.push_back(rtype[r] == 4 ? rlo[r] : 1e3);
    }
    put(obj);
    lo.push_back(-kInf);
    up.push_back(kInf);
    std::vector<int> type = rtype;
    type.push_back(0);
    Arr<double> aval = arr(val), alo = arr(lo), aup = arr(up), axl = arr(xl), axu = arr(xu);
    Arr<int> acol = arr(col), astart = arr(start), atype = arr(type), acodes = arr(codes);
    Arr<int> amx = arr(monox), amw = arr(monow), apx = arr(powx), apw = arr(poww), alx = arr(logx),
             alw = arr(logw), abx = arr(bilx), aby = arr(bily), abw = arr(bilw);
    Arr<double> amp = arr(monop), apa = arr(powa);
    LinearRows L;
    L.val = &aval;
    L.start = &astart;
    L.col = &acol;
    L.m = static_cast<int>(start.size()) - 1;
    L.lo = &alo;
    L.up = &aup;
    TermArrays T;
    T.mmono = static_cast<int>(monox.size());
    T.mpow = static_cast<int>(powx.size());
    T.mlog = static_cast<int>(logx.size());
    T.mbil = static_cast<int>(bilx.size());
    T.monox = &amx;
    T.monop = &amp;
    T.monow = &amw;
    T.powa = &apa;
    T.powx = &apx;
    T.poww = &apw;
    T.logx = &alx;
    T.logw = &alw;
    T.bilx = &abx;
    T.bily = &aby;
    T.bilw = &abw;
    int r1 = 0, n1 = 0, r2 = 0, n2 = 0, s = 0, sn = 0;
    cvxinit(L, static_cast<int>(xl.size()), norig, T, acodes, r1, n1, axl, axu, r2, n2, atype, s,
            sn);
    std::vector<TermGroup> out;
    const CvxRelModule& M = cvxmodule();
    for (int g = 1; g <= M.ngroups; ++g)
      if (M.groups(g).kind >= GroupSumPower && M.groups(g).kind <= GroupPerspective)
        out.push_back(M.groups(g));
    cvxfree();
    return out;
  }
};

std::vector<int> ints(const Arr<int>& a, int n) {
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) v.push_back(a(i));
  return v;
}
std::vector<double> reals(const Arr<double>& a, int n) {
  std::vector<double> v;
  for (int i = 1; i <= n; ++i) v.push_back(a(i));
  return v;
}

TEST(SumGroups, PowersOfSums) {
  {
    // (x^2 - 1)^2 in the objective: one kind-2 group of one term.
    Net m;
    const int x = m.var(-2, 2);
    const int j = m.sum({{m.mono(x, 2), 1.0}}, -1);
    const int y = m.mono(j, 2);
    const auto g = m.groups({{y, 1.0}});
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].kind, GroupSumPower);
    EXPECT_EQ(ints(g[0].indices, 2), (std::vector<int>{x, y}));
    EXPECT_EQ(reals(g[0].coefficients, 2), (std::vector<double>{1, -1}));
    EXPECT_EQ(reals(g[0].powers, 2), (std::vector<double>{2, 2}));
  }
  {
    // The defining row written with the coefficient 2 on j: j = (x^2 - 1)/2.
    Net m;
    const int x = m.var(-2, 2);
    const int j = m.sum({{m.mono(x, 2), 0.5}}, -0.5, 2.0);
    const int y = m.mono(j, 2);
    const auto g = m.groups({{y, 1.0}});
    ASSERT_EQ(g.size(), 1u);
    EXPECT_DOUBLE_EQ(g[0].coefficients(1), 0.5);
    EXPECT_DOUBLE_EQ(g[0].coefficients(2), -0.5);
  }
  // (2 x1^2 + 3 x2^2 + 1)^u needed from below, and variants.
  struct Case {
    double e1, e2, c1, u;
    bool group;
  };
  for (const Case& c : std::vector<Case>{{2, 2, 2, 0.5, true},
                                         {2, 2, 2, 2, false},
                                         {2, 3, 2, 0.5, false},  // no common exponent
                                         {2, 2, -2, 0.5, false}}) {
    Net m;
    const int x1 = m.var(-1, 1), x2 = m.var(0, 3);
    const int j = m.sum({{m.mono(x1, c.e1), c.c1}, {m.mono(x2, c.e2), 3.0}}, 1);
    const int y = m.mono(j, c.u);
    const auto g = m.groups({{y, 1.0}});
    ASSERT_EQ(g.size(), c.group ? 1u : 0u) << c.e2 << " " << c.u << " " << c.c1;
    if (!c.group) continue;
    EXPECT_EQ(ints(g[0].indices, 3), (std::vector<int>{x1, x2, y}));
    EXPECT_EQ(reals(g[0].coefficients, 3), (std::vector<double>{2, 3, 1}));
    EXPECT_EQ(g[0].cuttype, 0);
  }
  {
    // (x^0.5 + 1)^2: one term, decided by the sign of a (E - 1) c.
    Net m;
    const int x = m.var(0, 4);
    const int y = m.mono(m.sum({{m.mono(x, 0.5), 1.0}}, 1), 2);
    EXPECT_EQ(m.groups({{y, 1.0}}).size(), 1u);
  }
}

TEST(SumGroups, LogarithmsOfSums) {
  {
    Net m;
    const int x1 = m.var(-3, 3), x2 = m.var(-3, 3);
    const int j = m.sum({{m.pw(kE, x1), 1.0}, {m.pw(kE, x2), 2.0}}, 1);
    const int y = m.lg(j);
    m.use(y);
    const auto g = m.groups({{x1, 1.0}});
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].kind, GroupLogSum);
    EXPECT_EQ(g[0].cuttype, 2);
    EXPECT_EQ(ints(g[0].indices, 3), (std::vector<int>{x1, x2, y}));
    EXPECT_EQ(reals(g[0].coefficients, 3), (std::vector<double>{1, 2, 1}));
    EXPECT_EQ(reals(g[0].powers, 2), (std::vector<double>{kE, kE}));
  }
  {
    // 2^x + 3^x: one variable twice, the second a repeat.
    Net m;
    const int x = m.var(-3, 3);
    const int y = m.lg(m.sum({{m.pw(2, x), 1.0}, {m.pw(3, x), 1.0}}, 0));
    const auto g = m.groups({{y, 1.0}});
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(ints(g[0].repeats, 3), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(g[0].nvars, 2);
  }
  // Needed only from above (maximized), or a negative coefficient: none.
  for (double sign : {-1.0, 1.0}) {
    Net m;
    const int x1 = m.var(-3, 3), x2 = m.var(-3, 3);
    const int j = m.sum({{m.pw(kE, x1), 1.0}, {m.pw(kE, x2), sign}}, 0);
    const int y = m.lg(j);
    EXPECT_TRUE(m.groups({{y, -sign}}).empty()) << sign;
  }
}

TEST(SumGroups, PerspectiveProducts) {
  {
    // w = v log(v/p) with p < v in index order.
    Net m;
    const int p = m.var(0.1, 4), v = m.var(0.1, 4);
    const int w = m.prod(v, m.lg(m.ratio(v, p)));
    const auto g = m.groups({{w, 1.0}});
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].kind, GroupPerspective);
    EXPECT_EQ(g[0].functions(1), 3);
    EXPECT_EQ(ints(g[0].indices, 3), (std::vector<int>{p, v, w}));
    EXPECT_EQ(g[0].loc, 2);
    EXPECT_EQ(reals(g[0].coefficients, 2), (std::vector<double>{1, 0}));
  }
  {
    // w = v (2 log v + 3).
    Net m;
    const int v = m.var(0.1, 4);
    const int w = m.prod(v, m.sum({{m.lg(v), 2.0}}, 3));
    const auto g = m.groups({{w, 1.0}});
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].size, 2);
    EXPECT_EQ(reals(g[0].coefficients, 2), (std::vector<double>{2, 3}));
  }
  {
    // w = v exp(p/v), v first in index order.
    Net m;
    const int v = m.var(0.1, 4), p = m.var(-1, 4);
    const int w = m.prod(m.pw(kE, m.ratio(p, v)), v);
    const auto g = m.groups({{w, 1.0}});
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].functions(1), 2);
    EXPECT_EQ(ints(g[0].indices, 3), (std::vector<int>{v, p, w}));
    EXPECT_EQ(g[0].loc, 1);
    EXPECT_EQ(reals(g[0].powers, 2), (std::vector<double>{0, kE}));
  }
  {
    // log(v/p1) - log(v/p2): coefficients of both signs, no group.
    Net m;
    const int v = m.var(0.1, 4), p1 = m.var(0.1, 4), p2 = m.var(0.1, 4);
    const int g1 = m.lg(m.ratio(v, p1)), g2 = m.lg(m.ratio(v, p2));
    const int w = m.prod(v, m.sum({{g1, 1.0}, {g2, -1.0}}, 0));
    EXPECT_TRUE(m.groups({{w, 1.0}}).empty());
  }
}

// An original operand of a sum folds into the group's constant only when its
// bounds are equal (at that value); one whose box is narrow but not a point
// stays an operand, or the sum makes no group: a constant taken anywhere in
// its box would make the rows miss the rest of it.
TEST(SumGroups, OnlyFixedOperandsFold) {
  struct Case {
    const char* what;
    int form;       // 0 (x^2 + f^2 + 1)^0.5, 1 (x^2 + 3 f - 1)^0.5, 2 log(e^x + 2^f + 1)
    double fl, fu;  // the box of f
    std::vector<int> operands;  // 1 for x, 2 for f
    double c;                   // the group's constant
  };
  const std::vector<Case> cases = {
      {"f^2, f fixed", 0, 0.5, 0.5, {1}, 1.25},
      {"f^2, f narrow", 0, 0.5, 0.5 + 5e-9, {1, 2}, 1},
      {"f^2, f across 0", 0, -1e-9, 1e-9, {1, 2}, 1},
      {"3 f, f fixed", 1, 0.5, 0.5, {1}, 0.5},
      {"3 f, f narrow", 1, 0.5, 0.5 + 5e-9, {}, 0},
      {"2^f, f fixed", 2, 3, 3, {1}, 9},
      {"2^f, f narrow", 2, 3, 3 + 5e-9, {1, 2}, 1},
  };
  for (const Case& c : cases) {
    Net m;
    const int x = m.var(-2, 2), f = m.var(c.fl, c.fu);
    int y;
    if (c.form == 0) {
      y = m.mono(m.sum({{m.mono(x, 2), 1.0}, {m.mono(f, 2), 1.0}}, 1), 0.5);
    } else if (c.form == 1) {
      y = m.mono(m.sum({{m.mono(x, 2), 1.0}, {f, 3.0}}, -1), 0.5);
    } else {
      y = m.lg(m.sum({{m.pw(kE, x), 1.0}, {m.pw(2, f), 1.0}}, 1));
    }
    const auto g = m.groups({{y, 1.0}});
    ASSERT_EQ(g.size(), c.operands.empty() ? 0u : 1u) << c.what;
    if (c.operands.empty()) continue;
    const int k = static_cast<int>(c.operands.size());
    ASSERT_EQ(g[0].size, k + 1) << c.what;
    std::vector<int> want;
    for (int o : c.operands) want.push_back(o == 1 ? x : f);
    want.push_back(y);
    EXPECT_EQ(ints(g[0].indices, k + 1), want) << c.what;
    EXPECT_DOUBLE_EQ(g[0].coefficients(k + 1), c.c) << c.what;
  }
}

TEST(SumRows, CurvatureFromTheSecondDerivative) {
  struct C {
    double c1, c0, p, q, l, u;
    int cls;
  };
  const std::vector<C> cases = {
      {1, -1, 2, 2, -2, 2, 0},       // (x^2 - 1)^2: both on [-2, 2]
      {1, -1, 2, 2, 0.6, 2, 1},      // convex beyond 1/sqrt(3)
      {1, -1, 2, 2, -0.5, 0.5, 2},   // concave near 0
      {1, 1, 2, 0.5, -3, 3, 1},      // sqrt(x^2 + 1)
      {-1, 1, 2, 0.5, -1, 1, 2},     // sqrt(1 - x^2)
      {-1, 1, 2, 0.5, -2, 2, 0},     // not defined beyond 1
      {1, 1, 0.5, 2, 0, 4, 2},       // (sqrt x + 1)^2 = x + 2 sqrt x + 1
      {1, 0, 0.5, 2, -1, 4, 0},      // sqrt x needs x >= 0
      {1, 1, -1, 1.5, -2, -0.5, 0},  // 1/x + 1 changes sign on [-2, -0.5]
      {2, 3, 3, 2, -1, 1, 0},        // (2 x^3 + 3)^2 bends at 0 and at -(3/4)^(1/3)
      {2, 3, 3, 2, 0, 1, 1},
      {1, 1, 2, 0, -1, 1, 0},        // exponent 0
  };
  for (const C& c : cases)
    EXPECT_EQ(onesumcurv(c.c1, c.c0, c.p, c.q, c.l, c.u), c.cls)
        << c.c1 << " " << c.c0 << " " << c.p << " " << c.q << " [" << c.l << "," << c.u << "]";
  const double cf[3] = {0, 1, 1}, l[3] = {0, -1, -1}, u[3] = {0, 1, 1}, lp[3] = {0, 0, 0};
  EXPECT_EQ(sumpowcurv(2, cf, 0, 2, 0.5, l, u), 1);   // the norm
  EXPECT_EQ(sumpowcurv(2, cf, 0, 2, 0.3, l, u), 0);   // norm^0.6
  EXPECT_EQ(sumpowcurv(2, cf, 0, 3, 0.5, l, u), 0);   // odd power across 0
  EXPECT_EQ(sumpowcurv(2, cf, 0, 0.5, 2, lp, u), 2);  // (sqrt x + sqrt y)^2
  EXPECT_EQ(sumpowcurv(2, cf, 0, 0.5, 4, lp, u), 0);
  EXPECT_EQ(sumpowcurv(2, cf, 1, -1, -1, lp, u), 2);  // 1/(1 + 1/x + 1/y)
}

// A group over variables 1..k (k = size - 1) with w = variable size.
TermGroup group(int kind, std::vector<double> coef, std::vector<double> powers, int side) {
  TermGroup G;
  G.kind = kind;
  G.size = static_cast<int>(coef.size());
  if (kind == GroupPerspective) G.size = static_cast<int>(coef.size()) + 1;
  G.nvars = G.size;
  G.cuttype = side;
  G.indices.assign(G.size);
  for (int i = 1; i <= G.size; ++i) G.indices(i) = i;
  G.coefficients = arr(coef);
  if (!powers.empty()) G.powers = arr(powers);
  return G;
}

struct Box {
  Arr<double> xl, xu, x;
  Box(std::vector<double> l, std::vector<double> u, std::vector<double> p)
      : xl(arr(l)), xu(arr(u)), x(arr(p)) {}
};

TEST(SumRows, WorkedRows) {
  CutRowBuffer b;
  auto row = [&]() {
    std::vector<double> v;
    for (int k = b.start(1); k < b.start(2); ++k) v.push_back(b.val(k));
    v.push_back(b.upper(1));
    return v;
  };
  auto near = [](const std::vector<double>& a, const std::vector<double>& e) {
    if (a.size() != e.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::fabs(a[i] - e[i]) > 1e-12) return false;
    return true;
  };
  {
    // (x^2 + y^2)^0.5 at (3, 4) with w = 0: 0.6 x + 0.8 y - w <= 0.
    cutbufclear(b);
    Box B({-5, -5, -kInf}, {5, 5, kInf}, {3, 4, 0});
    ASSERT_TRUE(sumgroupenv(group(GroupSumPower, {1, 1, 0}, {2, 0.5}, 0), B.xl, B.xu, B.x, kInf, b));
    EXPECT_TRUE(near(row(), {0.6, 0.8, -1, 0}));
  }
  {
    // log(e^x + e^y) at 0 with w = 0: 0.5 x + 0.5 y - w <= -log 2.
    cutbufclear(b);
    Box B({-5, -5, -kInf}, {5, 5, kInf}, {0, 0, 0});
    ASSERT_TRUE(sumgroupenv(group(GroupLogSum, {1, 1, 0}, {kE, kE}, 2), B.xl, B.xu, B.x, kInf, b));
    EXPECT_TRUE(near(row(), {0.5, 0.5, -1, -std::log(2.0)}));
  }
  {
    // v log(v/p) at (v, p) = (2, 1), w = 0 (entries p, v, w; loc 2):
    // -2 p + (log 2 + 1) v - w <= 0.
    cutbufclear(b);
    TermGroup G = group(GroupPerspective, {1, 0}, {}, 0);
    G.functions = arr<int>({3});
    G.loc = 2;
    Box B({0.1, 0.1, -kInf}, {4, 4, kInf}, {1, 2, 0});
    ASSERT_TRUE(sumgroupenv(G, B.xl, B.xu, B.x, kInf, b));
    EXPECT_TRUE(near(row(), {-2, std::log(2.0) + 1, -1, 0}));
    // Operands that may be negative: no row.
    cutbufclear(b);
    Box N({-1, 0.1, -kInf}, {4, 4, kInf}, {1, 2, 0});
    EXPECT_FALSE(sumgroupenv(G, N.xl, N.xu, N.x, kInf, b));
  }
  {
    // (x^2 - 1)^2 on [-2, 2] gives no row whatever the point; on [0.6, 2]
    // the tangent at 1 is w >= 0 (a horizontal tangent at the minimum).
    const TermGroup G = group(GroupSumPower, {1, -1}, {2, 2}, 0);
    for (double xb : {-1.5, 0.0, 1.0}) {
      cutbufclear(b);
      Box B({-2, -kInf}, {2, kInf}, {xb, -1});
      EXPECT_FALSE(sumgroupenv(G, B.xl, B.xu, B.x, kInf, b)) << xb;
    }
    cutbufclear(b);
    Box B({0.6, -kInf}, {2, kInf}, {1, -1});
    ASSERT_TRUE(sumgroupenv(G, B.xl, B.xu, B.x, kInf, b));
    EXPECT_EQ(b.rows, 1);
    EXPECT_DOUBLE_EQ(b.upper(1), 0);
  }
}

// Degenerate groups give no row, and no row ever holds a number that is not
// finite: zero sums under a root, base 1, exponent 0, zero coefficients.
TEST(SumRows, DegenerateGroupsGiveNoBrokenRow) {
  CutRowBuffer b;
  cutbufclear(b);
  struct D {
    TermGroup G;
    std::vector<double> l, u, x;
  };
  TermGroup persp0 = group(GroupPerspective, {0, 1}, {0, 1}, 2);
  persp0.functions = arr<int>({2});
  persp0.loc = 1;
  const std::vector<D> cases = {
      {group(GroupSumPower, {1, 1, 0}, {2, 0.5}, 2), {-1, -1, -kInf}, {1, 1, kInf}, {0, 0, 3}},
      {group(GroupSumPower, {1, 0}, {0.5, 2}, 2), {0, -kInf}, {4, kInf}, {0, -3}},
      {group(GroupSumPower, {1, 1, 0}, {0, 2}, 2), {0, 0, -kInf}, {4, 4, kInf}, {1, 1, -3}},
      {group(GroupSumPower, {0, 0, 0}, {2, 0.5}, 2), {0, 0, -kInf}, {4, 4, kInf}, {1, 1, -3}},
      {group(GroupLogSum, {1, 0}, {1}, 2), {-1, -kInf}, {1, kInf}, {0, 3}},
      {group(GroupLogSum, {0, 0}, {kE}, 2), {-1, -kInf}, {1, kInf}, {0, 3}},
      {group(GroupLogSum, {1, 0}, {-1}, 2), {-1, -kInf}, {1, kInf}, {0, 3}},
      {persp0, {0, -1, -kInf}, {4, 1, kInf}, {0, 0.5, 3}},
  };
  for (const D& d : cases) {
    Box B(d.l, d.u, d.x);
    sumgroupenv(d.G, B.xl, B.xu, B.x, kInf, b);
  }
  for (int k = 1; k <= b.nonzeros; ++k) EXPECT_TRUE(std::isfinite(b.val(k)));
  for (int r = 1; r <= b.rows; ++r) EXPECT_TRUE(std::isfinite(b.upper(r)));
  // log(1^x + 0) = 0: the tangent is w >= 0, finite.
  EXPECT_LE(b.rows, 2);
}

}  // namespace
}  // namespace tov
