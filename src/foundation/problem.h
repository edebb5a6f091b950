// Problem set-up and solve entry of the solver core: the scalar dimensions
// that almost every subsystem reads, the status word shared with the front
// end, and the two entry points the hand-over calls once each, in order.
#pragma once

#include "foundation/array.h"

namespace tov {

// The status word `solstatus` (a 32-bit int owned by the front end, passed to
// both entries):
//   -100  a problem was handed over and no solve has run yet (set by setupproblem);
//      7  the problem data could not be allocated: the solve only reports this;
//   else  the termination status written by the solve.
// On entry to the solve a negative value keeps the CPU start time of the parse.
constexpr int kStatusHandedOver = -100;
constexpr int kStatusNoMemory = 7;

// Scalar dimensions of the core, stored once by setupproblem. The numbers in
// the comments are the positions of the hand-over arguments they come from.
struct ProblemDims {
  int n = 0;        // 31: all variables, original ones first (1..norig), then auxiliaries
  int norig = 0;    // 33: original variables
  int morig = 0;    // 32: model rows (rows of the original Jacobian)
  int ne = 0;       // 37: entries of the original Jacobian
  int numint = 0;   // 91: discrete variables, which are variables 1..numint
  int mmono = 0;    // 1: mono terms w = x^p
  int mbil = 0;     // 2: bilinear terms w = x*y
  int mpow = 0;     // 10: pow terms w = a^x
  int mlog = 0;     // 11: log terms w = log(x)
  int mlin = 0;     // 3: rows of the linear matrix (forms, convex and bilinear static rows, objective last)
  int nelin = 0;    // 38: entries of the linear matrix
  int ncut = 0;     // 4: static cut rows inside mlin (convex plus bilinear)
  int mlinbase = 0;   // mlin - ncut: the rows that are not static cut rows
  int nelinbase = 0;  // nelin - nzcut (5): entries outside the static cut rows
  int ncvxrows = 0;   // 6: convex static rows (first among the cut rows)
  int mref = 0;       // 30: row room of the relaxation matrix
  int neref = 0;      // 39: entry room of the relaxation matrix
  int nerefcuts = 0;  // 40: entries the first-kind rows of the relaxation families may add
  int mstack = 0;     // 34: rows of the stacked Jacobian (NLP order, objective gradient last)
  int nstack = 0;     // 35: its columns
  int nestack = 0;    // 36: its entries
  int nnobj = 0;      // 51: variables nonlinear in the objective
  int nnjac = 0;      // 52: variables nonlinear anywhere
  int nncon = 0;      // 53: nonlinear rows
  int neblock = 0;    // 54: entries of the leading nncon x nnjac block of the ordered Jacobian
  int nconvex = 0;       // 55: convex rows listed
  int nconvexrelax = 0;  // 57: convex relaxation-only rows listed

  // Result words of the relaxation set-ups: first-kind rows (R1) of each
  // family, the first-kind entries (N1) of the integer family, and the
  // second-kind rows and entries (R2, N2).
  int r1mult = 0;   // 12: multilinear groups
  int r1cvx = 0;    // 14: convex term groups
  int r1env = 0;    // 15: envelope groups
  int r1mip = 0;    // 17: integer cutting-plane structures (cuts per node)
  int n1mip = 0;    // 18: their nonzeros
  int r2mult = 0;   // 19
  int n2mult = 0;   // 20
  int r2spare = 0;  // 21: always 0
  int n2spare = 0;  // 22: always 0
  int r2cvx = 0;    // 23
  int n2cvx = 0;    // 24
  int r2mip = 0;    // 25
  int n2mip = 0;    // 26
  int r2bil = 0;    // 27
  int n2bil = 0;    // 28
  int r1bil = 0;    // 29: bilinear products

  double objadd = 0;  // 92: constant term of the objective

  // 97-103: CPU seconds of the relaxation set-ups, in this order:
  // multilinear, spare, convex (with its static rows), bilinear (with its
  // rows), spare, envelope, integer cutting planes.
  double setuptime[7] = {0, 0, 0, 0, 0, 0, 0};

