// Step-model services: value and gradient of the current phase's model of
// the subproblem, as a function of the step v from the current point.
#include "filter/fsdkernels.h"
#include "filter/fsdstate.h"

namespace tov {

// Gives the value and then the gradient of the function of the step v that belongs to the current
// fsd.phase. In phases 1 and 2 the value call evaluates the problem functions at xcur + v and
// leaves xd, fxd and cd behind. The gradient call reads that xd and not its own v, so it must
// follow a value call at the same step.
void fsdhessvec(int n, const double* v, double& q, double* ws, int* lws, const char* cstat,
                int& failcode) {
  if (fsd.phase < 0) {
    q = 0.5 * fsddot(0.0, v, v, n);
    return;
  }
  const int* aindex = lws + fsd.paidx;
  if (fsd.phase == 0) {
    q = fsdcoldot(n, ws + fsd.pa - 1, aindex, 0, v, 0.0);
    return;
  }
  const int m = fsd.m;
  double* xcur = ws + fsd.offx;
  double* xd = ws + fsd.offxd;
  double* cd = ws + fsd.offcd;
  const double* cmult = ws + fsd.offcm;
  const double* amult = ws + fsd.offam;
  for (int i = 1; i <= n; ++i) xd[i] = xcur[i] + v[i];
  fsdfunctions(n, m, xd, fsd.fxd, cd, ws, lws, failcode);
  if (failcode >= kFsdTimeUp) return;
  if (fsd.phase == 2) {
    // As multdotc is cmult times c at the current point, q equals f at v = 0, which makes f - q
    // the predicted reduction.
    const double t = fsddot(-fsd.fxd - fsd.multdotc, cmult, cd, m);
    q = fsddot(-t, amult, v, n);
    return;
  }
  const double t = fsddot(-fsd.multdotc, cmult, cd, m);
  double s = fsddot(-t, amult, v, n);
  for (int j = 1; j <= m; ++j) {
    if (cstat[j] == 'A')
      s -= cd[j];
    else if (cstat[j] == 'Z')
      s += cd[j];
  }
  q = s;
}

void fsdphasegrad(int n, const double* v, double* gv, double* ws, int* lws, const char* cstat,
                  int& failcode) {
  if (fsd.phase < 0) {
    for (int i = 1; i <= n; ++i) gv[i] = v[i];
    return;
  }
  const int* aindex = lws + fsd.paidx;
  if (fsd.phase == 0) {
    for (int i = 1; i <= n; ++i) gv[i] = 0;
    fsdcolaxpy(1.0, ws + fsd.pa - 1, aindex, 0, gv, n);
    return;
  }
  const int m = fsd.m;
  double* ad = ws + fsd.pad - 1;
  // The gradients go to the pad store, so those at the current point survive a rejected step;
  // acceptance swaps the two offsets.
  fsdgradients(n, m, ws + fsd.offxd, ad, ws, lws, failcode);
  if (failcode >= kFsdTimeUp) return;
  const double* cmult = ws + fsd.offcm;
  const double* amult = ws + fsd.offam;
  for (int i = 1; i <= n; ++i) gv[i] = amult[i];
  for (int j = 1; j <= m; ++j) fsdcolaxpy(-cmult[j], ad, aindex, j, gv, n);
  if (fsd.phase == 2) {
    fsdcolaxpy(1.0, ad, aindex, 0, gv, n);
    return;
  }
  for (int j = 1; j <= m; ++j) {
    if (cstat[j] == 'A')
      fsdcolaxpy(-1.0, ad, aindex, j, gv, n);
    else if (cstat[j] == 'Z')
      fsdcolaxpy(1.0, ad, aindex, j, gv, n);
  }
}

}  // namespace tov
