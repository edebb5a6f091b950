// The envelope cut round: groups of products, compositions with a linear
// form and a^(x*y) (see envcuts.h); products of two univariate terms are
// handled in envdispatch.cpp.
#include "relax/bilinear/envcuts.h"

#include <algorithm>
#include <cmath>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "relax/bilinear/envinternal.h"
#include "relax/bilinear/envrows.h"
#include "relax/bilinear/envsetup.h"
#include "relax/convex/cutbuffer.h"
#include "relax/convex/termvalues.h"

namespace tov {

namespace envdetail {

// Decides which side of F a row must cut: T = 0 asks for an under-estimator (ws lies below F), T =
// 1 for an over-estimator. Cut types 0 and 1 admit just their own side, while other values take
// whichever side is violated. With ws = 3 and F = 5, type 0 gives T = 0 and type 1 returns false.
// The negated first test also rejects a NaN.
bool sidefor(int cuttype, double ws, double F, int& T) {
  if (!(std::fabs(ws - F) > 1e-8)) return false;
  if (cuttype == 0) {
    T = 0;
    return ws < F - 1e-8;
  }
  if (cuttype == 1) {
    T = 1;
    return ws > F + 1e-8;
  }
  T = ws <= F - 1e-8 ? 0 : 1;
  return true;
}

// A rule that found no row reports a status other than 1 and is dropped here. Callers pass cw = -1
// for an under-estimator and 1 for an over-estimator.
bool append(GroupAt& G, EnvRow R, double cw) {
  if (R.status != 1) return false;
  return ldenvaddrow(*G.rows, G.x, G.y, G.w, R.cx, R.cy, cw, R.rhs, R.viol, G.inf);
}

// Rows read cx*x + cy*y + cw*w <= rhs. The indices and values come as arguments rather than from G
// because the fallback for two univariate terms calls this with the variables that hold those
// terms.
void mccormick(GroupAt& G, int cuttype, int x, int y, int w, double xs, double xl, double xu,
               double ys, double yl, double yu, double ws) {
  int T;
  if (!sidefor(cuttype, ws, xs * ys, T)) return;
  double cx, cy, cw, rhs, V, viol;
  if (T == 0) {
    // Takes the larger of the two under-estimating planes at the point. On x in [0,2], y in [0,4]
    // at (0.5,1), 4 < 8 holds and the first plane gives 0, where the other gives -4.
    if (ys * (xu - xl) + xs * (yu - yl) < xu * yu - xl * yl) {
      cx = yl;
      cy = xl;
      rhs = xl * yl;
      V = xl * ys + yl * xs - xl * yl;
    } else {
      cx = yu;
      cy = xu;
      rhs = xu * yu;
      V = xu * ys + yu * xs - xu * yu;
    }
    cw = -1;
    viol = V - ws;
  } else {
    // Takes the smaller of the two over-estimating planes. On the same box at (1.5,1), 0 < 4 holds
    // and the first plane gives 2 against 6.
    if (xl * yu - xu * yl < (yu - yl) * xs - (xu - xl) * ys) {
      cx = -yl;
      cy = -xu;
      rhs = -xu * yl;
      V = xu * ys + yl * xs - xu * yl;
    } else {
      cx = -yu;
      cy = -xl;
      rhs = -xl * yu;
      V = xl * ys + yu * xs - xl * yu;
    }
    cw = 1;
    viol = ws - V;
  }
  // A point can miss the product and still lie inside the envelope, so the plane needs its own
  // violation test. At (0.5,1) with ws = 0 the product is 0.5, but the plane is 0 and no row is
  // added.
  if (viol > 1e-8) ldenvaddrow(*G.rows, x, y, w, cx, cy, cw, rhs, viol, G.inf);
}

}  // namespace envdetail

namespace {

using namespace envdetail;

bool inside(double v, double M) { return v > -M && v < M; }

// The skip tests of a group: finite bounds and point, and a wide enough box.
bool loadgroup(GroupAt& G) {
  const LdenvGroup& g = *G.g;
  G.x = g.indices[0];
  G.y = g.indices[1];
  G.w = g.indices[2];
  const Arr<double>& lo = *G.lo;
  const Arr<double>& up = *G.up;
  const Arr<double>& pt = *G.pt;
  G.xl = lo(G.x);
  G.xu = up(G.x);
  G.xs = pt(G.x);
  G.yl = lo(G.y);
  G.yu = up(G.y);
  G.ys = pt(G.y);
  G.ws = pt(G.w);
  // Kinds 2 and 3 need width in both directions. The others pass with one wide side, as
  // productgroup has a univariate row for a box that is a point in the other.
  const bool wide = g.kind == 2 || g.kind == 3;
  const double M = G.M;
  if (!inside(G.xl, M) || !inside(G.xu, M) || (wide && G.xu - G.xl < 1e-8) || !inside(G.xs, M))
    return false;
  if (!inside(G.yl, M) || !inside(G.yu, M) || (wide && G.yu - G.yl < 1e-8) || !inside(G.ys, M))
    return false;
  if (!std::isfinite(G.ws) || !(G.xu - G.xl > 1e-8 || G.yu - G.yl > 1e-8)) return false;
  // The closed forms hold on the box: a point a hair outside it is taken at
  // the bound (any point gives a valid row).
  G.xs = std::min(std::max(G.xs, G.xl), G.xu);
  G.ys = std::min(std::max(G.ys, G.yl), G.yu);
  return true;
}

// F(z) of a kind-2 group; NaN when not defined or not below the cap.
double formvalue(int code, double e, double z, double inf) {
  // The logarithmic code needs a positive argument. NaN marks every unusable value, so callers
  // need a single kind of test.
  if (code == 3 && !(z > 0)) return NAN;
  const double v = envterm(code, e, z);
  return (std::isfinite(v) && v > -inf && v < inf) ? v : NAN;
}

// Kind 2: w = F(c1 x + c0 + c2 y) with F convex or concave over the range.
void formgroup(GroupAt& G) {
  const LdenvGroup& g = *G.g;
  const int code = g.functions[0];
  const double e = g.exponents[0];
  const double c0 = g.coefficients[0], c1 = g.coefficients[1], c2 = g.coefficients[2];
  auto z = [&](double x, double y) { return c1 * x + c0 + c2 * y; };
  const double F = formvalue(code, e, z(G.xs, G.ys), G.inf);
  int T;
  if (std::isnan(F) || !sidefor(g.cuttype, G.ws, F, T)) return;
  // Code 2, the exponential, is convex on any range and keeps k = 1; powers and logarithms are
  // classified over the range of z below.
  int k = 1;
  if (code == 1 || code == 3) {
    // Each term takes its own minimum because a coefficient may be negative: -x + 2y with x in
    // [1,3], y in [0,1] ranges from -3 to 1.
    const double zl = std::min(c1 * G.xl, c1 * G.xu) + c0 + std::min(c2 * G.yl, c2 * G.yu);
    const double zu = std::max(c1 * G.xl, c1 * G.xu) + c0 + std::max(c2 * G.yl, c2 * G.yu);
    k = -2;
    expclass(code, e, zl, zu, k);
    if (k != 1 && k != 2) return;
  }
  const double fll = formvalue(code, e, z(G.xl, G.yl), G.inf);
  const double flu = formvalue(code, e, z(G.xl, G.yu), G.inf);
  const double ful = formvalue(code, e, z(G.xu, G.yl), G.inf);
  const double fuu = formvalue(code, e, z(G.xu, G.yu), G.inf);
  if (std::isnan(fll) || std::isnan(flu) || std::isnan(ful) || std::isnan(fuu)) return;
  // The corners determine the under-estimator of a concave F and the over-estimator of a convex
  // one. The latter reuses the same routine on -w and -F, hence cw = 1. The other two pairings add
  // no row.
  if (k == 2 && T == 0)
    append(G, ldenvvertex(G.xs, G.xl, G.xu, G.ys, G.yl, G.yu, G.ws, fll, flu, ful, fuu), -1);
  else if (k == 1 && T == 1)
    append(G, ldenvvertex(G.xs, G.xl, G.xu, G.ys, G.yl, G.yu, -G.ws, -fll, -flu, -ful, -fuu),
           1);
}

// Kind 3: w = a^(x y) over a nonnegative box.
void exppgroup(GroupAt& G) {
  const LdenvGroup& g = *G.g;
  const double a = g.exponents[0];
  if (G.xs - G.xl < 1e-8 || G.xu - G.xs < 1e-8 || G.ys - G.yl < 1e-8 || G.yu - G.ys < 1e-8)
    return;
  const double F = formvalue(2, a, G.xs * G.ys, G.inf);
  int T;
  if (std::isnan(F) || !sidefor(g.cuttype, G.ws, F, T)) return;
  if (G.xl < 0 || G.yl < 0) return;
  // Along either axis a^(x*y) is convex, so its over-estimator is fixed by the four corners.
  if (T == 1) {
    const double fll = formvalue(2, a, G.xl * G.yl, G.inf), flu = formvalue(2, a, G.xl * G.yu, G.inf);
    const double ful = formvalue(2, a, G.xu * G.yl, G.inf), fuu = formvalue(2, a, G.xu * G.yu, G.inf);
    if (std::isnan(fll) || std::isnan(flu) || std::isnan(ful) || std::isnan(fuu)) return;
    append(G, ldenvvertex(G.xs, G.xl, G.xu, G.ys, G.yl, G.yu, -G.ws, -fll, -flu, -ful, -fuu), 1);
    return;
  }
  // The arguments are ordered so that the second's lower bound times the first's upper is at least
  // the reverse product. For x in [2,3], y in [1,4], 3 < 8 puts y first, and the coefficients are
  // swapped back afterwards.
  if (G.yl * G.xu < G.xl * G.yu) {
    EnvRow R = ldenvcompxy(G.ys, G.yl, G.yu, G.xs, G.xl, G.xu, a, 2, G.ws);
    std::swap(R.cx, R.cy);
    append(G, R, -1);
  } else {
    append(G, ldenvcompxy(G.xs, G.xl, G.xu, G.ys, G.yl, G.yu, a, 2, G.ws), -1);
  }
}

}  // namespace

void ldenvcuts(RoundRowSet& rows, const RoundCutContext& at) {
  LdenvModule& L = ldenvmodule();
  if (L.count == 0 || at.xlo == nullptr || at.xup == nullptr || at.ylevel == nullptr) return;
  ldenvcutcount.seconds = cputic(ldenvcutcount.seconds);
  const CutRowBox box(*at.xlo, *at.xup);
  GroupAt G;
  G.rows = &rows;
  G.lo = at.xlo;
  G.up = at.xup;
  G.pt = at.ylevel;
  G.inf = opt.infinity;
  // Bounds of 1e20 or more count as infinite even when the infinity option is larger.
  G.M = std::min(1e20, opt.infinity);
  for (int i = 0; i < L.count && i < static_cast<int>(L.groups.size()); ++i) {
    G.g = &L.groups[static_cast<std::size_t>(i)];
    // G is reused across groups, and productgroup may shift its point, so the box and point are
    // reloaded for each group.
    if (!loadgroup(G)) continue;
    switch (G.g->kind) {
      case 0:
        mccormick(G, G.g->cuttype, G.x, G.y, G.w, G.xs, G.xl, G.xu, G.ys, G.yl, G.yu, G.ws);
        break;
      case 1:
        productgroup(G);
        break;
      case 2:
        formgroup(G);
        break;
      case 3:
        exppgroup(G);
        break;
      default:
        break;
    }
  }
  // Closes the last row by storing where the next would start, provided the array has room for
  // that entry.
  if (rows.start.allocated() && rows.start.ub() >= rows.rows + 1)
    rows.start(rows.rows + 1) = rows.nonzeros + 1;
  ldenvcutcount.seconds = cputoc(ldenvcutcount.seconds);
}

}  // namespace tov
