// The local search's integer fixing (random rounding, the batch sizes and
// the batch fixing of a dive step), the missing-bound check and the limits
// of the preprocessing's multi-start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "local/dive.h"
#include "local/missbound.h"
#include "local/multistart.h"
#include "search/searchfixture.h"
#include "search/searchstate.h"

namespace tov {
namespace {

TEST(RandomRounding, RoundsUpPastTheDrawAndKeepsHugeValuesInTheBox) {
  struct Case {
    double x, lo, up, want;
  };
  const std::vector<Case> cases = {
      {2.2, 0, 10, 2},          {2.4, 0, 10, 3},          {-1.5, -5, 5, -1},
      {40000.7, -5, 50000, 0},  {40000.7, 100, 50000, 100}, {-40000.2, -60000, -100, -100},
      {40000.7, -200, -200, -200},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ripround(c.x, 0.3, c.lo, c.up), c.want) << c.x << " in " << c.lo << ", " << c.up;
}

TEST(DiveBatch, GrowsTowardsTheLastStepThenFixesOne) {
  EXPECT_EQ(divebatchsize(1, 7, 1000, 1000), 8);  // ceiling(1000 / 127)
  EXPECT_EQ(divebatchsize(6, 7, 30, 1000), 10);   // ceiling(30 / 3)
  EXPECT_EQ(divebatchsize(7, 7, 100, 1000), 100);
  EXPECT_EQ(divebatchsize(8, 7, 100, 1000), 1);
  EXPECT_EQ(divebatchsize(1, 7, 3, 1000), 1);     // never below one
  EXPECT_EQ(divebatchsize(2, 10, 9, 10), 1);      // maxiphdives >= numint
  EXPECT_EQ(divebatchsize(10, 10, 9, 10), 9);
}

// Ten binaries b1..b10 under one knapsack row.
const char* const kBinaries =
    "BINARY_VARIABLES b1, b2, b3, b4, b5, b6, b7, b8, b9, b10;\n"
    "EQUATIONS cap;\n"
    "cap: b1 + b2 + b3 + b4 + b5 + b6 + b7 + b8 + b9 + b10 <= 5;\n"
    "OBJ: minimize -b1 - b2 - b3 - b4 - b5 - b6 - b7 - b8 - b9 - b10;\n";

class DiveStep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testmodel::parsefresh(kBinaries), 0);
    testmodel::setupfresh();
    testmodel::quietsearchoptions();
    opt.tdo = 0;  // no bound tightening: only the step's own fixings
    n = dims.n;
    ASSERT_EQ(dims.numint, 10);
    p.assign(n, 1, 0.0);
    lo.assign(n, 1, 0.0);
    up.assign(n, 1, 1.0);
    g.assign(n, 1, 0.0);
    for (int i = 1; i <= 10; ++i) probdata().locfree(i) = -1;
  }
  void TearDown() override { testmodel::releasemodel(); }

  bool step(int it) {
    DiveStepArgs a;
    a.p = &p;
    a.lo = &lo;
    a.up = &up;
    a.g = &g;
    a.f = -opt.infinity;
    a.c1 = a.c2 = n;
    a.it = it;
    a.zub = opt.infinity;
    a.objcut = opt.infinity;
    a.ylo = &lo;
    a.yup = &up;
    return nlpdivestep(a);
  }
  int fixedcount() const {
    int k = 0;
    for (int i = 1; i <= 10; ++i) k += lo(i) == up(i);
    return k;
  }

  int n = 0;
  Arr<double> p, lo, up, g;
};

TEST_F(DiveStep, FixesTheLeastFractionalFirstInBatches) {
  // b1 is integral already; b2..b10 have fractionality 0.45, 0.4, ..., 0.05.
  p(1) = 1.0;
  for (int i = 2; i <= 10; ++i) p(i) = 0.5 - 0.05 * (i - 1);
  p(10) = 0.95;  // fractionality 0.05, rounds up
  ASSERT_FALSE(step(1));
  // b1 is fixed without counting; the batch of ceiling(9 / 127) = 1 fixes the
  // least fractional b10 at its rounding.
  EXPECT_EQ(lo(1), 1.0);
  EXPECT_EQ(up(1), 1.0);
  EXPECT_EQ(lo(10), 1.0);
  EXPECT_EQ(up(10), 1.0);
  EXPECT_EQ(fixedcount(), 2);

  // The seventh step takes the whole fractional count, 8, and fixes half
  // of it: each variable it fixes counts twice.
  ASSERT_FALSE(step(7));
  EXPECT_EQ(fixedcount(), 2 + 4);
  for (int i = 6; i <= 9; ++i) EXPECT_EQ(up(i), 0.0) << i;  // the four least fractional
  for (int i = 2; i <= 5; ++i) EXPECT_EQ(up(i), 1.0) << i;
}

