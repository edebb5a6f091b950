// Tangent cuts of nonlinear rows: tangency at the point in model order, the
// violation test, the random points of the box and their grid, the validity
// of every cut for a convex row, the skipping of cuts that are not finite,
// and the room of the caller's arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frontend/modelbuilder.h"
#include "frontend/evalservice.h"
#include "frontend/jacobian.h"
#include "frontend/modelopts.h"
#include "frontend/prepare.h"
#include "frontend/run.h"
#include "frontend/symbols.h"
#include "frontend/tangent.h"
#include "frontend/terms.h"

int yyparse();

namespace {

using namespace tov;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Parses a model into a fresh front end and runs the hand-over's set-up.
void setupmodel(const std::string& text) {
  ASSERT_EQ(testmodel::loadrows(text), 0);
  ASSERT_EQ(nlpsetup(), 0);
}

// OrigJacobian row of a named model row, and its NLP row.
int modelrow(const char* name) {
  const NlpData& d = nlpdata();
  for (int j = 1; j <= d.morig; ++j)
    if (rowbyindex(d.rowlist(j))->name == name) return j;
  return 0;
}
int nlprow(const char* name) { return nlpdata().RowPosition(modelrow(name)); }

// The caller's cut arrays (lower bound 1), sized to their room.
struct Cuts {
  Arr<double> val, lo, up;
  Arr<int> col, start;
  int ncut = 0, nnz = 0;
  explicit Cuts(int rows = 64, int entries = 512, int starts = -1)
      : val(entries), lo(rows), up(rows), col(entries), start(starts < 0 ? rows + 1 : starts) {}
  // Entries of cut q (1-based): model column -> coefficient.
  std::map<int, double> entries(int q) const {
    std::map<int, double> m;
    for (int p = start(q); p < start(q + 1); ++p) m[col(p)] = val(p);
    return m;
  }
  double activity(int q, const std::vector<double>& x) const {
    double a = 0.0;
    for (int p = start(q); p < start(q + 1); ++p) a += val(p) * x[col(p) - 1];
    return a;
  }
};

// What a relaxation round hands over besides the cut arrays: the box, the
// maps and the model row data of nlpdata().
struct Round {
  Arr<double> xlo, xup, rowlo, rowup, rowconst;
  Arr<int> varorder, roworder;
  Round() {
    const NlpData& d = nlpdata();
    xlo.assign(d.norig);
    xup.assign(d.norig);
    for (int v = 1; v <= d.norig; ++v) {
      xlo(v) = varbyindex(v)->lower;
      xup(v) = varbyindex(v)->upper;
    }
    rowlo = d.rowlower;
    rowup = d.rowupper;
    rowconst = d.rowconst;
    varorder = d.VarOrder;
    roworder = d.RowOrder;
  }
};

Arr<int> rowlist(const std::vector<int>& rows) {
  Arr<int> a(static_cast<int>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) a(static_cast<int>(i) + 1) = rows[i];
  return a;
}

// tangentcuts at x (model order, x[v-1] for variable v).
int tangent(Cuts& c, Round& k, const std::vector<int>& rows, const std::vector<double>& x,
            double tol) {
  const NlpData& d = nlpdata();
  Arr<double> y(d.norig), ny(d.norig);
  for (int v = 1; v <= d.norig; ++v) y(v) = x[v - 1];
  for (int p = 1; p <= d.norig; ++p) ny(p) = x[d.VarOrder(p) - 1];
  const Arr<int> list = rowlist(rows);
  const int n = static_cast<int>(rows.size());
  const double inttol = 1e-5;
  return tangentcuts(inttol, tol, n, list, c.val, c.start, c.col, c.ncut, c.nnz, ny, y, k.xlo,
                     k.xup, k.varorder, k.rowlo, k.rowup, k.rowconst, k.roworder, c.lo, c.up);
}

int randcuts(Cuts& c, Round& k, const std::vector<int>& rows) {
  Arr<double> work(nlpdata().norig, 123.0);
  const Arr<int> list = rowlist(rows);
  const int n = static_cast<int>(rows.size());
  const double inttol = 1e-5, contol = 1e-6;
  return randtangentcuts(inttol, contol, n, list, c.val, c.start, c.col, c.ncut, c.nnz, work,
                         k.xlo, k.xup, k.varorder, k.rowlo, k.rowup, k.rowconst, k.roworder,
                         c.lo, c.up);
}

double rowval(int k, const std::vector<double>& x) {
  double v = 0.0;
  rowvalue(k, x.data(), v);
  return v;
}

// Convex rows (convex <= upper, concave >= lower), a linear convex row and
// an ordinary row; w comes first and is linear, so the NLP order differs
// from the model's.
const char* kConvex =
    "VARIABLES w, x, y, z;\n"
    "LOWER_BOUNDS { w: -3; x: -2; y: 0.5; z: 0; }\n"
    "UPPER_BOUNDS { w: 3; x: 3; y: 4; z: 5; }\n"
    "CONVEX_EQUATIONS q, e, lg, fr, lin;\n"
    "EQUATIONS o;\n"
    "q: x^2 + 2*y^2 - x*y + 3*w + 1 <= 12;\n"
    "e: exp(x - y) + z^2 - 2 <= 6;\n"
    "lg: log(y) + 0.5*z^0.5 - w >= -1;\n"
    "fr: x^2/y + w <= 9;\n"
    "lin: w + x <= 4;\n"
    "o: x*y*z <= 100;\n"
    "OBJ: minimize x + y;\n";
const char* kConvexRows[] = {"q", "e", "lg", "fr"};

TEST(TangentCuts, CutAtAViolatingPointIsTheTangentInModelOrder) {
  setupmodel(kConvex);
  const NlpData& d = nlpdata();
  ASSERT_EQ(d.nconvex, 5);
  // A point that violates every convex nonlinear row.
  const std::vector<double> p{3.0, 3.0, 0.5, 5.0};
  Round k;
  for (const char* name : kConvexRows) {
    SCOPED_TRACE(name);
    const int m = modelrow(name);
    Cuts c;
    ASSERT_EQ(tangent(c, k, {nlprow(name)}, p, 1e-6), 0);
    ASSERT_EQ(c.ncut, 1);
    ASSERT_EQ(c.start(1), 1);
    ASSERT_EQ(c.start(2), c.nnz + 1);
    // Columns: the row's model variables, increasing.
    const std::map<int, double> e = c.entries(1);
    int prev = 0;
    for (int q = c.start(1); q < c.start(2); ++q) {
      EXPECT_GT(c.col(q), prev);
      prev = c.col(q);
    }
    // Coefficients: the row's gradient at p (central differences).
    for (int v = 1; v <= d.norig; ++v) {
      std::vector<double> a = p, b = p;
      const double h = 1e-6;
      a[v - 1] += h;
      b[v - 1] -= h;
      const double fd = (rowval(m, a) - rowval(m, b)) / (2 * h);
      const auto it = e.find(v);
      EXPECT_NEAR(it == e.end() ? 0.0 : it->second, fd, 1e-5 * (1 + std::fabs(fd))) << v;
    }
    // Value: activity plus rho is the row's value at p, on both sides.
    const double f = rowval(m, p), a = c.activity(1, p);
    if (d.rowupper(m) < 1e50) {
      EXPECT_NEAR(a + (d.rowupper(m) - c.up(1)), f, 1e-9 * (1 + std::fabs(f)));
      EXPECT_GT(a, c.up(1));
    } else {
      EXPECT_NEAR(a + (d.rowlower(m) - c.lo(1)), f, 1e-9 * (1 + std::fabs(f)));
      EXPECT_LT(a, c.lo(1));
    }
  }
  resetnlpdata();
}

TEST(TangentCuts, KeepsOnlyCutsViolatedBeyondTheTolerance) {
  setupmodel(
      "VARIABLES x, y;\n"
      "LOWER_BOUNDS { x: -10; y: -10; }\n"
      "UPPER_BOUNDS { x: 10; y: 10; }\n"
      "CONVEX_EQUATIONS c, lin;\n"
      "c: x^2 <= 4;\n"
      "lin: x + y <= 1;\n"
      "OBJ: minimize y;\n");
  Round k;
  const int c = nlprow("c"), lin = nlprow("lin");
  // At x = 3 the cut is 6x <= 13 with activity 18: violated by exactly 5.
  struct Case {
    double x, tol;
    int cuts;
  } cases[] = {{3.0, 5.0, 0}, {3.0, 4.999, 1}, {-3.0, 5.0, 0}, {-3.0, 4.999, 1},
               {1.0, 0.0, 0}, {2.0, 0.0, 0}, {2.5, 0.0, 1}};
  for (const Case& t : cases) {
    Cuts cuts;
    cuts.ncut = 2;  // rows already in the set stay
    cuts.nnz = 5;
    cuts.start(3) = -9;
    EXPECT_EQ(tangent(cuts, k, {lin, c, lin}, {t.x, 7.0}, t.tol), 0);
    EXPECT_EQ(cuts.ncut, 2 + t.cuts) << t.x << " " << t.tol;
    EXPECT_EQ(cuts.start(cuts.ncut + 1), cuts.nnz + 1);
    if (t.cuts == 1) {
      EXPECT_EQ(cuts.nnz, 6);
      EXPECT_EQ(cuts.col(6), 1);
      EXPECT_EQ(cuts.val(6), 2 * t.x);
      EXPECT_EQ(cuts.up(3), 4 + t.x * t.x);
      EXPECT_EQ(cuts.lo(3), -1e51);
    }
  }
  // An empty list only sets the start of the next row.
  Cuts cuts;
  cuts.start(1) = 77;
  EXPECT_EQ(tangent(cuts, k, {}, {3.0, 0.0}, 0.0), 0);
  EXPECT_EQ(cuts.start(1), 1);
  EXPECT_EQ(cuts.ncut, 0);
  resetnlpdata();
}

// x^2 + 3w <= 4 with x in [0, 10]: the random points sit on the grid of 21
// levels 0.5, 0.95, ..., 9.5 and the linear w at 0.
const char* kGrid =
    "VARIABLES w, x;\n"
    "LOWER_BOUNDS { w: -5; x: 0; }\n"
    "UPPER_BOUNDS { w: 5; x: 10; }\n"
    "CONVEX_EQUATIONS q, lin;\n"
    "q: x^2 + 3*w <= 4;\n"
    "lin: w - x <= 1;\n"
    "OBJ: minimize w;\n";

TEST(RandTangentCuts, PointsLieOnTheGridAndRepeatWithTheSeed) {
  setupmodel(kGrid);
  Round k;
  const int q = nlprow("q"), lin = nlprow("lin");
  std::set<double> levels;
  for (int i = 0; i <= 20; ++i) levels.insert(0 + (i / 20.0 * 0.9 + 0.05) * 10);
  auto run = [&](Cuts& c) {
    std::srand(1456789);
    EXPECT_EQ(randcuts(c, k, {lin, q, lin, q}), 0);
  };
  Cuts a, b;
  run(a);
  run(b);
  ASSERT_EQ(a.ncut, 8);  // noutpervar 4 times one nonlinear variable, twice
  ASSERT_EQ(a.nnz, 16);
  ASSERT_EQ(a.start(9), 17);
  std::set<double> seen;
  for (int r = 1; r <= a.ncut; ++r) {
    const std::map<int, double> e = a.entries(r);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e.at(1), 3.0);  // w, linear
    const double xhat = e.at(2) / 2;
    EXPECT_TRUE(levels.count(xhat)) << xhat;
    seen.insert(xhat);
    EXPECT_EQ(a.up(r), 4 + xhat * xhat);
    EXPECT_EQ(a.lo(r), -1e51);
    EXPECT_EQ(b.entries(r), e);
    EXPECT_EQ(b.up(r), a.up(r));
  }
  EXPECT_GT(seen.size(), 1u);
  // An outgrid outside its range is the default grid.
  fopt.outgrid = 0;
  Cuts g;
  run(g);
  ASSERT_EQ(g.ncut, a.ncut);
  for (int r = 1; r <= a.ncut; ++r) EXPECT_EQ(g.entries(r), a.entries(r));
  fopt.outgrid = 20;
  // noutpervar 0: no cut, but the next row's start is set.
  fopt.noutpervar = 0;
  Cuts z;
  z.ncut = 1;
  z.nnz = 3;
  z.start(2) = -1;
  EXPECT_EQ(randcuts(z, k, {q}), 0);
  EXPECT_EQ(z.ncut, 1);
  EXPECT_EQ(z.nnz, 3);
  EXPECT_EQ(z.start(2), 4);
  resetnlpdata();
}

