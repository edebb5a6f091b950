// Ipopt binding of the local NLP solve (see ipoptbind.h).
#include "local/ipoptbind.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/probdata.h"
#include "frontend/evalservice.h"
#include "foundation/interrupt.h"
#include "local/factortime.h"
#include "local/nlpslots.h"

// Ipopt's entry points for callers that pass every argument by reference.
// Strings carry their lengths as trailing hidden arguments.
extern "C" {
using ipint = int;
using ipptr = long;
using IpEvalF = void (*)(ipint*, double*, ipint*, double*, ipint*, double*, ipint*);
using IpEvalG = void (*)(ipint*, double*, ipint*, ipint*, double*, ipint*, double*, ipint*);
using IpEvalGradF = void (*)(ipint*, double*, ipint*, double*, ipint*, double*, ipint*);
using IpEvalJacG = void (*)(ipint*, ipint*, double*, ipint*, ipint*, ipint*, ipint*, ipint*,
                            double*, ipint*, double*, ipint*);
using IpEvalH = void (*)(ipint*, ipint*, double*, ipint*, double*, ipint*, double*, ipint*,
                         ipint*, ipint*, ipint*, double*, ipint*, double*, ipint*);
using IpInterCb = void (*)(ipint*, ipint*, double*, double*, double*, double*, double*, double*,
                           double*, double*, ipint*, ipint*, double*, ipint*);
ipptr ipcreate_(ipint* n, double* xlo, double* xup, ipint* m, double* glo, double* gup,
                ipint* nnzjac, ipint* nnzhess, ipint* idxstyle, IpEvalF f, IpEvalG g,
                IpEvalGradF gradf, IpEvalJacG jacg, IpEvalH h);
void ipfree_(ipptr* problem);
ipint ipsolve_(ipptr* problem, double* x, double* g, double* obj, double* multg, double* multxl,
               double* multxu, ipint* idat, double* dat);
ipint ipaddstroption_(ipptr* problem, const char* key, const char* value, int keylen,
                      int valuelen);
ipint ipaddnumoption_(ipptr* problem, const char* key, double* value, int keylen);
ipint ipaddintoption_(ipptr* problem, const char* key, ipint* value, int keylen);
void ipsetcallback_(ipptr* problem, IpInterCb cb);
}

// Ipopt times each of its steps with its own clock routines, which ask the
// system for the process's CPU time on every call: for a small model that is
// a large share of each iteration. This program's definitions come first for
// the dynamic linker: CPU time from the run's clock, which asks the system at
// most once a millisecond, and no separate system time (Ipopt only reports it).
namespace Ipopt {
__attribute__((visibility("default"))) double CpuTime() { return tov::cpusec(); }
__attribute__((visibility("default"))) double SysTime() { return 0.0; }
}  // namespace Ipopt

