// Internal steps of the convexity detection: the model load and release, the
// row preparation, the cone test, the three engines and the general set-up.
//
// Every engine takes the set-up flag first (1 at the first call after
// iscvxreset), atnode (0 for the model's global box, nonzero for a node box)
// and the result code, which it sets to a convexity code (convexity.h). An
// engine sets convexitymodule().cvxclassified to 1 once its set-up call has
// classified the rows; one that returns before that leaves it 0.
#pragma once

#include <utility>
#include <vector>

#include "convexity/convexity.h"

namespace tov {

struct ConvexityModule;

// ---- Module (load.cpp)
// Fills the module from the model; status 1 when complete, 0 on a refused
// allocation (the module is then partly filled).
void iscvxload(const CvxModelInput& in, int& status);
// Releases every array of the module, the quadratic engine's included.
void iscvxfree();

// ---- Row preparation (prep.cpp), once per load
void iscvxprep();
// 1 when every slack whose row lost a side can still move without bound in
// the direction that restores the row, on the box cvxxlo, cvxxup.
bool cvxslacksfree();

// ---- Cone test (cone.cpp): flag 1 when the model, made of squares and square
// roots only, has the shape of a second-order cone model over the box
// cvxxlo, cvxxup. Needs linrowdef and rowlist sized to cvxmrow.
void iscvxmono(int& flag);

// ---- Engines
void iscvxsep(int& first, int atnode, int& code);   // separable.cpp
void iscvxgen(int& first, int atnode, int& code);   // general.cpp
// Quadratic engine. It spends the work budget cvxworklimit().
void iscvxquad(int& first, int atnode, int& code);
// Releases the quadratic engine's own work arrays and pattern store.
void iscvxquadfree();
// Work allowed to the quadratic engine at this load (iscvxtime's seconds in
// work units).
double cvxworklimit();

// ---- Quadratic parts shared with the general engine
// Curvature of the quadratic parts of the listed rows (general engine's
// set-up call): marks group entries in entrystat, counts cvxngood, classifies
// some auxiliaries. status 1 on success, 0 on a failure (memory, LAPACK).
void iscvxeig(int& status);
// The product variable of x1 and x2 (a square when equal), found among the
// terms or created; written into prodlist(pos). nbilnew or nmononew rises
// by one when a term is created. mark 1 keeps nondiff, monoexpand and
// bilexpand aligned with the term lists. ok 1 on success, 0 when a capacity
// cannot grow.
void cvxprodvar(int& x1, int& x2, int& nbilnew, int& nmononew, int& pos, int& mark, int& ok);

// ---- General set-up (fold.cpp, expand.cpp); status 1 on success
void iscvxfoldlog(int& status);
void iscvxfoldpow(int& status);
void iscvxfoldmono(int& status);
void iscvxfoldchains();
void iscvxgenexpand(int& status);
void iscvxtrim(int& status);

// ---- Shared helpers (driver.cpp)
// True when the run's time limit has passed, read at item k = 1 of a loop
// and every 256 items after (the clock read also reports a pending
// interrupt: timeleft). The engines' loops pass their 1-based index and stop
// without a claim; their budgets stay work counts. Without an index the
// clock is read.
bool cvxclockout(int k = 1);
// Marks the rows that define an auxiliary of kind 0 in linrowdef and counts
// them in cvxnlinrowdef.
void cvxmarkdefrows();
// True when v is an auxiliary of kind 0 (defined by a linear row).
bool cvxlineardefined(int v);
// True when v is original or an auxiliary of kind 0 whose definition row
// holds only original variables before it (an affine function of them).
bool cvxaffine(int v);
// v as sum of c_i x_i + d over original variables: itself for an original
// variable; for a linear-defined auxiliary, from its equality definition
// row holding only original variables before v. False otherwise.
bool cvxlinearform(const ConvexityModule& m, int v, std::vector<std::pair<int, double>>& f, double& d);

}  // namespace tov
