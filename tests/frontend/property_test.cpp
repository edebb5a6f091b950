// Compiled rows against their written expressions, over every model file of
// the test and benchmark model folders and a few models written here for the
// constructs those lack. For each model: parse, build the Jacobians, compile
// and prepare the programs as the hand-over does, then at random points of the
// (clipped) variable box compare
//   - the complete programs (rowvalue, objvalue) with a direct evaluation of
//     the parsed expression tree, linear rows included;
//   - the NLP evaluation (nonlinear program + linear coefficients + row
//     constant, through allconseval, objeval and rowgradeval) with the same;
//   - the compiled gradients with central differences of the tree;
//   - nlconseval with allconseval, pointfeasible with a direct test;
// and that the shared gradient accumulator is zero after every service.
// Each model runs in a child process, so the front end's global state and any
// exit inside the parser stay there; the child reports its findings as lines.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frontend/compiler.h"
#include "frontend/evalservice.h"
#include "frontend/evaluator.h"
#include "frontend/exprnode.h"
#include "frontend/jacobian.h"
#include "frontend/modelopts.h"
#include "frontend/prepare.h"
#include "frontend/run.h"
#include "frontend/symbols.h"
#include "frontend/terms.h"

// Reads the stream last given to setscannerinput; runmodel takes a nonzero return as a failed
// parse.
int yyparse();

