// Term values and the two-point envelopes of a term times an affine factor
// (see envrows.h).
#include <cmath>
#include <limits>

#include "relax/bilinear/envinternal.h"
#include "relax/bilinear/envrows.h"

namespace tov {

namespace {
// Stands for a term value outside its domain. Wherever such a value enters a product or sum it
// spreads, and the isfinite tests in finish and monochord then refuse the row.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// x^p with an integral exponent taken exactly, so that negative bases work.
double ipow(double x, double p) {
  const double r = std::round(p);
  // The tolerance is relative for large exponents. std::pow gives NaN for a negative base with a
  // fractional exponent, so p = 3 + 1e-13 must be rounded to get (-2)^p = -8.
  if (std::fabs(p - r) <= 1e-12 * std::fmax(1.0, std::fabs(p))) return std::pow(x, r);
  return std::pow(x, p);
}
}  // namespace

double envterm(int code, double p, double x) {
  if (code == 1) return ipow(x, p);
  if (code == 2) return p > 0 ? std::pow(p, x) : kNaN;
  if (code == 3) {
    // Written as a negated comparison so that a NaN x is turned away too.
    if (!(x > 0)) return kNaN;
    return ipow(std::log(x), p);
  }
  return kNaN;
}

double envslope(int code, double p, double x) {
  // The p == 0 case comes first because at x = 0 the general formula would be 0 times infinity, a
  // NaN.
  if (code == 1) return p == 0 ? 0.0 : p * ipow(x, p - 1);
  if (code == 2) return p > 0 ? std::pow(p, x) * std::log(p) : kNaN;
  if (code == 3) {
    if (!(x > 0)) return kNaN;
    return p == 0 ? 0.0 : p * ipow(std::log(x), p - 1) / x;
  }
  return kNaN;
}

namespace envdetail {

// Finds x1 and x2 with l*x1 + m*x2 = xs and x1 = r*x2, where r is the ratio at which tl*f'(x1) =
// tu*f'(x2). When the ratio would push a point out of the box, that point is put on its bound and
// the other follows from xs. orient 1 is for x1 >= x2, so x2 can meet xl or x1 can meet xu; orient
// 2 is the reverse.
bool ratiopair(int orient, const TwoPoint& P, double r, Pair& pr) {
  const double xs = P.xs, xl = P.xl, xu = P.xu, l = P.lam, m = P.mu;
  if (!(r > 0) || !std::isfinite(r)) return false;
  auto stationary = [&] {
    pr.x2 = xs / (l * r + m);
    pr.x1 = r * pr.x2;
    pr.x1fixed = false;
  };
  if (orient == 1) {
    // With the box [1, 4], l = m = 0.5 and r = 2, xs = 1.2 is below 1.5 and gives x2 = 1, x1 =
    // 1.4; xs = 2.4 is stationary with x2 = 1.6, x1 = 3.2; xs = 3.5 gives x1 = 4, x2 = 3.
    if (xs <= l * std::fmin(r * xl, xu) + m * xl) {
      pr.x2 = xl;
      pr.x1 = (xs - m * xl) / l;
      pr.x1fixed = false;
    } else if ((l * r + m) * xl <= xs && xs <= (l + m / r) * xu) {
      stationary();
    } else if (xs >= m * std::fmax(xl, xu / r) + l * xu) {
      pr.x1 = xu;
      pr.x2 = (xs - l * xu) / m;
      pr.x1fixed = true;
    } else {
      return false;
    }
    return true;
  }
  if (xs <= m * std::fmin(xl / r, xu) + l * xl) {
    pr.x1 = xl;
    pr.x2 = (xs - l * xl) / m;
    pr.x1fixed = true;
  } else if ((l + m / r) * xl <= xs && xs <= (l * r + m) * xu) {
    stationary();
  } else if (xs >= l * std::fmax(xl, r * xu) + m * xu) {
    pr.x2 = xu;
    pr.x1 = (xs - m * xu) / l;
    pr.x1fixed = false;
  } else {
    return false;
  }
  return true;
}

bool setup(TwoPoint& P, double xs, double xl, double xu, double ys, double yl, double yu,
           double tl, double tu) {
  P.xs = xs;
  P.xl = xl;
  P.xu = xu;
  P.ys = ys;
  P.yl = yl;
  P.yu = yu;
  P.tl = tl;
  P.tu = tu;
  // Equal x bounds pass here, but the factor's range must have positive width because the weights
  // divide by it.
  if (!(yu - yl > 0) || !(xu >= xl)) return false;
  // lam weighs the end yl and mu the end yu: for [2, 6] and ys = 3 they are 0.75 and 0.25.
  // ldenvpowprod passes the values of a power as ys, yl and yu, so slopes in this coordinate still
  // need its chain rule.
  P.lam = (yu - ys) / (yu - yl);
  P.mu = (ys - yl) / (yu - yl);
  P.slack = 0;
  // The pairs divide by both weights: near an end of the factor the closed
  // forms lose their accuracy, and no row is made.
  return P.lam >= kMinWeight && P.mu >= kMinWeight && std::isfinite(tl) && std::isfinite(tu);
}

void dropends(TwoPoint& P, int code, double p, bool both) {
  // An end value of 1e-8 or less is taken as 0 by the one-sided rules; the
  // product then moves by at most |t| * max |f| over the box, kept as slack.
  const double fmax = std::fmax(std::fabs(envterm(code, p, P.xl)), std::fabs(envterm(code, p, P.xu)));
  if (P.tl != 0 && std::fabs(P.tl) <= 1e-8) {
    P.slack += std::fabs(P.tl) * fmax;
    P.tl = 0;
  }
  // The exponential and lower power builders pass both = false, since their pair rules have no
  // one-sided case for tu and use it as it stands.
  if (both && P.tu != 0 && std::fabs(P.tu) <= 1e-8) {
    P.slack += std::fabs(P.tu) * fmax;
    P.tu = 0;
  }
  // An infinite slack makes E infinite, and finish then refuses the row.
  if (!std::isfinite(P.slack)) P.slack = HUGE_VAL;
}

bool finish(int side, int code, double p, const TwoPoint& P, Pair pr, double& E, double& dx,
            double& dy) {
  // Rounding may put a point a hair outside the box.
  pr.x1 = std::fmin(std::fmax(pr.x1, P.xl), P.xu);
  pr.x2 = std::fmin(std::fmax(pr.x2, P.xl), P.xu);
  const double l = P.lam, m = P.mu;
  // A zero factor skips the term, which may be infinite or undefined at the point (x^-1 at 0),
  // since 0 times infinity would be NaN.
  const double f1 = P.tl == 0 ? 0.0 : P.tl * envterm(code, p, pr.x1);
  const double f2 = P.tu == 0 ? 0.0 : P.tu * envterm(code, p, pr.x2);
  E = l * f1 + m * f2;
  // The slack weakens the envelope: down on the lower side, up on the upper side.
  E += side == 0 ? -P.slack : P.slack;
  double mu;
  // The slope in xs comes from the point that moves with xs, the one not held at a bound. At a
  // stationary pair both points give the same slope, so x1fixed = false serves there.
  if (pr.x1fixed)
    mu = P.tu == 0 ? 0.0 : P.tu * envslope(code, p, pr.x2);
  else
    mu = P.tl == 0 ? 0.0 : P.tl * envslope(code, p, pr.x1);
  dx = mu;
  // Moving ys shifts weight from f1 to f2, and the mu term accounts for the points moving to keep
  // their weighted mean at xs.
  dy = (f2 - f1 + mu * (pr.x1 - pr.x2)) / (P.yu - P.yl);
  return std::isfinite(E) && std::isfinite(dx) && std::isfinite(dy);
}

// Turns value and slopes into the tangent plane at (xs, ys). On the lower side E = 5, ws = 4, dx =
// 2, dy = 1, xs = 3, ys = 1 gives rhs = 2; the left side is 3 at the point, so the excess equals
// viol = 1.
EnvRow makerow(int side, const TwoPoint& P, double E, double dx, double dy, double ws) {
  EnvRow R;
  R.E = E;
  if (side == 0) {
    R.viol = E - ws;
    if (!(R.viol > 1e-8)) {
      R.status = -1;
      return R;
    }
    R.cx = dx;
    R.cy = dy;
    R.rhs = R.cx * P.xs + R.cy * P.ys - E;
  } else {
    R.viol = ws - E;
    if (!(R.viol > 1e-8)) {
      R.status = -1;
      return R;
    }
    R.cx = -dx;
    R.cy = -dy;
    R.rhs = E + R.cx * P.xs + R.cy * P.ys;
  }
  R.status = 1;
  return R;
}

EnvRow solve(int side, int code, double p, const TwoPoint& P, const Pair& pr, double ws) {
  double E, dx, dy;
  // An empty row has status 0, meaning that no case applies.
  if (!finish(side, code, p, P, pr, E, dx, dy)) return EnvRow();
  return makerow(side, P, E, dx, dy, ws);
}

// Pairs of the one-sided problems. tl = 0: only x2 carries weight; x2 moves
// to the end where f is smallest (lower side) or largest (upper side).
// low2: x2 = xl wanted (x1 as far right as the point allows), else x2 = xu.
void onesided2(const TwoPoint& P, bool low2, Pair& pr) {
  const double l = P.lam, m = P.mu;
  // m1 is the largest xs that x2 = xl can reach with x1 inside the box, m2 the largest with x1 =
  // xl. For [0, 10] and l = 0.25, m1 = 2.5: xs = 2 gives x2 = 0, x1 = 8, while xs = 4 needs x1 =
  // 10, x2 = 2.
  const double m1 = l * P.xu + m * P.xl, m2 = l * P.xl + m * P.xu;
  if (low2) {
    if (P.xs <= m1) {
      pr.x2 = P.xl;
      pr.x1 = (P.xs - m * P.xl) / l;
      pr.x1fixed = false;
    } else {
      pr.x1 = P.xu;
      pr.x2 = (P.xs - l * P.xu) / m;
      pr.x1fixed = true;
    }
  } else {
    if (P.xs <= m2) {
      pr.x1 = P.xl;
      pr.x2 = (P.xs - l * P.xl) / m;
      pr.x1fixed = true;
    } else {
      pr.x2 = P.xu;
      pr.x1 = (P.xs - m * P.xu) / l;
      pr.x1fixed = false;
    }
  }
}

// tu = 0: only x1 carries weight. low1: x1 = xl wanted, else x1 = xu; the
// pairs are those of onesided2 with the wish turned round.
void onesided1(const TwoPoint& P, bool low1, Pair& pr) { onesided2(P, !low1, pr); }

// For a^x the condition tl*a^x1 = tu*a^x2 fixes the difference x1 - x2 = d, not a ratio. With a =
// 2, tl = 1, tu = 4 and equal weights, d = 2, so xs = 3 splits into x1 = 4 and x2 = 2, where both
// sides are 16.
bool exppair(const TwoPoint& P, double a, Pair& pr) {
  const double xs = P.xs, xl = P.xl, xu = P.xu, l = P.lam, m = P.mu;
  if (std::fabs(P.tl) <= 1e-8) {
    onesided2(P, a > 1, pr);
    return true;
  }
  // The factor ends must have the same sign and a must differ from 1, or the logarithms below
  // would be undefined or divide by 0.
  if (!(a > 0) || a == 1 || !(P.tu / P.tl > 0)) return false;
  const double d = std::log(P.tu / P.tl) / std::log(a);
  if (!std::isfinite(d)) return false;
  const double m1 = l * xu + m * xl, m2 = l * xl + m * xu;
  auto stationary = [&] {
    pr.x2 = xs - l * d;
    pr.x1 = xs + m * d;
    pr.x1fixed = false;
  };
  if (d >= 0) {
    // When d exceeds the width of the box the stationary range is empty, and m1 is where the first
    // and last cases meet.
    if (xs <= std::fmin(xl + l * d, m1)) {
      pr.x2 = xl;
      pr.x1 = (xs - m * xl) / l;
      pr.x1fixed = false;
    } else if (xl + l * d <= xs && xs <= xu - m * d) {
      stationary();
    } else if (xs >= std::fmax(xu - m * d, m1)) {
      pr.x1 = xu;
      pr.x2 = (xs - l * xu) / m;
      pr.x1fixed = true;
    } else {
      return false;
    }
    return true;
  }
  // With d negative x1 lies left of x2, so the bounds that can be met are x1 = xl and x2 = xu.
  if (xs <= std::fmin(xl - m * d, m2)) {
    pr.x1 = xl;
    pr.x2 = (xs - l * xl) / m;
    pr.x1fixed = true;
  } else if (xl - m * d <= xs && xs <= xu + l * d) {
    stationary();
  } else if (xs >= std::fmax(xu + l * d, m2)) {
    pr.x2 = xu;
    pr.x1 = (xs - m * xu) / l;
    pr.x1fixed = false;
  } else {
    return false;
  }
  return true;
}

bool powuppair(const TwoPoint& P, double p, Pair& pr) {
  if (std::fabs(P.tl) <= 1e-8) {
    onesided2(P, false, pr);
    return true;
  }
  if (std::fabs(P.tu) <= 1e-8) {
    onesided1(P, false, pr);
    return true;
  }
  // The exponent 1 / (1 - p) has no value at p = 1, where the slope of x^p is constant and fixes
  // no ratio.
  if (std::fabs(1 - p) < 1e-12) return false;
  // From tl*x1^(p-1) = tu*x2^(p-1). For p = 0.5, tl = 2, tu = 1 the ratio is 4, and x1 = 4, x2 = 1
  // both give 0.5.
  const double r = std::pow(P.tl / P.tu, 1 / (1 - p));
  return ratiopair(r >= 1 ? 1 : 2, P, r, pr);
}

bool loguppair(const TwoPoint& P, Pair& pr) {
  if (std::fabs(P.tl) <= 1e-8) {
    onesided2(P, false, pr);
    return true;
  }
  // The slopes of the logarithm are tl/x1 and tu/x2, so the ratio of the points is simply tl/tu.
  if (P.tu >= P.tl) return ratiopair(2, P, P.tl / P.tu, pr);
  if (std::fabs(P.tu) <= 1e-8) {
    onesided1(P, false, pr);
    return true;
  }
  return ratiopair(1, P, P.tl / P.tu, pr);
}

// Returns 1 with a pair, 0 when no case applies and -1 when the one-sided rule refuses;
// powlowvalue reads that -1 as an envelope value of 0.
int powlowpair(const TwoPoint& P, double p, Pair& pr) {
  const double xs = P.xs, xl = P.xl, xu = P.xu, l = P.lam, m = P.mu;
  if (std::fabs(P.tl) <= 1e-8) {
    const int h = ldenvmono(1, p, xl, xu);
    if (h == 1 || h == -1) {
      onesided2(P, h == 1, pr);
      return 1;
    }
    // For x^2 over a box across 0 the best x2 is 0, which needs x1 = xs / l inside the box. With
    // [-2, 2] and l = 0.5, xs = 0.8 allows that and is refused, while xs = 1.5 gives x1 = 2, x2 =
    // 1.
    if (xs < 0) {
      if (xs > l * xl) return -1;
      pr.x1 = xl;
      pr.x2 = (xs - l * xl) / m;
    } else {
      if (xs <= l * xu) return -1;
      pr.x1 = xu;
      pr.x2 = (xs - l * xu) / m;
    }
    pr.x1fixed = true;
    return 1;
  }
  if (std::fabs(1 - p) < 1e-12 || !(P.tl / P.tu > 0)) return 0;
  const double r = std::pow(P.tl / P.tu, 1 / (1 - p));
  const bool evenp = static_cast<long long>(std::trunc(p)) % 2 == 0;
  int orient;
  if (r >= 1 && xl >= 0) {
    orient = 1;
  } else if (r <= 1) {
    // On a nonpositive box a ratio below 1 puts x1 nearer to 0, hence to the right of x2, so the
    // orientation turns round.
    orient = (evenp && xu <= 0) ? 1 : 2;
  } else {
    if (!evenp) return 0;
    if (xu <= 0) {
      orient = 2;
    } else {
      // Since r > 1, x1 lies farther from 0 than x2 and meets its bound first. The stationary x1
      // equals xs / k, so the tests against k*xu and k*xl tell whether it stays in the box.
      const double k = l + m / r;
      if (xs >= 0) {
        if (xs <= k * xu) {
          pr.x2 = xs / (l * r + m);
          pr.x1 = r * pr.x2;
          pr.x1fixed = false;
        } else {
          pr.x1 = xu;
          pr.x2 = (xs - l * xu) / m;
          pr.x1fixed = true;
        }
      } else if (xs <= k * xl) {
        pr.x1 = xl;
        pr.x2 = (xs - l * xl) / m;
        pr.x1fixed = true;
      } else {
        pr.x2 = xs / (l * r + m);
        pr.x1 = r * pr.x2;
        pr.x1fixed = false;
      }
      return 1;
    }
  }
  return ratiopair(orient, P, r, pr) ? 1 : 0;
}

// Takes one point at a bound and moves the other. If x2 moves, the chord of slope s replaces the
// term there; if x1 moves, the term itself is used with its slope g1.
bool monochord(int code, double p, int mono, const TwoPoint& P, double& E, double& dx,
               double& dy) {
  const double xs = P.xs, xl = P.xl, xu = P.xu, l = P.lam, m = P.mu, tl = P.tl, tu = P.tu;
  if (!(xu - xl > 0)) return false;
  const double fl = envterm(code, p, xl), fu = envterm(code, p, xu);
  const double s = (fu - fl) / (xu - xl), ydiff = P.yu - P.yl;
  if (mono == 1) {
    if (xs <= l * xl + m * xu) {
      // For x^2 on [0, 2] with tl = 1, tu = 3, equal weights and xs = 0.5, x1 = 0 and x2 = 1; the
      // chord value 2 at x2 gives E = 0.5 * 3 * 2 = 3, as this line does.
      E = (l * tl + m * tu) * fl + (xs - xl) * s * tu;
      dx = s * tu;
      dy = (tu - tl) * fl / ydiff;
    } else {
      const double x1 = std::fmin(std::fmax((xs - m * xu) / l, xl), xu);
      const double f1 = envterm(code, p, x1), g1 = envslope(code, p, x1);
      E = l * tl * f1 + m * tu * fu;
      dx = tl * g1;
      dy = (tu * fu - tl * (f1 + g1 * (xu - xs) / l)) / ydiff;
    }
  } else {
    if (xs <= l * xu + m * xl) {
      const double x1 = std::fmin(std::fmax((xs - m * xl) / l, xl), xu);
      const double f1 = envterm(code, p, x1), g1 = envslope(code, p, x1);
      E = l * tl * f1 + m * tu * fl;
      dx = tl * g1;
      dy = (tu * fl - tl * (f1 - g1 * (xs - xl) / l)) / ydiff;
    } else {
      E = (l * tl + m * tu) * fu - (xu - xs) * s * tu;
      dx = s * tu;
      dy = (tu - tl) * fu / ydiff;
    }
  }
  return std::isfinite(E) && std::isfinite(dx) && std::isfinite(dy);
}

}  // namespace envdetail

using namespace envdetail;

namespace {

// The row of one family at (xs, ys): the box set up, the pair found by
// findpair (1, or a status handed back in an empty row), the ends dropped,
// the row solved on the given side.
template <class FindPair>
EnvRow pairedrow(double xs, double xl, double xu, double ys, double yl, double yu, double tl,
                 double tu, double ws, int side, int code, double p, bool both,
                 FindPair findpair) {
  TwoPoint P;
  Pair pr;
  if (!setup(P, xs, xl, xu, ys, yl, yu, tl, tu)) return EnvRow();
  const int st = findpair(P, pr);
  if (st != 1) {
    EnvRow R;
    R.status = st;
    return R;
  }
  // Must precede solve, which needs the zeroed ends and the slack. The 1e-8 limit matches that of
  // the one-sided pair rules.
  dropends(P, code, p, both);
  return solve(side, code, p, P, pr, ws);
}

}  // namespace

EnvRow ldenvexplin(double xs, double xl, double xu, double a, double ys, double yl, double yu,
                   double tl, double tu, double ws) {
  return pairedrow(xs, xl, xu, ys, yl, yu, tl, tu, ws, 0, 2, a, false,
                   [a](const TwoPoint& P, Pair& pr) { return exppair(P, a, pr) ? 1 : 0; });
}

EnvRow ldenvpowlin(double xs, double xl, double xu, double p, double ys, double yl, double yu,
                   double tl, double tu, double ws) {
  return pairedrow(xs, xl, xu, ys, yl, yu, tl, tu, ws, 1, 1, p, true,
                   [p](const TwoPoint& P, Pair& pr) { return powuppair(P, p, pr) ? 1 : 0; });
}

EnvRow ldenvloglin(double xs, double xl, double xu, double ys, double yl, double yu, double tl,
                   double tu, double ws) {
  // Upper side of log x, passed as code 3 with exponent 1.
  return pairedrow(xs, xl, xu, ys, yl, yu, tl, tu, ws, 1, 3, 1.0, true,
                   [](const TwoPoint& P, Pair& pr) { return loguppair(P, pr) ? 1 : 0; });
}

EnvRow ldenvpowlow(double xs, double xl, double xu, double p, double ys, double yl, double yu,
                   double tl, double tu, double ws) {
  return pairedrow(xs, xl, xu, ys, yl, yu, tl, tu, ws, 0, 1, p, false,
                   [p](const TwoPoint& P, Pair& pr) { return powlowpair(P, p, pr); });
}

EnvRow ldenvmonolin(double xs, double xl, double xu, double p, int mono, int code, double ys,
                    double yl, double yu, double tl, double tu, double ws) {
  TwoPoint P;
  if ((mono != 1 && mono != -1) || (code != 1 && code != 2)) return EnvRow();
  if (!setup(P, xs, xl, xu, ys, yl, yu, tl, tu)) return EnvRow();
  double E, dx, dy;
  // No pair search or slack is needed here, as monochord picks its points from mono and xs alone.
  if (!monochord(code, p, mono, P, E, dx, dy)) return EnvRow();
  return makerow(1, P, E, dx, dy, ws);
}

}  // namespace tov
