// The branching choice on small hand-made term sets and boxes: the violation
// of every term kind and how it reaches the operands, the screening and
// weighting, both variable strategies with their fallbacks, the point rules
// and their corrections, the complementary variable and the branch report.
#include "search/branching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "search/pseudocost.h"

namespace tov {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kF02 = double(0.02f);
const double kF01 = double(0.1f);

using Entries = std::vector<std::pair<int, double>>;

// A hand-made problem: variables 1..n (1..numint discrete, 1..norig
// original), terms, linear rows defining auxiliaries, a box and a point.
// install() puts it into dims and the problem data as the set-up would.
struct Model {
  int n = 0, norig = 0, numint = 0;
  std::vector<double> lo, up, x;
  std::vector<int> branchit;  // 1 = may be branched on
  std::vector<double> bpref, weight;
  std::vector<std::pair<int, int>> logs;             // (x, w)
  std::vector<std::tuple<double, int, int>> pows;    // (a, x, w)
  std::vector<std::tuple<int, double, int>> monos;   // (x, p, w)
  std::vector<std::tuple<int, int, int, int>> bils;  // (x, y, w, variable carrying the code)
  std::vector<std::tuple<int, Entries, double>> auxrows;  // (aux, row entries, its coefficient)
  std::vector<std::tuple<int, int, int>> compl_;     // (b, k, c): k the result of b*c

  Model(int nvar, int norig_, int numint_) : n(nvar), norig(norig_), numint(numint_) {
    lo.assign(n, -100);
    up.assign(n, 100);
    x.assign(n, 0);
    branchit.assign(n, 1);
    bpref.assign(n, 1);
    weight.assign(n, 1);
  }
  // Box and point of variable i (1-based).
  Model& var(int i, double l, double u, double v) {
    lo[i - 1] = l;
    up[i - 1] = u;
    x[i - 1] = v;
    return *this;
  }

