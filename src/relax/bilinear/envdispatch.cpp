// Groups w = f1(x)*f2(y) of two univariate terms: the choice of envelope
// from the shapes of the terms over the node's box, the univariate rows when
// one box is a single point, and the McCormick fallback on the variables
// that hold the two terms.
#include <cmath>
#include <utility>

#include "relax/bilinear/envinternal.h"
#include "relax/bilinear/envrows.h"
#include "relax/convex/cutbuffer.h"
#include "relax/convex/linrows.h"
#include "relax/convex/termvalues.h"

namespace tov {
namespace envdetail {

namespace {

// One term of the product at the node, with its shape over the box.
struct TermAt {
  int code = 1;
  double p = 1;
  double s = 0, lo = 0, up = 0;
  double fs = 0, flo = 0, fup = 0;
  int K = 0, S = 1, M = 0;
};

// A term value that counts: defined and strictly inside (-inf, inf).
bool termvalue(int code, double p, double t, double inf, double& v) {
  if (code == 3 && !(t > 1e-10)) return false;
  v = envterm(code, p, t);
  return std::isfinite(v) && v > -inf && v < inf;
}

// The product with its terms in the order a rule names them; swapped when
// that is the group's order exchanged.
struct Pairing {
  TermAt a, b;
  bool swapped = false;
};

// The row of a rule in the pairing's order, turned back to the group's
// order and appended with cw on w.
bool putrow(GroupAt& G, const Pairing& P, EnvRow R, double cw) {
  if (P.swapped) std::swap(R.cx, R.cy);
  return append(G, R, cw);
}

// Mirror of a term: t -> -t.
TermAt mirrored(const TermAt& t) {
  TermAt m = t;
  m.s = -t.s;
  m.lo = -t.up;
  m.up = -t.lo;
  return m;
}

// The vertex row of the product; x and y in the group's order.
bool vertexrow(GroupAt& G, const TermAt& x, const TermAt& y, int T) {
  const double fll = x.flo * y.flo, flu = x.flo * y.fup, ful = x.fup * y.flo,
               fuu = x.fup * y.fup;
  if (T == 0)
    return append(G, ldenvvertex(G.xs, G.xl, G.xu, G.ys, G.yl, G.yu, G.ws, fll, flu, ful, fuu),
                  -1);
  return append(G, ldenvvertex(G.xs, G.xl, G.xu, G.ys, G.yl, G.yu, -G.ws, -fll, -flu, -ful, -fuu),
                1);
}

// The largest |f(t)| over [lo, up]: at an end of the box, or HUGE_VAL when
// the term has a pole in it or a value is not finite.
double termabsmax(int code, double p, double lo, double up) {
  if (p < 0 && ((code == 1 && lo <= 0 && up >= 0) || (code == 3 && lo <= 1 && up >= 1)))
    return HUGE_VAL;
  const double a = std::fabs(envterm(code, p, lo)), b = std::fabs(envterm(code, p, up));
  return std::isfinite(a) && std::isfinite(b) ? std::fmax(a, b) : HUGE_VAL;
}

}  // namespace

// The largest |f(v) - c| over v in [lo, up]: f is monotone between the ends
// and the one point where it may turn (0 for powers, 1 for powers of the
// logarithm); HUGE_VAL when a value there is not finite.
double termdeviation(int code, double p, double lo, double up, double c) {
  const double turn = code == 3 ? 1.0 : 0.0;
  const bool inside = code != 2 && lo < turn && turn < up;
  double d = 0;
  for (double v : {lo, up, inside ? turn : lo}) {
    const double f = envterm(code, p, v);
    if (!std::isfinite(f)) return HUGE_VAL;
    d = std::fmax(d, std::fabs(f - c));
  }
  return d;
}

namespace {

// One box a single point (o's, at most 1e-8 wide): w = c*f(t) with c = o's
// value at the point. Over o's box the product moves away from c*f(t) by up
// to the worst |o - c| times the largest |f(t)|; the row is moved out by
// that much, so that it holds for every value o takes there.
void univariate(GroupAt& G, const TermAt& t, bool isx, const TermAt& o, int T) {
  const double c = o.fs;
  int k = -2;
  expclass(t.code, t.p, t.lo, t.up, k);
  if (k == -2 || k == 0) return;
  if (!(std::fabs(c) < 1e10) || c == 0) return;
  // A negative multiplier: rows for w' = -w = |c| f(t), side mirrored.
  const int Tp = c < 0 ? mirrorside(T) : T;
  const double s = std::fabs(c), wbar = G.ws / c;
  double rhs = 0, ct = 0, cw = 0, viol = 0;
  int ok = 0;
  if (k == -1) {
    oddpowcut(t.s, t.p, t.lo, t.up, Tp == 0 ? 1 : 2, wbar, G.inf, s, rhs, ct, cw, ok, viol);
  } else if ((k == 1 && Tp == 0) || (k == 2 && Tp == 1)) {
    double v, g;
    if (!termslope(t.code, t.s, t.p, G.inf, v, g)) return;
    double e = k == 1 ? v - wbar : wbar - v, rho;
    if (!violationrule(e, rho, violthreshold(s))) return;
    linerow(t.s, v, g, k, s, rho, rhs, ct, cw);
    viol = e;
    ok = 1;
  } else {
    double fl, fu;
    int ok1 = 0, ok2 = 0;
    termval(t.code, t.lo, t.p, G.inf, fl, ok1);
    termval(t.code, t.up, t.p, G.inf, fu, ok2);
    if (ok1 != 1 || ok2 != 1) return;
    secantcut(t.s, t.lo, t.up, fl, fu, wbar, k, s, rhs, ct, cw, ok, viol);
  }
  if (ok != 1) return;
  if (c < 0) cw = -cw;
  const double slack = termdeviation(o.code, o.p, o.lo, o.up, c) *
                       termabsmax(t.code, t.p, t.lo, t.up);
  if (slack > 0) {
    if (!std::isfinite(slack)) return;
    // The violation at the point shrinks with the row's; none left, no row.
    const double before = ct * t.s + cw * G.ws - rhs, after = before - std::fabs(cw) * slack;
    if (!(before > 0) || !(after > 0)) return;
    rhs += std::fabs(cw) * slack;
    viol *= after / before;
  }
  double cx = isx ? ct : 0, cy = isx ? 0 : ct;
  ldenvaddrow(*G.rows, G.x, G.y, G.w, cx, cy, cw, rhs, viol, G.inf);
}

// The closed form for a monotone convex term times a term of both signs: the
// two-point value with the factor's coordinate turned round, so that its
// lower end carries the chord of the term.
EnvRow monobothsigns(const TermAt& a, const TermAt& b, double ws) {
  EnvRow R;
  if (a.code != 1 && a.code != 2) return R;
  if (a.M != 1 && a.M != -1) return R;
  TwoPoint P;
  if (!setup(P, a.s, a.lo, a.up, -b.s, -b.up, -b.lo, b.fup, b.flo)) return R;
  double E, dx, dy;
  if (!monochord(a.code, a.p, a.M, P, E, dx, dy)) return R;
  R = makerow(0, P, E, dx, dy, ws);
  if (R.status == 1) R.cy = -R.cy;  // back to the factor's own coordinate
  return R;
}

// Power times a power of a logarithm, both convex and nonnegative or both
// concave and nonpositive; a the power, b the logarithmic term. False when
// the shapes fit neither (the caller goes on with the other rules).
bool powlogunder(GroupAt& G, const Pairing& P, double ws) {
  const TermAt& a = P.a;
  const TermAt& b = P.b;
  if (a.S == 1) {
    const double u = std::log(b.s), ul = std::log(b.lo), uu = std::log(b.up);
    EnvRow R = ldenvpowprod(a.s, a.lo, a.up, a.p, u, ul, uu, b.p, ws);
    if (R.status == 1) {
      R.cy = R.cy / b.s;
      R.rhs = R.cx * a.s + R.cy * b.s - R.E;
    }
    putrow(G, P, R, -1);
    return true;
  }
  if (a.S == -1) {
    const double u = std::log(b.s), ul = std::log(b.lo), uu = std::log(b.up);
    EnvRow R = ldenvpowlow(-a.s, -a.up, -a.lo, a.p, -u, -uu, -ul, -uu, -ul, ws);
    if (R.status == 1) {
      R.cx = -R.cx;
      R.cy = -R.cy / b.s;
      R.rhs = R.cx * a.s + R.cy * b.s - R.E;
    }
    putrow(G, P, R, -1);
    return true;
  }
  return false;
}

bool isL(const TermAt& t, int s) { return t.K == 0 && t.S == s; }
bool isV(const TermAt& t, int s) { return t.K == 1 && t.S == s; }
bool isA(const TermAt& t, int s) { return t.K == 2 && t.S == s; }

// The under-estimating rules of the shape table for the ordered pair; false
// when none applies.
bool undertable(GroupAt& G, const Pairing& P) {
  const TermAt& a = P.a;
  const TermAt& b = P.b;
  const double ws = G.ws;
  if ((isL(a, -1) && b.K == 1) || (isL(a, 1) && b.K == 2) || (isV(a, 1) && isA(b, -1)) ||
      (isA(a, 1) && isA(b, 1)))
    return vertexrow(G, P.swapped ? b : a, P.swapped ? a : b, 0), true;
  const bool bpos = isL(b, 1) || isA(b, 1);
  if (a.K == 1 && a.code == 1 && bpos) {
    putrow(G, P, ldenvpowlow(a.s, a.lo, a.up, a.p, b.s, b.lo, b.up, b.flo, b.fup, ws), -1);
    return true;
  }
  if (isV(a, 1) && a.code == 3 && bpos) {
    EnvRow R = ldenvpowlow(std::log(a.s), std::log(a.lo), std::log(a.up), a.p, b.s, b.lo, b.up,
                           b.flo, b.fup, ws);
    if (R.status == 1) {
      R.cx = R.cx / a.s;
      R.rhs = R.cx * a.s + R.cy * b.s - R.E;
    }
    putrow(G, P, R, -1);
    return true;
  }
  if (isV(a, 1) && a.code == 2 && bpos) {
    putrow(G, P, ldenvexplin(a.s, a.lo, a.up, a.p, b.s, b.lo, b.up, b.flo, b.fup, ws), -1);
    return true;
  }
  const bool bneg = isL(b, -1) || isA(b, -1);
  if (isA(a, 1) && a.code == 1 && bneg) {
    putrow(G, P, ldenvpowlin(a.s, a.lo, a.up, a.p, b.s, b.lo, b.up, -b.flo, -b.fup, -ws), -1);
    return true;
  }
  if (isA(a, 1) && a.code == 3 && std::fabs(a.p - 1) <= 1e-8 && bneg) {
    putrow(G, P, ldenvloglin(a.s, a.lo, a.up, b.s, b.lo, b.up, -b.flo, -b.fup, -ws), -1);
    return true;
  }
  if (isV(a, 1) && a.M != 0 && (isL(b, 0) || isA(b, 0))) {
    if (a.code == 1 || a.code == 2) putrow(G, P, monobothsigns(a, b, ws), -1);
    return true;
  }
  return false;
}

// The over-estimating rules of the shape table for the ordered pair.
bool overtable(GroupAt& G, const Pairing& P) {
  const TermAt& a = P.a;
  const TermAt& b = P.b;
  const double ws = G.ws;
  if (isA(a, 1) && isA(b, 1)) {
    if (a.code == 1 && b.code == 1) {
      putrow(G, P, ldenvpowpow(a.s, a.lo, a.up, a.p, b.s, b.lo, b.up, b.p, ws), 1);
      return true;
    }
    if ((a.code == 1 && b.code == 3) || (a.code == 3 && b.code == 1)) {
      putrow(G, P,
             ldenvpowlog(a.s, a.lo, a.up, a.p, a.code, b.s, b.lo, b.up, b.p, b.code, ws), 1);
      return true;
    }
    if (a.code == 3 && b.code == 3) {
      putrow(G, P, ldenvloglog(a.s, a.lo, a.up, a.p, b.s, b.lo, b.up, b.p, ws), 1);
      return true;
    }
  }
  if (isV(a, 1) && isA(b, -1) && b.code == 1 && (a.code == 2 || a.code == 1)) {
    // The nonpositive term mirrored: w' = -w = f1(x) * (-y)^q.
    const TermAt m = mirrored(b);
    EnvRow R = a.code == 2
                   ? ldenvpowexp(m.s, m.lo, m.up, m.p, 1, a.s, a.lo, a.up, a.p, 2, -ws)
                   : ldenvpowprod(a.s, a.lo, a.up, a.p, m.s, m.lo, m.up, m.p, -ws);
    if (a.code == 2) std::swap(R.cx, R.cy);
    R.cy = -R.cy;
    putrow(G, P, R, 1);
    return true;
  }
  const bool bpos = isL(b, 1) || isA(b, 1);
  if (isA(a, -1) && a.code == 1 && bpos) {
    EnvRow R = ldenvpowlow(-a.s, -a.up, -a.lo, a.p, b.s, b.lo, b.up, b.flo, b.fup, -ws);
    R.cx = -R.cx;
    putrow(G, P, R, 1);
    return true;
  }
  const bool bconvex = isL(b, 1) || isV(b, 1);
  if (isA(a, 1) && a.code == 1 && bconvex) {
    putrow(G, P, ldenvpowlin(a.s, a.lo, a.up, a.p, b.s, b.lo, b.up, b.flo, b.fup, ws), 1);
    return true;
  }
  if (isA(a, 1) && a.code == 3 && bconvex) {
    if (std::fabs(a.p - 1) <= 1e-8) {
      putrow(G, P, ldenvloglin(a.s, a.lo, a.up, b.s, b.lo, b.up, b.flo, b.fup, ws), 1);
    } else {
      EnvRow R = ldenvpowlin(std::log(a.s), std::log(a.lo), std::log(a.up), a.p, b.s, b.lo,
                             b.up, b.flo, b.fup, ws);
      if (R.status == 1) {
        R.cx = R.cx / a.s;
        R.rhs = R.E + R.cx * a.s + R.cy * b.s;
      }
      putrow(G, P, R, 1);
    }
    return true;
  }
  if (isV(a, 1) && a.M != 0 && isL(b, 0)) {
    putrow(G, P,
           ldenvmonolin(a.s, a.lo, a.up, a.p, a.M, a.code, b.s, b.lo, b.up, b.flo, b.fup, ws), 1);
    return true;
  }
  return false;
}

// The McCormick rows of the variables holding the two terms.
void fallback(GroupAt& G) {
  const LdenvGroup& g = *G.g;
  const int u = g.introvars[0], v = g.introvars[1], z = g.introvars[2];
  if (u == 0 || v == 0 || z == 0) return;
  const Arr<double>& lo = *G.lo;
  const Arr<double>& up = *G.up;
  const Arr<double>& pt = *G.pt;
  auto in = [&](double a) { return a > -G.M && a < G.M; };
  if (!in(lo(u)) || !in(up(u)) || !in(pt(u)) || !in(lo(v)) || !in(up(v)) || !in(pt(v))) return;
  if (!(up(u) - lo(u) > 1e-8 || up(v) - lo(v) > 1e-8)) return;
  if (!std::isfinite(pt(z))) return;
  const double us = std::fmin(std::fmax(pt(u), lo(u)), up(u));
  const double vs = std::fmin(std::fmax(pt(v), lo(v)), up(v));
  mccormick(G, g.cuttype, u, v, z, us, lo(u), up(u), vs, lo(v), up(v), pt(z));
}

// Step 7 of the shapes: products whose over-estimator is the vertex one.
bool vertexovershape(const TermAt& x, const TermAt& y) {
  return ((x.K == 0 || x.K == 1) && (y.K == 0 || y.K == 1) && x.S == 1 && y.S == 1) ||
         (x.K == 2 && y.K == 2 && x.S == -1 && y.S == -1) ||
         (x.K == 2 && y.K == 0 && y.S == -1) || (x.K == 0 && x.S == -1 && y.K == 2);
}

// Both boxes wide: the envelope from the shapes of the two terms. Returns
// false when no rule settled the group (the fallback follows).
bool widegroup(GroupAt& G, TermAt& x, TermAt& y, int T) {
  expclass(x.code, x.p, x.lo, x.up, x.K);
  expclass(y.code, y.p, y.lo, y.up, y.K);
  if (x.K == -2 || y.K == -2) return true;
  x.M = ldenvmono(x.code, x.p, x.lo, x.up);
  y.M = ldenvmono(y.code, y.p, y.lo, y.up);
  if (x.M == -2 || y.M == -2) return true;
  curvside(x.code, x.p, x.lo, x.up, x.S);
  curvside(y.code, y.p, y.lo, y.up, y.S);
  EnvTerm e1{x.code, x.p, x.s, x.lo, x.up, x.fs, x.flo, x.fup, x.M, x.K};
  EnvTerm e2{y.code, y.p, y.s, y.lo, y.up, y.fs, y.flo, y.fup, y.M, y.K};
  ldenvmodule().violmin = ldenvmcviol(e1, e2, T, G.ws, G.inf);
  const double ws = G.ws;
  if (x.code == 1 && y.code == 1 && std::fabs(x.p - y.p) <= 1e-8 && x.K == 1 && y.K == 1 &&
      x.M == 1 && y.M == 1 && x.lo >= 0 && y.lo >= 0) {
    if (T == 1) return vertexrow(G, x, y, 1), true;
    Pairing P{x, y, false};
    if (y.lo * x.up < x.lo * y.up) P = Pairing{y, x, true};
    putrow(G, P, ldenvcompxy(P.a.s, P.a.lo, P.a.up, P.b.s, P.b.lo, P.b.up, x.p, 1, ws), -1);
    return true;
  }
  int pc = 0, cc = 0;
  paircurv(x.code, y.code, x.p, y.p, x.lo, x.up, y.lo, y.up, pc);
  curvclass(x.code, y.code, x.p, y.p, x.lo, x.up, y.lo, y.up, cc);
  if (pc == 1) {
    if (T == 1) vertexrow(G, x, y, 1);
    return true;
  }
  const Pairing xy{x, y, false}, yx{y, x, true};
  if (vertexovershape(x, y)) {
    if (T == 1) return vertexrow(G, x, y, 1), true;
    if (x.K != 0 && y.K != 0) {
      const int prod = x.code * y.code;
      if (prod == 1) {
        if (x.S == 1) {
          append(G, ldenvpowprod(x.s, x.lo, x.up, x.p, y.s, y.lo, y.up, y.p, ws), -1);
        } else {
          EnvRow R = ldenvpowprod(-x.s, -x.up, -x.lo, x.p, -y.s, -y.up, -y.lo, y.p, ws);
          R.cx = -R.cx;
          R.cy = -R.cy;
          append(G, R, -1);
        }
        return true;
      }
      if (prod == 2) {
        append(G, ldenvpowexp(x.s, x.lo, x.up, x.p, x.code, y.s, y.lo, y.up, y.p, y.code, ws),
               -1);
        return true;
      }
      if (prod == 3 && powlogunder(G, x.code == 1 ? xy : yx, ws)) return true;
    }
  }
  if (cc == 1) {
    if (T == 0) vertexrow(G, x, y, 0);
    return true;
  }
  if (T == 0) return undertable(G, xy) || undertable(G, yx);
  return overtable(G, xy) || overtable(G, yx);
}

}  // namespace

void productgroup(GroupAt& G) {
  const LdenvGroup& g = *G.g;
  TermAt x, y;
  x.code = g.functions[0];
  x.p = g.exponents[0];
  y.code = g.functions[1];
  y.p = g.exponents[1];
  if (!termvalue(x.code, x.p, G.xs, G.inf, x.fs) || !termvalue(y.code, y.p, G.ys, G.inf, y.fs))
    return;
  const double F = x.fs * y.fs;
  int T;
  if (!(F > -G.inf && F < G.inf) || !sidefor(g.cuttype, G.ws, F, T)) return;
  x.s = G.xs;
  x.lo = G.xl;
  x.up = G.xu;
  y.s = G.ys;
  y.lo = G.yl;
  y.up = G.yu;
  const bool xwide = G.xu - G.xl > 1e-8, ywide = G.yu - G.yl > 1e-8;
  if (xwide && !ywide) return univariate(G, x, true, y, T);
  if (!xwide) return univariate(G, y, false, x, T);
  // Keep the point off the bounds so that no weight of the envelopes is 0.
  for (TermAt* t : {&x, &y}) {
    if (t->s - t->lo < 1e-8) {
      if (t->up < t->s + 2e-8) return;
      t->s += 1e-8;
    } else if (t->up - t->s < 1e-8) {
      if (t->s - 2e-8 < t->lo) return;
      t->s -= 1e-8;
    }
  }
  G.xs = x.s;
  G.ys = y.s;
  if (!termvalue(x.code, x.p, x.lo, G.inf, x.flo) || !termvalue(x.code, x.p, x.up, G.inf, x.fup) ||
      !termvalue(y.code, y.p, y.lo, G.inf, y.flo) || !termvalue(y.code, y.p, y.up, G.inf, y.fup))
    return;
  if (!widegroup(G, x, y, T)) fallback(G);
}

}  // namespace envdetail
}  // namespace tov
