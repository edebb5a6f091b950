// Term lists, the grammar's expression actions, row and objective definitions,
// and the factorable reformulation behind them.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "modelbuilder.h"

namespace tov {
namespace {

using namespace testmodel;
using Strings = std::vector<std::string>;

class Reform : public ::testing::Test {
 protected:
  void SetUp() override {
    freshmodel();
    declare({"x", "y", "z", "x1", "x2"});
  }
};

// ---------------------------------------------------------------- term arithmetic

TEST_F(Reform, ProductOfAVariableWithItselfStaysASingleTermUntilTheRowEnds) {
  E sq = V("x") * V("x");
  EXPECT_EQ(sq.l->kind, 1);
  EXPECT_EQ(sq.l->exponent, 2.0);
  EXPECT_EQ(sq.l->cls, 3);
  E cube = sq * V("x");
  EXPECT_EQ(cube.l->exponent, 3.0);
  EXPECT_EQ(symcount.naux, 0);
  le("r", cube, 8);
  EXPECT_EQ(monos(), (Strings{"tov_var1=x^3"}));
  EXPECT_EQ(rowform("r"), "-1e+51 <= 1 tov_var1 <= 8");
  EXPECT_EQ(findrow("r")->form->defvar, num("tov_var1"));
  EXPECT_EQ(findrow("r")->linear, 3);
}

TEST_F(Reform, QuotientsOfSingleTerms) {
  E same = V("x") / V("x");
  EXPECT_EQ(same.l->kind, 1);
  EXPECT_EQ(same.l->exponent, 0.0);
  EXPECT_EQ(same.l->coef, 1.0);
  EXPECT_EQ(same.l->cls, 3);  // a power of x, never a linear row
  E inv = E(2) / V("x");
  EXPECT_EQ(inv.l->kind, 1);
  EXPECT_EQ(inv.l->exponent, -1.0);
  EXPECT_EQ(inv.l->coef, 2.0);
  EXPECT_EQ(inv.l->cls, 3);
  E back = (V("x") * V("x")) / V("x");
  EXPECT_EQ(back.l->exponent, 1.0);
  EXPECT_EQ(symcount.naux, 0);
  // A sum in the denominator: u = x + y and u^-1, a mono term once the row ends.
  le("r", E(1) / (V("x") + V("y")), 3);
  EXPECT_EQ(auxdefs(), (Strings{"tov_var1: 0 <= 1 x + 1 y + -1 tov_var1 <= 0"}));
  EXPECT_EQ(monos(), (Strings{"tov_var2=tov_var1^-1"}));
  EXPECT_EQ(rowform("r"), "-1e+51 <= 1 tov_var2 <= 3");
}

TEST_F(Reform, SumsMergeRepeatedVariablesInTheirForms) {
  le("r", V("x") + V("y") + V("x") + E(3) - V("y") - V("y"), 7);
  EXPECT_EQ(rowform("r"), "-1e+51 <= 2 x + -1 y + 3 <= 7");
  le("s", V("z") - V("z"), 1);
  EXPECT_EQ(rowform("s"), "-1e+51 <= 0 z <= 1");
  EXPECT_EQ(findrow("r")->linear, 1);
  // Linear rows go to the linear forms, newest first.
  EXPECT_EQ(reformterms().linear, findrow("s")->form);
  EXPECT_EQ(reformterms().linear->next, findrow("r")->form);
  EXPECT_EQ(reformterms().introduced, nullptr);
  EXPECT_EQ(reformterms().nforms, 2);
}

TEST_F(Reform, LinearityClasses) {
  struct Case {
    const char* what;
    E (*make)();
    int cls;
  };
  const Case cases[] = {
      {"x + 2y", [] { return V("x") + E(2) * V("y"); }, 1},
      {"(x + y)/2", [] { return (V("x") + V("y")) / E(2); }, 1},
      {"x*y", [] { return V("x") * V("y"); }, 2},
      {"x*y + z", [] { return V("x") * V("y") + V("z"); }, 2},
      {"(x+y)*z", [] { return (V("x") + V("y")) * V("z"); }, 2},
      {"x*y*z", [] { return V("x") * V("y") * V("z"); }, 3},
      {"x/y", [] { return V("x") / V("y"); }, 3},
      {"exp(x)", [] { return ex(V("x")); }, 3},
      {"log(x)", [] { return lg(V("x")); }, 3},
      {"2^3", [] { return pw(E(2), E(3)); }, 1},
  };
  for (const Case& c : cases) {
    E e = c.make();
    EXPECT_EQ(e.l->cls, c.cls) << c.what;
  }
}

// ---------------------------------------------------------------- products and ratios

TEST_F(Reform, ProductsAreSharedWhicheverTheOrder) {
  for (int dobid : {1, 0}) {
    freshmodel();
    fopt.dobid = dobid;
    declare({"x", "y"});
    le("a", E(3) * V("x") * V("y"), 1);
    le("b", V("y") * (E(2) * V("x")), 1);
    EXPECT_EQ(bils(), (Strings{"tov_var1=x*y"})) << dobid;
    EXPECT_EQ(symcount.naux, 1);
    EXPECT_EQ(rowform("a"), "-1e+51 <= 3 tov_var1 <= 1");
    EXPECT_EQ(rowform("b"), "-1e+51 <= 2 tov_var1 <= 1");
    EXPECT_EQ(findrow("a")->linear, 2);
  }
}

TEST_F(Reform, RatiosReuseProductsAndRecordNewOnes) {
  for (int dobid : {1, 0}) {
    freshmodel();
    fopt.dobid = dobid;
    declare({"x", "y", "z"});
    le("p", V("y") * V("z"), 1);  // w = y*z
    // (3 w) / (2 y) = 1.5 z: nothing new.
    E w3 = E(3) * V("y") * V("z");
    le("q", w3 / (E(2) * V("y")), 1);
    EXPECT_EQ(rowform("q"), "-1e+51 <= 1.5 z <= 1") << dobid;
    EXPECT_EQ(symcount.naux, 1);
    // x / y with nothing to reuse: z' with x = z' * y.
    le("r", V("x") / V("y"), 1);
    EXPECT_EQ(bils(), (Strings{"tov_var1=y*z", "x=tov_var2*y"}));
    EXPECT_EQ(rowform("r"), "-1e+51 <= 1 tov_var2 <= 1");
    // x / tov_var2 is y, through the same record.
    E again = V("x") / V("y");
    EXPECT_EQ(again.l->var, num("tov_var2"));
    EXPECT_EQ(symcount.naux, 2);
  }
}

TEST_F(Reform, RatioByAZeroCoefficientIsHuge) {
  E r = V("x") / (E(0) * V("y"));
  EXPECT_EQ(r.l->coef, 1e51);
  E s = (E(-1) * V("x")) / (E(0) * V("y"));
  EXPECT_EQ(s.l->coef, -1e51);
}

TEST_F(Reform, PowersOfOperandsAreMadeMonoTermsBeforeAProduct) {
  le("r", (V("x") * V("x")) * V("y"), 1);
  EXPECT_EQ(monos(), (Strings{"tov_var1=x^2"}));
  EXPECT_EQ(bils(), (Strings{"tov_var2=tov_var1*y"}));
  EXPECT_EQ(findrow("r")->linear, 3);
}

// ---------------------------------------------------------------- powers

TEST_F(Reform, PowersOfSingleTermsWithConstantExponents) {
  struct Case {
    const char* what;
    E (*make)();
    Strings monos;
    Strings defs;
    double coef;  // of the resulting single term
  };
  const Case cases[] = {
      {"x^2", [] { return pw(V("x"), E(2)); }, {"tov_var1=x^2"}, {}, 1},
      {"(x*x)^0.5", [] { return pw(V("x") * V("x"), E(0.5)); }, {"tov_var1=x^2", "tov_var2=tov_var1^0.5"}, {}, 1},
      {"(x*x*x)^3", [] { return pw(V("x") * V("x") * V("x"), E(3)); }, {"tov_var1=x^9"}, {}, 1},
      // (x^2)^1.5 is |x|^3, not x^3: x^2 is kept apart.
      {"(x*x)^1.5", [] { return pw(V("x") * V("x"), E(1.5)); }, {"tov_var1=x^2", "tov_var2=tov_var1^1.5"}, {}, 1},
      {"(x*x)^2", [] { return pw(V("x") * V("x"), E(2)); }, {"tov_var1=x^4"}, {}, 1},
      // (x^3)^(1/3) is undefined for negative x as written; x itself is not.
      {"(x*x*x)^(1/3)",
       [] { return pw(V("x") * V("x") * V("x"), E(1.0 / 3)); },
       {"tov_var1=x^3", "tov_var2=tov_var1^0.3333333333"},
       {},
       1},
      {"(3x)^2", [] { return pw(E(3) * V("x"), E(2)); }, {"tov_var1=x^2"}, {}, 9},
      {"(-2x)^2", [] { return pw(E(-2) * V("x"), E(2)); }, {"tov_var1=x^2"}, {}, 4},
      {"(-2x)^3.0000001", [] { return pw(E(-2) * V("x"), E(3.0000001)); }, {"tov_var1=x^3"}, {}, -8},
      {"(-2x)^0.5",
       [] { return pw(E(-2) * V("x"), E(0.5)); },
       {"tov_var2=tov_var1^0.5"},
       {"tov_var1: 0 <= -1 x + -1 tov_var1 <= 0"},
       std::sqrt(2.0)},
  };
  for (const Case& c : cases) {
    freshmodel();
    declare({"x"});
    E e = c.make();
    EXPECT_EQ(monos(), c.monos) << c.what;
    EXPECT_EQ(auxdefs(), c.defs) << c.what;
    EXPECT_EQ(e.l->kind, 1) << c.what;
    EXPECT_EQ(e.l->exponent, 1.0) << c.what;
    EXPECT_NEAR(e.l->coef, c.coef, 1e-12) << c.what;
    EXPECT_EQ(e.l->var, symcount.n) << c.what;
    EXPECT_EQ(e.l->cls, 3) << c.what;
  }
}

TEST_F(Reform, PowersThatFoldToConstants) {
  struct Case {
    const char* what;
    E (*make)();
    double value;
  };
  const Case cases[] = {
      {"x^0", [] { return pw(V("x"), E(0)); }, 1},
      {"x^1", [] { return pw(V("x"), E(1)); }, NAN},
      {"(x+y)^0", [] { return pw(V("x") + V("y"), E(0)); }, 1},
      {"(x+y)^(0*z)", [] { return pw(V("x") + V("y"), E(0) * V("z")); }, 1},
      {"0^x, x >= 0.5", [] { return pw(E(0), V("x")); }, 0},
      {"2^3", [] { return pw(E(2), E(3)); }, 8},
      {"(0*x)^0.5", [] { return pw(E(0) * V("x"), E(0.5)); }, 0},
  };
  findvar("x")->lower = 0.5;
  for (const Case& c : cases) {
    E e = c.make();
    if (std::isnan(c.value)) {
      EXPECT_EQ(e.l->kind, 1) << c.what;  // x^1 is x itself
      EXPECT_EQ(e.l->var, num("x"));
    } else {
      EXPECT_EQ(e.l->kind, 0) << c.what;
      EXPECT_EQ(e.l->coef, c.value) << c.what;
    }
  }
  EXPECT_EQ(symcount.naux, 0);
  // (x+y)^1 is the sum itself.
  E s = pw(V("x") + V("y"), E(1));
  EXPECT_EQ(s.l->kind, 2);
  EXPECT_EQ(symcount.naux, 0);
}

TEST_F(Reform, PowerOfASumGoesThroughALinearAuxiliary) {
  le("r", pw(V("x") + E(2) * V("y") + E(1), E(2)), 1);
  EXPECT_EQ(auxdefs(), (Strings{"tov_var1: 0 <= 1 x + 2 y + -1 tov_var1 + 1 <= 0"}));
  EXPECT_EQ(monos(), (Strings{"tov_var2=tov_var1^2"}));
}

TEST_F(Reform, MonoTermsAreFoundWithinToleranceOnlyThroughTheTable) {
  for (int domid : {1, 0}) {
    freshmodel();
    fopt.domid = domid;
    declare({"x"});
    le("a", pw(V("x"), E(2)), 1);
    le("b", pw(V("x"), E(2.0000001)), 1);
    le("c", pw(V("x"), E(2)), 2);
    if (domid == 1) {
      EXPECT_EQ(monos(), (Strings{"tov_var1=x^2"}));
    } else {
      EXPECT_EQ(monos(), (Strings{"tov_var1=x^2", "tov_var2=x^2.0000001"}));
    }
  }
}

TEST_F(Reform, ExponentialsOfScaledVariables) {
  le("a", ex(E(3) * V("x")), 10);  // (e^3)^x, no auxiliary for 3x
  le("b", ex(E(100) * V("x")), 10);  // e^(100x) would overflow e^100: u = 100x
  le("c", ex(V("x")), 10);
  le("d", ex(E(-100) * V("y")), 10);  // e^-100 is below 1e-10: u = -100y
  ASSERT_EQ(reformterms().mpow, 4);
  Strings p = pows();
  EXPECT_EQ(p[0], "tov_var1=" + g(std::exp(3.0)) + "^x");
  EXPECT_EQ(p[1], "tov_var3=2.718281828^tov_var2");
  EXPECT_EQ(p[2], "tov_var4=2.718281828^x");
  EXPECT_EQ(p[3], "tov_var6=2.718281828^tov_var5");
  EXPECT_EQ(auxdefs(), (Strings{"tov_var2: 0 <= 100 x + -1 tov_var2 <= 0",
                                "tov_var5: 0 <= -100 y + -1 tov_var5 <= 0"}));
  // The same pow term is reused.
  le("e", ex(V("x")), 11);
  EXPECT_EQ(reformterms().mpow, 4);
}

TEST_F(Reform, ConstantBaseRaisedToASumOrAPower) {
  le("a", pw(E(2), V("x") + V("y")), 10);
  EXPECT_EQ(auxdefs(), (Strings{"tov_var1: 0 <= 1 x + 1 y + -1 tov_var1 <= 0"}));
  EXPECT_EQ(pows(), (Strings{"tov_var2=2^tov_var1"}));
  le("b", pw(E(2), V("x") * V("x")), 10);
  EXPECT_EQ(monos(), (Strings{"tov_var3=x^2"}));
  EXPECT_EQ(pows(), (Strings{"tov_var2=2^tov_var1", "tov_var4=2^tov_var3"}));
}

// A constant base of 0 or below with a variable exponent: kept where the
// terms state it exactly (a negative base to an integral exponent, 0 to an
// exponent above 0 over the declared bounds), a syntax error elsewhere.
TEST(ReformPowerBase, NonPositiveBaseNeedsAnIntegralOrPositiveExponent) {
  auto start = [] {
    freshmodel();
    declare({"k", "j"}, markinteger);
    declare({"x", "y", "t"});
    findvar("x")->lower = -1;
    findvar("x")->upper = 2;
    findvar("y")->lower = 0.5;
    findvar("y")->upper = 2;
    findvar("t")->lower = findvar("t")->upper = 3;  // fixed at an integer
    findvar("k")->lower = -1;
    findvar("k")->upper = 2;
  };
  struct Case {
    const char* what;
    E (*make)();
    const char* refusal;  // the error, or null when the power is kept
  };
  const char* const negative = "Power of a negative number needs an integer exponent";
  const char* const zero = "Power of 0 needs an exponent above 0";
  const Case cases[] = {
      {"(-2)^k", [] { return pw(E(-2), V("k")); }, nullptr},
      {"(-2)^(2k + j + 1)", [] { return pw(E(-2), E(2) * V("k") + V("j") + E(1)); }, nullptr},
      {"(-2)^t, t fixed at 3", [] { return pw(E(-2), V("t")); }, nullptr},
      {"0^y, y >= 0.5", [] { return pw(E(0), V("y")); }, nullptr},
      {"0^(1 - x + y), above 0 on the box", [] { return pw(E(0), E(1) - V("x") * E(0.25) + V("y")); },
       nullptr},
      {"(-2)^x, x continuous", [] { return pw(E(-2), V("x")); }, negative},
      {"(-2)^(0.5k)", [] { return pw(E(-2), E(0.5) * V("k")); }, negative},
      {"(-2)^(k + 0.5)", [] { return pw(E(-2), V("k") + E(0.5)); }, negative},
      {"(-2)^(k*j), an auxiliary", [] { return pw(E(-2), V("k") * V("j")); }, negative},
      {"0^k, k may be 0", [] { return pw(E(0), V("k")); }, zero},
      {"0^x, x may be negative", [] { return pw(E(0), V("x")); }, zero},
      {"0^(y - 0.5), 0 at the lower bound", [] { return pw(E(0), V("y") - E(0.5)); }, zero},
  };
  for (const Case& c : cases) {
    start();
    if (c.refusal != nullptr) {
      EXPECT_EXIT(c.make(), ::testing::ExitedWithCode(3), c.refusal) << c.what;
      continue;
    }
    E e = c.make();
    EXPECT_TRUE(e.l->kind == 0 || reformterms().mpow == 1) << c.what;
    if (e.l->kind == 0) {
      EXPECT_EQ(e.l->coef, 0.0) << c.what;
    }
  }
}

TEST_F(Reform, PowTermsWithDopidZeroNeedAnExactBase) {
  for (int dopid : {1, 0}) {
    freshmodel();
    fopt.dopid = dopid;
    declare({"x"});
    le("a", pw(E(2), V("x")), 1);
    le("b", pw(E(2.0000001), V("x")), 1);
    EXPECT_EQ(reformterms().mpow, dopid == 1 ? 1 : 2) << dopid;
  }
}

// A reused linear auxiliary must carry exactly the scale of the exponent.
TEST_F(Reform, ExponentReusesAnEqualityRowOnlyWithAUnitFactor) {
  eq("def100", V("z") - E(100) * V("x"), 0);  // z = 100x
  le("a", ex(E(100) * V("x")), 10);
  EXPECT_EQ(pows(), (Strings{"tov_var1=2.718281828^z"}));
  EXPECT_EQ(auxdefs(), Strings{});
  // With y = 50x, 100x is 2y: reusing y would make e^(100x) into e^y = e^(50x).
  freshmodel();
  declare({"x", "y"});
  eq("def50", V("y") - E(50) * V("x"), 0);
  le("a", ex(E(100) * V("x")), 10);
  EXPECT_EQ(pows(), (Strings{"tov_var2=2.718281828^tov_var1"}));
  EXPECT_EQ(auxdefs(), (Strings{"tov_var1: 0 <= 100 x + -1 tov_var1 <= 0"}));
  // The new auxiliary is found the next time, past y.
  le("b", ex(E(100) * V("x")), 10);
  EXPECT_EQ(symcount.naux, 2);
  EXPECT_EQ(reformterms().mpow, 1);
  // A linear auxiliary elsewhere still takes the factor: (100x)*x2 = 2 y*x2.
  freshmodel();
  declare({"x", "y", "x2"});
  eq("def50", V("y") - E(50) * V("x"), 0);
  E p = (E(100) * V("x") + E(0)) * V("x2");
  EXPECT_EQ(bils(), (Strings{"tov_var1=y*x2"}));
  EXPECT_EQ(p.l->coef, 2.0);
}

// (c x)^b with c < 0 and b fractional: a reused -x = U w keeps its factor U.
TEST_F(Reform, NegativeBaseReusesAPositiveMultipleWithItsFactor) {
  eq("half", E(2) * V("y") + V("x"), 0);  // y = -x/2, so -x = 2y
  E r = pw(E(-3) * V("x"), E(0.5));       // sqrt(-3x) = sqrt(6y)
  EXPECT_EQ(auxdefs(), Strings{});
  EXPECT_EQ(monos(), (Strings{"tov_var1=y^0.5"}));
  EXPECT_NEAR(r.l->coef, std::sqrt(6.0), 1e-12);
}

TEST_F(Reform, VariableBaseAndVariableExponentEndTheRun) {
  char dir[] = "/tmp/tovreformXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  EXPECT_EXIT(
      {
        if (chdir(d.c_str()) != 0) std::exit(99);
        stringdefaults();
        std::ofstream("options") << "epsr 1e-3\n";
        runctl.wroteoptions = true;
        runctl.cpustart = cpusec();
        fopt.times = 1;
        pw(V("x"), V("y"));
      },
      ::testing::ExitedWithCode(9), "TOVAK: NonLinearity Error in POW expression\n");
  EXPECT_FALSE(std::ifstream(d + "/options").good());
  std::ifstream tim(d + "/tim.lst");
  EXPECT_TRUE(tim.good());  // the times record of the early stop
  std::remove((d + "/tim.lst").c_str());
  rmdir(dir);
  EXPECT_EXIT(pw(V("x") + V("y"), V("z")), ::testing::ExitedWithCode(9), "NonLinearity Error in POW expression");
  EXPECT_EXIT(pw(V("x"), V("y") + E(1)), ::testing::ExitedWithCode(9), "NonLinearity Error in POW expression");
  // A sum exponent whose first term vanishes is still a variable exponent.
  EXPECT_EXIT(pw(V("x") + V("y"), E(0) * V("z") + V("x1")), ::testing::ExitedWithCode(9),
              "NonLinearity Error in POW expression");
}

// ---------------------------------------------------------------- logarithms

TEST_F(Reform, LogarithmsOfVariablesAndScaledVariables) {
  findvar("x")->lower = -4;
  findvar("y")->lower = 2;
  E a = lg(V("x"));
  EXPECT_EQ(findvar("x")->lower, 0.0);
  EXPECT_EQ(findvar("y")->lower, 2.0);
  EXPECT_EQ(a.l->kind, 1);
  EXPECT_EQ(a.l->cls, 3);
  findvar("x")->lower = -1;  // a second log(x) reuses the term and changes nothing
  E b = lg(E(2) * V("x"));
  EXPECT_EQ(findvar("x")->lower, -1.0);
  EXPECT_EQ(logs(), (Strings{"tov_var1=ln x"}));
  ASSERT_EQ(b.l->kind, 2);  // ln x + ln 2
  EXPECT_EQ(b.l->var, num("tov_var1"));
  EXPECT_EQ(b.l->next->kind, 0);
  EXPECT_NEAR(b.l->next->coef, std::log(2.0), 1e-15);
  E c = lg(V("x") * V("x") * V("x"));  // ln x^3 = 3 ln x
  EXPECT_EQ(c.l->coef, 3.0);
  EXPECT_EQ(c.l->var, num("tov_var1"));
  E k = lg(E(std::exp(2.0)));
  EXPECT_EQ(k.l->kind, 0);
  EXPECT_NEAR(k.l->coef, 2.0, 1e-15);
}

TEST_F(Reform, LogarithmsWithDologidZeroScanTheList) {
  fopt.dologid = 0;
  lg(V("x"));
  lg(V("y"));
  lg(E(5) * V("x"));
  EXPECT_EQ(logs(), (Strings{"tov_var1=ln x", "tov_var2=ln y"}));
}

TEST_F(Reform, LogarithmOfANegativeMultipleGetsAPositiveAuxiliary) {
  lg(V("x") + V("y"));
  EXPECT_EQ(auxdefs(), (Strings{"tov_var1: 0 <= 1 x + 1 y + -1 tov_var1 <= 0"}));
  EXPECT_EQ(logs(), (Strings{"tov_var2=ln tov_var1"}));
  // With y = x stored, -x is -1 times y and -y is -1 times x: only a new
  // auxiliary w = -x ends the search.
  freshmodel();
  declare({"x", "y"});
  eq("same", V("y") - V("x"), 0);
  E l = lg(E(-1) * V("x"));
  EXPECT_EQ(auxdefs(), (Strings{"tov_var1: 0 <= -1 x + -1 tov_var1 <= 0"}));
  EXPECT_EQ(logs(), (Strings{"tov_var2=ln tov_var1"}));
  EXPECT_EQ(l.l->var, num("tov_var2"));
  // The same logarithm again reuses w, found past the rows of the wrong sign.
  E again = lg(E(-3) * V("x"));
  EXPECT_EQ(symcount.naux, 2);
  EXPECT_EQ(again.l->var, num("tov_var2"));
  ASSERT_EQ(again.l->kind, 2);
  EXPECT_NEAR(again.l->next->coef, std::log(3.0), 1e-15);
}

TEST_F(Reform, LogarithmOfANonPositiveConstantEndsTheRun) {
  lineno = 4;
  EXPECT_EXIT(lg(E(-3)), ::testing::ExitedWithCode(3),
              "ERROR: Logarithm of a non-positive number in line 4\n.*Syntax error.  Execution will stop ");
  EXPECT_EXIT(lg(E(0)), ::testing::ExitedWithCode(3), "Logarithm of a non-positive number");
  EXPECT_EXIT(lg(E(0) * V("x")), ::testing::ExitedWithCode(3), "Logarithm of a non-positive number");
}

// ---------------------------------------------------------------- linear identification

TEST_F(Reform, EqualityRowsDefineLinearAuxiliaries) {
  for (int dolid : {2, 1, 0}) {
    freshmodel();
    fopt.dolid = dolid;
    declare({"y", "x1", "x2"});
    eq("def", V("y") - V("x1") - V("x2"), 0);
    le("sq", pw(V("x1") + V("x2"), E(2)), 4);
    if (dolid == 2) {
      EXPECT_EQ(monos(), (Strings{"tov_var1=y^2"}));
      EXPECT_EQ(auxdefs(), Strings{});
    } else {
      EXPECT_EQ(monos(), (Strings{"tov_var2=tov_var1^2"})) << dolid;
      EXPECT_EQ(auxdefs(), (Strings{"tov_var1: 0 <= 1 x1 + 1 x2 + -1 tov_var1 <= 0"})) << dolid;
    }
  }
}

TEST_F(Reform, LinearAuxiliariesAreReusedWithTheirFactor) {
  le("a", (V("x") + V("y")) * V("z"), 1);  // u = x + y
  le("b", (E(2) * V("x") + E(2) * V("y")) * V("z"), 1);  // 2u
  le("c", (V("x") + V("y") + E(1)) * V("z"), 1);  // not u: another constant
  EXPECT_EQ(auxdefs(), (Strings{"tov_var1: 0 <= 1 x + 1 y + -1 tov_var1 <= 0",
                                "tov_var3: 0 <= 1 x + 1 y + -1 tov_var3 + 1 <= 0"}));
  EXPECT_EQ(bils(), (Strings{"tov_var2=tov_var1*z", "tov_var4=tov_var3*z"}));
  EXPECT_EQ(rowform("b"), "-1e+51 <= 2 tov_var2 <= 1");
  // The identification compares entries in the order written.
  le("d", (V("y") + V("x")) * V("z"), 1);
  EXPECT_EQ(symcount.naux, 6);
}

TEST_F(Reform, SingleVariableEqualityRowsAreNotStoredAndLeaveNothingPending) {
  eq("fix", V("x"), 3);
  eq("def", V("z") - V("x") - V("y"), 0);
  le("sq", pw(V("x") + V("y"), E(2)), 1);
  EXPECT_EQ(monos(), (Strings{"tov_var1=z^2"}));
  EXPECT_EQ(auxdefs(), Strings{});
}

TEST_F(Reform, EveryEntryMustScaleByTheSameFactor) {
  // y = 5 x1 - x2; 0 x1 + x2 is not -y.
  eq("def", V("y") - E(5) * V("x1") + V("x2"), 0);
  le("sq", pw(E(0) * V("x1") + V("x2"), E(2)), 1);
  EXPECT_EQ(auxdefs(), (Strings{"tov_var1: 0 <= 0 x1 + 1 x2 + -1 tov_var1 <= 0"}));
  EXPECT_EQ(monos(), (Strings{"tov_var2=tov_var1^2"}));
}

// Pushes (coefficient, variable) pairs and runs one search.
int identify(std::vector<std::pair<double, int>> entries, double c0, int mode, double& u, int n, int norig) {
  for (auto& e : entries) linidpush(e.first, e.second);
  int found = 0;
  linidfind(c0, mode, u, found, n, norig);
  return found;
}

TEST(LinearIdentification, FindsStoredFormsUpToAFactor) {
  freshmodel();
  declare({"a", "b", "c"});
  closedeclarations();
  double u = 0;
  // Row 2a + 4b - c = 6 of the model (mode -1): stored, nothing searched.
  EXPECT_EQ(identify({{2, 1}, {4, 2}, {-1, 3}}, 6, -1, u, 3, 3), 0);
  // a + 2b - 3 = 0.5 c.
  EXPECT_EQ(identify({{1, 1}, {2, 2}}, -3, 0, u, 3, 3), 3);
  EXPECT_DOUBLE_EQ(u, 0.5);
  // Repeated entries are merged first: a + b + b - 3 is the same expression.
  EXPECT_EQ(identify({{1, 1}, {1, 2}, {1, 2}}, -3, 0, u, 3, 3), 3);
  EXPECT_DOUBLE_EQ(u, 0.5);
  // Another constant: no match; stored as the definition a + c = w4.
  EXPECT_EQ(identify({{1, 1}, {1, 3}}, 0, 0, u, 3, 3), 0);
  // 2a + 2c = 2 w4: the auxiliary at the end of its definition is the one found.
  EXPECT_EQ(identify({{2, 1}, {2, 3}}, 0, 0, u, 4, 3), 4);
  EXPECT_DOUBLE_EQ(u, 2.0);
  // Entries are compared in the order written: c + a is not a + c.
  EXPECT_EQ(identify({{1, 3}, {1, 1}}, 0, 0, u, 4, 3), 0);
  // Numbers below 1 are ignored: nothing pending, nothing found or stored.
  EXPECT_EQ(identify({{1, 0}}, 0, 0, u, 5, 3), 0);
}

TEST(GuardedPower, ValueAndSlope) {
  double v = 0, s = 0;
  EXPECT_EQ(expvalslope(v, s, 10, 22, -3, 1e51), 1);
  EXPECT_EQ(v, -1e51);
  EXPECT_EQ(s, -1e51);
  EXPECT_EQ(expvalslope(v, s, 10, -22, -3, 1e51), 0);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(expvalslope(v, s, 2, 3, 1.5, 1e51), 0);
  EXPECT_DOUBLE_EQ(v, 12.0);
  EXPECT_DOUBLE_EQ(s, std::log(2.0) * 12.0);
  EXPECT_EQ(expvalslope(v, s, -2, 3, 1, 1e51), 0);  // ln of a negative base: no value
  EXPECT_EQ(v, 0.0);
}

// ---------------------------------------------------------------- rows

TEST_F(Reform, RowDefinedTwiceKeepsTheLastAndWarns) {
  addrow("r");
  le("r", V("x") + V("y"), 1);
  ::testing::internal::CaptureStderr();
  row("r", V("x") * V("y"), 2, 3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: row r is multiply defined;\n\t last definition will be used for feasibility\n"
            "\t but all definitions used in constructing relaxation\n");
  RowRecord* r = findrow("r");
  EXPECT_EQ(r->lower, 2.0);
  EXPECT_EQ(r->upper, 3.0);
  EXPECT_EQ(r->linear, 2);
  EXPECT_EQ(r->expression->op[0], '*');
  EXPECT_EQ(reformterms().nforms, 2);
  EXPECT_EQ(r->form, reformterms().introduced);
  EXPECT_EQ(rowform("r"), "2 <= 1 tov_var1 <= 3");
  ASSERT_NE(reformterms().linear, nullptr);
  EXPECT_EQ(formtext(reformterms().linear), "-1e+51 <= 1 x + 1 y <= 1");
}

// Redefining a row releases the first written tree: a long first definition then
// a short one leave less heap in use than the short one then the long one, by
// about the long tree (each order keeps the forms of both definitions).
TEST_F(Reform, RedefinedRowReleasesItsFirstTree) {
  constexpr int Terms = 4000;
  auto longsum = [] {
    E sum = V("x");
    for (int k = 1; k < Terms; ++k) sum = sum + V("x");
    return sum;
  };
  auto heapgrowth = [&](bool longfirst) {
    freshmodel();
    declare({"x"});
    addrow("r");
    ::testing::internal::CaptureStderr();
    std::size_t before = mallinfo2().uordblks;
    le("r", longfirst ? longsum() : V("x"), 1);
    le("r", longfirst ? V("x") : longsum(), 1);
    std::size_t after = mallinfo2().uordblks;
    ::testing::internal::GetCapturedStderr();
    return static_cast<double>(after) - static_cast<double>(before);
  };
  double treebytes = (2.0 * Terms - 1) * sizeof(ExprNode);
  EXPECT_LT(heapgrowth(true), heapgrowth(false) - treebytes / 2);
}

TEST_F(Reform, RowTypesReachTheirForms) {
  RowRecord* r = addrow("cvx");
  r->type = 3;
  eq("cvx", V("z") - V("x") - V("y"), 0);
  EXPECT_EQ(r->form->type, 3);
  EXPECT_EQ(r->form->defvar, 0);
  // Its equality form is stored for reuse like any other.
  le("use", pw(V("x") + V("y"), E(2)), 1);
  EXPECT_EQ(monos(), (Strings{"tov_var1=z^2"}));
  EXPECT_EQ(auxdefs(), Strings{});
  // A nonlinear row's form carries its type too.
  RowRecord* s = addrow("relax");
  s->type = 1;
  le("relax", V("x") * V("y"), 1);
  EXPECT_EQ(s->form->type, 1);
}

TEST_F(Reform, ExpressionTreesFollowTheWrittenForm) {
  le("r", -(V("x") * E(2)) + lg(V("y")), 1);
  ExprNode* t = findrow("r")->expression;
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->op, "+");
  EXPECT_EQ(t->arity, 2);
  EXPECT_EQ(t->kind, 2);
  ExprNode* neg = t->left;
  EXPECT_STREQ(neg->op, "-");
  EXPECT_EQ(neg->arity, 1);
  EXPECT_EQ(neg->left, nullptr);
  ExprNode* mul = neg->right;
  EXPECT_STREQ(mul->op, "*");
  EXPECT_EQ(mul->left->kind, 1);
  EXPECT_EQ(mul->left->var, num("x"));
  EXPECT_EQ(mul->right->kind, 0);
  EXPECT_EQ(mul->right->value, 2.0);
  EXPECT_STREQ(t->right->op, "log");
  EXPECT_EQ(t->right->right->var, num("y"));
  E c = ex(E(1) + E(2));
  EXPECT_STREQ(c.l->tree->op, "exp");
  EXPECT_EQ(c.l->tree->kind, 0);  // constant throughout
  EXPECT_EQ(c.l->tree->right->kind, 0);
  EXPECT_NEAR(c.l->coef, std::exp(3.0), 1e-12);
}

