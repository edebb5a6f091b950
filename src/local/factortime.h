// Time limit inside the sparse factorization under Ipopt: the pivot search of
// MUMPS's symmetric frontal factorization tests the budget of the running
// local solve at every pass and, once it is used up, gives up with status -99
// so that the factorization, and with it the Ipopt solve, ends at once.
//
// The check replaces the library's pivot-search routine by a routine of the
// same name in this program, which the dynamic linker finds first; it calls
// the library's own routine while budget remains.
#pragma once

namespace tov {

// The status the pivot search returns when the budget is used up.
constexpr int kFactorTimeOut = -99;

// The budget is tested only while armed (during an Ipopt solve).
void factortimearm();
void factortimedisarm();

// Pivot passes seen and passes given up since the start of the run.
struct FactorTimeCounts {
  long passes = 0;
  long giveups = 0;
};
FactorTimeCounts factortimecounts();

}  // namespace tov
