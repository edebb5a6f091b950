// The interrupt handlers of the run: where a poll follows, the first SIGINT or
// SIGTERM only raises the flag and the poll makes the report; a second one
// while it is pending, or a second of waiting, reports at once.
#include <gtest/gtest.h>

#include <signal.h>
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

}  // namespace
