// The anchor's tangent row written before a node's first LP: the point in
// hand then is the one the node came with, which may satisfy the row, so
// the row must not depend on cutting it off.
#include <gtest/gtest.h>

#include "relax/convex/cutbuffer.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/handform.h"
#include "relax/convex/quadcuts.h"

namespace tov {
namespace {

constexpr double kInf = 1e51;

// q = x1^2 + x2^2 over variables 1, 2 (V = I), its squares on columns 3, 4,
// on a row bounded above; the module holds it as its only form.
void oneform() {
  CvxRelModule& M = cvxmodule();
  M.cvxmultiqcut = 1;
  M.nquad = 1;
  M.quads = Arr<QuadForm>(1);
  M.quads(1) = handform(false);
  M.quads(1).cuttype = 0;
  quadcutsize(2, 2);
}

TEST(QuadAnchorCuts, RowAtTheAnchorWhetherOrNotThePointViolatesIt) {
  oneform();
  Arr<double> lo(4, -2.0), up(4, 4.0), anchor(4, 0.0);
  anchor(1) = 1;
  anchor(2) = -0.5;
  anchor(3) = 1;
  anchor(4) = 0.25;
  struct Case {
    double w;    // the point's square columns (x = anchor)
    bool always;
    int rows;
  };
  // At w = 5 the point lies above the tangent plane (no violation); at
  // w = 0 below it.
  for (const Case c : {Case{5, false, 0}, Case{5, true, 1}, Case{0, false, 1}, Case{0, true, 1}}) {
    Arr<double> x = anchor;
    x(3) = x(4) = c.w;
    CutRowBuffer buf;
    cutbufclear(buf);
    quadanchorcuts(buf, lo, up, x, kInf, anchor, false, c.always);
    ASSERT_EQ(buf.rows, c.rows) << c.w << " " << c.always;
    if (c.rows == 0) continue;
    // The tangent plane at the anchor: tight at its true squares, and it
    // holds wherever the squares are true.
    double at = 0;
    for (int e = buf.start(1); e < buf.start(2); ++e) at += buf.val(e) * anchor(buf.col(e));
    EXPECT_NEAR(at, buf.upper(1), 1e-12);
    for (double a : {-2.0, 0.0, 3.5})
      for (double b : {-2.0, 1.0, 4.0}) {
        Arr<double> p(4, 0.0);
        p(1) = a;
        p(2) = b;
        p(3) = a * a;
        p(4) = b * b;
        double act = 0;
        for (int e = buf.start(1); e < buf.start(2); ++e) act += buf.val(e) * p(buf.col(e));
        EXPECT_LE(act, buf.upper(1) + 1e-12) << a << " " << b;
      }
  }
  cvxmodule() = CvxRelModule();
}

}  // namespace
}  // namespace tov