// No cut of either generator removes a point that satisfies its convex row.
TEST(TangentCuts, RandomisedNoCutRemovesAFeasiblePointOfItsRow) {
  setupmodel(kConvex);
  const NlpData& d = nlpdata();
  Round k;
  std::mt19937 gen(2024);
  auto sample = [&]() {
    std::vector<double> x(static_cast<std::size_t>(d.norig));
    for (int v = 1; v <= d.norig; ++v)
      x[v - 1] = std::uniform_real_distribution<double>(k.xlo(v), k.xup(v))(gen);
    return x;
  };
  std::srand(1456789);
  for (const char* name : kConvexRows) {
    SCOPED_TRACE(name);
    const int m = modelrow(name);
    const double lo = d.rowlower(m), up = d.rowupper(m);
    auto feasible = [&](const std::vector<double>& x) {
      const double v = rowval(m, x);
      return v >= lo && v <= up;
    };
    Cuts c(400, 4000);
    ASSERT_EQ(randcuts(c, k, {nlprow(name)}), 0);
    const int nrand = c.ncut;
    EXPECT_GT(nrand, 0);
    // Tangents at infeasible sample points.
    for (int i = 0; i < 200; ++i) {
      const std::vector<double> x = sample();
      if (!feasible(x)) {
        ASSERT_EQ(tangent(c, k, {nlprow(name)}, x, 1e-6), 0);
      }
    }
    EXPECT_GT(c.ncut, nrand);
    int checked = 0;
    for (int i = 0; i < 4000; ++i) {
      const std::vector<double> x = sample();
      if (!feasible(x)) continue;
      ++checked;
      for (int r = 1; r <= c.ncut; ++r) {
        const double a = c.activity(r, x);
        const double tl = 1e-8 * (1 + std::fabs(c.lo(r))), tu = 1e-8 * (1 + std::fabs(c.up(r)));
        ASSERT_GE(a, c.lo(r) - tl) << "cut " << r;
        ASSERT_LE(a, c.up(r) + tu) << "cut " << r;
      }
    }
    EXPECT_GT(checked, 50);
  }
  resetnlpdata();
}

