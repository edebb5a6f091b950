/*
 * Gives arrays the size a caller asks for. An ensure request returns at once when the array
 * already fits; otherwise it goes through reallocate, which drops the contents. The 1-D and
 * integer 2-D resizes save the leading elements in a scratch buffer, reallocate, and copy them
 * back. The real 2-D and heap resizes fill a new array instead and swap it in last.
 */
#include "foundation/growable.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <stdexcept>

#include "foundation/heap.h"

namespace tov {

namespace {

// Copy buffers of the keep-contents resizes, shared with the index sorts.
struct ScratchArrays {
  Arr<int> ints;
  Arr<int> low;
  Arr<int> keys;
  Arr<int> logicals;
  Arr<double> reals;
};
ScratchArrays scratch;

// Frees the old block first, then allocates (Arr: n, lb; Arr2: rows, cols);
// on failure the array is left not allocated.
template <class A, class... Dims>
int reallocate(A& a, Dims... dims) {
  // Releasing first means the old and new blocks never take memory together; callers must save
  // what they need beforehand.
  a.release();
  try {
    a.assign(dims...);
  } catch (const std::bad_alloc&) {
    a.release();
    return -1;
  } catch (const std::length_error&) {
    a.release();
    return -1;
  }
  return 0;
}

template <class T>
int ensure1d(Arr<T>& a, int n, int lb) {
  if (n < 0 || lb < 0) return -1;
  int need = std::max(1, n);
  // A larger array is left as it is: with extent 10 and lb 1, a request for 4 at lb 1 changes
  // nothing, while the same request at lb 0 reallocates to 4 elements.
  if (a.allocated() && a.lb() == lb && a.extent() >= need) return 0;
  return reallocate(a, need, lb);
}

template <class T>
int ensure2d(Arr2<T>& a, int rows, int cols) {
  if (rows < 0 || cols < 0) return -1;
  int nr = std::max(1, rows), nc = std::max(1, cols);
  if (a.allocated() && a.rows() >= nr && a.cols() >= nc) return 0;
  // Both extents take the requested size, so one may shrink: a 10 x 2 array asked for 3 x 5
  // becomes 3 x 5.
  return reallocate(a, nr, nc);
}

// Elements are kept by place, not by index: moving from lb 1 to lb 0 turns a(1) into a(0). buf
// must be a different array from a, or reallocate would free the saved copy. If buf cannot grow, a
// is still intact; if reallocate fails, a is left not allocated.
template <class T>
int resize1d(Arr<T>& a, int n, int lb, Arr<T>& buf) {
  if (n < 0 || lb < 0) return -1;
  int need = std::max(1, n);
  int cur = a.allocated() ? a.extent() : 0;
  if (a.allocated() && a.lb() == lb && cur == need) return 0;
  int keep = std::min(cur, need);
  if (keep > 0) {
    if (ensure1d(buf, keep, 1) != 0) return -1;
    std::copy(a.data(), a.data() + keep, buf.data());
  }
  if (reallocate(a, need, lb) != 0) return -1;
  std::copy(buf.data(), buf.data() + keep, a.data());
  return 0;
}

}  // namespace

int ensureint(Arr<int>& a, int n, int lb) { return ensure1d(a, n, lb); }
// No per-type memory cap is kept (every run has none), so this is ensureint with lb 1.
int ensureintnocap(Arr<int>& a, int n) { return ensure1d(a, n, 1); }
int ensurelogical(Arr<int>& a, int n) { return ensure1d(a, n, 1); }
int ensurereal(Arr<double>& a, int n) { return ensure1d(a, n, 1); }
int ensurereal(Arr<double>& a, int n, int lb) { return ensure1d(a, n, lb); }
int ensurebyte(Arr<unsigned char>& a, int n) { return ensure1d(a, n, 1); }
int ensureint2d(Arr2<int>& a, int rows, int cols) { return ensure2d(a, rows, cols); }
int ensurereal2d(Arr2<double>& a, int rows, int cols) { return ensure2d(a, rows, cols); }

int resizeint(Arr<int>& a, int n, int lb) { return resize1d(a, n, lb, scratch.ints); }
int resizelogical(Arr<int>& a, int n) { return resize1d(a, n, 1, scratch.logicals); }
int resizereal(Arr<double>& a, int n) { return resize1d(a, n, 1, scratch.reals); }

int resizeint2d(Arr2<int>& a, int rows, int cols) {
  if (rows < 0 || cols < 0) return -1;
  int nr = std::max(1, rows), nc = std::max(1, cols);
  int oldr = a.rows(), oldc = a.cols();
  if (a.allocated() && oldr == nr && oldc == nc) return 0;
  int kr = std::min(oldr, nr), kc = std::min(oldc, nc);
  // Widened because the product of two int extents can exceed int, while the scratch array is
  // sized by an int.
  long long keep = static_cast<long long>(kr) * kc;
  if (keep > INT_MAX) return -1;
  Arr<int>& buf = scratch.ints;
  if (keep > 0) {
    if (ensure1d(buf, static_cast<int>(keep), 1) != 0) return -1;
    int k = 1;
    // Packs the kept block column by column, and the loop after the reallocation must read in the
    // same order. Going from 3 x 2 to 2 x 4 keeps 2 x 2, so buf(3) holds a(1, 2) and returns
    // there.
    for (int j = 1; j <= kc; ++j)
      for (int i = 1; i <= kr; ++i) buf(k++) = a(i, j);
  }
  if (reallocate(a, nr, nc) != 0) return -1;
  if (keep > 0) {
    int k = 1;
    for (int j = 1; j <= kc; ++j)
      for (int i = 1; i <= kr; ++i) a(i, j) = buf(k++);
  }
  return 0;
}

int ensureheap(Arr<double>& heap, Arr<int>& positions, int q) {
  if (q < 0 || 2LL * q + 2 > INT_MAX) return -1;
  if (ensurereal(heap, 2 * q + 2) != 0) return -1;
  int k = 1;
  // Moves k from 1 to 2q + 3, so k - 1 is the block size: q = 3 gives 8 words.
  heapwords(k, q);
  if (k - 1 > heap.extent() && ensurereal(heap, k - 1) != 0) return -1;
  if (ensureint(positions, q) != 0) return -1;
  if (heapinit(heap, q) != 0) return -1;
  return 0;
}

int resizereal2d(Arr2<double>& a, int rows, int cols) {
  if (rows < 0 || cols < 0) return -1;
  const int nr = std::max(1, rows), nc = std::max(1, cols);
  if (a.allocated() && a.rows() == nr && a.cols() == nc) return 0;
  Arr2<double> b;
  if (reallocate(b, nr, nc) != 0) return -1;
  const int kr = std::min(a.rows(), nr), kc = std::min(a.cols(), nc);
  for (int j = 1; j <= kc; ++j)
    for (int i = 1; i <= kr; ++i) b(i, j) = a(i, j);
  std::swap(a, b);
  return 0;
}

int resizeheap(Arr<double>& heap, Arr<int>& positions, int q) {
  if (!heap.allocated() || heap.extent() < 2) return ensureheap(heap, positions, q);
  const Heap& old = heapof(heap);
  // A capacity below the item count is refused, since items would be lost.
  if (q < old.count || 2LL * q + 2 > INT_MAX) return -1;
  Arr<double> block;
  Arr<int> pos;
  if (reallocate(block, 2 * q + 2, 1) != 0 || reallocate(pos, std::max(1, q), 1) != 0) return -1;
  heapinit(block, q);
  Heap& h = heapof(block);
  // Items keep their positions, so the heap order and the saved position entries stay valid
  // without sifting.
  for (int p = 0; p < old.count; ++p) h.items()[p] = old.items()[p];
  h.count = old.count;
  pos.fill(-1);
  const int keep = std::min(positions.allocated() ? positions.extent() : 0, pos.extent());
  for (int i = 0; i < keep; ++i) pos.data()[i] = positions.data()[i];
  // References obtained from heapof before this swap no longer refer to the caller's heap.
  std::swap(heap, block);
  std::swap(positions, pos);
  return 0;
}

Arr<int>& scratchint() { return scratch.ints; }
Arr<int>& scratchlow() { return scratch.low; }
Arr<int>& scratchkeys() { return scratch.keys; }
Arr<int>& scratchlogical() { return scratch.logicals; }
Arr<double>& scratchreal() { return scratch.reals; }

void freescratch() {
  scratch.ints.release();
  scratch.low.release();
  scratch.keys.release();
  scratch.logicals.release();
  scratch.reals.release();
}

}  // namespace tov
