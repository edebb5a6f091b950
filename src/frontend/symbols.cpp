/*
 * Keeps the variables and rows of the model being parsed as heap records, reached by name through
 * hash tables and by number through segmented pointer arrays. They all hang on the file-local sym,
 * with the matching totals in symcount. createsymboltables comes first; declarations then add
 * records, closedeclarations fixes the variable numbers, and addvar puts auxiliaries behind them.
 * The sweeps at the end take rows out of the index in two steps, segremoveif and then segcompact.
 * Code that appends to an array has to store the handle it gets back, since growth changes it.
 */
#include "frontend/symbols.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/progress.h"
#include "frontend/hashtab.h"
#include "frontend/modelopts.h"
#include "frontend/reform.h"
#include "frontend/run.h"

namespace tov {

SymbolCounts symcount;

// One segment of a SegArray; the handle is the last segment, whose next is the first.
struct SegArray {
  int log2cap = 0;
  // Slots 0 .. used-1 are taken; entries that segremoveif set to null count until segcompact runs.
  int used = 0;
  void** slots = nullptr;
  SegArray* next = nullptr;
};

namespace {

// Tables and arrays share the records, so one row may be in rowtab, convextab, rowindex and
// convexindex at once. A record may be freed only when none of them still needs it.
struct SymbolState {
  HashTable* vartab = nullptr;
  HashTable* rowtab = nullptr;
  HashTable* relaxtab = nullptr;
  HashTable* convextab = nullptr;
  HashTable* presolvedtab = nullptr;
  HashTable* prodtab = nullptr;
  HashTable* crosstab = nullptr;
  HashTable* auxtab = nullptr;  // auxiliary variables, apart from the model's names
  SegArray* varindex = nullptr;
  SegArray* rowindex = nullptr;
  SegArray* convexindex = nullptr;
  bool closed = false;  // declarations over, variables renumbered
};
SymbolState sym;

[[noreturn]] void outofmemory() {
  fatal(1, 1, "Out of Memory", 0);
  std::exit(1);  // fatal returns only when told to skip; never here
}

SegArray* newsegment(int log2cap) {
  auto* s = static_cast<SegArray*>(std::malloc(sizeof(SegArray)));
  if (s == nullptr) return nullptr;
  s->slots = static_cast<void**>(std::calloc(std::size_t(1) << log2cap, sizeof(void*)));
  if (s->slots == nullptr) {
    std::free(s);
    return nullptr;
  }
  s->log2cap = log2cap;
  s->used = 0;
  // A single segment is both first and last of its ring.
  s->next = s;
  return s;
}

// Appends to a SegArray that must exist; a failure ends the run.
SegArray* mustappend(SegArray* handle, void* p) {
  SegArray* h = segappend(handle, p);
  if (h == nullptr) outofmemory();
  return h;
}

const char* keyof(const std::string& s) { return s.data(); }

// Number n and position n - 1 in varindex are given out together; varbyindex relies on this match.
VarRecord* newvarrecord(const char* name) {
  auto* v = new (std::nothrow) VarRecord;
  if (v == nullptr) outofmemory();
  v->name = name;
  symcount.n += 1;
  v->index = symcount.n;
  sym.varindex = mustappend(sym.varindex, v);
  return v;
}

// Removes the row from a name table (when it is there).
void unlinkrow(HashTable* t, RowRecord* r) {
  // addrow does not look for an existing name, so hfind may land on a namesake. The loop moves the
  // table's cursor along the chain to the item with this very record before hremove is called.
  if (hfind(t, keyof(r->name), r->name.size())) {
    // Equal names may be held twice; remove this record's own item.
    while (hvalue(t) != r) {
      HashItem* it = t->cursor->next;
      while (it != nullptr && !(it->value == r)) it = it->next;
      if (it == nullptr) return;
      t->cursor = it;
    }
    hremove(t);
  }
}

}  // namespace

// ---------------------------------------------------------------- SegArray

SegArray* segcreate(int log2cap) { return newsegment(log2cap); }

// Returns the handle to use from now on. When all segments are full, one of twice the last
// capacity is added and becomes the handle: after 65536 slots (log2cap 16) come 131072. Growth
// copies no slots, so addresses from segget stay valid. On a null result the array is unchanged.
SegArray* segappend(SegArray* handle, void* p) {
  if (handle == nullptr) return nullptr;
  // Segments before the first one with room are full, those after it empty.
  SegArray* s = handle->next;
  while (true) {
    if (s->used < (1 << s->log2cap)) {
      s->slots[s->used++] = p;
      return handle;
    }
    if (s == handle) break;
    s = s->next;
  }
  SegArray* add = newsegment(handle->log2cap + 1);
  if (add == nullptr) return nullptr;
  // The new segment must take over the link to the first one before the old last segment is
  // redirected, or the ring would be lost.
  add->next = handle->next;
  handle->next = add;
  add->slots[add->used++] = p;
  return add;
}

// Takes off whole capacities until i falls inside a segment: with 65536 and 131072 slots, i =
// 70000 becomes slot 4464 of the second. Between segremoveif and segcompact the address may lead
// to a null entry.
void** segget(SegArray* handle, int i) {
  if (handle == nullptr || i < 0) return nullptr;
  SegArray* s = handle->next;
  while (true) {
    int cap = 1 << s->log2cap;
    if (i < cap) return i < s->used ? &s->slots[i] : nullptr;
    i -= cap;
    if (s == handle) return nullptr;
    s = s->next;
  }
}

int segsegment(SegArray* handle, int i) {
  if (handle == nullptr || i < 0) return 0;
  SegArray* s = handle->next;
  int k = 1;
  while (true) {
    int cap = 1 << s->log2cap;
    if (i < cap) return i < s->used ? k : 0;
    i -= cap;
    if (s == handle) return 0;
    s = s->next;
    ++k;
  }
}

void segforeach(SegArray* handle, int (*callback)(void*)) {
  if (handle == nullptr) return;
  SegArray* s = handle->next;
  while (true) {
    for (int i = 0; i < s->used; ++i) {
      if (s->slots[i] != nullptr && callback(s->slots[i]) == 1) return;
    }
    if (s == handle) return;
    s = s->next;
  }
}

// Only clears slots, so positions do not shift during the sweep. The callback may delete the
// record, as its pointer is not used again here.
void segremoveif(SegArray* handle, int (*callback)(void*)) {
  if (handle == nullptr) return;
  SegArray* s = handle->next;
  while (true) {
    for (int i = 0; i < s->used; ++i) {
      if (s->slots[i] != nullptr && callback(s->slots[i]) != 0) s->slots[i] = nullptr;
    }
    if (s == handle) return;
    s = s->next;
  }
}

// Closes the gaps in place and keeps the order; writing never overtakes reading. With capacities 2
// and 4 holding [a, null] and [b, c], b moves into the first segment and c to slot 0 of the
// second, leaving used at 2 and 1. No segment is freed, so the handle stays valid.
void segcompact(SegArray* handle) {
  if (handle == nullptr) return;
  SegArray* dst = handle->next;
  int pos = 0;
  SegArray* src = handle->next;
  while (true) {
    int used = src->used;
    for (int i = 0; i < used; ++i) {
      void* p = src->slots[i];
      if (p == nullptr) continue;
      // Source and target may be the same slot, so clearing after the store would lose the entry.
      src->slots[i] = nullptr;
      while (pos == (1 << dst->log2cap)) {
        dst->used = pos;
        dst = dst->next;
        pos = 0;
      }
      dst->slots[pos++] = p;
    }
    if (src == handle) break;
    src = src->next;
  }
  // The segment being filled ends at pos; every later one is empty.
  dst->used = pos;
  for (SegArray* s = dst; s != handle;) {
    s = s->next;
    s->used = 0;
  }
}

int segcount(SegArray* handle) {
  if (handle == nullptr) return 0;
  int total = 0;
  SegArray* s = handle->next;
  while (true) {
    total += s->used;
    if (s == handle) return total;
    s = s->next;
  }
}

// Frees the segments, not the records they point to. Cutting the ring at the handle gives the walk
// a null to end on.
void segfree(SegArray* handle) {
  if (handle == nullptr) return;
  SegArray* s = handle->next;
  handle->next = nullptr;
  while (s != nullptr) {
    SegArray* next = s->next;
    std::free(s->slots);
    std::free(s);
    s = next;
  }
}

// ---------------------------------------------------------------- tables

void createsymboltables() {
  sym.vartab = hcreate(16);
  sym.rowtab = hcreate(16);
  sym.relaxtab = hcreate(16);
  sym.convextab = hcreate(16);
  sym.presolvedtab = hcreate(16);
  sym.prodtab = hcreate(8);
  sym.crosstab = hcreate(8);
  sym.varindex = segcreate(16);
  sym.rowindex = segcreate(16);
  sym.convexindex = segcreate(16);
  sym.auxtab = hcreate(8);
  if (sym.varindex == nullptr || sym.rowindex == nullptr || sym.convexindex == nullptr) outofmemory();
}

HashTable* producttable() { return sym.prodtab; }
HashTable* crosstable() { return sym.crosstab; }
HashTable* rowtable() { return sym.rowtab; }
HashTable* relaxtable() { return sym.relaxtab; }
HashTable* convextable() { return sym.convextab; }
HashTable* presolvedtable() { return sym.presolvedtab; }
SegArray* variableindex() { return sym.varindex; }
SegArray* rowindex() { return sym.rowindex; }
SegArray* convexindex() { return sym.convexindex; }

// Variable records are deleted through varindex, so this comes before segfree. Afterwards the
// pointers are null and closed is false; createsymboltables has to run again before the next
// model.
void resetsymbols() {
  for (int k = 0; k < segcount(sym.varindex); ++k) delete static_cast<VarRecord*>(*segget(sym.varindex, k));
  HashTable* tables[] = {sym.vartab,    sym.rowtab,  sym.relaxtab, sym.convextab,
                         sym.presolvedtab, sym.prodtab, sym.crosstab, sym.auxtab};
  for (HashTable* t : tables) hdestroy(t);
  segfree(sym.varindex);
  segfree(sym.rowindex);
  segfree(sym.convexindex);
  sym = SymbolState();
  symcount = SymbolCounts();
}

// ---------------------------------------------------------------- identifiers

void identifiertick() {
  symcount.idcount += 1;
  if (symcount.idcount % 1000 == 0) parsetimecheck();
}

void parsetimecheck() {
  double elapsed = cpusec() - runctl.cpustart;
  if (elapsed > fopt.maxtime && fopt.maxtime >= 0) {
    fatal(1, 1, "Time limit exceeded in parsing phase", 0);
  } else {
    parseprogress(elapsed);
  }
}

// ---------------------------------------------------------------- variables

SegArray* declarevar(SegArray* list, const char* name) {
  // A repeated name gives the existing record, without a new number or tick, but is still
  // appended, so list may hold it twice.
  VarRecord* v = nullptr;
  std::size_t len = std::char_traits<char>::length(name);
  if (hfind(sym.vartab, name, len)) {
    v = static_cast<VarRecord*>(hvalue(sym.vartab));
  } else {
    identifiertick();
    v = newvarrecord(name);
    hinsert(sym.vartab, keyof(v->name), v->name.size(), v);
  }
  if (list == nullptr) {
    list = segcreate(16);
    if (list == nullptr) outofmemory();
  }
  return mustappend(list, v);
}

VarRecord* addvar(const char* name) {
  // Auxiliaries are numbered after every model variable.
  closedeclarations();
  identifiertick();
  VarRecord* v = newvarrecord(name);
  hinsert(sym.auxtab, keyof(v->name), v->name.size(), v);
  return v;
}

VarRecord* findvar(const char* name) {
  if (hfind(sym.vartab, name, std::char_traits<char>::length(name))) {
    return static_cast<VarRecord*>(hvalue(sym.vartab));
  }
  syntaxmsg(1, 6);
  return nullptr;
}

VarRecord* findauxvar(const char* name) {
  if (sym.auxtab != nullptr && hfind(sym.auxtab, name, std::char_traits<char>::length(name))) {
    return static_cast<VarRecord*>(hvalue(sym.auxtab));
  }
  return nullptr;
}

// A k below 1 gives a negative position, for which segget returns null.
VarRecord* varbyindex(int k) {
  void** slot = segget(sym.varindex, k - 1);
  return slot == nullptr ? nullptr : static_cast<VarRecord*>(*slot);
}

// Two passes keep declaration order within each class: x, i (integer), y, b (binary) become i = 1,
// b = 2, x = 3, y = 4. The records themselves stay in place, so pointers to them remain good.
// Marking has to come first: a variable marked discrete later raises numint but keeps its number.
void closedeclarations() {
  if (sym.closed) return;
  sym.closed = true;
  int n = segcount(sym.varindex);
  std::vector<VarRecord*> order;
  order.reserve(static_cast<std::size_t>(n));
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < n; ++k) {
      auto* v = static_cast<VarRecord*>(*segget(sym.varindex, k));
      if ((v->discrete == 1) == (pass == 0)) order.push_back(v);
    }
  }
  SegArray* index = segcreate(16);
  if (index == nullptr) outofmemory();
  for (std::size_t k = 0; k < order.size(); ++k) {
    order[k]->index = static_cast<int>(k) + 1;
    index = mustappend(index, order[k]);
  }
  segfree(sym.varindex);
  sym.varindex = index;
}

