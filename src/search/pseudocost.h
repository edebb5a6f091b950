// Pseudo-costs of the discrete variables and the strong branching that
// learns them. Per variable and direction a pseudo-cost is the mean increase
// of the relaxation's value per unit of rounding; it is observed by strong
// branching on the relaxation LP (LpIndex 0) while a variable has fewer than
// pcostreliable observations on a side, and it scores the integer branching
// candidates of the branching choice.
//
// Arrays are 1-based: bounds, points and multipliers hold n entries, the
// pseudo-cost arrays numint (the discrete variables are 1..numint).
#pragma once

#include "foundation/array.h"

namespace tov {

// The pseudo-cost state of the run. Allocated by the first pcoststrongbranch,
// released by pcostfree; the observations accumulate over all nodes.
struct PseudoCostState {
  Arr<double> pcostup, pcostdown;          // pseudo-costs per variable, 1.0 at start
  Arr<int> pcostupcount, pcostdowncount;   // observations per variable
  int pcostuptotal = 0, pcostdowntotal = 0;  // observations over all variables
  double pcostupsum = 0, pcostdownsum = 0;   // sum of the pseudo-costs written, one per observation
  int pcostreliable = 8;    // observations per side after which a variable is not strong-branched
  int pcostlookahead = 15;  // candidates without a better score after which strong branching stops
  double pcostmu = double(0.17f);  // weight of the larger side in the score
  bool pcostinit = false;   // the arrays are allocated
  // Simplex iterations charged to strong branching over the run: the limit
  // of every branch solve, whatever it used (see strongbranchallowance).
  double sbcharged = 0;

  // Work arrays (numint entries, no meaning between calls).
  Arr<double> frac;      // fractionalities at the last point examined
  Arr<int> candidates;   // strong-branching candidates
  Arr<double> priority;  // their priorities
  Arr<double> zdown, zup;  // strong-branching values of one candidate
  Arr<double> lpx;       // the node's LP point (n entries)
};
PseudoCostState& pcoststate();

// Small integer helpers of the pseudo-cost branching. floortol and ceiltol
// give whole numbers as doubles, so that values beyond the 32-bit range stay
// exact.
double fractol(double x);   // x - floor(x + 1e-6)
double floortol(double x);  // floor(x + 1e-6)
double ceiltol(double x);   // ceil(x - 1e-6)
// Insertion sort of idx(1..count) by decreasing keys(idx(i)); equal keys keep
// their order.
void insortreal(const Arr<double>& keys, Arr<int>& idx, int count);

// Score of a pair of gains: (1 - pcostmu) min(d, u) + pcostmu max(d, u).
double pcostscore(double d, double u);

// Simplex iterations strong branching may have used in all, given the
// relaxation LP iterations of the search so far: a fixed floor plus a share
// of those. A count, so that the same input gives the same search.
double strongbranchallowance(double lpiterations);

// Re-solves the node's relaxation LP over [lower, upper] (reduced costs into
// marg), strong-branches on its fractional integer variables whose
// pseudo-costs are not yet reliable, learns the pseudo-costs from the branch
// values and, where a branch's value exceeds zcut, moves the variable's bound
// in lower/upper past that branch. A branch whose solve failed moves no bound
// and is not observed. Each branch solve is limited to twice the mean LP
// iteration count (at least 100) and to half of what the allowance has left
// for the candidate; the candidate loop stops when the allowance is spent,
// the time is up or an interrupt comes (candidates scored so far keep their
// results, one cut short by the clock has none). Returns 2 when a bound
// moved, else 0 (also when the LP could not be solved and verified, or no LP
// is built).
// Its CPU time goes to the second probing timer of the run clock.
int pcoststrongbranch(Arr<double>& lower, Arr<double>& upper, Arr<double>& marg, double zcut);

// Chooses the integer variable with the best pseudo-cost score at the point
// within the box: true with brvar set, false when none scores above 0 or the
// state is not allocated.
bool pcostchoose(const Arr<double>& point, const Arr<double>& lower, const Arr<double>& upper,
                 int& brvar);

// Releases every array of the state and clears pcostinit and the counts;
// the next pcoststrongbranch starts afresh.
void pcostfree();

}  // namespace tov
