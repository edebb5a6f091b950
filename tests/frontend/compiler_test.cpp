// Expression compiler: lowering, links, constant split, renumbering, the whole
// compile pipeline (values against direct tree evaluation, gradients against
// central differences), the compiler entry with missing trees, and the
// internal-error stops.

#include "frontend/compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frontend/evaluator.h"
#include "treebuild.h"

namespace {

using tov::Instr;
using tov::Link;
using tov::RowProgram;

// Compiles expression trees into a function program and a derivative program and checks the
// results against independent references. The function program runs first and leaves its
// intermediate values in the row's work array, where the derivative program then reads them, so
// the two cannot be swapped. Whole rows are compared with direct tree evaluation, central
// differences and dual numbers, while checkshape tests their structure. Lowering, links, the
// constant split and renumbering are also driven alone on small programs with known slots. The
// compiler entry fills one shared set of rows, and the internal-error stops run in child
// processes.
double runvalue(RowProgram& row, const std::vector<double>& x) {
  double f[1] = {0.0};
  tov::evaluator(row.func.len, row.func.data(), row.ework, x.data(), nullptr, f);
  return f[0];
}

// Function program then derivative program; returns the gradient.
std::vector<double> rungrad(RowProgram& row, const std::vector<double>& x, double* value = nullptr) {
  // The derivative program adds into this array once per occurrence of a variable, so it has to
  // start at zero.
  std::vector<double> a(x.size(), 0.0);
  double f[1] = {0.0};
  tov::evaluator(row.func.len, row.func.data(), row.ework, x.data(), a.data(), f);
  // This reads slots the line above has just filled; without that run it would use the values of
  // an earlier point.
  tov::evaluator(row.deriv.len, row.deriv.data(), row.ework, x.data(), a.data(), nullptr);
  if (value != nullptr) *value = f[0];
  return a;
}

int countop(const tov::InstrList& p, int opcode) {
  int n = 0;
  // Counts up to len and not to the size of the vector, which may hold reserved entries that are
  // not part of the program.
  for (int i = 0; i < p.len; ++i) n += p.code[static_cast<std::size_t>(i)].opcode == opcode ? 1 : 0;
  return n;
}

// Structural invariants of a compiled row: slots in range, constant slots (read,
// never written) form the prefix 0..nc-1, written slots follow, every work slot
// is written before it is read, each variable is loaded once.
void checkshape(const RowProgram& row, int nvars, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_GT(row.nslots, 0);
  ASSERT_EQ(static_cast<int>(row.e.size()), row.nslots);
  ASSERT_EQ(row.ework, row.e.data());
  std::set<int> written, constants;
  std::vector<char> loaded(static_cast<std::size_t>(nvars), 0);
  const tov::InstrList* progs[2] = {&row.func, &row.deriv};
  // Both programs share one set of written slots, so a derivative instruction that reads a result
  // of the function program counts as reading a written slot, not a constant.
  for (const tov::InstrList* p : progs) {
    for (int i = 0; i < p->len; ++i) {
      const Instr& in = p->code[static_cast<std::size_t>(i)];
      // A slot read before any write is taken for a constant. If a later instruction writes it
      // after all, the check at the write reports it.
      auto read = [&](int s) {
        ASSERT_GE(s, 0);
        ASSERT_LT(s, row.nslots);
        if (!written.count(s)) constants.insert(s);
      };
      // An op1 of -1 means the instruction has no first operand.
      if (in.op1 != -1) read(in.op1);
      // Below OpStore, op2 need not be a work slot; for a load it is the index of a variable,
      // which must not be counted as a slot read.
      if (in.opcode >= tov::OpStore) read(in.op2);
      if (in.opcode == tov::OpLoad) {
        // Loads belong to the function program alone; the derivative program reuses the slots they
        // filled.
        ASSERT_TRUE(p == &row.func);
        ASSERT_GE(in.op2, 0);
        ASSERT_LT(in.op2, nvars);
        EXPECT_FALSE(loaded[static_cast<std::size_t>(in.op2)]) << "variable loaded twice";
        loaded[static_cast<std::size_t>(in.op2)] = 1;
      }
      if (in.opcode == tov::OpStore) {
        // For a store, dest is the index into the result array, which has a single element here.
        EXPECT_EQ(in.dest, 0);
      }
      if (in.opcode == tov::OpAccum) {
        // For an accumulate, dest is the zero-based variable whose gradient entry is increased,
        // hence the bound nvars and not nslots.
        ASSERT_GE(in.dest, 0);
        ASSERT_LT(in.dest, nvars);
      }
      if (tov::writesslot(in)) {
        ASSERT_GE(in.dest, 0);
        ASSERT_LT(in.dest, row.nslots);
        EXPECT_FALSE(constants.count(in.dest)) << "slot read before written";
        written.insert(in.dest);
      }
    }
  }
  const int nc = static_cast<int>(constants.size());
  // The nc constants are distinct and not negative, so if all lie below nc they fill 0..nc-1
  // exactly.
  for (int s : constants) EXPECT_LT(s, nc) << "constant slots must come first";
  for (int s : written) EXPECT_GE(s, nc);
  // The two sets are disjoint, so their sizes add up to nslots only if no slot goes unused.
  EXPECT_EQ(static_cast<int>(constants.size() + written.size()), row.nslots) << "unused slot";
  // One link per instruction of both programs, but at least one element even when the two are
  // empty.
  EXPECT_EQ(static_cast<int>(row.links.size()), std::max(1, row.func.len + row.deriv.len));
}

// Number of constant slots (read by the programs, never written).
int constslots(const RowProgram& row) {
  std::set<int> written, constants;
  // The function program has to be scanned first: the slots it writes would otherwise be taken for
  // constants when the derivative program reads them.
  for (const tov::InstrList* p : {&row.func, &row.deriv}) {
    for (int i = 0; i < p->len; ++i) {
      const Instr& in = p->code[static_cast<std::size_t>(i)];
      if (in.op1 != -1 && !written.count(in.op1)) constants.insert(in.op1);
      if (in.opcode >= tov::OpStore && !written.count(in.op2)) constants.insert(in.op2);
      if (tov::writesslot(in)) written.insert(in.dest);
    }
  }
  return static_cast<int>(constants.size());
}

struct Case {
  const char* text;
  bool smooth;         // gradient checked against central differences
  double tol = 1e-12;  // relative tolerance of the value
};

// Many entries look trivial on purpose, since they trigger identities with 0 and 1, constant
// folding, or both in turn. The letters x, y, z and w are variables 1 to 4, and x1, x2 and so on
// give the number directly.
const Case kCases[] = {
    {"7.5", true},
    {"x", true},
    {"-x", true},
    {"x + 0", true},
    {"1*x", true},
    {"x^1", true},
    {"x/1", true},
    {"x^0", true},
    {"0*x", true},
    {"x*0", true},
    {"0/x", true},
    {"2*3*x", true},
    {"(x*0 + 3)*2", true},
    {"(x*0 + 3)*2*y", true},
    {"x*y + x*z", true},
    {"x*x", true},
    {"x*x*x - x", true},
    {"x^3", true},
    {"x^2.5", true},
    {"2^x", true},
    {"x^y", true},
    {"exp(x)", true},
    {"exp(-x*y)", true},
    {"log(x)", true},
    {"log(x*y + 1)", true},
    {"x/y", true},
    {"1/x", true},
    {"(x+y)/(z+1)", true},
    {"x - y - z", true},
    {"-(x - y)", true},
    {"(x-1)*(y+2)", true},
    {"exp(x+1) + 3*x", true},
    {"2*(3*x + y) + 5", true},
    {"(0-1)*(0-1)*x", true},
    {"x/(0-1)", true},
    {"-(1)*x", true},
    {"x^0.5 * y^(0-1.5)", true},
    {"exp(log(x)*y)", true},
    {"x*y*z*w", true},
    {"((x+y)*(x-y))/(x*x+y*y)", true},
    {"log(exp(x) + exp(y))", true},
    {"x^(1/3)", true},
    {"(x+y+z)^2 - 2*x*y", true},
    {"1 + 1 + x", true},
    {"x - x", true},
    {"x/x", true},
    {"(2 + 3)*x + (4 - 4)*y", true},
    {"exp(0)*x + log(1)*y", true},
    {"3 - x*(2-2)", true},
    {"x*(1-1+1)", true},
    {"x^(2-1)", true},
    {"z^(3-3) + x", true},
    {"0 - x", true},
    {"x - 0", true},
    // A constant within 1e-11 of 1 is folded as exactly 1.
    {"(1 + 0.000000000005)*x", true, 1e-11},
    {"-(-(-x))", true},
    {"x1*x2 + x3/x4 - exp(x1 - x2)*log(x3 + x4)^2 + (x5 - x1)^3", true},
    {"x/(y*z) - y/(x*z) + 4*z^(0-2)", true},
    {"2^(x*y) * 3^(0-z)", true},
};

TEST(CompilePipeline, ValuesMatchTreeAndGradientsMatchCentralDifferences) {
  std::mt19937 rng(12345);
  // Positive points away from zero keep the logarithms, quotients and fractional powers in the
  // table defined, also after the small steps of the differences.
  std::uniform_real_distribution<double> pick(0.5, 2.5);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    treebuild::Trees t;
    tov::ExprNode* tree = t.parse(c.text);
    // A text without variables, such as 7.5, still gets one variable, so the point and the
    // gradient are never empty.
    const int nvars = std::max(1, t.maxvar);
    RowProgram row;
    ASSERT_GT(tov::compilerow(tree, nvars, row), 0);
    checkshape(row, nvars, c.text);
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> x(static_cast<std::size_t>(nvars));
      for (double& v : x) v = pick(rng);
      const double ref = tov::treeeval(tree, x.data());
      double value = 0.0;
      std::vector<double> g = rungrad(row, x, &value);
      // The tolerance is relative above magnitude 1 and absolute below it, so a reference near
      // zero does not demand an impossible precision.
      EXPECT_NEAR(value, ref, c.tol * std::max(1.0, std::fabs(ref)));
      // Exact equality is right here: both runs execute the same instructions. runvalue passes no
      // accumulator, so this also shows that the function program needs none.
      EXPECT_EQ(runvalue(row, x), value) << "function program alone gives the same value";
      if (!c.smooth) continue;
      for (int j = 0; j < nvars; ++j) {
        // The step grows with the variable. The error of a central difference is of order h
        // squared, about 1e-10 for a step of 1e-5, which leaves room under the tolerance of 1e-6.
        const double h = 1e-5 * std::max(1.0, std::fabs(x[static_cast<std::size_t>(j)]));
        std::vector<double> xp = x, xm = x;
        xp[static_cast<std::size_t>(j)] += h;
        xm[static_cast<std::size_t>(j)] -= h;
        // The differences are taken on the tree and not on the compiled program, so a compile
        // error cannot cancel out of the comparison.
        const double fd = (tov::treeeval(tree, xp.data()) - tov::treeeval(tree, xm.data())) / (2 * h);
        const double gj = g[static_cast<std::size_t>(j)];
        EXPECT_NEAR(gj, fd, 1e-6 * std::max(1.0, std::fabs(gj))) << "variable " << j + 1;
      }
    }
  }
}

