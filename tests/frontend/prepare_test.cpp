// Preparation of compiled rows: the split of a row into nonlinear program,
// constant partials and constant term; the structure flags; the row and
// variable reordering; the nonlinear pattern; the messages of unknown opcodes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frontend/compiler.h"
#include "frontend/evalservice.h"
#include "frontend/evaluator.h"
#include "frontend/jacobian.h"
#include "frontend/prepare.h"
#include "treebuild.h"

namespace {

using namespace tov;

// Compiles the given rows (entry 0 the objective; empty text: no tree) over
// nvars variables into compiledrows(); fresh trees are kept in trees.
void compilerows(treebuild::Trees& trees, const std::vector<std::string>& rows, int nvars) {
  // The compiled rows are global, so what an earlier test left has to go before new rows are
  // compiled.
  resetnlpdata();
  CompileInput in;
  // Entry 0 is the objective and does not count as a constraint.
  in.nneq = static_cast<int>(rows.size()) - 1;
  in.norig = nvars;
  for (const std::string& r : rows) {
    RowSource s;
    s.tree = r.empty() ? nullptr : trees.parse(r);
    s.name = "r";
    in.rows.push_back(s);
  }
  compiler(in);
}

// Runs the complete program saved by keepfullprograms(), which must have been called before. The
// row's linear terms and constant are therefore included, unlike in evalrow() after weeding.
double fullvalue(int r, const double* x) {
  const FullProgram& fp = fullprograms()[r];
  double f[1] = {0.0};
  evaluator(fp.func.len, fp.func.data(), fp.e, x, compiledrows().accum.data(), f);
  return f[0];
}

// Constant partials of compiled row r (complete programs, identity order).
std::vector<double> constpartials(int r, int nvars) {
  // A single dense row with 1-based columns: for three variables the columns are 1, 2, 3 and the
  // end pointer is 4, one past the last entry.
  SparseMatrix* m = spcreate(nullptr, 0, 1, nvars, nvars);
  for (int k = 0; k < nvars; ++k) m->ptr[1][k] = k + 1;
  m->ptr[0][1] = nvars + 1;
  m->dim[0] = 1;
  m->nnz = nvars;
  Arr<int> ident(nvars), rowlist(1);
  for (int k = 1; k <= nvars; ++k) ident(k) = k;
  rowlist(1) = r;
  std::vector<int> pos(nvars);
  for (int k = 0; k < nvars; ++k) pos[k] = k;
  // The start value -7 exposes an entry that rowconstjac() did not write; a 0 would pass for a
  // missing coefficient.
  std::vector<double> J(nvars, -7.0);
  rowconstjac(J.data(), *m, pos.data(), ident, rowlist, 1);
  spfree(m);
  return J;
}

// Central difference: x is a copy, moved to x + h and then by 2h to x - h, so the caller's point
// stays as it was.
double fd(const ExprNode* t, std::vector<double> x, int v) {
  const double h = 1e-6;
  x[v] += h;
  const double a = treeeval(t, x.data());
  x[v] -= 2 * h;
  const double b = treeeval(t, x.data());
  return (a - b) / (2 * h);
}

// A row equals its nonlinear part plus the coefficients times x, y, z plus the constant. For (x*y
// + 5)*2 - (z + 4)/2 these are x*y*2, -0.5 for z, and 10 - 2 = 8.
struct SplitCase {
  const char* row;
  const char* nonlinear;  // expected nonlinear part, "" for none
  double constant;
  std::vector<double> coef;  // constant partials of x, y, z
};

TEST(Prepare, SplitsRowsIntoNonlinearPartCoefficientsAndConstant) {
  const SplitCase cases[] = {
      {"2*(3*x + y) + 5", "", 5, {6, 2, 0}},
      {"exp(x + 1) + 3*x", "exp(x + 1)", 0, {3, 0, 0}},
      {"(x + 1)*(y + 2)", "(x + 1)*(y + 2)", 0, {0, 0, 0}},
      {"12.5", "", 12.5, {0, 0, 0}},
      {"x*y + 3", "x*y", 3, {0, 0, 0}},
      {"-(x*y + 5) + 2*z - 1", "-(x*y)", -6, {0, 0, 2}},
      {"(x*y + 5)*2 - (z + 4)/2", "x*y*2", 8, {0, 0, -0.5}},
      {"x*2 + y", "", 0, {2, 1, 0}},
      {"3 - x*exp(y)", "-(x*exp(y))", 3, {0, 0, 0}},
      {"-(-(z - 2)) + x/y", "x/y", -2, {0, 0, 1}},
  };
  const std::vector<std::vector<double>> points = {{0.5, 1.5, -2.0}, {2.0, 0.25, 3.0}, {-1.0, 2.0, 0.5}};
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.row);
    treebuild::Trees trees;
    // The same row as objective (row 0) and as row 1.
    compilerows(trees, {c.row, c.row}, 3);
    // The order matters: the coefficients, the complete copies and the constants are all taken
    // from whole rows, and weedrows() then strips the linear terms and constants from the
    // programs.
    const std::vector<double> coef1 = constpartials(1, 3);
    keepfullprograms(1);
    Arr<double> rc;
    rowconstants(0, 1, 1, rc);
    weedrows(0, 1, 1);
    prunederivs(1);
    EXPECT_EQ(rc(0), c.constant);
    EXPECT_EQ(rc(1), c.constant);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(coef1[k], c.coef[k]) << k;
    const ExprNode* full = trees.parse(c.row);
    const ExprNode* nl = *c.nonlinear ? trees.parse(c.nonlinear) : nullptr;
    // A purely linear row must be left with no instructions at all, in the function as well as in
    // the derivative.
    if (nl == nullptr) {
      EXPECT_EQ(compiledrows().rows[1].func.len, 0);
      EXPECT_EQ(compiledrows().rows[1].deriv.len, 0);
    }
    for (const std::vector<double>& x : points) {
      const double want = treeeval(full, x.data());
      const double n = evalrow(1, x.data());
      EXPECT_NEAR(n, nl ? treeeval(nl, x.data()) : 0.0, 1e-12);
      EXPECT_NEAR(evalrow(0, x.data()), n, 0.0);
      EXPECT_NEAR(n + coef1[0] * x[0] + coef1[1] * x[1] + coef1[2] * x[2] + rc(1), want, 1e-12);
      EXPECT_NEAR(fullvalue(1, x.data()), want, 1e-12);
      const int list[] = {1, 2, 3};
      double g[3];
      // After weeding the gradient covers the nonlinear part only: for exp(x + 1) + 3*x it is
      // exp(x + 1), and the 3 is found in coef1.
      rowgrad(1, x.data(), 3, g, list);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], nl ? fd(nl, x, k) : 0.0, 1e-6) << "d/dx" << k + 1;
    }
    // The accumulators are shared between rows, so the gradient calls must leave them at zero; a
    // leftover would be added to the next gradient.
    for (double a : compiledrows().accum) EXPECT_EQ(a, 0.0);
  }
}

