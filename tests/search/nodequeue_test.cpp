// Node queues: the four heaps of a block, the block-level heaps and the
// best-bound, violation and LIFO candidates across blocks.
#include "search/nodequeue.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/heap.h"
#include "foundation/options.h"
#include "search/nodestore.h"
#include "search/searchstate.h"

namespace tov {
namespace {

// Node storage of maxsub 4 slots per block, up to 3 blocks, and the node
// loop's bookkeeping of creation numbers and the never-used slot.
class NodeQueues : public ::testing::Test {
 protected:
  void SetUp() override {
    freenodeblocks();
    nodestoreallocfail(-1);
    nodestore() = NodeStore();
    searchstate = SearchState();
    opt = OptionBlock();
    int maxsub = 0, status = 9, lo = 0, ro = 0, bs = 0;
    // w = 1 + 2 + 2 = 5 words, d = 10 + 5 + 3.5: 4 slots in 4.5 d words.
    tovsettree(3, maxsub, status, 0, 0, lo, ro, bs, 0, 0, 4.5 * 18.5 / 131072.0, 3, 1, 1, -9,
               0, 0, 1);
    ASSERT_EQ(status, 9);
    ASSERT_EQ(maxsub, 4);
  }
  void TearDown() override { freenodeblocks(); }

  // Stores a node with a lower bound and a violation key; its creation
  // number gives the LIFO key. Returns the slot and block.
  std::pair<int, int> add(double lower, double viola) {
    int slot = 0, blk = 0;
    if (!rootdone) {
      slot = 1;
      blk = 1;
      rootdone = true;
      insertblock(1, lower, viola, -1.0);
    } else {
      const int r = takenodeslot(freeslot, freeblk, nextslot, slot, blk);
      EXPECT_GE(r, 0);
      if (r == 1) insertblock(blk, lower, viola, -(created + 1));
    }
    ++created;
    insertnode(blk, slot, lower, viola, -created);
    ++opennodes;
    refresh(blk);
    return {slot, blk};
  }
  void release(std::pair<int, int> node) {
    ASSERT_EQ(freenode(node.first, node.second, freeslot, freeblk, opennodes), 0);
    refresh(node.second);
  }
  void refresh(int b) {
    int ls, vs, fs;
    double lk, vk, fk;
    updateblockkeys(b, ls, vs, fs, lk, vk, fk);
  }
  // The best-bound query as the node loop makes it for the current block.
  struct Best {
    int slot, blk;
    double best, second;
  };
  Best best(int b, double incumbent = 1e51) {
    Best r{};
    int vs, fs;
    double vk, fk;
    updateblockkeys(b, r.slot, vs, fs, r.best, vk, fk);
    bestboundnode(b, searchstate.numblk, r.slot, r.blk, r.best, r.second, incumbent);
    return r;
  }
  bool rootdone = false;
  int freeslot = 0, freeblk = 0, nextslot = 2, opennodes = 0;
  int created = 0;
};

TEST_F(NodeQueues, TheFourHeapsOfOneBlock) {
  const auto a = add(5.0, 3.0);   // slot 1, created 1
  const auto b = add(2.0, 7.0);   // slot 2, created 2
  const auto c = add(9.0, 1.0);   // slot 3, created 3
  (void)a;
  NodeBlock& B = nodeblock(1);
  EXPECT_EQ(heaptop(B.lowerheap), b.first);  // least lower bound
  EXPECT_EQ(heaptop(B.upperheap), c.first);  // largest lower bound, for pruning
  EXPECT_EQ(heaptop(B.violaheap), c.first);  // least violated
  EXPECT_EQ(heaptop(B.lifoheap), c.first);   // newest
  // The pruning walk reads the worst node's bound from the lower heap.
  EXPECT_EQ(heapnodevalue(B.lowerheap, B.lowerindex, heaptop(B.upperheap)), 9.0);

  int ls, vs, fs;
  double lk, vk, fk;
  updateblockkeys(1, ls, vs, fs, lk, vk, fk);
  EXPECT_EQ(ls, b.first);
  EXPECT_EQ(lk, 2.0);
  EXPECT_EQ(vs, c.first);
  EXPECT_EQ(vk, 1.0);
  EXPECT_EQ(fs, c.first);
  EXPECT_EQ(fk, -3.0);
  const NodeStore& S = nodestore();
  EXPECT_EQ(heapnodevalue(S.blklowerheap, S.blklowerindex, 1), 2.0);
  EXPECT_EQ(heapnodevalue(S.blkviolaheap, S.blkviolaindex, 1), 1.0);
  EXPECT_EQ(heapnodevalue(S.blklifoheap, S.blklifoindex, 1), -3.0);

  // A new lower bound moves both bound heaps.
  heapupdatenode(B.lowerheap, B.lowerindex, c.first, 1.0);
  heapupdatenode(B.upperheap, B.upperindex, c.first, -1.0);
  EXPECT_EQ(heaptop(B.lowerheap), c.first);
  EXPECT_EQ(heaptop(B.upperheap), a.first);

  // A released node leaves all four heaps.
  release(c);
  for (const Arr<double>* h : {&B.lowerheap, &B.upperheap, &B.violaheap, &B.lifoheap})
    EXPECT_EQ(heapsize(*h), 2);
  EXPECT_EQ(heaptop(B.lifoheap), b.first);
}

TEST_F(NodeQueues, EqualBoundsHaveNoSecondaryKey) {
  const auto a = add(4.0, 0.0);
  const auto b = add(4.0, 0.0);
  EXPECT_EQ(best(1).slot, a.first);  // the one nearer the root
  const auto c = add(4.0, 0.0);
  const auto d = add(1.0, 0.0);
  EXPECT_EQ(best(1).slot, d.first);
  // With d gone the last item (b) moves to the root and stays there on the
  // tie; with b gone c does: neither creation order nor slot breaks a tie.
  release(d);
  EXPECT_EQ(best(1).slot, b.first);
  release(b);
  EXPECT_EQ(best(1).slot, c.first);
  release(c);
  EXPECT_EQ(best(1).slot, a.first);
}

TEST_F(NodeQueues, OneBlockNeverReadsTheBlockLevelHeaps) {
  add(6.0, 0.0);
  add(3.0, 0.0);
  // A stale block-level key would name another answer.
  NodeStore& S = nodestore();
  heapupdatenode(S.blklowerheap, S.blklowerindex, 1, -50.0);
  Best r{};
  r.slot = heaptop(nodeblock(1).lowerheap);
  r.best = 3.0;
  bestboundnode(1, 1, r.slot, r.blk, r.best, r.second, 99.0);
  EXPECT_EQ(r.slot, 2);
  EXPECT_EQ(r.blk, 1);
  EXPECT_EQ(r.best, 3.0);
  EXPECT_EQ(r.second, 6.0);
  int slot = 3, blk = 0;
  lifonode(1, 1, slot, blk);
  EXPECT_EQ(slot, 3);  // kept as given
  EXPECT_EQ(blk, 1);
}

TEST_F(NodeQueues, SecondBestBoundAcrossBlocks) {
  // Block 1 holds slots 1..4, block 2 the rest.
  add(5.0, 0.0);
  add(8.0, 0.0);
  add(7.0, 0.0);
  add(9.0, 0.0);
  const auto e = add(1.0, 0.0);  // block 2
  ASSERT_EQ(e.second, 2);
  // Best node alone in its block: the second value from block 1.
  Best r = best(1);
  EXPECT_EQ(r.blk, 2);
  EXPECT_EQ(r.slot, e.first);
  EXPECT_EQ(r.best, 1.0);
  EXPECT_EQ(r.second, 5.0);
  // A second node in block 2 below block 1's best.
  add(2.0, 0.0);
  r = best(2);
  EXPECT_EQ(r.second, 2.0);
  // Only one node left anywhere: the second value is the incumbent.
  for (int s = 1; s <= 4; ++s) release({s, 1});
  release({2, 2});
  r = best(1, 77.0);
  EXPECT_EQ(r.slot, e.first);
  EXPECT_EQ(r.blk, 2);
  EXPECT_EQ(r.second, 77.0);
  // No node at all.
  release(e);
  r = best(2, 77.0);
  EXPECT_EQ(r.slot, -1);
  EXPECT_EQ(r.best, 77.0);
  EXPECT_EQ(r.second, 77.0);
  EXPECT_EQ(opennodes, 0);
}

TEST_F(NodeQueues, EmptyBlocksSortAfterEveryBlockWithANode) {
  for (int i = 0; i < 5; ++i) add(10.0 + i, 10.0 + i);  // slot 1 of block 2 last
  const NodeStore& S = nodestore();
  for (int s = 1; s <= 4; ++s) release({s, 1});
  EXPECT_EQ(heapnodevalue(S.blklowerheap, S.blklowerindex, 1), opt.infinity);
  EXPECT_EQ(heapnodevalue(S.blkviolaheap, S.blkviolaindex, 1), opt.infinity);
  EXPECT_EQ(heapnodevalue(S.blklifoheap, S.blklifoindex, 1), 0.0);
  EXPECT_EQ(heaptop(S.blklowerheap), 2);
  EXPECT_EQ(heaptop(S.blkviolaheap), 2);
  EXPECT_EQ(heaptop(S.blklifoheap), 2);
  int slot = 0, blk = 0;
  violanode(1, 2, slot, blk);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(blk, 2);
  lifonode(1, 2, slot, blk);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(blk, 2);
  int ls, vs, fs;
  double lk, vk, fk;
  updateblockkeys(1, ls, vs, fs, lk, vk, fk);
  EXPECT_EQ(ls, -1);
  EXPECT_EQ(vs, -1);
  EXPECT_EQ(fs, -1);
  EXPECT_EQ(lk, opt.infinity);
  EXPECT_EQ(fk, 0.0);
  // With every block empty the candidates are -1.
  release({1, 2});
  lifonode(2, 2, slot, blk);
  EXPECT_EQ(slot, -1);
  violanode(2, 2, slot, blk);
  EXPECT_EQ(slot, -1);
}

TEST_F(NodeQueues, CandidatesAcrossBlocks) {
  add(3.0, 6.0);  // (1,1)
  add(1.0, 8.0);  // (2,1)
  add(4.0, 2.0);  // (3,1)
  add(6.0, 9.0);  // (4,1)
  add(5.0, 0.5);  // (1,2)
  add(7.0, 4.0);  // (2,2), the newest
  Best r = best(2);
  EXPECT_EQ(r.slot, 2);
  EXPECT_EQ(r.blk, 1);
  EXPECT_EQ(r.second, 3.0);
  int slot = 0, blk = 0;
  violanode(1, 2, slot, blk);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(blk, 2);
  lifonode(1, 2, slot, blk);
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(blk, 2);
  // Newer nodes go into free slots of block 1 and win the LIFO query.
  release({4, 1});
  const auto g = add(8.0, 8.0);
  ASSERT_EQ(g, (std::pair<int, int>{4, 1}));
  lifonode(2, 2, slot, blk);
  EXPECT_EQ(slot, 4);
  EXPECT_EQ(blk, 1);
}

TEST_F(NodeQueues, ItemsAbsentFromAHeapAreReportedAndLeftAlone) {
  add(1.0, 1.0);
  add(2.0, 2.0);
  NodeBlock& B = nodeblock(1);
  testing::internal::CaptureStderr();
  nodeheapsremove(3, B.lowerheap, B.lowerindex, B.upperheap, B.upperindex, 1, B.violaheap,
                  B.violaindex, 1, B.lifoheap, B.lifoindex);
  heapupdatenode(B.lowerheap, B.lowerindex, 4, 0.0);
  const std::string err = testing::internal::GetCapturedStderr();
  // One message from each of the four heaps and one from the update.
  std::string want;
  for (int k = 0; k < 5; ++k) want += "Error: Node -1 beyond heap[2] limits\n";
  EXPECT_EQ(err, want);
  for (const Arr<double>* h : {&B.lowerheap, &B.upperheap, &B.violaheap, &B.lifoheap})
    EXPECT_EQ(heapsize(*h), 2);
  EXPECT_EQ(heaptop(B.lowerheap), 1);
  EXPECT_EQ(heapnodevalue(B.lowerheap, B.lowerindex, 3), opt.infinity);
  EXPECT_FALSE(heapholds(B.lowerheap, B.lowerindex, 3));
  // Inserting a slot the heaps hold already changes its keys only.
  insertnode(1, 2, 0.5, 0.5, -9.0);
  EXPECT_EQ(heapsize(B.lowerheap), 2);
  EXPECT_EQ(heaptop(B.lowerheap), 2);
  EXPECT_EQ(heaptop(B.upperheap), 1);
  EXPECT_EQ(heaptop(B.lifoheap), 2);
}

TEST_F(NodeQueues, QueuesThatAreNotKeptAreLeftAlone) {
  nodestore().doviola = 0;
  nodestore().dolifo = 0;
  add(1.0, 1.0);
  NodeBlock& B = nodeblock(1);
  EXPECT_EQ(heapsize(B.lowerheap), 1);
  EXPECT_EQ(heapsize(B.violaheap), 0);
  EXPECT_EQ(heapsize(B.lifoheap), 0);
  EXPECT_EQ(heapsize(nodestore().blkviolaheap), 0);
  int ls = 0, vs = 5, fs = 6;
  double lk = 0, vk = 7, fk = 8;
  updateblockkeys(1, ls, vs, fs, lk, vk, fk);
  EXPECT_EQ(ls, 1);
  EXPECT_EQ(vs, 5);
  EXPECT_EQ(fk, 8.0);
  release({1, 1});
  EXPECT_EQ(heapsize(B.lowerheap), 0);
}

}  // namespace
}  // namespace tov
