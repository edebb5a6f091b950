// Curvature of quadratic row parts by groups, 2x2 forms and eigenvalues.
//
// A quadratic part of a row is a list of terms, each a square x^2 or a
// product x*y of two variables with a coefficient held in a row entry. The
// terms split into groups: the connected components of the graph whose
// vertices are the variables and whose edges are the terms. Each group has
// the symmetric matrix A with x'Ax equal to the group's part; it is built in
// upper packed storage (A(i,j), i <= j, at position i + j(j-1)/2) and its
// eigenvalues on the failing side of a test come from LAPACK (dsptrd, then
// dstegr with a value range, no eigenvectors).
//
// The work lists are process-global, shared by the general engine's test
// (iscvxeig) and the quadratic engine's tests. A row's variables and terms
// sit in stretches of compvar and compcoef that start after given offsets,
// so that the quadratic engine can keep stored components in front of them.
// Every per-variable and per-term array is grown for the row or group at
// hand; a refused growth is reported, never written past.
#pragma once

#include <functional>

#include "foundation/array.h"

namespace tov {

struct EigenWork {
  Arr<int> compvar;     // the row's variables (stretch after voff)
  Arr<int> compcoef;    // row entry of each term (stretch after toff)
  Arr<int> comppos;     // packed matrix position of each term
  Arr2<int> eigtermvar; // per term of the row: its two factor numbers in the row's variable list
  int termcap = 0;      // rows of eigtermvar
  Arr<int> eiggrpnvar, eiggrpnterm;  // variables and terms per group
  int grpcap = 0;
  Arr<int> eigkey, eigperm, eiggap;  // sort of a group's variables
  Arr<double> eigap;                 // packed group matrix
  int eigapcap = 0;
  Arr<double> eigd, eige, eigw, eigtau, eigwork;
  Arr<int> eigiwork;
  int eiglwork = 0, eigliwork = 0;
  int varcap = 0;  // entries of the per-variable LAPACK and sort arrays
  // Scratch of the grouping: group number per variable and per term, copies.
  Arr<int> grpofvar, grpofterm, grpcopy;
};

EigenWork& eigenwork();
// Releases every array of the eigen work lists and zeroes the capacities.
void eigenfree();

// Sizes the work lists for n variables (at least one): per-variable arrays
// n, packed matrix, term and group lists n(n+1)/2 when n < 10, else 100.
// Returns 0, or -1 when an allocation is refused.
int eigensetup(int n);

// Growth (doubling, contents kept) of the lists. Each returns 0 or -1.
int eigfitvars(int k);            // per-variable arrays hold k
int eigfitrowvars(int n);         // compvar holds n entries
int eigfitterms(int nt, int n);   // compcoef and comppos hold n entries, eigtermvar nt rows
int eigfitgroups(int ng);         // group counts hold ng entries
int eigfitmatrix(int k);          // eigap holds k(k+1)/2 entries

// Appends a term (row entry e, factors x and y, x == y for a square) to the
// row's stretches: its entry to compcoef(toff + nt + 1), its factors looked
// up in compvar(voff + 1 .. voff + nv) or appended, their numbers in
// eigtermvar(nt + 1, 1..2). nv and nt grow. Returns 0 or -1 (refused growth).
int eigaddterm(int voff, int& nv, int toff, int& nt, int e, int x, int y);

// Connected groups of a row's nv variables (compvar after voff) and nt terms
// (compcoef after toff, factor numbers in eigtermvar): ngroups, the largest
// group size maxsize, eiggrpnvar and eiggrpnterm; the two stretches are
// rewritten group by group, each group's members in their former order.
// Returns 0, or -1 when its scratch cannot be allocated.
int eiggroupsat(int nv, int voff, int nt, int toff, int& ngroups, int& maxsize);

// Factors of the module's term held in row entry e of its rows: a square's
// variable twice, a product's two variables in increasing order.
void eigtermfactors(int e, int& x, int& y);

// Factors of the term held in row entry e (x == y for a square).
using EigFactors = std::function<void(int e, int& x, int& y)>;

// Builds the packed matrix of a group of k variables (compvar(voff+1..voff+k),
// put in increasing order here) and m terms (compcoef(toff+1..toff+m), their
// positions written to comppos): the diagonal gets a square's coefficient,
// an off-diagonal position half a product's; terms at one position add up.
// Returns 0 or -1 (refused growth or failed sort).
int eigbuild(int k, int voff, int m, int toff, const EigFactors& factors,
             const Arr<double>& coef);

// The side of an eigenvalue test: convexity looks for eigenvalues below
// -1e-8, concavity for eigenvalues above 1e-8.
enum class EigSide { convex, concave };

// Number of eigenvalues of the packed matrix eigap of order k that fail the
// test: for the convexity side those below -1e-8 (at or below when
// inclusive), for the concavity side those above 1e-8 (at or above). For
// k <= 2 the eigenvalues are taken in closed form; LAPACK otherwise (eigap
// is overwritten). Returns 0, or -1 on a LAPACK error or refused growth.
int eigfailcount(int k, EigSide side, bool inclusive, int& nbad);

// Work of the eigenvalue tests so far in this process: the cube of the order
// of every matrix eigfailcount took (a count, so budgets on it repeat).
double eigencubes();

}  // namespace tov
