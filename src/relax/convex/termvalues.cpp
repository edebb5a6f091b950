// Values, slopes and curvature classes of univariate terms (see termvalues.h).
#include "relax/convex/termvalues.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/numeric.h"
#include "foundation/probdata.h"

namespace tov {

// Evaluates univariate terms and decides where they, and products of them, are convex or concave.
// A code picks the form: 1 is x^p, 2 is p^x with p as the base, 3 is ln(x)^p. Point routines go
// through monoval and basepowat, which clamp at cap and hand back a caller-chosen marker as the
// slope when none exists. Class routines build on expclass (shape on a box) and curvside (sign on
// a box), which the product tests combine. Separately, varroles records how auxiliary variables
// are used and varclass reads that record, so varroles must run first.
int nearestint(double p) {
  const double r = p >= 0 ? std::trunc(p + 0.5) : std::trunc(p - 0.5);
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483647.0) return -2147483647;
  return static_cast<int>(r);
}

// Gives 1 for an odd integer, -1 for an even one (0 included) and 0 for a non-integer, NaN or a
// magnitude above 2e9, where nearestint would come close to saturating. Being within 1e-8 of an
// integer counts, so 3.000000001 is odd.
void oddeven(double p, int& parity) {
  parity = 0;
  if (std::isnan(p) || std::fabs(p) > 2e9) return;
  const int q = nearestint(p);
  if (std::fabs(p - q) <= 1e-8) parity = (nearestint(std::fabs(p)) % 2 != 0) ? 1 : -1;
}

int parityof(double p) {
  int k = 0;
  oddeven(p, k);
  return k;
}

