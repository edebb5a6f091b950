// Chained hash table keyed by byte strings. Keys and values belong to the
// caller (the table keeps only their addresses); items come from a recycling
// pool and never move, so a caller may keep the address of an item's value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/recycle.h"

namespace tov {

struct HashItem {
  const void* key = nullptr;  // the caller's key bytes, not copied
  std::uint64_t keylen = 0;
  void* value = nullptr;      // the caller's value, not owned
  std::uint64_t hash = 0;
  HashItem* next = nullptr;   // next item of the same bucket
};

struct HashTable {
  HashItem** buckets = nullptr;  // 2^logsize heads
  std::int32_t logsize = 0;
  std::uint64_t mask = 0;
  std::uint64_t count = 0;
  std::uint64_t cursorpos = 0;    // bucket of the cursor item
  HashItem* cursor = nullptr;     // set by hfind and hinsert; null for none
  RecyclePool* pool = nullptr;
};

// Jenkins' lookup2 hash of the key bytes, kept in 64-bit words.
std::uint64_t hashbytes(const void* key, std::uint64_t len, std::uint64_t initval);

HashTable* hcreate(int logsize);
// 1 and the cursor on the first equal key of the chain; 0 (cursor unchanged) otherwise.
int hfind(HashTable* t, const void* key, std::uint64_t len);
// Adds an item (no check for an existing key), cursor on it; returns 1.
int hinsert(HashTable* t, const void* key, std::uint64_t len, void* value);
// Removes the cursor item and moves the cursor to a remaining item; 0 when no cursor item.
int hremove(HashTable* t);
void hdestroy(HashTable* t);

// Value and key of the cursor item (null when there is none).
inline void* hvalue(const HashTable* t) { return t->cursor ? t->cursor->value : nullptr; }
inline const void* hkey(const HashTable* t) { return t->cursor ? t->cursor->key : nullptr; }

}  // namespace tov