TEST(Prepare, NonlinearFlagsAndTheirUnion) {
  treebuild::Trees trees;
  // Objective w*w + x; row 1 x*y + z; row 2 exp(z) + 2*x; row 3 (x*0 + 1)*y.
  compilerows(trees, {"w*w + x", "x*y + z", "exp(z) + 2*x", "(x*0 + 1)*y"}, 4);
  Arr<int> rowvar, objvar, rowflags;
  nonlinearvars(3, rowvar, objvar, rowflags);
  // x is linear in the objective and gets no flag there, while w is nonlinear only there. Row 3
  // folds to plain y, so its row flag is 0.
  const int rv[] = {1, 1, 1, 0}, ov[] = {0, 0, 0, 1}, rf[] = {1, 1, 1, 0};
  for (int v = 1; v <= 4; ++v) {
    EXPECT_EQ(rowvar(v), rv[v - 1]) << v;
    EXPECT_EQ(objvar(v), ov[v - 1]) << v;
  }
  for (int r = 0; r <= 3; ++r) EXPECT_EQ(rowflags(r), rf[r]) << r;

  Arr<int> all;
  int count = 0;
  unionflags(all, &count, 4, {&objvar, &rowvar});
  EXPECT_EQ(count, 4);
  // The flags are added to what the array already holds: rowvar alone marks three variables, but w
  // stays set from the first call and the count remains 4.
  unionflags(all, &count, 4, {&rowvar});
  EXPECT_EQ(count, 4);
  for (int v = 1; v <= 4; ++v) EXPECT_EQ(all(v), 1);
}

TEST(Prepare, PermuteRowsMovesProgramsAndKeepsWorkArrays) {
  treebuild::Trees trees;
  compilerows(trees, {"x*x", "x*y", "exp(y)", "y/x"}, 2);
  keepfullprograms(3);
  std::vector<double*> ework;
  for (const RowProgram& r : compiledrows().rows) ework.push_back(r.ework);
  const double x[] = {2.0, 3.0};
  const double before[] = {evalrow(0, x), evalrow(1, x), evalrow(2, x), evalrow(3, x)};

  // Row 3 is named twice and row 2 is missing, so this is no permutation; it must be refused
  // before a program has moved.
  Arr<int> bad(3);
  bad(1) = 3;
  bad(2) = 3;
  bad(3) = 1;
  EXPECT_EQ(permuterows(bad, 3), -1);
  EXPECT_EQ(evalrow(1, x), before[1]);

  // order(new) is the old row number: new row 1 takes old row 3, which is y/x = 1.5 at this point.
  // The objective in row 0 keeps its place.
  Arr<int> order(3);
  order(1) = 3;
  order(2) = 1;
  order(3) = 2;
  ASSERT_EQ(permuterows(order, 3), 0);
  EXPECT_EQ(evalrow(0, x), before[0]);
  EXPECT_EQ(evalrow(1, x), before[3]);
  EXPECT_EQ(evalrow(2, x), before[1]);
  EXPECT_EQ(evalrow(3, x), before[2]);
  // The work array travels with its program, so the pointer of old row 3 is now found in row 1.
  EXPECT_EQ(compiledrows().rows[1].ework, ework[3]);
  // The complete programs keep the model's numbering and their work arrays.
  for (int r = 0; r <= 3; ++r) EXPECT_EQ(fullvalue(r, x), before[r]);
}

