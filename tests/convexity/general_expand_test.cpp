// Product expansion of the general set-up on hand-built modules: products
// and squares of linear forms written out into products of original
// variables in the rows that need them, and the cases left alone.
#include <gtest/gtest.h>

#include <string>

#include "convexity/engines.h"
#include "convexity/foldmodule.h"
#include "convexity/module.h"

namespace {

using tov::convexitymodule;
using tov::foldtest::build;
using tov::foldtest::Row;
using tov::foldtest::rowtext;
using tov::foldtest::Spec;

struct Case {
  const char* name;
  Spec spec;
  int row;           // the row to look at after the expansion
  const char* want;  // its entries and bounds
};

TEST(GenExpand, RowsAfterTheExpansion) {
  const Row none{{{1, 1.0}}};  // an objective row linear in x1
  const Case cases[] = {
      // x1 + w <= 5, w = v*s, v = x2 original, s = 2*x3 + 3*x4 (row 1):
      // x1 + 2*(x2*x3) + 3*(x2*x4) <= 5 with the new products 7 and 8.
      {"product of an original variable and a linear form",
       Spec{4, 6, {}, {}, {}, {}, {{2, 5, 6}}, {{5, 1}},
            {Row{{{3, 2.0}, {4, 3.0}, {5, -1.0}}, 0, 0}, Row{{{1, 1.0}, {6, 1.0}}, -1e51, 5}, none}},
       2, "1:1 7:2 8:3 [-inf,5]"},
      // The same with s = 2*x3 + 1: the constant gives the linear entry x2.
      {"linear form with a constant",
       Spec{4, 6, {}, {}, {}, {}, {{2, 5, 6}}, {{5, 1}},
            {Row{{{3, 2.0}, {5, -1.0}}, -1, -1}, Row{{{1, 1.0}, {6, 1.0}}, -1e51, 5}, none}},
       2, "1:1 2:1 7:2 [-inf,5]"},
      // u = 2*x + 3*y (row 1), u^2 - x^2 <= 10: 4x^2 + 12xy + 9y^2 - x^2,
      // the two squares of x merged into 3x^2 (x^2 is variable 5).
      {"square beside a square of the other sign",
       Spec{2, 5, {}, {}, {}, {{1, 2.0, 5}, {3, 2.0, 4}}, {}, {{3, 1}},
            {Row{{{1, 2.0}, {2, 3.0}, {3, -1.0}}, 0, 0}, Row{{{4, 1.0}, {5, -1.0}}, -1e51, 10}, none}},
       2, "5:3 6:12 7:9 [-inf,10]"},
      {"square beside a square of the same sign stays",
       Spec{2, 5, {}, {}, {}, {{1, 2.0, 5}, {3, 2.0, 4}}, {}, {{3, 1}},
            {Row{{{1, 2.0}, {2, 3.0}, {3, -1.0}}, 0, 0}, Row{{{4, 1.0}, {5, 1.0}}, -1e51, 10}, none}},
       2, "4:1 5:1 [-inf,10]"},
      // (x + y)(x - y) = x^2 - y^2: the products x*y cancel and leave no entry.
      {"product of linear forms sharing variables",
       Spec{2, 5, {}, {}, {}, {}, {{3, 4, 5}}, {{4, 1}, {3, 2}},
            {Row{{{1, 1.0}, {2, -1.0}, {4, -1.0}}, 0, 0}, Row{{{1, 1.0}, {2, 1.0}, {3, -1.0}}, 0, 0},
             Row{{{5, 1.0}}, -1e51, 1}, none}},
       3, "6:1 8:-1 [-inf,1]"},
      // r = x2 / s is stored as x2 = r * s (result below a factor).
      {"ratio stays",
       Spec{2, 4, {}, {}, {}, {}, {{4, 3, 2}}, {{3, 1}},
            {Row{{{1, 2.0}, {3, -1.0}}, 0, 0}, Row{{{4, 1.0}}, -1e51, 1}, none}},
       2, "4:1 [-inf,1]"},
      {"product in an equality row stays",
       Spec{4, 6, {}, {}, {}, {}, {{2, 5, 6}}, {{5, 1}},
            {Row{{{3, 2.0}, {4, 3.0}, {5, -1.0}}, 0, 0}, Row{{{1, 1.0}, {6, 1.0}}, 5, 5}, none}},
       2, "1:1 6:1 [5,5]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build(c.spec);
    int status = 0;
    tov::iscvxgenexpand(status);
    ASSERT_EQ(status, 1);
    EXPECT_EQ(rowtext(c.row), c.want);
  }
}

// The new products are terms of the module with codes in step with the
// lists, and the fitting leaves no list for a kind without terms.
TEST(GenExpand, NewTermsAndTheFitting) {
  build(Spec{4, 6, {}, {}, {}, {}, {{2, 5, 6}}, {{5, 1}},
             {Row{{{3, 2.0}, {4, 3.0}, {5, -1.0}}, 0, 0}, Row{{{1, 1.0}, {6, 1.0}}, -1e51, 5},
              Row{{{1, 1.0}}}}});
  int status = 0;
  tov::iscvxgenexpand(status);
  ASSERT_EQ(status, 1);
  tov::iscvxtrim(status);
  ASSERT_EQ(status, 1);
  const tov::ConvexityModule& m = convexitymodule();
  ASSERT_EQ(m.cvxmbil, 3);
  ASSERT_EQ(m.cvxnvar, 8);
  for (int t = 1; t <= m.cvxmbil; ++t) {
    EXPECT_EQ(m.nlinvar(m.bilw(t)), 10 * t + 4);
    if (t > 1) {
      EXPECT_LT(m.bilw(t), m.bilw(t - 1));
    }
  }
  EXPECT_EQ(m.cvxnvarcap, 8);
  EXPECT_EQ(m.cvxmbilcap, 3);
  EXPECT_EQ(m.cvxnnzcap, m.ialin(m.cvxmrow + 1) - 1);
  EXPECT_FALSE(m.monox.allocated());
  EXPECT_FALSE(m.powx.allocated());
  EXPECT_FALSE(m.bilexpand.allocated());
}

}  // namespace
