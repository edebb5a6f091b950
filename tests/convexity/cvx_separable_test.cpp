// The separable engine and the cone test on small models: the code at the
// model's box, and how node boxes and later calls read the stored marks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "convexity/cvxfixture.h"

namespace {

std::string readmodel(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

using tov::cvxtest::Loaded;
using tov::cvxtest::codeof;

struct Case {
  const char* name;
  std::string model;
  int code;
};

// Box [0.1, 10] for x and y unless a case says otherwise.
std::string model(const std::string& rows, const std::string& obj,
                  const std::string& bounds = "LOWER_BOUNDS { x: 0.1; y: 0.1; }\n"
                                              "UPPER_BOUNDS { x: 10; y: 10; }\n") {
  return "VARIABLES x, y;\n" + bounds + (rows.empty() ? "" : "EQUATIONS e1, e2;\n" + rows) +
         "OBJ: minimize " + obj + ";\n";
}

TEST(CvxSeparable, CodesOfSmallModels) {
  const std::string neg = "LOWER_BOUNDS { x: -2; y: -2; }\nUPPER_BOUNDS { x: -1; y: -1; }\n";
  const std::string mixed = "LOWER_BOUNDS { x: -1; y: 0.1; }\nUPPER_BOUNDS { x: 2; y: 10; }\n";
  const Case cases[] = {
      {"concave log bounded below", model("e1: -log(x) + y <= 3;\ne2: y <= 5;\n", "x + y"), 3},
      {"log bounded above", model("e1: log(x) + y <= 3;\ne2: y <= 5;\n", "x - y"), -1},
      {"log bounded below by >=", model("e1: log(x) - y >= -3;\ne2: y <= 5;\n", "y"), 3},
      {"exponential bounded above", model("e1: exp(x) + exp(2*y) <= 30;\ne2: x + y >= 1;\n", "-x - y"), 3},
      {"exponential bounded below", model("e1: exp(x) + y >= 3;\ne2: y <= 5;\n", "y"), -1},
      {"reciprocals plus linear", model("", "3*x^(-1) + 2*x + y^(-1) + y"), 3},
      {"reciprocal of a negative box", model("", "x^(-1) + y", neg), -1},
      {"square root minimised", model("", "x^0.5 + y^2"), 0},
      {"square root maximised", model("", "-x^0.5 + y^2"), 3},
      {"cube with a sign change", model("e1: x^3 + y <= 5;\ne2: y <= 4;\n", "y^2 - x", mixed), 0},
      {"power in an equality", model("e1: x^1.5 + y == 5;\ne2: y <= 4;\n", "y^2"), 0},
      {"power of a difference", model("e1: (x - y)^2 + exp(x + y) <= 9;\ne2: y <= 4;\n", "x^(-1)"), 3},
      {"concave power of a difference", model("e1: (x - y + 20)^0.5 <= 9;\ne2: y <= 4;\n", "x^2"), -1},
      {"odd power both ways", model("e1: x^3 + y <= 5;\ne2: -x^3 + y <= 3;\n", "-y", mixed), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(codeof(c.model), c.code) << c.name << "\n" << c.model;
}

// A model whose operands are all fixed is linear, whatever its curvature.
TEST(CvxSeparable, FixedOperandsMakeTheModelLinear) {
  Loaded m(model("e1: log(x) + y <= 3;\ne2: y <= 5;\n", "x^0.5 + y^3",
                 "LOWER_BOUNDS { x: 2; y: 1000; }\nUPPER_BOUNDS { x: 2; y: 1000.000005; }\n"));
  EXPECT_EQ(m.code(0), 1);
}

// x^3 <= 5 with x in [-1, 2]: not shown at the model's box, convex at a node
// where x >= 0; a node with x across 0 again gets 0 (nothing cached).
TEST(CvxSeparable, SignRequirementAtNodes) {
  Loaded m(model("e1: x^3 + y <= 5;\ne2: y <= 4;\n", "y^2 - x",
                 "LOWER_BOUNDS { x: -1; y: 0.1; }\nUPPER_BOUNDS { x: 2; y: 10; }\n"));
  EXPECT_EQ(m.code(0), 0);
  m.setbox("x", 0, 2);
  EXPECT_EQ(m.code(1), 3);
  m.setbox("x", -1, 2);
  EXPECT_EQ(m.code(1), 0);
  m.setbox("x", 0.5, 2);  // a later call at the model's box discharges it for good
  EXPECT_EQ(m.code(0), 3);
  m.setbox("x", -1, 2);
  EXPECT_EQ(m.code(1), 3);  // cached
}

// A set-up call at a node whose box fixes every operand returns 1 without
// classifying; a later node with a wider box must not read the missing marks
// as convex.
TEST(CvxSeparable, EarlySetupAtNodeClassifiesLater) {
  Loaded m(model("e1: log(x) + y^2 <= 3;\ne2: y <= 5;\n", "x"));
  m.setbox("x", 2, 2);
  m.setbox("y", 1, 1);
  EXPECT_EQ(m.code(1), 1);
  m.setbox("x", 0.1, 10);
  m.setbox("y", 0.1, 10);
  EXPECT_LE(m.code(1), 0);
}

// A set-up call at a node where a blocked operand is fixed still records the
// block for the nodes where it is free.
TEST(CvxSeparable, NodeSetupKeepsMarksOfFixedOperands) {
  Loaded m(model("e1: log(x) + y^2 <= 3;\ne2: y <= 5;\n", "x"));
  m.setbox("x", 2, 2);
  EXPECT_EQ(m.code(1), 3);
  m.setbox("x", 0.1, 10);
  EXPECT_EQ(m.code(1), 0);
}

// After a -1 at a node the module is not used released: the code stays -1.
TEST(CvxSeparable, MinusOneAtNodeIsKept) {
  Loaded m(model("e1: log(x) + y <= 3;\ne2: y <= 5;\n", "x - y"));
  EXPECT_EQ(m.code(1), -1);
  EXPECT_EQ(m.code(1), -1);
  EXPECT_EQ(m.code(0), -1);
}

TEST(CvxCone, CodesOfSquaresAndSquareRoots) {
  const std::string box = "LOWER_BOUNDS { x: -3; y: -3; t: 0; }\nUPPER_BOUNDS { x: 3; y: 3; t: 5; }\n";
  const std::string boxneg = "LOWER_BOUNDS { x: -3; y: -3; t: -1; }\nUPPER_BOUNDS { x: 3; y: 3; t: 5; }\n";
  auto cone = [](const std::string& b, const std::string& rows, const std::string& obj) {
    return "VARIABLES x, y, t;\n" + b + "EQUATIONS e1;\n" + rows + "OBJ: minimize " + obj + ";\n";
  };
  const Case cases[] = {
      {"cone row", cone(box, "e1: x^2 + y^2 - t^2 <= 0;\n", "t - x"), 3},
      {"norm row", cone(box, "e1: (x^2 + y^2)^0.5 - t <= 0;\n", "t - x"), 3},
      {"norm objective", cone(box, "e1: x + y <= 1;\n", "(x^2 + y^2 + 1)^0.5 - x"), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(codeof(c.model), c.code) << c.name << "\n" << c.model;

  // Shapes that are no convex model must never be called convex.
  const std::string bad[] = {
      cone(boxneg, "e1: x^2 + y^2 - t^2 <= 0;\n", "t - x"),     // t changes sign
      cone(box, "e1: x^2 + y^2 - t^2 <= 0.5;\n", "t - x"),      // no cone
      cone(box, "e1: x^2 - y^2 - t^2 <= 0;\n", "t - x"),        // two negative squares
      cone(box, "e1: x + y <= 1;\n", "x^2 + y^2 - t^2"),        // the cone shape in the objective
      cone(box, "e1: x + y <= 1;\n", "t^0.5 - x"),              // square root of a variable
      cone(box, "e1: (x^2 + y^2 - 1)^0.5 - t <= 0;\n", "t - x"),  // negative constant
  };
  for (const std::string& b : bad) EXPECT_LE(codeof(b), 0) << b;
}

}  // namespace

namespace {

// The 150-variable model of reciprocals, squares and exponentials of
// differences is convex; with -0.3*x7^2 in its objective it is convex
// nowhere x7 is free, at the model's box or at a node.
TEST(CvxSeparable, LargeSeparableModels) {
  const std::string dir = TOVAK_MODELS;
  EXPECT_EQ(codeof(readmodel(dir + "/convexity_big150.tov")), 3);
  Loaded m(readmodel(dir + "/convexity_big150_concave.tov"));
  EXPECT_EQ(m.code(0), 0);
  m.setbox("x7", 1, 2);
  m.setbox("x8", 1, 1);
  EXPECT_EQ(m.code(1), 0);
  m.setbox("x7", 2, 2);
  EXPECT_EQ(m.code(1), 3);
}

}  // namespace

namespace {

// x^4 - s == 1 with s a slack found nowhere else: the row may lose its lower
// side only while s can fall without bound, which restores the equality.
// With s >= 0 the feasible x form two intervals and x = 1 is a local
// minimum of x that is not global.
TEST(CvxPrep, SlackRelaxesItsRowOnlyWhileItCanMove) {
  const std::string text =
      "VARIABLES x, s;\nLOWER_BOUNDS { x: -3; }\nUPPER_BOUNDS { x: 3; s: 10; }\n"
      "EQUATIONS e1;\ne1: x^4 - s == 1;\nOBJ: minimize x;\n";
  {
    Loaded m(text);
    m.setbox("s", -1e51, 10);
    EXPECT_EQ(m.code(0), 3);
  }
  {
    Loaded m(text);
    m.setbox("s", -5, 10);  // a node where s has a lower bound
    EXPECT_LE(m.code(1), 0);
    m.setbox("s", -1e51, 10);
    EXPECT_EQ(m.code(1), 3);
  }
  Loaded bounded(text);
  bounded.setbox("s", 0, 10);
  EXPECT_LE(bounded.code(0), 0);
}

}  // namespace
