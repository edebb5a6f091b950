// Presolve: singleton rows fix or bound variables, doubleton equalities
// eliminate one variable through the other (permissions, the choice by
// existing substitutions, re-rooting), the screen lines, the row states and
// counters, the refusal of rows that would cross a box, and the rewritten
// expression trees, checked by value against the original trees at points
// that satisfy the rows the presolve used.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frontend/modelbuilder.h"
#include "frontend/evalservice.h"
#include "frontend/evaluator.h"
#include "frontend/exprnode.h"
#include "frontend/jacobian.h"
#include "frontend/modelopts.h"
#include "frontend/prepare.h"
#include "frontend/presolve.h"
#include "frontend/reform.h"
#include "frontend/run.h"
#include "frontend/symbols.h"
#include "frontend/terms.h"

int yyparse();

namespace {

using namespace tov;

ExprNode* copytree(const ExprNode* t) {
  if (t == nullptr) return nullptr;
  auto* c = new ExprNode(*t);
  c->left = copytree(t->left);
  c->right = copytree(t->right);
  return c;
}

void freetree(ExprNode* t) {
  if (t == nullptr) return;
  freetree(t->left);
  freetree(t->right);
  delete t;
}

struct Model {
  std::map<std::string, ExprNode*> original;  // "" the objective, else the row's name
  ~Model() {
    for (auto& kv : original) freetree(kv.second);
  }
};

// Parses a model into a fresh front end, runs the first two row sweeps and
// keeps copies of the trees as they were before the presolve.
void loadmodel(const std::string& text, Model& m) {
  releasesubstitutions();
  ASSERT_EQ(testmodel::loadrows(text), 0);
  m.original[""] = copytree(objectivetree());
  for (int k = 1; k <= symcount.nrows; ++k) {
    RowRecord* r = rowbyindex(k);
    m.original[r->name] = copytree(r->expression);
  }
}

#define LOAD(text, m) ASSERT_NO_FATAL_FAILURE(loadmodel(text, m))

// Runs the presolve with the option and returns what it printed.
std::string runpresolve(int option, int* status = nullptr) {
  fopt.presolvedo = option;
  testing::internal::CaptureStdout();
  const int rc = presolve();
  std::fflush(stdout);
  if (status != nullptr) *status = rc;
  return testing::internal::GetCapturedStdout();
}

VarRecord* var(const char* name) { return findvar(name); }
unsigned char state(const char* row) { return findrow(row)->form->pstate; }

std::string subtext(const VarRecord* v) {
  if (v->substitution == nullptr) return "none";
  const Substitution& s = *v->substitution;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", s.constant);
  std::string out = buf;
  for (int k = 0; k < s.count; ++k) {
    std::snprintf(buf, sizeof buf, " %+g*", s.coefficients[k]);
    out += buf + varbyindex(s.indices[k])->name;
  }
  return out;
}

std::string bounds(const VarRecord* v) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "[%g,%g]", v->lower, v->upper);
  return buf;
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

// A point whose substituted variables take their substitutions' values.
std::vector<double> consistentpoint(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.5, 3.0);
  const int n = symcount.n;
  std::vector<double> x(static_cast<std::size_t>(n));
  for (double& v : x) v = u(rng);
  for (int pass = 0; pass <= n; ++pass) {
    for (int k = 1; k <= n; ++k) {
      const Substitution* s = varbyindex(k)->substitution;
      if (s == nullptr) continue;
      double v = s->constant;
      for (int i = 0; i < s->count; ++i) v += s->coefficients[i] * x[s->indices[i] - 1];
      x[k - 1] = v;
    }
  }
  return x;
}

