// The quadratic engine through the detection's driver, on small hand-built
// reformulated models: squares and products of original variables (and of
// linear-defined auxiliaries) in one-sided rows and the objective.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "convexity/convexity.h"
#include "convexity/eigen.h"
#include "convexity/quad.h"
#include "foundation/clocks.h"
#include "foundation/options.h"

namespace tov {
namespace {

constexpr double kNone = 1e51;

// A quadratic model as written: rows of linear and quadratic terms over the
// original variables 1..norig and the linear-defined auxiliaries
// norig+1..norig+ndef (defs[k] defines auxiliary norig+1+k).
struct QModel {
  struct Row {
    std::vector<std::pair<int, double>> lin;           // variable, coefficient
    std::vector<std::tuple<int, int, double>> quad;   // x, y (x == y: square), coefficient
    double lo = -kNone, up = kNone;
  };
  int norig = 0;
  std::vector<std::vector<std::pair<int, double>>> defs;
  std::vector<Row> rows;
  Row obj;
  std::vector<double> lo, up;  // box of the original variables
};

// The reformulated arrays handed to the detection.
class Reformulated {
 public:
  explicit Reformulated(const QModel& q) { build(q); }

  CvxModelInput input() const {
    CvxModelInput in;
    in.a = &a_;
    in.ia = &ia_;
    in.ja = &ja_;
    in.objrow = m_;
    in.rowlo = &rlo_;
    in.rowup = &rup_;
    in.n = n_;
    in.norig = norig_;
    in.terms.mmono = nmono_;
    in.terms.mbil = nbil_;
    in.terms.monox = &monox_;
    in.terms.monop = &monop_;
    in.terms.monow = &monow_;
    in.terms.bilx = &bilx_;
    in.terms.bily = &bily_;
    in.terms.bilw = &bilw_;
    in.terms.powa = &empty_d_;
    in.terms.powx = &empty_i_;
    in.terms.poww = &empty_i_;
    in.terms.logx = &empty_i_;
    in.terms.logw = &empty_i_;
    in.termcodes = &codes_;
    in.m = m_;
    in.rowkinds = &kinds_;
    return in;
  }
  int n() const { return n_; }
  // Auxiliary of the square of x or the product of x and y.
  int term(int x, int y) const { return terms_.at({std::min(x, y), std::max(x, y)}); }

