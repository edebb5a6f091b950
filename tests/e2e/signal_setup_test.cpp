// A SIGTERM while the multilinear set-up partitions a row's products with
// METIS. The partitions of graphpart40x3 (a graph partition model whose
// objective row has 120 products of two binaries) run for a few hundred
// milliseconds right after the options file is written; signals sent at
// moments spread over that window must each end the run with the interrupt
// report, not be taken by METIS (the run went on to its limit) or leave the
// run waiting for ever.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/signalreport.h"

namespace {

TEST(SignalSetUp, TermWhileMetisPartitionsEndsTheRun) {
  const std::string model =
      "OPTIONS { maxtime: 20; }\n" +
      e2e::readfile(std::string(TOVAK_MODELS) + "/graphpart40x3.tov");
  for (int delay_ms : {0, 30, 60, 100, 150, 200, 300}) {
    SCOPED_TRACE(testing::Message() << "SIGTERM " << delay_ms << " ms after the options file");
    e2e::Sandbox sb;
    sb.write("m.tov", model);
    e2e::RunSetup setup;
    setup.sig = SIGTERM;
    setup.waitfile = "options";
    setup.delay_ms = delay_ms;
    setup.endwithin_ms = 15000;
    const e2e::Run r = sb.run({"m.tov"}, setup);
    e2e::expectreport(r);
    EXPECT_EQ(r.out.find("Not enough memory"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Failed during"), std::string::npos) << r.err;
  }
}

}  // namespace