// Every equality row the presolve used holds at x (when rows is set), and
// every rewritten tree has the value of the original there. (A row whose
// relation a later substitution replaced without re-rooting stays in the
// model but no longer follows from the substitutions: models with such
// chains check rows at a feasible point instead.)
void checkvalues(const Model& m, int points = 20, bool rows = true) {
  std::mt19937 rng(7);
  for (int p = 0; p < points; ++p) {
    const std::vector<double> x = consistentpoint(rng);
    for (int k = 1; k <= symcount.nrows; ++k) {
      const RowRecord* r = rowbyindex(k);
      // Equalities only: a random point need not meet an inequality.
      if (!rows || r->linear != 1 || r->form->pstate == 0 || r->lower != r->upper) continue;
      double lhs = r->form->constant;
      for (int i = 0; i < r->form->entries; ++i) lhs += r->form->coef[i] * x[r->form->var[i] - 1];
      EXPECT_TRUE(near(lhs, r->lower)) << r->name << " " << lhs;
    }
    const double objbefore = treeeval(m.original.at(""), x.data());
    EXPECT_TRUE(near(treeeval(objectivetree(), x.data()), objbefore)) << "objective";
    for (int k = 1; k <= symcount.nrows; ++k) {
      const RowRecord* r = rowbyindex(k);
      if (r->linear == 1) continue;
      const double before = treeeval(m.original.at(r->name), x.data());
      EXPECT_TRUE(near(treeeval(r->expression, x.data()), before)) << r->name;
    }
  }
}

// Model variables in a tree.
std::vector<int> treevars(const ExprNode* t) {
  std::vector<int> out;
  std::vector<const ExprNode*> st{t};
  while (!st.empty()) {
    const ExprNode* e = st.back();
    st.pop_back();
    if (e == nullptr) continue;
    if (e->arity == 0 && e->kind == 1) out.push_back(e->var);
    st.push_back(e->left);
    st.push_back(e->right);
  }
  return out;
}
bool intree(const ExprNode* t, const char* name) {
  for (int v : treevars(t))
    if (v == var(name)->index) return true;
  return false;
}

TEST(Presolve, OptionZeroDoesNothing) {
  Model m;
  LOAD("VARIABLES x, y;\nEQUATIONS e1, e2;\ne1: 2*x == 6;\ne2: x*y <= 4;\n"
            "OBJ: minimize x*y;\n", m);
  int rc = -1;
  EXPECT_EQ(runpresolve(0, &rc), "");
  EXPECT_EQ(rc, PresolveDone);
  EXPECT_EQ(state("e1"), 0);
  EXPECT_EQ(bounds(var("x")), "[-1e+51,1e+51]");
  EXPECT_EQ(subtext(var("x")), "none");
}

// 2x = 6 fixes x at 3, -2z <= 4 only bounds z; the nonlinear trees lose x.
TEST(Presolve, SingletonRows) {
  Model m;
  LOAD("VARIABLES x, y, z;\nEQUATIONS e1, e2, e3;\n"
            "UPPER_BOUNDS { x: 10; z: 5; }\n"
            "e1: 2*x + 1 == 7;\ne2: -2*z <= 4;\ne3: x*y + log(y) <= 20;\n"
            "OBJ: minimize x*y + z;\n", m);
  const int nforms = reformterms().nforms;
  int rc = -1;
  EXPECT_EQ(runpresolve(1, &rc),
            " Problem has 3 variables and 3 constraints\n"
            " TOVAK Presolve(1st pass): eliminated 1 vars and 2 cons\n"
            " TOVAK Presolve(2nd pass): eliminated 0 vars and 0 cons\n"
            "Presolved problem has 2 variables and 1 constraints\n");
  EXPECT_EQ(rc, PresolveDone);
  EXPECT_EQ(bounds(var("x")), "[3,3]");
  EXPECT_EQ(subtext(var("x")), "3");
  EXPECT_EQ(bounds(var("z")), "[-2,5]");
  EXPECT_EQ(subtext(var("z")), "none");
  EXPECT_EQ(state("e1"), 2);
  EXPECT_EQ(state("e2"), 2);
  EXPECT_EQ(reformterms().nforms, nforms - 2);
  EXPECT_FALSE(intree(findrow("e3")->expression, "x"));
  EXPECT_FALSE(intree(objectivetree(), "x"));
  checkvalues(m);

  droppresolvedrows();
  EXPECT_EQ(symcount.nrows, 1);
  EXPECT_EQ(rowbyindex(1)->name, "e3");
}

