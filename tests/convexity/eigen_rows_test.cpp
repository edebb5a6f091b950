// The general engine's eigenvalue test of quadratic row parts on a module
// filled by hand: the marks it leaves on entries and variables.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "convexity/engines.h"
#include "convexity/module.h"

namespace tov {
namespace {

constexpr double kNone = 1e51;

// Original variables 1..norig; one auxiliary per distinct square or product
// (in first-use order); rows of quadratic and linear entries. A row with a
// defined variable gets it as its last entry (coefficient defcoef).
struct RowForm {
  std::vector<std::tuple<int, int, double>> quad;  // x, y (x == y: square), coefficient
  std::vector<std::pair<int, double>> lin;
  double lo = -kNone, up = kNone;
  bool defines = false;
  double defcoef = -1;
};

class EigenRows : public ::testing::Test {
 protected:
  void TearDown() override {
    ConvexityModule& M = convexitymodule();
    M = ConvexityModule();
  }

  // Loads the rows; the defined variables are numbered after the terms.
  void load(int norig, const std::vector<RowForm>& rows, const std::vector<int>& fixed = {}) {
    ConvexityModule& M = convexitymodule();
    M = ConvexityModule();
    std::vector<std::pair<int, int>> order;
    for (const RowForm& r : rows)
      for (const auto& [x, y, c] : r.quad) {
        const std::pair<int, int> k{std::min(x, y), std::max(x, y)};
        if (!term_.count(k)) {
          term_[k] = 0;
          order.push_back(k);
        }
      }
    int ndef = 0;
    for (const RowForm& r : rows) ndef += r.defines ? 1 : 0;
    const int nv = norig + static_cast<int>(order.size()) + ndef;
    M.cvxnorig = norig;
    M.cvxnvar = M.cvxnvarcap = nv;
    M.nlinvar.assign(nv);
    M.fixnow.assign(nv);
    M.varcurv.assign(nv, 1, -9);
    M.varmono.assign(nv, 1, -9);
    M.vararg.assign(nv, 1, -9);
    for (int v : fixed) M.fixnow(v) = 1;
    int nsq = 0, nbil = 0;
    for (const auto& k : order) (k.first == k.second ? nsq : nbil) += 1;
    M.cvxmmono = nsq;
    M.cvxmbil = nbil;
    M.monox.assign(nsq + 1);
    M.monoy.assign(nsq + 1);
    M.monop.assign(nsq + 1);
    M.bilx.assign(nbil + 1);
    M.bily.assign(nbil + 1);
    M.bilw.assign(nbil + 1);
    int s = nsq, b = nbil, v = norig;
    for (const auto& k : order) {
      term_[k] = ++v;
      if (k.first == k.second) {
        M.monox(s) = k.first;
        M.monoy(s) = v;
        M.monop(s) = 2.0;
        M.nlinvar(v) = 10 * s-- + 3;
      } else {
        M.bilx(b) = k.first;
        M.bily(b) = k.second;
        M.bilw(b) = v;
        M.nlinvar(v) = 10 * b-- + 4;
      }
    }
    const int m = static_cast<int>(rows.size());
    M.cvxmrow = M.cvxmrowcap = m;
    M.ialin.assign(m + 1);
    M.alinlo.assign(m);
    M.alinup.assign(m);
    M.linrowdef.assign(m);
    std::vector<std::pair<int, double>> entries;
    for (int i = 1; i <= m; ++i) {
      const RowForm& r = rows[static_cast<std::size_t>(i - 1)];
      std::map<int, double> e;
      for (const auto& [x, c] : r.lin) e[x] += c;
      for (const auto& [x, y, c] : r.quad) e[term_[{std::min(x, y), std::max(x, y)}]] += c;
      M.ialin(i) = static_cast<int>(entries.size()) + 1;
      for (const auto& p : e) entries.push_back(p);
      if (r.defines) {
        entries.push_back({++v, r.defcoef});
        M.nlinvar(v) = 10 * i;
        M.linrowdef(i) = 1;
        defined_.push_back(v);
      }
      M.alinlo(i) = r.lo;
      M.alinup(i) = r.up;
    }
    M.ialin(m + 1) = static_cast<int>(entries.size()) + 1;
    const int nnz = static_cast<int>(entries.size());
    M.cvxnnzcap = nnz;
    M.jalin.assign(nnz);
    M.alin.assign(nnz);
    M.entrystat.assign(nnz);
    for (int k = 1; k <= nnz; ++k) {
      M.jalin(k) = entries[static_cast<std::size_t>(k - 1)].first;
      M.alin(k) = entries[static_cast<std::size_t>(k - 1)].second;
    }
    M.cvxngood = 0;
    M.cvxnentry = 100;
  }

  // Marks of the entry of the square/product (x, y) in row i.
  int stat(int i, int x, int y) {
    const ConvexityModule& M = convexitymodule();
    const int v = term_.at({std::min(x, y), std::max(x, y)});
    for (int k = M.ialin(i); k < M.ialin(i + 1); ++k)
      if (M.jalin(k) == v) return M.entrystat(k);
    return -1;
  }

  int run() {
    int status = -1;
    iscvxeig(status);
    return status;
  }

