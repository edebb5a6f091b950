// Evaluation services: values with constants counted once, the feasibility
// test and its tolerances, NaN and infinity handling of every service, the
// Jacobian checks of both signs, and the changes of row bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "frontend/modelbuilder.h"
#include "frontend/compiler.h"
#include "frontend/evalservice.h"
#include "frontend/jacobian.h"
#include "frontend/modelopts.h"
#include "frontend/prepare.h"
#include "frontend/run.h"
#include "frontend/symbols.h"
#include "frontend/terms.h"

int yyparse();

namespace {

using namespace tov;

// Parses a model into a fresh front end and runs the hand-over's set-up of
// the compiled rows and matrices.
void setupmodel(const std::string& text) {
  ASSERT_EQ(testmodel::loadrows(text), 0);
  ASSERT_EQ(nlpsetup(), 0);
}

// The point in NLP order.
std::vector<double> nlp(const std::vector<double>& x) {
  const NlpData& d = nlpdata();
  std::vector<double> y(x.size());
  for (int p = 1; p <= d.norig; ++p) y[p - 1] = x[d.VarOrder(p) - 1];
  return y;
}

int row(const char* name) {
  const NlpData& d = nlpdata();
  for (int j = 1; j <= d.morig; ++j)
    if (rowbyindex(d.rowlist(j))->name == name) return j;
  return 0;
}

bool accumzero() {
  for (double a : compiledrows().accum)
    if (a != 0.0) return false;
  return true;
}

const double kInf = std::numeric_limits<double>::infinity();

const char* kConstants =
    "VARIABLES x, y;\n"
    "EQUATIONS n1, l1, l2;\n"
    "n1: x*y + 3 <= 10;\n"
    "l1: x + 5 <= 10;\n"
    "l2: y - 2 >= -1;\n"
    "OBJ: minimize x*y + 2*x + 7;\n";

TEST(EvalService, LinearRowConstantsEnterValueAndFeasibility) {
  setupmodel(kConstants);
  double v = 0.0;
  rowvalue(row("l1"), std::vector<double>{5.0, 0.0}.data(), v);
  EXPECT_EQ(v, 10.0);
  rowvalue(row("n1"), std::vector<double>{2.0, 3.0}.data(), v);
  EXPECT_EQ(v, 9.0);
  struct Case {
    std::vector<double> x;
    int feasible;
  } cases[] = {
      {{5.0, 1.4}, 1},  // n1 at 10, l1 at 10, l2 at -0.6
      {{5.1, 1.2}, 0},  // x + 5 = 10.1 > 10 (as x <= 5)
      {{2.0, 4.0}, 0},  // x*y + 3 = 11 > 10
      {{1.0, 0.5}, 0},  // y - 2 = -1.5 < -1
  };
  for (const Case& c : cases) {
    int feasible = -1;
    pointfeasible(c.x.data(), 1e-6, 1e-6, feasible, 0, nullptr);
    EXPECT_EQ(feasible, c.feasible) << c.x[0] << "," << c.x[1];
  }
  EXPECT_TRUE(accumzero());
}

TEST(EvalService, ConstantsAreCountedOnceInTheNlpEvaluation) {
  setupmodel(kConstants);
  const NlpData& d = nlpdata();
  const std::vector<double> x{2.0, 3.0};
  const std::vector<double> xn = nlp(x);
  EXPECT_EQ(d.rowconst(row("n1")), 3.0);
  EXPECT_EQ(d.rowconst(0), 7.0);
  EXPECT_EQ(objcoefs()(0), 7.0);

  std::vector<double> c(d.nncon), J(d.NonlinearBlock->nnz);
  int mode = 1, status = -5;
  nlconseval(mode, status, xn.data(), c.data(), J.data(), NoStart);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(c[d.RowPosition(row("n1")) - 1] + d.rowconst(row("n1")), 9.0);

  double f = 0.0, val = 0.0;
  std::vector<double> g(d.norig);
  int aux = -1;
  mode = 1;
  objeval(mode, aux, xn.data(), f, g.data(), d.norig, NoStart);
  double lin = 0.0;
  for (int p = 1; p <= d.norig; ++p) lin += d.ObjectiveDense(p) * xn[p - 1];
  EXPECT_EQ(aux, 0);
  EXPECT_EQ(f + lin + d.rowconst(0), 6.0 + 4.0 + 7.0);
  int st = -5;
  objvalue(x.data(), val, st);
  EXPECT_EQ(val, 17.0);
  EXPECT_EQ(st, 0);

  // The objective's gradient: nonlinear part in g, linear coefficients dense.
  const int px = d.VarPosition(1), py = d.VarPosition(2);
  EXPECT_EQ(g[px - 1] + d.ObjectiveDense(px), 3.0 + 2.0);
  EXPECT_EQ(g[py - 1] + d.ObjectiveDense(py), 2.0);
  EXPECT_TRUE(accumzero());
}

TEST(EvalService, ConstantObjectiveAndConstantOnlyRows) {
  setupmodel(
      "VARIABLES x;\nEQUATIONS r;\nr: 2*(3*x + 1) + 5 + x*x <= 40;\nOBJ: minimize 12.5;\n");
  const NlpData& d = nlpdata();
  const std::vector<double> x{2.0};
  double f = -1.0;
  int mode = 0, aux = 0;
  objeval(mode, aux, x.data(), f, nullptr, 1, NoStart);
  EXPECT_EQ(f, 0.0);  // nothing nonlinear: the constant is the row constant only
  EXPECT_EQ(d.rowconst(0), 12.5);
  double v = 0.0;
  int st = 0;
  objvalue(x.data(), v, st);
  EXPECT_EQ(v, 12.5);
  std::vector<double> c(d.StackedJacobian->dim[0]), J(d.StackedJacobianCol->nnz);
  mode = 1;
  allconseval(mode, nlp(x).data(), c.data(), J.data(), NoStart);
  EXPECT_EQ(c[0] + d.rowconst(1), 12.0 + 7.0 + 4.0);
  EXPECT_EQ(c[1], 0.0);  // the objective row has no linear part
}

TEST(EvalService, FeasibilityTolerancesNaNAndSkippedRows) {
  setupmodel(
      "VARIABLES x, y;\n"
      "EQUATIONS lo10, up5, lg;\n"
      "lo10: x >= 10;\n"
      "up5: y <= 5;\n"
      "lg: log(y) + x*y <= 1000;\n"
      "OBJ: minimize x;\n");
  const NlpData& d = nlpdata();
  struct Case {
    double x, y;
    int feasible;
  } cases[] = {
      {9.999995, 1.0, 1},  // within max(1e-6, 10 * 1e-6)
      {9.99998, 1.0, 0},
      {10.0, -1e60, 0},    // up5 holds, but log(y) is NaN
      {10.0, 1.0, 1},
  };
  for (const Case& c : cases) {
    const double x[] = {c.x, c.y};
    int feasible = -1;
    pointfeasible(x, 1e-6, 1e-6, feasible, 0, nullptr);
    EXPECT_EQ(feasible, c.feasible) << c.x << "," << c.y;
  }
  // Skipping the NaN row (by its NLP position) leaves the rest to decide.
  const double x[] = {10.0, -1e60};
  const int skip[] = {d.RowPosition(row("lg"))};
  int feasible = -1;
  pointfeasible(x, 1e-6, 1e-6, feasible, 1, skip);
  EXPECT_EQ(feasible, 1);
}

TEST(EvalService, ObjectiveOverflowAndNaN) {
  setupmodel(
      "VARIABLES x, y;\nEQUATIONS r;\nr: x*y <= 1;\n"
      "OBJ: minimize exp(x) - (y^0.5) + log(y + 1);\n");
  const NlpData& d = nlpdata();
  ASSERT_EQ(d.nnobj, 2);
  double v = 0.0;
  int st = 5;
  objvalue(std::vector<double>{1000.0, 1.0}.data(), v, st);
  EXPECT_EQ(v, 1e51);
  EXPECT_EQ(st, 0);
  objvalue(std::vector<double>{0.0, -0.5}.data(), v, st);
  EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(st, -1);

  // Mode 0 with a NaN: mode -1, g untouched.
  std::vector<double> g(d.norig, 42.0);
  double f = 0.0;
  int mode = 0, aux = 0;
  objeval(mode, aux, nlp({0.0, -0.5}).data(), f, g.data(), d.norig, NoStart);
  EXPECT_EQ(mode, -1);
  EXPECT_TRUE(std::isnan(f));
  for (double e : g) EXPECT_EQ(e, 42.0);
  // Overflow of the value.
  mode = 1;
  objeval(mode, aux, nlp({1000.0, 1.0}).data(), f, g.data(), d.norig, NoStart);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(f, 1e51);
  // An infinite derivative (the square root at 0) becomes the fill value.
  objeval(mode, aux, nlp({0.0, 0.0}).data(), f, g.data(), d.norig, NoStart);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(f, 1.0);
  EXPECT_EQ(g[d.VarPosition(1) - 1], 1.0);
  EXPECT_EQ(g[d.VarPosition(2) - 1], NoStart);
  EXPECT_TRUE(accumzero());
}

TEST(EvalService, NaNAndInfiniteRowsInConstraintEvaluations) {
  setupmodel(
      "VARIABLES x, y, z;\n"
      "EQUATIONS r1, r2, r3, r4;\n"
      "r1: x*y <= 1;\n"
      "r2: x*x <= 2;\n"
      "r3: log(y) + x*y <= 1;\n"
      "r4: exp(z*z) <= 5;\n"
      "OBJ: minimize x + y;\n");
  const NlpData& d = nlpdata();
  ASSERT_EQ(d.nncon, 4);
  for (int j = 1; j <= 4; ++j) ASSERT_EQ(d.RowPosition(j), j);
  const std::vector<double> xn = nlp({1.0, -1.0, 100.0});

  std::vector<double> c(4), J(d.NonlinearBlock->nnz);
  int mode = 1, status = 3;
  nlconseval(mode, status, xn.data(), c.data(), J.data(), NoStart);
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(c[0], -1.0);
  EXPECT_EQ(c[1], 1.0);
  EXPECT_EQ(c[2], 0.0);
  EXPECT_EQ(c[3], 1e51);
  for (double e : J) EXPECT_TRUE(std::isfinite(e));

  std::vector<double> ca(5), Ja(d.StackedJacobianCol->nnz);
  mode = 1;
  allconseval(mode, xn.data(), ca.data(), Ja.data(), NoStart);
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(ca[0], -1.0);
  EXPECT_TRUE(std::isnan(ca[2]));
  EXPECT_EQ(ca[3], kInf);  // after the NaN: not converted
  EXPECT_EQ(ca[4], 0.0);   // objective linear part x + y
  EXPECT_TRUE(accumzero());
}

TEST(EvalService, JacobianEntriesBeyondTheLimitOfEitherSign) {
  setupmodel(
      "VARIABLES x, y;\n"
      "EQUATIONS neg, pos;\n"
      "neg: -1e40*x*y <= 1;\n"
      "pos: 1e40*x*y + x*x <= 1;\n"
      "OBJ: minimize x;\n");
  const NlpData& d = nlpdata();
  const std::vector<double> xn = nlp({1.0, 1.0});
  std::vector<double> c(2), J(d.NonlinearBlock->nnz);
  int mode = 1, status = 0;
  nlconseval(mode, status, xn.data(), c.data(), J.data(), NoStart);
  ASSERT_EQ(J.size(), 4u);
  for (double e : J) EXPECT_EQ(e, NoStart);

  std::vector<double> ca(3), Ja(d.StackedJacobianCol->nnz);
  mode = 1;
  allconseval(mode, xn.data(), ca.data(), Ja.data(), NoStart);
  int replaced = 0;
  for (double e : Ja) replaced += e == NoStart;
  EXPECT_EQ(replaced, 4);  // the objective's entry (1.0) stays

  for (const char* r : {"neg", "pos"}) {
    double v = 0.0;
    std::vector<double> g(2, 5.0);
    mode = 1;
    rowgradeval(mode, xn.data(), v, g.data(), d.RowPosition(row(r)));
    EXPECT_EQ(mode, -1) << r;
    EXPECT_EQ(g[0], 0.0) << r;
    EXPECT_EQ(g[1], 0.0) << r;
  }
}

TEST(EvalService, RowGradEvalOfAnInfiniteDerivative) {
  setupmodel("VARIABLES x, y;\nEQUATIONS s;\ns: -(x^0.5) + y*y <= 1;\nOBJ: minimize x;\n");
  const NlpData& d = nlpdata();
  const int i = d.RowPosition(1);
  int mode = 1;
  double v = 9.0;
  std::vector<double> g(2, 9.0);
  rowgradeval(mode, nlp({0.0, 0.0}).data(), v, g.data(), i);
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(v, 0.0);
  ASSERT_EQ(d.VarPosition(1), 1);  // the row's entries: x, then y
  EXPECT_EQ(g[0], -1e51);
  EXPECT_EQ(g[1], 0.0);
  // Mode 0 evaluates the value alone; a row outside the matrix is refused.
  mode = 0;
  rowgradeval(mode, nlp({4.0, 1.0}).data(), v, g.data(), i);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(v, -2.0 + 1.0);
  mode = 1;
  rowgradeval(mode, nlp({4.0, 1.0}).data(), v, g.data(), d.StackedJacobian->dim[0] + 1);
  EXPECT_EQ(mode, -1);
  EXPECT_TRUE(accumzero());
}

TEST(EvalService, RowBoundsChangeTheRecordOfTheJacobianRow) {
  // Declared l1, n1, n2, l2; OrigJacobian holds n1, n2, l1, l2.
  setupmodel(
      "VARIABLES x, y;\n"
      "EQUATIONS l1, n1, n2, l2;\n"
      "l1: x + y <= 4;\n"
      "n1: x*y <= 3;\n"
      "n2: x*x - y >= -2;\n"
      "l2: x - y >= -1;\n"
      "OBJ: minimize x;\n");
  NlpData& d = nlpdata();
  ASSERT_EQ(row("n1"), 1);
  ASSERT_EQ(row("l1"), 3);
  setrowbound(2.5, -1);
  EXPECT_EQ(findrow("n1")->lower, 2.5);
  EXPECT_EQ(d.rowlower(1), 2.5);
  EXPECT_EQ(findrow("l1")->lower, -1e51);  // the row at index position 1
  setrowbound(7.0, 3);
  EXPECT_EQ(findrow("l1")->upper, 7.0);
  EXPECT_EQ(d.rowupper(3), 7.0);
  EXPECT_EQ(findrow("n2")->upper, 1e51);
  setrowbound(1.0, 0);  // not a row
  setrowbound(1.0, 9);
  const double lo[] = {-1, -2, -3, -4}, up[] = {1, 2, 3, 4};
  setrowbounds(lo, up);
  for (int i = 1; i <= 4; ++i) {
    const RowRecord* r = rowbyindex(d.rowlist(i));
    EXPECT_EQ(r->lower, lo[i - 1]);
    EXPECT_EQ(r->upper, up[i - 1]);
    EXPECT_EQ(d.rowlower(i), lo[i - 1]);
    EXPECT_EQ(d.rowupper(i), up[i - 1]);
  }
  // The feasibility test reads the new bounds: x*y = 1.5 now exceeds 1.
  int feasible = -1;
  pointfeasible(std::vector<double>{0.5, 0.5}.data(), 1e-6, 1e-6, feasible, 0, nullptr);
  EXPECT_EQ(feasible, 1);
  pointfeasible(std::vector<double>{1.5, 1.0}.data(), 1e-6, 1e-6, feasible, 0, nullptr);
  EXPECT_EQ(feasible, 0);
}

}  // namespace