// Replaces the bounds set before. numint rises only on the first marking, so a variable listed
// twice counts once. The result 0 lets segforeach go on to the next entry.
int markbinary(void* record) {
  auto* v = static_cast<VarRecord*>(record);
  v->lower = 0;
  v->upper = 1.0;
  if (v->discrete != 1) {
    v->discrete = 1;
    symcount.numint += 1;
  }
  return 0;
}

// Leaves the bounds alone, so a variable already marked binary keeps 0 and 1.
int markinteger(void* record) {
  auto* v = static_cast<VarRecord*>(record);
  if (v->discrete != 1) {
    v->discrete = 1;
    symcount.numint += 1;
  }
  return 0;
}

// Only raises a negative lower bound: -5 becomes 0, while 2 stays 2.
int markpositive(void* record) {
  auto* v = static_cast<VarRecord*>(record);
  if (v->lower < 0) v->lower = 0;
  return 0;
}

// ---------------------------------------------------------------- rows

RowRecord* addrow(const char* name) {
  auto* r = new (std::nothrow) RowRecord;
  if (r == nullptr) outofmemory();
  r->name = name;
  symcount.nrows += 1;
  r->index = symcount.nrows;
  sym.rowindex = mustappend(sym.rowindex, r);
  hinsert(sym.rowtab, keyof(r->name), r->name.size(), r);
  return r;
}