namespace {

// x^p with the integer power for an exponent within 1e-6 of an integer and
// the clamps of monoval at +-min(1e31, cap). NaN when not defined.
double clampedpow(double x, double p, double cap) {
  const double big = std::min(1e31, cap);
  // The magnitude test comes first because nearestint saturates near 2^31, after which the
  // distance to it would mean nothing.
  const bool integral = std::fabs(p) < 2e9 && std::fabs(p - nearestint(p)) <= 1e-6;
  const int k = integral ? nearestint(p) : 0;
  if (x >= big) return p > 0 ? cap : 0.0;
  if (x <= -big) {
    if (p <= 0) return 0.0;
    if (integral) return (k % 2 != 0) ? -cap : cap;
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (x == 0 && p <= 0) return std::numeric_limits<double>::quiet_NaN();
  return integral ? std::pow(x, static_cast<double>(k)) : std::pow(x, p);
}

}  // namespace

// Computes c * x^p and its slope. The argument u is no bound: it is the value stored in deriv
// whenever the slope is undefined or too large, so callers can pass a marker and test for it. The
// cap applies to x^p before c is multiplied in.
void monoval(double x, double p, double& value, double& deriv, double c, double u, double cap) {
  const double capmag = std::fabs(cap);
  if (std::isnan(x)) {
    value = c < 0 ? -capmag : capmag;
    deriv = u;
    return;
  }
  if (std::fabs(c) <= 1e-6) {
    value = 0;
    deriv = 0;
    return;
  }
  const double xp = clampedpow(x, p, cap);
  if (std::isnan(xp)) {
    value = c < 0 ? -capmag : capmag;
    deriv = u;
    return;
  }
  if (std::fabs(xp) >= cap) {
    value = c < 0 ? -std::fabs(xp) : std::fabs(xp);
    deriv = u;
    return;
  }
  value = c * xp;
  double d;
  if (std::fabs(x) > 1e-8) {
    // Reuses the value already computed: for c = 1, x = 2, p = 3 the slope is 3 * 8 / 2 = 12. Near
    // 0 the division would be unstable, so the other branch evaluates x^(p-1) directly.
    d = p * value / x;
  } else {
    const double xq = clampedpow(x, p - 1, cap);
    if (std::isnan(xq) || std::fabs(xq) >= cap) {
      deriv = u;
      return;
    }
    d = c * p * xq;
  }
  deriv = (std::isnan(d) || std::fabs(d) >= std::min(1e30, cap)) ? u : d;
}

// Computes a^x and its slope ln(a) * a^x. The exponent t = x ln(a) is tested before calling pow,
// so large results become cap and tiny ones 0 without overflow or underflow.
void basepowat(double a, double x, double cap, double& value, double& deriv, double u) {
  if (std::isnan(a) || std::isnan(x)) {
    value = std::numeric_limits<double>::quiet_NaN();
    deriv = u;
    return;
  }
  if (a <= 0) {
    value = std::fabs(cap);
    deriv = u;
    return;
  }
  const double L = std::log(a), t = x * L;
  if (t > 50) {
    value = deriv = cap;
    return;
  }
  if (t <= -50) {
    value = deriv = 0;
    return;
  }
  value = std::pow(a, x);
  deriv = L * value;
}

// Looks in [a, b] for the point t whose tangent to x^p passes through the curve at the fixed end
// x0, which is l for dir 1 and u for dir -1. The result t is set only when fail comes back as 0.
void powtangentpt(double a, double b, double l, double u, double p, int dir, double& t,
                  int& fail) {
  fail = 1;
  if (l > u || a > b || (dir != 1 && dir != -1)) return;
  const double x0 = dir == 1 ? l : u;
  if (std::fabs(x0) >= 1e10) return;
  const bool integral = std::fabs(p - nearestint(p)) <= 1e-6;
  auto pw = [&](double x, double e) {
    // The choice is made once from p and used for both p and p - 1. Rounding the exponent matters
    // for negative bases, where pow returns NaN for a non-integer exponent.
    return integral ? std::pow(x, static_cast<double>(nearestint(e))) : std::pow(x, e);
  };
  const double x0p = pw(x0, p);
  // This is x0^p minus the height at x0 of the tangent taken at s, so a root is the wanted point.
  // With p = 3 and x0 = -1 it reads (2s + 3)s^2 - 1, which is 0 at s = 0.5; that tangent has
  // height 0.125 - 0.75 * 1.5 = -1 at x0.
  auto h = [&](double s) { return ((p - 1) * s - p * x0) * pw(s, p - 1) + x0p; };
  // The tangent at s is safe when it does not pass x0^p on the wrong side.
  auto safe = [&](double s) {
    const double v = h(s);
    return dir == 1 ? v >= 0 : v <= 0;
  };
  // Moves a point found by the search away from 0 until its tangent is safe.
  auto settle = [&](double s) {
    const double end = dir == 1 ? b : a;
    // The step starts at rounding size and doubles, so a root that is off by rounding hardly moves
    // while a worse one still reaches the interval end quickly.
    double step = std::max(1e-12, 1e-12 * std::fabs(s));
    for (int k = 0; k < 200 && !safe(s); ++k, step *= 2) {
      s += dir * step;
      if ((dir == 1 && s >= end) || (dir == -1 && s <= end)) return end;
    }
    return s;
  };
  double ha = h(a), hb = h(b);
  if (std::isnan(ha) || std::isnan(hb)) return;
  if (std::fabs(ha) <= 1e-10) {
    t = settle(a);
    fail = 0;
    return;
  }
  if (std::fabs(hb) <= 1e-10) {
    t = settle(b);
    fail = 0;
    return;
  }
  // No sign change means no bracketed root. When both values are clearly away from 0 the end on
  // the dir side is returned instead; when one is within 0.001 of 0 the case is ambiguous and fail
  // stays 1.
  if ((ha > 0) == (hb > 0)) {
    if (std::fabs(ha) > 0.001 && std::fabs(hb) > 0.001) {
      t = dir == 1 ? b : a;
      fail = 0;
    }
    return;
  }
  double lo = a, hi = b, flo = ha, fhi = hb, s = 0.5 * (a + b);
  for (int k = 0; k < 100; ++k) {
    const double w = hi - lo;
    if (std::fabs(fhi - flo) <= 1e-6) {
      s = 0.5 * (lo + hi);
    } else {
      s = lo - flo * w / (fhi - flo);
      // Keeps the secant point at least 5% of the width from either end, so the bracket shrinks on
      // each pass even when one end would otherwise stay put.
      s = std::min(std::max(s, lo + 0.05 * w), hi - 0.05 * w);
    }
    const double fs = h(s);
    if (std::isnan(fs)) return;
    if (std::fabs(fs) <= 1e-10 || w < 1e-8) break;
    if ((fs > 0) == (flo > 0)) {
      lo = s;
      flo = fs;
    } else {
      hi = s;
      fhi = fs;
    }
  }
  t = settle(s);
  fail = 0;
}

// Returns value and slope together, and true only when both are usable. A value clamped to cap
// fails the final v < cap test, and kUndefined serves as the slope marker that isundefined
// detects.
bool termslope(int code, double x, double p, double cap, double& v, double& g) {
  if (code == 1) {
    monoval(x, p, v, g, 1.0, kUndefined, cap);
  } else if (code == 2) {
    basepowat(p, x, cap, v, g, kUndefined);
  } else {
    if (std::isnan(x) || x <= 0 || 1.0 / x >= 1e10) return false;
    const double L = std::log(x);
    if (L >= cap) return false;
    if (std::fabs(p - 1) <= 1e-8) {
      v = L;
      g = 1.0 / x;
    } else {
      double d;
      monoval(L, p, v, d, 1.0, kUndefined, cap);
      if (isundefined(d)) return false;
      // Chain rule: d is the slope of L^p with respect to L = ln(x), and dL/dx is 1/x.
      g = d / x;
    }
  }
  return !isundefined(g) && !std::isnan(g) && !std::isnan(v) && v < cap;
}

// Classes are 0 linear, 1 convex, 2 concave, -1 an odd power that changes curvature at 0 inside
// the box, and -2 no usable shape. The order of the tests matters: x^-1 on [-1, 1e-9] would pass
// the odd test u <= 1e-8, but the pole test catches it first. An unknown code leaves cls
// untouched, so callers preset it.
void expclass(int code, double p, double l, double u, int& cls) {
  if (code == 1) {
    const int odd = parityof(p);
    if (std::fabs(p - 1) <= 1e-8) {
      cls = 0;
    } else if (p > 0 && p < 1) {
      cls = 2;
    } else if (p < 0 && l < 0 && u > 0) {
      // A pole inside the box: checked before the odd rule so that a box
      // reaching just past 0 is never taken as concave.
      cls = -2;
    } else if (odd == 1 && u <= 1e-8) {
      cls = 2;
    } else if (p > 1 && odd == 1 && l < 0 && u > 0) {
      cls = -1;
    } else {
      cls = 1;
    }
  } else if (code == 2) {
    cls = 1;
  } else if (code == 3) {
    if (p > 0 && p <= 1.00000001)
      cls = 2;
    else if (p < 0 && l > 1)
      cls = 1;
    else
      cls = -2;
  }
}

void curvside(int code, double p, double l, double u, int& side) {
  if (code == 2) {
    side = 1;
    return;
  }
  if (code != 1 && code != 3) return;
  double lo = l, up = u;
  if (code == 3) {
    lo = l > 0 ? std::log(l) : -std::numeric_limits<double>::infinity();
    up = u > 0 ? std::log(u) : -std::numeric_limits<double>::infinity();
  }
  if (parityof(p) == 1)
    side = up <= 0 ? -1 : (lo < 0 ? 0 : 1);
  else
    side = 1;
}

// Like termslope but without needing a slope: x^0.5 at x = 0 is accepted here with value 0, while
// termslope rejects it. On the early return value keeps what the caller put in; otherwise it is
// overwritten even if ok is 0.
void termval(int code, double x, double p, double cap, double& value, int& ok) {
  ok = 0;
  double v = value;
  if (code == 1) {
    double d;
    monoval(x, p, v, d, 1.0, kUndefined, cap);
  } else if (code == 2) {
    double d;
    basepowat(p, x, cap, v, d, kUndefined);
  } else {
    const double L = std::isnan(x) ? x : (x <= 0 ? std::fabs(cap) : std::log(x));
    if (std::isnan(L) || L >= cap) return;
    if (std::fabs(p - 1) <= 1e-8) {
      v = L;
    } else {
      double d;
      monoval(L, p, v, d, 1.0, kUndefined, cap);
    }
  }
  value = v;
  ok = (!std::isnan(v) && v < cap) ? 1 : 0;
}

// Classes and base sides of two terms; false when either class is negative.
static bool pairclasses(int code1, int code2, double p1, double p2, double l1, double u1, double l2,
                        double u2, int& k1, int& k2, int& s1, int& s2) {
  // Presetting -2 makes a code that expclass does not know end in false.
  k1 = k2 = -2;
  s1 = s2 = 1;
  expclass(code1, p1, l1, u1, k1);
  expclass(code2, p2, l2, u2, k2);
  if (k1 < 0 || k2 < 0) return false;
  curvside(code1, p1, l1, u1, s1);
  curvside(code2, p2, l2, u2, s2);
  return true;
}

// Sets flag to 1 when the product of the two terms is recognised as concave; 0 means not shown,
// not that it is convex.
void curvclass(int code1, int code2, double p1, double p2, double l1, double u1, double l2,
               double u2, int& flag) {
  int k1, k2, s1, s2;
  flag = 0;
  if (!pairclasses(code1, code2, p1, p2, l1, u1, l2, u2, k1, k2, s1, s2)) return;
  // Two nonnegative concave factors need exponents adding to at most 1: x^0.5 * y^0.5 passes,
  // x^0.5 * y^0.6 does not.
  if (k1 == 2 && k2 == 2 && s1 == 1 && s2 == 1 && p1 + p2 <= 1.00000001) flag = 1;
  const bool mixed = ((code1 == 1 || code1 == 3) && s1 == 1 && code2 == 1 && s2 == -1) ||
                     ((code2 == 1 || code2 == 3) && s2 == 1 && code1 == 1 && s1 == -1);
  // With factors of opposite sign the product is the negative of a convex one. For example x^2 *
  // y^-1 with y < 0 equals -x^2/|y|, where 2 - 1 = 1 meets the bound.
  if (mixed && ((p1 < 0 && p2 < 0) || (p1 * p2 < 0 && p1 + p2 >= 0.99999999))) flag = 1;
  if (code1 == 1 && code2 == 2 && p1 < 0 && k1 == 2) flag = 1;
  if (code1 == 2 && code2 == 1 && p2 < 0 && k2 == 2) flag = 1;
}

// The convex counterpart of curvclass. Equal signs are needed for two powers, since two
// nonpositive factors multiply to the same product as their absolute values; x^2 * y^-1 with y > 0
// passes because 2 - 1 = 1.
void paircurv(int code1, int code2, double p1, double p2, double l1, double u1, double l2,
              double u2, int& flag) {
  int k1, k2, s1, s2;
  flag = 0;
  if (!pairclasses(code1, code2, p1, p2, l1, u1, l2, u2, k1, k2, s1, s2)) return;
  const bool powlog1 = code1 == 1 || code1 == 3, powlog2 = code2 == 1 || code2 == 3;
  if (code1 == 1 && code2 == 1 &&
      ((p1 * p2 < 0 && p1 + p2 >= 0.99999999) || (p1 < 0 && p2 < 0)) &&
      ((s1 == 1 && s2 == 1) || (s1 == -1 && s2 == -1)))
    flag = 1;
  else if (code1 == 2 && code2 == 2)
    flag = 1;
  else if ((code1 == 2 && powlog2 && p2 < 0 && s2 == 1) ||
           (code2 == 2 && powlog1 && p1 < 0 && s1 == 1))
    flag = 1;
  else if (powlog1 && powlog2 && p1 < 0 && p2 < 0 && s1 == 1 && s2 == 1)
    flag = 1;
  else if (((code1 == 1 && code2 == 3 && p2 < 0) || (code1 == 3 && code2 == 1 && p1 < 0)) &&
           p1 * p2 < 0 && p1 + p2 >= 0.99999999 && s1 == 1 && s2 == 1)
    flag = 1;
}

// Tests whether the product of terms 1 to n - 1 is convex; the lists are 1-based and entry n is
// not read. An empty product and a product of only code 2 terms pass at once.
void monoconvex(int n, const int* codes, const double* p, const double* l, const double* u,
                int& flag) {
  flag = 1;
  if (n - 1 <= 0) return;
  bool allexp = true;
  double pmax = -std::numeric_limits<double>::infinity();
  for (int i = 1; i <= n - 1; ++i) {
    if (codes[i] != 2) allexp = false;
    pmax = std::max(pmax, p[i]);
  }
  if (allexp) return;
  auto convex = [&](int i) {
    int c = -2;
    expclass(codes[i], p[i], l[i], u[i], c);
    return c == 1;
  };
  flag = 0;
  if (pmax < 0) {
    for (int i = 1; i <= n - 1; ++i)
      if (!convex(i)) return;
    flag = 1;
    return;
  }
  int j = 0, npos = 0;
  for (int i = 1; i <= n - 1; ++i) {
    if (p[i] > 0) {
      // At most one entry may be positive, and not a logarithm. For code 2, p is the base, so such
      // a term also takes up this single place.
      if (++npos > 1 || codes[i] == 3) return;
      j = i;
    }
  }
  double S = 0;
  for (int i = 1; i <= n - 1; ++i) {
    if (!convex(i)) return;
    if (i != j) S += p[i];
  }
  if (j == 0) return;
  // A positive power must outweigh the negative ones by at least 1: x^3 * y^-1 * z^-1 gives 3 - 2
  // = 1 and passes, while x^2 in its place gives 0 and fails.
  if (codes[j] == 2 || (codes[j] == 1 && p[j] + S >= 0.99999999)) flag = 1;
}

// Accepts exponents in [0, 1) adding to at most 1, such as 0.5, 0.3, 0.2, the condition for a
// concave product of powers of nonnegative variables. Stopping at a partial sum is valid because
// no accepted exponent is negative.
void convexweights(int n, const int* codes, const double* p, int& flag) {
  flag = 1;
  double sum = 0;
  for (int i = 1; i <= n - 1; ++i) {
    sum += p[i];
    if (codes[i] == 2 || p[i] < 0 || p[i] >= 1 || sum > 1 + 1e-8) {
      flag = 0;
      return;
    }
  }
}

// Fills r for columns 1 to n. In varside, -1 means no use was found, 2 a use in rows 1 to m - 1,
// and 0 or 1 a use in row m alone with a positive or non-positive coefficient. Only columns above
// norig are ever given a side.
void varroles(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int m,
              int norig, int n, const Arr<int>& rowtype, int mlog, int mpow, int mmono, int mbil,
              const Arr<int>& logx, const Arr<int>& powx, const Arr<int>& monox,
              const Arr<int>& bilx, const Arr<int>& bily, const Arr<int>& bilw, VarRoles& r) {
  const int nn = std::max(n, 1);
  r.varside.assign(nn, 1, -1);
  r.logop.assign(nn, 1, 0);
  r.powop.assign(nn, 1, 0);
  r.monoop.assign(nn, 1, 0);
  r.bilop.assign(nn, 1, 0);
  for (int row = 1; row <= m - 1; ++row) {
    int last = start(row + 1) - 1;
    // The last entry of such a row is the auxiliary it defines, which does not count as a use.
    if (row <= rowtype.ub() && rowtype(row) == kRowDefinesAux) --last;
    // Looks only at the last remaining entry, so it relies on columns above norig standing at the
    // end of a row.
    if (last < start(row) || col(last) <= norig) continue;
    for (int k = start(row); k <= last; ++k)
      if (col(k) > norig) r.varside(col(k)) = 2;
  }
  if (m >= 1 && start(m + 1) > start(m) && col(start(m + 1) - 1) > norig) {
    for (int k = start(m); k < start(m + 1); ++k) {
      const int j = col(k);
      // Runs after the other rows so that a 2 found there is kept: a column with coefficient 3
      // here gets 0, but stays 2 if it also appears in an earlier row.
      if (j > norig && r.varside(j) != 2) r.varside(j) = val(k) > 0 ? 0 : 1;
    }
  }
  for (int t = 1; t <= mbil; ++t) {
    r.bilop(bily(t)) = 1;
    r.bilop(std::min(bilx(t), bilw(t))) = 1;
  }
  r.monochain = 0;
  for (int t = 1; t <= mmono; ++t) {
    r.monoop(monox(t)) = 1;
    // Records that some monomial has an auxiliary as its operand, so monomials are nested.
    if (monox(t) > norig) r.monochain = 1;
  }
  for (int t = 1; t <= mpow; ++t) r.powop(powx(t)) = 1;
  for (int t = 1; t <= mlog; ++t) r.logop(logx(t)) = 1;
}

// Being an operand of any term, or having no recorded side, overrides varside and gives 2. Columns
// up to norig keep side -1 and so end up as 2 as well.
int varclass(const VarRoles& r, int j) {
  if (r.logop(j) == 1 || r.powop(j) == 1 || r.monoop(j) == 1 || r.bilop(j) == 1 ||
      r.varside(j) == -1)
    return 2;
  return r.varside(j);
}

}  // namespace tov
