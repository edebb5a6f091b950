// The CPLEX backend of the LP layer: the CPLEX environment, one CPLEX
// problem per LpIndex slot, and the layer operations carried out through the
// entry-point table of the bound library (cplexbind.h). It serves lpsol 3
// while the library is bound: cplexload registers it with the layer and
// cplexclose withdraws it when the library is closed. While no library is
// bound (or no environment is open) no operation calls into the library:
// solves report status 19 and everything else does nothing.
//
// Messages of this backend go to standard error, one line each.
#pragma once

#include "lpmip/cplex/cplexapi.h"
#include "lpmip/lplayer.h"

namespace tov {

// The record handed to CPLEX as the information callback's user data: the
// stop rules of one MIP solve.
struct CplexMipRecord {
  double deadline = 0;    // seconds on CPLEX's clock: start time + time limit
  double relgapstop = 0;  // stop once the relative gap is below this
  double absgapstop = 0;  // stop once the absolute gap is below this
  double cutoff = 0;      // stop once the incumbent is below this
  int nodethresh = 0;     // the gap, node and cutoff rules apply only past this many nodes
  int nodelimit = -1;     // -1 for none
  int stopped = 0;        // set when a gap, node or cutoff rule stopped the search
};

// The operation table registered with the LP layer.
const LpBackend& cplexbackend();

// Opens the environment on the first call (on failure: the four messages and
// exit status 1); on every call a new empty problem table of nslots slots
// and the thread count of MIP solves.
void cplexopen(int nslots, int threads);

// Frees every problem, closes the environment, calls CPXfinalize, closes the
// library and withdraws the backend from the layer.
void cplexclose();

// LP solve of slot lp by algorithm a (1 primal, 2 dual, 3 barrier then dual,
// 4 and 5 network with primal or dual). x and d need room for the columns
// (d also receives a primal ray), y for the rows (also the Farkas
// certificate). dualflag is only ever set to 1.
void cplexsolvelp(int lp, int a, double* x, double* d, double timelimit, int& status,
                  double& obj, double opttol, double feastol, int& dualflag, double* y,
                  double cutoff);

// MIP solve of slot lp under the information callback. x (room for xroom
// entries) receives the solution only when one exists and the status is 0;
// bestbound, objval and nstored are written when CPLEX reports them.
void cplexmipopt(int lp, double* x, int xroom, double timelimit, int& status, double& bestbound,
                 double& objval, double absgap, double opttol, double relgapstop,
                 double absgapstop, int nodethresh, int nodelimit, double cutoff, int emphasis,
                 int& nstored);

// The information callback: 1 makes CPLEX stop, 0 lets it go on. cbhandle
// is the CplexMipRecord of the running solve.
int cplexinfocallback(CpxEnv env, void* cbdata, int wherefrom, void* cbhandle);

// The open environment (null when none) and the problem of a slot (null when
// the slot is empty or outside the table).
CpxEnv cplexenv();
CpxLp cplexproblem(int lp);

}  // namespace tov
