// The one family of routines through which the solver core sizes its arrays.
//
// Ensure routines make an array hold at least the requested number of
// elements; when they must reallocate, the old contents are lost and the new
// elements are left for the caller to fill. Resize routines give an array
// exactly the requested size and keep its leading elements. Every routine
// returns 0 on success and -1 on failure (a negative size or lower bound, or
// exhausted memory); nothing is printed here, the caller reports and cleans up.
//
// Element types: int, boolean word (32-bit int, true -1, false 0), real
// (double) and byte flag (unsigned char).
//
// Lower bounds: a 1-D request for n elements with lower bound lb gives
// max(1, n) elements lb .. lb + max(1, n) - 1. An array whose lower bound
// differs from the requested one is always reallocated (ensure) or moved
// (resize, leading elements kept), so a caller never indexes from a bound
// the array does not have.
//
// The keep-contents resizes copy through scratch arrays that the index sorts
// (numeric.h) use as well: a resize and a sort never run nested, and nobody
// keeps data in the scratch arrays across a call of either.
#pragma once

#include "foundation/array.h"

namespace tov {

// Extent of a 1-D array, 0 when it is not allocated.
template <class T>
int arraysize(const Arr<T>& a) {
  return a.extent();
}

// Ensure members: at least max(1, n) elements, contents not kept on growth.
int ensureint(Arr<int>& a, int n, int lb = 1);
int ensureintnocap(Arr<int>& a, int n);
int ensurelogical(Arr<int>& a, int n);
int ensurereal(Arr<double>& a, int n);
int ensurereal(Arr<double>& a, int n, int lb);
int ensurebyte(Arr<unsigned char>& a, int n);
// At least max(1, rows) x max(1, cols); reallocated (contents lost) when either
// extent is short.
int ensureint2d(Arr2<int>& a, int rows, int cols);
int ensurereal2d(Arr2<double>& a, int rows, int cols);

// Resize members: exactly max(1, n) elements (they also shrink); the first
// min(old, new) elements are kept, the rest are left for the caller.
int resizeint(Arr<int>& a, int n, int lb = 1);
int resizelogical(Arr<int>& a, int n);
int resizereal(Arr<double>& a, int n);
// Exactly max(1, rows) x max(1, cols); the leading min(old, new) block of rows
// and columns stays at the same (row, column) places.
int resizeint2d(Arr2<int>& a, int rows, int cols);

// Sizes the block of a heap of capacity q (heap.h) and its position array
// (entries 1..q, entry i holding the position of item i; at least one entry),
// then makes the block an empty heap of capacity q. Contents are not kept.
int ensureheap(Arr<double>& heap, Arr<int>& positions, int q);

// Keep-contents growth for storage that grows with what it holds. Both build
// the larger array first and leave the old one as it was when that fails.
// resizereal2d: at least max(1, rows) x max(1, cols); the leading block of
// rows and columns stays at the same (row, column) places.
int resizereal2d(Arr2<double>& a, int rows, int cols);
// resizeheap: the heap (made by ensureheap) gets capacity q >= its item
// count, keeping its items; positions keeps entries 1..old extent, and the
// new entries are -1 (not in the heap). A block that is no heap yet is made
// an empty one (ensureheap).
int resizeheap(Arr<double>& heap, Arr<int>& positions, int q);

// Scratch arrays shared by the keep-contents resizes and the index sorts.
// All are 1-based, grown on demand and kept at their largest size until
// freescratch releases them.
Arr<int>& scratchint();      // resize copies; the sorts' upper ends of pending ranges
Arr<int>& scratchlow();      // the sorts' lower ends of pending ranges
Arr<int>& scratchkeys();     // qsortintcopy's copies of the keys
Arr<int>& scratchlogical();  // resizelogical copies
Arr<double>& scratchreal();  // resizereal copies; qsortrealasc's copies of the keys
void freescratch();

}  // namespace tov
