// The general engine's stored classification: what the set-up call proves
// over its box (rows convex for good, sign requirements on the bases of odd
// powers, blocking variables, open rows), and the codes of later calls
// that read it on node boxes and on narrower root boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convexity/cvxfixture.h"
#include "convexity/module.h"

namespace {

const char* const kHead =
    "VARIABLES x1, x2, x3;\nLOWER_BOUNDS { x1: 0.2; x2: 0.3; x3: -1; }\n"
    "UPPER_BOUNDS { x1: 3; x2: 2.5; x3: 2; }\n";

// Constraint rows separated by ';' and a minimised objective.
std::string model(const std::vector<std::string>& rows, const std::string& obj) {
  std::string s = kHead;
  if (!rows.empty()) {
    s += "EQUATIONS ";
    for (std::size_t r = 0; r < rows.size(); ++r) s += (r ? ", e" : "e") + std::to_string(r + 1);
    s += ";\n";
    for (std::size_t r = 0; r < rows.size(); ++r) s += "e" + std::to_string(r + 1) + ": " + rows[r] + ";\n";
  }
  return s + "OBJ: minimize " + obj + ";\n";
}

// Module number of an original model variable.
int modvar(const tov::cvxtest::Loaded& l, const std::string& name) {
  const tov::ConvexityModule& m = tov::convexitymodule();
  const int j = l.var(name);
  int k = 0;
  for (int i = 1; i <= j && i <= m.cvxkeep.ub(); ++i) k += m.cvxkeep(i) == 1 ? 1 : 0;
  return k;
}

struct Box {
  double x3lo, x3up, x2lo, x2up;
  int code;
};

struct StoredCase {
  const char* name;
  std::vector<std::string> rows;
  const char* obj;
  int rootcode;
  int signreq;     // of x3 after the set-up call at the model's box
  int blocked;     // badorig of x3
  int openrows;    // rows left to re-test per box
  std::vector<Box> nodes;  // node boxes, each after the one stored set-up
};

// x2*log(x2) in the objective keeps every model with the general engine.
TEST(ClassifyStored, SetUpStateAndNodeCodes) {
  const StoredCase cases[] = {
      {"cube bounded above", {"x3^3 <= 5"}, "x1*log(x1) + x2*log(x2)", 0, 1, 0, 0,
       {{0, 2, 0.3, 2.5, 3}, {-1, 0, 0.3, 2.5, 0}, {-0.5, 0.5, 0.3, 2.5, 0}, {0.5, 0.5, 0.3, 2.5, 3},
        {-1e-9, 2, 0.3, 2.5, 0}}},
      {"negated cube bounded above", {"-x3^3 <= 3"}, "x1*log(x1) + x2*log(x2)", 0, -1, 0, 0,
       {{-1, 0, 0.3, 2.5, 3}, {0, 2, 0.3, 2.5, 0}, {-1, 1e-9, 0.3, 2.5, 3}}},
      {"cube bounded below", {"x3^3 >= -5"}, "x1*log(x1) + x2*log(x2)", 0, -1, 0, 0,
       {{-1, 0, 0.3, 2.5, 3}, {0, 2, 0.3, 2.5, 0}}},
      {"cube in the objective", {}, "x1*log(x1) + x2*log(x2) + 2*x3^3", 0, 1, 0, 0,
       {{0, 2, 0.3, 2.5, 3}, {-1, 0, 0.3, 2.5, 0}}},
      {"cube of both signs", {"x3^3 + x2 <= 5", "-x3^3 + x2 <= 3"}, "x1*log(x1) + x2*log(x2)", 0, -2, 0, 0,
       {{0, 2, 0.3, 2.5, 0}, {-1, 0, 0.3, 2.5, 0}, {1, 1, 0.3, 2.5, 3}, {0, 0, 0.3, 2.5, 3}}},
      // A cube beside a product of free variables: the row is re-tested
      // whole on each box, and no requirement is stored for it.
      {"cube beside a product", {"x3^3 + x2*x3 <= 5"}, "x1*log(x1) + x2*log(x2)", 0, 0, 0, 1,
       {{1, 1, 0.3, 2.5, 3}, {0, 2, 0.3, 2.5, 0}, {0, 2, 1, 1, 3}, {-1, 0, 1, 1, 0}}},
      {"squares bounded below", {"x3^2 + x2^2 >= 1"}, "x1*log(x1) + x2*log(x2)", 0, 0, 1, 1,
       {{1, 1, 0.3, 2.5, 0}, {-1, 2, 2, 2, 0}, {1, 1, 2, 2, 3}}},
      {"convex rows only", {"exp(x3) + x2^2 <= 9"}, "x1*log(x1) + x2*log(x2)", 3, 0, 0, 0, {}},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = model(c.rows, c.obj);
    tov::cvxtest::Loaded l(text);
    ASSERT_EQ(l.code(0), c.rootcode) << text;
    if (c.rootcode != 0) continue;  // a code at the model's box is cached
    const tov::ConvexityModule& m = tov::convexitymodule();
    const int x3 = modvar(l, "x3");
    EXPECT_EQ(m.signreq(x3), c.signreq);
    EXPECT_EQ(m.badorig(x3), c.blocked);
    EXPECT_EQ(m.cvxnrowlist, c.openrows);
    for (const Box& b : c.nodes) {
      l.setbox("x3", b.x3lo, b.x3up);
      l.setbox("x2", b.x2lo, b.x2up);
      EXPECT_EQ(l.code(1), b.code) << "x3 in [" << b.x3lo << ", " << b.x3up << "], x2 in [" << b.x2lo
                                   << ", " << b.x2up << "]";
    }
  }
}

// Node boxes that leave the stored box (a set-up made on a narrower box)
// are classified afresh: the cube row proved convex for x3 >= 0.5 is not
// convex where x3 may be negative, even though the open row is settled.
TEST(ClassifyStored, BoxOutsideTheStoredOneIsClassifiedAfresh) {
  tov::cvxtest::Loaded l(model({"x3^3 <= 5"}, "x1*log(x1) + x2*log(x2) + x1*x2"));
  l.setbox("x3", 0.5, 2);
  ASSERT_EQ(l.code(0), 0);
  l.setbox("x1", 1, 1);
  EXPECT_EQ(l.code(1), 3);
  l.setbox("x3", -1, 2);
  EXPECT_EQ(l.code(1), 0);
  l.setbox("x3", 0, 2);
  EXPECT_EQ(l.code(1), 3);
}

// A later root call narrows the stored state to its box for good: its
// fixed variables join fixperm, a requirement that now holds strictly is
// dropped, and its rows proved convex are not re-tested at nodes.
TEST(ClassifyStored, LaterRootCallsNarrowTheState) {
  tov::cvxtest::Loaded l(model({"x3^3 <= 5", "x2*x3 <= 4"}, "x1*log(x1) + x2*log(x2) + x1*x2"));
  ASSERT_EQ(l.code(0), 0);
  const tov::ConvexityModule& m = tov::convexitymodule();
  const int x1 = modvar(l, "x1"), x3 = modvar(l, "x3");
  EXPECT_EQ(m.signreq(x3), 1);
  EXPECT_EQ(m.cvxnrowlist, 2);
  // x2*x3 stays open; x1 fixed settles the objective's product.
  l.setbox("x3", 0.5, 2);
  l.setbox("x1", 1, 1);
  ASSERT_EQ(l.code(0), 0);
  EXPECT_EQ(m.signreq(x3), 0);
  EXPECT_EQ(m.cvxnsignreq, 0);
  EXPECT_EQ(m.fixperm(x1), 1);
  EXPECT_EQ(m.cvxnfixperm, 1);
  EXPECT_EQ(m.cvxnrowlist, 1);
  // Inside the narrowed box: the product row alone decides.
  l.setbox("x3", 1, 1);
  EXPECT_EQ(l.code(1), 3);
  l.setbox("x3", 0.5, 2);
  EXPECT_EQ(l.code(1), 0);
  // Outside it (x3 negative, x1 free again): afresh, not convex.
  l.setbox("x3", -1, -1);
  l.setbox("x1", 0.2, 3);
  EXPECT_EQ(l.code(1), 0);
}

// Node calls classify only the variables under the open rows: the terms of
// rows proved at the set-up lie outside that list.
TEST(ClassifyStored, NodeCallsReclassifyOnlyUnderOpenRows) {
  tov::cvxtest::Loaded l(model({"exp(x3) + x3^4 <= 9", "x2*x3 <= 4"}, "x1*log(x1) + x2*log(x2)"));
  ASSERT_EQ(l.code(0), 0);
  const tov::ConvexityModule& m = tov::convexitymodule();
  ASSERT_EQ(m.cvxnrowlist, 1);
  std::vector<int> cone;
  for (int k = 1; k <= m.cvxncone; ++k) cone.push_back(m.conelist(k));
  EXPECT_LT(m.cvxncone, m.cvxnvar);
  // Every listed variable is original or lies under the product row.
  for (const int v : cone) {
    if (v <= m.cvxnorig) continue;
    const int kind = tov::cvxkind(m.nlinvar(v));
    EXPECT_TRUE(kind == tov::CvxBil) << v;
  }
  l.setbox("x2", 1, 1);
  EXPECT_EQ(l.code(1), 3);
}

}  // namespace
