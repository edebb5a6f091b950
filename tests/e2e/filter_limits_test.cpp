// The filter solver stops where every long computation must: a network model
// whose node searches once sent its l1 LP round a degenerate vertex for ever
// ends at its time limit, and a SIGTERM during its search ends the run.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"
#include "e2e/signalreport.h"

namespace {

constexpr const char* kModel = "filter_wastewater.tov";

TEST(FilterLimits, NetworkModelEndsAtItsTimeLimit) {
  e2e::Sandbox sb;
  sb.copymodel(kModel);
  const e2e::Run r = sb.run({kModel});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("*** Max. allowable CPU time exceeded ***"), std::string::npos) << r.out;
  // A point of the network was found (the optimum is 2446.428571).
  EXPECT_LT(e2e::bestvalue(r), 1e6);
  EXPECT_GE(e2e::bestvalue(r), 2446.428571 - 1e-3);
}

TEST(FilterLimits, SigtermDuringTheSearchEndsTheRun) {
  e2e::Sandbox sb;
  sb.copymodel(kModel);
  e2e::RunSetup setup;
  setup.sig = SIGTERM;
  setup.delay_ms = 2500;
  setup.endwithin_ms = 20000;
  const e2e::Run r = sb.run({kModel}, setup);
  e2e::expectreport(r);
}

}  // namespace
