// Node MIPs on integer share-lot models (a dense convex quadratic risk over
// integer lots): the point the root's MIP finds is a candidate even when the
// node's later local search of its continuous relaxation takes the place of
// the node's own candidate, and a run with the node MIPs is repeatable (the
// MIPs are bounded and scheduled by work counts, never by seconds).
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

// One node only: the root's MIP stops at its node limit with a point, the
// node stays open and its continuous local search runs after it. Without
// the MIP's point the run ends on the preprocessing's best value (about
// 1069); with it, about 20.
TEST(NodeMipPoint, RootMipPointBecomesTheIncumbent) {
  e2e::Sandbox box;
  const e2e::Run r = e2e::solvewith(box, "nmp_lots12a.tov", "  maxiter: 1;\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const e2e::TimesBounds b = e2e::timesbounds(r);
  ASSERT_TRUE(b.ok);
  EXPECT_LT(b.upper, 100.0);
  EXPECT_NEAR(e2e::bestvalue(r), b.upper, 1e-6 * (1 + b.upper));
}

TEST(NodeMipPoint, TwoRunsGiveTheSameSearch) {
  e2e::Sandbox a, b;
  const e2e::Run first = e2e::solvewith(a, "nmp_lots12b.tov", "  maxtime: 120;\n");
  const e2e::Run second = e2e::solvewith(b, "nmp_lots12b.tov", "  maxtime: 120;\n");
  ASSERT_EQ(first.status, 0) << first.out;
  ASSERT_EQ(e2e::modelstatus(first), 1) << first.out;
  EXPECT_NEAR(e2e::bestvalue(first), 0.250179, 1e-5);
  const std::string log = e2e::iterationlog(first.out);
  ASSERT_FALSE(log.empty()) << first.out;
  EXPECT_EQ(e2e::timesnodes(second), e2e::timesnodes(first));
  EXPECT_EQ(e2e::iterationlog(second.out), log);
}

}  // namespace