// Forward-mode reference: value and gradient of a tree by dual numbers.
// singular is set by a division by zero, a logarithm or a power of zero, where the sign
// of a zero decides the result (folding takes -0 as the canonical 0).
// m bounds the magnitudes that were summed into d, the scale of its roundoff.
struct Dual {
  double v;
  std::vector<double> d;
  bool singular = false;
  std::vector<double> m;
};

// Recursive evaluation: each operand returns its value and gradient, and the node combines them by
// the chain rule with fa and fb, its partial derivatives with respect to the left and right
// operand.
Dual dualeval(const tov::ExprNode* n, const std::vector<double>& x) {
  const std::size_t nv = x.size();
  if (n->arity == 0) {
    // Variables are numbered from 1 in the tree and from 0 in x, hence the shift. Any other leaf
    // is a constant with a zero gradient.
    Dual r{n->kind == 1 ? x[static_cast<std::size_t>(n->var - 1)] : n->value, std::vector<double>(nv, 0.0),
           false, {}};
    if (n->kind == 1) r.d[static_cast<std::size_t>(n->var - 1)] = 1.0;
    r.m = r.d;
    return r;
  }
  // A unary operator keeps its operand on the right, so this side is evaluated for both arities.
  Dual b = dualeval(n->right, x);
  Dual r{0.0, std::vector<double>(nv, 0.0), b.singular, std::vector<double>(nv, 0.0)};
  if (n->arity == 1) {
    r.singular = r.singular || (n->op[0] == 'l' && b.v == 0.0);
    double f = 0.0;
    // The first character is enough to tell the unary operators apart: minus, exp, and log as the
    // default.
    switch (n->op[0]) {
      case '-': r.v = -b.v; f = -1.0; break;
      case 'e': r.v = std::exp(b.v); f = r.v; break;
      default: r.v = std::log(b.v); f = 1.0 / b.v; break;
    }
    for (std::size_t j = 0; j < nv; ++j) {
      r.d[j] = f * b.d[j];
      r.m[j] = std::fabs(f) * b.m[j];
    }
    return r;
  }
  Dual a = dualeval(n->left, x);
  r.singular = r.singular || a.singular || (n->op[0] == '/' && b.v == 0.0) || (n->op[0] == '^' && a.v == 0.0);
  double fa = 0.0, fb = 0.0;
  switch (n->op[0]) {
    case '+': r.v = a.v + b.v; fa = 1; fb = 1; break;
    case '-': r.v = a.v - b.v; fa = 1; fb = -1; break;
    case '*': r.v = a.v * b.v; fa = b.v; fb = a.v; break;
    // For a = 3 and b = 2 the value is 1.5, fa is 0.5 and fb is -3/4 = -0.75.
    case '/': r.v = a.v / b.v; fa = 1 / b.v; fb = -a.v / (b.v * b.v); break;
    default:
      r.v = std::pow(a.v, b.v);
      fa = b.v * std::pow(a.v, b.v - 1);
      // For a negative base this logarithm is NaN, also when the exponent is a constant such as 2.
      // The sum below leaves the term out whenever the exponent's derivative is zero.
      fb = r.v * std::log(a.v);
      break;
  }
  for (std::size_t j = 0; j < nv; ++j) {
    // A zero derivative contributes exactly 0; multiplying it by an infinite or NaN factor would
    // spoil the whole sum.
    r.d[j] = (a.d[j] != 0 ? fa * a.d[j] : 0.0) + (b.d[j] != 0 ? fb * b.d[j] : 0.0);
    // Magnitudes are added where derivatives may cancel: for x - x the derivative is 0 but m is 2,
    // the size of the terms that were subtracted.
    r.m[j] = (a.m[j] != 0 ? std::fabs(fa) * a.m[j] : 0.0) + (b.m[j] != 0 ? std::fabs(fb) * b.m[j] : 0.0);
  }
  return r;
}

