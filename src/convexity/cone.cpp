// Cone test: a model whose only terms are squares and square roots is
// convex when each listed row is either
//   a cone row: a constraint (never the objective) sum c_i u_i^2 - d v^2 <= b
//     with b <= 0, every c_i >= 0, at most one negative coefficient -d, every
//     u_i and v affine, and v keeping one sign on the box (so that the row
//     reads ||sqrt(c) u|| <= sqrt(d) |v| with |v| = v or -v throughout); or
//   a norm row: linear terms plus square roots with non-negative coefficients
//     of sums of squares of affine functions plus a non-negative constant.
// Everything else is linear, and equalities hold no term.
#include <cmath>

#include "convexity/engines.h"
#include "convexity/module.h"

namespace tov {

namespace {

constexpr double kTol = 1e-8;

bool near(double p, double q) { return std::fabs(p - q) <= kTol; }

// Monomial term of auxiliary v, 0 when v is no monomial result.
int monoterm(const ConvexityModule& m, int v) {
  if (v <= m.cvxnorig || v > m.cvxnvar) return 0;
  const int code = m.nlinvar(v);
  return code > 0 && cvxkind(code) == CvxMono ? cvxterm(code) : 0;
}

// True when v is the result of a square of an affine function.
bool affinesquare(const ConvexityModule& m, int v) {
  const int t = monoterm(m, v);
  return t > 0 && near(m.monop(t), 2.0) && cvxaffine(m.monox(t));
}

// Range of the affine function v over the box, through its definition row
// c'x - v = b (v = c'x - b) and its own bounds.
void affinerange(const ConvexityModule& m, int v, double& lo, double& up) {
  lo = m.cvxxlo(v);
  up = m.cvxxup(v);
  if (v <= m.cvxnorig) return;
  const int r = cvxterm(m.nlinvar(v));
  double slo = 0, sup = 0;
  const int last = m.ialin(r + 1) - 1;
  for (int e = m.ialin(r); e < last; ++e) {
    const double c = m.alin(e);
    const int x = m.jalin(e);
    const double a = c * m.cvxxlo(x), b = c * m.cvxxup(x);
    slo += std::fmin(a, b);
    sup += std::fmax(a, b);
  }
  const double cv = -m.alin(last);  // the defined variable's coefficient, normally -1
  if (std::fabs(cv) < kTol || !(m.alinlo(r) == m.alinup(r))) return;
  // cv*v = c'x - b
  double vlo = (slo - m.alinlo(r)) / cv, vup = (sup - m.alinlo(r)) / cv;
  if (cv < 0) std::swap(vlo, vup);
  if (std::isfinite(vlo)) lo = std::fmax(lo, vlo);
  if (std::isfinite(vup)) up = std::fmin(up, vup);
}

// True when u is a sum of squares of affine functions with non-negative
// coefficients plus a non-negative constant: its definition row reads
// sum c_i w_i - u = b with every w_i such a square, c_i >= 0 and -b >= 0.
bool sumofsquares(const ConvexityModule& m, int u) {
  if (!cvxlineardefined(u)) return false;
  const int r = cvxterm(m.nlinvar(u));
  const int first = m.ialin(r), last = m.ialin(r + 1) - 1;
  if (last <= first || m.jalin(last) != u || !(m.alin(last) < 0)) return false;
  if (!(m.alinlo(r) == m.alinup(r)) || m.alinup(r) > 0) return false;
  for (int e = first; e < last; ++e)
    if (!affinesquare(m, m.jalin(e)) || m.alin(e) < 0) return false;
  return true;
}

bool conerow(const ConvexityModule& m, int r) {
  if (r == m.cvxmrow || m.alinup(r) > 0) return false;
  int neg = 0, negvar = 0;
  for (int e = m.ialin(r); e < m.ialin(r + 1); ++e) {
    const int v = m.jalin(e);
    if (!affinesquare(m, v)) return false;
    if (m.alin(e) < 0) {
      if (++neg > 1) return false;
      negvar = m.monox(monoterm(m, v));
    }
  }
  if (neg == 0) return true;
  double lo = 0, up = 0;
  affinerange(m, negvar, lo, up);
  return lo >= 0 || up <= 0;
}

bool normrow(const ConvexityModule& m, int r) {
  for (int e = m.ialin(r); e < m.ialin(r + 1); ++e) {
    const int v = m.jalin(e);
    if (v <= m.cvxnorig) continue;
    const int t = monoterm(m, v);
    if (t == 0 || !near(m.monop(t), 0.5) || m.alin(e) < 0) return false;
    if (!sumofsquares(m, m.monox(t))) return false;
  }
  return true;
}

}  // namespace

void iscvxmono(int& flag) {
  flag = 0;
  ConvexityModule& m = convexitymodule();
  for (int t = 1; t <= m.cvxmmono; ++t)
    if (!near(m.monop(t), 2.0) && !near(m.monop(t), 0.5)) return;
  for (int t = 1; t <= m.cvxmmono; ++t) {
    if (cvxclockout(t)) return;
    for (int s = 1; s <= m.cvxmmono; ++s)
      if (m.monoy(t) == m.monox(s)) return;
  }
  cvxmarkdefrows();
  // Equalities hold no term; definition rows define affine functions or
  // sums of squares.
  for (int r = 1; r < m.cvxmrow; ++r) {
    const int first = m.ialin(r), last = m.ialin(r + 1) - 1;
    if (last < first) continue;
    if (m.linrowdef(r) == 1) {
      if (!cvxaffine(m.jalin(last)) && !sumofsquares(m, m.jalin(last))) return;
      continue;
    }
    const bool twosided = m.alinlo(r) > -kCvxInfBound && m.alinup(r) < kCvxInfBound;
    if (twosided && m.jalin(last) > m.cvxnorig) return;
  }
  m.cvxnrowlist = 0;
  for (int r = 1; r <= m.cvxmrow; ++r) {
    const int first = m.ialin(r), last = m.ialin(r + 1) - 1;
    if (last < first || m.jalin(last) <= m.cvxnorig) continue;
    if (r < m.cvxmrow && m.linrowdef(r) == 1) continue;
    if (r < m.cvxmrow && m.alinlo(r) > -kCvxInfBound) {
      for (int e = first; e <= last; ++e) m.alin(e) = -m.alin(e);
      const double lo = m.alinlo(r);
      m.alinlo(r) = -m.alinup(r);
      m.alinup(r) = -lo;
    }
    m.rowlist(++m.cvxnrowlist) = r;
  }
  for (int k = 1; k <= m.cvxnrowlist; ++k) {
    const int r = m.rowlist(k);
    if (cvxclockout(k) || (!conerow(m, r) && !normrow(m, r))) return;
  }
  flag = 1;
}

}  // namespace tov
