// An interrupt while a large model is parsed: the report, the times record and
// the exit status, run through the real binary.
#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>
#include <string>

#include "e2e/harness.h"

namespace {

// A model that takes seconds to parse and reformulate.
std::string bigmodel(int n) {
  std::ostringstream m;
  m << "VARIABLES x0";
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

class FrontSignal : public ::testing::TestWithParam<int> {};

TEST_P(FrontSignal, InterruptWhileParsing) {
  e2e::Sandbox sb;
  sb.write("m.tov", bigmodel(400000));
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

INSTANTIATE_TEST_SUITE_P(Signals, FrontSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return i.param == SIGINT ? std::string("SIGINT")
                                                    : std::string("SIGTERM");
                         });

TEST(FrontSignalCrash, CrashSignalReportsAndAborts) {
  e2e::Sandbox sb;
  sb.write("m.tov", bigmodel(400000));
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
  sb.write("m.tov", bigmodel(400000));
  auto r = sb.run({"m.tov"}, SIGINT, 200, "tim.lst");
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.file("options"), "epsa 5\n");
}

}  // namespace
