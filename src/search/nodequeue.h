// Queues of the open nodes, on two levels.
//
// Inside each NodeBlock four heaps over its slots: lowerheap keyed by the
// node's lower bound (best bound first), upperheap by minus the lower bound
// (worst node first, for pruning), violaheap by the violation key (least
// violated first) and lifoheap by minus the node's creation number (last in,
// first out). Across blocks three heaps over block numbers (lower bound,
// violation, LIFO) keyed by the key of each block's top node; an empty block
// is keyed option infinity (lower, violation) or 0.0 (LIFO). Equal keys keep
// heap order: there is no secondary key.
#pragma once

#include "foundation/array.h"

namespace tov {

// Inserts item with keyk into heapk for every k whose flagk is 1, in the
// order 1 to 4. An item that a heap already holds gets the new key instead,
// so a heap never holds an item twice.
void nodeheapsinsert(int item, int flag1, Arr<double>& heap1, Arr<int>& positions1, double key1,
                     int flag2, Arr<double>& heap2, Arr<int>& positions2, double key2, int flag3,
                     Arr<double>& heap3, Arr<int>& positions3, double key3, int flag4,
                     Arr<double>& heap4, Arr<int>& positions4, double key4);
// The slot of a new node enters block b's heaps: lower key lowkey, upper key
// -lowkey, violation key violakey (doviola 1), LIFO key lifokey (dolifo 1).
void insertnode(int b, int slot, double lowkey, double violakey, double lifokey);
// Block b enters the block-level heaps (violation and LIFO as kept).
void insertblock(int b, double lowkey, double violakey, double lifokey);

// Removes slot from the lower and upper heaps, from the violation heap when
// doviola is 1 and from the LIFO heap when dolifo is 1. A heap that does not
// hold the slot reports it with the heap's message and is left alone.
void nodeheapsremove(int slot, Arr<double>& lowerheap, Arr<int>& lowerindex,
                     Arr<double>& upperheap, Arr<int>& upperindex, int doviola,
                     Arr<double>& violaheap, Arr<int>& violaindex, int dolifo,
                     Arr<double>& lifoheap, Arr<int>& lifoindex);

// Gives item a new key (a change of at most 1e-15 is ignored). An item that
// the heap does not hold is reported by the heap's message; nothing changes.
void heapupdatenode(Arr<double>& heap, Arr<int>& positions, int item, double key);
// The key of item; option infinity when the heap does not hold it.
double heapnodevalue(const Arr<double>& heap, const Arr<int>& positions, int item);
// True when the heap holds item.
bool heapholds(const Arr<double>& heap, const Arr<int>& positions, int item);

// Refreshes block b's keys in the block-level heaps from the tops of its own
// heaps (a block not yet in them enters). lowslot, violaslot, lifoslot are
// the tops (-1 for an empty block) and lowkey, violakey, lifokey their keys.
// Emptiness is judged by the lower heap alone.
void updateblockkeys(int b, int& lowslot, int& violaslot, int& lifoslot, double& lowkey,
                     double& violakey, double& lifokey);

// The node of least lower bound over all open nodes and the second least
// bound. Called right after updateblockkeys(b) with slot and best holding
// b's top and key; count is numblk, dflt the value for a missing node (the
// incumbent value). With no open node: slot -1, best = second = dflt.
void bestboundnode(int b, int count, int& slot, int& bestblk, double& best, double& second,
                   double dflt);
// The LIFO candidate; with one block (count 1) slot keeps the value that
// updateblockkeys gave. slot -1 when no node is open.
void lifonode(int b, int count, int& slot, int& bestblk);
// The violation candidate: lifonode over the violation heaps.
void violanode(int b, int count, int& slot, int& bestblk);

}  // namespace tov