// A bound-only singleton eliminates nothing: no final line, trees untouched.
TEST(Presolve, InequalitySingletonOnlyBounds) {
  Model m;
  LOAD("VARIABLES x, y;\nEQUATIONS e1;\nLOWER_BOUNDS { x: -7; }\n"
            "e1: -2*x <= 4;\nOBJ: minimize x*y;\n", m);
  const ExprNode* obj = objectivetree();
  EXPECT_EQ(runpresolve(1),
            " Problem has 2 variables and 1 constraints\n"
            " TOVAK Presolve(1st pass): eliminated 0 vars and 1 cons\n"
            " TOVAK Presolve(2nd pass): eliminated 0 vars and 0 cons\n");
  EXPECT_EQ(bounds(var("x")), "[-2,1e+51]");
  EXPECT_EQ(state("e1"), 2);
  EXPECT_EQ(objectivetree(), obj);
  EXPECT_TRUE(intree(objectivetree(), "x"));
}

// Between two free variables only option 2 eliminates, and then the one
// with the larger number; the row stays as the definition (state 1).
TEST(Presolve, DoubletonBetweenFreeVariables) {
  const char* text = "VARIABLES x, y;\nEQUATIONS e1;\ne1: x + 2*y + 1 == 6;\n"
                     "OBJ: minimize x*y + y^2;\n";
  {
    Model m;
    LOAD(text, m);
    EXPECT_EQ(runpresolve(1),
              " Problem has 2 variables and 1 constraints\n"
              " TOVAK Presolve(1st pass): eliminated 0 vars and 0 cons\n"
              " TOVAK Presolve(2nd pass): eliminated 0 vars and 0 cons\n");
    EXPECT_EQ(state("e1"), 0);
    EXPECT_EQ(subtext(var("y")), "none");
  }
  Model m;
  LOAD(text, m);
  EXPECT_EQ(runpresolve(2),
            " Problem has 2 variables and 1 constraints\n"
            " TOVAK Presolve(1st pass): eliminated 0 vars and 0 cons\n"
            " TOVAK Presolve(2nd pass): eliminated 0 vars and 0 cons\n"
            "TOVAK Presolve(3rd pass): eliminated 1 vars and 1 cons\n"
            "Presolved problem has 1 variables and 0 constraints\n");
  EXPECT_EQ(subtext(var("y")), "2.5 -0.5*x");
  EXPECT_EQ(subtext(var("x")), "none");
  EXPECT_EQ(state("e1"), 1);
  EXPECT_FALSE(intree(objectivetree(), "y"));
  checkvalues(m);
  droppresolvedrows();
  EXPECT_EQ(symcount.nrows, 1);  // the defining row stays
}

// Permissions: a discrete variable is expressed only through a discrete one
// with integral ratios; a continuous one always.
TEST(Presolve, DoubletonPermissions) {
  struct Case {
    const char* decl;
    const char* row;
    const char* eliminated;
    const char* sub;
  };
  const std::vector<Case> cases = {
      // x discrete (number 1), y continuous: y goes although x is the smaller.
      {"INTEGER_VARIABLES x;\nVARIABLES y;\n", "e1: 3*x + 2*y == 5;\n", "y", "2.5 -1.5*x"},
      // Both discrete: y = 2 - 0.5x is not integral, x = 4 - 2y is.
      {"INTEGER_VARIABLES x, y;\n", "e1: 2*x + 4*y == 8;\n", "x", "4 -2*y"},
      // Both discrete with integral ratios either way: the larger number goes.
      {"INTEGER_VARIABLES x, y;\n", "e1: x - y == 3;\n", "y", "-3 +1*x"},
  };
  for (const Case& c : cases) {
    Model m;
    LOAD(std::string(c.decl) + "EQUATIONS e1;\n" + c.row + "OBJ: minimize x*y;\n", m);
    runpresolve(2);
    EXPECT_EQ(subtext(var(c.eliminated)), c.sub) << c.row;
    const char* other = std::string(c.eliminated) == "x" ? "y" : "x";
    EXPECT_EQ(subtext(var(other)), "none") << c.row;
    checkvalues(m);
  }
  // Both discrete and neither ratio integral: the row is skipped.
  Model m;
  LOAD("INTEGER_VARIABLES x, y;\nEQUATIONS e1;\ne1: 2*x + 3*y == 7;\n"
            "OBJ: minimize x*y;\n", m);
  runpresolve(2);
  EXPECT_EQ(state("e1"), 0);
  EXPECT_EQ(subtext(var("x")), "none");
  EXPECT_EQ(subtext(var("y")), "none");
}

