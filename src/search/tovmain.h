// The node loop of the spatial branch-and-bound search.
//
// tovmain bounds one node per iteration in eight timed steps: initialization
// (once per call), grab subproblem, preprocessing, lower bounding, upper
// bounding, postprocessing, branching decisions and finishing up. Branching
// is deferred: a node that is to be branched keeps its slot with the
// decision recorded (positive brvar) and is split only when it is selected;
// its first child then takes the slot and is bounded at once.
#pragma once

#include "foundation/array.h"

namespace tov {

// One search over the root box xlored/xupred of the problem data. Arguments
// (all by reference): the problem bounds (n each), n, the number of original
// rows, the per-node widths of the node storage (left-open, right-open and
// bound words) and the slots per block, the lengths of the binary,
// general-integer and continuous stored-variable lists, the incumbent value
// and point (the start point on entry), the marginals (norig) and row prices
// (morig) of the best solution, the termination status (the caller sets 9),
// the root infeasibility index, the left- and right-open flag arrays, the
// three arrays of the solution pool and the three stored-variable lists.
// On return tovstatus is 1 (finished), 2 (node storage full), 3 (iteration
// limit), 4 (time limit), 5 (no branching variable), 7 (no memory for the
// relaxation LP), 9 (the LP layer gave up) or 12 (no progress).
void tovmain(Arr<double>& xlo, Arr<double>& xup, int& n, int& morig, int& leftopenspace,
             int& rightopenspace, int& boundsspace, int& maxsub, int& nb, int& ni, int& nc,
             double& zbest, Arr<double>& xbest, Arr<double>& marginals, Arr<double>& rowprices,
             int& tovstatus, int& rootinf, Arr<int>& leftopen, Arr<int>& rightopen,
             Arr2<double>& poolpoints, Arr<double>& poolheap, Arr<int>& poolpos,
             Arr<int>& storebin, Arr<int>& storeint, Arr<int>& storecont);

// Schedules of the node loop that live across nodes and calls of one run.
struct NodeLoopState {
  int localcount = 0;  // nodes since the last local search
  int localgood = 0;   // consecutive local-search rounds that lowered the incumbent
  int localbad = 0;    // consecutive rounds that did not
  int probecount = 0;  // postprocessing passes since the last probing
  int probegood = 0;   // consecutive probings that succeeded (adaptive probing)
  int probebad = 0;    // consecutive probings that did not
  int adaptprobe = 0;  // logical: pfreq follows the success of probing
  Arr<double> probevertex;  // the feasible point of a probe relaxation (n, grown once)
  // MIP relaxation decision; never reset within a run.
  int mipperiod = 5;          // nodes between MIP relaxation requests
  int mipgood = 0;            // consecutive MIP passes that paid
  int mipbad = 0;             // consecutive MIP passes that did not
  double mipsince = 0;        // nodes since the last request
  double mipgainsum = 0;      // sum of the recorded bound gains of MIP solves
  int mipgaincount = 0;       // number of recorded gains
  int miplastnode = -6;       // node of the last decision
  double mipgainratio = 0.8;  // weight of the recorded gains
  // Work account of the node MIPs (simplex iterations weighted by the rows
  // plus columns of their LP, as the MIP solve counts them).
  double searchwork = 0;  // work of the search's own relaxation LP solves so far
  double searchits = 0;   // the LP iterations already counted into searchwork
  double mipwork = 0;     // work of the MIP solves already accounted
  double mipcharged = 0;  // of that, the work of the MIPs that left their node open
  Arr<double> mippoint;   // the MIP's point over all n columns, for the candidate check
};
NodeLoopState& nodeloopstate();

// Search reset: zeroes the local-search and probing schedules (the MIP
// decision's state is kept).
void nodeloopreset();

// Start of a run: every schedule back to its initial value.
void nodeloopinit();

// Success-driven schedule (every6 with many6, pfreq with manypro): a success
// extends the run of successes and, when it reaches many, halves freq (not
// below 1); a failure extends the run of failures and, when it reaches many,
// doubles freq (not above 100).
void adaptschedule(bool success, int& good, int& bad, int many, int& freq);

// The adaptation of pfreq after a probing. A probing that returned early
// (early odd) leaves the counters and pfreq as they are: its success flag
// says nothing about the schedule.
void adaptprobing(int success, int early, int& good, int& bad, int many, int& pfreq);

// Share of the search's own LP work that the node MIPs may spend on MIPs
// that leave their node open: below the root a new MIP is due only while
// the work of such MIPs (the root's included) stays within kMipWorkShare
// times the simplex work of the relaxation LP solves, or within
// kMipWorkFloor: MIPs that cheap run as their period allows, since they
// cost the search little and may find what its own rounds miss. A MIP that
// settles its node (infeasible, or its bound at the cut) costs nothing
// against the share, so that where the MIPs settle nodes they run as their
// period allows; one that only betters the incumbent is charged like any
// other, as the search's local solves find such points too.
constexpr double kMipWorkShare = 0.05;
constexpr double kMipWorkFloor = 1e6;

// A linear model with integer variables starts as a plain LP branch and
// bound (its relaxation is the model itself, and small such models close in
// a few hundred cheap nodes, well before a MIP solve or per-node integer
// cuts repay their overhead): integer cuts below the root, pseudo-cost
// strong branching and node MIPs are held back until the search's own LP
// work passes kHeldBackWork units (simplex iterations times the LP's rows
// plus columns; the knapsacks and assignments of a hundred or two columns
// that close within it take 0.4e6 to 2.2e6) or its nodes kHeldBackNodes
// (on LPs of a few rows a node costs more than its simplex work, and those
// knapsacks close within 3,500 nodes). Then the model's MIP is solved
// once over the root box, from the incumbent; where its bound closes the
// gap the search ends, and otherwise it goes on with everything switched
// on. Counts only, so the same input gives the same search. Solution pools
// (numsol other than 1) and the IIS finder's searches start as usual.
constexpr double kHeldBackWork = 3e6;
constexpr int kHeldBackNodes = 5000;
// Whether a search starts with the integer work held back.
bool holdbackapplies();

// The search's LP work since the last call added to searchwork: the new
// simplex iterations of the relaxation LP solves times the LP's rows plus
// columns now.
void countsearchwork(NodeLoopState& st, double lpiterations, int lprows, int lpcols);
// Whether the MIPs that left their node open have spent no more than their
// share of the search's work, or no more than kMipWorkFloor.
bool mipaffordable(const NodeLoopState& st);

// Whether the node is bounded again with its MIP relaxation (bound: the
// node's bound after the pass, lpbound: the pass's LP bound, status: the
// pass status). mipflag is in and out. Past the root a MIP is requested only
// while mipaffordable holds.
bool tovmipdecision(double bound, double lpbound, int& mipflag, bool relaxfailed, int status);

// Whether postprocessing shrank enough branching ranges (to at most 0.9 of
// widths0) among the candidates 1..k to bound the node again: k/10 of them,
// at least 1.
bool repeatnodetest(const Arr<double>& widths0, const Arr<double>& ylo, const Arr<double>& yup,
                    int k);

// The branching point rules of a decision on variable v with point bp in
// [lo, up]: integer points away from integers, points outside a finite box
// to its midpoint, continuous points off the ends of the range, and the
// incumbent's value xb when usexb (a solution accepted in this call lies in
// the node's box) and it is well inside the range.
double branchpointrules(int v, double bp, double lo, double up, int numint, int fixcharge,
                        bool usexb, double xb);

}  // namespace tov
