// GUB cover cuts: lifted cover cuts of the knapsack rows that overlap
// set-packing rows, where the lifting lets at most one entry of each
// set-packing group be at one.
#pragma once

#include <cstdint>
#include <vector>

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

// A min-weight table: entries 1..len (index 0 unused), the end mark at len + 1.
using LiftTable = std::vector<std::int64_t>;

// The tables the lifting of one cover reads: for an entry of GUB group g
// (1..ngroups) the merge of every other group's table with the dynamic
// program of the entries outside the groups; for an entry outside the
// groups (g = 0) the merge of all groups with it. A lifting pass serves the
// groups in increasing order and the outside entries last, so the merges of
// the groups already passed (prefixes, final once passed) and of the groups
// still ahead (suffixes, made when the pass starts) are kept: an entry costs
// at most two merges, a further entry of the same group none.
class GubLiftTables {
 public:
  // Starts a pass: the group tables may have changed since the last one.
  void begin() { served = 0; }
  // The table for an entry of group g; false when it would pass `room`
  // entries (nothing is made then).
  bool make(const std::vector<LiftTable>& groups, const std::vector<int>& lens, int ngroups,
            const std::int64_t* dp, int dplen, int g, int room);
  const LiftTable& table() const { return lift; }
  int length() const { return liftlen; }

 private:
  void extendprefix(const std::vector<LiftTable>& groups, const std::vector<int>& lens, int upto);
  int served = 0;  // group served last in this pass; ngroups + 1 after the outside entries
  int prefixdone = 0;  // prefixes 1..prefixdone are made
  std::vector<LiftTable> prefix, suffix;
  std::vector<int> prefixlen, suffixlen;
  LiftTable mergetable, lift;
  int mergelen = 0, liftlen = 0;
};

// The same table merged from scratch, every other group in turn: what the
// cached tables must equal.
bool gubliftplain(const std::vector<LiftTable>& groups, const std::vector<int>& lens, int ngroups,
                  const std::int64_t* dp, int dplen, int g, int room, LiftTable& out, int& outlen);

}  // namespace tov
