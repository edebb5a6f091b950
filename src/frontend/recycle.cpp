/*
 * Hands out fixed-size zeroed items cut from larger calloc blocks. recyclenew first uses up the
 * current block, then the free list that recycleback fills, and then allocates a new block. Blocks
 * are chained through their first word, which is how recyclefree finds them all.
 */
#include "frontend/recycle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/run.h"

namespace tov {

namespace {

constexpr std::uint64_t BlockCap = 32000;  // blocks stop doubling once they reach this many bytes

}  // namespace

void tablememoryfailure(std::size_t bytes, const char* what) {
  std::fprintf(stderr, "malloc of %zu failed for %s\n", bytes, what);
  fatal(1, 1, "Out of Memory", 0);
  std::exit(1);  // fatal returns only when told to skip
}

// malloc runs no member initializers, so every field is set by hand. Sizes round up to 8, so 20
// becomes 24, and a size of 0 becomes one pointer so that the free-list link fits.
RecyclePool* recyclecreate(std::size_t itemsize) {
  auto* pool = static_cast<RecyclePool*>(std::malloc(sizeof(RecyclePool)));
  if (pool == nullptr) tablememoryfailure(sizeof(RecyclePool), "recycle.c, root");
  pool->blocks = nullptr;
  pool->freelist = nullptr;
  pool->itemsize = (static_cast<std::uint64_t>(itemsize) + 7) & ~static_cast<std::uint64_t>(7);
  if (pool->itemsize < sizeof(void*)) pool->itemsize = sizeof(void*);
  pool->growth = 0;
  pool->left = 0;
  return pool;
}

void* recyclenew(RecyclePool* pool) {
  if (pool->left > 0) {
    // Items leave a block from its end towards its start, so left is also the offset of the item
    // just taken.
    pool->left -= static_cast<std::int32_t>(pool->itemsize);
    return static_cast<char*>(pool->blocks) + sizeof(void*) + pool->left;
  }
  if (pool->freelist != nullptr) {
    void* item = pool->freelist;
    pool->freelist = *static_cast<void**>(item);
    std::memset(item, 0, pool->itemsize);
    return item;
  }
  // With 24-byte items the blocks hold 24, 48, 96 bytes and so on up to 49152, the first size past
  // BlockCap, and then stay there.
  std::uint64_t itembytes = pool->itemsize << pool->growth;
  if (itembytes < BlockCap) pool->growth += 1;
  std::size_t bytes = itembytes + sizeof(void*);
  void* block = std::calloc(1, bytes);
  if (block == nullptr) tablememoryfailure(bytes, "recycle.c, data");
  *static_cast<void**>(block) = pool->blocks;
  pool->blocks = block;
  pool->left = static_cast<std::int32_t>(itembytes - pool->itemsize);
  return static_cast<char*>(block) + sizeof(void*) + pool->left;
}

// The link overwrites the item's first word, so the caller must not use the item afterwards.
void recycleback(RecyclePool* pool, void* item) {
  *static_cast<void**>(item) = pool->freelist;
  pool->freelist = item;
}

void recyclefree(RecyclePool* pool) {
  if (pool == nullptr) return;
  void* block = pool->blocks;
  while (block != nullptr) {
    void* prev = *static_cast<void**>(block);
    std::free(block);
    block = prev;
  }
  std::free(pool);
}

}  // namespace tov