  int nlpn = 0;  // variable count of the local NLP solve: a copy of n

  int rowwork = 0;  // max(mstack, mlin + 1, mref + 1): rows of the relaxation LP work arrays
  int nzwork = 0;   // max(nestack, n + nelin, neref + 1): entries of the same work arrays
  int modelislinear = 0;  // boolean word: true (-1) when mmono + mbil + mpow + mlog = 0
};
extern ProblemDims dims;

// The first linear matrix as the hand-over passes it to the relaxation
// set-ups: row-major values, row starts (m + 1) and column indices, row count
// and row bounds, all 1-based.
struct LinearRows {
  const Arr<double>* val = nullptr;
  const Arr<int>* start = nullptr;
  const Arr<int>* col = nullptr;
  int m = 0;
  const Arr<double>* lo = nullptr;
  const Arr<double>* up = nullptr;
};

// The four term kinds: w = x^p (mono), w = x*y (bilinear), w = a^x (pow),
// w = log(x); each array has max(count, 1) entries.
struct TermArrays {
  int mmono = 0, mbil = 0, mpow = 0, mlog = 0;
  const Arr<int>* monox = nullptr;
  const Arr<double>* monop = nullptr;
  const Arr<int>* monow = nullptr;
  const Arr<double>* powa = nullptr;
  const Arr<int>* powx = nullptr;
  const Arr<int>* poww = nullptr;
  const Arr<int>* logx = nullptr;
  const Arr<int>* logw = nullptr;
  const Arr<int>* bilx = nullptr;
  const Arr<int>* bily = nullptr;
  const Arr<int>* bilw = nullptr;
};

// The 104 values of the hand-over, by name, in their positional order. Counts
// are read; arrays are 1-based and read only (copied by the set-up), so the
// front end may free them once setupproblem returns. Positions 7-9, 13, 16,
// 41-47, 63 and 65-67 carry values the core does not use.
struct SetupArgs {
  int mmono = 0;          // 1
  int mbil = 0;           // 2
  int mlin = 0;           // 3: rows of the final linear matrix
  int ncut = 0;           // 4: initial cut rows
  int nzcut = 0;          // 5: their nonzeros
  int ncvxstat = 0;       // 6: S of the convex set-up
  int nbilstat = 0;       // 7: S of the bilinear set-up
  int rows2 = 0;          // 8: second-kind rows of the cut capacity
  int nz2 = 0;            // 9: second-kind nonzeros of the cut capacity
  int mpow = 0;           // 10
  int mlog = 0;           // 11
  int r1mult = 0;         // 12
  int spare13 = 0;        // 13
  int r1cvx = 0;          // 14
  int r1env = 0;          // 15
  int spare16 = 0;        // 16
  int r1mip = 0;          // 17
  int n1mip = 0;          // 18
  int r2mult = 0;         // 19
  int n2mult = 0;         // 20
  int r2spare = 0;        // 21
  int n2spare = 0;        // 22
  int r2cvx = 0;          // 23
  int n2cvx = 0;          // 24
  int r2mip = 0;          // 25
  int n2mip = 0;          // 26
  int r2bil = 0;          // 27
  int n2bil = 0;          // 28
  int r1bil = 0;          // 29
  int mref = 0;           // 30
  int n = 0;              // 31
  int morig = 0;          // 32
  int norig = 0;          // 33
  int mstack = 0;         // 34: rows of the column-major stacked Jacobian
  int nstack = 0;         // 35: its columns
  int nestack = 0;        // 36: its entries
  int ne = 0;             // 37: entries of the original Jacobian
  int nelin = 0;          // 38
  int neref = 0;          // 39
  int nerefcuts = 0;      // 40: nz1 of the cut capacity
  int empty1rows = 0, empty1cols = 0, empty1nz = 0;  // 41-43
  int empty2rows = 0, empty2cols = 0, empty2nz = 0;  // 44-46
  const Arr<int>* identity = nullptr;       // 47: 1..n
  const Arr<double>* stackval = nullptr;    // 48: stacked Jacobian values
  const Arr<int>* stackrow = nullptr;       // 49: its row indices
  const Arr<int>* stackstart = nullptr;     // 50: its column starts (nstack + 1)
  int nnobj = 0;          // 51
  int nnjac = 0;          // 52
  int nncon = 0;          // 53
  int neblock = 0;        // 54
  int nconvex = 0;                          // 55
  const Arr<int>* convexrows = nullptr;     // 56
  int nconvexrelax = 0;                     // 57
  const Arr<int>* convexrelaxrows = nullptr;  // 58
  const Arr<int>* varorder = nullptr;       // 59 (norig)
  const Arr<int>* varposition = nullptr;    // 60 (norig)
  const Arr<int>* roworder = nullptr;       // 61 (morig)
  const Arr<int>* rowposition = nullptr;    // 62 (morig)
  const Arr<double>* denseobj = nullptr;    // 63
  const Arr<double>* rowconst = nullptr;    // 64 (morig + 1): the objective, then model rows 1..morig
  const Arr<double>* origval = nullptr;     // 65
  const Arr<int>* origrow = nullptr;        // 66
  const Arr<int>* origstart = nullptr;      // 67
  const Arr<double>* linval = nullptr;      // 68: final linear matrix values (nelin)
  const Arr<int>* lincol = nullptr;         // 69: its column indices
  const Arr<int>* linstart = nullptr;       // 70: its row starts (mlin + 1)
  const Arr<int>* monox = nullptr;          // 71
  const Arr<double>* monop = nullptr;       // 72
  const Arr<int>* monow = nullptr;          // 73
  const Arr<double>* powa = nullptr;        // 74
  const Arr<int>* powx = nullptr;           // 75
  const Arr<int>* poww = nullptr;           // 76
  const Arr<int>* logx = nullptr;           // 77
  const Arr<int>* logw = nullptr;           // 78
  const Arr<int>* bilx = nullptr;           // 79
  const Arr<int>* bily = nullptr;           // 80
  const Arr<int>* bilw = nullptr;           // 81
  const Arr<double>* objcoef = nullptr;     // 82 (n)
  const Arr<double>* linlo = nullptr;       // 83 (mlin)
  const Arr<double>* linup = nullptr;       // 84 (mlin)
  const Arr<double>* rowlo = nullptr;       // 85 (morig)
  const Arr<double>* rowup = nullptr;       // 86 (morig)
  const Arr<double>* priority = nullptr;    // 87 (n)
  const Arr<int>* termcodes = nullptr;      // 88 (n)
  const Arr<int>* varkinds = nullptr;       // 89 (n)
  const Arr<int>* auxdefrow = nullptr;      // 90 (n)
  int numint = 0;         // 91
  double objconst = 0;    // 92
  double parsestart = 0;  // 93: CPU time at which parsing began
  const Arr<double>* xlo = nullptr;         // 94 (n, as handed over)
  const Arr<double>* xup = nullptr;         // 95
  const Arr<int>* linrowtype = nullptr;     // 96 (mlinbase)
  double setuptime[7] = {0, 0, 0, 0, 0, 0, 0};  // 97-103
  int* solstatus = nullptr;                 // 104
};

// Stores the dimensions, reads the set-up options and builds the problem
// data. solstatus becomes -100, or 7 when the data could not be allocated.
void setupproblem(const SetupArgs& a);

// Clips the variable bounds to the option infinity (auxiliaries get exactly
// -infinity..infinity) unless solstatus is 7, then runs the solve.
void solveproblem(Arr<double>& xlo, Arr<double>& xup, int& n, int& solstatus, double& finalbound,
                  double& bestobj, Arr<double>& xbest, Arr<double>& marginals,
                  Arr<double>& rowprices, int& rayflag, Arr<double>& rayvertex,
                  Arr<double>& raydir, double& cpuelapsed);

}  // namespace tov
