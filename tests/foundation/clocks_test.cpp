// CPU and wall clocks, the timer pair, the remaining time and the CPU split.
#include "foundation/clocks.h"

#include <gtest/gtest.h>

#include <cmath>

#include <sys/resource.h>

#include "foundation/options.h"

namespace tov {
namespace {

class ClocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runclock = RunClock();
    opt = OptionBlock();
  }
  void TearDown() override {
    runclock = RunClock();
    opt = OptionBlock();
  }
};

// Keeps the CPU busy for a moment so the clocks move.
double burn() {
  volatile double x = 0;
  for (int i = 0; i < 3000000; ++i) x = x + std::sqrt(static_cast<double>(i));
  return x;
}

TEST_F(ClocksTest, CpuSecondsAreSinglePrecisionAndNeverGoBack) {
  double a = cpusec();
  burn();
  double b = cpusec();
  EXPECT_GE(a, 0.0);
  EXPECT_GE(b, a);
  EXPECT_EQ(b, static_cast<double>(static_cast<float>(b)));
}

TEST_F(ClocksTest, FirstWallReadingFixesTheOriginOnly) {
  double w1 = wallsec();
  EXPECT_TRUE(runclock.wallstarted);
  EXPECT_EQ(runclock.wallstart, w1);
  EXPECT_GT(w1, 0.0);  // the absolute clock value, not 0
  double w2 = wallsec();
  EXPECT_GE(w2, w1);
  EXPECT_EQ(runclock.wallstart, w1);
  // Resolution is 1/10000 s.
  EXPECT_NEAR(w2 * 10000.0, std::round(w2 * 10000.0), 1e-3);
}

TEST_F(ClocksTest, TimerPairAccumulatesOnlyTheBracketedSection) {
  double t = 0;
  t = cputic(t);
  t = cputoc(t);
  EXPECT_GE(t, 0.0);
  EXPECT_LT(t, 1.0);  // nothing ran between the two calls

  // Interleaved pairs on two accumulators.
  double a = 5, b = 0;
  a = cputic(a);
  b = cputic(b);
  burn();
  b = cputoc(b);
  a = cputoc(a);
  EXPECT_GE(a, 5.0);
  EXPECT_GE(b, 0.0);
  EXPECT_GE(a - 5.0, b);

  // Two closings in a row add the absolute clock.
  double u = 0;
  u = cputoc(u);
  double now = cpusec();
  u = cputoc(u);
  EXPECT_GE(u, 2 * now - 1.0);
}

TEST_F(ClocksTest, TimeLeftUsesTheSmallerElapsedTime) {
  wallsec();
  runclock.cpustart = cpusec();
  opt.maxtime = 0;
  EXPECT_LE(timeleft(), 0.0);

  opt.maxtime = -9999;
  EXPECT_LT(timeleft(), 0.0);

  // CPU time past the limit, wall time well below: still time left.
  opt.maxtime = 500;
  runclock.cpustart = cpusec() - 1000;
  runclock.wallstart = wallsec();
  double left = timeleft();
  EXPECT_GT(left, 0.0);
  EXPECT_GE(runclock.cpuelapsed, 1000.0);
  EXPECT_LT(runclock.wallelapsed, 500.0);

  // Wall time past the limit, CPU below: still time left.
  runclock.cpustart = cpusec();
  runclock.wallstart = wallsec() - 1000;
  EXPECT_GT(timeleft(), 0.0);

  // Both past: none left.
  runclock.cpustart = cpusec() - 1000;
  EXPECT_LT(timeleft(), 0.0);
}

TEST_F(ClocksTest, TimeAccountSplitsPreprocessingAndNavigation) {
  RunClock& c = runclock;
  wallsec();
  c.cpustart = cpusec() - 100;
  c.parsetime = 10;
  c.relaxedtime = 1;
  c.localsolvetime = 2;
  c.tighttime = 3;
  c.tighttime2 = 4;
  c.probetime2 = 5;
  c.margtime = 6;
  c.probetime = 7;
  c.iistime = 8;
  c.steptime[0] = 1000;  // element 0 is not a step
  for (int k = 1; k <= 8; ++k) c.steptime[k] = k * 0.5;
  const double claimed = 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8;

  c.preptime = 777;  // recomputed, never accumulated
  timeaccount(-1);
  EXPECT_NEAR(c.preptime, c.cpuelapsed - 10 - claimed, 1e-9);
  EXPECT_EQ(c.navtime, 0.0);
  EXPECT_DOUBLE_EQ(c.allstepstime, 18.0);
  timeaccount(-1);
  EXPECT_NEAR(c.preptime, c.cpuelapsed - 10 - claimed, 1e-9);

  // Once the node loop counts, the rest is navigation and preprocessing stays.
  double prep = c.preptime;
  timeaccount(3);
  EXPECT_EQ(c.preptime, prep);
  EXPECT_NEAR(c.navtime, c.cpuelapsed - 10 - prep - claimed, 1e-9);

  // A negative code again moves all unclaimed time back into preprocessing.
  timeaccount(-1);
  EXPECT_NEAR(c.preptime, c.cpuelapsed - 10 - claimed, 1e-9);
  EXPECT_EQ(c.navtime, 0.0);
  EXPECT_GE(c.wallelapsed, 0.0);
}

// Process CPU seconds straight from the system, for comparison.
double processcpu() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

TEST_F(ClocksTest, CpuClockQueriesTheSystemAtMostOnceAMillisecondAndKeepsUp) {
  // A timer-heavy loop: the clock is read far more often than the system
  // is asked.
  const long q0 = cpuqueries();
  const double w0 = wallsec();
  double t = 0, prev = cpusec();
  for (int i = 0; i < 200000; ++i) {
    t = cputic(t);
    t = cputoc(t);
    const double now = cpusec();
    ASSERT_GE(now, prev);
    prev = now;
  }
  const double ms = (wallsec() - w0) * 1000;
  EXPECT_LE(cpuqueries() - q0, ms + 2) << ms << " ms";
  EXPECT_GE(t, 0.0);

  // Over a longer busy stretch it follows the process clock.
  const double c0 = processcpu(), s0 = cpusec();
  burn();
  burn();
  const double c1 = processcpu(), s1 = cpusec();
  EXPECT_NEAR(s1 - s0, c1 - c0, 0.01 + 0.2 * (c1 - c0));
}

TEST_F(ClocksTest, SwitchHandsOneReadingFromOneTimerToTheNext) {
  double a = 5, b = 1;
  a = cputic(a);
  burn();
  const double sum = a + b;
  cpuswitch(a, b);
  // One reading: the clock value moved from one cell to the other.
  EXPECT_DOUBLE_EQ(a + b, sum);
  EXPECT_GT(a, 5.0);
  burn();
  b = cputoc(b);
  EXPECT_GT(b, 1.0);
}

}  // namespace
}  // namespace tov
