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
};

// Runs the iteration from xcur (in ws) and returns the outcome code.
int fsdmain(FsdMainArgs& p);

}  // namespace tov