tov::ExprNode* randomtree(treebuild::Trees& t, std::mt19937& rng, int depth) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // 0, 1 and -1 are in the list because the compiler treats them specially; random values would
  // hardly ever hit these identities.
  const double consts[] = {0.0, 1.0, -1.0, 2.0, 0.5, 3.0, -2.5};
  // Depth 0 forces a leaf, which ends the recursion. Above that, one draw in four stops early, so
  // the shapes are uneven.
  if (depth == 0 || pick(4) == 0) {
    // About one leaf in three is a constant and the rest are variables 1 to 4, the count the
    // caller compiles for.
    return pick(3) == 0 ? t.num(consts[pick(7)]) : t.var(1 + pick(4));
  }
  switch (pick(9)) {
    case 0: return t.un("-", randomtree(t, rng, depth - 1));
    // The factor 0.3 damps nested exponentials, which would otherwise overflow at small depth and
    // be skipped by the test.
    case 1: return t.un("exp", t.bin("*", t.num(0.3), randomtree(t, rng, depth - 1)));
    case 2: return t.un("log", randomtree(t, rng, depth - 1));
    case 3: {
      const double ex[] = {0.0, 1.0, 2.0, 3.0, 0.5, -1.0};
      return t.bin("^", randomtree(t, rng, depth - 1), t.num(ex[pick(6)]));
    }
    case 4: return t.bin("^", t.num(pick(2) ? 2.0 : 0.5), randomtree(t, rng, depth - 1));
    case 5: return t.bin("/", randomtree(t, rng, depth - 1), randomtree(t, rng, depth - 1));
    case 6: return t.bin("-", randomtree(t, rng, depth - 1), randomtree(t, rng, depth - 1));
    case 7: return t.bin("*", randomtree(t, rng, depth - 1), randomtree(t, rng, depth - 1));
    default: return t.bin("+", randomtree(t, rng, depth - 1), randomtree(t, rng, depth - 1));
  }
}

