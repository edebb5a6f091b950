/*
 * Checks a heap with the smallest value on top that lives inside a plain array of doubles. Items
 * are known to callers by an index, while removal and update take a 0-based heap position. The
 * position array links the two, and each operation must keep it current as items move. Tests
 * therefore look up a position just before they use it, and a shared check compares the heap order
 * and the position entries after changes.
 */
#include "foundation/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/growable.h"

namespace tov {
namespace {

// A heap of capacity q with a position array for items 1..maxindex.
struct HeapFixture {
  Arr<double> block;
  // Indexed by item from 1. An entry is the item's current 0-based position, -1 after its removal,
  // and -7 here if it was never inserted.
  Arr<int> pos;
  // ensureheap gives pos only q entries, so it is enlarged when item indices run beyond the
  // capacity, as in HeapFixture(2, 3). The fill comes last because enlarging may drop the
  // contents. EXPECT is used because ASSERT returns from the function, which a constructor does
  // not allow.
  HeapFixture(int q, int maxindex) {
    EXPECT_EQ(ensureheap(block, pos, q), 0);
    EXPECT_EQ(ensureint(pos, maxindex), 0);
    pos.fill(-7);  // "never inserted" marker
  }
  Heap& h() { return heapof(block); }
  int insert(int index, double v) { return heapinsert(h(), index, v, pos.data()); }
  // p is a heap position, not an item index; use pos(index) to get it.
  int remove(int p) { return heapremove(h(), p, pos.data()); }
  int update(int p, double v) { return heapupdate(h(), p, v, pos.data()); }