// ---------------------------------------------------------------- objective

TEST_F(Reform, MaximizedLinearObjective) {
  defobjective((E(3) * V("x") + E(1)).l, -1);
  EXPECT_EQ(fopt.alg, 100);
  EXPECT_EQ(linearobjective(), 1);
  const Arr<double>& c = objcoefs();
  ASSERT_EQ(c.extent(), symcount.n + 1);
  EXPECT_EQ(c(0), -1.0);
  EXPECT_EQ(c(num("x")), -3.0);
  EXPECT_EQ(c(num("y")), 0.0);
  EXPECT_EQ(objvars(), (std::vector<int>{num("x")}));
  OptionRecord* o = optionlist();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->name, "maximize");
  EXPECT_EQ(o->type, 1);
  EXPECT_EQ(o->ivalue, 1);
  EXPECT_EQ(o->next, nullptr);
  ExprNode* t = objectivetree();
  EXPECT_STREQ(t->op, "-");
  EXPECT_EQ(t->arity, 1);
  EXPECT_STREQ(t->right->op, "+");
}

TEST_F(Reform, MaximizeIsAppendedAfterTheModelsOptions) {
  std::string name = "epsr";
  setoptionlist(realoption(name, 1e-3));
  defobjective(V("x").l, -1);
  ASSERT_NE(optionlist(), nullptr);
  ASSERT_NE(optionlist()->next, nullptr);
  EXPECT_EQ(optionlist()->next->name, "maximize");
}

