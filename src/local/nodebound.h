// Lower bounding of a node: the cut-and-solve rounds of the node's polyhedral
// relaxation (nlpuser2rounds), with the MIP-based rounding first where the
// search asks for it and a local search at nodes found convex, and the
// interval bound of the objective row that replaces a weaker or failed LP
// result (nlpuser2).
//
// The relaxation LP only ever holds rows valid on the box being bounded: a
// call starts from the linear rows and the global cuts (rows made for
// another box leave first) and adds the base rows of its own box. A probe
// moves one column bound (pvarmode -1 or +1) for its LP solves only: its
// rows are made over the node's box, so its value and multipliers extend to
// the node box, and the LP is left as the probe found it.
//
// When the reductions of a round cut the relaxation point off, the tightened
// box stays (it holds every feasible point of the node) and the round solves
// the LP over it.
#pragma once

#include "foundation/array.h"

namespace tov {

// The arguments of nlpuser2 in their positional order; pointers to
// caller-owned storage (n reals unless said otherwise).
struct Nlpuser2Args {
  double zub = 0;                      // 1: incumbent value
  Arr<double>* xlo = nullptr;          // 2: node box, tightened in place
  Arr<double>* xup = nullptr;          // 3
  Arr<double>* ylevel = nullptr;       // 4: relaxation point (previous point in)
  Arr<double>* lsx = nullptr;          // 5: out: a point found in the call (lsflag 1)
  const Arr<double>* xbest = nullptr;  // 6: incumbent point
  const Arr<double>* rootlo = nullptr;  // 7: bounds of the whole problem
  const Arr<double>* rootup = nullptr;  // 8
  double lpbound = 0;                  // 9: out: lower bound of the node
  double lpcertbound = 0;              // 10: out: the certified bound that goes with it
  Arr<double>* marg = nullptr;         // 11: out: reduced costs at ylevel
  bool reduced = false;                // 12: out: set when a reduction tightened the box
  int n = 0;                           // 13
  int status = 19;                     // 14: out: LpStatus
  int pvarmode = 0;                    // 15: 0 node, -1/+1 bound probe, 2 objective probe
  int pvar = 0;                        // 16
  double pvarval = 0;                  // 17
  const Arr<double>* obj2 = nullptr;   // 18: objective of probe mode 2
  int nodelevel = 0;                   // 19: <= 0 at the root and in the final polish
  bool mipflag = false;                // 20: run the MIP-based rounding first
  int nodenum = 0;                     // 21: 1 at the root
  int parentid = 0;                    // 22
  double zthr = 0;                     // 23: fathoming threshold
  double zubadj = 0;                   // 24: adjusted incumbent bound
  int redforce = 0;                    // 25: range reduction also without a finite cut
  int iteration = 0;                   // 26
  int lsflag = 0;                      // 27: out: 1 when lsx was written
  Arr<double>* lsmarg = nullptr;       // 28: out: multipliers of lsx (norig)
  Arr<double>* rowmult = nullptr;      // 29: out: row multipliers of the model rows (morig)
  int firstreq = 0;                    // 30
  double firstvalue = 0;               // 31: out: certified bound of the first LP
  double nodebound = 0;                // 32: running bound of the node
  int unused33 = 0;                    // 33-35: not read
  int unused34 = 0;
  int unused35 = 0;
  double nodeboundin = 0;              // 36: bound the node inherited
  // Out: the value of the relaxation whose multipliers marg holds, the only
  // value reductions from marg may use (the node's bound may be raised above
  // it by what the node inherited or a MIP proved); -infinity when marg
  // bounds nothing.
  double margvalue = 0;
};

// Lower bound of the node box: the rounds, then (not in a probe) the
// interval bound of the objective row replaces a weaker or failed result.
// status 1: the box holds no feasible point. A result is never below
// nodeboundin.
void nlpuser2(Nlpuser2Args& a);
void nlpuser2rounds(Nlpuser2Args& a);

// Smallest value of row k of the compressed-row matrix (val, start, col)
// over [lo, up]; -infinity at once when a bound it needs exceeds 1e20 in
// magnitude.
double rowmin(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int k,
              const Arr<double>& lo, const Arr<double>& up);

// Moves every y(j) outside [lo(j), up(j)] into the box: to 0 when the box
// holds 0, else to the bound of smaller magnitude (lo on a tie).
void intervalpoint(Arr<double>& y, const Arr<double>& lo, const Arr<double>& up, int n);

// branchweight(j) := 1 + sum over the LP's rows of |a_ij * y_i| (with valid
// duals y) or |a_ij|.
void branchweights(int n);

// Run state of the node bounding. cvxlsbound: the last non-probe call took a
// certified local value as the node's bound.
struct NodeBoundState {
  int prevnode = -5;
  int prevpvarmode = 2;
  int cvxlsfreq = 1, cvxlscount = 0, cvxlssucc = 0, cvxlsfail = 0;
  bool cvxlsbound = false;
  // The box the LP's local rows were made for, with the row and local-cut
  // counts the LP had then (-1: no stamp).
  Arr<double> rowlo, rowup;
  int rowboxrows = -1, rowboxlcuts = -1;
  // The point and multipliers of a convex node's local search run before
  // the rounds (its tangent rows' anchor).
  Arr<double> anchorx, anchormarg;
};
NodeBoundState& nodeboundstate();
// A fresh run: the state above back to its initial values.
void nodeboundreset();

// A plain local search (mode 0) of the node of a from x over lo/up: its
// incumbent, row multipliers, probe restriction, cut and level; marg holds
// the start's multipliers, inform/obj/objcert receive the outcome.
void nodelocalsearch(const Nlpuser2Args& a, Arr<double>& lo, Arr<double>& up, Arr<double>& x,
                     Arr<double>& marg, int& inform, double& obj, double& objcert);

// The row multipliers of the model rows (morig, model numbering) from the
// relaxation LP's row duals; rows the LP does not carry get 0.
void lprowmultipliers(Arr<double>& rowmult);

}  // namespace tov
