// Convex quadratic objectives: a dense positive semidefinite form over ten
// share lots with linear rows (models from bench/qp/generate, seed 1). The
// relaxation of the form must bound it at its optimum at the root, whether
// the form is the objective or a row bounding an objective variable. The
// convexity detection is off, so that the relaxation, not the convex stop,
// proves the optimum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

struct QpCase {
  const char* model;
  double optimum;
};

class ConvexQpRoot : public ::testing::TestWithParam<QpCase> {};

TEST_P(ConvexQpRoot, ProvedOptimalAtTheRoot) {
  const QpCase c = GetParam();
  e2e::Sandbox sb;
  sb.write("m.tov", "OPTIONS {\n  maxtime: 60;\n  iscvxdo: 0;\n}\n" +
                        e2e::readfile(std::string(TOVAK_MODELS) + "/" + c.model));
  const e2e::Run r = sb.run({"m.tov"});
  EXPECT_EQ(e2e::timesstatus(r), 1) << r.out;
  EXPECT_EQ(e2e::modelstatus(r), 1) << r.out;
  EXPECT_NEAR(e2e::bestvalue(r), c.optimum, 2e-4 * c.optimum) << r.out;
  const std::vector<std::string> w = e2e::timesrecord(r);
  ASSERT_GT(w.size(), 10u) << r.out;
  EXPECT_EQ(std::stoi(w[10]), 1) << r.out;  // the root node only
}

// With the detection on, the form is shown convex and the local solution
// settles the model in preprocessing (node count -1).
TEST_P(ConvexQpRoot, SettledInPreprocessingWhenShownConvex) {
  const QpCase c = GetParam();
  e2e::Sandbox sb;
  sb.write("m.tov", "OPTIONS {\n  maxtime: 60;\n}\n" +
                        e2e::readfile(std::string(TOVAK_MODELS) + "/" + c.model));
  const e2e::Run r = sb.run({"m.tov"});
  EXPECT_EQ(e2e::modelstatus(r), 1) << r.out;
  EXPECT_NEAR(e2e::bestvalue(r), c.optimum, 2e-4 * c.optimum) << r.out;
  EXPECT_NE(r.out.find("Problem solved during preprocessing"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Models, ConvexQpRoot,
                         ::testing::Values(QpCase{"qp_c10.tov", 1.6695172},
                                           QpCase{"qp_c10row.tov", 1.6695172}),
                         [](const ::testing::TestParamInfo<QpCase>& i) {
                           std::string s = i.param.model;
                           return s.substr(0, s.find('.'));
                         });

}  // namespace
