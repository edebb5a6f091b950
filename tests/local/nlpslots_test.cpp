// The automatic choice among the local solvers and the adaptation of their
// periods from runs of successes and failures.
#include "local/nlpslots.h"

#include <gtest/gtest.h>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "lpmip/tovlp.h"

namespace tov {
namespace {

constexpr int kFilter = 4, kIpopt = 5;

class Slots : public ::testing::Test {
 protected:
  void SetUp() override {
    resetnlpslots();
    usable[kFilter] = usable[kIpopt] = -1;
  }
  void fail(int s, int times) {
    for (int k = 0; k < times; ++k) nlpslotupdate(s, false);
  }
  void succeed(int s, int times) {
    for (int k = 0; k < times; ++k) nlpslotupdate(s, true);
  }
  int usable[6] = {0, 0, 0, 0, 0, 0};
};

TEST_F(Slots, FailuresInThreesDoubleThePeriodUpTo1000) {
  const int expected[] = {2, 4, 8, 16, 32, 64, 128, 256, 512, 1000, 1000};
  for (int period : expected) {
    const int before = nlpslots.slotperiod(kFilter);
    fail(kFilter, 2);
    EXPECT_EQ(nlpslots.slotperiod(kFilter), before);
    fail(kFilter, 1);
    EXPECT_EQ(nlpslots.slotperiod(kFilter), period);
    EXPECT_EQ(nlpslots.slotrun(kFilter), 0);
  }
  EXPECT_EQ(nlpslots.slotsuccess(kFilter), 0);
}

TEST_F(Slots, SuccessesInThreesHalveThePeriodAndABreakRestartsTheRun) {
  nlpslots.slotperiod(kFilter) = 9;
  succeed(kFilter, 3);
  EXPECT_EQ(nlpslots.slotperiod(kFilter), 4);  // truncated
  succeed(kFilter, 2);
  fail(kFilter, 1);  // the run of successes is broken
  EXPECT_EQ(nlpslots.slotrun(kFilter), -1);
  succeed(kFilter, 1);
  EXPECT_EQ(nlpslots.slotrun(kFilter), 1);
  succeed(kFilter, 2);
  EXPECT_EQ(nlpslots.slotperiod(kFilter), 2);
  succeed(kFilter, 6);
  EXPECT_EQ(nlpslots.slotperiod(kFilter), 1);  // not below 1
  EXPECT_EQ(nlpslots.slotsuccess(kFilter), 14);
}

TEST_F(Slots, AutomaticChoiceFollowsThePeriods) {
  // Default periods: FILTERSD (1) before IPOPT (100) at every call.
  for (int call : {1, 2, 100, 101}) EXPECT_EQ(nlpautochoice(usable, call), 10) << call;
  // FILTERSD slowed to 128: IPOPT has the smallest period and is taken
  // unless FILTERSD's period divides the call count.
  nlpslots.slotperiod(kFilter) = 128;
  EXPECT_EQ(nlpautochoice(usable, 7), 9);
  EXPECT_EQ(nlpautochoice(usable, 100), 9);
  EXPECT_EQ(nlpautochoice(usable, 128), 10);
  EXPECT_EQ(nlpautochoice(usable, 256), 10);
  // Equal periods: the lower slot.
  nlpslots.slotperiod(kFilter) = 100;
  EXPECT_EQ(nlpautochoice(usable, 7), 10);
  // Both at 1000: more successes wins, ties to FILTERSD.
  nlpslots.slotperiod(kFilter) = nlpslots.slotperiod(kIpopt) = 1000;
  EXPECT_EQ(nlpautochoice(usable, 1000), 10);
  nlpslots.slotsuccess(kIpopt) = 2;
  nlpslots.slotsuccess(kFilter) = 1;
  EXPECT_EQ(nlpautochoice(usable, 1000), 9);
  // Only usable slots count; none usable gives 0.
  usable[kIpopt] = 0;
  EXPECT_EQ(nlpautochoice(usable, 1000), 10);
  usable[kFilter] = 0;
  EXPECT_EQ(nlpautochoice(usable, 1), 0);
}

TEST_F(Slots, BudgetOfAnAttemptIsInCountsNotInMeasuredTime) {
  // The seconds of an attempt are the run's remaining time whatever the LP
  // solves measured and whatever the model's size: a slow LP must not cut
  // a later local solve short.
  opt.maxtime = 1e6;
  lpstats().maxlptime = 0.001;
  const double small = nlpsolvetime(50, 50, 100, 25, 25);
  lpstats().maxlptime = 0.5;
  convexnodesearch = true;
  const double large = nlpsolvetime(5000, 5000, 10000, 2500, 2500);
  convexnodesearch = false;
  EXPECT_GT(small, 0.99e6);
  EXPECT_GT(large, 0.99e6);
  EXPECT_LE(small, timeleft() + 1);
  EXPECT_EQ(nlpevallimit(2, 3), 5000);
}

}  // namespace
}  // namespace tov
