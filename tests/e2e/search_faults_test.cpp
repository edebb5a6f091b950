// Whole solves around the search's bookkeeping: a feasible start point is the
// incumbent until a better point is found, an LP whose moved ray point is
// feasible is reported unbounded, and the solution pool and the node storage
// take memory in proportion to what they hold, not to their limits.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

using e2e::bestvalue;
using e2e::listedvalues;
using e2e::timesrecord;
using e2e::timesstatus;

// A copy of a model with option lines added to its OPTIONS block.
void withoptions(const e2e::Sandbox& sb, const std::string& model, const std::string& name,
                 const std::string& lines) {
  sb.copymodel(model);
  std::string text = e2e::readfile(sb.dir() + "/" + model);
  const std::size_t p = text.find("lpsol: 8;");
  text.insert(p + 9, "\n" + lines);
  sb.write(name, text);
}

// Runs tovak with its address space capped (the child inherits the soft
// limit): a run that sizes storage by its limits rather than its contents
// fails to get memory.
e2e::Run runcapped(const e2e::Sandbox& sb, const std::string& model) {
  constexpr rlim_t kCap = 300ull << 20;
  rlimit saved{};
  getrlimit(RLIMIT_AS, &saved);
  rlimit capped = saved;
  capped.rlim_cur = saved.rlim_max == RLIM_INFINITY ? kCap : std::min(kCap, saved.rlim_max);
  setrlimit(RLIMIT_AS, &capped);
  const e2e::Run r = sb.run({model});
  setrlimit(RLIMIT_AS, &saved);
  return r;
}

// ---- The start point.

struct StartCase {
  const char* what;
  const char* options;  // added to the model's options
};

