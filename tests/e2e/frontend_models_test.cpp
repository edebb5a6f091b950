// Models whose front-end handling decides the answer, through the real
// binary: rows declared in RELAXATION_ONLY_EQUATIONS and CONVEX_EQUATIONS
// (answers, bounds and the prices of the model rows beside them) and powers
// of a constant base of 0 or below.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

// Solves a model of tests/models and checks that it ends optimal with the
// known optimum and a bound that does not pass it.
struct Known {
  const char* model;
  bool maximize;
  double optimum;
};

void expectsolved(const Known& k, const e2e::Sandbox& box, e2e::Run& run) {
  box.copymodel(k.model);
  run = box.run({k.model});
  ASSERT_EQ(run.status, 0) << k.model << "\n" << run.err;
  const e2e::TimesBounds b = e2e::timesbounds(run);
  ASSERT_TRUE(b.ok) << k.model;
  const double tol = 1e-3 * std::max(1.0, std::fabs(k.optimum));
  // The record holds bound and best value in the sense of the model.
  const double bound = k.maximize ? b.upper : b.lower;
  const double best = k.maximize ? b.lower : b.upper;
  EXPECT_EQ(e2e::modelstatus(run), 1) << k.model;
  EXPECT_NEAR(best, k.optimum, tol) << k.model;
  if (k.maximize)
    EXPECT_GE(bound, k.optimum - tol) << k.model << ": bound below the optimum";
  else
    EXPECT_LE(bound, k.optimum + tol) << k.model << ": bound above the optimum";
}

TEST(RowTypes, ConvexAndBothDeclaredRowsKeepSoundBounds) {
  const Known cases[] = {
      // declared in both sections: the row is still a constraint
      {"rowtype_both_linear.tov", false, 5.0},
      {"rowtype_both_prices.tov", false, 8.0},
      {"rowtype_both_integer.tov", false, -6.0},
      // declared convex only
      {"rowtype_convex_cap.tov", false, -std::sqrt(2.0)},
      {"rowtype_convex_exp.tov", true, 0.07591},
      // a negative base to integral exponents
      {"power_negbase_integer.tov", false, -5.375},
  };
  for (const Known& k : cases) {
    e2e::Sandbox box;
    e2e::Run run;
    expectsolved(k, box, run);
  }
}

// The prices of the last solution listed in the results file, by row number.
std::vector<double> lastprices(const e2e::Run& run) {
  const std::string res = run.file("res.lst");
  const std::size_t p = res.rfind("Constraint no.");
  std::vector<double> prices;
  if (p == std::string::npos) return prices;
  std::istringstream in(res.substr(p));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string mark;
    int row = 0;
    double price = 0;
    if (!(l >> mark >> row >> price) || mark != ">>>") break;
    prices.push_back(price);
  }
  return prices;
}

// A row declared in both sections keeps its own place among the model rows:
// the binding ordinary row gets the price, the slack one none.
TEST(RowTypes, BothDeclaredRowKeepsItsPrice) {
  e2e::Sandbox box;
  e2e::Run run;
  ASSERT_NO_FATAL_FAILURE(expectsolved({"rowtype_both_prices.tov", false, 8.0}, box, run));
  const std::vector<double> prices = lastprices(run);
  ASSERT_EQ(prices.size(), 2u) << run.file("res.lst");
  EXPECT_NEAR(prices[0], 2.0, 1e-6);
  EXPECT_NEAR(prices[1], 0.0, 1e-6);
}

// A power the terms cannot state is refused as a syntax error: a negative
// base is defined only at integer exponents (a continuous exponent made the
// whole model "infeasible") and 0^x is 1 at x = 0 (it was taken as 0).
TEST(PowerBase, PowersTheTermsCannotStateAreRefused) {
  struct Case {
    const char* model;
    const char* error;
  } cases[] = {
      {"VARIABLES x;\nLOWER_BOUNDS { x: -1; }\nUPPER_BOUNDS { x: 2; }\n"
       "OBJ: minimize (-2)^x;\n",
       "ERROR: Power of a negative number needs an integer exponent in line 4"},
      {"POSITIVE_VARIABLES x;\nUPPER_BOUNDS { x: 2; }\nOBJ: maximize 0^x;\n",
       "ERROR: Power of 0 needs an exponent above 0 in line 3"},
  };
  for (const Case& c : cases) {
    e2e::Sandbox box;
    box.write("m.tov", c.model);
    const e2e::Run run = box.run({"m.tov"});
    EXPECT_EQ(run.status, 3) << c.model;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(e2e::timesstatus(run), 10) << c.model;  // the record of a syntax error
  }
}

}  // namespace
