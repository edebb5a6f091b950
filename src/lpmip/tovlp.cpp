// Solves of the relaxation LP with the checks that make their value a safe
// lower bound.
#include "lpmip/tovlp.h"
#include "search/tovak.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/numeric.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/interrupt.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "reduction/boxtest.h"
#include "search/searchstate.h"
#include "search/unboundedray.h"

namespace tov {

int unsafelpflag = 0;
int lpboxpaid = 0;
double lpvalue = 0;

namespace {

LpStats stats;

constexpr double kTiny = 0x1p-55;  // 2^-55

template <class T>
bool hasroom(const Arr<T>& a, long n) {
  if (n <= 0) return true;
  return a.allocated() && a.lb() <= 1 && a.ub() >= n;
}

// Calls f(lprow, lower, upper, val, col, first, last) for every linear row
// and every cut that sits in the LP; first..last are the positions of its
// entries in val and col.
template <class F>
void eachrow(F f) {
  const RelaxLpModule& R = relaxlp();
  const LinearRowCopy& a = R.aroot;
  for (int i = 1; i <= R.naroot; ++i)
    f(i, a.lower(i), a.upper(i), a.val, a.col, a.start(i), a.start(i + 1) - 1);
  for (const CutStore* s : {&R.gcuts, &R.lcuts}) {
    const int count = s == &R.gcuts ? R.numgcuts : R.numlcuts;
    for (int i = 1; i <= count; ++i) {
      const int r = s->row(i);
      if (r < 0) continue;
      f(r, s->lower(i), s->upper(i), s->val, s->col, s->start(i), s->start(i + 1) - 1);
    }
  }
}

// The dual of LP row r, 0 for a row beyond the dual array.
double dualof(int r) {
  const RelaxLpModule& R = relaxlp();
  return r >= 1 && r <= R.rowspace && r <= R.rowdual.ub() ? R.rowdual(r) : 0.0;
}

// w with room for n entries from 1, or null on a refused allocation.
Arr<double>* sizedwork(Arr<double>& w, int n) {
  if (hasroom(w, n) && w.lb() == 1) return &w;
  if (ensurereal(w, n) != 0) return nullptr;
  return &w;
}

// The problem data's work vector with room for n entries, or null.
Arr<double>* workvector(int n) { return sizedwork(probdata().lpwork, n); }

// Two more work vectors of the same kind, owned here: the magnitudes of the
// dual bound's sums, and the reduced costs of a bound over the box.
Arr<double>* workvector2(int n) {
  static Arr<double> w;
  return sizedwork(w, n);
}
Arr<double>* workvector3(int n) {
  static Arr<double> w;
  return sizedwork(w, n);
}

}  // namespace

LpStats& lpstats() { return stats; }

bool lpprimalcheck(int n, const Arr<double>& x, const Arr<double>& xl, const Arr<double>& xu) {
  const double a = std::max(opt.relconfeastol, 1e-8), e = opt.absconfeastol;
  for (int j = 1; j <= n; ++j) {
    if (xl(j) > -1e29 && x(j) < xl(j) - std::max(e, a * std::fabs(xl(j)))) return false;
    if (xu(j) < 1e29 && x(j) > xu(j) + std::max(e, a * std::fabs(xu(j)))) return false;
  }
  bool ok = true;
  eachrow([&](int, double lo, double up, const Arr<double>& val, const Arr<int>& col, int first,
              int last) {
    if (!ok) return;
    double act = 0;
    for (int p = first; p <= last; ++p) {
      const int j = col(p);
      if (j < 1 || j > n) continue;
      if (std::fabs(x(j)) > kTiny) act += val(p) * x(j);
    }
    if (lo > -1e29 && act < lo - std::max(e, a * std::fabs(lo))) ok = false;
    if (up < 1e29 && act > up + std::max(e, a * std::fabs(up))) ok = false;
  });
  return ok;
}

bool lpdualbound(int n, const Arr<double>& x, const Arr<double>& xl, const Arr<double>& xu,
                 const Arr<double>& c, const Arr<double>& r, double& dualobj,
                 Arr<double>* overbox) {
  const double a = std::max(opt.relconfeastol, 1e-8), e = opt.absconfeastol;
  if (overbox != nullptr && !hasroom(*overbox, n)) return false;
  // Reduced costs must have the sign of the bound their variable sits at.
  for (int j = 1; j <= n && overbox == nullptr; ++j) {
    if (xu(j) - xl(j) < opt.boxtol) continue;
    const double tol = std::max(e, a * std::fabs(c(j)));
    if (x(j) > xu(j) - kTiny && r(j) > tol) return false;
    if (x(j) < xl(j) + kTiny && r(j) < -tol) return false;
  }
  Arr<double>* wp = workvector(n);
  if (wp == nullptr) return false;
  Arr<double>& d = *wp;
  Arr<double>* mp = workvector2(n);
  if (mp == nullptr) return false;
  Arr<double>& dmag = *mp;  // magnitude of the terms summed into d(j)
  for (int j = 1; j <= n; ++j) {
    d(j) = c(j);
    dmag(j) = std::fabs(c(j)) + std::fabs(r(j));
  }
  double bound = 0, mag = 0;
  long terms = 0;
  eachrow([&](int row, double lo, double up, const Arr<double>& val, const Arr<int>& col,
              int first, int last) {
    const double y = dualof(row);
    if (y == 0) return;
    const double t = y > 0 ? y * lo : y * up;
    bound += t;
    mag += std::fabs(t);
    terms += 1 + last - first;
    for (int p = first; p <= last; ++p) {
      const int j = col(p);
      if (j >= 1 && j <= n) {
        d(j) -= y * val(p);
        dmag(j) += std::fabs(y * val(p));
      }
    }
  });
  // The residual c - A'y - r must vanish within the tolerances (over the
  // box: within 100 times them, the most column scaling makes of the LP's
  // own, and not on a column free on the side of its cost).
  for (int j = 1; j <= n; ++j) {
    d(j) -= r(j);
    const double tol = std::max(e, a * std::fabs(c(j)));
    if (std::fabs(d(j)) <= tol) continue;
    const double rr = r(j) + d(j);
    if (overbox == nullptr || std::fabs(d(j)) > 100 * tol || (rr > 0 && xl(j) <= -1e30) ||
        (rr < 0 && xu(j) >= 1e30))
      return false;
  }
  // c'x = y'Ax + (r + d)'x over the box: the residual d counts with the
  // reduced cost, so a residual within the tolerances on a column of large
  // range cannot lift the bound (a column free on that side keeps r alone).
  for (int j = 1; j <= n; ++j) {
    double rr = r(j) + d(j);
    if ((rr > 0 && xl(j) <= -1e30) || (rr < 0 && xu(j) >= 1e30)) rr = r(j);
    if (overbox != nullptr) (*overbox)(j) = rr;
    const double b = rr > 0 ? xl(j) : rr < 0 ? xu(j) : 0.0;
    bound += rr * b;
    // The round-off of d(j) moves the term by up to its magnitude times |b|.
    mag += std::fabs(rr * b) + dmag(j) * std::fabs(b);
  }
  // Round-off of the sums: a dual of 1e10 on a row with a side of 8e9 gives
  // terms of 8e19 that cancel to a few hundred, and their rounding alone can
  // lift the bound by 1e4. Lower the bound by the sums' worst-case error.
  const double k = static_cast<double>(terms + 2 * n + 4);
  bound -= 2 * k * std::numeric_limits<double>::epsilon() * mag;
  dualobj = bound;
  return true;
}

bool lpfarkas(int n, const Arr<double>& xl, const Arr<double>& xu) {
  Arr<double>* wp = workvector(n);
  if (wp == nullptr) return false;
  Arr<double>& w = *wp;
  for (int j = 1; j <= n; ++j) w(j) = 0;
  // Every point satisfying the rows has y'Ax >= -s; every point of the box
  // has y'Ax <= -t.
  double s = 0;
  eachrow([&](int row, double lo, double up, const Arr<double>& val, const Arr<int>& col,
              int first, int last) {
    const double y = dualof(row);
    if (y == 0) return;
    s -= y > 0 ? y * lo : y * up;
    for (int p = first; p <= last; ++p) {
      const int j = col(p);
      if (j >= 1 && j <= n) w(j) -= y * val(p);
    }
  });
  double t = 0;
  for (int j = 1; j <= n; ++j) {
    if (w(j) > 0) t += w(j) * xl(j);
    else if (w(j) < 0) t += w(j) * xu(j);
  }
  return t - 1e-8 > s;
}

void lpnanfix(int n, Arr<double>& x, Arr<double>& rc, double& obj, const Arr<double>& xl,
              const Arr<double>& xu, int& status, Arr<double>& duals, int m) {
  const double inf = opt.infinity;
  if (nantest(obj)) {
    obj = inf;
    status = kLpFailed;
  }
  for (int j = 1; j <= n; ++j) {
    if (nantest(x(j))) {
      x(j) = xl(j);
      status = kLpFailed;
    }
    if (nantest(rc(j))) {
      rc(j) = 0;
      status = kLpFailed;
    }
  }
  m = std::min(m, duals.ub());
  for (int i = 1; i <= m; ++i) {
    if (nantest(duals(i))) {
      duals(i) = 0;
      status = kLpFailed;
    }
  }
  for (int j = 1; j <= n; ++j) {
    if (std::fabs(x(j)) < 1e-10) x(j) = 0;
    x(j) = std::min(xu(j), std::max(xl(j), x(j)));
  }
  if (status != kLpUnbounded) {
    for (int j = 1; j <= n; ++j)
      if (std::fabs(rc(j)) < 1e-10 || (xl(j) + 1e-5 < x(j) && x(j) < xu(j) - 1e-5)) rc(j) = 0;
  }
  for (int i = 1; i <= m; ++i)
    if (std::fabs(duals(i)) < 1e-10) duals(i) = 0;
  // A row without a lower (upper) bound cannot carry a positive (negative) dual.
  RelaxLpModule& R = relaxlp();
  eachrow([&](int row, double lo, double up, const Arr<double>&, const Arr<int>&, int, int) {
    if (row < 1 || row > R.rowspace || row > R.rowdual.ub()) return;
    double& y = R.rowdual(row);
    if (lo < -1e45) y = std::min(y, 0.0);
    if (up > 1e45) y = std::max(y, 0.0);
  });
  const double tz = std::min(double(0.1f) * opt.epsa, 1e-10);
  if (std::fabs(obj) <= tz) obj = 0;
  else if (obj > inf) obj = inf;
  else if (obj < -inf) obj = -inf;
}

void tovsolvelp(Arr<double>& x, Arr<double>& rc, int& status, double& obj, double& dualobj,
                const Arr<double>& c, const Arr<double>& xl, const Arr<double>& xu,
                const double& cutoff, int& checkcode) {
  RelaxLpModule& R = relaxlp();
  const double inf = opt.infinity;
  obj = inf;
  dualobj = -inf;
  status = kLpFailed;
  checkcode = kCheckNone;
  unsafelpflag = 0;
  lpboxpaid = 0;
  lpvalue = opt.infinity;
  searchstate.dualsvalid = false;
  int dualflag = 0;
  ++stats.lpsolves;

  const int m = R.lprows, n = R.lpcols;
  if (!hasroom(x, n) || !hasroom(rc, n) || !hasroom(c, n) || !hasroom(xl, n) || !hasroom(xu, n))
    return;
  if (relaxlprowspace(m) != 0) return;
  for (int i = 1; i <= m; ++i) R.rowdual(i) = 0;

  int nz = 0;
  lpnumnz(0, nz);
  // The solve is capped in iterations; only the run's time limit is a time.
  const double allowance = timeleft();
  if (allowance <= 0) return;
  lpsetitlim(0, lpsolveiterations(m, n));

  double tm = cputic(0);
  lpsolvelp(0, x, rc, allowance, status, obj, dualflag, R.rowdual, cutoff);
  tm = cputoc(tm);
  stats.maxlptime = std::max(stats.maxlptime, tm);
  stats.lptime += tm;

  // A failed solve (a stop on a limit among them) certifies no bound, and an
  // unbounded one none but -infinity.
  if (status != kLpFailed && status != kLpUnbounded) dualobj = obj;

  int iters = 0;
  lpitcnt(0, iters);
  stats.meaniter = ((stats.lpsolves - 1) * stats.meaniter + iters) / stats.lpsolves;

  int gotbasis = 0;
  lpgetbase(0, R.colstat, R.rowstat, gotbasis);
  if (gotbasis == 1) notecutstatuses();

  lpnanfix(n, x, rc, obj, xl, xu, status, R.rowdual, m);
  if (status == kLpFailed) dualobj = -inf;
  if (status == kLpOptimal) lpvalue = obj;
  if (dualflag == 1 && status != kLpFailed) searchstate.dualsvalid = true;

  if ((opt.safelp & 1) == 0) return;

  if (status == kLpOptimal) {
    checkcode = kCheckAccepted;
    const bool pc = lpprimalcheck(n, x, xl, xu);
    obj = 0;
    for (int j = 1; j <= n; ++j) obj += c(j) * x(j);
    lpvalue = obj;
    bool accepted = false, bounded = false;
    if (dualflag == 0) {
      accepted = pc;
    } else {
      double d = dualobj;
      bounded = lpdualbound(n, x, xl, xu, c, rc, d);
      // Duals that miss the tests by the LP's own tolerances still bound
      // the LP once their residual is paid for over the box; the reduced
      // costs that go with that bound replace the LP's.
      Arr<double>* costs = bounded ? nullptr : workvector3(n);
      if (costs != nullptr && lpdualbound(n, x, xl, xu, c, rc, d, costs)) {
        bounded = true;
        lpboxpaid = 1;
        for (int j = 1; j <= n; ++j) rc(j) = (*costs)(j);
      }
      if (bounded) {
        dualobj = d;
        const double tol = std::fabs(obj) > 1 ? opt.contol * std::fabs(obj) : opt.contol;
        accepted = std::fabs(dualobj - obj) <= tol;
      }
    }
    if (!accepted) {
      if (bounded) {
        obj = dualobj;
        checkcode = kCheckDualBound;
      } else {
        unsafelpflag = -1;
        status = kLpFailed;
        searchstate.dualsvalid = false;
        dualobj = -inf;
        checkcode = kCheckRejected;
        return;
      }
    }
    const double v = obj;
    if (v <= -inf) {
      obj = dualobj = -inf;
    } else if (v <= -1e29) {
      dualobj = v;
    }
    return;
  }

  if (status == kLpInfeasible) {
    checkcode = kCheckInfeasible;
    // The backend left a ray when some dual is nonzero (they were zeroed
    // before the solve); without one the infeasibility stands.
    bool anynonzero = false;
    for (int i = 1; i <= m && !anynonzero; ++i) anynonzero = std::fabs(R.rowdual(i)) > 1e-9;
    if (!anynonzero) return;
    if (lpfarkas(n, xl, xu)) return;
    double d = dualobj;
    if (lpdualbound(n, x, xl, xu, c, rc, d)) {
      status = kLpOptimal;
      obj = dualobj = d;
      checkcode = kCheckDualBound;
      return;
    }
    obj = dualobj = -inf;
    unsafelpflag = -1;
    status = kLpFailed;
    searchstate.dualsvalid = false;
    for (int j = 1; j <= n; ++j) x(j) = (xl(j) + xu(j)) / 2;
    checkcode = kCheckInfeasRejected;
    return;
  }

  if (status == kLpUnbounded) {
    tovunbounded(c, n, x, rc, obj, status);
    checkcode = kCheckRay;
    if (!lpprimalcheck(n, x, xl, xu)) {
      status = kLpFailed;
      checkcode = kCheckRayOutside;
    }
    obj = dualobj = -inf;
  }
}

void tovlp(int& status, int n, const Arr<double>& c, Arr<double>& xl, Arr<double>& xu,
           Arr<double>& x, Arr<double>& rc, double& obj, double& dualobj, int mode, int pvar,
           double pvarval, const Arr<double>& c2, const double& cutoff) {
  status = kLpFailed;
  obj = opt.infinity;
  dualobj = -opt.infinity;
  for (int j = 1; j <= n; ++j) x(j) = x(j) < xl(j) ? xl(j) : std::min(xu(j), x(j));
  const bool fix = mode == 1 || mode == -1;
  double kept = 0;
  if (fix) {
    if (pvar < 1 || pvar > n) {
      tovconsistencystop({"tovlp: change pvar and retry"}, "Internal error in the LP solve");
    }
    Arr<double>& b = mode == 1 ? xl : xu;
    kept = b(pvar);
    b(pvar) = pvarval;
    lpchgbd(0, pvar, xl(pvar), xu(pvar));
  }
  if (tovinf(xl, xu, n) > 0) {
    status = kLpInfeasible;
  } else {
    tovinfexpand(xl, xu, n);
    lpchgbds(0, n, xl, xu);
    const Arr<double>& objective = mode == 2 ? c2 : c;
    lpchgobj(0, n, objective);
    int checkcode = kCheckNone;
    tovsolvelp(x, rc, status, obj, dualobj, objective, xl, xu, cutoff, checkcode);
  }
  if (fix) {
    (mode == 1 ? xl : xu)(pvar) = kept;
    lpchgbd(0, pvar, xl(pvar), xu(pvar));
  }
}

}  // namespace tov
