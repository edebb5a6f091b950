// The relaxation-LP manager: the linear relaxation that the search solves at
// every node (LpIndex 0 of the LP layer) and the empty MIP copy slot
// (LpIndex 1), together with the manager's own copy of every row the LP
// holds: the linear rows loaded at the first build (aroot) and the cut rows
// appended since, split into global cuts (valid in the whole tree) and local
// cuts (valid at the node that made them). Other subsystems read the rows
// from here and never fetch them back from the LP solver.
//
// All arrays are 1-based; row and column numbers stored in them are 1-based.
// Once built, no array shrinks.
//
// Invariants while the LP is built:
//  - the LP rows are the naroot linear rows, then every cut row in order of
//    appending; lprows = naroot + numgcuts + numlcuts;
//  - global cut i sits in LP row gcuts.row(i), local cut j in lcuts.row(j);
//    rows 1..baserows hold the linear rows and the global cuts kept from one
//    node to the next, every local cut lies after baserows;
//  - a store's start(count + 1) is its nonzero count + 1;
//  - the row arrays rowstat, rowdual and rowdualsave have rowspace entries.
#pragma once

#include <cstdint>

#include "foundation/array.h"

namespace tov {

// The linear rows of the relaxation: the handed-over linear matrix without
// its last row (the objective).
struct LinearRowCopy {
  Arr<int> start;  // naroot + 1
  Arr<int> col;    // linnz
  Arr<double> val;  // linnz
  Arr<double> lower, upper;  // naroot
};

// One store of cut rows. The counts live in the module (numgcuts/gcutnz,
// numlcuts/lcutnz).
struct CutStore {
  Arr<int> row;              // LP row holding the cut (row capacity)
  Arr<double> lower, upper;  // row bounds (row capacity)
  Arr<int> start;            // row capacity + 1
  Arr<int> col;              // nonzero capacity
  Arr<double> val;           // nonzero capacity
  Arr<int> stat;             // global store only: basis status at the last basis read
  Arr<int> idle;             // global store only: LP solves in a row that left the row basic
  int rowcap = 0, nzcap = 0;
};

// A batch of rows in compressed-row form with a global flag per row
// (logical word, odd = true). start(rows + 1) = nonzeros + 1.
struct RowBatch {
  Arr<double> lower, upper;
  Arr<int> start;
  Arr<int> global;
  Arr<int> col;
  Arr<double> val;
  int rows = 0, nonzeros = 0;
};

struct RelaxLpModule {
  int lprows = 0;    // rows of the relaxation LP
  int lpcols = 0;    // its columns, the problem's variables
  int naroot = 0;    // linear rows (aroot)
  int linnz = 0;     // their nonzeros
  int baserows = 0;  // rows that survive a node load
  int rowspace = 0;  // entries of rowstat, rowdual, rowdualsave
  int numgcuts = 0, gcutnz = 0;
  int numlcuts = 0, lcutnz = 0;
  bool lpbuilt = false;     // the first build has loaded the LP
  bool statesaved = false;  // lpsavestate saved a state not yet restored
  int savedbasisok = 0;     // 1 when lpsavestate read a basis
  int savedlprows = 0, savednumgcuts = 0, savedgcutnz = 0, savednumlcuts = 0, savedlcutnz = 0;
  // Rows one node basis record describes; set when node storage is sized.
  int basisrowcap = 0;
  // Global cuts dropped so far, and the times a node load dropped some: a
  // node basis record carries the count it was made under, and its cut
  // statuses are read only under the same count.
  long droppedcuts = 0;
  std::uint32_t dropepoch = 0;

  LinearRowCopy aroot;
  CutStore gcuts, lcuts;
  RowBatch roundrows;    // rows of one relaxation round
  RowBatch pendingrows;  // rows kept back until the LP point violates them