  // Heap order holds and every held item's position entry points at it.
  void check() {
    // With 0-based positions the parent of p is (p - 1) / 2. A failing ASSERT leaves just this
    // function, so the calling test goes on.
    const Heap& hp = h();
    const HeapItem* it = hp.items();
    for (int p = 1; p < hp.count; ++p)
      ASSERT_LE(it[(p - 1) / 2].value, it[p].value) << "order broken at " << p;
    for (int p = 0; p < hp.count; ++p) ASSERT_EQ(pos(it[p].index), p);
  }
};

// Both functions return the old counter as the start of the new section and move the counter past
// it. Integers are packed two to a word and rounded up, so 3 integers take 2 words and 7 take 4.
TEST(HeapWords, CountWords) {
  int k = 1;
  EXPECT_EQ(heapwords(k, 3), 1);
  EXPECT_EQ(k, 9);  // 2 + 2*3 words after word 1
  k = 1;
  heapwords(k, 0);
  EXPECT_EQ(k, 3);
  struct {
    int q, words;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {7, 4}};
  for (auto c : cases) {
    int w = 5;
    EXPECT_EQ(intwords(w, c.q), 5);
    EXPECT_EQ(w - 5, c.words) << c.q;
  }
}

// Capacity 3 needs 2 * 3 + 2 = 8 words and the block has 7, while capacity 2 needs 6. An
// unallocated block is refused even for capacity 0.
TEST(HeapInit, RefusesTooSmallBlock) {
  Arr<double> b;
  ASSERT_EQ(ensurereal(b, 7), 0);
  EXPECT_EQ(heapinit(b, 3), -1);  // needs 8 words
  EXPECT_EQ(heapinit(b, -1), -1);
  ASSERT_EQ(heapinit(b, 2), 0);
  EXPECT_EQ(heapsize(b), 0);
  EXPECT_EQ(heapof(b).capacity, 2);
  Arr<double> none;
  EXPECT_EQ(heapinit(none, 0), -1);
}

// The return value is the slot where the item was appended, which equals the count before the
// insertion, not where it ends up. Item 2 returns 1 but rises to position 0.
TEST(HeapInsert, SmallestOnTopWithPositions) {
  HeapFixture f(5, 5);
  EXPECT_EQ(f.insert(1, 3.0), 0);
  EXPECT_EQ(f.insert(2, 1.0), 1);
  EXPECT_EQ(f.insert(3, 2.0), 2);
  EXPECT_EQ(heaptop(f.h()), 2);
  EXPECT_EQ(f.pos(1), 1);
  EXPECT_EQ(f.pos(2), 0);
  EXPECT_EQ(f.pos(3), 2);
  EXPECT_EQ(f.pos(4), -7);  // never inserted: untouched
  EXPECT_EQ(heapsize(f.h()), 3);
  EXPECT_EQ(heapitem(f.h(), 0), 1.0);
}

// A full heap is an ordinary result reported by -1 alone, without the message that a bad position
// causes. The refused value would have been the smallest, yet neither the top nor the position
// entry changes.
TEST(HeapInsert, FullHeapRefusesSilently) {
  HeapFixture f(2, 3);
  ASSERT_EQ(f.insert(1, 1.0), 0);
  ASSERT_EQ(f.insert(2, 2.0), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(f.insert(3, 0.5), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(heapsize(f.h()), 2);
  EXPECT_EQ(heaptop(f.h()), 1);
  EXPECT_EQ(f.pos(3), -7);
}

// An inserted item rises only past a strictly larger parent, so equal values keep the earlier one
// on top. These tie rules are fixed because they decide which of several equal items is taken
// next.
TEST(HeapTies, FirstInsertedStaysOnTopAndRightChildWinsSiftDown) {
  HeapFixture f(4, 4);
  f.insert(1, 5.0);
  f.insert(2, 5.0);
  EXPECT_EQ(heaptop(f.h()), 1);

  HeapFixture g(4, 4);
  g.insert(1, 1.0);
  g.insert(2, 5.0);
  g.insert(3, 5.0);
  g.insert(4, 9.0);
  // Removing the top moves item 4 to the root; its equal children tie and
  // the right one (item 3) comes up.
  ASSERT_EQ(g.remove(0), 0);
  EXPECT_EQ(heaptop(g.h()), 3);
  EXPECT_EQ(g.pos(1), -1);
  g.check();
}

TEST(HeapUpdate, TinyChangesAreIgnoredLargerOnesReorder) {
  HeapFixture f(4, 4);
  f.insert(1, 1.0);
  f.insert(2, 2.0);
  f.insert(3, 3.0);

  ASSERT_EQ(f.update(f.pos(2), 2.0 + 1e-16), 0);
  EXPECT_EQ(heapitem(f.h(), f.pos(2)), 2.0);  // not even stored

  // A change of 1e-14 is stored although it does not alter the order.
  ASSERT_EQ(f.update(f.pos(2), 2.0 + 1e-14), 0);
  EXPECT_EQ(heapitem(f.h(), f.pos(2)), 2.0 + 1e-14);

  ASSERT_EQ(f.update(f.pos(3), 0.5), 0);  // up
  EXPECT_EQ(heaptop(f.h()), 3);
  f.check();
  // Item 3 is at the root now. Raised to 10 it must sink, and item 1 with value 1 comes up.
  ASSERT_EQ(f.update(0, 10.0), 0);  // down
  EXPECT_EQ(heaptop(f.h()), 1);
  f.check();
}

// Removing the last position just shortens the heap, since no other item has to fill the gap. An
// empty heap answers -1 for its top.
TEST(HeapRemove, LastPositionAndOnlyItem) {
  HeapFixture f(4, 4);
  f.insert(1, 1.0);
  f.insert(2, 3.0);
  f.insert(3, 2.0);
  ASSERT_EQ(f.remove(2), 0);  // the last position: no reordering
  EXPECT_EQ(heapsize(f.h()), 2);
  EXPECT_EQ(f.pos(3), -1);
  EXPECT_EQ(f.h().items()[0].index, 1);
  EXPECT_EQ(f.h().items()[1].index, 2);

  HeapFixture g(1, 1);
  g.insert(1, 4.0);
  ASSERT_EQ(g.remove(0), 0);
  EXPECT_EQ(heapsize(g.h()), 0);
  EXPECT_EQ(heaptop(g.h()), -1);
  EXPECT_EQ(g.pos(1), -1);
}

// The values already form a heap, so they stay in insertion order. Removing 11 at position 3 puts
// the last value, 4, under the parent 10 at position 1. It must rise above 10, so a removal that
// only moved items down would break the order.
TEST(HeapRemove, MovedItemGoesUpWhenSmallerThanNewParent) {
  HeapFixture f(7, 7);
  // Left subtree holds large values, the last item is small.
  double v[] = {1, 10, 2, 11, 12, 3, 4};
  for (int i = 0; i < 7; ++i) f.insert(i + 1, v[i]);
  f.check();
  int p = f.pos(4);  // value 11, in the left subtree
  ASSERT_EQ(f.remove(p), 0);
  f.check();
  EXPECT_EQ(heapsize(f.h()), 6);
}

// Valid positions run from 0 to count - 1. Five items in a heap of capacity 6 make 5 invalid, and
// the number in brackets is the count, not the capacity.
TEST(HeapRange, OutOfRangePositionWritesMessage) {
  HeapFixture f(6, 6);
  for (int i = 1; i <= 5; ++i) f.insert(i, i);
  struct {
    int p;
    bool update;
    const char* msg;
  } cases[] = {
      {5, false, "Error: Node 5 beyond heap[5] limits\n"},
      {5, true, "Error: Node 5 beyond heap[5] limits\n"},
      {-1, false, "Error: Node -1 beyond heap[5] limits\n"},
      {-1, true, "Error: Node -1 beyond heap[5] limits\n"},
  };
  for (auto c : cases) {
    testing::internal::CaptureStderr();
    int rc = c.update ? f.update(c.p, 0.0) : f.remove(c.p);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.msg);
    EXPECT_EQ(heapsize(f.h()), 5);
  }
}

// The second smallest item is a child of the root, so comparing two values is enough. Fewer than
// two items give -1, and a tie picks the right child, just as removal does, so this predicts the
// next top.
TEST(HeapSecond, SmallerChildRightOnTie) {
  HeapFixture f(4, 4);
  EXPECT_EQ(heapsecond(f.h()), -1);
  f.insert(1, 1.0);
  EXPECT_EQ(heapsecond(f.h()), -1);
  f.insert(2, 5.0);
  EXPECT_EQ(heapsecond(f.h()), 2);
  f.insert(3, 4.0);
  EXPECT_EQ(heapsecond(f.h()), 3);
  HeapFixture g(4, 4);
  g.insert(1, 1.0);
  g.insert(2, 4.0);
  g.insert(3, 4.0);
  EXPECT_EQ(heapsecond(g.h()), 3);
  HeapFixture k(4, 4);
  k.insert(1, 1.0);
  k.insert(2, 3.0);
  k.insert(3, 4.0);
  EXPECT_EQ(heapsecond(k.h()), 2);
}

// Count, capacity and items all lie in the block, so copying the array copies the heap. The
// removal passes no position array because f.pos describes the original and would be overwritten.
TEST(HeapBlock, CopiedBlockIsAnIndependentHeap) {
  HeapFixture f(4, 4);
  f.insert(1, 2.0);
  f.insert(2, 1.0);
  Arr<double> copy = f.block;
  EXPECT_EQ(heaptop(copy), 2);
  EXPECT_EQ(heapsize(copy), 2);
  ASSERT_EQ(heapremove(copy, 0, nullptr), 0);
  EXPECT_EQ(heaptop(copy), 1);
  EXPECT_EQ(heaptop(f.h()), 2);  // the original is unchanged
  EXPECT_EQ(heapsize(f.h()), 2);
}

// Without a position array the index is just a label and may exceed the capacity. Item 8 rises to
// the root and pushes item 7 to position 1, where the update to 0.5 brings it back to the top.
TEST(HeapWithoutPositions, WorksWithNullPositionArray) {
  Arr<double> b;
  Arr<int> unused;
  ASSERT_EQ(ensureheap(b, unused, 3), 0);
  EXPECT_EQ(heapinsert(b, 7, 3.0, nullptr), 0);
  EXPECT_EQ(heapinsert(b, 8, 1.0, nullptr), 1);
  EXPECT_EQ(heapupdate(b, 1, 0.5, nullptr), 0);
  EXPECT_EQ(heaptop(b), 7);
  EXPECT_EQ(heapremove(b, 0, nullptr), 0);
  EXPECT_EQ(heaptop(b), 8);
}

// Random inserts, removals and updates against a plain list of the items held.
TEST(HeapRandom, StaysOrderedAndDrainsSorted) {
  const int q = 60;
  HeapFixture f(q, q);
  std::mt19937 rng(12345);
  std::vector<int> held;
  std::vector<int> unused;
  for (int i = 1; i <= q; ++i) unused.push_back(i);
  // Up to 60 items share 20 possible values, so ties are frequent.
  auto val = [&] { return static_cast<double>(rng() % 20); };  // many ties
  for (int step = 0; step < 4000; ++step) {
    // An operation that cannot run falls through to an update: an insertion with all items held,
    // for example. Only an empty list makes a step do nothing.
    int op = rng() % 3;
    if (op == 0 && !unused.empty()) {
      int k = rng() % unused.size();
      int idx = unused[k];
      unused.erase(unused.begin() + k);
      ASSERT_EQ(f.insert(idx, val()), static_cast<int>(held.size()));
      held.push_back(idx);
    } else if (op == 1 && !held.empty()) {
      int k = rng() % held.size();
      int idx = held[k];
      held.erase(held.begin() + k);
      ASSERT_EQ(f.remove(f.pos(idx)), 0);
      EXPECT_EQ(f.pos(idx), -1);
      unused.push_back(idx);
    } else if (!held.empty()) {
      int idx = held[rng() % held.size()];
      ASSERT_EQ(f.update(f.pos(idx), val()), 0);
    }
    ASSERT_EQ(heapsize(f.h()), static_cast<int>(held.size()));
    f.check();
  }
  std::vector<double> drained;
  // The list of held items is not changed while draining, so its size still tells how many values
  // must come out.
  while (heapsize(f.h()) > 0) {
    drained.push_back(heapitem(f.h(), 0));
    ASSERT_EQ(f.remove(0), 0);
    f.check();
  }
  EXPECT_TRUE(std::is_sorted(drained.begin(), drained.end()));
  EXPECT_EQ(drained.size(), held.size());
}

}  // namespace
}  // namespace tov
