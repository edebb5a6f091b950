// Solves of the relaxation LP (LpIndex 0): the time allowance, the LP
// statistics of the run, the clean-up of values that are not numbers, and,
// when option safelp is on, the checks that a result must pass before it may
// serve as a lower bound: a dual bound recomputed from the duals and reduced
// costs (lpdualbound), a primal feasibility check (lpprimalcheck), and a
// Farkas test of the dual ray of an infeasible LP.
//
// After every solve rowdual (relaxlp.h) holds the LP's row duals; after an
// infeasible solve the dual ray as the LP layer hands it, oriented like the
// row prices of a minimization: positive on a row whose lower bound is in
// the proof, negative on one whose upper bound is. (Clp's own rays have the
// opposite sign; the COIN backend turns them.) The Farkas test and the
// clean-up of lpnanfix rely on that orientation.
#pragma once

#include "foundation/array.h"

namespace tov {

// LP statistics of the run; never reset. (The MIP solve keeps its own CPU
// time, mipsolvestate.miptime.)
struct LpStats {
  int lpsolves = 0;        // relaxation LP solves
  double meaniter = 0;     // mean simplex iterations per solve
  double maxlptime = -1;   // largest CPU seconds of one solve
  double lptime = 0;       // CPU seconds of all relaxation LP solves
};
LpStats& lpstats();

// 0 at the start of every relaxation LP solve, -1 when one of its checks failed.
extern int unsafelpflag;
// 1 when the last solve's bound paid for its duals' residual over the box
// (lpdualbound with overbox), else 0.
extern int lpboxpaid;
// The value c'x of the last solve's point when it was optimal (before the
// checks replaced it by the bound they certify), else infinity.
extern double lpvalue;

// Check codes of tovsolvelp.
constexpr int kCheckNone = 9;            // no check made
constexpr int kCheckAccepted = 0;        // accepted as is
constexpr int kCheckDualBound = 1;       // value replaced by the verified dual bound
constexpr int kCheckRejected = 2;        // optimal result rejected
constexpr int kCheckInfeasible = 3;      // infeasibility accepted
constexpr int kCheckInfeasRejected = 4;  // infeasibility rejected
constexpr int kCheckRay = 5;             // unbounded result turned into a point
constexpr int kCheckRayOutside = 6;      // that point lies outside the bounds

// One LP solve over the box [xl, xu] of the n variables. x is clipped into
// the box first. mode 1 fixes the lower bound of variable pvar at pvarval
// for this solve, mode -1 its upper bound; mode 2 solves with objective c2
// instead of c. A crossed box gives status 1 without a solve; otherwise
// bounds that cross by at most 1e-6 are widened in xl/xu, the box and the
// objective are set and tovsolvelp runs. Outputs as for tovsolvelp.
void tovlp(int& status, int n, const Arr<double>& c, Arr<double>& xl, Arr<double>& xu,
           Arr<double>& x, Arr<double>& rc, double& obj, double& dualobj, int mode, int pvar,
           double pvarval, const Arr<double>& c2, const double& cutoff);

// Solves slot 0 as it stands (box and objective c set by the caller).
// status is the LpStatus (19 also for every failed check and for a solve
// that did not happen), obj the value (infinity unless the solve gave one),
// dualobj the bound it certifies (-infinity when it certifies none; with
// safelp off the LP value itself), checkcode one of the codes above; rc
// holds the reduced costs, x the point. Sets dualsvalid and unsafelpflag.
void tovsolvelp(Arr<double>& x, Arr<double>& rc, int& status, double& obj, double& dualobj,
                const Arr<double>& c, const Arr<double>& xl, const Arr<double>& xu,
                const double& cutoff, int& checkcode);

// Cleans an LP result in place: NaN values replaced (status 19), tiny values
// and reduced costs of variables strictly inside their bounds zeroed, x
// clipped into the box, duals of rows without a lower (upper) bound kept
// non-positive (non-negative), obj rounded to 0 or clipped to +-infinity.
void lpnanfix(int n, Arr<double>& x, Arr<double>& rc, double& obj, const Arr<double>& xl,
              const Arr<double>& xu, int& status, Arr<double>& duals, int m);

// Verified dual bound of the relaxation LP from rowdual and the reduced
// costs r: fails (false) when a reduced cost has the wrong sign at its bound
// or c - A'y - r is not within the feasibility tolerances; otherwise writes
// the bound into dualobj.
//
// With overbox given (n entries, not r), a wrong sign does not fail the
// bound, nor a residual up to 100 times the tolerances: each column's cost
// c - A'y is taken at the end of its box that its sign picks, which bounds
// the column's term wherever it sits, so a residual the LP left (its duals
// are only as exact as its scaled tolerances) lowers the bound by what it
// can cost over the box. overbox receives these costs, the reduced costs
// that go with the bound. A larger residual, or one on a column without a
// bound on its side, still fails.
bool lpdualbound(int n, const Arr<double>& x, const Arr<double>& xl, const Arr<double>& xu,
                 const Arr<double>& c, const Arr<double>& r, double& dualobj,
                 Arr<double>* overbox = nullptr);

// True when x lies within its bounds and every LP row holds at x, up to the
// feasibility tolerances.
bool lpprimalcheck(int n, const Arr<double>& x, const Arr<double>& xl, const Arr<double>& xu);

// Farkas test of the ray in rowdual (price orientation): true when it proves
// that no point of the box [xl, xu] satisfies the LP rows.
bool lpfarkas(int n, const Arr<double>& xl, const Arr<double>& xu);

}  // namespace tov
