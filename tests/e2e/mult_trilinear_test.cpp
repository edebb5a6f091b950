// The multilinear relaxation in whole solves of a model with four trilinear
// terms: the optimum with and without it, its rows in the summary, the root
// bound it gives and the smaller search; and a group size option below its
// range.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

std::string withoptions(const std::string& lines) {
  return e2e::withoptionlines(e2e::readfile(std::string(TOVAK_MODELS) + "/mult_trilinear.tov"),
                              lines);
}

// Rows counted in the "Multilinears" row of the final summary (-1 when the
// row is missing).
long long multilinearrows(const e2e::Run& r) { return e2e::countafter(r.out, "Multilinears"); }

// The lower bound of the iteration log's second line: the root node after
// its relaxation rounds.
double rootbound(const e2e::Run& r) {
  std::istringstream in(r.out);
  std::string line;
  bool header = false;
  int seen = 0;
  while (std::getline(in, line)) {
    if (line.find("Iteration") != std::string::npos && line.find("Lower bound") != std::string::npos) {
      header = true;
      continue;
    }
    if (!header) continue;
    std::istringstream w(line);
    std::string it, open, time;
    double lower = 0;
    if (!(w >> it >> open >> time >> lower)) continue;
    if (++seen == 2) return lower;
  }
  return 1e300;
}

TEST(MultTrilinear, FacetsCloseTheRootThatTheBilinearRelaxationLeavesOpen) {
  e2e::Sandbox on, off;
  on.write("m.tov", withoptions(""));
  off.write("m.tov", withoptions("  multrel: 0;\n"));
  const e2e::Run a = on.run({"m.tov"});
  const e2e::Run b = off.run({"m.tov"});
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
  sb.write("m.tov", withoptions("  multmsize: 0;\n"));
  const e2e::Run r = sb.run({"m.tov"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("multmsize must be at least 1"), std::string::npos) << r.out;
  EXPECT_NEAR(e2e::timesbounds(r).upper, -4, 1e-6) << r.out;
}

}  // namespace
