// The integer cut pool: the cuts that the families separate in one cut
// round, in compressed rows, moved into the round's rows at its end.
#pragma once

#include "foundation/array.h"
#include "relax/convex/cutbuffer.h"

namespace tov {

struct MipCutPool {
  int ncuts = 0, ncutnz = 0;     // cuts and nonzeros held
  int maxcuts = 0, maxcutnz = 0;  // capacities
  Arr<int> start;  // maxcuts + 1; start(ncuts + 1) = ncutnz + 1
  Arr<int> len;
  Arr<double> lo, up;
  Arr<int> kind;   // logical: true for a cut valid in the whole tree
  Arr<int> col;    // maxcutnz
  Arr<double> coef;
};
MipCutPool& mipcutpool();

// Allocates the pool with c cuts and z nonzeros of room (message and empty
// pool when refused).
void cutpoolinit(int c, int z);
// Double the cut or the nonzero capacity keeping contents; 0 or -1.
int cutpoolgrow();
int cutpoolgrownz();
// Appends the cut lo <= sum coef(k)*x(col(k)) <= up of len > 0 entries
// (growing the pool as needed). False when it was not stored: an empty cut,
// a refused growth or a pool without room.
bool cutpooladd(int len, const int* cols, const double* coefs, double lo, double up, bool global);
// Moves the pool's cuts in order into rows while the per-node limits
// (maxnodecuts, maxnodenz of the module) allow, counting them in nodecuts and
// nodenz; the first cut that would pass the nonzero limit stops the move.
// Empties the pool in every case. mipnode <= 1 makes every row global.
void cutpooltolp(CutRowBuffer& rows, int& nodenz, int& nodecuts);
void cutpoolfree();

}  // namespace tov
