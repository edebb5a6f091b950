/*
 * Hashes a key's bytes to 64 bits, uses the low bits to pick a chain, and compares candidates
 * along it. A successful search or an insertion leaves a cursor on the item, and removal and the
 * inline accessors work on that cursor, so they must follow the call that set it. The full hash is
 * stored with each item, which lets the table double its buckets without reading the keys again.
 * Key bytes must stay unchanged and alive while their item is in the table.
 */
#include "frontend/hashtab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tov {

namespace {

// Every step can be undone, so two different states never merge into one. The arithmetic is
// unsigned and wraps, and bits shifted left beyond position 31 are kept, so the results differ
// from a 32-bit version.
inline void mix(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c) {
  a -= b; a -= c; a ^= c >> 13;
  b -= c; b -= a; b ^= a << 8;
  c -= a; c -= b; c ^= b >> 13;
  a -= b; a -= c; a ^= c >> 12;
  b -= c; b -= a; b ^= a << 16;
  c -= a; c -= b; c ^= b >> 5;
  a -= b; a -= c; a ^= c >> 3;
  b -= c; b -= a; b ^= a << 10;
  c -= a; c -= b; c ^= b >> 15;
}

// Builds the number from single bytes, lowest first, so it needs no alignment and does not depend
// on the machine's byte order. Bytes 1, 2, 0, 0 give 513.
inline std::uint64_t word(const unsigned char* k) {
  return k[0] + (static_cast<std::uint64_t>(k[1]) << 8) + (static_cast<std::uint64_t>(k[2]) << 16) +
         (static_cast<std::uint64_t>(k[3]) << 24);
}

// The zeroed block makes every chain empty from the start.
HashItem** newbuckets(int logsize) {
  std::size_t bytes = sizeof(HashItem*) << logsize;
  auto** b = static_cast<HashItem**>(std::calloc(std::size_t(1) << logsize, sizeof(HashItem*)));
  if (b == nullptr) tablememoryfailure(bytes, "hashtab.c, buckets");
  return b;
}

}  // namespace

