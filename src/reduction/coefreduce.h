// Coefficient reduction: working copies of the linear rows that hold binary
// or general integer variables (the reduced row set), strengthened after
// each probe from the slack the row keeps in the probe's down and up boxes.
// At the root every change goes into the relaxation LP at once and is
// committed to its stored rows; below the root the changed rows stay in the
// set until the node's relaxation takes them (addredrows) or the next
// probing call restores them. The set is in use while numredelems > 0.
#pragma once

#include "foundation/array.h"

namespace tov {

struct ReducedRowSet {
  int numredrows = 0;
  Arr<int> redrow;      // linear row of each reduced row
  Arr<int> redstart;    // numredrows + 1
  Arr<int> redcol;      // every entry of the row
  Arr<double> redcoef;  // current coefficients
  Arr<double> redlr, redur;  // current row bounds
  Arr<int> redchanged;  // logical: differs from the root version
  Arr<int> incstart;    // n + 1: incidences of variable j
  Arr<int> incentry;    // entry position of each incidence
  Arr<int> incrow;      // reduced row of each incidence
};
ReducedRowSet& reducedrows();

// Builds the set from rows 1..rplus1-1 of the linear rows (val/start/col,
// 1-based) with bounds rowlo/rowup over the box xl/xu; varkinds: 0
// continuous, 1 binary, 2 general integer. Option crdo 1 keeps rows with a
// binary and indexes binaries only; 2 also general integers. Sets
// numredelems (0: empty set; also when an array cannot be had).
void tovcrinit(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int rplus1,
               const Arr<double>& rowlo, const Arr<double>& rowup, const Arr<double>& xl,
               const Arr<double>& xu, int n, const Arr<int>& varkinds);
// Releases the set (numredelems := 0).
void crfree();
// Returns every changed row to its root version (the relaxation's rows).
void crrestore();
// Strengthens the rows of variable j after its probe: p0 its down value,
// lo/up the node box, the down and up boxes as they are now. nodeid <= 1
// changes the relaxation LP at once.
void crvariable(int j, double p0, const Arr<double>& lo, const Arr<double>& up,
                const Arr<double>& lc0, const Arr<double>& uc0, const Arr<double>& lc1,
                const Arr<double>& uc1, int nodeid);
// Makes every changed row the root version.
void crcommit();
// Appends the changed rows to the caller's rows (room for numredrows rows
// and all entries of the set) and restores them.
void addredrows(Arr<double>& val, Arr<int>& start, Arr<int>& col, int& nnz, int& nrows,
                Arr<double>& rowlo, Arr<double>& rowup);
// True when variable j occurs in a reduced row.
bool crhasrows(int j);

}  // namespace tov
