// The hand-over to the solver core: term arrays, TermCodes, VarKinds, the
// linear matrix with the objective row last, AuxDefRow, LinRowType, the row
// constants, the cut-row room, and what the problem set-up stored.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "frontend/modelbuilder.h"
#include "frontend/call.h"
#include "frontend/evalservice.h"
#include "frontend/jacobian.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"
#include "frontend/symbols.h"
#include "frontend/termcodes.h"
#include "frontend/terms.h"
#include "lpmip/cplexload.h"
#include "search/searchfixture.h"

int yyparse();

namespace {

using namespace tov;

// No options file of this name exists: the core reads its defaults.
const char* const kNoOptions = "handover_test_no_options_file";

// Parses a model into a fresh front end (the hand-over of an earlier model
// and the core's problem data released).
void load(const std::string& text) { ASSERT_EQ(testmodel::parsefresh(text), 0); }

void build(const std::string& options = kNoOptions) {
  handoverbuild("problem", options, "sum.lst", "res.lst", "tim.lst");
}

struct Cleanup {
  ~Cleanup() {
    handoverrelease();
    freeprobdata();
  }
};

int num(const char* name) {
  VarRecord* v = findauxvar(name);
  if (v == nullptr) v = findvar(name);
  return v->index;
}
std::string name(int j) { return j >= 1 && j <= symcount.n ? varbyindex(j)->name : "?"; }

// Row r of the final linear matrix as "coef*name" terms, columns increasing.
std::string linrow(int r) {
  const HandOver& h = handover();
  std::string s;
  for (int q = h.finstart(r); q < h.finstart(r + 1); ++q) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%g*%s", s.empty() ? "" : " ", h.finval(q),
                  name(h.fincol(q)).c_str());
    s += buf;
  }
  return s;
}

// By variable name: TermCodes and VarKinds.
std::map<std::string, int> codesbyname() {
  std::map<std::string, int> m;
  for (int j = 1; j <= handover().n; ++j) m[name(j)] = handover().termcodes(j);
  return m;
}
std::map<std::string, int> kindsbyname() {
  std::map<std::string, int> m;
  for (int j = 1; j <= handover().n; ++j) m[name(j)] = handover().varkinds(j);
  return m;
}

// Every kind of term and an auxiliary defined by a linear row:
//   e1: w6 = x*y;   e3: w7 = ln y, w8 = 2^i, w9 = x^3;
//   e4: w10 = b*c, w11 = i*b, w12 = b + 2i (linear), w13 = w12^2.
const char* const kAllTerms =
    "VARIABLES x, y;\n"
    "INTEGER_VARIABLES i;\n"
    "BINARY_VARIABLES b, c, d;\n"
    "LOWER_BOUNDS { x: 0; y: 1; i: 0; }\n"
    "UPPER_BOUNDS { x: 4; y: 4; i: 9; }\n"
    "EQUATIONS e1, e2, e3, e4;\n"
    "e1: x*y + 5 >= 1;\n"
    "e2: x + y + 3 <= 7;\n"
    "e3: log(y) + 2^i + x^3 <= 20;\n"
    "e4: b*c + i*b - (b + 2*i)^2 <= 3;\n"
    "OBJ: minimize c - x + d;\n";

