// Expansion of the quadratic engine's listed rows: a square or product whose
// operand is a linear-defined auxiliary u = sum b_k x_k + d is multiplied out
// into squares and products of original variables (found among the terms or
// created), linear entries and a constant moved to the row's bound, so that
// the row's form can be tested in the original variables. Rows that are
// convex by their signs as written (no product, no negative square, or the
// cone shape) keep their form: an affine image of a convex set is convex.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "convexity/engines.h"
#include "convexity/module.h"
#include "convexity/quad.h"
#include "foundation/growable.h"

namespace tov {

namespace {

// More products than this in one row's expansion: the row is left as it is.
constexpr long long kMaxExpandedTerms = 20000;

struct Affine {
  std::vector<std::pair<int, double>> terms;  // original variable, coefficient
  double constant = 0;
};

// u = sum b_k x_k + d from u's defining row c'x + a u = r (an equality whose
// other entries are original variables). False when u is no such variable.
bool affineform(const ConvexityModule& M, int u, Affine& f) {
  if (u <= M.cvxnorig || M.nlinvar(u) < 10 || cvxkind(M.nlinvar(u)) != CvxLinear) return false;
  const int row = cvxterm(M.nlinvar(u));
  if (row < 1 || row > M.cvxmrow) return false;
  const int b = M.ialin(row), e = M.ialin(row + 1) - 1;
  if (e < b || M.jalin(e) != u || M.alin(e) == 0) return false;
  if (M.alinlo(row) != M.alinup(row) || std::fabs(M.alinup(row)) >= kCvxInfBound) return false;
  const double a = M.alin(e);
  f.terms.clear();
  for (int k = b; k < e; ++k) {
    if (M.jalin(k) > M.cvxnorig) return false;
    f.terms.push_back({M.jalin(k), -M.alin(k) / a});
  }
  f.constant = M.alinup(row) / a;
  return true;
}

// Operand as an affine form: itself for an original variable.
bool operandform(const ConvexityModule& M, int x, Affine& f) {
  if (x <= M.cvxnorig) {
    f.terms.assign(1, {x, 1.0});
    f.constant = 0;
    return true;
  }
  return affineform(M, x, f);
}

int termkind(const ConvexityModule& M, int v) {
  return v > M.cvxnorig && M.nlinvar(v) > 0 ? cvxkind(M.nlinvar(v)) : -1;
}

// The operands of the square or product on auxiliary v.
void operands(const ConvexityModule& M, int v, int& x, int& y) {
  const int t = cvxterm(M.nlinvar(v));
  if (termkind(M, v) == CvxMono) {
    x = y = M.monox(t);
  } else {
    x = M.bilx(t);
    y = M.bily(t);
  }
}

// Row i needs the expansion: it holds a term with a linear-defined operand
// and is not convex by its signs as written.
bool wantsexpansion(const ConvexityModule& M, int i) {
  bool auxoperand = false, product = false;
  int negcount = 0, negop = 0;
  for (int k = M.ialin(i); k < M.ialin(i + 1); ++k) {
    const int v = M.jalin(k), kind = termkind(M, v);
    if (kind != CvxMono && kind != CvxBil) continue;
    int x = 0, y = 0;
    operands(M, v, x, y);
    if (x > M.cvxnorig || y > M.cvxnorig) auxoperand = true;
    if (kind == CvxBil) product = true;
    if (kind == CvxMono && M.alin(k) < -1e-8) {
      ++negcount;
      negop = x;
    }
  }
  if (!auxoperand) return false;
  if (product) return true;
  if (negcount == 0) return false;
  if (negcount > 1 || i == M.cvxmrow || M.alinup(i) > 1e-8) return true;
  for (int k = M.ialin(i); k < M.ialin(i + 1); ++k)
    if (termkind(M, M.jalin(k)) != CvxMono) return true;
  return !quadonesign(negop);
}

// The product variable of originals x and y (a square when equal); 0 when
// it cannot be made.
int productvar(int x, int y) {
  int x1 = std::min(x, y), x2 = std::max(x, y), nb = 0, nm = 0, pos = 1, mark = 0, ok = 0;
  cvxprodvar(x1, x2, nb, nm, pos, mark, ok);
  return ok == 1 ? convexitymodule().prodlist(1) : 0;
}

// The expanded entries of row i (variable -> coefficient) and the constant
// that leaves the row. False when the row stays as it is.
bool expandrow(int i, std::map<int, double>& out, double& constant) {
  const ConvexityModule& M = convexitymodule();
  out.clear();
  constant = 0;
  // The row's entries first, so that creating terms cannot disturb the scan.
  std::vector<std::pair<int, double>> entries;
  for (int k = M.ialin(i); k < M.ialin(i + 1); ++k) entries.push_back({M.jalin(k), M.alin(k)});
  std::vector<std::tuple<int, int, double>> products;
  Affine f, g;
  long long count = 0;
  for (const auto& [v, c] : entries) {
    const int kind = termkind(M, v);
    int x = 0, y = 0;
    if (kind == CvxMono || kind == CvxBil) operands(M, v, x, y);
    if ((kind != CvxMono && kind != CvxBil) || (x <= M.cvxnorig && y <= M.cvxnorig)) {
      out[v] += c;
      continue;
    }
    if (!operandform(M, x, f) || !operandform(M, y, g)) return false;
    count += static_cast<long long>(f.terms.size()) * g.terms.size();
    if (count > kMaxExpandedTerms) return false;
    for (const auto& [xi, ai] : f.terms)
      for (const auto& [yj, bj] : g.terms) products.push_back({xi, yj, c * ai * bj});
    for (const auto& [xi, ai] : f.terms) out[xi] += c * ai * g.constant;
    for (const auto& [yj, bj] : g.terms) out[yj] += c * bj * f.constant;
    constant += c * f.constant * g.constant;
  }
  for (const auto& [x, y, c] : products) {
    const int w = productvar(x, y);
    if (w == 0) return false;
    out[w] += c;
  }
  return true;
}

// Rewrites the module's rows, the listed ones replaced by their expansions.
bool rewriterows(const std::map<int, std::map<int, double>>& rows) {
  ConvexityModule& M = convexitymodule();
  std::vector<int> cols;
  std::vector<double> vals;
  std::vector<int> starts(static_cast<std::size_t>(M.cvxmrow) + 2, 1);
  for (int i = 1; i <= M.cvxmrow; ++i) {
    starts[static_cast<std::size_t>(i)] = static_cast<int>(cols.size()) + 1;
    const auto it = rows.find(i);
    if (it == rows.end()) {
      for (int k = M.ialin(i); k < M.ialin(i + 1); ++k) {
        cols.push_back(M.jalin(k));
        vals.push_back(M.alin(k));
      }
      continue;
    }
    for (const auto& [v, c] : it->second) {
      if (std::fabs(c) < 1e-16) continue;
      cols.push_back(v);
      vals.push_back(c);
    }
  }
  starts[static_cast<std::size_t>(M.cvxmrow) + 1] = static_cast<int>(cols.size()) + 1;
  const int nnz = std::max(1, static_cast<int>(cols.size()));
  if (nnz > M.cvxnnzcap) {
    if (ensureint(M.jalin, nnz) || ensurereal(M.alin, nnz)) return false;
    M.cvxnnzcap = nnz;
  }
  for (std::size_t k = 0; k < cols.size(); ++k) {
    M.jalin(static_cast<int>(k) + 1) = cols[k];
    M.alin(static_cast<int>(k) + 1) = vals[k];
  }
  for (int i = 1; i <= M.cvxmrow + 1; ++i) M.ialin(i) = starts[static_cast<std::size_t>(i)];
  return true;
}

}  // namespace

bool quadexpand(long& entries) {
  ConvexityModule& M = convexitymodule();
  entries = 0;
  std::map<int, std::map<int, double>> rows;
  std::map<int, double> shift;
  for (int r = 1; r <= M.cvxnrowlist; ++r) {
    const int i = M.rowlist(r);
    if (!wantsexpansion(M, i)) continue;
    std::map<int, double> out;
    double constant = 0;
    if (!expandrow(i, out, constant)) continue;
    entries += static_cast<long>(out.size());
    rows[i] = std::move(out);
    shift[i] = constant;
  }
  // Terms created here have free bounds, like every auxiliary.
  const int nv = M.cvxnvar;
  const int old = std::min(M.cvxxlo.extent(), M.cvxxup.extent());
  if (nv > old) {
    if (resizereal(M.cvxxlo, nv) || resizereal(M.cvxxup, nv)) return false;
    for (int v = old + 1; v <= nv; ++v) {
      M.cvxxlo(v) = -kCvxFreeBound;
      M.cvxxup(v) = kCvxFreeBound;
    }
  }
  if (rows.empty()) return true;
  if (!rewriterows(rows)) return false;
  for (const auto& [i, k] : shift)
    if (i < M.cvxmrow && M.alinup(i) < kCvxInfBound) M.alinup(i) -= k;
  return true;
}

}  // namespace tov
