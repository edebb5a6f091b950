/*
 * Evaluates x^p under fixed rules for the awkward cases, inverts it, and uses both directions to
 * tighten the box of w = x^p. Forward, the values at the two ends of x are turned into an interval
 * by the sign and parity of p; monoimage returns that interval, while monobttwork intersects it
 * with w and then takes bounds for x from inverse powers. An inverse is computed directly with
 * exponent 1/p where that is defined and otherwise by a bracketed root search. NaN marks an
 * undefined value and a failed root becomes an open or sign-only bound, so neither cuts off
 * points.
 */
#include "reduction/powterms.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "reduction/boxtest.h"

namespace tov {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The trial point stays at least this fraction of the width from either end, so each step removes
// about 5% of the bracket or more.
const double kStep = double(0.05f);  // safeguard of the secant steps

}  // namespace

// The cast truncates toward zero, so the half carries the sign of p: 2.5 gives 3 and -2.5 gives
// -3. p must fit an int.
int roundexp(double p) {
  return p >= 0 ? static_cast<int>(p + 0.5) : static_cast<int>(p - 0.5);
}

double powsafe(double x, double p, int n, bool isint, bool even, double cap, double big) {
  if (x >= cap) return p > 0 ? big : 0.0;
  if (x <= -cap) {
    if (p <= 0) return 0.0;
    if (isint) return even ? big : -big;
    return std::pow(x, p);
  }
  // The library would return 1 for 0^0 and infinity for 0^-1; NaN keeps either from being taken as
  // a bound.
  if (x == 0 && p <= 0) return kNaN;
  // Using n keeps negative bases defined when p is whole only up to the tolerance: with p = 3 +
  // 1e-9, (-2)^p would be NaN, while n = 3 gives -8.
  if (isint) return std::pow(x, static_cast<double>(n));
  return std::pow(x, p);
}


void ratfrac(double x, int& num, int& den) {
  const double f = x - static_cast<int>(std::floor(x));
  const int a = static_cast<int>(f * 1e8);
  int g = a, r = a > 0 ? 100000000 % a : 0;
  // For 0.75, a = 75000000 leaves remainder 25000000, then 0, so g = 25000000 and the result is
  // 3/4. Stopping at remainder 1 catches truncated decimals: 1/3 gives a = 33333333, which stays
  // as g and yields 1/3.
  while (r > 1) {
    const int nr = g % r;
    g = r;
    r = nr;
  }
  if (g <= 0) g = 1;
  num = a / g;
  den = 100000000 / g;
}

namespace {

// The direct result is not checked against [lo, hi]. The search serves cases such as x^3 = -8,
// where (-8)^(1/3) is NaN but a bracket around -2 has a sign change. fail starts at 1, so an exit
// that doesn't clear it reports no root.
double rootsearch(double y, double p, int n, bool isint, bool even, double q, int nq,
                  bool isintq, bool evenq, double lo, double hi, double tolres, double tolw,
                  double cap, double big, int& fail) {
  fail = 1;
  const double direct = powsafe(y, q, nq, isintq, evenq, cap, big);
  if (!std::isnan(direct)) {
    fail = 0;
    return direct;
  }
  if (lo > hi) return 0;
  auto g = [&](double s) { return powsafe(s, p, n, isint, even, cap, big) - y; };
  // A residual counts as zero below 1e-10 times min(1, |y|): for a small y an
  // absolute 1e-10 would stop far from the root and cut off feasible points.
  const double zero = 1e-10 * std::min(1.0, std::fabs(y));
  double gl = g(lo);
  if (!std::isnan(gl) && std::fabs(gl) <= zero) {
    fail = 0;
    return lo;
  }
  double gh = g(hi);
  if (!std::isnan(gh) && std::fabs(gh) <= zero) {
    fail = 0;
    return hi;
  }
  if (std::isnan(gl) || std::isnan(gh) || gl * gh > 0) return 0;
  double cur = std::fabs(gh) < std::fabs(gl) ? hi : lo;
  double res = std::fabs(gh) < std::fabs(gl) ? gh : gl;
  for (int it = 0; it < 100; ++it) {
    // Both tests are needed: a flat power has a tiny residual far from the root, and a steep one a
    // large residual in a narrow bracket.
    if (std::fabs(res) < tolres && hi - lo < tolw) {
      fail = 0;
      return cur;
    }
    const double w = hi - lo;
    double s;
    // Nearly equal end values would make the secant quotient unreliable, so the bracket is halved
    // instead.
    if (std::fabs(gh - gl) > 1e-6) {
      s = hi - (w / (gh - gl)) * gh;
      if (s < lo + kStep * w)
        s = lo + kStep * w;
      else
        s = std::min(s, hi - kStep * w);
    } else {
      s = 0.5 * (lo + hi);
    }
    const double gs = g(s);
    if (std::isnan(gs)) return 0;
    if (std::fabs(gs) <= zero) {
      fail = 0;
      return s;
    }
    // The half kept is the one whose ends still differ in sign, so a root stays between lo and hi.
    if (gs * gl <= 0) {
      hi = s;
      gh = gs;
    } else {
      lo = s;
      gl = gs;
    }
    cur = s;
    res = gs;
  }
  return 0;
}

}  // namespace

