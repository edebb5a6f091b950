// Interrupts (while a large model is parsed and during a search, once or twice
// in a row), crash signals and a closed screen, run through the real binary.
// Interrupts inside long computations are in signal_busy_test.cpp.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/signalreport.h"

namespace {

using e2e::expectreport;
using e2e::recordfields;

// A maximization whose only feasible point (every variable 0, value 5) is
// found early, while the rest of the tree (c = 1 asks for an odd sum of
// even terms) keeps the search busy for a long time. The search runs on the
// LP relaxation alone: the MIP relaxation would settle the parity at once.
std::string longmaximization() {
  std::ostringstream m;
  m << "OPTIONS {\n  lpsol: 8;\n  maxtime: 60;\n  miprel: 0;\n}\nBINARY_VARIABLES c";
  for (int i = 1; i <= 30; ++i) m << ", b" << i;
  m << ";\nEQUATIONS e1;\ne1: -31*c";
  for (int i = 1; i <= 30; ++i) m << " + 2*b" << i;
  m << " == 0;\nOBJ: maximize 5";
  for (int i = 1; i <= 30; ++i) m << " + " << i << "*b" << i;
  m << ";\n";
  return m.str();
}

// One report of the incumbent, in the model's sense, with the incumbent
// itself (not the start point, of which the model gives none).
void expectincumbentreported(const e2e::Run& r) {
  EXPECT_DOUBLE_EQ(e2e::reportedvalue(r), 5.0);
  const std::string res = r.file("res.lst");
  std::istringstream in(res.substr(res.find("xup")));
  std::string line;
  std::getline(in, line);
  int listed = 0;
  for (std::string name, lo, x, up; std::getline(in, line) && !line.empty();) {
    std::istringstream l(line);
    if (!(l >> name >> lo >> x >> up)) break;
    EXPECT_EQ(x, "0") << line;
    ++listed;
  }
  EXPECT_EQ(listed, 31) << res;
}

class FrontSignal : public ::testing::TestWithParam<int> {};

TEST_P(FrontSignal, InterruptWhileParsing) {
  e2e::Sandbox sb;
  sb.write("m.tov", e2e::nonlinearrows(400000));
  auto r = sb.run({"m.tov"}, GetParam(), 200, "tim.lst");
  EXPECT_EQ(r.status, 130);
  // The report ends the run; nothing of a finished parse appears.
  ASSERT_GE(r.err.size(), 21u);
  EXPECT_EQ(r.err.substr(r.err.size() - 21), "TOVAK: Cntrl-C Abort\n");
  EXPECT_EQ(r.out.find("Model problem"), std::string::npos);
  // No solution yet: the results file is created but stays empty.
  EXPECT_TRUE(r.exists("res.lst"));
  EXPECT_EQ(r.file("res.lst"), "");
  EXPECT_FALSE(r.exists("options"));
  // The record written at the EQUATIONS line becomes an interrupted one.
  std::string tim = r.file("tim.lst");
  std::istringstream in(tim);
  std::string f[9];
  for (auto& x : f) in >> x;
  EXPECT_EQ(f[0], "problem");
  EXPECT_EQ(f[7], "6");
  EXPECT_NE(tim.find("\n         Intermediate result: solution may not be optimal."),
            std::string::npos);
}

// A second signal right after the first (as `timeout` and batch schedulers
// send them) ends the run at once if the first is still pending, with the
// same single report, status 130. In the parse and in the search, where the
// interrupt of a maximization reports the incumbent in the model's own sense.
TEST_P(FrontSignal, SecondSignalInARowReportsOnce) {
  {
    SCOPED_TRACE("parse");
    e2e::Sandbox sb;
    sb.write("m.tov", "OPTIONS { epsa: 1e-6; }\n" + e2e::nonlinearrows(400000));
    e2e::RunSetup setup;
    setup.sig = GetParam();
    setup.count = 2;
    setup.delay_ms = 200;
    setup.waitfile = "tim.lst";
    auto r = sb.run({"m.tov"}, setup);
    expectreport(r);
    EXPECT_EQ(r.file("res.lst"), "");
  }
  for (int count : {1, 2}) {
    SCOPED_TRACE("search, signals: " + std::to_string(count));
    e2e::Sandbox sb;
    sb.write("m.tov", longmaximization());
    e2e::RunSetup setup;
    setup.sig = GetParam();
    setup.count = count;
    setup.waitfile = "tim.lst";
    setup.waittext = " 5.00000000000 ";  // the record of the incumbent (a lower bound of 5)
    auto r = sb.run({"m.tov"}, setup);
    expectreport(r);
    expectincumbentreported(r);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, FrontSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return i.param == SIGINT ? std::string("SIGINT")
                                                    : std::string("SIGTERM");
                         });

// An interrupt before the run has read anything of its model, in a folder
// that holds a finished run's times record (the optimum of another model):
// the record on disk becomes this run's interrupted one, with no bounds,
// never the earlier run's. The signal is pending when the run starts, so
// the report is made inside the handler, before any poll.
TEST(FrontSignalEarly, InterruptBeforeTheModelIsReadRecordsThisRun) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    e2e::Sandbox sb;
    sb.write("tim.lst",
             "earlier    1 2 2 2  12.0000000000      12.0000000000     1 1 0 3 2 0 0.02 0.02\n");
    sb.write("m.tov", "OPTIONS { epsa: 1e-6; }\nVARIABLES x;\nEQUATIONS e1;\ne1: x >= 1;\n"
                      "OBJ: minimize x;\n");
    e2e::RunSetup setup;
    setup.pendingsig = sig;
    auto r = sb.run({"m.tov"}, setup);
    expectreport(r);
    const std::vector<std::string> f = recordfields(r.file("tim.lst"));
    ASSERT_GE(f.size(), 9u);
    EXPECT_EQ(f[0], "problem");
    EXPECT_EQ(f[5], "-.100000000000E+52");
    EXPECT_EQ(f[6], "0.100000000000E+52");
    EXPECT_EQ(f[8], "5");  // no result
    EXPECT_EQ(r.file("res.lst"), "");
    EXPECT_EQ(r.out.find("Model problem"), std::string::npos);
  }
}

