// Node storage: sizes, blocks and slots, packed boxes and the LP-state
// records of the nodes.
#include "search/nodestore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/heap.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "relax/cuts/mipstart.h"
#include "search/nodequeue.h"
#include "search/searchstate.h"

namespace tov {
namespace {

template <class T>
Arr<T> arr(std::vector<T> v) {
  Arr<T> a(static_cast<int>(v.empty() ? 1 : v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

void resetstore() {
  freenodeblocks();
  nodestoreallocfail(-1);
  nodestore() = NodeStore();
  searchstate = SearchState();
  opt = OptionBlock();
  dims = ProblemDims();
  setnodeloadrestore(nullptr);
}

// Storage of maxsub slots per block with the given list lengths and record
// length (no open flags, douprel -9, both extra queues kept).
int maketree(int maxsub, int maxnumblks, int nb, int ni, int nc, int baslen) {
  const long w = 1 + 2 * packedboundssize(nb, ni, nc) + baslen + 2;
  const double d = static_cast<double>(static_cast<float>(10 + w)) + 3.5;
  const double blksize = (maxsub + 0.5) * d / 131072.0;
  int got = 0, status = 9, lo = 0, ro = 0, bs = 0;
  tovsettree(5, got, status, 0, 0, lo, ro, bs, baslen, 0, blksize, maxnumblks, 1, 1, -9, nb, ni,
             nc);
  EXPECT_EQ(got, maxsub);
  return status;
}

// ---------------------------------------------------------------- sizes

TEST(NodeStoreSizes, PackedWordsAndBoundsSpace) {
  const struct {
    long x;
    int b;
    long w;
  } words[] = {{0, 2, 0},   {-3, 2, 0},  {1, 2, 8},  {128, 2, 8}, {129, 2, 16},
               {256, 2, 16}, {1, 1, 8}, {256, 1, 8}, {257, 1, 16}};
  for (const auto& c : words) EXPECT_EQ(packedwords(c.x, c.b), c.w) << c.x << " " << c.b;
  EXPECT_EQ(packedboundssize(0, 0, 0), 0);
  EXPECT_EQ(packedboundssize(9, 0, 0), 1);
  EXPECT_EQ(packedboundssize(64, 0, 0), 1);
  EXPECT_EQ(packedboundssize(65, 3, 2), 2 + 2 + 2);
  EXPECT_EQ(packedboundssize(0, 1, 0), 1);
}

TEST(NodeStoreSizes, BasisRecordHoldsTheLargestBasis) {
  resetstore();
  relaxlp().basisrowcap = 0;
  // n 3, mref 10: the row cap is its floor of 1000; the record is the three
  // start values (2 words) and ceil((1 + 8 + 64 + 8) / 2) = 41 words.
  EXPECT_EQ(sizebasisrecord(3, 3, 10, 1, 1), 43);
  EXPECT_EQ(relaxlp().basisrowcap, 1000);
  sizebasisrecord(200, 0, 100, 1, 2);
  EXPECT_EQ(relaxlp().basisrowcap, 5000);
  sizebasisrecord(10000, 0, 10000, 1, 1);
  EXPECT_EQ(relaxlp().basisrowcap, 50000);
  // No record: nothing is sized.
  relaxlp().basisrowcap = 7;
  EXPECT_EQ(sizebasisrecord(3, 3, 10, 0, 1), 0);
  EXPECT_EQ(sizebasisrecord(3, 3, 10, 1, 3), 0);
  EXPECT_EQ(relaxlp().basisrowcap, 7);

  // Every split of the row cap between linear rows and cut rows fits the
  // part of the record after the start values.
  for (int n : {1, 5, 130, 3000}) {
    for (int mref : {0, 37, 10000}) {
      for (int numint : {0, 3, 8}) {
        const int baslen = sizebasisrecord(n, numint, mref, 1, 1);
        const int cap = relaxlp().basisrowcap;
        const long room = 2L * baslen - 2L * ((numint + 1) / 2);
        for (int naroot = 0; naroot <= cap; naroot += 1 + cap / 97) {
          EXPECT_LE(packedbasiswords(n, naroot, cap - naroot), room)
              << n << " " << mref << " " << naroot;
        }
      }
    }
  }
  relaxlp().basisrowcap = 0;
}

TEST(NodeStoreSizes, SlotsPerBlock) {
  resetstore();
  int maxsub = 0, status = 9, lo = -1, ro = -1, bs = -1;
  // Default block size and a node of w = 1 + 2*10 + 77 + 2 = 100 words.
  tovsettree(40, maxsub, status, 0, 0, lo, ro, bs, 77, 0, 10.0, 3, 1, 1, -9, 0, 0, 10);
  EXPECT_EQ(status, 9);
  EXPECT_EQ(bs, 10);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(ro, 0);
  EXPECT_EQ(maxsub, 11548);
  EXPECT_EQ(searchstate.numblk, 1);
  // The table and the block queues hold block 1 only: the others are made
  // when they are needed.
  EXPECT_EQ(nodestore().table.size(), 1u);
  EXPECT_EQ(nodeblock(1).level.extent(), 11548);
  EXPECT_EQ(nodeblock(1).zl.extent(), 2 * 10 * 11548);
  EXPECT_EQ(nodeblock(1).bropen.extent(), 1);  // no open flags: one element
  EXPECT_EQ(heapsize(nodestore().blklowerheap), 0);
  EXPECT_EQ(heapof(nodestore().blklowerheap).capacity, 1);

  // Open flags for 5 variables take 4 words per side and 0.5 more per node:
  // w = 104, d = 10 + 104 + 4 = 118.
  tovsettree(40, maxsub, status, 5, 0, lo, ro, bs, 77, 0, 10.0, 3, 1, 1, -9, 0, 0, 10);
  EXPECT_EQ(lo, 4);
  EXPECT_EQ(ro, 0);
  EXPECT_EQ(maxsub, 11107);
  EXPECT_EQ(nodeblock(1).bropen.extent(), 11107);
  EXPECT_EQ(nodeblock(1).zlop.extent(), 2 * 4 * 11107);

  // A tiny block still holds one node; tovsettree starts over at numblk 0.
  tovsettree(40, maxsub, status, 0, 0, lo, ro, bs, 0, 0, 1e-9, 3, 1, 1, -9, 0, 0, 0);
  EXPECT_EQ(maxsub, 1);
  EXPECT_EQ(bs, 0);
  EXPECT_EQ(nodeblock(1).zl.extent(), 1);  // length 0 still gets one element
  EXPECT_EQ(searchstate.numblk, 1);
  EXPECT_EQ(status, 9);
  resetstore();
}

TEST(NodeStoreSizes, EveryFailedAllocationGivesStatusSeven) {
  // Three block-level queues, the table entry and the 21 arrays of block 1.
  for (int after = 0; after <= 25; ++after) {
    resetstore();
    nodestoreallocfail(after);
    int maxsub = 0, status = 9, lo = 0, ro = 0, bs = 0;
    tovsettree(5, maxsub, status, 0, 0, lo, ro, bs, 4, 0, 0.01, 2, 1, 1, -9, 3, 1, 1);
    if (after < 25) {
      EXPECT_EQ(status, 7) << after;
      EXPECT_EQ(searchstate.numblk, 0) << after;
    } else {
      EXPECT_EQ(status, 9);
      EXPECT_EQ(searchstate.numblk, 1);
    }
  }
  resetstore();
  int maxsub = 0, status = 9, lo = 0, ro = 0, bs = 0;
  tovsettree(5, maxsub, status, 0, 0, lo, ro, bs, 4, 0, 0.01, 0, 1, 1, -9, 3, 1, 1);
  EXPECT_EQ(status, 7);  // no block may be had at all
  resetstore();
}

TEST(NodeStoreSizes, AMillionBlockTableGrowsWithItsBlocks) {
  resetstore();
  ASSERT_EQ(maketree(1, 1000000, 3, 1, 1, 2), 9);  // one slot per block
  NodeStore& S = nodestore();
  EXPECT_EQ(S.table.size(), 1u);
  EXPECT_EQ(heapof(S.blklowerheap).capacity, 1);
  NodeBlock& first = nodeblock(1);
  insertnode(1, 1, 5.0, 0.0, -1.0);
  insertblock(1, 5.0, 0.0, -1.0);
  int freeslot = 0, freeblk = 0, nextslot = 2, slot = 0, blk = 0;
  for (int k = 2; k <= 6; ++k) {
    ASSERT_EQ(takenodeslot(freeslot, freeblk, nextslot, slot, blk), 1) << k;
    EXPECT_EQ(blk, k);
    insertblock(blk, 10.0 - k, 0.0, -double(k));
    insertnode(blk, slot, 10.0 - k, 0.0, -double(k));
  }
  EXPECT_EQ(searchstate.numblk, 6);
  EXPECT_EQ(S.table.size(), 6u);
  // The block queues grew with the blocks and kept every block's key.
  for (Arr<double>* h : {&S.blklowerheap, &S.blkviolaheap, &S.blklifoheap}) {
    EXPECT_EQ(heapsize(*h), 6);
    EXPECT_LE(heapof(*h).capacity, 16);
  }
  EXPECT_EQ(heaptop(S.blklowerheap), 6);
  EXPECT_EQ(heaptop(S.blklifoheap), 6);
  EXPECT_EQ(heapnodevalue(S.blklowerheap, S.blklowerindex, 1), 5.0);
  // A block taken before the table grew is still the same block.
  EXPECT_EQ(&first, &nodeblock(1));
  EXPECT_EQ(heaptop(first.lowerheap), 1);
  resetstore();
}

// ---------------------------------------------------------------- slots

class NodeSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    resetstore();
    ASSERT_EQ(maketree(2, 2, 3, 1, 1, 2), 9);
    // The root in slot 1 of block 1, as the node loop stores it.
    insertnode(1, 1, 0.0, opt.infinity, -1.0);
    insertblock(1, 0.0, opt.infinity, -1.0);
    opennodes = 1;
  }
  void TearDown() override { resetstore(); }
  // A new node with the given lower bound, entered into its block's heaps.
  int store(int& slot, int& blk, double lower) {
    const int r = takenodeslot(freeslot, freeblk, nextslot, slot, blk);
    if (r < 0) return r;
    if (r == 1) insertblock(blk, lower, 0.0, -(++created));
    insertnode(blk, slot, lower, 0.0, -(++created));
    ++opennodes;
    return r;
  }
  int freeslot = 0, freeblk = 0, nextslot = 2, opennodes = 0, created = 1;
};

TEST_F(NodeSlots, BlocksGrowOnDemandUntilTheTableIsFull) {
  int s = 0, b = 0;
  EXPECT_EQ(store(s, b, 1.0), 0);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(store(s, b, 1.0), 1);  // slot 1 of a new block
  EXPECT_EQ(s, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(nextslot, 2);
  EXPECT_EQ(searchstate.numblk, 2);
  EXPECT_EQ(store(s, b, 1.0), 0);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(b, 2);
  // Full: the free list is empty, the newest block full, numblk = maxnumblks.
  EXPECT_EQ(store(s, b, 1.0), -1);
  EXPECT_EQ(searchstate.numblk, 2);
  EXPECT_EQ(opennodes, 4);
  // A released slot makes room again.
  ASSERT_EQ(freenode(1, 2, freeslot, freeblk, opennodes), 0);
  EXPECT_EQ(opennodes, 3);
  EXPECT_EQ(store(s, b, 1.0), 0);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(b, 2);
}

TEST_F(NodeSlots, ReleasedSlotsComeBackLastFreedFirst) {
  int s = 0, b = 0;
  ASSERT_EQ(store(s, b, 1.0), 0);
  ASSERT_EQ(store(s, b, 2.0), 1);
  ASSERT_EQ(store(s, b, 3.0), 0);
  const int order[][2] = {{2, 1}, {1, 1}, {2, 2}};
  for (const auto& o : order) ASSERT_EQ(freenode(o[0], o[1], freeslot, freeblk, opennodes), 0);
  EXPECT_EQ(opennodes, 1);
  EXPECT_EQ(freeslot, 2);
  EXPECT_EQ(freeblk, 2);
  for (int i = 2; i >= 0; --i) {
    ASSERT_EQ(store(s, b, 5.0), 0);
    EXPECT_EQ(s, order[i][0]);
    EXPECT_EQ(b, order[i][1]);
  }
  EXPECT_EQ(freeslot, 0);
  EXPECT_EQ(searchstate.numblk, 2);
}

TEST_F(NodeSlots, TheOnlyNodeOfABlockLeavesItsSlotToTheNextChild) {
  int s = 0, b = 0;
  ASSERT_EQ(store(s, b, 1.0), 0);  // block 1 full
  ASSERT_EQ(store(s, b, 2.0), 1);  // block 2, slot 1
  ASSERT_EQ(freenode(1, 2, freeslot, freeblk, opennodes), 0);
  EXPECT_TRUE(nodeblock(2).level.allocated());
  EXPECT_EQ(heapsize(nodeblock(2).lowerheap), 0);
  ASSERT_EQ(store(s, b, 3.0), 0);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(searchstate.numblk, 2);
}

TEST_F(NodeSlots, ReleasingASlotWithoutANodeChangesNothing) {
  int s = 0, b = 0;
  ASSERT_EQ(store(s, b, 1.0), 0);
  ASSERT_EQ(freenode(2, 1, freeslot, freeblk, opennodes), 0);
  const int fs = freeslot, fb = freeblk, on = opennodes;
  EXPECT_EQ(freenode(2, 1, freeslot, freeblk, opennodes), -1);  // released already
  EXPECT_EQ(freenode(1, 2, freeslot, freeblk, opennodes), -1);  // block not allocated
  EXPECT_EQ(freenode(3, 1, freeslot, freeblk, opennodes), -1);  // beyond maxsub
  EXPECT_EQ(freeslot, fs);
  EXPECT_EQ(freeblk, fb);
  EXPECT_EQ(opennodes, on);
  // The slot is handed out once, then the next comes from a new block.
  ASSERT_EQ(store(s, b, 1.0), 0);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(store(s, b, 1.0), 1);
}

TEST_F(NodeSlots, AFailedBlockAllocationEndsTheStorageAndCanBeRetried) {
  int s = 0, b = 0;
  ASSERT_EQ(store(s, b, 1.0), 0);
  for (int after : {0, 7, 20}) {
    nodestoreallocfail(after);
    EXPECT_EQ(store(s, b, 1.0), -1) << after;
    EXPECT_EQ(searchstate.numblk, 1);
    EXPECT_EQ(nextslot, 3);
  }
  nodestoreallocfail(-1);
  ASSERT_EQ(store(s, b, 4.0), 1);
  EXPECT_EQ(b, 2);
  // The block left part-allocated starts like a fresh one.
  NodeBlock& B = nodeblock(2);
  EXPECT_EQ(heapsize(B.lowerheap), 1);
  EXPECT_EQ(B.lowerindex(2), -1);
  EXPECT_EQ(B.bases(1), 0);
}

TEST_F(NodeSlots, CopyRecordTakesTheBasesAndHookWords) {
  NodeBlock& B = nodeblock(1);
  for (int k = 1; k <= 4; ++k) B.bases(k) = 10 + k;  // slot 1: 2 eight-byte words
  copynoderecord(1, 1, 2, 1);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(B.bases(4 + k), 10 + k);
  EXPECT_EQ(slotwords(B.bases, 2, 2)[0], 11u);
}

TEST_F(NodeSlots, AReleasedBlockLeavesTheBlockQueues) {
  int s = 0, b = 0;
  ASSERT_EQ(store(s, b, 1.0), 0);
  ASSERT_EQ(store(s, b, 2.0), 1);
  NodeStore& S = nodestore();
  EXPECT_EQ(heapsize(S.blklowerheap), 2);
  // As the search reset: every node but the root released, block 2 with
  // its arrays, and the storage starts again after the root.
  ASSERT_EQ(freenode(1, 2, freeslot, freeblk, opennodes), 0);
  ASSERT_EQ(freenode(2, 1, freeslot, freeblk, opennodes), 0);
  freenodeblock(2);
  searchstate.numblk = 1;
  freeslot = freeblk = 0;
  nextslot = 2;
  EXPECT_FALSE(nodeblock(2).level.allocated());
  EXPECT_FALSE(heapholds(S.blklowerheap, S.blklowerindex, 2));
  EXPECT_EQ(heapsize(S.blkviolaheap), 1);
  EXPECT_EQ(heapsize(S.blklifoheap), 1);
  // Allocated again, it enters the block queues once.
  ASSERT_EQ(store(s, b, 3.0), 0);
  ASSERT_EQ(store(s, b, 3.0), 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(heapsize(S.blklowerheap), 2);
  insertblock(2, 3.0, 0.0, -9.0);
  EXPECT_EQ(heapsize(S.blklowerheap), 2);
}

// ---------------------------------------------------------------- packing

// Packs one value through a one-entry list of the given kind and unpacks it.
double roundtrip(double v, int mode, int kind) {
  Arr<double> x(1, v);
  Arr<int> list = arr<int>({1});
  std::vector<std::uint32_t> buf(2, 0xabababab);
  const int nb = kind == 1, ni = kind == 2, nc = kind == 0;
  EXPECT_EQ(packbounds(buf.data(), 2, x, 1e-5, nb, list, ni, list, nc, list, mode), 0);
  Arr<double> y(1, -77.0);
  EXPECT_EQ(unpackbounds(buf.data(), 2, y, nb, list, ni, list, nc, list), 0);
  return y(1);
}

TEST(PackBounds, DiscreteBoundsAreRoundedByTheirSide) {
  const struct {
    double v;
    int mode, kind;
    double want;
  } cases[] = {
      // binaries (kind 1): lower bounds mode 1, upper bounds mode 0
      {0.000004, 1, 1, 0.0},
      {0.3, 1, 1, 1.0},
      {0.999995, 0, 1, 1.0},
      {0.7, 0, 1, 0.0},
      {1.0, 1, 1, 1.0},
      {0.0, 0, 1, 0.0},
      // general integers (kind 2)
      {2.000004, 1, 2, 2.0},
      {2.3, 1, 2, 3.0},
      {2.7, 0, 2, 2.0},
      {2.999995, 0, 2, 3.0},
      {-3.5, 1, 2, -3.0},
      {-3.5, 0, 2, -4.0},
      // clipped into 32 bits
      {1e51, 0, 2, 2147483647.0},
      {-1e51, 1, 2, -2147483647.0},
      {-2147483648.0, 1, 2, -2147483647.0},
      {std::numeric_limits<double>::quiet_NaN(), 1, 2, -2147483647.0},
      {std::numeric_limits<double>::quiet_NaN(), 0, 2, 2147483647.0},
      // continuous (kind 0): unchanged
      {2.3, 1, 0, 2.3},
      {-1e51, 1, 0, -1e51},
      {0.000004, 0, 0, 0.000004},
  };
  for (const auto& c : cases)
    EXPECT_EQ(roundtrip(c.v, c.mode, c.kind), c.want)
        << c.v << " mode " << c.mode << " kind " << c.kind;
}

TEST(PackBounds, SectionsFollowOneAnother) {
  // Nine binaries, three integers, two doubles: 8 + 16 + 16 bytes.
  Arr<double> x(20, 0.0);
  Arr<int> bin = arr<int>({1, 2, 3, 4, 5, 6, 7, 8, 9});
  Arr<int> ints = arr<int>({10, 11, 12});
  Arr<int> cont = arr<int>({13, 14});
  x(1) = 1;
  x(9) = 1;  // bit 8: bit 0 of the second byte
  x(10) = 5;
  x(11) = -6;
  x(12) = 7;
  x(13) = 0.25;
  x(14) = -1e51;
  ASSERT_EQ(packedboundssize(9, 3, 2), 5);
  std::vector<std::uint32_t> buf(10, 0xffffffffu);
  ASSERT_EQ(packbounds(buf.data(), 10, x, 1e-5, 9, bin, 3, ints, 2, cont, 1), 0);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(buf.data());
  EXPECT_EQ(p[0], 0x01);
  EXPECT_EQ(p[1], 0x01);
  std::int32_t iv[3];
  std::memcpy(iv, p + 8, 12);
  EXPECT_EQ(iv[0], 5);
  EXPECT_EQ(iv[1], -6);
  EXPECT_EQ(iv[2], 7);
  double dv[2];
  std::memcpy(dv, p + 24, 16);
  EXPECT_EQ(dv[0], 0.25);
  EXPECT_EQ(dv[1], -1e51);

  // Unpacking writes the listed entries only.
  Arr<double> y(20, 42.0);
  ASSERT_EQ(unpackbounds(buf.data(), 10, y, 9, bin, 3, ints, 2, cont), 0);
  for (int j = 1; j <= 14; ++j) EXPECT_EQ(y(j), x(j)) << j;
  for (int j = 15; j <= 20; ++j) EXPECT_EQ(y(j), 42.0) << j;
}

TEST(PackBounds, EveryWriteChecksItsRoom) {
  Arr<double> x(4, 3.0);
  Arr<int> bin = arr<int>({1}), ints = arr<int>({2, 3}), cont = arr<int>({4});
  // Needs 1 + 1 + 1 eight-byte words = 6 32-bit words.
  std::vector<std::uint32_t> buf(6, 0x5a5a5a5au);
  EXPECT_EQ(packbounds(buf.data(), 5, x, 1e-5, 1, bin, 2, ints, 1, cont, 1), -1);
  for (std::uint32_t w : buf) EXPECT_EQ(w, 0x5a5a5a5au);
  Arr<double> y(4, 9.0);
  EXPECT_EQ(unpackbounds(buf.data(), 5, y, 1, bin, 2, ints, 1, cont), -1);
  // A list that is short or names a variable outside x.
  Arr<int> bad = arr<int>({2, 5});
  EXPECT_EQ(packbounds(buf.data(), 6, x, 1e-5, 1, bin, 2, bad, 1, cont, 1), -1);
  EXPECT_EQ(packbounds(buf.data(), 6, x, 1e-5, 1, bin, 3, ints, 1, cont, 1), -1);
  for (std::uint32_t w : buf) EXPECT_EQ(w, 0x5a5a5a5au);
  EXPECT_EQ(unpackbounds(buf.data(), 6, y, 1, bin, 2, bad, 1, cont), -1);
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(y(j), 9.0);
  // No stored variable: nothing to write, no room needed.
  Arr<int> none;
  EXPECT_EQ(packbounds(nullptr, 0, x, 1e-5, 0, none, 0, none, 0, none, 0), 0);
  EXPECT_EQ(unpackbounds(nullptr, 0, y, 0, none, 0, none, 0, none), 0);
}

class PackListsTest : public ::testing::Test {
 protected:
  void SetUp() override { resetstore(); }
  void TearDown() override {
    ProblemData& pd = probdata();
    pd.storebin.release();
    pd.storeint.release();
    pd.storecont.release();
    resetstore();
  }
  std::vector<int> list(const Arr<int>& a, int count) {
    std::vector<int> v;
    for (int i = 1; i <= count; ++i) v.push_back(a(i));
    return v;
  }
  // Variables 1..5 discrete, 6..7 continuous.
  Arr<double> lo = arr<double>({0, 0, -1e51, 0, -0.4, -1e51, 0});
  Arr<double> up = arr<double>({1, 5, 3, 3e9, 1.4, 1e51, 2});
};

TEST_F(PackListsTest, ListsByKindWithWideIntegersStoredAsReals) {
  int status = 0, nb = -1, ni = -1, nc = -1;
  packlists(status, lo, up, 7, 5, 7, nb, ni, nc);
  EXPECT_EQ(status, 0);
  const ProblemData& pd = probdata();
  EXPECT_EQ(list(pd.storebin, nb), (std::vector<int>{1, 5}));
  EXPECT_EQ(list(pd.storeint, ni), (std::vector<int>{2}));
  EXPECT_EQ(list(pd.storecont, nc), (std::vector<int>{3, 4, 6, 7}));
  EXPECT_EQ(nodestore().nc, 4);

  // A box of these bounds comes back exactly; a 32-bit integer could hold
  // neither -1e51 nor 3e9.
  std::vector<std::uint32_t> buf(2 * packedboundssize(nb, ni, nc), 0);
  for (int mode : {1, 0}) {
    const Arr<double>& x = mode == 1 ? lo : up;
    ASSERT_EQ(packbounds(buf.data(), static_cast<long>(buf.size()), x, 1e-5, nb, pd.storebin, ni,
                         pd.storeint, nc, pd.storecont, mode),
              0);
    Arr<double> y(7, 0.5);
    ASSERT_EQ(unpackbounds(buf.data(), static_cast<long>(buf.size()), y, nb, pd.storebin, ni,
                           pd.storeint, nc, pd.storecont),
              0);
    for (int j = 1; j <= 7; ++j) {
      // Variable 5 is a binary: its bounds come back rounded.
      const double want = j == 5 ? (mode == 1 ? 0.0 : 1.0) : x(j);
      EXPECT_EQ(y(j), want) << "mode " << mode << " var " << j;
    }
  }
}

TEST_F(PackListsTest, StoredVariablesFollowNumstoreAndTheFlags) {
  const ProblemData& pd = probdata();
  int status = 0, nb = 0, ni = 0, nc = 0;
  // Continuous entries are cut to numstore - numint; the wide integers stay.
  packlists(status, lo, up, 7, 5, 6, nb, ni, nc);
  EXPECT_EQ(list(pd.storecont, nc), (std::vector<int>{3, 4, 6}));
  // numstore below numint: only entries up to numstore.
  packlists(status, lo, up, 7, 5, 3, nb, ni, nc);
  EXPECT_EQ(list(pd.storebin, nb), (std::vector<int>{1}));
  EXPECT_EQ(list(pd.storeint, ni), (std::vector<int>{2}));
  EXPECT_EQ(list(pd.storecont, nc), (std::vector<int>{3}));
  packlists(status, lo, up, 7, 5, 0, nb, ni, nc);
  EXPECT_EQ(nb + ni + nc, 0);
  // Flags given per variable (odd = stored).
  Arr<int> flags = arr<int>({-1, 0, -1, 0, -1, 0, -1});
  packlists(status, lo, up, 7, 5, 7, nb, ni, nc, &flags);
  EXPECT_EQ(list(pd.storebin, nb), (std::vector<int>{1, 5}));
  EXPECT_EQ(ni, 0);
  EXPECT_EQ(list(pd.storecont, nc), (std::vector<int>{3, 7}));
  EXPECT_EQ(status, 0);
  // Not stored: unpacking leaves the variable as it was.
  std::vector<std::uint32_t> buf(2 * packedboundssize(nb, ni, nc), 0);
  ASSERT_EQ(packbounds(buf.data(), static_cast<long>(buf.size()), up, 1e-5, nb, pd.storebin, ni,
                       pd.storeint, nc, pd.storecont, 0),
            0);
  Arr<double> y(7, -5.0);
  ASSERT_EQ(unpackbounds(buf.data(), static_cast<long>(buf.size()), y, nb, pd.storebin, ni,
                         pd.storeint, nc, pd.storecont),
            0);
  EXPECT_EQ(y(2), -5.0);
  EXPECT_EQ(y(6), -5.0);
  EXPECT_EQ(y(3), 3.0);
}

TEST_F(PackListsTest, AFailedListAllocationGivesStatusSeven) {
  int status = 0, nb = 0, ni = 0, nc = 0;
  packlists(status, lo, up, 7, 5, 7, nb, ni, nc);
  for (int after : {0, 1, 2}) {
    nodestoreallocfail(after);
    int s = 0, b = -1, i = -1, c = -1;
    packlists(s, lo, up, 7, 5, 7, b, i, c);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(b + i + c, -3);  // outputs untouched
  }
}

TEST(PackBits, FieldsOfOneAndTwoBits) {
  for (int b : {1, 2}) {
    const int x = 70;
    Arr<int> v(x);
    for (int i = 1; i <= x; ++i) v(i) = (i * 7 + 3) % (1 << b);
    const long words = (x * b + 31) / 32;
    std::vector<std::uint32_t> buf(words, 0xffffffffu);
    ASSERT_EQ(packbits(buf.data(), words, v, x, b), 0);
    Arr<int> w(x);
    w.fill(-1);
    ASSERT_EQ(unpackbits(buf.data(), words, w, x, b), 0);
    for (int i = 1; i <= x; ++i) EXPECT_EQ(w(i), v(i)) << b << " " << i;
    // Entry i sits at bit i*b of the word stream.
    EXPECT_EQ((buf[(33 * b) / 32] >> ((33 * b) % 32)) & ((1u << b) - 1), static_cast<unsigned>(v(34)));
  }
  // A value wider than its field does not spill into its neighbours.
  Arr<int> v = arr<int>({1, 7, 2});
  std::vector<std::uint32_t> buf(1, 0);
  ASSERT_EQ(packbits(buf.data(), 1, v, 3, 2), 0);
  EXPECT_EQ(buf[0], 1u | (3u << 2) | (2u << 4));
  // Room, width and array checks.
  Arr<int> seventeen(17);
  EXPECT_EQ(packbits(buf.data(), 1, seventeen, 17, 2), -1);
  EXPECT_EQ(buf[0], 1u | (3u << 2) | (2u << 4));
  EXPECT_EQ(packbits(buf.data(), 1, v, 3, 3), -1);
  Arr<int> out(2);
  EXPECT_EQ(unpackbits(buf.data(), 1, out, 3, 2), -1);
  EXPECT_EQ(packbits(nullptr, 0, v, 0, 1), 0);
}

TEST_F(NodeSlots, NodeBoxThroughTheStoredLists) {
  // Three binaries, one integer and one continuous variable (the sizes of
  // the fixture's tree), stored in slot 2 of block 1.
  ProblemData& pd = probdata();
  pd.storebin = arr<int>({1, 2, 3});
  pd.storeint = arr<int>({4});
  pd.storecont = arr<int>({5});
  nodestore().nb = 3;
  nodestore().ni = 1;
  nodestore().nc = 1;
  Arr<double> lo = arr<double>({0, 0.3, 1, 2.3, -4.5, 99});
  Arr<double> up = arr<double>({0.7, 1, 1, 7.7, 4.5, 99});
  ASSERT_EQ(packnodebox(1, 2, lo, up), 0);
  Arr<double> ylo(6, -1.0), yup(6, -1.0);
  ASSERT_EQ(unpacknodebox(1, 2, ylo, yup), 0);
  EXPECT_EQ(ylo(2), 1.0);
  EXPECT_EQ(ylo(4), 3.0);
  EXPECT_EQ(ylo(5), -4.5);
  EXPECT_EQ(yup(1), 0.0);
  EXPECT_EQ(yup(4), 7.0);
  EXPECT_EQ(ylo(6), -1.0);  // not stored
  // Slot 1's box is untouched by slot 2's.
  Arr<double> zlo(6, -1.0), zup(6, -1.0);
  ASSERT_EQ(unpacknodebox(1, 1, zlo, zup), 0);
  EXPECT_EQ(zlo(5), 0.0);
  EXPECT_EQ(packnodebox(2, 1, lo, up), -1);  // block 2 not allocated
  pd.storebin.release();
  pd.storeint.release();
  pd.storecont.release();
}

// ---------------------------------------------------------------- LP state

int restorecalls = 0;
void countrestore() { ++restorecalls; }

TEST(NodeState, StartValuesAndLoadBookkeepingWithoutAnLp) {
  resetstore();
  dims.numint = 3;
  opt.miprel = 4;
  mipstartvalues = arr<int>({5, -2, 7});
  std::vector<std::uint32_t> rec(8, 0xeeeeeeeeu);
  savenodestate(rec.data(), 8);
  EXPECT_EQ(static_cast<std::int32_t>(rec[0]), 5);
  EXPECT_EQ(static_cast<std::int32_t>(rec[1]), -2);
  EXPECT_EQ(static_cast<std::int32_t>(rec[2]), 7);
  EXPECT_EQ(rec[3], 0xeeeeeeeeu);  // padding; the basis would start at word 4
  EXPECT_EQ(rec[4], 0xeeeeeeeeu);  // no relaxation LP: no basis written
  // Too small for the start values: nothing written.
  std::vector<std::uint32_t> tiny(2, 1u);
  savenodestate(tiny.data(), 2);
  EXPECT_EQ(tiny[0], 1u);

  setnodeloadrestore(countrestore);
  restorecalls = 0;
  NodeStore& S = nodestore();
  // The root only records itself.
  mipstartvalues = arr<int>({0, 0, 0});
  loadnodestate(1, -1, rec.data(), 8);
  EXPECT_EQ(S.nodesloaded, 1);
  EXPECT_EQ(S.roundingnodes, 1);
  EXPECT_EQ(S.mipnodeid, 1);
  EXPECT_EQ(S.currentnodeid, 1);
  EXPECT_EQ(mipstartvalues(1), 0);
  EXPECT_EQ(restorecalls, 0);
  // A child of the loaded node: start values back, no restore.
  loadnodestate(2, 1, rec.data(), 8);
  EXPECT_EQ(mipstartvalues(2), -2);
  EXPECT_EQ(restorecalls, 0);
  EXPECT_EQ(S.currentnodeid, 2);
  // A node elsewhere in the tree: the checkpoints are restored.
  loadnodestate(3, 1, rec.data(), 8);
  EXPECT_EQ(restorecalls, 1);
  EXPECT_EQ(S.nodesloaded, 3);
  EXPECT_EQ(S.mipnodeid, 3);
  // Without the MIP relaxation neither the values nor the checkpoints.
  opt.miprel = 0;
  mipstartvalues = arr<int>({0, 0, 0});
  loadnodestate(5, 4, rec.data(), 8);
  EXPECT_EQ(mipstartvalues(1), 0);
  EXPECT_EQ(restorecalls, 1);
  mipstartvalues.release();
  resetstore();
}

class NodeStateLp : public ::testing::Test {
 protected:
  void SetUp() override {
    resetstore();
    relaxlp() = RelaxLpModule();
    opt.lpsol = 8;
    opt.maxtime = 1e9;
    opt.miprel = 0;
    dims.n = 2;
    dims.rowwork = 3;
    dims.nzwork = 4;
    // x1, x2 in [0, 4]; rows x1 + x2 >= 1 and x1 - x2 <= 2; objective row last.
    Arr<double> val = arr<double>({1, 1, 1, -1, 1});
    Arr<int> start = arr<int>({1, 3, 5, 6}), col = arr<int>({1, 2, 1, 2, 1});
    Arr<double> rlo = arr<double>({1, -1e51, 0}), rup = arr<double>({1e51, 2, 0});
    ASSERT_FALSE(relaxlpinit(2, val, start, col, 3, rlo, rup, box(0), box(4)));
    searchstate.relaxlpopen = true;
    const int baslen = sizebasisrecord(2, 0, 2, 1, 1);
    ASSERT_EQ(maketree(2, 1, 0, 0, 2, baslen), 9);
  }
  void TearDown() override {
    lpclose();
    relaxlp() = RelaxLpModule();
    resetstore();
  }
  static Arr<double> box(double v) { return Arr<double>(2, v); }
  std::vector<int> basis() {
    Arr<int> c(2), r(2);
    c.fill(-1);
    r.fill(-1);
    int flag = 0;
    lpgetbase(0, c, r, flag);
    EXPECT_EQ(flag, 1);
    return {c(1), c(2), r(1), r(2)};
  }
  void solve(double c1, double c2) {
    Arr<double> c = arr<double>({c1, c2}), lo = box(0), up = box(4), x(2, 0.0), rc(2, 0.0);
    double obj = 0, dualobj = 0;
    int status = -1;
    tovlp(status, 2, c, lo, up, x, rc, obj, dualobj, 0, 0, 0, c, opt.infinity);
    ASSERT_EQ(status, 0);
  }
};

TEST_F(NodeStateLp, TheStoredBasisComesBackUnlessTheParentIsLoaded) {
  solve(1, 2);
  const std::vector<int> a = basis();
  savenodestate(1, 2);
  EXPECT_EQ(slotwords(nodeblock(1).bases, 2, nodestore().baslen)[0], 0u);  // no cuts
  solve(-1, -2);
  const std::vector<int> b = basis();
  ASSERT_NE(a, b);
  nodestore().currentnodeid = 7;
  // The parent (7) holds the LP: the LP is left as it is.
  loadnodestate(9, 7, 1, 2);
  EXPECT_EQ(basis(), b);
  EXPECT_EQ(nodestore().currentnodeid, 9);
  // A node whose parent is not loaded gets its stored basis.
  loadnodestate(12, 4, 1, 2);
  EXPECT_EQ(basis(), a);
  EXPECT_EQ(nodestore().currentnodeid, 12);
  EXPECT_EQ(opt.maxtime, 1e9);  // no LP-layer abort
}

}  // namespace
}  // namespace tov
