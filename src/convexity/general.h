// Shared pieces of the general convexity engine: the curvature algebra, the
// per-box classifier of the module's variables and rows (general.cpp), the
// product and power-of-a-sum patterns (patterns.cpp) and the stored
// classification that node calls re-test (classify.cpp).
//
// A curvature describes a module variable as a function of the original
// variables over a box: affine, convex, concave or unknown. Each code keeps
// the value of the matching class in varcurv.
#pragma once

#include <vector>

#include "convexity/module.h"

namespace tov::cvxgen {

enum Curv { Affine = 0, Convex = 1, Concave = 2, Unknown = -3 };

constexpr double kTol = 1e-8;
constexpr double kHuge = 1e50;

// Curvature of c*f for f of curvature k.
int scaled(int k, double c);
// Curvature of a sum of a term of curvature a and one of curvature b.
int added(int a, int b);
// Curvature of f(u): f has curvature fk and monotonicity fm (1 increasing,
// -1 decreasing, 0 unknown) over the range of u, u has curvature uk.
int composed(int fk, int fm, int uk);

struct Range {
  double lo = -kHuge, up = kHuge;
  bool fixed() const { return lo > -kHuge && up < kHuge && cvxfixed(lo, up); }
};
Range meet(Range a, double lo, double up);

// A range and a curvature per module variable over the box of one call.
// Only the variables a call classified hold values.
struct GenState {
  Arr<Range> range;
  Arr<int> curv;
  void size(int n);
};

// Curvature and monotonicity of x^p over [l, u]; false when undefined.
bool powerclass(double p, double l, double u, int& k, int& mono);

// ---- Per-box classifier (general.cpp)
// Range and curvature of variable v from the box cvxxlo, cvxxup of the
// original variables and the values of the variables below v.
void classifyvar(const ConvexityModule& m, GenState& s, int v);
// classifyvar on every module variable in increasing order; false when the
// clock stopped it (the classes are then incomplete and unusable).
bool classifyall(const ConvexityModule& m, GenState& s);
// True when row r has equal finite sides (as a definition row has).
bool equalityrow(const ConvexityModule& m, int r);
// True when row r is a constraint row to judge (not a definition row) with
// at least one side, or the objective row.
bool judgedrow(const ConvexityModule& m, int r);
// True when row r accepts the curvature of its sum. A product of two free
// original variables counts with the curvature of its quadratic group as
// the set-up's eigenvalue test proved it, unknown when it proved none.
bool rowconvex(const ConvexityModule& m, const GenState& s, int r);
// True when row r holds a product of two free original variables.
bool rowhasform(const ConvexityModule& m, const GenState& s, int r);
// True when a term of curvature k with coefficient c is acceptable in row r
// by itself: affine in a two-sided row, not concave under an upper side or
// in the (minimised) objective, not convex under a lower side alone.
bool entryacceptable(const ConvexityModule& m, int r, int k, double c);
// Marks in blocked (per original variable) every free original operand
// variable that lies alone in its row under a term of strict curvature whose
// sign the row cannot accept: on every box where it is free that row is not
// convex. Only the rows in rows are read.
void markblocked(const ConvexityModule& m, const GenState& s, const std::vector<int>& rows,
                 Arr<int>& blocked);
// The variables directly under v: the operands of its term, or the entries
// of its definition row before v.
void operandsof(const ConvexityModule& m, int v, std::vector<int>& out);

// ---- Patterns (patterns.cpp)
// Curvature of the product result of a bilinear term with factors a and b:
// fixed factors, x*log(x), relative entropy (also a factor times a sum of
// logs of ratios over it), perspective of the exponential, products of
// univariate factors of distinct original variables (also chains of
// products of them); else unknown. w is the product's result.
int productcurv(const ConvexityModule& m, const GenState& s, int w, int a, int b);
// The term whose bilx is q states bilw = q * bily, so q = num / den.
bool quotientof(const ConvexityModule& m, int q, int& num, int& den);
// The monomial result z = w^q of an affine base w: its term, or 0.
int affinepower(const ConvexityModule& m, const GenState& s, int z);
// Curvature of the monomial term t, (f1(x1) * f2(x2) * ...)^q, when its
// base is a product (or a chain of products) of univariate factors
// (powers, exponentials, powers of logs) of distinct original variables,
// each non-negative on its box: the product of the factors raised to q,
// judged by paircurv and curvclass (two factors) or monoconvex and
// convexweights (more). Unknown for any other term.
int productpowercurv(const ConvexityModule& m, const GenState& s, int t);
// Curvature of the monomial term t, u^p, when u is a linear definition
// c0 + sum c_i * z_i of powers z_i = w_i^q of affine w_i: a power of at
// least 1 of a q-norm (q >= 1) is convex, a power of at most 1 of a
// q-"norm" with 0 < q <= 1 over non-negative w_i is concave. Unknown when
// the term has no such shape.
int sumpowercurv(const ConvexityModule& m, const GenState& s, int t);

}  // namespace tov::cvxgen

namespace tov {
// Releases the general engine's work state of the last call.
void cvxgenrelease();
}  // namespace tov
