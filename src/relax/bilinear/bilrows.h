// The bilinear product rows of a node (module data in bilmodule.h):
//  - each template (a linear row L <= a.x <= U times a multiplier y of both
//    signs) gives two rows with the node's bounds Ly <= y <= Uy: with b the
//    row bound of smaller magnitude, (a.x - b)(y - Ly) >= 0 and
//    (a.x - b)(Uy - y) >= 0 for b = L, the same with b - a.x for b = U, each
//    product x_j*y replaced by its product variable;
//  - each product w = v*y of a variable v defined by an equality row
//    d*v = sum a_k c_k - b gives w <= or >= sum (a_k/d) E_k - (b/d) y, E_k an
//    estimator of c_k*y over the box chosen at the LP point (McCormick, or
//    the tangent or the secant of y^2).
// Every row goes through the shared checked append (cutbuffer.h).
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"
#include "relax/convex/cutbuffer.h"

namespace tov {

// What the node routines read: the box, the LP point (rounds only), the
// model's linear rows with their bounds, the option infinity and the round.
struct BilNodeContext {
  const Arr<double>* xlo = nullptr;
  const Arr<double>* xup = nullptr;
  const Arr<double>* x = nullptr;
  LinearRows lin;
  double infinity = 1e51;
  int round = 1;
};

// One relaxation round: appends the rows the LP point violates by more than
// 1e-8 (coefficient ratio at most 1e8). In round 2 and later it works only
// when the previous round of the node found at least 5% of its most rows
// strongly violated.
void bilrelcuts(CutRowBuffer& rows, const BilNodeContext& at);

// The base relaxation of a node: both rows of every template for the box,
// not looking at a point (source-row bounds of magnitude infinity/10 or
// more give none; coefficient ratio at most 1e8).
void bilrelbase(CutRowBuffer& rows, const BilNodeContext& at);

// Estimator of a*(c*y) over the box [lc, uc] x [ly, uy], chosen at the point
// (cs, ys): the lower one when under is true, else the upper one. The
// estimator reads ec*c + ey*y - k (ec and ey add up when c = y).
void bilrelterm(bool under, bool square, double a, double lc, double uc, double cs, double ly,
                double uy, double ys, double& ec, double& ey, double& k);

// Puts the node routines into the relaxation rounds (those with rows to
// give), and takes them out.
void bilrelregister();
void bilrelunregister();

}  // namespace tov
