// The interrupt handlers of the run: where a poll follows, SIGINT and SIGTERM
// only raise the flag, however often they come, and the poll makes the report.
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

// The child: two signals in a row while polling is on. Both are only noted
// (the marker comes first), then the poll reports and exits with 130.
void twosignals(int first, int second) {
  fopt.times = 0;    // no times file of this run
  fopt.results = 0;  // no results file
  setsignals();
  setinterruptpolling(true);
  raise(first);
  raise(second);
  if (!interruptpending()) _exit(7);
  std::fputs("noted\n", stderr);
  pollinterrupt();
  _exit(8);  // the poll came back
}

TEST(RunSignal, SignalsInARowAreNotedAndReportedOnceByThePoll) {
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

// Polling ends with an interrupt pending: the report follows at once.
TEST(RunSignal, EndOfPollingReportsAPendingInterrupt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fopt.times = 0;
        fopt.results = 0;
        setsignals();
        setinterruptpolling(true);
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