  std::map<std::pair<int, int>, int> term_;
  std::vector<int> defined_;
};

RowForm upper(std::vector<std::tuple<int, int, double>> quad, double up) {
  RowForm r;
  r.quad = std::move(quad);
  r.up = up;
  return r;
}

struct MarkCase {
  const char* name;
  std::vector<std::tuple<int, int, double>> quad;
  int productstat;  // mark of the entry of the product of x1 and x2
  int squarestat;   // mark of the entry of x1^2
  int good;         // entries counted convex
};

// One-sided rows: groups of two variables mark their products only, larger
// groups every entry; rows without a verdict are left unmarked.
TEST_F(EigenRows, MarksOfOneSidedRows) {
  const std::vector<MarkCase> cases = {
      {"(x+y)^2: rank one, convex", {{1, 1, 1}, {2, 2, 1}, {1, 2, 2}}, 1, 0, 1},
      {"x^2 - 3xy + y^2: indefinite", {{1, 1, 1}, {2, 2, 1}, {1, 2, -3}}, 0, 0, 0},
      {"x^2 + xy: no 2x2 verdict", {{1, 1, 1}, {1, 2, 1}}, 0, 0, 0},
      {"positive definite 3x3",
       {{1, 1, 2}, {2, 2, 2}, {3, 3, 2}, {1, 2, 1}, {2, 3, 1}}, 1, 1, 5},
      {"2x2 minors pass, one negative eigenvalue",
       {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {1, 2, 1.8}, {1, 3, 1.8}, {2, 3, -1.8}}, 0, 0, 0},
      {"negative square in a <= row is no term",
       {{1, 1, 1}, {2, 2, -1}, {3, 3, 1}, {1, 2, 0.1}, {1, 3, 0.1}}, 0, 0, 0},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    term_.clear();
    load(3, {upper(c.quad, 4)});
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(stat(1, 1, 2), c.productstat);
    EXPECT_EQ(stat(1, 1, 1), c.squarestat);
    EXPECT_EQ(convexitymodule().cvxngood, c.good);
  }
}

// A two-sided constraint row is not examined; the objective row (the last)
// is, whatever bounds it carries.
TEST_F(EigenRows, TwoSidedRowIsNotExamined) {
  RowForm r = upper({{1, 1, 1}, {2, 2, 1}, {1, 2, 2}}, 4);
  r.lo = -1;
  load(2, {r, RowForm{}});
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(stat(1, 1, 2), 0);
  EXPECT_EQ(convexitymodule().cvxngood, 0);
}

TEST_F(EigenRows, ObjectiveRowIsExaminedWhateverItsBounds) {
  RowForm r = upper({{1, 1, 1}, {2, 2, 1}, {1, 2, 2}}, 0);
  r.lo = 0;
  load(2, {r});
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(stat(1, 1, 2), 1);
  EXPECT_EQ(convexitymodule().cvxngood, 1);
}

// A product with a fixed factor is linear: its result is marked so and its
// entry leaves the entries to classify once, however many rows hold it.
TEST_F(EigenRows, ProductWithFixedFactorIsLinearOnce) {
  load(3, {upper({{1, 1, 1}, {3, 3, 1}, {1, 2, 1}, {1, 3, 0.5}}, 4),
           upper({{1, 1, 1}, {3, 3, 1}, {1, 2, 1}, {1, 3, 0.5}}, 4)},
       {2});
  ASSERT_EQ(run(), 1);
  const ConvexityModule& M = convexitymodule();
  const int w = term_.at({1, 2});
  EXPECT_EQ(M.varcurv(w), 0);
  EXPECT_EQ(M.vararg(w), -1);
  EXPECT_EQ(M.cvxnentry, 98);  // one entry in each row
}

struct DefCase {
  const char* name;
  std::vector<std::tuple<int, int, double>> quad;
  double defcoef;
  int curv;  // varcurv of the defined variable (-9: untouched)
};

// A defining row marks its variable convex only when its groups are all
// convex and the variable equals the form (coefficient negative), never
// when it equals the negated form.
TEST_F(EigenRows, DefinedVariableOfAConvexForm) {
  const std::vector<DefCase> cases = {
      {"w = x^2 + xy + y^2 + z^2 + xz", {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {1, 2, 1}, {1, 3, 1}}, -1, 1},
      {"-w = x^2 + xy + y^2 + z^2 + xz: concave w",
       {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {1, 2, 1}, {1, 3, 1}}, 1, -9},
      {"w = indefinite form", {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {1, 2, 3}, {1, 3, 1}}, -1, -9},
      {"w = form with squares of both signs",
       {{1, 1, 1}, {2, 2, -1}, {3, 3, 1}, {1, 2, 0.1}, {1, 3, 0.1}}, -1, -9},
  };
  for (const DefCase& c : cases) {
    SCOPED_TRACE(c.name);
    term_.clear();
    defined_.clear();
    RowForm r;
    r.quad = c.quad;
    r.lo = r.up = 0;
    r.defines = true;
    r.defcoef = c.defcoef;
    load(3, {r});
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(convexitymodule().varcurv(defined_.at(0)), c.curv);
  }
}

// Work lists that cannot be had end the test with status 0 and no marks.
TEST_F(EigenRows, RefusedWorkListsGiveStatusZero) {
  load(3, {upper({{1, 1, 1}, {2, 2, 1}, {1, 2, 2}}, 4)});
  convexitymodule().cvxnorig = 400000000;  // lists beyond what an int can index
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(convexitymodule().cvxngood, 0);
}

// A concave group in a defining row is marked concave.
TEST_F(EigenRows, ConcaveGroupInADefiningRow) {
  RowForm r;
  r.quad = {{1, 1, -2}, {2, 2, -2}, {3, 3, -2}, {1, 2, 1}, {2, 3, 1}};
  r.lo = r.up = 0;
  r.defines = true;
  load(3, {r});
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(stat(1, 1, 2), 2);
  EXPECT_EQ(stat(1, 1, 1), 2);
  EXPECT_EQ(convexitymodule().cvxngood, 0);
}

}  // namespace
}  // namespace tov
