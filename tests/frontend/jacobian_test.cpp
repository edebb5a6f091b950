// Jacobians, NLP orders and linear rows: the original Jacobian and its row
// list, the orders and the ordered Jacobian, entry maps and the entry
// permutation, the linear matrix of the forms, the row-to-column conversion
// and the convex row lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/modelbuilder.h"
#include "frontend/jacobian.h"
#include "frontend/modelopts.h"
#include "frontend/prepare.h"
#include "frontend/reform.h"
#include "frontend/run.h"
#include "frontend/sparse.h"
#include "frontend/symbols.h"
#include "frontend/terms.h"

int yyparse();

namespace {

using namespace tov;

// Parses a model into a fresh front end and runs the row sweeps of the hand-over.
void loadmodel(const std::string& text) { ASSERT_EQ(testmodel::loadrows(text), 0); }

// Row i of a row-major matrix as "col:value" pairs.
std::string rowtext(const SparseMatrix& m, int i) {
  std::string s;
  for (int q = m.ptr[0][i - 1]; q < m.ptr[0][i]; ++q) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%d:%g", s.empty() ? "" : " ", m.ptr[1][q - 1], m.values[q - 1]);
    s += buf;
  }
  return s;
}

// Dense copy of a matrix of either orientation.
std::vector<std::vector<double>> dense(const SparseMatrix& m) {
  std::vector<std::vector<double>> a(m.dim[0], std::vector<double>(m.dim[1], 0.0));
  const std::vector<int>& st = m.starts();
  const std::vector<int>& ix = m.indices();
  for (int j = 1; j <= m.dim[m.major]; ++j)
    for (int q = st[j - 1]; q < st[j]; ++q) {
      const int i = ix[q - 1];
      if (m.major == 0) a[j - 1][i - 1] = m.values[q - 1];
      else a[i - 1][j - 1] = m.values[q - 1];
    }
  return a;
}

SparseMatrix* rowmajor(int rows, int cols, const std::vector<std::vector<std::pair<int, double>>>& r) {
  int nnz = 0;
  for (auto& row : r) nnz += static_cast<int>(row.size());
  SparseMatrix* m = spcreate(nullptr, 0, rows, cols, nnz);
  int p = 0;
  for (int i = 1; i <= static_cast<int>(r.size()); ++i) {
    for (auto& e : r[i - 1]) {
      m->ptr[1][p] = e.first;
      m->values[p] = e.second;
      ++p;
    }
    m->ptr[0][i] = p + 1;
  }
  m->dim[0] = static_cast<int>(r.size());
  m->nnz = p;
  return m;
}

const char* kMixedRows =
    "VARIABLES x, y, z;\n"
    "EQUATIONS lin1, nl1, lin2, nl2;\n"
    "lin1: z + 2*x + 5 <= 10;\n"
    "nl1: x*y + z - 1 >= -3;\n"
    "lin2: 3 <= y - x <= 4;\n"
    "nl2: exp(z) + x*x == 2;\n"
    "OBJ: minimize x*y + 2*z;\n";

TEST(BuildJacobian, NonlinearRowsFirstThenLinearRowsWithTheirForms) {
  loadmodel(kMixedRows);
  Arr<double> lo, up, duals, lc;
  Arr<int> rowlist;
  int nneq = -1;
  SparseMatrix* j = buildjacobian(nullptr, lo, up, duals, rowlist, nneq, &lc);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(nneq, 2);
  ASSERT_EQ(j->dim[0], 4);
  EXPECT_EQ(j->dim[1], 3);
  EXPECT_EQ(rowtext(*j, 1), "1:1 2:1 3:1");  // nl1: x, y, z
  EXPECT_EQ(rowtext(*j, 2), "1:1 3:1");      // nl2: x, z
  EXPECT_EQ(rowtext(*j, 3), "3:1 1:2");      // lin1 in form order
  EXPECT_EQ(rowtext(*j, 4), "2:1 1:-1");
  EXPECT_EQ(j->nnz, 9);
  const int expectlist[] = {2, 4, 1, 3};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(rowlist(i), expectlist[i - 1]);
    EXPECT_EQ(duals(i), 0.0);
    EXPECT_EQ(lo(i), rowbyindex(rowlist(i))->lower);
    EXPECT_EQ(up(i), rowbyindex(rowlist(i))->upper);
  }
  // The model bounds stay as written; the linear rows' constants are kept apart.
  EXPECT_EQ(up(3), 10.0);
  EXPECT_EQ(lc(3), 5.0);
  EXPECT_EQ(lc(4), 0.0);
  EXPECT_EQ(lc(1), 0.0);
  spfree(j);
}

