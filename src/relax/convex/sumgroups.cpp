// Detection of powers and logarithms of sums and of perspective products
// (see sumgroups.h).
#include "relax/convex/sumgroups.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "foundation/numeric.h"

namespace tov {

namespace {

// Read-only lookups over the scan shared by the detectors below. It keeps references, so the
// GroupScan and its term arrays must outlive it.
struct View {
  const GroupScan& S;
  const TermArrays& T;
  explicit View(const GroupScan& s) : S(s), T(*s.terms) {}
  int code(int v) const { return v >= 1 && v <= S.termcodes->ub() ? (*S.termcodes)(v) : 0; }
  // A term code packs the term number and its kind as 10*t + kind, so code 43 on an auxiliary
  // variable is mono term 4, while asking the same code for kind 2 gives 0. Original variables
  // give 0 whatever their code, so a nonzero result always means an auxiliary variable.
  int termof(int v, int k) const {
    const int c = code(v);
    return (v > S.norig && c > 0 && c % 10 == k) ? c / 10 : 0;
  }
  int mono(int v) const { return termof(v, 3); }
  int pow(int v) const { return termof(v, 2); }
  int log(int v) const { return termof(v, 1); }
  int bil(int v) const { return termof(v, 4); }
  // An original variable pinned by its box folds into the sum's constant
  // at its bound.
  bool fixedorig(int v) const { return v <= S.norig && pinned((*S.xl)(v), (*S.xu)(v)); }
  double value(int v) const { return (*S.xl)(v); }
  // The class ends up in cuttype, where the row builders make no under-estimating row for 1 and no
  // over-estimating row for 0.
  int side(int v) const { return varclass(*S.roles, v); }
};

// Positions 0..k-1 ordered by variable, equal variables in their first order.
std::vector<int> order(const std::vector<int>& var) {
  std::vector<int> p(var.size());
  std::iota(p.begin(), p.end(), 0);
  std::stable_sort(p.begin(), p.end(), [&](int a, int b) {
    return var[static_cast<std::size_t>(a)] < var[static_cast<std::size_t>(b)];
  });
  return p;
}

}  // namespace

// Solves the equality row that defines j for j itself. The row 2x + 4j = 8 gives constant 2 and
// coefficient -0.5 for x. On false, sum may be partly overwritten, so callers must drop it.
bool definingsum(const GroupScan& S, int j, RowSum& sum) {
  View V(S);
  const int c = V.code(j);
  if (j <= S.norig || c <= 0 || c % 10 != 0) return false;
  const LinearRows& L = *S.lin;
  const int r = c / 10;
  // Kind 0 carries a row number instead of a term number. Row m is the objective row and defines
  // no variable, hence the strict upper limit.
  if (r < 1 || r >= L.m) return false;
  const double lo = (*L.lo)(r), up = (*L.up)(r);
  if (!(lo == up) || !(std::fabs(lo) < 1e30)) return false;
  const int k0 = (*L.start)(r), k1 = (*L.start)(r + 1);
  double cj = 0;
  int seen = 0;
  for (int k = k0; k < k1; ++k)
    if ((*L.col)(k) == j) {
      cj = (*L.val)(k);
      ++seen;
    }
  // A row that lists j twice is refused, since cj would hold just the last of its coefficients.
  // The lower limit on cj keeps the divisions below from blowing up.
  if (seen != 1 || !(std::fabs(cj) > 1e-12) || !std::isfinite(cj)) return false;
  // sum a_k x_k + cj j = lo  gives  j = lo/cj - sum (a_k/cj) x_k.
  sum.var.clear();
  sum.coef.clear();
  for (int k = k0; k < k1; ++k) {
    const int v = (*L.col)(k);
    if (v == j) continue;
    const double a = -(*L.val)(k) / cj;
    if (!std::isfinite(a)) return false;
    sum.var.push_back(v);
    sum.coef.push_back(a);
  }
  sum.c = lo / cj;
  return std::isfinite(sum.c);
}

// Reduces each entry of j's row to (variable, exponent), folds the fixed ones into the constant,
// demands one common exponent E and then records a group per suitable use of j. A single entry
// that does not fit ends the detection, because the group must describe the whole sum.
void sumpowgroup(const GroupScan& S, int j, const PowerUses& uses, std::vector<TermGroup>& out) {
  View V(S);
  RowSum row;
  if (!definingsum(S, j, row) || row.var.empty()) return;
  const double cap = S.infinity;
  double c = row.c;
  std::vector<int> var;
  std::vector<double> coef, expo;
  for (std::size_t k = 0; k < row.var.size(); ++k) {
    const int v = row.var[k];
    int z = v;
    double e = 1;
    if (V.mono(v) != 0) {
      // Walks from the row's entry down its mono chain, multiplying exponents: with v = s^3 and s
      // = x^2 it ends at x with exponent 6. The guard ends the walk after n + 1 steps even if the
      // terms formed a cycle.
      for (int guard = 0; guard <= S.n; ++guard) {
        const int t = V.mono(z);
        if (t == 0) break;
        const double q = (*V.T.monop)(t), eq = e * q;
        const int x = (*V.T.monox)(t);
        // (x^2)^0.5 is |x|, not x, unless x is a positive power a^u.
        if (parityof(q) == -1 && parityof(eq) != -1 && V.pow(x) == 0) break;
        z = x;
        e = eq;
      }
    } else if (!V.fixedorig(v)) {
      // A free variable that is no mono result would enter with exponent 1, which the test on E
      // below rejects in any case.
      return;
    }
    if (V.fixedorig(z)) {
      double val, d;
      monoval(V.value(z), e, val, d, 1.0, kUndefined, cap);
      val *= row.coef[k];
      if (!std::isfinite(val) || !(std::fabs(val) < cap)) return;
      c += val;
      continue;
    }
    var.push_back(z);
    coef.push_back(row.coef[k]);
    expo.push_back(e);
  }
  if (var.empty() || !(std::fabs(c) < cap)) return;
  const double E = expo[0];
  // With E near 1 the inner sum is linear, and with E near 0 its terms are constant, so neither
  // leaves a sum of powers to work on.
  if (std::fabs(E) < 1e-8 || std::fabs(E - 1) < 1e-8) return;
  for (double e : expo)
    if (std::fabs(e - E) > 1e-8) return;
  std::vector<PowerUse> us;
  uses(j, us);
  if (us.size() == 1 && (std::fabs(us[0].e) < 1e-8 || std::fabs(us[0].e - 1) < 1e-8)) return;
  // Terms of one variable are one term.
  for (std::size_t a = 0; a < var.size(); ++a)
    for (std::size_t b = var.size() - 1; b > a; --b)
      if (var[b] == var[a]) {
        // Running b downwards keeps the remaining positions valid after each erase. Variables 5,
        // 7, 5 with coefficients 1, 2, 3 become 5, 7 with 4, 2. Merging has to come before the
        // sign tests, so that 3x^2 - x^2 counts as 2x^2.
        coef[a] += coef[b];
        var.erase(var.begin() + static_cast<std::ptrdiff_t>(b));
        coef.erase(coef.begin() + static_cast<std::ptrdiff_t>(b));
      }
  const int K = static_cast<int>(var.size());
  if (K >= 2) {
    // With several variables the curvature rules in sumpowcurv need nonnegative data. One variable
    // may keep negative values, since onesumcurv works out signs over the box.
    if (c < 0) return;
    for (double a : coef)
      if (a < 0) return;
  }
  const std::vector<int> ord = order(var);
  for (const PowerUse& use : us) {
    const double u = use.e;
    if (std::fabs(u - 1) < 1e-8 || std::fabs(u) < 1e-8) continue;
    const int s = V.side(use.var);
    const double t = u * E;
    bool rec;
    if (K == 1) {
      // D carries the sign of the constant part of the second derivative and t is the total
      // exponent. For (1 + x^2)^0.5, D = 1 and t = 1, so the use is recorded.
      const double D = coef[0] * (E - 1) * c;
      const bool b = (D > 0 && t >= 0.99999999) || (D < 0 && ((t > 0 && t <= 1.00000001) || t < 0));
      if (E > 1 && u > 1)
        rec = true;
      else if (E > 0 && E < 1 && u < 1)
        rec = false;
      else
        rec = b;
    } else {
      // Covers norm-like uses: (x^2 + y^2)^0.5 has E = 2 and t = 1 and is recorded unless the
      // result's class is 1.
      const bool b = E > 1 && t >= 0.99999999 && u < 1 && s != 1;
      // h is false just for 0 < t <= 1 with E below 1, (u - 1)E positive and a class other than 0.
      // An example is (x^0.5 + y^0.5)^2, with t = 1, which is concave and so serves a result
      // needed from above.
      const bool h = E >= 1 || (u - 1) * E <= 0 || t <= 0 || t > 1.00000001 || s == 0;
      if (!h)
        rec = true;
      else if (E < 0 && u > 0 && u < 1 && s != 1)
        rec = true;
      else
        rec = b;
    }
    if (!rec) continue;
    TermGroup G;
    G.kind = GroupSumPower;
    G.cuttype = s;
    // The last slot holds the result variable in indices and the constant in coefficients.
    // sumpowenv relies on this layout and on powers being (E, u).
    G.size = G.nvars = K + 1;
    G.indices.assign(K + 1);
    G.coefficients.assign(K + 1);
    G.powers.assign(2);
    for (int k = 1; k <= K; ++k) {
      const std::size_t at = static_cast<std::size_t>(ord[static_cast<std::size_t>(k - 1)]);
      G.indices(k) = var[at];
      G.coefficients(k) = coef[at];
    }
    G.indices(K + 1) = use.var;
    G.coefficients(K + 1) = c;
    G.powers(1) = E;
    G.powers(2) = u;
    out.push_back(std::move(G));
  }
}

// Accepts a row made of pow terms and fixed originals, the latter folded into c, and looks for a
// log term whose argument is j. Unlike sumpowgroup it keeps several terms of one variable apart,
// because their bases may differ, as in 2^x + 3^x.
void sumloggroup(const GroupScan& S, int j, std::vector<TermGroup>& out) {
  View V(S);
  RowSum row;
  if (!definingsum(S, j, row) || row.var.empty()) return;
  const double cap = S.infinity;
  double c = row.c;
  std::vector<int> var;
  std::vector<double> coef, base;
  for (std::size_t k = 0; k < row.var.size(); ++k) {
    const int v = row.var[k];
    const double a = row.coef[k];
    if (const int tp = V.pow(v)) {
      const int x = (*V.T.powx)(tp);
      const double b = (*V.T.powa)(tp);
      if (!(b > 0) || !std::isfinite(b)) return;
      if (V.fixedorig(x)) {
        double val, d;
        powvalgrad(a, b, V.value(x), val, d, kUndefined, cap);
        if (!std::isfinite(val) || !(std::fabs(val) < cap)) return;
        c += val;
        continue;
      }
      var.push_back(x);
      coef.push_back(a);
      base.push_back(b);
    } else if (V.fixedorig(v)) {
      c += a * V.value(v);
    } else {
      return;
    }
  }
  // Written as negated comparisons so that a NaN constant is refused as well.
  if (var.empty() || !(c >= 0) || !(c < cap)) return;
  for (double a : coef)
    if (a < 0) return;
  int y = 0;
  for (int i = 1; i <= V.T.mlog; ++i) {
    const int w = (*V.T.logw)(i);
    // Among several logs of j the one with the smallest result index is taken, and it must come
    // after j.
    if ((*V.T.logx)(i) == j && w > j && (y == 0 || w < y)) y = w;
  }
  if (y == 0) return;
  // Only under-estimators are made for a log of such a sum.
  const int s = V.side(y);
  if (s == 1) return;
  const int K = static_cast<int>(var.size());
  const std::vector<int> ord = order(var);
  TermGroup G;
  G.kind = GroupLogSum;
  G.cuttype = s;
  G.size = K + 1;
  G.indices.assign(K + 1);
  G.coefficients.assign(K + 1);
  G.powers.assign(K);
  G.repeats.assign(K + 1, 1, 0);
  int repeats = 0;
  for (int k = 1; k <= K; ++k) {
    const std::size_t at = static_cast<std::size_t>(ord[static_cast<std::size_t>(k - 1)]);
    G.indices(k) = var[at];
    G.coefficients(k) = coef[at];
    G.powers(k) = base[at];
    // Sorting has put equal variables side by side, so comparing with the left neighbour finds
    // every repeat. For x, x, z and result y the size is 4 and nvars is 3.
    if (k > 1 && G.indices(k - 1) == var[at]) {
      G.repeats(k) = 1;
      ++repeats;
    }
  }
  G.indices(K + 1) = y;
  G.coefficients(K + 1) = c;
  G.nvars = G.size - repeats;
  out.push_back(std::move(G));
}

// Looks for a factor that is a log or pow result, or a row made of one such kind, and takes the
// other factor as v. It then checks that the arguments are ratios with v, except for the two
// direct log forms.
bool perspgroup(const GroupScan& S, int t, std::vector<TermGroup>& out) {
  View V(S);
  const TermArrays& T = V.T;
  const int x = (*T.bilx)(t), y = (*T.bily)(t), w = (*T.bilw)(t);
  // A genuine product has its result numbered after both factors. A result below a factor marks a
  // quotient stored as a product, the pattern the ratio checks below search for.
  if (!(w > std::max(x, y) && std::max(x, y) > S.norig)) return false;
  std::vector<int> L;
  std::vector<double> a;
  double c = 0;
  int v = 0, type = 0;
  auto single = [&](int z) { return V.log(z) != 0 ? 1 : (V.pow(z) != 0 ? 2 : 0); };
  // z = c + sum a_i L_i with every L_i a log result, or every one a pow result.
  auto fromrow = [&](int z) {
    // Works on a local row and copies it out on success alone, so a failed try on x leaves nothing
    // behind for the try on y.
    RowSum row;
    if (!definingsum(S, z, row) || row.var.empty()) return false;
    const int ty = single(row.var[0]);
    if (ty == 0) return false;
    for (int e : row.var)
      if (single(e) != ty) return false;
    L = row.var;
    a = row.coef;
    c = row.c;
    type = ty;
    return true;
  };
  // The assignment inside the condition is intended: type keeps the kind found, and stays 0 until
  // fromrow sets it.
  if ((type = single(x)) != 0) {
    L = {x};
    a = {1.0};
    v = y;
  } else if ((type = single(y)) != 0) {
    L = {y};
    a = {1.0};
    v = x;
  } else if (fromrow(x)) {
    v = y;
  } else if (fromrow(y)) {
    v = x;
  } else {
    return false;
  }
  if (V.fixedorig(v)) return false;
  const std::size_t n = L.size();
  bool pos = true, nonpos = true;
  for (double ai : a) {
    // Mixed signs leave both flags false. The general forms then have no single curvature and are
    // refused.
    pos = pos && ai > 0;
    nonpos = nonpos && ai <= 0;
  }

  TermGroup G;
  G.kind = GroupPerspective;
  G.cuttype = V.side(w);
  G.functions.assign(1, 1, type == 1 ? 3 : 2);
  // Entries v, p_1..p_n with their coefficients (and bases), ordered by
  // variable; loc is v's position.
  auto general = [&](const std::vector<int>& part, const std::vector<double>& bases) {
    // v goes in first, so position 0 still identifies it after sorting. With v = 7 and parts 3, 9
    // the order is 3, 7, 9 and loc becomes 2. The slot of v carries the constant c.
    std::vector<int> var{v};
    var.insert(var.end(), part.begin(), part.end());
    std::vector<double> cf{c};
    cf.insert(cf.end(), a.begin(), a.end());
    const std::vector<int> ord = order(var);
    const int k = static_cast<int>(var.size());
    G.size = G.nvars = k + 1;
    G.indices.assign(k + 1);
    G.coefficients.assign(k);
    if (type == 2) G.powers.assign(k);
    for (int i = 1; i <= k; ++i) {
      const std::size_t at = static_cast<std::size_t>(ord[static_cast<std::size_t>(i - 1)]);
      G.indices(i) = var[at];
      G.coefficients(i) = cf[at];
      if (type == 2) G.powers(i) = at == 0 ? 0.0 : bases[at - 1];
      if (at == 0) G.loc = i;
    }
    G.indices(k + 1) = w;
  };

  if (type == 1) {
    std::vector<int> z(n);
    for (std::size_t i = 0; i < n; ++i) z[i] = (*T.logx)(V.log(L[i]));
    // This form stores a and c in the two coefficient slots and leaves loc alone. perspenv
    // recognises it by size 2.
    if (n == 1 && std::fabs(c) > 1e-10 && v == z[0]) {
      // w = v (a log v + c).
      G.size = G.nvars = 2;
      G.indices.assign(2);
      G.indices(1) = v;
      G.indices(2) = w;
      G.coefficients.assign(2);
      G.coefficients(1) = a[0];
      G.coefficients(2) = c;
    } else if (n == 2 && std::fabs(a[0] + a[1]) <= 1e-8 && (v == z[0] || v == z[1]) &&
               z[0] != z[1]) {
      // w = v (a log(v/p) + c) from the two logs a log v - a log p.
      const int iv = v == z[0] ? 0 : 1;
      const int p = z[1 - iv];
      const double av = a[static_cast<std::size_t>(iv)];
      G.size = G.nvars = 3;
      G.indices.assign(3);
      G.coefficients.assign(2);
      G.loc = v < p ? 1 : 2;
      G.indices(G.loc) = v;
      G.indices(3 - G.loc) = p;
      G.indices(3) = w;
      G.coefficients(G.loc) = c;
      G.coefficients(3 - G.loc) = av;
    } else {
      if (!pos && !nonpos) return false;
      std::vector<int> part(n);
      for (std::size_t i = 0; i < n; ++i) {
        // z_i = v/p_i, stored as the product v = z_i * p_i.
        const int ti = V.bil(z[i]);
        if (ti == 0) return false;
        const int bx = (*T.bilx)(ti), by = (*T.bily)(ti), bw = (*T.bilw)(ti);
        // The quotient z_i has the largest index of its term, so v may not exceed both factors,
        // and the smaller factor is p_i.
        if (bw != v || bw > std::max(bx, by)) return false;
        part[i] = std::min(bx, by);
        if (part[i] == v) return false;
      }
      general(part, {});
    }
    // Writes module-wide state besides the list, and for log groups alone.
    cvxmodule().prodseen = 1;
  } else {
    if (!pos && !nonpos) return false;
    std::vector<int> part(n);
    std::vector<double> bases(n);
    for (std::size_t i = 0; i < n; ++i) {
      // L_i = b_i^(s_i), s_i = p_i/v stored as the product p_i = s_i * v.
      const int tp = V.pow(L[i]);
      bases[i] = (*T.powa)(tp);
      if (!(bases[i] > 0) || !std::isfinite(bases[i])) return false;
      const int ti = V.bil((*T.powx)(tp));
      if (ti == 0) return false;
      const int bx = (*T.bilx)(ti), by = (*T.bily)(ti), bw = (*T.bilw)(ti);
      // The roles are swapped against the log case: v must be the smaller factor, the quotient s_i
      // the larger one, and the term's result is p_i.
      if (std::min(bx, by) != v || std::max(bx, by) < bw) return false;
      part[i] = bw;
      if (part[i] == v) return false;
    }
    general(part, bases);
  }
  out.push_back(std::move(G));
  return true;
}

}  // namespace tov
