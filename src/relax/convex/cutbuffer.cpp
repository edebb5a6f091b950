// Appending rows to the cut-row buffer (see cutbuffer.h).
#include "relax/convex/cutbuffer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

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

// Side and bound magnitudes from here on stand for no bound.
constexpr double kOpen = 1e50;
constexpr double kOpenSide = 1e51;

// The box in force (CutRowBox); null when none is.
const Arr<double>* boxlo = nullptr;
const Arr<double>* boxup = nullptr;

// Bound of column j in b, or open (a magnitude of kOpenSide or more) when b
// has none.
double boxbound(const Arr<double>& b, int j, double open) {
  if (!b.allocated() || j < b.lb() || j > b.ub()) return open;
  const double v = b(j);
  return std::fabs(v) < kOpen ? v : open;
}

// Takes the entry v on column j out of the row when a box is in force and v
// is nonzero but below kTinyCoef: v*x(j) lies between its least and largest
// value over the box, so lower - largest <= rest <= upper - least. A side
// whose move needs a bound the box does not have opens.
bool dropentry(int j, double v, double& lower, double& upper) {
  if (boxlo == nullptr || v == 0 || !(std::fabs(v) < kTinyCoef)) return false;
  const double l = boxbound(*boxlo, j, -kOpenSide), u = boxbound(*boxup, j, kOpenSide);
  const bool haslo = l > -kOpen, hasup = u < kOpen;
  const bool leastok = v > 0 ? haslo : hasup, largestok = v > 0 ? hasup : haslo;
  const double least = v > 0 ? v * l : v * u, largest = v > 0 ? v * u : v * l;
  if (upper < kOpen) upper = leastok ? upper - least : kOpenSide;
  if (lower > -kOpen) lower = largestok ? lower - largest : -kOpenSide;
  return true;
}

}  // namespace

CutRowBox::CutRowBox(const Arr<double>& lo, const Arr<double>& up)
    : savedlo_(boxlo), savedup_(boxup) {
  boxlo = &lo;
  boxup = &up;
}

CutRowBox::~CutRowBox() {
  boxlo = savedlo_;
  boxup = savedup_;
}

void cutbufclear(CutRowBuffer& buf) {
  buf.rows = 0;
  buf.nonzeros = 0;
  if (room(buf.start, 1)) buf.start(1) = 1;
}

bool cutbufappend(CutRowBuffer& buf, int count, const int* cols, const double* vals,
                  double lower, double upper) {
  if (count <= 0 || std::isnan(lower) || std::isnan(upper)) return false;
  if (lower > -kOpen && !std::isfinite(lower)) return false;
  if (upper < kOpen && !std::isfinite(upper)) return false;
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
  static std::vector<unsigned char> gone;
  if (gone.size() < static_cast<std::size_t>(count)) gone.resize(static_cast<std::size_t>(count));
  int kept = 0;
  bool nonzero = false;
  for (int k = 0; k < count; ++k) {
    gone[static_cast<std::size_t>(k)] = dropentry(cols[k], vals[k], lower, upper) ? 1 : 0;
    if (gone[static_cast<std::size_t>(k)] != 0) continue;
    ++kept;
    nonzero = nonzero || vals[k] != 0;
  }
  if (kept < count && (!nonzero || (lower <= -kOpen && upper >= kOpen))) return false;
  const int r = buf.rows + 1, nz = buf.nonzeros + kept;
  if (!room(buf.start, r + 1) || !room(buf.lower, r) || !room(buf.upper, r) ||
      !room(buf.global, r) || !room(buf.col, nz) || !room(buf.val, nz))
    return false;
  buf.start(r) = buf.nonzeros + 1;
  int at = buf.nonzeros;
  for (int k = 0; k < count; ++k) {
    if (gone[static_cast<std::size_t>(k)] != 0) continue;
    ++at;
    buf.col(at) = cols[k];
    buf.val(at) = vals[k];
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
