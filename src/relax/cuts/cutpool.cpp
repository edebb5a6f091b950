// The integer cut pool (see cutpool.h).
#include "relax/cuts/cutpool.h"

#include <cstdint>

#include "foundation/growable.h"
#include "foundation/options.h"
#include "relax/convex/cvxstats.h"
#include "relax/cuts/mipcuts.h"

namespace tov {

namespace {
// Holds cuts in row-wise sparse form between their separation and their transfer to the node's
// rows. cutpooladd appends a cut and doubles full arrays; cutpooltolp copies cuts in the order
// they came, within the node's limits, and then empties the pool. start(i) is the first entry of
// cut i and start(ncuts + 1) the next free place, so entries lie without gaps. Until cutpoolinit
// has set the capacities, additions are refused.
MipCutPool P;
}

MipCutPool& mipcutpool() { return P; }

void cutpoolinit(int c, int z) {
  if (c < 1 || z < 1) return;
  if (ensureint(P.start, c + 1) != 0 || ensureint(P.len, c) != 0 || ensurereal(P.lo, c) != 0 ||
      ensurereal(P.up, c) != 0 || ensurelogical(P.kind, c) != 0 || ensureint(P.col, z) != 0 ||
      ensurereal(P.coef, z) != 0) {
    FreeLine().a("Not enough memory to allocate miprel structures").write();
    cutpoolfree();
    return;
  }
  P.maxcuts = c;
  P.maxcutnz = z;
  P.ncuts = P.ncutnz = 0;
  P.start(1) = 1;
}

int cutpoolgrow() {
  // The bound keeps the doubled size, at most 2000000000, within a 32-bit int.
  if (P.maxcuts < 1 || P.maxcuts > 1000000000) return -1;
  const int c = 2 * P.maxcuts;
  if (resizeint(P.start, c + 1) != 0 || resizeint(P.len, c) != 0 || resizereal(P.lo, c) != 0 ||
      resizereal(P.up, c) != 0 || resizelogical(P.kind, c) != 0)
    return -1;
  P.maxcuts = c;
  return 0;
}

int cutpoolgrownz() {
  if (P.maxcutnz < 1 || P.maxcutnz > 1000000000) return -1;
  const int z = 2 * P.maxcutnz;
  if (resizeint(P.col, z) != 0 || resizereal(P.coef, z) != 0) return -1;
  P.maxcutnz = z;
  return 0;
}

bool cutpooladd(int len, const int* cols, const double* coefs, double lo, double up, bool global) {
  if (len <= 0 || P.maxcuts < 1 || P.maxcutnz < 1) return false;
  if (P.ncuts >= P.maxcuts && cutpoolgrow() != 0) return false;
  // One doubling may not do: with room for 100, 90 used and a cut of 150, the size goes to 200 and
  // then 400. The 64-bit sum cannot overflow.
  while (static_cast<std::int64_t>(P.ncutnz) + len > P.maxcutnz)
    if (cutpoolgrownz() != 0) return false;
  P.start(P.ncuts + 1) = P.ncutnz + 1;
  for (int k = 0; k < len; ++k) {
    P.col(P.ncutnz + 1 + k) = cols[k];
    P.coef(P.ncutnz + 1 + k) = coefs[k];
  }
  ++P.ncuts;
  P.ncutnz += len;
  P.len(P.ncuts) = len;
  P.lo(P.ncuts) = lo;
  P.up(P.ncuts) = up;
  P.kind(P.ncuts) = global ? -1 : 0;
  P.start(P.ncuts + 1) = P.ncutnz + 1;
  return true;
}

void cutpooltolp(CutRowBuffer& rows, int& nodenz, int& nodecuts) {
  const MipRelState& M = miprelstate();
  for (int i = 1; i <= P.ncuts && nodecuts < M.maxnodecuts; ++i) {
    const int len = P.len(i);
    // A cut over the nonzero budget ends the transfer even if a shorter one follows, and the
    // emptying below discards the rest.
    if (static_cast<std::int64_t>(nodenz) + len > M.maxnodenz) break;
    const int s = P.start(i);
    if (!cutbufappend(rows, len, &P.col(s), &P.coef(s), P.lo(i), P.up(i))) continue;
    // The shared append counts its rows with the convex relaxation's cuts;
    // these are counted with the integer cuts.
    --cvxcutcount.cuts;
    // Up to mipnode 1 a cut is marked global whatever its kind.
    rows.global(rows.rows) = (M.mipnode <= 1 || P.kind(i) != 0) ? -1 : 0;
    nodenz += len;
    ++nodecuts;
  }
  P.ncuts = 0;
  P.ncutnz = 0;
  if (P.start.allocated()) P.start(1) = 1;
}

void cutpoolfree() {
  P.start.release();
  P.len.release();
  P.lo.release();
  P.up.release();
  P.kind.release();
  P.col.release();
  P.coef.release();
  P.maxcuts = P.maxcutnz = 0;
  P.ncuts = P.ncutnz = 0;
}

}  // namespace tov
