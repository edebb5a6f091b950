// Ellipsoid rows of the definite quadratic forms (see aquad.h).
//
// For a form of convex use the defining row reads x'Ax + b'x + rest <= U
// (b the linear coefficients of the form's own variables). With y = V'x and
// z = diag(eigvals)^-1 V'b/2 this is sum_k eigvals(k) (y_k + z_k)^2
// <= U - rest + z'diag(eigvals)z, and rest is bounded below by the box. A
// form of concave use is the same with every sign turned.
#include "relax/convex/aquad.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "relax/convex/cvxmodule.h"
#include "relax/convex/lapack.h"
#include "relax/convex/quadforms.h"

namespace tov {

namespace {

struct AquadState {
  int enabled = 1, first = 1, any = 0;
  AquadRows rows;
  // Per form: the entries of its defining row that are not in the
  // remainder (its terms and, with a centre, its own linear entries).
  std::vector<std::vector<char>> mark;
};
AquadState st;

int formrow(const QuadForm& q, const CvxRelModule& M, int mlin) {
  return q.defrow == M.mrows ? mlin : q.defrow;
}

// True when the row's term entries still hold the form's terms.
bool termsmatch(const QuadForm& q, const AquadInput& in, int r) {
  const int k0 = (*in.start)(r), k1 = (*in.start)(r + 1) - 1;
  const bool objective = r == in.mlin;
  for (int t = 1; t <= q.nterms; ++t) {
    const int pos = objective ? k0 + q.terms(t) - 1 : q.terms(t);
    if (pos < k0 || pos > k1 || (*in.col)(pos) != q.termcols(t)) return false;
  }
  return true;
}

// First call: usage, links, marks and centre of form q.
void classify(QuadForm& q, std::vector<char>& mark, const AquadInput& in, const CvxRelModule& M) {
  q.usage = quadusage(q);
  q.active = q.defines = q.centred = 0;
  q.centrevalue = 0;
  const int r = formrow(q, M, in.mlin);
  if (q.usage < 0 || r < 1 || r > in.mlin || !termsmatch(q, in, r)) {
    q.usage = -1;
    return;
  }
  const int k0 = (*in.start)(r), k1 = (*in.start)(r + 1) - 1, len = k1 - k0 + 1;
  mark.assign(static_cast<std::size_t>(len), 0);
  for (int t = 1; t <= q.nterms; ++t) {
    const int pos = r == in.mlin ? k0 + q.terms(t) - 1 : q.terms(t);
    mark[static_cast<std::size_t>(pos - k0)] = 1;
  }
  if (r == in.mlin) {
    q.active = 1;
  } else {
    for (int j = in.norig + 1; j <= in.n && j <= in.termcodes->ub(); ++j) {
      const int c = (*in.termcodes)(j);
      if (c > 0 && c % 10 == 0 && c / 10 == r) {
        q.defines = 1;
        q.active = 1;
        break;
      }
    }
  }
  const int K = q.nvars;
  std::vector<double> half(static_cast<std::size_t>(K), 0.0);
  int f = 0;
  const bool strict = (q.usage == 1 && q.eigvals(1) > 1e-10) ||
                      (q.usage == 2 && q.eigvals(K) < -1e-10);
  if (strict) {
    for (int k = k0; k <= k1; ++k) {
      if (mark[static_cast<std::size_t>(k - k0)]) continue;
      const int c = (*in.col)(k);
      const int* b = &q.vars(1);
      const int* e = std::lower_bound(b, b + K, c);
      if (e == b + K || *e != c) continue;
      half[static_cast<std::size_t>(e - b)] += 0.5 * (*in.val)(k);
      mark[static_cast<std::size_t>(k - k0)] = 1;
      ++f;
    }
  }
  if (q.active == 0 && f + q.nterms < len) q.active = 1;
  if (f > 0) {
    // V diag(eigvals) z = b/2.
    std::vector<double> A(static_cast<std::size_t>(K) * K);
    for (int k = 1; k <= K; ++k)
      for (int j = 1; j <= K; ++j)
        A[static_cast<std::size_t>(k - 1) * K + (j - 1)] = q.eigvals(k) * q.eigvecs(j, k);
    std::vector<int> piv(static_cast<std::size_t>(K));
    int one = 1, info = 0;
    dgesv_(&K, &one, A.data(), &K, piv.data(), half.data(), &K, &info);
    bool ok = info == 0;
    for (double z : half) ok = ok && std::isfinite(z);
    if (!ok) {
      // The form's own linear entries are left out of the remainder; without
      // a centre they would be lost, so the form is not used.
      q.usage = -1;
      return;
    }
    q.centre.assign(K);
    double cv = 0;
    for (int k = 1; k <= K; ++k) {
      q.centre(k) = half[static_cast<std::size_t>(k - 1)];
      cv += q.centre(k) * q.centre(k) * q.eigvals(k);
    }
    q.centrevalue = cv;
    q.centred = 1;
  }
  if (q.active == 1) st.any = 1;
}

// Appends the rows of form q for the current box.
void formrows(const QuadForm& q, const std::vector<char>& mark, const AquadInput& in,
              const CvxRelModule& M) {
  const int r = formrow(q, M, in.mlin);
  const int k0 = (*in.start)(r), k1 = (*in.start)(r + 1) - 1;
  const double big = in.infinity;
  double R = q.usage == 1 ? (*in.rup)(r) : (*in.rlo)(r);
  if (!(std::fabs(R) <= 1e10)) return;
  double scale = std::fabs(R);
  for (int k = k0; k <= k1; ++k) {
    if (mark[static_cast<std::size_t>(k - k0)]) continue;
    const double c = (*in.val)(k);
    const int j = (*in.col)(k);
    if (c == 0) continue;
    // The bound of x_j at which c x_j is least (convex use) or greatest.
    const bool lower = (q.usage == 1) == (c > 0);
    const double b = lower ? (*in.lo)(j) : (*in.up)(j);
    if (!(b > -big && b < big)) return;
    R -= c * b;
    scale += std::fabs(c * b);
  }
  if (!(std::fabs(R) <= 1e10)) return;
  const int K = q.nvars;
  const double cv = q.centred == 1 ? q.centrevalue : 0.0;
  const double S2 = q.usage == 1 ? R + cv : -(R + cv);
  // An empty ellipsoid (the node is infeasible) gives no rows: rounding
  // cannot tell it from a point.
  if (!(S2 >= 0)) return;
  const double S = std::sqrt(S2);
  double small = 0;
  for (int k = 1; k <= K; ++k) {
    const double e = std::fabs(q.eigvals(k));
    if (e >= 1e-10 && (small == 0 || e < small)) small = e;
  }
  if (small == 0) return;
  // Slack for rounding and for the eigen data's truncated entries: a
  // fraction of the ellipsoid's largest extent and of the bound arithmetic.
  const double widest = S / std::sqrt(small);
  const double slack = 1e-9 * widest * std::sqrt(static_cast<double>(K)) +
                       1e-7 * std::sqrt(scale / small);
  AquadRows& A = st.rows;
  for (int k = 1; k <= K; ++k) {
    const double e = std::fabs(q.eigvals(k));
    if (e < 1e-10) continue;
    const double d = S / std::sqrt(e) + slack;
    const double z = q.centred == 1 ? q.centre(k) : 0.0;
    const double lo = -(d + z), up = d - z;
    if (!std::isfinite(lo) || !std::isfinite(up)) continue;
    if (A.rows + 1 > A.lo.ub() || A.nnz + K > A.val.ub()) return;
    ++A.rows;
    A.start(A.rows) = A.nnz + 1;
    A.lo(A.rows) = lo;
    A.up(A.rows) = up;
    for (int j = 1; j <= K; ++j) {
      ++A.nnz;
      A.val(A.nnz) = q.eigvecs(j, k);
      A.col(A.nnz) = q.vars(j);
    }
  }
}

void release() {
  st.rows = AquadRows();
  st.mark.clear();
  st.mark.shrink_to_fit();
}

}  // namespace

const AquadRows& aquadset() { return st.rows; }

void aquadreset() {
  st.enabled = 1;
  st.first = 1;
  st.any = 0;
}

void aquadfree() {
  release();
  aquadreset();
}

void aquadrows(const AquadInput& in) {
  CvxRelModule& M = cvxmodule();
  AquadRows& A = st.rows;
  A.rows = A.nnz = 0;
  if (A.start.allocated()) A.start(1) = 1;
  if (M.nstatic == 0 || M.cvxequad == 0 || st.enabled == 0 || M.nquad < 1) return;
  if (st.first == 0 && st.any == 0) return;
  try {
    if (st.first == 1) {
      int rows = 0, nnz = 0;
      for (int f = 1; f <= M.nquad; ++f) {
        const QuadForm& q = M.quads(f);
        if (quadusage(q) < 0) continue;
        rows += q.nvars;
        nnz += q.nvars * q.nvars;
      }
      A.val.assign(std::max(nnz, 1));
      A.col.assign(std::max(nnz, 1));
      A.lo.assign(std::max(rows, 1));
      A.up.assign(std::max(rows, 1));
      A.start.assign(rows + 1);
      A.start(1) = 1;
      st.mark.assign(static_cast<std::size_t>(M.nquad), {});
      st.any = 0;
      for (int f = 1; f <= M.nquad; ++f)
        classify(M.quads(f), st.mark[static_cast<std::size_t>(f - 1)], in, M);
    }
    for (int f = 1; f <= M.nquad; ++f) {
      const QuadForm& q = M.quads(f);
      if (q.usage < 0 || (st.first == 0 && q.active == 0)) continue;
      formrows(q, st.mark[static_cast<std::size_t>(f - 1)], in, M);
    }
    A.start(A.rows + 1) = A.nnz + 1;
    st.first = 0;
  } catch (const std::bad_alloc&) {
    release();
    st.enabled = 0;
  }
}

}  // namespace tov
