// The local NLP solver slots: which local solvers the run may use, their
// solver codes, and how often the automatic choice takes each of them.
// Temporary stand-in until the local NLP layer is built: it holds the tables
// and the start-up marking that the option adjustment relies on.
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

// The slot of a solver code, 0 for a code without a slot.
int codeslot(int code);

// Start-up of a solve, before the option adjustment: the local solvers this
// build offers (FILTERSD, IPOPT) become available, CONOPT does not; SNOPT and
// MINOS keep their load value (unavailable).
void marklocalsolvers();

// Back to the load state: no slot available, periods 1, 1, 1, 1, 100, counters 0.
void resetnlpslots();

}  // namespace tov