  void install() const {
    freeprobdata();
    dims = ProblemDims();
    dims.n = n;
    dims.norig = norig;
    dims.numint = numint;
    dims.mlog = static_cast<int>(logs.size());
    dims.mpow = static_cast<int>(pows.size());
    dims.mmono = static_cast<int>(monos.size());
    dims.mbil = static_cast<int>(bils.size());
    dims.mlin = static_cast<int>(auxrows.size());
    ProblemData& pd = probdata();
    pd.termcodes.assign(n, 1, 0);
    for (int i = 1; i <= numint; ++i) pd.termcodes(i) = -29;
    pd.branchit.assign(n);
    pd.bpref.assign(n);
    pd.branchweight.assign(n);
    pd.viola.assign(n);
    pd.defcoef.assign(n, 1, -1.0);
    if (n > norig) pd.defrow.assign(n - norig, norig + 1, 0);
    for (int i = 1; i <= n; ++i) {
      pd.branchit(i) = branchit[i - 1] ? -1 : 0;
      pd.bpref(i) = bpref[i - 1];
      pd.branchweight(i) = weight[i - 1];
    }
    auto sized = [](auto& a, std::size_t k) { a.assign(static_cast<int>(std::max<std::size_t>(k, 1))); };
    sized(pd.logx, logs.size());
    sized(pd.logw, logs.size());
    for (std::size_t t = 0; t < logs.size(); ++t) {
      const int ti = static_cast<int>(t) + 1;
      pd.logx(ti) = logs[t].first;
      pd.logw(ti) = logs[t].second;
      pd.termcodes(logs[t].second) = 10 * ti + 1;
    }
    sized(pd.powa, pows.size());
    sized(pd.powx, pows.size());
    sized(pd.poww, pows.size());
    for (std::size_t t = 0; t < pows.size(); ++t) {
      const int ti = static_cast<int>(t) + 1;
      std::tie(pd.powa(ti), pd.powx(ti), pd.poww(ti)) = pows[t];
      pd.termcodes(pd.poww(ti)) = 10 * ti + 2;
    }
    sized(pd.monox, monos.size());
    sized(pd.monop, monos.size());
    sized(pd.monow, monos.size());
    for (std::size_t t = 0; t < monos.size(); ++t) {
      const int ti = static_cast<int>(t) + 1;
      std::tie(pd.monox(ti), pd.monop(ti), pd.monow(ti)) = monos[t];
      pd.termcodes(pd.monow(ti)) = 10 * ti + 3;
    }
    sized(pd.bilx, bils.size());
    sized(pd.bily, bils.size());
    sized(pd.bilw, bils.size());
    for (std::size_t t = 0; t < bils.size(); ++t) {
      const int ti = static_cast<int>(t) + 1;
      int on = 0;
      std::tie(pd.bilx(ti), pd.bily(ti), pd.bilw(ti), on) = bils[t];
      pd.termcodes(on) = 10 * ti + 4;
    }
    // Linear rows in compressed-row form, one per defined auxiliary.
    int nz = 0;
    for (const auto& r : auxrows) nz += static_cast<int>(std::get<1>(r).size());
    pd.ialin.assign(static_cast<int>(auxrows.size()) + 1);
    sized(pd.jalin, nz);
    sized(pd.alin, nz);
    int p = 1;
    for (std::size_t r = 0; r < auxrows.size(); ++r) {
      const int ri = static_cast<int>(r) + 1;
      const auto& [aux, entries, coef] = auxrows[r];
      pd.ialin(ri) = p;
      for (const auto& [j, a] : entries) {
        pd.jalin(p) = j;
        pd.alin(p) = a;
        ++p;
      }
      pd.defrow(aux) = ri;
      pd.defcoef(aux) = coef;
      pd.termcodes(aux) = 10 * ri;
    }
    pd.ialin(static_cast<int>(auxrows.size()) + 1) = p;
    // Complementarity index: per variable b the pairs (k, c).
    pd.ncompl = static_cast<int>(compl_.size());
    if (pd.ncompl > 0) {
      pd.compstart.assign(n + 1);
      pd.comppartner.assign(pd.ncompl);
      pd.compresult.assign(pd.ncompl);
      int e = 1;
      for (int b = 1; b <= n; ++b) {
        pd.compstart(b) = e;
        for (const auto& [bb, k, c] : compl_) {
          if (bb != b) continue;
          pd.compresult(e) = k;
          pd.comppartner(e) = c;
          ++e;
        }
      }
      pd.compstart(n + 1) = e;
    }
  }
};

Arr<double> arr(const std::vector<double>& v) {
  Arr<double> a(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

std::vector<double> violations(int n) {
  std::vector<double> v;
  for (int i = 1; i <= n; ++i) v.push_back(probdata().viola(i));
  return v;
}

struct Result {
  int brvar = -1, brvarcomp = -1;
  double brpt = kNaN;
};

// One call of the branching choice on the model's box and point.
Result choose(const Model& m, int strategy = 1, int rule = 1, int mode = 0, int level = 1) {
  m.install();
  Arr<double> lo = arr(m.lo), up = arr(m.up), x = arr(m.x);
  Result r;
  user5select(lo, up, x, strategy, rule, r.brpt, r.brvar, r.brvarcomp, mode, level);
  return r;
}

class BranchingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opt = OptionBlock();
    opt.pscdo = 0;
    opt.numbranch = -1;  // every variable a candidate
    opt.numstore = -1;
    branchnode() = BranchingNodeData();
    pcostfree();
  }
  void TearDown() override {
    pcostfree();
    freeprobdata();
    dims = ProblemDims();
  }
};

void expectviolations(const std::vector<double>& got, const std::vector<double>& want,
                      const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-9 * std::max(1.0, std::fabs(want[i])))
        << what << ", variable " << i + 1;
}

// ---- Violations of the terms and their propagation

