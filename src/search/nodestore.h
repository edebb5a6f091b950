// Storage of the open nodes of the search.
//
// Every open node lives in a slot of a NodeBlock, a block of parallel
// per-node arrays; a node is addressed by (block, slot), both 1-based. A slot
// holds the node's box in packed form (PackedNodeBounds), the data of the
// branching that created it and its LP-state record (the MIP start values and
// a packed basis). Blocks are allocated on demand, maxsub slots at a time,
// and kept until the end of the solve; released slots go on a free list and
// are reused last-freed first.
//
// Packed arrays (zl, zu, zlop, zrop, bases) are kept as 32-bit words, two per
// 8-byte word of the sizes below (boundsspace, baslen, ... count 8-byte
// words). Every routine that writes a packed record is given the room of the
// record in 32-bit words and writes nothing when the record would not fit.
//
// PackedNodeBounds (little-endian bytes, sections in this order, each only
// when its count is positive):
//   bits      one bit per binary-list entry i (0-based): bit i mod 8 of byte
//             i / 8; ceil(nb / 8) bytes rounded up to a multiple of 8;
//   integers  one int32 per general-integer-list entry; 4 ni bytes rounded up
//             to a multiple of 8;
//   doubles   one double per continuous-list entry; 8 nc bytes.
//
// Node LP-state record (baslen 8-byte words): the numint MIP start values as
// int32 (ceil(numint / 2) words), then the packed basis of the LP layer
// (lppackbasis: word 0 the cut-status count k, then the column, linear-row
// and cut-row statuses at 2 bits each, every section a multiple of 8 words).
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/array.h"

namespace tov {

// One block of node storage; slot s of an array of w words per node owns the
// elements (s - 1) w + 1 .. s w. An array whose length works out to 0 still
// has one element.
struct NodeBlock {
  Arr<int> zl;         // PackedNodeBounds of the lower bounds (2 boundsspace words per slot)
  Arr<int> zu;         // PackedNodeBounds of the upper bounds
  Arr<int> zlop;       // open-lower-bound flags, 1 bit per variable (2 leftopenspace words)
  Arr<int> zrop;       // open-upper-bound flags (2 rightopenspace words)
  Arr<double> brpoint;  // branching point of the branching that created the node
  Arr<double> lastlp;   // lower bound of the parent's last relaxation LP
  Arr<int> bases;      // node LP-state record (2 baslen words per slot)
  Arr<double> user;    // hook words (usave per slot)
  Arr<double> zubarray;  // incumbent value when the node was stored
  Arr<int> level;      // depth, root 0
  Arr<int> nextnode;   // free list: slot of the next free slot (0 ends it)
  Arr<int> parentid;   // identifier of the parent; -1 at the root
  Arr<int> nextblk;    // free list: block of the next free slot
  Arr<int> brvar;      // signed branching variable (its sign is the node's state)
  Arr<int> brvarcomp;  // complementary branching variable, 0 for none
  Arr<int> unsafelp;   // unsafe LP bounds on the path to the node
  Arr<int> bropen;     // branching open flag
  // The block's four node queues (nodequeue.h); items are slots, the index
  // arrays hold each slot's place (-1 when not in the heap).
  Arr<double> lowerheap;
  Arr<int> lowerindex;
  Arr<double> upperheap;
  Arr<int> upperindex;
  Arr<double> violaheap;
  Arr<int> violaindex;
  Arr<double> lifoheap;
  Arr<int> lifoindex;
};

// The node storage of one solve: the block table, the sizes fixed by
// tovsettree, the block-level queues and the LP-state load counters.
struct NodeStore {
  // Block b is table[b - 1]. Entries are made as blocks are first allocated,
  // up to maxnumblks; a deque keeps references to the blocks valid as it
  // grows.
  std::deque<NodeBlock> table;
  int maxsub = 0;          // slots per block
  int maxnumblks = 0;      // entries of the table
  int boundsspace = 0;     // 8-byte words of one PackedNodeBounds
  int leftopenspace = 0;   // 8-byte words of the open-lower flags of a node
  int rightopenspace = 0;  // 8-byte words of the open-upper flags of a node
  int baslen = 0;          // 8-byte words of one LP-state record
  int usave = 0;           // hook words per node
  int doviola = 1, dolifo = 1, douprel = -9;
  int numleftopen = 0, numrightopen = 0;
  int nb = 0, ni = 0, nc = 0;  // lengths of the stored-variable lists (packlists)

