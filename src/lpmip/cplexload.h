// Binding of the CPLEX callable library at the start of a solve, and the
// tolerance word that the LP layer hands to its backends.
#pragma once

#include <string>

namespace tov {

// Tolerance passed by the LP and MIP solve operations to their backends;
// 1e-6 at program start, lowered once by the row scaling at the hand-over.
extern double lptolword;

// The solver core's copy of the string option cplexlibname: the file name of
// the CPLEX library, "libcplex.so" until the hand-over sets it.
void setcplexlibname(const std::string& name);
const std::string& cplexlibname();

// Binds the CPLEX library named by cplexlibname: 0 on success, 1 on failure
// (the library cannot be opened or lacks an entry point; it is closed again).
int cplexload();

// Start-up step of a solve, after setoptions: when lpsol is 3 it binds CPLEX
// and, when that fails, writes "Unable to find/open CPLEX." and "Changing
// option LPSol to 8 (CLP) and continuing." and sets lpsol to 8.
void cplexstartup();

}  // namespace tov
