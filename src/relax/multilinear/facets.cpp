#include "relax/multilinear/facets.h"

#include <cmath>

#include "foundation/clocks.h"
#include "foundation/numeric.h"
#include "foundation/options.h"
#include "relax/multilinear/factors.h"
#include "relax/multilinear/gray.h"
#include "relax/multilinear/multmodule.h"

namespace tov {

namespace {

// Largest box whose vertices are priced without the tables: 2^30 vertices
// is the most a 32-bit vertex count holds.
constexpr int kMaxDirect = 30;

// Work budget of one facet search in vertices priced (the tables' fill
// counts its vertices too): a search that would pass it gives no facet.
// A facet takes some 5 to 10 pivots per variable; 2^25 vertices let a box
// of 16 variables (the largest group size, option multmsize) take 500.
constexpr long kVertexBudget = 1L << 25;

// Vertices priced between two readings of the clock and the interrupt.
constexpr long kClockStride = 1L << 16;

struct Search {
  int n = 0, nt = 0;
  bool table = false;
  long priced = 0;     // vertices priced (and tabulated) so far
  long nextclock = 0;  // priced count at the next clock reading
  bool stopped = false;  // the time limit has passed
  const Arr<int>* tstart = nullptr;
  const Arr<int>* tvars = nullptr;
  const Arr<double>* tcoef = nullptr;
  const Arr<double>* lo = nullptr;
  const Arr<double>* hi = nullptr;
};

double fat(const Search& s, const Arr<int>& bits) {
  return multprod(s.nt, *s.tstart, *s.tvars, *s.tcoef, *s.lo, *s.hi, bits);
}

double coord(const Search& s, const Arr<int>& bits, int j) {
  return bits(j) != 0 ? (*s.hi)(j) : (*s.lo)(j);
}

bool finite(const Arr<double>& a, int n) {
  for (int i = 1; i <= n; ++i)
    if (!std::isfinite(a(i))) return false;
  return true;
}

// Charges a sweep over count vertices to the budget: false when it would
// exceed it.
bool charge(Search& s, long count) {
  if (s.priced + count > kVertexBudget) return false;
  s.priced += count;
  return true;
}

// Reads the clock (and through it the interrupt) once every kClockStride
// vertices: false once the time limit has passed.
bool clockok(Search& s, long done) {
  if (done < s.nextclock) return true;
  s.nextclock = done + kClockStride;
  if (timeleft() <= 0) s.stopped = true;
  return !s.stopped;
}

// Starting basis: the simplex of the sorted-coordinate triangulation that
// holds x, its vertex indices and costs, and its first factorization.
bool startbasis(const Search& s, MultModule& m, const Arr<double>& x) {
  const int n = s.n, ld = n + 1;
  for (int j = 1; j <= n; ++j) {
    m.tpos(j) = (x(j) - (*s.lo)(j)) / ((*s.hi)(j) - (*s.lo)(j));
    m.sortperm(j) = j;
  }
  int err = 0;
  qsortreal(m.tpos, m.sortperm, n, err);
  if (err != 0) return false;
  auto bit = [&](int c, int j) -> int& { return m.basisbits((c - 1) * n + j); };
  for (int c = 1; c <= n + 1; ++c) {
    for (int j = 1; j <= n; ++j) bit(c, j) = 0;
    for (int i = 1; i <= c - 1; ++i) bit(c, m.sortperm(i)) = 1;
  }
  const int size = 1 << (s.table ? n : 0);
  if (s.table)
    for (int r = 1; r <= size; ++r) m.vertexbasic(r) = 0;
  for (int c = 1; c <= n + 1; ++c) {
    for (int j = 1; j <= n; ++j) m.bitsint(j) = bit(c, j);
    int idx = 0;
    if (s.table) {
      idx = grayrank(n, m.bitsint);
      m.vertexbasic(idx + 1) = 1;
      m.costb(c) = m.vertexval(idx + 1);
    } else {
      for (int j = 1; j <= n; ++j)
        if (m.bitsint(j) != 0) idx += 1 << (j - 1);
      m.costb(c) = fat(s, m.bitsint);
    }
    m.basisidx(c) = idx;
  }
  auto B = [&](int row, int c) {
    if (row == n + 1) return 1.0;
    return bit(c, row) != 0 ? (*s.hi)(row) : (*s.lo)(row);
  };
  for (int i = 1; i <= ld * ld; ++i) m.zfac(i) = 0;
  for (int k = 1; k <= ld; ++k) {
    for (int c = 1; c <= k; ++c) {
      m.urow(c) = B(k, c);
      m.vcol(c) = B(c, k);
    }
    facupdate(1, ld, k, 0, m.zfac.data(), m.rfac.data(), m.urow.data(), m.vcol.data(),
              m.fwork.data());
  }
  return true;
}

// One pricing pass with the multipliers a = facet(1..n), b = facet(n+1):
// the most negative reduced cost (below -1e-6) with its vertex in
// vbitsbest and its index in entering, and the least reduced cost of all
// nonbasic vertices in dmin.
// The pass stops early (s.stopped) when the time limit passes.
double pricing(Search& s, MultModule& m, const Arr<double>& facet, int& entering,
               double& dmin) {
  const int n = s.n;
  const long count = 1L << n;
  const long before = s.priced - count;  // the pass was charged in advance
  const double b = facet(n + 1);
  double best = 0, acc = 0;
  entering = -1;
  dmin = 0;
  for (long rr = 0; rr < count; ++rr) {
    if (!clockok(s, before + rr)) return 0;
    const int r = static_cast<int>(rr);
    double d = 0;
    if (s.table) {
      graystep(n, m.vertexseq, r, m.vbits);
      grayaffine(n, m.vertexseq, r, acc, -1, facet.base(), s.lo->base(), s.hi->base());
      if (m.vertexbasic(r + 1) != 0) continue;
      d = (m.vertexval(r + 1) - b) + acc;
    } else {
      bool basic = false;
      for (int c = 1; c <= n + 1 && !basic; ++c) basic = m.basisidx(c) == r;
      if (basic) continue;
      for (int j = 1; j <= n; ++j) m.vbits(j) = (r >> (j - 1)) & 1;
      d = fat(s, m.vbits) - b;
      for (int j = 1; j <= n; ++j) d -= facet(j) * coord(s, m.vbits, j);
    }
    if (!(d == d)) {
      dmin = -HUGE_VAL;
      continue;
    }
    if (d < dmin) dmin = d;
    if (std::fabs(d) <= 1e-6) d = 0;
    if (d < 0 && d < best) {
      best = d;
      entering = r;
      for (int j = 1; j <= n; ++j) m.vbitsbest(j) = m.vbits(j);
    }
  }
  return best;
}

// The leaving column for the entering direction; 0 when none.
int ratiotest(const Search& s, const MultModule& m) {
  double bestratio = 1e51;
  int p = 0;
  for (int c = 1; c <= s.n + 1; ++c) {
    if (!(m.enterdir(c) > 1e-6)) continue;
    const double ratio = m.weights(c) / m.enterdir(c);
    if (ratio < bestratio || (p != 0 && ratio == bestratio && m.basisidx(c) < m.basisidx(p))) {
      bestratio = ratio;
      p = c;
    }
  }
  return p;
}

}  // namespace

double multprod(int nt, const Arr<int>& tstart, const Arr<int>& tvars, const Arr<double>& tcoef,
                const Arr<double>& lo, const Arr<double>& hi, const Arr<int>& atupper) {
  double value = 0;
  for (int t = 1; t <= nt; ++t) {
    double p = tcoef(t);
    for (int q = tstart(t); q < tstart(t + 1); ++q) {
      const int j = tvars(q);
      p *= atupper(j) != 0 ? hi(j) : lo(j);
    }
    value += p;
  }
  return value;
}

void multfacets(int n, int nt, const Arr<int>& tstart, const Arr<int>& tvars,
                const Arr<double>& tcoef, const Arr<double>& lo, const Arr<double>& hi,
                const Arr<double>& x, double wref, int& ok, Arr<double>& facet, int& iters) {
  MultModule& m = multmodule();
  iters = 1;
  ok = 0;
  Search s;
  s.n = n;
  s.nt = nt;
  s.tstart = &tstart;
  s.tvars = &tvars;
  s.tcoef = &tcoef;
  s.lo = &lo;
  s.hi = &hi;
  // The tables serve a box only when they hold all of its vertices; larger
  // boxes are priced directly, and boxes beyond that get no facet.
  s.table = n <= 22 && m.vertexseq.allocated() && m.vertexseq.extent() >= (1 << n);
  if (n < 1 || (!s.table && n > kMaxDirect) || m.gvars.extent() < n) return;
  const int ld = n + 1;
  double ref = opt.infinity;
  for (int j = 1; j <= n; ++j) m.xhat(j) = std::fabs(x(j)) <= 1e-10 ? 0.0 : x(j);
  m.xhat(ld) = 1;
  if (s.table) {
    if (!charge(s, 1L << n)) return;
    graywalk(n, m.vertexseq, m.vbits);
    for (int r = 0; r < (1 << n); ++r) {
      if (!clockok(s, r)) return;
      graystep(n, m.vertexseq, r, m.vbits);
      m.vertexval(r + 1) = fat(s, m.vbits);
    }
  }
  if (!startbasis(s, m, x)) return;
  for (;;) {
    facmult(1, ld, ld, m.zfac.data(), m.xhat.data(), m.weights.data());
    facsolve(1, ld, ld, m.rfac.data(), m.weights.data());
    double obj = 0;
    for (int c = 1; c <= ld; ++c) {
      if (std::fabs(m.weights(c)) <= 1e-10) m.weights(c) = 0;
      obj += m.costb(c) * m.weights(c);
    }
    // A singular basis shows as a weight or multiplier that is not finite.
    if (!std::isfinite(obj) || !finite(m.weights, ld)) return;
    if (wref >= obj) return;
    if (iters % 100 == 0) {
      if (obj >= ref) return;
      ref = obj;
    }
    for (int c = 1; c <= ld; ++c) m.urow(c) = m.costb(c);
    facsolve(2, ld, ld, m.rfac.data(), m.urow.data());
    facmult(2, ld, ld, m.zfac.data(), m.urow.data(), m.vcol.data());
    if (!finite(m.vcol, ld)) return;
    for (int c = 1; c <= ld; ++c) facet(c) = m.vcol(c);
    int entering = -1;
    double dmin = 0;
    if (!charge(s, 1L << n)) return;
    const double best = pricing(s, m, facet, entering, dmin);
    if (s.stopped) return;
    if (best >= 0) {
      // Reduced costs within the tolerance may still be slightly negative:
      // lowering b by the least of them keeps the facet below f everywhere.
      if (!std::isfinite(dmin)) return;
      facet(ld) += dmin;
      ok = 1;
      return;
    }
    for (int j = 1; j <= n; ++j) m.urow(j) = coord(s, m.vbitsbest, j);
    m.urow(ld) = 1;
    facmult(1, ld, ld, m.zfac.data(), m.urow.data(), m.enterdir.data());
    facsolve(1, ld, ld, m.rfac.data(), m.enterdir.data());
    const int p = ratiotest(s, m);
    if (p == 0) return;
    if (s.table) {
      m.vertexbasic(m.basisidx(p) + 1) = 0;
      m.vertexbasic(entering + 1) = 1;
      m.costb(p) = m.vertexval(entering + 1);
    } else {
      m.costb(p) = fat(s, m.vbitsbest);
    }
    m.basisidx(p) = entering;
    for (int j = 1; j <= n; ++j) m.vcol(j) = coord(s, m.vbitsbest, j);
    m.vcol(ld) = 1;
    facupdate(2, ld, ld, p, m.zfac.data(), m.rfac.data(), m.urow.data(), m.vcol.data(),
              m.fwork.data());
    if (++iters >= 10000) return;
  }
}

}  // namespace tov
