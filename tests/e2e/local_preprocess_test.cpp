// The root preprocessing in complete runs: problems it settles, the start
// point as incumbent, unboundedness from a feasible start point, and the
// bounds it reports without a solution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

using e2e::bestvalue;
using e2e::timesrecord;
using e2e::timesstatus;

e2e::Run solve(const e2e::Sandbox& sb, const std::string& model) {
  sb.copymodel(model);
  return sb.run({model});
}

// Solves model with one more option after its lpsol option, written as file.
e2e::Run solvewith(const e2e::Sandbox& sb, const std::string& model, const std::string& option,
                   const std::string& file) {
  sb.copymodel(model);
  std::string text = e2e::readfile(sb.dir() + "/" + model);
  text.insert(text.find("lpsol: 8;") + 9, "\n  " + option);
  sb.write(file, text);
  return sb.run({file});
}

bool has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

TEST(LocalPreprocess, LpSolvedWhenTheBoundingLpMeetsItsPoint) {
  e2e::Sandbox sb;
  const e2e::Run r = solve(sb, "local_lp.tov");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\n Solving bounding LP\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\n Problem solved during preprocessing\n Lower bound is  4.50000000000"))
      << r.out;
  EXPECT_EQ(timesstatus(r), 1);
  EXPECT_DOUBLE_EQ(bestvalue(r), 4.5);
  // Settled: lower and upper bound of the record meet.
  const std::vector<std::string> w = timesrecord(r);
  ASSERT_GT(w.size(), 6u);
  EXPECT_EQ(w[5], w[6]);
}

TEST(LocalPreprocess, StartPointBecomesTheIncumbent) {
  e2e::Sandbox sb;
  const e2e::Run r = solve(sb, "local_start.tov");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "Starting solution is feasible with a value of     11.0000000000"))
      << r.out;
  EXPECT_TRUE(has(r.out, "\n Problem solved during preprocessing\n")) << r.out;
  EXPECT_FALSE(has(r.out, "Preprocessing found feasible solution")) << r.out;
  EXPECT_EQ(timesstatus(r), 1);
  EXPECT_DOUBLE_EQ(bestvalue(r), 11.0);
}

// A point of the preprocessing passes the cutoff test like any other: with
// a cutoff no point meets, nothing is taken and no bound closes on one.
TEST(LocalPreprocess, PointsAboveTheCutoffAreRefused) {
  e2e::Sandbox sb;
  const e2e::Run r = solvewith(sb, "local_start.tov", "cutoff: 20;", "c.tov");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has(r.out, "Starting solution is feasible")) << r.out;
  EXPECT_FALSE(has(r.out, "Preprocessing found feasible solution")) << r.out;
  EXPECT_TRUE(has(r.out, "No feasible solution was found") || has(r.out, "Problem is infeasible"))
      << r.out;
}

// The start point is feasible and the relaxation unbounded along a ray: the
// problem is unbounded even though the relaxation's vertex is no solution.
TEST(LocalPreprocess, FeasibleStartPointAndRayAreUnbounded) {
  e2e::Sandbox sb;
  const e2e::Run r = solve(sb, "local_unbounded_start.tov");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "Starting solution is feasible")) << r.out;
  EXPECT_TRUE(has(r.out, "Problem is unbounded.  Terminating.")) << r.out;
  EXPECT_EQ(timesstatus(r), 1);
}

// Without a solution the upper bound stays infinite, although the
// preprocessing's upper-bounding LP bounds the objective.
TEST(LocalPreprocess, NoFiniteUpperBoundWithoutASolution) {
  e2e::Sandbox sb;
  const e2e::Run r = solvewith(sb, "local_parity.tov", "maxiter: 0;", "p.tov");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has(r.out, "Problem solved during preprocessing")) << r.out;
  EXPECT_TRUE(has(r.out, "\n Solving bounding LP\n")) << r.out;
  const std::vector<std::string> w = timesrecord(r);
  ASSERT_GT(w.size(), 11u);
  EXPECT_EQ(w[6], "0.100000000000E+52");
  EXPECT_EQ(w[7], "3");   // iteration limit
  EXPECT_EQ(w[11], "-3");  // no point found
}

}  // namespace
