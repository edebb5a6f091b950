// Records of the model's variables and rows, found by name through hash tables
// and by number through segmented index arrays.
#pragma once

#include <string>

namespace tov {

struct ExprNode;
struct LinearForm;
struct Substitution;
struct SegArray;  // growing array of pointers whose slots never move
struct HashTable;

struct VarRecord {
  std::string name;
  double lower = -1e51;
  double upper = 1e51;
  double priority = 1.0;
  double start = -111111.0;  // NoStart: none given
  int index = 0;             // 1-based variable number
  int discrete = 0;          // 1 once declared binary or integer
  Substitution* substitution = nullptr;
};

struct RowRecord {
  std::string name;
  double lower = -1e51;
  double upper = 1e51;
  int index = 0;  // number in order of declaration
  int type = 0;   // 0 ordinary, 1 relaxation-only, 2 convex, 3 both
  unsigned char linear = 0;
  ExprNode* expression = nullptr;
  LinearForm* form = nullptr;
};

// Counters of the front end.
struct SymbolCounts {
  int n = 0;        // variable records; numbers 1..n
  int nrows = 0;    // live rows
  int numint = 0;   // variables marked discrete
  int naux = 0;     // auxiliary variables; norig = n - naux
  int idcount = 0;  // identifier events, for the parse-phase time check
};
extern SymbolCounts symcount;

void createsymboltables();

// Declarations (grammar actions of the declaration sections).
SegArray* declarevar(SegArray* list, const char* name);
VarRecord* addvar(const char* name);
VarRecord* findvar(const char* name);  // undeclared: error "Illegal variable", exit 3
VarRecord* varbyindex(int k);
RowRecord* addrow(const char* name);
RowRecord* findrow(const char* name);  // null when undeclared
RowRecord* getrow(const char* name);   // undeclared: error "Illegal equation", exit 3
RowRecord* rowbyindex(int k);
int markbinary(void* record);
int markinteger(void* record);
int markpositive(void* record);

// The identifier tick: counts identifier events and runs the parse-phase time check
// on every thousandth.
void identifiertick();
// The parse-phase time check: ends the run when the CPU time since the start passes
// a non-negative maxtime, else reports the parse progress.
void parsetimecheck();

// Hand-over sweeps.
void dropundefinedrows();
void splitrowtypes();
void droppresolvedrows();

// SegArray operations.
SegArray* segcreate(int log2cap);
SegArray* segappend(SegArray* handle, void* p);
void** segget(SegArray* handle, int i);
void segforeach(SegArray* handle, int (*callback)(void*));
void segremoveif(SegArray* handle, int (*callback)(void*));
void segcompact(SegArray* handle);
int segcount(SegArray* handle);
void segfree(SegArray* handle);
// 1-based number of the segment that holds position i (0-based), 0 when i is not in use.
int segsegment(SegArray* handle, int i);

// Ends the declaration part of the model: numbers the discrete (binary and
// integer) variables first, each class in declaration order, so that variables
// 1..numint are the discrete ones. Runs once; later calls do nothing. Called by
// the first expression action, row definition or objective, and by the
// hand-over and the dump before they read variable numbers.
void closedeclarations();

// Auxiliary variables live outside the model's name space: findvar never
// returns one, and a model may declare a variable named like an auxiliary.
VarRecord* findauxvar(const char* name);  // null when absent

// Tables and index arrays of the hand-over sweeps and the reformulation.
HashTable* producttable();
HashTable* crosstable();
HashTable* rowtable();
HashTable* relaxtable();
HashTable* convextable();
HashTable* presolvedtable();
SegArray* variableindex();
SegArray* rowindex();
SegArray* convexindex();

// Drops every table, record and counter (for tests that build several models in one process).
void resetsymbols();

}  // namespace tov
