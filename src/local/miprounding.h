// MIP-based rounding at a node: the relaxation LP with every row it holds is
// copied into the MIP slot of the LP layer and solved as a MIP over the node
// box under a node limit. Its best bound bounds the node; the
// solutions of its pool start local searches with the integer variables
// fixed, and the first pool solution (or a better local one) is handed back
// as a candidate point.
#pragma once

#include "foundation/array.h"
#include "local/nodebound.h"
#include "lpmip/relaxlp.h"

namespace tov {

struct MipRoundingState {
  double mipgapsum = 0;  // sum of (local objective - MIP objective) over successful searches
  int mipgapcount = 0;   // their number
  int mipnodesince = 0;  // nodes since the last local search started here
  bool lastinfeasible = false;  // the last call's MIP was infeasible
  bool lastpaid = false;        // the last call settled its node or improved the cut
  bool lastsettled = false;     // the last call settled its node (infeasible, or bound at the cut)
  // The point the last call handed back (original columns), kept apart
  // from the node's own candidate: the node's later local search of its
  // continuous relaxation may take that candidate's place.
  bool haspoint = false;
  Arr<double> point;
  // A linear model's search starts as a plain LP branch and bound: integer
  // cuts below the root, pseudo-cost strong branching and node MIPs are held
  // back until the search's own LP work passes its allowance (see tovmain.h).
  bool heldback = false;
  // The next call solves the model's MIP over the root box instead of the
  // node's: every row of the LP is then a global one. Its bound holds for
  // the whole search: globalbound (+infinity when the MIP is infeasible,
  // -infinity when it proved nothing); lastglobal marks the last call as one.
  bool globalnext = false;
  bool lastglobal = false;
  double globalbound = 0;
  // The global cuts the root ended with (keeprootcuts): the global call's
  // MIP takes them in place of the cuts the LP holds by then, which idle
  // nodes have dropped (the root's integer cuts make the MIP several times
  // faster on knapsacks and assignments).
  RowBatch rootcuts;
};
MipRoundingState& miproundingstate();

// Share of the root's node limit that a MIP of a deeper node gets.
constexpr int kNodeMipShare = 20;
// Node limit of the node MIP: option mipmaxnodes at the root of a linear
// model (-1: none), mipmaxnodes / kNodeMipShare elsewhere and at the root
// of a nonlinear model, at least option mipminnodes.
int mipnodelimit(int nodenum);
// True when every column of the n-column MIP is discrete and every row of
// the relaxation LP has integral coefficients and small integral sides: a
// tolerance margin on the rows and the continuous columns adds no point.
bool integralmip(int n);

// Copies the global cuts the relaxation LP holds now into the root's cut
// set of the MIP-based rounding state (called at the root while the
// integer work is held back). On a failed allocation the set is left empty.
void keeprootcuts();

// Sets a.status (the MIP's status: 0 solved or stopped at a limit, 1
// infeasible, 2 unbounded, 19 failed or no time), a.lpbound (the MIP's best
// bound, infinity when it has none), a.marg (all 0) and clears dualsvalid;
// may write a.lsx/a.lsflag, a.lsmarg and a.rowmult. incumbent receives the
// objective of the MIP's incumbent (infinity when none). zcut is the call's
// objective cut.
void tovnlpuser2mip(Nlpuser2Args& a, double zcut, double& incumbent);

}  // namespace tov
