// Driver of the filter solver: workspace partition, bounds check, start
// point, and the results built from the final state of the main iteration.
#include "filter/fsddriver.h"

#include <cmath>

#include "filter/fsdmain.h"
#include "filter/fsdstate.h"

namespace tov {

int fsdwsneed(int n, int m, int maxa, int userws) {
  return userws + 2 * maxa + 8 * n + 6 * m + fsd.maxlevels + 2 * fsd.maxfilter;
}

int fsdlwsneed(int n, int m, int maxaidx, int userlws) {
  return userlws + maxaidx + n + m + fsd.maxlevels;
}

void fsddriver(FsdDriverArgs& d) {
  const int n = d.n, m = d.m;
  // The partition must fit before anything is written into it.
  const int wsneed = fsdwsneed(n, m, d.maxa, d.userws);
  const int lwsneed = fsdlwsneed(n, m, d.maxaidx, d.userlws);
  if (wsneed > fsd.mxws || lwsneed > fsd.mxlws) {
    fsdmessage(2, "not enough real or integer workspace for the solver's arrays");
    d.failcode = kFsdWorkspace;
    return;
  }

  // 1. Partition.
  const int U = d.userws, A = d.maxa, L = fsd.maxlevels, F = fsd.maxfilter;
  fsd.m = m;
  fsd.pa = U + 1;
  fsd.pad = U + A + 1;
  const int base = U + 2 * A;
  fsd.offx = base;
  fsd.offcm = base + n;
  fsd.offam = base + n + m;
  fsd.offxd = base + 2 * n + m;
  fsd.offc = base + 3 * n + m;
  fsd.offcd = base + 3 * n + 2 * m;
  double* ws = d.ws;
  double* dstep = ws + base + 3 * n + 3 * m;
  double* dl = ws + base + 4 * n + 3 * m;
  double* du = ws + base + 5 * n + 4 * m;
  double* g = ws + base + 6 * n + 5 * m;
  double* e = ws + base + 7 * n + 5 * m;
  double* lev = ws + base + 8 * n + 6 * m;
  double* filth = lev + L;
  double* filtf = filth + F;
  fsd.paidx = d.userlws + 1;
  int* actlist = d.lws + d.userlws + d.maxaidx;
  int* levptr = actlist + n + m;
  fsd.wsused = wsneed;
  fsd.lwsused = lwsneed;

  // 2. Simple bounds (a pair holding a NaN does not count as crossed).
  for (int i = 1; i <= n; ++i) {
    if (d.bl[i] > d.bu[i]) {
      fsdmessage(2, "simple bounds infeasible");
      d.failcode = kFsdBoundsCrossed;
      return;
    }
  }

  // 3. Start point inside the bounds; a NaN coordinate starts at its upper bound.
  double* xcur = ws + fsd.offx;
  for (int i = 1; i <= n; ++i) {
    const double xi = d.x[i];
    if (std::isnan(xi)) {
      xcur[i] = d.bu[i];
      continue;
    }
    double t = xi < d.bl[i] ? d.bl[i] : xi;
    xcur[i] = t > d.bu[i] ? d.bu[i] : t;
  }

  // 4. The main iteration.
  FsdMainArgs p;
  p.n = n;
  p.f = &d.f;
  p.flimit = d.flimit;
  p.cstat = d.cstat;
  p.bl = d.bl;
  p.bu = d.bu;
  p.ws = ws;
  p.lws = d.lws;
  p.v = d.v;
  p.nv = &d.nv;
  p.maxk = d.maxk;
  p.maxv = d.maxv;
  p.d = dstep;
  p.dl = dl;
  p.du = du;
  p.g = g;
  p.r = d.x;
  p.w = d.mult;
  p.e = e;
  p.actlist = actlist;
  p.lev = lev;
  p.levptr = levptr;
  p.filth = filth;
  p.filtf = filtf;
  p.rho = &d.rho;
  p.htol = d.htol;
  p.gtol = d.gtol;
  p.maxit = d.maxit;
  p.printlevel = d.printlevel;
  p.outunit = d.outunit;
  d.failcode = fsdmain(p);

  // 5. Work values only after a failure of the method's machinery.
  if (d.failcode >= kFsdWorkspace) return;

  // Ended before any subproblem was solved (violation above ubd at the
  // start, rho below htol at once): there are no multipliers to report.
  if (!p.haslist) {
    for (int i = 1; i <= n + m; ++i) d.mult[i] = 0;
    for (int i = 1; i <= n; ++i) d.x[i] = xcur[i];
    return;
  }

  // 6. Multipliers: constraints from cmult, active simple bounds from the
  // subproblem's values left in x (positive at a lower, negative at an upper bound).
  const double* cmult = ws + fsd.offcm;
  for (int i = 1; i <= n; ++i) d.mult[i] = 0;
  for (int j = 1; j <= m; ++j) d.mult[n + j] = cmult[j];
  for (int i = 1; i <= n; ++i) {
    const int q = std::abs(actlist[i]);
    if (q == 0) {
      d.failcode = kFsdZeroActive;
      return;
    }
    if (q <= n) {
      // A fixed variable's multiplier takes the sign of the limit its
      // entry names, as a general constraint's does.
      if (d.bl[q] == d.bu[q] && xcur[q] == d.bl[q])
        d.mult[q] = actlist[i] > 0 ? d.x[q] : -d.x[q];
      else if (xcur[q] == d.bl[q])
        d.mult[q] = d.x[q];
      else if (xcur[q] == d.bu[q])
        d.mult[q] = -d.x[q];
    }
  }

  // 7. The final point.
  for (int i = 1; i <= n; ++i) d.x[i] = xcur[i];
}

}  // namespace tov