// Pass 2 works through a fixed variable: y is fixed in turn and its row is
// used up, and the chain goes on through w, u and v in the same pass.
TEST(Presolve, DoubletonThroughFixedVariables) {
  Model m;
  LOAD("VARIABLES x, y, w, u, v;\nEQUATIONS e1, e2, e3, e4, e5, n1;\n"
            "e1: 2*x == 4;\ne2: x + y == 5;\ne3: w - y == 1;\n"
            "e4: u - 3*w == 0;\ne5: v - 2*u == 1;\n"
            "n1: x*y + w*u*v + exp(v) <= 100;\nOBJ: minimize u*v + x;\n", m);
  EXPECT_EQ(runpresolve(1),
            " Problem has 5 variables and 6 constraints\n"
            " TOVAK Presolve(1st pass): eliminated 1 vars and 1 cons\n"
            " TOVAK Presolve(2nd pass): eliminated 4 vars and 4 cons\n"
            "Presolved problem has 0 variables and 1 constraints\n");
  EXPECT_EQ(subtext(var("y")), "3");
  EXPECT_EQ(subtext(var("w")), "4");
  EXPECT_EQ(subtext(var("u")), "12");
  EXPECT_EQ(subtext(var("v")), "25");
  EXPECT_EQ(bounds(var("v")), "[25,25]");
  for (const char* r : {"e2", "e3", "e4", "e5"}) EXPECT_EQ(state(r), 2) << r;
  EXPECT_TRUE(treevars(findrow("n1")->expression).empty());
  checkvalues(m);
  droppresolvedrows();
  EXPECT_EQ(symcount.nrows, 1);
}

// A fixing that would cross the box is refused: the row stays in the model
// untouched, the passes stop, and the run is told the model is infeasible.
TEST(Presolve, RefusesCrossedBoxes) {
  {
    Model m;
    LOAD("VARIABLES x, y;\nEQUATIONS e1, e2, n1;\n"
              "e1: x == 3;\ne2: 2*x == 8;\nn1: x*y <= 1;\nOBJ: minimize x*y;\n", m);
    int rc = -1;
    EXPECT_EQ(runpresolve(2, &rc),
              " Problem has 2 variables and 3 constraints\n"
              " TOVAK Presolve: row e2 would give variable x crossed bounds (4 > 3): "
              "problem is infeasible\n"
              " TOVAK Presolve(1st pass): eliminated 1 vars and 1 cons\n"
              "Presolved problem has 1 variables and 2 constraints\n");
    EXPECT_EQ(rc, PresolveInfeasible);
    EXPECT_EQ(presolvestopped(), var("x")->index);
    EXPECT_EQ(bounds(var("x")), "[3,3]");
    EXPECT_EQ(state("e1"), 2);
    EXPECT_EQ(state("e2"), 0);  // kept: it proves the infeasibility
    checkvalues(m);
  }
  Model m;
  LOAD("VARIABLES x, y, z;\nEQUATIONS e1, e2, e3;\nUPPER_BOUNDS { y: 1; }\n"
            "e1: x == 2;\ne2: x + y == 5;\ne3: z - y == 0;\nOBJ: minimize x*y*z;\n", m);
  int rc = -1;
  const std::string out = runpresolve(2, &rc);
  EXPECT_EQ(rc, PresolveInfeasible);
  EXPECT_NE(out.find(" TOVAK Presolve: row e2 would give variable y crossed bounds (3 > 1)"),
            std::string::npos);
  EXPECT_NE(out.find("2nd pass): eliminated 0 vars"), std::string::npos);
  EXPECT_EQ(out.find("3rd pass"), std::string::npos);
  EXPECT_EQ(bounds(var("y")), "[-1e+51,1]");
  EXPECT_EQ(subtext(var("y")), "none");
  EXPECT_EQ(state("e2"), 0);
  EXPECT_EQ(state("e3"), 0);  // later rows are not touched
  // A box that was crossed in the model itself is not the presolve's doing.
  Model m2;
  LOAD("VARIABLES x, y;\nEQUATIONS e1;\nLOWER_BOUNDS { x: 5; }\nUPPER_BOUNDS { x: 1; }\n"
            "e1: x + 0*y <= 3;\nOBJ: minimize x*y;\n", m2);
  EXPECT_EQ(runpresolve(1, &rc).find("infeasible"), std::string::npos);
  EXPECT_EQ(rc, PresolveDone);
}

