/*
 * Checks bound tightening from marginals: a variable at one bound may move away from it only as
 * far as the gap between zub and relvalue, divided by the size of its marginal, allows. The box
 * changes in place, and success is raised but not cleared, so it can gather results over several
 * calls.
 */
#include "reducefixture.h"
#include "reduction/boxtest.h"
#include "reduction/nodereduce.h"

namespace tov {
namespace {

using reducetest::reals;
using Marginals = reducetest::ReduceTest;

TEST_F(Marginals, RangeReductionCases) {
  struct Case {
    const char* what;
    double lo, level, up, marg, relvalue, zub;
    double elo, eup;
    int success;
  };
  // In the first case the gap 4 over the marginal 2 permits a move of 2, so the lower bound
  // becomes 10 - 2 = 8. A gap of -1 gives 10 + 1 = 11, above the upper bound; the crossing is left
  // in the box with success = 1.
  const std::vector<Case> cases = {
      {"at upper: lower pulled in", 0, 10, 10, 2, 0, 4, 8, 10, 1},
      {"at lower: upper pulled in", 0, 0, 10, -2, 0, 4, 0, 2, 1},
      {"no incumbent", 0, 10, 10, 2, 0, 1e51, 0, 10, 0},
      {"negative gap, snapped", 0, 10, 10, 1, 0, -1e-5, 10, 10, 1},
      {"negative gap, crossed", 0, 10, 10, 1, 0, -1, 11, 10, 1},
      {"gain of exactly 1.5e-5", 0, 10, 10, 1, 0, 10 - 1.5e-5, 0, 10, 0},
      {"level inside", 0, 5, 10, 2, 0, 4, 0, 10, 0},
      {"marginal equal to the tolerance", 0, 10, 10, 1e-6, 0, 4, 0, 10, 0},
      {"range equal to the tolerance", 0, 1e-6, 1e-6, 5, 0, 0, 0, 1e-6, 0},
      {"level within tol of both: upper first", 0, 1.5e-6, 1.5e-6, 1, 0, -1, 1.5e-6 + 1, 1.5e-6, 1},
      {"huge marginal gap stays finite", -1e51, 10, 10, 1e-5, 1e51, -1e51, 1e51, 10, 1},
  };
  for (const Case& c : cases) {
    Arr<double> lo = reals({c.lo}), up = reals({c.up});
    int success = 0;
    tovreduce(lo, reals({c.level}), up, reals({c.marg}), 1e-6, 1e-6, c.relvalue, c.zub, success,
              1);
    EXPECT_DOUBLE_EQ(lo(1), c.elo) << c.what;
    EXPECT_DOUBLE_EQ(up(1), c.eup) << c.what;
    EXPECT_EQ(success, c.success) << c.what;
  }
  // success already 1 stays 1.
  Arr<double> lo = reals({0}), up = reals({10});
  int success = 1;
  tovreduce(lo, reals({5}), up, reals({1}), 1e-6, 1e-6, 0, 4, success, 1);
  EXPECT_EQ(success, 1);
}

}  // namespace
}  // namespace tov
