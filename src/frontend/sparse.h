// Sparse matrices of the front end: one record that stores a matrix row by row
// or column by column in compressed form with 1-based starts and indices, the
// layout the solver core takes by reference. Also the index utilities that turn
// a row gradient computed in the NLP variable order into the model's order
// (cycle decomposition of the entry permutation, applied in place).
//
// Storage convention (all vectors are 0-based C-style arrays, contents 1-based):
//   starts  = ptr[major], dim[major] + 1 used entries: starts[0] = 1, major
//             vector k (1-based) holds the 1-based positions starts[k-1] ..
//             starts[k] - 1, i.e. the array slots starts[k-1]-1 .. starts[k]-2;
//   indices = ptr[1 - major], one minor index (1-based) per entry, slot p for
//             the entry at 1-based position p + 1; values likewise.
// ptr[0] always belongs to dimension 0 (row starts of a row-major matrix, row
// indices of a column-major one), ptr[1] to dimension 1.
//
// Capacities are fixed when a record is created; nothing grows them. Every
// operation that writes into a record it was given checks the room first and
// refuses (null result or negative status, target unchanged) when it is short.
#pragma once

#include <initializer_list>
#include <vector>

#include "foundation/array.h"

namespace tov {

struct SparseMatrix {
  unsigned major = 0;  // 0 row-major (rows are the stored vectors), 1 column-major
  int dim[2] = {0, 0};  // rows, columns; dim[major] = major vectors stored so far
  int nnz = 0;          // stored entries
  std::vector<double> values;
  std::vector<int> ptr[2];