TEST_F(DiveStep, StopsAtAnIntegralPointAndOnANarrowedBoxWithoutAnInteger) {
  for (int i = 1; i <= 10; ++i) p(i) = i % 2;
  EXPECT_TRUE(step(1));
  EXPECT_EQ(fixedcount(), 0);

  p(3) = 0.5;
  lo(3) = 0.2;  // a range that holds no integer
  up(3) = 0.6;
  EXPECT_TRUE(step(1));
}

// log x, 2^y, z^2.5, u^-1 and an integer k without bounds.
const char* const kTerms =
    "INTEGER_VARIABLES k;\n"
    "VARIABLES x, y, z, u;\n"
    "LOWER_BOUNDS { x: 0; y: -5; z: -1e6; u: -1; k: -1e9; }\n"
    "UPPER_BOUNDS { x: 10; y: 100; z: 4; u: 1; k: 1e9; }\n"
    "EQUATIONS e1;\n"
    "e1: x + y + z + u + k <= 100;\n"
    "OBJ: minimize log(x) + 2^y + z^2.5 + u^(-1) + k;\n";

class MissingBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testmodel::parsefresh(kTerms), 0);
    testmodel::setupfresh();
    testmodel::quietsearchoptions();
    opt.summary = 0;
    opt.results = 0;
    n = dims.n;
    const ProblemData& pd = probdata();
    ASSERT_EQ(dims.mlog, 1);
    ASSERT_EQ(dims.mpow, 1);
    ASSERT_GE(dims.mmono, 2);
    lo.assign(n, 1, -opt.infinity);
    up.assign(n, 1, opt.infinity);
    // The model's bounds on the operands of the terms and on k.
    auto put = [&](int v, double l, double u) {
      lo(v) = l;
      up(v) = u;
    };
    put(pd.logx(1), 0, 10);
    put(pd.powx(1), -5, 100);
    for (int t = 1; t <= dims.mmono; ++t) {
      if (pd.monop(t) == 2.5) put(pd.monox(t), -1e6, 4);
      if (pd.monop(t) == -1) put(pd.monox(t), -1, 1);
    }
    put(1, -1e9, 1e9);
  }
  void TearDown() override { testmodel::releasemodel(); }

  int n = 0;
  Arr<double> lo, up;
};

TEST_F(MissingBounds, FullCheckSetsSafeBoundsAndWarns) {
  const ProblemData& pd = probdata();
  opt.prlevel = 1;
  testing::internal::CaptureStdout();
  const int status = tovnlpchkbnds(lo, up, n, dims.norig, 0, false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 2);
  EXPECT_EQ(lo(pd.logx(1)), 1e-5);
  EXPECT_NEAR(up(pd.powx(1)), 20 / std::log(2.0), 1e-12);
  EXPECT_EQ(lo(1), -32000);
  EXPECT_EQ(up(1), 32000);
  for (int t = 1; t <= dims.mmono; ++t) {
    const int x = pd.monox(t);
    if (pd.monop(t) == 2.5) {
      EXPECT_EQ(lo(x), 0.0);  // the base of a root is not negative
    }
    if (pd.monop(t) == -1) {  // no one-sided bound helps: left as it is
      EXPECT_EQ(lo(x), -1);
      EXPECT_EQ(up(x), 1);
    }
  }
  // log, pow, root, the reciprocal and both bounds of k; all but the
  // reciprocal set.
  EXPECT_NE(out.find(" Number of missing variable or expression bounds =      6\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" Number of variable or expression bounds autoset =      5\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::string(75, '=')), std::string::npos);
}

TEST_F(MissingBounds, QuietCheckChangesAndWritesNothing) {
  opt.prlevel = 1;
  const Arr<double> lo0 = lo, up0 = up;
  testing::internal::CaptureStdout();
  const int status = tovnlpchkbnds(lo, up, n, dims.norig, 1, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(status, 1);
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(lo(i), lo0(i)) << i;
    EXPECT_EQ(up(i), up0(i)) << i;
  }
}

