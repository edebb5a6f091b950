// The array arguments a, lo and hi are 1-based pointers (base() of an Arr).
#include "relax/multilinear/gray.h"

namespace tov {

// Walks the vertices of a box one flip at a time. graywalk records the flips in seq; graystep and
// grayaffine replay them onto the state left by the step before, so k must run 0, 1, 2 and on
// without gaps. grayrank needs no walk and computes a position directly.
void graywalk(int n, Arr<int>& seq, Arr<int>& g) {
  if (n <= 0) return;
  for (int j = 1; j <= n; ++j) g(j) = 0;
  for (int i = 1;; ++i) {
    int d = 1;
    if (i % 2 == 0) {
      int first = n + 1;
      for (int j = 1; j <= n; ++j)
        if (g(j) != 0) {
          first = j;
          break;
        }
      // For n = 2 the entries are 1, 2, -1, -2; at step 4 the clamp to n picks variable 2.
      d = first + 1 > n ? n : first + 1;
    }
    if (g(d) != 0) {
      g(d) = 0;
      seq(i) = -d;
    } else {
      g(d) = 1;
      seq(i) = d;
    }
    if (seq(i) == -n) break;
  }
}

void graystep(int n, const Arr<int>& seq, int k, Arr<int>& g) {
  if (k == 0) {
    for (int j = 1; j <= n; ++j) g(j) = 0;
    return;
  }
  const int s = seq(k);
  if (s > 0)
    g(s) = 1;
  else
    g(-s) = 0;
}

void grayaffine(int n, const Arr<int>& seq, int k, double& val, int s, const double* a,
                const double* lo, const double* hi) {
  const double sd = s;
  if (k == 0) {
    val = 0;
    for (int j = 1; j <= n; ++j) val += (a[j] * sd) * lo[j];
    return;
  }
  const int q = seq(k);
  const int j = q > 0 ? q : -q;
  if (q > 0)
    val += (sd * a[j]) * (hi[j] - lo[j]);
  else
    val += (sd * a[j]) * (lo[j] - hi[j]);
}

int grayrank(int n, const Arr<int>& g) {
  if (n <= 0) return 0;
  unsigned b = g(n) != 0 ? (1u << (n - 1)) : 0u;
  for (int j = n - 1; j >= 1; --j) {
    const bool high = (b >> j) & 1u;
    // For n = 2 and g = (1, 1), b starts at 2, the bits agree and the rank is 2.
    if (high != (g(j) != 0)) b |= 1u << (j - 1);
  }
  return static_cast<int>(b);
}

}  // namespace tov
