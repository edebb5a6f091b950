// Rows of the groups built on sums (see sumrows.h).
#include "relax/convex/sumrows.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "relax/convex/linrows.h"
#include "relax/convex/termvalues.h"

namespace tov {

namespace {

// Work lists of one group, grown once and reused by every call.
// var, c, b, l, u, xb, g: per operand, 1-based; cols, vals: the row, 0-based.
struct SumScratch {
  // One shared set of lists serves all builders here, so two of them must not run at the same
  // time. Values of earlier calls stay in place, and each entry has to be written before it is
  // read.
  std::vector<int> var, cols;
  std::vector<double> c, b, l, u, xb, g, vals;
  void size(int n) {
    const std::size_t k = static_cast<std::size_t>(n + 2);
    // The lists grow and never shrink, so append2 may ask for two entries without losing the
    // operands a caller still holds. The two spare places cover 1-based use and the result's
    // entry.
    if (cols.size() < k) {
      for (auto* v : {&c, &b, &l, &u, &xb, &g, &vals}) v->resize(k);
      cols.resize(k);
      var.resize(k);
    }
  }
};
SumScratch W;

// x^p: an integer p (within 1e-8) is taken exactly, so a negative x is
// allowed; otherwise x must be nonnegative. NaN where undefined.
double xpow(double x, double p) {
  if (parityof(p) != 0) return std::pow(x, static_cast<double>(nearestint(p)));
  return x >= 0 ? std::pow(x, p) : std::nan("");
}

// Sign class of a z + b over [zlo, zhi] (ends may be infinite): 1 when it
// is >= 0 throughout, -1 when <= 0 throughout, 0 otherwise.
double linat(double a, double b, double z) {
  // Infinite ends are handled by sign, because 0 * infinity would give NaN where the value is
  // simply b.
  if (std::isinf(z)) return a == 0 ? b : (a > 0) == (z > 0) ? HUGE_VAL : -HUGE_VAL;
  return a * z + b;
}
// A linear function takes its extremes at the ends, so two values settle the sign: 2z - 1 over [1,
// 3] gives 1 and 5, hence 1. A function that is zero at both ends counts as 1.
int linsign(double a, double b, double zlo, double zhi) {
  const double p = linat(a, b, zlo), q = linat(a, b, zhi);
  if (std::isnan(p) || std::isnan(q)) return 0;
  if (p >= 0 && q >= 0) return 1;
  if (p <= 0 && q <= 0) return -1;
  return 0;
}

// Range of x^p over [l, u]; false when x^p is not defined on the whole box.
bool powrange(double l, double u, double p, double& zlo, double& zhi) {
  const int par = parityof(p);
  if (par == 0) {
    // A fractional power needs a nonnegative box. For p < 0 the power decreases, so the ends swap,
    // and a lower bound of 0 makes the range open upwards.
    if (!(l >= 0)) return false;
    if (p > 0) {
      zlo = std::pow(l, p);
      zhi = std::pow(u, p);
    } else {
      zlo = std::pow(u, p);
      zhi = l > 0 ? std::pow(l, p) : HUGE_VAL;
    }
    return true;
  }
  const double pi = nearestint(p);
  if (pi > 0) {
    const double a = std::pow(l, pi), b = std::pow(u, pi);
    // An even power over a box around 0 has its minimum inside: x^2 over [-2, 1] ranges over [0,
    // 4], not [1, 4]. Odd powers are monotone, so their ends suffice.
    if (l < 0 && u > 0 && par == -1) {
      zlo = 0;
      zhi = std::max(a, b);
    } else {
      zlo = std::min(a, b);
      zhi = std::max(a, b);
    }
    return true;
  }
  // A negative integer power is bounded only on a box that stays clear of 0. The one touching case
  // accepted below is l = 0, with an infinite upper end.
  if (l > 0 || u < 0) {
    const double a = std::pow(l, pi), b = std::pow(u, pi);
    zlo = std::min(a, b);
    zhi = std::max(a, b);
    return true;
  }
  if (l == 0 && u > 0) {
    zlo = std::pow(u, pi);
    zhi = HUGE_VAL;
    return true;
  }
  return false;
}

// Checks the row's numbers (coefficients in [1e-8, 1e8] or below kTinyCoef,
// which the append drops; ratios within 1e8; |rhs| <= 1e10) and appends it.
bool appendrow(int n, double rhs, double cap, CutRowBuffer& buf) {
  // Takes the first n entries of W.cols and W.vals and compacts them in place. The write position
  // never passes the read position, so nothing unread is lost.
  int k = 0;
  double cmin = HUGE_VAL, cmax = 0;
  for (int i = 0; i < n; ++i) {
    const int col = W.cols[static_cast<std::size_t>(i)];
    const double v = W.vals[static_cast<std::size_t>(i)];
    if (!std::isfinite(v)) return false;
    int at = -1;
    for (int q = 0; q < k; ++q)
      if (W.cols[static_cast<std::size_t>(q)] == col) at = q;
    if (at >= 0) {
      // Entries on one column are added up: columns 5, 5, 9 with 1, 2, -1 become 5, 9 with 3, -1.
      // logsumenv depends on this for repeated variables.
      W.vals[static_cast<std::size_t>(at)] += v;
    } else {
      W.cols[static_cast<std::size_t>(k)] = col;
      W.vals[static_cast<std::size_t>(k)] = v;
      ++k;
    }
  }
  // Zero entries leave the row; tiny ones go to the append, which drops them.
  int m = 0, sized = 0;
  for (int i = 0; i < k; ++i) {
    const double v = W.vals[static_cast<std::size_t>(i)];
    if (v == 0) continue;
    W.cols[static_cast<std::size_t>(m)] = W.cols[static_cast<std::size_t>(i)];
    W.vals[static_cast<std::size_t>(m++)] = v;
    if (std::fabs(v) < kTinyCoef) continue;
    if (std::fabs(v) < 1e-8 || std::fabs(v) > 1e8) return false;
    cmin = std::min(cmin, std::fabs(v));
    cmax = std::max(cmax, std::fabs(v));
    ++sized;
  }
  // A row without one coefficient of usable size is refused, as is one whose largest exceeds 1e8
  // times its smallest.
  if (sized == 0 || cmax > 1e8 * cmin) return false;
  if (!std::isfinite(rhs) || std::fabs(rhs) > 1e10) return false;
  if (std::fabs(rhs) < 1e-12) rhs = 0;
  // The lower side is set to minus the cap, so rows here bound from above and callers flip signs
  // to express a >= relation.
  return cutbufappend(buf, m, W.cols.data(), W.vals.data(), -std::fabs(cap), rhs);
}

// Two-entry row cx*x + cw*w <= rhs.
bool append2(int x, double cx, int w, double cw, double rhs, double cap, CutRowBuffer& buf) {
  W.size(2);
  W.cols[0] = x;
  W.vals[0] = cx;
  W.cols[1] = w;
  W.vals[1] = cw;
  return appendrow(2, rhs, cap, buf);
}

double clamp(double v, double l, double u) { return std::min(std::max(v, l), u); }

// w = (c0 + sum c_i x_i^p)^q.
bool sumpowenv(const TermGroup& G, const Arr<double>& xl, const Arr<double>& xu,
               const Arr<double>& x, double cap, CutRowBuffer& buf) {
  // Tries a tangent plane on the side where the function's curvature allows it, then a chord if a
  // single free operand is left. At most one row is appended, and false means none was.
  if (G.size < 2 || !G.powers.allocated() || G.powers.ub() < 2) return false;
  const double p = G.powers(1), q = G.powers(2);
  double c0 = G.coefficients(G.size);
  const int w = G.indices(G.size);
  if (!(std::fabs(x(w)) < cap) || !std::isfinite(p) || !std::isfinite(q)) return false;
  W.size(G.size);
  int k = 0;
  for (int i = 1; i < G.size; ++i) {
    const int v = G.indices(i);
    const double l = xl(v), u = xu(v);
    if (!(l < cap && u > -cap) || !(std::fabs(x(v)) < cap)) return false;
    if (pinned(l, u)) {
      // A pinned operand becomes part of the constant: value 3 with coefficient 2 and p = 2 adds
      // 18. The free operands stay packed in places 1..k.
      c0 += G.coefficients(i) * xpow(l, p);
      continue;
    }
    ++k;
    W.var[static_cast<std::size_t>(k)] = v;
    W.c[static_cast<std::size_t>(k)] = G.coefficients(i);
    W.l[static_cast<std::size_t>(k)] = l;
    W.u[static_cast<std::size_t>(k)] = u;
    W.xb[static_cast<std::size_t>(k)] = clamp(x(v), l, u);
  }
  if (k == 0 || !std::isfinite(c0) || !(std::fabs(c0) < cap)) return false;
  // The class is 1 for convex, 2 for concave and 0 for unknown. It is decided afresh from the
  // current bounds, so a recorded group can yield rows in one box and none in another.
  const int cls = k == 1 ? onesumcurv(W.c[1], c0, p, q, W.l[1], W.u[1])
                         : sumpowcurv(k, W.c.data(), c0, p, q, W.l.data(), W.u.data());
  if (cls == 0) return false;
  const int side = G.cuttype;
  const double wbar = x(w);
  auto h = [&](double S) { return parityof(q) != 0 ? xpow(S, q) : (S >= 0 ? std::pow(S, q) : NAN); };
  // Tangent plane at the point (inside the box, where the class holds).
  auto tangent = [&](int sense) {
    double S = c0;
    for (int i = 1; i <= k; ++i) S += W.c[static_cast<std::size_t>(i)] * xpow(W.xb[static_cast<std::size_t>(i)], p);
    const double F = h(S);
    const double dF = q * (parityof(q - 1) != 0 ? xpow(S, q - 1) : std::pow(S, q - 1));
    if (!std::isfinite(F) || !(std::fabs(F) < cap) || !std::isfinite(dF)) return false;
    double e = sense == 1 ? F - wbar : wbar - F;
    double rho;
    if (!violationrule(e, rho, 1e-5)) return false;
    const double sg = sense == 1 ? 1.0 : -1.0;
    // The row is sum g_i x_i - w <= sum g_i xb_i - F, with signs reversed for the concave case.
    // For (x^2 + y^2)^0.5 at (3, 4), F = 5 and the gradient is 0.6, 0.8, so r = -5 + 1.8 + 3.2 =
    // 0.
    double r = -F;
    for (int i = 1; i <= k; ++i) {
      const std::size_t s = static_cast<std::size_t>(i);
      const double g = W.c[s] * p * xpow(W.xb[s], p - 1) * dF;
      // A point at 0 with p < 1 has an infinite slope, and no plane can be built there.
      if (!std::isfinite(g)) return false;
      W.g[s] = g;
      r += g * W.xb[s];
    }
    for (int i = 1; i <= k; ++i) {
      const std::size_t s = static_cast<std::size_t>(i);
      W.vals[s - 1] = sg * W.g[s] / rho;
      W.cols[s - 1] = W.var[s];
    }
    W.cols[static_cast<std::size_t>(k)] = w;
    W.vals[static_cast<std::size_t>(k)] = -sg / rho;
    return appendrow(k + 1, sg * r / rho, cap, buf);
  };
  // The tangent goes first. If the point does not violate it enough, or the row is refused, a
  // two-sided group with one operand goes on to the chord.
  if (cls == 1 && side != 1 && tangent(1)) return true;
  if (cls == 2 && side != 0 && tangent(2)) return true;
  // One operand: the chord bounds the other side.
  if (k != 1 || (cls == 1 && side == 0) || (cls == 2 && side == 1)) return false;
  const double l = W.l[1], u = W.u[1];
  // The chord joins the function values at both ends, so it needs a finite box, which the tangent
  // does not.
  if (!(-cap < l && u < cap)) return false;
  const double hl = h(W.c[1] * xpow(l, p) + c0), hu = h(W.c[1] * xpow(u, p) + c0);
  if (!std::isfinite(hl) || !std::isfinite(hu) || !(std::fabs(hl) < cap) || !(std::fabs(hu) < cap))
    return false;
  double rhs, cx, cw, viol = 0;
  int ok = 0;
  secantcut(W.xb[1], l, u, hl, hu, wbar, cls, 1.0, rhs, cx, cw, ok, viol);
  return ok == 1 && append2(W.var[1], cx, w, cw, rhs, cap, buf);
}

// w = log(c0 + sum c_i b_i^x_i), c_i, c0 >= 0: convex.
bool logsumenv(const TermGroup& G, const Arr<double>& xl, const Arr<double>& xu,
               const Arr<double>& x, double cap, CutRowBuffer& buf) {
  // Under-estimates by the tangent plane, and over-estimates by a chord when all free terms share
  // one variable.
  double c0 = G.coefficients(G.size);
  const int w = G.indices(G.size);
  if (!(std::fabs(x(w)) < cap)) return false;
  W.size(G.size);
  int k = 0;
  bool onevar = true;
  for (int i = 1; i < G.size; ++i) {
    const int v = G.indices(i);
    const double l = xl(v), u = xu(v), ci = G.coefficients(i), bi = G.powers(i);
    if (!(l < cap && u > -cap) || !(std::fabs(x(v)) < cap)) return false;
    if (!(ci >= 0) || !(bi > 0) || !std::isfinite(bi)) return false;
    if (pinned(l, u)) {
      c0 += ci * std::pow(bi, l);
      continue;
    }
    ++k;
    const std::size_t s = static_cast<std::size_t>(k);
    W.var[s] = v;
    W.c[s] = ci;
    W.b[s] = bi;
    W.l[s] = l;
    W.u[s] = u;
    // The point is not moved into the box: the function is convex everywhere, so a tangent taken
    // outside is still valid. The chord below does clamp it.
    W.xb[s] = x(v);
    if (k > 1 && v != W.var[1]) onevar = false;
  }
  if (k == 0 || !(c0 >= 0) || !std::isfinite(c0)) return false;
  const int side = G.cuttype;
  const double wbar = x(w);
  if (side != 1) {
    double S = c0;
    for (int i = 1; i <= k; ++i) {
      const std::size_t s = static_cast<std::size_t>(i);
      W.g[s] = W.c[s] * std::pow(W.b[s], W.xb[s]);
      S += W.g[s];
    }
    const double F = std::log(S);
    double e = F - wbar, rho;
    if (S > 0 && std::isfinite(S) && std::fabs(F) < cap && violationrule(e, rho, 1e-5)) {
      double r = -F;
      for (int i = 1; i <= k; ++i) {
        const std::size_t s = static_cast<std::size_t>(i);
        // The slope is the term's share of the sum times log b_i. For log(1 + e^x) at x = 0, S =
        // 2, the slope is 0.5 and the row before scaling is 0.5x - w <= -0.693.
        const double d = W.g[s] * std::log(W.b[s]) / S;
        W.cols[s - 1] = W.var[s];
        W.vals[s - 1] = d / rho;
        r += d * W.xb[s];
      }
      W.cols[static_cast<std::size_t>(k)] = w;
      W.vals[static_cast<std::size_t>(k)] = -1 / rho;
      if (appendrow(k + 1, r / rho, cap, buf)) return true;
    }
  }
  // A sum over one variable is a convex function of it: its chord bounds
  // w from above.
  if (side == 0 || !onevar) return false;
  const double l = W.l[1], u = W.u[1];
  if (!(-cap < l && u < cap)) return false;
  // Both end sums include every free term, since repeated terms of the one variable all move
  // together.
  double Sl = c0, Su = c0;
  for (int i = 1; i <= k; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    Sl += W.c[s] * std::pow(W.b[s], l);
    Su += W.c[s] * std::pow(W.b[s], u);
  }
  if (!(Sl > 0 && Su > 0 && std::isfinite(Sl) && std::isfinite(Su))) return false;
  double rhs, cx, cw, viol = 0;
  int ok = 0;
  secantcut(clamp(x(W.var[1]), l, u), l, u, std::log(Sl), std::log(Su), wbar, 1, 1.0, rhs, cx,
            cw, ok, viol);
  return ok == 1 && append2(W.var[1], cx, w, cw, rhs, cap, buf);
}

// w = v (c1 log v + c2), or w = x_L (c_L + sum c_i log(x_L/x_i)), or
// w = x_L (c_L + sum c_i b_i^(x_i/x_L)).
bool perspenv(const TermGroup& G, const Arr<double>& xl, const Arr<double>& xu,
              const Arr<double>& x, double cap, CutRowBuffer& buf) {
  // Has three shapes: the size 2 form is a function of one variable with both tangent and chord,
  // while the two general forms get a tangent plane only.
  const int code = G.functions(1), w = G.indices(G.size), side = G.cuttype;
  const double wbar = x(w);
  if (!(std::fabs(wbar) < cap)) return false;
  if (code == 3 && G.size == 2) {
    const int v = G.indices(1);
    const double l = xl(v), u = xu(v), c1 = G.coefficients(1), c2 = G.coefficients(2);
    if (!(l >= 0) || !(u - l > 1e-8) || !(l < cap) || !(std::fabs(x(v)) < cap)) return false;
    // The second derivative is c1/v, so the sign of c1 alone decides the curvature, and c2 adds
    // just a linear part.
    const int sense = c1 > 0 ? 1 : 2;
    double rhs, cx, cw, viol = 0;
    int ok = 0;
    const bool tangentside = sense == 1 ? side != 1 : side != 0;
    if (tangentside) {
      xlogtangent(clamp(x(v), l, u), wbar, c1, c2, sense, rhs, cx, cw, ok, viol);
      if (ok == 1 && append2(v, cx, w, cw, rhs, cap, buf)) return true;
      // A one-sided group needed nothing but the tangent. Class 2 may still use the chord for its
      // other side.
      if (side != 2) return false;
    }
    if (!(u < cap)) return false;
    // At z = 0 the limit value 0 is used, because z log z tends to 0 while log(0) itself is not
    // finite.
    auto f = [&](double z) { return z > 0 ? z * (c1 * std::log(z) + c2) : 0.0; };
    const double fl = f(l), fu = f(u);
    if (!(std::fabs(fl) < cap && std::fabs(fu) < cap)) return false;
    ok = 0;
    secantcut(clamp(x(v), l, u), l, u, fl, fu, wbar, sense, 1.0, rhs, cx, cw, ok, viol);
    return ok == 1 && append2(v, cx, w, cw, rhs, cap, buf);
  }
  const int n = G.size, L = G.loc;
  // loc must point at one of the operands 1..n-1, as place n belongs to w.
  if (n < 3 || L < 1 || L >= n || (code != 2 && code != 3)) return false;
  const int vL = G.indices(L);
  if (!(xu(vL) - xl(vL) > 1e-8) || !(xl(vL) >= 0)) return false;
  W.size(n);
  bool pos = true, nonpos = true;
  for (int i = 1; i < n; ++i) {
    const int v = G.indices(i);
    const double l = xl(v), u = xu(v);
    if (!(l < cap && u > -cap) || !(std::fabs(x(v)) < cap)) return false;
    // log(x_L/x_i) needs both positive.
    if (code == 3 && !(l >= 0)) return false;
    const std::size_t s = static_cast<std::size_t>(i);
    W.xb[s] = clamp(x(v), l, u);
    if (code == 3 && !(W.xb[s] > 0)) return false;
    W.c[s] = G.coefficients(i);
    W.b[s] = code == 2 ? G.powers(i) : 0.0;
    // The coefficient of x_L is left out of the sign test, since c_L x_L is linear and does not
    // affect curvature.
    if (i != L) {
      pos = pos && W.c[s] > 0;
      nonpos = nonpos && W.c[s] <= 0;
      if (code == 2 && (!(W.b[s] > 0) || !std::isfinite(W.b[s]))) return false;
    }
  }
  if (!pos && !nonpos) return false;
  const int sense = pos ? 1 : 2;
  // A tangent plane bounds one side only, and no chord exists for several variables, so a group
  // needed just from the other side gets no row.
  if ((sense == 1 && side == 1) || (sense == 2 && side == 0)) return false;
  const double xL = W.xb[static_cast<std::size_t>(L)];
  if (!(xL > 0)) return false;
  // Positively homogeneous: the tangent plane at the point passes through 0.
  double S = W.c[static_cast<std::size_t>(L)], gL = 0;
  for (int i = 1; i < n; ++i) {
    if (i == L) continue;
    const std::size_t s = static_cast<std::size_t>(i);
    if (code == 3) {
      S += W.c[s] * std::log(xL / W.xb[s]);
      W.g[s] = -W.c[s] * xL / W.xb[s];
      gL += W.c[s];
    } else {
      const double t = W.c[s] * std::pow(W.b[s], W.xb[s] / xL);
      const double d = t * std::log(W.b[s]);
      S += t;
      W.g[s] = d;
      gL -= d * W.xb[s] / xL;
    }
  }
  // By the product rule the slope in x_L is S plus x_L times the derivative of S. With logs, c_L =
  // 0, c_i = 1, x_L = 2 and x_i = 1, S = 0.693, so the slopes are 1.693 and -2, and 1.693 * 2 - 2
  // * 1 = 1.386 equals F.
  gL += S;
  const double F = xL * S;
  if (!std::isfinite(F) || !(std::fabs(F) < cap)) return false;
  double e = sense == 1 ? F - wbar : wbar - F, rho;
  if (!violationrule(e, rho, 1e-5)) return false;
  const double sg = sense == 1 ? 1.0 : -1.0;
  W.g[static_cast<std::size_t>(L)] = gL;
  for (int i = 1; i < n; ++i) {
    W.cols[static_cast<std::size_t>(i - 1)] = G.indices(i);
    W.vals[static_cast<std::size_t>(i - 1)] = sg * W.g[static_cast<std::size_t>(i)] / rho;
  }
  W.cols[static_cast<std::size_t>(n - 1)] = w;
  W.vals[static_cast<std::size_t>(n - 1)] = -sg / rho;
  return appendrow(n, 0.0, cap, buf);
}

}  // namespace

// Curvature of (c1 x^p + c0)^q over [l, u]: 1 convex, 2 concave, 0 undecided. For (1 + x^2)^0.5 on
// [-1, 2], z runs over [0, 4] and B is the constant 1, so every factor is positive and the result
// is 1.
int onesumcurv(double c1, double c0, double p, double q, double l, double u) {
  if (!(c1 != 0) || !std::isfinite(c1) || !std::isfinite(c0) || !(l <= u)) return 0;
  if (std::fabs(p) < 1e-8 || std::fabs(q) < 1e-8) return 0;
  // h'' = q g^(q-2) c1 p x^(p-2) B with g = c1 z + c0, z = x^p and
  // B = c1 (p q - 1) z + (p - 1) c0: the sign of each factor over the box.
  double zlo, zhi;
  if (!powrange(l, u, p, zlo, zhi)) return 0;
  const double g1 = linat(c1, c0, zlo), g2 = linat(c1, c0, zhi);
  const double gmin = std::min(g1, g2), gmax = std::max(g1, g2);
  const int qpar = parityof(q);
  // A fractional q needs a nonnegative base, strictly positive when q < 0. A negative integer q
  // merely needs a base that keeps away from 0.
  if (qpar == 0 && !(q > 0 ? gmin >= 0 : gmin > 0)) return 0;
  if (qpar != 0 && q < 0 && !(gmin > 0 || gmax < 0)) return 0;
  int sign = (q > 0 ? 1 : -1) * (c1 * p > 0 ? 1 : -1);
  // g^(q-2) can be negative only for an odd integer q, so just then does the sign of g count. The
  // same holds for x^(p-2) below, where a box across 0 gives 0 and leaves the curvature undecided.
  if (qpar != 0 && ((nearestint(q) - 2) % 2 != 0)) sign *= linsign(c1, c0, zlo, zhi);
  const int ppar = parityof(p);
  if (ppar != 0 && ((nearestint(p) - 2) % 2 != 0)) sign *= l >= 0 ? 1 : (u <= 0 ? -1 : 0);
  sign *= linsign(c1 * (p * q - 1), (p - 1) * c0, zlo, zhi);
  return sign > 0 ? 1 : (sign < 0 ? 2 : 0);
}

// Curvature of (c0 + sum c_i x_i^p)^q with 1-based arrays and nonnegative coefficients, using the
// same return values as onesumcurv.
int sumpowcurv(int k, const double* c, double c0, double p, double q, const double* l,
               const double* u) {
  if (!(c0 >= 0) || !std::isfinite(p) || !std::isfinite(q)) return 0;
  for (int i = 1; i <= k; ++i) {
    if (!(c[i] >= 0)) return 0;
    // Each term must be c_i |x_i|^p with |x_i| a linear function on the box.
    const bool even = parityof(p) == -1;
    // Boxes reaching below 0 pass only for an even p, where the sign of x_i drops out. If that p
    // is negative, the box must also lie entirely below 0.
    if (!(l[i] >= 0) && !(even && (p > 0 || u[i] < 0))) return 0;
  }
  const double t = p * q;
  // Norm-like sums such as p = 2, q = 0.5 have t = 1 and are convex. The tolerance is tighter than
  // the 0.99999999 used at detection, so a recorded group can still come out as 0.
  if (p > 1 + 1e-8) return (q >= 1 || t >= 1 - 1e-10) ? 1 : 0;
  // A negative p with negative q is concave up to t = 1, for example p = q = -1, a harmonic sum.
  // The next line has the matching case p = 0.5, q = 2.
  if (p < 0) return q > 0 ? 1 : (t > 0 && t <= 1 + 1e-10 ? 2 : 0);
  if (p > 1e-8 && p < 1 - 1e-8) return q < 0 ? 1 : (t > 0 && t <= 1 + 1e-10 ? 2 : 0);
  return 0;
}

bool powprodenv(const TermGroup& G, const Arr<double>& xl, const Arr<double>& xu,
                const Arr<double>& x, double cap, CutRowBuffer& buf) {
  // In this kind of group cuttype holds the result variable w, not a side. The row built here
  // links only the operands: w enters through its bound and has no entry.
  const int w = G.cuttype;
  if (G.kind != GroupPowerProduct || w < 1 || w > xl.ub()) return false;
  W.size(G.size);
  double P = G.coefficients(1);
  int k = 0, npos = 0, nneg = 0;
  double sum = 0;
  for (int i = 1; i <= G.size; ++i) {
    const int v = G.indices(i);
    const double l = xl(v), u = xu(v), p = G.powers(i);
    if (pinned(l, u)) {
      P *= xpow(l, p);
      continue;
    }
    if (!(l >= 0) || !(u < cap) || !(std::fabs(p) > 1e-8)) return false;
    ++k;
    const std::size_t s = static_cast<std::size_t>(k);
    W.var[s] = v;
    W.b[s] = p;
    W.xb[s] = clamp(x(v), l, u);
    sum += p;
    if (p > 0) ++npos; else ++nneg;
  }
  if (k < 2 || !(P > 0) || !(P < cap)) return false;
  if (k == 2 && std::fabs(W.b[1] + W.b[2]) <= 1e-8) return false;  // a ratio: its own rows
  // Which bound of w, which pivot, and whether L is concave (x_k E <= L) or
  // convex (x_k E >= L).
  int piv = 0;
  double bound;
  bool concave;
  // With an upper bound on w and one positive exponent, solving for that operand gives a concave
  // right side. For x * y^-0.5 <= 4, E = 0.25 and the relation is 0.25x <= y^0.5.
  if (npos == 1 && sum >= -1e-8 && sum < 0.99999999) {
    bound = xu(w);
    concave = true;
    for (int i = 1; i <= k; ++i)
      if (W.b[static_cast<std::size_t>(i)] > 0) piv = i;
  } else if (nneg == 0 && sum >= 1.00000001) {
    // With a lower bound and positive exponents any operand could be the pivot. The last is the
    // default, but the first whose point lies outside [0.001, 1000] is preferred, so that this
    // value enters linearly and not through a power.
    bound = xl(w);
    concave = false;
    piv = k;
    for (int i = k; i >= 1; --i) {
      const double z = W.xb[static_cast<std::size_t>(i)];
      if (z < 0.001 || z > 1000) piv = i;
    }
  } else if (nneg == 1 && sum <= 1e-8) {
    // With a lower bound and one negative exponent, that operand is bounded from above: x^0.5 *
    // y^-1 >= 4 becomes 4y <= x^0.5.
    bound = xl(w);
    concave = true;
    for (int i = 1; i <= k; ++i)
      if (W.b[static_cast<std::size_t>(i)] < 0) piv = i;
  } else {
    return false;
  }
  // Dividing by P moves the factor and all pinned operands into the bound. A bound that is not
  // positive cannot be raised to the fractional powers used next.
  const double r = bound / P;
  if (!(r > 0) || !(std::fabs(bound) < cap)) return false;
  const double rho = -1 / W.b[static_cast<std::size_t>(piv)];
  const double E = std::pow(r, rho);
  double L = 1, asum = 0;
  for (int i = 1; i <= k; ++i) {
    if (i == piv) continue;
    const std::size_t s = static_cast<std::size_t>(i);
    const double a = rho * W.b[s];
    if (concave ? a < 0 : a > 0) return false;
    asum += a;
    L *= std::pow(W.xb[s], a);
  }
  // A product of powers with nonnegative exponents is concave only while they add up to at most 1.
  // This repeats the case test with a tighter tolerance.
  if (concave && asum > 1 + 1e-12) return false;
  const double xk = W.xb[static_cast<std::size_t>(piv)];
  if (!std::isfinite(E) || !std::isfinite(L) || !(E < 1e10)) return false;
  const double m = concave ? xk * E - L : L - xk * E;
  if (!(m >= 1e-8)) return false;
  // Small violations are scaled up to 1.1e-5: m = 2.2e-6 gives scale 0.2. Coefficients and right
  // side are divided alike, so the half-space stays the same.
  const double scale = m < 1e-5 ? m / 1.1e-5 : 1.0;
  // Tangent of L at the point: L + sum g_i (x_i - xbar_i).
  const double sg = concave ? 1.0 : -1.0;
  // For xy >= 4 at (1, 1) the pivot is y, E = 0.25, L = 1 and the slope in x is -1. The row
  // becomes -x - 0.25y <= -2, which the curve point (1, 4) meets with equality.
  double rhs = sg * L;
  int n = 0;
  for (int i = 1; i <= k; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    double c;
    if (i == piv) {
      c = sg * E;
    } else {
      // The slope divides by the point, so a non-pivot operand at 0 yields no row.
      if (!(W.xb[s] > 0)) return false;
      const double gi = rho * W.b[s] * L / W.xb[s];
      c = -sg * gi;
      rhs -= sg * gi * W.xb[s];
    }
    W.cols[static_cast<std::size_t>(n)] = W.var[s];
    W.vals[static_cast<std::size_t>(n)] = c / scale;
    ++n;
  }
  return appendrow(n, rhs / scale, cap, buf);
}

// Picks the builder by group kind and returns true when a row was appended. Power products are not
// handled here and need powprodenv.
bool sumgroupenv(const TermGroup& G, const Arr<double>& xl, const Arr<double>& xu,
                 const Arr<double>& x, double cap, CutRowBuffer& buf) {
  if (G.size < 2) return false;
  if (G.kind == GroupSumPower) return sumpowenv(G, xl, xu, x, cap, buf);
  if (G.kind == GroupLogSum) return logsumenv(G, xl, xu, x, cap, buf);
  if (G.kind == GroupPerspective) return perspenv(G, xl, xu, x, cap, buf);
  return false;
}

}  // namespace tov
