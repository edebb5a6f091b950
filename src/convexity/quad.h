// Quadratic convexity engine: models whose nonlinear terms are squares
// w = x^2 and products w = x*y, the operands being original variables or
// auxiliaries that a linear row defines.
//
// The engine lists the rows whose convexity matters (one-sided or free rows
// that hold auxiliaries, read as a*x <= u, and the objective row) and decides
// them as cheaply as it can: by the variables the box fixes (a fixed operand
// makes a product linear), by the signs of the squares and the 2x2 minors of
// the products, and only then by the eigenvalues of the connected groups of
// each undecided row. A linear-defined operand is tested as a variable of its
// own: a form that is positive semidefinite in the original variables and
// such operands stays so when the operands are replaced by their linear
// definitions.
//
// What the root calls learn is kept for the node calls: the variables that
// must be fixed (negative squares), the products that failed a 2x2 minor, the
// groups with negative eigenvalues (components), and every set of fixed
// variables that made a node convex (fixing patterns).
#pragma once

#include "convexity/engines.h"
#include "foundation/array.h"

namespace tov {

// Most cells of the engine's dense row-by-variable and row-by-product marks.
// A model past it (8,000 rows by 40,000 products would be a 1.3 GB fill with
// no time check) gets no convexity claim from this engine.
constexpr long long kQuadCellCap = 50000000LL;

struct QuadEngine {
  int cvxnrowcvx = 0;    // listed rows with rowclass 1
  int cvxnrowncvx = 0;   // listed rows with rowclass -1 or -2
  int cvxnmustfix = 0;   // variables marked in mustfix
  int cvxnbadbil = 0;    // products marked in badbil
  int cvxsignfail = 0;   // some listed row has rowclass -1 (committed at the root)
  int cvxeigfail = 0;    // some listed row has rowclass -2 (committed at the root)
  int cvxmbilleft = 0, cvxmmonoleft = 0;  // products and squares not made linear for good
  // Work of the budgeted sections, whole run: the expansion counts a
  // thousand units a product entry it writes, the eigenvalue tests the cube
  // of each matrix order (eigencubes()).
  double cvxexpandwork = 0, cvxeigwork = 0;

  // Per listed row r, column r of an nvar-tall table: the operands of the
  // row's negative squares; and the products that failed a 2x2 minor.
  Arr<int> negsqvars, badbilrow, badbil;
  int negsqheight = 0;  // entries per column of negsqvars (the module's variables)

  // Stored eigen components (in eigenwork's compvar, compcoef, comppos).
  Arr<int> compdim, compnnz, compneg;
  int compcap = 0;
  int cvxncomp = 0, cvxncompvar = 0, cvxncompterm = 0;

  // Fixing patterns: cvxnpattern patterns of cvxnorig entries each.
  Arr<int> cvxpattern;
  int cvxpatterncap = 0, cvxnpattern = 0;
};

QuadEngine& quadengine();

// The engine itself (iscvxquad) and its release (iscvxquadfree) are declared
// with the other engines in engines.h.

// Steps of the engine, in quadrows.cpp and quadeig.cpp (all on module data).
// Multiplies out, in the listed rows that are not convex by their signs as
// written, the squares and products of linear-defined auxiliaries into
// squares and products of original variables. False on a refused allocation.
// entries receives the number of product entries written.
bool quadexpand(long& entries);
// Sign and 2x2 classification of the listed rows at the set-up call; code
// -1 (refused allocation, or every free nonlinear variable must be fixed), 2
// (every listed row convex) or 0.
void quadclassify(int nbilfix, int nfree, int& code);
// Root re-check after new fixings: clears the marks the fixings settle and
// re-opens (or drops, when linear now) the nonconvex rows left without
// marks. code 2 when every remaining row is convex; reopened tells whether
// some row went back to the undecided class.
void quadrecheck(int& code, bool& reopened);
// Eigenvalue decision of the undecided listed rows at the root; stores the
// groups with negative eigenvalues as components. code 2, 0 (all decided),
// -1 (failure) or unchanged.
void quadeigroot(int first, int& code);
// Node re-tests without the node's fixed variables. quadcomptest: the stored
// components; 1 when all pass, 0 when one fails, -1 on a LAPACK failure.
// quadeignode: the rows that failed the sign and 2x2 tests; code 2 when all
// pass (the node's fixing pattern is stored), else 0.
int quadcomptest();
void quadeignode(int& code);
// Stores the current fixed set of original variables as a fixing pattern,
// removing stored patterns that contain it. flag 1 when stored.
void quadpattern(int& flag);
// True when variable v keeps one sign on the box cvxxlo, cvxxup (for a
// linear-defined auxiliary also by the range of its definition).
bool quadonesign(int v);
// Index of a stored pattern contained in the current fixed set, 0 if none.
int quadpatterncover();

}  // namespace tov
