// Sparse factors of the square basis of the filter solver's subproblems.
//
// The basis B has order n; its columns are constraint indices 1..n+m: an
// index i <= n is the simple bound of variable i (unit column e_i), an index
// j > n is general constraint j-n (column j-n of the Jacobian store a/aindex).
// B is held as the basis B0 of the last factorization (a unit part and an
// LU-factored general part, the rows of L^-1 kept as row profiles) plus up
// to `mxmc` column exchanges held as the QR factors of a Schur complement.
//
// Array convention (the same as the rest of the filter solver): every array
// is 1-based, passed as a pointer p whose element 1 is p[1]; `aindex` is
// indexed from 0 (aindex[0] is the position of its column-pointer block).
// The factors live in two caller-owned areas: `lur` (reals) and `lui`
// (integers), the tails of ws and lws behind the driver's and the LCP
// solver's parts: lur = ws + wsused + lcpwsused, lui = lws + lwsused +
// lcplwsused (so lur[1], lui[1] are their first entries).
//
// Failure codes: start_up gives 0, 7 (workspace too small) or 12 (the
// recorded basis of mode 3 does not have n members); luupdate gives 0, 1 (the
// exchange made B singular, or p/q were not basic/non-basic), 7 (no room
// while refactorizing) or 11 (the ordering failed while refactorizing).
#pragma once

namespace tov {

// Bookkeeping words of the factors kept between calls. The words shared
// with the rest of the solver live in FsdShared (fsdstate.h): m1, m2 (general
// and unit columns of B0), nupd (exchanges held in the Schur complement),
// mxmc (its capacity; start_up lowers it to n for good), tol (pivot and drop
// tolerance), epsmach (stands in for a zero pivot), wmin (floor of the
// weights, computed once) and printlevel (diagnostics only when positive).
struct LuWords {
  int n = 0, nlist = 0;  // order and length of li of the current factors
  long filecap = 0;      // capacity of the profile file
  long len = 0;          // used length of the file; the E.B^-1 rows follow it
  int irow = 0;          // first row of the file in storage order
  int lastrow = 0;       // most recently placed row
  // Memory of the last solves, reused by luupdate.
  int qlast = -1;        // column of the last lusolve (0: right-hand side)
  int plast = -1;        // row of the last lutsolve (0: right-hand side)
  int qslot = 0;         // E slot of that q (0: not a removed B0 column)
  int pslot = 0;         // V slot of that p (0: a B0 column)
  int ppos = 0;          // position of that p in the current basis
  long compactions = 0;  // file compactions so far (diagnostics)
  // Not read by the factors (they use fsd.tol, fsd.mxmc, fsd.printlevel);
  // kept so that callers that still set them compile.
  double tol = 1e-12;
  int mxmc = 500;
  int printlevel = 0;
};
extern LuWords luw;
// The words above and the Schur-complement scratch as at load.
void fsdlurelease();

// Arguments of start_up, in the order of its argument list; the last four
// give the sizes used for the workspace checks and their messages.
struct LuStartArgs {
  int n = 0;                     // variables
  int ncon = 0;                  // n + m
  int nlist = 0;                 // length of li (callers pass n + m)
  const double* a = nullptr;     // Jacobian store values
  const int* aindex = nullptr;   // Jacobian store index part
  int nact = 0;                  // in/out: leading active entries of actlist
  double* e = nullptr;           // in/out: weights (ncon)
  int* actlist = nullptr;        // in/out: signed constraint list (nlist)
  double* lur = nullptr;         // out: real factor area
  int* lui = nullptr;            // out: integer factor area
  int mode = 0;                  // in/out: 0..3; 3 may fall back to 2
  int failcode = 0;              // out: 0, 7 or 12
  long rfree = 0;                // reals available from lur[1] (mxws - wsused - lcpwsused)
  long ifree = 0;                // integers available from lui[1]
  long mxws = 0;                 // total size of ws (messages only)
  long mxlws = 0;                // total size of lws (messages only)
};

// Sets lur/lui and the four sizes of s from the solver's workspaces and the
// shared words (the factors follow the driver's and the LCP solver's parts).
void luareas(double* ws, int* lws, LuStartArgs& s);

// Builds the factors of the basis. Modes: 0 identity basis; 1 identity
// basis with the listed bounds' rows ordered last; 2 the active set
// actlist(1..nact), dependent general columns dropped; 3 the basis recorded
// in e/actlist by the previous factorization (falls back to mode 2).
void start_up(LuStartArgs& s);

// x = B^-1 b (q = 0, b by variable) or x = B^-1 a_q (q a non-basic index);
// x is by constraint and only its basic entries are written.
void lusolve(int n, const double* a, const int* aindex, int q, const double* b, double* x,
             double* lur, int* lui);

// x = B^-T b (p = 0, b by constraint, basic entries read) or the row of B^-1
// for the basic index p (norm receives its Euclidean norm); x is by
// variable and may be the same array as b.
void lutsolve(int n, const double* a, const int* aindex, int p, double* b, double* x,
              double* lur, int* lui, double& norm);

// Arguments of luupdate, in the order of its argument list.
struct LuUpdateArgs {
  int p = 0;                    // basic index that leaves
  int q = 0;                    // non-basic index that enters
  int n = 0;
  int ncon = 0;
  const double* a = nullptr;
  const int* aindex = nullptr;
  double* e = nullptr;          // in/out: weights
  double* lur = nullptr;
  int* lui = nullptr;
  int failcode = 0;             // in: 1 updates the weights only; out: 0, 1, 7 or 11
  int pivots = 0;               // in/out: counts successful exchanges
};

// Exchanges p for q: updates the steepest-edge weights and the factors
// (refactorizing in place when the Schur complement is full).
void luupdate(LuUpdateArgs& u);

// Forgets the remembered column, so the next luupdate recomputes B^-1 a_q.
void lustale();

// The basis list: position i of the current basis holds constraint index
// lubasis(lui)[i], i = 1..n (valid after start_up and every luupdate).
int* lubasis(int* lui);

}  // namespace tov
