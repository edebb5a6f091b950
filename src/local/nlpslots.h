// The local NLP solver slots: which local solvers the run may use, their
// solver codes, how often the automatic choice takes each of them, and the
// words of the running local solve (its CPU budget, failure count and stop
// flag) that the solver callbacks and the factorization read.
#pragma once

#include "foundation/array.h"

namespace tov {

// Slots 1..5: SNOPT (code 4), CONOPT (6), MINOS (2), FILTERSD (10), IPOPT (9).
struct NlpSolverSlots {
  Arr<int> slotcode;     // solver code of slot 1..5
  Arr<int> codeslot;     // slot of solver code 0..10; 0 for a code without a slot
  Arr<int> slotperiod;   // call period of slot 1..5 in the automatic choice (1 1 1 1 100 at load)
  Arr<int> slotsuccess;  // successful solves of slot 1..5 in the run
  Arr<int> slotrun;      // successes (> 0) or failures (< 0) in a row of slot 1..5
};
extern NlpSolverSlots nlpslots;

// Availability flag word (true -1, false 0) of slots 0..5; slot 0 is never available.
extern Arr<int> SolverAvailable;

// Run-wide and per-attempt words of the local solve.
struct NlpSolveState {
  int callcount = 1;        // solve attempts so far (plus one)
  int ipoptcalls = 0;       // IPOPT solves so far
  bool nosuccess = true;    // no successful local solve yet in the run
  double starttime = 0;     // CPU seconds at the start of the attempt
  double timelimit = 0;     // CPU budget of the attempt
  int evalcount = 0;        // evaluation failures charged in the attempt
  int evalmax = 0;          // their limit
  bool stopflag = false;    // the callbacks ask the running solve to stop
  int ipoptgooditer = 0;    // most iterations an IPOPT attempt took that succeeded
  int filtergoodevals = 0;  // most function evaluations a FILTERSD attempt took that succeeded
  long long filtergoodchecks = 0;  // most stop tests a FILTERSD attempt took that succeeded
};
extern NlpSolveState nlpstate;

// True while the node bounding runs its local search of a node found convex
// (the budget of each attempt is ten times larger).
extern bool convexnodesearch;

// The slot of a solver code, 0 for a code without a slot.
int codeslot(int code);

// Start-up of a solve, before the option adjustment: the local solvers this
// build offers (FILTERSD, IPOPT) become available, CONOPT does not; SNOPT and
// MINOS keep their load value (unavailable).
void marklocalsolvers();

// Back to the load state: no slot available, periods 1, 1, 1, 1, 100,
// counters 0, and a fresh solve state.
void resetnlpslots();

// Remaining CPU seconds of the running attempt; positive while it may go on.
double nlptimeleft();

// CPU seconds of one attempt: the run's remaining time. What an attempt may
// do is limited in counts (ipoptiterlimit, filterevallimit, nlpevallimit),
// never in measured time, so that the same input gives the same search.
double nlpsolvetime(int m, int n, int ne, int nncon, int nnjac);

// Iteration limit of an IPOPT attempt: four times the most iterations a
// successful attempt of the run took, at least 400 and at most 32000. An
// attempt that runs far longer than any that succeeded is cycling (mostly in
// Ipopt's restoration phase) and would otherwise use up its whole CPU budget.
int ipoptiterlimit();

// Function-evaluation limit of a FILTERSD attempt: four times the most
// evaluations a successful attempt of the run took, at least 50000. Its
// subproblem solver can creep along a zigzag of tiny steepest-descent steps
// between two active sets; such an attempt never ends before its CPU budget.
int filterevallimit();

// Work limit of a FILTERSD attempt in stop tests (one at every step of its
// main iteration and of its subproblem solvers): four times the most a
// successful attempt of the run took, at least 200000 and 200 per variable
// and row. Its subproblem solver can cycle without evaluating anything, so
// the evaluation limit alone does not end such an attempt.
long long filterchecklimit(int size);

// Limit of charged evaluation failures of one attempt: (nnobj + nnjac) * 1000.
int nlpevallimit(int nnobj, int nnjac);

// The automatic choice among the slots flagged in usable[1..5] (odd: usable)
// for attempt number callcount: the slot of smallest period (ties to the
// lower slot) decides; below 1000 the first usable slot whose period divides
// callcount, else that slot; at 1000 the usable slot with the most successes
// (ties to the lower slot). Returns the solver code, 0 when no slot is usable.
int nlpautochoice(const int usable[6], int callcount);

// Period adaptation of slot s after an attempt: three successes in a row
// halve its period (not below 1), three failures in a row double it (not
// above 1000).
void nlpslotupdate(int s, bool success);

}  // namespace tov
