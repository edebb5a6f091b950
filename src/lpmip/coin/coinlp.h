// The COIN-OR backend of the LP layer (lpsol 8): one Osi/Clp solver per
// problem slot for LPs and strong branching, and Cbc with the Cgl cut
// generators, run through the library's standard driver, for MIPs.
#pragma once

#include "lpmip/lplayer.h"

class OsiClpSolverInterface;
class CbcModel;

namespace tov {

// The backend's operation table (all arrays 0-based, see LpBackend).
const LpBackend& coinbackend();

// The slot's solver and the model of its last MIP solve (null when empty or
// outside the slots); for inspection.
OsiClpSolverInterface* coinsolver(int lp);
CbcModel* coinmodel(int lp);
// Slots the backend holds (0 before lpopen and after lpclose).
int coinslotcount();

// Failed internal checks of Clp that an LP solve or strong branching survived
// (the call failed and the slot's solver was rebuilt).
long coincheckfailures();
// The check of a MIP solve's bound against its best point: false when the LP
// of slot lp with its integer columns fixed at best's nearest integers has a
// point below bound.
bool coinmipboundholds(int lp, const double* best, double bound);

// The simplex work a MIP solve may spend (iterations, each weighted by the
// rows plus columns of its LP, counted over every LP the branch-and-cut
// solver runs, sub-searches included): kMipWorkPerNode for each node of
// its node limit; -1 (no limit) when the node limit is -1. The solver's own
// node limit leaves its root cut loop, its heuristics and the sub-searches
// they start unbounded; this count bounds them all, and stops the search
// only at a node.
constexpr double kMipWorkPerNode = 5000;
double mipworklimit(int nodelimit);
// The work the last MIP solve spent and whether it stopped on its limit.
double coinmipwork();
bool coinmipworkstop();

// True only while an LP solve or strong branching runs under the guard.
bool coinguardactive();

}  // namespace tov
