// Appending envelope rows, the vertex envelope and products of two powers
// (see envrows.h).
#include <cmath>

#include "relax/bilinear/envinternal.h"
#include "relax/bilinear/envrows.h"
#include "relax/bilinear/envsetup.h"
#include "relax/convex/cutbuffer.h"
#include "relax/convex/cvxstats.h"

namespace tov {

using namespace envdetail;

double ldenvrowscale(double viol) {
  // A weak row is scaled up to a violation of 1e-5; a violation of 0 or
  // less (possible when the reference violation is negative) would turn the
  // row round (or make it infinite), and leaves it as it is.
  return viol > 0 && viol < 1e-5 ? 1e-5 / viol : 1.0;
}

bool ldenvaddrow(RowBatch& rows, int x, int y, int w, double& cx, double& cy, double cw,
                 double& rhs, double viol, double infinity) {
  if (!(viol - ldenvmodule().violmin > 1e-8)) return false;
  const double s = ldenvrowscale(viol);
  cx *= s;
  cy *= s;
  cw *= s;
  rhs *= s;
  if (!std::isfinite(rhs) || std::fabs(rhs) > 1e8) return false;
  // Coefficients below kTinyCoef are left to the shared append, which moves
  // them into the side over the node's box; the others must be of a size
  // the LP can take, and not too far apart.
  const double c[3] = {cx, cy, cw};
  double big = 0, small = 1e300;
  for (double v : c) {
    const double a = std::fabs(v);
    if (!std::isfinite(v)) return false;
    if (a < kTinyCoef) continue;
    if (a > 1e8 || a < 1e-8) return false;
    big = std::fmax(big, a);
    small = std::fmin(small, a);
  }
  if (std::fabs(cx) < kTinyCoef && std::fabs(cy) < kTinyCoef) return false;
  if (big / small > 1e8) return false;
  const int cols[3] = {x, y, w};
  const double vals[3] = {cx, cy, cw};
  // Every row goes through the checked append; it counts there as a convex
  // row, so the count is moved to the envelope statistics.
  const long long before = cvxcutcount.cuts;
  if (!cutbufappend(rows, 3, cols, vals, -infinity, rhs)) return false;
  cvxcutcount.cuts = before;
  ++ldenvcutcount.cuts;
  return true;
}

EnvRow ldenvvertex(double xs, double xl, double xu, double ys, double yl, double yu, double ws,
                   double fll, double flu, double ful, double fuu) {
  EnvRow R;
  R.status = -1;
  if (!(xu - xl > 0) || !(yu - yl > 0)) return R;
  const double lx = (xs - xl) / (xu - xl), ly = (ys - yl) / (yu - yl);
  double V, cx, cy, rhs;
  if (fll + fuu >= flu + ful) {
    if (lx + ly >= 1) {
      V = flu * (1 - lx) + ful * (1 - ly) + fuu * (lx + ly - 1);
      cx = (fuu - flu) / (xu - xl);
      cy = (fuu - ful) / (yu - yl);
      rhs = cx * xu + cy * yu - fuu;
    } else {
      V = fll * (1 - lx - ly) + flu * ly + ful * lx;
      cx = (ful - fll) / (xu - xl);
      cy = (flu - fll) / (yu - yl);
      rhs = cx * xl + cy * yl - fll;
    }
  } else if (lx >= ly) {
    V = fll * (1 - lx) + ful * (lx - ly) + fuu * ly;
    cx = (ful - fll) / (xu - xl);
    cy = (fuu - ful) / (yu - yl);
    rhs = cx * xu + cy * yl - ful;
  } else {
    V = fll * (1 - ly) + flu * (ly - lx) + fuu * lx;
    cx = (fuu - flu) / (xu - xl);
    cy = (flu - fll) / (yu - yl);
    rhs = cx * xl + cy * yu - flu;
  }
  R.E = V;
  R.viol = V - ws;
  if (!(R.viol > 1e-8)) return R;
  R.cx = cx;
  R.cy = cy;
  R.rhs = rhs;
  R.status = 1;
  return R;
}

namespace {

// The end values of y^q over [yl, yu] as an affine factor: the values at
// the ends, or 0 and the larger one when the box holds 0.
void factorends(double yl, double yu, double q, double& vl, double& vu) {
  if (yl * yu >= 0) {
    vl = envterm(1, q, yl);
    vu = envterm(1, q, yu);
  } else {
    vl = 0;
    vu = std::fmax(envterm(1, q, yl), envterm(1, q, yu));
  }
}

// Lower two-point value of x^p with the factor coordinate v = y^q: -1e21
// when no case applies, 0 when the one-sided rule refuses.
double powlowvalue(double xs, double xl, double xu, double p, double ys, double yl, double yu,
                   double q) {
  double vl, vu;
  factorends(yl, yu, q, vl, vu);
  TwoPoint P;
  Pair pr;
  if (!setup(P, xs, xl, xu, envterm(1, q, ys), vl, vu, vl, vu)) return -1e21;
  const int st = powlowpair(P, p, pr);
  if (st == -1) return 0;
  if (st != 1) return -1e21;
  dropends(P, 1, p, false);
  double E, dx, dy;
  if (!finish(0, 1, p, P, pr, E, dx, dy)) return -1e21;
  return E;
}

}  // namespace

bool ldenvpowpick(double xs, double xl, double xu, double p, double ys, double yl, double yu,
                  double q, int& orient, double& E) {
  const double E1 = powlowvalue(xs, xl, xu, p, ys, yl, yu, q);
  const double E2 = powlowvalue(ys, yl, yu, q, xs, xl, xu, p);
  if (E1 <= -1e20 && E2 <= -1e20) return false;
  orient = E1 >= E2 ? 1 : 2;
  E = std::fmax(E1, E2);
  return true;
}

EnvRow ldenvpowprod(double xs, double xl, double xu, double p, double ys, double yl, double yu,
                    double q, double ws) {
  EnvRow R;
  int orient = 0;
  double E = 0;
  if (!ldenvpowpick(xs, xl, xu, p, ys, yl, yu, q, orient, E)) {
    R.status = -1;
    return R;
  }
  const double viol = E - ws;
  if (viol < 1e-8) {
    R.viol = viol;
    R.status = -1;
    return R;
  }
  if (orient == 1) {
    double vl, vu;
    factorends(yl, yu, q, vl, vu);
    R = ldenvpowlow(xs, xl, xu, p, envterm(1, q, ys), vl, vu, vl, vu, ws);
    R.cy = R.cy * envslope(1, q, ys);
  } else {
    double sl, su;
    factorends(xl, xu, p, sl, su);
    R = ldenvpowlow(ys, yl, yu, q, envterm(1, p, xs), sl, su, sl, su, ws);
    const double cs = R.cy;
    R.cy = R.cx;
    R.cx = cs * envslope(1, p, xs);
  }
  R.viol = viol;
  if (R.status == 1) R.rhs = R.cx * xs + R.cy * ys - R.E;
  if (R.status == 1 && !(std::isfinite(R.rhs) && std::isfinite(R.cx) && std::isfinite(R.cy)))
    R.status = 0;
  return R;
}

}  // namespace tov