TEST(HandOver, TermArraysAndTermCodes) {
  Cleanup c;
  load(kAllTerms);
  build();
  const HandOver& h = handover();
  ASSERT_EQ(h.n, 14);
  EXPECT_EQ(h.norig, 6);
  EXPECT_EQ(h.numint, 4);  // i, b, c, d are numbered 1..4, before x and y
  const int x = num("x"), y = num("y"), i = num("i"), b = num("b"), cc = num("c"), d = num("d");
  EXPECT_LE(std::max({i, b, cc, d}), 4);

  // Lists are copied head first, so term 1 is the newest of its kind.
  ASSERT_EQ(h.mlog, 1);
  EXPECT_EQ(h.logx(1), y);
  ASSERT_EQ(h.mpow, 1);
  EXPECT_EQ(h.powa(1), 2.0);
  EXPECT_EQ(h.powx(1), i);
  ASSERT_EQ(h.mmono, 2);
  EXPECT_EQ(name(h.monox(1)), "tov_var7");  // (b + 2i)^2, the later one
  EXPECT_EQ(h.monop(1), 2.0);
  EXPECT_EQ(h.monox(2), x);
  EXPECT_EQ(h.monop(2), 3.0);
  ASSERT_EQ(h.mbil, 3);
  EXPECT_EQ(h.bilw(3), num("tov_var1"));  // x*y, the first product
  EXPECT_EQ(h.bilx(3) + h.bily(3), x + y);

  // Term results carry 10t + kind, the linear auxiliary 10 * its row, the
  // originals used by a term -19, the binary d that nothing uses -29.
  auto code = codesbyname();
  EXPECT_EQ(code["tov_var1"], 34);  // w = x*y, bilinear term 3
  EXPECT_EQ(code["tov_var2"], 11);  // ln y
  EXPECT_EQ(code["tov_var3"], 12);  // 2^i
  EXPECT_EQ(code["tov_var4"], 23);  // x^3, mono term 2
  EXPECT_EQ(code["tov_var5"], 24);  // b*c
  EXPECT_EQ(code["tov_var6"], 14);  // i*b
  EXPECT_EQ(code["tov_var8"], 13);  // (b + 2i)^2, mono term 1
  const int r7 = h.auxdefrow(num("tov_var7"));
  EXPECT_GE(r7, 1);
  EXPECT_EQ(code["tov_var7"], 10 * r7);
  for (const char* v : {"x", "y", "i", "b", "c"}) EXPECT_EQ(code[v], -19) << v;
  EXPECT_EQ(code["d"], -29);

  // AuxDefRow names the defining row only for the linear auxiliary; that row
  // holds the auxiliary with coefficient -1 and equal bounds.
  for (int j = 1; j <= h.n; ++j)
    if (j != num("tov_var7")) {
      EXPECT_EQ(h.auxdefrow(j), 0) << name(j);
    }
  EXPECT_EQ(linrow(r7), "2*i 1*b -1*tov_var7");
  EXPECT_EQ(h.linrowtype(r7), 4);
  EXPECT_EQ(h.finlo(r7), 0.0);
  EXPECT_EQ(h.finup(r7), 0.0);
}

TEST(HandOver, VariableKinds) {
  Cleanup c;
  load(kAllTerms);
  build();
  auto kind = kindsbyname();
  EXPECT_EQ(kind["i"], 2);
  EXPECT_EQ(kind["b"], 1);
  EXPECT_EQ(kind["c"], 1);
  EXPECT_EQ(kind["d"], 1);
  EXPECT_EQ(kind["y"], 0);
  EXPECT_EQ(kind["x"], 0);
  EXPECT_EQ(kind["tov_var1"], 0);  // x*y
  EXPECT_EQ(kind["tov_var3"], 2);  // 2^i with i >= 0
  EXPECT_EQ(kind["tov_var4"], 0);  // x^3
  EXPECT_EQ(kind["tov_var5"], 1);  // b*c, both binary
  EXPECT_EQ(kind["tov_var6"], 2);  // i*b
  EXPECT_EQ(kind["tov_var7"], 2);  // b + 2i: integer row of discrete columns
  EXPECT_EQ(kind["tov_var8"], 2);  // (b + 2i)^2
}

