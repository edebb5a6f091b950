// The interrupt handlers of the run: where a poll follows, the first SIGINT or
// SIGTERM only raises the flag and the poll makes the report; a second one
// while it is pending, or a second of waiting, reports at once, inside the
// handler and with async-signal-safe calls only.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/modelbuilder.h"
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

// A results file that takes no writes (a pipe no one reads, whose opening
// would block) does not hold the report up: it ends with status 130 at
// once, whether the watchdog (inside the handler) or a poll made it.
// A timer of its own ends the child with SIGUSR1 should the report hang.
void blockedreport(bool watchdog) {
  char dir[] = "/tmp/tovak_fifoXXXXXX";
  if (mkdtemp(dir) == nullptr) _exit(9);
  const std::string fifo = std::string(dir) + "/res.lst";
  if (mkfifo(fifo.c_str(), 0600) != 0) _exit(9);
  pollingchild();
  fopt.results = 1;
  sopt.resname = fifo;
  notereportnames();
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

TEST(RunSignal, ReportOnAResultsFileThatTakesNoWritesEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool watchdog : {true, false}) {
    SCOPED_TRACE(watchdog ? "watchdog" : "poll");
    EXPECT_EXIT(blockedreport(watchdog), testing::ExitedWithCode(130), "TOVAK: Cntrl-C Abort");
  }
}

// A report made inside the handler while another thread holds the locks of
// the screen streams (as the interrupted code may hold a stream's or the
// allocator's lock): it uses none of them, so it ends with status 130 and
// its message, appends the best point to the results file and removes the
// options file the run wrote.
class RunSignalLocked : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovak_lockedXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    for (const char* f : {"/res.lst", "/options"}) std::remove((dir_ + f).c_str());
    rmdir(dir_.c_str());
  }
  // The child: a model of two variables with its best point known, polling
  // on, the screen streams locked by a thread that never lets them go, then
  // two interrupts in a row.
  void lockedreport() const {
    testmodel::loadrows(
        "VARIABLES x, y;\nLOWER_BOUNDS { x: 0; y: 0; }\nUPPER_BOUNDS { x: 3; y: 10; }\n"
        "EQUATIONS e1;\ne1: x + y <= 4;\nOBJ: maximize 3*x + 2*y + 1;\n");
    pollingchild();
    fopt.results = 1;
    sopt.resname = dir_ + "/res.lst";
    sopt.optname = dir_ + "/options";
    if (FILE* f = std::fopen(sopt.optname.c_str(), "w")) std::fclose(f);
    runctl.wroteoptions = true;
    runctl.xbest = {0.0, 3.0, 1.0};
    runctl.bestobj = 12.0;
    runctl.bestinmodelterms = true;
    notereportnames();
    std::thread([] {
      flockfile(stdout);
      flockfile(stderr);
      for (;;) pause();
    }).detach();
    usleep(100000);  // the thread has the locks
    raise(SIGTERM);
    raise(SIGTERM);
    _exit(8);
  }
  std::string dir_;
};

TEST_F(RunSignalLocked, ReportInTheHandlerTakesNoLock) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(lockedreport(), testing::ExitedWithCode(130), "^TOVAK: Cntrl-C Abort\n$");
  std::ifstream in(dir_ + "/res.lst");
  std::stringstream res;
  res << in.rdbuf();
  EXPECT_EQ(res.str(),
            "\nThe best solution found is:\n\n  variable\t\txlo\t\t\txbest\t\t\txup"
            "\n  x\t\t\t0\t\t\t3\t\t\t3\n  y\t\t\t0\t\t\t1\t\t\t10\n"
            "\nThe above solution has an objective value of: "
            "0.12000000000000000000000E+002\n");
  EXPECT_NE(access((dir_ + "/options").c_str(), F_OK), 0);
}

}  // namespace
