// The grouping's METIS partitions and the run's signal handlers: METIS puts
// handlers of its own on SIGTERM and SIGABRT while it partitions. After a
// grouping the run's handlers must be in place as they were, and a SIGINT or
// SIGTERM sent while METIS partitions must reach the run's handler once the
// partition is over (not inside it, and not be taken by METIS).
//
// METIS draws from rand(); this program's own rand() is the one METIS
// calls, so a signal can be sent from inside a partition at a chosen draw.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/runhandlers.h"
#include "relax/multilinear/grouping.h"

namespace {

volatile sig_atomic_t draws = 0;      // rand() calls since the count was reset
volatile sig_atomic_t sendat = 0;     // the draw at which the signal goes (0 none)
volatile sig_atomic_t sendsig = 0;
volatile sig_atomic_t byraise = 0;    // sent with raise(), as METIS reports its own errors
volatile sig_atomic_t sending = 0;    // inside the call that sends it
volatile sig_atomic_t delivered = 0;  // the handler's calls
volatile sig_atomic_t delivereddrawing = 0;  // of them while the sending call was under way

void onsignal(int) {
  ++delivered;
  if (sending != 0) ++delivereddrawing;
}

}  // namespace

extern "C" int rand() noexcept {
  static auto real = reinterpret_cast<int (*)()>(dlsym(RTLD_NEXT, "rand"));
  draws = draws + 1;
  if (sendat != 0 && draws == sendat) {
    sending = 1;
    if (byraise != 0) {
      raise(sendsig);
    } else {
      // From another process, as a user's signal comes; it is pending here
      // once the child has ended.
      const pid_t parent = getpid(), child = fork();
      if (child == 0) {
        kill(parent, sendsig);
        _exit(0);
      }
      if (child > 0) waitpid(child, nullptr, 0);
    }
    sending = 0;
  }
  return real();
}

namespace tov {
namespace {

// Every pair of 24 variables: the grouping partitions it with METIS.
struct DenseRow {
  static constexpr int nv = 24;
  Arr<int> start, vars;
  int np = 0;
  DenseRow() {
    std::vector<int> flat;
    for (int i = 1; i <= nv; ++i)
      for (int j = i + 1; j <= nv; ++j) flat.insert(flat.end(), {i, j});
    np = static_cast<int>(flat.size()) / 2;
    start.assign(np + 1);
    vars.assign(static_cast<int>(flat.size()));
    for (int p = 1; p <= np + 1; ++p) start(p) = 2 * p - 1;
    for (int e = 1; e <= static_cast<int>(flat.size()); ++e)
      vars(e) = flat[static_cast<std::size_t>(e - 1)];
  }
  // multgroup's result; groups formed in g.
  int group(GroupLists& g) const { return multgroup(nv, nv, np, 2 * np, start, vars, g, 1, 2); }
};

class MetisSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    testsignals::installrunhandlers(onsignal);
    draws = sendat = byraise = delivered = delivereddrawing = 0;
  }
  void TearDown() override {
    sendat = 0;
    testsignals::restore(previous);
  }
  const testsignals::Dispositions previous = testsignals::dispositions();
};

TEST_F(MetisSignals, RunHandlersStayAsTheyWereSet) {
  const testsignals::Dispositions before = testsignals::dispositions();
  DenseRow row;
  GroupLists g;
  ASSERT_EQ(row.group(g), 0);
  ASSERT_GT(draws, 0) << "METIS was not called";
  testsignals::expectkept(before);
}

// A signal from outside at a draw of the first partition, of a later one
// and near the end: the handler gets it once, after the partition, and the
// grouping is the one of an undisturbed run. A SIGTERM that METIS raises
// itself is its failure: the grouping ends with "no memory" (1) and the
// run's handler never sees it.
TEST_F(MetisSignals, SignalDuringAPartitionReachesTheRunHandlerAfterIt) {
  DenseRow row;
  GroupLists quiet;
  ASSERT_EQ(row.group(quiet), 0);
  const int total = draws;
  ASSERT_GT(total, 10);
  struct Case {
    int sig, at;
    bool raised;
  };
  const Case cases[] = {{SIGTERM, 1, false},         {SIGTERM, total / 2, false},
                        {SIGTERM, total - 1, false}, {SIGINT, 1, false},
                        {SIGINT, total / 2, false},  {SIGTERM, total / 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << strsignal(c.sig) << " at draw " << c.at << " of "
                                    << total << (c.raised ? " by raise" : ""));
    draws = delivered = delivereddrawing = 0;
    sendsig = c.sig;
    byraise = c.raised ? 1 : 0;
    sendat = c.at;
    GroupLists g;
    const int result = row.group(g);
    sendat = 0;
    ASSERT_GE(draws, c.at);
    if (c.raised) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(delivered, 0);
      continue;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(delivereddrawing, 0) << "handled inside the partition";
    EXPECT_EQ(g.groups, quiet.groups);
    EXPECT_EQ(g.covered, quiet.covered);
  }
}

}  // namespace
}  // namespace tov