TEST_F(Reform, NonlinearObjective) {
  defobjective((V("z") * V("x") + E(2) * V("x") * V("x") + E(5)).l, 1);
  EXPECT_EQ(linearobjective(), 0);
  EXPECT_EQ(optionlist(), nullptr);
  EXPECT_EQ(objvars(), (std::vector<int>{num("x"), num("z")}));
  const Arr<double>& c = objcoefs();
  EXPECT_EQ(c(0), 5.0);
  EXPECT_EQ(c(num("tov_var1")), 1.0);  // z*x
  EXPECT_EQ(c(num("tov_var2")), 2.0);  // x^2
  EXPECT_EQ(c(num("x")), 0.0);
  EXPECT_EQ(bils(), (Strings{"tov_var1=z*x"}));
  EXPECT_EQ(monos(), (Strings{"tov_var2=x^2"}));
}

TEST_F(Reform, ObjectiveOfASinglePowerOrAConstant) {
  defobjective(pw(V("x"), E(3)).l, 1);
  EXPECT_EQ(monos(), (Strings{"tov_var1=x^3"}));
  EXPECT_EQ(objcoefs()(num("tov_var1")), 1.0);
  EXPECT_EQ(objvars(), (std::vector<int>{num("x")}));
  freshmodel();
  declare({"x"});
  defobjective(E(7).l, -1);
  EXPECT_EQ(objcoefs()(0), -7.0);
  EXPECT_EQ(objvars(), std::vector<int>{});
  EXPECT_EQ(linearobjective(), 1);
}