namespace tov {

void (*ipoptbeforesolve)() = nullptr;

namespace {

constexpr double kRepl = -111111;

struct IpoptModule {
  Arr<double> xlo, xup, x, g, zl, zu;
  Arr<int> linobjcol;
  Arr<double> linobjval;
  Arr<int> jaccol;
  Arr<double> rowcache, jaccache, gradcache;
  int nlinobj = 0;
  int m = 0, n = 0, ne = 0, nnobj = 0;
  double cacheobj = 0;
  bool objcached = false;   // objective value and gradient held for the last point
  bool rowscached = false;  // row values and Jacobian held for the last point
  int lastiter = -1;
};
IpoptModule ip;

// The solve's own budget; a pending interrupt is reported from here.
void timetest() {
  pollinterrupt();
  if (nlptimeleft() <= 0) nlpstate.stopflag = true;
}

// True when the failure limit is passed: the solve is asked to stop.
bool limitpassed() {
  if (nlpstate.evalcount <= nlpstate.evalmax) return false;
  nlpstate.stopflag = true;
  return true;
}

// A new point drops everything cached; a NaN in it stops the solve.
bool takepoint(const double* x, int newx) {
  if (newx != 0) ip.objcached = ip.rowscached = false;
  for (int j = 0; j < ip.n; ++j) {
    if (std::isnan(x[j])) {
      nlpstate.stopflag = true;
      return false;
    }
  }
  return true;
}

// Objective value and full gradient at x into cacheobj and gradcache; returns
// false when the evaluation failed.
bool evalobjective(const double* x) {
  Arr<double>& gc = ip.gradcache;
  for (int j = 1; j <= ip.n; ++j) gc(j) = 0;
  int mode = 2, count = 0;
  double f = 0;
  objeval(mode, count, x, f, gc.data(), ip.nnobj, kRepl);
  if (mode == -1 || std::isnan(f)) return false;
  int bad = 0;
  for (int j = 1; j <= ip.nnobj; ++j)
    if (gc(j) == kRepl) ++bad;
  nlpstate.evalcount += bad;
  for (int k = 1; k <= ip.nlinobj; ++k) {
    f += ip.linobjval(k) * x[ip.linobjcol(k) - 1];
    gc(ip.linobjcol(k)) += ip.linobjval(k);
  }
  ip.cacheobj = f;
  ip.objcached = bad == 0;
  return true;
}

// Row values and Jacobian at x into rowcache and jaccache; returns false when
// a row evaluation failed.
bool evalrows(const double* x) {
  int mode = 2;
  allconseval(mode, x, ip.rowcache.data(), ip.jaccache.data(), kRepl);
  if (mode == -1) return false;
  int bad = 0;
  for (int k = 1; k <= ip.ne; ++k)
    if (ip.jaccache(k) == kRepl || std::isnan(ip.jaccache(k))) ++bad;
  for (int i = 1; i <= ip.m; ++i)
    if (std::isnan(ip.rowcache(i))) return false;
  nlpstate.evalcount += bad;
  ip.rowscached = bad == 0;
  return true;
}

void cbevalf(ipint*, double* x, ipint* newx, double* obj, ipint*, double*, ipint* ierr) {
  *ierr = 0;
  if (!takepoint(x, *newx)) {
    *ierr = 1;
    return;
  }
  if (!ip.objcached) {
    if (!evalobjective(x)) {
      *obj = 0;
      *ierr = 1;
      return;
    }
    if (limitpassed()) {
      *ierr = 1;
      return;
    }
  }
  *obj = ip.cacheobj;
  timetest();
}

void cbevalgradf(ipint*, double* x, ipint* newx, double* grad, ipint*, double*, ipint* ierr) {
  *ierr = 0;
  if (!takepoint(x, *newx)) {
    *ierr = 1;
    return;
  }
  if (!ip.objcached) {
    if (!evalobjective(x) || !ip.objcached) {
      *ierr = 1;  // a derivative the evaluator could not give
      ip.objcached = false;
      limitpassed();
      return;
    }
    if (limitpassed()) {
      *ierr = 1;
      return;
    }
  }
  for (int j = 1; j <= ip.n; ++j) grad[j - 1] = ip.gradcache(j);
  timetest();
}

void cbevalg(ipint*, double* x, ipint* newx, ipint*, double* g, ipint*, double*, ipint* ierr) {
  *ierr = 0;
  if (!takepoint(x, *newx)) {
    *ierr = 1;
    return;
  }
  if (!ip.rowscached) {
    if (!evalrows(x)) {
      *ierr = 1;
      return;
    }
    if (limitpassed()) {
      *ierr = 1;
      return;
    }
  }
  for (int i = 1; i <= ip.m; ++i) g[i - 1] = ip.rowcache(i);
  timetest();
}

void cbevaljacg(ipint* task, ipint*, double* x, ipint* newx, ipint*, ipint*, ipint* irow,
                ipint* jcol, double* values, ipint*, double*, ipint* ierr) {
  *ierr = 0;
  const ProblemData& pd = probdata();
  if (*task == 0) {
    for (int k = 1; k <= ip.ne; ++k) {
      irow[k - 1] = pd.jacrowidx(k);
      jcol[k - 1] = ip.jaccol(k);
    }
    return;
  }
  if (!takepoint(x, *newx)) {
    *ierr = 1;
    return;
  }
  if (!ip.rowscached) {
    if (!evalrows(x) || !ip.rowscached) {
      *ierr = 1;
      ip.rowscached = false;
      limitpassed();
      return;
    }
    if (limitpassed()) {
      *ierr = 1;
      return;
    }
  }
  for (int k = 1; k <= ip.ne; ++k) values[k - 1] = ip.jaccache(k);
  timetest();
}

// The limited-memory approximation is used: the Hessian is never given.
void cbevalh(ipint*, ipint*, double*, ipint*, double*, ipint*, double*, ipint*, ipint*, ipint*,
             ipint*, double*, ipint*, double*, ipint* ierr) {
  *ierr = 1;
}

void cbinter(ipint*, ipint* iter, double*, double*, double*, double*, double*, double*, double*,
             double*, ipint*, ipint*, double*, ipint* stop) {
  ip.lastiter = std::max(ip.lastiter, *iter);
  // The run's time limit ends the solve too (timeleft reports a pending
  // interrupt).
  if (timeleft() <= 0) nlpstate.stopflag = true;
  if (nlpstate.stopflag) {
    nlpstate.stopflag = false;
    *stop = 1;
  } else {
    *stop = 0;
  }
}

ipint stropt(ipptr* p, const char* key, const char* value) {
  return ipaddstroption_(p, key, value, static_cast<int>(std::strlen(key)),
                         static_cast<int>(std::strlen(value)));
}
ipint intopt(ipptr* p, const char* key, ipint value) {
  return ipaddintoption_(p, key, &value, static_cast<int>(std::strlen(key)));
}
ipint numopt(ipptr* p, const char* key, double value) {
  return ipaddnumoption_(p, key, &value, static_cast<int>(std::strlen(key)));
}

// Ipopt treats a fixed variable as a parameter and reports no multiplier for
// it. Both its bounds are active, so its multiplier is the one that closes
// stationarity at the point: gradient less row multipliers times the
// column's row gradients.
void fixedmultipliers(int n, int m) {
  ProblemData& pd = probdata();
  bool anyfixed = false;
  for (int j = 1; j <= n && !anyfixed; ++j) anyfixed = pd.nlpxlo(j) == pd.nlpxup(j);
  if (!anyfixed) return;
  ip.objcached = ip.rowscached = false;
  const double* x = pd.nlpx.data();
  if (!evalobjective(x) || !ip.objcached || !evalrows(x) || !ip.rowscached) return;
  for (int j = 1; j <= n; ++j) {
    if (pd.nlpxlo(j) != pd.nlpxup(j)) continue;
    double r = ip.gradcache(j);
    for (int k = pd.jaccolstart(j); k < pd.jaccolstart(j + 1); ++k)
      if (pd.jacrowidx(k) != m) r -= pd.nlprowmult(pd.jacrowidx(k)) * ip.jaccache(k);
    pd.nlpbndmult(j) = r;
  }
}

}  // namespace

int ipoptlastiteration() { return ip.lastiter; }

void ipoptrelease() { ip = IpoptModule(); }

void ipoptsolve(IpoptSolveArgs& a) {
  ProblemData& pd = probdata();
  int& inform = *a.inform;
  const int n = a.n, m = a.m, ne = a.ne, nb = std::max(m, 1);
  ip.lastiter = -1;
  if (ensurereal(ip.xlo, n + nb) || ensurereal(ip.xup, n + nb) || ensurereal(ip.x, n + nb) ||
      ensurereal(ip.g, nb) || ensurereal(ip.zl, std::max(n, 1)) ||
      ensurereal(ip.zu, std::max(n, 1)) || ensureint(ip.linobjcol, std::max(n, 1)) ||
      ensurereal(ip.linobjval, std::max(n, 1)) || ensureint(ip.jaccol, std::max(ne, 1)) ||
      ensurereal(ip.rowcache, nb) || ensurereal(ip.jaccache, std::max(ne, 1)) ||
      ensurereal(ip.gradcache, std::max(n, 1)) || ensurereal(pd.nlpbndmult, std::max(n, 1)) ||
      ensurereal(pd.nlprowmult, nb))
    return;

  // The linear objective part: the columns whose last entry lies in the
  // objective row.
  ip.nlinobj = 0;
  for (int j = 1; j <= n; ++j) {
    const int last = pd.jaccolstart(j + 1) - 1;
    if (m > 0 && last >= pd.jaccolstart(j) && pd.jacrowidx(last) == m) {
      ++ip.nlinobj;
      ip.linobjcol(ip.nlinobj) = j;
      ip.linobjval(ip.nlinobj) = pd.nlpjacval(last);
    }
  }
  ip.m = m;
  ip.n = n;
  ip.ne = ne;
  ip.nnobj = a.nnobj;
  ip.objcached = ip.rowscached = false;
  for (int j = 1; j <= n; ++j)
    for (int k = pd.jaccolstart(j); k < pd.jaccolstart(j + 1); ++k) ip.jaccol(k) = j;

  for (int j = 1; j <= n; ++j) {
    ip.xlo(j) = pd.nlpxlo(j);
    ip.xup(j) = pd.nlpxup(j);
    ip.x(j) = pd.nlpx(j);
    ip.zl(j) = ip.zu(j) = 0;
  }
  for (int i = 1; i <= m; ++i) {
    ip.xlo(n + i) = pd.nlprowlo(i);
    ip.xup(n + i) = pd.nlprowup(i);
  }
  if (m > 0) {
    ip.xlo(n + m) = -1e51;
    ip.xup(n + m) = 1e51;
  }
  for (int i = 1; i <= nb; ++i) pd.nlprowmult(i) = 0;

  ipint nn = n, mm = m, nej = ne, neh = 0, style = 1;
  ipptr prob = ipcreate_(&nn, ip.xlo.data(), ip.xup.data(), &mm, ip.xlo.data() + n,
                         ip.xup.data() + n, &nej, &neh, &style, cbevalf, cbevalg, cbevalgradf,
                         cbevaljacg, cbevalh);
  if (prob == 0) return;
  // Silent, and no options file from the working directory.
  int r = stropt(&prob, "sb", "yes");
  if (r == 0) r = stropt(&prob, "option_file_name", "");
  if (r == 0) r = stropt(&prob, "hessian_approximation", "limited-memory");
  if (r == 0) r = intopt(&prob, "print_level", 0);
  if (r == 0) r = intopt(&prob, "mumps_pivot_order", 7);
  if (r == 0) r = stropt(&prob, "mu_strategy", "adaptive");
  if (r == 0) r = numopt(&prob, "bound_relax_factor", 1e-10);
  if (r == 0) r = intopt(&prob, "max_iter", ipoptiterlimit());
  if (r == 0) r = numopt(&prob, "max_cpu_time", nlpstate.timelimit);
  // On a small model the quasi-Newton update goes into the factorized
  // system as extra rows instead of being applied through a dozen solves
  // with the factors per iteration: the same steps at a fraction of the
  // solver calls. Those rows are dense, and on a large model the fill they
  // bring costs more than the solves they save.
  if (r == 0 && n + m <= kExtendedLimit)
    r = stropt(&prob, "limited_memory_aug_solver", "extended");
  if (r != 0) {
    inform = r;
    ipfree_(&prob);
    return;
  }
  ipsetcallback_(&prob, cbinter);

  nlpstate.stopflag = false;
  factortimearm();
  if (ipoptbeforesolve != nullptr) ipoptbeforesolve();
  double objval = 0;
  ipint idat = 0;
  double dat = 0;
  const ipint status = ipsolve_(&prob, ip.x.data(), ip.g.data(), &objval, pd.nlprowmult.data(),
                                ip.zl.data(), ip.zu.data(), &idat, &dat);
  factortimedisarm();
  inform = status >= -1 ? 0 : status;
  *a.obj = objval;
  for (int j = 1; j <= n; ++j) {
    pd.nlpx(j) = ip.x(j);
    pd.nlpbndmult(j) = ip.zl(j) - ip.zu(j);
  }
  for (int i = 1; i <= m; ++i) pd.nlprowmult(i) = -pd.nlprowmult(i);
  ipfree_(&prob);
  fixedmultipliers(n, m);
}

}  // namespace tov
