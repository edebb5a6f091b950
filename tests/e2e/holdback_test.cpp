// Linear integer models start as a plain LP branch and bound and, once its
// allowance is spent, solve the model's MIP over the root box: where that
// MIP closes the gap the whole search ends, so the answer it ends on must be
// the model's optimum (or its infeasibility), proved, and the same run to
// run. The models are past the allowance: a generalized assignment, a
// capacitated facility location with continuous flows, and a 0-1 equality
// without integer points that plain branching cannot settle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

e2e::Run solve(const e2e::Sandbox& box, const std::string& model) {
  box.write(model, e2e::readfile(std::string(TOVAK_MODELS) + "/" + model));
  return box.run({model});
}

struct Optimum {
  const char* model;
  double value;  // minimum, found by runs with miprel 0 and with the MIP at the root
};

class RootBoxMip : public ::testing::TestWithParam<Optimum> {};

TEST_P(RootBoxMip, EndsOnTheProvedOptimum) {
  e2e::Sandbox box;
  const e2e::Run r = solve(box, GetParam().model);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(e2e::timesstatus(r), 1) << r.out;
  EXPECT_EQ(e2e::modelstatus(r), 1);
  const double v = GetParam().value;
  EXPECT_NEAR(e2e::bestvalue(r), v, 1e-6 * std::fabs(v));
  const e2e::TimesBounds b = e2e::timesbounds(r);
  ASSERT_TRUE(b.ok);
  EXPECT_LE(b.lower, v + 1e-6 * std::fabs(v));
  EXPECT_GE(b.lower, v - 1e-3 * std::fabs(v));  // closed within the default gap
  EXPECT_GT(e2e::timesnodes(r), 1);  // the root's LP alone did not settle it
}

INSTANTIATE_TEST_SUITE_P(Models, RootBoxMip,
                         ::testing::Values(Optimum{"holdback_gap10x40.tov", 639},
                                           Optimum{"holdback_cfl20x40.tov", 6878}),
                         [](const ::testing::TestParamInfo<Optimum>& i) {
                           return std::string(i.param.model).substr(9, 3);
                         });

TEST(RootBoxMip, InfeasibleModelEndsProvedInfeasible) {
  e2e::Sandbox box;
  const e2e::Run r = solve(box, "holdback_parity.tov");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(e2e::timesstatus(r), 1) << r.out;
  EXPECT_EQ(e2e::modelstatus(r), 2) << r.out;
}

TEST(RootBoxMip, TwoRunsGiveTheSameSearch) {
  e2e::Sandbox a, b;
  const e2e::Run first = solve(a, "holdback_gap10x40.tov");
  const e2e::Run second = solve(b, "holdback_gap10x40.tov");
  ASSERT_EQ(first.status, 0) << first.out;
  const std::string log = e2e::iterationlog(first.out);
  ASSERT_FALSE(log.empty()) << first.out;
  EXPECT_EQ(e2e::timesnodes(second), e2e::timesnodes(first));
  EXPECT_EQ(e2e::iterationlog(second.out), log);
}

}  // namespace
