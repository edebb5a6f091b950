// Node queues: the heaps of each block and the block-level heaps.
#include "search/nodequeue.h"

#include "foundation/heap.h"
#include "foundation/options.h"
#include "search/nodestore.h"

namespace tov {

namespace {

// A queue that is not in use is unallocated or too short to be a heap. Testing this first keeps
// the routines below from reading a heap header that is not there.
bool isheap(const Arr<double>& heap) { return heap.allocated() && heap.extent() >= 2; }

// Place of item in the heap, -1 when the heap does not hold it. The index
// array alone is not trusted: the item at that place must be the item.
int placeof(const Arr<double>& heap, const Arr<int>& positions, int item) {
  if (!isheap(heap) || item < 1 || !positions.allocated() || positions.lb() != 1 ||
      item > positions.ub())
    return -1;
  const Heap& h = heapof(heap);
  const int p = positions(item);
  // Places count from 0, so p equal to count is already outside. The comparison with item catches
  // an index entry left over from an item that has since moved or gone.
  if (p < 0 || p >= h.count || h.items()[p].index != item) return -1;
  return p;
}

// Inserts item or, when the heap holds it already, gives it the key.
int putitem(Arr<double>& heap, Arr<int>& positions, int item, double key) {
  // Looking the item up first is what keeps it from entering twice: a held item only has its key
  // changed, and heapinsert is reached only for one that is absent.
  const int p = placeof(heap, positions, item);
  if (p >= 0) return heapupdate(heap, p, key, positions.data());
  if (!isheap(heap) || item < 1 || !positions.allocated() || positions.lb() != 1 ||
      item > positions.ub())
    return -1;
  return heapinsert(heap, item, key, positions.data()) < 0 ? -1 : 0;
}

// Removes item; a heap that does not hold it reports so and is left alone.
void dropitem(Arr<double>& heap, Arr<int>& positions, int item) {
  if (!isheap(heap)) return;
  const int p = placeof(heap, positions, item);
  // The place is passed on even when it is -1; heapremove then reports the missing item.
  heapremove(heap, p, positions.data());
}

int topof(const Arr<double>& heap) { return isheap(heap) ? heaptop(heap) : -1; }

// The candidate of one queue kind: the top block of the block-level heap and
// the top slot of that block's own heap.
void topnode(const Arr<double>& blockheap, Arr<double> NodeBlock::*heap, int b, int count,
             int& slot, int& bestblk) {
  bestblk = b;
  // With a single block the caller's slot is already the answer, so it must have been set by
  // updateblockkeys beforehand.
  if (count == 1) return;
  const int t = topof(blockheap);
  if (t < 1 || t > static_cast<int>(nodestore().table.size())) {
    slot = -1;
    return;
  }
  bestblk = t;
  slot = topof(nodeblock(t).*heap);
  // Empty blocks stay in the block-level heap, so the top block may hold no node. The result is
  // then slot -1 with the caller's own block number.
  if (slot == -1) bestblk = b;
}

}  // namespace

bool heapholds(const Arr<double>& heap, const Arr<int>& positions, int item) {
  return placeof(heap, positions, item) >= 0;
}

void nodeheapsinsert(int item, int flag1, Arr<double>& heap1, Arr<int>& positions1, double key1,
                     int flag2, Arr<double>& heap2, Arr<int>& positions2, double key2, int flag3,
                     Arr<double>& heap3, Arr<int>& positions3, double key3, int flag4,
                     Arr<double>& heap4, Arr<int>& positions4, double key4) {
  if (flag1 == 1) putitem(heap1, positions1, item, key1);
  if (flag2 == 1) putitem(heap2, positions2, item, key2);
  if (flag3 == 1) putitem(heap3, positions3, item, key3);
  if (flag4 == 1) putitem(heap4, positions4, item, key4);
}

void insertnode(int b, int slot, double lowkey, double violakey, double lifokey) {
  NodeStore& S = nodestore();
  if (b < 1 || b > static_cast<int>(S.table.size())) return;
  NodeBlock& B = nodeblock(b);
  // The upper heap gets the negated bound because the heaps keep the smallest key on top: bounds 3
  // and 8 become -3 and -8, and the node with bound 8 comes first.
  nodeheapsinsert(slot, 1, B.lowerheap, B.lowerindex, lowkey, 1, B.upperheap, B.upperindex,
                  -lowkey, S.doviola, B.violaheap, B.violaindex, violakey, S.dolifo, B.lifoheap,
                  B.lifoindex, lifokey);
}

void insertblock(int b, double lowkey, double violakey, double lifokey) {
  NodeStore& S = nodestore();
  // There is no block-level heap for the worst node. Flag 0 skips the second group, and the lower
  // heap is named there only to fill the parameters.
  nodeheapsinsert(b, 1, S.blklowerheap, S.blklowerindex, lowkey, 0, S.blklowerheap,
                  S.blklowerindex, lowkey, S.doviola, S.blkviolaheap, S.blkviolaindex, violakey,
                  S.dolifo, S.blklifoheap, S.blklifoindex, lifokey);
}

void nodeheapsremove(int slot, Arr<double>& lowerheap, Arr<int>& lowerindex,
                     Arr<double>& upperheap, Arr<int>& upperindex, int doviola,
                     Arr<double>& violaheap, Arr<int>& violaindex, int dolifo,
                     Arr<double>& lifoheap, Arr<int>& lifoindex) {
  dropitem(lowerheap, lowerindex, slot);
  dropitem(upperheap, upperindex, slot);
  if (doviola == 1) dropitem(violaheap, violaindex, slot);
  if (dolifo == 1) dropitem(lifoheap, lifoindex, slot);
}

void heapupdatenode(Arr<double>& heap, Arr<int>& positions, int item, double key) {
  if (!isheap(heap)) return;
  heapupdate(heap, placeof(heap, positions, item), key, positions.data());
}

double heapnodevalue(const Arr<double>& heap, const Arr<int>& positions, int item) {
  const int p = placeof(heap, positions, item);
  return p >= 0 ? heapitem(heap, p) : opt.infinity;
}

void updateblockkeys(int b, int& lowslot, int& violaslot, int& lifoslot, double& lowkey,
                     double& violakey, double& lifokey) {
  NodeStore& S = nodestore();
  if (b < 1 || b > static_cast<int>(S.table.size())) return;
  NodeBlock& B = nodeblock(b);
  lowslot = topof(B.lowerheap);
  // The infinity key moves an empty block behind blocks with finite bounds without removing it, so
  // it can return by a mere key change once it holds nodes again.
  lowkey = lowslot == -1 ? opt.infinity : heapnodevalue(B.lowerheap, B.lowerindex, lowslot);
  putitem(S.blklowerheap, S.blklowerindex, b, lowkey);
  if (S.doviola == 1) {
    // One test serves all queues because insertnode and nodeheapsremove put a slot into, and take
    // it out of, the heaps in use together.
    if (lowslot == -1) {
      violaslot = -1;
      violakey = opt.infinity;
    } else {
      violaslot = topof(B.violaheap);
      violakey = heapnodevalue(B.violaheap, B.violaindex, violaslot);
    }
    putitem(S.blkviolaheap, S.blkviolaindex, b, violakey);
  }
  if (S.dolifo == 1) {
    if (lowslot == -1) {
      lifoslot = -1;
      // LIFO keys are minus the creation number, so 0.0 sorts behind the negative keys of open
      // nodes and an empty block does not hide a filled one.
      lifokey = 0.0;
    } else {
      lifoslot = topof(B.lifoheap);
      lifokey = heapnodevalue(B.lifoheap, B.lifoindex, lifoslot);
    }
    putitem(S.blklifoheap, S.blklifoindex, b, lifokey);
  }
}

void bestboundnode(int b, int count, int& slot, int& bestblk, double& best, double& second,
                   double dflt) {
  NodeStore& S = nodestore();
  auto secondof = [&](NodeBlock& B) {
    const int s2 = isheap(B.lowerheap) ? heapsecond(B.lowerheap) : -1;
    return s2 == -1 ? dflt : heapnodevalue(B.lowerheap, B.lowerindex, s2);
  };
  bestblk = b;
  // This part settles the answer for block b alone, which is final when count is 1. For a valid
  // slot, best is left as the caller passed it.
  if (slot == -1) {
    best = dflt;
    second = dflt;
  } else if (b >= 1 && b <= static_cast<int>(S.table.size())) {
    second = secondof(nodeblock(b));
  }
  if (count == 1) return;
  const int t = topof(S.blklowerheap);
  if (t < 1 || t > static_cast<int>(S.table.size()) || topof(nodeblock(t).lowerheap) == -1) {
    // No block holds a node.
    slot = -1;
    best = dflt;
    second = dflt;
    bestblk = b;
    return;
  }
  NodeBlock& T = nodeblock(t);
  bestblk = t;
  // The bound is read from the block-level key and not from the block's own heap, so
  // updateblockkeys must have run for each block whose nodes changed.
  best = heapnodevalue(S.blklowerheap, S.blklowerindex, t);
  slot = topof(T.lowerheap);
  second = secondof(T);
  // The second least bound is either the second node of the top block or the top node of the next
  // block. If the top block holds 3 and 9 and the next block starts at 5, second is 5.
  const int u = heapsecond(S.blklowerheap);
  if (u != -1) {
    const double ukey = heapnodevalue(S.blklowerheap, S.blklowerindex, u);
    if (ukey < second) second = ukey;
  }
}

void lifonode(int b, int count, int& slot, int& bestblk) {
  // The pointer to member tells topnode which heap to open in whichever block turns out to be on
  // top.
  topnode(nodestore().blklifoheap, &NodeBlock::lifoheap, b, count, slot, bestblk);
}

void violanode(int b, int count, int& slot, int& bestblk) {
  topnode(nodestore().blkviolaheap, &NodeBlock::violaheap, b, count, slot, bestblk);
}

}  // namespace tov
