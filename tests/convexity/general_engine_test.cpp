// Codes of the general engine on small models that mix products with logs,
// exponentials and powers (so that no other engine takes them).
#include <gtest/gtest.h>

#include <string>

#include "convexity/cvxfixture.h"
#include "foundation/clocks.h"

namespace {

using tov::cvxtest::boxmodel;
using tov::cvxtest::CodeCase;

TEST(GeneralEngine, CodesOfSmallModels) {
  const CodeCase cases[] = {
      {"x log x", "", "x1*log(x1) + x2", 3},
      {"negated x log x", "", "-x1*log(x1) + x2", 0},
      {"x log x with a convex quadratic", "", "x1*log(x1) + (x2 - x3)^2", 3},
      {"x log x with a product of free variables", "", "x1*log(x1) + x2*x3", 0},
      {"x log x in an upper row", "x1*log(x1) + exp(x2) <= 4", "x1*log(x2) + x3", 0},
      {"x log x bounded from below", "x1*log(x1) >= -0.2", "x1*log(x1) + x3", 0},
      {"reciprocal product", "", "x1^(-1)*x2^(-1) + x1*log(x1)", 3},
      {"geometric mean above", "x1^0.5*x2^0.5 >= 0.8", "x1*log(x1) + x3", 3},
      {"geometric mean below", "x1^0.5*x2^0.5 <= 0.8", "x1*log(x1) + x3", 0},
      {"x exp y", "", "x1*exp(x2)", 0},
      {"exp of a convex product term", "", "exp(x1*log(x1)) + x3", 3},
      {"log of a convex product term", "", "log(x1*log(x1) + 1) + x3", 0},
      {"log of an affine form above", "log(x1 + x2) >= 0.1", "x1*log(x1) + x3", 3},
      {"log of an affine form below", "log(x1 + x2) <= 1", "x1*log(x1) + x3", 0},
      {"cube across zero", "x3^3 <= 1", "x1*log(x1) + x2", 0},
      {"entropy terms with a geometric mean and a square", "x1^0.5*x2^0.5 >= 1.2",
       "x1*log(x1) + 2*x2*log(x2) + exp(x1*log(x1)) + (x3 - 1)^2 - x3", 3},
      {"quotient of free variables", "", "x2/x1 + 2*x2*log(x2)", 0},
      {"quotient by a power", "", "x2^2/x1^0.5 + 2*x2*log(x2)", 0},
      // x2/x1 in disguise: read as a product it would be 1/(x1*x2), convex.
      {"quotient of reciprocals", "", "x1^(-1)/x2^(-1) + 2*x2*log(x2)", 0},
      {"exponential bounded from below", "exp(x3) >= 1.5", "x1*log(x1) + x2", 0},
      {"square bounded from below", "x3^2 >= 0.5", "x1*log(x1) + x2", 0},
      {"relative entropy", "", "x1*log(x1/x2) + x3", 3},
      {"negated relative entropy", "", "x1*log(x2/x1) + x3", 0},
      {"negated relative entropy bounded below", "x1*log(x2/x1) >= -1", "x1*log(x1) + x3", 3},
      {"relative entropy over the wrong factor", "", "x2*log(x1/x3) + x3", 0},
      {"perspective of the exponential", "x1*exp(x2/x1) <= 9", "x1*log(x1) + x3", 3},
      {"exponential of a quotient times its numerator", "", "x2*exp(x2/x1) + x3", 0},
      {"constant over a positive affine form", "2/(x1 + x2) <= 3", "x1*log(x1) + x3", 3},
      {"constant over a positive affine form bounded below", "2/(x1 + x2) >= 0.5", "x1*log(x1) + x3", 0},
      {"maximised concave entropy", "", "max:-x1*log(x1) - 2*x2*log(x2) + x3", 3},
      {"maximised convex entropy", "", "max:x1*log(x1) + x3", 0},
      {"equality with a product", "x1*log(x1) == 0.5", "x2 + x3", 0},
      // An even power of a base whose range holds 0 inside is monotone on
      // neither side: x3^2 - 1 runs over [-1, 3], log(x1) over [-1.6, 1.1].
      {"square of a convex base across 0", "", "x1*log(x1) + (x3^2 - 1)^2", 0},
      {"square of a concave base across 0", "", "x1*log(x1) + x2 + log(x1)^2", 0},
      {"square of a convex base above 0", "", "x1*log(x1) + (x3^2 + 1)^2", 3},
      {"square of a concave base below 0", "", "x1*log(x1) + log(0.1*x1)^2", 3},
      // The quotient of a square of an affine form by a positive affine form
      // is convex (the perspective of the square), whatever the sign of the
      // numerator's base; by a negative one it is concave.
      {"square over a positive variable", "", "x1*log(x1) + x3^2/x2", 3},
      {"square of an affine form over a positive affine form", "(x3 - x1)^2/(x1 + x2) <= 2",
       "x1*log(x1) + x2", 3},
      {"negated square over a positive variable", "", "x1*log(x1) - x3^2/x2", 0},
      {"square over a negative affine form", "", "x1*log(x1) + x3^2/(-1 - x2)", 0},
      {"maximised square over a negative affine form", "", "max:-x1*log(x1) + x3^2/(-1 - x2)", 3},
      {"square over a variable across 0", "", "x1*log(x1) + x2^2/x3", 0},
      {"cube over a positive variable", "", "x1*log(x1) + x3^3/x2", 0},
  };
  tov::cvxtest::expectcodes(cases);
}

// A node box decides alone: a product whose factor is fixed at the node is
// linear there, while the model's box leaves it nonconvex.
TEST(GeneralEngine, NodeBoxWithAFixedFactor) {
  tov::cvxtest::Loaded m(boxmodel("", "-x1*log(x1) + x2*x3 + exp(x2)"));
  EXPECT_EQ(m.code(0), 0);
  m.setbox("x1", 1, 1);
  m.setbox("x3", 0.5, 0.5);
  EXPECT_GE(m.code(1), 1);
  m.setbox("x3", -1, 2);
  EXPECT_EQ(m.code(1), 0);
}

}  // namespace

