// Pool of fixed-size items, allocated in blocks that grow geometrically; items
// given back are kept on a free list and handed out again before any new block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tov {

struct RecyclePool {
  void* blocks = nullptr;    // most recent block; each starts with a pointer to the previous one
  void* freelist = nullptr;  // items given back, linked through their first word
  std::uint64_t itemsize = 0;  // requested size rounded up to a multiple of 8
  std::uint64_t growth = 0;    // log2 of the number of items of the next block
  std::int32_t left = 0;       // bytes not yet handed out in the most recent block
};

// Ends the run after a refused allocation of a pool or a hash table: prints
// "malloc of N failed for WHAT" and stops like every other memory failure of
// the front end (exit status 1, a final times record, the options file this
// run wrote removed).
[[noreturn]] void tablememoryfailure(std::size_t bytes, const char* what);

// A new pool for items of the given size. Out of memory ends the run
// (tablememoryfailure).
RecyclePool* recyclecreate(std::size_t itemsize);
// A free item. Items taken from the free list are zeroed; fresh items are zero too.
void* recyclenew(RecyclePool* pool);
// Gives an item back to its pool.
void recycleback(RecyclePool* pool, void* item);
// Frees every block and the pool itself.
void recyclefree(RecyclePool* pool);

}  // namespace tov
