// Domain restriction on models as the front end reformulates them: the
// exponent of a negative base is an auxiliary k + 1, which must count as
// integral exactly when k does. The front end takes a continuous k only when
// it is fixed at an integer, so the boxes where k is not integral are the
// ones a search hands the restriction, not the declared ones.
#include <string>

#include "reducefixture.h"
#include "reduction/boxtest.h"
#include "reduction/rootreduce.h"
#include "search/searchfixture.h"

namespace tov {
namespace {

using ModelDomain = reducetest::ReduceTest;

std::string model(const char* kind, double klo, double kup) {
  return std::string(kind) + " k;\nVARIABLES w;\nLOWER_BOUNDS { k: " + std::to_string(klo) +
         "; w: -100; }\nUPPER_BOUNDS { k: " + std::to_string(kup) +
         "; w: 100; }\nEQUATIONS e1;\ne1: w - (-2)^(k+1) == 0;\nOBJ: minimize w;\n";
}

TEST_F(ModelDomain, NegativeBaseWithAnAuxiliaryExponent) {
  struct Case {
    const char* what;
    const char* kind;
    double dlo, dup;  // the bounds k is declared with
    double klo, kup;  // the box handed to the restriction
    bool kept;
  };
  const std::vector<Case> cases = {
      {"integer k", "INTEGER_VARIABLES", 0, 3, 0, 3, true},
      {"continuous k over a range", "VARIABLES", 2, 2, 0, 3, false},
      {"continuous k fixed at 2", "VARIABLES", 2, 2, 2, 2, true},
      {"continuous k fixed at 2.5", "VARIABLES", 2, 2, 2.5, 2.5, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(testmodel::parsefresh(model(c.kind, c.dlo, c.dup)), 0) << c.what;
    testmodel::setupfresh();
    ASSERT_EQ(dims.mpow, 1) << c.what;
    const int n = dims.n;
    Arr<double> lo(n, -1e51), up(n, 1e51);
    // k is the first variable (discrete ones first, then continuous).
    lo(1) = c.klo;
    up(1) = c.kup;
    const int x = probdata().powx(1);
    EXPECT_GT(x, dims.norig) << c.what << ": the exponent is an auxiliary";
    int changed = 0;
    tovdomain(lo, up, n, changed);
    EXPECT_EQ(tovinf(lo, up, n) == 0, c.kept) << c.what;
    EXPECT_EQ(integralinfact(x, lo, up), c.kept) << c.what;
  }
  testmodel::releasemodel();
}

}  // namespace
}  // namespace tov
