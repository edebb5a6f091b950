// Rows of the quadratic forms in the cut round (see quadcuts.h).
#include "relax/convex/quadcuts.h"

#include <algorithm>
#include <cmath>

namespace tov {

namespace {

// Work of the round, grown to the largest form once.
struct QuadWork {
  QuadPoint P, A;  // at the LP point, at the anchor
  Arr<double> z;   // the anchor within the box (the form's variables only)
  std::vector<int> cols;
  std::vector<double> vals;
};
QuadWork qw;

// Direction k takes the secant in the mode (else the tangent at ybar).
bool secant(int k, int E, int mode) { return mode == 0 ? k <= E : k > E; }

// Direction k's eigen row of the mode is its tangent (else its secant).
bool eigenside(const QuadForm& q, int k, int mode) {
  const double lam = q.eigvals(k);
  return mode == 0 ? lam > 0 : lam < 0;
}

// Appends the first count entries of the work row with upper side rhs.
// Scaling: zeros are left out; coefficients below kTinyCoef go to the
// append, which drops them with the right-hand side moved by their largest
// contribution over the box (no row when a bound it needs is missing); the
// other magnitudes must lie in [1e-8, 1e8] and within a factor 1e8 of each
// other.
bool scaledappend(int count, double rhs, double infinity, CutRowBuffer& buf) {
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

// Entries of the work row below 1e-8, or below 1e-8 times its largest
// coefficient, leave it, their smallest value over the box [xl, xu] moved
// into rhs, so the row stays valid and its coefficients keep a range the LP
// can take. False (the row is not to be written) when such an entry's
// column lacks a finite bound or rhs leaves [-1e10, 1e10].
bool foldsmall(int& count, double& rhs, const Arr<double>& xl, const Arr<double>& xu,
               double infinity) {
  double amax = 0;
  for (int e = 0; e < count; ++e)
    amax = std::max(amax, std::fabs(qw.vals[static_cast<std::size_t>(e)]));
  int kept = 0;
  for (int e = 0; e < count; ++e) {
    const std::size_t i = static_cast<std::size_t>(e);
    const double a = qw.vals[i];
    const int c = qw.cols[i];
    if (a != 0 && std::fabs(a) < std::max(1e-8 * amax, 1e-8)) {
      const double l = xl(c), u = xu(c);
      if (!(l > -infinity && u < infinity)) return false;
      rhs -= std::min(a * l, a * u);
      continue;
    }
    qw.cols[static_cast<std::size_t>(kept)] = c;
    qw.vals[static_cast<std::size_t>(kept++)] = a;
  }
  count = kept;
  return std::fabs(rhs) <= 1e10;
}

}  // namespace

void quadcutsfree() { qw = QuadWork(); }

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

namespace {

// The mode's row of the whole form divided by rho, into the work row: count
// entries and the right-hand side. False when a number fails the range tests.
bool buildquadrow(const QuadForm& q, const QuadPoint& P, int mode, double rho, int& count,
                  double& rhs) {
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
  rhs = std::fabs(d / rho) < 1e-12 ? 0.0 : sign * d / rho;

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
  count = K;
  for (int t = 1; t <= q.nterms; ++t) {
    const double v = -sign * q.coefficients(t) / rho;
    if (q.termpos(t) > 0) {
      qw.vals[static_cast<std::size_t>(q.termpos(t) - 1)] += v;
    } else {
      qw.cols[static_cast<std::size_t>(count)] = q.termcols(t);
      qw.vals[static_cast<std::size_t>(count++)] = v;
    }
  }
  return true;
}

// Direction k's row of the mode into the work row (see eigenrow).
bool buildeigenrow(const QuadForm& q, const QuadPoint& P, int k, int mode, int& count,
                   double& rhs) {
  const int K = q.nvars;
  const std::size_t d = static_cast<std::size_t>(k - 1);
  const bool tangent = eigenside(q, k, mode);
  // Tangent: 2*ybar*y - s <= ybar^2; secant: s - (yl + yu)*y <= -yl*yu.
  const double slope = tangent ? 2 * P.ybar[d] : -(P.yl[d] + P.yu[d]);
  const double sign = tangent ? -1.0 : 1.0;
  rhs = tangent ? P.ybar[d] * P.ybar[d] : -P.yl[d] * P.yu[d];
  if (!(std::fabs(rhs) <= 1e10)) return false;
  if (std::fabs(rhs) < 1e-12) rhs = 0;
  const std::size_t need = static_cast<std::size_t>(K + K * (K + 1) / 2);
  if (qw.cols.size() < need) {
    qw.cols.resize(need);
    qw.vals.resize(need);
  }
  count = 0;
  for (int j = 1; j <= K; ++j) {
    qw.cols[static_cast<std::size_t>(count)] = q.vars(j);
    qw.vals[static_cast<std::size_t>(count++)] = slope * q.eigvecs(j, k);
  }
  for (int j = 1; j <= K; ++j) {
    const double vj = q.eigvecs(j, k);
    if (vj == 0) continue;
    for (int i = 1; i <= j; ++i) {
      const double vi = q.eigvecs(i, k);
      if (vi == 0) continue;
      qw.cols[static_cast<std::size_t>(count)] = q.paircols(i + j * (j - 1) / 2);
      qw.vals[static_cast<std::size_t>(count++)] = sign * (i == j ? vi * vi : 2 * vi * vj);
    }
  }
  return true;
}

// Activity minus right-hand side of the work row at x: its violation.
double workviol(int count, double rhs, const Arr<double>& x) {
  double a = 0;
  for (int e = 0; e < count; ++e)
    a += qw.vals[static_cast<std::size_t>(e)] * x(qw.cols[static_cast<std::size_t>(e)]);
  return a - rhs;
}

}  // namespace

bool quadrow(const QuadForm& q, const QuadPoint& P, int mode, double rho, double infinity,
             CutRowBuffer& buf) {
  int count = 0;
  double rhs = 0;
  return buildquadrow(q, P, mode, rho, count, rhs) && scaledappend(count, rhs, infinity, buf);
}

bool eigenrowsof(const QuadForm& q) {
  if (q.paircols.ub() < q.nvars * (q.nvars + 1) / 2) return false;
  for (int j = 1; j <= q.nvars; ++j)
    for (int i = 1; i <= j; ++i) {
      if (q.paircols(i + j * (j - 1) / 2) != 0) continue;
      for (int k = 1; k <= q.nvars; ++k)
        if (q.eigvecs(i, k) != 0 && q.eigvecs(j, k) != 0) return false;
    }
  return true;
}

double eigenviol(const QuadForm& q, const QuadPoint& P, const Arr<double>& x, int k,
                 int mode) {
  double s = 0;
  for (int j = 1; j <= q.nvars; ++j) {
    const double vj = q.eigvecs(j, k);
    if (vj == 0) continue;
    for (int i = 1; i <= j; ++i) {
      const double vi = q.eigvecs(i, k);
      if (vi == 0) continue;
      s += (i == j ? vi * vi : 2 * vi * vj) * x(q.paircols(i + j * (j - 1) / 2));
    }
  }
  const std::size_t d = static_cast<std::size_t>(k - 1);
  const double y = P.ybar[d];
  const double v = eigenside(q, k, mode) ? y * y - s
                                         : s - ((P.yl[d] + P.yu[d]) * y - P.yl[d] * P.yu[d]);
  return std::fabs(q.eigvals(k)) * v;
}

bool eigenrow(const QuadForm& q, const QuadPoint& P, int k, int mode, const Arr<double>& xl,
              const Arr<double>& xu, double infinity, CutRowBuffer& buf) {
  int count = 0;
  double rhs = 0;
  return buildeigenrow(q, P, k, mode, count, rhs) && foldsmall(count, rhs, xl, xu, infinity) &&
         scaledappend(count, rhs, infinity, buf);
}

namespace {

// Tangent rows at the anchor z, the point given clipped into the node's
// box: the whole form's row when it cuts the LP point x off by 1e-5, and for
// a form with eigen rows the tangent row of every direction that takes one
// (together they bound the form by its tangent plane at z, and a direction
// left out would let the LP drift along it). The whole row is kept beside
// them: its term coefficients are the form's own, so where the form is the
// objective it states the plane in the objective's scale, one row instead
// of a weighted sum of many the LP must find. The secant parts do not
// depend on the point, so x's own rows hold them.
void anchorrows(const QuadForm& q, int mode, const Arr<double>& xl, const Arr<double>& xu,
                const Arr<double>& x, const Arr<double>& anchor, double infinity,
                CutRowBuffer& buf, bool directions = true, bool always = false) {
  if (qw.z.lb() != x.lb() || qw.z.ub() < x.ub()) qw.z.assign(x.ub() - x.lb() + 1, x.lb(), 0.0);
  for (int j = 1; j <= q.nvars; ++j) {
    const int v = q.vars(j);
    if (v < anchor.lb() || v > anchor.ub()) return;
    qw.z(v) = std::min(std::max(anchor(v), xl(v)), xu(v));
  }
  QuadPoint& A = qw.A;
  if (!quadpoint(q, xl, xu, qw.z, mode, infinity, A)) return;
  int count = 0;
  double rhs = 0;
  if (buildquadrow(q, A, mode, 1.0, count, rhs) && (always || workviol(count, rhs, x) >= 1e-5))
    scaledappend(count, rhs, infinity, buf);
  if (q.eigenrows != 1 || !directions) return;
  for (int k = 1; k <= q.nvars; ++k)
    if (eigenside(q, k, mode)) eigenrow(q, A, k, mode, xl, xu, infinity, buf);
}

// The rows of one side of form q at the point: the whole form's row when the
// point violates it by 1e-5, and then, for a form with eigen rows, the row
// of every direction whose own violation (weighted by |eigenvalue|) is at
// least 1e-5. The direction rows sum, with the eigenvalues as weights, to
// the whole form's row, so together they cut at least as deep. With an
// anchor, the tangent rows there follow. Returns 1 when the whole form's
// row was violated, 0 when not, -1 when the point or box gives the side no
// row.
int formside(const QuadForm& q, int mode, const Arr<double>& xl, const Arr<double>& xu,
             const Arr<double>& x, const Arr<double>* anchor, double infinity,
             CutRowBuffer& buf) {
  // The anchor's rows first (once per node: the caller passes the anchor in
  // a node's first round only).
  if (anchor != nullptr) anchorrows(q, mode, xl, xu, x, *anchor, infinity, buf);
  QuadPoint& P = qw.P;
  if (!quadpoint(q, xl, xu, x, mode, infinity, P)) return -1;
  double viol = 0, rho = 1;
  quadviol(q, P, x, mode, viol, rho);
  const bool whole = viol >= 1e-5;
  if (whole) quadrow(q, P, mode, rho, infinity, buf);
  if (q.eigenrows == 1)
    for (int k = 1; k <= q.nvars; ++k)
      if (q.eigvals(k) != 0 && eigenviol(q, P, x, k, mode) >= 1e-5)
        eigenrow(q, P, k, mode, xl, xu, infinity, buf);
  return whole ? 1 : 0;
}

}  // namespace

void quadformcuts(CutRowBuffer& buf, const Arr<double>& xl, const Arr<double>& xu,
                  const Arr<double>& x, double infinity, const Arr<double>* anchor) {
  const CvxRelModule& M = cvxmodule();
  if (M.cvxmultiqcut != 1) return;
  for (int f = 1; f <= M.nquad; ++f) {
    const QuadForm& q = M.quads(f);
    if (q.cuttype == 0 || q.cuttype == 2) {
      const int upper = formside(q, 0, xl, xu, x, anchor, infinity, buf);
      if (upper != 0 || q.cuttype == 0) continue;
    }
    formside(q, 1, xl, xu, x, anchor, infinity, buf);
  }
}

void quadanchorcuts(CutRowBuffer& buf, const Arr<double>& xl, const Arr<double>& xu,
                    const Arr<double>& x, double infinity, const Arr<double>& anchor,
                    bool directions, bool always) {
  const CvxRelModule& M = cvxmodule();
  if (M.cvxmultiqcut != 1) return;
  const CutRowBox box(xl, xu);
  for (int f = 1; f <= M.nquad; ++f) {
    const QuadForm& q = M.quads(f);
    if (q.cuttype == 0 || q.cuttype == 2)
      anchorrows(q, 0, xl, xu, x, anchor, infinity, buf, directions, always);
    if (q.cuttype == 1 || q.cuttype == 2)
      anchorrows(q, 1, xl, xu, x, anchor, infinity, buf, directions, always);
  }
}

}  // namespace tov
