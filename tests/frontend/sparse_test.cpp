// Sparse matrix record, its operations and the in-place gradient reordering.
#include "frontend/sparse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tov {
namespace {

using Entries = std::vector<std::pair<int, double>>;  // (minor index, value) of one vector
using Dense = std::vector<std::vector<double>>;      // [row-1][col-1]

// A record of the given orientation and size holding the listed major vectors,
// with room for `extravec` more vectors and `extraent` more entries.
SparseMatrix* make(int major, int rows, int cols, const std::vector<Entries>& vecs, int extravec = 0,
                   int extraent = 0) {
  // The record is allocated once at its final capacity, so the entries are counted before it is
  // created.
  int ne = 0;
  for (const Entries& v : vecs) ne += static_cast<int>(v.size());
  const int nv = static_cast<int>(vecs.size());
  // The spare vectors enlarge the major dimension, which is the rows for major 0 and the columns
  // for major 1. The minor dimension keeps its true size.
  SparseMatrix* a = spcreate(nullptr, major, major == 0 ? nv + extravec : rows,
                             major == 0 ? cols : nv + extravec, ne + extraent);
  a->dim[1 - major] = major == 0 ? cols : rows;
  int p = 0;
  for (int k = 0; k < nv; ++k) {
    for (const auto& e : vecs[k]) {
      // The arrays are addressed from 0 here, but the indices and starts stored in them count from
      // 1.
      a->indices()[p] = e.first;
      a->values[p] = e.second;
      ++p;
    }
    // Writes where the next vector begins, which also closes this one. After a first vector of two
    // entries p is 2, so the second starts at 3. The leading start of 1 comes from spcreate.
    a->starts()[k + 1] = p + 1;
  }
  // dim[major] counts the vectors in use, not the room for them, and is 0 after spcreate. Until it
  // and nnz are set, the record counts as empty.
  a->dim[major] = nv;
  a->nnz = p;
  return a;
}

// Dense picture (duplicates added up) of the stored part.
Dense dense(const SparseMatrix& a) {
  // Records of either orientation give the same [row][col] picture, so a matrix can be compared
  // with its transposed storage. Entry order and repeated indices are lost here; vectors() keeps
  // them.
  Dense d(a.dim[0], std::vector<double>(a.dim[1], 0.0));
  for (int k = 1; k <= a.dim[a.major]; ++k)
    for (int q = a.starts()[k - 1]; q < a.starts()[k]; ++q) {
      const int m = a.indices()[q - 1];
      if (a.major == 0)
        d[k - 1][m - 1] += a.values[q - 1];
      else
        d[m - 1][k - 1] += a.values[q - 1];
    }
  return d;
}

// The vectors of a record as (index, value) lists in storage order.
std::vector<Entries> vectors(const SparseMatrix& a) {
  // The strict counterpart of dense(): two records agree here only if order and duplicates agree
  // too.
  std::vector<Entries> out(a.dim[a.major]);
  for (int k = 1; k <= a.dim[a.major]; ++k)
    for (int q = a.starts()[k - 1]; q < a.starts()[k]; ++q)
      out[k - 1].push_back({a.indices()[q - 1], a.values[q - 1]});
  return out;
}

// The invariants of a record: starts from 1, never decreasing, closing at
// nnz + 1; every index within the minor size.
void expectwellformed(const SparseMatrix& a) {
  const int nv = a.dim[a.major];
  // This one is an ASSERT because the lines below index up to starts()[nv]. More starts than nv +
  // 1 are allowed, as a record may have spare room.
  ASSERT_GE(static_cast<int>(a.starts().size()), nv + 1);
  EXPECT_EQ(a.starts()[0], 1);
  for (int k = 1; k <= nv; ++k) EXPECT_LE(a.starts()[k - 1], a.starts()[k]);
  EXPECT_EQ(a.starts()[nv], a.nnz + 1);
  for (int p = 0; p < a.nnz; ++p) {
    EXPECT_GE(a.indices()[p], 1);
    EXPECT_LE(a.indices()[p], a.dim[1 - a.major]);
  }
}

// Equal neighbours count as sorted, since a record may hold an index more than once in a vector.
bool sortedvectors(const SparseMatrix& a) {
  for (const Entries& v : vectors(a))
    for (std::size_t i = 1; i < v.size(); ++i)
      if (v[i - 1].first > v[i].first) return false;
  return true;
}

// A random matrix with unsorted vectors and some repeated indices.
SparseMatrix* randommatrix(std::mt19937& rng, int major, int rows, int cols, int maxper) {
  const int nv = major == 0 ? rows : cols;
  const int nm = major == 0 ? cols : rows;
  std::vector<Entries> vecs(nv);
  // Numbering the entries through the whole matrix gives each its own value, so a swap of two
  // entries with the same index shows up.
  double val = 1.0;
  for (Entries& v : vecs) {
    // With a minor size of 0 no index is valid and the modulo below would divide by zero, so the
    // vectors stay empty. Otherwise the length is between 0 and maxper.
    const int len = nm == 0 ? 0 : static_cast<int>(rng() % (maxper + 1));
    for (int t = 0; t < len; ++t) v.push_back({1 + static_cast<int>(rng() % nm), val++});
  }
  return make(major, rows, cols, vecs);
}

// Shifts a vector counted from 0 into an Arr counted from 1: v[0] becomes a(1).
Arr<int> arr(const std::vector<int>& v) {
  Arr<int> a(static_cast<int>(v.size()));
  for (int i = 0; i < static_cast<int>(v.size()); ++i) a(i + 1) = v[i];
  return a;
}

// ---------------------------------------------------------------- create, copy

TEST(SpCreate, SizesAndResetFollowTheOrientation) {
  // The starts expected are one more than the major size, and the entries at least one. For 3x5
  // stored by rows that is 4 starts; by columns it is 6.
  struct Case {
    int orient, rows, cols, cap;
    std::size_t entries, starts;
    int minor;
  };
  const Case cases[] = {
      {0, 3, 5, 0, 1, 4, 5},   // capacity 0 still gives one entry
      {0, 3, 5, 1, 1, 4, 5},
      {0, 0, 7, 4, 4, 1, 7},   // no rows: one start holding 1
      {1, 3, 5, 6, 6, 6, 3},   // column-major: starts per column, minor size = rows
      {1, 2, 0, 2, 2, 1, 2},
      {0, -2, 3, -1, 1, 1, 3}, // negative sizes count as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.orient << " " << c.rows << "x" << c.cols << " cap " << c.cap);
    SparseMatrix* a = spcreate(nullptr, c.orient, c.rows, c.cols, c.cap);
    EXPECT_EQ(a->major, static_cast<unsigned>(c.orient));
    EXPECT_EQ(a->values.size(), c.entries);
    EXPECT_EQ(a->indices().size(), c.entries);
    EXPECT_EQ(a->starts().size(), c.starts);
    EXPECT_EQ(a->starts()[0], 1);
    EXPECT_EQ(a->nnz, 0);
    EXPECT_EQ(a->dim[a->major], 0);
    EXPECT_EQ(a->dim[1 - a->major], c.minor);
    // The extra start closes the last vector, so the room for vectors is one less than the number
    // of starts.
    EXPECT_EQ(spvectorcapacity(*a), static_cast<int>(c.starts) - 1);
    EXPECT_EQ(spentrycapacity(*a), static_cast<int>(c.entries));
    for (double v : a->values) EXPECT_EQ(v, 0.0);
    // spfree returns null, so assigning its result clears the pointer in the same statement.
    a = spfree(a);
    EXPECT_EQ(a, nullptr);
  }
  EXPECT_EQ(spfree(nullptr), nullptr);
}

TEST(SpCreate, GivenRecordIsOnlyReset) {
  SparseMatrix* a = make(0, 2, 3, {{{1, 1.0}, {3, 2.0}}, {{2, 3.0}}});
  const double* data = a->values.data();
  // Of the requested 9x4 with 100 entries only the minor size 4 is taken over. The arrays keep
  // their three entries, so a caller who passes a record has to see to its room beforehand.
  EXPECT_EQ(spcreate(a, 0, 9, 4, 100), a);
  EXPECT_EQ(a->values.data(), data);  // nothing reallocated
  EXPECT_EQ(a->values.size(), 3u);
  EXPECT_EQ(a->nnz, 0);
  EXPECT_EQ(a->dim[0], 0);
  EXPECT_EQ(a->dim[1], 4);
  EXPECT_EQ(a->starts()[0], 1);
  spfree(a);
}

TEST(SpRoom, CountsWhatIsLeft) {
  SparseMatrix* a = make(0, 2, 4, {{{1, 1.0}}, {{2, 1.0}}}, 2, 3);  // room for 4 rows, 5 entries
  // Two of four rows and two of five entries are used, so a request for exactly two rows and three
  // entries still fits. The next two lines exceed first the rows, then the entries, by one.
  EXPECT_EQ(sproom(*a, 2, 3), 0);
  EXPECT_EQ(sproom(*a, 3, 0), -1);
  EXPECT_EQ(sproom(*a, 0, 4), -1);
  EXPECT_EQ(sproom(*a, 0, 0), 0);
  spfree(a);
}

TEST(SpCopy, CopiesIntoNewOrGivenRecordAndRefusesSmallTargets) {
  SparseMatrix* a = make(1, 3, 2, {{{3, 1.5}, {1, -2.0}}, {{2, 4.0}}});
  SparseMatrix* c = spcopy(a, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->major, 1u);
  EXPECT_EQ(c->dim[0], 3);
  EXPECT_EQ(c->dim[1], 2);
  EXPECT_EQ(vectors(*c), vectors(*a));
  expectwellformed(*c);

  // A row-major target big enough for the column-major roles takes the copy.
  SparseMatrix* t = spcreate(nullptr, 0, 5, 1, 5);
  // A deliberately different minor size, so that the check below can tell that the copy overwrote
  // it.
  t->dim[1] = 9;
  EXPECT_EQ(spcopy(a, t), t);
  EXPECT_EQ(t->major, 1u);
  EXPECT_EQ(t->dim[0], 3);
  EXPECT_EQ(t->dim[1], 2);  // the minor size comes along too
  EXPECT_EQ(dense(*t), dense(*a));

  // Too few entries or too few starts: refused, target untouched.
  for (auto [rows, cap] : {std::pair{5, 2}, std::pair{0, 10}}) {
    // The source needs two columns and three entries. The first target has five columns but two
    // entries, the second ten entries but one column, so each fails on a single count.
    SparseMatrix* small = spcreate(nullptr, 1, 3, rows == 0 ? 1 : rows, cap);
    // Kept as a copy, because a refused call must leave even the contents of the starts as they
    // were.
    const std::vector<int> before = small->ptr[1];
    EXPECT_EQ(spcopy(a, small), nullptr);
    EXPECT_EQ(small->nnz, 0);
    EXPECT_EQ(small->ptr[1], before);
    spfree(small);
  }
  EXPECT_EQ(spcopy(nullptr, nullptr), nullptr);
  spfree(t);
  spfree(c);
  spfree(a);
}

// ---------------------------------------------------------- transpose and sort

TEST(SpTranspose, SmallCases) {
  struct Case {
    const char* name;
    int major, rows, cols;
    std::vector<Entries> vecs;
  };
  const std::vector<Case> cases = {
      {"empty 0x0", 0, 0, 0, {}},
      {"empty rows", 0, 3, 4, {{}, {}, {}}},
      {"one entry", 0, 1, 1, {{{1, 7.0}}}},
      {"unsorted rows", 0, 3, 4, {{{4, 1.0}, {1, 2.0}}, {}, {{2, 3.0}, {4, 4.0}, {3, 5.0}}}},
      {"column-major", 1, 4, 3, {{{2, 1.0}}, {{4, 2.0}, {1, 3.0}}, {}}},
      {"trailing empty columns", 0, 2, 6, {{{1, 1.0}}, {{2, 2.0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SparseMatrix* a = make(c.major, c.rows, c.cols, c.vecs);
    SparseMatrix* t = sptranspose(a, nullptr);
    ASSERT_NE(t, nullptr);
    // Transposing changes the storage, not the matrix: the orientation flips while rows, columns
    // and dense picture stay the same.
    EXPECT_EQ(t->major, 1u - a->major);
    EXPECT_EQ(t->dim[0], a->dim[0]);
    EXPECT_EQ(t->dim[1], a->dim[1]);
    EXPECT_EQ(t->nnz, a->nnz);
    expectwellformed(*t);
    EXPECT_EQ(dense(*t), dense(*a));
    // The result has to come out sorted even for the unsorted inputs, which is what lets a double
    // transpose serve as a sort.
    EXPECT_TRUE(sortedvectors(*t));
    // With no entries each vector is empty, so each start, the closing one included, has to be 1.
    if (a->nnz == 0) {
      for (int k = 0; k <= t->dim[t->major]; ++k) EXPECT_EQ(t->starts()[k], 1);
    }
    spfree(t);
    spfree(a);
  }
}

// Sizes run from 0 to 6 in both orientations, so empty matrices are covered. The fixed seed makes
// a failure repeatable.
TEST(SpTranspose, TwiceGivesTheSortedMatrixOnRandomCases) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 60; ++trial) {
    const int major = trial % 2;
    const int rows = static_cast<int>(rng() % 7), cols = static_cast<int>(rng() % 7);
    SparseMatrix* a = randommatrix(rng, major, rows, cols, 5);
    SparseMatrix* t = sptranspose(a, nullptr);
    SparseMatrix* tt = sptranspose(t, nullptr);
    // spsort works in place, so it gets a copy; the unsorted original is still needed for the
    // dense comparison.
    SparseMatrix* s = spsort(spcopy(a, nullptr));
    ASSERT_NE(tt, nullptr);
    EXPECT_EQ(tt->major, a->major);
    // Same entries as the stable sort of the original, vector by vector.
    EXPECT_EQ(vectors(*tt), vectors(*s));
    EXPECT_EQ(dense(*tt), dense(*a));
    spfree(s);
    spfree(tt);
    spfree(t);
    spfree(a);
  }
}

TEST(SpTranspose, GivenTargetIsCheckedForRoomAndAliasing) {
  SparseMatrix* a = make(0, 2, 3, {{{3, 1.0}, {1, 2.0}}, {{2, 3.0}}});
  // Exactly enough for the result: three columns and three entries.
  SparseMatrix* ok = spcreate(nullptr, 1, 2, 3, 3);
  EXPECT_EQ(sptranspose(a, ok), ok);
  EXPECT_EQ(dense(*ok), dense(*a));

  SparseMatrix* fewentries = spcreate(nullptr, 1, 2, 3, 2);
  SparseMatrix* fewstarts = spcreate(nullptr, 1, 2, 2, 3);  // 2 columns of room, 3 needed
  EXPECT_EQ(sptranspose(a, fewentries), nullptr);
  EXPECT_EQ(sptranspose(a, fewstarts), nullptr);
  EXPECT_EQ(fewentries->nnz, 0);
  EXPECT_EQ(fewstarts->nnz, 0);
  // The source cannot be its own target, as writing the result would destroy entries still to be
  // read.
  EXPECT_EQ(sptranspose(a, a), nullptr);

  // A source whose index exceeds its own minor size is refused, not scattered.
  a->indices()[0] = 4;
  EXPECT_EQ(sptranspose(a, nullptr), nullptr);
  for (SparseMatrix* m : {a, ok, fewentries, fewstarts}) spfree(m);
}

TEST(SpSort, StableWithinEveryVector) {
  // Values number the entries, so the order among equal indices is visible.
  SparseMatrix* a = make(0, 3, 5,
                         {{{3, 1.0}, {1, 2.0}, {3, 3.0}, {2, 4.0}, {1, 5.0}},
                          {},
                          {{5, 6.0}, {5, 7.0}, {4, 8.0}}},
                         2, 4);  // spare room must not disturb the sort
  EXPECT_EQ(spsort(a), a);
  // In the first vector index 1 occurs with values 2 and 5 and index 3 with 1 and 3; each pair
  // keeps its order. Duplicates stay separate entries and are not added up.
  const std::vector<Entries> want = {
      {{1, 2.0}, {1, 5.0}, {2, 4.0}, {3, 1.0}, {3, 3.0}}, {}, {{4, 8.0}, {5, 6.0}, {5, 7.0}}};
  EXPECT_EQ(vectors(*a), want);
  expectwellformed(*a);
  EXPECT_EQ(spsort(nullptr), nullptr);
  spfree(a);
}

// ------------------------------------------------------------------- extract

TEST(SpExtract, LeadingBlocks) {
  // 3 x 4, rows unsorted:
  //   row 1: (4, 1) (1, 2) (2, 3)
  //   row 2: (3, 4)
  //   row 3: (1, 5) (4, 6)
  const std::vector<Entries> rows = {{{4, 1.0}, {1, 2.0}, {2, 3.0}}, {{3, 4.0}}, {{1, 5.0}, {4, 6.0}}};
  struct Case {
    // The block keeps rows 1 to nr and columns 1 to nc.
    int nr, nc;
    std::vector<Entries> want;  // kept rows in storage order
  };
  // In the 2x2 block row 1 loses its entry in column 4, and row 2 loses its only entry in column 3
  // but stays as an empty row.
  const std::vector<Case> cases = {
      {3, 4, rows},
      {2, 2, {{{1, 2.0}, {2, 3.0}}, {}}},
      {3, 1, {{{1, 2.0}}, {}, {{1, 5.0}}}},
      {0, 4, {}},
      {3, 0, {{}, {}, {}}},
  };
  for (int major = 0; major < 2; ++major) {
    SparseMatrix* a = make(0, 3, 4, rows);
    // The same matrix is tried in column-major form. Transposing sorts its vectors, so the order
    // of the listed rows is compared for major 0 only.
    if (major == 1) {
      SparseMatrix* t = sptranspose(a, nullptr);
      spfree(a);
      a = t;
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "major " << major << " block " << c.nr << "x" << c.nc);
      SparseMatrix* b = spextract(a, nullptr, c.nr, c.nc);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->major, a->major);
      EXPECT_EQ(b->dim[0], c.nr);
      EXPECT_EQ(b->dim[1], c.nc);
      expectwellformed(*b);
      SparseMatrix* want = make(0, c.nr, c.nc, c.want);
      EXPECT_EQ(dense(*b), dense(*want));
      if (major == 0) {
        EXPECT_EQ(vectors(*b), c.want);  // order kept, not re-sorted
      }
      // A newly made block is allocated to fit what it keeps, with one entry as the minimum when
      // nothing is left.
      EXPECT_EQ(static_cast<int>(b->values.size()), std::max(want->nnz, 1));
      spfree(want);
      spfree(b);
    }
    spfree(a);
  }
}

TEST(SpExtract, RefusesBadSizesAndSmallTargets) {
  SparseMatrix* a = make(0, 2, 3, {{{1, 1.0}, {3, 2.0}}, {{2, 3.0}}});
  // One row too many, one column too many, then a negative value for each.
  for (auto [nr, nc] : {std::pair{3, 3}, std::pair{2, 4}, std::pair{-1, 1}, std::pair{1, -1}}) {
    EXPECT_EQ(spextract(a, nullptr, nr, nc), nullptr);
  }
  // The block keeps (1, 1) from row 1 and (2, 3) from row 2, so room for one entry is one short.
  SparseMatrix* small = spcreate(nullptr, 0, 2, 2, 1);  // needs 2 entries for the 2x2 block
  EXPECT_EQ(spextract(a, small, 2, 2), nullptr);
  EXPECT_EQ(small->nnz, 0);
  SparseMatrix* fits = spcreate(nullptr, 0, 2, 2, 2);
  EXPECT_EQ(spextract(a, fits, 2, 2), fits);
  EXPECT_EQ(fits->nnz, 2);
  EXPECT_EQ(spextract(a, a, 1, 1), nullptr);
  for (SparseMatrix* m : {a, small, fits}) spfree(m);
}

// -------------------------------------------------------------------- append

TEST(SpAppend, AppendsPresentMatricesInOrder) {
  SparseMatrix* target = spcreate(nullptr, 0, 6, 4, 10);
  SparseMatrix* r = make(0, 2, 4, {{{4, 1.0}, {2, 2.0}}, {}});
  // Column-major 2 x 3: its rows are appended (through a transposed copy).
  SparseMatrix* c = make(1, 2, 3, {{{2, 3.0}}, {{1, 4.0}, {2, 5.0}}, {{1, 6.0}}});
  // Null pointers in the list are skipped and still count towards the length of 4.
  const SparseMatrix* list[] = {r, nullptr, c, nullptr};
  EXPECT_EQ(spappend(target, 4, list), 0);
  EXPECT_EQ(target->dim[0], 4);
  EXPECT_EQ(target->dim[1], 4);  // minor size unchanged
  EXPECT_EQ(target->nnz, 6);
  expectwellformed(*target);
  // The last two rows come from the column-major matrix. Its row 1 has 4 in column 2 and 6 in
  // column 3; its row 2 has 3 in column 1 and 5 in column 2.
  const std::vector<Entries> want = {
      {{4, 1.0}, {2, 2.0}}, {}, {{2, 4.0}, {3, 6.0}}, {{1, 3.0}, {2, 5.0}}};
  EXPECT_EQ(vectors(*target), want);

  // A second call goes on after the rows already there; an absent list appends nothing.
  EXPECT_EQ(spappend(target, {r}), 0);
  EXPECT_EQ(spappend(target, 0, nullptr), 0);
  EXPECT_EQ(target->dim[0], 6);
  EXPECT_EQ(target->nnz, 8);
  EXPECT_EQ(vectors(*target)[4], want[0]);
  expectwellformed(*target);
  for (SparseMatrix* m : {target, r, c}) spfree(m);
}

TEST(SpAppend, RoomIsCheckedBeforeAnythingIsWritten) {
  SparseMatrix* rows2 = make(0, 2, 3, {{{1, 1.0}, {2, 2.0}}, {{3, 3.0}}});
  SparseMatrix* colmajor = make(1, 3, 2, {{{1, 1.0}}, {{3, 2.0}}});  // 3 rows after transposing
  struct Case {
    const char* name;
    // Room left beyond the one row and one entry already in the target.
    int vecroom, entroom;
    std::vector<const SparseMatrix*> mats;
    int status;
  };
  // In the overflow case the first matrix would fit by itself, but both need four rows against
  // three. The call has to add up the whole list first, or the first matrix would already be
  // written when the second fails.
  const std::vector<Case> cases = {
      {"exact fit", 2, 3, {rows2}, 0},
      {"one row short", 1, 3, {rows2}, -1},
      {"one entry short", 2, 2, {rows2}, -1},
      {"second matrix overflows", 3, 10, {rows2, rows2}, -1},
      {"column-major needs its row count", 2, 10, {colmajor}, -1},
      {"column-major fits", 3, 2, {colmajor}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One row already in the target.
    SparseMatrix* t = make(0, 1, 3, {{{2, 9.0}}}, c.vecroom, c.entroom);
    // Whole arrays are copied, spare room included, so a write past the used part by a refused
    // call is noticed too.
    const std::vector<int> starts = t->starts();
    const std::vector<double> values = t->values;
    EXPECT_EQ(spappend(t, static_cast<int>(c.mats.size()), c.mats.data()), c.status);
    if (c.status != 0) {
      EXPECT_EQ(t->dim[0], 1);
      EXPECT_EQ(t->nnz, 1);
      EXPECT_EQ(t->starts(), starts);
      EXPECT_EQ(t->values, values);
    } else {
      expectwellformed(*t);
    }
    spfree(t);
  }
  // A missing target has a status of its own, apart from -1 for lack of room and -2 for an index
  // out of range.
  EXPECT_EQ(spappend(nullptr, {rows2}), -3);
  spfree(colmajor);
  spfree(rows2);
}

TEST(SpAppend, IndicesBeyondTheTargetsMinorSizeAreRefused) {
  SparseMatrix* t = spcreate(nullptr, 0, 4, 2, 10);
  // The entry in column 3 does not fit a target with two columns. What counts is the indices
  // present: the next matrix is declared just as wide but is accepted, as its one entry is in
  // column 2.
  SparseMatrix* wide = make(0, 1, 5, {{{1, 1.0}, {3, 2.0}}});
  SparseMatrix* wideempty = make(0, 1, 5, {{{2, 1.0}}});           // wider, but no entry beyond 2
  SparseMatrix* tallcol = make(1, 2, 3, {{}, {}, {{1, 1.0}}});     // column 3 has an entry
  EXPECT_EQ(spappend(t, {wide}), -2);
  // For a column-major source the column number becomes the index after transposing, so its entry
  // in column 3 is refused in the same way.
  EXPECT_EQ(spappend(t, {tallcol}), -2);
  EXPECT_EQ(t->dim[0], 0);
  EXPECT_EQ(spappend(t, {wideempty}), 0);
  EXPECT_EQ(t->dim[0], 1);
  for (SparseMatrix* m : {t, wide, wideempty, tallcol}) spfree(m);
}

TEST(SpAppend, TargetListedAsItsOwnSourceAppendsItsFormerRows) {
  // Room for exactly two more copies: 2 + 4 rows and 3 + 6 entries.
  SparseMatrix* t = make(0, 2, 3, {{{1, 1.0}}, {{3, 2.0}, {2, 3.0}}}, 4, 6);
  // Both list items mean the two rows present at the call. If the size were read again after the
  // first append, the second item would bring four rows and overrun the room.
  EXPECT_EQ(spappend(t, {t, t}), 0);
  EXPECT_EQ(t->dim[0], 6);
  EXPECT_EQ(t->nnz, 9);
  const std::vector<Entries> v = vectors(*t);
  // Counting from 0, vectors 2 and 4 repeat vector 0, and vectors 3 and 5 repeat vector 1.
  for (int k = 2; k < 6; ++k) EXPECT_EQ(v[k], v[k % 2]);
  spfree(t);
}

// ------------------------------------------------------------------- permute

TEST(SpPermute, MovesRowsAndColumnsWithoutResorting) {
  // 3 x 3: row 1: (3, 1) (1, 2); row 2: (2, 3); row 3: (1, 4) (3, 5)
  const std::vector<Entries> rows = {{{3, 1.0}, {1, 2.0}}, {{2, 3.0}}, {{1, 4.0}, {3, 5.0}}};
  struct Case {
    // Each names the source position for a new one: rp = (3, 1, 2) makes the former row 3 the new
    // row 1.
    std::vector<int> rp, cp;
  };
  const std::vector<Case> cases = {
      {{1, 2, 3}, {1, 2, 3}}, {{3, 1, 2}, {1, 2, 3}}, {{1, 2, 3}, {2, 3, 1}}, {{2, 3, 1}, {3, 1, 2}}};
  for (int major = 0; major < 2; ++major) {
    SparseMatrix* a = make(0, 3, 3, rows);
    if (major == 1) {
      SparseMatrix* t = sptranspose(a, nullptr);
      spfree(a);
      a = t;
    }
    const Dense da = dense(*a);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "major " << major << " rp " << c.rp[0] << c.rp[1] << c.rp[2]
                                      << " cp " << c.cp[0] << c.cp[1] << c.cp[2]);
      SparseMatrix* b = sppermute(arr(c.rp), arr(c.cp), a);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->major, a->major);
      EXPECT_EQ(b->nnz, a->nnz);
      expectwellformed(*b);
      const Dense db = dense(*b);
      // Checks b(i, j) = a(rp(i), cp(j)) at each position, zeros included.
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(db[i - 1][j - 1], da[c.rp[i - 1] - 1][c.cp[j - 1] - 1]);
      // Inside each vector the entries keep the source vector's order.
      const std::vector<int>& vp = major == 0 ? c.rp : c.cp;
      const std::vector<Entries> va = vectors(*a), vb = vectors(*b);
      for (int k = 0; k < 3; ++k) {
        // Only values are compared, because the minor indices are renumbered by the other
        // permutation. Each value occurs once in the matrix, so it identifies its entry.
        std::vector<double> want, got;
        for (const auto& e : va[vp[k] - 1]) want.push_back(e.second);
        for (const auto& e : vb[k]) got.push_back(e.second);
        EXPECT_EQ(got, want);
      }
      spfree(b);
    }
    spfree(a);
  }
}

