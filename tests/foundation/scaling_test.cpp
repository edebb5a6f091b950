// Linear row scaling: tiny-row scaling and the LP tolerance, aggregated rows,
// identified relations, alinplusagg and the copy into the final matrix.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/scaling.h"
#include "lpmip/cplexload.h"

namespace tov {
namespace {

struct Entry {
  int col;
  double val;
};
struct Row {
  std::vector<Entry> e;
  double lo, up;
  int type;
};

// A row-major matrix in the shape linrowscale takes.
struct Matrix {
  Arr<double> val, lo, up;
  Arr<int> start, col, type, kinds;
  int m = 0;

  explicit Matrix(const std::vector<Row>& rows) {
    m = static_cast<int>(rows.size());
    int nnz = 0;
    for (const Row& r : rows) nnz += static_cast<int>(r.e.size());
    val.assign(std::max(nnz, 1));
    col.assign(std::max(nnz, 1));
    start.assign(m + 1);
    lo.assign(m);
    up.assign(m);
    type.assign(m);
    kinds.assign(1);
    int p = 1;
    for (int i = 1; i <= m; ++i) {
      const Row& r = rows[static_cast<std::size_t>(i - 1)];
      start(i) = p;
      for (const Entry& e : r.e) {
        col(p) = e.col;
        val(p) = e.val;
        ++p;
      }
      lo(i) = r.lo;
      up(i) = r.up;
      type(i) = r.type;
    }
    start(m + 1) = p;
  }
  void scale(int n, int norig) { linrowscale(val, start, col, m, kinds, n, norig, lo, up, type); }
};

// Entries of row r of alinplusagg.
std::vector<std::pair<int, double>> aggrow(int r) {
  const ProblemData& d = probdata();
  std::vector<std::pair<int, double>> out;
  for (int k = d.aggstart(r); k < d.aggstart(r + 1); ++k) out.emplace_back(d.aggcol(k), d.aggval(k));
  return out;
}
using Entries = std::vector<std::pair<int, double>>;

class ScalingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    freeprobdata();
    opt = OptionBlock();
    lptolword = 1e-6;
  }
  void TearDown() override { freeprobdata(); }
};

