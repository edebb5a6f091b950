#include "reduction/linprop.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tov {

namespace {

constexpr double kBig = 1e8;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Running activities of one row: finite sums and counts of infinite parts.
struct Activity {
  double smin = 0, smax = 0;
  int cmin = 0, cmax = 0;
};

// The contribution of one entry to the maximum (and minimum) activity:
// finite flag and value.
bool maxpart(double a, double l, double u, double& v) {
  if (a > 0) {
    v = a * u;
    return !(u >= kBig || v >= kBig);
  }
  v = a * l;
  return !(l <= -kBig || v >= kBig);
}
bool minpart(double a, double l, double u, double& v) {
  if (a > 0) {
    v = a * l;
    return !(l <= -kBig || v <= -kBig);
  }
  v = a * u;
  return !(u >= kBig || v <= -kBig);
}

void add(Activity& s, double a, double l, double u, int sign) {
  if (a == 0) return;
  double v;
  if (maxpart(a, l, u, v))
    s.smax += sign * v;
  else
    s.cmax += sign;
  if (minpart(a, l, u, v))
    s.smin += sign * v;
  else
    s.cmin += sign;
}

// The bound an entry gets from the slack num of a row side: num / c plus the
// entry's own bound when its part of that activity is finite (then the other
// entries' infinite parts count, cc), else num / c with one infinite part
// fewer (its own). cnt: the infinite parts left; a bound needs cnt = 0.
double residual(double num, double c, bool finite, int cc, double bound, int& cnt) {
  cnt = finite ? cc : cc - 1;
  return finite ? num / c + bound : num / c;
}

// 0 feasible so far, 1 infeasible row, 2 infeasible variable (col set).
int onerow(Arr<double>& lc, Arr<double>& uc, const RowSet& R, int i, bool& changed, int& col,
           bool checkonly) {
  const Arr<double>& a = *R.a;
  const Arr<int>& ja = *R.ja;
  const int first = (*R.ia)(i), last = (*R.ia)(i + 1) - 1;
  const double L = (*R.lr)(i), U = (*R.ur)(i);
  if (last < first || (L <= -kBig && U >= kBig)) return 0;
  Activity s;
  for (int k = first; k <= last; ++k) add(s, a(k), lc(ja(k)), uc(ja(k)), 1);
  if (s.cmin == 0 && s.smin > U + 1e-5) return 1;
  if (s.cmax == 0 && s.smax < L - 1e-5) return 1;
  if (s.cmax >= 2 && s.cmin >= 2) return 0;
  if (s.cmin == 0 && s.cmax == 0) {
    if (s.smin > L + 1e-6 && s.smax < U - 1e-6) return 0;
    if (std::fabs(s.smax - s.smin) < 1e-5) return 0;
  }
  if (checkonly) return 0;

  if (s.cmin == 0 && s.smin == U) {
    for (int k = first; k <= last; ++k) {
      const int j = ja(k);
      if (a(k) > 0 && uc(j) > lc(j) + 1e-6) {
        uc(j) = lc(j);
        changed = true;
      } else if (a(k) < 0 && uc(j) - 1e-6 > lc(j)) {
        lc(j) = uc(j);
        changed = true;
      }
    }
    return 0;
  }
  if (s.cmax == 0 && s.smax == L) {
    for (int k = first; k <= last; ++k) {
      const int j = ja(k);
      if (a(k) < 0 && uc(j) > lc(j) + 1e-6) {
        uc(j) = lc(j);
        changed = true;
      } else if (a(k) > 0 && uc(j) - 1e-6 > lc(j)) {
        lc(j) = uc(j);
        changed = true;
      }
    }
    return 0;
  }

  for (int k = first; k <= last; ++k) {
    const int j = ja(k);
    const double c = a(k);
    if (uc(j) - lc(j) <= 1e-8 || std::fabs(c) <= 1e-8) continue;
    double v;
    // A new lower bound: from L through the maximum (c > 0) or from U
    // through the minimum (c < 0).
    const bool lowfromL = c > 0;
    if (lowfromL ? L > -kBig : U < kBig) {
      const bool fin = lowfromL ? maxpart(c, lc(j), uc(j), v) : minpart(c, lc(j), uc(j), v);
      int cnt;
      double R = lowfromL ? residual(L - s.smax, c, fin, s.cmax, uc(j), cnt)
                          : residual(U - s.smin, c, fin, s.cmin, uc(j), cnt);
      if (uc(j) < R && R <= uc(j) + 1e-6) R = uc(j);
      if (cnt == 0 && R > lc(j) + 1e-6) {
        add(s, c, lc(j), uc(j), -1);
        lc(j) = R;
        add(s, c, lc(j), uc(j), 1);
        if (R > uc(j) + 1e-6) {
          col = j;
          return 2;
        }
        changed = true;
      }
    }
    // A new upper bound: from U through the minimum (c > 0) or from L
    // through the maximum (c < 0), with the current lower bound.
    if (lowfromL ? U < kBig : L > -kBig) {
      const bool fin = lowfromL ? minpart(c, lc(j), uc(j), v) : maxpart(c, lc(j), uc(j), v);
      int cnt;
      double R = lowfromL ? residual(U - s.smin, c, fin, s.cmin, lc(j), cnt)
                          : residual(L - s.smax, c, fin, s.cmax, lc(j), cnt);
      if (lc(j) - 1e-6 <= R && R < lc(j)) R = lc(j);
      if (cnt == 0 && R < uc(j) - 1e-6) {
        add(s, c, lc(j), uc(j), -1);
        uc(j) = R;
        add(s, c, lc(j), uc(j), 1);
        if (lc(j) > R + 1e-6) {
          col = j;
          return 2;
        }
        changed = true;
      }
    }
  }
  return 0;
}

}  // namespace

