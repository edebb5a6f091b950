// Tangent cuts of the nonlinear rows for the relaxation rounds: each listed
// row of StackedJacobian is linearised at a point,
//   lo - rho <= sum_j g_j y_j <= up - rho,  rho = f + c - sum_j g_j xhat_j,
// with f and g the row's value and gradient at xhat (rowgradeval), c its row
// constant and lo, up its bounds. tangentcuts linearises at the relaxation
// point and keeps a cut only when that point violates it; randtangentcuts
// linearises at random points of the variable box and keeps every cut. The
// coefficients come back with model variable columns, increasing in a row.
//
// The cut rows are appended to the caller's compressed-row arrays, all with
// lower bound 1 (the layout of the relaxation's round row sets): cut row q
// holds positions cutstart(q) .. cutstart(q+1) - 1 of cutval and cutcol and
// has the bounds cutlo(q), cutup(q); ncut and ncutnz count the rows and
// entries already there and are advanced. On return cutstart(ncut + 1) =
// ncutnz + 1. The extent of each array is its room: nothing is written
// beyond it, and a cut that does not fit is dropped.
//
// Rows are numbered as in StackedJacobian (NLP order); nlproworder maps such
// a row to its model row k, whose bounds are rowlo(k), rowup(k) (lower bound
// 1) and whose constant is rowconst(k) (lower bound 0). Points in NLP order
// are indexed by NLP position, points and boxes in model order by model
// variable, both from 1; nlpvarorder maps an NLP position to its model
// variable.
//
// A row whose evaluation fails, and a cut with a coefficient, a constant or a
// bound that is NaN or infinite, is skipped. A row bound that is itself
// infinite stands for no bound on that side: the cut gets -+infinity (the
// option's value) there. Both generators allocate nothing and print nothing.
// Result: 0, or -1 when some cut was dropped because an array was too short
// for it (a point or box not covering a row's columns counts the same).
#pragma once

#include "foundation/array.h"

namespace tov {

// Arguments 1 (inttol), 12, 13 and 14 (xlo, xup, nlpvarorder) are not read.
// ylevel is the point nlpylevel in model order; contol the violation
// tolerance: a cut is kept when its activity at ylevel lies below cutlo -
// contol or above cutup + contol (strictly).
int tangentcuts(const double& inttol, const double& contol, const int& ntanrows,
                const Arr<int>& rows, Arr<double>& cutval, Arr<int>& cutstart, Arr<int>& cutcol,
                int& ncut, int& ncutnz, const Arr<double>& nlpylevel, const Arr<double>& ylevel,
                const Arr<double>& xlo, const Arr<double>& xup, const Arr<int>& nlpvarorder,
                const Arr<double>& rowlo, const Arr<double>& rowup, const Arr<double>& rowconst,
                const Arr<int>& nlproworder, Arr<double>& cutlo, Arr<double>& cutup);

// Arguments 1 and 2 (inttol, contol) are not read. For each listed row with m
// NonlinearPattern entries, noutpervar * m attempts (the front end's option
// copies fopt.noutpervar and fopt.outgrid): nlpylevel is set to 0 at the
// row's columns and, for each pattern column v in order, to lo + (q/outgrid *
// 0.9 + 0.05) * (up - lo) with q = rand() % (outgrid + 1) and lo, up the box
// of model variable nlpvarorder(v). Every attempt draws, whether or not it
// yields a cut. An outgrid outside 1..100000 is taken as 20.
int randtangentcuts(const double& inttol, const double& contol, const int& ntanrows,
                    const Arr<int>& rows, Arr<double>& cutval, Arr<int>& cutstart,
                    Arr<int>& cutcol, int& ncut, int& ncutnz, Arr<double>& nlpylevel,
                    const Arr<double>& xlo, const Arr<double>& xup, const Arr<int>& nlpvarorder,
                    const Arr<double>& rowlo, const Arr<double>& rowup,
                    const Arr<double>& rowconst, const Arr<int>& nlproworder,
                    Arr<double>& cutlo, Arr<double>& cutup);

}  // namespace tov
