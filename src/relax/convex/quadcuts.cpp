// Rows of the quadratic forms in the cut round (see quadcuts.h).
#include "relax/convex/quadcuts.h"

#include <algorithm>
#include <cmath>

namespace tov {

namespace {

// Work of the round, grown to the largest form once.
struct QuadWork {
  QuadPoint P;
  std::vector<int> cols;
  std::vector<double> vals;
};
QuadWork qw;

// Direction k takes the secant in the mode (else the tangent at ybar).
bool secant(int k, int E, int mode) { return mode == 0 ? k <= E : k > E; }

}  // namespace

void quadcutsize(int nvmax, int ntmax) {
  const std::size_t K = static_cast<std::size_t>(std::max(nvmax, 1));
  const std::size_t need = K + static_cast<std::size_t>(std::max(ntmax, 0));
  for (std::vector<double>* v : {&qw.P.ybar, &qw.P.yl, &qw.P.yu, &qw.P.xl, &qw.P.xu})
    if (v->size() < K) v->resize(K);
  if (qw.cols.size() < need) {
    qw.cols.resize(need);
    qw.vals.resize(need);
  }
}

bool quadpoint(const QuadForm& q, const Arr<double>& xl, const Arr<double>& xu,
               const Arr<double>& x, int mode, double infinity, QuadPoint& P) {
  const int K = q.nvars, E = q.negeigs;
  if (static_cast<int>(P.ybar.size()) < K) {
    P.ybar.resize(static_cast<std::size_t>(K));
    P.yl.resize(static_cast<std::size_t>(K));
    P.yu.resize(static_cast<std::size_t>(K));
    P.xl.resize(static_cast<std::size_t>(K));
    P.xu.resize(static_cast<std::size_t>(K));
  }
  bool finitebox = true;
  for (int j = 1; j <= K; ++j) {
    const int v = q.vars(j);
    const double l = xl(v), u = xu(v), p = x(v);
    if (l >= infinity || u <= -infinity || !(p > -infinity && p < infinity)) return false;
    P.xl[static_cast<std::size_t>(j - 1)] = l;
    P.xu[static_cast<std::size_t>(j - 1)] = u;
    if (!(l > -infinity && u < infinity)) finitebox = false;
  }
  bool anysecant = false;
  for (int k = 1; k <= K; ++k) {
    double y = 0;
    for (int j = 1; j <= K; ++j) y += q.eigvecs(j, k) * x(q.vars(j));
    if (!(std::fabs(y) < infinity)) return false;
    P.ybar[static_cast<std::size_t>(k - 1)] = y;
    anysecant = anysecant || secant(k, E, mode);
  }
  if (!anysecant) return true;
  if (!finitebox) return false;
  for (int k = 1; k <= K; ++k) {
    if (!secant(k, E, mode)) continue;
    double lo = 0, up = 0;
    for (int j = 1; j <= K; ++j) {
      const double a = q.eigvecs(j, k) * P.xl[static_cast<std::size_t>(j - 1)];
      const double b = q.eigvecs(j, k) * P.xu[static_cast<std::size_t>(j - 1)];
      lo += std::min(a, b);
      up += std::max(a, b);
    }
    if (!(lo > -infinity && up < infinity)) return false;
    P.yl[static_cast<std::size_t>(k - 1)] = lo;
    P.yu[static_cast<std::size_t>(k - 1)] = up;
  }
  return true;
}

void quadviol(const QuadForm& q, const QuadPoint& P, const Arr<double>& x, int mode,
              double& viol, double& rho) {
  double m = 0;
  for (int t = 1; t <= q.nterms; ++t) m += q.coefficients(t) * x(q.termcols(t));
  if (mode == 0 || mode == 1) {
    double f = 0;
    for (int k = 1; k <= q.nvars; ++k) {
      const std::size_t i = static_cast<std::size_t>(k - 1);
      const double lam = q.eigvals(k), y = P.ybar[i];
      // At the point the tangent equals lambda*y^2.
      f += secant(k, q.negeigs, mode) ? lam * ((P.yl[i] + P.yu[i]) * y - P.yl[i] * P.yu[i])
                                      : lam * y * y;
    }
    viol = mode == 0 ? f - m : m - f;
  }
  if (viol > 1e-8 && viol < 1e-5) {
    rho = viol / 1.1e-5;
    viol = 1.1e-5;
  } else {
    rho = 1;
  }
}

bool quadrow(const QuadForm& q, const QuadPoint& P, int mode, double rho, double infinity,
             CutRowBuffer& buf) {
  const int K = q.nvars, E = q.negeigs;
  if (!(rho > 0)) return false;
  const double sign = mode == 0 ? 1.0 : -1.0;
  double d = 0;
  for (int k = 1; k <= K; ++k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    d += secant(k, E, mode) ? q.eigvals(k) * P.yl[i] * P.yu[i]
                            : q.eigvals(k) * P.ybar[i] * P.ybar[i];
  }
  if (!(std::fabs(d / rho) <= 1e10)) return false;
  double rhs = std::fabs(d / rho) < 1e-12 ? 0.0 : sign * d / rho;

  const std::size_t need = static_cast<std::size_t>(K + q.nterms);
  if (qw.cols.size() < need) {
    qw.cols.resize(need);
    qw.vals.resize(need);
  }
  for (int j = 1; j <= K; ++j) {
    double g = 0;
    for (int k = 1; k <= K; ++k) {
      const std::size_t i = static_cast<std::size_t>(k - 1);
      g += secant(k, E, mode) ? q.eigvals(k) * (P.yl[i] + P.yu[i]) * q.eigvecs(j, k)
                              : 2 * q.eigvals(k) * P.ybar[i] * q.eigvecs(j, k);
    }
    const double a = sign * g / rho;
    if (!(std::fabs(a) <= 1e8)) return false;
    qw.cols[static_cast<std::size_t>(j - 1)] = q.vars(j);
    qw.vals[static_cast<std::size_t>(j - 1)] = a;
  }
  int count = K;
  for (int t = 1; t <= q.nterms; ++t) {
    const double v = -sign * q.coefficients(t) / rho;
    if (q.termpos(t) > 0) {
      qw.vals[static_cast<std::size_t>(q.termpos(t) - 1)] += v;
    } else {
      qw.cols[static_cast<std::size_t>(count)] = q.termcols(t);
      qw.vals[static_cast<std::size_t>(count++)] = v;
    }
  }
  // Scaling: zeros are left out; coefficients below kTinyCoef go to the
  // append, which drops them with the right-hand side moved by their
  // largest contribution over the box (no row when a bound it needs is
  // missing); the other magnitudes must lie in [1e-8, 1e8] and within a
  // factor 1e8 of each other.
  int kept = 0, sized = 0;
  double amin = 0, amax = 0;
  for (int e = 0; e < count; ++e) {
    const std::size_t i = static_cast<std::size_t>(e);
    const double a = qw.vals[i];
    if (a == 0) continue;
    qw.cols[static_cast<std::size_t>(kept)] = qw.cols[i];
    qw.vals[static_cast<std::size_t>(kept++)] = a;
    if (std::fabs(a) < kTinyCoef) continue;
    if (!(std::fabs(a) <= 1e8 && std::fabs(a) >= 1e-8)) return false;
    amin = sized == 0 ? std::fabs(a) : std::min(amin, std::fabs(a));
    amax = std::max(amax, std::fabs(a));
    ++sized;
  }
  if (sized == 0 || amax > 1e8 * amin || !std::isfinite(rhs)) return false;
  return cutbufappend(buf, kept, qw.cols.data(), qw.vals.data(), -infinity, rhs);
}

void quadformcuts(CutRowBuffer& buf, const Arr<double>& xl, const Arr<double>& xu,
                  const Arr<double>& x, double infinity) {
  const CvxRelModule& M = cvxmodule();
  if (M.cvxmultiqcut != 1) return;
  QuadPoint& P = qw.P;
  for (int f = 1; f <= M.nquad; ++f) {
    const QuadForm& q = M.quads(f);
    if (q.cuttype == 0 || q.cuttype == 2) {
      if (!quadpoint(q, xl, xu, x, 0, infinity, P)) continue;
      double viol = 0, rho = 1;
      quadviol(q, P, x, 0, viol, rho);
      if (viol >= 1e-5) {
        quadrow(q, P, 0, rho, infinity, buf);
        continue;
      }
      if (q.cuttype == 0) continue;
    }
    if (!quadpoint(q, xl, xu, x, 1, infinity, P)) continue;
    double viol = 0, rho = 1;
    quadviol(q, P, x, 1, viol, rho);
    if (viol >= 1e-5) quadrow(q, P, 1, rho, infinity, buf);
  }
}

}  // namespace tov
