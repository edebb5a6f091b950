// The IIS methods run on an answerer that knows the model's infeasible
// cores: a trial is infeasible exactly when every bound of some core is in
// force. Limits and failures are scripted by test number.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "foundation/array.h"
#include "iis/candidates.h"
#include "iis/feastest.h"
#include "iis/filters.h"
#include "iis/iissets.h"

namespace tov {
namespace {

// A bound: class 0 lower-bounded row, 1 upper-bounded row, 2 variable lower
// bound, 3 variable upper bound; and its row or variable number.
struct Bound {
  int cls, idx;
  bool operator<(const Bound& o) const { return cls != o.cls ? cls < o.cls : idx < o.idx; }
  bool operator==(const Bound& o) const { return cls == o.cls && idx == o.idx; }
};
using Core = std::vector<Bound>;

class CoreOracle : public IisOracle {
 public:
  CoreOracle(IisSets& s, std::vector<Core> cores) : s_(s), cores_(std::move(cores)) {}
  int test() override {
    ++tests;
    if (stopat > 0 && tests >= stopat) {
      status_ = stopstatus;
      if (stopstatus != 7) s_.iisstatus = stopstatus;
      return stopstatus == 7 ? kIisNoOutcome : kIisInconclusive;
    }
    if (inconclusiveat.count(tests) != 0) {
      status_ = 3;
      return kIisInconclusive;
    }
    status_ = 1;
    return infeasible() ? kIisInfeasible : kIisFeasible;
  }
  int roottest() override { return test(); }
  int status() const override { return status_; }
  bool timeup() const override { return false; }

  int tests = 0;
  int stopat = 0;      // from this test on the run stops with stopstatus
  int stopstatus = 4;  // 7: the reset ran out of memory (no outcome)
  std::set<int> inconclusiveat;

 private:
  bool marked(const Bound& b) const {
    const Arr<int>* m[] = {&s_.locon, &s_.upcon, &s_.lovar, &s_.upvar};
    return (*m[b.cls])(b.idx) != 0;
  }
  bool infeasible() const {
    return std::any_of(cores_.begin(), cores_.end(), [&](const Core& c) {
      return std::all_of(c.begin(), c.end(), [&](const Bound& b) { return marked(b); });
    });
  }
  IisSets& s_;
  std::vector<Core> cores_;
  int status_ = 1;
};

// Five rows and three continuous variables with finite bounds everywhere,
// so that every bound is a candidate.
struct Fixture {
  static constexpr int m = 5, norig = 3;
  Arr<double> lr{m, -1.0}, ur{m, 1.0}, xl{norig, -1.0}, xu{norig, 1.0};
  Arr<int> kinds = Arr<int>(norig, 0, 1), linrow = Arr<int>(m, 0, 1);
  Arr<int> ia = Arr<int>(1, 1, 1), ja = Arr<int>(1, 1, 1);
  IisSets s;
  IisModelView view() {
    IisModelView v;
    v.lrorig = &lr;
    v.urorig = &ur;
    v.xlorig = &xl;
    v.xuporig = &xu;
    v.kinds = &kinds;
    v.linrow = &linrow;
    v.ia = &ia;
    v.ja = &ja;
    return v;
  }
  Fixture() {
    EXPECT_EQ(iisallocate(s, m, norig), 0);
    iisbuildcandidates(s, view());
    s.addlimit = iisaddlimit(s.S.size());
    s.delrows = true;
  }
};

std::vector<Bound> members(const IisGroup& g) {
  std::vector<Bound> out;
  for (int k = 1; k <= g.nlocon; ++k) out.push_back({0, g.locon(k)});
  for (int k = 1; k <= g.nupcon; ++k) out.push_back({1, g.upcon(k)});
  for (int k = 1; k <= g.nlo; ++k) out.push_back({2, g.lo(k)});
  for (int k = 1; k <= g.nup; ++k) out.push_back({3, g.up(k)});
  std::sort(out.begin(), out.end());
  return out;
}

Core sorted(Core c) {
  std::sort(c.begin(), c.end());
  return c;
}

enum Method { Deletion = 2, Addition = 3, AddDel = 4, Dfbs = 5 };

void runmethod(Method m, IisSets& s, IisOracle& o) {
  switch (m) {
    case Deletion:
      s.delrows = true;
      iisdeletionfilter(s, o, false);
      break;
    case Addition:
      s.delrows = false;
      iisadditionfilter(s, o);
      break;
    case AddDel:
      iisadddelfilter(s, o);
      break;
    case Dfbs:
      s.delrows = false;
      iisdfbsfilter(s, o);
      break;
  }
}

const Core kRowPair = {{0, 1}, {1, 3}};                  // r1 lower, r3 upper
const Core kRowsAndBounds = {{0, 2}, {1, 4}, {2, 2}, {3, 1}};  // with x2 lower, x1 upper
const Core kOneRowBounds = {{1, 5}, {2, 1}, {2, 3}};     // r5 upper, x1 and x3 lower
const Core kBoundsAlone = {{2, 2}, {3, 2}};              // x2's bounds exclude each other

struct Case {
  const char* name;
  std::vector<Core> cores;
};

// Each method ends with an irreducible set: one of the model's cores.
TEST(IisMethods, FindOneWholeCore) {
  const std::vector<Case> cases = {
      {"two rows", {kRowPair}},
      {"rows and variable bounds", {kRowsAndBounds}},
      {"one row and two bounds", {kOneRowBounds}},
      {"two cores", {kRowsAndBounds, kRowPair}},
      // The row searches must not take a row when no row is needed.
      {"variable bounds alone", {kBoundsAlone}},
      {"variable bounds alone and two rows", {kRowPair, kBoundsAlone}},
  };
  for (Method m : {Deletion, Addition, AddDel, Dfbs}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(m));
      Fixture f;
      CoreOracle o(f.s, c.cores);
      runmethod(m, f.s, o);
      EXPECT_TRUE(f.s.iisdone);
      EXPECT_FALSE(f.s.inconclusive);
      const std::vector<Bound> got = members(f.s.I);
      EXPECT_TRUE(std::any_of(c.cores.begin(), c.cores.end(),
                              [&](const Core& k) { return sorted(k) == got; }))
          << "got " << got.size() << " members";
    }
  }
}

