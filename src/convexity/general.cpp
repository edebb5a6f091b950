// General convexity engine: models with log, pow, monomial and bilinear
// terms that no other engine takes.
//
// Every call classifies the whole model afresh over the box of the call, so
// the verdict of a node call rests on that node's box alone and nothing is
// kept between calls. Each module variable gets a curvature as a function of
// the original variables, in increasing variable order (the operands of a
// term lie below its result): affine, convex, concave or unknown. Univariate
// terms compose by the monotone composition rules; a linear definition sums
// its scaled entries; a product is affine when a factor is fixed, x*log(x),
// the relative entropy a*log(a/b) and the perspective a*exp(b/a) are
// convex, a product of univariate factors of two distinct variables is
// judged by paircurv/curvclass, and every other product is unknown; a
// quotient is judged only when its numerator or denominator is fixed; a
// monomial that folding made a power of |x| is judged as one. In a row that
// holds a product of two free original variables, the squares and such
// products are judged together as one quadratic form, by the eigenvalues of
// its matrix. A row is then convex when its side(s) accept the curvature of
// its sum: an upper side a convex sum, a lower side a concave one, both
// sides an affine one. The objective row is minimised. Whatever is not proved is not convex (0); at
// the model's box the detection is given up (-1) when no smaller box could
// show more than a linear model.
#include <algorithm>
#include <cmath>

#include <vector>

#include "convexity/eigen.h"
#include "convexity/engines.h"
#include "convexity/module.h"
#include "relax/convex/termvalues.h"

