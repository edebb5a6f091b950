/*
 * Checks how one- and two-dimensional arrays are sized, with 0 returned on success and -1 on
 * failure. An ensure call guarantees room and may drop the contents, while a resize call sets the
 * exact size and carries the leading elements over through shared scratch arrays. Because that
 * scratch outlives a single test, the tests that depend on its size release it first. Heap blocks
 * are sized through the same layer. The tests for exhausted memory run in child processes, since
 * the limit they set would otherwise hit the tests that follow.
 */
#include "foundation/growable.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "foundation/heap.h"

namespace tov {
namespace {

// A request for 0 still allocates one element, so a successful call leaves an allocated array with
// a valid data pointer.
TEST(Ensure, ZeroRequestOnUnallocatedGivesOneElement) {
  Arr<int> a;
  EXPECT_EQ(arraysize(a), 0);
  EXPECT_EQ(ensureint(a, 0), 0);
  EXPECT_TRUE(a.allocated());
  EXPECT_EQ(arraysize(a), 1);
  EXPECT_EQ(a.lb(), 1);

  Arr<unsigned char> b;
  EXPECT_EQ(ensurebyte(b, 0), 0);
  EXPECT_EQ(arraysize(b), 1);
}

// Comparing the data pointer shows that nothing was reallocated, which the size and values alone
// would not prove.
TEST(Ensure, LargeEnoughArrayIsLeftAsItIs) {
  Arr<double> a;
  ASSERT_EQ(ensurereal(a, 10), 0);
  for (int i = 1; i <= 10; ++i) a(i) = i;
  const double* block = a.data();
  EXPECT_EQ(ensurereal(a, 4), 0);
  EXPECT_EQ(arraysize(a), 10);  // never shrinks
  EXPECT_EQ(a.data(), block);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(a(i), i);
}

// Growth adds no slack: 3 to 7 gives 7 elements. Logical arrays are plain int arrays, so the same
// array can pass through both the logical and the int calls.
TEST(Ensure, GrowingGivesExactlyTheRequest) {
  Arr<int> a;
  ASSERT_EQ(ensurelogical(a, 3), 0);
  EXPECT_EQ(ensurelogical(a, 7), 0);
  EXPECT_EQ(arraysize(a), 7);
  EXPECT_EQ(a.lb(), 1);
  EXPECT_EQ(ensureintnocap(a, 9), 0);
  EXPECT_EQ(arraysize(a), 9);
}

// A negative count, extent or lower bound is refused before the array is touched. This differs
// from a failed allocation, which can leave the array unallocated, so sizes and marker values are
// checked again at the end.
TEST(Ensure, NegativeRequestsFailAndLeaveTheArray) {
  Arr<int> i;
  Arr<double> r;
  Arr<unsigned char> b;
  Arr2<int> i2;
  Arr2<double> r2;
  ASSERT_EQ(ensureint(i, 4), 0);
  ASSERT_EQ(ensurereal(r, 4), 0);
  ASSERT_EQ(ensurebyte(b, 4), 0);
  ASSERT_EQ(ensureint2d(i2, 2, 3), 0);
  ASSERT_EQ(ensurereal2d(r2, 2, 3), 0);
  i(2) = 42;
  r(2) = 4.5;

  EXPECT_EQ(ensureint(i, -1), -1);
  EXPECT_EQ(ensureint(i, 4, -1), -1);
  EXPECT_EQ(ensureintnocap(i, -1), -1);
  EXPECT_EQ(ensurelogical(i, -1), -1);
  EXPECT_EQ(resizeint(i, -1), -1);
  EXPECT_EQ(resizeint(i, 2, -1), -1);
  EXPECT_EQ(resizelogical(i, -1), -1);
  EXPECT_EQ(ensurereal(r, -1), -1);
  EXPECT_EQ(resizereal(r, -1), -1);
  EXPECT_EQ(ensurebyte(b, -1), -1);
  EXPECT_EQ(ensureint2d(i2, -1, 3), -1);
  EXPECT_EQ(ensurereal2d(r2, 2, -1), -1);
  EXPECT_EQ(resizeint2d(i2, 2, -3), -1);

  EXPECT_EQ(arraysize(i), 4);
  EXPECT_EQ(i(2), 42);
  EXPECT_EQ(arraysize(r), 4);
  EXPECT_EQ(r(2), 4.5);
  EXPECT_EQ(arraysize(b), 4);
  EXPECT_EQ(i2.rows(), 2);
  EXPECT_EQ(i2.cols(), 3);
  EXPECT_EQ(r2.rows(), 2);
  EXPECT_EQ(r2.cols(), 3);
}

// The second argument is a number of elements, not an upper bound: 5 elements from 0 end at index
// 4.
TEST(Ensure, LowerBoundZeroGivesNElementsFromZero) {
  Arr<int> a;
  ASSERT_EQ(ensureint(a, 5, 0), 0);
  EXPECT_EQ(a.lb(), 0);
  EXPECT_EQ(a.ub(), 4);
  // A 1-based array of ample size is still rebuilt for a request from 0.
  Arr<int> b;
  ASSERT_EQ(ensureint(b, 20), 0);
  ASSERT_EQ(ensureint(b, 5, 0), 0);
  EXPECT_EQ(b.lb(), 0);
  EXPECT_GE(b.ub(), 4);
  // And back again.
  ASSERT_EQ(ensureint(b, 3), 0);
  // The default lower bound is 1. Changing the bound back rebuilds the array, so its size is now
  // the 3 requested.
  EXPECT_EQ(b.lb(), 1);
  EXPECT_EQ(b.ub(), 3);
}

// A rebuild takes both extents from the request and does not keep the larger old one. Asking a 4 x
// 3 array for 2 x 5 gives 2 x 5, not 4 x 5, so callers must pass the full size they need.
TEST(Ensure, TwoDimensionalGrowsWhenEitherExtentIsShort) {
  Arr2<double> a;
  ASSERT_EQ(ensurereal2d(a, 0, 0), 0);
  EXPECT_EQ(a.rows(), 1);
  EXPECT_EQ(a.cols(), 1);
  ASSERT_EQ(ensurereal2d(a, 4, 3), 0);
  a(4, 3) = 7.0;
  EXPECT_EQ(ensurereal2d(a, 2, 3), 0);  // both suffice: untouched
  EXPECT_EQ(a.rows(), 4);
  EXPECT_EQ(a(4, 3), 7.0);
  EXPECT_EQ(ensurereal2d(a, 2, 5), 0);  // columns short: rebuilt at the request
  EXPECT_EQ(a.rows(), 2);
  EXPECT_EQ(a.cols(), 5);

  Arr2<int> b;
  ASSERT_EQ(ensureint2d(b, 3, 2), 0);
  EXPECT_EQ(ensureint2d(b, 5, 1), 0);
  EXPECT_EQ(b.rows(), 5);
  EXPECT_EQ(b.cols(), 1);
}

// Each extent is a valid int, but their product is about 4.6e18 elements. The failure must come
// back as -1 and not escape as an exception, and the array then reports 0 rows.
TEST(Ensure, ImpossibleSizeFailsAndLeavesArrayUnallocated) {
  // rows x cols beyond what any vector may hold: the allocation is refused
  // after the old block was freed.
  Arr2<int> a;
  ASSERT_EQ(ensureint2d(a, 2, 2), 0);
  EXPECT_EQ(ensureint2d(a, INT_MAX, INT_MAX), -1);
  EXPECT_FALSE(a.allocated());
  EXPECT_EQ(a.rows(), 0);
}

// The number of elements kept is the smaller of the old and new sizes: 5 survive the step to 8,
// and 3 the step to 3. Unlike ensure, resize does shrink.
TEST(Resize, KeepsLeadingElementsWhenGrowingAndShrinking) {
  Arr<int> a;
  ASSERT_EQ(resizeint(a, 5), 0);  // not allocated: allocated, nothing copied
  EXPECT_EQ(arraysize(a), 5);
  for (int i = 1; i <= 5; ++i) a(i) = 10 * i;

  ASSERT_EQ(resizeint(a, 8), 0);
  EXPECT_EQ(arraysize(a), 8);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(a(i), 10 * i);

  ASSERT_EQ(resizeint(a, 3), 0);
  EXPECT_EQ(arraysize(a), 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(a(i), 10 * i);

  // A request for 0 is raised to 1, so the first element survives.
  ASSERT_EQ(resizeint(a, 0), 0);  // at least one element
  EXPECT_EQ(arraysize(a), 1);
  EXPECT_EQ(a(1), 10);

  Arr<double> r;
  ASSERT_EQ(ensurereal(r, 3), 0);
  r(1) = 0.5;
  r(2) = 1.5;
  r(3) = 2.5;
  ASSERT_EQ(resizereal(r, 6), 0);
  EXPECT_EQ(arraysize(r), 6);
  EXPECT_EQ(r(1), 0.5);
  EXPECT_EQ(r(3), 2.5);

  Arr<int> l;
  ASSERT_EQ(ensurelogical(l, 2), 0);
  l(1) = -1;
  l(2) = 0;
  ASSERT_EQ(resizelogical(l, 4), 0);
  EXPECT_EQ(l(1), -1);
  EXPECT_EQ(l(2), 0);
}

// An equal size returns early, so pointers into the array stay valid.
TEST(Resize, SameSizeLeavesTheBlockAlone) {
  Arr<int> a;
  ASSERT_EQ(ensureint(a, 4), 0);
  const int* block = a.data();
  EXPECT_EQ(resizeint(a, 4), 0);
  EXPECT_EQ(a.data(), block);
}

// Elements keep their order, not their index: the value at a(1) moves to a(0).
TEST(Resize, NewLowerBoundKeepsLeadingElementsInOrder) {
  Arr<int> a;
  ASSERT_EQ(ensureint(a, 4), 0);
  for (int i = 1; i <= 4; ++i) a(i) = i;
  ASSERT_EQ(resizeint(a, 4, 0), 0);
  EXPECT_EQ(a.lb(), 0);
  EXPECT_EQ(a.ub(), 3);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(a(i), i + 1);
}

// Elements keep their (row, column) place, not their place in memory. The common part of 3 x 4 and
// 5 x 2 is 3 x 2. The values encode the position, so a(3, 2) = 32 would show up in the wrong cell
// if the block were copied straight through.
TEST(Resize, TwoDimensionalKeepsBlockInPlace) {
  Arr2<int> a;
  ASSERT_EQ(ensureint2d(a, 3, 4), 0);
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 3; ++i) a(i, j) = 10 * i + j;
  ASSERT_EQ(resizeint2d(a, 5, 2), 0);
  EXPECT_EQ(a.rows(), 5);
  EXPECT_EQ(a.cols(), 2);
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(a(i, j), 10 * i + j) << i << "," << j;

  Arr2<int> b;  // not allocated: allocated, nothing copied
  ASSERT_EQ(resizeint2d(b, 0, 3), 0);
  EXPECT_EQ(b.rows(), 1);
  EXPECT_EQ(b.cols(), 3);
}

// Scratch holds only the elements to be kept, 50 when growing from 50 to 100 and 10 when shrinking
// from 30 to 10. The checks use lower limits because scratch may be larger than that.
TEST(Scratch, ResizeGrowsScratchAndFreescratchReleasesIt) {
  freescratch();
  Arr<double> r;
  ASSERT_EQ(ensurereal(r, 50), 0);
  ASSERT_EQ(resizereal(r, 100), 0);
  EXPECT_GE(arraysize(scratchreal()), 50);
  Arr<int> a;
  ASSERT_EQ(ensureint(a, 30), 0);
  ASSERT_EQ(resizeint(a, 10), 0);
  EXPECT_GE(arraysize(scratchint()), 10);
  freescratch();
  EXPECT_FALSE(scratchint().allocated());
  EXPECT_FALSE(scratchlow().allocated());
  EXPECT_FALSE(scratchkeys().allocated());
  EXPECT_FALSE(scratchlogical().allocated());
  EXPECT_FALSE(scratchreal().allocated());
}

// A heap of capacity q takes 2q + 2 words, so q = 0 gives 2 and q = 5 gives 12. The position array
// gets q entries, but at least one.
TEST(EnsureHeap, SizesBlockAndPositionsAndMakesAnEmptyHeap) {
  Arr<double> h;
  Arr<int> pos;
  ASSERT_EQ(ensureheap(h, pos, 0), 0);
  EXPECT_EQ(arraysize(h), 2);
  EXPECT_EQ(arraysize(pos), 1);
  EXPECT_EQ(heapsize(h), 0);
  EXPECT_EQ(heapinsert(h, 1, 0.0, pos.data()), -1);

  ASSERT_EQ(ensureheap(h, pos, 5), 0);
  EXPECT_EQ(arraysize(h), 12);
  EXPECT_EQ(arraysize(pos), 5);
  EXPECT_EQ(heapof(h).capacity, 5);
  ASSERT_EQ(heapinsert(h, 4, 1.0, pos.data()), 0);
  EXPECT_EQ(pos(4), 0);

  // A smaller capacity reuses the block but re-creates the heap empty.
  ASSERT_EQ(ensureheap(h, pos, 2), 0);
  // Capacity 2 needs just 6 words, so the block of 12 stays, but the heap records 2 as its limit.
  EXPECT_EQ(arraysize(h), 12);
  EXPECT_EQ(heapsize(h), 0);
  EXPECT_EQ(heapof(h).capacity, 2);
}

// With q = 1073741823, 2q + 2 is 2147483648, one more than an int can hold. The refusal comes
// before either array is allocated.
TEST(EnsureHeap, RefusesNegativeAndOversizedCapacity) {
  Arr<double> h;
  Arr<int> pos;
  EXPECT_EQ(ensureheap(h, pos, -1), -1);
  EXPECT_EQ(ensureheap(h, pos, INT_MAX / 2), -1);  // 2q + 2 passes INT_MAX
  EXPECT_FALSE(h.allocated());
  EXPECT_FALSE(pos.allocated());
}

// Exhausted memory, simulated by an address-space limit in a child process.
// The child reports its findings through its exit code: 0 when all hold.
long vmbytes() {
  // The first number in statm is the total virtual size in pages, which is the quantity that
  // RLIMIT_AS limits. A file that cannot be read gives -1.
  long pages = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  if (std::fscanf(f, "%ld", &pages) != 1) pages = -1;
  std::fclose(f);
  return pages < 0 ? -1 : pages * sysconf(_SC_PAGESIZE);
}

// The limit is set relative to the current size, so the tests do not depend on how much the
// process already uses. It stays in force, so call this only in a child process.
bool limitto(long extra) {
  long vm = vmbytes();
  if (vm < 0) return false;
  rlimit rl{};
  rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(vm + extra);
  return setrlimit(RLIMIT_AS, &rl) == 0;
}

constexpr int kMeg = 1 << 20;

// Each step has its own exit code, which tells a failed setup (1, 2) from a wrong result (3, 4).
int failedensure() {
  Arr<double> a;
  if (ensurereal(a, 4) != 0) return 1;
  if (!limitto(64L * kMeg)) return 2;
  if (ensurereal(a, 32 * kMeg) != -1) return 3;  // 256 MB
  if (a.allocated() || arraysize(a) != 0) return 4;
  return 0;
}

// Scratch must be released first, or a large block left from an earlier test would let the copy
// succeed. The old array is still whole because it is freed only after the copy has been made.
int failedscratch() {
  freescratch();
  Arr<double> a;
  if (ensurereal(a, 8 * kMeg) != 0) return 1;  // 64 MB
  a(1) = 1.25;
  a(8 * kMeg) = 2.5;
  if (!limitto(32L * kMeg)) return 2;
  // Keeping 8M elements needs a 64 MB scratch block, which is refused first.
  if (resizereal(a, 9 * kMeg) != -1) return 3;
  if (!a.allocated() || arraysize(a) != 8 * kMeg) return 4;
  if (a(1) != 1.25 || a(8 * kMeg) != 2.5) return 5;
  return 0;
}

// Here the copy succeeds and the old block is given up before the new one is requested, so the
// second failure loses the contents. After a -1 from resize, callers must check allocated() before
// using the array.
int failedfinal() {
  freescratch();
  Arr<double> a;
  if (ensurereal(a, 2 * kMeg) != 0) return 1;  // 16 MB
  if (!limitto(40L * kMeg)) return 2;
  // The 16 MB scratch copy fits, the 256 MB block does not.
  if (resizereal(a, 32 * kMeg) != -1) return 3;
  if (a.allocated()) return 4;
  return 0;
}

// EXPECT_EXIT runs the statement in a child process, and std::exit turns the returned step number
// into its exit code.
TEST(OutOfMemory, EnsureFailureLeavesArrayUnallocated) {
  EXPECT_EXIT(std::exit(failedensure()), testing::ExitedWithCode(0), "");
}

TEST(OutOfMemory, ResizeFailingOnScratchLeavesArrayUntouched) {
  EXPECT_EXIT(std::exit(failedscratch()), testing::ExitedWithCode(0), "");
}

TEST(OutOfMemory, ResizeFailingOnFinalBlockLeavesArrayUnallocated) {
  EXPECT_EXIT(std::exit(failedfinal()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tov