TEST(SpPermute, RefusesWhatIsNotAPermutation) {
  SparseMatrix* a = make(0, 2, 3, {{{1, 1.0}, {3, 2.0}}, {{2, 3.0}}});
  const std::vector<std::pair<std::vector<int>, std::vector<int>>> bad = {
      {{1, 1}, {1, 2, 3}},  // a row twice would change the entry count
      {{1, 3}, {1, 2, 3}},  // out of range
      {{1, 2}, {1, 2, 2}},  // repeated column
      {{1, 2}, {0, 2, 3}},
      {{1}, {1, 2, 3}},     // too short
      {{1, 2}, {1, 2}},
  };
  // Both lengths have to match the matrix and each number has to occur once. A null result means
  // that no record was made, so there is nothing to free.
  for (const auto& [rp, cp] : bad) EXPECT_EQ(sppermute(arr(rp), arr(cp), a), nullptr);
  EXPECT_EQ(sppermute(arr({1, 2}), arr({1, 2, 3}), nullptr), nullptr);
  spfree(a);
}

// ----------------------------------------------------------- cycles of entries

// The local permutation of a segment from a cycle list read back: walking each
// cycle gives pi(head) = c1, pi(c1) = c2, ..., pi(cm) = head.
std::vector<int> readcycles(const std::vector<int>& list) {
  // Starting from -1 makes a position the list leaves out differ from any real permutation.
  std::vector<int> pi(list.size(), -1);
  std::size_t q = 0;
  while (q < list.size()) {
    // A head is the smallest member of its cycle and heads decrease along the list, so the first
    // later element that is not above the head begins the next cycle. The list 4 2 3 0 1 splits
    // into (4), (2 3) and (0 1), giving pi = 1 0 3 2 4.
    const int head = list[q];
    std::size_t e = q + 1;
    while (e < list.size() && list[e] > head) ++e;
    for (std::size_t t = q; t + 1 < e; ++t) pi[list[t]] = list[t + 1];
    // The last member leads back to the head; for a fixed point that is the head itself.
    pi[list[e - 1]] = head;
    q = e;
  }
  return pi;
}

