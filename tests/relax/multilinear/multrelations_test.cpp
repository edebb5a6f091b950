// The identified relations y = h*x + m in the bound-tightening sweep: both
// directions, through the guarded merge, with open bounds kept open.
#include <gtest/gtest.h>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "reduction/nodetighten.h"

namespace tov {
namespace {

constexpr double kI = 1e51;

struct Case {
  const char* name;
  double h, m;
  double xlo, xup, ylo, yup;
  double exlo, exup, eylo, eyup;  // the box after the sweep
};

// Problem data of two variables and the objective row x(1), every other
// family of the sweep switched off.
void twovariables(double h, double m) {
  opt = OptionBlock();
  dims = ProblemDims();
  freeprobdata();
  dims.n = dims.norig = 2;
  dims.mlin = 1;
  opt.obttdo = opt.cvxbt = opt.arootlbttdo = opt.gclbttdo = opt.lclbttdo = 0;
  opt.agglbttdo = opt.cvxequad = 0;
  opt.citdo = 0;
  ProblemData& pd = probdata();
  pd.alin.assign(1, 1, 1.0);
  pd.jalin.assign(1, 1, 1);
  pd.ialin.assign(2);
  pd.ialin(1) = 1;
  pd.ialin(2) = 2;
  pd.lrlin.assign(1);
  pd.urlin.assign(1);
  pd.termcodes.assign(2, 1, 0);
  pd.idrelcount = 1;
  pd.idrelx.assign(1, 1, 1);
  pd.idrely.assign(1, 1, 2);
  pd.idrelratio.assign(1, 1, h);
  pd.idrelconst.assign(1, 1, m);
}

TEST(MultRelations, BoundsTravelAlongTheRelations) {
  const Case cases[] = {
      {"y = -2x + 1", -2, 1, 0, 1, -10, 10, 0, 1, -1, 1},
      {"y = 0x + 5 fixes y", 0, 5, 0, 1, -10, 10, 0, 1, 5, 5},
      {"x from y", 2, 0, -10, 10, 0, 1, 0, 0.5, 0, 1},
      {"x from y, negative ratio", -0.5, 1, -10, 10, 0, 2, -2, 2, 0, 2},
      {"an open x leaves y open", 1e-60, 0, -kI, kI, -kI, kI, -kI, kI, -kI, kI},
  };
  for (const Case& c : cases) {
    twovariables(c.h, c.m);
    Arr<double> lo(2), up(2);
    lo(1) = c.xlo;
    up(1) = c.xup;
    lo(2) = c.ylo;
    up(2) = c.yup;
    int ps = 0, infrow = 0, infcol = 0;
    lbtt(lo, up, kI, ps, infrow, infcol);
    EXPECT_NEAR(lo(1), c.exlo, 1e-9) << c.name;
    EXPECT_NEAR(up(1), c.exup, 1e-9) << c.name;
    EXPECT_NEAR(lo(2), c.eylo, 1e-9) << c.name;
    EXPECT_NEAR(up(2), c.eyup, 1e-9) << c.name;
  }
  // Switched off, the sweep leaves the box alone.
  twovariables(-2, 1);
  opt.intromultdo = 0;
  Arr<double> lo(2, 0.0), up(2, 1.0);
  lo(2) = -10;
  up(2) = 10;
  int ps = 0, infrow = 0, infcol = 0;
  lbtt(lo, up, kI, ps, infrow, infcol);
  EXPECT_EQ(lo(2), -10.0);
  EXPECT_EQ(ps, 0);
  freeprobdata();
}

}  // namespace
}  // namespace tov
