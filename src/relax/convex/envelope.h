// Envelope rows at an LP point for the single-term groups of the convex
// relaxation: w = s*f(x) with one univariate f (univarenv) and w = |x|
// (absenv). Each checks the row's numbers and appends at most one row to the
// cut-row buffer.
#pragma once

#include "foundation/array.h"
#include "relax/convex/cutbuffer.h"

namespace tov {

// w = s*f(x) over [l, u], f of code 1 (x^p), 2 (p^x) or 3 (log x; p not
// read), side class side, at the point (xbar, wbar). A negative s follows
// the project rule of mirrorside. Returns true when a row was appended.
bool univarenv(double xbar, double l, double u, double p, int code, double s, double wbar,
               int side, double cap, int colx, int colw, CutRowBuffer& buf);

// w = |x| over [l, u] with side class side at (xbar, wbar).
bool absenv(double xbar, double l, double u, double wbar, int side, double cap, int colx,
            int colw, CutRowBuffer& buf);

// w = s * x * a^x (form 2) or w = s * x * log x (form 3; a not read) over
// [l, u] with side class side at (xbar, wbar). The curvature comes from the
// sign of the second derivative over the whole box; a box on which it
// changes sign gives no row. A negative s follows mirrorside.
bool xprodenv(double xbar, double l, double u, int form, double a, double s, double wbar,
              int side, double cap, int colx, int colw, CutRowBuffer& buf);

struct TermGroup;

// A product group w = c * f1(x1) * ... * fK(xK) at the point x: operands
// whose bounds are equal fold into the multiplier (narrow ones stay). Over two or more variables
// the tangent plane of the convex or concave product is appended when the
// point violates it. When the factors left are functions of one variable,
// one factor goes to univarenv, x a^x and x log x to xprodenv, and any other
// convex or concave product gets its tangent or its chord over the box, by
// the side class. Appends at most one row.
bool productenv(const TermGroup& G, const Arr<double>& xl, const Arr<double>& xu,
                const Arr<double>& x, double cap, CutRowBuffer& buf);

// A product of powers w = c * x1^p * x2^-p (entries 1 and 2 of G, w the
// variable G.cuttype) with nonnegative operands: the bounds of w bound the
// ratio of the operands, lo * den <= num <= hi * den; appends the row the
// point violates (entries on the operands only, right-hand side 0).
// Operands whose bounds are equal fold into c.
bool powratioenv(const TermGroup& G, const Arr<double>& xl, const Arr<double>& xu,
                 const Arr<double>& x, double cap, CutRowBuffer& buf);

// w = (c[0] u + c[1]) (c[2] u + c[3]) (type 1) or w = (c[0] u + c[1]) /
// (c[2] u + c[3]) (any other type) over [l, u] with side class side at
// (ubar, wbar). A product gets tangents on its convex side only; a quotient
// gets tangents and chords on the branch of its pole that holds the box, and
// none when the pole lies inside the box.
bool affineenv(double ubar, double l, double u, const double* c, int type, double wbar, int side,
               double cap, int colu, int colw, CutRowBuffer& buf);

}  // namespace tov

namespace tov {

// Tangent planes and end values of whole groups. Entry lists are 1-based
// with n entries: entries 1..n-1 are the factors or terms, entry n is the
// group's result w. Each routine makes one candidate row
// sum coef(i)*x(i) <= rhs and sets ok when the point is cut off by enough
// (the violation rule of linrows.h); the cut round appends it. A multiplier
// s must be positive (a negative one is mirrored by the caller, mirrorside).

// Values at l and at u of the product of factors f_i(x) of one variable.
void prodends(const int* codes, const double* p, double l, double u, int n, double cap,
              double& pl, double& pu, int& ok);
// Tangent plane of w = s * prod f_i(x_i) at xbar: sense 1 under, 2 over.
void prodtangent(int n, const double* xbar, const int* codes, const double* p, int sense,
                 double s, double& rhs, double* coef, int& ok, double& viol, double cap);
// Tangent plane of w = (c(n) + sum c_i x_i^q)^r.
void sumpowtangent(const double* xbar, int n, double q, double r, const double* c, int sense,
                   double* coef, double& rhs, int& ok, double& viol, double cap);
// Tangent plane through the origin of w = x_k (c_k + sum c_i b_i^(x_i/x_k)).
void persptangent(int n, const double* xbar, const double* b, const double* c, int sense,
                  double* coef, double& rhs, int k, int& ok, double& viol, double cap);
// Row of G = (prod over i != k of x_i^p_i)^rho against x_k r^rho (all n
// entries are factors); negate flips the row.
void powprodcut(int n, const double* xbar, const double* p, int sense, double r, double rho,
                int k, int negate, double& rhs, double* coef, int& ok, double& viol,
                double cap);

}  // namespace tov