// Crossings of rounding size are closed instead of refused.
TEST(Presolve, RoundingCrossingIsClosed) {
  Model m;
  LOAD("VARIABLES x, y;\nEQUATIONS e1;\nUPPER_BOUNDS { x: 0.333333333333; }\n"
            "e1: 3*x == 1;\nOBJ: minimize x*y;\n", m);
  int rc = -1;
  EXPECT_EQ(runpresolve(1, &rc).find("infeasible"), std::string::npos);
  EXPECT_EQ(rc, PresolveDone);
  EXPECT_EQ(var("x")->lower, var("x")->upper);
  EXPECT_EQ(var("x")->upper, 0.333333333333);
}

// Explicit zeros (x - x) are no entries: no division by them, and the rows
// count as the singleton and doubleton they are.
TEST(Presolve, ExplicitZerosAreDropped) {
  Model m;
  LOAD("VARIABLES x, y, z;\nEQUATIONS e1, e2, n1;\n"
            "e1: 2*x + z - z == 4;\ne2: y + 3*z + x - x == 7;\n"
            "n1: x*y + y*z <= 50;\nOBJ: minimize x*y*z;\n", m);
  ASSERT_EQ(findrow("e1")->form->entries, 2);
  ASSERT_EQ(findrow("e2")->form->entries, 3);
  int rc = -1;
  EXPECT_EQ(runpresolve(2, &rc),
            " Problem has 3 variables and 3 constraints\n"
            " TOVAK Presolve(1st pass): eliminated 1 vars and 1 cons\n"
            " TOVAK Presolve(2nd pass): eliminated 0 vars and 0 cons\n"
            "TOVAK Presolve(3rd pass): eliminated 1 vars and 1 cons\n"
            "Presolved problem has 1 variables and 1 constraints\n");
  EXPECT_EQ(subtext(var("x")), "2");
  EXPECT_EQ(subtext(var("z")), "2.33333 -0.333333*y");
  EXPECT_EQ(state("e2"), 1);
  for (const ExprNode* t : {objectivetree(), findrow("n1")->expression}) {
    EXPECT_FALSE(intree(t, "x"));
    EXPECT_FALSE(intree(t, "z"));
  }
  checkvalues(m);
}

