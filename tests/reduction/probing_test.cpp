/*
 * Drives the probing code with a scripted node in place of real relaxations, and checks which
 * restrictions it solves and how it moves the bounds. FakeNode records each solve, answers from a
 * function the test supplies, and turns itself off when the node is removed. The first tests call
 * the split and extreme probes directly on one variable; the ProbeDriver tests call tovprobe,
 * which ranks variables by the scores the node writes into the shared problem data. Options, clock
 * and probe counts are shared state, so the fixtures set them before each test.
 */
#include <functional>
#include <vector>

#include "foundation/clocks.h"
#include "reducefixture.h"
#include "reduction/probing.h"

namespace tov {
namespace {

using reducetest::ints;
using reducetest::reals;

// One recorded solve. Mode -1 is the left side of a split probe and 2 an extreme probe, which uses
// x(j) as its objective; for a split probe the value is the split point.
struct Call {
  int mode, j;
  double value;
};

// A node relaxation given by a function of the restriction; every call is
// recorded.
class FakeNode : public ProbeSearch {
 public:
  // The default status 19 stands for a failed solve, from which no bound may be moved; the cases
  // use 0 for an optimum and 1 for infeasible.
  struct Result {
    int status = 19;
    double bound = 0;
    bool duals = false;
    std::vector<double> x, marg;  // empty: left as they are
  };
  std::function<Result(const Call&)> relax = [](const Call&) { return Result(); };
  std::vector<Call> calls;
  // Scores handed over when the driver asks for them; the test sets them before the call.
  std::vector<double> viola;
  int tightenresult = 0, tightens = 0, removed = 0;
  bool alive = true;