void tovlbtt(Arr<double>& lc, Arr<double>& uc, const RowSet& rows, int n, int& success,
             int& infrow, int& infcol, bool checkonly) {
  infrow = infcol = 0;
  bool changed = false;
  for (int i = 1; i <= rows.m; ++i) {
    int col = 0;
    const int st = onerow(lc, uc, rows, i, changed, col, checkonly);
    if (st != 0) {
      success = 1;
      infrow = i;
      infcol = col;
      return;
    }
  }
  if (changed) success = 1;
}

void tovlbttone(Arr<double>& lc, Arr<double>& uc, const RowSet& rows, int r, int n,
                int& success, int& infrow, int& infcol, bool checkonly) {
  if (r < 1 || r > rows.m) return;
  infrow = infcol = 0;
  bool changed = false;
  int col = 0;
  const int st = onerow(lc, uc, rows, r, changed, col, checkonly);
  if (st != 0) {
    success = 1;
    infrow = 1;
    infcol = col;
    return;
  }
  if (changed) success = 1;
}

bool rowimage(const Arr<double>& lc, const Arr<double>& uc, const RowSet& rows, int r, int j,
              double& nl, double& nu, double& scalel, double& scaleu) {
  nl = nu = kNaN;
  scalel = scaleu = 0;
  if (r < 1 || r > rows.m) return false;
  const Arr<double>& a = *rows.a;
  const Arr<int>& ja = *rows.ja;
  const int first = (*rows.ia)(r), last = (*rows.ia)(r + 1) - 1;
  const double L = (*rows.lr)(r), U = (*rows.ur)(r);
  double c = 0, magmax = L > -kBig ? std::fabs(L) : 0.0, magmin = U < kBig ? std::fabs(U) : 0.0;
  Activity s;
  for (int k = first; k <= last; ++k) {
    if (ja(k) == j) {
      c += a(k);
      continue;
    }
    add(s, a(k), lc(ja(k)), uc(ja(k)), 1);
    double v;
    if (maxpart(a(k), lc(ja(k)), uc(ja(k)), v)) magmax += std::fabs(v);
    if (minpart(a(k), lc(ja(k)), uc(ja(k)), v)) magmin += std::fabs(v);
  }
  if (!(std::fabs(c) > 1e-8)) return false;
  // c x lies in [L - smax, U - smin] where those sides are finite.
  const double lo = L > -kBig && s.cmax == 0 ? L - s.smax : kNaN;
  const double hi = U < kBig && s.cmin == 0 ? U - s.smin : kNaN;
  const double terms = last - first + 2;
  magmax *= terms / std::fabs(c);
  magmin *= terms / std::fabs(c);
  nl = c > 0 ? lo / c : hi / c;
  nu = c > 0 ? hi / c : lo / c;
  scalel = c > 0 ? magmax : magmin;
  scaleu = c > 0 ? magmin : magmax;
  return true;
}

}  // namespace tov
