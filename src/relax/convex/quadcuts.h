// Rows of the quadratic forms in the cut round. In the eigenbasis of a form,
// y_k = v_k'x, the form is q(x) = sum_k eigvals(k) y_k^2 and the row's terms
// give lin(w) = sum_t a_t w_t = q(x) wherever every w_t equals its product.
// Mode 0 (a defining row bounded above) under-estimates q: secants of the
// concave directions over the box's range of y_k, tangents of the convex
// ones at the point; the row is q_under(x) - lin(w) <= 0. Mode 1 (a row
// bounded below) over-estimates q the mirror way: lin(w) - q_over(x) <= 0.
#pragma once

#include <vector>

#include "foundation/array.h"
#include "relax/convex/cutbuffer.h"
#include "relax/convex/cvxmodule.h"

namespace tov {

// One form at the LP point: the projections ybar and their ranges [yl, yu]
// over the box (filled for the secant directions of the mode), and the
// bounds of the form's variables.
struct QuadPoint {
  std::vector<double> ybar, yl, yu, xl, xu;
};

// Fills ybar, the variable bounds and, for the secant directions of the
// mode, the ranges. False when a value is not finite or a secant direction
// has a variable without finite bounds (the form gives no row then).
bool quadpoint(const QuadForm& q, const Arr<double>& xl, const Arr<double>& xu,
               const Arr<double>& x, int mode, double infinity, QuadPoint& P);

// Violation of the mode's row at the point, and its divisor rho: a
// violation in (1e-8, 1e-5) is raised to 1.1e-5 with rho = viol/1.1e-5,
// otherwise rho = 1. Any other mode leaves viol as it is.
void quadviol(const QuadForm& q, const QuadPoint& P, const Arr<double>& x, int mode,
              double& viol, double& rho);

// Appends the mode's row divided by rho; false when its numbers fail the
// scaling tests (nothing appended then).
bool quadrow(const QuadForm& q, const QuadPoint& P, int mode, double rho, double infinity,
             CutRowBuffer& buf);

// Eigen rows. With W_ij the term variable of the product of vars(i) and
// vars(j), s_k = sum_ij V(i,k) V(j,k) W_ij equals y_k^2 wherever the term
// variables equal their products, so every direction k gives the rows
//   tangent at ybar_k:  2*ybar_k*y_k - s_k <= ybar_k^2,
//   secant over [yl_k, yu_k]:  s_k - (yl_k + yu_k)*y_k <= -yl_k*yu_k,
// valid at every point of the model. The mode takes, per direction, the
// side the whole form's row takes (mode 0: tangents where the eigenvalue is
// positive, secants where it is negative; mode 1 the other way). Unlike the
// whole form's row, they keep the directions apart, so one round bounds
// each direction's square on its own.
//
// True when the form has a term variable for every pair (i, j) that some
// eigenvector needs (V(i,k) and V(j,k) both nonzero): its eigen rows can be
// written.
bool eigenrowsof(const QuadForm& q);

// The violation of direction k's row of the mode at the point, times
// |eigvals(k)|. P as filled by quadpoint for the mode.
double eigenviol(const QuadForm& q, const QuadPoint& P, const Arr<double>& x, int k, int mode);

// Appends direction k's row of the mode; false when its numbers fail the
// scaling tests (nothing appended then).
// Entries below 1e-8, or below 1e-8 times the row's largest coefficient,
// leave the row with their worst case over the box [xl, xu] (no row when such a column
// has no finite bound).
bool eigenrow(const QuadForm& q, const QuadPoint& P, int k, int mode, const Arr<double>& xl,
              const Arr<double>& xu, double infinity, CutRowBuffer& buf);

// Sizes the round's work for forms of up to nvmax variables and ntmax terms
// (once, at set-up), so that no round allocates.
void quadcutsize(int nvmax, int ntmax);
// Releases the round's work (the last anchor and points among it).
void quadcutsfree();

// The quadratic-form step of the cut round: for every form the violated
// rows, whole and per eigen direction, of the sides its defining row bounds
// (option word cvxmultiqcut). anchor, when given (a good point of the
// model, such as the incumbent), adds the tangent rows at that point
// clipped into the box: the LP point alone gives one tangent per round,
// far from the optimum while the bound is weak, and the tangent plane at
// the optimum of a convex form bounds it there.
void quadformcuts(CutRowBuffer& buf, const Arr<double>& xl, const Arr<double>& xu,
                  const Arr<double>& x, double infinity, const Arr<double>* anchor = nullptr);

// The tangent rows at one given point only (the anchor's rows of
// quadformcuts, for the sides each form's defining row bounds; the
// directions' rows only when directions is set), under a cut-row box of
// [xl, xu]: for a node whose local solve of the continuous relaxation gave a
// point, the tangent plane of the whole form there bounds a convex form at
// the node's continuous optimum at once.
// With always set the whole form's row is written whether x violates it
// or not (x may then be any point, such as one made for another box).
void quadanchorcuts(CutRowBuffer& buf, const Arr<double>& xl, const Arr<double>& xu,
                    const Arr<double>& x, double infinity, const Arr<double>& anchor,
                    bool directions, bool always = false);

}  // namespace tov
