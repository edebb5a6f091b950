#include "reducefixture.h"
#include "reduction/nodereduce.h"

namespace tov {
namespace {

using reducetest::ints;
using reducetest::reals;
using RcRecords = reducetest::ReduceTest;

class RcRecordsTest : public RcRecords {
 protected:
  void TearDown() override {
    reducedcostrecords = ReducedCostTable();
    RcRecords::TearDown();
  }
  // One stored record for a single variable at a bound of [0, 10].
  static void storeone(double level, double marg) {
    int count = 0;
    storereducedcosts(reals({0}), reals({10}), reals({level}), reals({marg}), 1,
                      count, 1e-6, 1e-6);
    reducedcostrecords.rccount = count;
  }
};

TEST_F(RcRecordsTest, StoresVariablesAtABoundWithAMarginal) {
  // Variables: at upper; at lower (negative marginal); marginal at the
  // tolerance; range at the tolerance; level inside; level within 1e-6 of
  // both bounds (recorded at the upper one).
  const Arr<double> xl = reals({0, 0, 0, 5, 0, 0});
  const Arr<double> xu = reals({10, 10, 10, 5 + 5e-7, 10, 1.5e-6});
  const Arr<double> level = reals({10, 0, 10, 5, 4, 1e-6});
  const Arr<double> marg = reals({2, -3, 1e-6, 7, 1, 4});
  ReducedCostTable& rc = reducedcostrecords;
  int count = -5;
  storereducedcosts(xl, xu, level, marg, 6, count, 1e-6, 1e-6);
  ASSERT_EQ(count, 3);
  const struct {
    int var;
    double marg, ylevel;
    bool atupper;
  } want[] = {{1, 2, 10, true}, {2, 3, 0, false}, {6, 4, 1.5e-6, true}};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(rc.rcvar(k), want[k - 1].var) << k;
    EXPECT_DOUBLE_EQ(rc.marg(k), want[k - 1].marg) << k;
    EXPECT_DOUBLE_EQ(rc.ylevel(k), want[k - 1].ylevel) << k;
    EXPECT_EQ(rc.atupper(k) != 0, want[k - 1].atupper) << k;
  }
  // Nothing qualifies: count 0, the old arrays stay.
  storereducedcosts(xl, xu, level, reals({0, 0, 0, 0, 0, -1e-6}), 6, count, 1e-6, 1e-6);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(rc.rcvar.allocated());
}

TEST_F(RcRecordsTest, ApplicationToTheRootBox) {
  struct Case {
    const char* what;
    double level, marg, relvalue, zubthr;
    double rootlo, rootup;  // root box before the application
    double elo, eup;
    int success;
  };
  const std::vector<Case> cases = {
      {"at upper: lower pulled in", 10, 2, 0, 4, 0, 10, 8, 10, -1},
      {"at lower: upper pulled in", 0, -2, 0, 4, 0, 10, 0, 2, -1},
      {"measured from the stored bound", 10, 2, 0, 4, 0, 9, 8, 9, -1},
      {"gain of exactly 1.5e-5 ignored", 10, 1, 0, 10 - 1.5e-5, 0, 10, 0, 10, 0},
      {"threshold below the value: snapped", 10, 1, 0, -1e-5, 0, 10, 10, 10, -1},
      {"threshold below the value: crossed", 10, 1, 0, -1, 0, 10, 11, 10, -1},
      {"at lower, threshold below: crossed", 0, 1, 0, -1, 0, 10, 0, -1, -1},
      {"root box already tighter", 10, 2, 0, 4, 9, 10, 9, 10, 0},
  };
  for (const Case& c : cases) {
    storeone(c.level, c.marg);
    Arr<double> lo = reals({c.rootlo}), up = reals({c.rootup});
    int success = 0;
    tovreducert(c.relvalue, c.zubthr, success, lo, up);
    EXPECT_DOUBLE_EQ(lo(1), c.elo) << c.what;
    EXPECT_DOUBLE_EQ(up(1), c.eup) << c.what;
    EXPECT_EQ(success, c.success) << c.what;
  }
}

TEST_F(RcRecordsTest, CarriesTheRootBoxIntoNodes) {
  probdata().varkinds = ints({0, 2, 0});
  // Records for variables 1 and 2 only.
  int count = 0;
  storereducedcosts(reals({0, 0, 0}), reals({10, 10, 10}), reals({10, 0, 10}),
                    reals({1, 1, 0}), 3, count, 1e-6, 1e-6);
  reducedcostrecords.rccount = count;
  ASSERT_EQ(count, 2);
  const Arr<double> rootlo = reals({6, 0, 5}), rootup = reals({10, 2.5, 10});

  Arr<double> xl = reals({0, 0, 0}), xu = reals({10, 10, 10});
  int success = 7;
  tovreducefromrt(xl, xu, rootlo, rootup, success);
  EXPECT_EQ(success, 1);
  EXPECT_DOUBLE_EQ(xl(1), 6);
  EXPECT_DOUBLE_EQ(xu(2), 2);  // discrete: rounded down
  EXPECT_DOUBLE_EQ(xl(3), 0);  // no record: untouched

  // A node inside the root box reports no change.
  Arr<double> il = reals({7, 1, 0}), iu = reals({9, 2, 10});
  tovreducefromrt(il, iu, rootlo, rootup, success);
  EXPECT_EQ(success, 0);

  // A crossed root box is carried into the node as a crossing.
  Arr<double> cl = reals({0, 0, 0}), cu = reals({10, 10, 10});
  tovreducefromrt(cl, cu, reals({11, 0, 0}), reals({10, 10, 10}), success);
  EXPECT_GT(cl(1), cu(1) + 1e-6);
}

}  // namespace
}  // namespace tov