// Models whose compositions the set-up folds or whose products of linear
// forms it expands: the code after folding and expansion.
TEST(GeneralEngine, CodesOfFoldedAndExpandedModels) {
  const CodeCase cases[] = {
      {"log of an exponential is linear", "", "x1*log(x1) - log(2^x3)", 3},
      {"log of an exponential bounded below", "log(2^x3) >= -0.5", "x1*log(x1) + x2", 3},
      {"pow of a log is a concave power", "", "x1*log(x1) + 2^log(x1)", 0},
      {"negated pow of a log is a convex power", "", "x1*log(x1) - 2^log(x1)", 3},
      {"pow of a log with a base below 1", "", "x1*log(x1) + 0.5^log(x1)", 3},
      {"cube of an exponential", "(2^x3)^3 <= 4", "x1*log(x1) + x2", 3},
      {"root of a square is |x|", "", "x1*log(x1) + (x3^2)^0.5", 3},
      {"negated root of a square", "", "x1*log(x1) - (x3^2)^0.5", 0},
      {"root of a square bounded below", "(x3^2)^0.5 >= 0.5", "x1*log(x1) + x2", 0},
      {"square of a square", "", "x1*log(x1) - x2 + (x3^2)^2", 3},
      {"product of proportional linear forms", "", "x1*log(x1) + (x2 + x3)*(2*x2 + 2*x3)", 3},
      {"product of linear forms, indefinite", "", "x1*log(x1) + (x2 + x3)*(x2 + 2*x3)", 0},
      {"product of a variable and a linear form", "x2*(x2 + x3) + x3^2 <= 3", "x1*log(x1) + x2", 3},
      {"product of a variable and a linear form, negated", "-x2*(x2 + x3) - x3^2 <= 3", "x1*log(x1) + x2", 0},
  };
  tov::cvxtest::expectcodes(cases);
}

// Terms whose curvature depends on the sign of their base: the verdict of a
// call follows the box it is given (the model's box or a node's), so an odd
// power is convex where its base is non-negative, a base used with both
// signs must be fixed, and a square in a >= row needs its base fixed.
TEST(GeneralEngine, SignDependentTermsByBox) {
  struct BoxCase {
    const char* name;
    const char* row;
    const char* obj;
    double x3lo, x3up, x2lo, x2up;
    int atnode;
    int code;
  };
  const BoxCase cases[] = {
      {"cube across 0 at the root", "x3^3 <= 5", "x1*log(x1) + x2", -1, 2, 0.3, 2.5, 0, 0},
      {"cube on a non-negative node", "x3^3 <= 5", "x1*log(x1) + x2", 0, 2, 0.3, 2.5, 1, 3},
      {"cube on a non-positive node", "x3^3 <= 5", "x1*log(x1) + x2", -1, 0, 0.3, 2.5, 1, 0},
      {"cube on a positive root box", "x3^3 <= 5", "x1*log(x1) + x2", 0.5, 2, 0.3, 2.5, 0, 3},
      {"cube in the objective across 0", "", "x1*log(x1) + x3^3", -1, 2, 0.3, 2.5, 1, 0},
      {"cube in the objective, non-negative", "", "x1*log(x1) + x3^3", 0, 2, 0.3, 2.5, 1, 3},
      {"squares bounded below", "x3^2 + x2^2 >= 1", "x1*log(x1) + x2", -1, 2, 0.3, 2.5, 0, 0},
      {"squares bounded below, one base fixed", "x3^2 + x2^2 >= 1", "x1*log(x1) + x2", 1, 1, 0.3, 2.5, 1, 0},
      {"squares bounded below, both fixed", "x3^2 + x2^2 >= 1", "x1*log(x1) + x2", 1, 1, 2, 2, 1, 3},
      // x2 squared in the objective: no slack variable can drop a side of
      // the equality.
      {"equality with a square", "x3^2 + x2 == 1.5", "x1*log(x1) + x2^2", -1, 2, 0.3, 2.5, 0, 0},
      {"equality with a fixed square", "x3^2 + x2 == 1.5", "x1*log(x1) + x2^2", 0.5, 0.5, 0.3, 2.5, 1, 3},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    tov::cvxtest::Loaded m(boxmodel(c.row, c.obj));
    m.setbox("x3", c.x3lo, c.x3up);
    m.setbox("x2", c.x2lo, c.x2up);
    EXPECT_EQ(m.code(c.atnode), c.code) << boxmodel(c.row, c.obj);
  }
}

