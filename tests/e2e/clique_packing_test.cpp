// Clique cuts from conflicts written as packing rows: sixteen binaries in
// four groups of four in pairwise conflict (and a ring of conflicts between
// the groups), each conflict once as x_i + x_j <= 1 and once as the weaker
// 2 x_i + 2 x_j <= 3, whose conflicts only probing finds. The clique cuts
// close the root of both forms; the stronger form must bound no worse.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

constexpr double kOptimum = 4.36;  // the heaviest binary of each group

// The root only (one iteration), without bound tightening, so that the
// bound is what the relaxation and its cut rounds give.
e2e::Run root(const e2e::Sandbox& sb, const std::string& model) {
  sb.write("m.tov", e2e::withoptionlines(e2e::readfile(std::string(TOVAK_MODELS) + "/" + model),
                                        "  maxiter: 1;\n  tdo: 0;\n"));
  return sb.run({"m.tov"});
}

// The count of the summary's clique line (-1 when missing).
int cliquecuts(const e2e::Run& r) {
  const std::string key = "      clique";
  const std::size_t p = r.out.find(key);
  return p == std::string::npos ? -1 : std::stoi(r.out.substr(p + key.size()));
}

TEST(CliqueCuts, PackingRowsBoundTheRootAsWellAsTheWeakerForm) {
  e2e::Sandbox sp, sw;
  const e2e::Run packing = root(sp, "clique_packing.tov");
  const e2e::Run weak = root(sw, "clique_weak.tov");
  const e2e::TimesBounds bp = e2e::timesbounds(packing), bw = e2e::timesbounds(weak);
  ASSERT_TRUE(bp.ok) << packing.out;
  ASSERT_TRUE(bw.ok) << weak.out;
  // A maximization: the upper bound is the relaxation's.
  EXPECT_LE(bw.upper, kOptimum + 1e-3) << weak.out;
  EXPECT_LE(bp.upper, bw.upper + 1e-6) << packing.out;
  EXPECT_GT(cliquecuts(packing), 0) << packing.out;
  EXPECT_NEAR(e2e::bestvalue(packing), kOptimum, 1e-9) << packing.out;
}

}  // namespace
