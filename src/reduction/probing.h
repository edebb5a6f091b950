// Probing of a node: single variables are restricted (split probes) or
// minimised and maximised (extreme probes) in the node's relaxation; an
// infeasible side is cut off, the probe's marginals reduce the ranges and its
// points are offered to the incumbent. The search supplies the relaxation,
// the tightening and the node through ProbeSearch.
#pragma once

#include "foundation/array.h"

namespace tov {

// What probing needs from the search for the current node.
class ProbeSearch {
 public:
  virtual ~ProbeSearch() = default;
  // One relaxation of the node on xl/xu started from x under the restriction
  // (mode -1: x_j <= value, +1: x_j >= value, 2: objective objvec instead of
  // the relaxation's). Returns the relaxation point in x, its marginals, the
  // value of the relaxation they belong to (never raised to the node's own
  // bound: the marginals extend only that value) and the status (0 optimal,
  // 1 infeasible); duals is true only when the marginals are duals of the
  // relaxation (a valid lower bound), never multipliers of a local solve.
  // Offers the points to the incumbent.
  // Returns true when probing must stop: the node is gone, no open node is
  // left, the solution target is reached or an unbounded direction was
  // reported.
  virtual bool solve(int mode, int j, double value, const Arr<double>& objvec,
                     Arr<double>& xl, Arr<double>& xu, Arr<double>& x, Arr<double>& marg,
                     double& bound, int& status, bool& duals) = 0;
  // Node tightening of the box; returns 0 nothing, 1 tightened, 2 infeasible.
  virtual int tighten(Arr<double>& xl, Arr<double>& xu) = 0;
  // Fills the violation scores probdata().viola at x.
  virtual void scores(const Arr<double>& xl, const Arr<double>& xu, const Arr<double>& x) = 0;
  // Removes the node from the search (its relaxation is infeasible).
  virtual void removenode() = 0;
  // The node exists, an open node is left and the solution target is not met.
  virtual bool going() = 0;
  // Gives progress output its turn.
  virtual void tick() {}
  double zubnode = 1e51;        // incumbent value for the node
  double zubreducenode = 1e51;  // the node's fathoming threshold
};

// Split probe of variable j: x_j <= s on the left, x_j >= s on the right,
// s at the share profra of the way from the level to the bound. changed :=
// 1 when the box moved (after tightening) or became infeasible. Returns true
// when probing must stop.
bool tovprobefix(int j, bool doleft, bool doright, Arr<double>& xl, Arr<double>& xu,
                 Arr<double>& ylevel, int n, int& changed, ProbeSearch& ps);

// Extreme probe of variable j: its smallest (left) and largest (right) value
// over the node's relaxation become its bounds; an infeasible relaxation
// removes the node. Returns true when probing must stop.
bool tovprobexobj(int j, bool doleft, bool doright, Arr<double>& xl, Arr<double>& xu,
                  Arr<double>& ylevel, int n, int& changed, ProbeSearch& ps);

// Probes the most violated variables of a node. changed := 1 when a probe
// moved the box or probing had to stop; success := true when the automatic
// mode counted a successful probe. Returns true when probing stopped early
// (box crossed, node gone, no open node, solution target, unbounded).
bool tovprobe(Arr<double>& xl, Arr<double>& xu, Arr<double>& ylevel, int n, bool automatic,
              int& changed, bool& success, ProbeSearch& ps);

// Forgets the call counter and success streaks (a new run).
void tovprobereset();
// Final release of a solve: the counters and the work arrays (the last
// probe's point, which the next probe starts from) as at load.
void tovprobingrelease();

}  // namespace tov