// Re-rooting: x = 1 + 2z exists when x + k = 5 with k discrete comes; k may
// not take x's place, so x goes through k and z is re-rooted onto k.
TEST(Presolve, ReRootsThroughTheNewSubstitution) {
  Model m;
  LOAD("INTEGER_VARIABLES k;\nVARIABLES z, x;\nEQUATIONS e1, e2, n1;\n"
            "e1: x - 2*z == 1;\ne2: x + k == 5;\n"
            "n1: x*z + z^2 + k*x <= 30;\nOBJ: minimize x*z - k;\n", m);
  const std::string out = runpresolve(2);
  EXPECT_EQ(out,
            " Problem has 3 variables and 3 constraints\n"
            " TOVAK Presolve(1st pass): eliminated 0 vars and 0 cons\n"
            " TOVAK Presolve(2nd pass): eliminated 0 vars and 0 cons\n"
            "tov fix hereTOVAK Presolve(3rd pass): eliminated 2 vars and 2 cons\n"
            "Presolved problem has 1 variables and 1 constraints\n");
  EXPECT_EQ(subtext(var("x")), "5 -1*k");
  EXPECT_EQ(subtext(var("z")), "2 -0.5*k");
  EXPECT_EQ(state("e1"), 1);
  EXPECT_EQ(state("e2"), 1);
  for (const ExprNode* t : {objectivetree(), findrow("n1")->expression}) {
    EXPECT_FALSE(intree(t, "x"));
    EXPECT_FALSE(intree(t, "z"));
  }
  checkvalues(m);
}

// Bounds travel along a substitution in both directions, and on to the
// row's other variable when the substitution goes past it.
TEST(Presolve, BoundsFollowSubstitutions) {
  Model m;
  LOAD("VARIABLES x, y, z;\nEQUATIONS e1, e2;\n"
            "LOWER_BOUNDS { x: 0; z: -10; }\nUPPER_BOUNDS { x: 4; y: 5; z: 10; }\n"
            "e1: z - 2*y == 0;\ne2: x + z == 6;\nOBJ: minimize x*y*z;\n", m);
  runpresolve(2);
  // e1: z = 2y (z has the larger number), so y in [-5, 5]; e2: x = 6 - z =
  // 6 - 2y, so x in [0, 4] gives y in [1, 3], and z = 6 - x in [2, 6].
  EXPECT_EQ(subtext(var("z")), "0 +2*y");
  EXPECT_EQ(subtext(var("x")), "6 -2*y");
  EXPECT_EQ(bounds(var("x")), "[0,4]");
  EXPECT_EQ(bounds(var("y")), "[1,3]");
  EXPECT_EQ(bounds(var("z")), "[2,6]");
  checkvalues(m);
}

// After the presolve and the third sweep the hand-over's set-up compiles the
// rewritten trees; the complete objective and rows keep their values.
TEST(Presolve, RewrittenModelCompilesAndEvaluates) {
  Model m;
  LOAD("VARIABLES x, y, z;\nEQUATIONS e1, e2, n1;\n"
            "e1: x + y == 4;\ne2: 2*z == 3;\n"
            "n1: x*y + z*log(y) <= 10;\nOBJ: minimize x + y^2 + z*x;\n", m);
  runpresolve(2);
  droppresolvedrows();
  EXPECT_EQ(objvars(), (std::vector<int>{var("x")->index}));
  ASSERT_EQ(nlpsetup(), 0);
  std::mt19937 rng(11);
  for (int p = 0; p < 10; ++p) {
    const std::vector<double> x = consistentpoint(rng);
    double value = 0;
    int status = -1;
    objvalue(x.data(), value, status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(near(value, treeeval(m.original.at(""), x.data())));
    const NlpData& d = nlpdata();
    for (int j = 1; j <= d.nneq; ++j) {
      const RowRecord* r = rowbyindex(d.rowlist(j));
      double v = 0;
      rowvalue(j, x.data(), v);
      EXPECT_TRUE(near(v, treeeval(m.original.at(r->name), x.data()))) << r->name;
    }
  }
}

}  // namespace