  std::vector<int>& starts() { return ptr[major]; }
  const std::vector<int>& starts() const { return ptr[major]; }
  std::vector<int>& indices() { return ptr[1 - major]; }
  const std::vector<int>& indices() const { return ptr[1 - major]; }
};

// Room of a record in its present orientation: entries it can hold and major
// vectors it can hold (starts slots minus one).
int spentrycapacity(const SparseMatrix& a);
int spvectorcapacity(const SparseMatrix& a);
// 0 when nvec more major vectors and nent more entries fit, -1 otherwise. For
// code that fills a record's arrays directly.
int sproom(const SparseMatrix& a, int nvec, int nent);

// With target null: a new record whose values and indices hold max(cap, 1)
// entries and whose starts hold max(n, 0) + 1 entries (n = rows for orientation
// 0, columns for 1). Then the record (new or given) is reset to an empty matrix
// of that orientation: nnz = 0, dim[major] = 0, dim[1-major] = the minor size,
// starts[0] = 1. A given record is only reset, never reallocated.
SparseMatrix* spcreate(SparseMatrix* target, int orientation, int rows, int cols, int cap);

// Frees the record (null ignored). Returns null for the caller to store back.
SparseMatrix* spfree(SparseMatrix* a);

// Copy of the source (orientation, both dimensions, starts, entries). With
// target null a new record sized for the source. Null when a given target has
// too little room.
SparseMatrix* spcopy(const SparseMatrix* src, SparseMatrix* target);

// Sorts the entries of every major vector by increasing minor index, stably.
SparseMatrix* spsort(SparseMatrix* a);

// The same matrix in the other orientation, indices increasing inside every
// vector. With target null a new record of capacity nnz. Null when a given
// target is the source or has too little room.
SparseMatrix* sptranspose(const SparseMatrix* src, SparseMatrix* target);

// Leading block of rows 1..nr and columns 1..nc, same orientation, entries in
// their previous order. Null when nr or nc lies outside 0..rows / 0..columns,
// or when a given target is the source or has too little room.
SparseMatrix* spextract(const SparseMatrix* src, SparseMatrix* target, int nr, int nc);

// Appends every major vector of every present (non-null) matrix, in order, as
// new major vectors of the target; a matrix of the other orientation is
// appended through a transposed temporary. The target's minor size is kept.
// Returns 0; -1 when the target lacks room for the vectors or the entries;
// -2 when an appended index exceeds the target's minor size; -3 when the
// target is null. On failure the target is unchanged.
int spappend(SparseMatrix* target, int k, const SparseMatrix* const* mats);
int spappend(SparseMatrix* target, std::initializer_list<const SparseMatrix*> mats);

// New record B with B(i, j) = A(rowperm(i), colperm(j)); rowperm covers
// 1..rows and colperm 1..columns (1-based Arr). Entries keep their order inside
// a vector. Null when a permutation is too short or is not a permutation.
SparseMatrix* sppermute(const Arr<int>& rowperm, const Arr<int>& colperm, const SparseMatrix* src);

// Cycle decomposition of the entry permutation p (1-based positions) in nseg
// segments; segment i (0-based) covers positions starts[i] .. starts[i+1] - 1.
// Fills cycles at the same positions (allocated to cover every position when it
// is not allocated). Within a segment the list holds every cycle of the local
// permutation as its smallest position followed by its images, cycles in
// decreasing order of their heads; positions are 0-based within the segment,
// or within the whole array when global is not 0. work is scratch (may be null).
// A segment longer than maxlen prints "permute error" on standard output and is
// still decomposed; a segment that is not a permutation of its own positions
// prints the same line and gets the identity list. p is not changed.
// Returns 0; -1 after a "permute error"; -2 when p or a given cycle array does
// not cover the positions or the starts are malformed (nothing written).
int permute(const Arr<int>& p, Arr<int>& cycles, int nseg, const std::vector<int>& starts,
            int maxlen, std::vector<int>* work, int global);

// Permutes the packed arrays v (reals) and iv (ints), either may be null, in
// place: the listed segments (1-based segment numbers, list[0..count-1]) lie one
// after another in both arrays. direction 0 gathers (new[k] = old[pi(k)]), any
// other scatters (new[pi(k)] = old[k]). cycles holds local (0-based within the
// segment) positions. Returns 0; -1 when a listed segment is outside the starts
// or its cycle list is malformed (nothing moved).
int applycycles(double* v, int* iv, const int* list, int count, const Arr<int>& cycles,
                const std::vector<int>& starts, int direction);

// Gradient reordering: g[0..count-1] and cols[0..count-1] hold the listed rows
// of StackedJacobian (1-based row numbers, rows[0..nrows-1]) one after another,
// cols in NLP positions. Each column becomes VarOrder(c), then the rows are put
// in model order (direction 0) or moved back (other directions). Returns 0;
// -1 when the module's matrices are not set, the listed rows hold more entries
// than count, or a column lies outside VarOrder (nothing changed).
int reordergrad(double* g, int* cols, int count, const int* rows, int nrows, int direction);

// Column indices of a row of StackedJacobian (which 0) or NonlinearPattern
// (otherwise), read as row-major. A row outside 1..rows gives length 0 and null.
const int* rowslice(int row, int* len, int which);

// Copies the column indices of a row of StackedJacobian into out, which has
// room for `room` entries, and sets len to the row's length. Returns 0; -1 when
// the row does not fit (len set, nothing copied). A row outside 1..rows (or no
// matrix) gives length 0.
int rowindices(int row, int* len, int* out, int room);

// The front end's matrices named here. The hand-over stores its records and
// arrays in this one instance; the gradient routines above read it.
struct FrontMatrices {
  SparseMatrix* StackedJacobian = nullptr;   // owned by the hand-over
  SparseMatrix* NonlinearPattern = nullptr;  // owned by the hand-over
  const Arr<int>* VarOrder = nullptr;        // NLP position -> model variable (1-based)
  Arr<int> EntryPerm;    // per StackedJacobian entry (1-based), see permute
  Arr<int> EntryCycles;  // cycle list of EntryPerm, one segment per row
};
FrontMatrices& frontmatrices();

// EntryCycles from EntryPerm: one segment per row of StackedJacobian, its row
// starts, the column count as the longest segment, local positions. Returns the
// status of permute (-2 also when StackedJacobian is not set).
int makeentrycycles();

}  // namespace tov