TEST(TangentCuts, LinearRowsAndRowsOutsideTheMatrixGiveNoCut) {
  setupmodel(kConvex);
  Round k;
  const int morig = nlpdata().morig;
  Cuts c;
  EXPECT_EQ(tangent(c, k, {nlprow("lin"), morig + 1, morig + 5, 0}, {3, 3, 0.5, 5}, -1e300), 0);
  EXPECT_EQ(randcuts(c, k, {nlprow("lin"), morig + 1, -2}), 0);
  EXPECT_EQ(c.ncut, 0);
  EXPECT_EQ(c.nnz, 0);
  EXPECT_EQ(c.start(1), 1);
  resetnlpdata();
}

// Points where the gradient or the value is not finite, and bounds or
// constants that make the cut's bounds overflow: the cut is skipped.
TEST(TangentCuts, CutsThatAreNotFiniteAreSkipped) {
  setupmodel(
      "VARIABLES x, y;\n"
      "LOWER_BOUNDS { x: 0; y: 0; }\n"
      "UPPER_BOUNDS { x: 4; y: 4; }\n"
      "CONVEX_EQUATIONS a, b;\n"
      "a: -log(x) + y <= 2;\n"
      "b: y - x^0.5 <= 0;\n"
      "OBJ: minimize y;\n");
  Round k;
  const int a = nlprow("a"), b = nlprow("b");
  struct Case {
    std::vector<double> x;
    int row, cuts;
  } cases[] = {
      {{0.0, 4.0}, a, 0},    // log at 0
      {{1.0, 4.0}, a, 1},
      {{0.0, 1.0}, b, 0},    // x^0.5 at 0
      {{1.0, 4.0}, b, 1},
      {{kNaN, 4.0}, b, 0},
      {{1.0, kInf}, b, 0},   // linear variable at infinity
  };
  for (const Case& t : cases) {
    Cuts c;
    EXPECT_EQ(tangent(c, k, {t.row}, t.x, 1e-6), 0);
    EXPECT_EQ(c.ncut, t.cuts) << t.x[0] << "," << t.x[1];
    EXPECT_EQ(c.start(c.ncut + 1), c.nnz + 1);
    for (int p = 1; p <= c.nnz; ++p) EXPECT_TRUE(std::isfinite(c.val(p)));
    for (int r = 1; r <= c.ncut; ++r) EXPECT_TRUE(std::isfinite(c.lo(r)) && std::isfinite(c.up(r)));
  }

  // Row data of the caller: bounds and constants of the cut row at x = 1.
  const int kb = modelrow("b");
  struct BoundCase {
    double lo, up, c;
    int cuts;
    double cutlo, cutup;
  } bounds[] = {
      {-kInf, 0.0, 0.0, 1, -1e51, 0.5},        // no lower bound: the option's infinity
      {-1.0, kInf, 0.0, 1, -0.5, 1e51},        // no upper bound
      {-1e51, 1.7e308, -1.7e308, 0, 0, 0},     // up - rho overflows
      {-1.7e308, 0.0, 1.7e308, 0, 0, 0},       // lo - rho overflows
      {-1e51, 0.0, kNaN, 0, 0, 0},             // NaN constant
      {kNaN, 0.0, 0.0, 0, 0, 0},               // NaN bound
      {kInf, kInf, 0.0, 0, 0, 0},              // lower bound +infinity
      {-kInf, kInf, kNaN, 0, 0, 0},            // no bounds, NaN constant
  };
  for (const BoundCase& t : bounds) {
    SCOPED_TRACE(t.c);
    Round r;
    r.rowlo(kb) = t.lo;
    r.rowup(kb) = t.up;
    r.rowconst(kb) = t.c;
    // The row is y - sqrt(x): at x = 1, y = 0 the cut is -0.5x + y, rho = -0.5.
    Cuts c;
    EXPECT_EQ(tangent(c, r, {b}, {1.0, 0.0}, -1e300), 0);  // keeps every finite cut
    ASSERT_EQ(c.ncut, t.cuts);
    if (t.cuts == 1) {
      EXPECT_EQ(c.lo(1), t.cutlo);
      EXPECT_EQ(c.up(1), t.cutup);
      EXPECT_EQ(c.entries(1), (std::map<int, double>{{1, -0.5}, {2, 1.0}}));
    }
  }

  // A box without finite points: every random attempt is skipped.
  for (double lo : {-1e308, kNaN, -kInf}) {
    Round r;
    r.xlo(1) = lo;
    r.xup(1) = 1e308;
    Cuts c;
    std::srand(1456789);
    EXPECT_EQ(randcuts(c, r, {a, b}), 0);
    EXPECT_EQ(c.ncut, 0);
    EXPECT_EQ(c.start(1), 1);
  }
  resetnlpdata();
}