// The compiled programs do the tree's arithmetic in the tree's order and their
// identities are exact; only constants within 1e-11 of 0, 1 or -1 are rounded to
// them. Gradients agree with forward mode.
TEST(CompilePipeline, RandomTreesMatchDirectEvaluation) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> pick(0.3, 2.0);
  int compared = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    treebuild::Trees t;
    // The depth runs through 1 to 6, so small trees that fold away completely and larger ones are
    // both covered.
    tov::ExprNode* tree = randomtree(t, rng, 1 + trial % 6);
    RowProgram row;
    tov::compilerow(tree, 4, row);
    // The structure is checked for each tree, including those whose values are skipped below as
    // singular or too large.
    checkshape(row, 4, "random tree");
    for (int k = 0; k < 4; ++k) {
      std::vector<double> x(4);
      for (double& v : x) v = pick(rng);
      const Dual ref = dualeval(tree, x);
      if (ref.singular || !std::isfinite(ref.v) || std::fabs(ref.v) > 1e12) continue;
      // The two reference evaluators must agree to the last bit before either is used to judge the
      // compiled row. NaN, which would never compare equal, has been filtered out above.
      ASSERT_EQ(tov::treeeval(tree, x.data()), ref.v);
      double value = 0.0;
      std::vector<double> g = rungrad(row, x, &value);
      ASSERT_NEAR(value, ref.v, 1e-9 * std::max(1.0, std::fabs(ref.v))) << "trial " << trial;
      bool smooth = true;
      // A NaN or huge magnitude bound means the gradient has no usable precision at this point, so
      // only the value is compared there.
      for (double d : ref.m) smooth = smooth && std::isfinite(d) && std::fabs(d) < 1e12;
      if (!smooth) continue;
      for (int j = 0; j < 4; ++j) {
        // The tolerance scales with m and not with the derivative: after cancellation the result
        // may be tiny while its roundoff is as large as the summed terms allow.
        ASSERT_NEAR(g[static_cast<std::size_t>(j)], ref.d[static_cast<std::size_t>(j)],
                    1e-9 * std::max(1.0, ref.m[static_cast<std::size_t>(j)]))
            << "trial " << trial << " variable " << j + 1;
      }
      ++compared;
    }
  }
  // At most 3000 * 4 = 12000 points can be compared. The lower limit keeps the test from passing
  // with nearly all of them filtered out.
  EXPECT_GT(compared, 5000);
}

TEST(CompilePipeline, SingleNumberIsAStoreAlone) {
  treebuild::Trees t;
  RowProgram row;
  ASSERT_EQ(tov::compilerow(t.parse("7.5"), 1, row), 1);
  // The number sits in a constant slot from the start, so nothing is loaded or computed, and
  // without a variable the derivative program is empty.
  ASSERT_EQ(row.func.len, 1);
  EXPECT_EQ(row.func.code[0].opcode, tov::OpStore);
  EXPECT_EQ(row.deriv.len, 0);
  EXPECT_EQ(runvalue(row, {0.0}), 7.5);
}

TEST(CompilePipeline, RepeatedVariableIsLoadedOnceAndAccumulatedPerOccurrence) {
  treebuild::Trees t;
  RowProgram row;
  tov::compilerow(t.parse("x*y + x*z"), 3, row);
  EXPECT_EQ(countop(row.func, tov::OpLoad), 3);
  EXPECT_EQ(countop(row.func, tov::OpCopy), 0) << "the copy of the second load is propagated away";
  int intox = 0;
  for (int i = 0; i < row.deriv.len; ++i)
    if (row.deriv.code[static_cast<std::size_t>(i)].opcode == tov::OpAccum && row.deriv.code[static_cast<std::size_t>(i)].dest == 0) ++intox;
  // x occurs in two products, and each adds its own term: y = 3 and z = 5 give the 8 in the
  // gradient below.
  EXPECT_EQ(intox, 2);
  std::vector<double> g = rungrad(row, {2.0, 3.0, 5.0});
  EXPECT_EQ(g, (std::vector<double>{8.0, 2.0, 2.0}));
}

