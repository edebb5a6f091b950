// Binding of the CPLEX callable library at the start of a solve, and the
// tolerance word that the LP layer hands to its backends.
// Temporary stand-in: the run-time binding is not built yet, so the library
// is never loaded and every run falls back to CLP.
#pragma once

namespace tov {

// Tolerance passed by the LP and MIP solve operations to their backends;
// 1e-6 at program start, lowered once by the row scaling at the hand-over.
extern double lptolword;

// Binds the CPLEX library: 0 on success, 1 on failure.
int cplexload();

// Start-up step of a solve, after setoptions: when lpsol is 3 it binds CPLEX
// and, when that fails, writes "Unable to find/open CPLEX." and "Changing
// option LPSol to 8 (CLP) and continuing." and sets lpsol to 8.
void cplexstartup();

}  // namespace tov
