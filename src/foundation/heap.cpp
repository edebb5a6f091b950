/*
 * Keeps the smallest value at position 0 of a binary tree stored in the caller's block. Insertion
 * appends an item and sifts it up; removal and update change one position and let restore pick the
 * direction. Exchanges go through swapitems, which keeps the position array in step, so a heap
 * that uses one needs the same array passed to each changing call.
 */
#include "foundation/heap.h"

#include <cassert>
#include <cmath>
#include <cstdio>

namespace tov {

namespace {

// Exchanges the items at positions a and b and records their new positions.
void swapitems(HeapItem* it, int a, int b, int* positions) {
  HeapItem t = it[a];
  it[a] = it[b];
  it[b] = t;
  if (positions) {
    positions[it[a].index - 1] = a;
    positions[it[b].index - 1] = b;
  }
}

// Equal values are never exchanged, so an item equal to its parent stays below it.
void siftup(Heap& h, int a, int* positions) {
  HeapItem* it = h.items();
  while (a > 0) {
    int i = (a - 1) / 2;
    if (it[i].value > it[a].value) swapitems(it, i, a, positions);
    a = i;
  }
}

// A tie between the two children goes to the right child.
void siftdown(Heap& h, int a, int* positions) {
  HeapItem* it = h.items();
  int c;
  while ((c = 2 * a + 1) < h.count) {
    // The smaller child is taken so that it can stand above its sibling. With 6 items, position 2
    // has only the left child 5, and the first test keeps position 6 from being read.
    if (c + 1 < h.count && it[c + 1].value <= it[c].value) c = c + 1;
    if (it[a].value > it[c].value) swapitems(it, a, c, positions);
    a = c;
  }
}

// After the item at p changed: up when it is smaller than its parent, else down.
void restore(Heap& h, int p, int* positions) {
  const HeapItem* it = h.items();
  if (p > 0 && it[(p - 1) / 2].value > it[p].value) {
    siftup(h, p, positions);
  } else {
    siftdown(h, p, positions);
  }
}

bool outofrange(const Heap& h, int p) {
  if (p < 0 || p >= h.count) {
    std::fprintf(stderr, "Error: Node %d beyond heap[%d] limits\n", p, h.count);
    return true;
  }
  return false;
}

}  // namespace

int heapwords(int& k, int q) {
  int k0 = k;
  k = k + 2 + 2 * q;
  return k0;
}

int intwords(int& k, int q) {
  int k0 = k;
  // Rounds up, as two integers share a word: q = 5 takes 3 words.
  k = k + (q + 1) / 2;
  return k0;
}

int heapinit(Arr<double>& block, int q) {
  if (q < 0 || !block.allocated()) return -1;
  if (static_cast<long long>(block.extent()) < 2 + 2 * static_cast<long long>(q)) return -1;
  char* base = reinterpret_cast<char*>(block.data());
  // The items start right after the record, at the third word of the block.
  new (base) Heap(q, static_cast<std::ptrdiff_t>(sizeof(Heap)));
  // Start the lifetime of the item slots; no values are written.
  for (int p = 0; p < q; ++p) new (base + sizeof(Heap) + p * sizeof(HeapItem)) HeapItem;
  return 0;
}

Heap& heapof(Arr<double>& block) {
  assert(block.allocated() && block.extent() >= 2);
  return *std::launder(reinterpret_cast<Heap*>(block.data()));
}

const Heap& heapof(const Arr<double>& block) {
  assert(block.allocated() && block.extent() >= 2);
  return *std::launder(reinterpret_cast<const Heap*>(block.data()));
}

int heapinsert(Heap& h, int index, double value, int* positions) {
  if (h.count >= h.capacity) return -1;
  assert(positions == nullptr || index >= 1);
  int before = h.count;
  HeapItem* it = h.items();
  it[before].value = value;
  it[before].index = index;
  // Recorded before sifting, because an item that is already in place is never exchanged and would
  // get no entry.
  if (positions) positions[index - 1] = before;
  h.count = before + 1;
  siftup(h, before, positions);
  return before;
}

int heapremove(Heap& h, int p, int* positions) {
  if (outofrange(h, p)) return -1;
  HeapItem* it = h.items();
  int last = h.count - 1;
  if (p == last) {
    h.count = last;
    if (positions) positions[it[last].index - 1] = -1;
    return 0;
  }
  swapitems(it, p, last, positions);
  // The count drops before restore, so sifting cannot reach the removed item.
  h.count = last;
  if (positions) positions[it[last].index - 1] = -1;
  // The moved item may have to rise: removing 9 from 1, 4, 2, 9, 5, 3 puts 3 below 4, and the two
  // are exchanged.
  restore(h, p, positions);
  return 0;
}

int heapupdate(Heap& h, int p, double v, int* positions) {
  if (outofrange(h, p)) return -1;
  HeapItem* it = h.items();
  // An ignored change leaves the old value stored, so small steps add up: from 0, 6e-16 is
  // skipped, but a later 1.2e-15 is stored.
  if (std::fabs(it[p].value - v) <= 1e-15) return 0;
  it[p].value = v;
  restore(h, p, positions);
  return 0;
}

int heaptop(const Heap& h) { return h.count > 0 ? h.items()[0].index : -1; }

int heapsecond(const Heap& h) {
  if (h.count < 2) return -1;
  const HeapItem* it = h.items();
  // With two items, position 2 holds no current item and must not be compared.
  if (h.count == 2) return it[1].index;
  return it[2].value > it[1].value ? it[1].index : it[2].index;
}

double heapitem(const Heap& h, int p) { return h.items()[p].value; }

int heapsize(const Heap& h) { return h.count; }

}  // namespace tov
