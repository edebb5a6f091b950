// The IIS finder run by the solve on models that the front end parses and
// hands over: what it leaves behind for the steps after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "frontend/jacobian.h"
#include "search/searchfixture.h"
#include "search/tovak.h"

namespace tov {
namespace {

// r1 and r2 contradict each other; r3 is slack. Every bound is a candidate.
const char* const kInfeasibleLp =
    "VARIABLES x, y, z;\n"
    "LOWER_BOUNDS { x: 0; y: 1; z: -2; }\n"
    "UPPER_BOUNDS { x: 10; y: 8; z: 7; }\n"
    "EQUATIONS r1, r2, r3;\n"
    "r1: x + y >= 12;\n"
    "r2: x + y <= 5;\n"
    "r3: 2 <= x - z <= 20;\n"
    "OBJ: minimize x + y + z;\n";

class IisDriver : public ::testing::Test {
 protected:
  void SetUp() override { options_ = ::testing::TempDir() + "iisdriver_options"; }
  void TearDown() override {
    testmodel::releasemodel();
    std::remove(options_.c_str());
  }

  // Parses and hands over the model, then solves it with these options.
  void solve(const std::string& options) {
    ASSERT_EQ(testmodel::parsefresh(kInfeasibleLp), 0);
    FILE* f = std::fopen(options_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(options.c_str(), f);
    std::fclose(f);
    testmodel::setupfresh(options_);
    const HandOver& h = handover();
    n = h.n;
    xlo = h.xlo;
    xup = h.xup;
    xlo0 = h.xlo;
    xup0 = h.xup;
    xbest = h.xbest;
    rowlo0 = nlpdata().rowlower;
    rowup0 = nlpdata().rowupper;
    Arr<double> marg(n, 0.0), prices(std::max(h.morig, 1), 0.0), ray(n, 0.0), dir(n, 0.0);
    int status = h.solstatus, rayflag = 0;
    double bound = 0, best = 1e51, cpu = 0;
    solveproblem(xlo, xup, n, status, bound, best, xbest, marg, prices, rayflag, ray, dir, cpu);
  }

  std::string options_;
  int n = 0;
  Arr<double> xlo, xup, xlo0, xup0, xbest, rowlo0, rowup0;
};

// The trials install relaxed bounds in the caller's root box and in the
// front end's rows; the finder puts the bounds it started from back.
TEST_F(IisDriver, PutsEveryBoundBackAfterTheRun) {
  for (const char* compiis : {"2", "-3", "5"}) {
    SCOPED_TRACE(std::string("compiis ") + compiis);
    solve(std::string("prlevel 0\nsummary 0\nresults 0\ntimes 0\nlpsol 8\ncompiis ") + compiis +
          "\n");
    ASSERT_TRUE(lastsolve().iisran);
    for (int j = 1; j <= n; ++j) {
      EXPECT_EQ(xlo(j), xlo0(j)) << "variable " << j;
      EXPECT_EQ(xup(j), xup0(j)) << "variable " << j;
    }
    const NlpData& d = nlpdata();
    ASSERT_EQ(d.rowlower.ub(), rowlo0.ub());
    for (int i = rowlo0.lb(); i <= rowlo0.ub(); ++i) {
      EXPECT_EQ(d.rowlower(i), rowlo0(i)) << "row " << i;
      EXPECT_EQ(d.rowupper(i), rowup0(i)) << "row " << i;
    }
  }
}

}  // namespace
}  // namespace tov
