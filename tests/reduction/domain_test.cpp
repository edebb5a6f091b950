/*
 * Checks that tovdomain shrinks a box to the points where logarithms, powers and monomials are
 * defined. Each test fills the term arrays in probdata and their counts in dims, then calls it on
 * the fixture's box. It reports -1 in changed when a bound moved and 0 when none did. A term with
 * no valid point left is expressed by crossing bounds, which tovinf then detects.
 */
#include "reducefixture.h"
#include "reduction/boxtest.h"
#include "reduction/rootreduce.h"

namespace tov {
namespace {

using reducetest::ints;
using reducetest::reals;


// The arrays get one placeholder entry each, while the counts in dims say how many terms exist; a
// test must set both.
class Domain : public reducetest::ReduceTest {
 protected:
  // Variables 1..4, with no terms and no rows.
  void SetUp() override {
    ReduceTest::SetUp();
    dims.n = 4;
    dims.norig = 4;
    ProblemData& pd = probdata();
    pd.varkinds = ints({0, 0, 0, 0});
    pd.logx = ints({0});
    pd.powa = reals({0});
    pd.powx = pd.poww = pd.monox = ints({0});
    pd.monop = reals({0});
  }
  Arr<double> lo = reals({-5, -5, -5, -5}), up = reals({10, 10, 10, 10});
  // Starts at neither 0 nor -1, so a call that fails to write it is noticed.
  int changed = 7;
};

TEST_F(Domain, LogOperandsBecomeNonnegative) {
  dims.mlog = 1;
  probdata().logx = ints({1});
  tovdomain(lo, up, 4, changed);
  EXPECT_EQ(changed, -1);
  EXPECT_EQ(lo(1), 0);
  // A repeated call must find nothing to do, since the lower bound is already 0.
  tovdomain(lo, up, 4, changed);
  EXPECT_EQ(changed, 0);
  // On [-5, -1] the logarithm has no valid point. Only the lower bound is raised, which leaves the
  // box crossed.
  up(1) = -1;
  lo(1) = -5;
  tovdomain(lo, up, 4, changed);
  EXPECT_EQ(tovinf(lo, up, 4), 1);  // [0, -1]
}

TEST_F(Domain, ZeroBaseAndPowersWithEvenDenominators) {
  // w(2) = 1e-16^x(1) counts as 0^x; w(4) = 1e-14^x(3) is left alone.
  dims.mpow = 2;
  ProblemData& pd = probdata();
  pd.powa = reals({1e-16, 1e-14});
  pd.powx = ints({1, 3});
  pd.poww = ints({2, 4});
  tovdomain(lo, up, 4, changed);
  EXPECT_EQ(changed, -1);
  EXPECT_EQ(lo(1), 0);
  EXPECT_EQ(lo(2), 0);
  EXPECT_EQ(up(2), 0);
  EXPECT_EQ(lo(3), -5);
  EXPECT_EQ(lo(4), -5);

  struct Case {
    double p;
    bool lifted;
  };
  // 0.5 = 1/2 and 2.5 = 5/2 need a nonnegative base, while 1/3 has an odd denominator and accepts
  // a negative one. An exponent 1e-9 away from 2 does not lift the bound either.
  for (const Case& c : std::vector<Case>{{0.5, true}, {2.5, true}, {-0.5, true}, {1.0 / 3, false},
                                        {2, false}, {2.000000001, false}}) {
    // The power terms above are switched off so that changed reflects the monomial alone.
    dims.mpow = 0;
    dims.mmono = 1;
    pd.monox = ints({1});
    pd.monop = reals({c.p});
    // Without this reset, a bound lifted to 0 by one case would make the next report no change.
    lo(1) = -5;
    tovdomain(lo, up, 4, changed);
    EXPECT_EQ(lo(1) == 0, c.lifted) << c.p;
    EXPECT_EQ(changed, c.lifted ? -1 : 0) << c.p;
  }
}

// w = (-2)^x keeps x only when x takes integer values in fact.
TEST_F(Domain, NegativeBaseNeedsAnExponentIntegralInFact) {
  ProblemData& pd = probdata();
  dims.mpow = 1;
  pd.powa = reals({-2});
  pd.poww = ints({4});
  // Rows: x(3) - x(2) = 1 (x3 an integer plus 1), 2 x(3) - x(2) = 1 (x3 a
  // half-integer), then the objective row.
  dims.mlin = 3;
  pd.alin = reals({1, -1, 2, -1, 1});
  pd.jalin = ints({3, 2, 3, 2, 1});
  pd.ialin = ints({1, 3, 5, 6});
  pd.lrlin = reals({1, 1, 0, 0});
  pd.urlin = reals({1, 1, 0, 0});
  dims.norig = 2;  // x3, x4 auxiliaries
  struct Case {
    const char* what;
    int x, kind2, defrow3;
    double l, u;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"continuous", 1, 0, 0, -5, 10, false},
      {"integer variable", 2, 2, 0, -5, 10, true},
      {"fixed at an integer", 1, 0, 0, 3, 3, true},
      {"fixed at a fraction", 1, 0, 0, 2.5, 2.5, false},
      {"auxiliary: integer plus 1", 3, 2, 1, -5, 10, true},
      {"auxiliary: half an integer", 3, 2, 2, -5, 10, false},
      {"auxiliary of a continuous variable", 3, 0, 1, -5, 10, false},
  };
  for (const Case& c : cases) {
    pd.powx = ints({c.x});
    pd.varkinds = ints({0, c.kind2, 0, 0});
    // This names the row that defines x3. Row 1 gives x3 = x2 + 1, integral whenever x2 is; row 2
    // gives x3 = (x2 + 1) / 2, which is 1.5 at x2 = 2.
    pd.defrow = ints({0, 0, c.defrow3, 0});
    lo = reals({-5, -5, -5, -5});
    up = reals({10, 10, 10, 10});
    lo(c.x) = c.l;
    up(c.x) = c.u;
    tovdomain(lo, up, 4, changed);
    // A rejected exponent must both cross the box and report -1; an accepted one must do neither.
    EXPECT_EQ(tovinf(lo, up, 4) == 0, c.kept) << c.what;
    EXPECT_EQ(changed, c.kept ? 0 : -1) << c.what;
  }
}

TEST_F(Domain, NoTermsNoChange) {
  tovdomain(lo, up, 4, changed);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(lo(1), -5);
}

}  // namespace
}  // namespace tov