TEST(CompilePipeline, IdentitiesLeaveNoArithmetic) {
  for (const char* text : {"x + 0", "1*x", "x^1", "x/1", "0 + x", "x - 0", "x*1*1", "(x/1)^1"}) {
    SCOPED_TRACE(text);
    treebuild::Trees t;
    RowProgram row;
    tov::compilerow(t.parse(text), 1, row);
    ASSERT_EQ(row.func.len, 2);
    EXPECT_EQ(row.func.code[0].opcode, tov::OpLoad);
    EXPECT_EQ(row.func.code[1].opcode, tov::OpStore);
    ASSERT_EQ(row.deriv.len, 1);
    EXPECT_EQ(row.deriv.code[0].opcode, tov::OpAccum);
    // Links run through the function program and then the derivative program. With two function
    // instructions, index 2 is the first derivative instruction, here the accumulate.
    EXPECT_EQ(row.links[2].l2, tov::LinkConst) << "the coefficient 1 is a constant";
    EXPECT_EQ(rungrad(row, {4.0})[0], 1.0);
  }
  // x^0 is the copy of 1.0 even at x = 0; the variable disappears.
  treebuild::Trees t;
  RowProgram row;
  tov::compilerow(t.parse("x^0"), 1, row);
  ASSERT_EQ(row.func.len, 1);
  EXPECT_EQ(row.func.code[0].opcode, tov::OpStore);
  EXPECT_EQ(row.deriv.len, 0);
  EXPECT_EQ(runvalue(row, {0.0}), 1.0);
  // 0/x is 0 even at x = 0.
  treebuild::Trees t2;
  RowProgram row2;
  tov::compilerow(t2.parse("0/x"), 1, row2);
  EXPECT_EQ(runvalue(row2, {0.0}), 0.0);
  EXPECT_EQ(row2.deriv.len, 0);
}

TEST(CompilePipeline, ConstantProductIsComputedAtCompileTime) {
  treebuild::Trees t;
  RowProgram row;
  tov::compilerow(t.parse("2*3*x"), 1, row);
  ASSERT_EQ(row.func.len, 3);
  const Instr& mul = row.func.code[1];
  ASSERT_EQ(mul.opcode, tov::OpMul);
  // The order of the factors is left open, so the slot holding 6 is looked up on both sides.
  const int cslot = row.e[static_cast<std::size_t>(mul.op1)] == 6.0 ? mul.op1 : mul.op2;
  EXPECT_EQ(row.e[static_cast<std::size_t>(cslot)], 6.0);
  EXPECT_EQ(row.funclinks()[1].l1 == tov::LinkConst || row.funclinks()[1].l2 == tov::LinkConst, true);
  // The derivative is the constant 6, accumulated from a constant slot.
  ASSERT_EQ(row.deriv.len, 1);
  EXPECT_EQ(row.derivlinks()[0].l2, tov::LinkConst);
  EXPECT_EQ(row.e[static_cast<std::size_t>(row.deriv.code[0].op2)], 6.0);
  EXPECT_EQ(runvalue(row, {1.5}), 9.0);
}

// A value that folding finds constant only after an identity (x*0) must enter
// later folds with its real value: (x*0 + 3)*2 is 6, not 0.
TEST(CompilePipeline, FoldsAfterIdentitiesUseTheRealConstant) {
  treebuild::Trees t;
  RowProgram row;
  // x*0 becomes the constant 0, adding 3 gives 3, and times 2 gives 6. If the last fold used the
  // value its slot held before the identity was applied, the result would be wrong.
  tov::compilerow(t.parse("(x*0 + 3)*2"), 1, row);
  EXPECT_EQ(runvalue(row, {1.0}), 6.0);
  EXPECT_EQ(rungrad(row, {1.0})[0], 0.0);
}

TEST(CompilePipeline, DeepLeftSumCompilesWithoutRecursion) {
  treebuild::Trees t;
  const int terms = 100000;
  tov::ExprNode* n = t.var(1);
  // Each step puts the sum so far on the left, so the tree gets about 100000 levels deep. A
  // compile step that called itself per level would need as many stack frames.
  for (int i = 1; i < terms; ++i) n = t.bin("+", n, t.bin("*", t.num(i % 7 + 1), t.var(1 + i % 5)));
  RowProgram row;
  ASSERT_GT(tov::compilerow(n, 5, row), 0);
  const std::vector<double> x = {0.5, 1.5, -2.0, 3.0, 0.25};
  double value = 0.0;
  std::vector<double> g = rungrad(row, x, &value);
  EXPECT_NEAR(value, tov::treeeval(n, x.data()), 1e-9 * std::fabs(value));
  std::vector<double> expect(5, 0.0);
  // The chain starts with x1 alone, which gives 1. Term i then adds its factor i % 7 + 1 to
  // variable i % 5: for i = 8 that is 2 for the entry with index 3.
  expect[0] = 1.0;
  for (int i = 1; i < terms; ++i) expect[static_cast<std::size_t>(i % 5)] += i % 7 + 1;
  // All partial sums are small whole numbers, which doubles hold exactly, so equality is the right
  // test.
  EXPECT_EQ(g, expect);
  EXPECT_EQ(countop(row.func, tov::OpLoad), 5);
  // The five shared loads stay alive to the end; the sum and one product add two.
  EXPECT_EQ(row.nslots - constslots(row), 7) << "liveness keeps the work slots few";
  // One entry more than there are variables; the last must stay 0, which shows that nothing past
  // variable 5 is flagged.
  std::vector<int> flags(6, 0);
  tov::treevars(n, flags.data());
  EXPECT_EQ(flags, (std::vector<int>{1, 1, 1, 1, 1, 0}));
}

