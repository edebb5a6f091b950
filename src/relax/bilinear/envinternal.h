// Shared helpers of the envelope builders and the cut round: the two-point
// problem, its optimal pairs and the tangent row of its value; one group at
// a node and the rules that append its rows.
#pragma once

#include "foundation/array.h"
#include "lpmip/relaxlp.h"
#include "relax/bilinear/envrows.h"
#include "relax/bilinear/envsetup.h"

namespace tov {
namespace envdetail {

// The two-point problem at the point: x in [xl, xu], the factor coordinate
// y in [yl, yu] with end values tl, tu, lam the weight of the lower end.
// mu = 1 - lam, computed on its own for accuracy; slack is what the value
// gives away for end values taken as 0.
struct TwoPoint {
  double xs = 0, xl = 0, xu = 0, ys = 0, yl = 0, yu = 0, tl = 0, tu = 0, lam = 0, mu = 0;
  double slack = 0;
};

// The smallest weight of an end of the factor for which rows are made.
constexpr double kMinWeight = 1e-6;
// A pair (x1, x2) of the problem; x1fixed when the case fixes x1 at a bound
// (the multiplier then comes from x2).
struct Pair {
  double x1 = 0, x2 = 0;
  bool x1fixed = false;
};

// Fills P; false when the box or the point gives no weight in (0, 1).
bool setup(TwoPoint& P, double xs, double xl, double xu, double ys, double yl, double yu,
           double tl, double tu);
// The cases of the ratio r = x1/x2 at the stationary pair; orientation 1
// (A) or 2 (B). False when no case applies.
bool ratiopair(int orient, const TwoPoint& P, double r, Pair& pr);
// Takes end values of 1e-8 or less as 0 (tu only when both) and records
// the slack this gives away for the term (code, p) over the box.
void dropends(TwoPoint& P, int code, double p, bool both);
// The value E at the pair, moved by the slack away from the side's
// direction (down on side 0, up on side 1), and its gradient in (x*, y*)
// for the term (code, p).
bool finish(int side, int code, double p, const TwoPoint& P, Pair pr, double& E, double& dx,
            double& dy);
// The row of value E and gradient (dx, dy) on side 0 (lower) or 1 (upper).
EnvRow makerow(int side, const TwoPoint& P, double E, double dx, double dy, double ws);
// finish then makerow; status 0 when the value is not finite.
EnvRow solve(int side, int code, double p, const TwoPoint& P, const Pair& pr, double ws);

// The optimal pairs of the builders: lower side of a^x, upper side of x^p
// and of log x, lower side of x^p (1 a pair, -1 the builder's refusal, 0
// no case).
bool exppair(const TwoPoint& P, double a, Pair& pr);
bool powuppair(const TwoPoint& P, double p, Pair& pr);
bool loguppair(const TwoPoint& P, Pair& pr);
int powlowpair(const TwoPoint& P, double p, Pair& pr);
// The value E of the problem for a monotone term (code 1 or 2, mono 1
// increasing, -1 decreasing) whose upper end of the factor carries the chord
// of the term and whose lower end its tangent point, with the gradient
// (dx, dy) of E in (x*, y*); false when the box has no width or a value is
// not finite.
bool monochord(int code, double p, int mono, const TwoPoint& P, double& E, double& dx,
               double& dy);

// The largest |f(v) - c| over v in [lo, up] for the term (code, p): over
// its ends and the point inside where the term may turn; HUGE_VAL when a
// value there is not finite.
double termdeviation(int code, double p, double lo, double up, double c);

// One group at the node: the rows to append to, the box and the point.
struct GroupAt {
  RowBatch* rows = nullptr;
  const LdenvGroup* g = nullptr;
  const Arr<double>* lo = nullptr;
  const Arr<double>* up = nullptr;
  const Arr<double>* pt = nullptr;
  double inf = 1e51, M = 1e20;
  int x = 0, y = 0, w = 0;
  double xs = 0, xl = 0, xu = 0, ys = 0, yl = 0, yu = 0, ws = 0;
};

// The side of the rows wanted for a relation of value F at the point:
// T = 0 under-estimating, 1 over-estimating; false when none is wanted.
bool sidefor(int cuttype, double ws, double F, int& T);
// The McCormick row of w = x*y of the wanted side over the box.
void mccormick(GroupAt& G, int cuttype, int x, int y, int w, double xs, double xl, double xu,
               double ys, double yl, double yu, double ws);
// Appends a builder's row with coefficient cw on w; false when none.
bool append(GroupAt& G, EnvRow R, double cw);
// The rule of a group of two univariate terms.
void productgroup(GroupAt& G);

}  // namespace envdetail
}  // namespace tov