TEST(Permute, CycleListsOfSmallSegments) {
  struct Case {
    const char* name;
    std::vector<int> local;  // the segment's values, local and 1-based
    std::vector<int> want;   // the cycle list, local and 0-based
  };
  // In the reversal, counted from 0, position 1 swaps with 2 and 0 with 3. The cycle with the
  // larger head comes first, hence 1 2 0 3.
  const std::vector<Case> cases = {
      {"identity", {1, 2, 3, 4}, {3, 2, 1, 0}},
      {"one cycle", {2, 3, 1}, {0, 1, 2}},
      {"pairs and a fixed point", {2, 1, 4, 3, 5}, {4, 2, 3, 0, 1}},
      {"reversal", {4, 3, 2, 1}, {1, 2, 0, 3}},
      {"single", {1}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int len = static_cast<int>(c.local.size());
    // The segment sits at positions 4.. of a longer array behind a 3-entry segment.
    std::vector<int> starts = {1, 4, 4 + len};
    Arr<int> p(3 + len);
    p(1) = 1, p(2) = 2, p(3) = 3;
    // A segment's values are absolute positions in the whole array, so the local ones move up by
    // the three places in front.
    for (int k = 0; k < len; ++k) p(4 + k) = c.local[k] + 3;
    const std::vector<int> before = p.vec();
    // The flag chooses how the list is numbered: 0 counts within the segment, 1 from the start of
    // the whole array. For this segment the two differ by 3.
    for (int global = 0; global < 2; ++global) {
      Arr<int> cycles;
      EXPECT_EQ(permute(p, cycles, 2, starts, 10, nullptr, global), 0);
      EXPECT_EQ(p.vec(), before);
      ASSERT_GE(cycles.extent(), 3 + len);
      std::vector<int> got(cycles.vec().begin() + 3, cycles.vec().begin() + 3 + len);
      std::vector<int> want = c.want;
      if (global)
        for (int& w : want) w += 3;
      EXPECT_EQ(got, want);
      // The identity gives its fixed points in decreasing order, 2 1 0. This segment starts at the
      // front, so both numberings agree.
      EXPECT_EQ(cycles(1), 2 + 0);  // first segment is the identity
      EXPECT_EQ(cycles(3), 0);
    }
  }
}

TEST(Permute, RandomSegmentsDecomposeTheirPermutation) {
  std::mt19937 rng(777);
  std::vector<int> starts = {1};
  std::vector<std::vector<int>> perms;
  for (int s = 0; s < 40; ++s) {
    // Lengths run from 0 to 8, so empty segments occur, and 8 is also the limit passed to permute
    // below.
    std::vector<int> perm(rng() % 9);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    perms.push_back(perm);
    starts.push_back(starts.back() + static_cast<int>(perm.size()));
  }
  // Keeps at least one position even if each segment drawn were empty.
  Arr<int> p(std::max(starts.back() - 1, 1));
  for (int s = 0; s < 40; ++s)
    for (std::size_t k = 0; k < perms[s].size(); ++k) p(starts[s] + static_cast<int>(k)) = perms[s][k] + starts[s];
  Arr<int> cycles;
  std::vector<int> work;
  ASSERT_EQ(permute(p, cycles, 40, starts, 8, &work, 0), 0);
  for (int s = 0; s < 40; ++s) {
    std::vector<int> list(perms[s].size());
    for (std::size_t k = 0; k < list.size(); ++k) list[k] = cycles(starts[s] + static_cast<int>(k));
    EXPECT_EQ(readcycles(list), perms[s]) << "segment " << s;
    // Heads decrease from cycle to cycle.
    int lasthead = 1 << 30;
    std::size_t q = 0;
    while (q < list.size()) {
      EXPECT_LT(list[q], lasthead);
      lasthead = list[q];
      // Skips the rest of the cycle, whose members are above its head, so that list[q] is the next
      // head.
      ++q;
      while (q < list.size() && list[q] > lasthead) ++q;
    }
  }
}

TEST(Permute, LongSegmentReportsAndIsStillDecomposed) {
  Arr<int> p = arr({3, 1, 2, 4});
  const std::vector<int> starts = {1, 4, 5};
  Arr<int> cycles;
  testing::internal::CaptureStdout();
  // The limit is 2 but the first segment has three positions. That is reported with -1, yet its
  // cycle list is still produced: from 0, pi is 2 0 1.
  const int status = permute(p, cycles, 2, starts, 2, nullptr, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "permute error\n");
  EXPECT_EQ(status, -1);
  EXPECT_EQ(readcycles({cycles(1), cycles(2), cycles(3)}), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(cycles(4), 0);

  // A too small work array of the caller is enlarged, not overrun.
  std::vector<int> work(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(permute(p, cycles, 2, starts, 1, &work, 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "permute error\n");
  // The longest segment has three positions, so the array of one element has to grow to at least
  // that.
  EXPECT_GE(work.size(), 3u);
}

TEST(Permute, SegmentThatIsNotAPermutationGetsTheIdentity) {
  // Second segment maps two positions onto one; the third leaves its segment.
  Arr<int> p = arr({2, 1, 3, 3, 6, 9});
  const std::vector<int> starts = {1, 3, 5, 7};
  Arr<int> cycles;
  testing::internal::CaptureStdout();
  // Each bad segment prints its own message and the call goes on. The first segment still gets its
  // swap, 0 1, and the two bad ones get the identity, written 1 0.
  EXPECT_EQ(permute(p, cycles, 3, starts, 5, nullptr, 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "permute error\npermute error\n");
  EXPECT_EQ(cycles.vec(), (std::vector<int>{0, 1, 1, 0, 1, 0}));
}

TEST(Permute, RefusesArraysThatDoNotCoverThePositions) {
  Arr<int> p = arr({2, 1, 3});
  Arr<int> small(2);
  // A marker value that no cycle list contains, so any write by the refused call would show.
  small.fill(-7);
  EXPECT_EQ(permute(p, small, 2, {1, 3, 4}, 5, nullptr, 0), -2);
  EXPECT_EQ(small.vec(), (std::vector<int>{-7, -7}));
  Arr<int> cycles;
  EXPECT_EQ(permute(p, cycles, 2, {1, 3, 5}, 5, nullptr, 0), -2);  // p has 3 positions, not 4
  EXPECT_EQ(permute(p, cycles, 2, {1, 3}, 5, nullptr, 0), -2);     // starts too short
  EXPECT_EQ(permute(p, cycles, 2, {1, 4, 3}, 5, nullptr, 0), -2);  // starts decrease
  // The refusals come before the output is allocated, so a caller's empty array stays empty.
  EXPECT_FALSE(cycles.allocated());
  EXPECT_EQ(permute(p, cycles, 0, {1}, 5, nullptr, 0), 0);
}

TEST(ApplyCycles, GatherAndScatterOnPackedSegments) {
  std::mt19937 rng(4242);
  // Segments of lengths 0..6; list some of them in a scrambled order.
  std::vector<int> starts = {1};
  std::vector<std::vector<int>> perms;
  // Segment number r, counted from 1, has length r - 1; the sums and loops below rely on this.
  for (int s = 0; s < 7; ++s) {
    std::vector<int> perm(s);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    perms.push_back(perm);
    starts.push_back(starts.back() + s);
  }
  Arr<int> p(starts.back() - 1);
  for (int s = 0; s < 7; ++s)
    for (int k = 0; k < s; ++k) p(starts[s] + k) = perms[s][k] + starts[s];
  Arr<int> cycles;
  ASSERT_EQ(permute(p, cycles, 7, starts, 6, nullptr, 0), 0);

  // Their lengths are 5, 0, 3, 1 and 4, packed one after the other into 13 slots. The order in the
  // data follows this list, not the order of the segments in p.
  const std::vector<int> list = {6, 1, 4, 2, 5};  // 1-based segment numbers
  int total = 0;
  for (int r : list) total += r - 1;
  std::vector<double> v(total);
  std::vector<int> iv(total);
  // Each slot has its own value in both arrays, so a move to the wrong place cannot go unnoticed.
  for (int k = 0; k < total; ++k) v[k] = 0.5 + k, iv[k] = 100 + k;
  for (int direction = 0; direction < 2; ++direction) {
    std::vector<double> w = v;
    std::vector<int> iw = iv;
    ASSERT_EQ(applycycles(w.data(), iw.data(), list.data(), 5, cycles, starts, direction), 0);
    int off = 0;
    for (int r : list) {
      const std::vector<int>& pi = perms[r - 1];
      for (int k = 0; k < r - 1; ++k) {
        // Direction 0 gathers, new[k] = old[pi(k)]; direction 1 scatters, new[pi(k)] = old[k].
        // That makes them inverse to each other.
        const int from = direction == 0 ? off + pi[k] : off + k;
        const int to = direction == 0 ? off + k : off + pi[k];
        EXPECT_EQ(w[to], v[from]) << "direction " << direction << " segment " << r;
        EXPECT_EQ(iw[to], iv[from]);
      }
      // An empty segment adds nothing, so the next listed one begins at the same slot.
      off += r - 1;
    }
    // The other direction undoes it.
    ASSERT_EQ(applycycles(w.data(), iw.data(), list.data(), 5, cycles, starts, 1 - direction), 0);
    EXPECT_EQ(w, v);
    EXPECT_EQ(iw, iv);
  }
}

TEST(ApplyCycles, IdentityLeavesArraysAloneAndBadListsMoveNothing) {
  Arr<int> p = arr({1, 2, 3, 4, 6, 5});
  const std::vector<int> starts = {1, 5, 7};
  Arr<int> cycles;
  ASSERT_EQ(permute(p, cycles, 2, starts, 4, nullptr, 0), 0);
  EXPECT_EQ(cycles.vec(), (std::vector<int>{3, 2, 1, 0, 0, 1}));
  std::vector<double> v = {1, 2, 3, 4};
  std::vector<int> iv = {5, 6, 7, 8};
  const int one[] = {1};
  for (int direction = 0; direction < 2; ++direction) {
    EXPECT_EQ(applycycles(v.data(), iv.data(), one, 1, cycles, starts, direction), 0);
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(iv, (std::vector<int>{5, 6, 7, 8}));
  }
  // Only the ints: the reals may be absent.
  std::vector<int> two = {10, 20};
  const int second[] = {2};
  EXPECT_EQ(applycycles(nullptr, two.data(), second, 1, cycles, starts, 0), 0);
  EXPECT_EQ(two, (std::vector<int>{20, 10}));

  std::vector<double> w = {1, 2, 3, 4, 5, 6};
  // There are two segments, so 3, 0 and -1 are not valid numbers. Two of the lists begin with the
  // valid segment 2, whose swap must not be done before the whole list is checked.
  for (std::vector<int> bad : {std::vector<int>{2, 3}, std::vector<int>{0}, std::vector<int>{2, -1}}) {
    EXPECT_EQ(applycycles(w.data(), nullptr, bad.data(), 2 - (bad.size() == 1), cycles, starts, 0), -1);
  }
  Arr<int> broken = cycles;
  // Slot 5 is the first of segment 2, where the local indices 0 and 1 are valid. Following a 2
  // would touch data outside the segment.
  broken(5) = 2;  // outside its 2-slot segment
  EXPECT_EQ(applycycles(w.data(), nullptr, second, 1, broken, starts, 0), -1);
  EXPECT_EQ(w, (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// ----------------------------------------------------- the front end's matrices

class FrontMatricesTest : public testing::Test {
 protected:
  // Stacked Jacobian over 4 NLP positions, VarOrder = (3, 1, 4, 2):
  //   row 1: cols 1 2 4    row 2: col 3    row 3: (empty)    row 4 (objective): cols 4 3 1 2
  void SetUp() override {
    // Maps an NLP position to a model variable: 1 to 3, 2 to 1, 3 to 4 and 4 to 2.
    varorder_ = arr({3, 1, 4, 2});
    SparseMatrix* jac = make(0, 3, 4, {{{1, 1.0}, {2, 1.0}, {4, 1.0}}, {{3, 1.0}}, {}});
    SparseMatrix* obj = make(0, 1, 4, {{{4, 1.0}, {3, 1.0}, {1, 1.0}, {2, 1.0}}});
    FrontMatrices& fm = frontmatrices();
    // Sized for exactly both parts, four entries each, since spappend does not enlarge its target.
    fm.StackedJacobian = spcreate(nullptr, 0, 4, 4, jac->nnz + obj->nnz);
    ASSERT_EQ(spappend(fm.StackedJacobian, {jac, obj}), 0);
    spfree(jac);
    spfree(obj);
    // Has just two rows, fewer than the stacked matrix, so rows 3 and 4 are out of range for it.
    fm.NonlinearPattern = make(0, 2, 4, {{{2, 1.0}}, {}});
    // Only a pointer to the fixture's own array is stored, so TearDown has to clear it before the
    // fixture is gone.
    fm.VarOrder = &varorder_;
    // The permutation has to exist before makeentrycycles splits it into cycles, one segment per
    // row.
    buildentryperm();
    ASSERT_EQ(makeentrycycles(), 0);
  }
  void TearDown() override {
    // The record is shared by the whole process. Clearing it lets each test build anew and lets
    // the test without matrices find none, whatever the order of the tests.
    FrontMatrices& fm = frontmatrices();
    fm.StackedJacobian = spfree(fm.StackedJacobian);
    fm.NonlinearPattern = spfree(fm.NonlinearPattern);
    fm.VarOrder = nullptr;
    fm.EntryPerm.release();
    fm.EntryCycles.release();
  }
  // The entry permutation as the hand-over builds it: number the entries, map
  // the columns to model variables, sort every row stably, read the numbers.
  void buildentryperm() {
    FrontMatrices& fm = frontmatrices();
    // Numbers, mapped columns and sorting would destroy the Jacobian, which is still needed for
    // its row starts and columns, so they are applied to a copy.
    SparseMatrix* c = spcopy(fm.StackedJacobian, nullptr);
    for (int k = 0; k < c->nnz; ++k) {
      // The number travels with its entry through the sort. Row 4 holds entries 5 to 8 with
      // columns 4 3 1 2, which map to 2 4 3 1; after sorting its numbers read 8 5 7 6.
      c->values[k] = k + 1;
      c->indices()[k] = varorder_(c->indices()[k]);
    }
    spsort(c);
    fm.EntryPerm.assign(c->nnz);
    // The numbers were stored as doubles; adding one half before the cast rounds to the nearest
    // integer.
    for (int k = 0; k < c->nnz; ++k) fm.EntryPerm(k + 1) = static_cast<int>(c->values[k] + 0.5);
    spfree(c);
  }
  Arr<int> varorder_;
};

TEST_F(FrontMatricesTest, ReorderGradPutsRowsInModelOrderAndBack) {
  // Gradient of rows 4 and 1 packed in that order, values tagged by NLP column.
  std::vector<int> cols = {4, 3, 1, 2, 1, 2, 4};
  // Tens give the NLP column, and a final 1 marks the entries of row 1, so each value shows where
  // it came from.
  std::vector<double> g = {40, 30, 10, 20, 11, 21, 41};
  const int rows[] = {4, 1};
  ASSERT_EQ(reordergrad(g.data(), cols.data(), 7, rows, 2, 0), 0);
  // Row 4: NLP 4 3 1 2 -> model 2 4 3 1, sorted: 1 (NLP 2), 2 (NLP 4), 3 (NLP 1), 4 (NLP 3).
  // Row 1: NLP 1 2 4 -> model 3 1 2, sorted: 1 (NLP 2), 2 (NLP 4), 3 (NLP 1).
  EXPECT_EQ(cols, (std::vector<int>{1, 2, 3, 4, 1, 2, 3}));
  EXPECT_EQ(g, (std::vector<double>{20, 40, 10, 30, 21, 41, 11}));

  // Moving back restores the positions; the columns stay in model numbering.
  FrontMatrices& fm = frontmatrices();
  // Each row is one segment, so the row starts of the Jacobian serve as segment starts.
  // applycycles only moves entries and does not map columns, which is why the numbering stays that
  // of the model.
  ASSERT_EQ(applycycles(g.data(), cols.data(), rows, 2, fm.EntryCycles, fm.StackedJacobian->ptr[0], 1), 0);
  EXPECT_EQ(cols, (std::vector<int>{2, 4, 3, 1, 3, 1, 2}));
  EXPECT_EQ(g, (std::vector<double>{40, 30, 10, 20, 11, 21, 41}));
}

TEST_F(FrontMatricesTest, ReorderGradDirectionOneIsTheInverseMovement) {
  std::vector<int> cols = {1, 2, 4};
  std::vector<double> g = {1, 2, 3};
  const int row1[] = {1};
  ASSERT_EQ(reordergrad(g.data(), cols.data(), 3, row1, 1, 1), 0);
  // Mapped 3 1 2, then scattered by pi = (1 2 0): new[pi(k)] = old[k].
  EXPECT_EQ(cols, (std::vector<int>{2, 3, 1}));
  // With old = 1 2 3 the first goes to slot 1, the second to slot 2 and the third to slot 0.
  EXPECT_EQ(g, (std::vector<double>{3, 1, 2}));
}

TEST_F(FrontMatricesTest, ReorderGradRefusesWhatWouldRunPastTheCount) {
  std::vector<int> cols = {1, 2, 4, 3};
  std::vector<double> g = {1, 2, 3, 4};
  const int rows[] = {1, 2};
  // Rows 1 and 2 need 3 + 1 entries against a count of 3; going on would move data past the end of
  // the caller's arrays.
  EXPECT_EQ(reordergrad(g.data(), cols.data(), 3, rows, 2, 0), -1);  // rows hold 4 entries
  const int badrow[] = {5};
  EXPECT_EQ(reordergrad(g.data(), cols.data(), 4, badrow, 1, 0), -1);
  // The first three columns are valid, so the unchanged arrays below show that the columns are
  // checked before any of them is mapped.
  cols[3] = 5;  // not an NLP position
  EXPECT_EQ(reordergrad(g.data(), cols.data(), 4, rows, 2, 0), -1);
  EXPECT_EQ(cols, (std::vector<int>{1, 2, 4, 5}));
  EXPECT_EQ(g, (std::vector<double>{1, 2, 3, 4}));

  // An empty row and an empty list are fine.
  const int empty[] = {3};
  EXPECT_EQ(reordergrad(g.data(), cols.data(), 0, empty, 1, 0), 0);
  EXPECT_EQ(reordergrad(nullptr, nullptr, 0, nullptr, 0, 0), 0);

  // Row and count are valid here, so the refusal comes from the missing variable order alone.
  frontmatrices().VarOrder = nullptr;
  EXPECT_EQ(reordergrad(g.data(), cols.data(), 3, rows, 1, 0), -1);
}

TEST_F(FrontMatricesTest, RowSliceAndRowIndices) {
  struct Case {
    // With which = 0 the row is taken from the stacked Jacobian, with 1 from the nonlinear
    // pattern.
    int row, which, len;
    std::vector<int> cols;
  };
  const std::vector<Case> cases = {
      {1, 0, 3, {1, 2, 4}}, {2, 0, 1, {3}},     {3, 0, 0, {}}, {4, 0, 4, {4, 3, 1, 2}},
      {5, 0, 0, {}},        {0, 0, 0, {}},      {-1, 0, 0, {}},
      {1, 1, 1, {2}},       {2, 1, 0, {}},      {3, 1, 0, {}},  // beyond the pattern's two rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " which " << c.which);
    // A length that no row can have, so the comparison fails if the call leaves it unset, also for
    // rows out of range.
    int len = -9;
    const int* p = rowslice(c.row, &len, c.which);
    EXPECT_EQ(len, c.len);
    if (c.row < 1 || (c.which == 0 && c.row > 4) || (c.which != 0 && c.row > 2)) {
      EXPECT_EQ(p, nullptr);
    }
    // For a null pointer the length is 0, and the empty range gives an empty vector.
    EXPECT_EQ(std::vector<int>(p, p + len), c.cols);
    // rowindices takes no such choice and copies from the stacked Jacobian. For a row out of range
    // it still returns 0, with length 0.
    if (c.which == 0) {
      std::vector<int> out(6, -1);
      EXPECT_EQ(rowindices(c.row, &len, out.data(), 6), 0);
      EXPECT_EQ(len, c.len);
      EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + len), c.cols);
    }
  }
}

TEST_F(FrontMatricesTest, RowIndicesChecksTheRoomOfTheCutRow) {
  std::vector<int> out(4, -1);
  int len = 0;
  // The length is reported even when the copy is refused, so a caller can learn how much room the
  // row needs; nothing is copied in part.
  EXPECT_EQ(rowindices(4, &len, out.data(), 3), -1);  // four columns, room for three
  EXPECT_EQ(len, 4);
  EXPECT_EQ(out, (std::vector<int>(4, -1)));
  EXPECT_EQ(rowindices(4, &len, out.data(), 4), 0);
  EXPECT_EQ(out, (std::vector<int>{4, 3, 1, 2}));
  EXPECT_EQ(rowindices(3, &len, nullptr, 0), 0);  // an empty row needs no room
  EXPECT_EQ(len, 0);
}

TEST(FrontMatricesUnset, ServicesWithoutMatrices) {
  // Starts at 7 so that the 0 expected below has to come from the call.
  int len = 7;
  EXPECT_EQ(rowslice(1, &len, 0), nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(rowslice(1, &len, 1), nullptr);
  int out[2];
  // Without matrices a row counts as empty, which is a success, whereas building the cycles or
  // reordering a gradient returns an error.
  EXPECT_EQ(rowindices(1, &len, out, 2), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(makeentrycycles(), -2);
  int cols[1] = {1};
  double g[1] = {1};
  const int row[] = {1};
  EXPECT_EQ(reordergrad(g, cols, 1, row, 1, 0), -1);
}

}  // namespace
}  // namespace tov
