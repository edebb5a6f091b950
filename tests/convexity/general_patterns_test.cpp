// Powers of sums of powers in the general engine: norms and their powers
// of at least 1 are convex, powers of at most 1 of sums of concave roots of
// non-negative variables are concave; negations, negative constants or
// coefficients, mixed exponents and bases of the wrong sign are refused.
#include <gtest/gtest.h>

#include <string>

#include "convexity/cvxfixture.h"

namespace {

const char* const kHead =
    "VARIABLES x1, x2, x3;\nLOWER_BOUNDS { x1: 0.2; x2: 0.3; x3: -1; }\n"
    "UPPER_BOUNDS { x1: 3; x2: 2.5; x3: 2; }\n";

// One optional constraint row and an objective; x1*log(x1) keeps every
// model with the general engine.
std::string model(const std::string& row, const std::string& obj, const char* sense = "minimize") {
  std::string s = kHead;
  if (!row.empty()) s += "EQUATIONS e1;\ne1: " + row + ";\n";
  return s + "OBJ: " + sense + " x1*log(x1) + " + obj + ";\n";
}

struct Case {
  const char* name;
  const char* row;
  const char* obj;
  int code;
};

TEST(GeneralPatterns, PowersOfSums) {
  const Case cases[] = {
      {"euclidean norm", "", "(x2^2 + x3^2)^0.5", 3},
      {"negated euclidean norm", "", "-(x2^2 + x3^2)^0.5", 0},
      {"norm bounded above", "(x2^2 + x3^2)^0.5 <= 2", "x2", 3},
      {"norm bounded below", "(x2^2 + x3^2)^0.5 >= 1", "x2", 0},
      {"weighted norm with a positive constant", "", "(x2^2 + 2*x3^2 + 1)^0.5", 3},
      {"norm with a negative constant", "", "(x2^2 + x3^2 - 0.05)^0.5", 0},
      {"norm with a negative weight", "", "(x2^2 - 0.01*x3^2)^0.5", 0},
      {"root of a root plus a square", "", "(x2^0.5 + x3^2)^0.5", 0},
      {"cube norm of positive variables", "", "(x1^3 + x2^3)^(1/3)", 3},
      {"cube norm of a variable across zero", "", "(x2^3 + x3^3)^(1/3)", 0},
      {"power of a norm, power 1.5", "", "(x2^2 + x3^2)^0.75", 3},
      {"power of a norm below 1", "", "(x2^2 + x3^2)^0.4", 0},
      {"exponential of a norm", "", "exp((x2^2 + x3^2)^0.5)", 3},
      {"log of a norm", "", "-log((x1^2 + x2^2)^0.5)", 0},
      {"norm of affine forms", "", "((x2 + x3)^2 + x1^2)^0.5", 3},
      {"sum of roots squared, bounded below", "(x1^0.5 + x2^0.5)^2 >= 1", "x2", 3},
      {"sum of roots squared, bounded above", "(x1^0.5 + x2^0.5)^2 <= 4", "x2", 0},
      {"negated sum of roots squared", "", "-(x1^0.5 + x2^0.5)^2", 3},
      {"negated sum of roots to a power above 2", "", "-(x1^0.5 + x2^0.5)^2.5", 0},
      {"sum of roots of a variable across zero", "(x1^0.5 + (x3 + 1)^0.5)^2 >= 1", "x2", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tov::cvxtest::codeof(model(c.row, c.obj)), c.code) << model(c.row, c.obj);
  }
}

// The pattern holds on the box it is proved on and on every smaller one:
// a node call after the stored set-up keeps the norm convex, and the sign
// of a cube's base still decides its row.
TEST(GeneralPatterns, NormsOnNodeBoxes) {
  tov::cvxtest::Loaded l(model("x3^3 <= 5", "(x2^2 + x3^2)^0.5"));
  ASSERT_EQ(l.code(0), 0);
  l.setbox("x3", 0, 2);
  EXPECT_EQ(l.code(1), 3);
  l.setbox("x3", -1, 0.5);
  EXPECT_EQ(l.code(1), 0);
}

}  // namespace

namespace {

// Powers of products of univariate factors of distinct variables, and a
// factor times a sum of logs of ratios with that factor.
TEST(GeneralPatterns, ProductsOfFactors) {
  const Case cases[] = {
      {"root of a product bounded below", "(x1*x2)^0.5 >= 0.8", "x2", 3},
      {"root of a product bounded above", "(x1*x2)^0.5 <= 0.8", "x2", 0},
      {"reciprocal of a product", "", "(x1*x2)^(-1)", 3},
      {"square of a product", "", "(x1*x2)^2", 0},
      {"root of a product across zero", "(x2*(x3 + 1))^0.5 >= 0.5", "x2", 0},
      {"root of a product of an exponential", "(x1*exp(x2))^0.5 <= 2", "x2", 0},
      {"reciprocal of a product of an exponential", "", "(x1*exp(x3))^(-1)", 3},
      {"square of a product of an exponential", "", "(x1*exp(x3))^2", 0},
      {"reciprocals times an exponential", "", "x1^(-1)*x2^(-1)*exp(x3)", 3},
      {"reciprocal of a chain of three factors", "", "(x1*x2*exp(x3))^(-1)", 3},
      {"chain of three factors", "", "x1*x2*exp(x3)", 0},
      {"roots times an exponential", "", "x1^0.3*x2^0.3*exp(x3)", 0},
      {"sum of relative entropies", "", "x1*(log(x1/x2) + 2*log(x1))", 3},
      {"negated sum of relative entropies", "", "x1*(-log(x1/x2) - 2*log(x1))", 0},
      {"mixed signs of relative entropies", "", "x1*(log(x1/x2) - 2*log(x1))", 0},
      {"factor times logs of another variable", "", "x2*(log(x1) + log(x2))", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tov::cvxtest::codeof(model(c.row, c.obj)), c.code) << model(c.row, c.obj);
  }
}

}  // namespace
