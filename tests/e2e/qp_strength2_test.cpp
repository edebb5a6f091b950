// Integer share-lot models (bench/qp/generate, seed 1) searched to the end.
// At a convex node the local solve of the continuous relaxation anchors the
// form's tangent row; once the LP meets that value no cut round follows, and
// the node's point is the relaxation's optimum, whose fractional lots the
// branching reads (the LP's point is a vertex of the tangent planes, with
// at most as many fractional lots as rows). The reduced costs kept with that
// point must still bound only the side the point sits at: a wrong one would
// cut the optimum off, which the optimum checks below would see.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

constexpr double kOptimum12 = 1.48926502;  // qp2_i12 and qp2_i12row
constexpr double kOptimum14 = 1.30733089;  // qp2_i14

struct SearchCase {
  const char* name;
  const char* model;
  const char* options;
  double optimum;
};

e2e::Run solve(const e2e::Sandbox& sb, const SearchCase& c) {
  sb.write("m.tov", e2e::withoptionlines(
                        e2e::readfile(std::string(TOVAK_MODELS) + "/" + c.model + ".tov"),
                        std::string("  maxtime: 60;\n") + c.options));
  return sb.run({"m.tov"});
}

class IntegerQpSearch : public ::testing::TestWithParam<SearchCase> {};

// The search proves the integer optimum, and its bound never passes it.
TEST_P(IntegerQpSearch, ProvesTheIntegerOptimum) {
  e2e::Sandbox sb;
  const SearchCase& c = GetParam();
  const e2e::Run r = solve(sb, c);
  EXPECT_EQ(e2e::modelstatus(r), 1) << r.out;
  EXPECT_NEAR(e2e::bestvalue(r), c.optimum, 1e-4 * c.optimum) << r.out;
  const e2e::TimesBounds b = e2e::timesbounds(r);
  ASSERT_TRUE(b.ok) << r.out;
  EXPECT_LE(b.lower, c.optimum + 1e-6) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Models, IntegerQpSearch,
    ::testing::Values(SearchCase{"objective_nomipcuts", "qp2_i12", "  miprel: 0;\n", kOptimum12},
                      SearchCase{"row_nomipcuts", "qp2_i12row", "  miprel: 0;\n", kOptimum12},
                      SearchCase{"row_defaults", "qp2_i12row", "", kOptimum12},
                      SearchCase{"objective14_nomipcuts", "qp2_i14", "  miprel: 0;\n",
                                 kOptimum14}),
    [](const ::testing::TestParamInfo<SearchCase>& i) { return std::string(i.param.name); });

// Branching on the lots the relaxation's optimum leaves fractional closes the
// 14-lot model in about 50 nodes; branching on those of the LP's vertex took
// 135.
TEST(IntegerQpBranching, FewNodesFromTheRelaxationsOptimum) {
  e2e::Sandbox sb;
  const e2e::Run r = solve(sb, {"", "qp2_i14", "  miprel: 0;\n", kOptimum14});
  EXPECT_EQ(e2e::modelstatus(r), 1) << r.out;
  const int nodes = e2e::timesnodes(r);
  EXPECT_GT(nodes, 0) << r.out;
  EXPECT_LE(nodes, 80) << r.out;
}

}  // namespace
