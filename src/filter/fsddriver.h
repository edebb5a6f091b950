// Entry of the local filter solver: one call solves
//   minimize f(x)  subject to  bl(i) <= x(i) <= bu(i), i = 1..n,
//                              bl(n+j) <= c_j(x) <= bu(n+j), j = 1..m,
// from a start point, evaluating the problem only through fsdfunctions and
// fsdgradients (fsdstate.h). Arrays are 1-based (see fsdstate.h).
#pragma once

namespace tov {

// Arguments of fsddriver, in order. Scalars marked in/out or out are written
// back into this struct.
struct FsdDriverArgs {
  int n = 0;                 // 1: variables
  int m = 0;                 // 2: general constraints
  double* x = nullptr;       // 3: (n+m) start point in 1..n; final point when failcode <= 6
  double* mult = nullptr;    // 4: (n+m) out: bound multipliers 1..n, constraint multipliers n+1..n+m
  double f = 0;              // 5: out: objective at the final point
  double flimit = 0;         // 6: a feasible point with f <= flimit ends the solve (code 1)
  char* cstat = nullptr;     // 7: (m) work: constraint status
  const double* bl = nullptr;  // 8: (n+m) lower bounds
  const double* bu = nullptr;  // 9: (n+m) upper bounds
  double* ws = nullptr;      // 10: real workspace ws[1..fsd.mxws]
  int* lws = nullptr;        // 11: integer workspace lws[1..fsd.mxlws]
  double* v = nullptr;       // 12: (maxv) curvature estimates of the LCP solver
  int nv = 1;                // 13: in/out: valid entries of v
  int maxa = 0;              // 14: store values
  int maxaidx = 0;           // 15: integers of the store's index part
  int userws = 0;            // 16: caller's reals at the head of ws
  int userlws = 0;           // 17: caller's integers at the head of lws
  int maxk = 0;              // 18: with maxv, size of the reduced-gradient store
  int maxv = 7;              // 19: stored reduced gradients, capacity of v
  double rho = 10;           // 20: in/out: trust-region radius
  double htol = 1e-6;        // 21: tolerance on the constraint violation
  double gtol = 1e-4;        // 22: tolerance on the reduced gradient
  int maxit = 1000000;       // 23: iteration limit
  int printlevel = 0;        // 24: 0 silent
  int outunit = 6;           // 25: output unit of the messages
  int failcode = 0;          // 26: out: outcome (fsdstate.h)
};

// Partitions the workspaces (after checking that they hold the partition),
// checks the simple bounds, moves the start into them and runs the main
// iteration. The store values must sit at ws[userws+1 .. userws+maxa] and
// their copy right behind; the store's index part at lws[userlws+1 ..].
void fsddriver(FsdDriverArgs& d);

// Reals and integers the driver's own partition takes.
int fsdwsneed(int n, int m, int maxa, int userws);
int fsdlwsneed(int n, int m, int maxaidx, int userlws);

// The filter test: code = 1 (rejected) when an entry i in first..last has
// harr(i) <= hval / 0.99999 and farr(i) < fval + 1e-5 hval, else 0.
void fsdfilteraccept(double hval, double fval, const double* harr, const double* farr, int first,
                     int last, int& code);
// Removes the entries in first..last that (hval, fval) dominates and appends
// the pair at last + 1; code 8 (nothing appended) when last reached capacity.
void fsdfilteradd(double hval, double fval, double* harr, double* farr, int first, int& last,
                  int capacity, int& code);

}  // namespace tov
