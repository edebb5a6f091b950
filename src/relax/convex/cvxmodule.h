// Module data of the convex relaxation of term groups: the groups of
// elementary terms whose combined curvature is known, the per-kind lists of
// the initial outer approximation, option words and timers. Built once per
// run by cvxinit (cvxsetup.h), read by the cut rounds and the initial outer
// approximation of every node, released by cvxfree.
#pragma once

#include "foundation/array.h"

namespace tov {

// Kinds of a term group.
enum GroupKind {
  GroupAbs = -1,        // y = |x|
  GroupUnivariate = 0,  // y = c*f(x), f one of x^p, a^x, log x
  GroupProduct = 1,     // product of univariate functions of distinct variables
  GroupSumPower = 2,    // power of a sum of mono terms
  GroupLogSum = 3,      // logarithm of a sum of pow terms
  GroupPerspective = 4,  // v times a sum of logs of v/p_i or exponentials b_i^(p_i/v)
  GroupPowerProduct = 5,  // product of powers of distinct variables
  GroupAffine = 6,       // (a1 u + c1)(a2 u + c2) or (a1 u + c1)/(a2 u + c2)
};

// One group; the lists are 1-based. For kinds -1..4 and 6 the entries
// 1..size-1 of indices are the operands and entry size is the result.
struct TermGroup {
  int cuttype = 0;  // side class: 0 under-estimators only, 1 over only, 2 both;
                    // kind 5: the result variable (all size entries are factors)
  int kind = 0;
  int size = 0;
  int nvars = 0;  // entries that are not repeats
  int skip = 0;   // 1: the cut round passes the group by
  int loc = 0;    // perspective groups: position of the perspective variable
  Arr<int> indices, functions, repeats;
  Arr<double> powers, coefficients;
};

// A constraint row made only of squares, sum coefs(i)*x_i^2 <= rowup with
// exactly one negative coefficient (at negpos): a cone around the axis of
// that variable. vars are the squared variables in increasing order, sqvars
// the columns of their squares in the row, coefs permuted alike.
struct ConeRow {
  int rowstart = 0;  // position of the row's first entry in the linear rows
  int nentries = 0;
  int negpos = 0;
  double rowup = 0;  // the row's upper bound (within 1e-10 of 0)
  Arr<int> vars, sqvars;
  Arr<double> coefs;
};

// A product w = x*y whose factors also have square terms. auxvars: the
// square of lowvar, the square of highvar, w; order: the positions 1..3 of
// auxvars listed by increasing column.
struct ProductSquare {
  int lowvar = 0, highvar = 0;
  int auxvars[3] = {0, 0, 0};
  int order[3] = {0, 0, 0};
};

// The quadratic part of one linear row over its variables vars (increasing):
// x'Ax with A(k,k) the coefficient of the square of vars(k) and A(i,j) half
// that of the product of vars(i) and vars(j), and the eigen decomposition
// A = V diag(eigvals) V' (eigvals increasing, eigvecs column k of unit norm).
struct QuadForm {
  int nvars = 0, nterms = 0;
  int cuttype = 0;  // 0 row bounded above (or the objective), 1 below, 2 both
  int negeigs = 0;  // eigenvalues below -1e-10
  int eigenrows = 0;  // 1: a term variable for every pair the eigen rows need
  int defrow = 0;   // linear row of the form; the objective row is mrows
  // Set by the rows for linear bound tightening (aquad.h).
  int centred = 0, defines = 0, usage = 0, active = 0;
  double centrevalue = 0;
  Arr<int> terms;     // entry position of each term (objective forms: within the row)
  Arr<int> vars;
  Arr<int> termcols;  // column of each term's entry
  Arr<int> termpos;   // k when the term's column is vars(k), else 0
  Arr<double> eigvals;
  Arr2<double> eigvecs;  // nvars x nvars
  Arr<double> centre;
  Arr<double> coefficients;  // coefficient of each term's entry in the row
  // Column of the product of vars(i) and vars(j), i <= j, at packed position
  // i + j(j-1)/2; 0 when the form has no such term.
  Arr<int> paircols;
};

struct CvxRelModule {
  Arr<TermGroup> groups;  // 1..ngroups
  int ngroups = 0;
  int nquad = 0, ncone = 0, nsquares = 0, ntriplets = 0;
  // Quadratic forms 1..nquad; the last objforms of them come from the
  // objective row when objformflag is 1. nvmax, ntmax: largest nvars, nterms.
  Arr<QuadForm> quads;
  int objformflag = 0, objforms = 0, nvmax = 0, ntmax = 0;
  int nstatic = 0;  // definite forms (static rows, ellipsoid rows)
  // The objective row at set-up, kept for the static rows.
  int objcount = 0;
  Arr<int> objcols;
  Arr<double> objcoefs;
  Arr<ConeRow> cones;            // 1..ncone
  Arr<ProductSquare> squares;    // 1..nsquares
  // Triplets of pairwise products: 6 entries each (x1, x2, x3 increasing,
  // then the products of (x1,x2), (x2,x3), (x1,x3)), and 3 each giving the
  // positions 1..3 of the three products by increasing column.
  Arr<int> triplets, tripletorder;

  // Initial outer approximation: group numbers by list, and the slopes of the
  // tangents being built (nouter entries).
  int oaflag = 0;
  int nouter = 4;
  Arr<int> chainlist, monolist, powlist, loglist;
  int nchain = 0, nmonolist = 0, npowlist = 0, nloglist = 0;
  Arr<double> oapoints;

  int mrows = 0;     // linear rows at set-up
  int prodseen = 0;  // a group the group tightening can use was recorded
  int tripletpool = 0;

  // Option words after the set-up's adjustments.
  int newcvxcuts = 1, cvxmultiq = 1, cvxstatq = 1, cvxmultiqcut = 1, cvxequad = 1,
      tripletsdo = 1;

  // CPU timers: everything, the set-up, the initial outer approximation,
  // the cut rounds, the group tightening.
  double cvxtime = 0, cvxinittime = 0, cvxpowtime = 0, cvxcutstime = 0, cvxbttime = 0;
};

CvxRelModule& cvxmodule();

}  // namespace tov