// The argument of log(x + y) over x, y >= 1e-7 is positive although the box
// holds 0 as its lower bound: the check finds that bound implied, not
// missing. The full check writes it into the box, the quiet one leaves the
// box alone.
TEST(ImpliedBounds, AreNotCountedAsMissing) {
  ASSERT_EQ(testmodel::parsefresh("VARIABLES x, y;\n"
                                  "LOWER_BOUNDS { x: 1e-7; y: 1e-7; }\n"
                                  "UPPER_BOUNDS { x: 1; y: 1; }\n"
                                  "EQUATIONS e1;\n"
                                  "e1: x*y <= 0.5;\n"
                                  "OBJ: minimize log(x + y) + x*y;\n"),
            0);
  testmodel::setupfresh();
  testmodel::quietsearchoptions();
  opt.summary = 0;
  opt.results = 0;
  opt.prlevel = 1;
  const ProblemData& pd = probdata();
  ASSERT_EQ(dims.mlog, 1);
  const int n = dims.n, arg = pd.logx(1);
  ASSERT_GT(arg, dims.norig);  // the sum is an introduced variable
  Arr<double> lo, up;
  lo.assign(n, 1, -opt.infinity);
  up.assign(n, 1, opt.infinity);
  ASSERT_EQ(dims.norig, 2);
  for (int i = 1; i <= 2; ++i) {
    lo(i) = 1e-7;
    up(i) = 1;
  }
  lo(arg) = 0;  // what bound tightening leaves for a gain this small
  const Arr<double> lo0 = lo, up0 = up;
  testing::internal::CaptureStdout();
  EXPECT_EQ(tovnlpchkbnds(lo, up, n, dims.norig, 0, true), 0);
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(lo(i), lo0(i)) << i;
    EXPECT_EQ(up(i), up0(i)) << i;
  }
  EXPECT_EQ(tovnlpchkbnds(lo, up, n, dims.norig, 0, false), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The implied bound, a little below 2e-7, never above it.
  EXPECT_GT(lo(arg), 1.9e-7);
  EXPECT_LE(lo(arg), 2e-7);
  EXPECT_LE(up(arg), 2 + 1e-8);
  testmodel::releasemodel();
}

TEST(SetMissingBound, NeverCrossesTheOtherBound) {
  int count = 0;
  double l = 5, u = 10;
  setmissingbound(count, 1, l, u, 11);
  EXPECT_EQ(l, 5);
  setmissingbound(count, 2, l, u, 4);
  EXPECT_EQ(u, 10);
  EXPECT_EQ(count, 0);
  setmissingbound(count, 2, l, u, 8);
  EXPECT_EQ(u, 8);
  EXPECT_EQ(count, 1);
}

// A scripted multi-start: each search may lower zub by the given gain.
struct Script {
  std::vector<double> gains;  // per search of the loop; 0 past the end
  std::vector<int> modes;
  double zub = 100;
  int settleafter = -1;  // searches after which settled() answers true
  MultiStartEnv env() {
    MultiStartEnv e;
    e.search = [this](int mode, int) {
      const std::size_t k = modes.size();
      modes.push_back(mode);
      if (k < gains.size()) zub -= gains[k];
    };
    e.startfromxbest = [] {};
    e.startfromblp = [] {};
    e.settled = [this] {
      return settleafter >= 0 && static_cast<int>(modes.size()) >= settleafter;
    };
    e.timeleft = [] { return 100.0; };
    e.zub = [this] { return zub; };
    return e;
  }
};

TEST(MultiStart, EndsOnTheCountOrOnSearchesWithoutGain) {
  opt = OptionBlock();
  opt.prlevel = 0;
  opt.summary = opt.results = 0;
  struct Case {
    const char* what;
    int numloc, limit, noimp0;
    std::vector<double> gains;
    int searches;  // of the loop
  };
  const std::vector<Case> cases = {
      {"two in a row without gain, the first search counted", 5, 2, 1, {}, 1},
      {"a gain resets the run", 5, 2, 1, {1.0}, 3},
      {"gains below 0.01 do not count", 5, 2, 0, {0.009, 0.005}, 2},
      {"the count ends a loop that keeps gaining", 5, 2, 0, {1, 1, 1, 1, 1, 1}, 4},
  };
  for (const Case& c : cases) {
    Script s;
    s.gains = c.gains;
    MultiStartRun run;
    run.i = 1;
    run.improved = true;
    run.noimp = c.noimp0;
    MultiStartEnv e = s.env();
    EXPECT_EQ(multistart(run, e, c.numloc, c.limit), MultiStartEnd::Done) << c.what;
    EXPECT_EQ(static_cast<int>(s.modes.size()), c.searches) << c.what;
  }
}

TEST(MultiStart, StartsFromTheIncumbentThenTheLpPointThenAtRandom) {
  opt = OptionBlock();
  opt.prlevel = 0;
  opt.summary = opt.results = 0;
  Script s;
  s.settleafter = 5;  // no count limit: settled after five searches
  MultiStartRun run;
  run.i = 1;
  MultiStartEnv e = s.env();
  EXPECT_EQ(multistart(run, e, -1, -1), MultiStartEnd::Solved);
  EXPECT_EQ(s.modes, (std::vector<int>{1, 1, 0, 0, 0}));
  EXPECT_EQ(run.i, 6);
}

}  // namespace
}  // namespace tov
