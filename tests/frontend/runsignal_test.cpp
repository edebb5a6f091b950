// The interrupt handlers of the run: where a poll follows, the first SIGINT or
// SIGTERM only raises the flag and the poll makes the report; a second one
// while it is pending, or a second of waiting, reports at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/modelopts.h"
#include "frontend/run.h"

namespace {

using namespace tov;

// A child that writes no times or results file, with the handlers installed
// and polling on.
void pollingchild() {
  fopt.times = 0;
  fopt.results = 0;
  setsignals();
  setinterruptpolling(true);
}

// The child: two signals in a row while polling is on. The first is only
// noted; the second, with the first still pending, reports at once.
void twosignals(int first, int second) {
  pollingchild();
  raise(first);
  if (!interruptpending()) _exit(7);
  std::fputs("noted\n", stderr);
  raise(second);
  _exit(8);  // the second signal was ignored
}

TEST(RunSignal, SecondSignalWhileTheFirstIsPendingReportsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int first, second;
  };
  const std::vector<Case> cases = {
      {SIGTERM, SIGTERM}, {SIGINT, SIGINT}, {SIGINT, SIGTERM}, {SIGTERM, SIGINT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    EXPECT_EXIT(twosignals(c.first, c.second), testing::ExitedWithCode(130),
                "^noted\nTOVAK: Cntrl-C Abort\n$");
  }
}

// One signal while polling is on, and no poll comes: the watchdog reports it
// within about a second.
TEST(RunSignal, PendingInterruptWithoutAPollIsReportedByTheWatchdog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        pollingchild();
        raise(SIGTERM);
        std::fputs("pending\n", stderr);
        for (int k = 0; k < 100; ++k) usleep(100000);  // ten seconds without a poll
        _exit(8);
      },
      testing::ExitedWithCode(130), "^pending\nTOVAK: Cntrl-C Abort\n$");
}

// Polling ends with an interrupt pending: the report follows at once.
TEST(RunSignal, EndOfPollingReportsAPendingInterrupt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        pollingchild();
        setinterruptpolling(true);
        raise(SIGTERM);
        setinterruptpolling(false);  // still nested: nothing yet
        std::fputs("nested\n", stderr);
        setinterruptpolling(false);
        _exit(8);
      },
      testing::ExitedWithCode(130), "^nested\nTOVAK: Cntrl-C Abort\n$");
}

// A report that cannot finish (here: the results file is a pipe no one
// reads, so opening it blocks) ends by the alarm's default action a few
// seconds later, whether the watchdog (in signal context) or a poll made it.
// A timer of its own ends the child with SIGUSR1 should that alarm never come.
void blockedreport(bool watchdog) {
  char dir[] = "/tmp/tovak_fifoXXXXXX";
  if (mkdtemp(dir) == nullptr) _exit(9);
  const std::string fifo = std::string(dir) + "/res.lst";
  if (mkfifo(fifo.c_str(), 0600) != 0) _exit(9);
  pollingchild();
  fopt.results = 1;
  sopt.resname = fifo;
  struct sigevent ev = {};
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = SIGUSR1;
  timer_t guard;
  struct itimerspec in20 = {};
  in20.it_value.tv_sec = 20;
  if (timer_create(CLOCK_MONOTONIC, &ev, &guard) != 0 || timer_settime(guard, 0, &in20, nullptr) != 0)
    _exit(9);
  raise(SIGTERM);
  if (!watchdog) pollinterrupt();
  for (int k = 0; k < 300; ++k) usleep(100000);
  _exit(8);
}

TEST(RunSignal, ReportThatCannotFinishEndsByTheAlarm) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool watchdog : {true, false}) {
    SCOPED_TRACE(watchdog ? "watchdog" : "poll");
    EXPECT_EXIT(blockedreport(watchdog), testing::KilledBySignal(SIGALRM), "");
  }
}

}  // namespace