TEST(CompilePipeline, CopiedRowsUseTheirOwnWorkArray) {
  treebuild::Trees t;
  RowProgram row;
  tov::compilerow(t.parse("exp(x)*y"), 2, row);
  RowProgram moved = std::move(row);
  RowProgram copy = moved;
  // ework is a plain pointer into e. A copy that took it over unchanged would compute in the other
  // row's array, and would dangle once that row is gone.
  EXPECT_EQ(copy.ework, copy.e.data());
  EXPECT_NE(copy.ework, moved.ework);
  EXPECT_EQ(moved.ework, moved.e.data()) << "a move keeps the work array in place";
  // At x = 0 and y = 2 the derivatives are exp(0) * 2 = 2 and exp(0) = 1.
  EXPECT_EQ(rungrad(copy, {0.0, 2.0}), (std::vector<double>{2.0, 1.0}));
}

TEST(TreeVars, FlagsVariablesAndSkipsConstantSubtrees) {
  treebuild::Trees t;
  std::vector<int> flags(6, 0);
  tov::treevars(t.parse("x2*exp(x5) - (3 + 4)*x2 + log(x1)"), flags.data());
  EXPECT_EQ(flags, (std::vector<int>{1, 1, 0, 0, 1, 0}));
  // A subtree whose kind says "no variable" is not entered.
  tov::ExprNode* hidden = t.bin("+", t.var(3), t.num(1));
  // The node does contain variable 3, but its kind is overwritten. The flag must stay 0, because
  // treevars decides by kind and does not look further down.
  hidden->kind = 0;
  std::vector<int> none(4, 0);
  tov::treevars(t.bin("*", hidden, t.var(4)), none.data());
  EXPECT_EQ(none, (std::vector<int>{0, 0, 0, 1}));
}