TEST(BuildJacobian, SkipsFormsRemovedByPresolveAndReusesTheRecord) {
  loadmodel(kMixedRows);
  findrow("lin1")->form->pstate = 2;
  Arr<double> lo, up, duals;
  Arr<int> rowlist;
  int nneq = 0;
  SparseMatrix* small = spcreate(nullptr, 1, 1, 1, 1);  // too small and column-major
  SparseMatrix* j = buildjacobian(small, lo, up, duals, rowlist, nneq);
  EXPECT_EQ(j, small);
  ASSERT_EQ(j->major, 0u);
  ASSERT_EQ(j->dim[0], 3);
  EXPECT_EQ(rowtext(*j, 3), "2:1 1:-1");
  EXPECT_EQ(rowlist(3), 3);
  spfree(j);
}

TEST(OrderJacobian, OrdersAndPermutedMatrix) {
  // Columns: 4 variables; rows: 3 (rows 1, 2 compiled).
  SparseMatrix* a = rowmajor(3, 4, {{{1, 1}, {2, 2}, {4, 3}}, {{2, 4}, {3, 5}}, {{1, 6}, {3, 7}, {4, 8}}});
  SparseMatrix* acol = sptranspose(a, nullptr);
  struct Case {
    std::vector<int> rowvar, objvar, rowflags;  // flags 1-based (rowflags 0-based)
    std::vector<int> varorder, roworder;
    int nnobj, nnjac, nncon;
  };
  const Case cases[] = {
      // Objective-nonlinear first, then row-nonlinear, then the rest.
      {{0, 1, 0, 1}, {0, 0, 1, 0}, {0, 0, 1, 0}, {3, 2, 4, 1}, {2, 1, 3}, 1, 3, 1},
      // Linear objective: the row-nonlinear variables lead.
      {{1, 0, 0, 1}, {0, 0, 0, 0}, {0, 1, 1, 0}, {1, 4, 2, 3}, {1, 2, 3}, 0, 2, 2},
      // No nonlinear rows: identity rows, columns still ordered by the objective.
      {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {2, 1, 3, 4}, {1, 2, 3}, 1, 1, 0},
      // Nothing nonlinear: a plain copy.
      {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 4}, {1, 2, 3}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Arr<int> rv(4), ov(4), rf(4, 0, 0), vo, ro;
    for (int k = 0; k < 4; ++k) {
      rv(k + 1) = c.rowvar[k];
      ov(k + 1) = c.objvar[k];
      rf(k) = c.rowflags[k];
    }
    int nnobj = -1, nnjac = -1, nncon = -1;
    SparseMatrix* b = orderjacobian(acol, nullptr, rv, ov, rf, 4, 3, vo, ro, nnobj, nnjac, nncon);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(nnobj, c.nnobj);
    EXPECT_EQ(nnjac, c.nnjac);
    EXPECT_EQ(nncon, c.nncon);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(vo(k), c.varorder[k - 1]);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(ro(k), c.roworder[k - 1]);
    EXPECT_EQ(b->major, 1u);
    const auto da = dense(*a), db = dense(*b);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 4; ++j) EXPECT_EQ(db[i - 1][j - 1], da[ro(i) - 1][vo(j) - 1]);
    for (int j = 1; j <= 4; ++j)
      for (int q = b->ptr[1][j - 1] + 1; q < b->ptr[1][j]; ++q) EXPECT_LT(b->ptr[0][q - 2], b->ptr[0][q - 1]);
    spfree(b);
  }
  // A matrix of other dimensions is refused.
  Arr<int> f4(4), rf(4, 0, 0), vo, ro;
  int p = 0, q = 0, r = 0;
  EXPECT_EQ(orderjacobian(acol, nullptr, f4, f4, rf, 4, 2, vo, ro, p, q, r), nullptr);
  spfree(a);
  spfree(acol);
}

