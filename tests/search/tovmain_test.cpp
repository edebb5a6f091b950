// The node loop's decision rules: branching points, the success-driven
// schedules, the repeat test of postprocessing and the MIP relaxation
// decision.
#include "search/tovmain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "local/miprounding.h"
#include "search/nodestore.h"
#include "search/searchstate.h"
#include "reduction/nodereduce.h"

namespace {

using tov::Arr;

struct PointCase {
  const char* what;
  int v;           // branching variable (numint is 2)
  double bp, lo, up;
  int fixcharge;
  bool usexb;
  double xb;
  double want;
};

TEST(BranchPointRules, Table) {
  const PointCase cases[] = {
      {"integer just above an integer", 1, 3.05, 0, 10, 0, false, 0, 3.5},
      {"integer just below an integer", 2, 2.95, 0, 10, 0, false, 0, 2.5},
      {"integer at an integer", 1, 3.0, 0, 10, 0, false, 0, 3.5},
      {"integer well inside", 1, 3.4, 0, 10, 0, false, 0, 3.4},
      {"continuous near the lower end", 3, 0.05, 0, 10, 0, false, 0, 0.149},
      {"continuous near the upper end", 3, 9.99, 0, 10, 0, false, 0, 0.1 + 0.98 * 9.99},
      {"outside a finite box: midpoint", 3, 12.0, 0, 10, 0, false, 0, 5.0},
      {"incumbent well inside", 3, 5.0, 0, 10, 0, true, 2.0, 2.0},
      {"incumbent too close to an end", 3, 5.0, 0, 10, 0, true, 0.5, 5.0},
      {"fixed charge keeps the point", 3, 0.05, 0, 10, 1, true, 2.0, 0.05},
      {"incumbent ignored for integers", 1, 3.4, 0, 10, 0, true, 7.0, 3.4},
      {"huge box keeps a point near an end", 3, 1.0, 0, 1e12, 0, false, 0, 1.0},
      {"integer beyond 32 bits", 1, 5e9 + 0.5, -3e9, 1e10, 0, false, 0, 5e9 + 0.5},
  };
  for (const PointCase& c : cases)
    EXPECT_NEAR(tov::branchpointrules(c.v, c.bp, c.lo, c.up, 2, c.fixcharge, c.usexb, c.xb),
                c.want, 1e-12)
        << c.what;
}

TEST(AdaptSchedule, HalvesAndDoublesWithinOneAndHundred) {
  int good = 0, bad = 0, freq = 1;
  for (int k = 0; k < 4; ++k) tov::adaptschedule(true, good, bad, 4, freq);
  EXPECT_EQ(freq, 1);  // halving stops at 1
  EXPECT_EQ(good, 0);
  freq = 3;
  for (int k = 0; k < 3; ++k) tov::adaptschedule(false, good, bad, 4, freq);
  EXPECT_EQ(freq, 3);
  tov::adaptschedule(true, good, bad, 4, freq);  // a success breaks the run
  EXPECT_EQ(bad, 0);
  for (int k = 0; k < 4; ++k) tov::adaptschedule(false, good, bad, 4, freq);
  EXPECT_EQ(freq, 6);
  freq = 80;
  for (int k = 0; k < 4; ++k) tov::adaptschedule(false, good, bad, 4, freq);
  EXPECT_EQ(freq, 100);  // doubling stops at 100
}

TEST(AdaptProbing, EarlyReturnKeepsTheCounters) {
  int good = 3, bad = 0, pfreq = 8;
  // An early return reports no success; it must not end the run of successes.
  tov::adaptprobing(0, -1, good, bad, 5, pfreq);
  EXPECT_EQ(good, 3);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(pfreq, 8);
  tov::adaptprobing(1, 0, good, bad, 5, pfreq);
  tov::adaptprobing(1, 0, good, bad, 5, pfreq);
  EXPECT_EQ(pfreq, 4);
  tov::adaptprobing(0, 0, good, bad, 5, pfreq);
  EXPECT_EQ(bad, 1);
}

TEST(ProbingCandidates, GeneralIntegersBeyond32BitsAreSkipped) {
  Arr<double> lo(4), up(4);
  lo(1) = 0, up(1) = 1;          // binary
  lo(2) = -5, up(2) = 3e9;       // general integer beyond 32 bits
  lo(3) = -3e9, up(3) = 0;       // the same below
  lo(4) = -1e20, up(4) = 1e20;   // continuous: probed whatever its range
  EXPECT_TRUE(tov::probeable(1, 3, lo, up));
  EXPECT_FALSE(tov::probeable(2, 3, lo, up));
  EXPECT_FALSE(tov::probeable(3, 3, lo, up));
  EXPECT_TRUE(tov::probeable(4, 3, lo, up));
}

TEST(RepeatNodeTest, NeedsATenthOfTheCandidates) {
  const int k = 25;
  Arr<double> w(k, 1.0), lo(k, 0.0), up(k, 1.0);
  EXPECT_FALSE(tov::repeatnodetest(w, lo, up, k));
  up(3) = 0.9;  // shrunk to 0.9 of its width: counts
  EXPECT_FALSE(tov::repeatnodetest(w, lo, up, k));  // k = 25 needs two
  up(7) = 0.5;
  EXPECT_TRUE(tov::repeatnodetest(w, lo, up, k));
  // k = 9 needs one; a range that was 0 and is still 0 counts.
  Arr<double> w9(9, 1.0), lo9(9, 0.0), up9(9, 1.0);
  w9(9) = 0;
  up9(9) = 0;
  EXPECT_TRUE(tov::repeatnodetest(w9, lo9, up9, 9));
  // A NaN width does not count.
  w9(9) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(tov::repeatnodetest(w9, lo9, up9, 9));
  EXPECT_FALSE(tov::repeatnodetest(w9, lo9, up9, 0));
}

TEST(MipDecision, AsksOncePerNodeAndLearnsFromMipPasses) {
  tov::nodeloopinit();
  tov::NodeStore& S = tov::nodestore();
  tov::SearchState& s = tov::searchstate;
  const tov::SearchState savedstate = s;
  s.zub = 100;
  s.solutions = 1;
  S.currentnodeid = 7;
  int mipflag = 0;
  // No gain recorded yet: asks.
  EXPECT_TRUE(tov::tovmipdecision(10, 9, mipflag, false, 0));
  EXPECT_NE(mipflag, 0);
  // The MIP pass records its gain (bound 12 over LP bound 9) and never asks.
  EXPECT_FALSE(tov::tovmipdecision(12, 9, mipflag, false, 0));
  EXPECT_EQ(tov::nodeloopstate().mipgaincount, 1);
  EXPECT_DOUBLE_EQ(tov::nodeloopstate().mipgainsum, 3);
  // The same node does not ask again.
  mipflag = 0;
  EXPECT_FALSE(tov::tovmipdecision(12, 9, mipflag, false, 0));
  // A new node asks only when its period is due or the gains promise a cut-off.
  S.currentnodeid = 8;
  EXPECT_FALSE(tov::tovmipdecision(12, 9, mipflag, false, 0));
  S.currentnodeid = 9;
  EXPECT_TRUE(tov::tovmipdecision(12, 98, mipflag, false, 0));  // 0.8 * 3 + 98 > 100
  // A failed relaxation never asks; without a solution every node asks.
  mipflag = 0;
  S.currentnodeid = 10;
  EXPECT_FALSE(tov::tovmipdecision(12, 9, mipflag, true, 19));
  s.solutions = 0;
  S.currentnodeid = 11;
  EXPECT_TRUE(tov::tovmipdecision(12, 9, mipflag, false, 0));
  s = savedstate;
  tov::nodeloopinit();
}

// After each MIP pass the period follows how often the MIP pays, as the
// local search's schedule does: doubled after manymip passes in a row that
// did not pay (up to mipmaxfreq), halved after as many that did.
TEST(MipDecision, PeriodFollowsHowOftenTheMipPays) {
  tov::nodeloopinit();
  tov::MipRoundingState& m = tov::miproundingstate();
  int mipflag = -1;
  auto passes = [&](bool paid, int k) {
    m.lastpaid = paid;
    for (int i = 0; i < k; ++i) tov::tovmipdecision(0, 0, mipflag, false, 0);
  };
  passes(false, tov::opt.manymip - 1);
  EXPECT_EQ(tov::nodeloopstate().mipperiod, 5);
  passes(false, 1);
  EXPECT_EQ(tov::nodeloopstate().mipperiod, 10);
  passes(false, 10 * tov::opt.manymip);
  EXPECT_EQ(tov::nodeloopstate().mipperiod, tov::opt.mipmaxfreq);
  passes(true, tov::opt.manymip);
  EXPECT_EQ(tov::nodeloopstate().mipperiod, tov::opt.mipmaxfreq / 2);
  m = tov::MipRoundingState();
  tov::nodeloopinit();
}

}  // namespace