// The model's box gives the detection up (-1) when every free operand
// variable lies alone in its row under a term of strict curvature of the
// wrong sign: no box can then show the model convex unless it fixes every
// term. A node box is never given up.
TEST(GeneralEngine, GivenUpWhenEveryOperandIsBlocked) {
  struct BlockCase {
    const char* name;
    const char* row;
    const char* obj;
    int code;
  };
  const BlockCase cases[] = {
      {"squares bounded below", "x1^2 + x2^2 >= 1", "x1*x2 + x3", -1},
      {"squares bounded below, x3 under a convex term", "x1^2 + x2^2 >= 1", "x1*x2 + exp(x3)", 0},
      {"log bounded above and a negated exponential", "log(x1) - exp(x2) <= 1", "x1*x2 + x3", -1},
      {"concave root of a positive variable in an equality", "x1^0.5 + exp(x2) == 2", "x1*x2 + x3", -1},
      {"a negated even power across 0", "-x3^2 - x1^2 - 2^x2 <= 1", "x1*x2*x3", -1},
      {"a negated odd power across 0 is not certain", "-x3^3 - x1^2 - 2^x2 <= 1", "x1*x2*x3", 0},
      // x1^4 - x1^2 is convex where |x1| is large enough: not certain.
      {"the variable under two terms of its row", "x1^4 - x1^2 - x2^2 <= 1", "x1*x2 + x3", 0},
      {"a negated |x| is affine on a box of one sign", "-(x3^2)^0.5 - x1^2 - x2^2 <= 1", "x1*x2", 0},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    tov::cvxtest::Loaded m(boxmodel(c.row, c.obj));
    EXPECT_EQ(m.code(0), c.code) << boxmodel(c.row, c.obj);
  }
  tov::cvxtest::Loaded m(boxmodel("x1^2 + x2^2 >= 1", "x1*x2 + x3"));
  EXPECT_EQ(m.code(1), 0);
}

// A base used in odd powers of both signs: convex only where it is fixed.
TEST(GeneralEngine, OddPowerOfBothSigns) {
  const std::string text = std::string(tov::cvxtest::kBoxHead) +
                           "EQUATIONS e1, e2;\ne1: x3^3 + x2 <= 5;\ne2: -x3^3 + x2 <= 3;\n"
                           "OBJ: minimize x1*log(x1) + x2;\n";
  tov::cvxtest::Loaded m(text);
  EXPECT_EQ(m.code(0), 0);
  const double boxes[][2] = {{0, 2}, {-1, 0}, {0.5, 1}};
  for (const auto& b : boxes) {
    m.setbox("x3", b[0], b[1]);
    EXPECT_EQ(m.code(1), 0) << b[0] << " " << b[1];
  }
  m.setbox("x3", 0, 0);
  EXPECT_EQ(m.code(1), 3);
  m.setbox("x3", 1, 1);
  EXPECT_EQ(m.code(1), 3);
}

// Once the run's time limit has passed, the engines' loops stop without a
// claim: a model they would call convex gets no code above 0. With time
// left the same models are convex.
TEST(GeneralEngine, EnginesStopWithoutAClaimOnceTheTimeIsOut) {
  struct ClockCase {
    const char* engine;
    const char* rows;
    const char* obj;
  };
  const ClockCase cases[] = {
      {"general", "x1^0.5*x2^0.5 >= 0.8", "x1*log(x1) + x2^2 + x2*x3 + x3^2"},
      {"separable", "log(x1) >= 0.1", "exp(x3) + x2^2"},
      {"quadratic", "x1^2 + x2^2 + x3^2 + x1*x2 + x2*x3 + x1*x3 <= 4", "x1 + x2"},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.engine);
    const std::string text = boxmodel(c.rows, c.obj);
    EXPECT_GE(tov::cvxtest::codeof(text), 2) << text;
    tov::cvxtest::Loaded m(text);
    tov::timelimitreached();
    const double left = tov::timeleft();
    const int code = m.code(0);
    tov::runclock.limitended = false;
    ASSERT_LE(left, 0);
    EXPECT_LE(code, 0) << text;
  }
}