namespace {

using namespace tov;

// Models for constructs the benchmark files may lack: constants inside and
// around nonlinear terms, negations of sums, logs, exponentials, divisions,
// a maximized objective with a constant, a constant objective, linear rows
// with constants on their expression side, convex and relaxation-only rows.
const std::vector<std::pair<std::string, std::string>>& inlinemodels() {
  // Each entry pairs a test name with the model text. The names go to the test framework as they
  // stand, without the clean-up that file names get, so a new one may hold only letters, digits
  // and underscores and must differ from every other case.
  static const std::vector<std::pair<std::string, std::string>> models = {
      {"inline_constants",
       "VARIABLES x, y, z;\n"
       "LOWER_BOUNDS { x: 0.5; y: -2; z: 0.1; }\n"
       "UPPER_BOUNDS { x: 3; y: 4; z: 5; }\n"
       "EQUATIONS r1, r2, r3, r4, r5, r6, r7, r8;\n"
       "r1: x*y + 3 <= 10;\n"
       "r2: -(x*y + 5) + 2*z - 1 >= -40;\n"
       "r3: 2*(3*x + y) + 5 + x*z <= 30;\n"
       "r4: exp(x + 1) + 3*x - 4 <= 100;\n"
       "r5: (x + 1)*(y + 2) - 7 == 3;\n"
       "r6: log(z + 1) - (x*y + 2)/4 + -(z + 3) <= 8;\n"
       "r7: x + 5 <= 10;\n"
       "r8: 3 - x/2 + y >= -20;\n"
       "OBJ: minimize x*y + 2*x + 7;\n"},
      {"inline_maximize",
       "VARIABLES x, y;\n"
       "LOWER_BOUNDS { x: 0.2; y: 0.3; }\n"
       "UPPER_BOUNDS { x: 2; y: 3; }\n"
       "EQUATIONS c1, c2;\n"
       "c1: x^2 + y^2 - 1 <= 4;\n"
       "c2: x^1.5 + 2^y + 1/x >= 1;\n"
       "OBJ: maximize 4 - (x - 1)^2 - x*log(y) + y;\n"},
      {"inline_constobj",
       "VARIABLES a, b, c;\n"
       "UPPER_BOUNDS { a: 5; b: 5; c: 5; }\n"
       "EQUATIONS q1, q2, q3;\n"
       "q1: a*b*c - a/(b + 6) <= 9;\n"
       "q2: 2 + 3 + a - b <= 4;\n"
       "q3: -(-(a*b) - 4) + c^3 <= 50;\n"
       "OBJ: minimize 12.5;\n"},
      {"inline_rowtypes",
       "VARIABLES u, v, w;\n"
       "LOWER_BOUNDS { u: 1; v: 1; w: -3; }\n"
       "UPPER_BOUNDS { u: 4; v: 4; w: 3; }\n"
       "EQUATIONS e1, e2;\n"
       "CONVEX_EQUATIONS k1, k2;\n"
       "RELAXATION_ONLY_EQUATIONS ro1;\n"
       "e1: u + v + w <= 8;\n"
       "k1: u^2 + v^2 <= 20;\n"
       "e2: w*u - v == 1;\n"
       "k2: exp(w) - u <= 5;\n"
       "ro1: u*v <= 16;\n"
       "OBJ: minimize u*w + exp(0.5*v) - 3 + u;\n"},
      {"inline_mixed",
       "VARIABLES x, y, z, w;\n"
       "LOWER_BOUNDS { x: 0.5; y: 0.5; z: -3; w: -2; }\n"
       "UPPER_BOUNDS { x: 3; y: 2.5; z: 3; w: 2; }\n"
       "EQUATIONS a, b, c, d, e, f, g, h;\n"
       "a: x*y - y*x + z <= 1;\n"
       "b: (x*0 + 1)*y + x - 4 <= 2;\n"
       "c: x^2.5 + y^(-1.5) + (x + y)^0.5 - 2 <= 30;\n"
       "d: 2^(x + 1) - 3^(-z) + z^2 + z^3 <= 100;\n"
       "e: (x + y)^2 - x^2 - 2*x*y + 5 <= 40;\n"
       "f: exp(log(x) + log(y)) - x*y + w*w*w <= 10;\n"
       "g: -(-(-(x + 2*y - 1))) * z + w/(x + y) <= 3;\n"
       "h: 1/(1 + exp(-z)) + log(1 + x*x) - 0.5*w <= 4;\n"
       "OBJ: minimize (x - 1)^2 + (y - 2)^4 - log(x*y) + 2*z - w + 5;\n"},
      {"inline_linear",
       "VARIABLES p, q;\n"
       "EQUATIONS l1, l2;\n"
       "l1: p + 2*q + 3 <= 10;\n"
       "l2: 4 <= p - q - 1 <= 8;\n"
       "OBJ: maximize p + q + 1;\n"},
  };
  return models;
}

// An empty path is what tells runmodel to parse text instead of opening a file, so a case fills
// one of the two.
struct ModelCase {
  std::string name;  // test name
  std::string path;  // file, or empty for an inline model
  std::string text;  // inline model text
};

// Lists the model files of both folders first, then the inline models. A folder that cannot be
// opened adds no cases and raises no error here; FindsTheBenchmarkModels catches that for the
// shared folder.
std::vector<ModelCase> modelcases() {
  std::vector<ModelCase> out;
  std::set<std::string> names;
  for (const char* dir : {TOVAK_MODELS, TOVAK_SHARED_MODELS}) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir)) {
      while (dirent* e = readdir(d)) {
        std::string f = e->d_name;
        // The length test keeps out a file called just ".tov", which would leave an empty test
        // name.
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".tov") == 0) files.push_back(f);
      }
      closedir(d);
    }
    // readdir promises no order. Sorting fixes the order of the tests and also decides which of
    // two clashing names gets the suffix below.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
      std::string name = f.substr(0, f.size() - 4);
      // Test names may hold only letters, digits and underscores, and must be unique within the
      // suite. With a-b.tov and a_b.tov in one folder, both turn into a_b; the first keeps it and
      // the second becomes a_b_. The same happens to a file name found in both folders.
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      while (names.count(name)) name += "_";
      names.insert(name);
      out.push_back({name, std::string(dir) + "/" + f, ""});
    }
  }
  for (const auto& m : inlinemodels()) out.push_back({m.first, "", m.second});
  return out;
}

// The test framework finds this overload through the namespace of ModelCase and prints the name
// where it would otherwise dump the bytes of the struct.
void PrintTo(const ModelCase& mc, std::ostream* os) { *os << mc.name; }

// ------------------------------------------------------------------ child side

