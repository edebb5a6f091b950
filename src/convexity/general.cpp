// General convexity engine, per-box classifier: every module variable gets
// a range and a curvature as a function of the original variables over the
// box of the call, in increasing variable order (the operands of a term lie
// below its result): affine, convex, concave or unknown. Univariate terms
// compose by the monotone composition rules; a linear definition sums its
// scaled entries; products and powers of sums are judged by the patterns
// (patterns.cpp); a quotient is judged when its numerator or denominator
// is fixed, or as the square of an affine form over an affine form of one
// sign; a monomial that folding made a power of |x| is judged as one. A
// product of two free original variables takes the curvature of its
// quadratic group as the set-up's eigenvalue test proved it (formstat),
// and a power of a semidefinite form that test proved convex (formvar) is
// convex. A row is convex when
// its side(s) accept the curvature of its sum: an upper side a convex sum, a
// lower side a concave one, both sides an affine one. The objective row is
// minimised.
#include <algorithm>
#include <cmath>

#include <vector>

#include "convexity/engines.h"
#include "convexity/general.h"
#include "convexity/module.h"
#include "relax/convex/termvalues.h"

namespace tov::cvxgen {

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

void GenState::size(int n) {
  if (range.ub() < n) range.assign(std::max(n, 1));
  if (curv.ub() < n) curv.assign(std::max(n, 1));
}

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

namespace {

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

// Curvature of the quotient q = num / den.
int quotientcurv(const ConvexityModule& m, const GenState& s, int num, int den) {
  const Range rn = s.range(num), rd = s.range(den);
  if (rn.fixed() && rd.fixed()) return Affine;
  if (rd.fixed()) {
    if (rd.lo > 0 || rd.up < 0) return scaled(s.curv(num), rd.lo > 0 ? 1.0 : -1.0);
    return Unknown;
  }
  // z^2 / y with z and y affine is the perspective of the square: convex
  // where y > 0, concave where y < 0, whatever the sign of z.
  const int sq = rn.fixed() ? 0 : affinepower(m, s, num);
  if (sq != 0 && std::fabs(m.monop(sq) - 2.0) <= kTol && s.curv(den) == Affine && (rd.lo > 0 || rd.up < 0))
    return rd.lo > 0 ? Convex : Concave;
  if (!rn.fixed() || !(rd.lo > 0 || rd.up < 0)) return Unknown;
  // c / y: for y > 0 convex decreasing when c > 0, concave increasing when
  // c < 0; mirrored for y < 0.
  if (rn.lo > 0) return rd.lo > 0 ? composed(Convex, -1, s.curv(den)) : composed(Concave, -1, s.curv(den));
  if (rn.up < 0) return rd.lo > 0 ? composed(Concave, 1, s.curv(den)) : composed(Convex, 1, s.curv(den));
  return Unknown;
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

// Curvature of c times the column of row entry e. A product of two free
// original variables whose quadratic group the eigenvalue test proved
// convex or concave at the set-up call (formstat) carries its group's
// curvature, taken with the group's coefficients: the group's squares (of
// one sign) and products add up to that curvature, and fixing variables
// keeps it (a principal submatrix of a semidefinite matrix is one).
int entrycurv(const ConvexityModule& m, const GenState& s, int e, double c) {
  const int x = m.jalin(e);
  int a = 0, b = 0;
  const int mark = e <= m.formstat.ub() ? m.formstat(e) : 0;
  if ((mark == 1 || mark == 2) && freeproduct(m, s, x, a, b))
    return scaled(mark == 1 ? Convex : Concave, c / m.alin(e));
  return scaled(s.curv(x), c);
}

// Curvature of the variable v defined by the equality row r (its last entry).
int definedcurv(const ConvexityModule& m, const GenState& s, int r, int v, Range& out) {
  const int first = m.ialin(r), last = m.ialin(r + 1) - 1;
  if (last < first || m.jalin(last) != v || m.alin(last) == 0) return Unknown;
  if (!equalityrow(m, r)) return Unknown;
  const double av = m.alin(last);
  int k = Affine;
  double lo = m.alinlo(r) / av, up = lo;
  for (int e = first; e < last; ++e) {
    const int x = m.jalin(e);
    if (x >= v) return Unknown;
    const double c = -m.alin(e) / av;
    k = added(k, s.range(x).fixed() ? Affine : entrycurv(m, s, e, c));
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
      // A power in [1/2, 1] of a positive semidefinite form plus a
      // non-negative constant, proved at the set-up call.
      if (v <= m.formvar.ub() && m.formvar(v) == 1) return Convex;
      const bool absbase = t <= m.nondiff.ub() && m.nondiff(t) == 1;
      const Range pr = powerrange(p, absbase ? absrange(ru) : ru);
      rv = meet(rv, pr.lo, pr.up);
      const int sk = sumpowercurv(m, s, t);
      if (sk != Unknown) return sk;
      const int pk = productpowercurv(m, s, t);
      if (pk != Unknown) return pk;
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
        return quotientcurv(m, s, a, b);
      }
      if (m.bilw(t) != v || a >= v || b >= v || a < 1 || b < 1) return Unknown;
      const Range ra = s.range(a), rb = s.range(b);
      if (ra.lo > -kHuge && ra.up < kHuge && rb.lo > -kHuge && rb.up < kHuge) {
        const double c[4] = {ra.lo * rb.lo, ra.lo * rb.up, ra.up * rb.lo, ra.up * rb.up};
        rv = meet(rv, *std::min_element(c, c + 4), *std::max_element(c, c + 4));
      }
      return productcurv(m, s, v, a, b);
    }
    default:
      return Unknown;
  }
}

// Curvature of the sum of row r.
int rowcurv(const ConvexityModule& m, const GenState& s, int r) {
  int k = Affine;
  for (int e = m.ialin(r); e < m.ialin(r + 1); ++e) {
    const int x = m.jalin(e);
    if (x < 1 || x > m.cvxnvar) return Unknown;
    k = added(k, entrycurv(m, s, e, m.alin(e)));
  }
  return k;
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

}  // namespace

bool equalityrow(const ConvexityModule& m, int r) {
  const double lo = m.alinlo(r), up = m.alinup(r);
  return lo > -kCvxInfBound && up < kCvxInfBound && up - lo <= kTol * std::max(1.0, std::fabs(up));
}

void classifyvar(const ConvexityModule& m, GenState& s, int v) {
  // An auxiliary's range comes from its operands over the box of the
  // original variables alone: the composition rules then hold on that whole
  // box, whatever bounds the auxiliaries carry.
  Range r;
  if (v <= m.cvxnorig) {
    s.range(v) = meet(r, m.cvxxlo(v), m.cvxxup(v));
    s.curv(v) = Affine;
    return;
  }
  s.range(v) = r;
  const int k = auxcurv(m, s, v);
  if (s.range(v).lo > s.range(v).up) s.range(v) = Range{};  // an empty box proves nothing
  s.curv(v) = s.range(v).fixed() ? Affine : k;
}

bool classifyall(const ConvexityModule& m, GenState& s) {
  s.size(m.cvxnvar);
  for (int v = 1; v <= m.cvxnvar; ++v) {
    if (cvxclockout(v)) return false;
    classifyvar(m, s, v);
  }
  return true;
}

bool judgedrow(const ConvexityModule& m, int r) {
  if (r == m.cvxmrow) return true;
  if (m.linrowdef(r) == 1) return false;
  return m.alinlo(r) > -kCvxInfBound || m.alinup(r) < kCvxInfBound;
}

bool entryacceptable(const ConvexityModule& m, int r, int k, double c) {
  const int sk = scaled(k, c);
  if (sk == Unknown) return false;
  if (r == m.cvxmrow) return sk != Concave;
  const bool haslo = m.alinlo(r) > -kCvxInfBound, hasup = m.alinup(r) < kCvxInfBound;
  if (haslo && hasup) return sk == Affine;
  if (hasup) return sk != Concave;
  if (haslo) return sk != Convex;
  return true;
}

bool rowhasform(const ConvexityModule& m, const GenState& s, int r) {
  for (int e = m.ialin(r); e < m.ialin(r + 1); ++e) {
    int a = 0, b = 0;
    if (freeproduct(m, s, m.jalin(e), a, b)) return true;
  }
  return false;
}

bool rowconvex(const ConvexityModule& m, const GenState& s, int r) {
  const int k = rowcurv(m, s, r);
  return k != Unknown && entryacceptable(m, r, k, 1.0);
}

void operandsof(const ConvexityModule& m, int v, std::vector<int>& out) {
  out.clear();
  if (v <= m.cvxnorig || v > m.cvxnvar || m.nlinvar(v) < 0) return;
  const int code = m.nlinvar(v), t = cvxterm(code);
  switch (cvxkind(code)) {
    case CvxLinear:
      for (int e = m.ialin(t); e < m.ialin(t + 1); ++e)
        if (m.jalin(e) != v) out.push_back(m.jalin(e));
      break;
    case CvxLog: out.push_back(m.logx(t)); break;
    case CvxPow: out.push_back(m.powx(t)); break;
    case CvxMono: out.push_back(m.monox(t)); break;
    default:
      out.push_back(m.bilx(t) == v ? m.bilw(t) : m.bilx(t));
      out.push_back(m.bily(t));
  }
}

void markblocked(const ConvexityModule& m, const GenState& s, const std::vector<int>& rows,
                 Arr<int>& blocked) {
  std::vector<int> seen;
  std::vector<std::vector<int>> below;
  std::vector<int> count(static_cast<std::size_t>(m.cvxnorig) + 1, 0);
  for (const int r : rows) {
    const bool haslo = r < m.cvxmrow && m.alinlo(r) > -kCvxInfBound;
    const bool hasup = r == m.cvxmrow || m.alinup(r) < kCvxInfBound;
    if (!haslo && !hasup) continue;
    const int b = m.ialin(r), n = m.ialin(r + 1) - b;
    below.assign(static_cast<std::size_t>(n), {});
    std::fill(count.begin(), count.end(), 0);
    for (int k = 0; k < n; ++k) {
      const int c = m.jalin(b + k);
      if (c <= m.cvxnorig) continue;
      seen.assign(static_cast<std::size_t>(m.cvxnvar) + 1, 0);
      originalsunder(m, c, seen, below[static_cast<std::size_t>(k)]);
      for (const int x : below[static_cast<std::size_t>(k)]) ++count[static_cast<std::size_t>(x)];
    }
    for (int k = 0; k < n; ++k) {
      const int f = strictcurv(m, s, m.jalin(b + k));
      if (f == Unknown || entryacceptable(m, r, f, m.alin(b + k))) continue;
      const std::vector<int>& xs = below[static_cast<std::size_t>(k)];
      if (xs.size() == 1 && count[static_cast<std::size_t>(xs[0])] == 1)
        blocked(xs[0]) = 1;
    }
  }
}

}  // namespace tov::cvxgen