 private:
  void build(const QModel& q) {
    norig_ = q.norig;
    const int ndef = static_cast<int>(q.defs.size());
    // Term auxiliaries numbered after the linear-defined ones, in first-use order.
    std::vector<std::pair<int, int>> order;
    auto note = [&](const QModel::Row& r) {
      for (const auto& [x, y, c] : r.quad) {
        const std::pair<int, int> k{std::min(x, y), std::max(x, y)};
        if (!terms_.count(k)) {
          terms_[k] = 0;
          order.push_back(k);
        }
      }
    };
    for (const auto& r : q.rows) note(r);
    note(q.obj);
    n_ = norig_ + ndef + static_cast<int>(order.size());
    codes_.assign(n_);
    for (std::size_t k = 0; k < order.size(); ++k) terms_[order[k]] = norig_ + ndef + 1 + static_cast<int>(k);
    // Term lists, newest (highest result) first.
    std::vector<std::pair<int, int>> sq, pr;
    for (const auto& k : order) (k.first == k.second ? sq : pr).push_back(k);
    nmono_ = static_cast<int>(sq.size());
    nbil_ = static_cast<int>(pr.size());
    monox_.assign(nmono_);
    monop_.assign(nmono_);
    monow_.assign(nmono_);
    bilx_.assign(nbil_);
    bily_.assign(nbil_);
    bilw_.assign(nbil_);
    for (int t = 1; t <= nmono_; ++t) {
      const auto& k = sq[static_cast<std::size_t>(nmono_ - t)];
      monox_(t) = k.first;
      monop_(t) = 2.0;
      monow_(t) = terms_[k];
      codes_(terms_[k]) = 10 * t + 3;
      if (k.first <= norig_) codes_(k.first) = -19;
    }
    for (int t = 1; t <= nbil_; ++t) {
      const auto& k = pr[static_cast<std::size_t>(nbil_ - t)];
      bilx_(t) = k.first;
      bily_(t) = k.second;
      bilw_(t) = terms_[k];
      codes_(terms_[k]) = 10 * t + 4;
      for (int v : {k.first, k.second})
        if (v <= norig_) codes_(v) = -19;
    }
    // Rows: the definitions, the constraints, the objective.
    std::vector<std::map<int, double>> rows;
    std::vector<std::pair<double, double>> bounds;
    for (int d = 0; d < ndef; ++d) {
      std::map<int, double> e;
      for (const auto& [v, c] : q.defs[static_cast<std::size_t>(d)]) {
        e[v] += c;
        codes_(v) = -19;
      }
      e[norig_ + 1 + d] = -1.0;
      codes_(norig_ + 1 + d) = 10 * (d + 1);
      rows.push_back(e);
      bounds.push_back({0.0, 0.0});
    }
    auto addrow = [&](const QModel::Row& r) {
      std::map<int, double> e;
      for (const auto& [v, c] : r.lin) e[v] += c;
      for (const auto& [x, y, c] : r.quad) e[term(x, y)] += c;
      rows.push_back(e);
      bounds.push_back({r.lo, r.up});
    };
    for (const auto& r : q.rows) addrow(r);
    addrow(q.obj);
    m_ = static_cast<int>(rows.size());
    int nnz = 0;
    for (const auto& r : rows) nnz += static_cast<int>(r.size());
    a_.assign(nnz);
    ja_.assign(nnz);
    ia_.assign(m_ + 1);
    rlo_.assign(m_);
    rup_.assign(m_);
    kinds_.assign(m_);
    int k = 0;
    for (int i = 1; i <= m_; ++i) {
      ia_(i) = k + 1;
      for (const auto& [v, c] : rows[static_cast<std::size_t>(i - 1)]) {
        ++k;
        ja_(k) = v;
        a_(k) = c;
      }
      rlo_(i) = bounds[static_cast<std::size_t>(i - 1)].first;
      rup_(i) = bounds[static_cast<std::size_t>(i - 1)].second;
    }
    ia_(m_ + 1) = k + 1;
  }

  int n_ = 0, norig_ = 0, m_ = 0, nmono_ = 0, nbil_ = 0;
  std::map<std::pair<int, int>, int> terms_;
  Arr<double> a_, rlo_, rup_, monop_, empty_d_;
  Arr<int> ia_, ja_, codes_, kinds_, monox_, monow_, bilx_, bily_, bilw_, empty_i_;
};

// Runs the detection on a model: a set-up call at the global box, then node
// boxes. Each box is given by the original variables' bounds.
class QuadRun {
 public:
  explicit QuadRun(const QModel& q) : q_(q), f_(q) { iscvxreset(); }
  ~QuadRun() {
    iscvxcleanup();
    iscvxreset();
  }
  int call(const std::vector<double>& lo, const std::vector<double>& up, int atnode) {
    Arr<double> xlo(f_.n()), xup(f_.n());
    for (int v = 1; v <= f_.n(); ++v) {
      xlo(v) = v <= q_.norig ? lo[static_cast<std::size_t>(v - 1)] : -kNone;
      xup(v) = v <= q_.norig ? up[static_cast<std::size_t>(v - 1)] : kNone;
    }
    return iscvx(f_.input(), xlo, xup, atnode);
  }
  int root() { return call(q_.lo, q_.up, 0); }
  // A node box: the global box with the given variables fixed at their lower bound.
  int nodefixing(const std::vector<int>& fixed) {
    std::vector<double> up = q_.up;
    for (int v : fixed) up[static_cast<std::size_t>(v - 1)] = q_.lo[static_cast<std::size_t>(v - 1)];
    return call(q_.lo, up, 1);
  }

