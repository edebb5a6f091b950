// An interrupt while the run is busy inside one long computation: a Clp LP
// solve of many seconds, the hand-over set-up, an Ipopt solve, a Cbc MIP
// solve. The run must end (well within the generous bound here) with the
// interrupt report: exit 130, "Cntrl-C Abort", the times record turned into
// status 6, the options file gone and, where the search had one, the best
// point in the results file.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "e2e/harness.h"
#include "e2e/signalreport.h"

namespace {

// A run still going this long after the signal has not reacted to it.
constexpr int kEndWithinMs = 20000;

// A fixed pseudo-random sequence, so that every run gets the same model.
struct Lcg {
  std::uint64_t s = 12345;
  int next(int lo, int hi) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + static_cast<int>((s >> 33) % static_cast<std::uint64_t>(hi - lo + 1));
  }
};

// A covering LP of n columns in [0, 100] and m rows of 30 entries: a feasible
// point is found in preprocessing, and the final polish solves an LP that
// takes Clp many seconds (the run prints "Cleaning up" before it).
std::string coveringlp(int n, int m) {
  Lcg g;
  std::ostringstream t;
  t << "VARIABLES x0";
  for (int j = 1; j < n; ++j) t << ", x" << j;
  t << ";\nLOWER_BOUNDS {";
  for (int j = 0; j < n; ++j) t << " x" << j << ": 0;";
  t << " }\nUPPER_BOUNDS {";
  for (int j = 0; j < n; ++j) t << " x" << j << ": 100;";
  t << " }\nEQUATIONS e0";
  for (int i = 1; i < m; ++i) t << ", e" << i;
  t << ";\n";
  for (int i = 0; i < m; ++i) {
    t << "e" << i << ": ";
    for (int k = 0; k < 30; ++k) t << (k > 0 ? " + " : "") << g.next(1, 20) << "*x" << g.next(0, n - 1);
    t << " >= " << g.next(100, 1000) << ";\n";
  }
  t << "OBJ: minimize ";
  for (int j = 0; j < n; ++j) t << (j > 0 ? " + " : "") << g.next(1, 50) << "*x" << j;
  t << ";\n";
  return t.str();
}

// Many nonlinear rows: the preprocessing's local solve by Ipopt (nlpsol 9)
// takes seconds. The options file of the OPTIONS section is written just
// before the hand-over.
std::string manyrows(int n) {
  return "OPTIONS { maxtime: 200; nlpsol: 9; }\n" + e2e::nonlinearrows(n);
}

// Runs the model of the sandbox and sends sig once waitfile (holding
// waittext, when given) has appeared and delay_ms more have passed.
e2e::Run signalwhen(const e2e::Sandbox& sb, const std::string& model, int sig,
                    const std::string& waitfile, const std::string& waittext, int delay_ms) {
  e2e::RunSetup setup;
  setup.sig = sig;
  setup.waitfile = waitfile;
  setup.waittext = waittext;
  setup.delay_ms = delay_ms;
  setup.endwithin_ms = kEndWithinMs;
  return sb.run({model}, setup);
}

TEST(SignalBusy, TermInALongLpSolveReportsTheBestPoint) {
  e2e::Sandbox sb;
  sb.write("m.tov", coveringlp(10000, 6000));
  auto r = signalwhen(sb, "m.tov", SIGTERM, ".stdout", "Cleaning up", 300);
  e2e::expectreport(r);
  // The incumbent of the preprocessing.
  EXPECT_FALSE(std::isnan(e2e::reportedvalue(r)));
  EXPECT_NE(r.file("res.lst").find("The best solution found is:"), std::string::npos);
}

// The options file is written just before the hand-over: the signal lands
// in its set-up or soon after, before any point is known (no solution in
// the results file).
TEST(SignalBusy, TermDuringTheSetUpEndsTheRun) {
  e2e::Sandbox sb;
  sb.write("m.tov", manyrows(5000));
  auto r = signalwhen(sb, "m.tov", SIGTERM, "options", "", 0);
  e2e::expectreport(r);
  EXPECT_EQ(r.file("res.lst").find("The best solution found is:"), std::string::npos);
}

// The first local solve of the preprocessing runs Ipopt for seconds on this
// model; its callbacks report the interrupt.
TEST(SignalBusy, TermInALongIpoptSolveEndsTheRun) {
  e2e::Sandbox sb;
  sb.write("m.tov", manyrows(10000));
  e2e::expectreport(signalwhen(sb, "m.tov", SIGTERM, ".stdout", "For LP/MIP:", 1500));
}

// A market-split MIP (four equality rows over 40 binaries, with slacks in
// the objective): right after the incumbent of node 3794 the search hands
// the MIP to Cbc, which works on it for seconds. Both signals: SIGINT takes
// the MIP driver's own handler, SIGTERM the run's.
class SignalInMip : public ::testing::TestWithParam<int> {};

TEST_P(SignalInMip, LongCbcSolveReportsTheIncumbent) {
  e2e::Sandbox sb;
  sb.copymodel("signal_marketsplit.tov");
  auto r = signalwhen(sb, "signal_marketsplit.tov", GetParam(), ".stdout", "   3794 ", 300);
  e2e::expectreport(r);
  EXPECT_NEAR(e2e::reportedvalue(r), 10.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalInMip, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return i.param == SIGINT ? std::string("SIGINT")
                                                    : std::string("SIGTERM");
                         });

}  // namespace
