// The model hooks: the node loop reaches all model-specific work through
// them. The search passes boxes and points; the hooks answer with bounds,
// points, flags and values.
//
//   user1  node preprocessing (bound tightening of the box)
//   user2  lower bounding of a node
//   user3  feasibility test of a point
//   user4  random start point for local search
//   user5  branching choice (the node loop calls it through calluser5)
//   user6  local search from a start point
//   user7  objective value of a point
//
// Arrays are 1-based with n entries unless said otherwise. Logical words are
// 32-bit integers, true when odd (stored as -1 / 0). Hook words: the node's
// usave words (a pointer into its block's user array; null when usave is
// 0); no hook reads them. Trace level and unit select no output.
#pragma once

#include "foundation/array.h"

namespace tov {

// Node preprocessing: tightens ylo/yup in place. zub is the value that
// solutions of the node must not exceed. successtight := 0 nothing changed,
// 1 bounds tightened, 2 box infeasible; infeasible := index of a variable
// whose bounds cross (0 none). xlo/xup: the problem bounds (end values of the
// extreme-value variables). Arguments 4 and 7 are reserved.
void user1(Arr<double>& ylo, Arr<double>& yup, double zub, double* user, int n,
           int& successtight, int reserved, int level, const Arr<double>& xlo,
           const Arr<double>& xup, int& infeasible);

// Lower bounding of a node. Argument order as the node loop passes them:
//  ylo, yup (box), ylevel (out: relaxation point), vertex (out: a second
//  point the node loop may offer as a solution), xbest, vertexfeas (out:
//  feasible-point flag), user, zlb (in: node bound; out: node lower bound),
//  zlb2 (out: the value of the relaxation whose multipliers marg holds, the
//  one value reductions from marg may use; -infinity when marg bounds
//  nothing), xlo,
//  xup (problem bounds), zlsecond, zub, vertexval (out: value of the feasible
//  point, infinity when none), relaxupdate, mipflag, marg (out), n, numint,
//  norig, varmult (norig), rowmult (morig), status (out: LpStatus: 0 bound,
//  1 infeasible, 19 failure, other relaxation codes), zero1, zero2, zero3,
//  probestate, tracelevel, traceunit, flagword (cleared, not read), nodepass,
//  lpbound (out), lastlp (in/out), brvar, brvarcomp, brpoint, parentlastlp,
//  openflag, leftopen, rightopen, numleftopen, numrightopen, nodelevel,
//  nodeid, parentid, zubreducenode, zubnode, foundsol, iteration.
void user2(Arr<double>& ylo, Arr<double>& yup, Arr<double>& ylevel, Arr<double>& vertex,
           Arr<double>& xbest, int& vertexfeas, double* user, double& zlb, double& zlb2,
           const Arr<double>& xlo, const Arr<double>& xup, double zlsecond, double zub,
           double& vertexval, int relaxupdate, int& mipflag, Arr<double>& marg, int n,
           int numint, int norig, Arr<double>& varmult, Arr<double>& rowmult, int& status,
           int zero1, int zero2, double zero3, Arr<double>& probestate, int tracelevel,
           int traceunit, int& flagword, int nodepass, double& lpbound, double& lastlp,
           int brvar, int brvarcomp, double brpoint, double parentlastlp, int& openflag,
           Arr<int>& leftopen, Arr<int>& rightopen, int numleftopen, int numrightopen,
           int nodelevel, int nodeid, int parentid, double& zubreducenode, double& zubnode,
           int& foundsol, int iteration);

// Feasibility of point x: bfs := 1 when the discrete entries 1..numint are
// integral, the original variables lie within lo/up and every model row is
// satisfied, all up to the feasibility tolerances; else 0.
void user3(const Arr<double>& lo, const Arr<double>& up, const Arr<double>& x, int n,
           int numint, int& bfs);

// A random start point xlevel inside ylo/yup, each coordinate drawn in a
// window of at most width.
void user4(const Arr<double>& ylo, const Arr<double>& yup, Arr<double>& xlevel, int n,
           int numint, double width);

// Branching choice. mode > 0 asks for the most violated variable only (the
// node loop passes 0). Outputs: brvar (0 none), brvarcomp (0 none), fixcharge
// request, openflag, brpoint and probdata().viola (NaN entries become 0).
void user5(const Arr<double>& ylo, const Arr<double>& ylevel, const Arr<double>& yup,
           int nodelevel, double* user, const Arr<double>& marg, int n, int numint,
           int numbranch, int brvarstra, int brptstra, double convexratio, int writebranch,
           Arr<int>& leftopen, Arr<int>& rightopen, int numleftopen, int numrightopen,
           int mode, int& brvar, int& brvarcomp, int& fixcharge, int& openflag,
           double& brpoint);

// The node loop's only way to call user5. Drops a branching variable outside
// 1..numstore, with viola(brvar) <= 0 or with an empty range (brvar := 0;
// brvarcomp outside 1..numstore := 0). With a variable, violkey := sum of
// viola(1..numbranch) (0 when numbranch < 1); without one violkey keeps its
// entry value and brpoint := defaultpoint. violkey is capped at 1e10. With
// doviola 1 the violation key of slot in violaheap/violaindex is updated.
void calluser5(const Arr<double>& ylo, const Arr<double>& ylevel, const Arr<double>& yup,
               double* user, const Arr<double>& marg, int nodelevel, double& brpoint, int n,
               int numint, int numbranch, int& brvar, int& brvarcomp, int& fixcharge,
               int& openflag, int brvarstra, int brptstra, double convexratio,
               int writebranch, Arr<int>& leftopen, Arr<int>& rightopen, int numleftopen,
               int numrightopen, int tracelevel, int traceunit, double defaultpoint,
               double& violkey, int doviola, Arr<double>& violaheap, Arr<int>& violaindex,
               int slot);

// Local search from the start point start (replaced by the point found;
// NaN coordinates become 0 when lo(i) <= 0 <= up(i), else the bound of lo/up
// of smaller magnitude). lo/up: bounds given to the local search; ylo/yup:
// the node box; aux: second point buffer; target: the value to beat.
void user6(const Arr<double>& lo, const Arr<double>& up, const Arr<double>& ylo,
           const Arr<double>& yup, Arr<double>& start, Arr<double>& aux,
           Arr<double>& varmult, Arr<double>& rowmult, double target, double zub, int norig,
           double* user, int n, int numint, int iteration, int nodelevel, int tracelevel,
           int traceunit, int& openflag, Arr<int>& leftopen, Arr<int>& rightopen,
           int numleftopen, int numrightopen, double zubreducenode);

// Objective value of point x (internal: without the objective constant,
// negated for a maximization); 1e51 when the evaluation fails.
double user7(const Arr<double>& x, int n, int numint);

// Makes user3 and user7 the services of the incumbent module's candidate
// checks again (they are its defaults; callable any time, harmless).
void installcandidatehooks();

}  // namespace tov