TEST(Lowering, FoldOffGivesOneInstructionPerOperatorAndVariable) {
  treebuild::Trees t;
  tov::ExprNode* tree = t.parse("2*3*x");
  tov::InstrList prog;
  std::vector<double> e;
  int nslots = -1;
  // The four instructions are the product 2*3, the load of x, the outer product and the final
  // store; the two numbers need none.
  ASSERT_EQ(tov::lowertree(tree, false, 3, prog, nslots, e), 4);
  EXPECT_EQ(nslots, 5);
  // The five nodes take one slot each, and the third argument asks for 3 more behind them: 5 + 3 =
  // 8.
  ASSERT_EQ(e.size(), 8u);
  EXPECT_EQ(e[0], 2.0);
  EXPECT_EQ(e[1], 3.0);
  // The last three numbers of an instruction are dest, op1 and op2. {103, 2, 2, 0, 1} thus
  // multiplies slots 0 and 1 into slot 2, and the store at the end copies slot 4 to result 0.
  const Instr expect[] = {{103, 2, 2, 0, 1}, {0, 1, 3, -1, 0}, {103, 2, 4, 2, 3}, {2, 1, 0, -1, 4}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(prog.code[static_cast<std::size_t>(i)], expect[i]) << i;
  // The tree is built without relying on parent links; lowering sets them on the way down, and
  // this checks both levels.
  EXPECT_EQ(tree->left->parent, tree);
  EXPECT_EQ(tree->left->left->parent, tree->left);
  EXPECT_EQ(tree->right->parent, tree);
}

TEST(Lowering, FoldOnComputesConstantSubtrees) {
  treebuild::Trees t;
  tov::ExprNode* tree = t.parse("-(2)*exp(0)*x - log(1)");
  tov::InstrList prog;
  std::vector<double> e;
  int nslots = 0;
  const int len = tov::lowertree(tree, true, 0, prog, nslots, e);
  // Slots: 2, -2, 0, exp, *, x, *, 1, log, -  (10 nodes); flagged: x, *, -.
  EXPECT_EQ(nslots, 10);
  // Only the load, the product with x, the subtraction and the store remain. The folded nodes keep
  // their slots, which now hold their values, so the slot numbers do not shift.
  ASSERT_EQ(len, 4);
  EXPECT_EQ(e[1], -2.0);
  EXPECT_EQ(e[3], 1.0);
  EXPECT_EQ(e[4], -2.0);
  EXPECT_EQ(e[8], 0.0);
  double f[1];
  std::vector<double> x = {5.0};
  tov::evaluator(len, prog.data(), e.data(), x.data(), nullptr, f);
  // The folded factor is -2 * exp(0) = -2 and log(1) is 0, so at x = 5 the result is -2 * 5 - 0 =
  // -10.
  EXPECT_EQ(f[0], -10.0);
}

TEST(Lowering, NullTreeGivesNothing) {
  tov::InstrList prog;
  std::vector<double> e;
  // A starting value other than 0 shows that the call itself clears the count.
  int nslots = 7;
  EXPECT_EQ(tov::lowertree(nullptr, false, 3, prog, nslots, e), 0);
  EXPECT_EQ(nslots, 0);
  EXPECT_EQ(prog.room(), 0);
  EXPECT_TRUE(e.empty());
}

// Program: 0 load x -> s0; 1 neg s5 = -s1; 2 add s4 = s0 + s5; 3 mul s6 = s5*s5; 4 add s7 = s4 + s6; 5 store s7.
std::vector<Instr> sample() {
  return {{0, 1, 0, -1, 0}, {51, 1, 5, -1, 1}, {100, 2, 4, 0, 5}, {103, 2, 6, 5, 5}, {100, 2, 7, 4, 6}, {2, 1, 0, -1, 7}};
}

TEST(Links, ModeOneMarksAllConstantInstructions) {
  std::vector<Instr> p = sample();
  int len = 6;
  tov::ProgSpan sp[1] = {{p.data(), &len}};
  std::vector<Link> l0(6), l1(6);
  tov::deflinks(8, 0, 1, sp, l0.data());
  tov::deflinks(8, 1, 1, sp, l1.data());
  // A link of 0 or more is the position of the instruction that wrote the operand; negative values
  // are markers: -100 for no operand, -2 for a variable, -3 for a constant. In mode 1 the negation
  // of a constant is constant itself, so readers of slot 5 get -3 instead of position 1.
  const Link m0[] = {{-100, -2}, {-100, -3}, {0, 1}, {1, 1}, {2, 3}, {-100, 4}};
  const Link m1[] = {{-100, -2}, {-100, -3}, {0, -3}, {-3, -3}, {2, -3}, {-100, 4}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(l0[static_cast<std::size_t>(i)].l1, m0[i].l1) << i;
    EXPECT_EQ(l0[static_cast<std::size_t>(i)].l2, m0[i].l2) << i;
    EXPECT_EQ(l1[static_cast<std::size_t>(i)].l1, m1[i].l1) << i;
    EXPECT_EQ(l1[static_cast<std::size_t>(i)].l2, m1[i].l2) << i;
  }
  // Slots not below the slot count are reported as -1.
  tov::deflinks(6, 1, 1, sp, l1.data());
  // With only 6 slots, instruction 4 still finds the writer of slot 4 at position 2, but its
  // second operand, slot 6, is out of range.
  EXPECT_EQ(l1[4].l1, 2);
  EXPECT_EQ(l1[4].l2, -1);
  EXPECT_EQ(l1[5].l2, -1);
}

TEST(SplitConstants, MovesConstantInstructionsFirstAndRenumbersLinks) {
  std::vector<Instr> p = sample();
  int len = 6;
  tov::ProgSpan sp[1] = {{p.data(), &len}};
  std::vector<Link> links(6);
  tov::deflinks(8, 1, 1, sp, links.data());
  const int base = 10;
  for (Link& l : links) {
    // Only positions are shifted; the negative markers have to keep their values. The base plays
    // the part of instructions that stand before this program in a larger list.
    if (l.l1 >= 0) l.l1 += base;
    if (l.l2 >= 0) l.l2 += base;
  }
  // The result 2 counts the constant instructions, the negation and the product of slot 5 with
  // itself.
  ASSERT_EQ(tov::splitconstants(p.data(), 6, links.data(), base), 2);
  // Both groups keep their inner order, so an instruction still comes after those whose results it
  // reads.
  const std::vector<Instr> order = {sample()[1], sample()[3], sample()[0], sample()[2], sample()[4], sample()[5]};
  EXPECT_EQ(p, order);
  EXPECT_EQ(links[3].l1, base + 2) << "the add reads the load, now at position 2";
  EXPECT_EQ(links[4].l1, base + 3);
  EXPECT_EQ(links[5].l2, base + 4);
  // Values are unchanged by the reordering.
  std::vector<double> e(8, 0.0), x = {2.0};
  e[1] = 3.0;
  double f[1];
  tov::evaluator(6, p.data(), e.data(), x.data(), nullptr, f);
  // Traced by slot: s0 = 2, s5 = -3, s4 = 2 - 3 = -1, s6 = 9 and s7 = 8.
  EXPECT_EQ(f[0], 2.0 - 3.0 + 9.0);
}

TEST(Renumber, EveryWriteGetsAFreshSlot) {
  // load x -> 3; 7 = 3 * 1; 7 = 7 * 2; store 7.  Slots 1 and 2 are constants.
  std::vector<Instr> p = {{0, 1, 3, -1, 0}, {103, 2, 7, 3, 1}, {103, 2, 7, 7, 2}, {2, 1, 0, -1, 7}};
  int len = 4;
  tov::ProgSpan sp[1] = {{p.data(), &len}};
  std::vector<int> map;
  ASSERT_EQ(tov::renumberslots(8, 1, sp, map), 5);
  // Numbers are given in order of appearance, operands before the destination: the load gets 0,
  // constant 1 stays 1, the first write of slot 7 gets 2, constant 2 gets 3 and the second write
  // gets 4.
  const std::vector<Instr> expect = {{0, 1, 0, -1, 0}, {103, 2, 2, 0, 1}, {103, 2, 4, 2, 3}, {2, 1, 0, -1, 4}};
  EXPECT_EQ(p, expect);
  // The map holds the last new number of an old slot, so 7 maps to 4 and not to 2, and -1 marks
  // slots the program does not use.
  EXPECT_EQ(map, (std::vector<int>{-1, 1, 3, 0, -1, -1, -1, 4}));

  std::vector<double> e = {9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0};
  tov::permuteslots(e, 8, 5, map);
  // New slots 0, 1, 3 and 4 take the old values at 3, 1, 2 and 7. Slot 2 has no source in the map
  // and becomes 0, and the array shrinks to 5 entries.
  EXPECT_EQ(e, (std::vector<double>{12.0, 10.0, 0.0, 11.0, 16.0}));
}

TEST(CompilerEntry, CompilesEveryRowAndWarnsOnMissingTrees) {
  treebuild::Trees t;
  tov::CompileInput in;
  // The count leaves out row 0, the objective, so three constraints go with four rows.
  in.nneq = 3;
  in.norig = 4;
  in.rows = {{t.parse("x*y + 3"), ""}, {t.parse("exp(z) - w"), "r1"}, {nullptr, "r2"}, {t.parse("x^2"), "r3"}};
  testing::internal::CaptureStdout();
  EXPECT_EQ(tov::compiler(in), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning: row r2 is missing, rowindex 2\n");
  tov::CompiledRows& cr = tov::compiledrows();
  ASSERT_EQ(cr.rows.size(), 4u);
  EXPECT_EQ(cr.accum, std::vector<double>(4, 0.0));
  const std::vector<double> x = {1.5, 2.0, 0.5, 3.0};
  EXPECT_EQ(tov::evalrow(0, x.data()), 6.0);
  EXPECT_DOUBLE_EQ(tov::evalrow(1, x.data()), std::exp(0.5) - 3.0);
  // A missing tree keeps its place as an empty row that evaluates to 0, so the rows behind it do
  // not change their index.
  EXPECT_EQ(cr.rows[2].nslots, 0);
  EXPECT_EQ(cr.rows[2].func.len + cr.rows[2].deriv.len, 0);
  EXPECT_EQ(tov::evalrow(2, x.data()), 0.0);
  EXPECT_EQ(tov::evalrow(3, x.data()), 2.25);
  // The derivative program of row 3 adds 2x into the shared accumulator.
  tov::RowProgram& r3 = cr.rows[3];
  // The derivative program relies on the evalrow call for row 3 above, which left the value of x
  // in this row's work array. At x = 1.5 it adds 2 * 1.5 = 3.
  tov::evaluator(r3.deriv.len, r3.deriv.data(), r3.ework, x.data(), cr.accum.data(), nullptr);
  EXPECT_EQ(cr.accum[0], 3.0);
}

TEST(CompilerEntry, WarnsWhenTheObjectiveIsMissing) {
  treebuild::Trees t;
  tov::CompileInput in;
  in.nneq = 1;
  in.norig = 1;
  in.rows = {{nullptr, ""}, {t.parse("x*x"), "c1"}};
  testing::internal::CaptureStdout();
  tov::compiler(in);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning: compiler could not detect objective\n");
  // As with a missing constraint, compilation goes on after the warning, and the row behind the
  // empty objective still gives 3 * 3 = 9.
  EXPECT_EQ(tov::compiledrows().rows[0].nslots, 0);
  const double x = 3.0;
  EXPECT_EQ(tov::evalrow(1, &x), 9.0);
}

TEST(InternalErrorsDeathTest, EndTheRunWithStatusNine) {
  // In this style the child starts the test program afresh instead of continuing from a bare fork,
  // which matters if other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto stop = testing::ExitedWithCode(tov::CompilerFailStatus);
  const char* msg = "TOVAK: Internal error in the expression compiler";
  {
    std::vector<Instr> p = sample();
    std::vector<Link> l(6);
    // Not a permutation: position 2 is named twice and 3 is lost, so one instruction would be
    // doubled and another dropped.
    const int src[6] = {0, 1, 2, 2, 4, 5};
    EXPECT_EXIT(tov::permuteprogram(p.data(), l.data(), 6, src), stop, msg);
  }
  {
    std::vector<double> e = {1.0, 2.0};
    // Two old slots must not share a new one, and in the next call the target 2 lies outside the
    // two slots that remain.
    EXPECT_EXIT(tov::permuteslots(e, 2, 2, {1, 1}), stop, msg);
    EXPECT_EXIT(tov::permuteslots(e, 2, 2, {0, 2}), stop, msg);
  }
  {
    tov::InstrList l;
    l.reserve(1);
    l.append(Instr{});
    // reserve(1) leaves room for exactly one instruction; the second append has to stop rather
    // than grow the list.
    EXPECT_EXIT(l.append(Instr{}), stop, msg);
  }
  {
    treebuild::Trees t;
    tov::ExprNode* bad = t.bin("%", t.var(1), t.num(2));
    RowProgram row;
    EXPECT_EXIT(tov::compilerow(bad, 1, row), stop, msg);
    // Variable 3 is beyond the two variables declared for the row and would index past the
    // gradient array.
    EXPECT_EXIT(tov::compilerow(t.parse("x3 + x1"), 2, row), stop, msg);
    tov::ExprNode* broken = t.bin("+", t.var(1), t.num(2));
    // A binary node without its right operand stands for a damaged tree; the stop has to come
    // before the null pointer is followed.
    broken->right = nullptr;
    EXPECT_EXIT(tov::compilerow(broken, 1, row), stop, msg);
  }
  {
    std::vector<Instr> p = {{0, 1, 0, -1, 0}, {2, 1, 0, -1, 9}};
    int len = 2;
    tov::ProgSpan sp[1] = {{p.data(), &len}};
    std::vector<int> map;
    // The store reads slot 9 while only 3 slots exist, which would index past the map.
    EXPECT_EXIT(tov::renumberslots(3, 1, sp, map), stop, msg);
  }
}

}  // namespace