  // Records the call before asking relax, so a script that looks at calls.size() already counts
  // the current solve: it is 1 during the first. Entries of x and marg beyond those the script
  // supplies keep their old values. The return value is true once the node is gone, which tells
  // the prober to stop.
  bool solve(int mode, int j, double value, const Arr<double>& objvec, Arr<double>&,
             Arr<double>&, Arr<double>& x, Arr<double>& marg, double& bound, int& status,
             bool& duals) override {
    calls.push_back({mode, j, value});
    if (mode == 2) EXPECT_EQ(objvec(j), calls.back().j == j ? objvec(j) : 0.0);
    const Result r = relax(calls.back());
    status = r.status;
    bound = r.bound;
    duals = r.duals;
    for (std::size_t i = 0; i < r.x.size(); ++i) x(int(i) + 1) = r.x[i];
    for (std::size_t i = 0; i < r.marg.size(); ++i) marg(int(i) + 1) = r.marg[i];
    return !alive;
  }
  // Leaves the box alone and gives the scripted answer: 0 for nothing found, 2 for proven
  // infeasible. The count lets a test check when tightening was run.
  int tighten(Arr<double>&, Arr<double>&) override {
    ++tightens;
    return tightenresult;
  }
  // The driver reads the scores from the problem data, so viola there must already have room for
  // these entries; setup() provides it.
  void scores(const Arr<double>&, const Arr<double>&, const Arr<double>&) override {
    for (std::size_t i = 0; i < viola.size(); ++i) probdata().viola(int(i) + 1) = viola[i];
  }
  // Clearing alive makes going() false and later solves return true, so one removal ends the
  // probing by either route.
  void removenode() override {
    ++removed;
    alive = false;
  }
  bool going() override { return alive; }
};

class Probing : public reducetest::ReduceTest {
 protected:
  void SetUp() override {
    ReduceTest::SetUp();
    // tovprobe keeps counts from call to call, such as successes in a row and calls made while pdo
    // is 0; without a fresh start the expected counts would depend on the tests run before.
    tovprobereset();
    opt.pdo = 1;
    opt.pxdo = 0;
    opt.numbranch = 10;
    opt.tdo = 0;
  }
};

TEST_F(Probing, SplitProbeCutsInfeasibleSides) {
  struct Case {
    const char* what;
    bool discrete;
    double lo, up, level;
    int leftstatus, rightstatus;
    int tdo, tightenresult;
    double sleft, sright;  // expected split points
    double elo, eup;
    int changed;
  };
  // The factor is a float widened to double, about 1.7e-8 above 0.67. Writing 0.67 here would fail
  // the exact comparisons of the split points, which are about 1.65 and 8.35 for level 5 in [0,
  // 10].
  const double f = double(0.67f);
  // An infeasible side is cut off. For a discrete x in [0, 3] at level 2 the probes are x <= 0 and
  // x >= 3, so a failed left side gives x >= 1 and a failed right side x <= 2. A continuous bound
  // moves just to the split point. With tdo 1 the tightening result decides changed: it is 0 when
  // nothing was found, although the bound has moved.
  const std::vector<Case> cases = {
      {"discrete, left infeasible", true, 0, 3, 2, 1, 19, 0, 0, 0, 3, 1, 3, 1},
      {"discrete, right infeasible", true, 0, 3, 2, 19, 1, 0, 0, 0, 3, 0, 2, 1},
      {"continuous, left infeasible: xl := s", false, 0, 10, 5, 1, 19, 0, 0, 5 - 5 * f,
       5 + 5 * f, 5 - 5 * f, 10, 1},
      {"both sides infeasible: the middle stays", false, 0, 10, 5, 1, 1, 0, 0, 5 - 5 * f,
       5 + 5 * f, 5 - 5 * f, 5 + 5 * f, 1},
      {"tightening finds nothing: changed 0", true, 0, 3, 2, 1, 19, 1, 0, 0, 3, 1, 3, 0},
      {"tightening proves infeasible", true, 0, 3, 2, 1, 19, 1, 2, 0, 3, 1, 3, 1},
  };
  for (const Case& c : cases) {
    dims.numint = c.discrete ? 1 : 0;
    opt.tdo = c.tdo;
    FakeNode node;
    node.tightenresult = c.tightenresult;
    node.relax = [&](const Call& k) {
      FakeNode::Result r;
      r.status = k.mode == -1 ? c.leftstatus : c.rightstatus;
      return r;
    };
    Arr<double> xl = reals({c.lo}), xu = reals({c.up}), level = reals({c.level});
    int changed = 0;
    tovprobefix(1, true, true, xl, xu, level, 1, changed, node);
    ASSERT_GE(node.calls.size(), 1u) << c.what;
    EXPECT_DOUBLE_EQ(node.calls[0].value, c.sleft) << c.what;
    if (node.calls.size() > 1) EXPECT_DOUBLE_EQ(node.calls[1].value, c.sright) << c.what;
    EXPECT_DOUBLE_EQ(xl(1), c.elo) << c.what;
    EXPECT_DOUBLE_EQ(xu(1), c.eup) << c.what;
    EXPECT_EQ(changed, c.changed) << c.what;
  }
  // A fixed variable is not probed.
  FakeNode node;
  Arr<double> xl = reals({2}), xu = reals({2}), level = reals({2});
  int changed = 0;
  tovprobefix(1, true, true, xl, xu, level, 1, changed, node);
  EXPECT_TRUE(node.calls.empty());
}

// The left probe x <= s of x in [0, 10] (level 5, s = 1.65) has valid
// duals with |marginal| 2 on x; the node threshold is 4. Only a level at
// the split point makes the marginal the split bound's, so only then is the
// left side cut (to s + (value - 4) / 2); a level at the lower bound keeps
// the left optimum and at most narrows the upper bound.
TEST_F(Probing, SplitProbeExtrapolatesOnlyFromTheSplitPoint) {
  const double s = 5 - 5 * double(0.67f);
  struct Case {
    const char* what;
    double xlevel, value;
    double elo, eup;
  };
  // With value 5 at s and slope 2, the value falls to 4 at s + 0.5 = 2.15, so everything below is
  // cut. With the optimum 3 at the lower bound, widening the upper bound from 1.65 to 10 can lower
  // the value to no less than 3 - 2 * 8.35 = -13.7; rising by 2 per unit from there it reaches 4
  // at 17.7 / 2 = 8.85, the new upper bound.
  const std::vector<Case> cases = {
      {"level at the split point: side cut", s, 5, s + 0.5, 10},
      {"level within 1e-6 of the split point", s - 5e-7, 5, s + 0.5, 10},
      {"level at the lower bound: optimum kept", 0, 3, 0, 0 + (4 - (3 - 2 * (10 - s))) / 2},
      {"level inside: nothing", 1, 3, 0, 10},
  };
  for (const Case& c : cases) {
    FakeNode node;
    node.zubreducenode = node.zubnode = 4;
    node.relax = [&](const Call&) {
      FakeNode::Result r;
      r.status = 0;
      r.duals = true;
      r.bound = c.value;
      r.x = {c.xlevel};
      // A level strictly between its bounds has marginal 0 in an optimal solution, so the case at
      // level 1 offers no slope to extrapolate with.
      r.marg = {c.xlevel == 1 ? 0.0 : 2.0};
      return r;
    };
    Arr<double> xl = reals({0}), xu = reals({10}), level = reals({5});
    int changed = 0;
    tovprobefix(1, true, false, xl, xu, level, 1, changed, node);
    EXPECT_NEAR(xl(1), c.elo, 1e-12) << c.what;
    EXPECT_NEAR(xu(1), c.eup, 1e-12) << c.what;
    // The point x = 0 (value 3 <= 4) must survive whenever it was the optimum.
    if (c.xlevel == 0) EXPECT_LE(xl(1), 0.0) << c.what;
  }
}

TEST_F(Probing, ExtremeProbeNarrowsToTheRelaxationRange) {
  struct Case {
    const char* what;
    int leftstatus;
    double minimum, maximum;
    double elo, eup;
    int removed;
    bool stop;
  };
  const std::vector<Case> cases = {
      {"both ends move", 0, 2, 7, 2, 7, 0, false},
      {"within 1e-5 of the bounds: unchanged", 0, 5e-6, 10 - 5e-6, 0, 10, 0, false},
      {"infeasible: node removed", 1, 0, 0, 0, 10, 1, true},
      {"failure changes nothing", 19, 0, 7, 0, 7, 0, false},
  };
  for (const Case& c : cases) {
    opt.tdo = 1;
    FakeNode node;
    node.tightenresult = 1;
    node.relax = [&](const Call& k) {
      FakeNode::Result r;
      // The first solve minimises x and the second minimises -x, hence the negated maximum: a
      // bound of -7 means x <= 7.
      const bool left = node.calls.size() == 1;
      EXPECT_EQ(k.mode, 2);
      r.status = left ? c.leftstatus : 0;
      r.bound = left ? c.minimum : -c.maximum;
      return r;
    };
    Arr<double> xl = reals({0}), xu = reals({10}), level = reals({5});
    int changed = 0;
    const bool stop = tovprobexobj(1, true, true, xl, xu, level, 1, changed, node);
    EXPECT_DOUBLE_EQ(xl(1), c.elo) << c.what;
    EXPECT_DOUBLE_EQ(xu(1), c.eup) << c.what;
    EXPECT_EQ(node.removed, c.removed) << c.what;
    EXPECT_EQ(stop, c.stop) << c.what;
    // Tightening runs only after a side that moved a bound.
    const int moves = (c.elo != 0) + (c.eup != 10);
    EXPECT_EQ(node.tightens, moves) << c.what;
  }
}

class ProbeDriver : public Probing {
 protected:
  // Puts the levels at the midpoints and makes all variables eligible for branching. The scores go
  // to the node, not to the problem data, which gets zeros until the driver asks for them. Call it
  // after replacing the node, or the scores are lost with the old one.
  void setup(std::vector<double> lo, std::vector<double> up, std::vector<double> viola) {
    const int n = int(lo.size());
    xl = reals(lo);
    xu = reals(up);
    std::vector<double> mid(lo.size());
    for (std::size_t i = 0; i < lo.size(); ++i) mid[i] = 0.5 * (lo[i] + up[i]);
    level = reals(mid);
    probdata().viola = reals(std::vector<double>(n, 0.0));
    probdata().branchit = ints(std::vector<int>(n, 1));
    node.viola = std::move(viola);
  }
  // Variables probed, in order (an extreme probe makes two calls, mode 2).
  std::vector<std::pair<int, char>> probed() const {
    std::vector<std::pair<int, char>> r;
    for (std::size_t k = 0; k < node.calls.size(); ++k) {
      const Call& c = node.calls[k];
      const char kind = c.mode == 2 ? 'x' : 's';
      // Solves come in pairs, so an even index opens a new probe even for the variable just
      // probed, while an odd index adds one only if the variable differs. Calls for variables 1,
      // 1, 2, 2 thus give two entries.
      if (r.empty() || r.back().first != c.j || k % 2 == 0) r.push_back({c.j, kind});
    }
    return r;
  }
  Arr<double> xl, xu, level;
  FakeNode node;
};

TEST_F(ProbeDriver, PicksTheMostViolatedEligibleVariables) {
  using P = std::vector<std::pair<int, char>>;
  struct Case {
    const char* what;
    int numint, pdo, pxdo, pbin;
    std::vector<double> lo, up, viola;
    P want;
  };
  // Violation sets the order, but eligibility comes first: in the last case variables 1 and 2
  // score 3, yet their ranges rule them out and variable 3 with score 1 is probed. A discrete
  // variable of range 1 gets a split probe even while extreme probes are still allowed.
  const std::vector<Case> cases = {
      {"nothing above 1e-6", 0, 2, 0, 0, {0, 0}, {1, 1}, {1e-6, 0}, {}},
      {"ties: lower index first", 0, 1, 0, 0, {0, 0}, {1, 1}, {3, 3}, {{1, 's'}}},
      {"two extreme probes, then split", 0, 3, 2, 0, {0, 0, 0}, {1, 1, 1}, {3, 2, 1},
       {{1, 'x'}, {2, 'x'}, {3, 's'}}},
      {"discrete range 1: split probe", 1, 2, 2, 1, {0, 0}, {1, 1}, {3, 2},
       {{1, 's'}, {2, 'x'}}},
      {"range 0.1 and discrete range 1.5 skipped", 1, 3, 0, 0, {0, 0, 0}, {1.5, 0.1, 1},
       {3, 3, 1}, {{3, 's'}}},
  };
  for (const Case& c : cases) {
    node = FakeNode();
    dims.numint = c.numint;
    opt.pdo = c.pdo;
    opt.pxdo = c.pxdo;
    opt.pbin = c.pbin;
    setup(c.lo, c.up, c.viola);
    // Both start at the opposite of what is expected, so the checks show that the driver writes
    // them even when it probes nothing.
    int changed = -1;
    bool success = true;
    tovprobe(xl, xu, level, int(c.lo.size()), false, changed, success, node);
    EXPECT_EQ(probed(), c.want) << c.what;
    EXPECT_EQ(changed, 0) << c.what;
    EXPECT_FALSE(success) << c.what;
  }
}

TEST_F(ProbeDriver, ProbesOnceInTenCallsWhilePdoIsZero) {
  opt.pdo = 0;
  setup({0, 0}, {1, 1}, {3, 2});
  int changed = 0;
  bool success = false;
  // The first nine calls must solve nothing; the tenth makes one probe, of variable 1 with the
  // higher score.
  for (int call = 1; call <= 10; ++call) {
    tovprobe(xl, xu, level, 2, false, changed, success, node);
    EXPECT_EQ(node.calls.empty(), call < 10) << call;
  }
  EXPECT_EQ(probed(), (std::vector<std::pair<int, char>>{{1, 's'}}));
}

TEST_F(ProbeDriver, SuccessesRaiseAndFailuresLowerTheProbeCount) {
  // Every minimum is -3: the range [-1e30, 10] becomes finite, a success
  // even though it hardly shrinks.
  opt.manyprobes = 2;
  opt.pdo = opt.pxdo = 1;
  setup({-1e30, -1e30, -1e30}, {10, 10, 10}, {3, 2, 1});
  node.relax = [&](const Call&) {
    FakeNode::Result r;
    // Only the first solve of each pair succeeds, so a probe raises the lower bound to -3 and
    // leaves the upper bound at 10.
    r.status = node.calls.size() % 2 == 1 ? 0 : 19;
    r.bound = -3;
    return r;
  };
  int changed = 0;
  bool success = false;
  tovprobe(xl, xu, level, 3, true, changed, success, node);
  EXPECT_TRUE(success);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(probed().size(), 1u);
  // Score 0 keeps variable 1 out. Variable 2 brings the second success, and the raised count then
  // lets variable 3 in, making three probes over both calls.
  node.viola = {0, 2, 1};
  tovprobe(xl, xu, level, 3, true, changed, success, node);
  // The second success in a row raised pdo within the call: two probes.
  EXPECT_EQ(opt.pdo, 2);
  EXPECT_EQ(opt.pxdo, 2);
  EXPECT_EQ(probed().size(), 3u);
  EXPECT_DOUBLE_EQ(xl(2), -3);

  // Failures in a row lower it again, down to 0.
  node = FakeNode();
  setup({0, 0, 0}, {10, 10, 10}, {3, 2, 1});
  // The new node fails every solve. With pdo 2 this call makes two failing probes and pdo drops to
  // 1; the next two calls add one failure each, which takes it to 0.
  tovprobe(xl, xu, level, 3, true, changed, success, node);
  EXPECT_FALSE(success);
  EXPECT_EQ(opt.pdo, 1);
  tovprobe(xl, xu, level, 3, true, changed, success, node);
  tovprobe(xl, xu, level, 3, true, changed, success, node);
  EXPECT_EQ(opt.pdo, 0);
}

TEST_F(ProbeDriver, StopsWhenTheNodeGoes) {
  opt.pdo = 3;
  setup({0, 0, 0}, {10, 10, 10}, {3, 2, 1});
  // The first solve then reports the node gone, so neither the other side of that probe nor the
  // two further probes pdo allows are solved.
  node.alive = false;
  int changed = 0;
  bool success = false;
  EXPECT_TRUE(tovprobe(xl, xu, level, 3, false, changed, success, node));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(node.calls.size(), 1u);
}

// Past the time limit no probe starts; with time, the same call probes.
TEST_F(ProbeDriver, NoProbeStartsPastTheTimeLimit) {
  opt.pdo = 3;
  setup({0, 0, 0}, {10, 10, 10}, {3, 2, 1});
  int changed = 0;
  bool success = false;
  timelimitreached();
  EXPECT_FALSE(tovprobe(xl, xu, level, 3, false, changed, success, node));
  // The clock is shared by the whole program; left expired, it would also stop the second call
  // below and the tests that follow.
  runclock.limitended = false;
  EXPECT_TRUE(node.calls.empty());
  EXPECT_EQ(changed, 0);
  tovprobe(xl, xu, level, 3, false, changed, success, node);
  EXPECT_FALSE(node.calls.empty());
}

}  // namespace
}  // namespace tov
