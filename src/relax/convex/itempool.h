// The item pool: keeps, out of a stream of candidate items offered during one
// cut round, those of largest value up to a fixed capacity and then hands
// them out best first. An item is a value and three coefficient lists (real,
// integer, logical) that the pool stores without interpreting them. There is
// one pool, held as module state; poolfree (cvxsetup.h) releases it.
//
// One round: poolinit, any number of pooladd, poolcount, then poolnext until
// it returns -1. Ids number the offers since the last poolinit from 1
// (refused offers use up their numbers too).
#pragma once

namespace tov {

// 0 ready to collect; -1 when cap < 1 or memory is short (the pool as it was).
int poolinit(int cap);
// Offers an item (the first nr, ni, nl entries of ar, ai, al are read). A full
// pool keeps it only when its value is strictly above the worst kept value,
// which it then replaces. 0 offered (kept or refused); -1 when the pool is not
// collecting or a list cannot grow.
int pooladd(double value, int nr, int ni, int nl, const double* ar, const int* ai,
            const int* al);
// Items held (while draining: items not yet handed out).
int poolcount();
// Hands out the best item left: its value, id, counts and lists (copied into
// the caller's arrays, which must hold the largest lists offered). 0, or -1
// when none is left (outputs untouched). The first call ends the collecting.
int poolnext(double& value, int& id, int& nr, int& ni, int& nl, double* ar, int* ai, int* al);

}  // namespace tov
