// GUB cover cuts: lifted cover cuts of the knapsack rows that overlap
// set-packing rows, where the lifting lets at most one entry of each
// set-packing group be at one.
#pragma once

#include <cstdint>

#include "foundation/array.h"

namespace tov {

// Work storage (false with the message when refused, or when there are no
// knapsack or set-packing rows).
bool gubcovinit();
void gubcovfree();
// Flags the knapsack rows with two entries in one set-packing row.
void gubknapcount();
// GUB cover cuts at x into the cut pool.
void gubcovcuts(const Arr<double>& x);

// The cut of one separation over literals: sum coef(k) * lit(k) <= rhs.
struct GubCoverCut {
  int len = 0;
  std::int64_t rhs = 0;
  Arr<std::int64_t> coef;
  Arr<int> lit;
};
GubCoverCut& gubcovercut();
void gubcoversep(int r, const Arr<double>& x);

// Min-weight table merge: dst(1..na+nb) from a (length na) and b (length
// nb); each table's end mark follows its last entry.
void dpminmerge(std::int64_t* dst, const std::int64_t* a, const std::int64_t* b, int na, int nb);

}  // namespace tov
