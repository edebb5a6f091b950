#include "foundation/numeric.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "foundation/growable.h"
#include "foundation/options.h"

namespace tov {

namespace {

struct RandomState {
  std::int32_t state = 0;
};
RandomState randomstate;

// b^k for an integer k by repeated squaring; negative k goes through 1/b.
double intpower(double b, long long k) {
  long double base = k < 0 ? 1.0L / static_cast<long double>(b) : static_cast<long double>(b);
  unsigned long long e = k < 0 ? static_cast<unsigned long long>(-k) : static_cast<unsigned long long>(k);
  long double r = 1.0L;
  while (e != 0) {
    if (e & 1ULL) r *= base;
    e >>= 1;
    if (e != 0) base *= base;
  }
  return static_cast<double>(r);
}

// Grows a sort scratch array to at least n entries, doubling when it grows.
template <class T>
int growscratch(Arr<T>& a, int n, int (*ensure)(Arr<T>&, int)) {
  int old = a.extent();
  if (old >= n) return 0;
  long long want = std::max(2LL * old, static_cast<long long>(n));
  if (want > INT_MAX) want = INT_MAX;
  return ensure(a, static_cast<int>(want));
}

int ensureint1(Arr<int>& a, int n) { return ensureint(a, n); }

// Sizes the two stack arrays (upper ends, lower ends) of a sort of n entries.
bool growstack(int n) {
  return growscratch(scratchint(), n, ensureint1) == 0 &&
         growscratch(scratchlow(), n, ensureint1) == 0;
}

// Iterative quicksort of idx[1..n] into decreasing key(idx[.]). The
// comparisons are written so that a NaN key makes the median of three exchange
// and stops the scan that meets it.
template <class Key>
void indexsort(Key key, int* idx, int n) {
  int* up = scratchint().base();
  int* low = scratchlow().base();
  int sp = 0;
  int lo = 1, hi = n;
  for (;;) {
    while (hi - lo >= 1) {
      int m = (lo + hi) / 2;
      if (!(key(idx[m]) <= key(idx[lo]))) std::swap(idx[lo], idx[m]);
      if (!(key(idx[m]) >= key(idx[hi]))) {
        std::swap(idx[m], idx[hi]);
        if (!(key(idx[m]) <= key(idx[lo]))) std::swap(idx[lo], idx[m]);
      }
      auto v = key(idx[m]);
      int i = lo, j = hi;
      for (;;) {
        do --j; while (key(idx[j]) < v);
        do ++i; while (key(idx[i]) > v);
        if (i > j) break;
        std::swap(idx[i], idx[j]);
      }
      ++sp;
      if (j - lo > hi - i) {
        low[sp] = lo;
        up[sp] = j;
        lo = i;
      } else {
        low[sp] = i;
        up[sp] = hi;
        hi = j;
      }
    }
    if (sp == 0) return;
    lo = low[sp];
    hi = up[sp];
    --sp;
  }
}

bool indicesinrange(const int* idx, int n) {
  for (int p = 1; p <= n; ++p)
    if (idx[p] < 1 || idx[p] > n) return false;
  return true;
}

// Sorts idx[1..n] into decreasing keys[idx[.]]; err 1 when the stacks cannot
// grow.
template <class K>
void sortdecreasing(const K* keys, int* idx, int n, int& err) {
  err = 0;
  if (n == 1) return;
  if (!growstack(n)) {
    err = 1;
    return;
  }
  if (n <= 1) return;
  indexsort([keys](int k) { return keys[k]; }, idx, n);
}

// Sorts idx[1..n] into increasing keys[idx[.]]: a decreasing sort of
// negate(key) written into the scratch array copy. err 1 when the arrays
// cannot grow or idx is not made of indices 1..n.
template <class K, class Negate>
void sortnegated(const K* keys, int* idx, int n, int& err, Arr<K>& copy,
                 int (*ensure)(Arr<K>&, int), Negate negate) {
  err = 0;
  if (n == 1) return;
  if (!growstack(n) || growscratch(copy, n, ensure) != 0) {
    err = 1;
    return;
  }
  if (n <= 1) return;
  if (!indicesinrange(idx, n)) {
    err = 1;
    return;
  }
  K* c = copy.base();
  for (int k = 1; k <= n; ++k) c[k] = negate(keys[k]);
  indexsort([c](int k) { return c[k]; }, idx, n);
}

}  // namespace

bool nantest(double x) { return std::isnan(x); }

double powval(double b, double p) {
  if (std::isnan(b)) return b;
  if (std::isnan(p)) return p;
  if (std::fabs(b - 2.718281828) < 1e-6) return std::exp(p);
  double k = p >= 0 ? std::trunc(p + 0.5) : std::trunc(p - 0.5);
  if (std::fabs(p - k) < 1e-6) {
    // Beyond 2^62 the exponent cannot be counted down; such a p is an
    // integer already and the library power is exact in sign and parity.
    if (std::fabs(k) < 4.6e18) return intpower(b, static_cast<long long>(k));
    return std::pow(b, k);
  }
  return std::pow(b, p);
}

void powvalgrad(double c, double b, double x, double& value, double& deriv, double g, double m) {
  if (std::isnan(c) || std::isnan(b) || std::isnan(x)) {
    value = std::isnan(c) ? c : (std::isnan(b) ? b : x);
    deriv = g;
    return;
  }
  if (b <= 0) {
    value = c < 0 ? -std::fabs(m) : std::fabs(m);
    deriv = g;
    return;
  }
  double l = std::log(b);
  double t = x * l;
  if (t > 50) {
    value = deriv = c < 0 ? -m : m;
    return;
  }
  if (t <= -50) {
    value = deriv = 0;
    return;
  }
  double w = c * powval(b, x);
  value = w;
  deriv = l * w;
}

double randu(int seed) {
  if (randomstate.state == 0) randomstate.state = seed;
  std::uint32_t s = static_cast<std::uint32_t>(randomstate.state) * 65539u;
  randomstate.state = static_cast<std::int32_t>(s & 0x7fffffffu);
  return randomstate.state * (1.0 / 2147483648.0);
}

void randureset(int state) { randomstate.state = state; }

void boundmerge(double& l, double& u, double nl, double nu, int& changed) {
  // A move must gain more than 1.5e-5, or, for a variable whose bounds both
  // lie within 1.5e-2 of 0, more than 1e-3 of its width: a variable that
  // lives below the absolute tolerance still tightens, and every change
  // shrinks its range by a fixed fraction. A proposal that crosses the other
  // bound by less than 1.5e-5 snaps to it whatever the width.
  const double snap = 1.5e-5, width = u - l;
  const bool small = std::fabs(l) < 1.5e-2 && std::fabs(u) < 1.5e-2;
  const double gain = small && width > 0 ? std::min(snap, 1e-3 * width) : snap;
  if (nl - l > gain) {
    changed = 1;
    l = (nl > u && nl < u + snap) ? u : nl;
  }
  if (u - nu > gain) {
    changed = 1;
    u = (nu > l - snap && nu < l) ? l : nu;
  }
}

void qsortint(const int* keys, int* idx, int n, int& err) { sortdecreasing(keys, idx, n, err); }

void qsortreal(const double* keys, int* idx, int n, int& err) {
  sortdecreasing(keys, idx, n, err);
}

void qsortintcopy(const int* keys, int* idx, int n, int& err) {
  // ~k = -k - 1 orders exactly as -k and has no overflow at INT_MIN.
  sortnegated(keys, idx, n, err, scratchkeys(), ensureint1, [](int k) { return ~k; });
}

void qsortrealasc(const double* keys, int* idx, int n, int& err) {
  sortnegated(keys, idx, n, err, scratchreal(), ensurereal, [](double k) { return -k; });
}

bool allboxessmall(const double* lo, const double* up, int n, double tol) {
  for (int i = 1; i <= n; ++i)
    if (up[i] - lo[i] > tol) return false;
  return true;
}

bool intcheck(const double* x, int n) {
  const double abstol = opt.absintfeastol, reltol = opt.relintfeastol;
  for (int i = 1; i <= n; ++i) {
    double d = std::fabs(x[i] - std::round(x[i]));
    if (std::isnan(d)) return false;  // NaN or infinite entry
    if (d > abstol && d > reltol * std::fabs(x[i])) return false;
  }
  return true;
}

}  // namespace tov