namespace tov {

namespace {

enum Curv { Affine = 0, Convex = 1, Concave = 2, Unknown = -3 };

constexpr double kTol = 1e-8;
constexpr double kHuge = 1e50;

// Curvature of c*f for f of curvature k.
int scaled(int k, double c) {
  if (k == Affine || k == Unknown) return k;
  if (c > 0) return k;
  if (c < 0) return k == Convex ? Concave : Convex;
  return Affine;
}

// Curvature of a sum of a term of curvature a and one of curvature b.
int added(int a, int b) {
  if (a == Unknown || b == Unknown) return Unknown;
  if (a == Affine) return b;
  if (b == Affine || a == b) return a;
  return Unknown;
}

// Curvature of f(u): f has curvature fk and monotonicity fm (1 increasing,
// -1 decreasing, 0 unknown) over the range of u, u has curvature uk.
int composed(int fk, int fm, int uk) {
  if (fk == Unknown || uk == Unknown) return Unknown;
  if (uk == Affine) return fk;
  if (fk == Affine) return fm == 0 ? Unknown : scaled(uk, fm);
  if (fm == 0) return Unknown;
  // Convex increasing of convex, convex decreasing of concave, and the mirror.
  if (fm > 0 && uk == fk) return fk;
  if (fm < 0 && uk != fk) return fk;
  return Unknown;
}

struct Range {
  double lo = -kHuge, up = kHuge;
  bool fixed() const { return lo > -kHuge && up < kHuge && cvxfixed(lo, up); }
};

// Engine state of one call: a range and a curvature per variable.
struct GenState {
  Arr<Range> range;
  Arr<int> curv;
  bool anyfree = false;  // some term result is not fixed
};

Range meet(Range a, double lo, double up) {
  a.lo = std::max(a.lo, lo);
  a.up = std::min(a.up, up);
  return a;
}

// Curvature and monotonicity of x^p over [l, u]; false when undefined.
bool powerclass(double p, double l, double u, int& k, int& mono) {
  const int parity = parityof(p);
  if (parity == 0 && l < 0) return false;  // fractional power of a negative base
  int cls = -2;
  expclass(1, p, l, u, cls);
  if (cls == 0) k = Affine;
  else if (cls == 1) k = Convex;
  else if (cls == 2) k = Concave;
  else return false;
  if (l >= 0) mono = p > 0 ? 1 : -1;
  else if (u <= 0) mono = (parity == 1) == (p > 0) ? 1 : -1;
  else mono = (parity == 1 && p > 0) ? 1 : 0;
  return true;
}

// Range of |x| for x in b.
Range absrange(Range b) {
  Range r;
  r.lo = b.lo >= 0 ? b.lo : (b.up <= 0 ? -b.up : 0.0);
  r.up = std::max(std::fabs(b.lo), std::fabs(b.up));
  return r;
}

// Curvature and monotonicity of |x|^p over [l, u], as a function of x: the
// power of x or of -x on a box of one sign; across 0 only a power of at least
// 1 is known (convex, not monotone).
bool abspowerclass(double p, double l, double u, int& k, int& mono) {
  if (l > -kTol) return powerclass(p, std::max(l, 0.0), u, k, mono);
  if (u < kTol) {
    if (!powerclass(p, std::max(-u, 0.0), -l, k, mono)) return false;
    mono = -mono;
    return true;
  }
  if (p < 0.99999999) return false;
  k = Convex;
  mono = 0;
  return true;
}

// Range of x^p over [l, u] (whole line when unknown).
Range powerrange(double p, Range b) {
  Range r;
  if (b.lo <= -kHuge || b.up >= kHuge) {
    if (b.lo >= 0 && p > 0) r.lo = 0;
    return r;
  }
  const int parity = parityof(p);
  if (b.lo >= 0 && (p > 0 || b.lo > 0)) {
    const double a = std::pow(b.lo, p), c = std::pow(b.up, p);
    r.lo = std::min(a, c);
    r.up = std::max(a, c);
  } else if (p > 0 && parity != 0 && b.up <= 0) {
    const double a = std::pow(b.lo, p), c = std::pow(b.up, p);
    r.lo = std::min(a, c);
    r.up = std::max(a, c);
  } else if (p > 0 && parity == -1) {
    r.lo = 0;
    r.up = std::max(std::pow(b.lo, p), std::pow(b.up, p));
  } else if (p > 0 && parity == 1) {
    r.lo = std::pow(b.lo, p);
    r.up = std::pow(b.up, p);
  }
  if (!std::isfinite(r.lo)) r.lo = -kHuge;
  if (!std::isfinite(r.up)) r.up = kHuge;
  return r;
}

// One factor of a product read as a univariate term of an original
// variable: code 1 x^p, 2 a^x, 3 (log x)^p.
struct Factor {
  int var = 0, code = 1;
  double p = 1;
};

bool factorof(const ConvexityModule& m, int v, Factor& f) {
  if (v >= 1 && v <= m.cvxnorig) {
    f = {v, 1, 1.0};
    return true;
  }
  const int c = m.nlinvar(v);
  if (c <= 0) return false;
  const int t = cvxterm(c);
  switch (cvxkind(c)) {
    case CvxMono: f = {m.monox(t), 1, m.monop(t)}; break;
    case CvxPow: f = {m.powx(t), 2, m.powp(t)}; break;
    case CvxLog: f = {m.logx(t), 3, 1.0}; break;
    default: return false;
  }
  return f.var >= 1 && f.var <= m.cvxnorig;
}

// The term whose bilx is q states bilw = q * bily, so q = num / den.
bool quotientof(const ConvexityModule& m, int q, int& num, int& den) {
  const int c = q > m.cvxnorig ? m.nlinvar(q) : 0;
  if (c <= 0 || cvxkind(c) != CvxBil) return false;
  const int t = cvxterm(c);
  if (m.bilx(t) != q) return false;
  num = m.bilw(t);
  den = m.bily(t);
  return num >= 1 && den >= 1 && num < q && den < q;
}

// An affine variable whose range is positive.
bool positiveaffine(const GenState& s, int v) { return s.curv(v) == Affine && s.range(v).lo > 0; }

// Products a * g(q) with q a quotient over or under a: the relative entropy
// a*log(a/b) (convex), a*log(b/a) (concave) and the perspective a*f(b/a)
// of an exponential f (convex), for positive affine a and affine b.
int perspectivecurv(const ConvexityModule& m, const GenState& s, int a, int g) {
  const int c = g > m.cvxnorig ? m.nlinvar(g) : 0;
  if (c <= 0 || !positiveaffine(s, a)) return Unknown;
  const int t = cvxterm(c);
  int num = 0, den = 0;
  if (cvxkind(c) == CvxLog) {
    if (!quotientof(m, m.logx(t), num, den)) return Unknown;
    const int other = num == a ? den : num;
    if ((num != a && den != a) || !positiveaffine(s, other)) return Unknown;
    return num == a ? Convex : Concave;
  }
  if (cvxkind(c) == CvxPow) {
    if (!(m.powp(t) > 0) || !quotientof(m, m.powx(t), num, den)) return Unknown;
    return den == a && s.curv(num) == Affine ? Convex : Unknown;
  }
  return Unknown;
}

// Curvature of the quotient q = num / den.
int quotientcurv(const GenState& s, int num, int den) {
  const Range rn = s.range(num), rd = s.range(den);
  if (rn.fixed() && rd.fixed()) return Affine;
  if (rd.fixed()) {
    if (rd.lo > 0 || rd.up < 0) return scaled(s.curv(num), rd.lo > 0 ? 1.0 : -1.0);
    return Unknown;
  }
  if (!rn.fixed() || !(rd.lo > 0 || rd.up < 0)) return Unknown;
  // c / y: for y > 0 convex decreasing when c > 0, concave increasing when
  // c < 0; mirrored for y < 0.
  if (rn.lo > 0) return rd.lo > 0 ? composed(Convex, -1, s.curv(den)) : composed(Concave, -1, s.curv(den));
  if (rn.up < 0) return rd.lo > 0 ? composed(Concave, 1, s.curv(den)) : composed(Convex, 1, s.curv(den));
  return Unknown;
}

// Curvature of the product result of bilinear term t with factors a and b.
int productcurv(const ConvexityModule& m, const GenState& s, int a, int b) {
  const Range ra = s.range(a), rb = s.range(b);
  if (ra.fixed() && rb.fixed()) return Affine;
  if (ra.fixed() || rb.fixed()) {
    const Range c = ra.fixed() ? ra : rb;
    const int other = ra.fixed() ? s.curv(b) : s.curv(a);
    if (other == Affine) return Affine;
    if (c.lo > 0 || c.up < 0) return scaled(other, c.lo > 0 ? 1.0 : -1.0);
    return Unknown;
  }
  const int pk = perspectivecurv(m, s, a, b);
  if (pk != Unknown) return pk;
  const int qk = perspectivecurv(m, s, b, a);
  if (qk != Unknown) return qk;
  Factor fa, fb;
  if (!factorof(m, a, fa) || !factorof(m, b, fb)) return Unknown;
  // x*log(x): convex where it is defined.
  if (fa.var == fb.var) {
    const bool xlogx = (fa.code == 1 && fb.code == 3) || (fa.code == 3 && fb.code == 1);
    const Factor& pw = fa.code == 1 ? fa : fb;
    return xlogx && std::fabs(pw.p - 1) <= kTol ? Convex : Unknown;
  }
  const Range ba = s.range(fa.var), bb = s.range(fb.var);
  if (ba.lo <= -kHuge || ba.up >= kHuge || bb.lo <= -kHuge || bb.up >= kHuge) return Unknown;
  int flag = 0;
  paircurv(fa.code, fb.code, fa.p, fb.p, ba.lo, ba.up, bb.lo, bb.up, flag);
  if (flag == 1) return Convex;
  flag = 0;
  curvclass(fa.code, fb.code, fa.p, fb.p, ba.lo, ba.up, bb.lo, bb.up, flag);
  return flag == 1 ? Concave : Unknown;
}

// Curvature of the variable v defined by the equality row r (its last entry).
int definedcurv(const ConvexityModule& m, const GenState& s, int r, int v, Range& out) {
  const int first = m.ialin(r), last = m.ialin(r + 1) - 1;
  if (last < first || m.jalin(last) != v || m.alin(last) == 0) return Unknown;
  if (!(m.alinlo(r) > -kCvxInfBound && m.alinup(r) < kCvxInfBound)) return Unknown;
  if (m.alinup(r) - m.alinlo(r) > kTol * std::max(1.0, std::fabs(m.alinup(r)))) return Unknown;
  const double av = m.alin(last);
  int k = Affine;
  double lo = m.alinlo(r) / av, up = lo;
  for (int e = first; e < last; ++e) {
    const int x = m.jalin(e);
    if (x >= v) return Unknown;
    const double c = -m.alin(e) / av;
    k = added(k, s.range(x).fixed() ? Affine : scaled(s.curv(x), c));
    const Range rx = s.range(x);
    const double a = c * rx.lo, b = c * rx.up;
    lo += std::min(a, b);
    up += std::max(a, b);
  }
  if (std::isfinite(lo) && std::isfinite(up)) out = meet(out, lo, up);
  return k;
}

// Curvature and range of auxiliary v from its term.
int auxcurv(const ConvexityModule& m, GenState& s, int v) {
  const int code = m.nlinvar(v);
  if (code <= 0) return Unknown;
  const int t = cvxterm(code);
  Range& rv = s.range(v);
  int u = 0;
  switch (cvxkind(code)) {
    case CvxLinear:
      return definedcurv(m, s, t, v, rv);
    case CvxLog: {
      u = m.logx(t);
      if (u >= v) return Unknown;
      const Range ru = s.range(u);
      rv = meet(rv, ru.lo > 0 ? std::log(ru.lo) : -kHuge, ru.up < kHuge && ru.up > 0 ? std::log(ru.up) : kHuge);
      return ru.fixed() ? Affine : composed(Concave, 1, s.curv(u));
    }
    case CvxPow: {
      u = m.powx(t);
      const double a = m.powp(t);
      if (u >= v || !(a > 0)) return Unknown;
      const Range ru = s.range(u);
      if (ru.fixed() || a == 1) return Affine;
      if (ru.lo > -kHuge && ru.up < kHuge) {
        const double e1 = std::pow(a, ru.lo), e2 = std::pow(a, ru.up);
        if (std::isfinite(e1) && std::isfinite(e2)) rv = meet(rv, std::min(e1, e2), std::max(e1, e2));
      } else {
        rv = meet(rv, 0, kHuge);
      }
      return composed(Convex, a > 1 ? 1 : -1, s.curv(u));
    }
    case CvxMono: {
      u = m.monox(t);
      const double p = m.monop(t);
      if (u >= v) return Unknown;
      const Range ru = s.range(u);
      if (ru.fixed()) return Affine;
      const bool absbase = t <= m.nondiff.ub() && m.nondiff(t) == 1;
      const Range pr = powerrange(p, absbase ? absrange(ru) : ru);
      rv = meet(rv, pr.lo, pr.up);
      int fk = Unknown, fm = 0;
      if (absbase ? !abspowerclass(p, ru.lo, ru.up, fk, fm) : !powerclass(p, ru.lo, ru.up, fk, fm))
        return Unknown;
      return composed(fk, fm, s.curv(u));
    }
    case CvxBil: {
      // The term states bilw = bilx * bily. With bilx above bilw, bilx is
      // the variable the term defines, as a quotient: not judged here.
      int a = m.bilx(t), b = m.bily(t);
      if (a == v) {
        if (!quotientof(m, v, a, b)) return Unknown;
        const Range ra = s.range(a), rb = s.range(b);
        if (rb.lo > 0 && ra.lo > -kHuge && ra.up < kHuge && rb.up < kHuge) {
          const double c[4] = {ra.lo / rb.lo, ra.lo / rb.up, ra.up / rb.lo, ra.up / rb.up};
          rv = meet(rv, *std::min_element(c, c + 4), *std::max_element(c, c + 4));
        }
        return quotientcurv(s, a, b);
      }
      if (m.bilw(t) != v || a >= v || b >= v || a < 1 || b < 1) return Unknown;
      const Range ra = s.range(a), rb = s.range(b);
      if (ra.lo > -kHuge && ra.up < kHuge && rb.lo > -kHuge && rb.up < kHuge) {
        const double c[4] = {ra.lo * rb.lo, ra.lo * rb.up, ra.up * rb.lo, ra.up * rb.up};
        rv = meet(rv, *std::min_element(c, c + 4), *std::max_element(c, c + 4));
      }
      return productcurv(m, s, a, b);
    }
    default:
      return Unknown;
  }
}

// Ranges and curvatures of every module variable over the box of the call.
void classifyall(const ConvexityModule& m, GenState& s) {
  const int n = m.cvxnvar;
  s.range.assign(std::max(n, 1));
  s.curv.assign(std::max(n, 1));
  for (int v = 1; v <= n; ++v) {
    // An auxiliary's range comes from its operands over the box of the
    // original variables alone: the composition rules then hold on that
    // whole box, whatever bounds the auxiliaries carry.
    Range r;
    if (v <= m.cvxnorig) r = meet(r, m.cvxxlo(v), m.cvxxup(v));
    s.range(v) = r;
    if (v <= m.cvxnorig) {
      s.curv(v) = Affine;
      continue;
    }
    const int k = auxcurv(m, s, v);
    const bool isterm = m.nlinvar(v) > 0 && cvxkind(m.nlinvar(v)) != CvxLinear;
    if (s.range(v).lo > s.range(v).up) s.range(v) = Range{};  // an empty box proves nothing
    s.curv(v) = s.range(v).fixed() ? Affine : k;
    if (isterm && !s.range(v).fixed()) s.anyfree = true;
  }
}

// The two free original factors of a product column x (bilinear result of
// two original variables, neither fixed); false for any other column.
bool freeproduct(const ConvexityModule& m, const GenState& s, int x, int& a, int& b) {
  if (x <= m.cvxnorig || m.nlinvar(x) <= 0 || cvxkind(m.nlinvar(x)) != CvxBil) return false;
  const int t = cvxterm(m.nlinvar(x));
  a = m.bilx(t);
  b = m.bily(t);
  if (m.bilw(t) != x || a > m.cvxnorig || b > m.cvxnorig || a < 1 || b < 1 || a == b) return false;
  return !s.range(a).fixed() && !s.range(b).fixed();
}

// The free original base of a square column x; false for any other column.
bool freesquare(const ConvexityModule& m, const GenState& s, int x, int& a) {
  if (x <= m.cvxnorig || m.nlinvar(x) <= 0 || cvxkind(m.nlinvar(x)) != CvxMono) return false;
  const int t = cvxterm(m.nlinvar(x));
  a = m.monox(t);
  return std::fabs(m.monop(t) - 2.0) <= kTol && a >= 1 && a <= m.cvxnorig && !s.range(a).fixed();
}

// Curvature of the quadratic form of a row's entries qe (squares and
// products of free original variables) by the eigenvalues of its matrix.
int formcurv(const ConvexityModule& m, const GenState& s, const std::vector<int>& qe) {
  auto factors = [&m, &s](int e, int& x, int& y) {
    if (!freeproduct(m, s, m.jalin(e), x, y)) {
      freesquare(m, s, m.jalin(e), x);
      y = x;
    }
  };
  int nv = 0, nt = 0;
  for (const int e : qe) {
    int x = 0, y = 0;
    factors(e, x, y);
    if (eigaddterm(0, nv, 0, nt, e, x, y)) return Unknown;
  }
  for (const EigSide side : {EigSide::convex, EigSide::concave}) {
    int nbad = 0;
    if (eigbuild(nv, 0, nt, 0, factors, m.alin) || eigfailcount(nv, side, false, nbad)) return Unknown;
    if (nbad == 0) return side == EigSide::convex ? Convex : Concave;
  }
  return Unknown;
}

// Curvature of the sum of row r. A row holding a product of two free
// original variables has its squares and such products judged together as
// one quadratic form.
int rowcurv(const ConvexityModule& m, const GenState& s, int r) {
  std::vector<int> qe;
  bool product = false;
  int k = Affine;
  for (int e = m.ialin(r); e < m.ialin(r + 1); ++e) {
    const int x = m.jalin(e);
    if (x < 1 || x > m.cvxnvar) return Unknown;
    int a = 0, b = 0;
    const bool prod = freeproduct(m, s, x, a, b);
    if (prod || freesquare(m, s, x, a)) qe.push_back(e);
    product = product || prod;
  }
  if (!product) qe.clear();
  std::size_t q = 0;
  for (int e = m.ialin(r); e < m.ialin(r + 1); ++e) {
    if (q < qe.size() && qe[q] == e) {
      ++q;
      continue;
    }
    k = added(k, scaled(s.curv(m.jalin(e)), m.alin(e)));
  }
  if (k == Unknown || qe.empty()) return k;
  if (eigensetup(static_cast<int>(qe.size()) + 1)) return Unknown;
  const int f = formcurv(m, s, qe);
  eigenfree();
  return added(k, f);
}

// True when row r accepts the curvature of its sum.
bool rowconvex(const ConvexityModule& m, const GenState& s, int r) {
  const int k = rowcurv(m, s, r);
  if (k == Unknown) return false;
  if (r == m.cvxmrow) return k != Concave;
  const bool haslo = m.alinlo(r) > -kCvxInfBound, hasup = m.alinup(r) < kCvxInfBound;
  if (haslo && hasup) return k == Affine;
  if (hasup) return k != Concave;
  if (haslo) return k != Convex;
  return true;
}

// The original variables under variable v: v itself when original, else
// the operands of its term or the entries of its definition, followed down.
void originalsunder(const ConvexityModule& m, int v, std::vector<int>& seen, std::vector<int>& out) {
  if (v < 1 || v > m.cvxnvar || seen[static_cast<std::size_t>(v)]) return;
  seen[static_cast<std::size_t>(v)] = 1;
  if (v <= m.cvxnorig) {
    out.push_back(v);
    return;
  }
  const int code = m.nlinvar(v);
  if (code < 0) return;
  const int t = cvxterm(code);
  switch (cvxkind(code)) {
    case CvxLinear:
      for (int e = m.ialin(t); e < m.ialin(t + 1); ++e)
        if (m.jalin(e) != v) originalsunder(m, m.jalin(e), seen, out);
      break;
    case CvxLog: originalsunder(m, m.logx(t), seen, out); break;
    case CvxPow: originalsunder(m, m.powx(t), seen, out); break;
    case CvxMono: originalsunder(m, m.monox(t), seen, out); break;
    default:
      originalsunder(m, m.bilx(t) == v ? m.bilw(t) : m.bilx(t), seen, out);
      originalsunder(m, m.bily(t), seen, out);
  }
}

// Curvature of a term of one free original variable that is convex or
// concave, and not affine, on every box of its operand with some width:
// log x, a^x (a not 1), an even power, and on a positive box the powers
// other than 0 and 1. Unknown for any other column.
int strictcurv(const ConvexityModule& m, const GenState& s, int c) {
  if (c <= m.cvxnorig || m.nlinvar(c) < 0 || s.range(c).fixed()) return Unknown;
  const int kind = cvxkind(m.nlinvar(c)), t = cvxterm(m.nlinvar(c));
  if (kind == CvxLog) return m.logx(t) <= m.cvxnorig ? Concave : Unknown;
  if (kind == CvxPow) {
    const double a = m.powp(t);
    return m.powx(t) <= m.cvxnorig && a > 0 && std::fabs(a - 1) > kTol ? Convex : Unknown;
  }
  if (kind != CvxMono || m.monox(t) > m.cvxnorig || (t <= m.nondiff.ub() && m.nondiff(t) == 1))
    return Unknown;
  const double p = m.monop(t);
  if (parityof(p) == -1 && p > 1) return Convex;
  if (!(s.range(m.monox(t)).lo > 0)) return Unknown;
  if (p > 1 + kTol || p < -kTol) return Convex;
  return p > kTol && p < 1 - kTol ? Concave : Unknown;
}

// True when every free original operand variable lies alone (in its row)
// under a term of strict curvature whose sign the row cannot accept. Every
// box on which one of them is free then holds that row nonconvex, and a box
// that fixes them all fixes every term: no call can show more than a linear
// model, and the model's box can give the detection up.
bool everyoperandblocked(const ConvexityModule& m, const GenState& s) {
  std::vector<int> blocked(static_cast<std::size_t>(m.cvxnorig) + 1, 0), seen, under;
  std::vector<std::vector<int>> below;
  for (int r = 1; r <= m.cvxmrow; ++r) {
    if (r < m.cvxmrow && m.linrowdef(r) == 1) continue;
    const bool haslo = r < m.cvxmrow && m.alinlo(r) > -kCvxInfBound;
    const bool hasup = r == m.cvxmrow || m.alinup(r) < kCvxInfBound;
    if (!haslo && !hasup) continue;
    const int b = m.ialin(r), n = m.ialin(r + 1) - b;
    below.assign(static_cast<std::size_t>(n), {});
    std::vector<int> count(static_cast<std::size_t>(m.cvxnorig) + 1, 0);
    for (int k = 0; k < n; ++k) {
      const int c = m.jalin(b + k);
      if (c <= m.cvxnorig) continue;
      seen.assign(static_cast<std::size_t>(m.cvxnvar) + 1, 0);
      originalsunder(m, c, seen, below[static_cast<std::size_t>(k)]);
      for (const int x : below[static_cast<std::size_t>(k)]) ++count[static_cast<std::size_t>(x)];
    }
    for (int k = 0; k < n; ++k) {
      const int c = m.jalin(b + k);
      const int f = strictcurv(m, s, c);
      if (f == Unknown) continue;
      const int signedcurv = scaled(f, m.alin(b + k));
      const bool bad = (haslo && hasup) || (hasup && signedcurv == Concave) || (haslo && signedcurv == Convex);
      const std::vector<int>& xs = below[static_cast<std::size_t>(k)];
      if (bad && xs.size() == 1 && count[static_cast<std::size_t>(xs[0])] == 1)
        blocked[static_cast<std::size_t>(xs[0])] = 1;
    }
  }
  int free = 0;
  for (int x = 1; x <= m.cvxnorig; ++x) {
    if (m.nlinvar(x) != -19 || s.range(x).fixed()) continue;
    if (!blocked[static_cast<std::size_t>(x)]) return false;
    ++free;
  }
  return free > 0;
}

}  // namespace

void iscvxgen(int& first, int atnode, int& code) {
  (void)first;
  code = 0;
  ConvexityModule& m = convexitymodule();
  m.cvxclassified = 1;
  GenState s;
  classifyall(m, s);
  bool convex = true;
  for (int r = 1; r <= m.cvxmrow && convex; ++r) {
    if (r < m.cvxmrow && m.linrowdef(r) == 1) continue;
    convex = rowconvex(m, s, r);
  }
  if (convex) {
    code = s.anyfree ? 3 : 1;
  } else if (atnode == 0 && everyoperandblocked(m, s)) {
    code = -1;
  }
}

}  // namespace tov
