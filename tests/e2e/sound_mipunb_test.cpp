// Models whose MIP relaxation has a column without a lower bound (the
// relaxation of log(x) over x >= 0): the MIP driver's infeasible verdict on
// such a relaxation proves nothing, so no node may be fathomed by it. The
// unbounded models must end neither optimal nor infeasible; the bounded one
// must reach its minimum at x = 0.01 and never claim a bound above it.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

struct Case {
  const char* model;
  const char* options;
  bool unbounded;  // the objective has no minimum
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.model << " {" << c.options << "}"; }

constexpr double kPoleMinimum = -3.605170185988091;  // log(0.01) + 1 at x = 0.01, k = 1

class NoProofFromUnboundedMip : public ::testing::TestWithParam<Case> {};

TEST_P(NoProofFromUnboundedMip, RunClaimsOnlyWhatItProves) {
  const Case c = GetParam();
  e2e::Sandbox sb;
  std::string text = e2e::readfile(std::string(TOVAK_MODELS) + "/" + c.model);
  sb.write("m.tov", "OPTIONS {\n  maxtime: 60;\n  " + std::string(c.options) + "\n}\n" + text);
  const e2e::Run r = sb.run({"m.tov"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const e2e::TimesBounds b = e2e::timesbounds(r);
  ASSERT_TRUE(b.ok) << r.out;
  const int model = e2e::modelstatus(r);
  EXPECT_NE(model, 2) << r.out;  // never infeasible
  if (c.unbounded) {
    EXPECT_NE(model, 1) << r.out;
  } else {
    // Within the default relative gap: the local solves may stop short of
    // the pole's exact minimum.
    EXPECT_NEAR(e2e::bestvalue(r), kPoleMinimum, 1e-4 * std::fabs(kPoleMinimum) + 1e-6) << r.out;
    EXPECT_LE(b.lower, kPoleMinimum + 1e-6) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, NoProofFromUnboundedMip,
    ::testing::Values(Case{"sound_mu_logint.tov", "", true},
                      Case{"sound_mu_logint.tov", "nlpsol: 9;", true},
                      Case{"sound_mu_logint.tov", "nlpsol: 10;", true},
                      Case{"sound_mu_logrows.tov", "", true},
                      Case{"sound_mu_logrows.tov", "nlpsol: 9;", true},
                      Case{"sound_mu_logrows.tov", "nlpsol: 10;", true},
                      Case{"sound_mu_logpole.tov", "", false},
                      Case{"sound_mu_logpole.tov", "nlpsol: 9;", false},
                      Case{"sound_mu_logpole.tov", "nlpsol: 10;", false},
                      Case{"sound_mu_logpole.tov", "miprel: 0;", false}));

}  // namespace
