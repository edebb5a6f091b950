#include <cmath>

#include "foundation/clocks.h"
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

}  // namespace
}  // namespace tov
