// The main iteration of the filter solver, called once per solve by the
// driver: a trust-region SQP method whose steps come from the LCP/QP and l1
// subproblem solvers and whose points are accepted by a filter.
#pragma once

namespace tov {

// Arguments of the main iteration, in order. Arrays are 1-based; r and w are
// the caller's point and multiplier arrays (n+m each), used as the
// subproblems' multiplier/residual and rate vectors.
struct FsdMainArgs {
  int n = 0;
  double* f = nullptr;
  double flimit = 0;
  char* cstat = nullptr;
  const double* bl = nullptr;
  const double* bu = nullptr;
  double* ws = nullptr;
  int* lws = nullptr;
  double* v = nullptr;
  int* nv = nullptr;
  int maxk = 0;
  int maxv = 0;
  double* d = nullptr;
  double* dl = nullptr;
  double* du = nullptr;
  double* g = nullptr;
  double* r = nullptr;
  double* w = nullptr;
  double* e = nullptr;
  int* actlist = nullptr;
  double* lev = nullptr;
  int* levptr = nullptr;
  double* filth = nullptr;
  double* filtf = nullptr;
  double* rho = nullptr;
  double htol = 0;
  double gtol = 0;
  int maxit = 0;
  int printlevel = 0;
  int outunit = 6;
  bool haslist = false;  // out: a subproblem solve has set actlist and r
};

// The projection loop's test for going on: the violation fell to at most 0.8
// of the previous one and the straight line through the last two pairs
// (h, f), extrapolated to zero violation, still promises a reduction of at
// least target from fbase. False whenever there is no such line.
bool fsdprojectionpromises(double hprev, double fprev, double h, double f, double fbase,
                           double target);

// Runs the iteration from xcur (in ws) and returns the outcome code.
int fsdmain(FsdMainArgs& p);

}  // namespace tov
