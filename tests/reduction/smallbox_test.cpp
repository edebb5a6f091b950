#include <cmath>
#include <limits>

#include "reducefixture.h"
#include "reduction/smallbox.h"

namespace tov {
namespace {

using reducetest::ints;
using reducetest::reals;

// x1, y2 original; w3 = log x; w4 = w3 * y; z5 with x = z * y (a ratio);
// w6 from the row 2 w6 - x - y = 3; w7 = 2^x; w8 = x^3.
class IntroTest : public reducetest::ReduceTest {
 protected:
  void SetUp() override {
    ReduceTest::SetUp();
    dims.norig = 2;
    dims.n = 8;
    dims.mlin = 1;
    ProblemData& pd = probdata();
    pd.termcodes = ints({-1, -1, 11, 14, 24, 0, 12, 13});
    pd.logx = ints({1});
    pd.logw = ints({3});
    pd.bilx = ints({3, 5});
    pd.bily = ints({2, 2});
    pd.bilw = ints({4, 1});
    pd.powa = reals({2});
    pd.powx = ints({1});
    pd.poww = ints({7});
    pd.monox = ints({1});
    pd.monop = reals({3});
    pd.monow = ints({8});
    pd.defrow = ints({0, 0, 0, 0, 0, 1, 0, 0});
    pd.alin = reals({2, -1, -1});
    pd.jalin = ints({6, 1, 2});
    pd.ialin = ints({1, 4});
    pd.lrlin = reals({3, 0});
    pd.urlin = reals({3, 0});
  }
};

TEST_F(IntroTest, CompletesEveryTermKind) {
  Arr<double> v = reals({1, 2, 9, 9, 9, 9, 9, 9});
  evalintro(v);
  const double want[] = {1, 2, 0, 0, 0.5, 3, 2, 1};
  for (int i = 1; i <= 8; ++i) EXPECT_DOUBLE_EQ(v(i), want[i - 1]) << i;
  EXPECT_TRUE(introfinite(v, 8));

  // log 0 and a ratio over y = 0 stand in the point, unguarded.
  Arr<double> u = reals({0, 0, 9, 9, 9, 9, 9, 9});
  evalintrostub(u, 8);
  EXPECT_EQ(u(3), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(u(5)));
  EXPECT_FALSE(introfinite(u, 8));

  // No introduced variables: nothing changes.
  dims.n = 2;
  Arr<double> w = reals({1, 2, 9});
  evalintro(w);
  EXPECT_EQ(w(3), 9);
}

TEST_F(IntroTest, SmallBoxPoint) {
  struct Case {
    const char* what;
    double xlo, xup;      // box of x (y fixed at 2)
    double wlo, wup;      // box of w3 = log x
    double tol;
    int small, bad;
    double w3;            // the point's w3 afterwards
  };
  const std::vector<Case> cases = {
      {"range above the tolerance: untouched", 5, 5 + 2e-8, -10, 10, 1e-8, 0, 0, 77},
      {"fixed box inside the bounds", 5, 5, -10, 10, 0, -1, 0, std::log(5.0)},
      {"value outside the intro bounds", 5, 5, 0, 1, 0, -1, -1, std::log(5.0)},
      {"NaN replaced by the midpoint", -1, -1, 0, 1, 0, -1, -1, 0.5},
  };
  for (const Case& c : cases) {
    Arr<double> lo = reals({c.xlo, 2, c.wlo, -1e9, -1e9, -1e9, -1e9, -1e9});
    Arr<double> up = reals({c.xup, 2, c.wup, 1e9, 1e9, 1e9, 1e9, 1e9});
    Arr<double> p = reals({77, 77, 77, 77, 77, 77, 77, 77});
    int small = 5, bad = 5;
    smallboxpoint(lo, up, p, 2, 8, small, bad, c.tol);
    EXPECT_EQ(small, c.small) << c.what;
    EXPECT_EQ(bad, c.bad) << c.what;
    EXPECT_DOUBLE_EQ(p(3), c.w3) << c.what;
    if (c.small != 0) {
      EXPECT_DOUBLE_EQ(p(1), c.xlo) << c.what;
    }
  }
}

TEST_F(IntroTest, BinaryStatesAndFixing) {
  dims.numint = 4;
  ProblemData& pd = probdata();
  pd.varkinds = ints({1, 1, 1, 2, 0, 0, 0, 0});
  pd.binstate = ints({9, 9, 9, 9});
  Arr<double> lo = reals({0, 0.999995, 0, 0}), up = reals({0.000005, 1, 1, 0});
  binstates(lo, up);
  EXPECT_EQ(pd.binstate(1), 0);
  EXPECT_EQ(pd.binstate(2), 1);
  EXPECT_EQ(pd.binstate(3), 2);
  EXPECT_EQ(pd.binstate(4), 9);  // a general integer keeps its entry

  // The free binary 3 became fixed at 1; the fixed ones are left alone.
  lo(3) = 1;
  lo(1) = 0.5;  // state 0 stays, its bounds untouched
  int status = 0;
  cgbinfix(lo, up, status);
  EXPECT_EQ(pd.binstate(3), 1);
  EXPECT_DOUBLE_EQ(lo(1), 0.5);
  EXPECT_DOUBLE_EQ(up(3), 1);
}

}  // namespace
}  // namespace tov
