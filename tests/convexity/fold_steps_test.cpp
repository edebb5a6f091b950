// Folding of compositions on small hand-built modules: log of a pow term,
// pow of a log, monomial of a pow term and chains of monomials, with the
// folded form (terms, rows, codes) and the cases that must stay as they
// are (a base that is not positive, an operand that is no monomial).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "convexity/engines.h"
#include "convexity/foldmodule.h"
#include "convexity/module.h"

namespace {

using tov::ConvexityModule;
using tov::convexitymodule;
using tov::foldtest::build;
using tov::foldtest::Row;
using tov::foldtest::rowtext;
using tov::foldtest::Spec;

TEST(FoldLog, LogOfAPowTermBecomesALinearDefinition) {
  // x1 original; v2 = a^x1; v3 = log(v2). Row 1: x1 + 2*v3 <= 5 (x1 merges
  // with the folded entry), row 2 (objective): v3.
  struct Case {
    const char* name;
    double base;
    bool folds;
    double L;
  };
  const Case cases[] = {
      {"base 2", 2.0, true, std::log(2.0)},
      {"base between 0 and 1", 0.5, true, std::log(0.5)},
      {"base 1", 1.0, true, 0.0},
      {"base 0: no logarithm", 0.0, false, 0},
      {"negative base: no logarithm", -2.0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spec s;
    s.norig = 1;
    s.nvar = 3;
    s.logs = {{2, 0}};
    s.logres = {3};
    s.pows = {{1, c.base, 2}};
    s.rows = {Row{{{1, 1.0}, {3, 2.0}}, -1e51, 5.0}, Row{{{3, 1.0}}}};
    build(s);
    int status = 0;
    tov::iscvxfoldlog(status);
    EXPECT_EQ(status, 1);
    const ConvexityModule& m = convexitymodule();
    if (!c.folds) {
      EXPECT_EQ(m.cvxmlog, 1);
      EXPECT_EQ(m.cvxmrow, 2);
      EXPECT_EQ(m.nlinvar(3), 11);
      EXPECT_EQ(rowtext(1), "1:1 3:2 [-inf,5]");
      continue;
    }
    char want[128];
    EXPECT_EQ(m.cvxmlog, 0);
    ASSERT_EQ(m.cvxmrow, 3);
    std::snprintf(want, sizeof want, "1:%.6g [-inf,5]", 1 + 2 * c.L);
    EXPECT_EQ(rowtext(1), want);
    std::snprintf(want, sizeof want, "1:%.6g 3:-1 [0,0]", c.L);
    EXPECT_EQ(rowtext(2), want) << "the definition y = L*z ahead of the objective";
    std::snprintf(want, sizeof want, "1:%.6g [-inf,inf]", c.L);
    EXPECT_EQ(rowtext(3), want);
    EXPECT_EQ(m.nlinvar(3), 20);
    EXPECT_EQ(m.nlinvar(2), 12) << "the inner pow term stays";
  }
}

TEST(FoldLog, NaturalLogOfAnExponentialRenamesItsUses) {
  // v3 = log(e^x1) is x1: the monomial v5 = v3^2 and the pow term
  // v6 = 3^v3 take x1. v4 = x1 is defined by row 1.
  Spec s;
  s.norig = 1;
  s.nvar = 6;
  s.pows = {{3, 3.0, 6}, {1, std::exp(1.0), 2}};
  s.logs = {{2, 0}};
  s.logres = {3};
  s.monos = {{3, 2.0, 5}};
  s.lindef = {{4, 1}};
  s.rows = {Row{{{1, 1.0}, {4, -1.0}}, 0, 0}, Row{{{3, 1.0}, {5, 1.0}, {6, 1.0}}, -1e51, 9}, Row{{{4, 1.0}}}};
  build(s);
  int status = 0;
  tov::iscvxfoldlog(status);
  ASSERT_EQ(status, 1);
  const ConvexityModule& m = convexitymodule();
  EXPECT_EQ(m.monox(1), 1);
  EXPECT_EQ(m.powx(1), 1);
  EXPECT_EQ(m.cvxmpow, 2);
  ASSERT_EQ(m.cvxmrow, 4);
  // v4 (defined by row 1) lies above v3, so the new row takes the place of
  // the objective; v4's row keeps its place.
  EXPECT_EQ(m.nlinvar(4), 10);
  EXPECT_EQ(rowtext(3), "1:1 3:-1 [0,0]");
  EXPECT_EQ(rowtext(2), "1:1 5:1 6:1 [-inf,9]");
  EXPECT_EQ(m.nlinvar(3), 30);
}

TEST(FoldPow, PowOfALogBecomesAMonomial) {
  // x1 original; v2 = log(x1); v3 = a^v2 (then x1^(log a)). v4 = 3^x1 is a
  // pow term of an original variable and stays. A monomial v5 = x1^2 above
  // v3 keeps its place in front of the new one.
  struct Case {
    const char* name;
    double base;
    bool folds;
  };
  const Case cases[] = {
      {"base e^2", std::exp(2.0), true},
      {"base 0.5: a negative exponent", 0.5, true},
      {"base below 1e-8 stays", 1e-9, false},
      {"negative base stays", -3.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spec s;
    s.norig = 1;
    s.nvar = 5;
    s.monos = {{1, 2.0, 5}};
    s.pows = {{1, 3.0, 4}, {2, c.base, 3}};
    s.logs = {{1, 0}};
    s.logres = {2};
    s.rows = {Row{{{3, 1.0}, {4, 1.0}, {5, 1.0}}}};
    build(s);
    int status = 0;
    tov::iscvxfoldpow(status);
    EXPECT_EQ(status, 1);
    const ConvexityModule& m = convexitymodule();
    if (!c.folds) {
      EXPECT_EQ(m.cvxmpow, 2);
      EXPECT_EQ(m.cvxmmono, 1);
      EXPECT_EQ(m.nlinvar(3), 22);
      continue;
    }
    EXPECT_EQ(m.cvxmpow, 1);
    EXPECT_EQ(m.powy(1), 4);
    EXPECT_EQ(m.nlinvar(4), 12);
    ASSERT_EQ(m.cvxmmono, 2);
    EXPECT_EQ(m.monoy(1), 5);
    EXPECT_EQ(m.monoy(2), 3);
    EXPECT_EQ(m.monox(2), 1);
    EXPECT_NEAR(m.monop(2), std::log(c.base), 1e-12);
    EXPECT_EQ(m.nondiff(2), 0);
    EXPECT_EQ(m.nlinvar(3), 23);
    EXPECT_EQ(m.nlinvar(5), 13);
    EXPECT_EQ(m.cvxmlog, 1) << "the inner log stays";
  }
}

TEST(FoldMono, MonomialOfAPowTermBecomesAPowTerm) {
  // x1 original; v2 = a^x1; v3 = v2^p; v4 = x1^3 (a monomial of an
  // original variable, left alone).
  struct Case {
    const char* name;
    double base, p;
    bool folds;
    double b;
  };
  const Case cases[] = {
      {"(2^z)^3 is 8^z", 2.0, 3.0, true, 8.0},
      {"(e^z)^-0.5", std::exp(1.0), -0.5, true, std::exp(-0.5)},
      {"negative base stays", -2.0, 3.0, false, 0},
      {"base 0 stays", 0.0, 2.0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spec s;
    s.norig = 1;
    s.nvar = 4;
    s.monos = {{1, 3.0, 4}, {2, c.p, 3}};
    s.pows = {{1, c.base, 2}};
    s.rows = {Row{{{3, 1.0}, {4, 1.0}}}};
    build(s);
    int status = 0;
    tov::iscvxfoldmono(status);
    EXPECT_EQ(status, 1);
    const ConvexityModule& m = convexitymodule();
    if (!c.folds) {
      EXPECT_EQ(m.cvxmmono, 2);
      EXPECT_EQ(m.cvxmpow, 1);
      continue;
    }
    ASSERT_EQ(m.cvxmpow, 2);
    EXPECT_EQ(m.powy(1), 3);
    EXPECT_EQ(m.powx(1), 1);
    EXPECT_NEAR(m.powp(1), c.b, 1e-12);
    EXPECT_EQ(m.nlinvar(3), 12);
    EXPECT_EQ(m.nlinvar(2), 22);
    ASSERT_EQ(m.cvxmmono, 1);
    EXPECT_EQ(m.monoy(1), 4);
    EXPECT_EQ(m.nlinvar(4), 13);
  }
}

TEST(FoldChains, MonomialChainsFoldIntoOnePower) {
  // x1 original; v2 = x1^q; v3 = v2^p (and v4 = v3^r when r is given).
  struct Case {
    const char* name;
    double q, p, r;
    double exponent;
    int nondiff;
  };
  const Case cases[] = {
      {"(x^2)^0.5 is |x|", 2, 0.5, 0, 1, 1},
      {"(x^2)^2 is x^4", 2, 2, 0, 4, 0},
      {"(x^3)^(1/3) is x", 3, 1.0 / 3, 0, 1, 0},
      {"(x^0.5)^2 is x", 0.5, 2, 0, 1, 0},
      {"((x^2)^1.5)^(1/3) is |x|", 2, 1.5, 1.0 / 3, 1, 1},
      {"((x^3)^2)^0.5 is |x|^3", 3, 2, 0.5, 3, 1},
      {"((x^2)^0.5)^2 is x^2", 2, 0.5, 2, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spec s;
    s.norig = 1;
    s.nvar = c.r != 0 ? 4 : 3;
    if (c.r != 0)
      s.monos = {{3, c.r, 4}, {2, c.p, 3}, {1, c.q, 2}};
    else
      s.monos = {{2, c.p, 3}, {1, c.q, 2}};
    s.rows = {Row{{{s.nvar, 1.0}}}};
    build(s);
    tov::iscvxfoldchains();
    const ConvexityModule& m = convexitymodule();
    EXPECT_EQ(m.monox(1), 1);
    EXPECT_NEAR(m.monop(1), c.exponent, 1e-12);
    EXPECT_EQ(m.nondiff(1), c.nondiff);
    EXPECT_EQ(m.monox(m.cvxmmono), 1) << "the inner term stays";
  }
}

TEST(FoldChains, ATermThatIsNoMonomialIsNotFolded) {
  // v3 = v2^2 over v2 = log(x1) and v5 = v4^3 over v4 = 2^x1: neither
  // operand is a monomial, so neither chain step applies.
  Spec s;
  s.norig = 1;
  s.nvar = 5;
  s.monos = {{4, 3.0, 5}, {2, 2.0, 3}};
  s.pows = {{1, 2.0, 4}};
  s.logs = {{1, 0}};
  s.logres = {2};
  s.rows = {Row{{{3, 1.0}, {5, 1.0}}}};
  build(s);
  tov::iscvxfoldchains();
  const ConvexityModule& m = convexitymodule();
  EXPECT_EQ(m.monox(1), 4);
  EXPECT_EQ(m.monop(1), 3.0);
  EXPECT_EQ(m.monox(2), 2);
  EXPECT_EQ(m.monop(2), 2.0);
  EXPECT_EQ(m.nondiff(1) + m.nondiff(2), 0);
}

TEST(FoldSteps, NothingToFoldOnlySetsTheStatus) {
  Spec s;
  s.norig = 2;
  s.nvar = 4;
  s.monos = {{1, 2.0, 4}};
  s.pows = {{2, 2.0, 3}};
  s.rows = {Row{{{3, 1.0}, {4, 1.0}}}};
  build(s);
  for (void (*step)(int&) : {tov::iscvxfoldlog, tov::iscvxfoldpow, tov::iscvxfoldmono}) {
    int status = 0;
    step(status);
    EXPECT_EQ(status, 1);
  }
  const ConvexityModule& m = convexitymodule();
  EXPECT_EQ(m.cvxmmono, 1);
  EXPECT_EQ(m.cvxmpow, 1);
  EXPECT_EQ(rowtext(1), "3:1 4:1 [-inf,inf]");
}

}  // namespace
