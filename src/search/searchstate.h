// Scalars of the branch-and-bound search shared by the node loop, the writers,
// the preprocessing, the IIS finder and the termination; the gap test and
// fathoming threshold; the iteration log line and the program banner.
// Values are internal (a minimization without the objective constant) unless
// a routine says it adds `objadd`.
#pragma once

#include <cstdio>
#include <string>

#include "search/nodestore.h"  // freenodeblocks, for the release of the problem data

namespace tov {

struct SearchState {
  double zub = 1e51;          // upper bound used for fathoming
  double zlbest = -1e51;      // least lower bound over the open nodes
  double zubreduce = 1e51;    // fathoming threshold of the incumbent
  double alowerbound = -1e51; // lower bound established by the root preprocessing
  double validlb = -1e51;     // lower bound last reported
  double validub = 1e51;      // upper bound last reported
  double hizub = -1e51;       // value of the worst solution held in the solution pool
  int nodeopt = -3;           // -3 none, -2 start point, -1 preprocessing, else the iteration
  int iteration = 0;          // -2 before preprocessing, -1 during it, then 1, 2, ...
  int opennodes = 0;
  int nodememmax = 0;         // largest number of nodes held at once
  int numblk = 0;             // node blocks allocated
  int solutions = 0;          // feasible solutions accepted
  double objadd = 0;          // constant of the objective
  int missboundcount = -1;    // bounds set automatically; -1 until counted
  bool isunbounded = false;   // the problem was reported unbounded
  bool gotray = false;        // the last relaxation returned an unbounded ray
  bool certified = false;     // the best solution's multipliers passed the KKT check
  bool dualsvalid = false;    // the last subsolver solve left usable multipliers
  bool relaxduals = false;    // the marginals of the last user2 are relaxation duals
  bool integralobjective = false;  // the objective takes integer values only
  bool relaxlpopen = false;   // the relaxation LP is built and must be closed
  bool searchdone = false;    // end the search at the next finishing step
  bool iismode = false;       // the IIS finder is running the search
};
extern SearchState searchstate;

// Sizes printed by the log line and the times record. Stand-in until the
// problem dimensions of the set-up exist; the set-up fills it.
struct LogDims {
  int n = 0, norig = 0, mref = 0, morig = 0;
};
extern LogDims logdims;

// Set by the option adjustment: probing was switched on automatically.
extern int pdoauto;

// Gap test: with a solution better than the reference value (refv > upper +
// contol), true when the absolute or the relative gap is within tolerance;
// otherwise true exactly when upper <= lower. NaN compares false.
bool gapclosed(double lower, double upper, double refv, double epsa, double epsr);

// The value a node's lower bound must stay below to be kept, for incumbent z
// (reads cutoff, epsr, epsa, epsred, infinity and objadd).
double fathomthreshold(double z);

// Nine characters hhh:mm:ss of the seconds rounded to the nearest integer; a
// negative value is set to 0 in the caller's variable. Hours of 1000 or more
// widen the hour part.
std::string timetext(double& seconds);

// One iteration log line (or "Still searching for an IIS" in IIS mode) to the
// screen and the summary file; advances validlb and rewrites the times record
// as intermediate when the times option is on. The marker is a blank when
// blankflag is odd and "+" otherwise.
void tovwrite(int n, int nodememmax, double zlbest, double zub, double zubreduce,
              int nodeopt, int iteration, int opennodes, int blankflag);

// The program banner.
void tovwriteheader1(FILE* ch);

}  // namespace tov
