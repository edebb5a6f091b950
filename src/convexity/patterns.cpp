// Patterns of the general engine: products whose convexity is known
// (x*log(x), relative entropy, perspective of the exponential, products of
// univariate factors of two variables) and powers of sums of powers (norms
// and their powers).
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "convexity/engines.h"
#include "convexity/general.h"
#include "relax/convex/termvalues.h"

namespace tov::cvxgen {

namespace {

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

// True when a * g is convex for one term g of a sum over a: g = log(a), or
// a product perspectivecurv finds convex (x log x, the relative entropy, the
// perspective of the exponential).
bool convexover(const ConvexityModule& m, const GenState& s, int a, int g) {
  const int code = g > m.cvxnorig ? m.nlinvar(g) : 0;
  if (code > 0 && cvxkind(code) == CvxLog && m.logx(cvxterm(code)) == a) return true;
  return perspectivecurv(m, s, a, g) == Convex;
}

// Products a * f with f = c0 + sum c_i g_i, each a*g_i convex by convexover,
// for positive affine a: a*c0 is affine, so the product is convex when every
// c_i > 0 and concave when every c_i < 0.
int logsumcurv(const ConvexityModule& m, const GenState& s, int a, int f) {
  if (!cvxlineardefined(f) || !positiveaffine(s, a)) return Unknown;
  const int r = cvxterm(m.nlinvar(f));
  const int first = m.ialin(r), last = m.ialin(r + 1) - 1;
  if (last <= first || m.jalin(last) != f || m.alin(last) == 0 || !equalityrow(m, r)) return Unknown;
  int sign = 0;
  for (int e = first; e < last; ++e) {
    if (!convexover(m, s, a, m.jalin(e))) return Unknown;
    const double c = -m.alin(e) / m.alin(last);
    const int cs = c > 0 ? 1 : (c < 0 ? -1 : 0);
    if (cs == 0 || (sign != 0 && cs != sign)) return Unknown;
    sign = cs;
  }
  return sign > 0 ? Convex : Concave;
}

// a * log(u) with u = a or u = k * a (k > 0) for a positive affine a:
// a log(a) plus a log(k), convex. Unknown when u is not such a multiple of a (constants
// included: a log(a + c) is not convex in general).
int scaledlogcurv(const ConvexityModule& m, const GenState& s, int a, int g) {
  const int code = g > m.cvxnorig ? m.nlinvar(g) : 0;
  if (code <= 0 || cvxkind(code) != CvxLog || !positiveaffine(s, a)) return Unknown;
  const int u = m.logx(cvxterm(code));
  if (u == a) return Convex;
  double ca = 0, cu = 0;
  std::vector<std::pair<int, double>> fa, fu;
  if (!cvxlinearform(m, a, fa, ca) || !cvxlinearform(m, u, fu, cu) || fa.size() != fu.size()) return Unknown;
  const double k = fu[0].second / fa[0].second;
  auto near = [k](double x, double y) { return std::fabs(x - k * y) <= kTol * std::max(1.0, std::fabs(x)); };
  if (!(k > kTol) || !near(cu, ca)) return Unknown;
  for (std::size_t i = 0; i < fa.size(); ++i)
    if (fa[i].first != fu[i].first || fa[i].second == 0 || !near(fu[i].second, fa[i].second)) return Unknown;
  return Convex;
}

// Largest count of factors a product chain is expanded into.
constexpr int kMaxFactors = 16;

// The factors of the product w raised to q: w is split at every product
// result (a quotient is not split) into univariate factors of distinct
// original variables, each raised to q: (x^p)^q = x^(pq), ((log x)^p)^q =
// (log x)^(pq), (a^x)^q = (a^q)^x. Every factor must be non-negative on its
// box (x >= 0, log x >= 0; positive for a negative power), so that the
// power of the product is the product of the powers. False when w has no
// such shape.
bool chainfactors(const ConvexityModule& m, const GenState& s, int w, double q,
                  std::vector<Factor>& out, std::vector<Range>& box) {
  out.clear();
  box.clear();
  std::vector<int> stack = {w};
  while (!stack.empty()) {
    const int v = stack.back();
    stack.pop_back();
    const int code = v > m.cvxnorig ? m.nlinvar(v) : 0;
    if (code > 0 && cvxkind(code) == CvxBil) {
      const int t = cvxterm(code);
      if (m.bilw(t) != v || m.bilx(t) >= v || m.bily(t) >= v || m.bilx(t) < 1 || m.bily(t) < 1)
        return false;
      stack.push_back(m.bilx(t));
      stack.push_back(m.bily(t));
      continue;
    }
    Factor f;
    if (!factorof(m, v, f) || static_cast<int>(out.size()) >= kMaxFactors) return false;
    for (const Factor& g : out)
      if (g.var == f.var) return false;
    const Range r = s.range(f.var);
    if (r.lo <= -kHuge || r.up >= kHuge) return false;
    if (f.code == 2) {
      if (!(f.p > 0)) return false;
      f.p = std::pow(f.p, q);
    } else {
      f.p *= q;
      const double zero = f.code == 3 ? 1.0 : 0.0;  // where the factor is 0
      if (r.lo < zero || (f.p < 0 && !(r.lo > zero))) return false;
    }
    out.push_back(f);
    box.push_back(r);
  }
  return out.size() >= 2;
}

// Curvature of the product w raised to q, from its univariate factors: two
// by paircurv and curvclass, more by monoconvex and convexweights.
int chaincurv(const ConvexityModule& m, const GenState& s, int w, double q) {
  std::vector<Factor> f;
  std::vector<Range> box;
  if (!chainfactors(m, s, w, q, f, box)) return Unknown;
  int flag = 0;
  if (f.size() == 2) {
    paircurv(f[0].code, f[1].code, f[0].p, f[1].p, box[0].lo, box[0].up, box[1].lo, box[1].up, flag);
    if (flag == 1) return Convex;
    flag = 0;
    curvclass(f[0].code, f[1].code, f[0].p, f[1].p, box[0].lo, box[0].up, box[1].lo, box[1].up, flag);
    return flag == 1 ? Concave : Unknown;
  }
  // The helpers read entries 1..n-1 of their lists (entry n is the result).
  const int n = static_cast<int>(f.size()) + 1;
  std::vector<int> codes(static_cast<std::size_t>(n) + 1, 0);
  std::vector<double> p(codes.size(), 0.0), l(codes.size(), 0.0), u(codes.size(), 0.0);
  for (int i = 1; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i - 1), j = static_cast<std::size_t>(i);
    codes[j] = f[k].code;
    p[j] = f[k].p;
    l[j] = box[k].lo;
    u[j] = box[k].up;
  }
  monoconvex(n, codes.data(), p.data(), l.data(), u.data(), flag);
  if (flag == 1) return Convex;
  flag = 0;
  convexweights(n, codes.data(), p.data(), flag);
  return flag == 1 ? Concave : Unknown;
}

}  // namespace