double invpow(double y, double p, int n, bool isint, bool even, double q, int nq, bool isintq,
              bool evenq, double lo, double hi, double tolres, double tolw, double cap,
              double big, int& fail) {
  const double r =
      rootsearch(y, p, n, isint, even, q, nq, isintq, evenq, lo, hi, tolres, tolw, cap, big, fail);
  return fail ? 0.0 : r;
}

double invpowpos(double y, double p, int n, bool isint, bool even, double q, int nq,
                 bool isintq, bool evenq, double, double hi, double tolres, double tolw,
                 double cap, double big, int& fail) {
  // With hi below 1e-8 the bracket is empty, so only a defined direct power can succeed. The
  // unnamed lower end is ignored in favour of 1e-8.
  if (hi < 1e-8 && std::isnan(powsafe(y, q, nq, isintq, evenq, cap, big))) {
    fail = 1;
    return 0;
  }
  return invpow(y, p, n, isint, even, q, nq, isintq, evenq, 1e-8, hi, tolres, tolw, cap, big,
                fail);
}

namespace {

// The exponent p of x^p read once: its whole value and parity, those of
// 1/p, and the function with the shared rules.
struct MonoExp {
  // p must not be 0, since q divides by it. even also holds when 1/p is an even whole number, so
  // the square root (p = 0.5, q = 2) takes the even branches.
  double p, q, cap, big;
  int n, nq;
  bool isint, isintq, even;
  MonoExp(double p_, double big_) : p(p_), q(1.0 / p_), cap(std::min(1e31, big_)), big(big_) {
    n = roundexp(p);
    isint = std::fabs(p - n) <= 1e-8;
    nq = roundexp(q);
    isintq = std::fabs(q - nq) <= 1e-8;
    even = (isint && n % 2 == 0) || (isintq && nq % 2 == 0);
  }
  double at(double s) const { return powsafe(s, p, n, isint, even, cap, big); }
};

// w from x for p other than 0 and 1.
void monoforward(const MonoExp& e, double xl, double xu, double& nl, double& nu) {
  const double big = e.big;
  const double pl = e.at(xl), pu = e.at(xu);
  // Extremes that meet an undefined value take the value at xu.
  const double mx = (std::isnan(pl) || std::isnan(pu)) ? pu : std::max(pl, pu);
  const double mn = (std::isnan(pl) || std::isnan(pu)) ? pu : std::min(pl, pu);
  nl = nu = kNaN;
  if (e.p > 0) {
    if (e.even) {
      // An even power has its minimum 0 inside a box that straddles 0: x^2 over [-2, 3] gives [0,
      // 9]. On a negative box it decreases, so the ends swap: [-3, -2] gives [4, 9].
      if (xl * xu < 0) {
        nl = 0.0;
        nu = mx;
      } else if (xl >= 0) {
        nl = pl;
        nu = pu;
      } else {
        nl = pu;
        nu = pl;
      }
    } else {
      nl = pl;
      nu = pu;
    }
  } else if (!e.even) {
    // A negative power decreases for x > 0, so [2, 4] under x^-1 gives [0.25, 0.5]; an end within
    // 1e-8 of the pole leaves that side open. A box straddling 0 keeps both sides NaN, as the
    // values run to both infinities.
    if (xl >= 0) {
      nl = pu;
      nu = xl <= 1e-8 ? big : pl;
    } else if (xu <= 0) {
      nl = xu >= -1e-8 ? -big : pu;
      nu = pl;
    }
  } else {
    if (xl * xu < 0) {
      nl = mn;
      nu = big;
    } else if (xl >= 0) {
      nl = pu;
      nu = xl > 1e-8 ? pl : big;
    } else {
      nl = pl;
      nu = xu < -1e-8 ? pu : big;
    }
  }
}

}  // namespace

void monoimage(double p, double xl, double xu, double big, double& nl, double& nu) {
  if (p == 0) {
    nl = nu = 1;
  } else if (std::fabs(p - 1) <= 1e-8) {
    nl = xl;
    nu = xu;
  } else {
    monoforward(MonoExp(p, big), xl, xu, nl, nu);
  }
}