// The room of every array is checked before a cut row is written: a row that
// does not fit is dropped and reported, a later shorter row still fits.
TEST(TangentCuts, CutsThatDoNotFitAreDroppedAndReported) {
  setupmodel(
      "VARIABLES x, y, z;\n"
      "LOWER_BOUNDS { x: 0.5; y: 0.5; z: 0.5; }\n"
      "UPPER_BOUNDS { x: 4; y: 4; z: 4; }\n"
      "CONVEX_EQUATIONS big, small;\n"
      "big: x^2 + y^2 + z^2 <= 3;\n"
      "small: x^2 <= 1;\n"
      "OBJ: minimize x;\n");
  Round k;
  const int big = nlprow("big"), small = nlprow("small");
  const std::vector<double> p{3.0, 3.0, 3.0};
  struct Case {
    int rows, entries, starts;
    std::vector<int> list;
    int status, ncut, nnz;
  } cases[] = {
      {4, 4, 5, {big, small}, 0, 2, 4},
      {4, 2, 5, {big, small}, -1, 1, 1},   // big needs 3 entries
      {4, 3, 5, {big, small}, -1, 1, 3},   // small finds no entry left
      {1, 8, 5, {small, big}, -1, 1, 1},   // one row of bounds
      {4, 8, 2, {small, big}, -1, 1, 1},   // the starts hold one row
      {4, 8, 0, {small}, -1, 0, 0},        // no start at all
      {0, 0, 1, {big, small}, -1, 0, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.rows << " rows, " << t.entries << " entries, "
                                    << t.starts << " starts");
    Cuts c(t.rows, t.entries, t.starts);
    EXPECT_EQ(tangent(c, k, t.list, p, 1e-6), t.status);
    EXPECT_EQ(c.ncut, t.ncut);
    EXPECT_EQ(c.nnz, t.nnz);
    if (t.starts > 0) {
      EXPECT_EQ(c.start(c.ncut + 1), c.nnz + 1);
    }
    for (int r = 1; r <= c.ncut; ++r) {
      const std::map<int, double> e = c.entries(r);
      EXPECT_EQ(e.at(1), 6.0);  // 2x at x = 3, in either row
      EXPECT_EQ(c.up(r), e.size() == 1 ? 1.0 + 9.0 : 3.0 + 27.0);
    }
  }
  // A count beyond the list reads no further.
  {
    Cuts c;
    Arr<int> list = rowlist({small});
    Arr<double> y(3, 3.0), ny(3, 3.0);
    const int n = 5;
    const double inttol = 0, tol = 0;
    EXPECT_EQ(tangentcuts(inttol, tol, n, list, c.val, c.start, c.col, c.ncut, c.nnz, ny, y,
                          k.xlo, k.xup, k.varorder, k.rowlo, k.rowup, k.rowconst, k.roworder,
                          c.lo, c.up),
              -1);
    EXPECT_EQ(c.ncut, 1);
  }
  // Random cuts: the attempts that do not fit are dropped; the draws go on,
  // so the cuts of the next row do not depend on the room of this one.
  std::srand(1456789);
  Cuts full;
  EXPECT_EQ(randcuts(full, k, {big, small}), 0);
  ASSERT_EQ(full.ncut, 12 + 4);
  std::srand(1456789);
  Cuts part(16, 11 * 3 + 2);  // the last big cut and two small ones do not fit
  EXPECT_EQ(randcuts(part, k, {big, small}), -1);
  ASSERT_EQ(part.ncut, 11 + 2);
  EXPECT_EQ(part.nnz, 11 * 3 + 2);
  for (int r = 1; r <= 11; ++r) EXPECT_EQ(part.entries(r), full.entries(r)) << r;
  for (int r = 1; r <= 2; ++r) {
    EXPECT_EQ(part.entries(11 + r), full.entries(12 + r)) << r;
    EXPECT_EQ(part.up(11 + r), full.up(12 + r)) << r;
  }
  EXPECT_EQ(part.start(part.ncut + 1), part.nnz + 1);
  // Without the variable order the gradient cannot be put in model order:
  // the cut is dropped and the failure reported.
  const Arr<int>* order = frontmatrices().VarOrder;
  frontmatrices().VarOrder = nullptr;
  Cuts none;
  EXPECT_EQ(tangent(none, k, {small}, p, 1e-6), -1);
  EXPECT_EQ(randcuts(none, k, {small}), -1);
  EXPECT_EQ(none.ncut, 0);
  EXPECT_EQ(none.start(1), 1);
  frontmatrices().VarOrder = order;
  resetnlpdata();
}

}  // namespace