std::uint64_t hashbytes(const void* key, std::uint64_t len, std::uint64_t initval) {
  const auto* k = static_cast<const unsigned char*>(key);
  std::uint64_t a = 0x9e3779b9, b = 0x9e3779b9, c = initval;
  std::uint64_t rest = len;
  while (rest >= 12) {
    a += word(k);
    b += word(k + 4);
    c += word(k + 8);
    mix(a, b, c);
    k += 12;
    rest -= 12;
  }
  // The length goes into the low byte of c, which is why the tail bytes below enter c from bit 8
  // upwards. It separates keys that differ only in trailing zero bytes.
  c += len;
  // A key of 14 bytes has one full block and a rest of 2, so it enters at case 2 and adds its last
  // two bytes to a.
  switch (rest) {  // every case falls through
    case 11: c += static_cast<std::uint64_t>(k[10]) << 24; [[fallthrough]];
    case 10: c += static_cast<std::uint64_t>(k[9]) << 16; [[fallthrough]];
    case 9: c += static_cast<std::uint64_t>(k[8]) << 8; [[fallthrough]];
    case 8: b += static_cast<std::uint64_t>(k[7]) << 24; [[fallthrough]];
    case 7: b += static_cast<std::uint64_t>(k[6]) << 16; [[fallthrough]];
    case 6: b += static_cast<std::uint64_t>(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += static_cast<std::uint64_t>(k[3]) << 24; [[fallthrough]];
    case 3: a += static_cast<std::uint64_t>(k[2]) << 16; [[fallthrough]];
    case 2: a += static_cast<std::uint64_t>(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; [[fallthrough]];
    default: break;
  }
  mix(a, b, c);
  return c;
}

HashTable* hcreate(int logsize) {
  // malloc runs no member initializers, so every field has to be set here, including any field
  // added later.
  auto* t = static_cast<HashTable*>(std::malloc(sizeof(HashTable)));
  if (t == nullptr) tablememoryfailure(sizeof(HashTable), "hashtab.c, root");
  t->logsize = logsize;
  t->mask = (std::uint64_t(1) << logsize) - 1;
  t->buckets = newbuckets(logsize);
  t->count = 0;
  t->cursorpos = 0;
  t->cursor = nullptr;
  t->pool = recyclecreate(sizeof(HashItem));
  return t;
}

int hfind(HashTable* t, const void* key, std::uint64_t len) {
  if (t->count == 0) return 0;
  std::uint64_t h = hashbytes(key, len, 0);
  std::uint64_t pos = h & t->mask;
  for (HashItem* it = t->buckets[pos]; it != nullptr; it = it->next) {
    // The stored hash and length are compared first to avoid most byte comparisons. An empty key
    // skips memcmp, so its pointer may be null.
    if (it->hash == h && it->keylen == len && (len == 0 || std::memcmp(it->key, key, len) == 0)) {
      t->cursor = it;
      t->cursorpos = pos;
      return 1;
    }
  }
  return 0;
}

int hinsert(HashTable* t, const void* key, std::uint64_t len, void* value) {
  std::uint64_t h = hashbytes(key, len, 0);
  auto* item = static_cast<HashItem*>(recyclenew(t->pool));
  t->count += 1;
  // The count already includes the new item: with 4 buckets the fifth insertion doubles them to 8.
  // Growing comes before linking, so the new item's bucket is computed with the new mask.
  if (t->count > (std::uint64_t(1) << t->logsize)) {
    // Double the buckets; items are relinked, never moved.
    std::uint64_t oldsize = std::uint64_t(1) << t->logsize;
    HashItem** old = t->buckets;
    t->logsize += 1;
    t->mask = (std::uint64_t(1) << t->logsize) - 1;
    t->buckets = newbuckets(t->logsize);
    for (std::uint64_t i = oldsize; i-- > 0;) {
      HashItem* it = old[i];
      // One more hash bit now counts, so an item from bucket i lands in i or i + oldsize. Pushing
      // at the head reverses items that stay together, so among equal keys the one found first can
      // change.
      while (it != nullptr) {
        HashItem* next = it->next;
        std::uint64_t pos = it->hash & t->mask;
        it->next = t->buckets[pos];
        t->buckets[pos] = it;
        it = next;
      }
    }
    std::free(old);
  }
  item->key = key;
  item->keylen = len;
  item->value = value;
  item->hash = h;
  std::uint64_t pos = h & t->mask;
  item->next = t->buckets[pos];
  t->buckets[pos] = item;
  t->cursor = item;
  t->cursorpos = pos;
  return 1;
}

// Repeated calls empty the table: the cursor moves to the next item of the chain, else to the next
// filled bucket, and becomes null after the last removal.
int hremove(HashTable* t) {
  HashItem* item = t->cursor;
  if (item == nullptr) return 0;
  std::uint64_t pos = t->cursorpos;
  HashItem** link = &t->buckets[pos];
  while (*link != nullptr && *link != item) link = &(*link)->next;
  if (*link == nullptr) return 0;  // stale cursor: nothing to remove
  *link = item->next;
  t->count -= 1;
  t->cursor = item->next;
  if (t->cursor == nullptr) {
    // Next non-empty bucket after the cursor position, wrapping round.
    std::uint64_t size = std::uint64_t(1) << t->logsize;
    for (std::uint64_t i = pos + 1; i < size && t->cursor == nullptr; ++i) {
      if (t->buckets[i] != nullptr) {
        t->cursor = t->buckets[i];
        t->cursorpos = i;
      }
    }
    // Includes the starting bucket itself, since items ahead of the removed one may remain in its
    // chain.
    for (std::uint64_t i = 0; i <= pos && t->cursor == nullptr; ++i) {
      if (t->buckets[i] != nullptr) {
        t->cursor = t->buckets[i];
        t->cursorpos = i;
      }
    }
  }
  // Comes last because the item's successor was still needed above.
  recycleback(t->pool, item);
  return 1;
}

// Items are released through the pool without walking the chains; the caller's keys and values are
// left alone.
void hdestroy(HashTable* t) {
  if (t == nullptr) return;
  recyclefree(t->pool);
  std::free(t->buckets);
  std::free(t);
}

}  // namespace tov