struct Checker {
  // Belongs to the caller; the checker writes to it but does not close it.
  FILE* out;
  int failures = 0;
  void fail(const std::string& what) {
    // Every failure is counted, but only the first twelve are written, so a broken model does not
    // flood the report.
    if (failures++ < 12) std::fprintf(out, "%s\n", what.c_str());
  }
};

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format string.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
  // Longer messages are cut to 511 characters by vsnprintf, not overrun.
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

bool finite(double v) { return std::isfinite(v); }

// The tolerance is rel times the largest of 1, both magnitudes and scale, so it is absolute for
// small values and relative for large ones. With rel 1e-9 and scale 1000, values may differ by
// 1e-6 even if both are close to zero. A NaN on either side makes the comparison false, and so a
// reported failure.
bool near(double a, double b, double scale, double rel) {
  return std::fabs(a - b) <= rel * std::max({1.0, std::fabs(a), std::fabs(b), scale});
}

// Largest magnitude of the values a tree computes at x (for rounding scales).
double treescale(const ExprNode* t, const double* x) {
  // A result can be tiny while its parts are large: x*y - y*x at x = 3, y = 2 is 0, but its parts
  // reach 6, and the rounding error follows the 6. Each node is evaluated anew from its own
  // subtree, and values that are not finite are left out.
  double s = 0.0;
  std::vector<const ExprNode*> st{t};
  while (!st.empty()) {
    const ExprNode* n = st.back();
    st.pop_back();
    if (n == nullptr) continue;
    const double v = treeeval(n, x);
    if (finite(v)) s = std::max(s, std::fabs(v));
    if (n->arity == 2) st.push_back(n->left);
    if (n->arity >= 1) st.push_back(n->right);
  }
  return s;
}

// Variables that must stay positive: those under a log, and the base of a
// power whose exponent is not an integer constant.
void positivevars(const ExprNode* t, std::vector<char>& pos) {
  // The flag travels down with each node: once a subtree has to be positive, all variables in it
  // are marked, whatever their sign in it. That can shrink the box more than needed, but it keeps
  // the sampled points inside the domain more often. Variable numbers start at 1, so pos[0] stays
  // unused.
  std::vector<std::pair<const ExprNode*, bool>> st{{t, false}};
  while (!st.empty()) {
    auto [n, inpos] = st.back();
    st.pop_back();
    if (n == nullptr) continue;
    if (n->arity == 0) {
      if (n->kind == 1 && inpos && n->var >= 1 && n->var < static_cast<int>(pos.size())) pos[n->var] = 1;
      continue;
    }
    // A one-argument operator is recognised as a logarithm by its first letter. Its operand hangs
    // on the right, as for all nodes of arity 1.
    bool sub = inpos || (n->arity == 1 && n->op[0] == 'l');
    if (n->arity == 2 && n->op[0] == '^') {
      const ExprNode* e = n->right;
      // Only a constant leaf counts as an integer exponent. x^2 leaves x free to be negative,
      // while x^1.5 marks x. In 2^y the exponent is not a constant, but the base holds no
      // variable, so nothing is marked.
      const bool intexp = e->kind == 0 && e->arity == 0 && e->value == std::floor(e->value);
      st.push_back({n->left, inpos || !intexp});
      st.push_back({n->right, inpos});
      continue;
    }
    if (n->arity == 2) st.push_back({n->left, sub});
    st.push_back({n->right, sub});
  }
}

