// Time limit inside the sparse factorization under Ipopt. MUMPS's symmetric
// frontal factorization spends its time in two places: the pivot search of
// each front and the dense block updates between pivots and after them (the
// BLAS calls that update the rest of the front and its contribution block).
// Both test the budget of the running local solve:
//  - the pivot search gives up with status -99 once the budget is used up, so
//    that the factorization, and with it the Ipopt solve, ends at once;
//  - every block update inside a factorization tests the budget before it
//    runs (a large one in slices, between which it tests again); once the
//    budget is used up the remaining update work of that factorization is
//    skipped, the next pivot search gives up, and a factorization whose work
//    was cut short always returns the status -99, even when no pivot search
//    followed, so that its incomplete factors are never used.
// The assembly of a front (zeroing it and adding the children's contribution
// blocks into it) is not tested: it runs to its end. For a very large front
// that is fresh memory its first touch can take seconds.
//
// The tests replace library routines by routines of the same names in this
// program, which the dynamic linker finds first: the pivot search, the BLAS
// block updates (dgemm_, dtrsm_) and MUMPS's C entry point, which marks the
// factorizing calls. Each calls the library's own routine; outside a
// factorization under an armed budget the BLAS routines only pass through, so
// every other caller (Ipopt, LAPACK, the solve phase) is unaffected. A slice
// computes the same columns (or rows) as the whole call: results do not
// depend on the slicing.
#pragma once

namespace tov {

// The status the pivot search and a factorization cut short return.
constexpr int kFactorTimeOut = -99;

// The budget is tested only while armed (during an Ipopt solve).
void factortimearm();
void factortimedisarm();

// Counts since the start of the run.
struct FactorTimeCounts {
  long passes = 0;    // pivot searches seen
  long giveups = 0;   // pivot searches given up
  long updates = 0;   // block updates (or slices) run inside a factorization
  long skips = 0;     // block updates (or slices) skipped for want of budget
  long cutshort = 0;  // factorizations with skipped updates (all of them fail)
};
FactorTimeCounts factortimecounts();

// Called before every budget test of a block update inside a factorization,
// with the test's number counted from 1 in that factorization (tests use it
// to use up the budget at a chosen update); null by default.
extern void (*factorupdatehook)(long index);

}  // namespace tov
