// The KKT check on worked examples: a certified optimum of a convex model,
// wrong multiplier signs, open duality gaps, infeasible points, bounds
// treated as absent, and a failing objective evaluation.
#include "local/kkt.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/probdata.h"
#include "frontend/evalservice.h"
#include "local/localfixture.h"

namespace tov {
namespace {

class Kkt : public testlocal::LocalModel {
 protected:
  // The check at x with bound multipliers rcv and row multipliers rm, after
  // the Jacobian at x was put where the local solve leaves it.
  int check(const Arr<double>& x, const Arr<double>& rcv, const Arr<double>& rm,
            int feasible = 1, double objadd = 0) {
    ProblemData& pd = probdata();
    const int nn = dims.nstack;
    std::vector<double> xn(nn), rows(dims.mstack);
    for (int i = 1; i <= nn; ++i) xn[i - 1] = x(pd.nlpvarorder(i));
    int mode = 1;
    allconseval(mode, xn.data(), rows.data(), pd.nlpjacval.data(), -111111);
    KktArgs a;
    a.xlo = &lo;
    a.xup = &up;
    a.x = &x;
    a.rc = &rcv;
    a.rowmult = &rm;
    a.n = nn;
    a.epsa = 1e-6;
    a.epsr = 1e-4;
    a.objadd = objadd;
    a.objcert = &cert;
    a.infinity = 1e51;
    a.feasible = feasible;
    a.inform = &inform;
    nlpkktcheck(a);
    return inform;
  }
  double cert = 0;
  int inform = -1;
};

TEST_F(Kkt, ConvexOptimumPassesAndWrongSignFails) {
  // min (x-2)^2 + (y-1)^2 on the unit disc: x* = (2, 1)/sqrt 5, the row at
  // its upper bound with multiplier 1 - sqrt 5 (grad f = lambda grad g).
  load("VARIABLES x, y;\n"
       "LOWER_BOUNDS { x: -5; y: -5; }\n"
       "UPPER_BOUNDS { x: 5; y: 5; }\n"
       "EQUATIONS disc;\n"
       "disc: x^2 + y^2 <= 1;\n"
       "OBJ: minimize (x - 2)^2 + (y - 1)^2;\n");
  const double r5 = std::sqrt(5.0);
  const Arr<double> x = point({2 / r5, 1 / r5});
  const Arr<double> zero = point({0, 0});
  Arr<double> rm(1, 1 - r5);
  EXPECT_EQ(check(x, zero, rm), 0);
  EXPECT_NEAR(cert, 6 - 2 * r5, 1e-12);
  rm(1) = r5 - 1;  // the sign of an active lower bound
  EXPECT_EQ(check(x, zero, rm), 3);
  EXPECT_EQ(cert, -1e51);
  rm(1) = 0;  // no multiplier at all
  EXPECT_EQ(check(x, zero, rm), 3);
}

TEST_F(Kkt, LagrangianValueAndGapOfLinearModel) {
  // min x + y s.t. x + y >= 1 on [0, 10]^2.
  load("VARIABLES x, y;\n"
       "LOWER_BOUNDS { x: 0; y: 0; }\n"
       "UPPER_BOUNDS { x: 10; y: 10; }\n"
       "EQUATIONS cover;\n"
       "cover: x + y >= 1;\n"
       "OBJ: minimize x + y;\n");
  struct Case {
    double x, y, rcx, rcy, mult;
    int feasible;
    int inform;
    double cert;
  } cases[] = {
      {0.5, 0.5, 0, 0, 1, 1, 0, 1.0},      // optimum, row active at its lower bound
      {1, 1, 0, 0, 1, 1, 4, 1.0},          // stationary, row slack: gap 1
      {1, 1, 0, 0, 1, 0, 4, 1.0},          // infeasible flag: value, then 4
      {0, 1, 0.5, 0.5, 0.5, 1, 4, 0.5},    // a bound multiplier at an inactive bound
      {0, 1, 0, 0, 1 + 1e-3, 1, 3, -1e51}, // residual 1e-3 over 3 terms > 2e-4
      // Residual 3e-4 over 3 terms passes the stationarity test, but over
      // the room of x (10) and y (9) it lowers the value by 19 * 3e-4.
      {0, 1, 0, 0, 1 + 3e-4, 1, 4, 1.0 - 19 * 3e-4},
      {0, 1, 1e-7, 0, 1, 1, 0, 1.0},       // a tiny multiplier at its active bound
  };
  for (const Case& c : cases) {
    const Arr<double> x = point({c.x, c.y});
    const Arr<double> rcv = point({c.rcx, c.rcy});
    const Arr<double> rm(1, c.mult);
    EXPECT_EQ(check(x, rcv, rm, c.feasible), c.inform) << c.x << " " << c.y << " " << c.mult;
    EXPECT_NEAR(cert, c.cert, 1e-3) << c.x << " " << c.y << " " << c.mult;
  }
}

TEST_F(Kkt, GapWithinTheGapTestsTolerancesOnly) {
  // min 0.01 (x + y) s.t. x + y >= 1 on [0, 10]^2: optimum 0.01. At
  // x = 0.502, y = 0.5 with the row's multiplier 0.01 the Lagrangian value
  // is 0.01 and the gap 2e-5: above 1e-6 and above 1e-4 of the value, so a
  // pass would put the lower bound (the fathoming threshold of 0.01002)
  // above the optimum. An objective constant of 1000 makes the relative
  // tolerance 0.1 and the same point passes.
  load("VARIABLES x, y;\n"
       "LOWER_BOUNDS { x: 0; y: 0; }\n"
       "UPPER_BOUNDS { x: 10; y: 10; }\n"
       "EQUATIONS cover;\n"
       "cover: x + y >= 1;\n"
       "OBJ: minimize 0.01*x + 0.01*y;\n");
  const Arr<double> zero = point({0, 0});
  const Arr<double> rm(1, 0.01);
  struct Case {
    double x, objadd;
    int inform;
  } cases[] = {
      {0.502, 0, 4},       // gap 2e-5
      {0.502, 1000, 0},    // 2e-5 <= 1e-4 * 1000.01
      {0.5000009, 0, 0},   // gap 9e-9 <= 1e-6
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(point({c.x, 0.5}), zero, rm, 1, c.objadd), c.inform) << c.x << " " << c.objadd;
    EXPECT_NEAR(cert, 0.01, 1e-12) << c.x << " " << c.objadd;
  }
}

TEST_F(Kkt, BoundsBeyond1e20AreAbsent) {
  // min -x on x <= u: the bound multiplier is -1 at x = u.
  load("VARIABLES x;\n"
       "LOWER_BOUNDS { x: 0; }\n"
       "UPPER_BOUNDS { x: 3; }\n"
       "OBJ: minimize -x;\n");
  const Arr<double> x = point({3});
  const Arr<double> rcv = point({-1});
  const Arr<double> rm(1, 0.0);
  EXPECT_EQ(check(x, rcv, rm), 0);
  EXPECT_NEAR(cert, -3, 1e-12);
  // At a point below the bound the bound's term opens the gap.
  const Arr<double> inside = point({2});
  EXPECT_EQ(check(inside, rcv, rm), 4);
  EXPECT_NEAR(cert, -3, 1e-12);  // -2 - (-1)(2 - 3)
  // The same multiplier against a bound at 1e20 proves nothing: -x has no
  // least value on [0, 1e20), so the gradient stays unexplained wherever
  // the point is.
  up(1) = 1e20;
  EXPECT_EQ(check(x, rcv, rm), 3);
  EXPECT_EQ(cert, -1e51);
  EXPECT_EQ(check(inside, rcv, rm), 3);
}

TEST_F(Kkt, RowMultiplierWithoutItsBoundIsNoProof) {
  // min -x - y over x + y >= -1e21 on [0, 1e20]^2 has no least value. A
  // row multiplier of -1 explains the gradient at any point, but the row
  // has no upper side for it to price: no certificate.
  load("VARIABLES x, y;\n"
       "LOWER_BOUNDS { x: 0; y: 0; }\n"
       "UPPER_BOUNDS { x: 1e20; y: 1e20; }\n"
       "EQUATIONS floor;\n"
       "floor: x + y >= -1e21;\n"
       "OBJ: minimize -x - y;\n");
  const Arr<double> zero = point({0, 0});
  const Arr<double> rm(1, -1.0);
  EXPECT_EQ(check(point({1, 3}), zero, rm), 3);
  EXPECT_EQ(cert, -1e51);
}

TEST_F(Kkt, FailingGradientGivesThree) {
  // log(x) at x = -1: the objective evaluation fails.
  load("VARIABLES x;\n"
       "LOWER_BOUNDS { x: -2; }\n"
       "UPPER_BOUNDS { x: 2; }\n"
       "OBJ: minimize log(x + 3) + x^2;\n");
  const Arr<double> rcv = point({0});
  const Arr<double> rm(1, 0.0);
  EXPECT_EQ(check(point({-1 / 6.0 + 0.0}), rcv, rm), 3);  // gradient 1/(x+3) + 2x != 0
  // The stationary point of log(x + 3) + x^2: 2x^2 + 6x + 1 = 0.
  const double xs = (-6 + std::sqrt(28.0)) / 4;
  EXPECT_EQ(check(point({xs}), rcv, rm), 0);
  EXPECT_EQ(check(point({-3.5}), rcv, rm), 3);  // NaN
}

}  // namespace
}  // namespace tov
