// Binary min-heap of (value, index) items that lives inside a caller's real
// array: a heap of capacity q takes 2 + 2q eight-byte words, the record in the
// first two and two per item after it. The heap owns no memory; ensureheap
// (growable.h) sizes the block and its position array.
//
// Positions are 0-based. The optional position array is indexed by item
// index: entry index - 1 holds the item's position, -1 once it was removed
// (pass positions.data() of a 1-based Arr<int>, so that positions(i) is the
// position of item i, or nullptr for none). Entries of indices that were never
// inserted are not touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "foundation/array.h"

namespace tov {

struct HeapItem {
  double value;
  std::int32_t index;  // the caller's 1-based item number
};

// The record at the start of a heap block. The items are found by their
// offset from the record, so a copied or moved block is still a valid heap.
struct Heap {
  std::int32_t count;     // items held, 0 <= count <= capacity
  std::int32_t capacity;  // maximum number of items
  std::ptrdiff_t itemsoffset;  // bytes from the record to the first item

  HeapItem* items() {
    return std::launder(reinterpret_cast<HeapItem*>(reinterpret_cast<char*>(this) + itemsoffset));
  }
  const HeapItem* items() const {
    return std::launder(
        reinterpret_cast<const HeapItem*>(reinterpret_cast<const char*>(this) + itemsoffset));
  }

  Heap(const Heap&) = delete;  // a record only makes sense inside its block
  Heap& operator=(const Heap&) = delete;

 private:
  friend int heapinit(Arr<double>& block, int q);
  Heap(std::int32_t cap, std::ptrdiff_t off) : count(0), capacity(cap), itemsoffset(off) {}
};

static_assert(sizeof(Heap) == 2 * sizeof(double), "a heap record takes two words");
static_assert(sizeof(HeapItem) == 2 * sizeof(double), "a heap item takes two words");

// k := k + 2 + 2q, the words of a heap of capacity q; returns the previous k.
// Called with k = 1, k - 1 is the size of the block.
int heapwords(int& k, int q);
// k := k + ceil(q / 2), the eight-byte words of q 32-bit integers; returns the previous k.
int intwords(int& k, int q);

// Makes the block an empty heap of capacity q. Returns 0, or -1 (block
// untouched) when q < 0 or the block holds fewer than 2 + 2q words.
int heapinit(Arr<double>& block, int q);
// The record of a block made by heapinit.
Heap& heapof(Arr<double>& block);
const Heap& heapof(const Arr<double>& block);

// Adds (value, index). Returns the number of items held before the insertion,
// or -1 (nothing changes) when the heap is full.
int heapinsert(Heap& h, int index, double value, int* positions);
// Removes the item at position p. Returns 0, or -1 with a message on standard
// error when p is out of range.
int heapremove(Heap& h, int p, int* positions);
// Gives the item at position p the value v and restores the order; a change of
// at most 1e-15 is ignored. Returns 0, or -1 with a message when p is out of range.
int heapupdate(Heap& h, int p, double v, int* positions);
// The index on top (a smallest value), -1 when the heap is empty.
int heaptop(const Heap& h);
// The index of a second-best item (the smaller child of the top, the right one
// on a tie), -1 with fewer than two items.
int heapsecond(const Heap& h);
// The value at position p (no range check).
double heapitem(const Heap& h, int p);
int heapsize(const Heap& h);

// The same operations on a block made by heapinit.
inline int heapinsert(Arr<double>& b, int index, double value, int* positions) {
  return heapinsert(heapof(b), index, value, positions);
}
inline int heapremove(Arr<double>& b, int p, int* positions) {
  return heapremove(heapof(b), p, positions);
}
inline int heapupdate(Arr<double>& b, int p, double v, int* positions) {
  return heapupdate(heapof(b), p, v, positions);
}
inline int heaptop(const Arr<double>& b) { return heaptop(heapof(b)); }
inline int heapsecond(const Arr<double>& b) { return heapsecond(heapof(b)); }
inline double heapitem(const Arr<double>& b, int p) { return heapitem(heapof(b), p); }
inline int heapsize(const Arr<double>& b) { return heapsize(heapof(b)); }

}  // namespace tov
