// Node storage: blocks, slots, packed boxes and the LP-state records.
#include "search/nodestore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "foundation/growable.h"
#include "foundation/heap.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "relax/cuts/mipstart.h"
#include "search/nodequeue.h"
#include "search/searchstate.h"

namespace tov {

namespace {

// The one node store of the program. Slots, queues and packed boxes all read their sizes from it,
// so tovsettree must fill it before the other routines are used.
NodeStore S;
void (*miprestore)() = nullptr;  // conflict graph and implication store back to checkpoint
int failafter = -1;              // testing aid: allocations left before they fail

// Every array allocation of the node storage passes here.
bool allocallowed() {
  // A count of 2 lets two requests pass and refuses the third. The count then stays at 0, so later
  // requests fail too until nodestoreallocfail sets it again.
  if (failafter < 0) return true;
  if (failafter == 0) return false;
  --failafter;
  return true;
}

int growint(Arr<int>& a, long long n) {
  // The size arrives as long long so that a product too large for int is refused here and not
  // wrapped. A refused request returns -1, which callers treat like a failed allocation.
  if (n < 0 || n > INT_MAX || !allocallowed()) return -1;
  return ensureint(a, static_cast<int>(n));
}

int growreal(Arr<double>& a, long long n) {
  if (n < 0 || n > INT_MAX || !allocallowed()) return -1;
  return ensurereal(a, static_cast<int>(n));
}

int growheap(Arr<double>& h, Arr<int>& pos, long long q) {
  if (q < 0 || q > INT_MAX || !allocallowed()) return -1;
  if (ensureheap(h, pos, static_cast<int>(q)) != 0) return -1;
  pos.fill(-1);  // no slot is in the heap
  return 0;
}

// A block-level queue that cannot take block b.
bool blockheapfull(const Arr<double>& heap, int b) {
  // A heap shorter than 2 has no header to read, so that is tested before heapof looks at the
  // capacity.
  return heap.extent() < 2 || heapof(heap).capacity < b;
}

// Grows a block-level queue to capacity q, keeping its items.
int growblockheap(Arr<double>& h, Arr<int>& pos, int q) {
  if (!allocallowed()) return -1;
  return resizeheap(h, pos, q);
}

// Byte offsets of the sections of a PackedNodeBounds.
long intsoffset(long nb) { return 8 * ((nb + 63) / 64); }
long doublesoffset(long nb, long ni) { return intsoffset(nb) + 8 * ((ni + 1) / 2); }

// The list holds count indices, each an element of x.
bool listfits(const Arr<int>& list, int count, const Arr<double>& x) {
  if (count <= 0) return true;
  if (!list.allocated() || list.lb() > 1 || list.ub() < count) return false;
  const int lo = x.lb(), hi = x.ub();
  if (!x.allocated()) return false;
  for (int i = 1; i <= count; ++i) {
    // The whole list is checked before packing or unpacking begins, so a bad index cannot stop the
    // work halfway through a record.
    const int j = list(i);
    if (j < lo || j > hi) return false;
  }
  return true;
}

bool arrayholds(const Arr<int>& a, int count) {
  return count <= 0 || (a.allocated() && a.lb() <= 1 && a.ub() >= count);
}

// A discrete bound rounded as a lower (mode 1) or upper (mode 0) bound.
double rounddiscrete(double v, double tol, int mode) {
  // Bounds are rounded inward unless they are within tol of the outer integer. With tol 1e-6 a
  // lower bound of 2.3 becomes 3 but 2.0000001 becomes 2; an upper bound of 2.3 becomes 2 but
  // 2.9999999 becomes 3.
  if (mode == 1) {
    const double f = std::floor(v);
    return tol > v - f ? f : std::ceil(v);
  }
  const double c = std::ceil(v);
  return tol > c - v ? c : std::floor(v);
}

// The int32 that stands for a general-integer bound: clipped to
// +-2147483647; a NaN keeps the widest value of its side.
std::int32_t storedinteger(double r, int mode) {
  // NaN and values outside the range are dealt with before the cast, since converting them to a
  // 32-bit integer is undefined in C++.
  if (std::isnan(r)) return mode == 1 ? -2147483647 : 2147483647;
  r = std::min(r, 2147483647.0);
  if (r < -2147483647.0) return -2147483647;
  return static_cast<std::int32_t>(r);
}

bool blockallocated(int b) {
  // The level array stands for the whole block. A freed block keeps its table entry but has no
  // level array, so its number is still in range and is refused here.
  return b >= 1 && b <= static_cast<int>(S.table.size()) &&
         S.table[static_cast<std::size_t>(b - 1)].level.allocated();
}

int ceilhalf(int x) { return x <= 0 ? 0 : (x + 1) / 2; }

// The first 32-bit word of the basis in a record and the MIP start room.
long mipwords() { return 2L * ceilhalf(dims.numint); }

// Removes block b from one block-level heap when it holds it.
void dropblock(Arr<double>& heap, Arr<int>& pos, int b) {
  // Asking first avoids the heap's message for a block that was not entered, and makes pos(b) a
  // valid place for the removal.
  if (heapholds(heap, pos, b)) heapremove(heap, pos(b), pos.data());
}

}  // namespace

NodeStore& nodestore() { return S; }

// Block numbers start at 1 and are not checked here, so callers test the range first. The table is
// a deque, so appending a block leaves references to earlier blocks valid.
NodeBlock& nodeblock(int b) { return S.table[static_cast<std::size_t>(b - 1)]; }

std::uint32_t* slotwords(Arr<int>& a, int s, int w8) {
  // w8 counts 8-byte words while the pointer moves in 32-bit words, hence the factor 2: slot 3
  // with w8 = 4 starts at word 16.
  return reinterpret_cast<std::uint32_t*>(a.data()) + 2L * (s - 1) * w8;
}

const std::uint32_t* slotwords(const Arr<int>& a, int s, int w8) {
  return reinterpret_cast<const std::uint32_t*>(a.data()) + 2L * (s - 1) * w8;
}

void nodestoreallocfail(int after) { failafter = after < 0 ? -1 : after; }

void setnodeloadrestore(void (*restore)()) { miprestore = restore; }

// ---- Sizes

long packedwords(long x, int b) {
  if (x <= 0) return 0;
  // The result counts 32-bit words, rounded up to a multiple of 8. 100 fields of 2 bits need 7
  // words and get 8; 130 such fields need 9 and get 16.
  const long w = (x - 1) * b / 32 + 1;
  return 8 * ((w + 7) / 8);
}

long packedboundssize(long nb, long ni, long nc) {
  nb = std::max(nb, 0L);
  ni = std::max(ni, 0L);
  nc = std::max(nc, 0L);
  // The result counts 8-byte words, with 64 binaries, 2 integers or 1 double to a word: nb 70, ni
  // 3 and nc 4 give 2 + 2 + 4 = 8.
  return (nb + 63) / 64 + (ni + 1) / 2 + nc;
}

int sizebasisrecord(int n, int numint, int mref, int baskp, int nlpdolin) {
  if (baskp == 0 || (nlpdolin != 1 && nlpdolin != 2)) return 0;
  const long long rows = 10LL * std::max(mref, 0) + 20LL * std::max(n, 0);
  const int cap = static_cast<int>(std::min(std::max(rows, 1000LL), 50000LL));
  // Computing the size also sets the row capacity that the LP layer works with, so the record
  // length and that capacity belong together. The cap is held between 1000 and 50000.
  relaxlp().basisrowcap = cap;
  // The 32-bit words are halved, rounding up, to give 8-byte words. With numint 5, n 20 and mref
  // 10 the cap is 1000, and the length is 3 + (1 + 8 + 64 + 8 + 1) / 2 = 44.
  const long long len = ceilhalf(numint) + (1 + packedwords(n, 2) + packedwords(cap, 2) + 8 + 1) / 2;
  // A length beyond int is returned as -1, which tovsettree turns into status 7 when it is handed
  // over as baslen.
  return len > INT_MAX ? -1 : static_cast<int>(len);
}

void tovsettree(int n, int& maxsub, int& tovstatus, int numleftopen, int numrightopen,
                int& leftopenspace, int& rightopenspace, int& boundsspace, int baslen, int usave,
                double blksize, int maxnumblks, int doviola, int dolifo, int douprel, int nb,
                int ni, int nc) {
  freenodeblocks();
  // freenodeblocks leaves this counter alone, and allocnodeblock numbers the next block numblk +
  // 1, so it must go back to 0 before the first block is made.
  searchstate.numblk = 0;

  const long bs = packedboundssize(nb, ni, nc);
  // The stored size is clipped to int, so the overflow itself is judged further down from the
  // unclipped bs.
  boundsspace = static_cast<int>(std::min<long>(bs, INT_MAX));
  leftopenspace = numleftopen > 0 ? static_cast<int>((packedwords(numleftopen, 1) + 1) / 2) : 0;
  rightopenspace = numrightopen > 0 ? static_cast<int>((packedwords(numrightopen, 1) + 1) / 2) : 0;

  // Words of one node and its share of the heaps (2.5 words per heap entry
  // with its index).
  const long long w = (douprel != 0 ? 1 : 0) + 2LL * boundsspace + leftopenspace +
                      rightopenspace + std::max(baslen, 0) + std::max(usave, 0) + 2;
  const int heaps = (doviola != 0 ? 1 : 0) + (dolifo != 0 ? 1 : 0) + 2;
  // The single-precision sum is part of the result: computing it in double could change the number
  // of slots for large records.
  const float dsingle = 2.5f * static_cast<float>(heaps) + static_cast<float>(w);
  const double d =
      static_cast<double>(dsingle) + (numleftopen + numrightopen > 0 ? 4.0 : 3.5);
  // With blksize 1, boundsspace 8, baslen 44, two heaps and none of the optional parts, w is 62
  // and d is 5 + 62 + 3.5 = 70.5, which gives 1859 slots.
  const double slots = std::floor(131072.0 * blksize / d);
  maxsub = slots >= 1.0 ? static_cast<int>(std::min(slots, static_cast<double>(INT_MAX))) : 1;

  // The sizes must be in S before allocnodeblock runs, since it takes the slot count and the
  // optional arrays from there and not from its arguments.
  S.maxsub = maxsub;
  S.maxnumblks = std::max(maxnumblks, 0);
  S.boundsspace = boundsspace;
  S.leftopenspace = leftopenspace;
  S.rightopenspace = rightopenspace;
  S.baslen = std::max(baslen, 0);
  S.usave = std::max(usave, 0);
  S.doviola = doviola;
  S.dolifo = dolifo;
  S.douprel = douprel;
  S.numleftopen = numleftopen;
  S.numrightopen = numrightopen;
  S.nb = nb;
  S.ni = ni;
  S.nc = nc;

  // tovstatus is written only on failure, so the caller has to give it a value before the call.
  if (bs > INT_MAX || baslen < 0) {
    tovstatus = 7;
    return;
  }
  // Room for the first block; allocnodeblock grows the queues with the blocks.
  const int first = std::min(S.maxnumblks, 1);
  if (growheap(S.blklowerheap, S.blklowerindex, first) != 0 ||
      growheap(S.blkviolaheap, S.blkviolaindex, doviola != 0 ? first : 0) != 0 ||
      growheap(S.blklifoheap, S.blklifoindex, dolifo != 0 ? first : 0) != 0) {
    tovstatus = 7;
    return;
  }
  if (allocnodeblock(boundsspace, leftopenspace, rightopenspace) != 0) tovstatus = 7;
}

// ---- Blocks

int allocnodeblock(int boundsspace, int leftopenspace, int rightopenspace) {
  const int b = searchstate.numblk + 1;
  // The block limit is tested before anything grows, so a refusal here leaves the store as it was.
  if (b < 1 || b > S.maxnumblks) return -1;
  // The block-level queues take block b (their capacity doubles, up to
  // maxnumblks), then the table gets its entry.
  const int cap = static_cast<int>(std::min<long long>(S.maxnumblks, 2LL * b));
  // Queues are grown before the table and the block's arrays. A later failure leaves them with
  // spare capacity only, because numblk has not been raised and their items are kept.
  if (blockheapfull(S.blklowerheap, b) && growblockheap(S.blklowerheap, S.blklowerindex, cap) != 0)
    return -1;
  if (S.doviola != 0 && blockheapfull(S.blkviolaheap, b) &&
      growblockheap(S.blkviolaheap, S.blkviolaindex, cap) != 0)
    return -1;
  if (S.dolifo != 0 && blockheapfull(S.blklifoheap, b) &&
      growblockheap(S.blklifoheap, S.blklifoindex, cap) != 0)
    return -1;
  // The entry may already exist from an attempt that failed partway. It is then used again and not
  // appended a second time.
  if (b > static_cast<int>(S.table.size())) {
    if (!allocallowed()) return -1;
    try {
      S.table.emplace_back();
    } catch (const std::exception&) {  // bad_alloc or length_error
      return -1;
    }
  }
  NodeBlock& B = nodeblock(b);
  // Held as long long so that products such as 2 * m * boundsspace are formed without int overflow
  // and reach the range check in growint intact.
  const long long m = S.maxsub;
  const long long nviola = S.doviola != 0 ? m : 0;
  const long long nlifo = S.dolifo != 0 ? m : 0;
  const long long nopen = S.numleftopen + S.numrightopen != 0 ? m : 0;
  const long long nuprel = S.douprel != 0 ? m : 0;
  // In table order; the first failure ends the allocation.
  if (growint(B.zl, 2 * m * boundsspace) != 0 || growint(B.zu, 2 * m * boundsspace) != 0 ||
      growint(B.zlop, 2 * m * leftopenspace) != 0 ||
      growint(B.zrop, 2 * m * rightopenspace) != 0 || growreal(B.brpoint, m) != 0 ||
      growreal(B.lastlp, m) != 0 || growint(B.bases, 2 * m * S.baslen) != 0 ||
      growreal(B.user, m * S.usave) != 0 || growreal(B.zubarray, nuprel) != 0 ||
      growint(B.level, m) != 0 || growint(B.nextnode, m) != 0 || growint(B.parentid, m) != 0 ||
      growint(B.nextblk, m) != 0 || growint(B.brvar, m) != 0 || growint(B.brvarcomp, m) != 0 ||
      growint(B.unsafelp, m) != 0 || growint(B.bropen, nopen) != 0 ||
      growheap(B.lowerheap, B.lowerindex, m) != 0 || growheap(B.upperheap, B.upperindex, m) != 0 ||
      growheap(B.violaheap, B.violaindex, nviola) != 0 ||
      growheap(B.lifoheap, B.lifoindex, nlifo) != 0)
    return -1;
  // Arrays left from an earlier failed attempt keep their contents; start
  // every block alike.
  for (Arr<int>* a : {&B.zl, &B.zu, &B.zlop, &B.zrop, &B.bases, &B.level, &B.nextnode,
                      &B.parentid, &B.nextblk, &B.brvar, &B.brvarcomp, &B.unsafelp, &B.bropen})
    a->fill(0);
  for (Arr<double>* a : {&B.brpoint, &B.lastlp, &B.user, &B.zubarray}) a->fill(0.0);
  // Counted only once every array is in place, so after a failure the same block number can be
  // tried again.
  ++searchstate.numblk;
  return 0;
}

void freenodeblock(int b) {
  if (b < 1 || b > static_cast<int>(S.table.size())) return;
  if (S.blklowerheap.allocated()) dropblock(S.blklowerheap, S.blklowerindex, b);
  if (S.blkviolaheap.allocated()) dropblock(S.blkviolaheap, S.blkviolaindex, b);
  if (S.blklifoheap.allocated()) dropblock(S.blklifoheap, S.blklifoindex, b);
  // The entry is emptied in place, which keeps the numbers of the other blocks valid. numblk is
  // not lowered.
  nodeblock(b) = NodeBlock();
}

void freenodeblocks() {
  // Swapping with an empty deque gives the memory back, which clear need not do. The sizes in S
  // and searchstate.numblk are left as they are.
  std::deque<NodeBlock>().swap(S.table);
  S.blklowerheap.release();
  S.blklowerindex.release();
  S.blkviolaheap.release();
  S.blkviolaindex.release();
  S.blklifoheap.release();
  S.blklifoindex.release();
}

void nodestorerelease() {
  freenodeblocks();
  // This also resets sizes and counters. The restore callback and the allocation test count lie
  // outside S and survive.
  S = NodeStore();
}

// ---- Slots

int takenodeslot(int& freeslot, int& freeblk, int& nextslot, int& slot, int& blk) {
  // Slots come from the free list first, then from the unused end of the newest block, and only
  // then from a new block. The result 1 tells the caller that a block was added, 0 that none was
  // needed.
  if (freeslot != 0) {
    if (!blockallocated(freeblk) || freeslot < 1 || freeslot > S.maxsub) return -1;
    NodeBlock& B = nodeblock(freeblk);
    slot = freeslot;
    blk = freeblk;
    // The free list runs through nextnode and nextblk and may cross blocks. If slot 4 of block 1
    // and then slot 7 of block 2 were freed, slot 7 is handed out first and its links lead back to
    // slot 4.
    freeslot = B.nextnode(slot);
    freeblk = B.nextblk(slot);
    return 0;
  }
  const int newest = searchstate.numblk;
  if (nextslot >= 1 && nextslot <= S.maxsub && blockallocated(newest)) {
    // A reused slot still carries the data of its former node, whereas slots of a block just
    // allocated start at zero. Callers should not count on zeros.
    slot = nextslot++;
    blk = newest;
    return 0;
  }
  if (newest >= S.maxnumblks) return -1;
  if (allocnodeblock(S.boundsspace, S.leftopenspace, S.rightopenspace) != 0) return -1;
  slot = 1;
  blk = searchstate.numblk;
  nextslot = 2;
  return 1;
}

int freenode(int slot, int b, int& freeslot, int& freeblk, int& opennodes) {
  if (!blockallocated(b) || slot < 1 || slot > S.maxsub) return -1;
  NodeBlock& B = nodeblock(b);
  // A slot outside the lower heap holds no open node; pushing it on the
  // free list again would hand it out twice.
  if (!heapholds(B.lowerheap, B.lowerindex, slot)) return -1;
  // The slot must leave the heaps before it joins the free list; otherwise a queue could still
  // select it after it has been handed out again.
  nodeheapsremove(slot, B.lowerheap, B.lowerindex, B.upperheap, B.upperindex, S.doviola,
                  B.violaheap, B.violaindex, S.dolifo, B.lifoheap, B.lifoindex);
  B.nextnode(slot) = freeslot;
  B.nextblk(slot) = freeblk;
  freeslot = slot;
  freeblk = b;
  --opennodes;
  return 0;
}

void copynoderecord(int fromslot, int fromblk, int toslot, int toblk) {
  if (!blockallocated(fromblk) || !blockallocated(toblk)) return;
  if (fromslot < 1 || fromslot > S.maxsub || toslot < 1 || toslot > S.maxsub) return;
  NodeBlock& F = nodeblock(fromblk);
  NodeBlock& T = nodeblock(toblk);
  if (S.baslen > 0) {
    const std::uint32_t* src = slotwords(F.bases, fromslot, S.baslen);
    std::uint32_t* dst = slotwords(T.bases, toslot, S.baslen);
    // memmove allows source and target to be the same slot. Only the LP-state record and the user
    // values are copied here; the packed box and the node's other fields are not.
    std::memmove(dst, src, sizeof(std::uint32_t) * 2 * static_cast<std::size_t>(S.baslen));
  }
  for (int k = 1; k <= S.usave; ++k)
    T.user((toslot - 1) * S.usave + k) = F.user((fromslot - 1) * S.usave + k);
}

// ---- Packing

void packlists(int& status, const Arr<double>& xlo, const Arr<double>& xup, int n, int numint,
               int numstore, int& nb, int& ni, int& nc, const Arr<int>* storeflag) {
  // Variables beyond the end of either bound array are left out, so the tests below stay inside
  // both.
  const int top = std::min({n, xlo.allocated() ? xlo.ub() : 0, xup.allocated() ? xup.ub() : 0});
  auto flagged = [&](int j) {
    if (storeflag == nullptr) return j <= numstore;
    return j >= storeflag->lb() && j <= storeflag->ub() && ((*storeflag)(j) & 1) != 0;
  };
  // 32 bits hold a general-integer bound only within +-2147483647.
  auto fits32 = [&](int j) { return xlo(j) >= -2147483647.0 && xup(j) <= 2147483647.0; };
  const int lastint = std::min(numint, top);

  // A box within 0 and 1 counts as binary, including a fixed one such as [1, 1]. An integer
  // variable with box [-3, 5] is stored in 32 bits, and one with box [0, 1e10] goes to the
  // doubles.
  int cbin = 0, cint = 0, cbig = 0, ccont = 0;
  for (int j = 1; j <= lastint; ++j) {
    if (!flagged(j)) continue;
    if (xlo(j) > -0.5 && xup(j) < 1.5)
      ++cbin;
    else if (fits32(j))
      ++cint;
    else
      ++cbig;
  }
  for (int j = std::max(numint, 0) + 1; j <= top; ++j)
    if (flagged(j)) ++ccont;

  ProblemData& pd = probdata();
  // Counting comes first because the lists are sized from it. The filling pass repeats the same
  // tests in the same order, and the two must be kept alike or the lists would overrun or have
  // gaps.
  if (growint(pd.storebin, cbin) != 0 || growint(pd.storeint, cint) != 0 ||
      growint(pd.storecont, cbig + ccont) != 0) {
    status = 7;
    return;
  }
  int kb = 0, ki = 0, kc = 0;
  for (int j = 1; j <= lastint; ++j) {
    if (!flagged(j)) continue;
    if (xlo(j) > -0.5 && xup(j) < 1.5)
      pd.storebin(++kb) = j;
    else if (fits32(j))
      pd.storeint(++ki) = j;
    else
      pd.storecont(++kc) = j;  // ascending, ahead of every continuous variable
  }
  for (int j = std::max(numint, 0) + 1; j <= top; ++j)
    if (flagged(j)) pd.storecont(++kc) = j;

  nb = cbin;
  ni = cint;
  int nbig = cbig;
  int ncont = std::min(ccont, std::max(numstore - numint, 0));
  // The lists are ascending, so limiting storage to numstore means cutting each to a prefix. With
  // numstore 3 and storebin 1, 2, 5 only two entries count; the list itself keeps all three.
  if (numstore < numint) {
    auto within = [&](const Arr<int>& l, int count) {
      int k = 0;
      while (k < count && l(k + 1) <= numstore) ++k;
      return k;
    };
    nb = within(pd.storebin, nb);
    ni = within(pd.storeint, ni);
    nbig = within(pd.storecont, nbig);
    ncont = 0;
  }
  nc = nbig + ncont;
  // packnodebox and unpacknodebox read these counts and the lists on each call. Boxes packed
  // before a change here would be unpacked with a different layout.
  S.nb = nb;
  S.ni = ni;
  S.nc = nc;
}

int packbounds(std::uint32_t* dest, long room, const Arr<double>& x, double tol, int nb,
               const Arr<int>& binlist, int ni, const Arr<int>& intlist, int nc,
               const Arr<int>& contlist, int mode) {
  // All checks precede the first write, so a result of -1 leaves dest untouched. room is in 32-bit
  // words, hence the doubling of the size below.
  if (nb < 0 || ni < 0 || nc < 0) return -1;
  const long need = 2 * packedboundssize(nb, ni, nc);
  if (need > room || (need > 0 && dest == nullptr)) return -1;
  if (!listfits(binlist, nb, x) || !listfits(intlist, ni, x) || !listfits(contlist, nc, x))
    return -1;
  unsigned char* p = reinterpret_cast<unsigned char*>(dest);
  if (nb > 0) {
    // The loop only sets bits, so the section must be cleared first or a reused slot would keep
    // ones from its former node. Variable number i, counted from 0, sits in byte i / 8: for i =
    // 10, bit 2 of byte 1.
    std::memset(p, 0, static_cast<std::size_t>(intsoffset(nb)));
    for (int i = 0; i < nb; ++i) {
      const double r = rounddiscrete(x(binlist(i + 1)), tol, mode);
      if (r != 0) p[i >> 3] = static_cast<unsigned char>(p[i >> 3] | (1u << (i & 7)));
    }
  }
  unsigned char* q = p + intsoffset(nb);
  for (int i = 0; i < ni; ++i) {
    const std::int32_t v = storedinteger(rounddiscrete(x(intlist(i + 1)), tol, mode), mode);
    std::memcpy(q + 4 * i, &v, 4);
  }
  // With an odd count, half a word is left over; it is zeroed so that the record holds no stale
  // bytes.
  if (ni % 2 == 1) std::memset(q + 4 * ni, 0, 4);
  unsigned char* r = p + doublesoffset(nb, ni);
  for (int i = 0; i < nc; ++i) {
    // Values in this section are stored exactly, without rounding. That includes integer variables
    // whose bounds did not fit 32 bits.
    const double v = x(contlist(i + 1));
    std::memcpy(r + 8 * i, &v, 8);
  }
  return 0;
}

int unpackbounds(const std::uint32_t* src, long room, Arr<double>& x, int nb,
                 const Arr<int>& binlist, int ni, const Arr<int>& intlist, int nc,
                 const Arr<int>& contlist) {
  // Only listed variables are written. Other entries of x keep what the caller put there, so the
  // array should already hold their bounds.
  if (nb < 0 || ni < 0 || nc < 0) return -1;
  const long need = 2 * packedboundssize(nb, ni, nc);
  if (need > room || (need > 0 && src == nullptr)) return -1;
  if (!listfits(binlist, nb, x) || !listfits(intlist, ni, x) || !listfits(contlist, nc, x))
    return -1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
  for (int i = 0; i < nb; ++i) x(binlist(i + 1)) = ((p[i >> 3] >> (i & 7)) & 1u) ? 1.0 : 0.0;
  const unsigned char* q = p + intsoffset(nb);
  for (int i = 0; i < ni; ++i) {
    std::int32_t v;
    std::memcpy(&v, q + 4 * i, 4);
    x(intlist(i + 1)) = static_cast<double>(v);
  }
  const unsigned char* r = p + doublesoffset(nb, ni);
  for (int i = 0; i < nc; ++i) std::memcpy(&x(contlist(i + 1)), r + 8 * i, 8);
  return 0;
}

namespace {

// These widths divide 32, so a value lies within a single word and the loops below need not split
// one.
bool bitwidthok(int b) { return b == 1 || b == 2 || b == 4 || b == 8 || b == 16 || b == 32; }

long bitwords(int x, int b) { return x <= 0 ? 0 : (static_cast<long>(x) * b + 31) / 32; }

}  // namespace

int packbits(std::uint32_t* dest, long room, const Arr<int>& values, int x, int b) {
  if (!bitwidthok(b) || x < 0) return -1;
  if (bitwords(x, b) > room || (x > 0 && dest == nullptr) || !arrayholds(values, x)) return -1;
  // Shifting a 32-bit value by 32 is undefined, so the full width gets its mask separately.
  const std::uint32_t mask = b == 32 ? 0xffffffffu : (1u << b) - 1u;
  for (int i = 0; i < x; ++i) {
    const long bit = static_cast<long>(i) * b;
    const int shift = static_cast<int>(bit % 32);
    std::uint32_t& w = dest[bit / 32];
    // The old field is cleared before the new one is put in, so neighbouring values survive. Bits
    // beyond the width are lost: 5 stored in 2 bits becomes 1.
    w = (w & ~(mask << shift)) | ((static_cast<std::uint32_t>(values(i + 1)) & mask) << shift);
  }
  return 0;
}

int unpackbits(const std::uint32_t* src, long room, Arr<int>& values, int x, int b) {
  if (!bitwidthok(b) || x < 0) return -1;
  if (bitwords(x, b) > room || (x > 0 && src == nullptr) || !arrayholds(values, x)) return -1;
  const std::uint32_t mask = b == 32 ? 0xffffffffu : (1u << b) - 1u;
  for (int i = 0; i < x; ++i) {
    const long bit = static_cast<long>(i) * b;
    // Values come back unsigned for widths below 32: a -1 packed in 2 bits is read as 3.
    values(i + 1) = static_cast<int>((src[bit / 32] >> (bit % 32)) & mask);
  }
  return 0;
}

int packbasis(std::uint32_t* dest, long room, const Arr<int>& colstat, const Arr<int>& rowstat,
              const Arr<int>& cutstat, int ncols, int nrows, int k) {
  return lppackbasis(dest, room, colstat, rowstat, cutstat, ncols, nrows, k);
}

int unpackbasis(const std::uint32_t* src, long room, Arr<int>& colstat, Arr<int>& rowstat,
                Arr<int>& cutstat, int ncols, int nrows, int& k) {
  return lpunpackbasis(src, room, colstat, rowstat, cutstat, ncols, nrows, k);
}

int packnodebox(int b, int slot, const Arr<double>& ylo, const Arr<double>& yup) {
  if (!blockallocated(b) || slot < 1 || slot > S.maxsub) return -1;
  NodeBlock& B = nodeblock(b);
  const ProblemData& pd = probdata();
  const long room = 2L * S.boundsspace;
  // Mode 1 rounds the lower bounds and mode 0, in the call below, the upper ones. If that second
  // call fails, the slot already holds the new lower bounds.
  if (packbounds(slotwords(B.zl, slot, S.boundsspace), room, ylo, opt.contol, S.nb, pd.storebin,
                 S.ni, pd.storeint, S.nc, pd.storecont, 1) != 0)
    return -1;
  return packbounds(slotwords(B.zu, slot, S.boundsspace), room, yup, opt.contol, S.nb,
                    pd.storebin, S.ni, pd.storeint, S.nc, pd.storecont, 0);
}

int unpacknodebox(int b, int slot, Arr<double>& ylo, Arr<double>& yup) {
  if (!blockallocated(b) || slot < 1 || slot > S.maxsub) return -1;
  const NodeBlock& B = nodeblock(b);
  const ProblemData& pd = probdata();
  const long room = 2L * S.boundsspace;
  if (unpackbounds(slotwords(B.zl, slot, S.boundsspace), room, ylo, S.nb, pd.storebin, S.ni,
                   pd.storeint, S.nc, pd.storecont) != 0)
    return -1;
  return unpackbounds(slotwords(B.zu, slot, S.boundsspace), room, yup, S.nb, pd.storebin, S.ni,
                      pd.storeint, S.nc, pd.storecont);
}

// ---- LP state of a node

void savenodestate(std::uint32_t* record, long room) {
  if (record == nullptr || room <= 0) return;
  const int numint = dims.numint;
  if (opt.miprel > 0 && numint > 0 && room >= numint) {
    const int have = mipstartvalues.allocated() && mipstartvalues.lb() <= 1
                         ? std::min(numint, mipstartvalues.ub())
                         : 0;
    // Entries for which no start value exists are stored as 0, so a reused record passes no old
    // values on.
    for (int i = 0; i < numint; ++i)
      record[i] = static_cast<std::uint32_t>(i < have ? mipstartvalues(i + 1) : 0);
  }
  const long at = mipwords();
  // The basis is saved only while the relaxation LP is built and open; otherwise that part of the
  // record is left unchanged.
  if (opt.baskp == 1 && room > at && relaxlp().lpbuilt && searchstate.relaxlpopen)
    nodebasissave(record + at, room - at);
}

void savenodestate(int b, int slot) {
  if (!blockallocated(b) || slot < 1 || slot > S.maxsub || S.baslen <= 0) return;
  savenodestate(slotwords(nodeblock(b).bases, slot, S.baslen), 2L * S.baslen);
}

void loadnodestate(int nodeid, int parentid, const std::uint32_t* record, long room) {
  // The counters stop at INT_MAX, since overflowing a signed int is undefined.
  if (S.nodesloaded < INT_MAX) ++S.nodesloaded;
  if (S.roundingnodes < INT_MAX) ++S.roundingnodes;
  S.mipnodeid = nodeid;
  // The root has no parent state to return to, so only its number is noted and nothing is
  // restored.
  if (nodeid == 1) {
    S.currentnodeid = nodeid;
    return;
  }
  // With no record the room counts as 0, which turns off both the start values and the basis below
  // while the bookkeeping goes on.
  if (record == nullptr) room = 0;
  const int numint = dims.numint;
  if (opt.miprel > 0 && numint > 0 && room >= numint && mipstartvalues.allocated() &&
      mipstartvalues.lb() <= 1) {
    const int have = std::min(numint, mipstartvalues.ub());
    // Start values are reloaded even when the parent was the last node handled, because the test
    // that spares the LP work comes only afterwards.
    for (int i = 0; i < have; ++i) mipstartvalues(i + 1) = static_cast<std::int32_t>(record[i]);
  }
  // When the parent is the current node the LP is taken to be in its state already, and the rows,
  // the basis and the checkpoint are left alone. Otherwise the rows are set before the basis is
  // loaded.
  if (S.currentnodeid != parentid) {
    if (relaxlp().lpbuilt && searchstate.relaxlpopen) {
      relaxlpsetrows();
      const long at = mipwords();
      if (opt.baskp == 1 && room > at) nodebasisload(record + at, room - at);
    }
    if (opt.miprel > 0 && miprestore != nullptr) miprestore();
  }
  // Set last, because the comparison with parentid above needs the number of the node handled
  // before this one.
  S.currentnodeid = nodeid;
}

void loadnodestate(int nodeid, int parentid, int b, int slot) {
  if (blockallocated(b) && slot >= 1 && slot <= S.maxsub && S.baslen > 0) {
    loadnodestate(nodeid, parentid, slotwords(nodeblock(b).bases, slot, S.baslen),
                  2L * S.baslen);
  } else {
    // A slot that cannot be read still counts as a loaded node, and its number becomes the current
    // one; only the stored values are missing.
    loadnodestate(nodeid, parentid, nullptr, 0);
  }
}

}  // namespace tov