 private:
  QModel q_;
  Reformulated f_;
};

QModel::Row upperrow(std::vector<std::tuple<int, int, double>> quad, double up,
                     std::vector<std::pair<int, double>> lin = {}) {
  QModel::Row r;
  r.quad = std::move(quad);
  r.lin = std::move(lin);
  r.up = up;
  return r;
}

QModel::Row objective(std::vector<std::tuple<int, int, double>> quad,
                      std::vector<std::pair<int, double>> lin = {}) {
  QModel::Row r;
  r.quad = std::move(quad);
  r.lin = std::move(lin);
  return r;
}

// A convex objective with a product, so that the model is no squares-only
// model (which the driver's cone test would take before this engine).
QModel::Row convexobjective(std::vector<std::pair<int, double>> lin) {
  return objective({{1, 1, 1}, {2, 2, 1}, {1, 2, 0.5}}, std::move(lin));
}

QModel boxmodel(int norig, double lo, double up) {
  QModel q;
  q.norig = norig;
  q.lo.assign(static_cast<std::size_t>(norig), lo);
  q.up.assign(static_cast<std::size_t>(norig), up);
  return q;
}

struct RootCase {
  const char* name;
  QModel model;
  int code;  // expected code of the set-up call at the global box
};

std::vector<RootCase> rootcases() {
  std::vector<RootCase> cs;
  {
    QModel q = boxmodel(3, -2, 2);
    q.obj = objective({{1, 1, 2}, {2, 2, 3}, {3, 3, 1}, {1, 2, 1}, {2, 3, 1}, {1, 3, 0.5}},
                      {{1, -1}});
    cs.push_back({"dense positive definite objective", q, 2});
  }
  {
    QModel q = boxmodel(3, -2, 2);
    q.obj = objective({{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {1, 2, 1.8}, {1, 3, 1.8}, {2, 3, -1.8}});
    cs.push_back({"every 2x2 minor passes, one negative eigenvalue", q, 0});
  }
  {
    QModel q = boxmodel(2, -2, 2);
    q.rows.push_back(upperrow({{1, 1, 1}, {2, 2, 1}}, 3));
    q.obj = objective({{1, 1, 1}, {2, 2, 1}, {1, 2, -3}});
    cs.push_back({"indefinite 2x2 objective, convex row", q, 0});
  }
  {
    QModel q = boxmodel(2, -2, 2);
    q.rows.push_back(upperrow({{1, 1, -1}, {2, 2, -1}}, -1));
    q.obj = convexobjective({{1, 1}});
    cs.push_back({"concave row read as <=: every free variable must be fixed", q, -1});
  }
  {
    QModel q = boxmodel(2, -2, 2);
    QModel::Row r;
    r.quad = {{1, 1, 1}, {2, 2, 1}};
    r.lo = 1;  // x^2 + y^2 >= 1: negated to a concave <= row
    q.rows.push_back(r);
    q.obj = convexobjective({{1, 1}});
    cs.push_back({"convex form bounded below: every free variable must be fixed", q, -1});
  }
  {
    QModel q = boxmodel(2, -2, 2);
    QModel::Row r;
    r.quad = {{1, 1, -1}, {2, 2, -1}};
    r.lo = -4;  // -(x^2 + y^2) >= -4: negated to a convex <= row
    q.rows.push_back(r);
    q.obj = convexobjective({{2, 1}});
    cs.push_back({"concave form bounded below", q, 2});
  }
  {
    QModel q = boxmodel(3, 0, 2);
    q.rows.push_back(upperrow({{1, 1, 1}, {2, 2, 1}, {3, 3, -1}}, 0));
    q.obj = convexobjective({{3, 1}});
    cs.push_back({"cone with its axis nonnegative", q, 2});
  }
  {
    QModel q = boxmodel(3, -2, 2);
    q.rows.push_back(upperrow({{1, 1, 1}, {2, 2, 1}, {3, 3, -1}}, 0));
    q.obj = convexobjective({{3, 1}});
    cs.push_back({"double cone: the axis changes sign", q, 0});
  }
  {
    QModel q = boxmodel(3, 0, 2);
    q.rows.push_back(upperrow({{1, 1, 1}, {2, 2, 1}, {3, 3, -1}}, 1));
    q.obj = convexobjective({{3, 1}});
    cs.push_back({"hyperboloid: right-hand side above 0", q, 0});
  }
  {
    QModel q = boxmodel(3, 0, 2);
    q.obj = objective({{1, 1, 1}, {2, 2, 1}, {3, 3, -1}});
    q.obj.up = 0;  // whatever bounds the objective row carries, it is minimised
    cs.push_back({"cone shape in the objective", q, 0});
  }
  {
    QModel q = boxmodel(2, -2, 2);
    q.rows.push_back(upperrow({{1, 1, 1}, {2, 2, 1}, {1, 2, 1.5}}, 4));
    q.obj = objective({{1, 1, 1}}, {{2, 1}});
    cs.push_back({"2x2 product within its squares", q, 2});
  }
  {
    QModel q = boxmodel(2, -2, 2);
    q.rows.push_back(upperrow({{1, 1, 1}, {2, 2, 1}, {1, 2, 5}}, 4));
    q.obj = objective({{1, 1, 1}}, {{2, 1}});
    cs.push_back({"2x2 product beyond its squares", q, 0});
  }
  {
    QModel q = boxmodel(2, -2, 2);
    q.defs.push_back({{1, 1}, {2, 1}});  // u = x + y
    q.obj = objective({{3, 3, 1}, {1, 1, 1}, {2, 2, 1}});
    cs.push_back({"square of a linear-defined variable", q, 2});
  }
  {
    QModel q = boxmodel(2, -2, 2);
    q.defs.push_back({{1, 1}, {2, 1}});  // u = x + y
    q.obj = objective({{3, 3, 1}, {1, 2, -1}});
    cs.push_back({"(x+y)^2 - xy = x^2 + xy + y^2 once multiplied out", q, 2});
  }
  {
    QModel q = boxmodel(2, -2, 2);
    q.defs.push_back({{1, 1}, {2, 1}});  // u = x + y
    q.obj = objective({{3, 3, 1}, {1, 2, -3}});
    cs.push_back({"(x+y)^2 - 3xy = x^2 - xy + y^2 once multiplied out", q, 2});
  }
  {
    QModel q = boxmodel(2, -2, 2);
    q.defs.push_back({{1, 1}, {2, 1}});  // u = x + y
    q.obj = objective({{3, 3, 1}, {1, 2, -5}});
    cs.push_back({"(x+y)^2 - 5xy = x^2 - 3xy + y^2 once multiplied out", q, 0});
  }
  {
    QModel q = boxmodel(2, -2, 2);
    q.defs.push_back({{1, 2}});  // u = 2x, one sign on the box [0, 2]
    q.lo = {0, -2};
    q.rows.push_back(upperrow({{2, 2, 1}, {3, 3, -1}}, 0));
    q.obj = convexobjective({});
    cs.push_back({"cone whose axis is a linear-defined variable", q, 2});
  }
  {
    QModel q = boxmodel(3, -2, 2);
    q.defs.push_back({{1, 1}, {2, -1}});  // u = x - y
    q.obj = objective({{4, 4, 1}, {3, 3, 1}, {1, 2, -3}});
    cs.push_back({"linear-defined square next to an indefinite product", q, 0});
  }
  return cs;
}

TEST(QuadEngine, CodeOfTheGlobalBox) {
  for (const RootCase& c : rootcases()) {
    SCOPED_TRACE(c.name);
    QuadRun run(c.model);
    EXPECT_EQ(run.root(), c.code);
  }
}

// Every original operand fixed: the model is linear over the box.
TEST(QuadEngine, BoxFixingEveryOperandIsLinear) {
  QModel q = boxmodel(2, -2, 2);
  q.obj = objective({{1, 1, 1}, {2, 2, 1}, {1, 2, -3}});
  QuadRun run(q);
  EXPECT_EQ(run.call({1, -1}, {1, -1}, 0), 1);
}

// Node re-test: the objective fails by a group of three variables with one
// negative eigenvalue; fixing one of them removes the failing part.
TEST(QuadEngine, NodeFixingRemovesTheFailingComponent) {
  QModel q = boxmodel(4, -2, 2);
  q.obj = objective({{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {1, 2, 1.8}, {1, 3, 1.8}, {2, 3, -1.8},
                     {4, 4, 1}});
  QuadRun run(q);
  EXPECT_EQ(run.root(), 0);
  EXPECT_EQ(run.nodefixing({4}), 0);      // x4 is no part of the failing group
  EXPECT_EQ(run.nodefixing({3}), 2);      // z fixed: eigenvalues 1.9, 0.1, 0
  EXPECT_EQ(run.nodefixing({3, 4}), 2);   // a superset of the stored pattern
  EXPECT_EQ(quadengine().cvxnpattern, 1);
  EXPECT_EQ(run.nodefixing({1}), 2);      // x fixed: y^2 + z^2 - 1.8yz passes too
  EXPECT_EQ(quadengine().cvxnpattern, 2);
}

// Node re-test of a row that failed by signs: the variable of its negative
// square must be fixed, and the rest is re-tested by eigenvalues.
TEST(QuadEngine, NodeFixingTheNegativeSquare) {
  QModel q = boxmodel(4, -2, 2);
  q.rows.push_back(upperrow({{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, -1}, {1, 2, 1}, {2, 3, 1}}, 5));
  q.obj = objective({}, {{1, 1}});
  QuadRun run(q);
  EXPECT_EQ(run.root(), 0);
  EXPECT_EQ(run.nodefixing({1}), 0);  // the negative square's variable is free
  EXPECT_EQ(run.nodefixing({4}), 2);
  EXPECT_EQ(run.nodefixing({4, 2}), 2);
}

// A later call at the global box that fixes the variable of the only
// negative square re-opens the row it made nonconvex: convex now, and the
// code is cached.
TEST(QuadEngine, RootRecheckReopensTheRowOfAFixedNegativeSquare) {
  QModel q = boxmodel(3, -2, 2);
  q.rows.push_back(upperrow({{1, 1, 1}, {2, 2, 1}, {3, 3, -1}}, 5));
  q.obj = convexobjective({{3, 1}});
  QuadRun run(q);
  EXPECT_EQ(run.root(), 0);
  EXPECT_EQ(run.call({-2, -2, 1}, {2, 2, 1}, 0), 2);
  EXPECT_EQ(run.call({-2, -2, -2}, {2, 2, 2}, 0), 2);  // cached
}

// A later call at the global box that makes every product linear leaves a
// row whose negative square is still free nonconvex.
TEST(QuadEngine, RootRecheckKeepsARowWithAFreeNegativeSquare) {
  QModel q = boxmodel(3, -2, 2);
  q.rows.push_back(upperrow({{1, 1, 1}, {2, 2, 1}, {1, 2, 3}}, 4));
  q.rows.push_back(upperrow({{1, 1, 1}, {3, 3, -1}}, 1));
  q.obj = convexobjective({{3, 1}});
  QuadRun run(q);
  EXPECT_EQ(run.root(), 0);
  EXPECT_EQ(run.call({-2, -2, -2}, {-2, 2, 2}, 0), 0);  // x = -2: z^2 >= 3 is no convex set
}

// Node codes are not cached: a wider node after a convex one is tested afresh.
TEST(QuadEngine, NodeCodesAreNotCached) {
  QModel q = boxmodel(3, -2, 2);
  q.obj = objective({{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {1, 2, 1.8}, {1, 3, 1.8}, {2, 3, -1.8}});
  QuadRun run(q);
  EXPECT_EQ(run.root(), 0);
  EXPECT_EQ(run.nodefixing({3}), 2);
  EXPECT_EQ(run.nodefixing({}), 0);
}

// Value of a row's quadratic part (linear terms left out) at point x of the
// original variables, the linear-defined auxiliaries evaluated from their
// definitions.
double quadvalue(const QModel& q, const QModel::Row& r, const std::vector<double>& x) {
  std::vector<double> v(x);
  for (const auto& d : q.defs) {
    double u = 0;
    for (const auto& [j, c] : d) u += c * x[static_cast<std::size_t>(j - 1)];
    v.push_back(u);
  }
  double f = 0;
  for (const auto& [a, b, c] : r.quad)
    f += c * v[static_cast<std::size_t>(a - 1)] * v[static_cast<std::size_t>(b - 1)];
  return f;
}

// Random quadratic objectives of four variables, some through a
// linear-defined auxiliary: whenever the engine calls the global box or a
// node convex, the form is positive semidefinite in the free variables
// (checked on random directions).
TEST(QuadEngine, RandomFormsCalledConvexArePositiveSemidefinite) {
  std::mt19937 gen(20261217);
  std::uniform_real_distribution<double> coef(-1.0, 1.0);
  std::uniform_int_distribution<int> pick(1, 4);
  int claims = 0;
  for (int trial = 0; trial < 300; ++trial) {
    QModel q = boxmodel(4, -1, 1);
    const bool withdef = trial % 3 == 0;
    if (withdef) q.defs.push_back({{pick(gen), coef(gen)}, {pick(gen), coef(gen)}});
    std::map<std::pair<int, int>, double> terms;
    for (int j = 1; j <= 4; ++j) terms[{j, j}] = 1.5 + coef(gen);
    const int nprod = 2 + trial % 4;
    for (int p = 0; p < nprod; ++p) {
      const int a = pick(gen), b = pick(gen);
      if (a != b) terms[{std::min(a, b), std::max(a, b)}] += 2.5 * coef(gen);
    }
    if (trial % 5 == 0) terms[{pick(gen), pick(gen)}] -= 1.0;
    if (withdef) terms[{5, 5}] = 2.0 * coef(gen);
    for (const auto& [k, c] : terms) q.obj.quad.push_back({k.first, k.second, c});
    std::vector<int> fixed;
    for (int j = 1; j <= 4; ++j)
      if (pick(gen) == 1) fixed.push_back(j);
    QuadRun run(q);
    const int rootcode = run.root();
    const int nodecode = rootcode == 0 && !fixed.empty() ? run.nodefixing(fixed) : rootcode;
    for (int at = 0; at < 2; ++at) {
      const int code = at == 0 ? rootcode : nodecode;
      if (code < 2) continue;
      ++claims;
      // Directions that move only the variables free at this box.
      for (int s = 0; s < 200; ++s) {
        std::vector<double> x(4);
        for (int j = 1; j <= 4; ++j) {
          const bool fix = at == 1 && std::count(fixed.begin(), fixed.end(), j) > 0;
          x[static_cast<std::size_t>(j - 1)] = fix ? 0.0 : coef(gen);
        }
        EXPECT_GE(quadvalue(q, q.obj, x), -1e-6) << "trial " << trial << " at " << at;
      }
    }
  }
  EXPECT_GT(claims, 20);  // the check is not vacuous
}

// The engine's budget follows the model's size and maxtime, never the clock:
// a run with no time left gets the same budget (and so the same verdicts) as
// a fresh one, and the eigenvalue tests count their work.
TEST(QuadEngine, BudgetIsAWorkCountOfTheModelsSize) {
  struct Case {
    double maxtime;
    int m, n;
    double seconds;
  } cases[] = {{100, 5, 9, 2}, {100, 49, 3, 5}, {100, 60, 99, 10}, {100, 499, 1, 50},
               {100, 500, 2, 50}, {3, 5, 5, 1.5}, {1e6, 1000, 1000, 5e5}};
  opt = OptionBlock();
  opt.maxtime = 100;
  timelimitreached();
  ASSERT_LE(timeleft(), 0);
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(iscvxtime(c.maxtime, c.m, c.n), c.seconds) << c.m << " x " << c.n;
  opt = OptionBlock();

  const double before = eigencubes();
  int nbad = -1;
  EigenWork& w = eigenwork();
  ASSERT_EQ(eigfitmatrix(3), 0);
  for (int k = 1; k <= 6; ++k) w.eigap(k) = 0;
  w.eigap(1) = w.eigap(3) = w.eigap(6) = 1;  // the identity of order 3, packed
  ASSERT_EQ(eigfailcount(3, EigSide::convex, true, nbad), 0);
  EXPECT_EQ(nbad, 0);
  EXPECT_DOUBLE_EQ(eigencubes() - before, 27);
}

}  // namespace
}  // namespace tov