TEST(EntryMaps, MapBothWaysAndLeaveValues) {
  SparseMatrix* a = rowmajor(3, 4, {{{4, 1}, {1, 2}}, {}, {{2, 3}, {4, 4}, {3, 5}}});
  SparseMatrix* acol = sptranspose(a, nullptr);
  for (SparseMatrix* m : {a, acol}) {
    SparseMatrix* other = sptranspose(m, nullptr);
    const std::vector<double> before(m->values.begin(), m->values.begin() + m->nnz);
    EntryMaps maps;
    ASSERT_EQ(entrymaps(m, maps), 0);
    EXPECT_EQ(std::vector<double>(m->values.begin(), m->values.begin() + m->nnz), before);
    const unsigned mj = m->major;
    for (int k = 0; k < m->nnz; ++k) {
      EXPECT_EQ(m->values[maps.map[mj][k]], other->values[k]);
      EXPECT_EQ(other->values[maps.map[1 - mj][k]], m->values[k]);
    }
    spfree(other);
  }
  spfree(a);
  spfree(acol);
}

TEST(EntryPerm, EntryNumbersInModelColumnOrder) {
  // Columns are NLP positions; VarOrder maps position -> model variable.
  SparseMatrix* s = rowmajor(2, 3, {{{1, 0}, {2, 0}, {3, 0}}, {{1, 0}, {3, 0}}});
  Arr<int> vo(3);
  vo(1) = 3;
  vo(2) = 1;
  vo(3) = 2;
  Arr<int> perm;
  buildentryperm(s, vo, perm);
  // Row 1: entries 1, 2, 3 at model columns 3, 1, 2 -> sorted: 2, 3, 1.
  // Row 2: entries 4, 5 at model columns 3, 2 -> sorted: 5, 4.
  const int expect[] = {2, 3, 1, 5, 4};
  ASSERT_EQ(perm.extent(), 5);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(perm(k), expect[k - 1]);
  spfree(s);
}

