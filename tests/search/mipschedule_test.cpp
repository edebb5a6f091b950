// The node MIP's work account: the search's LP work is counted from the
// relaxation LP's iterations, and below the root a MIP is asked for only
// while the MIPs that did not pay stay within their share of that work.
#include <gtest/gtest.h>

#include "foundation/options.h"
#include "foundation/problem.h"
#include "local/miprounding.h"
#include "lpmip/mipsolve.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "search/nodestore.h"
#include "search/searchstate.h"
#include "search/tovmain.h"

namespace {

struct LimitCase {
  const char* what;
  int linear;  // the model's linearity word
  int nodenum;
  int maxnodes;
  int want;
};

// The root's MIP gets the whole node allowance only where it is the model
// itself (a linear model); over a relaxation of nonlinear rows it gets a
// deeper node's share.
TEST(MipNodeLimit, WholeAllowanceOnlyForTheRootOfALinearModel) {
  const int savedlinear = tov::dims.modelislinear;
  const int savedmax = tov::opt.mipmaxnodes, savedmin = tov::opt.mipminnodes;
  tov::opt.mipminnodes = 10;
  const LimitCase cases[] = {
      {"linear root", -1, 1, 10000, 10000},
      {"linear deeper node", -1, 2, 10000, 10000 / tov::kNodeMipShare},
      {"nonlinear root", 0, 1, 10000, 10000 / tov::kNodeMipShare},
      {"nonlinear deeper node", 0, 7, 10000, 10000 / tov::kNodeMipShare},
      {"no limit stays none", 0, 1, -1, -1},
      {"at least mipminnodes", 0, 1, 100, 10},
  };
  for (const LimitCase& c : cases) {
    tov::dims.modelislinear = c.linear;
    tov::opt.mipmaxnodes = c.maxnodes;
    EXPECT_EQ(tov::mipnodelimit(c.nodenum), c.want) << c.what;
  }
  tov::dims.modelislinear = savedlinear;
  tov::opt.mipmaxnodes = savedmax;
  tov::opt.mipminnodes = savedmin;
}

struct WorkCase {
  const char* what;
  double iterations;  // the run's relaxation LP iterations so far
  int rows, cols;
  double want;  // searchwork afterwards
};

// One account fed in order: each step adds its new iterations times the
// LP's size at that step.
TEST(SearchWork, CountsNewIterationsAtTheLpSizeOfTheirStep) {
  tov::NodeLoopState st;
  const WorkCase steps[] = {
      {"first solves", 10, 5, 5, 100},
      {"no new iteration", 10, 50, 50, 100},
      {"more rows now", 12, 8, 2, 120},
      {"an iteration count that went back adds nothing", 11, 8, 2, 120},
      {"and is not counted again once passed", 13, 8, 2, 130},
      {"an empty LP counts one unit an iteration", 14, 0, 0, 131},
  };
  for (const WorkCase& c : steps) {
    tov::countsearchwork(st, c.iterations, c.rows, c.cols);
    EXPECT_DOUBLE_EQ(st.searchwork, c.want) << c.what;
  }
}

// Drives tovmipdecision as the node loop does: a node's first pass asks,
// the MIP pass reports what the MIP cost and whether it paid.
class MipWorkSchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    tov::nodeloopinit();
    saved = tov::searchstate;
    savedstats = tov::lpstats();
    savedwork = tov::mipsolvestate.work;
    savedrows = tov::relaxlp().lprows;
    savedn = tov::dims.n;
    tov::searchstate.zub = 100;
    tov::searchstate.solutions = 0;  // without a solution every affordable node asks
    tov::lpstats().lpsolves = 1;
    tov::lpstats().meaniter = 0;
    tov::relaxlp().lprows = 90;
    tov::dims.n = 10;  // 100 work units per LP iteration
    tov::mipsolvestate.work = 0;
  }
  void TearDown() override {
    tov::searchstate = saved;
    tov::lpstats() = savedstats;
    tov::mipsolvestate.work = savedwork;
    tov::relaxlp().lprows = savedrows;
    tov::dims.n = savedn;
    tov::miproundingstate() = tov::MipRoundingState();
    tov::nodeloopinit();
  }
  // The first pass of node id after `iterations` LP iterations in all: true
  // when it asks for the MIP.
  bool asks(int id, double iterations) {
    tov::nodestore().currentnodeid = id;
    tov::lpstats().meaniter = iterations;
    mipflag = 0;
    return tov::tovmipdecision(0, 0, mipflag, false, 0);
  }
  // The MIP pass of the current node: the MIP spent work, settled its node
  // or not and bettered the cut or not.
  void mippass(double work, bool settled, bool improved = false) {
    tov::mipsolvestate.work += work;
    tov::miproundingstate().lastpaid = settled || improved;
    tov::miproundingstate().lastsettled = settled;
    mipflag = -1;
    tov::tovmipdecision(0, 0, mipflag, false, 0);
  }
  int mipflag = 0;
  tov::SearchState saved;
  tov::LpStats savedstats;
  double savedwork = 0;
  int savedrows = 0, savedn = 0;
};

TEST_F(MipWorkSchedule, MipsThatLeaveTheirNodeOpenWaitForTheSearchToEarnTheirWork) {
  // The root always asks; its MIP left the node open and is charged.
  ASSERT_TRUE(asks(1, 1));
  mippass(2e6, false);
  EXPECT_EQ(tov::nodeloopstate().mipcharged, 2e6);
  ASSERT_GT(2e6, tov::kMipWorkFloor);
  // 2e6 charged needs 2e6 / kMipWorkShare of search work (at 100 an
  // iteration); every node before that passes, though none has a solution.
  const double needed = 2e6 / tov::kMipWorkShare / 100;
  EXPECT_FALSE(asks(2, 10));
  EXPECT_FALSE(asks(3, 0.99 * needed));
  EXPECT_TRUE(asks(4, 1.01 * needed));
}

TEST_F(MipWorkSchedule, MipsBelowTheFloorRunAsTheirPeriodAllows) {
  ASSERT_TRUE(asks(1, 1));
  mippass(0.5 * tov::kMipWorkFloor, false);
  ASSERT_TRUE(asks(2, 2));
  mippass(0.6 * tov::kMipWorkFloor, false);
  EXPECT_FALSE(asks(3, 3));
}

TEST_F(MipWorkSchedule, OnlyMipsThatSettleTheirNodeAreNotCharged) {
  ASSERT_TRUE(asks(1, 1));
  mippass(5e6, true);
  EXPECT_EQ(tov::nodeloopstate().mipcharged, 0);
  ASSERT_TRUE(asks(2, 10));
  mippass(5e6, false, true);  // a better point, the node left open
  EXPECT_EQ(tov::nodeloopstate().mipcharged, 5e6);
  EXPECT_FALSE(asks(3, 11));
}

}  // namespace
