// Evaluator, differentiator and the direct tree evaluator.

#include "frontend/evaluator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "frontend/compiler.h"
#include "treebuild.h"

// Counts every allocation made through operator new, to show that evaluations
// allocate nothing.
namespace {
// The counter is global to the test program, so library and gtest allocations count too. Only the
// difference between two readings means anything.
std::atomic<long> allocations{0};
}
// Replaces the global operator new. The library's default array new forwards to it, so array
// allocations are counted as well. malloc(0) may return null, which would look like a failure, so
// an empty request asks for one byte.
void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// The replacement new above takes its memory from malloc, so free is right here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// The sized form has to be replaced too, because compilers may call it when the size is known.
// Both forms must release with free, matching the malloc above.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using tov::Instr;
using tov::RowProgram;

TEST(Evaluator, EveryOpcodeDoesWhatItSays) {
  struct Op {
    Instr in;
    double expect;  // value of e[5] (or f[0], a[1]) afterwards
  };
  // An instruction is written as opcode, operand count, destination, op1, op2. One-operand
  // instructions take their operand from op2 and carry -1 in op1.
  const Op ops[] = {
      {{0, 1, 5, -1, 1}, 7.0},         // load x[1]
      {{50, 1, 5, -1, 2}, 2.0},        // copy
      {{51, 1, 5, -1, 2}, -2.0},       // negate
      {{52, 1, 5, -1, 2}, std::exp(2.0)},
      {{53, 1, 5, -1, 2}, std::log(2.0)},
      {{100, 2, 5, 2, 3}, 5.0},
      {{101, 2, 5, 2, 3}, -1.0},
      {{102, 2, 5, 2, 3}, 2.0 / 3.0},
      {{103, 2, 5, 2, 3}, 6.0},
      {{104, 2, 5, 2, 3}, 8.0},
  };
  const double x[2] = {4.0, 7.0};
  for (const Op& op : ops) {
    // Each opcode gets a fresh array with operands e[2] = 2 and e[3] = 3, so no result carries
    // over to the next case.
    double e[6] = {0, 0, 2.0, 3.0, 0, -1.0};
    tov::evaluator(1, &op.in, e, x, nullptr, nullptr);
    EXPECT_EQ(e[5], op.expect) << "opcode " << op.in.opcode;
  }
  double e[4] = {0, 0, 2.5, 0};
  double f[1] = {0};
  double a[2] = {1.0, 1.0};
  // Opcode 2 stores e[2] in f[0], while opcode 3 adds to its target instead of overwriting it:
  // a[1] goes 1 + 2.5 + 2.5 = 6 and a[0] stays 1. No load occurs, so x can be null.
  const Instr sa[] = {{2, 1, 0, -1, 2}, {3, 1, 1, -1, 2}, {3, 1, 1, -1, 2}};
  tov::evaluator(3, sa, e, nullptr, a, f);
  EXPECT_EQ(f[0], 2.5);
  EXPECT_EQ(a[0], 1.0);
  EXPECT_EQ(a[1], 6.0);
}

TEST(Evaluator, ReadsBothOperandsBeforeWriting) {
  double e[2] = {3.0, 4.0};
  // Every destination is also an operand. e[0] becomes 3*4 = 12, then e[1] becomes 12 - 4 = 8, and
  // the last step raises 12 to itself while overwriting it.
  const Instr p[] = {{103, 2, 0, 0, 1}, {101, 2, 1, 0, 1}, {104, 2, 0, 0, 0}};
  tov::evaluator(3, p, e, nullptr, nullptr, nullptr);
  EXPECT_EQ(e[1], 8.0);                  // 12 - 4
  EXPECT_EQ(e[0], std::pow(12.0, 12.0));
}

TEST(Evaluator, NothingIsGuarded) {
  double e[4] = {-1.0, 0.0, -8.0, 1.0 / 3.0};
  // The three steps are log(-1), (1/3)/0 and (-8)^(1/3). IEEE results must come through as they
  // are, without a trap or a substituted value.
  const Instr p[] = {{53, 1, 0, -1, 0}, {102, 2, 1, 3, 1}, {104, 2, 2, 2, 3}};
  tov::evaluator(3, p, e, nullptr, nullptr, nullptr);
  EXPECT_TRUE(std::isnan(e[0]));
  EXPECT_EQ(e[1], std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(e[2]));
}

TEST(Evaluator, UnknownOpcodeIsReportedAndSkipped) {
  double e[3] = {1.0, 2.0, 0.0};
  // Opcodes 1 and 77 are both unknown, and each prints its own line. The addition after them must
  // still run, giving 1 + 2 = 3.
  const Instr p[] = {{1, 1, 2, -1, 0}, {77, 2, 2, 0, 1}, {100, 2, 2, 0, 1}};
  testing::internal::CaptureStdout();
  tov::evaluator(3, p, e, nullptr, nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "evaluator: unknown operator\nevaluator: unknown operator\n");
  EXPECT_EQ(e[2], 3.0);
}