TEST(BuildLinRows, FormsObjectiveRowAuxiliaryRowsAndConstants) {
  loadmodel(
      "VARIABLES x, y;\n"
      "EQUATIONS l1, n1, l2;\n"
      "l1: x + 2*y + 3 <= 10;\n"
      "n1: x*y + 4 <= 6;\n"
      "l2: 1 <= y - x - 2 <= 5;\n"
      "OBJ: minimize 3*x + y*y;\n");
  const std::vector<LinearForm*> forms = joinedforms();
  std::vector<double> lower, upper, constant;
  for (LinearForm* f : forms) {
    lower.push_back(f->lower);
    upper.push_back(f->upper);
    constant.push_back(f->constant);
  }
  Arr<int> aux;
  SparseMatrix* m = buildlinrows(1, 2, 7, aux);
  ASSERT_NE(m, nullptr);
  const int nforms = static_cast<int>(forms.size());
  ASSERT_EQ(m->dim[0], nforms + 1);
  EXPECT_EQ(m->dim[1], symcount.n);
  EXPECT_EQ(sproom(*m, 2, 7), 0);  // room for the extra rows and entries
  for (int k = 0; k < nforms; ++k) {
    EXPECT_EQ(forms[k]->lower, lower[k] - constant[k]);
    EXPECT_EQ(forms[k]->upper, upper[k] - constant[k]);
    if (forms[k]->defvar > 0) {
      EXPECT_EQ(aux(forms[k]->defvar), k + 1);
    }
    for (int q = m->ptr[0][k] + 1; q < m->ptr[0][k + 1]; ++q) EXPECT_LT(m->ptr[1][q - 2], m->ptr[1][q - 1]);
  }
  // The linear rows come first (newest first), then the introduced forms.
  EXPECT_EQ(forms[0], findrow("l2")->form);
  EXPECT_EQ(forms[1], findrow("l1")->form);
  EXPECT_EQ(rowtext(*m, 2), "1:1 2:2");
  EXPECT_EQ(forms[1]->upper, 7.0);  // x + 2y + 3 <= 10 hands over x + 2y <= 7
  // The objective row holds the nonzero linear coefficients only: 3 x and the
  // auxiliary of y*y.
  const Arr<double>& oc = objcoefs();
  std::string expect;
  for (int j = 1; j <= symcount.n; ++j) {
    if (oc(j) == 0) continue;
    char b[48];
    std::snprintf(b, sizeof b, "%s%d:%g", expect.empty() ? "" : " ", j, oc(j));
    expect += b;
  }
  EXPECT_EQ(rowtext(*m, nforms + 1), expect);
  EXPECT_EQ(rowtext(*m, nforms + 1).substr(0, 4), "1:3 ");
  spfree(m);

  // A second build (the hand-over makes the final matrix so) moves no constant
  // again; here without the objective row and with a form removed by presolve.
  findrow("l1")->form->pstate = 2;
  Arr<int> aux2;
  SparseMatrix* m2 = buildlinrows(0, 0, 0, aux2);
  EXPECT_EQ(m2->dim[0], nforms - 1);
  for (int k = 0; k < nforms; ++k) {
    EXPECT_EQ(forms[k]->lower, lower[k] - constant[k]);
    EXPECT_EQ(forms[k]->upper, upper[k] - constant[k]);
  }
  spfree(m2);
}

TEST(BuildLinRows, ConstantObjectiveGivesAnEmptyObjectiveRow) {
  loadmodel("VARIABLES x;\nEQUATIONS r;\nr: x*x <= 4;\nOBJ: minimize 7;\n");
  Arr<int> aux;
  SparseMatrix* m = buildlinrows(1, 0, 0, aux);
  const int last = m->dim[0];
  EXPECT_EQ(m->ptr[0][last] - m->ptr[0][last - 1], 0);
  EXPECT_EQ(last, static_cast<int>(joinedforms().size()) + 1);
  spfree(m);
}

TEST(AddObjRowDeathTest, ColumnMajorMatrixEndsTheRun) {
  loadmodel("VARIABLES x;\nEQUATIONS r;\nr: x*x <= 4;\nOBJ: minimize x;\n");
  SparseMatrix* c = spcreate(nullptr, 1, 2, 2, 2);
  EXPECT_EXIT(addobjrow(c), ::testing::ExitedWithCode(9), "TOVAK: addobjrow: jacobian not row major");
  spfree(c);
}

TEST(RowToCol, MatchesTransposeWithEmptyColumnAndFewRows) {
  // 2 rows, 5 columns (m < n), column 3 empty.
  SparseMatrix* a = rowmajor(2, 5, {{{5, 1}, {1, 2}, {2, 3}}, {{4, 4}, {1, 5}}});
  SparseMatrix* t = sptranspose(a, nullptr);
  std::vector<double> v(a->values.begin(), a->values.begin() + 5);
  std::vector<int> idx(a->ptr[1].begin(), a->ptr[1].begin() + 5);
  std::vector<int> st(6, 0);  // max(m, n) + 1
  for (int i = 0; i <= 2; ++i) st[i] = a->ptr[0][i];
  std::vector<double> wv(5);
  std::vector<int> wi(5), ws(6);
  tovrowtocol(v.data(), st.data(), idx.data(), 2, 5, 5, wv.data(), wi.data(), ws.data());
  for (int c = 0; c <= 5; ++c) EXPECT_EQ(st[c], t->ptr[1][c]) << c;
  EXPECT_EQ(st[2], st[3]);  // the empty column
  EXPECT_EQ(st[5], 6);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(idx[k], t->ptr[0][k]);
    EXPECT_EQ(v[k], t->values[k]);
  }
  spfree(a);
  spfree(t);
}