TEST_F(ScalingTest, ScalesTinyRowsOnly) {
  struct Case {
    Row row;
    double factor;  // expected factor on the row (1 = untouched)
    const char* what;
  } cases[] = {
      {{{{1, 1e-9}, {2, 3e-9}}, -1e51, 1e51, 0}, 10, "smallest 1e-9: times 10"},
      {{{{1, 2e-9}}, 4e-10, 1e51, 0}, 25, "a finite bound counts"},
      {{{{1, 2e-9}}, -1e30, 1e30, 0}, 5, "bounds of 1e30 neither count nor scale"},
      {{{{1, 5e-6}}, 0, 1, 0}, 1, "5e-6 is not scaled"},
      {{{{1, 1e-9}, {2, -1}}, 0, 0, 4}, 1, "a definition row is never scaled"},
      {{{{1, 1e-9}, {2, 1e30}}, 0, 0, 0}, 10, "coefficients of 1e30 do not count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freeprobdata();
    Matrix a({c.row, {{{1, 1e-12}}, 0, 0, 0}});  // tiny objective row, never scaled
    Matrix before = a;
    a.scale(2, 2);
    for (int k = 1; k < a.start(2); ++k) EXPECT_DOUBLE_EQ(a.val(k), before.val(k) * c.factor);
    double lo = before.lo(1), up = before.up(1);
    EXPECT_DOUBLE_EQ(a.lo(1), lo > -1e30 ? lo * c.factor : lo);
    EXPECT_DOUBLE_EQ(a.up(1), up < 1e30 ? up * c.factor : up);
    EXPECT_EQ(a.val(a.start(2)), 1e-12);
    EXPECT_EQ(probdata().scaledrowcount, c.factor != 1 ? 1 : 0);
  }
}

TEST_F(ScalingTest, LowersTheLpTolerance) {
  struct Case {
    double coef;
    double tol;
  } cases[] = {
      {1, 1e-7},      // no tiny row: epsa / 10
      {5e-6, 1e-7},   // s_all / 10 = 5e-7 does not beat epsa / 10
      {5e-8, 5e-9},   // not scaled, but lowers the tolerance
      {1e-12, 1e-9},  // never below 1e-9
  };
  for (const Case& c : cases) {
    freeprobdata();
    lptolword = 1e-6;
    Matrix a({{{{1, c.coef}}, -1, 1, 0}, {{{1, 1}}, 0, 0, 0}});
    a.scale(1, 1);
    EXPECT_DOUBLE_EQ(lptolword, c.tol) << c.coef;
  }
}

TEST_F(ScalingTest, ScalingSwitchedOff) {
  opt.scalealin = 0;
  Matrix a({{{{1, 1e-9}}, 1e-9, 1, 0}, {{{1, 1}}, 0, 0, 0}});
  a.scale(1, 1);
  EXPECT_EQ(a.val(1), 1e-9);
  EXPECT_EQ(a.lo(1), 1e-9);
  EXPECT_EQ(lptolword, 1e-6);
  EXPECT_EQ(probdata().mlinplusagg, 2);  // still built
}

// Variables x1, y2, z3 original; w4 auxiliary.
TEST_F(ScalingTest, SubstitutesDefinitionRows) {
  Matrix a({
      {{{1, 1}, {2, 2}, {4, -1}}, 1, 1, 4},  // w = x + 2y - 1
      {{{1, 2}, {2, 4}, {3, 1}}, -1e51, 10, 0},
      {{{2, 4}, {3, 1}}, -1e51, 10, 0},       // y alone: no match
      {{{1, 3}, {2, 7}}, 0, 5, 0},            // not proportional
      {{{1, 1}, {2, 2}}, 0, 0, 0},            // objective
  });
  a.scale(4, 3);
  const ProblemData& d = probdata();
  ASSERT_EQ(d.aggrowcount, 2);
  EXPECT_EQ(d.aggnnz, 5);
  ASSERT_EQ(d.mlinplusagg, 7);
  EXPECT_EQ(d.alinplusaggnnz, 12 + 5);
  // Rows 1-4, the aggregated rows, then the objective. The last matched
  // entry becomes (w, rho) and moves right past z; the others become 0.
  EXPECT_EQ(aggrow(5), (Entries{{1, 0}, {3, 1}, {4, 2}}));
  EXPECT_EQ(d.agglo(5), -1e51);
  EXPECT_EQ(d.aggup(5), 8);  // 10 - 2 * 1
  EXPECT_EQ(aggrow(6), (Entries{{1, 0}, {4, 1}}));
  EXPECT_EQ(d.agglo(6), -1);
  EXPECT_EQ(d.aggup(6), -1);
  EXPECT_EQ(aggrow(7), (Entries{{1, 1}, {2, 2}}));
  std::vector<int> types = {4, 0, 0, 0, 1, 1, 0};
  for (int r = 1; r <= 7; ++r) EXPECT_EQ(d.aggtype(r), types[r - 1]) << r;
  EXPECT_EQ(d.aggobjmark(1), 0);
  EXPECT_EQ(d.aggobjmark(2), 5);
}

TEST_F(ScalingTest, SubstitutesTwoTermEqualities) {
  opt.scalealin = 0;  // keep the tiny coefficient of row 4 as it is
  Matrix a({
      {{{1, 1}, {4, -2}}, 3, 3, 0},          // x - 2w = 3: x = 3 + 2w
      {{{1, 1}, {3, 1}}, 0, 1e51, 0},        // x + z >= 0
      {{{1, 1}, {4, 1}}, -1e51, 5, 0},       // x + w <= 5: merged into 3w
      {{{1, 1e-12}, {2, 1}}, 0, 1, 0},       // x too small: untouched
      {{{2, 1}}, 0, 0, 0},                   // objective
  });
  a.scale(4, 3);
  const ProblemData& d = probdata();
  ASSERT_EQ(d.aggrowcount, 2);
  EXPECT_EQ(aggrow(5), (Entries{{3, 1}, {4, 2}}));
  EXPECT_EQ(d.agglo(5), -3);
  EXPECT_EQ(d.aggup(5), 1e51);
  EXPECT_EQ(aggrow(6), (Entries{{4, 3}}));
  EXPECT_EQ(d.aggup(6), 2);
  EXPECT_EQ(d.aggnnz, 3);
}

TEST_F(ScalingTest, IdentifiesProportionalDefinitions) {
  Matrix a({
      {{{1, 1}, {2, 2}, {4, -1}}, 1, 1, 4},  // w4 = x + 2y - 1
      {{{1, 3}, {2, 6}, {5, -1}}, 2, 2, 4},  // w5 = 3x + 6y - 2 = 3 w4 + 1
      {{{1, 1}, {2, 3}, {6, -1}}, 0, 0, 4},  // w6: not proportional
      {{{1, 2}, {2, 4}, {7, -1}}, 0, 0, 4},  // w7 = 2 w4 + 2
      {{{4, 1}}, 0, 0, 0},
  });
  a.scale(7, 3);
  const ProblemData& d = probdata();
  ASSERT_EQ(d.idrelcount, 2);
  EXPECT_EQ(d.idrelx(1), 4);
  EXPECT_EQ(d.idrely(1), 5);
  EXPECT_DOUBLE_EQ(d.idrelratio(1), 3);
  EXPECT_DOUBLE_EQ(d.idrelconst(1), 1);
  EXPECT_EQ(d.idrelx(2), 4);
  EXPECT_EQ(d.idrely(2), 7);
  EXPECT_DOUBLE_EQ(d.idrelconst(2), 2);
}

TEST_F(ScalingTest, WithoutAuxiliariesAlinplusaggIsTheInput) {
  Matrix a({
      {{{1, 1}, {2, 1}}, 1, 1, 0},
      {{{1, 2}}, 0, 4, 1},
      {{{2, 1}}, 0, 0, 0},
  });
  a.scale(2, 2);
  const ProblemData& d = probdata();
  EXPECT_EQ(d.aggrowcount, 0);
  EXPECT_EQ(d.idrelcount, 0);
  ASSERT_EQ(d.mlinplusagg, 3);
  EXPECT_EQ(d.alinplusaggnnz, 4);
  EXPECT_EQ(aggrow(2), (Entries{{1, 2}}));
  EXPECT_EQ(d.aggtype(2), 1);
  EXPECT_EQ(aggrow(3), (Entries{{2, 1}}));
}

TEST_F(ScalingTest, CopiesScaledValuesIntoTheFinalMatrix) {
  Matrix a({{{{1, 1e-9}, {2, 2e-9}}, 0, 1, 0}, {{{1, 1}}, 0, 0, 0}});
  a.scale(2, 2);
  Arr<double> dest(5, 7.0);
  linscalecopy(dest);
  EXPECT_DOUBLE_EQ(dest(1), 1e-8);
  EXPECT_DOUBLE_EQ(dest(2), 2e-8);
  EXPECT_EQ(dest(3), 7.0);  // the objective row and beyond are left alone

  freeprobdata();  // nothing scaled: nothing copied
  Matrix b({{{{1, 1}}, 0, 1, 0}, {{{1, 1}}, 0, 0, 0}});
  b.scale(2, 2);
  Arr<double> dest2(2, 7.0);
  linscalecopy(dest2);
  EXPECT_EQ(dest2(1), 7.0);
}

}  // namespace
}  // namespace tov
