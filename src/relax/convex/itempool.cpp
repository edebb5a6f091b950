// The item pool (see itempool.h): a min-heap of (value, slot) pairs keeps the
// worst kept item on top; the items themselves never move.
#include "relax/convex/itempool.h"

#include "foundation/growable.h"
#include "foundation/heap.h"
#include "relax/convex/cvxsetup.h"

namespace tov {

namespace {

// Keeps the best items of one round in fixed slots and hands them out in descending value. Only
// the value and slot number go through the heap, so ranking never copies the lists. Offers fill
// free slots first, then overwrite the slot of the worst kept item. The first hand-out empties the
// heap into two ranked arrays that later calls walk through, and from then on offers fail until
// the next poolinit.
struct PoolItem {
  int nr = 0, ni = 0, nl = 0;
  Arr<double> ar;
  Arr<int> ai, al;
};

struct ItemPool {
  Arr<PoolItem> items;
  Arr<int> ids;
  Arr<double> heap;   // heap block of (value, slot)
  Arr<int> heappos;   // position of each slot in the heap
  Arr<double> rankedvalues;
  Arr<int> rankedslots;
  int count = 0, capacity = 0, offers = 0, drained = 0;
  bool collecting = false;
  int room = 0;  // capacity the arrays were last grown to
};
ItemPool pool;

// Value of the heap entry of a slot.
double slotvalue(int slot) {
  const int p = pool.heappos(slot);
  return heapitem(pool.heap, p);
}

}  // namespace

int poolinit(int cap) {
  ItemPool& P = pool;
  if (cap < 1) return -1;
  if (cap > P.room) {
    if (ensurereal(P.rankedvalues, cap) == -1) return -1;
    if (ensureheap(P.heap, P.heappos, cap) == -1) return -1;
    if (ensureint(P.ids, cap) == -1 || ensureint(P.rankedslots, cap) == -1) return -1;
    if (!P.items.allocated() || P.items.extent() < cap) {
      try {
        Arr<PoolItem> fresh;
        fresh.assign(cap);
        P.items = std::move(fresh);
      } catch (const std::bad_alloc&) {
        return -1;
      }
    }
    // Set only after every array has grown, so that a failed attempt is repeated by the next call.
    P.room = cap;
  } else if (heapinit(P.heap, P.room) == -1) {
    return -1;
  }
  P.capacity = cap;
  P.count = 0;
  P.offers = 0;
  P.collecting = true;
  return 0;
}

int pooladd(double value, int nr, int ni, int nl, const double* ar, const int* ai,
            const int* al) {
  ItemPool& P = pool;
  if (!P.collecting || P.capacity == 0) return -1;
  ++P.offers;
  int slot;
  if (P.count < P.capacity) {
    slot = ++P.count;
    heapinsert(P.heap, slot, value, P.heappos.data());
  } else {
    const int t = heaptop(P.heap);
    // A tie is refused, and so is a value that is not a number, since the comparison is then
    // false.
    if (!(value > slotvalue(t))) return 0;
    heapremove(P.heap, P.heappos(t), P.heappos.data());
    heapinsert(P.heap, t, value, P.heappos.data());
    slot = t;
  }
  // With capacity 2 and offers 5, 3, 4, the third offer takes over slot 2 from value 3 and gets id
  // 3.
  P.ids(slot) = P.offers;
  PoolItem& it = P.items(slot);
  it.nr = nr;
  if (nr > 0) {
    if (it.ar.extent() < nr && ensurereal(it.ar, nr) == -1) return -1;
    for (int k = 0; k < nr; ++k) it.ar(k + 1) = ar[k];
  }
  it.ni = ni;
  if (ni > 0) {
    if (it.ai.extent() < ni && ensureint(it.ai, ni) == -1) return -1;
    for (int k = 0; k < ni; ++k) it.ai(k + 1) = ai[k];
  }
  it.nl = nl;
  if (nl > 0) {
    if (it.al.extent() < nl && ensurelogical(it.al, nl) == -1) return -1;
    for (int k = 0; k < nl; ++k) it.al(k + 1) = al[k];
  }
  return 0;
}

int poolcount() { return pool.count; }

int poolnext(double& value, int& id, int& nr, int& ni, int& nl, double* ar, int* ai, int* al) {
  ItemPool& P = pool;
  if (P.count <= 0) return -1;
  if (P.collecting) {
    P.drained = P.count;
    // The heap yields the smallest value first, so the ranks are filled from the back and rank 1
    // is the best.
    for (int k = P.count; k >= 1; --k) {
      const int t = heaptop(P.heap);
      P.rankedvalues(k) = slotvalue(t);
      P.rankedslots(k) = t;
      heapremove(P.heap, P.heappos(t), P.heappos.data());
    }
    P.collecting = false;
  }
  // With 3 items drained, counts 3, 2, 1 give ranks 1, 2, 3.
  const int k = P.drained - P.count + 1;
  const int s = P.rankedslots(k);
  const PoolItem& it = P.items(s);
  value = P.rankedvalues(k);
  id = P.ids(s);
  nr = it.nr;
  ni = it.ni;
  nl = it.nl;
  for (int q = 0; q < nr; ++q) ar[q] = it.ar(q + 1);
  for (int q = 0; q < ni; ++q) ai[q] = it.ai(q + 1);
  for (int q = 0; q < nl; ++q) al[q] = it.al(q + 1);
  --P.count;
  return 0;
}

// Capacity and room fall to 0 too, so offers fail until poolinit grows the arrays again.
void poolfree() { pool = ItemPool(); }

}  // namespace tov
