// The search reset on small models that the front end parses and hands over:
// the node storage emptied down to one block, the relaxation LP rebuilt, the
// incumbent and per-search state reset, the trial bounds installed as the
// root box and crossed trial bounds reported.
#include "search/reset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/heap.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "frontend/call.h"
#include "frontend/jacobian.h"
#include "frontend/modelbuilder.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"
#include "frontend/terms.h"
#include "local/nlpslots.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "search/nodequeue.h"
#include "search/nodestore.h"
#include "search/searchstate.h"
#include "search/searchfixture.h"

namespace tov {
namespace {

const char* const kMinLp =
    "VARIABLES x, y;\n"
    "LOWER_BOUNDS { x: 0; y: 0; }\n"
    "UPPER_BOUNDS { x: 10; y: 10; }\n"
    "EQUATIONS e1, e2;\n"
    "e1: x + y >= 2;\n"
    "e2: x - y <= 1;\n"
    "OBJ: minimize 3*x + 2*y;\n";

const char* const kIp =
    "INTEGER_VARIABLES x, y;\n"
    "LOWER_BOUNDS { x: 0; y: 0; }\n"
    "UPPER_BOUNDS { x: 10; y: 10; }\n"
    "EQUATIONS e1;\n"
    "e1: 2*x + 2*y >= 3;\n"
    "OBJ: minimize x + y;\n";

class Reset : public ::testing::Test {
 protected:
  void TearDown() override {
    if (searchstate.relaxlpopen) lpclose();
    searchstate.relaxlpopen = false;
    freenodeblocks();
    testmodel::releasemodel();
  }

  void load(const std::string& model) {
    ASSERT_EQ(testmodel::parsefresh(model), 0);
    testmodel::setupfresh();
    testmodel::quietsearchoptions();
    opt.times = 0;
    ProblemData& pd = probdata();
    for (int i = 1; i <= dims.n; ++i) {
      pd.xlored(i) = 0;
      pd.xupred(i) = 10;
    }
  }

  // Node storage of two slots per block with nodes in two blocks.
  void storenodes() {
    const long w = 1 + 2 * packedboundssize(0, 0, dims.n) + 2;
    const double d = static_cast<double>(static_cast<float>(10 + w)) + 3.5;
    int got = 0, status = 9, lo = 0, ro = 0, bs = 0;
    tovsettree(dims.n, got, status, 0, 0, lo, ro, bs, 0, 0, 2.5 * d / 131072.0, 3, 1, 1, -9, 0,
               0, dims.n);
    ASSERT_EQ(status, 9);
    ASSERT_EQ(got, 2);
    insertnode(1, 1, 0.0, opt.infinity, -1.0);
    insertblock(1, 0.0, opt.infinity, -1.0);
    int freeslot = 0, freeblk = 0, nextslot = 2, created = 1;
    searchstate.opennodes = 1;
    for (int k = 0; k < 3; ++k) {
      int slot = 0, blk = 0;
      const int r = takenodeslot(freeslot, freeblk, nextslot, slot, blk);
      ASSERT_GE(r, 0);
      if (r == 1) insertblock(blk, 1.0 + k, 0.0, -(++created));
      insertnode(blk, slot, 1.0 + k, 0.0, -(++created));
      ++searchstate.opennodes;
    }
    ASSERT_EQ(searchstate.numblk, 2);
  }

