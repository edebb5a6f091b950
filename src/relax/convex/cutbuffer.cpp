// Appending rows to the cut-row buffer (see cutbuffer.h).
#include "relax/convex/cutbuffer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "relax/convex/cvxstats.h"

namespace tov {

namespace {

constexpr int kMaxMerge = 16;

// Makes a grow to hold at least need entries, keeping contents (doubling).
template <class T>
bool room(Arr<T>& a, int need) {
  if (a.allocated() && a.ub() >= need) return true;
  const int have = a.allocated() ? a.ub() : 0;
  int cap = std::max(16, have);
  while (cap < need) cap *= 2;
  try {
    Arr<T> b;
    b.assign(cap, 1, T());
    for (int i = 1; i <= have; ++i) b(i) = a(i);
    a = std::move(b);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

void cutbufclear(CutRowBuffer& buf) {
  buf.rows = 0;
  buf.nonzeros = 0;
  if (room(buf.start, 1)) buf.start(1) = 1;
}

bool cutbufappend(CutRowBuffer& buf, int count, const int* cols, const double* vals,
                  double lower, double upper) {
  if (count <= 0 || std::isnan(lower) || std::isnan(upper)) return false;
  if (lower > -1e50 && !std::isfinite(lower)) return false;
  if (upper < 1e50 && !std::isfinite(upper)) return false;
  if (!std::isfinite(lower) && !std::isfinite(upper)) return false;
  for (int k = 0; k < count; ++k)
    if (!std::isfinite(vals[k]) || cols[k] < 1) return false;
  // Entries on one column are merged (the LP takes one entry per column).
  int merged[kMaxMerge];
  double mval[kMaxMerge];
  if (count <= kMaxMerge) {
    int m = 0;
    for (int k = 0; k < count; ++k) {
      int at = -1;
      for (int q = 0; q < m; ++q)
        if (merged[q] == cols[k]) at = q;
      if (at >= 0) {
        mval[at] += vals[k];
      } else {
        merged[m] = cols[k];
        mval[m++] = vals[k];
      }
    }
    cols = merged;
    vals = mval;
    count = m;
  }
  const int r = buf.rows + 1, nz = buf.nonzeros + count;
  if (!room(buf.start, r + 1) || !room(buf.lower, r) || !room(buf.upper, r) ||
      !room(buf.global, r) || !room(buf.col, nz) || !room(buf.val, nz))
    return false;
  buf.start(r) = buf.nonzeros + 1;
  for (int k = 0; k < count; ++k) {
    buf.col(buf.nonzeros + 1 + k) = cols[k];
    buf.val(buf.nonzeros + 1 + k) = vals[k];
  }
  buf.lower(r) = lower;
  buf.upper(r) = upper;
  buf.global(r) = 0;
  buf.rows = r;
  buf.nonzeros = nz;
  buf.start(r + 1) = nz + 1;
  ++cvxcutcount.cuts;
  return true;
}

bool cutbufappend2(CutRowBuffer& buf, int x, double cx, int w, double cw, double lower,
                   double upper) {
  if (x == w) {
    const int c[1] = {x};
    const double v[1] = {cx + cw};
    return cutbufappend(buf, 1, c, v, lower, upper);
  }
  const int c[2] = {x, w};
  const double v[2] = {cx, cw};
  return cutbufappend(buf, 2, c, v, lower, upper);
}

}  // namespace tov