// Central difference of the tree in variable v (0-based) with Richardson
// extrapolation; false where the tree is not finite nearby or does not look
// smooth at this scale.
bool fdgrad(const ExprNode* t, std::vector<double> x, int v, double& g, double& fscale) {
  const double x0 = x[static_cast<std::size_t>(v)];
  const double h = 1e-4 * std::max(1.0, std::fabs(x0));
  auto f = [&](double at) {
    x[static_cast<std::size_t>(v)] = at;
    return treeeval(t, x.data());
  };
  const double a = f(x0 + h), b = f(x0 - h), c = f(x0 + h / 2), d = f(x0 - h / 2);
  if (!finite(a) || !finite(b) || !finite(c) || !finite(d)) return false;
  const double d1 = (a - b) / (2 * h);
  const double d2 = (c - d) / h;
  // Both differences carry an error of the form C*h^2, four times smaller at half the step, and
  // this combination cancels it. For x^3 at 1 with h = 1e-4, d1 is 3 + 1e-8 and d2 is 3 + 2.5e-9,
  // which gives (4*d2 - d1)/3 = 3.
  g = (4 * d2 - d1) / 3;
  // The callers use this size to allow for the rounding error of the function values, which the
  // division by h magnifies.
  fscale = std::max({std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d)});
  // The two differences agree to O(h^2) on a smooth function.
  return std::fabs(d1 - d2) <= 1e-3 * std::max(1.0, std::fabs(g));
}

// The accumulator is shared by the services, so a leftover from one call could leak into the
// gradient of the next. The test is for exact zero, and one report per call is enough.
void checkaccum(Checker& ck, const char* after) {
  for (double a : compiledrows().accum) {
    if (a != 0.0) {
      ck.fail(fmt("accumulator not zero after %s", after));
      return;
    }
  }
}

