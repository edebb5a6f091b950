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
// blocks into it) and the stacking of its contribution block after its
// updates are not tested: they run to their end. For a very large front in
// fresh memory each can take a second or more of page faults and copying, so
// a budget that runs out just before or inside one of them is overrun by
// that much. Hence the budget is also weighed against the work still to do:
// MUMPS's analysis estimates the flops of the elimination, the block updates
// that ran count theirs, and every budget test also fails once the work left
// cannot be done in the time left at twice the BLAS's peak rate (measured
// once). No factorization runs faster than the BLAS's peak, so one stopped
// this way could not have finished in its budget anyway: it stops at once,
// before the untested steps near the deadline, and the attempt's budget ends
// with it (every later factorization of the attempt would be as large). When
// the attempt's budget runs to within a second of the run's own time limit,
// the run would reach that limit inside the factorization, and the limit ends
// now too (timelimitreached): the run stops in the state it would have
// stopped in at the limit, instead of going on into steps that the limit
// would never have let run. A run that no time limit stops never meets this
// rule.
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
  long toolarge = 0;  // factorizations stopped because their work left could not fit
  double lastestimate = 0;  // flop estimate of the last factorization that had one
};
FactorTimeCounts factortimecounts();

// The rule that weighs a factorization against its budget: with `estimate`
// flops in all, of which `done` are done, it may go on with `left` CPU
// seconds when the work left fits at `rate` flops per second. Estimates
// below `floor` are never weighed (such a factorization takes a fraction of
// a second), and nothing goes on without time left.
struct FactorFit {
  double floor = 1e8;  // flops
  double rate = 0;     // flops per CPU second; 0 until set on first use to twice
                       // the measured peak
};
extern FactorFit factorfit;  // tests set both to exercise the rule
bool factorworkfits(const FactorFit& fit, double estimate, double done, double left);

// The BLAS's peak rate in flops per CPU second of the calling thread: the
// best of a few dense products of a fixed size.
double blaspeakrate();

// Called before every budget test of a block update inside a factorization,
// with the test's number counted from 1 in that factorization (tests use it
// to use up the budget at a chosen update); null by default.
extern void (*factorupdatehook)(long index);

}  // namespace tov
