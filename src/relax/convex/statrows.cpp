// Static rows of the definite quadratic forms: the part of a linear row that
// belongs to a form (its term variables plus linear entries on the form's
// own variables) is at least the minimum of x'Ax + b'x for a positive
// (semi)definite form, at most the maximum for a negative definite one. One
// such row per definite form joins the model's linear rows once.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "relax/convex/cvxmodule.h"
#include "relax/convex/cvxsetup.h"
#include "relax/convex/quadforms.h"

namespace tov {

namespace {

// Column and coefficient of term t of form q: the objective row's copy for
// a form of the objective row, else the matrix entry. False when the entry
// does not hold the term any more.
bool termentry(const QuadForm& q, int t, bool objective, const LinearRows& fin, int& col,
               double& coef) {
  const CvxRelModule& M = cvxmodule();
  const int p = q.terms(t);
  if (objective) {
    if (p < 1 || p > M.objcount) return false;
    col = M.objcols(p);
    coef = M.objcoefs(p);
  } else {
    if (p < 1 || p > fin.val->ub() || p > fin.col->ub()) return false;
    col = (*fin.col)(p);
    coef = (*fin.val)(p);
  }
  return col == q.termcols(t);
}

}  // namespace

void cvxstatrows(Arr<double>& val, Arr<int>& start, Arr<int>& col, int& rows, int& nnz,
                 double* lo, double* up, const LinearRows& fin) {
  const CvxRelModule& M = cvxmodule();
  if (M.cvxstatq == 0) return;
  rows = 0;
  nnz = 0;
  if (start.allocated() && start.ub() >= 1) start(1) = 1;
  if (M.nstatic == 0 || M.nquad < 1) return;
  try {
    const int nv = M.nvmax;
    std::vector<double> b(static_cast<std::size_t>(nv));
    std::vector<int> ecol;
    std::vector<double> ecoef;
    for (int f = 1; f <= M.nquad; ++f) {
      const QuadForm& q = M.quads(f);
      const int usage = quadusage(q);
      if (usage < 0) continue;
      const bool objective = q.defrow == M.mrows;
      const int K = q.nvars;
      // The defining row's entries.
      ecol.clear();
      ecoef.clear();
      std::vector<char> isterm;
      if (objective) {
        for (int k = 1; k <= M.objcount; ++k) {
          ecol.push_back(M.objcols(k));
          ecoef.push_back(M.objcoefs(k));
        }
      } else {
        const int r = q.defrow;
        if (r < 1 || r > fin.m) continue;
        for (int k = (*fin.start)(r); k < (*fin.start)(r + 1); ++k) {
          ecol.push_back((*fin.col)(k));
          ecoef.push_back((*fin.val)(k));
        }
      }
      // Every form's term entries in this row stay out of the linear part.
      isterm.assign(ecol.size(), 0);
      bool intact = true;
      for (int g = 1; g <= M.nquad && intact; ++g) {
        const QuadForm& o = M.quads(g);
        if (o.defrow != q.defrow) continue;
        for (int t = 1; t <= o.nterms; ++t) {
          const int p = objective ? o.terms(t) : o.terms(t) - (*fin.start)(q.defrow) + 1;
          if (p < 1 || p > static_cast<int>(ecol.size()) ||
              ecol[static_cast<std::size_t>(p - 1)] != o.termcols(t)) {
            intact = false;
            break;
          }
          isterm[static_cast<std::size_t>(p - 1)] = 1;
        }
      }
      if (!intact) continue;

      std::fill(b.begin(), b.end(), 0.0);
      bool linear = false;
      for (std::size_t e = 0; e < ecol.size(); ++e) {
        if (isterm[e]) continue;
        const int* v0 = &q.vars(1);
        const int* v = std::lower_bound(v0, v0 + K, ecol[e]);
        if (v == v0 + K || *v != ecol[e]) continue;
        b[static_cast<std::size_t>(v - v0)] += ecoef[e];
        linear = true;
      }
      // Extreme value of x'Ax + b'x over all x.
      double m = 0, pad = 0;
      if (linear) {
        for (int l = 1; l <= K; ++l) {
          double vb = 0;
          for (int j = 1; j <= K; ++j) vb += q.eigvecs(j, l) * b[static_cast<std::size_t>(j - 1)];
          const double lam = q.eigvals(l);
          if (std::fabs(lam) <= 1e-10) {
            if (std::fabs(vb) > 1e-8) {
              // Unbounded along a null direction: the row keeps only the terms.
              linear = false;
              m = pad = 0;
              break;
            }
            // A null eigenvalue may stand for one of magnitude up to 1e-10.
            pad += vb * vb / 4e-10;
            continue;
          }
          m -= vb * vb / (4 * lam);
          pad += 1e-9 * vb * vb / (4 * std::fabs(lam));
        }
      }
      if (!linear) std::fill(b.begin(), b.end(), 0.0);
      pad += 1e-9 * (1 + std::fabs(m));
      m = usage == 1 ? m - pad : m + pad;

      // The row: the form's variables, then its terms (a term on one of
      // the variables adds to that variable's entry).
      if (rows + 1 >= start.ub() || nnz + K + q.nterms > val.ub() || nnz + K + q.nterms > col.ub())
        continue;
      bool ok = true;
      const int first = nnz;
      for (int j = 1; j <= K; ++j) {
        col(first + j) = q.vars(j);
        val(first + j) = b[static_cast<std::size_t>(j - 1)];
      }
      int at = first + K;
      for (int t = 1; t <= q.nterms && ok; ++t) {
        int c = 0;
        double a = 0;
        if (!termentry(q, t, objective, fin, c, a)) {
          ok = false;
          break;
        }
        if (q.termpos(t) > 0) {
          val(first + q.termpos(t)) += a;
        } else {
          ++at;
          col(at) = c;
          val(at) = a;
        }
      }
      if (!ok || !std::isfinite(m)) continue;
      ++rows;
      start(rows) = first + 1;
      nnz = at;
      start(rows + 1) = nnz + 1;
      lo[rows] = usage == 1 ? m : -1e51;
      up[rows] = usage == 1 ? 1e51 : m;
    }
  } catch (const std::bad_alloc&) {
    rows = 0;
    nnz = 0;
  }
  if (start.allocated() && start.ub() >= rows + 1) start(rows + 1) = nnz + 1;
}

}  // namespace tov
