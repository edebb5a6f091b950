// The convexity detection's private copy of the model and the work arrays of
// its engines. Loaded by iscvxload at each set-up call of iscvx, read and
// rewritten by the engines, released by iscvxfree. No other part of the
// solver reads or writes it.
//
// Numbering: module variables are the kept model variables in model order;
// 1..cvxnorig are original, cvxnorig+1..cvxnvar auxiliary. Module rows are
// the kept model rows in model order, then the objective row, always the
// last (cvxmrow). Every array is 1-based. Every term list lies in decreasing
// order of its result variable; the entries of every row lie in increasing
// variable order, so a row holding an auxiliary ends with one and a
// definition row ends with the variable it defines.
//
// Codes in nlinvar (the model's term codes): 10*t + k on an auxiliary, k its
// kind (0 defined by module row t, 1 log, 2 pow, 3 monomial, 4 bilinear) and
// t its term; on an original variable -19 when it is an operand of a term or
// lies in a definition row, -29 when it is discrete and no such operand, else
// 0; -13 on an auxiliary the load dropped. The kind of a code is its
// remainder by 10 under truncating division, so negative codes have none.
#pragma once

#include "foundation/array.h"

namespace tov {

// A row bound at or beyond this magnitude counts as absent.
constexpr double kCvxInfBound = 1e20;
// The value a dropped row side gets.
constexpr double kCvxNoBound = 1e51;
// Bounds of the variables the general set-up adds.
constexpr double kCvxFreeBound = 1e50;

// Term kinds of a code.
enum CvxTermKind { CvxLinear = 0, CvxLog = 1, CvxPow = 2, CvxMono = 3, CvxBil = 4 };

struct ConvexityModule {
  // ---- Counts and capacities
  int cvxnvar = 0, cvxnvarcap = 0;   // module variables; allocated length of nlinvar
  int cvxnorig = 0;                  // original module variables
  int cvxmrow = 0, cvxmrowcap = 0;   // module rows (objective last); length of alinlo, ...
  int cvxnnzcap = 0;                 // allocated length of jalin, alin
  int cvxmmono = 0, cvxmmonocap = 0;
  int cvxmbil = 0, cvxmbilcap = 0;
  int cvxmpow = 0, cvxmpowcap = 0;
  int cvxmlog = 0, cvxmlogcap = 0;
  int cvxnlinrowdef = 0;  // rows that define an auxiliary linearly
  int cvxnnondiff = 0;    // monomials marked in nondiff
  int cvxnvarload = 0;    // cvxnvar when the general set-up starts

  // ---- Rows, filled by the load
  Arr<int> ialin;               // row starts (cvxmrow + 1)
  Arr<int> jalin;               // variable of each entry
  Arr<double> alin;             // coefficient of each entry
  Arr<double> alinlo, alinup;   // row bounds
  Arr<int> alinkind;            // row kind copied from the model
  Arr<int> nlinvar;             // term code of each module variable
  Arr<int> cvxkeep;             // per model variable: 1 when it is a module variable
  Arr<int> inlinrow;            // per module variable: 1 when it lies in a model row
                                // the load dropped (a row linear in original variables)

  // ---- Term lists: w = x^p, w = x*y, w = a^x (powp holds a), w = log x
  Arr<int> monox, monoy;
  Arr<double> monop;
  Arr<int> bilx, bily, bilw;
  Arr<int> powx, powy;
  Arr<double> powp;
  Arr<int> logx, logy;

  // ---- Set by the driver at each call
  Arr<double> cvxxlo, cvxxup;  // the box under test, by module variable
  Arr<int> linrowdef;          // per row: 1 when it defines an auxiliary of kind 0
  Arr<int> nondiff;            // per monomial: 1 when folding marked it non-differentiable
  Arr<int> rowlist;            // rows an engine works on
  int cvxnrowlist = 0;

  // ---- Work data shared by the engines
  Arr<int> fixnow;    // per variable: fixed at this call
  Arr<int> fixperm;   // per variable: fixed at an earlier root call, for good
  Arr<int> badorig;   // per original variable: blocking
  Arr<int> signreq;   // per variable: 0 none, 1 lower >= 0, -1 upper <= 0, -2 fixed at 0
  Arr<int> signpos, signneg;  // per variable: base of an odd power with a positive / negative coefficient
  Arr<int> chainqueue;        // work queue, one slot per variable
  Arr<int> mustfix;           // quadratic engine, per original variable
  Arr<int> rowclass;          // quadratic engine, per row
  Arr<int> rowexpanded;       // per row: an expansion was written into it
  Arr<int> monoexpand;        // per monomial: 0 not examined, 1 expand, -1 do not
  Arr<int> bilexpand;         // per bilinear term, the same
  Arr<int> prodlist;          // product variables of an expansion
  Arr<double> prodcoef;       // their coefficients
  int cvxnfixperm = 0;        // original operand variables fixed for good
  int cvxnlinonly = 0;        // original variables that are operands of no term
  int cvxmloglive = 0, cvxmpowlive = 0, cvxmmonolive = 0, cvxmbillive = 0;
  int cvxnbadorig = 0;        // pending blocking marks on original variables
  int cvxnsignreq = 0;        // pending sign requirements
  // 1 once the set-up call of the chosen engine has classified the rows; an
  // engine that returns before classifying leaves it 0, and the driver then
  // sets the module up again at the next call.
  int cvxclassified = 0;

  // ---- General engine
  Arr<int> varcurv, varmono, vararg;  // per variable: class, monotonicity, argument
  Arr<int> nodecurv, nodemono;        // node copies of varcurv, varmono
  Arr<int> entrystat;                 // per row entry
  Arr<int> bilskip;                   // per bilinear term
  // What the eigenvalue test of the quadratic groups (iscvxeig) proved at the
  // set-up call: per row entry of a product, 1 when its group is convex, 2
  // concave (with the row's coefficients); per variable, 1 for a power in
  // [1/2, 1] of a definition that is a semidefinite form plus a
  // non-negative constant, convex on every box.
  Arr<int> formstat, formvar;
  int cvxnentry = 0, cvxngood = 0, cvxnbad = 0, cvxopen = 0, cvxmonoopen = 0;
  // What the general engine proved over the box storedlo, storedup of the
  // original variables (its set-up call, narrowed by later root calls);
  // every later box inside it inherits these verdicts.
  Arr<int> rowstat;    // per row: 0 not judged, 1 convex, 3 convex where the
                       // sign requirements hold, -2 open (re-tested per box)
  Arr<int> conelist;   // the variables under the open rows, increasing
  int cvxncone = 0;
  Arr<double> storedlo, storedup;

  // ---- Two-sided rows that lost a side to a slack variable (row
  // preparation). The relaxation holds only while the slack can move
  // without bound in direction slackdir (+1 up, -1 down) on the box.
  Arr<int> slackvar, slackdir;
  int cvxnslack = 0;
};

// The one module instance.
ConvexityModule& convexitymodule();

// Kind and term of a code.
inline int cvxkind(int code) { return code % 10; }
inline int cvxterm(int code) { return code / 10; }

// Fixing test of a variable with bounds [lo, up]: width at most
// 1e-8 * max(1, |up|).
inline bool cvxfixed(double lo, double up) {
  const double t = (up >= 1.0 || up <= -1.0) ? 1e-8 * (up < 0 ? -up : up) : 1e-8;
  return up - lo <= t;
}

}  // namespace tov
