// Hash tables and the recycling pool behind them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/hashtab.h"
#include "frontend/modelopts.h"
#include "frontend/recycle.h"

namespace tov {
namespace {

bool allzero(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

TEST(RecyclePool, BlocksGrowThenStayAt1024ItemsOf40Bytes) {
  RecyclePool* pool = recyclecreate(37);  // rounded up to 40
  EXPECT_EQ(pool->itemsize, 40u);
  // Blocks of 1, 2, 4, ..., 512 items: 1023 items, growth then stops at 10.
  std::vector<char*> items;
  for (int k = 0; k < 1023; ++k) items.push_back(static_cast<char*>(recyclenew(pool)));
  EXPECT_EQ(pool->growth, 10u);
  EXPECT_EQ(pool->left, 0);
  // The next block holds 1024 items, and so does every later one.
  items.push_back(static_cast<char*>(recyclenew(pool)));
  EXPECT_EQ(pool->left, 1023 * 40);
  EXPECT_EQ(pool->growth, 10u);
  for (int k = 0; k < 1023; ++k) recyclenew(pool);
  recyclenew(pool);
  EXPECT_EQ(pool->left, 1023 * 40);
  // A block is handed out from its end toward its start.
  EXPECT_EQ(items[1] - items[2], 40);
  std::set<char*> distinct(items.begin(), items.end());
  EXPECT_EQ(distinct.size(), items.size());
  recyclefree(pool);
}

TEST(RecyclePool, BlockRestComesBeforeFreeListAndFreedItemsComeBackZeroed) {
  RecyclePool* pool = recyclecreate(40);
  char* a = static_cast<char*>(recyclenew(pool));  // block of 1
  char* b = static_cast<char*>(recyclenew(pool));  // block of 2, one left
  std::memset(a, 0x5a, 40);
  recycleback(pool, a);
  char* c = static_cast<char*>(recyclenew(pool));  // the block's rest first
  EXPECT_NE(c, a);
  EXPECT_EQ(b - c, 40);
  char* d = static_cast<char*>(recyclenew(pool));  // then the free list
  EXPECT_EQ(d, a);
  EXPECT_TRUE(allzero(d, 40));
  recyclefree(pool);
}

TEST(HashTable, GrowsOnlyPastOneItemPerBucketAndKeepsEveryKey) {
  HashTable* t = hcreate(8);
  std::vector<std::int64_t> keys(600);
  for (int k = 0; k < 600; ++k) keys[k] = 1000 + 7 * k;
  HashItem* first = nullptr;
  for (int k = 0; k < 256; ++k) {
    hinsert(t, &keys[k], 8, &keys[k]);
    if (k == 0) first = t->cursor;
  }
  EXPECT_EQ(t->logsize, 8);
  hinsert(t, &keys[256], 8, &keys[256]);
  EXPECT_EQ(t->logsize, 9);
  EXPECT_EQ(t->count, 257u);
  for (int k = 0; k < 257; ++k) {
    ASSERT_EQ(hfind(t, &keys[k], 8), 1) << k;
    EXPECT_EQ(hvalue(t), &keys[k]);
  }
  // Items are relinked, not moved.
  ASSERT_EQ(hfind(t, &keys[0], 8), 1);
  EXPECT_EQ(t->cursor, first);
  std::int64_t absent = 5;
  EXPECT_EQ(hfind(t, &absent, 8), 0);
  EXPECT_EQ(t->cursor, first);  // a miss leaves the cursor alone
  hdestroy(t);
}

TEST(HashTable, SameKeyTwiceIsHeldTwice) {
  HashTable* t = hcreate(4);
  const char* key = "alpha";
  int v1 = 1, v2 = 2;
  hinsert(t, key, 5, &v1);
  hinsert(t, key, 5, &v2);
  EXPECT_EQ(t->count, 2u);
  ASSERT_EQ(hfind(t, key, 5), 1);
  hremove(t);
  ASSERT_EQ(hfind(t, key, 5), 1);
  hremove(t);
  EXPECT_EQ(hfind(t, key, 5), 0);
  EXPECT_EQ(t->count, 0u);
  hdestroy(t);
}

TEST(HashTable, KeysOfEveryTailLengthAreToldApart) {
  // Lengths around the 12-byte block, and keys equal in their first 12 bytes.
  std::vector<std::string> keys = {"",           "a",            "abcdefghijk", "abcdefghijkl",
                                   "abcdefghijklm", "abcdefghijklX", "abcdefghijkX", "Xbcdefghijkl",
                                   "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxz"};
  HashTable* t = hcreate(2);
  for (std::size_t k = 0; k < keys.size(); ++k)
    hinsert(t, keys[k].data(), keys[k].size(), reinterpret_cast<void*>(k + 1));
  for (std::size_t k = 0; k < keys.size(); ++k) {
    ASSERT_EQ(hfind(t, keys[k].data(), keys[k].size()), 1) << keys[k];
    EXPECT_EQ(reinterpret_cast<std::size_t>(hvalue(t)), k + 1) << keys[k];
  }
  EXPECT_NE(hashbytes("abcdefghijklm", 13, 0), hashbytes("abcdefghijklX", 13, 0));
  EXPECT_NE(hashbytes("ab", 2, 0), hashbytes("ab\0", 3, 0));
  hdestroy(t);
}

TEST(HashTable, RemoveWalksTheCursorOnUntilTheTableIsEmpty) {
  HashTable* t = hcreate(3);
  std::vector<std::int64_t> keys(20);
  for (int k = 0; k < 20; ++k) {
    keys[k] = k * 31 + 3;
    hinsert(t, &keys[k], 8, &keys[k]);
  }
  // Remove from the middle: the cursor always lands on a remaining item.
  ASSERT_EQ(hfind(t, &keys[7], 8), 1);
  std::set<void*> removed;
  while (t->count > 0) {
    void* v = hvalue(t);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(removed.insert(v).second);
    ASSERT_EQ(hremove(t), 1);
  }
  EXPECT_EQ(removed.size(), 20u);
  EXPECT_EQ(t->cursor, nullptr);
  EXPECT_EQ(hremove(t), 0);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(hfind(t, &keys[k], 8), 0);
  hdestroy(t);
}

TEST(HashTable, CursorAfterTheLastItemOfABucketGoesToTheNextNonEmptyBucket) {
  HashTable* t = hcreate(4);
  // Find keys in three distinct buckets.
  std::vector<std::int64_t> keys;
  std::set<std::uint64_t> used;
  for (std::int64_t k = 1; keys.size() < 3; ++k) {
    std::uint64_t b = hashbytes(&k, 8, 0) & 15;
    if (used.insert(b).second) keys.push_back(k);
  }
  for (auto& k : keys) hinsert(t, &k, 8, &k);
  std::vector<std::pair<std::uint64_t, std::int64_t*>> byBucket;
  for (auto& k : keys) byBucket.push_back({hashbytes(&k, 8, 0) & 15, &k});
  std::sort(byBucket.begin(), byBucket.end());
  // Removing the middle bucket's only item moves to the highest bucket.
  ASSERT_EQ(hfind(t, byBucket[1].second, 8), 1);
  hremove(t);
  EXPECT_EQ(hvalue(t), byBucket[2].second);
  // Removing the highest one wraps round to the lowest.
  hremove(t);
  EXPECT_EQ(hvalue(t), byBucket[0].second);
  hremove(t);
  EXPECT_EQ(t->cursor, nullptr);
  hdestroy(t);
}

// A refused allocation of a table or a pool ends the run as a failure, like
// every other memory failure of the front end: exit status 1 and a final
// times record (status 4, the code of a front-end stop), never status 0. The
// sizes asked for here lie beyond any address space, so the refusal is sure.
TEST(TableMemory, RefusedAllocationEndsTheRunAsAFailure) {
  struct Case {
    const char* what;
    void (*make)();
    const char* message;
  };
  const Case cases[] = {
      {"hash buckets", [] { hcreate(58); },
       "malloc of 2305843009213693952 failed for hashtab.c, buckets"},
      {"pool block", [] { recyclenew(recyclecreate(std::size_t(1) << 58)); },
       "malloc of 288230376151711752 failed for recycle.c, data"},
  };
  const std::string tim = ::testing::TempDir() + "tablememory_tim.lst";
  for (const Case& c : cases) {
    std::remove(tim.c_str());
    fopt = FrontOptions();
    fopt.times = 1;
    sopt.proname = "m";
    sopt.timname = tim;
    EXPECT_EXIT(c.make(), ::testing::ExitedWithCode(1), c.message) << c.what;
    std::ifstream in(tim);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    ASSERT_GT(fields.size(), 7u) << c.what << ": no times record";
    EXPECT_EQ(fields[0], "m") << c.what;
    EXPECT_EQ(fields[7], "4") << c.what;
  }
  std::remove(tim.c_str());
  fopt = FrontOptions();
  sopt = StringOptions();
}

}  // namespace
}  // namespace tov
