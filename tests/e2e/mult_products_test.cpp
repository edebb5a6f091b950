// Whole solves with multilinear rows: products of four factors written left
// to right against the same products written nested, a >= row and a
// maximized objective (the concave side of the products), and equal
// products held by two product variables whose relation bound tightening
// uses.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/mult_run.h"
#include "e2e/searchresults.h"

namespace {

// a*b*c*d is read ((a*b)*c)*d: its expansion must reach the four factors,
// as that of a*(b*(c*d)) does, so both writings get the same root bound and
// search. Left to right the four-factor model had the root bound -40 and
// the 8-spin model -58.29 (43 and 67 nodes).
TEST(MultProducts, LeftToRightProductsGetTheRootOfTheNestedWriting) {
  struct Case {
    const char* model;
    double optimum;
  };
  const Case cases[] = {{"mult_fourfactor", -16}, {"mult_labs8", 8}};
  for (const Case& c : cases) {
    const std::string name = c.model;
    e2e::Sandbox sa, sb;
    const e2e::Run ltr = e2e::solvewith(sa, name + ".tov");
    const e2e::Run nested = e2e::solvewith(sb, name + "_nested.tov");
    for (const e2e::Run* r : {&ltr, &nested}) {
      ASSERT_EQ(r->status, 0) << name << r->err;
      EXPECT_EQ(e2e::modelstatus(*r), 1) << name << r->out;
      EXPECT_NEAR(e2e::timesbounds(*r).upper, c.optimum, 1e-6) << name << r->out;
      EXPECT_GT(e2e::multilinearrows(*r), 0) << name << r->out;
    }
    const e2e::RootBounds a = e2e::rootbounds(ltr), b = e2e::rootbounds(nested);
    ASSERT_TRUE(a.found && b.found) << name << ltr.out << nested.out;
    EXPECT_NEAR(a.lower, b.lower, 1e-6) << name << ltr.out;
    EXPECT_GT(a.lower, c.optimum - 0.01) << name << ltr.out;
    EXPECT_EQ(e2e::timesnodes(ltr), e2e::timesnodes(nested)) << name << ltr.out << nested.out;
  }
}

// A >= row bounding t from above and an objective maximizing the products
// need the products' concave envelope: the facets lower the root's upper
// bound (25.6 with the bilinear envelopes alone) and the optimum stays.
TEST(MultProducts, GreaterEqualRowAndMaximizedObjectiveAreRelaxedFromAbove) {
  for (const char* model : {"mult_geq.tov", "mult_max.tov"}) {
    e2e::Sandbox sa, sb;
    const e2e::Run on = e2e::solvewith(sa, model);
    const e2e::Run off = e2e::solvewith(sb, model, "  multrel: 0;\n");
    for (const e2e::Run* r : {&on, &off}) {
      ASSERT_EQ(r->status, 0) << model << r->err;
      EXPECT_EQ(e2e::modelstatus(*r), 1) << model << r->out;
      EXPECT_NEAR(e2e::timesbounds(*r).lower, 5, 1e-6) << model << r->out;
    }
    EXPECT_GT(e2e::multilinearrows(on), 0) << model << on.out;
    const e2e::RootBounds a = e2e::rootbounds(on), b = e2e::rootbounds(off);
    ASSERT_TRUE(a.found && b.found) << model << on.out << off.out;
    EXPECT_NEAR(b.upper, 25.6, 1e-3) << model << off.out;
    EXPECT_LT(a.upper, b.upper - 1) << model << on.out;
    EXPECT_GE(a.upper, 5 - 1e-6) << model << on.out;
  }
}

// The relation between the two product variables of x1 x2 x3 carries the
// row's x3 x2 x1 >= 1 to the objective: the optimum 1 is proved without a
// search.
TEST(MultProducts, RelationOfEqualProductsReachesBoundTightening) {
  e2e::Sandbox sb;
  const e2e::Run r = e2e::solvewith(sb, "mult_relations.tov");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2e::modelstatus(r), 1) << r.out;
  const e2e::TimesBounds t = e2e::timesbounds(r);
  EXPECT_NEAR(t.upper, 1, 1e-6) << r.out;
  EXPECT_GT(t.lower, 1 - 1e-3) << r.out;
  EXPECT_LE(e2e::timesnodes(r), 1) << r.out;
}

}  // namespace