namespace {

// Random models built around a known feasible point p: every row holds at p
// and every box contains it. Whatever the presolve does must keep p: its
// bounds contain p, every substitution gives p's value at p, and no row is
// refused. Rewritten trees keep their values at points that satisfy the rows.
TEST(Presolve, RandomModelsKeepTheirFeasiblePoint) {
  std::mt19937 rng(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int nv = 6;
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<double> p(nv);
    std::vector<bool> disc(nv);
    std::string ints, conts, lows, ups, rows, names = "EQUATIONS n1";
    for (int i = 0; i < nv; ++i) {
      disc[i] = pick(0, 2) == 0;
      p[i] = disc[i] ? pick(-3, 3) : pick(-12, 12) * 0.25;
      std::string& list = disc[i] ? ints : conts;
      list += (list.empty() ? "" : ", ") + std::string("v") + std::to_string(i);
      char buf[96];
      if (pick(0, 1)) {
        std::snprintf(buf, sizeof buf, "v%d: %.17g;\n", i, p[i] - pick(0, 4));
        lows += buf;
      }
      if (pick(0, 1)) {
        std::snprintf(buf, sizeof buf, "v%d: %.17g;\n", i, p[i] + pick(0, 4));
        ups += buf;
      }
    }
    const int nrows = pick(1, 7);
    for (int r = 0; r < nrows; ++r) {
      const int i = pick(0, nv - 1);
      int j = pick(0, nv - 2);
      if (j >= i) ++j;
      int a = pick(-3, 3), b = pick(-3, 3);
      if (a == 0) a = 1;
      if (b == 0) b = -2;
      char buf[160];
      const std::string name = "r" + std::to_string(r);
      names += ", " + name;
      switch (pick(0, 3)) {
        case 0:  // singleton equality
          std::snprintf(buf, sizeof buf, "%s: %d*v%d == %.17g;\n", name.c_str(), a, i, a * p[i]);
          break;
        case 1:  // singleton inequality with slack
          std::snprintf(buf, sizeof buf, "%s: %d*v%d <= %.17g;\n", name.c_str(), a, i,
                        a * p[i] + pick(0, 2));
          break;
        default:  // doubleton equality, with a constant on the left
          std::snprintf(buf, sizeof buf, "%s: %d*v%d + %d*v%d + 1 == %.17g;\n", name.c_str(), a,
                        i, b, j, a * p[i] + b * p[j] + 1);
          break;
      }
      rows += buf;
    }
    std::string text;
    if (!ints.empty()) text += "INTEGER_VARIABLES " + ints + ";\n";
    if (!conts.empty()) text += "VARIABLES " + conts + ";\n";
    text += names + ";\n";
    if (!lows.empty()) text += "LOWER_BOUNDS {\n" + lows + "}\n";
    if (!ups.empty()) text += "UPPER_BOUNDS {\n" + ups + "}\n";
    text += rows;
    text += "n1: v0*v1 + v2*v3 + v4*v5 - v0^2 <= 1e6;\n";
    text += "OBJ: minimize v0*v5 + v1^2 + v2*v4 + v3;\n";

    Model m;
    LOAD(text, m);
    int rc = -1;
    const std::string out = runpresolve(2, &rc);
    ASSERT_EQ(rc, PresolveDone) << text << out;
    std::vector<double> x(static_cast<std::size_t>(symcount.n), 0.0);
    for (int i = 0; i < nv; ++i) x[var(("v" + std::to_string(i)).c_str())->index - 1] = p[i];
    for (int i = 0; i < nv; ++i) {
      const VarRecord* v = var(("v" + std::to_string(i)).c_str());
      EXPECT_GE(p[i], v->lower - 1e-9) << text << out << v->name;
      EXPECT_LE(p[i], v->upper + 1e-9) << text << out << v->name;
      if (const Substitution* s = v->substitution) {
        double value = s->constant;
        for (int k = 0; k < s->count; ++k) value += s->coefficients[k] * x[s->indices[k] - 1];
        EXPECT_TRUE(near(value, p[i])) << text << out << v->name << " " << subtext(v);
      }
    }
    checkvalues(m, 5, false);
    if (HasFailure()) {
      std::string subs;
      for (int k = 1; k <= symcount.n; ++k)
        subs += varbyindex(k)->name + " = " + subtext(varbyindex(k)) + "\n";
      ADD_FAILURE() << text << out << subs;
      return;
    }
  }
}

}  // namespace