  Arr<int> colstat;        // lpcols column basis statuses (LP layer codes)
  Arr<int> rowstat;        // rowspace row basis statuses
  Arr<double> rowdual;     // rowspace row duals of the last solve
  Arr<double> rowdualsave;  // rowspace: the node rounds' copy of rowdual
  Arr<int> recordstat;      // scratch: the cut statuses of a node basis record
};

// LP solves in a row in which a global cut's row stayed basic (its slack in
// the basis: the cut does not bind) after which the next node load drops it
// from the LP and the store. The LP otherwise grows with every cut a search
// ever made; a dropped cut comes back when a round finds it violated again.
constexpr int kCutIdleSolves = 10;
// The basis status code of a basic row or column (both backends: 0 free or
// superbasic, 1 basic, 2 at upper, 3 at lower).
constexpr int kStatusBasic = 1;

// The module's one instance.
RelaxLpModule& relaxlp();

// First build: opens the LP layer (2 slots, option subpara threads), creates
// slots 0 and 1 and loads slot 0 with n columns of zero objective and bounds
// xlo/xup, and the first mlin - 1 rows of the linear matrix (val, start,
// col; start(mlin) - 1 nonzeros) with bounds rowlo/rowup. Returns true when
// an array could not be allocated (nothing loaded, the module as it was);
// false otherwise, also when no time is left (then nothing is built).
bool relaxlpinit(int n, const Arr<double>& val, const Arr<int>& start, const Arr<int>& col,
                 int mlin, const Arr<double>& rowlo, const Arr<double>& rowup,
                 const Arr<double>& xlo, const Arr<double>& xup);
// Rebuild for a search reset: the first build when none was made; otherwise
// both slots created anew, the linear rows copied again, every cut forgotten
// (store capacities kept) and slot 0 loaded. True on allocation failure.
bool relaxlprebuild(int n, const Arr<double>& val, const Arr<int>& start, const Arr<int>& col,
                    int mlin, const Arr<double>& rowlo, const Arr<double>& rowup,
                    const Arr<double>& xlo, const Arr<double>& xup);

// Saves the row count, the cut counters and the basis of slot 0;
// lprestorestate deletes the rows added since, restores the counters and,
// when a basis was read, sets it again. Restoring without a save does nothing.
void lpsavestate();
void lprestorestate();

// Appends rows 1..k of a batch to the LP and to the cut stores (global flag
// set: global store, else local). Rows with a NaN or |coefficient| >= 1e10,
// a NaN bound or a column outside 1..lpcols are dropped; the accepted rows
// are compacted in place in the caller's arrays (bounds, starts,
// coefficients, columns; not the global flags) and handed to the LP. The
// call is all or nothing: when a store cannot grow, or the batch's arrays
// do not hold k rows, it returns false and neither the LP, the counters nor
// the stores change (nor the caller's arrays). True otherwise.
bool addcutrows(Arr<double>& val, Arr<int>& start, Arr<int>& col, Arr<double>& lower,
                Arr<double>& upper, const Arr<int>& global, int k);
bool addcutrows(RowBatch& batch);

// Appends to the given batch every row of pendingrows whose activity at x is
// at most lower - 1e-6, at least upper + 1e-6, or not a number; the batch's
// counts grow. The batch arrays grow (contents kept) when a row does not fit;
// a row for which they cannot grow is not appended. pendingrows is unchanged.
void violatedcuts(Arr<double>& val, Arr<int>& start, Arr<int>& col, Arr<double>& lower,
                  Arr<double>& upper, Arr<int>& global, int& nrows, int& nnz,
                  const Arr<double>& x);
void violatedcuts(RowBatch& batch, const Arr<double>& x);

// After an LP solve whose basis was read into rowstat: each global cut's
// stat becomes its row's status, and its idle count grows when that status
// is basic and returns to 0 otherwise.
void notecutstatuses();

// Packs the column statuses, the linear rows' statuses and the statuses of
// the first min(numgcuts, basisrowcap - naroot) global cuts into a node's
// basis record of room 32-bit words, followed by one word with dropepoch
// when the record has room for it. A record without room for the basis is
// marked as holding no basis.
void nodebasissave(std::uint32_t* record, long room);
// Unpacks a node's basis record into colstat, rowstat and the global cuts'
// statuses and sets it on slot 0. A record made before the last drop of
// global cuts (another dropepoch; a record without the epoch word counts as
// made before any drop) describes other cuts: every cut row is then set
// basic. A record that holds no basis, or does not fit, leaves the
// LP's basis alone.
void nodebasisload(const std::uint32_t* record, long room);

// Brings the rows to a node: local cuts and every row after baserows leave
// the LP, the global cuts among them come back in store order right after
// the kept rows, and baserows becomes the new row count. Global cuts idle
// for kCutIdleSolves solves leave the store and the LP (the rows from the
// first of them on are rebuilt from the store); dropepoch then grows.
void relaxlpsetrows();

// Makes rowstat, rowdual and rowdualsave hold at least m entries: when
// rowspace is below m they grow to 2m (contents kept, the new part of
// rowdualsave 0). 0 on success, -1 when an array cannot grow (all three as
// they were).
int relaxlprowspace(int m);

// Final release of a solve: the module as at load. The next solve builds its
// LP afresh, with no drop count or epoch of this one's cuts.
void relaxlprelease();

// Testing aid: growth of a cut store, a batch or the row arrays to more than
// maxentries entries fails; 0 removes the limit.
void relaxlpgrowlimit(long maxentries);

}  // namespace tov