class StartPointIncumbent : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartPointIncumbent, TheStartOptimumIsReturned) {
  // The start point is the optimum (5623). However the search is cut short
  // or whatever it meets first, no worse point may replace it.
  const StartCase c = GetParam();
  e2e::Sandbox sb;
  withoptions(sb, "search_start_knapsack.tov", "k.tov", c.options);
  const e2e::Run r = sb.run({"k.tov"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Starting solution is feasible with a value of     5623.0"),
            std::string::npos)
      << r.out;
  EXPECT_DOUBLE_EQ(bestvalue(r), 5623.0) << r.out;
  EXPECT_EQ(r.out.find("No feasible solution was found"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StartPointIncumbent,
    ::testing::Values(
        StartCase{"complete", ""},
        // The first solutions this order meets are worse than the start.
        StartCase{"violation_order_cut_short", "  nodesel: 3;\n  maxiter: 1000;"},
        StartCase{"one_iteration", "  maxiter: 1;"}),
    [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.what); });

TEST(StartPointIncumbent, ACompleteRunCreditsTheStartPoint) {
  // Without node tightening no node meets a point of the same value, so the
  // start point is credited; with it, a later point of equal value may take
  // over when it brings the first certified multipliers (never a worse one).
  // So may the final polish: the MIP relaxation closes the root without a
  // certified vertex, and the polish then brings the first multipliers. The
  // search here runs on the LP relaxation alone.
  e2e::Sandbox sb;
  withoptions(sb, "search_start_knapsack.tov", "k.tov", "  tdo: 0;\n  miprel: 0;");
  const e2e::Run r = sb.run({"k.tov"});
  EXPECT_EQ(timesstatus(r), 1);
  EXPECT_NE(r.out.find("Best solution found at node:      -2"), std::string::npos) << r.out;
}

// ---- Unbounded LPs.

TEST(UnboundedLp, AFeasibleRayPointIsReportedUnbounded) {
  e2e::Sandbox sb;
  sb.copymodel("search_unbounded_lp.tov");
  const e2e::Run r = sb.run({"search_unbounded_lp.tov"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Problem is unbounded.  Terminating."), std::string::npos) << r.out;
  EXPECT_EQ(timesstatus(r), 1) << r.file("tim.lst");
  const std::string res = r.file("res.lst");
  EXPECT_NE(res.find("Unbounded direction found at iteration"), std::string::npos) << res;
  EXPECT_NE(res.find("unbounded ray"), std::string::npos) << res;
  // A feasible vertex (x, y >= 0, y <= 10, x - y >= 1) and a direction that
  // keeps it so and lowers -x + y: y cannot move, x only grows.
  std::map<std::string, e2e::RayEntry> ray = e2e::unboundedray(r);
  ASSERT_EQ(ray.size(), 2u) << res;
  const e2e::RayEntry x = ray["x"], y = ray["y"];
  EXPECT_GE(x.vertex, 0) << res;
  EXPECT_GE(y.vertex, 0) << res;
  EXPECT_LE(y.vertex, 10) << res;
  EXPECT_GE(x.vertex - y.vertex, 1 - 1e-6) << res;
  EXPECT_EQ(y.direction, 0) << res;
  EXPECT_GT(x.direction, 0) << res;
}

// ---- Storage sized by its contents.

struct PoolCase {
  const char* what;
  const char* model;
  const char* options;
  int status;                 // of the times record
  double best;
  std::vector<double> listed;  // the final listing, when checked
};

class HugeNumsol : public ::testing::TestWithParam<PoolCase> {};

TEST_P(HugeNumsol, SolvesWithMemoryForWhatItKeeps) {
  const PoolCase c = GetParam();
  e2e::Sandbox sb;
  withoptions(sb, c.model, "m.tov", std::string("  numsol: 1000000000;\n") + c.options);
  const e2e::Run r = runcapped(sb, "m.tov");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(timesstatus(r), c.status) << r.out;
  // A pool point may sit on a row within the feasibility tolerance (1e-6),
  // a few 1e-6 below the optimum in the objective.
  EXPECT_NEAR(bestvalue(r), c.best, 1e-5) << r.out;
  if (!c.listed.empty()) {
    EXPECT_EQ(listedvalues(r), c.listed) << r.file("res.lst");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, HugeNumsol,
    ::testing::Values(
        // The knapsack's 23 feasible solutions, all kept and listed worst first.
        PoolCase{"knapsack", "milp_knapsack.tov", "", 1, 15.0,
                 {0, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 10, 11, 12, 12, 13, 13, 14, 15}},
        // The pool never fills: the search runs to its time limit, with the
        // optimum at hand.
        PoolCase{"lp_to_time_limit", "search_lp.tov", "  maxtime: 1;", 4, 4.5, {}}),
    [](const ::testing::TestParamInfo<PoolCase>& i) { return std::string(i.param.what); });

TEST(StorageBySize, ManyNodeBlocksAreMadeOnlyWhenNeeded) {
  // One node per block: the search walks through hundreds of blocks, and a
  // table of a million blocks changes neither its course nor its answer.
  e2e::Sandbox sb;
  sb.copymodel("search_start_knapsack.tov");
  std::string text = e2e::readfile(sb.dir() + "/search_start_knapsack.tov");
  text = text.substr(0, text.find("STARTING_POINT"));  // search without the start
  auto variant = [&](const std::string& name, const std::string& lines) {
    std::string t = text;
    t.insert(t.find("lpsol: 8;") + 9, "\n  blksize: 0.001;\n" + lines);
    sb.write(name, t);
  };
  variant("few.tov", "");
  variant("many.tov", "  maxnumblks: 1000000;");
  const e2e::Run few = sb.run({"few.tov"});
  const std::vector<std::string> fewrec = timesrecord(few);
  const e2e::Run many = runcapped(sb, "many.tov");
  const std::vector<std::string> manyrec = timesrecord(many);
  EXPECT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(timesstatus(many), 1) << many.out;
  EXPECT_DOUBLE_EQ(bestvalue(many), 5623.0);
  // Bounds, status, iterations, where the best was found and the most nodes
  // held: all but the two times at the end.
  ASSERT_GT(fewrec.size(), 2u);
  ASSERT_EQ(manyrec.size(), fewrec.size());
  EXPECT_EQ(std::vector<std::string>(manyrec.begin(), manyrec.end() - 2),
            std::vector<std::string>(fewrec.begin(), fewrec.end() - 2));
}

TEST(StorageBySize, ARunWithoutMemoryEndsWithItsMessageAndAFailureStatus) {
  // A node block larger than the address space allows: the solve reports the
  // memory message and status 7, and the process does not end as a success.
  e2e::Sandbox sb;
  // (A model that the preprocessing leaves to the search.)
  withoptions(sb, "local_parity.tov", "m.tov", "  blksize: 4000;");
  const e2e::Run r = runcapped(sb, "m.tov");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("*** Insufficient memory for data structures ***"), std::string::npos)
      << r.out;
  EXPECT_EQ(timesstatus(r), 7) << r.file("tim.lst");
}

}  // namespace
