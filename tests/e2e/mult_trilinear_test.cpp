// The multilinear relaxation in whole solves of a model with four trilinear
// terms: the optimum with and without it, its rows in the summary, the root
// bound it gives and the smaller search; and a group size option below its
// range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/mult_run.h"
#include "e2e/searchresults.h"

namespace {

using e2e::multilinearrows;

double rootbound(const e2e::Run& r) {
  const e2e::RootBounds b = e2e::rootbounds(r);
  return b.found ? b.lower : 1e300;
}

TEST(MultTrilinear, FacetsCloseTheRootThatTheBilinearRelaxationLeavesOpen) {
  e2e::Sandbox on, off;
  const e2e::Run a = e2e::solvewith(on, "mult_trilinear.tov");
  const e2e::Run b = e2e::solvewith(off, "mult_trilinear.tov", "  multrel: 0;\n");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  for (const e2e::Run* r : {&a, &b}) {
    const e2e::TimesBounds t = e2e::timesbounds(*r);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(e2e::modelstatus(*r), 1) << r->out;
    EXPECT_NEAR(t.upper, -4, 1e-6) << r->out;
  }
  EXPECT_GT(multilinearrows(a), 0) << a.out;
  EXPECT_EQ(multilinearrows(b), 0) << b.out;
  // Without the facets the root keeps the bound of the bilinear envelopes.
  EXPECT_NEAR(rootbound(b), -16, 1e-6) << b.out;
  EXPECT_GT(rootbound(a), -5) << a.out;
  EXPECT_LT(e2e::timesnodes(a), e2e::timesnodes(b)) << a.out << b.out;
}

TEST(MultTrilinear, GroupSizeBelowItsRangeIsRaisedWithAMessage) {
  e2e::Sandbox sb;
  const e2e::Run r = e2e::solvewith(sb, "mult_trilinear.tov", "  multmsize: 0;\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("multmsize must be at least 1"), std::string::npos) << r.out;
  EXPECT_NEAR(e2e::timesbounds(r).upper, -4, 1e-6) << r.out;
}

}  // namespace
