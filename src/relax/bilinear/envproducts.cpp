// Envelopes of products of two univariate terms (see envrows.h). Each
// product is relaxed through two-point problems in which one term is kept
// and the other factor becomes the coordinate of an affine factor; the
// tangent of the value is carried back to x and y by the chain rule.
#include <cmath>
#include <utility>

#include "relax/bilinear/envinternal.h"
#include "relax/bilinear/envrows.h"

namespace tov {

using namespace envdetail;

namespace {

constexpr double kNoValue = -1e21;

// A coordinate of a two-point problem: its value at the point, its ends
// and its slope with respect to the model variable it is a function of.
struct Coord {
  double s = 0, l = 0, u = 0, d = 1;
};

Coord plain(double s, double l, double u) { return {s, l, u, 1.0}; }

// The coordinate of term (code, p) of a variable with value s over [l, u];
// for x^p over a box holding 0 the ends are 0 and the larger value.
Coord termcoord(int code, double p, double s, double l, double u) {
  Coord c;
  c.s = envterm(code, p, s);
  c.l = envterm(code, p, l);
  c.u = envterm(code, p, u);
  if (code == 1 && l * u < 0) {
    c.u = std::fmax(c.l, c.u);
    c.l = 0;
  }
  c.d = envslope(code, p, s);
  return c;
}

Coord logcoord(double s, double l, double u) {
  return {std::log(s), std::log(l), std::log(u), 1.0 / s};
}

enum class Rule { PowLow, PowUp, LogUp, ExpLow };

// The value and gradient of the two-point problem of the term (code, p) in
// coordinate U with the factor coordinate C (its own value as the factor).
struct Route {
  bool ok = false;
  double E = kNoValue, dU = 0, dC = 0;
};

Route route(Rule rule, double p, const Coord& U, Coord C) {
  Route R;
  if (C.l > C.u) std::swap(C.l, C.u);
  TwoPoint P;
  Pair pr;
  if (!setup(P, U.s, U.l, U.u, C.s, C.l, C.u, C.l, C.u)) return R;
  int code = 1;
  bool found = false;
  switch (rule) {
    case Rule::PowLow:
      found = powlowpair(P, p, pr) == 1;
      break;
    case Rule::PowUp:
      found = powuppair(P, p, pr);
      break;
    case Rule::LogUp:
      code = 3;
      p = 1.0;
      found = loguppair(P, pr);
      break;
    case Rule::ExpLow:
      code = 2;
      found = exppair(P, p, pr);
      break;
  }
  if (!found) return R;
  const bool lower = rule == Rule::PowLow || rule == Rule::ExpLow;
  dropends(P, code, p, !lower);
  double E, dU, dC;
  if (!finish(lower ? 0 : 1, code, p, P, pr, E, dU, dC)) return R;
  R.ok = true;
  R.E = E;
  R.dU = dU;
  R.dC = dC;
  return R;
}

// The row of a route whose coordinate U belongs to x (xfirst) or y.
EnvRow routerow(int side, const Route& R, const Coord& U, const Coord& C, bool xfirst,
                double xs, double ys, double ws) {
  if (!R.ok) return EnvRow();
  double dx = R.dU * U.d, dy = R.dC * C.d;
  if (!xfirst) std::swap(dx, dy);
  TwoPoint P;
  P.xs = xs;
  P.ys = ys;
  EnvRow row = makerow(side, P, R.E, dx, dy, ws);
  if (row.status == 1 &&
      !(std::isfinite(row.rhs) && std::isfinite(row.cx) && std::isfinite(row.cy)))
    row.status = 0;
  return row;
}

// One way to the row: the rule of the term in the variable of coordinate u
// with the factor of coordinate c.
struct Leg {
  Rule rule;
  double p;
  Coord u, c;
};

// Of the routes of two legs on one side, the row of the tighter value (the
// larger on the lower side, the smaller on the upper side); -1 when neither
// has one. x1first: the first leg's variable is x.
EnvRow pick(int side, const Leg& a, bool x1first, const Leg& b, double xs, double ys,
            double ws) {
  const Route R1 = route(a.rule, a.p, a.u, a.c), R2 = route(b.rule, b.p, b.u, b.c);
  if (!R1.ok && !R2.ok) {
    EnvRow R;
    R.status = -1;
    return R;
  }
  bool first;
  if (!R2.ok)
    first = true;
  else if (!R1.ok)
    first = false;
  else
    first = side == 0 ? R1.E >= R2.E : R1.E <= R2.E;
  if (first) return routerow(side, R1, a.u, a.c, x1first, xs, ys, ws);
  return routerow(side, R2, b.u, b.c, !x1first, xs, ys, ws);
}

// The row of the product with its factors exchanged, read back in (x, y).
EnvRow exchanged(EnvRow R) {
  std::swap(R.cx, R.cy);
  return R;
}

}  // namespace

EnvRow ldenvpowexp(double xs, double xl, double xu, double p1, int code1, double ys, double yl,
                   double yu, double p2, int code2, double ws) {
  if (code1 == 2 && code2 == 1) {
    return exchanged(ldenvpowexp(ys, yl, yu, p2, code2, xs, xl, xu, p1, code1, ws));
  }
  if (code1 != 1 || code2 != 2) return EnvRow();
  const double p = p1, a = p2;
  // x^p with the factor t = a^y, and a^y with the factor s = x^p.
  const Coord X = plain(xs, xl, xu), Y = plain(ys, yl, yu);
  const Coord T = termcoord(2, a, ys, yl, yu), S = termcoord(1, p, xs, xl, xu);
  return pick(0, {Rule::PowLow, p, X, T}, true,
              {Rule::ExpLow, a, Y, S}, xs, ys, ws);
}

EnvRow ldenvcompxy(double xs, double xl, double xu, double ys, double yl, double yu, double p,
                   int code, double ws) {
  EnvRow R;
  if (code != 1 && code != 2) return R;
  if (code == 2 && (!(yl > 1e-10) || !(p > 1e-10))) return R;
  if (!(xu - xl > 0) || !(yu - yl > 0) || xl < 0 || yl < 0) return R;
  auto F = [&](double z) { return code == 1 ? envterm(1, p, z) : envterm(2, p, z); };
  auto Fd = [&](double z) { return code == 1 ? envslope(1, p, z) : envslope(2, p, z); };
  const double l = (yu - ys) / (yu - yl), m = (ys - yl) / (yu - yl);
  // The McCormick under-estimators of x*y through the increasing F.
  // For z^p below 0 the bound is w >= 0 (F is increasing only from 0 on).
  auto corner = [&](double ya, double xa) {
    double z = ya * xs + xa * ys - xa * ya;
    double g = 1.0;
    if (code == 1 && z <= 0) {
      z = 0;
      g = 0;
    }
    g *= Fd(z);
    TwoPoint P;
    P.xs = xs;
    P.ys = ys;
    return makerow(0, P, F(z), ya * g, xa * g, ws);
  };
  auto pairrow = [&](double x1, double x2, bool x1fixed) {
    x1 = std::fmin(std::fmax(x1, xl), xu);
    x2 = std::fmin(std::fmax(x2, xl), xu);
    const double f1 = F(yl * x1), f2 = F(yu * x2);
    const double E = l * f1 + m * f2;
    const double mu = x1fixed ? yu * Fd(yu * x2) : yl * Fd(yl * x1);
    const double dy = (f2 - f1 + mu * (x1 - x2)) / (yu - yl);
    TwoPoint P;
    P.xs = xs;
    P.ys = ys;
    return makerow(0, P, E, mu, dy, ws);
  };
  EnvRow out;
  if (code == 1 && yl == 0) {
    if (!(l >= kMinWeight && l <= 1)) return R;
    if (xl > 0) {
      out = corner(yl, xl);
    } else if (xs <= l * xu) {
      out = pairrow((xs - m * xl) / l, xl, false);
    } else {
      out = corner(yu, xu);
    }
  } else if (xs <= (xl / yl) * (yl + yu - ys)) {
    out = corner(yl, xl);
  } else {
    // The two-point cases divide by both weights.
    if (!(l >= kMinWeight && m >= kMinWeight)) return R;
    double r = 0, D = 0;
    if (code == 1) {
      if (std::fabs(1 - p) < 1e-12) return R;
      r = std::pow(std::pow(yl, p) / std::pow(yu, p), 1 / (1 - p));
      if (!(r > 0) || !std::isfinite(r)) return R;
    } else {
      D = std::log(yu / yl) / std::log(p);
      if (!std::isfinite(D)) return R;
    }
    const bool a1 = code == 1 ? xs <= l * std::fmin(r * xl, xu) + m * xl
                              : xs <= l * std::fmin(xu, (yu / yl) * xl + D / yl) + m * xl;
    const bool a2 = code == 1 ? ((l * r + m) * xl <= xs && xs <= (l + m / r) * xu)
                              : (((yu / yl) * l + m) * xl + D * l / yl <= xs &&
                                 xs <= (m * (yl / yu) + l) * xu - D * m / yu);
    const bool a3 = code == 1 ? xs >= m * std::fmax(xl, xu / r) + l * xu
                              : xs >= m * std::fmax(xl, (yl / yu) * xu - D / yu) + l * xu;
    if (a1) {
      out = pairrow((xs - m * xl) / l, xl, false);
    } else if (a2) {
      if (code == 1) {
        const double x2 = xs / (l * r + m);
        out = pairrow(r * x2, x2, false);
      } else {
        const double S = l / yl + m / yu, z = (xs + D * m / yu) / S;
        out = pairrow(z / yl, (z - D) / yu, false);
      }
    } else if (a3 && xs <= (xu / yu) * (yu + yl - ys)) {
      out = pairrow(xu, (xs - l * xu) / m, true);
    } else {
      out = corner(yu, xu);
    }
  }
  if (out.status == 1 && !(std::isfinite(out.rhs) && std::isfinite(out.cx) &&
                           std::isfinite(out.cy)))
    out.status = 0;
  return out;
}

EnvRow ldenvpowpow(double xs, double xl, double xu, double p, double ys, double yl, double yu,
                   double q, double ws) {
  const Coord X = plain(xs, xl, xu), Y = plain(ys, yl, yu);
  const Coord T = termcoord(1, q, ys, yl, yu), S = termcoord(1, p, xs, xl, xu);
  return pick(1, {Rule::PowUp, p, X, T}, true,
              {Rule::PowUp, q, Y, S}, xs, ys, ws);
}

EnvRow ldenvpowlog(double xs, double xl, double xu, double p1, int code1, double ys, double yl,
                   double yu, double p2, int code2, double ws) {
  if (code1 == 3 && code2 == 1) {
    return exchanged(ldenvpowlog(ys, yl, yu, p2, code2, xs, xl, xu, p1, code1, ws));
  }
  if (code1 != 1 || code2 != 3 || !(yl > 0) || !(xl >= 0)) return EnvRow();
  const double p = p1, q = p2;
  const Coord X = plain(xs, xl, xu), S = termcoord(1, p, xs, xl, xu);
  if (q < 1 - 1e-8) {
    // x^p with the factor (log y)^q, and v^q (v = log y) with the factor x^p.
    const Coord T = termcoord(3, q, ys, yl, yu), V = logcoord(ys, yl, yu);
    return pick(1, {Rule::PowUp, p, X, T}, true,
                {Rule::PowUp, q, V, S}, xs, ys, ws);
  }
  // q = 1: log y with the factor x^p, and x^p with the factor log y.
  const Coord Y = plain(ys, yl, yu), L = logcoord(ys, yl, yu);
  return pick(1, {Rule::LogUp, 1.0, Y, S}, false,
              {Rule::PowUp, p, X, L}, xs, ys, ws);
}

EnvRow ldenvloglog(double xs, double xl, double xu, double p, double ys, double yl, double yu,
                   double q, double ws) {
  if (!(xl > 0) || !(yl > 0)) return EnvRow();
  const bool p1 = p >= 1 - 1e-8, q1 = q >= 1 - 1e-8;
  const Coord U = logcoord(xs, xl, xu), V = logcoord(ys, yl, yu);
  if (!p1 && q1) {
    // u^p (u = log x) times log y.
    const Coord Y = plain(ys, yl, yu);
    Coord Sx = termcoord(1, p, U.s, U.l, U.u);
    Sx.d *= U.d;
    return pick(1, {Rule::LogUp, 1.0, Y, Sx}, false,
                {Rule::PowUp, p, U, V}, xs, ys, ws);
  }
  if (p1 && !q1) {
    return exchanged(ldenvloglog(ys, yl, yu, q, xs, xl, xu, p, ws));
  }
  if (!p1 && !q1) {
    Coord Tv = termcoord(1, q, V.s, V.l, V.u);
    Tv.d *= V.d;
    Coord Su = termcoord(1, p, U.s, U.l, U.u);
    Su.d *= U.d;
    return pick(1, {Rule::PowUp, p, U, Tv}, true,
                {Rule::PowUp, q, V, Su}, xs, ys, ws);
  }
  // log x times log y.
  const Coord X = plain(xs, xl, xu), Y = plain(ys, yl, yu);
  return pick(1, {Rule::LogUp, 1.0, X, V}, true,
              {Rule::LogUp, 1.0, Y, U}, xs, ys, ws);
}

}  // namespace tov