// A test that ends on a limit stops the method at once, unfinished; the
// halving filter must not go on testing until its cycle cap.
TEST(IisMethods, StopWhenATestEndsOnALimit) {
  for (Method m : {Deletion, Addition, AddDel, Dfbs}) {
    for (int stopstatus : {4, 7}) {
      SCOPED_TRACE("method " + std::to_string(m) + ", status " + std::to_string(stopstatus));
      Fixture f;
      CoreOracle o(f.s, {kRowsAndBounds});
      o.stopat = 3;
      o.stopstatus = stopstatus;
      runmethod(m, f.s, o);
      EXPECT_FALSE(f.s.iisdone);
      EXPECT_EQ(o.tests, 3);
    }
  }
}

// The deletion filter and the preprocessor stopped at a limit leave the
// bound under test in the marked set, so that the fallback built from the
// marks stays infeasible.
TEST(IisMethods, StoppedMethodKeepsTheUndecidedBoundMarked) {
  for (bool preprocessor : {false, true}) {
    SCOPED_TRACE(preprocessor ? "preprocessor" : "deletion filter");
    Fixture f;
    CoreOracle o(f.s, {kRowPair});
    o.stopat = 1;  // the very first candidate, row 1's lower bound, is a core member
    if (preprocessor)
      iispreprocessor(f.s, o, nullptr);
    else
      iisdeletionfilter(f.s, o, false);
    ASSERT_FALSE(f.s.iisdone);
    ASSERT_EQ(iisbuildlists(f.s), 0);
    const std::vector<Bound> fallback = members(f.s.S0);
    for (const Bound& b : kRowPair)
      EXPECT_NE(std::find(fallback.begin(), fallback.end(), b), fallback.end());
  }
}

// An inconclusive test keeps its candidate: the result is flagged as
// possibly not irreducible.
TEST(IisMethods, InconclusiveTestFlagsTheResult) {
  for (Method m : {Deletion, Addition, Dfbs}) {
    SCOPED_TRACE("method " + std::to_string(m));
    Fixture f;
    CoreOracle o(f.s, {kRowPair});
    o.inconclusiveat = {1, 2};
    runmethod(m, f.s, o);
    EXPECT_TRUE(f.s.inconclusive);
  }
}

// A candidate whose test was inconclusive is kept, needed or not: only an
// infeasible test may drop a bound.
TEST(IisMethods, DeletionKeepsACandidateWhoseTestWasInconclusive) {
  Fixture f;
  CoreOracle o(f.s, {kRowPair});
  o.inconclusiveat = {2};  // the test without row 2's lower bound, which no core needs
  iisdeletionfilter(f.s, o, false);
  ASSERT_TRUE(f.s.iisdone);
  EXPECT_TRUE(f.s.inconclusive);
  EXPECT_EQ(members(f.s.I), sorted({{0, 1}, {0, 2}, {1, 3}}));
}

// The start test of the deletion filter: a feasible start set ends the
// filter before any candidate is visited.
TEST(IisMethods, DeletionStartSetIsTestedFirst) {
  Fixture f;
  CoreOracle feasible(f.s, {});
  EXPECT_EQ(iisdeletionfilter(f.s, feasible, true), IisStart::Feasible);
  EXPECT_EQ(feasible.tests, 1);
  EXPECT_FALSE(f.s.iisdone);
  EXPECT_EQ(f.s.I.size(), 0);

  Fixture g;
  CoreOracle infeasible(g.s, {kRowPair});
  EXPECT_EQ(iisdeletionfilter(g.s, infeasible, true), IisStart::Infeasible);
  EXPECT_TRUE(g.s.iisdone);
  EXPECT_EQ(members(g.s.I), sorted(kRowPair));
}

// The preprocessor keeps exactly the bounds the root cannot do without, and
// leaves S whole when the reset runs out of memory.
TEST(IisPreprocessor, DropsWhatTheRootProvesUnneeded) {
  Fixture f;
  CoreOracle o(f.s, {kRowsAndBounds});
  iispreprocessor(f.s, o, nullptr);
  EXPECT_TRUE(f.s.iisdone);
  EXPECT_EQ(members(f.s.S), sorted(kRowsAndBounds));

  Fixture g;
  const int before = g.s.S.size();
  CoreOracle failing(g.s, {kRowsAndBounds});
  failing.stopat = 2;
  failing.stopstatus = 7;
  iispreprocessor(g.s, failing, nullptr);
  EXPECT_FALSE(g.s.iisdone);
  EXPECT_EQ(g.s.S.size(), before);
}

TEST(IisMethods, CycleCapIsComputedIn64Bits) {
  EXPECT_EQ(iisaddlimit(0), 0);
  EXPECT_EQ(iisaddlimit(3), 6);
  EXPECT_EQ(iisaddlimit(50000), 2499950000LL);
}

}  // namespace
}  // namespace tov