TEST(Differentiator, ReverseSweepOfAProduct) {
  // x*y with slot 3 holding the seed 1.0.
  const Instr f[] = {{0, 1, 0, -1, 0}, {0, 1, 1, -1, 1}, {103, 2, 2, 0, 1}, {2, 1, 0, -1, 2}};
  int len = 4;
  std::vector<Instr> fp(f, f + 4);
  tov::ProgSpan sp[1] = {{fp.data(), &len}};
  std::vector<tov::Link> links(4);
  tov::deflinks(4, 1, 1, sp, links.data());
  tov::InstrList d;
  int nslots = 4;
  // The last argument is the seed slot. Slots 0 to 2 belong to the function program, and fresh
  // slots start at the incoming nslots, here 4.
  ASSERT_EQ(tov::differentiator(4, fp.data(), links.data(), &nslots, &d, 3), 4);
  EXPECT_EQ(nslots, 10);
  EXPECT_EQ(d.room(), 4);
  // e[4] = seed*y and e[5] = seed*x are the adjoints of the two loads. The accumulations follow in
  // reverse order of the loads, so a[1] comes before a[0].
  const Instr expect[] = {{103, 2, 4, 3, 1}, {103, 2, 5, 3, 0}, {3, 1, 1, -1, 5}, {3, 1, 0, -1, 4}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.code[static_cast<std::size_t>(i)], expect[i]) << i;
  std::vector<double> e(10, 0.0);
  e[3] = 1.0;
  double x[2] = {2.0, 3.0}, a[2] = {0.0, 0.0}, r[1];
  // The function program must run first, because the derivative program reads the operand values
  // it leaves in e[0] and e[1].
  tov::evaluator(4, fp.data(), e.data(), x, nullptr, r);
  tov::evaluator(d.len, d.data(), e.data(), x, a, nullptr);
  EXPECT_EQ(r[0], 6.0);
  EXPECT_EQ(a[0], 3.0);
  EXPECT_EQ(a[1], 2.0);
}

TEST(Differentiator, QuotientAndPowerUseTheTemporaries) {
  // x / y and x ^ y, both operands variable: room 1+4 and 4+3.
  for (int opcode : {102, 104}) {
    const Instr f[] = {{0, 1, 0, -1, 0}, {0, 1, 1, -1, 1}, {opcode, 2, 2, 0, 1}, {2, 1, 0, -1, 2}};
    std::vector<Instr> fp(f, f + 4);
    int len = 4;
    tov::ProgSpan sp[1] = {{fp.data(), &len}};
    std::vector<tov::Link> links(4);
    tov::deflinks(4, 1, 1, sp, links.data());
    tov::InstrList d;
    int nslots = 4;
    const int n = tov::differentiator(4, fp.data(), links.data(), &nslots, &d, 3);
    // Two accumulations, one for each load, come on top of the operator's own room: 5 + 2 = 7 for
    // the quotient and 7 + 2 = 9 for the power.
    EXPECT_EQ(n, opcode == 102 ? 7 : 9);
    EXPECT_EQ(d.room(), n);
    for (int i = 0; i < n; ++i) {
      const Instr& in = d.code[static_cast<std::size_t>(i)];
      // The destination of an accumulation indexes the gradient, not e, so the slot limit doesn't
      // apply to it. All other writes must spare slots 0 to 2 and the seed in slot 3.
      if (in.opcode != tov::OpAccum) {
        EXPECT_GE(in.dest, 4) << "function slots are never written";
      }
    }
  }
}

// The trees are local and end with this call, so a returned row must be usable without them.
RowProgram compile(const char* text, int nvars) {
  treebuild::Trees t;
  RowProgram row;
  tov::compilerow(t.parse(text), nvars, row);
  return row;
}

// x and grad have the same length, which is also the variable count passed to the compiler.
struct GradCase {
  const char* text;
  std::vector<double> x;
  double value;
  std::vector<double> grad;
};

TEST(Differentiator, CompiledGradientsAtKnownPoints) {
  const double inf = std::numeric_limits<double>::infinity();
  // For x^y at (2, 3) the partials are 3*2^2 = 12 and 8*ln 2. For log at 0 the value is -inf and
  // the slope 1/0 = inf. The constant row leaves the zeroed gradient untouched.
  const GradCase cases[] = {
      {"x*y", {2, 3}, 6, {3, 2}},
      {"x*x", {3}, 9, {6}},
      {"exp(x)", {0}, 1, {1}},
      {"x^y", {2, 3}, 8, {12, 8 * std::log(2.0)}},
      {"x/y", {1, 2}, 0.5, {0.5, -0.25}},
      {"log(x)", {0}, -inf, {inf}},
      {"5 - 2", {1}, 3, {0}},
  };
  for (const GradCase& c : cases) {
    SCOPED_TRACE(c.text);
    RowProgram row = compile(c.text, static_cast<int>(c.x.size()));
    std::vector<double> a(c.x.size(), 0.0);
    double f[1] = {0};
    // The test puts nothing into ework itself, so constants and the seed must already be there
    // after compilation.
    tov::evaluator(row.func.len, row.func.data(), row.ework, c.x.data(), nullptr, f);
    tov::evaluator(row.deriv.len, row.deriv.data(), row.ework, c.x.data(), a.data(), nullptr);
    EXPECT_DOUBLE_EQ(f[0], c.value);
    for (std::size_t j = 0; j < a.size(); ++j) EXPECT_DOUBLE_EQ(a[j], c.grad[j]) << j;
  }
  // x*x reads its one load twice.
  RowProgram sq = compile("x*x", 1);
  // The three instructions are one load, the product and the store.
  ASSERT_EQ(sq.func.len, 3);
  EXPECT_EQ(sq.func.code[1].op1, sq.func.code[1].op2);
  // A constant row has no derivative program.
  EXPECT_EQ(compile("5 - 2", 1).deriv.len, 0);
  // Negative base with a non-integral exponent: NaN, not reported here.
  RowProgram cube = compile("x^(1/3)", 1);
  double f[1];
  const double x = -8.0;
  tov::evaluator(cube.func.len, cube.func.data(), cube.ework, &x, nullptr, f);
  EXPECT_TRUE(std::isnan(f[0]));
}

