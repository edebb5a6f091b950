// Values, slopes and curvature of elementary univariate terms and of products
// of them, used by the convex relaxation, its cut rounds and (with the same
// contracts) by the envelope relaxation and the convexity tests.
//
// Function codes of a univariate term f: 1 x^p, 2 a^x (p holds the base a),
// 3 (log x)^p. Curvature classes (expclass): 0 linear, 1 convex, 2 concave,
// -1 odd power above 1 whose box has 0 inside, -2 not classified. Side
// classes: 0 only under-estimators needed, 1 only over-estimators, 2 both.
// Every routine keeps no state and allocates nothing.
#pragma once

#include "foundation/array.h"

namespace tov {

// The undefined value of a slope or value that cannot be computed.
constexpr double kUndefined = -111111.0;
// True when v is the undefined value (tolerance 1e-8).
inline bool isundefined(double v) { return v > kUndefined - 1e-8 && v < kUndefined + 1e-8; }

// True when the box [l, u] pins its variable: bounds equal, or crossed by a
// rounding error. Only such an operand folds into a group's constant (at the
// bound). A narrow box is no such box: folding its variable at any point
// would make the group's rows miss the rest of the box by up to the width
// times the magnitude of the other factors, so it stays an operand.
inline bool pinned(double l, double u) { return !(u > l); }

// Nearest integer, halves away from zero.
int nearestint(double p);

// c*x^p and its slope. A NaN x, and a power that is not a number (0 to a
// power <= 0, a negative base with a fractional exponent), give the value
// |cap| with the sign of c and the slope u. |c| <= 1e-6 gives 0 and 0. An
// exponent within 1e-6 of an integer uses the integer power; a base beyond
// +-min(1e31, cap) is clamped; |x^p| >= cap gives |x^p| with the sign of c
// and slope u; a slope of magnitude >= min(1e30, cap) becomes u.
void monoval(double x, double p, double& value, double& deriv, double c, double u, double cap);

// a^x and its slope at x itself, for rows anchored at x: the caps of
// powvalgrad (a <= 0 gives |cap| and slope u; x log a above 50 gives cap for
// both, at or below -50 gives 0 for both; a NaN gives a NaN value and slope
// u) but x is not rounded to a near integer, so that the value, the slope
// and the anchor belong to one point.
void basepowat(double a, double x, double cap, double& value, double& deriv, double u);

// The point t of [a, b] at which the tangent of x^p passes through
// (x0, x0^p), x0 = l for dir 1 and u for dir -1. fail is 1 when none is
// found. The returned t lies on the safe side of the exact point: the
// tangent at t never passes above (dir 1) or below (dir -1) x0^p.
void powtangentpt(double a, double b, double l, double u, double p, int dir, double& t,
                  int& fail);

// Value v and slope g of term (code, p) at x, code 3 being (log x)^p; false
// when the slope is undefined (a logarithm of x <= 0 or of x with
// 1/x >= 1e10) or the value reaches the cap.
bool termslope(int code, double x, double p, double cap, double& v, double& g);

// Parity flag: 1 when p is within 1e-8 of an odd integer, -1 of an even one, else 0.
void oddeven(double p, int& parity);
int parityof(double p);

// Curvature class of term (code, p) over [l, u]; class unchanged for an unknown code.
void expclass(int code, double p, double l, double u, int& cls);
// Side of the base of the power over [l, u]: 1 nonnegative (or no odd
// power), -1 nonpositive odd power, 0 odd power with 0 inside the box.
void curvside(int code, double p, double l, double u, int& side);
// f(x) of term (code, p); ok = 1 when the value lies below the cap.
void termval(int code, double x, double p, double cap, double& value, int& ok);

// 1 when f1(x1)*f2(x2) is shown concave (curvclass) or convex (paircurv) over the box.
void curvclass(int code1, int code2, double p1, double p2, double l1, double u1, double l2,
               double u2, int& flag);
void paircurv(int code1, int code2, double p1, double p2, double l1, double u1, double l2,
              double u2, int& flag);
// Entries 1..n-1 of a group (entry n is its result): 1 when their product is
// shown convex (monoconvex) or a weighted geometric mean with weights adding
// to at most 1 (convexweights).
void monoconvex(int n, const int* codes, const double* p, const double* l, const double* u,
                int& flag);
void convexweights(int n, const int* codes, const double* p, int& flag);

// Per-variable roles for group detection. varside: -1 in no row considered,
// 2 in a row that defines an introduced variable, 0 or 1 from the objective
// (coefficient > 0 or <= 0); the operand flags are 1 where the variable is
// an operand of a term of that kind. monochain is 1 when a mono term has an
// introduced operand.
struct VarRoles {
  Arr<int> varside, logop, powop, monoop, bilop;
  int monochain = 0;
};
// rowtype(r) of the rows 1..m-1 (row m is the objective row). Rows of type
// kRowDefinesAux have their defined variable as last entry, which is left out.
void varroles(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int m,
              int norig, int n, const Arr<int>& rowtype, int mlog, int mpow, int mmono, int mbil,
              const Arr<int>& logx, const Arr<int>& powx, const Arr<int>& monox,
              const Arr<int>& bilx, const Arr<int>& bily, const Arr<int>& bilw, VarRoles& roles);
// Side class of variable j.
int varclass(const VarRoles& roles, int j);

}  // namespace tov