// The monomial result z = w^q of an affine base: its term, or 0.
int affinepower(const ConvexityModule& m, const GenState& s, int z) {
  const int c = z > m.cvxnorig ? m.nlinvar(z) : 0;
  if (c <= 0 || cvxkind(c) != CvxMono) return 0;
  const int t = cvxterm(c);
  const int w = m.monox(t);
  return w >= 1 && w < z && s.curv(w) == Affine ? t : 0;
}

bool quotientof(const ConvexityModule& m, int q, int& num, int& den) {
  const int c = q > m.cvxnorig ? m.nlinvar(q) : 0;
  if (c <= 0 || cvxkind(c) != CvxBil) return false;
  const int t = cvxterm(c);
  if (m.bilx(t) != q) return false;
  num = m.bilw(t);
  den = m.bily(t);
  return num >= 1 && den >= 1 && num < q && den < q;
}

int productcurv(const ConvexityModule& m, const GenState& s, int w, int a, int b) {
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
  const int lk = logsumcurv(m, s, a, b);
  if (lk != Unknown) return lk;
  const int mk = logsumcurv(m, s, b, a);
  if (mk != Unknown) return mk;
  const int sk = scaledlogcurv(m, s, a, b);
  if (sk != Unknown) return sk;
  const int tk = scaledlogcurv(m, s, b, a);
  if (tk != Unknown) return tk;
  Factor fa, fb;
  if (!factorof(m, a, fa) || !factorof(m, b, fb)) return chaincurv(m, s, w, 1.0);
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

int productpowercurv(const ConvexityModule& m, const GenState& s, int t) {
  return chaincurv(m, s, m.monox(t), m.monop(t));
}

// With h = (c0 + sum c_i |w_i|^q)^(1/q), c0 >= 0 and c_i >= 0:
// - q >= 1: h is a weighted q-norm of (c0^(1/q), w), convex and
//   non-negative, and u^p = h^(qp) is convex when qp >= 1 (t^(qp) is convex
//   and increasing for t >= 0). |w|^q is w^q for an even q, for a base that
//   folding marked as |w|, and for a non-negative base.
// - 0 < q <= 1 and every w_i >= 0: h is concave (the q-"norm" of the
//   non-negative orthant), and u^p = h^(qp) is concave when qp <= 1.
// A negative constant or coefficient, differing exponents, or a base of the
// wrong sign leaves the term to the composition rules.
int sumpowercurv(const ConvexityModule& m, const GenState& s, int t) {
  const int u = m.monox(t);
  const double p = m.monop(t);
  if (!cvxlineardefined(u)) return Unknown;
  const int r = cvxterm(m.nlinvar(u));
  const int first = m.ialin(r), last = m.ialin(r + 1) - 1;
  if (last <= first || m.jalin(last) != u || m.alin(last) == 0 || !equalityrow(m, r)) return Unknown;
  // u = c0 + sum c_i z_i with c0 = rhs / a_u and c_i = -a_i / a_u.
  const double au = m.alin(last);
  if (m.alinlo(r) / au < 0) return Unknown;
  double q = 0;
  bool normbases = true, nonneg = true;
  for (int e = first; e < last; ++e) {
    const int tz = affinepower(m, s, m.jalin(e));
    if (tz == 0 || -m.alin(e) / au < 0) return Unknown;
    const double qz = m.monop(tz);
    if (e == first) q = qz;
    else if (std::fabs(qz - q) > kTol) return Unknown;
    const bool absbase = tz <= m.nondiff.ub() && m.nondiff(tz) == 1;
    const bool positive = s.range(m.monox(tz)).lo >= -kTol;
    normbases = normbases && (absbase || positive || parityof(qz) == -1);
    nonneg = nonneg && positive;
  }
  if (normbases && q >= 1 + kTol && p > kTol && p <= 1 + kTol && q * p >= 1 - kTol) return Convex;
  if (nonneg && q > kTol && q <= 1 - kTol && p >= 1 - kTol && q * p <= 1 + kTol) return Concave;
  return Unknown;
}

}  // namespace tov::cvxgen
