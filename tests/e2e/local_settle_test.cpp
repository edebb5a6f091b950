// Complete runs on what the local layer settles: the optimum of a convex
// model, the claim "Problem solved during preprocessing" (made only with an
// accepted point and bounds that meet), and the missing-bound check, which
// counts no bound the model's own bounds imply and keeps its detail lines in
// the summary file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

using e2e::bestvalue;
using e2e::timesbounds;

bool has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// A run that says the preprocessing solved the problem has a point and a
// record whose bounds meet within the gap test's tolerances (the defaults:
// 1e-6 absolute, 1e-4 relative; the record's lower bound is the fathoming
// threshold of the solution's value).
void expectsettledclaimholds(const e2e::Run& r, const std::string& model) {
  if (!has(r.out, "Problem solved during preprocessing")) return;
  const e2e::TimesBounds b = timesbounds(r);
  ASSERT_TRUE(b.ok) << model;
  EXPECT_EQ(b.status, 1) << model;
  EXPECT_LT(bestvalue(r), 1e299) << model << ": settled without a point";
  EXPECT_LE(b.upper - b.lower, 1.001 * std::max(1e-6, 1e-4 * std::fabs(b.upper))) << model;
}

struct SettleCase {
  const char* model;
  double optimum;
  bool bypreprocessing;  // the preprocessing alone settles it
};

TEST(LocalSettle, OptimaAndThePreprocessingClaim) {
  const SettleCase cases[] = {
      // Convex: the second local search, from the first one's point once the
      // model is known convex, reaches a point the check certifies.
      {"local_convex_disk.tov", 6 - 2 * std::sqrt(5.0), true},
      {"local_tiny_box.tov", 3.0, true},
      {"local_lp.tov", 4.5, true},
  };
  for (const SettleCase& c : cases) {
    e2e::Sandbox sb;
    sb.copymodel(c.model);
    const e2e::Run r = sb.run({c.model});
    ASSERT_EQ(r.status, 0) << c.model << "\n" << r.err;
    const e2e::TimesBounds b = timesbounds(r);
    ASSERT_TRUE(b.ok) << c.model;
    EXPECT_EQ(b.status, 1) << c.model;
    EXPECT_NEAR(bestvalue(r), c.optimum, 1e-6) << c.model;
    // A proven optimum: the lower bound is valid and closes the gap.
    EXPECT_LE(b.lower, c.optimum + 1e-9) << c.model;
    EXPECT_GE(b.lower, c.optimum - 1e-3 * std::max(1.0, std::fabs(c.optimum))) << c.model;
    if (c.bypreprocessing) {
      EXPECT_TRUE(has(r.out, "\n Problem solved during preprocessing\n")) << c.model << r.out;
    }
    expectsettledclaimholds(r, c.model);
  }
}

// The arguments of the logs of this model are ratios of variables bounded
// away from zero: positive, though bound tightening leaves their lower
// bounds at 0. None of them is missing, and the optimum is proven.
TEST(LocalSettle, ImpliedBoundsAreNotMissing) {
  e2e::Sandbox sb;
  const std::string text = e2e::readfile(std::string(TOVAK_SHARED_MODELS) + "/ex6_2_14.tov");
  ASSERT_FALSE(text.empty());
  sb.write("ratios.tov", "OPTIONS {\n  lpsol: 8;\n}\n" + text);
  const e2e::Run r = sb.run({"ratios.tov"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has(r.out, "User did not provide appropriate variable bounds.")) << r.out;
  const e2e::TimesBounds b = timesbounds(r);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.status, 1);
  EXPECT_NEAR(b.upper, -0.69535794, 1e-6);
  EXPECT_LE(b.lower, b.upper);
  EXPECT_GE(b.lower, -0.69535794 - 1e-3);
}

// Free factors of a product are missing bounds: they are set, the warning
// says so, and the detail lines stand in the summary file before the
// warning block (the summary channel goes on after them, never over them).
TEST(LocalSettle, MissingBoundsAreSetAndListedInOrder) {
  e2e::Sandbox sb;
  sb.copymodel("missbound_free.tov");
  const e2e::Run r = sb.run({"missbound_free.tov"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, " Number of missing variable or expression bounds =      4\n")) << r.out;
  EXPECT_TRUE(has(r.out, " Number of variable or expression bounds autoset =      4\n")) << r.out;
  const std::string sum = r.file("sum.lst");
  const std::size_t detail = sum.find("Missing bound for variable x");
  const std::size_t block = sum.find("Number of missing variable or expression bounds");
  ASSERT_NE(detail, std::string::npos) << sum;
  ASSERT_NE(block, std::string::npos) << sum;
  EXPECT_LT(detail, block);
  EXPECT_TRUE(has(sum.substr(block), "All done")) << sum;
  // Bounds were set: globality is not claimed.
  EXPECT_NE(timesbounds(r).lower, -0.25);
  EXPECT_NEAR(bestvalue(r), -0.25, 1e-6);
}

}  // namespace