TEST(Prepare, RenumberVarsReadsTheNlpOrder) {
  treebuild::Trees trees;
  compilerows(trees, {"x*y*y + exp(z)", "z*x"}, 3);
  // NLP positions: x -> 3, y -> 1, z -> 2.
  Arr<int> varpos(3);
  varpos(1) = 3;
  varpos(2) = 1;
  varpos(3) = 2;
  const double x[] = {1.5, -0.5, 0.25};
  // The same point in the new order, (y, z, x) = (-0.5, 0.25, 1.5). Values must agree exactly,
  // because only the variable numbers in the loads change.
  const double xnlp[] = {x[1], x[2], x[0]};
  const double v0 = evalrow(0, x);
  renumbervars(varpos, 1);
  EXPECT_EQ(evalrow(0, xnlp), v0);
  // The list and the gradient also use the new numbers, so g[0] is the derivative for y: 2 * 1.5 *
  // -0.5 = -1.5.
  const int list[] = {1, 2, 3};
  double g[3];
  rowgrad(0, xnlp, 3, g, list);
  EXPECT_DOUBLE_EQ(g[0], 2 * x[0] * x[1]);  // d/dy
  EXPECT_DOUBLE_EQ(g[1], std::exp(x[2]));   // d/dz
  EXPECT_DOUBLE_EQ(g[2], x[1] * x[1]);      // d/dx
  EXPECT_DOUBLE_EQ(evalrow(1, xnlp), x[2] * x[0]);
}

TEST(Prepare, NonlinearPatternTakesLoadedColumnsInPatternOrder) {
  treebuild::Trees trees;
  // Row 1 nonlinear in x1, x3; row 2 in x2; row 3 linear.
  compilerows(trees, {"", "x1*x3 + x2", "exp(x2) + x4", "x1 + x4"}, 4);
  // Weeding comes first so that the linear x2 of row 1 is no longer loaded and does not count as
  // nonlinear.
  weedrows(1, 3, 1);
  prunederivs(3);
  // Pattern rows hold more columns than are loaded.
  SparseMatrix* p = spcreate(nullptr, 0, 3, 4, 9);
  // Row 1 holds columns 1, 2, 3, row 2 holds 2, 4 and row 3 holds 1, 4; with 1-based starts the
  // rows begin at 1, 4 and 6 and end before 8.
  const int cols[] = {1, 2, 3, 2, 4, 1, 4};
  for (int k = 0; k < 7; ++k) p->ptr[1][k] = cols[k];
  p->ptr[0][1] = 4;
  p->ptr[0][2] = 6;
  p->ptr[0][3] = 8;
  p->dim[0] = 3;
  p->nnz = 7;
  EXPECT_EQ(nlpatterncount(p, 1, 3, 4), 3);
  // Without a pattern the count has to come from the programs alone and must be the same.
  EXPECT_EQ(nlpatterncount(nullptr, 1, 3, 4), 3);
  std::vector<int> c(3, 0), s(4, 0);
  nlpatternfill(c.data(), s.data(), p, 1, 3, 4);
  EXPECT_EQ(c, (std::vector<int>{1, 3, 2}));
  // Three rows need four starts. The last two are equal because row 3 is linear and contributes no
  // column.
  EXPECT_EQ(s, (std::vector<int>{1, 3, 4, 4}));
  spfree(p);
}

TEST(Prepare, UnknownOpcodesAreReportedAndPassedOver) {
  Instr prog[3] = {{OpLoad, 1, 1, -1, 0}, {99, 2, 2, 1, 1}, {OpStore, 1, 0, -1, 2}};
  Link links[3] = {{LinkNone, LinkVar}, {0, 0}, {LinkNone, 1}};
  double e[3] = {0, 0, 0}, f[1] = {0};
  testing::internal::CaptureStdout();
  linearevaluator(3, prog, links, e, f, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "linear evaluator: unknown operator\n");
  testing::internal::CaptureStdout();
  const int len = weedlinear(3, prog, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "weed linear: unknown operator\n");
  // The unknown instruction is reported but stays in the program, so the length does not shrink.
  EXPECT_EQ(len, 3);
}

}  // namespace