TEST(Evaluator, RowAndGradientEvaluationAllocatesNothing) {
  treebuild::Trees t;
  tov::CompileInput in;
  in.nneq = 1;
  in.norig = 5;
  in.rows = {{t.parse("x1*x2 + x3/x4 - exp(x1 - x2)*log(x3 + x4)^2 + (x5 - x1)^3"), ""},
             {t.parse("x1^2 + x2^2 - x3*x4"), "c1"}};
  tov::compiler(in);
  tov::CompiledRows& cr = tov::compiledrows();
  // The base x5 - x1 is -0.8, but its exponent 3 is integral, so the power stays finite. x4 and
  // the argument of the log are positive.
  std::vector<double> x = {1.1, 0.7, 2.0, 1.5, 0.3};
  double sum = 0.0;
  // Read after compiling and after building x, which may both allocate. Keep gtest checks out of
  // the loop, since they could allocate too.
  const long before = allocations.load();
  for (int it = 0; it < 1000; ++it) {
    for (int r = 0; r <= 1; ++r) {
      RowProgram& row = cr.rows[static_cast<std::size_t>(r)];
      double f[1] = {0.0};
      tov::evaluator(row.func.len, row.func.data(), row.ework, x.data(), cr.accum.data(), f);
      tov::evaluator(row.deriv.len, row.deriv.data(), row.ework, x.data(), cr.accum.data(), nullptr);
      // Accumulation adds, so the shared gradient must be cleared after each row or it would carry
      // over into the next one.
      for (double& g : cr.accum) {
        sum += g;
        g = 0.0;
      }
      sum += f[0] + tov::evalrow(r, x.data());
    }
  }
  EXPECT_EQ(allocations.load(), before);
  EXPECT_TRUE(std::isfinite(sum));
}

TEST(TreeEval, EvaluatesWrittenExpressions) {
  treebuild::Trees t;
  const double x[3] = {2.0, 3.0, 0.5};
  // The minus binds more loosely than the power, so -x^2 is -(2^2) = -4.
  EXPECT_EQ(tov::treeeval(t.parse("x*y - z/2 + -x^2"), x), 6.0 - 0.25 - 4.0);
  EXPECT_DOUBLE_EQ(tov::treeeval(t.parse("exp(log(y))*2^z"), x), 3.0 * std::sqrt(2.0));
  // An unknown operator and a null tree both give NaN instead of ending the run.
  EXPECT_TRUE(std::isnan(tov::treeeval(t.bin("?", t.num(1), t.num(2)), x)));
  EXPECT_TRUE(std::isnan(tov::treeeval(nullptr, x)));
  tov::ExprNode* n = t.num(0.0);
  // Builds a left-leaning chain 200000 nodes deep, which could exhaust the stack if evaluation
  // recursed once per level. Variable numbers start at 1, so var(1) reads x[0]. As 200000 =
  // 3*66666 + 2, the first two variables occur once more than the third.
  for (int i = 0; i < 200000; ++i) n = t.bin("-", n, t.var(1 + i % 3));
  EXPECT_NEAR(tov::treeeval(n, x), -(66667 * 2.0 + 66667 * 3.0 + 66666 * 0.5), 1e-6);
}

TEST(DifferentiatorDeathTest, UnknownOperatorEndsTheRun) {
  // The threadsafe style runs the test program afresh for the child process instead of continuing
  // from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Instr f[] = {{0, 1, 0, -1, 0}, {99, 2, 1, 0, 0}, {2, 1, 0, -1, 1}};
  std::vector<tov::Link> links(3);
  tov::InstrList d;
  int nslots = 3;
  // Opcode 99 must end the process with the compiler's status, unlike the evaluator, which reports
  // an unknown opcode and goes on. The text is matched against stderr.
  EXPECT_EXIT(tov::differentiator(3, f, links.data(), &nslots, &d, 2),
              testing::ExitedWithCode(tov::CompilerFailStatus), "Internal error in the expression compiler");
}

}  // namespace
