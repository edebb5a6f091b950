#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "frontend/termcodes.h"
#include "reducefixture.h"
#include "reduction/boxtest.h"
#include "reduction/nodetighten.h"
#include "reduction/rootreduce.h"

namespace tov {
namespace {

using reducetest::ints;
using reducetest::reals;

constexpr double kI = 1e51;

// A chain x(i) = 0.9 x(i+1), i = 1..k-1, each row defining the auxiliary
// x(i+1); the objective row (last) is x(1). A bound on x(k) travels back one
// row per pass, so the tightening needs about k passes.
class NodeTighten : public reducetest::ReduceTest {
 protected:
  void chain(int k) {
    dims.n = k;
    dims.norig = 1;
    dims.mlin = k;  // k - 1 chain rows and the objective row
    ProblemData& pd = probdata();
    std::vector<double> a;
    std::vector<int> ja, ia;
    for (int r = 1; r <= k - 1; ++r) {
      ia.push_back(static_cast<int>(a.size()) + 1);
      a.insert(a.end(), {1.0, -0.9});
      ja.insert(ja.end(), {r, r + 1});
    }
    ia.push_back(static_cast<int>(a.size()) + 1);
    a.push_back(1.0);
    ja.push_back(1);
    ia.push_back(static_cast<int>(a.size()) + 1);
    pd.alin = reals(a);
    pd.jalin = ints(ja);
    pd.ialin = ints(ia);
    pd.lrlin = reals(std::vector<double>(k + 1, 0.0));
    pd.urlin = reals(std::vector<double>(k + 1, 0.0));
    std::vector<int> codes(k, 0), defrow(k, 0);
    for (int i = 2; i <= k; ++i) {
      codes[i - 1] = 10 * (i - 1);
      defrow[i - 1] = i - 1;
    }
    pd.termcodes = ints(codes);
    pd.defrow = ints(defrow);
    pd.varkinds = ints(std::vector<int>(k, 0));
  }
  // The chain's box: x(k) in [0, 1], the others in [0, 100].
  void box(int k, Arr<double>& lo, Arr<double>& up) {
    lo = reals(std::vector<double>(k, 0.0));
    up = reals(std::vector<double>(k, 100.0));
    up(k) = 1;
  }
  int call(Arr<double>& lo, Arr<double>& up, int& infeasible) {
    int success = -1;
    const Arr<double> none = reals(std::vector<double>(dims.n, 0.0));
    nodetighten(lo, up, kI, dims.n, success, 0, none, none, infeasible);
    return success;
  }
};

TEST_F(NodeTighten, PassLimitAdaptsAtTheFirstEventOfARun) {
  const int k = 150;  // about k passes: more than the largest limit
  chain(k);
  nodetightenreset();
  Arr<double> lo, up;
  int inf = 0;
  box(k, lo, up);
  EXPECT_EQ(call(lo, up, inf), 1);
  EXPECT_EQ(opt.maxredpass, 20);  // the first limit hit doubles
  call(lo, up, inf);
  EXPECT_EQ(opt.maxredpass, 20);  // a second one leaves it
  for (int i = 0; i < 20 && call(lo, up, inf) != 0;) ++i;  // until converged
  EXPECT_EQ(opt.maxredpass, 10);  // the first early stop halves
  EXPECT_NEAR(up(1), 0.9 * up(2), 1e-5);
  // Bounds of the limit: 60 doubles to 100, 15 halves to 10.
  opt.maxredpass = 60;
  box(k, lo, up);
  call(lo, up, inf);
  EXPECT_EQ(opt.maxredpass, 100);
  for (int i = 0; i < 20 && call(lo, up, inf) != 0;) ++i;
  opt.maxredpass = 15;
  nodetightenreset();
  EXPECT_EQ(call(lo, up, inf), 0);
  EXPECT_EQ(opt.maxredpass, 10);
}

TEST_F(NodeTighten, NoSweepWithALimitOfZero) {
  chain(5);
  nodetightenreset();
  opt.maxredpass = 0;
  Arr<double> lo, up;
  box(5, lo, up);
  int inf = 0;
  EXPECT_EQ(call(lo, up, inf), 0);
  EXPECT_EQ(up(4), 100);
  EXPECT_EQ(opt.maxredpass, 0);
}

TEST_F(NodeTighten, CrossedBoxOnEntryRunsNothing) {
  chain(5);
  Arr<double> lo, up;
  box(5, lo, up);
  lo(2) = 101;       // crossed
  lo(3) = 100.0000005;  // within 1e-6: not crossed
  int inf = 0;
  EXPECT_EQ(call(lo, up, inf), 0);
  EXPECT_EQ(inf, 2);
  EXPECT_EQ(up(4), 100);
}

TEST_F(NodeTighten, InfeasibleRowEndsTheCall) {
  chain(5);
  Arr<double> lo, up;
  box(5, lo, up);
  lo(1) = 60;  // x1 = 0.5 x2 <= 50
  int inf = 0;
  EXPECT_EQ(call(lo, up, inf), 2);
}

TEST_F(NodeTighten, ExtremeValueVariablesTakeAnEnd) {
  chain(2);
  ProblemData& pd = probdata();
  pd.extremevars = ints({-1, 0});
  numextremevars = 1;
  opt.lbttdo = 0;
  struct Case {
    double l, u, el, eu;
  };
  for (const Case& c : std::vector<Case>{{0.3, 1, 1, 1}, {0, 0.7, 0, 0}, {0.3, 0.7, 1, 0}}) {
    Arr<double> lo = reals({c.l, 0}), up = reals({c.u, 1});
    int success = 0, inf = 0;
    nodetighten(lo, up, kI, 2, success, 0, reals({0, 0}), reals({1, 1}), inf);
    EXPECT_EQ(lo(1), c.el) << c.l << " " << c.u;
    EXPECT_EQ(up(1), c.eu) << c.l << " " << c.u;
  }
  numextremevars = 0;
}

// Past the time limit no further pass starts: the first pass moves the
// bound of x(k) one row back, and the call ends there.
TEST_F(NodeTighten, TimeUpEndsThePassesAfterTheFirst) {
  chain(10);
  nodetightenreset();
  Arr<double> lo, up;
  box(10, lo, up);
  int inf = 0;
  timelimitreached();
  EXPECT_EQ(call(lo, up, inf), 1);
  runclock.limitended = false;
  EXPECT_EQ(up(1), 90);
  EXPECT_NEAR(up(9), 0.9, 1e-12);
  EXPECT_EQ(call(lo, up, inf), 1);  // with time: to the end of the chain
  EXPECT_NEAR(up(1), std::pow(0.9, 9), 1e-9);
}

// The auxiliaries' bounds from the box of the original variable alone: the
// chain read forwards gives x(i+1) = x(i) / 0.9 in one pass; a second call
// moves nothing, and a defining row the box cannot meet is reported.
TEST_F(NodeTighten, IntroducedVariablesTakeTheirBoundsFromTheBox) {
  chain(10);
  Arr<double> lo = reals(std::vector<double>(10, -kI)), up = reals(std::vector<double>(10, kI));
  lo(1) = 0;
  up(1) = 1;
  EXPECT_EQ(introbounds(lo, up), 1);
  EXPECT_EQ(lo(10), 0);
  EXPECT_NEAR(up(10), std::pow(0.9, -9), 1e-9);
  EXPECT_EQ(up(1), 1);  // the objective row plays no part
  EXPECT_EQ(introbounds(lo, up), 0);
  lo(3) = 5;  // x(2) = x(3) / 0.9 > 1.11
  up(3) = 6;
  EXPECT_EQ(introbounds(lo, up), 2);
}

// A relation y = h x between two variables without bounds: a ratio far from
// 1 must not turn an open end (1e51 stands for none) into a finite bound in
// either direction.
TEST_F(NodeTighten, RelationsKeepOpenEndsOpen) {
  for (const double h : {1e-60, -1e-60, 1e60, -1e60}) {
    chain(2);
    opt.obttdo = opt.lbttdo = 0;
    ProblemData& pd = probdata();
    pd.idrelcount = 1;
    pd.idrely = ints({2});
    pd.idrelx = ints({1});
    pd.idrelratio = reals({h});
    pd.idrelconst = reals({0});
    Arr<double> lo = reals({-kI, -kI}), up = reals({kI, kI});
    int ps = 0, r = 0, c = 0;
    lbtt(lo, up, kI, ps, r, c);
    for (int i = 1; i <= 2; ++i) {
      EXPECT_LE(lo(i), -1e20) << h << " variable " << i;
      EXPECT_GE(up(i), 1e20) << h << " variable " << i;
    }
  }
}

TEST_F(NodeTighten, ObjectiveRowBoundsTheObjective) {
  chain(3);  // objective row: x1
  ProblemData& pd = probdata();
  Arr<double> lo, up;
  box(3, lo, up);
  int ps = 0, r = 0, c = 0;
  lbtt(lo, up, 0.2, ps, r, c);
  EXPECT_EQ(pd.urlin(3), 0.2);
  EXPECT_EQ(pd.lrlin(3), -kI);
  EXPECT_NEAR(up(1), 0.2, 1e-12);
  // Without obttdo the row is free and not propagated.
  opt.obttdo = 0;
  box(3, lo, up);
  lbtt(lo, up, 0.2, ps, r, c);
  EXPECT_EQ(pd.urlin(3), kI);
  EXPECT_EQ(up(1), 90);  // from the chain only (one sweep)
  // Every gate off (2 is off too): nothing moves and ps keeps its value.
  opt.lbttdo = 2;
  box(3, lo, up);
  ps = 0;
  lbtt(lo, up, 0.2, ps, r, c);
  EXPECT_EQ(ps, 0);
  EXPECT_EQ(up(1), 100);
}

// d*exp(x/d): x = 1, d = 2, the ratio r = x/d (3, a product r*d = x), its
// exponential e (4) and the product d*e (5); the objective row is 5.
class RatioExp : public reducetest::ReduceTest {
 protected:
  void SetUp() override {
    ReduceTest::SetUp();
    dims.n = 5;
    dims.norig = 2;
    dims.mlin = 1;
    ProblemData& pd = probdata();
    pd.alin = reals({1.0});
    pd.jalin = ints({5});
    pd.ialin = ints({1, 2});
    pd.lrlin = reals({-kI});
    pd.urlin = reals({kI});
    pd.bilx = ints({3, 2});
    pd.bily = ints({2, 4});
    pd.bilw = ints({1, 5});
    pd.powa = reals({std::exp(1.0)});
    pd.powx = ints({3});
    pd.poww = ints({4});
    pd.termcodes = ints({-19, -19, 10 + TermBil, 10 + TermPow, 20 + TermBil});
    pd.varkinds = ints({0, 0, 0, 0, 0});
  }
  Arr<double> lo = reals({-2, -2, -kI, -kI, -kI}), up = reals({2, -0.5, kI, kI, kI});
  void expectrange(int i, double l, double u) {
    EXPECT_NEAR(lo(i), l, 1e-9 * (1 + std::fabs(l))) << "variable " << i;
    EXPECT_NEAR(up(i), u, 1e-9 * (1 + std::fabs(u))) << "variable " << i;
    EXPECT_LE(lo(i), l) << "variable " << i;
    EXPECT_GE(up(i), u) << "variable " << i;
  }
};

// The auxiliaries follow the box as it narrows (a node after branching on x
// and d), each from the ranges its operands have just got; the original
// variables are never changed, whatever the auxiliaries' ranges say, and an
// image that misses a range (here set as if branched) proves the box empty.
TEST_F(RatioExp, AuxiliariesFollowTheBoxForwardOnly) {
  EXPECT_EQ(introbounds(lo, up), 1);
  expectrange(3, -4, 4);
  expectrange(4, std::exp(-4.0), std::exp(4.0));
  expectrange(5, -2 * std::exp(4.0), -0.5 * std::exp(-4.0));
  EXPECT_EQ(introbounds(lo, up), 0);

  lo(1) = -2;
  up(1) = -1.5;
  lo(2) = -0.6;
  up(2) = -0.5;
  EXPECT_EQ(introbounds(lo, up), 1);
  expectrange(3, 2.5, 4);
  expectrange(4, std::exp(2.5), std::exp(4.0));
  expectrange(5, -0.6 * std::exp(4.0), -0.5 * std::exp(2.5));

  // The ratio branched to [3, 3.5] over the first box: x and d stay.
  lo = reals({-2, -2, 3, -kI, -kI});
  up = reals({2, -0.5, 3.5, kI, kI});
  EXPECT_EQ(introbounds(lo, up), 1);
  EXPECT_EQ(lo(1), -2);
  EXPECT_EQ(up(1), 2);
  EXPECT_EQ(lo(2), -2);
  EXPECT_EQ(up(2), -0.5);
  expectrange(3, 3, 3.5);
  expectrange(4, std::exp(3.0), std::exp(3.5));

  lo = reals({1, -2, -kI, 2, -kI});  // x >= 1: x/d <= -0.5, exp(x/d) < 1
  up = reals({2, -0.5, kI, 3, kI});
  EXPECT_EQ(introbounds(lo, up), 2);
}

// One term defining variable 3 from x (1) and y (2): its image over the
// box holds the exact value of the term (long double, from the same double
// operands) at every point of a grid that includes the corners and 0, and
// its bounded sides lie within 1e-9 of what the grid reaches. Bounds the
// image rounds inward (1/10, 0.1*0.7, exp, log, powers) break the first.
struct ImageCase {
  std::string name;
  int code;       // the term code of variable 3
  double param;   // the base of pow, the exponent of mono
  double xl, xu, yl, yu;
  bool openlow, openup;  // sides the image leaves open
  bool integral;         // the grid takes the integers of [xl, xu]
  std::function<long double(long double, long double)> f;
};

class TermImages : public reducetest::ReduceTest {
 protected:
  void oneterm(const ImageCase& c) {
    dims.n = 3;
    dims.norig = 2;
    dims.mlin = 2;
    ProblemData& pd = probdata();
    // Row 1: 0.1 x + 0.7 y - v = 0.3 defines v; row 2, the objective, is v.
    pd.alin = reals({0.1, 0.7, -1.0, 1.0});
    pd.jalin = ints({1, 2, 3, 3});
    pd.ialin = ints({1, 4, 5});
    pd.lrlin = reals({0.3, -kI});
    pd.urlin = reals({0.3, kI});
    pd.defrow = ints({0, 0, 1});
    pd.logx = ints({1});
    pd.logw = ints({3});
    pd.powa = reals({c.param});
    pd.powx = ints({1});
    pd.poww = ints({3});
    pd.monox = ints({1});
    pd.monop = reals({c.param});
    pd.monow = ints({3});
    const bool ratio = c.name.rfind("ratio", 0) == 0, square = c.name == "square";
    pd.bilx = ints({ratio ? 3 : 1});
    pd.bily = ints({square ? 1 : 2});
    pd.bilw = ints({ratio ? 1 : 3});
    pd.termcodes = ints({-19, -19, c.code});
    pd.varkinds = ints({0, 0, 0});
  }
  static std::vector<double> grid(double l, double u, bool integral) {
    std::vector<double> g;
    if (l == u) return {l};
    if (integral) {
      for (double k = std::ceil(l); k <= u; ++k) g.push_back(k);
      return g;
    }
    for (int k = 0; k <= 8; ++k) g.push_back(k == 8 ? u : l + (u - l) * k / 8);
    if (l < 0 && u > 0) g.push_back(0);
    return g;
  }
};

TEST_F(TermImages, HoldEveryValueAndNoMore) {
  using L = long double;
  const double e = std::exp(1.0);
  const std::vector<ImageCase> cases = {
      {"product", 10 + TermBil, 0, 0.1, 0.3, 0.7, 3, false, false, false,
       [](L x, L y) { return x * y; }},
      {"square", 10 + TermBil, 0, -0.3, 0.7, 0, 0, false, false, false,
       [](L x, L) { return x * x; }},
      {"ratio", 10 + TermBil, 0, 1, 5, 3, 10, false, false, false,
       [](L x, L y) { return x / y; }},
      {"ratio_over_0", 10 + TermBil, 0, 1, 5, -1, 10, true, true, false,
       [](L x, L y) { return y == 0 ? 0 : x / y; }},
      {"exp", 10 + TermPow, e, -1.1, 2.3, 0, 0, false, false, false,
       [](L x, L) { return std::exp(x); }},
      {"pow2", 10 + TermPow, 2, -3.3, 4.1, 0, 0, false, false, false,
       [](L x, L) { return std::pow(2.0L, x); }},
      {"pow0.3", 10 + TermPow, 0.3, -1.7, 2.9, 0, 0, false, false, false,
       [](L x, L) { return std::pow(L(0.3), x); }},
      {"pow-2", 10 + TermPow, -2, 1, 4, 0, 0, false, false, true,
       [](L x, L) { return std::pow(-2.0L, x); }},
      {"log", 10 + TermLog, 0, 0.1, 20, 0, 0, false, false, false,
       [](L x, L) { return std::log(x); }},
      {"log_of_0", 10 + TermLog, 0, 0, 3, 0, 0, true, false, false,
       [](L x, L) { return x > 0 ? std::log(x) : 0; }},
      {"cube", 10 + TermMono, 3, -1.3, 2.1, 0, 0, false, false, false,
       [](L x, L) { return x * x * x; }},
      {"fourth", 10 + TermMono, 4, -1.3, 0.7, 0, 0, false, false, false,
       [](L x, L) { return x * x * x * x; }},
      {"sqrt", 10 + TermMono, 0.5, 0.2, 5, 0, 0, false, false, false,
       [](L x, L) { return std::sqrt(x); }},
      {"power1.5", 10 + TermMono, 1.5, 0, 2.2, 0, 0, false, false, false,
       [](L x, L) { return std::pow(x, 1.5L); }},
      {"inverse", 10 + TermMono, -1, 0.3, 4, 0, 0, false, false, false,
       [](L x, L) { return 1 / x; }},
      {"inverse_square", 10 + TermMono, -2, -3, -0.2, 0, 0, false, false, false,
       [](L x, L) { return 1 / (x * x); }},
      {"row", 10, 0, 0.1, 0.3, -0.7, 1.9, false, false, false,
       [](L x, L y) { return 0.1L * x + 0.7L * y - 0.3L; }},
  };
  for (const ImageCase& c : cases) {
    fresh();
    oneterm(c);
    // The row's coefficients as the doubles the solver reads.
    const double a1 = probdata().alin(1), a2 = probdata().alin(2);
    Arr<double> lo = reals({c.xl, c.yl, -kI}), up = reals({c.xu, c.yu, kI});
    EXPECT_NE(introbounds(lo, up), 2) << c.name;
    L low = INFINITY, high = -INFINITY;
    for (const double x : grid(c.xl, c.xu, c.integral))
      for (const double y : grid(c.yl, c.yu, false)) {
        const L v = c.code == 10 ? L(a1) * x + L(a2) * y - L(0.3) : c.f(x, y);
        if (c.name == "ratio_over_0" && y == 0) continue;
        if (c.name == "log_of_0" && x == 0) continue;
        EXPECT_LE(L(lo(3)), v) << c.name << " at " << x << ", " << y;
        EXPECT_GE(L(up(3)), v) << c.name << " at " << x << ", " << y;
        low = std::min(low, v);
        high = std::max(high, v);
      }
    if (c.openlow)
      EXPECT_LE(lo(3), -1e20) << c.name;
    else
      EXPECT_GE(L(lo(3)), low - 1e-9L * (1 + std::fabs(low))) << c.name;
    if (c.openup)
      EXPECT_GE(up(3), 1e20) << c.name;
    else
      EXPECT_LE(L(up(3)), high + 1e-9L * (1 + std::fabs(high))) << c.name;
    // Nothing but the defined variable moves.
    EXPECT_EQ(lo(1), c.xl) << c.name;
    EXPECT_EQ(up(1), c.xu) << c.name;
  }
}

}  // namespace
}  // namespace tov