// Takes one model from parse to comparison and returns the number of failures. The setup order
// matters: options and front-end state are reset before the parse, the declarations are closed and
// the rows sorted out after it, and nlpdata is read only once nlpsetup has succeeded.
int runmodel(const ModelCase& mc, FILE* out) {
  Checker ck{out};
  fopt = FrontOptions();
  fopt.times = 0;
  fopt.prlevel = 0;
  stringdefaults();
  setoptionlist(nullptr);
  resetfrontend();
  FILE* in = mc.path.empty() ? std::tmpfile() : std::fopen(mc.path.c_str(), "r");
  if (in == nullptr) {
    ck.fail("cannot open the model");
    return ck.failures;
  }
  if (mc.path.empty()) {
    std::fwrite(mc.text.data(), 1, mc.text.size(), in);
    // The text was just written through the same stream, so the parser would start at its end
    // without this.
    std::rewind(in);
  }
  setscannerinput(in);
  const int rc = yyparse();
  setscannerinput(nullptr);
  std::fclose(in);
  if (rc != 0) {
    ck.fail("parse failed");
    return ck.failures;
  }
  closedeclarations();
  dropundefinedrows();
  splitrowtypes();
  if (nlpsetup() != 0) {
    ck.fail("nlpsetup failed");
    return ck.failures;
  }
  const NlpData& d = nlpdata();
  const int norig = d.norig, morig = d.morig;
  const ExprNode* objtree = objectivetree();

  // Structure.
  if (d.nncon > d.nneq) ck.fail("nncon > nneq");
  for (int i = 1; i <= d.nneq; ++i)
    if (d.RowOrder(i) < 1 || d.RowOrder(i) > d.nneq) ck.fail("RowOrder does not keep the compiled rows first");
  for (int j = 1; j <= morig; ++j) {
    RowRecord* r = rowbyindex(d.rowlist(j));
    // Rows 1 to nneq must be those with a compiled program and the linear ones must follow. The
    // row checks below rely on this split when they choose between rowconst and linconst.
    if ((j <= d.nneq) != (r->linear != 1)) ck.fail(fmt("row %d misplaced in OrigJacobian", j));
  }

  // Sampling box.
  std::vector<double> lo(static_cast<std::size_t>(norig)), up(static_cast<std::size_t>(norig));
  std::vector<char> pos(static_cast<std::size_t>(norig) + 1, 0);
  if (objtree) positivevars(objtree, pos);
  for (int j = 1; j <= morig; ++j) positivevars(rowbyindex(d.rowlist(j))->expression, pos);
  for (int v = 1; v <= norig; ++v) {
    const VarRecord* r = varbyindex(v);
    // Bounds of magnitude 1e20 or more count as infinite and are replaced by -10 or 10.
    double l = r->lower <= -1e20 ? -10.0 : r->lower;
    double u = r->upper >= 1e20 ? 10.0 : r->upper;
    // The replacement can cross the other bound. A lower bound of 50 without an upper one gives l
    // = 50, u = 10, and u becomes 60; an upper bound of -50 without a lower one gives the range
    // from -60 to -50.
    if (l > u) {
      if (r->upper >= 1e20) u = l + 10.0;
      else l = u - 10.0;
    }
    // A variable in [0, 5] under a log is sampled from [0.01, 5]. If the whole range lies at or
    // below 0.01 it is left alone, and points where the tree is not finite are skipped later.
    if (pos[static_cast<std::size_t>(v)] && u > 1e-2) l = std::max(l, 1e-2);
    lo[static_cast<std::size_t>(v - 1)] = l;
    up[static_cast<std::size_t>(v - 1)] = u;
  }

  // The fixed seed gives the same points in every run, so a failure can be repeated.
  std::mt19937_64 rng(0x5eed1234u);
  // Keeps the top 53 bits and scales them by 2^-53, which gives a double in [0, 1) without
  // rounding. Unlike the standard distributions, the result does not depend on the library.
  auto uniform = [&rng]() { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };

  // The same Jacobian stored by rows and by columns. Row pointers, column pointers and indices all
  // count from 1, while the C++ vectors count from 0, hence the many subtractions of 1 below. The
  // last stacked row holds the linear part of the objective.
  const SparseMatrix& sj = *d.StackedJacobian;
  const SparseMatrix& sc = *d.StackedJacobianCol;
  const int nrowsS = sj.dim[0];
  std::vector<double> xnlp(static_cast<std::size_t>(norig) + 1), c(static_cast<std::size_t>(nrowsS) + 1);
  std::vector<double> J(static_cast<std::size_t>(std::max(sc.nnz, 1)));
  std::vector<double> c2(static_cast<std::size_t>(std::max(d.nncon, 1)));
  std::vector<double> J2(static_cast<std::size_t>(std::max(d.NonlinearBlock->nnz, 1)));
  std::vector<double> g(static_cast<std::size_t>(norig) + 1);
  // Dense Jacobian of allconseval by (NLP row, model variable).
  std::vector<std::vector<std::pair<int, double>>> grad(static_cast<std::size_t>(nrowsS) + 1);

  const int npoints = 8;
  for (int pt = 0; pt < npoints; ++pt) {
    std::vector<double> x(static_cast<std::size_t>(norig));
    for (int v = 0; v < norig; ++v)
      x[static_cast<std::size_t>(v)] =
          lo[static_cast<std::size_t>(v)] + uniform() * (up[static_cast<std::size_t>(v)] - lo[static_cast<std::size_t>(v)]);
    // x is in model order, for the trees, rowvalue, objvalue and pointfeasible; xnlp is in NLP
    // order, for the other services. If VarOrder(1) is 3, then xnlp[0] takes x[2].
    for (int p = 1; p <= norig; ++p) xnlp[static_cast<std::size_t>(p - 1)] = x[static_cast<std::size_t>(d.VarOrder(p) - 1)];

    int mode = 1;
    allconseval(mode, xnlp.data(), c.data(), J.data(), NoStart);
    checkaccum(ck, "allconseval");
    for (auto& gr : grad) gr.clear();
    // Walking the columns in ascending order leaves the entries of each row sorted by NLP column.
    // The later comparison with rowgradeval goes by position and needs that order.
    for (int p = 1; p <= sc.dim[1]; ++p)
      for (int q = sc.ptr[1][static_cast<std::size_t>(p - 1)]; q < sc.ptr[1][static_cast<std::size_t>(p)]; ++q)
        grad[static_cast<std::size_t>(sc.ptr[0][static_cast<std::size_t>(q - 1)])].push_back(
            {d.VarOrder(p), J[static_cast<std::size_t>(q - 1)]});

    // nlconseval against allconseval.
    int mode2 = 1, status = 0;
    nlconseval(mode2, status, xnlp.data(), c2.data(), J2.data(), NoStart);
    checkaccum(ck, "nlconseval");
    for (int i = 1; i <= d.nncon; ++i) {
      // nlconseval covers only the first nnjac columns, so what the row holds beyond them is added
      // by hand before the two values can agree. With nnjac = 2 and a coefficient 2 in column 3,
      // rest is 2*xnlp[2].
      double rest = 0.0;  // linear terms beyond nnjac
      for (int q = sj.ptr[0][static_cast<std::size_t>(i - 1)]; q < sj.ptr[0][static_cast<std::size_t>(i)]; ++q) {
        const int p = sj.ptr[1][static_cast<std::size_t>(q - 1)];
        if (p > d.nnjac) rest += sj.values[static_cast<std::size_t>(q - 1)] * xnlp[static_cast<std::size_t>(p - 1)];
      }
      const double a = c[static_cast<std::size_t>(i - 1)], b = c2[static_cast<std::size_t>(i - 1)] + rest;
      if (finite(a) && std::fabs(a) < 1e50 && !near(a, b, 0, 1e-9))
        ck.fail(fmt("nlconseval row %d: %.17g vs allconseval %.17g", i, b, a));
    }
    {
      const SparseMatrix& nb = *d.NonlinearBlock;
      for (int p = 1; p <= nb.dim[1]; ++p)
        for (int q = nb.ptr[1][static_cast<std::size_t>(p - 1)]; q < nb.ptr[1][static_cast<std::size_t>(p)]; ++q) {
          const int i = nb.ptr[0][static_cast<std::size_t>(q - 1)];
          // Stays NaN if allconseval has no entry for this row and variable, and the comparison is
          // then skipped. The search goes by model variable, as grad stores VarOrder(p) and not p.
          double ref = NAN;
          for (auto& e : grad[static_cast<std::size_t>(i)])
            if (e.first == d.VarOrder(p)) ref = e.second;
          const double got = J2[static_cast<std::size_t>(q - 1)];
          // Compared without a tolerance: the two services have to give the same bits, not just
          // close values.
          if (finite(ref) && got != ref) ck.fail(fmt("nlconseval J(%d,%d) = %.17g, allconseval %.17g", i, p, got, ref));
        }
    }

    // Rows.
    std::vector<double> direct(static_cast<std::size_t>(morig) + 1, NAN);
    for (int j = 1; j <= morig; ++j) {
      const RowRecord* r = rowbyindex(d.rowlist(j));
      const double ref = treeeval(r->expression, x.data());
      // Stored before the finiteness test, because the feasibility check below also needs the
      // values that are not finite.
      direct[static_cast<std::size_t>(j)] = ref;
      if (!finite(ref)) continue;
      const double scale = treescale(r->expression, x.data());
      double full = 0.0;
      rowvalue(j, x.data(), full);
      checkaccum(ck, "rowvalue");
      if (!near(full, ref, scale, 1e-9))
        ck.fail(fmt("%s: rowvalue %.17g, tree %.17g (point %d)", r->name.c_str(), full, ref, pt));
      // j counts rows in the order of rowlist, i is the place of the same row in the NLP.
      const int i = d.RowPosition(j);
      // The NLP value leaves out the row's constant, while the tree and rowvalue include it. If c
      // holds 2 and the constant is 3, the tree has to give 5.
      const double cst = j <= d.nneq ? d.rowconst(j) : d.linconst(j);
      const double nlp = c[static_cast<std::size_t>(i - 1)] + cst;
      if (!near(nlp, ref, scale, 1e-9))
        ck.fail(fmt("%s: NLP value %.17g (const %.17g), tree %.17g (point %d)", r->name.c_str(), nlp, cst, ref, pt));
      if (j <= d.nneq) {
        int m3 = 1;
        double val = 0.0;
        const int len = sj.ptr[0][static_cast<std::size_t>(i)] - sj.ptr[0][static_cast<std::size_t>(i - 1)];
        rowgradeval(m3, xnlp.data(), val, g.data(), i);
        checkaccum(ck, "rowgradeval");
        // A mode of -1 on return means there is no usable result, so neither value nor gradient is
        // compared.
        if (m3 != -1 && !near(val + cst, ref, scale, 1e-9))
          ck.fail(fmt("%s: rowgradeval %.17g, tree %.17g", r->name.c_str(), val + cst, ref));
        const auto& row = grad[static_cast<std::size_t>(i)];
        // rowgradeval packs the gradient into the first len places of g, in the same column order
        // as grad, and must match it exactly.
        for (int k = 0; k < len && m3 != -1; ++k)
          if (g[static_cast<std::size_t>(k)] != row[static_cast<std::size_t>(k)].second)
            ck.fail(fmt("%s: rowgradeval gradient entry %d differs from allconseval", r->name.c_str(), k));
      }
      // Gradient against central differences of the tree.
      for (const auto& e : grad[static_cast<std::size_t>(i)]) {
        double fd = 0.0, fs = 0.0;
        // Entries equal to NoStart hold no derivative to compare, and points where the differences
        // are unreliable prove nothing either way.
        if (e.second == NoStart || !fdgrad(r->expression, x, e.first - 1, fd, fs)) continue;
        // Has to stay the same step as in fdgrad, since the rounding part of the tolerance is
        // derived from it.
        const double h = 1e-4 * std::max(1.0, std::fabs(x[static_cast<std::size_t>(e.first - 1)]));
        // The second term covers rounding in the differences: function values near 1e4 with h =
        // 1e-4 add 1e-13 * 1e4 / 1e-4 = 1e-5.
        const double tol = 1e-6 * std::max({1.0, std::fabs(fd), std::fabs(e.second)}) + 1e-13 * fs / h;
        if (std::fabs(e.second - fd) > tol)
          ck.fail(fmt("%s: d/d%s = %.17g, differences %.17g (point %d)", r->name.c_str(),
                      varbyindex(e.first)->name.c_str(), e.second, fd, pt));
      }
    }

    // Objective.
    if (objtree != nullptr) {
      const double ref = treeeval(objtree, x.data());
      if (finite(ref)) {
        const double scale = treescale(objtree, x.data());
        double full = 0.0;
        int st = 0;
        objvalue(x.data(), full, st);
        checkaccum(ck, "objvalue");
        if (!near(full, ref, scale, 1e-9)) ck.fail(fmt("objvalue %.17g, tree %.17g", full, ref));
        int om = 1, aux = 0;
        double f = 0.0;
        objeval(om, aux, xnlp.data(), f, g.data(), norig, NoStart);
        checkaccum(ck, "objeval");
        // objeval returns only the nonlinear part. The linear part comes from the last row of the
        // allconseval result for the same point, and the constant is stored as that of row 0.
        const double lin = c[static_cast<std::size_t>(nrowsS - 1)];
        const double nlp = f + lin + d.rowconst(0);
        if (!near(nlp, ref, scale, 1e-9))
          ck.fail(fmt("objective NLP value %.17g (nonlinear %.17g, linear %.17g, const %.17g), tree %.17g", nlp, f,
                      lin, d.rowconst(0), ref));
        // Runs over all variables, so a derivative that should be zero is checked as well. Only
        // the first nnobj have an entry in g; the linear coefficient is added for each of them and
        // stands alone for the rest.
        for (int p = 1; p <= norig; ++p) {
          const double gc = (p <= d.nnobj ? g[static_cast<std::size_t>(p - 1)] : 0.0) + d.ObjectiveDense(p);
          if (p <= d.nnobj && g[static_cast<std::size_t>(p - 1)] == NoStart) continue;
          double fd = 0.0, fs = 0.0;
          if (!fdgrad(objtree, x, d.VarOrder(p) - 1, fd, fs)) continue;
          const double h = 1e-4 * std::max(1.0, std::fabs(x[static_cast<std::size_t>(d.VarOrder(p) - 1)]));
          const double tol = 1e-6 * std::max({1.0, std::fabs(fd), std::fabs(gc)}) + 1e-13 * fs / h;
          if (std::fabs(gc - fd) > tol)
            ck.fail(fmt("objective d/d%s = %.17g, differences %.17g (point %d)",
                        varbyindex(d.VarOrder(p))->name.c_str(), gc, fd, pt));
        }
      }
    }

    // Feasibility test against the direct values: identical unless a row lies
    // within rounding of its tolerance band.
    {
      const double ta = 1e-6, tr = 1e-6;
      int expect = 1;
      bool marginal = false;
      // Stops at the first violated row, since one is enough to make the point infeasible.
      for (int j = 1; j <= morig && expect; ++j) {
        const double v = direct[static_cast<std::size_t>(j)];
        const double l = d.rowlower(j), u = d.rowupper(j);
        // The tolerance is the larger of the absolute and the relative one: a bound of 100 gives
        // 1e-4, a bound of 0.5 gives 1e-6.
        const double tl = std::max(ta, std::fabs(l) * tr), tu = std::max(ta, std::fabs(u) * tr);
        // A NaN counts as infeasible, and bounds at or beyond 1e51 in magnitude count as absent.
        if (std::isnan(v) || (l > -1e51 && v < l - tl) || (u < 1e51 && v > u + tu)) expect = 0;
        // The band around the shifted bound is a tenth of the tolerance. Inside it, rounding could
        // tip the compiled value and the tree value to different sides, so the verdicts are not
        // compared.
        if (finite(v) && ((l > -1e51 && std::fabs(v - (l - tl)) < 1e-7 * std::max(1.0, std::fabs(l))) ||
                          (u < 1e51 && std::fabs(v - (u + tu)) < 1e-7 * std::max(1.0, std::fabs(u)))))
          marginal = true;
      }
      // Starts at a value that is neither verdict, so a call that leaves it unset shows up as a
      // mismatch.
      int feas = -1;
      pointfeasible(x.data(), ta, tr, feas, 0, nullptr);
      checkaccum(ck, "pointfeasible");
      if (!marginal && feas != expect) ck.fail(fmt("pointfeasible %d, direct test %d (point %d)", feas, expect, pt));
    }
  }
  return ck.failures;
}