void monobttwork(double& wl, double& wu, double& xl, double& xu, double p, int& changed,
                 double big) {
  if (p == 0) {
    fixatone(wl, wu, changed);
    return;
  }
  if (std::fabs(p - 1) <= 1e-8) {
    mergebounds(wl, wu, xl, xu, changed);
    mergebounds(xl, xu, wl, wu, changed);
    return;
  }
  if (wl - 1e-8 > wu || xl - 1e-8 > xu) return;
  const MonoExp e(p, big);
  const int n = e.n, nq = e.nq;
  const bool isint = e.isint, isintq = e.isintq, even = e.even;
  const double q = e.q, cap = e.cap;
  auto Q = [&](double y) { return powsafe(y, q, nq, isintq, false, cap, big); };
  auto root = [&](double y, double a, double b, int& f) {
    return invpow(y, p, n, isint, even, q, nq, isintq, false, a, b, 1e-8, 1e-8, cap, big, f);
  };
  auto rootpos = [&](double y, double b, int& f) {
    return invpowpos(y, p, n, isint, even, q, nq, isintq, false, 1e-8, b, 1e-8, 1e-8, cap, big,
                     f);
  };

  // Forward: w from x.
  {
    double nl, nu;
    monoforward(e, xl, xu, nl, nu);
    mergebounds(wl, wu, nl, nu, changed);
  }
  if (wl - 1e-8 > wu) return;

  // Backward: x from w, with the bounds of x from before the forward step.
  // Roots magnify round-off near 0 (an upper bound of -3e-16 on x^3 would
  // give x <= -7e-6), so w's bounds within 1e-10 of 0 are taken at 0 here,
  // which only widens what x gets.
  const double wlb = wl > 0 && wl <= 1e-10 ? 0.0 : wl;
  const double wub = wu < 0 && wu >= -1e-10 ? 0.0 : wu;
  double nl = kNaN, nu = kNaN;
  int f = 0;
  if (p > 0) {
    if (even) {
      // With w = x^2 in [4, 9], rl = 2 and ru = 3. For x in [-1, 5] the branch x <= -2 is out of
      // reach, so x gets [2, 3]; for x in [-5, 5] both branches remain and it gets [-3, 3].
      const double rl = Q(wlb), ru = Q(wub);
      nl = xl > -rl + 1e-8 ? rl : -ru;
      nu = rl > xu + 1e-8 ? -rl : ru;
    } else {
      nl = root(wlb, xl, xu, f);
      if (f) nl = -big;
      nu = root(wub, xl, xu, f);
      if (f) nu = big;
    }
  } else if (!even) {
    // The sign of w fixes the sign of x here, so a failed root can still give 0 as the end next to
    // the pole. The ends cross over: x^-1 in [0.25, 0.5] gives x in [2, 4].
    if (wlb >= 0) {
      const double lo = std::max(1e-8, xl);
      if (wub >= cap) {
        nl = 0;
      } else {
        nl = root(wub, lo, xu, f);
        if (f) nl = 0;
      }
      nu = root(wlb, lo, xu, f);
      if (f) nu = big;
    } else if (wub <= 0) {
      const double hi = std::min(-1e-8, xu);
      nl = root(wub, xl, hi, f);
      if (f) nl = -big;
      if (wlb <= -cap) {
        nu = 0;
      } else {
        nu = root(wlb, xl, hi, f);
        if (f) nu = 0;
      }
    } else {
      return;
    }
  } else {
    if (xl * xu < 0) {
      // Only w's lower bound limits |x|: x^-2 >= 0.25 gives |x| <= 2.
      const double r0 = rootpos(wlb, xu, f);
      const double r = f ? big : r0;
      nl = -r;
      nu = r;
    } else if (xl >= 0) {
      const double lo = std::max(1e-8, xl);
      if (wub >= cap) {
        nl = -big;
      } else {
        nl = root(wub, lo, xu, f);
        if (f) nl = -big;
      }
      nu = root(wlb, lo, xu, f);
      if (f) nu = big;
    } else {
      const double hi = std::min(-1e-8, xu);
      // Q returns the magnitude, so it is negated for the negative branch; a root searched in [xl,
      // hi] already has its sign. With x^-2 in [0.25, 1] this gives x in [-2, -1].
      auto negroot = [&](double y, double fallback) {
        const double r = Q(y);
        if (!std::isnan(r)) return -r;
        int g = 0;
        const double s = root(y, xl, hi, g);
        return g ? fallback : s;
      };
      nl = negroot(wlb, -big);
      nu = wub >= cap ? big : negroot(wub, big);
    }
  }
  mergebounds(xl, xu, nl, nu, changed);
}

void monobttone(Arr<double>& lo, Arr<double>& up, const Arr<int>& mx, const Arr<double>& mp,
                const Arr<int>& mw, int t, int& success, double big) {
  const int x = mx(t), w = mw(t);
  if (lo(x) > up(x) + 1e-8 || lo(w) > up(w) + 1e-8) return;
  int changed = 0;
  monobttwork(lo(w), up(w), lo(x), up(x), mp(t), changed, big);
  // success is only ever raised, so one flag can gather moves over many terms.
  if (changed == 1) success = 1;
}

}  // namespace tov