TEST_F(BranchingTest, TermViolationsAndTheirOperands) {
  const double e = std::exp(1.0);
  // e of the product w = x1 x2 at (2, 3, 5): both operands move down by
  // (5 - sqrt(21)) / 2 to reach 5, measured along the diagonal.
  const double eprod = (5 - std::sqrt(21.0)) / 2 / std::sqrt(2.0);
  const double vrow = std::sqrt(11.0) - std::sqrt(10.0);  // x3 of x3^2 = 10 at x3 = 3
  struct Case {
    std::string name;
    std::function<Model()> build;
    std::vector<double> want;
  };
  const std::vector<Case> cases = {
      {"log: w2 = log x1",
       [&] {
         Model m(2, 1, 0);
         m.logs = {{1, 2}};
         m.var(1, 0.1, 100, e).var(2, -100, 100, 0.5);
         return m;
       },
       {e - std::exp(0.5), 0.5}},
      {"pow: w2 = 2^x1",
       [] {
         Model m(2, 1, 0);
         m.pows = {{2.0, 1, 2}};
         m.var(1, -100, 100, 3).var(2, -100, 100, 5);
         return m;
       },
       {std::log(8.0 / 5.0) / std::log(2.0), 3}},
      {"mono: w2 = x1^2",
       [] {
         Model m(2, 1, 0);
         m.monos = {{1, 2.0, 2}};
         m.var(1, -100, 100, 3).var(2, -100, 100, 5);
         return m;
       },
       {3 - std::sqrt(5.0), 4}},
      {"mono at x1 = 0 takes the width of w even when satisfied",
       [] {
         Model m(2, 1, 0);
         m.monos = {{1, 2.0, 2}};
         m.var(1, -10, 10, 0).var(2, -1, 6, 0);
         return m;
       },
       {std::sqrt(7.0), 7}},
      {"product w3 = x1 x2",
       [] {
         Model m(3, 2, 0);
         m.bils = {{1, 2, 3, 3}};
         m.var(1, -100, 100, 2).var(2, -100, 100, 3).var(3, -100, 100, 5);
         return m;
       },
       {eprod, eprod, 1}},
      {"product with an operand width below the move",
       [] {
         Model m(3, 2, 0);
         m.bils = {{1, 2, 3, 3}};
         m.var(1, 1.95, 2.05, 2).var(2, -100, 100, 3).var(3, -100, 100, 5);
         return m;
       },
       {0.1, eprod, 1}},
      {"quotient: code on the second factor y3 of w2 = x1 y3",
       [] {
         Model m(3, 2, 0);
         m.bils = {{1, 3, 2, 3}};
         m.var(1, -100, 100, 2).var(2, -100, 100, 6).var(3, -100, 100, 2);
         return m;
       },
       {1, 1, 1}},
      {"quotient with the first factor 0 keeps |x1 y - w|",
       [] {
         Model m(3, 2, 0);
         m.bils = {{1, 3, 2, 3}};
         m.var(1, -100, 100, 0).var(2, -100, 100, 6).var(3, -100, 100, 2);
         return m;
       },
       {6, 6, 6}},
      {"quotient: code on the first factor x3 of w2 = x3 y1",
       [] {
         Model m(3, 2, 0);
         m.bils = {{3, 1, 2, 3}};
         m.var(1, -100, 100, 2).var(2, -100, 100, 6).var(3, -100, 100, 2);
         return m;
       },
       {1, 1, 1}},
      {"a product violated by at most 1e-9 counts as satisfied",
       [] {
         Model m(3, 2, 0);
         m.bils = {{1, 2, 3, 3}};
         m.var(1, -100, 100, 2).var(2, -100, 100, 3).var(3, -100, 100, 6 + 5e-10);
         return m;
       },
       {0, 0, 0}},
      {"defining row spreads by coefficients: x3 = x1 + 2 x2, w4 = x3^2",
       [] {
         Model m(4, 2, 0);
         m.auxrows = {{3, {{1, 1}, {2, 2}, {3, -1}}, -1.0}};
         m.monos = {{3, 2.0, 4}};
         m.var(1, -100, 100, 1).var(2, -100, 100, 1).var(3, -100, 100, 3).var(4, -100, 100, 10);
         return m;
       },
       {vrow / 4, 2 * vrow / 4, vrow, 1}},
      {"defining row with coefficient 3: the auxiliary keeps its own violation",
       [] {
         Model m(4, 2, 0);
         m.auxrows = {{3, {{1, 1}, {2, 2}, {3, -3}}, -3.0}};
         m.monos = {{3, 2.0, 4}};
         m.var(1, -100, 100, 1).var(2, -100, 100, 1).var(3, -100, 100, 1).var(4, -100, 100, 2);
         return m;
       },
       {(std::sqrt(3.0) - std::sqrt(2.0)) / 2, std::sqrt(3.0) - std::sqrt(2.0),
        std::sqrt(3.0) - std::sqrt(2.0), 1}},
      {"defining row: a variable at its bound is not free",
       [] {
         Model m(4, 2, 0);
         m.auxrows = {{3, {{1, 1}, {2, 2}, {3, -1}}, -1.0}};
         m.monos = {{3, 2.0, 4}};
         m.var(1, -100, 100, 1).var(2, 1, 100, 1).var(3, -100, 100, 3).var(4, -100, 100, 10);
         return m;
       },
       {vrow / 2, 0, vrow, 1}},
      {"variables that may not be branched on lose their own violation",
       [] {
         Model m(4, 2, 0);
         m.auxrows = {{3, {{1, 1}, {2, 2}, {3, -1}}, -1.0}};
         m.monos = {{3, 2.0, 4}};
         m.branchit = {1, 1, 0, 0};
         m.var(1, -100, 100, 1).var(2, -100, 100, 1).var(3, -100, 100, 3).var(4, -100, 100, 10);
         return m;
       },
       {vrow / 4, 2 * vrow / 4, 0, 0}},
      {"a defined auxiliary in a product forced to 0 is skipped whole",
       [] {
         Model m(6, 2, 0);
         m.auxrows = {{3, {{1, 1}, {2, 2}, {3, -1}}, -1.0}};
         m.monos = {{3, 2.0, 4}};
         m.bils = {{3, 5, 6, 6}};
         m.compl_ = {{3, 6, 5}};
         m.branchit = {1, 1, 0, 0, 1, 1};
         m.var(1, -100, 100, 1).var(2, -100, 100, 1).var(3, -100, 100, 3).var(4, -100, 100, 10);
         m.var(5, -100, 100, 0).var(6, 0, 0, 0);  // x3 * x5 = 0 and x3 is not kept from 0
         return m;
       },
       {0, 0, vrow, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Model m = c.build();
    const Result r = choose(m, 1, 1, /*mode=*/1);
    expectviolations(violations(m.n), c.want, c.name);
    EXPECT_EQ(r.brpt, 0) << c.name;
    EXPECT_EQ(r.brvarcomp, 0) << c.name;
  }
}

TEST_F(BranchingTest, IntegralityViolations) {
  Model m(4, 4, 3);
  m.var(1, 0, 5, 2.5).var(2, 0, 5, 3.2).var(3, 0, 5, 1.9999).var(4, 0, 5, 2.5);
  choose(m, 1, 1, 1);
  // The continuous variable 4 has no violation of its own.
  expectviolations(violations(4), {0.5, 0.2, 1e-4, 0}, "integrality");
}

// ---- Screening and weighting

TEST_F(BranchingTest, ScreeningByBoundsWidthsWeightsAndPriorities) {
  // w3 = x1 x2 violated by 1 at (2, 3, 5); only the box and the weights of
  // w3 change.
  struct Case {
    double lo, up, weight, bpref, want;
  };
  const Case cases[] = {
      {-100, 100, 1, 1, 1},
      {4.99, 100, 1, 1, kF02},                                // near the lower bound
      {-100, 5.01, 1, 1, kF02},                               // near the upper bound
      {4.997, 5.002, 1, 1, kF02 * kF01},                       // width below 0.01
      {4.9997, 5.0002, 1, 1, kF02 * kF02 * kF01 * kF01},       // near both bounds, width below 1e-3
      {4.99997, 5.00002, 1, 1, 0},                             // width below 1e-4
      {5, 100, 1, 1, 0},                                      // at its bound
      {5 - 5e-9, 100, 1, 1, 0},                               // within 1e-8 of its bound
      {-100, 100, 2.5, 1, 2.5},                               // weight
      {-100, 100, 1e-9, 1, 0},                                // no weight: not in any cut row
      {-100, 100, 2, 3, 6},                                   // weight and priority
  };
  for (const Case& c : cases) {
    Model m(3, 2, 0);
    m.bils = {{1, 2, 3, 3}};
    m.var(1, -100, 100, 2).var(2, -100, 100, 3).var(3, c.lo, c.up, 5);
    m.weight[2] = c.weight;
    m.bpref[2] = c.bpref;
    choose(m, 1, 1, 1);
    EXPECT_NEAR(probdata().viola(3), c.want, 1e-12 * std::max(1.0, c.want))
        << "box [" << c.lo << ", " << c.up << "] weight " << c.weight << " priority " << c.bpref;
  }
}

TEST_F(BranchingTest, IntegerViolationsCanSilenceTheContinuousOnes) {
  // Integers 1..3, continuous product w6 = x4 x5 violated by 1.
  struct Case {
    double x3;
    int localpoint;
    bool continuouskept;
  };
  const Case cases[] = {
      {0, 0, true},      // two of three integers violated: 2 <= 3 * 0.7
      {0.4, 0, false},   // three violated: more than 2.1
      {0.005, 0, true},  // the third below minint does not count
      {0, -1, false},    // local point with violated integers
  };
  for (const Case& c : cases) {
    Model m(6, 5, 3);
    m.bils = {{4, 5, 6, 6}};
    m.var(1, 0, 5, 0.5).var(2, 0, 5, 1.3).var(3, -5, 5, c.x3);
    m.var(4, -100, 100, 2).var(5, -100, 100, 3).var(6, -100, 100, 5);
    branchnode().localpointflag = c.localpoint;
    choose(m, 1, 1, 1);
    EXPECT_EQ(probdata().viola(6) > 0, c.continuouskept) << "x3 " << c.x3;
    EXPECT_NEAR(probdata().viola(1), 0.5, 1e-12);
  }
  // A local point with integral integers keeps the continuous violations.
  Model m(6, 5, 3);
  m.bils = {{4, 5, 6, 6}};
  m.var(1, 0, 5, 1).var(2, 0, 5, 2).var(3, 0, 5, 3);
  m.var(4, -100, 100, 2).var(5, -100, 100, 3).var(6, -100, 100, 5);
  branchnode().localpointflag = -1;
  choose(m, 1, 1, 1);
  EXPECT_NEAR(probdata().viola(6), 1, 1e-12);
}

// ---- The most violated variable

TEST_F(BranchingTest, MostViolatedMode) {
  Model m(4, 4, 4);
  m.var(1, 0, 5, 1).var(2, 0, 5, 2.3).var(3, 0, 5, 3.3).var(4, 0, 5, 4.2);
  Result r = choose(m, 2, 3, 1);
  EXPECT_EQ(r.brvar, 2);  // 0.3 first, 0.3 again at 3 does not replace it
  EXPECT_EQ(r.brpt, 0);
  Model z(3, 3, 3);
  z.var(1, 0, 5, 1).var(2, 0, 5, 2).var(3, 0, 5, 3);
  EXPECT_EQ(choose(z, 1, 1, 1).brvar, 1);  // nothing violated
  EXPECT_EQ(choose(z, 1, 1, 7).brvar, 1);
}

// ---- Strategy 1 and its fallbacks

TEST_F(BranchingTest, StrategyOneAndItsFallbacks) {
  struct Case {
    std::string name;
    std::function<Model()> build;
    int numbranch;
    int want;
    double wantviola;  // viola of the chosen variable after the call
  };
  const std::vector<Case> cases = {
      {"most violated candidate",
       [] {
         Model m(3, 3, 3);
         m.var(1, 0, 10, 1.2).var(2, 0, 3, 1.4).var(3, 0, 50, 2);
         return m;
       },
       3, 2, 0.4},
      {"ties go to the lowest index",
       [] {
         Model m(3, 3, 3);
         m.var(1, 0, 10, 1).var(2, 0, 3, 1.4).var(3, 0, 50, 2.4);
         return m;
       },
       3, 2, 0.4},
      {"a candidate that may not be branched on is passed over",
       [] {
         Model m(3, 3, 3);
         m.var(1, 0, 10, 1.2).var(2, 0, 3, 1.4).var(3, 0, 50, 2);
         m.branchit = {1, 0, 1};
         return m;
       },
       3, 1, 0.2},
      {"fallback 1: violated by at most 1e-8, widest of them",
       [] {
         Model m(3, 3, 3);
         m.var(1, 0, 3, 1 + 5e-9).var(2, 0, 2, 1 - 4e-9).var(3, 0, 50, 2);
         return m;
       },
       3, 1, 3},
      {"fallback 3: nothing violated, the widest candidate",
       [] {
         Model m(3, 3, 0);
         m.var(1, 0, 4, 1).var(2, 0, 10, 2).var(3, 0, 50, 3);
         return m;
       },
       2, 2, 10},
      {"fallback 3 ignores whether a candidate may be branched on",
       [] {
         Model m(2, 2, 0);
         m.var(1, 0, 4, 1).var(2, 0, 10, 2);
         m.branchit = {0, 0};
         return m;
       },
       2, 2, 10},
      {"fallback 4: candidates without width, a kept variable",
       [] {
         Model m(3, 3, 0);
         m.var(1, 1, 1, 1).var(2, 0, 5, 2).var(3, 0, 7, 3);
         return m;
       },
       1, 3, 7},
  };
  for (const Case& c : cases) {
    opt.numbranch = c.numbranch;
    Model m = c.build();
    const Result r = choose(m, 1, 1);
    EXPECT_EQ(r.brvar, c.want) << c.name;
    if (r.brvar > 0) {
      EXPECT_NEAR(probdata().viola(r.brvar), c.wantviola, 1e-12) << c.name;
    }
  }
}

TEST_F(BranchingTest, FallbackFourReadsTheStoreFlags) {
  opt.numbranch = 1;
  Model m(3, 3, 0);
  m.var(1, 1, 1, 1).var(2, 0, 5, 2).var(3, 0, 7, 3);
  m.install();
  branchnode().storeflag.assign(3);
  branchnode().storeflag(1) = -1;
  branchnode().storeflag(2) = -1;
  Arr<double> lo = arr(m.lo), up = arr(m.up), x = arr(m.x);
  Result r;
  user5select(lo, up, x, 1, 1, r.brpt, r.brvar, r.brvarcomp, 0, 1);
  EXPECT_EQ(r.brvar, 2);
  // Nothing kept with a width: neither strategy finds a variable.
  branchnode().storeflag(2) = 0;
  user5select(lo, up, x, 1, 1, r.brpt, r.brvar, r.brvarcomp, 0, 1);
  EXPECT_EQ(r.brvar, 0);
  EXPECT_EQ(r.brpt, 0);
}

// ---- Strategy 2

TEST_F(BranchingTest, StrategyTwoByPriorityTimesWidth) {
  struct Case {
    std::string name;
    std::function<Model()> build;
    double boxtolnode;
    int want;
  };
  const std::vector<Case> cases = {
      {"violated candidates by priority times width",
       [] {
         Model m(3, 3, 3);
         m.var(1, 0, 10, 1.5).var(2, 0, 4, 2.5).var(3, 0, 20, 3);
         m.bpref = {1, 3, 1};
         return m;
       },
       1e-8, 2},
      {"a violated candidate narrower than the box tolerance is passed over",
       [] {
         Model m(2, 2, 2);
         m.var(1, 1.4, 1.6, 1.5).var(2, 0, 4, 2.5);
         return m;
       },
       0.5, 2},
      {"fallback 1: unviolated candidates away from their bounds",
       [] {
         Model m(3, 3, 0);
         m.var(1, 0, 10, 0).var(2, 0, 4, 2).var(3, 0, 3, 1);
         return m;
       },
       1e-8, 2},
      {"fallback 2: every variable at a bound, the widest kept one",
       [] {
         Model m(3, 3, 0);
         m.var(1, 0, 10, 0).var(2, 0, 4, 4).var(3, 0, 3, 0);
         return m;
       },
       1e-8, 1},
      {"nothing with a width",
       [] {
         Model m(2, 2, 0);
         m.var(1, 1, 1, 1).var(2, 0, 0, 0);
         return m;
       },
       1e-8, 0},
  };
  for (const Case& c : cases) {
    branchnode().boxtolnode = c.boxtolnode;
    Model m = c.build();
    const Result r = choose(m, 2, 1);
    EXPECT_EQ(r.brvar, c.want) << c.name;
    // A strategy value other than 1 and 2 runs strategy 2.
    EXPECT_EQ(choose(m, 7, 1).brvar, c.want) << c.name;
  }
}

TEST_F(BranchingTest, WithoutStoreFlagsTheKeptVariablesAreOneToNumstore) {
  opt.numbranch = 1;
  opt.numstore = 1;
  Model m(2, 2, 0);
  m.var(1, 3, 3, 3).var(2, 0, 5, 0);
  EXPECT_EQ(choose(m, 1, 1).brvar, 0);
  opt.numstore = 2;
  EXPECT_EQ(choose(m, 1, 1).brvar, 2);
}

TEST_F(BranchingTest, EvenDepthsBranchOnOriginalVariablesOnly) {
  // The auxiliary w3 carries the largest violation.
  Model m(3, 2, 0);
  m.bils = {{1, 2, 3, 3}};
  m.var(1, -100, 100, 2).var(2, -100, 100, 3).var(3, -100, 100, 5);
  for (int level : {0, 2, -2, 10}) EXPECT_NE(choose(m, 1, 1, 0, level).brvar, 3) << level;
  for (int level : {1, 3, -1}) EXPECT_EQ(choose(m, 1, 1, 0, level).brvar, 3) << level;
  EXPECT_EQ(opt.numbranch, -1);  // the option is back as it was
  // The most violated variable is found among all variables at any depth.
  EXPECT_EQ(choose(m, 1, 1, 1, 0).brvar, 3);
}

TEST_F(BranchingTest, PseudoCostChoiceWinsOverBothStrategies) {
  // The continuous product w5 = x3 x4 is far more violated than integer 1;
  // integer 2 is integral.
  Model m(5, 4, 2);
  m.bils = {{3, 4, 5, 5}};
  m.var(1, 0, 5, 2.4).var(2, 0, 5, 1).var(3, -100, 100, 2).var(4, -100, 100, 3);
  m.var(5, -100, 100, 50);
  EXPECT_EQ(choose(m, 1, 1).brvar, 5);
  opt.pscdo = -1;
  EXPECT_EQ(choose(m, 1, 1).brvar, 5);  // no pseudo-costs known yet
  PseudoCostState& s = pcoststate();
  s.pcostup.assign(2, 1, 1.0);
  s.pcostdown.assign(2, 1, 1.0);
  s.pcostupcount.assign(2, 1, 0);
  s.pcostdowncount.assign(2, 1, 0);
  s.frac.assign(2);
  s.pcostinit = true;
  for (int strategy : {1, 2}) {
    const Result r = choose(m, strategy, 1);
    EXPECT_EQ(r.brvar, 1) << strategy;
    EXPECT_NEAR(r.brpt, 2.4, 1e-12);
  }
}

// ---- Branching points

TEST_F(BranchingTest, PointRulesAndCorrections) {
  struct Case {
    int rule;
    bool discrete;
    double lo, up, y, want;
  };
  const Case cases[] = {
      {1, false, 0, 10, 3, 3},
      {2, false, 0, 10, 3, 5},
      {2, true, 0, 10, 3.5, 3.5},              // discrete: the point
      {3, false, 0, 10, 3, 0.3 * 5 + 0.7 * 3},
      {3, true, 0, 10, 3.5, 3.5},
      {2, false, 0, 3e10, 3, 3},               // |mid| > 1e10: the point, checked and kept
      {1, true, 0, 1e12, 3, 2.9},              // far from the upper bound, integral
      {1, true, 0, 1e12, 1e11, 9.9},
      {1, false, 0, 1e12, 1e11, 10},
      {1, false, 5, 1e12, 1e11, 50},           // max(10, 10 lo)
      {1, false, -5, 7, 7, 0},                 // on the upper bound, zero inside
      {1, true, -5, 7, 7, 0.5},
      {2, false, -5, 7, 7, 1},                 // the midpoint needs no correction
      {1, false, 2, 8, 8, 5},                  // at the upper bound: the midpoint
      {1, true, 2, 3, 3, 2.5},
      {1, false, -1e12, 0, -1e11, -10},        // mirrored below zero
      {1, true, -1e12, 0, -3, -2.9},
      {1, false, -8, -2, -8, -5},
      {1, false, -1e51, 1e51, 4, 0},           // an unbounded variable splits at 0
      // A point on the bound it is measured from keeps the split inside.
      {1, false, 0, 1e12, 0, 10},
      {1, false, 0, 6, 0, 3},
      {1, true, 0, 1, 0, 0.5},
      {1, false, -1e12, 0, 0, -10},
      {1, false, -6, -2, -1, -4},              // outside the box
      {1, false, 0, 10, kNaN, 5},
  };
  for (const Case& c : cases) {
    const double p = branchpoint(c.rule, c.discrete, c.lo, c.up, c.y, 0.7);
    EXPECT_NEAR(p, c.want, 1e-9 * std::max(1.0, std::fabs(c.want)))
        << "rule " << c.rule << (c.discrete ? " discrete" : " continuous") << " [" << c.lo
        << ", " << c.up << "] at " << c.y;
    EXPECT_TRUE(p > c.lo && p < c.up) << c.lo << " " << c.up << " " << c.y;
  }
}

TEST_F(BranchingTest, ChosenVariableGetsAPointAndAViolation) {
  // Nothing violated: fallback 3 chooses x2; the point rule sees it on its
  // lower bound.
  opt.numbranch = 2;
  Model m(2, 2, 0);
  m.var(1, 0, 4, 2).var(2, 0, 1e12, 0);
  Result r = choose(m, 1, 1);
  EXPECT_EQ(r.brvar, 2);
  EXPECT_EQ(r.brpt, 10);
  // Strategy 2 chooses without a violation: the chosen variable gets half
  // its width so that the node keeps it.
  Model s(2, 2, 0);
  s.var(1, 0, 4, 2).var(2, 0, 10, 5);
  r = choose(s, 2, 2);
  EXPECT_EQ(r.brvar, 2);
  EXPECT_EQ(r.brpt, 5);
  EXPECT_EQ(probdata().viola(2), 5);
}

// ---- Complementary variable

TEST_F(BranchingTest, ComplementaryVariableOfAProductForcedToZero) {
  // x1 takes part in w4 = x1 x2 and w5 = x1 x3, both fixed at 0.
  auto build = [](double w4up) {
    Model m(5, 3, 0);
    m.bils = {{1, 2, 4, 4}, {1, 3, 5, 5}};
    m.compl_ = {{1, 4, 2}, {1, 5, 3}, {2, 4, 1}, {3, 5, 1}};
    m.branchit = {1, 0, 0, 0, 0};
    m.var(1, -1, 4, 2).var(2, -10, 10, 3).var(3, -10, 10, -4).var(4, 0, w4up, 0).var(5, 0, 0, 0);
    return m;
  };
  opt.numbranch = 1;
  Result r = choose(build(0), 1, 1);
  ASSERT_EQ(r.brvar, 1);
  EXPECT_EQ(r.brvarcomp, 3);  // |2 * -4| > |2 * 3|
  EXPECT_EQ(r.brpt, 0);
  // w4 no longer fixed: only the pair of x3 is active.
  r = choose(build(1), 1, 1);
  EXPECT_EQ(r.brvarcomp, 3);
  // A box that does not hold 0 has no complementary variable.
  Model m = build(0);
  m.var(1, 1, 4, 2);
  r = choose(m, 1, 1);
  ASSERT_EQ(r.brvar, 1);
  EXPECT_EQ(r.brvarcomp, 0);
  EXPECT_NEAR(r.brpt, 2, 1e-12);
  // Products that vanish at the point give no complementary variable.
  m = build(0);
  m.var(1, -1, 4, 0);
  r = choose(m, 1, 1);
  ASSERT_EQ(r.brvar, 1);
  EXPECT_EQ(r.brvarcomp, 0);
}

// ---- Branch report

TEST_F(BranchingTest, BranchReportLine) {
  opt.writebranch = 1;
  Model m(2, 2, 2);
  m.var(1, 0, 10, 1).var(2, -2, 7, 2.25);
  testing::internal::CaptureStdout();
  const Result r = choose(m, 1, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.brvar, 2);
  // (A, I6, 5(1X, G18.12), 1X, I6): each G field is 14 columns and 4 blanks.
  const std::string want = std::string("variable: ") + "     2" + " " + "-2.00000000000    " +
                           " " + " 2.25000000000    " + " " + " 7.00000000000    " + " " +
                           " 2.25000000000    " + " " + "0.250000000000    " + " " + "     0\n";
  EXPECT_EQ(out, want);
  opt.writebranch = 2;
  testing::internal::CaptureStdout();
  choose(m, 1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ---- Services of the node loop

TEST_F(BranchingTest, ContractPointAndRangeVector) {
  dims.numint = 1;
  Arr<double> lo = arr({0, 1, -3, 5}), up = arr({4, 2, 5, 9});
  tovcontractpoint(lo, up, 4, 3);
  // The integer and the auxiliary keep their bounds.
  EXPECT_EQ(lo(1), 0);
  EXPECT_EQ(up(1), 4);
  EXPECT_EQ(lo(2), 1.5);
  EXPECT_EQ(up(2), 1.5);
  EXPECT_EQ(lo(3), 1);
  EXPECT_EQ(up(3), 1);
  EXPECT_EQ(lo(4), 5);
  EXPECT_EQ(up(4), 9);
  Arr<double> r(4, -1.0);
  rangevector(arr({0, 1, -3, 5}), arr({4, 2, 5, 9}), r, 3);
  EXPECT_EQ(r(1), 4);
  EXPECT_EQ(r(2), 1);
  EXPECT_EQ(r(3), 8);
  EXPECT_EQ(r(4), -1);  // beyond k: untouched
}

}  // namespace
}  // namespace tov