// Two-entry rows with zero bounds pass integrality from one column to the other.
TEST(HandOver, TwoEntryZeroRowsAndTheObjectiveRow) {
  struct Case {
    const char* what;
    std::string rows;  // rows over b (binary), i (integer in [0, 9]) and x in [0, 3]
    std::string obj;
    int kindx;
  };
  const std::vector<Case> cases = {
      {"x equals a binary", "e: b - x == 0;\n", "x", 1},
      {"x is twice an integer", "e: 2*i - x == 0;\n", "x", 2},
      {"x is half an integer", "e: i - 2*x == 0;\n", "x", 0},
      {"fractional coefficient", "e: 1.5*i - x == 0;\n", "x", 0},
      {"nonzero right-hand side", "e: b - x == 1;\n", "x", 0},
      {"objective with two integer terms", "e: x + i <= 5;\n", "b - x", 0},
      {"objective of an integer and x", "e: x + i <= 5;\n", "2*i - x", 0},
  };
  for (const Case& k : cases) {
    Cleanup c;
    load("VARIABLES x;\nBINARY_VARIABLES b;\nINTEGER_VARIABLES i;\n"
         "LOWER_BOUNDS { x: 0; i: 0; }\nUPPER_BOUNDS { x: 3; i: 9; }\n"
         "EQUATIONS e;\n" + k.rows + "OBJ: minimize " + k.obj + ";\n");
    build();
    EXPECT_EQ(kindsbyname()["x"], k.kindx) << k.what;
    EXPECT_EQ(kindsbyname()["b"], 1) << k.what;
    EXPECT_EQ(kindsbyname()["i"], 2) << k.what;
  }
}

TEST(HandOver, ContinuousModelHasNoDiscreteCodes) {
  Cleanup c;
  load("VARIABLES x, y;\nEQUATIONS e;\ne: x - y == 0;\nOBJ: minimize x*y;\n");
  build();
  const HandOver& h = handover();
  EXPECT_EQ(h.numint, 0);
  for (int j = 1; j <= h.n; ++j) {
    EXPECT_EQ(h.varkinds(j), 0) << name(j);
    EXPECT_NE(h.termcodes(j), -29) << name(j);
  }
}

// The discrete variables are numbered first whatever the order of their
// declarations, so both orders hand over the same codes and kinds.
TEST(HandOver, DeclarationOrderDoesNotChangeTheHandOver) {
  const std::string body =
      "UPPER_BOUNDS { x: 5; }\nEQUATIONS e;\ne: x*b + y >= 1;\nOBJ: minimize x + b + y;\n";
  struct Seen {
    int numint;
    std::map<std::string, int> codes, kinds, numbers;
  };
  auto run = [&](const std::string& decls) {
    Cleanup c;
    load(decls + body);
    build();
    Seen s;
    s.numint = handover().numint;
    s.codes = codesbyname();
    s.kinds = kindsbyname();
    for (const char* v : {"x", "y", "b"}) s.numbers[v] = num(v);
    return s;
  };
  const Seen a = run("VARIABLES x, y;\nBINARY_VARIABLES b;\n");
  const Seen b = run("BINARY_VARIABLES b;\nVARIABLES x, y;\n");
  EXPECT_EQ(a.numint, 1);
  EXPECT_EQ(b.numint, 1);
  EXPECT_EQ(a.numbers.at("b"), 1);
  EXPECT_EQ(a.numbers, b.numbers);
  EXPECT_EQ(a.codes, b.codes);
  EXPECT_EQ(a.kinds, b.kinds);
  EXPECT_EQ(a.codes.at("b"), -19);
  EXPECT_EQ(a.kinds.at("b"), 1);
}