// ------------------------------------------------------------------ parent side

class CompiledRowsProperty : public ::testing::TestWithParam<ModelCase> {};

TEST_P(CompiledRowsProperty, MatchesExpressionTree) {
  const ModelCase& mc = GetParam();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Empties the stdio buffers before the fork; otherwise the child would inherit pending output
  // and could write it a second time.
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    // The parse and the compiler write their notes to the standard streams.
    if (FILE* null = std::fopen("/dev/null", "w")) {
      // Only the standard streams are redirected; the findings travel through the pipe, so the
      // parser's notes cannot mix with them.
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    FILE* out = fdopen(fds[1], "w");
    runmodel(mc, out);
    // _exit does not flush stdio, so the report has to be flushed first. Leaving through _exit
    // also keeps the child from running the parent's exit handlers or the remaining tests.
    std::fflush(out);
    _exit(0);
  }
  // The parent must drop its own write end, or read would never see the end of the data.
  close(fds[1]);
  std::string report;
  char buf[4096];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<std::size_t>(got));
  close(fds[0]);
  int wstatus = 0;
  // Waits only after the pipe has been read to its end. The other way round, a child blocked on a
  // full pipe and a parent waiting for it would hang.
  waitpid(pid, &wstatus, 0);
  // A crash by signal also fails here, even if the child had reported nothing before it.
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0)
      << "model run ended abnormally (status " << wstatus << ")";
  EXPECT_EQ(report, "") << mc.name;
}

INSTANTIATE_TEST_SUITE_P(Models, CompiledRowsProperty, ::testing::ValuesIn(modelcases()),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

// The benchmark folder is part of the property: an empty list would pass vacuously.
TEST(CompiledRowsPropertySet, FindsTheBenchmarkModels) {
  // Counts the cases whose path begins with the shared folder; rfind with position 0 matches only
  // at the start. Inline models have an empty path and do not count.
  int shared = 0;
  for (const ModelCase& mc : modelcases())
    if (mc.path.rfind(TOVAK_SHARED_MODELS, 0) == 0) ++shared;
  EXPECT_GE(shared, 20);
}

}  // namespace
