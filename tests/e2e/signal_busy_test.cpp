// SIGTERM while the run is busy inside one long computation: a Clp LP solve
// of many seconds, the hand-over set-up, an Ipopt solve, a Cbc MIP solve. The run must end
// (well within the generous bound here) with the interrupt report: exit 130,
// "Cntrl-C Abort", the times record turned into status 6, the options file
// gone and, where the search had one, the best point in the results file.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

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
  std::ostringstream m;
  m << "OPTIONS { maxtime: 200; nlpsol: 9; }\nVARIABLES x0";
  for (int i = 1; i < n; ++i) m << ", x" << i;
  m << ";\nEQUATIONS e0";
  for (int i = 1; i < n; ++i) m << ", e" << i;
  m << ";\n";
  for (int i = 0; i < n; ++i)
    m << "e" << i << ": x" << i << "*x" << (i + 1) % n << " + exp(x" << i << ") - log(x"
      << (i + 7) % n << " + 2) <= " << i << ";\n";
  m << "OBJ: minimize x0;\n";
  return m.str();
}

std::vector<std::string> recordfields(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text.substr(0, text.find('\n')));
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

// The interrupt report of a run that ended within the bound.
void expectreport(const e2e::Run& r) {
  ASSERT_NE(r.status, -2) << "the run did not end after the signal";
  EXPECT_EQ(r.status, 130) << r.err;
  const std::string tail = "TOVAK: Cntrl-C Abort\n";
  EXPECT_TRUE(r.err.size() >= tail.size() && r.err.substr(r.err.size() - tail.size()) == tail)
      << r.err;
  EXPECT_EQ(r.err.find("catastrophic"), std::string::npos);
  EXPECT_FALSE(r.exists("options"));
  const std::string tim = r.file("tim.lst");
  auto f = recordfields(tim);
  ASSERT_GE(f.size(), 9u) << tim;
  EXPECT_EQ(f[7], "6");
  EXPECT_NE(tim.find("Intermediate result: solution may not be optimal."), std::string::npos);
}

TEST(SignalBusy, TermInALongLpSolveReportsTheBestPoint) {
  e2e::Sandbox sb;
  sb.write("m.tov", coveringlp(10000, 6000));
  e2e::RunSetup setup;
  setup.sig = SIGTERM;
  setup.waitfile = ".stdout";
  setup.waittext = "Cleaning up";
  setup.delay_ms = 300;
  setup.endwithin_ms = kEndWithinMs;
  auto r = sb.run({"m.tov"}, setup);
  expectreport(r);
  // The incumbent of the preprocessing, once.
  const std::string res = r.file("res.lst");
  const std::string valueline = "The above solution has an objective value of:";
  const std::size_t at = res.find(valueline);
  ASSERT_NE(at, std::string::npos) << res;
  EXPECT_EQ(res.find(valueline, at + 1), std::string::npos) << res;
  EXPECT_NE(res.find("The best solution found is:"), std::string::npos);
}

// The options file is written just before the hand-over: the signal lands
// in its set-up or soon after, before any point is known (no solution in
// the results file).
TEST(SignalBusy, TermDuringTheSetUpEndsTheRun) {
  e2e::Sandbox sb;
  sb.write("m.tov", manyrows(5000));
  e2e::RunSetup setup;
  setup.sig = SIGTERM;
  setup.waitfile = "options";
  setup.endwithin_ms = kEndWithinMs;
  auto r = sb.run({"m.tov"}, setup);
  expectreport(r);
  EXPECT_EQ(r.file("res.lst").find("The best solution found is:"), std::string::npos);
}

// The first local solve of the preprocessing runs Ipopt for seconds on this
// model; its callbacks report the interrupt.
TEST(SignalBusy, TermInALongIpoptSolveEndsTheRun) {
  e2e::Sandbox sb;
  sb.write("m.tov", manyrows(10000));
  e2e::RunSetup setup;
  setup.sig = SIGTERM;
  setup.waitfile = ".stdout";
  setup.waittext = "For LP/MIP:";
  setup.delay_ms = 1500;
  setup.endwithin_ms = kEndWithinMs;
  auto r = sb.run({"m.tov"}, setup);
  expectreport(r);
}

// A market-split MIP (four equality rows over 40 binaries, with slacks in
// the objective): right after the incumbent of node 3794 the search hands
// the MIP to Cbc, which works on it for seconds. Both signals: SIGINT takes
// the MIP driver's own handler, SIGTERM the run's.
class SignalInMip : public ::testing::TestWithParam<int> {};

TEST_P(SignalInMip, LongCbcSolveReportsTheIncumbent) {
  e2e::Sandbox sb;
  sb.copymodel("signal_marketsplit.tov");
  e2e::RunSetup setup;
  setup.sig = GetParam();
  setup.waitfile = ".stdout";
  setup.waittext = "   3794 ";
  setup.delay_ms = 300;
  setup.endwithin_ms = kEndWithinMs;
  auto r = sb.run({"signal_marketsplit.tov"}, setup);
  expectreport(r);
  const std::string res = r.file("res.lst");
  const std::string valueline = "The above solution has an objective value of:";
  const std::size_t at = res.find(valueline);
  ASSERT_NE(at, std::string::npos) << res;
  EXPECT_NEAR(std::strtod(res.c_str() + at + valueline.size(), nullptr), 10.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalInMip, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return i.param == SIGINT ? std::string("SIGINT")
                                                    : std::string("SIGTERM");
                         });

}  // namespace