// ---------------------------------------------------------------- whole models

// The same model with its declarations in another order.
std::string buildmixed(bool continuousfirst) {
  freshmodel();
  if (continuousfirst) {
    declare({"x", "y"});
    declare({"b"}, markbinary);
    declare({"k"}, markinteger);
  } else {
    declare({"b"}, markbinary);
    declare({"k"}, markinteger);
    declare({"x", "y"});
  }
  findvar("k")->upper = 10;
  eq("link", V("y") - V("x") - V("k"), 0);
  // Operands one after the other, as the parser reduces them.
  E xb = V("x") * V("b");
  E sq = pw(V("x") + V("k"), E(2));
  le("prod", xb + sq, 5);
  E e2y = ex(E(2) * V("y"));
  E lk = lg(V("k") + E(1));
  E bx = V("b") / V("x");
  le("mix", e2y - lk + bx, 3);
  defobjective((V("x") * V("y") + V("b") + E(2) * V("k")).l, 1);
  return dump();
}

TEST(WholeModel, DeclarationOrderDoesNotChangeTheReformulation) {
  std::string a = buildmixed(true);
  std::string b = buildmixed(false);
  EXPECT_EQ(a, b);
  // Discrete variables first, then continuous, each in declaration order.
  EXPECT_NE(a.find("1:b[0,1]d1 2:k[-1e+51,10]d1 3:x[-1e+51,1e+51]d0 4:y"), std::string::npos) << a;
  EXPECT_EQ(symcount.numint, 2);
}

TEST(WholeModel, AuxiliariesFollowTheOrderOfTheFile) {
  freshmodel();
  declare({"x", "y", "z"});
  E xy = V("x") * V("y");
  E z2 = pw(V("z"), E(2));
  le("r1", xy + z2, 1);
  E lz = lg(V("z"));
  E exx = ex(V("x"));
  le("r2", lz + exx, 1);
  E a = V("x") * V("y");
  E b = pw(V("z"), E(2));
  E c = lg(V("z"));
  le("r3", a - b + c, 1);
  EXPECT_EQ(bils(), (Strings{"tov_var1=x*y"}));
  EXPECT_EQ(monos(), (Strings{"tov_var2=z^2"}));
  EXPECT_EQ(logs(), (Strings{"tov_var3=ln z"}));
  EXPECT_EQ(pows(), (Strings{"tov_var4=2.718281828^x"}));
  EXPECT_EQ(symcount.n, 7);
  EXPECT_EQ(symcount.naux, 4);
  EXPECT_EQ(rowform("r3"), "-1e+51 <= 1 tov_var1 + -1 tov_var2 + 1 tov_var3 <= 1");
}

}  // namespace
}  // namespace tov