TEST(HandOver, LinearMatrixRowsBoundsAndTypes) {
  Cleanup c;
  load("VARIABLES x, y, z;\n"
       "EQUATIONS e1, e2;\nRELAXATION_ONLY_EQUATIONS r1;\nCONVEX_EQUATIONS c1;\n"
       "e1: x + 2*y + 3 <= 7;\n"
       "e2: x*y >= 2;\n"
       "r1: x - z >= -1;\n"
       "c1: x + z <= 4;\n"
       "OBJ: minimize 3*x - z + 10;\n");
  build();
  const HandOver& h = handover();
  // Kept forms, then the objective row; no static cut rows from the set-ups.
  EXPECT_EQ(h.ncut, 0);
  ASSERT_EQ(h.mlin, h.mlin0);
  const int m = h.mlin;
  EXPECT_EQ(linrow(m), "3*x -1*z");
  EXPECT_EQ(h.finlo(m), 0.0);
  EXPECT_EQ(h.finup(m), 0.0);
  EXPECT_EQ(h.linrowtype(m), 0);
  EXPECT_EQ(h.nelin, h.finstart(m + 1) - 1);
  EXPECT_EQ(runctl.objconst, 10.0);

  // Each model row once, with its constant moved into its bounds.
  std::map<std::string, int> row;
  for (int r = 1; r < m; ++r) row[linrow(r)] = r;
  ASSERT_EQ(row.count("1*x 2*y"), 1u);
  ASSERT_EQ(row.count("1*x -1*z"), 1u);
  ASSERT_EQ(row.count("1*x 1*z"), 1u);
  const int e1 = row["1*x 2*y"], r1 = row["1*x -1*z"], c1 = row["1*x 1*z"];
  EXPECT_EQ(h.finlo(e1), -1e51);
  EXPECT_EQ(h.finup(e1), 4.0);
  EXPECT_EQ(h.linrowtype(e1), 0);
  EXPECT_EQ(h.finlo(r1), -1.0);
  EXPECT_EQ(h.linrowtype(r1), 1);
  EXPECT_EQ(h.finup(c1), 4.0);
  EXPECT_EQ(h.linrowtype(c1), 2);
  // The product row: its auxiliary with the row's bounds.
  const int w = num("tov_var1");
  bool found = false;
  for (int r = 1; r < m; ++r)
    if (linrow(r) == "1*tov_var1") {
      found = true;
      EXPECT_EQ(h.finlo(r), 2.0);
      EXPECT_EQ(h.linrowtype(r), 0);
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(h.termcodes(w), 14);
}

TEST(HandOver, VariableArraysAndStartPoint) {
  Cleanup c;
  load("VARIABLES x, y;\nLOWER_BOUNDS { x: -2; }\nUPPER_BOUNDS { y: 8; }\n"
       "BRANCHING_PRIORITIES { y: 7; }\n"
       "EQUATIONS e;\ne: x*y <= 3;\nOBJ: minimize x + y;\nSTARTING_POINT { x: 1.5; }\n");
  build();
  const HandOver& h = handover();
  const int x = num("x"), y = num("y"), w = num("tov_var1");
  EXPECT_EQ(h.xlo(x), -2.0);
  EXPECT_EQ(h.xup(x), 1e51);
  EXPECT_EQ(h.xlo(y), -1e51);
  EXPECT_EQ(h.xup(y), 8.0);
  EXPECT_EQ(h.xlo(w), -1e30);
  EXPECT_EQ(h.xup(w), 1e30);
  EXPECT_EQ(h.xbest(x), 1.5);
  EXPECT_EQ(h.xbest(y), -111111.0);
  EXPECT_EQ(h.xbest(w), -111111.0);
  EXPECT_EQ(h.priority(y), 7.0);
  EXPECT_EQ(h.priority(x), 1.0);
  // The signal handlers' copy holds the same start point.
  ASSERT_EQ(runctl.xbest.size(), 4u);
  EXPECT_EQ(runctl.xbest[static_cast<std::size_t>(x)], 1.5);
  EXPECT_EQ(runctl.xbest[static_cast<std::size_t>(w)], -111111.0);
}

TEST(HandOver, EmptyCountsStillGetOneElementArrays) {
  Cleanup c;
  load("VARIABLES x;\nOBJ: minimize x;\n");
  build();
  const HandOver& h = handover();
  EXPECT_EQ(h.morig, 0);
  EXPECT_EQ(h.mlin, 1);  // the objective row alone
  for (const Arr<int>* a : {&h.logx, &h.logw, &h.powx, &h.poww, &h.monox, &h.monow, &h.bilx,
                            &h.bily, &h.bilw})
    EXPECT_EQ(a->extent(), 1);
  EXPECT_EQ(h.powa.extent(), 1);
  EXPECT_EQ(h.monop.extent(), 1);
  handoversetup();
  EXPECT_EQ(h.solstatus, kStatusHandedOver);
  EXPECT_EQ(dims.morig, 0);
  EXPECT_EQ(dims.mlin, 1);
  EXPECT_EQ(dims.modelislinear, -1);
}

// Row constants: entry 0 the objective, entry r the row r of the original
// Jacobian; nonlinear rows from their programs, linear rows from their forms.
TEST(HandOver, RowConstantsOfNonlinearAndLinearRows) {
  Cleanup c;
  load("VARIABLES x, y;\nEQUATIONS e1, e2;\n"
       "e1: x*y + 5 >= 1;\ne2: x + y + 3 <= 7;\nOBJ: minimize x*x + 4;\n");
  build();
  const HandOver& h = handover();
  const NlpData& d = nlpdata();
  ASSERT_EQ(d.morig, 2);
  ASSERT_EQ(d.nneq, 1);  // OrigJacobian lists the nonlinear row first
  EXPECT_EQ(h.rowconst(0), 4.0);
  EXPECT_EQ(h.rowconst(1), 5.0);
  EXPECT_EQ(h.rowconst(2), 3.0);
  // The model bounds stay as written.
  EXPECT_EQ(d.rowupper(2), 7.0);
  handoversetup();
  EXPECT_EQ(probdata().rowconst(2), 3.0);
  EXPECT_EQ(probdata().rowconst(1), 5.0);
}

// The row constants the core receives: entry 0 the objective, entry k the
// model row k that the row order and the model row bounds name, linear rows
// included. So for every NLP row i, k = RowOrder(i), the row's NLP value
// (program plus linear terms) plus rowconst(k) is its full value, and the NLP
// bounds rowlo(k) - rowconst(k), rowup(k) - rowconst(k) hold that value
// exactly where the model row holds. Linear rows are declared before
// and between the nonlinear ones, so the model rows are not in declaration
// order and the NLP rows not in model order.
TEST(HandOver, RowConstantsFollowTheModelRowsOfTheRowOrder) {
  Cleanup c;
  load("VARIABLES x, y, z;\nEQUATIONS l1, n1, l2, n2, l3;\n"
       "l1: x + 2*y + 3 <= 7;\n"
       "n1: x*y + 5 >= 1;\n"
       "l2: 4 - z + y >= 0;\n"
       "n2: log(y) + x^2 - 2 <= 10;\n"
       "l3: z - 1.5 == 0;\n"
       "OBJ: minimize x*z + 4 + y;\n");
  build();
  handoversetup();
  const NlpData& d = nlpdata();
  const ProblemData& p = probdata();
  const int m = dims.morig, norig = dims.norig;
  ASSERT_EQ(m, 5);
  ASSERT_EQ(d.nneq, 2);
  ASSERT_EQ(p.rowconst.lb(), 0);
  ASSERT_GE(p.rowconst.ub(), m);
  EXPECT_EQ(p.rowconst(0), 4.0);  // the objective

  // The full value of each model row at a point, and the NLP values there.
  const std::vector<double> xm = {0.5, 2.0, 3.0};  // x, y, z by model number
  std::vector<double> xmodel(static_cast<std::size_t>(norig)), xnlp(static_cast<std::size_t>(norig));
  for (const char* v : {"x", "y", "z"}) {
    const int j = num(v);
    xmodel[static_cast<std::size_t>(j - 1)] = xm[static_cast<std::size_t>(v[0] - 'x')];
  }
  for (int q = 1; q <= norig; ++q)
    xnlp[static_cast<std::size_t>(q - 1)] = xmodel[static_cast<std::size_t>(d.VarOrder(q) - 1)];
  std::vector<double> cnlp(static_cast<std::size_t>(m + 1));
  int mode = 0;
  allconseval(mode, xnlp.data(), cnlp.data(), nullptr, 0.0);
  ASSERT_EQ(mode, 0);

  std::map<std::string, double> constant;
  for (int i = 1; i <= m; ++i) {
    const int k = p.nlproworder(i);
    ASSERT_TRUE(k >= 1 && k <= m) << i;
    double full = 0;
    rowvalue(k, xmodel.data(), full);
    const double nlpvalue = cnlp[static_cast<std::size_t>(i - 1)];
    const double ck = p.rowconst(k);
    EXPECT_NEAR(nlpvalue + ck, full, 1e-12) << "NLP row " << i << ", model row " << k;
    const bool holds = full >= p.rowlo(k) && full <= p.rowup(k);
    const bool nlpholds = nlpvalue >= p.rowlo(k) - ck && nlpvalue <= p.rowup(k) - ck;
    EXPECT_EQ(nlpholds, holds) << "model row " << k;
    constant[rowbyindex(d.rowlist(k))->name] = ck;
  }
  const std::map<std::string, double> want = {
      {"l1", 3.0}, {"n1", 5.0}, {"l2", 4.0}, {"n2", -2.0}, {"l3", -1.5}};
  EXPECT_EQ(constant, want);
}

// Convex rows add room for their tangent cuts: noutpervar cuts per nonlinear
// variable, each as long as the row. (The convex relaxation, which reserves
// room of its own, is off.)
TEST(HandOver, CutRoomOfConvexRows) {
  struct Case {
    const char* options;
    int noutpervar;
  };
  for (const Case& k : {Case{"OPTIONS { cvxrel: 0; }\n", 4},
                        Case{"OPTIONS { cvxrel: 0; noutpervar: 3; }\n", 3}}) {
    Cleanup c;
    load(std::string(k.options) +
         "VARIABLES x, y, z;\nCONVEX_EQUATIONS c1, c2;\n"
         "c1: x^2 + y^2 + z <= 4;\nc2: x + z <= 3;\nOBJ: minimize x + y;\n");
    build();
    const HandOver& h = handover();
    EXPECT_EQ(nlpdata().nconvex, 2);
    // c1 has two nonlinear variables and three entries; the linear c2 adds nothing.
    EXPECT_EQ(h.mref, h.mlin + k.noutpervar * 2) << k.options;
    EXPECT_EQ(h.neref, h.nelin + k.noutpervar * 2 * 3) << k.options;
    EXPECT_EQ(h.cutrows->major, 0u);
    EXPECT_EQ(h.cutcols->major, 1u);
    EXPECT_EQ(spentrycapacity(*h.cutrows), std::max(h.neref, 1));
  }
}

// What the problem set-up stored from the hand-over.
TEST(HandOver, ProblemSetupStoresTheHandOver) {
  Cleanup c;
  load(kAllTerms);
  build();
  const HandOver& h = handover();
  const Arr<int> codes = h.termcodes, kinds = h.varkinds, auxdef = h.auxdefrow,
                 rowtype = h.linrowtype, start = h.finstart, col = h.fincol;
  const Arr<double> val = h.finval, lo = h.finlo, up = h.finup;
  const int mlin = h.mlin, nelin = h.nelin, n = h.n, norig = h.norig, mref = h.mref,
            neref = h.neref;
  handoversetup();
  EXPECT_EQ(h.solstatus, kStatusHandedOver);
  EXPECT_FALSE(h.termcodes.allocated());  // released: the core has its copy

  EXPECT_EQ(dims.n, n);
  EXPECT_EQ(dims.norig, norig);
  EXPECT_EQ(dims.numint, 4);
  EXPECT_EQ(dims.morig, 4);
  EXPECT_EQ(dims.mlin, mlin);
  EXPECT_EQ(dims.nelin, nelin);
  EXPECT_EQ(dims.ncut, 0);
  EXPECT_EQ(dims.mlinbase, mlin);
  EXPECT_EQ(dims.mref, mref);
  EXPECT_EQ(dims.neref, neref);
  EXPECT_EQ(dims.mmono, 2);
  EXPECT_EQ(dims.mbil, 3);
  EXPECT_EQ(dims.mpow, 1);
  EXPECT_EQ(dims.mlog, 1);
  EXPECT_EQ(dims.mstack, dims.morig + 1);
  EXPECT_EQ(dims.nncon, nlpdata().nncon);
  EXPECT_EQ(dims.modelislinear, 0);

  const ProblemData& p = probdata();
  for (int j = 1; j <= n; ++j) {
    EXPECT_EQ(p.termcodes(j), codes(j)) << j;
    EXPECT_EQ(p.varkinds(j), kinds(j)) << j;
    if (j > norig) {
      EXPECT_EQ(p.defrow(j), auxdef(j)) << j;
    }
  }
  for (int r = 1; r <= mlin; ++r) {
    EXPECT_EQ(p.ialin(r), start(r));
    EXPECT_EQ(p.lrlin(r), lo(r));
    EXPECT_EQ(p.urlin(r), up(r));
    EXPECT_EQ(p.linrowtype(r), rowtype(r));
  }
  EXPECT_EQ(p.ialin(mlin + 1), nelin + 1);
  for (int q = 1; q <= nelin; ++q) {
    EXPECT_EQ(p.jalin(q), col(q));
    EXPECT_EQ(p.alin(q), val(q));
  }
  EXPECT_EQ(p.bilw(3), num("tov_var1"));
  EXPECT_EQ(p.powa(1), 2.0);
}

// The model's tolerances reach the core at the hand-over, before the row
// scaling lowers the LP tolerance (1e-6 at start) to epsa / 10, never below
// 1e-9; a value out of its range falls back to the default.
TEST(HandOver, ModelTolerancesReachTheRowScaling) {
  struct Case {
    std::string options;
    double epsa, conf, intf, lptol;
  };
  const std::vector<Case> cases = {
      {"", 1e-6, 1e-5, 1e-5, 1e-7},
      {"epsa: 0.01; absconfeastol: 1e-3; absintfeastol: 0.01;", 0.01, 1e-3, 0.01, 1e-6},
      {"epsa: 1e-8;", 1e-8, 1e-5, 1e-5, 1e-9},
      {"epsa: 1e-11;", 1e-11, 1e-5, 1e-5, 1e-9},
      {"epsa: 1e-13; absintfeastol: 0.7;", 1e-6, 1e-5, 1e-5, 1e-7},  // both out of range
  };
  const std::string file = ::testing::TempDir() + "handover_test_tolerances";
  for (const Case& k : cases) {
    Cleanup c;
    opt = OptionBlock();
    lptolword = 1e-6;
    load((k.options.empty() ? "" : "OPTIONS { " + k.options + " }\n") +
         "VARIABLES x, y;\nEQUATIONS e;\ne: x + 2*y >= 1;\nOBJ: minimize x + y;\n");
    std::remove(file.c_str());
    sopt.optname = file;
    writeoptionsfile();
    runctl.wroteoptions = false;
    build(file);
    EXPECT_EQ(opt.epsa, k.epsa) << k.options;
    EXPECT_EQ(opt.absconfeastol, k.conf) << k.options;
    EXPECT_EQ(opt.absintfeastol, k.intf) << k.options;
    EXPECT_DOUBLE_EQ(lptolword, k.lptol) << k.options;
  }
  std::remove(file.c_str());
  opt = OptionBlock();
  lptolword = 1e-6;
}

TEST(HandOver, ParsePhaseCheckMeasuresFromTheRunStart) {
  Cleanup c;
  fopt = FrontOptions();
  fopt.times = 0;
  fopt.prlevel = 0;
  runctl.cpustart = 0;
  double e = -1;
  fopt.maxtime = -1;  // a negative limit never stops
  parsephasecheck(e);
  EXPECT_GT(e, 0.0);
  fopt.maxtime = 1e9;
  parsephasecheck(e);
  EXPECT_GT(e, 0.0);
  fopt.maxtime = 0;
  EXPECT_EXIT(parsephasecheck(e), ::testing::ExitedWithCode(1),
              "TOVAK: Time limit exceeded in parsing phase");
}

}  // namespace
