// Round row sets and the base rows of a node (see baserel.h).
#include "local/baserel.h"

#include <algorithm>
#include <new>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "frontend/tangent.h"
#include "reduction/coefreduce.h"
#include "relax/convex/cutbuffer.h"
#include "relax/convex/outerapprox.h"
#include "relax/cuts/mipcuts.h"

namespace tov {

namespace {

RoundFamilies families;

// Capacity starts at the larger of 16 and the present size and doubles until it covers need, so
// repeated appends seldom copy. With 16 entries and need 40 it goes 32, then 64. Old entries are
// copied and new ones hold T().
template <class T>
bool grow(Arr<T>& a, long need) {
  if (need > 2000000000L) return false;
  if (a.allocated() && a.ub() >= need) return true;
  const int have = a.allocated() ? a.ub() : 0;
  long cap = std::max(16L, static_cast<long>(have));
  while (cap < need) cap *= 2;
  // Doubling can overshoot the int range: a need of 1500000000 takes 16 up to 2147483648, which
  // the cast below could not hold, so the size is capped.
  cap = std::min(cap, 2000000000L);
  try {
    Arr<T> b;
    b.assign(static_cast<int>(cap), 1, T());
    for (int i = 1; i <= have; ++i) b(i) = a(i);
    // The new array replaces the old one only after the copy, so a failed allocation leaves a with
    // its contents and size.
    a = std::move(b);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Entries of each row of the stacked Jacobian, counted once per model.
struct TangentRoom {
  // No real size is -1, so a fresh or reset record fails the comparison in tangentroom and forces
  // a count.
  int nestack = -1, mstack = -1, nconvex = -1;
  long rows = 0, nz = 0;  // room the random tangent cuts of one call need
  long maxe = 0;          // entries of the widest listed row
};
TangentRoom tanroom;

void tangentroom(long& rows, long& nz) {
  const ProblemData& pd = probdata();
  if (tanroom.nestack != dims.nestack || tanroom.mstack != dims.mstack ||
      tanroom.nconvex != dims.nconvex) {
    tanroom = TangentRoom();
    tanroom.nestack = dims.nestack;
    tanroom.mstack = dims.mstack;
    tanroom.nconvex = dims.nconvex;
    for (int q = 1; q <= dims.nconvex && q <= pd.convexrows.ub(); ++q) {
      const int r = pd.convexrows(q);
      long e = 0;
      for (int k = 1; k <= dims.nestack && k <= pd.jacrowidx.ub(); ++k)
        if (pd.jacrowidx(k) == r) ++e;
      // Each row may yield noutpervar cuts per entry, each cut as wide as the row: with noutpervar
      // 2 and 3 entries that is 6 rows and 18 nonzeros. A negative option counts as 0, yet maxe is
      // still updated, since roundtangentcuts needs it regardless.
      const long per = static_cast<long>(std::max(opt.noutpervar, 0)) * e;
      tanroom.rows += per;
      tanroom.nz += per * e;
      tanroom.maxe = std::max(tanroom.maxe, e);
    }
  }
  rows = tanroom.rows;
  nz = tanroom.nz;
}

}  // namespace

void tangentroomreset() { tanroom = TangentRoom(); }

namespace {

// Marks rows first..set.rows local.
void marklocal(RoundRowSet& set, int first) {
  for (int k = first; k <= set.rows; ++k) set.global(k) = 0;
}

}  // namespace

RoundRowSet& newrows() { return relaxlp().roundrows; }
RoundRowSet& keptrows() { return relaxlp().pendingrows; }
RoundFamilies& roundfamilies() { return families; }

bool roundsetroom(RoundRowSet& set, long rows, long nz) {
  // start needs one slot more than there are rows, for the end mark. When a later array cannot
  // grow, the earlier ones stay larger, but counts and contents are unchanged.
  const long r = set.rows + std::max(rows, 0L), z = set.nonzeros + std::max(nz, 0L);
  return grow(set.start, r + 1) && grow(set.lower, std::max(r, 1L)) &&
         grow(set.upper, std::max(r, 1L)) && grow(set.global, std::max(r, 1L)) &&
         grow(set.col, std::max(z, 1L)) && grow(set.val, std::max(z, 1L));
}

void roundsetclear(RoundRowSet& set) { cutbufclear(set); }

void basicrelax(RoundRowSet& set, const Arr<double>& xlo, const Arr<double>& xup,
                int nodelevel, int nodenum, bool takereduced, Arr<double>& nlpylevel) {
  ProblemData& pd = probdata();
  roundsetclear(set);
  int first = 1;
  // Runs after every family, so first is always the first row not yet marked. If a family appends
  // rows 1 to 4, they are marked and first becomes 5; a family that appends nothing leaves an
  // empty loop.
  auto step = [&]() {
    marklocal(set, first);
    first = set.rows + 1;
  };
  if (dims.r2mult > 0 && dims.n2mult > 0 && families.multrows != nullptr)
    families.multrows(set, xlo, xup, nodelevel, nodenum);
  step();
  if (dims.r2cvx > 0 && dims.n2cvx > 0)
    cvxpowcuts(set, xlo, xup, opt.infinity, dims.mbil, pd.bilx, pd.bily, pd.bilw);
  step();
  if (dims.r2bil > 0 && dims.n2bil > 0 && families.bilrelbase != nullptr)
    families.bilrelbase(set, xlo, xup, nodelevel, nodenum);
  step();
  // The integer cuts add no base rows: their set-up's per-node limits (the
  // first pair of its saved sizes) gate the scaling of those limits.
  if (dims.r1mip > 0 && dims.n1mip > 0 && families.miprelscale != nullptr)
    families.miprelscale(set, xlo, xup, nodelevel, nodenum);
  step();
  if (nodenum >= 2 && takereduced && numredelems > 0) {
    const ReducedRowSet& S = reducedrows();
    // The start of the row after the last, less one, is the entry count: starts 1, 4, 6, 9 for
    // three rows give 8. The bound is tested before that slot is read.
    const long nzall = S.numredrows >= 1 && S.redstart.ub() > S.numredrows
                           ? S.redstart(S.numredrows + 1) - 1
                           : 0;
    // Without room the set goes on without these rows; no failure is reported to the caller.
    if (S.numredrows > 0 && roundsetroom(set, S.numredrows, nzall))
      addredrows(set.val, set.start, set.col, set.nonzeros, set.rows, set.lower, set.upper);
  }
  step();
  if (dims.nconvex > 0 && nlpylevel.ub() >= dims.norig) {
    long rows = 0, nz = 0;
    tangentroom(rows, nz);
    if (rows > 0 && roundsetroom(set, rows, nz)) {
      randtangentcuts(opt.inttol, opt.contol, dims.nconvex, pd.convexrows, set.val, set.start,
                      set.col, set.rows, set.nonzeros, nlpylevel, xlo, xup, pd.nlpvarorder,
                      pd.rowlo, pd.rowup, pd.rowconst, pd.nlproworder, set.lower, set.upper);
    }
  }
  step();
  // Closes the last row, whose end is read from the next start.
  if (set.start.ub() >= set.rows + 1) set.start(set.rows + 1) = set.nonzeros + 1;
}

void roundtangentcuts(RoundRowSet& set, const Arr<double>& nlpylevel, const Arr<double>& ylevel,
                      const Arr<double>& xlo, const Arr<double>& xup) {
  if (dims.nconvex <= 0 || nlpylevel.ub() < dims.norig) return;
  ProblemData& pd = probdata();
  long rows = 0, nz = 0;
  // Called to bring tanroom.maxe up to date; rows and nz themselves are not used here.
  tangentroom(rows, nz);
  // One cut per row at most, none wider than the widest row.
  const int first = set.rows + 1;
  if (!roundsetroom(set, dims.nconvex, dims.nconvex * std::max(tanroom.maxe, 1L))) return;
  tangentcuts(opt.inttol, opt.contol, dims.nconvex, pd.convexrows, set.val, set.start, set.col,
              set.rows, set.nonzeros, nlpylevel, ylevel, xlo, xup, pd.nlpvarorder, pd.rowlo,
              pd.rowup, pd.rowconst, pd.nlproworder, set.lower, set.upper);
  marklocal(set, first);
}

}  // namespace tov
