// The multilinear relaxation within its limits: a group size option above
// what a facet search can afford is lowered with a message, and a row that
// would otherwise be one group of 23 variables solves.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

// With multmsize 25 the cyclic row of 23 variables was one group whose
// facet search priced 2^23 vertices at every pivot: the run did not end.
TEST(MultLimits, GroupSizeAboveItsRangeIsLoweredWithAMessage) {
  e2e::Sandbox sb;
  sb.copymodel("mult_cyclic23.tov");
  const e2e::Run r = sb.run({"mult_cyclic23.tov"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" multmsize must be at most 16; setting multmsize to 16."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(e2e::modelstatus(r), 1) << r.out;
  EXPECT_NEAR(e2e::timesbounds(r).upper, -86, 1e-6) << r.out;
}

}  // namespace