TEST(ConvexRows, NamesTheJacobianRowOfEachConvexRow) {
  // The row index holds k1 (linear), k2 (nonlinear), e1 (nonlinear), r3
  // (linear, convex and relaxation-only); OrigJacobian lists k2, e1, k1, r3.
  loadmodel(
      "VARIABLES u, v, w;\n"
      "CONVEX_EQUATIONS k1, k2;\n"
      "EQUATIONS e1;\n"
      "CONVEX_EQUATIONS r3;\n"
      "k1: u + v <= 8;\n"
      "k2: u^2 + v^2 <= 20;\n"
      "e1: w*u - v == 1;\n"
      "r3: u - w <= 2;\n"
      "OBJ: minimize u + w;\n");
  rowbyindex(4)->type = 3;
  ASSERT_EQ(nlpsetup(), 0);
  const NlpData& d = nlpdata();
  ASSERT_EQ(d.morig, 4);
  ASSERT_EQ(d.nconvex, 3);
  // In row-index order: k1 -> OrigJacobian row 3, k2 -> row 1, r3 -> row 4.
  EXPECT_EQ(d.ConvexRows(1), d.RowPosition(3));
  EXPECT_EQ(d.ConvexRows(2), d.RowPosition(1));
  EXPECT_EQ(d.ConvexRows(3), d.RowPosition(4));
  EXPECT_EQ(d.RowOrder(d.ConvexRows(1)), 3);
  ASSERT_EQ(d.nconvexrelax, 1);
  EXPECT_EQ(d.ConvexRelaxRows(1), d.RowPosition(4));
  resetnlpdata();
}

TEST(NlpSetup, DerivedMatricesAgree) {
  loadmodel(kMixedRows);
  ASSERT_EQ(nlpsetup(), 0);
  const NlpData& d = nlpdata();
  // StackedJacobian = ordered rows + objective row; NonlinearBlock its leading block.
  const auto ord = dense(*d.OrderedJacobian), st = dense(*d.StackedJacobian), nb = dense(*d.NonlinearBlock);
  ASSERT_EQ(d.StackedJacobian->dim[0], d.morig + 1);
  for (int i = 1; i <= d.morig; ++i)
    for (int j = 1; j <= d.norig; ++j) {
      EXPECT_EQ(st[i - 1][j - 1], ord[i - 1][j - 1]);
      if (i <= d.nncon && j <= d.nnjac) {
        EXPECT_EQ(nb[i - 1][j - 1], ord[i - 1][j - 1]);
      }
    }
  for (int j = 1; j <= d.norig; ++j) EXPECT_EQ(st[d.morig][j - 1], d.ObjectiveDense(j));
  // Linear coefficients: nl1 = x*y + z - 1 has coefficient 1 for z and none for x, y.
  const int i = d.RowPosition(1);
  EXPECT_EQ(ord[i - 1][d.VarPosition(3) - 1], 1.0);
  EXPECT_EQ(ord[i - 1][d.VarPosition(1) - 1], 0.0);
  // Objective x*y + 2z: z's coefficient 2 in the objective row.
  EXPECT_EQ(d.ObjectiveDense(d.VarPosition(3)), 2.0);
  EXPECT_EQ(d.nnobj, 2);
  EXPECT_EQ(frontmatrices().StackedJacobian, d.StackedJacobian);
  EXPECT_EQ(frontmatrices().EntryPerm.extent(), d.StackedJacobian->nnz);
  resetnlpdata();
  EXPECT_EQ(frontmatrices().StackedJacobian, nullptr);
}

}  // namespace