RowRecord* findrow(const char* name) {
  if (hfind(sym.rowtab, name, std::char_traits<char>::length(name))) {
    return static_cast<RowRecord*>(hvalue(sym.rowtab));
  }
  return nullptr;
}

RowRecord* getrow(const char* name) {
  RowRecord* r = findrow(name);
  if (r == nullptr) syntaxmsg(1, 5);
  return r;
}

// Here k is a position in the present array. The sweeps do not rewrite the index in the records:
// when row 2 of 3 is dropped, rowbyindex(2) returns the record that was declared third.
RowRecord* rowbyindex(int k) {
  void** slot = segget(sym.rowindex, k - 1);
  return slot == nullptr ? nullptr : static_cast<RowRecord*>(*slot);
}

// ---------------------------------------------------------------- hand-over sweeps

namespace {

// The warning and unlinkrow both read the name, so the record is deleted last. Returning 1 makes
// segremoveif clear the slot that still holds the dead pointer.
int dropifundefined(void* p) {
  auto* r = static_cast<RowRecord*>(p);
  if (r->expression != nullptr) return 0;
  std::fprintf(stderr, "warning: constraint %s not defined, declaration ignored\n", r->name.c_str());
  unlinkrow(sym.rowtab, r);
  symcount.nrows -= 1;
  delete r;
  return 1;
}

// Type 1 rows leave rowtab and the index and go to relaxtab. Types 2 and 3 stay in both and are
// entered in the convex table and index as well.
int splitone(void* p) {
  auto* r = static_cast<RowRecord*>(p);
  if (r->type == 1) {
    unlinkrow(sym.rowtab, r);
    symcount.nrows -= 1;
    hinsert(sym.relaxtab, keyof(r->name), r->name.size(), r);
    return 1;
  }
  if (r->type == 2 || r->type == 3) {
    hinsert(sym.convextab, keyof(r->name), r->name.size(), r);
    sym.convexindex = mustappend(sym.convexindex, r);
  }
  return 0;
}

// Moves a row to presolvedtab when linear is 1 and its form has a pstate of at least 2; the record
// itself is kept. The null test must precede the read of pstate.
int dropifpresolved(void* p) {
  auto* r = static_cast<RowRecord*>(p);
  if (r->linear != 1 || r->form == nullptr || r->form->pstate < 2) return 0;
  unlinkrow(sym.rowtab, r);
  symcount.nrows -= 1;
  hinsert(sym.presolvedtab, keyof(r->name), r->name.size(), r);
  return 1;
}

}  // namespace

// Without the compaction, rowbyindex would return null for a dropped row and segcount would still
// count it.
void dropundefinedrows() {
  segremoveif(sym.rowindex, dropifundefined);
  segcompact(sym.rowindex);
}

void splitrowtypes() {
  segremoveif(sym.rowindex, splitone);
  segcompact(sym.rowindex);
}

void droppresolvedrows() {
  segremoveif(sym.rowindex, dropifpresolved);
  segcompact(sym.rowindex);
}

}  // namespace tov