TEST(FrontSignalCrash, CrashSignalReportsAndAborts) {
  e2e::Sandbox sb;
  sb.write("m.tov", e2e::nonlinearrows(400000));
  auto r = sb.run({"m.tov"}, SIGSEGV, 200, "tim.lst");
  EXPECT_EQ(r.status, 128 + SIGABRT);
  EXPECT_EQ(r.err,
            " \n*** A potentially catastrophic access violation just took place \n"
            "*** The search will be terminated by TOVAK after returning the best known solution \n"
            "*** Please report this problem to the TOVAK developers \n \n");
}

TEST(FrontSignalForeign, InterruptLeavesAForeignOptionsFile) {
  e2e::Sandbox sb;
  sb.write("options", "epsa 5\n");
  sb.write("m.tov", e2e::nonlinearrows(400000));
  auto r = sb.run({"m.tov"}, SIGINT, 200, "tim.lst");
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.file("options"), "epsa 5\n");
}

// A screen whose reader has gone is no crash: the run ends normally with its
// final files, and the options file it wrote is removed.
TEST(FrontSignalScreen, ClosedStandardOutputIsNoCrash) {
  e2e::Sandbox sb;
  sb.write("m.tov",
           "OPTIONS { lpsol: 8; prfreq: 1; }\nVARIABLES x, y;\nLOWER_BOUNDS { x: 0; y: 0; }\n"
           "UPPER_BOUNDS { x: 3; y: 10; }\nEQUATIONS e1;\ne1: x + y <= 4;\n"
           "OBJ: maximize 3*x + 2*y + 1;\n");
  e2e::RunSetup setup;
  setup.closedstdout = true;
  auto r = sb.run({"m.tov"}, setup);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("catastrophic"), std::string::npos) << r.err;
  EXPECT_FALSE(r.exists("options"));
  const std::string tim = r.file("tim.lst");
  auto f = recordfields(tim);
  ASSERT_GE(f.size(), 9u) << tim;
  EXPECT_EQ(f[7], "1");
  EXPECT_EQ(tim.find("Intermediate"), std::string::npos) << tim;
  EXPECT_NE(r.file("res.lst").find("The above solution has an objective value of:"),
            std::string::npos);
}

}  // namespace