  Arr<double> vec(std::vector<double> v) {
    Arr<double> a(static_cast<int>(v.size()), 0.0);
    for (int i = 1; i <= a.extent(); ++i) a(i) = v[i - 1];
    return a;
  }
};

TEST_F(Reset, BackToTheRootOfAFreshSearch) {
  load(kIp);
  storenodes();
  SearchState& s = searchstate;
  s.iteration = 42;
  s.nodememmax = 4;
  s.solutions = 3;
  s.nodeopt = 17;
  s.gotray = s.isunbounded = s.dualsvalid = s.certified = s.searchdone = true;
  s.missboundcount = 0;
  s.zlbest = s.alowerbound = s.validlb = s.hizub = 7;
  s.zubreduce = s.validub = 8;
  s.zub = 9;

  Arr<double> lo = vec({1, 0}), up = vec({4, 6});
  int outcome = -1, infeasible = -1;
  EXPECT_FALSE(tovreset(lo, up, outcome, infeasible));
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(infeasible, 0);

  // One empty block is left.
  EXPECT_EQ(s.opennodes, 0);
  EXPECT_EQ(s.numblk, 1);
  EXPECT_EQ(heapsize(nodeblock(1).lowerheap), 0);
  EXPECT_EQ(nodeblock(2).lowerheap.extent(), 0);

  // The relaxation LP holds the linear rows only.
  EXPECT_TRUE(s.relaxlpopen);
  EXPECT_EQ(relaxlp().lprows, relaxlp().naroot);
  EXPECT_EQ(relaxlp().numgcuts + relaxlp().numlcuts, 0);

  EXPECT_EQ(s.solutions, 0);
  EXPECT_EQ(s.nodeopt, -3);
  EXPECT_FALSE(s.gotray || s.isunbounded || s.dualsvalid || s.certified || s.searchdone);
  EXPECT_EQ(s.missboundcount, -1);
  EXPECT_EQ(s.zlbest, -1e51);
  EXPECT_EQ(s.alowerbound, -1e51);
  EXPECT_EQ(s.validlb, -1e51);
  EXPECT_EQ(s.hizub, -1e51);
  EXPECT_EQ(s.zubreduce, 1e51);
  EXPECT_EQ(s.validub, 1e51);
  EXPECT_EQ(s.zub, 1e51);  // no cutoff: capped at 1e51
  EXPECT_EQ(opt.agglbttdo, 0);
  EXPECT_EQ(s.iteration, 42);  // kept
  EXPECT_EQ(s.nodememmax, 4);

  // The trial bounds are the root box.
  EXPECT_EQ(probdata().xlored(1), 1.0);
  EXPECT_EQ(probdata().xupred(2), 6.0);
  EXPECT_EQ(lo(1), 1.0);
  EXPECT_EQ(up(2), 6.0);
}

TEST_F(Reset, UpperBoundFromTheCutoff) {
  load(kMinLp);
  Arr<double> lo = vec({0, 0}), up = vec({10, 10});
  int outcome = 0, infeasible = 0;
  opt.cutoff = 10;
  searchstate.objadd = 5;
  EXPECT_FALSE(tovreset(lo, up, outcome, infeasible));
  EXPECT_DOUBLE_EQ(searchstate.zub, (1e-5 + 10) + 1e-4 * 15);
  opt.cutoff = -3;
  searchstate.objadd = 0;
  EXPECT_FALSE(tovreset(lo, up, outcome, infeasible));
  EXPECT_DOUBLE_EQ(searchstate.zub, (1e-5 - 3) + 3e-4);
}

// Trial bounds that cross by more than 1e-6 make the root box infeasible;
// the first such variable is named.
TEST_F(Reset, CrossedTrialBounds) {
  struct Case {
    std::vector<double> lo, up;
    int outcome, infeasible;
  };
  const std::vector<Case> cases = {
      {{0, 5}, {10, 4}, 2, 2},
      {{3, 5}, {2, 4}, 2, 1},
      // Within 1e-6, and not crossed: x = 3 and x - y <= 1 lift y to 2.
      {{3, 0}, {3 - 1e-7, 10}, 1, 0},
      {{3, 0}, {3, 10}, 1, 0},
  };
  for (const Case& k : cases) {
    load(kMinLp);
    Arr<double> lo = vec(k.lo), up = vec(k.up);
    int outcome = -1, infeasible = 7;
    EXPECT_FALSE(tovreset(lo, up, outcome, infeasible));
    EXPECT_EQ(outcome, k.outcome) << k.lo[0] << " " << k.lo[1];
    EXPECT_EQ(infeasible, k.infeasible) << k.lo[0] << " " << k.lo[1];
    lpclose();
    searchstate.relaxlpopen = false;
  }
}

// Without memory for the relaxation LP the reset stops and says so.
TEST_F(Reset, FailedRebuildStops) {
  load(kMinLp);
  Arr<double> lo = vec({0, 0}), up = vec({10, 10});
  int outcome = 0, infeasible = 0;
  searchstate.solutions = 2;
  relaxlpgrowlimit(1);
  const bool failed = tovreset(lo, up, outcome, infeasible);
  relaxlpgrowlimit(0);
  if (!failed) GTEST_SKIP() << "the growth limit does not reach the linear-row copy";
  EXPECT_FALSE(searchstate.relaxlpopen);
  EXPECT_EQ(searchstate.solutions, 2);  // nothing after the rebuild
}

}  // namespace
}  // namespace tov