  // Block-level queues: items are block numbers keyed by the key of each
  // block's best node (nodequeue.h). Their capacity grows with the blocks
  // allocated, up to maxnumblks.
  Arr<double> blklowerheap;
  Arr<int> blklowerindex;
  Arr<double> blkviolaheap;
  Arr<int> blkviolaindex;
  Arr<double> blklifoheap;
  Arr<int> blklifoindex;

  // Kept by loadnodestate.
  int nodesloaded = 0;    // node loads, read by the MIP relaxation decision
  int currentnodeid = 0;  // node whose LP state the relaxation LP holds
  int roundingnodes = 0;  // node loads since the MIP rounding last reset it
  int mipnodeid = 0;      // identifier of the node being loaded, for the MIP relaxation
};

// The module's one instance.
NodeStore& nodestore();
// Block b (1 <= b <= maxnumblks) of the table.
NodeBlock& nodeblock(int b);
// First 32-bit word of slot s of a packed array with w8 8-byte words per slot.
std::uint32_t* slotwords(Arr<int>& a, int s, int w8);
const std::uint32_t* slotwords(const Arr<int>& a, int s, int w8);

// ---- Sizes
// W(x, b): 32-bit words of x fields of b bits, floor((x - 1) b / 32) + 1
// rounded up to a multiple of 8; 0 for x <= 0.
long packedwords(long x, int b);
// 8-byte words of a PackedNodeBounds: ceil(nb/64) + ceil(ni/2) + nc.
long packedboundssize(long nb, long ni, long nc);
// Basis record sizing before tovsettree: returns baslen (0 when baskp is 0
// or nlpdolin is neither 1 nor 2) and, when a record is kept, sets the
// relaxation-LP manager's basisrowcap := min(max(10 mref + 20 n, 1000), 50000).
// baslen = ceil(numint/2) + ceil((1 + W(n,2) + W(basisrowcap,2) + 8) / 2);
// -1 when it does not fit a 32-bit count.
int sizebasisrecord(int n, int numint, int mref, int baskp, int nlpdolin);

// Sizes and creates the node storage: boundsspace from the list lengths, the
// open-flag spaces, maxsub (slots of blksize megabytes), the block-level
// queues and block 1; the table and the queues grow as blocks are allocated,
// up to maxnumblks. Any previous storage is released first and numblk starts
// from 0. tovstatus := 7 when an allocation fails.
void tovsettree(int n, int& maxsub, int& tovstatus, int numleftopen, int numrightopen,
                int& leftopenspace, int& rightopenspace, int& boundsspace, int baslen, int usave,
                double blksize, int maxnumblks, int doviola, int dolifo, int douprel, int nb,
                int ni, int nc);

// ---- Blocks
// Allocates block numblk + 1: makes room for it in the table and the
// block-level queues, then its arrays in table order (the heaps empty, their
// index arrays -1, the first record of bases 0), and increments numblk.
// Returns -1, numblk unchanged, when maxnumblks blocks exist or an allocation
// fails (what was allocated stays until freenodeblocks). The block is not
// entered into the block-level queues.
int allocnodeblock(int boundsspace, int leftopenspace, int rightopenspace);
// Releases the arrays of block b and takes it out of the block-level queues
// (so that it enters them afresh when it is allocated again); numblk is not
// changed.
void freenodeblock(int b);
// Releases every array of every block (also of a block whose allocation
// failed part-way), the table and the block-level queues.
void freenodeblocks();
// Final release of a solve: the blocks and the sizes and node-load counters
// of the store as at load.
void nodestorerelease();

// ---- Slots
// Finds the slot of a new node (a second child): the head of the free list
// (which moves on), else slot nextslot of the newest block (nextslot grows),
// else slot 1 of a new block (nextslot := 2). Returns 0 for a slot of an
// existing block, 1 for slot 1 of a new block (the caller enters the block
// into the block-level queues), -1 when the storage is exhausted (the
// table is full or the block cannot be allocated): search status 2.
int takenodeslot(int& freeslot, int& freeblk, int& nextslot, int& slot, int& blk);
// Releases the open node (b, slot): out of the block's queues, onto the
// free list, opennodes - 1. Returns 0, or -1 (nothing changes) when the slot
// does not hold an open node.
int freenode(int slot, int b, int& freeslot, int& freeblk, int& opennodes);
// Copies the LP-state record and the hook words of one slot into another.
void copynoderecord(int fromslot, int fromblk, int toslot, int toblk);

// ---- Packing
// Builds the stored-variable lists (probdata().storebin, storeint,
// storecont) from the bounds xlo, xup. A discrete variable j <= numint with
// its flag set is a binary when xlo(j) > -0.5 and xup(j) < 1.5, else a
// general integer; a general integer whose bounds do not both lie within
// +-2147483647 is kept in the continuous list (its bounds stored as doubles),
// since 32 bits cannot hold them. Continuous variables with the flag set
// follow. storeflag(j) odd sets the flag of j; without storeflag (nullptr)
// every variable up to numstore is flagged. The genuinely continuous entries
// are cut to max(numstore - numint, 0); with numstore < numint only list
// entries <= numstore are kept. status := 7 (nothing else changes) when a
// list cannot be allocated. The lengths are also kept in nodestore().
void packlists(int& status, const Arr<double>& xlo, const Arr<double>& xup, int n, int numint,
               int numstore, int& nb, int& ni, int& nc, const Arr<int>* storeflag = nullptr);

// Writes the PackedNodeBounds of the bound vector x into dest (room 32-bit
// words). mode 1 rounds discrete entries as lower bounds (within tol above
// an integer: down, otherwise up), mode 0 as upper bounds. A general-integer
// value is stored as int32 clipped to +-2147483647. Returns 0, or -1 with
// nothing written when dest has no room, a list is short or names an index
// outside x.
int packbounds(std::uint32_t* dest, long room, const Arr<double>& x, double tol, int nb,
               const Arr<int>& binlist, int ni, const Arr<int>& intlist, int nc,
               const Arr<int>& contlist, int mode);
// Writes the stored values into x at the listed indices; every other entry
// is left alone. Returns 0, or -1 with x unchanged under the same checks.
int unpackbounds(const std::uint32_t* src, long room, Arr<double>& x, int nb,
                 const Arr<int>& binlist, int ni, const Arr<int>& intlist, int nc,
                 const Arr<int>& contlist);
// b-bit field codec: entry i (0-based) of values(1..x) at bit i b of the word
// stream. b must divide 32; values are cut to b bits. Returns 0, or -1 with
// nothing written when room is short, b is not allowed or values is short.
int packbits(std::uint32_t* dest, long room, const Arr<int>& values, int x, int b);
int unpackbits(const std::uint32_t* src, long room, Arr<int>& values, int x, int b);
// The packed basis is the LP layer's codec (lppackbasis / lpunpackbasis):
// same arguments and results.
int packbasis(std::uint32_t* dest, long room, const Arr<int>& colstat, const Arr<int>& rowstat,
              const Arr<int>& cutstat, int ncols, int nrows, int k);
int unpackbasis(const std::uint32_t* src, long room, Arr<int>& colstat, Arr<int>& rowstat,
                Arr<int>& cutstat, int ncols, int nrows, int& k);

// Box of slot (b, slot) from and into ylo/yup with the stored-variable lists
// of probdata() and option contol; 0 or -1 as packbounds.
int packnodebox(int b, int slot, const Arr<double>& ylo, const Arr<double>& yup);
int unpacknodebox(int b, int slot, Arr<double>& ylo, Arr<double>& yup);

// ---- LP state of a node
// Saves the LP state of the current node into its record (room 32-bit
// words): the MIP start values when miprel > 0, the basis of the relaxation
// LP when baskp is 1.
void savenodestate(std::uint32_t* record, long room);
void savenodestate(int b, int slot);
// Restores the LP state of the node being loaded: counts the load, gives
// the MIP relaxation the node identifier; for any node but the root, copies
// the MIP start values back (miprel > 0) and, unless the relaxation LP holds
// the parent's state, brings its rows to the node, sets the stored basis
// (baskp 1) and returns the conflict graph and implication store to their
// checkpoints (miprel > 0).
void loadnodestate(int nodeid, int parentid, const std::uint32_t* record, long room);
void loadnodestate(int nodeid, int parentid, int b, int slot);
// The MIP relaxation registers the routine that returns its conflict graph
// and implication store to their checkpoints (nullptr: none).
void setnodeloadrestore(void (*restore)());

// Testing aid: after `after` further array allocations of the node storage,
// every one fails; -1 (the default) removes the limit.
void nodestoreallocfail(int after);

}  // namespace tov
