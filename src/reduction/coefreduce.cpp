/*
 * Strengthens linear rows so that they admit the same points at integer values of a variable but
 * fewer in between. tovcrinit copies the useful rows into crset and indexes them by variable;
 * crvariable then walks one variable's rows and computes a new coefficient and new sides from
 * activities over the probe boxes. Changed rows are flagged, and crcommit, crrestore or addredrows
 * later settles them against the relaxation's stored rows. The functions share crset and the
 * global numredelems, so tovcrinit must run first, and a set with numredelems = 0 is ignored.
 */
#include "reduction/coefreduce.h"

#include <algorithm>
#include <cmath>

#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "relax/cuts/mipcuts.h"
#include "relax/cuts/mipcutstats.h"

namespace tov {

namespace {

ReducedRowSet crset;

// Activities of row k without variable j over a box: maximum and minimum.
void restactivity(int k, int j, const Arr<double>& lo, const Arr<double>& up, double& mx,
                  double& mn) {
  const ReducedRowSet& S = crset;
  mx = mn = 0;
  for (int q = S.redstart(k); q < S.redstart(k + 1); ++q) {
    const int i = S.redcol(q);
    // The callers put in x(j) at its end values themselves, so its term must stay out of both
    // sums.
    if (i == j) continue;
    const double a = S.redcoef(q);
    if (a >= 0) {
      mx += a * up(i);
      mn += a * lo(i);
    } else {
      mx += a * lo(i);
      mn += a * up(i);
    }
  }
}

void accept(int k, int q, int j, double a, double lr, double ur, int nodeid) {
  ReducedRowSet& S = crset;
  S.redcoef(q) = a;
  S.redlr(k) = lr;
  S.redur(k) = ur;
  S.redchanged(k) = -1;
  ++numcoefred;
  // At the root the LP must follow the working copy at once, coefficient and sides together, since
  // either alone would be a different row. Deeper changes stay in the set, flagged by redchanged.
  if (nodeid <= 1 && relaxlp().lpbuilt) {
    lpchgcoef(0, S.redrow(k), j, a);
    lpchgrows(0, S.redrow(k), lr, ur);
  }
}

void crbinrow(int k, int q, int j, const Arr<double>& lc0, const Arr<double>& uc0,
              const Arr<double>& lc1, const Arr<double>& uc1, int nodeid) {
  const ReducedRowSet& S = crset;
  const double a = S.redcoef(q), lr = S.redlr(k), ur = S.redur(k);
  const bool hasup = ur <= 1e30, haslo = lr >= -1e30;
  if (!hasup && !haslo) return;
  double M0, m0, M1, m1;
  restactivity(k, j, lc0, uc0, M0, m0);
  restactivity(k, j, lc1, uc1, M1, m1);
  // d0 and d1 are the slacks of the upper side at x(j) = 0 and 1, e0 and e1 those of the lower
  // side; a side that can bind gives 0. For 3 x + 2 y <= 4 with y in [0, 1] in both boxes, d0 = 2
  // and d1 = 0, so the row becomes x + 2 y <= 2: y has the same limit at x = 1, none is lost at x
  // = 0, and x = 0.5, y = 1 is cut off.
  const double d0 = std::max(ur - M0, 0.0), d1 = std::max(ur - a - M1, 0.0);
  const double e0 = std::max(m0 - lr, 0.0), e1 = std::max(a + m1 - lr, 0.0);
  double del0, del1;
  if (hasup && !haslo) {
    del0 = d0;
    del1 = d1;
  } else if (!hasup) {
    del0 = e1;
    del1 = e0;
  } else {
    // One coefficient serves both sides here. del0 tightens the upper side at 0 and the lower side
    // at 1, del1 the other two, so each may use only the smaller of its two slacks.
    del0 = std::min(d0, e1);
    del1 = std::min(d1, e0);
  }
  if (std::isnan(del0) || std::isnan(del1)) return;
  const double sum = del0 + del1;
  if (!(sum > 1e-5 && sum <= 1e8)) return;
  double na = a + del1 - del0, nlr = haslo ? lr + del1 : lr, nur = hasup ? ur - del0 : ur;
  // A coefficient that cancels to round-off is dropped, the row's sides
  // moved by what it could add over x(j) in [0, 1]: an LP solver scales a
  // row by its entries, and a residue like 2e-16 would let the row bind
  // x(j) alone.
  if (std::fabs(na) <= 1e-9 * std::max(1.0, std::fabs(a))) {
    if (hasup) nur += std::max(0.0, -na);
    if (haslo) nlr -= std::max(0.0, na);
    na = 0;
  }
  accept(k, q, j, na, nlr, nur, nodeid);
}

void crintrow(int k, int q, int j, const Arr<double>& lo, const Arr<double>& up,
              const Arr<double>& lc1, const Arr<double>& uc1, int nodeid) {
  const ReducedRowSet& S = crset;
  const double a = S.redcoef(q), lr = S.redlr(k), ur = S.redur(k);
  const bool hasup = ur <= 1e8, haslo = lr >= -1e8;
  if ((!hasup && !haslo) || std::fabs(a) <= 1e-5) return;
  // The reduced row is exact at the end value that binds a side and counts on
  // every other value being a whole step away: the ends must be integers of
  // x(j). The node's bounds are only rounded inside a window, so round here.
  const double l = std::ceil(lo(j) - 1e-6), u = std::floor(up(j) + 1e-6);
  if (l > u) return;  // no integer in the box: nothing to keep exact
  double M, m, M1, m1;
  restactivity(k, j, lo, up, M, m);
  restactivity(k, j, lc1, uc1, M1, m1);
  double d, na, nur = ur, nlr = lr;
  if (a > 0) {
    // dup is how far the row can exceed ur with x(j) at u, dlo how far it can fall below lr at l.
    // With d as coefficient the row is unchanged at that end and just stops binding one step away.
    // For 5 x + y <= 12, x in 0..2 and y in [0, 3], d = 10 - 12 + 3 = 1 and nur = 12 - 4 * 2 = 4,
    // giving x + y <= 4. With two sides the larger d is needed, or the other side would cut off
    // points.
    const double dup = a * u - ur + M, dlo = lr - a * l - m1;
    d = hasup && haslo ? std::max(dup, dlo) : hasup ? dup : dlo;
    na = d;
    if (hasup) nur = ur - (a - d) * u;
    if (haslo) nlr = lr - (a - d) * l;
    if (hasup && !(std::fabs(nur) <= 1e8)) return;
  } else {
    // Mirror case: a negative coefficient reaches its maximum at l and its minimum at u, so the
    // ends swap. The side that binds at l takes its activity from the up box, which covers the
    // values above the lowest one.
    const double dup = M1 + a * l - ur, dlo = lr - a * u - m;
    d = hasup && haslo ? std::max(dup, dlo) : hasup ? dup : dlo;
    na = -d;
    if (hasup) nur = ur - (a + d) * l;
    if (haslo) nlr = lr - (a + d) * u;
    if (haslo && !hasup && !(std::fabs(nlr) <= 1e8 && nlr > lr + 1e-5)) return;
  }
  if (std::isnan(d) || !(std::fabs(d) <= 1e8) || !(d > 1e-5)) return;
  // If d is not clearly below |a|, the row can still bind one whole step from the end, and a
  // smaller coefficient is not available.
  if (!(d < std::fabs(a) - 1e-5)) return;
  if (std::isnan(nur) || std::isnan(nlr)) return;
  accept(k, q, j, na, nlr, nur, nodeid);
}

// Copies row k's coefficients and bounds from (into, when toroot) the
// relaxation's stored linear rows.
void syncrow(int k, bool toroot) {
  ReducedRowSet& S = crset;
  LinearRowCopy& root = relaxlp().aroot;
  const int r = S.redrow(k);
  int p = root.start(r);
  // Entries are matched by position, not by column, so the stored row must keep the entry order
  // the set was built from.
  for (int q = S.redstart(k); q < S.redstart(k + 1); ++q, ++p) {
    if (toroot)
      root.val(p) = S.redcoef(q);
    else
      S.redcoef(q) = root.val(p);
  }
  if (toroot) {
    root.lower(r) = S.redlr(k);
    root.upper(r) = S.redur(k);
  } else {
    S.redlr(k) = root.lower(r);
    S.redur(k) = root.upper(r);
  }
  S.redchanged(k) = 0;
}

bool inuse() { return numredelems > 0 && crset.numredrows > 0; }

// The relaxation's stored rows, which restore and commit copy from and into.
bool rootrows() { return relaxlp().lpbuilt && relaxlp().naroot > 0; }

}  // namespace

ReducedRowSet& reducedrows() { return crset; }

void crfree() {
  crset = ReducedRowSet();
  numredelems = 0;
}

void tovcrinit(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int rplus1,
               const Arr<double>& rowlo, const Arr<double>& rowup, const Arr<double>& xl,
               const Arr<double>& xu, int n, const Arr<int>& varkinds) {
  crfree();
  const int r = rplus1 - 1;
  if (r < 1 || n < 1) return;
  const int crdo = opt.crdo;
  auto indexed = [&](int v) { return varkinds(v) == 1 || (crdo == 2 && varkinds(v) == 2); };
  Arr<int> count, selected;
  if (ensureint(count, n) != 0 || ensureint(selected, r) != 0) return;
  for (int v = 1; v <= n; ++v) count(v) = 0;
  int rows = 0, elems = 0, entries = 0;
  for (int i = 1; i <= r; ++i) {
    selected(i) = 0;
    const double lo = rowlo(i), up = rowup(i);
    if (up - lo <= 1e-8 || (lo <= -1e30 && up >= 1e30)) continue;
    double minact = 0, maxact = 0;
    bool anydiscrete = false, anybinary = false, allunit = true;
    for (int q = start(i); q < start(i + 1); ++q) {
      const int v = col(q);
      const double a = val(q);
      minact += a >= 0 ? a * xl(v) : a * xu(v);
      maxact += a >= 0 ? a * xu(v) : a * xl(v);
      anydiscrete = anydiscrete || varkinds(v) > 0;
      anybinary = anybinary || varkinds(v) == 1;
      allunit = allunit && varkinds(v) > 0 && std::fabs(std::fabs(a) - 1) <= 1e-8;
    }
    if (!anydiscrete || (crdo == 1 && !anybinary)) continue;
    // The box alone satisfies this row, so it can never bind and strengthening it would gain
    // nothing.
    if (minact >= lo && maxact <= up) continue;
    if (allunit) continue;
    selected(i) = 1;
    ++rows;
    entries += start(i + 1) - start(i);
    for (int q = start(i); q < start(i + 1); ++q) {
      if (indexed(col(q))) {
        ++elems;
        ++count(col(q));
      }
    }
  }
  if (elems == 0) return;
  ReducedRowSet& S = crset;
  if (ensureint(S.redrow, rows) != 0 || ensureint(S.redstart, rows + 1) != 0 ||
      ensureint(S.redcol, entries) != 0 || ensurereal(S.redcoef, entries) != 0 ||
      ensurereal(S.redlr, rows) != 0 || ensurereal(S.redur, rows) != 0 ||
      ensureint(S.redchanged, rows) != 0 || ensureint(S.incstart, n + 1) != 0 ||
      ensureint(S.incentry, elems) != 0 || ensureint(S.incrow, elems) != 0) {
    crfree();
    return;
  }
  S.incstart(1) = 1;
  for (int v = 1; v <= n; ++v) S.incstart(v + 1) = S.incstart(v) + count(v);
  // Counts 2, 0, 1 give incstart 1, 3, 3, 4. The cursors are kept in count because incstart must
  // still mark where each variable's list begins after the fill.
  for (int v = 1; v <= n; ++v) count(v) = S.incstart(v);  // next free place
  int k = 0, pos = 1;
  for (int i = 1; i <= r; ++i) {
    if (selected(i) == 0) continue;
    ++k;
    S.redrow(k) = i;
    S.redlr(k) = rowlo(i);
    S.redur(k) = rowup(i);
    S.redchanged(k) = 0;
    S.redstart(k) = pos;
    for (int q = start(i); q < start(i + 1); ++q, ++pos) {
      S.redcol(pos) = col(q);
      S.redcoef(pos) = val(q);
      if (indexed(col(q))) {
        const int at = count(col(q))++;
        S.incentry(at) = pos;
        S.incrow(at) = k;
      }
    }
  }
  S.redstart(rows + 1) = pos;
  S.numredrows = rows;
  // Set last, because inuse() reads it: after an early return above the set counts as empty.
  numredelems = elems;
}

void crrestore() {
  if (!inuse() || !rootrows()) return;
  for (int k = 1; k <= crset.numredrows; ++k)
    if (crset.redchanged(k) != 0) syncrow(k, false);
}

void crcommit() {
  if (!inuse() || !rootrows()) return;
  for (int k = 1; k <= crset.numredrows; ++k)
    if (crset.redchanged(k) != 0) syncrow(k, true);
}

bool crhasrows(int j) {
  return inuse() && j >= 1 && j + 1 <= crset.incstart.ub() &&
         crset.incstart(j + 1) > crset.incstart(j);
}

void crvariable(int j, double p0, const Arr<double>& lo, const Arr<double>& up,
                const Arr<double>& lc0, const Arr<double>& uc0, const Arr<double>& lc1,
                const Arr<double>& uc1, int nodeid) {
  const Arr<int>& kinds = probdata().varkinds;
  if (!crhasrows(j) || !kinds.allocated() || j > kinds.ub()) return;
  // A root change belongs in the relaxation's stored rows: without them it
  // could neither reach the LP nor be committed.
  if (nodeid <= 1 && !rootrows()) return;
  const int kind = kinds(j);
  // A general integer whose box has shrunk to 0..1 can use the binary formulas, which only hold
  // for the values 0 and 1 and draw on both probe boxes.
  const bool binlike =
      kind == 1 || (kind == 2 && std::fabs(p0) <= 1e-5 && std::fabs(up(j) - 1) <= 1e-5);
  for (int h = crset.incstart(j); h < crset.incstart(j + 1); ++h) {
    const int k = crset.incrow(h), q = crset.incentry(h);
    if (binlike)
      crbinrow(k, q, j, lc0, uc0, lc1, uc1, nodeid);
    else
      crintrow(k, q, j, lo, up, lc1, uc1, nodeid);
  }
}

void addredrows(Arr<double>& val, Arr<int>& start, Arr<int>& col, int& nnz, int& nrows,
                Arr<double>& rowlo, Arr<double>& rowup) {
  if (!inuse()) return;
  ReducedRowSet& S = crset;
  for (int k = 1; k <= S.numredrows; ++k) {
    if (S.redchanged(k) == 0) continue;
    ++nrows;
    start(nrows) = nnz + 1;
    for (int q = S.redstart(k); q < S.redstart(k + 1); ++q) {
      ++nnz;
      val(nnz) = S.redcoef(q);
      col(nnz) = S.redcol(q);
    }
    rowlo(nrows) = S.redlr(k);
    rowup(nrows) = S.redur(k);
    start(nrows + 1) = nnz + 1;
    // The row is restored only after it has been copied out, otherwise the caller would receive
    // the root version and the node's strengthening would be lost.
    syncrow(k, false);
  }
}

}  // namespace tov
