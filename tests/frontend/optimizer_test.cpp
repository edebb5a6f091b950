// Optimizer passes on small hand-written programs.

#include "frontend/optimizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "frontend/evaluator.h"

namespace {

using tov::Instr;
using tov::ProgSpan;

// Runs programs in order on a copy of e and returns f[0].
double run(std::vector<std::vector<Instr>> progs, std::vector<double> e, std::vector<double> x) {
  // The programs share one slot array e, so a later program can read slots an earlier one wrote.
  // The extra accumulator cell keeps that array non-empty when there are no variables.
  double f[1] = {0.0};
  std::vector<double> a(x.size() + 1, 0.0);
  for (auto& p : progs)
    tov::evaluator(static_cast<int>(p.size()), p.data(), e.data(), x.data(), a.data(), f);
  return f[0];
}

// Zero is matched exactly, so 1e-300 is already "other", while 1 and -1 allow a small tolerance:
// 5e-12 away still counts, 2e-11 does not. NaN has to end up in "other".
TEST(ValueClass, ZeroOneMinusOneAndOthers) {
  EXPECT_EQ(tov::valueclass(0.0), tov::ClassZero);
  EXPECT_EQ(tov::valueclass(-0.0), tov::ClassZero);
  EXPECT_EQ(tov::valueclass(1e-300), tov::ClassOther);
  EXPECT_EQ(tov::valueclass(1.0 + 5e-12), tov::ClassOne);
  EXPECT_EQ(tov::valueclass(1.0 - 5e-12), tov::ClassOne);
  EXPECT_EQ(tov::valueclass(1.0 + 2e-11), tov::ClassOther);
  EXPECT_EQ(tov::valueclass(-1.0 - 5e-12), tov::ClassMinusOne);
  EXPECT_EQ(tov::valueclass(std::numeric_limits<double>::quiet_NaN()), tov::ClassOther);
  EXPECT_EQ(tov::valueclass(2.5), tov::ClassOther);
}

// Slots: 0, 1, 2 canonical 1, 0, -1; 3 = 2.5; 4 = 1.0, 5 = 0.0, 6 = -1.0 (not
// canonical); 7 = 4.0; 8 = load x; 9 = result.
enum { S1 = 0, S0 = 1, SM1 = 2, C = 3, ONE = 4, ZERO = 5, M1 = 6, C4 = 7, X = 8, R = 9, NS = 10 };
// The values 1, 0 and -1 occur twice so that the rules can show whether an operand was moved to
// the canonical slot or merely has an equal value.
const std::vector<double> kE = {1.0, 0.0, -1.0, 2.5, 1.0, 0.0, -1.0, 4.0, 0.0, 0.0};

struct Rule {
  Instr in;      // instruction at position 1, writing R
  Instr expect;  // after simplify
};

// The fields are opcode, operand count, target, first operand, second operand. A unary instruction
// keeps its operand in the last field and has -1 in the one before.
Instr bin(int op, int a, int b) { return Instr{op, 2, R, a, b}; }
Instr un(int op, int b) { return Instr{op, 1, R, -1, b}; }
// A rewrite changes the opcode and the operands but leaves the operand count alone, so a copy made
// from a binary instruction still carries 2. The folded negations in the table carry 1 for the
// same reason.
Instr copy2(int s) { return Instr{50, 2, R, -1, s}; }
Instr neg2(int s) { return Instr{51, 2, R, -1, s}; }

TEST(Simplify, RewriteRules) {
  const Rule rules[] = {
      {bin(100, X, ZERO), copy2(X)},
      {bin(100, ZERO, X), copy2(X)},
      {bin(101, ZERO, X), neg2(X)},
      {bin(101, X, ZERO), copy2(X)},
      {bin(101, ZERO, ONE), copy2(SM1)},
      {bin(102, ZERO, X), copy2(S0)},
      {bin(102, ZERO, ZERO), copy2(S0)},
      {bin(102, X, ONE), copy2(X)},
      {bin(102, X, M1), neg2(X)},
      {bin(102, ONE, M1), copy2(SM1)},
      {bin(103, ZERO, X), copy2(S0)},
      {bin(103, X, ZERO), copy2(S0)},
      {bin(103, ONE, X), copy2(X)},
      {bin(103, X, ONE), copy2(X)},
      {bin(103, M1, X), neg2(X)},
      {bin(103, X, M1), neg2(X)},
      {bin(103, M1, M1), copy2(S1)},
      {bin(103, C, ONE), copy2(C)},
      {bin(104, X, ZERO), copy2(S1)},
      {bin(104, ZERO, ZERO), copy2(S1)},
      {bin(104, X, ONE), copy2(X)},
      {un(51, ZERO), Instr{50, 1, R, -1, S0}},
      {un(51, ONE), Instr{50, 1, R, -1, SM1}},
      {un(51, M1), Instr{50, 1, R, -1, S1}},
      {bin(100, ONE, ONE), bin(100, S1, S1)},   // 2: stays, operands canonical
      {bin(100, C, C), bin(100, C, C)},         // 5: stays
      {bin(101, ONE, ONE), copy2(S0)},          // folded to the 0 slot
      {bin(100, M1, ONE), copy2(S0)},
      {bin(102, C4, C4), bin(102, C4, C4)},     // 1, but both "other": class only
      {bin(103, X, C), bin(103, X, C)},
      {bin(104, C, X), bin(104, C, X)},
      {un(52, ZERO), un(52, S0)},               // exp has no rule
      {un(53, X), un(53, X)},
  };
  for (const Rule& r : rules) {
    SCOPED_TRACE(testing::Message() << "opcode " << r.in.opcode << " (" << r.in.op1 << ", " << r.in.op2 << ")");
    std::vector<Instr> p = {{0, 1, X, -1, 0}, r.in, {2, 1, 0, -1, R}};
    // simplify() rewrites the instructions in place and may put folded values into e, so the
    // reference run needs the untouched program and kE.
    const std::vector<Instr> before = p;
    std::vector<double> e = kE;
    int len = 3;
    // The span points at the caller's length, which lets a pass shorten the program; simplify() is
    // expected to keep it.
    ProgSpan sp[1] = {{p.data(), &len}};
    tov::simplify(NS, S1, S0, SM1, e.data(), 1, sp);
    // The store is not compared, because its operand may be redirected to a canonical slot when
    // the result is known to be 0, 1 or -1.
    EXPECT_EQ(p[1], r.expect);
    EXPECT_EQ(len, 3);
    for (double x : {1.7, -0.4}) {
      const double want = run({before}, kE, {x}), got = run({p}, e, {x});
      // Points where the original gives NaN are skipped, since NaN equals nothing. The rules can
      // differ there: 0/0 is NaN but is rewritten to 0. The logarithm of -0.4 is skipped too.
      if (!std::isnan(want)) {
        EXPECT_DOUBLE_EQ(got, want) << "x = " << x;
      }
    }
  }
}

TEST(Simplify, ClassesFlowAcrossProgramsAndThroughFoldedValues) {
  // Program 1: 10 = x * 0.  Program 2: 11 = 10 + 1 (the 1 slot after folding),
  // 12 = 11 * x, store 12: the product becomes a copy of x.
  std::vector<double> e = kE;
  e.resize(13, 0.0);
  std::vector<Instr> p1 = {{0, 1, X, -1, 0}, {103, 2, 10, X, ZERO}};
  std::vector<Instr> p2 = {{100, 2, 11, 10, ONE}, {103, 2, 12, 11, X}, {2, 1, 0, -1, 12}};
  int l1 = 2, l2 = 3;
  ProgSpan sp[2] = {{p1.data(), &l1}, {p2.data(), &l2}};
  tov::simplify(13, S1, S0, SM1, e.data(), 2, sp);
  EXPECT_EQ(p1[1], (Instr{50, 2, 10, -1, S0}));
  EXPECT_EQ(p2[0], (Instr{50, 2, 11, -1, S1}));
  // This needs the class of slot 10 from the first program: 0 + 1 makes slot 11 a known 1, and 1 *
  // x is x. The programs must therefore be passed in the order they run.
  EXPECT_EQ(p2[1], (Instr{50, 2, 12, -1, X}));
  EXPECT_EQ(run({p1, p2}, e, {3.25}), 3.25);
}

// (x*0 + 3)*2: the sum is found constant (3) only through the identity, and the
// product of two such constants must be folded with the real values: 6, not 0.
TEST(Simplify, FoldsAfterIdentitiesSeeRealValues) {
  std::vector<double> e = kE;
  e.resize(15, 0.0);
  e[11] = 3.0;
  e[13] = 2.0;
  std::vector<Instr> p = {{0, 1, X, -1, 0}, {103, 2, 10, X, ZERO}, {100, 2, 12, 10, 11},
                          {103, 2, 14, 12, 13}, {2, 1, 0, -1, 14}};
  int len = 5;
  ProgSpan sp[1] = {{p.data(), &len}};
  tov::simplify(15, S1, S0, SM1, e.data(), 1, sp);
  // Slot 10 becomes 0, slot 12 becomes 0 + 3 = 3 and slot 14 becomes 3 * 2 = 6. Slot 12 starts as
  // 0 in e, so folding the product without first storing the 3 would give 0.
  EXPECT_EQ(run({p}, e, {1.0}), 6.0);
  EXPECT_EQ(p[4].op2, 14) << "the product is not 0, 1 or -1, so the store keeps reading it";
}

TEST(DropZeroAccum, ZeroAccumulationsBecomeSelfCopies) {
  std::vector<Instr> p = {{3, 1, 2, -1, S0}, {3, 1, 0, -1, C}};
  tov::dropzeroaccum(2, p.data(), S0);
  // Overwriting the accumulation with a copy of a slot onto itself keeps the positions and the
  // length unchanged; eliminatedead() removes such self-copies.
  EXPECT_EQ(p[0], (Instr{50, 1, S0, -1, S0}));
  EXPECT_EQ(p[1], (Instr{3, 1, 0, -1, C}));
}

TEST(ShareLoads, LaterLoadsBecomeCopies) {
  std::vector<Instr> p = {{0, 1, 5, -1, 0}, {0, 1, 6, -1, 1}, {0, 1, 7, -1, 0}, {0, 1, 8, -1, 0}, {0, 1, 9, -1, 4}};
  tov::shareloads(5, p.data(), 0, 3);
  EXPECT_EQ(p[1], (Instr{0, 1, 6, -1, 1}));
  // Both repeats copy from slot 5, the target of the first load of variable 0, and not from one
  // another.
  EXPECT_EQ(p[2], (Instr{50, 1, 7, -1, 5}));
  EXPECT_EQ(p[3], (Instr{50, 1, 8, -1, 5}));
  EXPECT_EQ(p[4], (Instr{0, 1, 9, -1, 4})) << "a variable outside the count is left alone";
}

TEST(PropagateCopies, ReadsGoToTheCopiedSlot) {
  std::vector<Instr> p1 = {{0, 1, 0, -1, 0}, {50, 1, 1, -1, 0}, {50, 1, 2, -1, 1}, {100, 2, 3, 2, 1}};
  std::vector<Instr> p2 = {{3, 1, 0, -1, 2}, {2, 1, 0, -1, 3}};
  int l1 = 4, l2 = 2;
  ProgSpan sp[2] = {{p1.data(), &l1}, {p2.data(), &l2}};
  tov::propagatecopies(4, 2, sp);
  // Slot 2 copies slot 1, which copies slot 0, so the chain is followed to its root. The mapping
  // carries into the second program, whose accumulation then reads slot 0. The copies themselves
  // stay where they are.
  EXPECT_EQ(p1[2], (Instr{50, 1, 2, -1, 0}));
  EXPECT_EQ(p1[3], (Instr{100, 2, 3, 0, 0}));
  EXPECT_EQ(p2[0], (Instr{3, 1, 0, -1, 0}));
  EXPECT_EQ(p1[0], (Instr{0, 1, 0, -1, 0})) << "a load's operand is a variable, not a slot";
}

TEST(EliminateDead, RemovesUnneededWritesAndSelfCopies) {
  // P1: load x->0; load y->1 (dead); mul 2 = 0*0; self-copy of 2; log 4 = 2
  // and exp 5 = 4 (a dead chain). P2 reads 2 only.
  std::vector<Instr> p1 = {{0, 1, 0, -1, 0}, {0, 1, 1, -1, 1}, {103, 2, 2, 0, 0},
                           {50, 1, 2, -1, 2}, {53, 1, 4, -1, 2}, {52, 1, 5, -1, 4}};
  std::vector<Instr> p2 = {{3, 1, 0, -1, 2}, {2, 1, 0, -1, 2}};
  int l1 = 6, l2 = 2;
  ProgSpan sp[2] = {{p1.data(), &l1}, {p2.data(), &l2}};
  tov::eliminatedead(6, 2, sp);
  // Nothing reads slot 5, so the exp goes; that leaves slot 4 unread and the log goes as well. The
  // product survives because the second program reads slot 2. The kept instructions move to the
  // front, and only the first l1 entries are the program now.
  ASSERT_EQ(l1, 2);
  EXPECT_EQ(p1[0], (Instr{0, 1, 0, -1, 0}));
  EXPECT_EQ(p1[1], (Instr{103, 2, 2, 0, 0}));
  EXPECT_EQ(l2, 2);
}

TEST(FopCompress, ProductOfOneLoadReusesItsSlot) {
  std::vector<Instr> p = {{0, 1, 5, -1, 0}, {103, 2, 6, 5, 5}, {2, 1, 0, -1, 6}};
  int len = 3;
  ProgSpan sp[1] = {{p.data(), &len}};
  std::vector<int> map;
  int nc = -1;
  // Slot 5 is read for the last time by the product, so the result can take over the same cell and
  // one slot is enough. The count of constants, started at -1 to prove that it gets written, is 0.
  EXPECT_EQ(tov::fopcompress(7, &map, 1, sp, &nc), 1);
  EXPECT_EQ(nc, 0);
  const std::vector<Instr> expect = {{0, 1, 0, -1, 0}, {103, 2, 0, 0, 0}, {2, 1, 0, -1, 0}};
  EXPECT_EQ(p, expect);
  // Old slots that the programs do not use map to -1.
  EXPECT_EQ(map, (std::vector<int>{-1, -1, -1, -1, -1, 0, 0}));
  std::vector<double> e(1, 0.0);
  EXPECT_EQ(run({p}, e, {3.0}), 9.0);
}

TEST(FopCompress, ConstantsFirstInOldOrderThenLiveWorkSlots) {
  // load x->4; 5 = 4*9; 6 = 5+2; store 6, with constants in slots 9 and 2.
  std::vector<Instr> p = {{0, 1, 4, -1, 0}, {103, 2, 5, 4, 9}, {100, 2, 6, 5, 2}, {2, 1, 0, -1, 6}};
  int len = 4;
  ProgSpan sp[1] = {{p.data(), &len}};
  std::vector<int> map;
  int nc = 0;
  // Slots 2 and 9 are read without being written, which makes them constants: they take new slots
  // 0 and 1 in ascending old order. The work values follow each other in slot 2, giving three
  // slots in total.
  EXPECT_EQ(tov::fopcompress(10, &map, 1, sp, &nc), 3);
  EXPECT_EQ(nc, 2);
  EXPECT_EQ(map[2], 0);
  EXPECT_EQ(map[9], 1);
  const std::vector<Instr> expect = {{0, 1, 2, -1, 0}, {103, 2, 2, 2, 1}, {100, 2, 2, 2, 0}, {2, 1, 0, -1, 2}};
  EXPECT_EQ(p, expect);

  // Two values alive at once: x + y, then times z.
  std::vector<Instr> q = {{0, 1, 0, -1, 0}, {0, 1, 1, -1, 1}, {100, 2, 2, 0, 1},
                          {0, 1, 3, -1, 2}, {103, 2, 4, 2, 3}, {2, 1, 0, -1, 4}};
  const std::vector<Instr> q0 = q;
  len = 6;
  ProgSpan sq[1] = {{q.data(), &len}};
  // x and y are both needed at the sum, and later the sum and z at the product, so two slots are
  // the minimum. There are no constants, which is why both runs can start from zeros.
  EXPECT_EQ(tov::fopcompress(5, &map, 1, sq, &nc), 2);
  EXPECT_EQ(run({q}, std::vector<double>(2, 0.0), {1.5, 2.5, 3.0}), run({q0}, std::vector<double>(5, 0.0), {1.5, 2.5, 3.0}));
}

TEST(FopCompress, ValuesReadByTheDerivativeProgramStayAlive) {
  // f = exp(x); derivative: 2 = (constant 5) * 1; a[0] += 2.
  std::vector<Instr> f = {{0, 1, 0, -1, 0}, {52, 1, 1, -1, 0}, {2, 1, 0, -1, 1}};
  std::vector<Instr> d = {{103, 2, 2, 5, 1}, {3, 1, 0, -1, 2}};
  int lf = 3, ld = 2;
  ProgSpan sp[2] = {{f.data(), &lf}, {d.data(), &ld}};
  std::vector<int> map;
  int nc = 0;
  // Slot 5 is written by neither program and counts as the constant. Slot 1 has to keep the
  // exponential beyond the end of the first program, because the derivative reads it.
  EXPECT_EQ(tov::fopcompress(6, &map, 2, sp, &nc), 2);
  EXPECT_EQ(nc, 1);
  std::vector<double> e = {1.0, 0.0};
  double x = 0.5, a = 0.0, r = 0.0;
  tov::evaluator(lf, f.data(), e.data(), &x, &a, &r);
  // This call must follow the one above with the same e: it multiplies the constant 1 by the
  // exponential left in the work slot. It has no store, so a null result pointer is enough.
  tov::evaluator(ld, d.data(), e.data(), &x, &a, nullptr);
  EXPECT_EQ(r, std::exp(0.5));
  EXPECT_EQ(a, std::exp(0.5));
}

TEST(FopCompressDeathTest, ReadingAnUnwrittenWorkSlotEndsTheRun) {
  // The threadsafe style runs the test program again for the child process instead of continuing
  // in a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Slot 0 is read at position 0 but written at position 1, so it is neither a constant nor a
  // value already computed.
  std::vector<Instr> p = {{50, 1, 1, -1, 0}, {0, 1, 0, -1, 0}, {2, 1, 0, -1, 1}};
  int len = 3;
  ProgSpan sp[1] = {{p.data(), &len}};
  std::vector<int> map;
  EXPECT_EXIT(tov::fopcompress(2, &map, 1, sp), testing::ExitedWithCode(tov::CompilerFailStatus),
              "Internal error in the expression compiler");
}

}  // namespace
