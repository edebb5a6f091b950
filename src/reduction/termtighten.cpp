#include "reduction/termtighten.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/options.h"
#include "reduction/boxtest.h"

namespace tov {

namespace {

constexpr double kNoBound = 1e51;  // unbounded side of quotients and pow steps

// u*v, with +-infinity (option) when a nonzero factor is at or beyond it.
double clampedproduct(double u, double v) {
  if (u == 0 || v == 0) return u * v;
  const double big = opt.infinity;
  if (std::fabs(u) >= big || std::fabs(v) >= big) return (u < 0) != (v < 0) ? -big : big;
  return clampinf(u * v);
}

bool crossed(double l, double u) { return l > u + 1e-8; }

}  // namespace

void ivalmult(double al, double au, double bl, double bu, double& lo, double& hi) {
  const double c1 = clampedproduct(al, bl), c2 = clampedproduct(au, bl);
  const double c3 = clampedproduct(al, bu), c4 = clampedproduct(au, bu);
  lo = std::min(std::min(c1, c2), std::min(c3, c4));
  hi = std::max(std::max(c1, c2), std::max(c3, c4));
}

void ivaldiv(double al, double au, double bl, double bu, double& lo, double& hi) {
  // A divisor within 1e-10 of 0 counts as holding 0: propagation round-off
  // can leave a variable that is 0 at [-3e-16, -3e-16], and dividing by it
  // would exclude every value of the quotient but 0.
  constexpr double kNearZero = 1e-10;
  if (bl > kNearZero || bu < -kNearZero) {
    ivalmult(al, au, 1.0 / bu, 1.0 / bl, lo, hi);
    return;
  }
  lo = -kNoBound;
  hi = kNoBound;
  if (bl == bu) return;
  if (!(al > 0 || au < 0)) return;
  if (bl == 0) {
    if (al > 0) lo = al / bu;
    if (au < 0) hi = au / bu;
  } else if (bu == 0) {
    if (au < 0) lo = au / bl;
    if (al > 0) hi = al / bl;
  }
}

void sqrimage(double xl, double xu, double& nl, double& nu) {
  const double sl = xl * xl, su = xu * xu;
  nl = xl * xu < 0 ? 0.0 : std::min(sl, su);
  nu = std::max(sl, su);
}

void sqrbttone(double& xl, double& xu, double& wl, double& wu, int& changed) {
  double sl, su;
  sqrimage(xl, xu, sl, su);
  mergebounds(wl, wu, sl, su, changed);
  const double big = opt.infinity;
  // A lower bound of w below 0 gives r1 = NaN: both tests fail and x gets [-r2, r2].
  const double r1 = wl < big ? std::sqrt(wl) : big;
  const double r2 = wu < big ? std::sqrt(wu) : big;
  const double nl = xl > -r1 ? r1 : -r2;
  const double nu = xu < r1 ? -r1 : r2;
  mergebounds(xl, xu, nl, nu, changed);
}

void tovbbttone(Arr<double>& lo, Arr<double>& up, const Arr<int>& bx, const Arr<int>& by,
                const Arr<int>& bw, int t, int& success) {
  const int x = bx(t), y = by(t), w = bw(t);
  if (crossed(lo(x), up(x)) || crossed(lo(y), up(y)) || crossed(lo(w), up(w))) return;
  int changed = 0;
  if (x == y) {
    sqrbttone(lo(x), up(x), lo(w), up(w), changed);
  } else {
    double l, h;
    ivalmult(lo(x), up(x), lo(y), up(y), l, h);
    mergebounds(lo(w), up(w), l, h, changed);
    if (lo(y) > -1e-10 || up(y) < 1e-10) {
      ivaldiv(lo(w), up(w), lo(y), up(y), l, h);
      mergebounds(lo(x), up(x), l, h, changed);
    }
    if (lo(x) > -1e-10 || up(x) < 1e-10) {
      ivaldiv(lo(w), up(w), lo(x), up(x), l, h);
      mergebounds(lo(y), up(y), l, h, changed);
    }
  }
  if (changed == 1) success = 1;
}

void expimage(double vl, double vu, double& nl, double& nu) {
  nl = std::fabs(vl) <= 20 ? std::exp(vl) : 0.0;
  nu = std::fabs(vu) <= 20 ? std::exp(vu) : opt.infinity;
}

void logimage(double ul, double uu, double& nl, double& nu) {
  const double big = opt.infinity;
  nl = ul > 0 ? std::log(ul) : -big;
  nu = uu >= big ? big : std::log(uu);
}

void expbttpair(double& ul, double& uu, double& vl, double& vu, int& changed) {
  double nl, nu;
  expimage(vl, vu, nl, nu);
  mergebounds(ul, uu, nl, nu, changed);
  if (ul < 0) {
    ul = 0;
    changed = 1;
  }
  logimage(ul, uu, nl, nu);
  mergebounds(vl, vu, nl, nu, changed);
}

void logbttone(Arr<double>& lo, Arr<double>& up, const Arr<int>& lx, const Arr<int>& lw, int t,
               int& success) {
  const int x = lx(t), w = lw(t);
  if (crossed(lo(x), up(x)) || crossed(lo(w), up(w))) return;
  int changed = 0;
  expbttpair(lo(x), up(x), lo(w), up(w), changed);
  if (changed == 1) success = 1;
}

namespace {

// a^k for an integral k of the rounding window.
double intpow(double a, double k) { return std::pow(a, k); }

// The values of a^x, a < 0, over the integers of [xl, xu] (with tolerance
// tol). Powers are taken only of exponents inside the rounding window;
// beyond it a^x is no usable number and the image is open (NaN). The
// exponents are the integers of the box even where a merge left a bound a
// little off one (a^x of a fractional x is no number).
void negbaseimage(double a, double xl, double xu, double tol, double& nl, double& nu) {
  nl = nu = std::numeric_limits<double>::quiet_NaN();
  const bool window = xl > -32000.0 && xu < 32000.0;
  const double kl = std::ceil(xl - tol), ku = std::floor(xu + tol);
  if (!window || kl > ku) return;
  double m1, m2;
  if (a < -1) {
    m1 = kl == ku ? intpow(a, ku) : intpow(a, ku - 1);
    m2 = intpow(a, ku);
  } else {
    m1 = intpow(a, kl);
    m2 = kl == ku ? m1 : intpow(a, kl + 1);
  }
  nl = std::min(m1, m2);
  nu = std::max(m1, m2);
}

// a^x for a constant a > 0, a != 1, computed as exp(x ln a); an exponent
// beyond +-50 leaves that side open (0 below, kNoBound above).
void posbaseimage(double a, double xl, double xu, double& nl, double& nu) {
  const double la = std::log(a);
  const double e1 = std::min(xl * la, xu * la), e2 = std::max(xl * la, xu * la);
  nl = e1 > -50 ? std::exp(e1) : 0.0;
  nu = e2 < 50 ? std::exp(e2) : kNoBound;
}

bool isexpbase(double a) { return std::fabs(a - 2.718281828) <= 1e-6; }

// Bounds of x from |a|^x in [ml, mh] (lb = ln|a| != 0). A magnitude of
// 1e-30 or less, or of 1e30 or more, bounds nothing: w's sides at +-1e30 and
// +-1e51 stand for no bound, and a logarithm of them would be a false one.
void magnitudebounds(double lb, double ml, double mh, double& nl, double& nu) {
  const double none = lb > 0 ? kNoBound : -kNoBound;
  const double e1 = ml > 1e-30 ? std::log(ml) / lb : -none;
  const double e2 = mh < 1e30 ? std::log(mh) / lb : none;
  nl = std::min(e1, e2);
  nu = std::max(e1, e2);
}

// w = a^x with a < 0: x takes integer values only.
void negativebase(double a, double& xl, double& xu, double& wl, double& wu, double tol,
                  int& changed) {
  intround(xl, xu, tol, changed);
  if (crossed(xl, xu)) return;
  double nl, nu;
  negbaseimage(a, xl, xu, tol, nl, nu);
  mergebounds(wl, wu, nl, nu, changed);
  const double lb = std::log(-a);
  if (std::fabs(lb) < 1e-12) return;  // |a| = 1: |w| = 1 whatever x is
  if (wl > 0)
    magnitudebounds(lb, wl, wu, nl, nu);
  else if (wu < 0)
    magnitudebounds(lb, -wu, -wl, nl, nu);
  else if (wl < 0 && wu > 0)  // only |w| <= max(-wl, wu)
    magnitudebounds(lb, 0.0, std::max(-wl, wu), nl, nu);
  else
    return;
  mergebounds(xl, xu, nl, nu, changed);
  intround(xl, xu, tol, changed);
}

}  // namespace

void powbttone(Arr<double>& lo, Arr<double>& up, const Arr<double>& pa, const Arr<int>& px,
               const Arr<int>& pw, int t, double tol, int& success) {
  const int x = px(t), w = pw(t);
  const double a = pa(t);
  if (crossed(lo(x), up(x)) || crossed(lo(w), up(w))) return;
  double &xl = lo(x), &xu = up(x), &wl = lo(w), &wu = up(w);
  const double big = opt.infinity;
  int changed = 0;
  if (isexpbase(a)) {
    mergebounds(wl, wu, 0.0, big, changed);
    expbttpair(wl, wu, xl, xu, changed);
  } else if (a == 1) {
    fixatone(wl, wu, changed);
  } else if (a > 0) {
    const double la = std::log(a);
    double nl, nu;
    posbaseimage(a, xl, xu, nl, nu);
    mergebounds(wl, wu, nl, nu, changed);
    if (wu <= 0) {
      // No positive value of a^x fits: empty the operand's box as well.
      if (xl != xu) changed = 1;
      xl = xu;
    } else {
      double nl, nu;
      magnitudebounds(la, wl, wu, nl, nu);
      mergebounds(xl, xu, nl, nu, changed);
    }
  } else if (a < 0) {
    negativebase(a, xl, xu, wl, wu, tol, changed);
  }
  if (changed == 1) success = 1;
}

void powimage(double a, double xl, double xu, double tol, double& nl, double& nu) {
  nl = nu = std::numeric_limits<double>::quiet_NaN();
  if (isexpbase(a)) {
    expimage(xl, xu, nl, nu);
  } else if (a == 1) {
    nl = nu = 1;
  } else if (a > 0) {
    posbaseimage(a, xl, xu, nl, nu);
  } else if (a < 0) {
    negbaseimage(a, xl, xu, tol, nl, nu);
  }
}

}  // namespace tov
