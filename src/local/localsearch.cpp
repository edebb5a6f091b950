// Local search from a point (localsearch.h): one solve over a box, the dive
// that rounds and fixes integer variables in batches between solves, and the
// random rounding of a model without nonlinear terms. A model with
// nonlinear terms is solved by the local NLP solve over its original
// variables, a linear one by the relaxation LP over the box.
#include "local/localsearch.h"

#include <algorithm>
#include <cmath>

#include "foundation/numeric.h"
#include "foundation/options.h"
#include "foundation/watchpoint.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "local/dive.h"
#include "local/nlpsolve.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "reduction/boxtest.h"
#include "reduction/nodereduce.h"
#include "relax/cuts/conflict.h"
#include "search/hooks.h"
#include "search/searchstate.h"

namespace tov {

namespace {

// Seed cell of the shared generator; it seeds only a generator not used yet.
constexpr int kRandomSeed = 19631963;

// Rounding half away from zero, kept in double so that values beyond the
// 32-bit range round without overflow.
double nint(double v) { return std::round(v); }

bool fixedint(const Arr<double>& lo, const Arr<double>& up, int i) { return lo(i) + 0.5 > up(i); }

// The integer nearest x that the box lo/up holds; false when the box holds
// no integer (its range is narrower than one unit and misses them all).
bool roundinbox(double x, double lo, double up, double& k) {
  k = nint(x);
  const double tol = opt.inttol;
  const double kmin = std::ceil(lo - tol), kmax = std::floor(up + tol);
  if (kmin > kmax) return false;
  k = std::min(std::max(k, kmin), kmax);
  return true;
}

// Fixes integer variable i at k in the box, with the bounds a binary's
// implications and conflicts force; true when those empty the box.
bool fixat(int i, double k, Arr<double>& lo, Arr<double>& up) {
  lo(i) = up(i) = k;
  const Arr<int>& kinds = probdata().varkinds;
  if (i > kinds.ub() || kinds(i) != 1) return false;
  int changed = 0;
  cgfixbool(i, k > 0.5, false, lo, up, changed);
  return changed < 0;
}

// Bound tightening of the dive's box; true when it proves the box empty.
bool divetighten(DiveStepArgs& a) {
  if (opt.tdo != 1) return false;
  int result = 0, firstbad = 0;
  user1(*a.lo, *a.up, a.zub, nullptr, a.c1, result, a.pvarmode, a.nodelevel, *a.ylo, *a.yup,
        firstbad);
  if (result == 2) return true;
  return result == 1 && tovinf(*a.lo, *a.up, a.c1) != 0;
}

// Restores the option word safelp on every return of the search.
struct SafeLpOff {
  int saved;
  SafeLpOff() : saved(opt.safelp) { opt.safelp = 0; }
  ~SafeLpOff() { opt.safelp = saved; }
};

// ---- The linear case: every solve is the relaxation LP over the box.

// The fields of a dive step that come from the local search unchanged.
void divecontext(const LocalSearchArgs& a, DiveStepArgs& d) {
  d.zub = a.zub;
  d.objcut = a.objcut;
  d.pvarmode = a.pvarmode;
  d.nodelevel = a.nodelevel;
  d.ylo = a.ylo;
  d.yup = a.yup;
}

void lpsolve(LocalSearchArgs& a) {
  ProblemData& pd = probdata();
  const int n = a.n, numint = dims.numint, morig = dims.morig;
  Arr<double>& x = *a.locylevel;
  for (int i = numint + 1; i <= n; ++i) x(i) = std::min(std::max(x(i), pd.locylo(i)), pd.locyup(i));
  const RelaxLpModule& R = relaxlp();
  if (!R.lpbuilt || R.lpcols != n) {
    *a.inform = kLpFailed;
    return;
  }
  lpchgbds(0, n, pd.locylo, pd.locyup);
  const Arr<double> none;
  const double nocut = opt.infinity;
  tovlp(*a.inform, n, pd.objcoef, pd.locylo, pd.locyup, x, *a.marg, *a.obj, *a.objcert,
        a.pvarmode, a.pvar, a.pvarval, none, nocut);
  // The model rows' multipliers are the duals of the LP rows that carry them.
  if (searchstate.dualsvalid) {
    for (int k = 1; k <= morig; ++k) {
      const int r = k <= pd.linrow.ub() ? pd.linrow(k) : 0;
      pd.locrowmult(k) = r >= 1 && r <= R.naroot && r <= R.rowdual.ub() ? R.rowdual(r) : 0.0;
    }
  }
  if (a.rowmult != nullptr)
    for (int k = 1; k <= std::min(morig, a.rowmult->ub()); ++k) (*a.rowmult)(k) = pd.locrowmult(k);
}

void nlplocallp(LocalSearchArgs& a) {
  ProblemData& pd = probdata();
  const int n = a.n, numint = dims.numint;
  if (numint == 0) return;
  for (int k = 1; k <= pd.locrowmult.ub(); ++k) pd.locrowmult(k) = 0;
  for (int i = 1; i <= n; ++i) {
    pd.locylo(i) = (*a.ylo)(i);
    pd.locyup(i) = (*a.yup)(i);
  }
  Arr<double>& x = *a.locylevel;
  if (a.mode == 0) {
    lpsolve(a);
    return;
  }
  if (a.mode == 2) {
    const double r = randu(kRandomSeed);
    for (int i = 1; i <= numint; ++i) {
      const double v = ripround(x(i), r, (*a.ylo)(i), (*a.yup)(i));
      x(i) = pd.locylo(i) = pd.locyup(i) = v;
    }
    lpsolve(a);
    return;
  }
  *a.obj = -opt.infinity;
  for (int i = 1; i <= numint; ++i) pd.locfree(i) = fixedint(*a.ylo, *a.yup, i) ? 0 : -1;
  DiveStepArgs d;
  d.p = &x;
  d.lo = &pd.locylo;
  d.up = &pd.locyup;
  d.g = a.marg;
  d.c1 = d.c2 = n;
  divecontext(a, d);
  for (int it = 1;; ++it) {
    d.it = it;
    d.f = *a.obj;
    if (nlpdivestep(d)) return;
    lpsolve(a);
    if (*a.inform != 0) return;
  }
}

// ---- The nonlinear case: every solve is the local NLP solve.

void nlpsolve(LocalSearchArgs& a) {
  ProblemData& pd = probdata();
  NlpsArgs s;
  s.zub = a.zub;
  s.mode = a.nodelevel;
  s.m = dims.mstack;
  s.n = dims.nstack > 0 ? std::min(dims.nstack, a.n) : dims.norig;
  s.ne = dims.nestack;
  s.xlo = &pd.locylo;
  s.xup = &pd.locyup;
  s.x = a.locylevel;
  s.rc = a.marg;
  s.obj = a.obj;
  s.objcert = a.objcert;
  s.inform = a.inform;
  s.pvarmode = a.pvarmode;
  s.pvar = a.pvar;
  s.pvarval = a.pvarval;
  s.nnobj = dims.nnobj;
  s.nncon = dims.nncon;
  s.nnjac = dims.nnjac;
  s.nejac = dims.neblock;
  s.nlpevalmode = 1000;
  s.rowmult = a.rowmult;
  tovnlps(s);
}

void nlplocalnlp(LocalSearchArgs& a) {
  ProblemData& pd = probdata();
  const int n = a.n, numint = dims.numint;
  const int nl = dims.nstack > 0 ? std::min(dims.nstack, n) : std::min(dims.norig, n);
  Arr<double>& x = *a.locylevel;
  if (numint > 0) {
    *a.obj = -opt.infinity;
    // The dive's box beyond the NLP's variables starts from xlo/xup.
    if (a.mode != 0) {
      const Arr<double>& lo = a.xlo != nullptr ? *a.xlo : *a.ylo;
      const Arr<double>& up = a.xup != nullptr ? *a.xup : *a.yup;
      for (int i = 1; i <= n; ++i) {
        pd.locsaveylo(i) = lo(i);
        pd.locsaveyup(i) = up(i);
      }
    }
  }
  for (int i = 1; i <= nl; ++i) {
    pd.locylo(i) = (*a.ylo)(i);
    pd.locyup(i) = (*a.yup)(i);
  }
  if (numint == 0) {
    nlpsolve(a);
    return;
  }
  for (int i = 1; i <= numint; ++i) pd.locfree(i) = fixedint(*a.ylo, *a.yup, i) ? 0 : -1;
  DiveStepArgs d;
  d.p = &pd.locsavey;
  d.lo = &pd.locsaveylo;
  d.up = &pd.locsaveyup;
  d.g = &pd.locsavemarg;
  d.c1 = n;
  d.c2 = nl;
  divecontext(a, d);
  for (int it = 1;; ++it) {
    for (int i = 1; i <= nl; ++i) {
      pd.locsaveylo(i) = pd.locylo(i);
      pd.locsaveyup(i) = pd.locyup(i);
      pd.locsavemarg(i) = (*a.marg)(i);
      pd.locsavey(i) = x(i);
    }
    nlpsolve(a);
    if (intcheck(x, numint) || *a.inform != 0 || a.mode == 0) return;
    // Every solve of the dive starts from the same point.
    for (int i = 1; i <= nl; ++i) {
      x(i) = pd.locsavey(i);
      (*a.marg)(i) = pd.locsavemarg(i);
    }
    d.it = it;
    d.f = *a.obj;
    if (nlpdivestep(d)) return;
    for (int i = 1; i <= nl; ++i) {
      pd.locylo(i) = pd.locsaveylo(i);
      pd.locyup(i) = pd.locsaveyup(i);
    }
  }
}

}  // namespace

int divebatchsize(int it, int d, int nfrac, int numint) {
  if (it == d) return nfrac;
  if (d >= numint || it > d) return 1;
  const float denom = static_cast<float>(std::ldexp(1.0, d - it + 1) - 1.0);
  const int q = static_cast<int>(std::ceil(static_cast<float>(nfrac) / denom));
  return std::max(1, std::min(nfrac, q));
}

double ripround(double x, double r, double lo, double up) {
  const double f = std::floor(x);
  double v = x - f > r ? f + 1 : f;
  if (std::fabs(v) > 32000 || std::isnan(v)) {
    if (lo <= 0 && 0 <= up)
      v = 0;
    else
      v = std::fabs(up) < std::fabs(lo) ? up : lo;
  }
  return v;
}

bool nlpdivestep(DiveStepArgs& a) {
  ProblemData& pd = probdata();
  const int numint = dims.numint;
  Arr<double>& p = *a.p;
  Arr<double>& lo = *a.lo;
  Arr<double>& up = *a.up;
  if (gapclosed(a.f, a.zub, opt.cutoff, opt.epsa, opt.epsr)) return true;
  if (intcheck(p, numint)) return true;
  // Every step that goes on fixes a variable or leaves all of them fixed for
  // the next solve; more steps than that mean the solves make no progress.
  if (a.it > numint + 2) return true;

  if (a.it >= 2 && opt.mdo == 1) {
    int success = 0;
    // The dive's box is its own: narrowing it removes no point from the
    // search, so the watch point does not follow it.
    const bool watching = watchpoint.active;
    watchpoint.active = false;
    tovreduce(lo, p, up, *a.g, 1e-6, 1e-6, a.f, a.objcut, success, a.c2);
    watchpoint.active = watching;
    if (success == 1) {
      if (tovinf(lo, up, a.c1) != 0) return true;
      if (divetighten(a)) return true;
    }
  }

  Arr<int>& free = pd.locfree;
  Arr<double>& key = pd.lockey;
  Arr<int>& order = pd.locorder;
  int nfrac = 0;
  for (int i = 1; i <= numint; ++i) {
    order(i) = i;
    double k = 0;
    if (free(i) == 0 || fixedint(lo, up, i)) {
      // A range that the reductions narrowed below one unit is fixed at its
      // integer, so that the next solve cannot leave the variable fractional.
      if (lo(i) != up(i)) {
        if (!roundinbox(p(i), lo(i), up(i), k)) return true;
        if (fixat(i, k, lo, up)) return true;
      }
      key(i) = 10;
      continue;
    }
    if (!roundinbox(p(i), lo(i), up(i), k)) return true;
    const double d = std::fabs(p(i) - nint(p(i)));
    if (d > opt.inttol) {
      key(i) = d;
      ++nfrac;
    } else {
      free(i) = 0;
      if (fixat(i, k, lo, up)) return true;
      key(i) = 10;
    }
  }
  if (nfrac == 0) return false;

  const int nfix = divebatchsize(a.it, opt.maxiphdives, nfrac, numint);
  int err = 0;
  qsortreal(key, order, numint, err);
  if (err != 0) return true;

  // Least fractional first. The variable fixed here is counted again by the
  // recount, so a batch without propagation fixes about half its size.
  int fixed = 0;
  for (int j = numint; j >= 1; --j) {
    const int i = order(j);
    if (free(i) == 0 || fixedint(lo, up, i)) continue;
    ++fixed;
    double k = 0;
    if (!roundinbox(p(i), lo(i), up(i), k)) return true;
    if (fixat(i, k, lo, up)) return true;
    if (divetighten(a)) return true;
    for (int m = 1; m <= numint; ++m) {
      if (free(m) != 0 && fixedint(lo, up, m)) {
        free(m) = 0;
        ++fixed;
        if (lo(m) != up(m)) {
          if (!roundinbox(p(m), lo(m), up(m), k)) return true;
          if (fixat(m, k, lo, up)) return true;
        }
      }
    }
    if (fixed >= nfix) return false;
  }
  return false;
}

void nlplocal(LocalSearchArgs& a) {
  *a.inform = 0;
  *a.objcert = -opt.infinity;
  SafeLpOff safelpoff;
  if ((dims.modelislinear & 1) != 0)
    nlplocallp(a);
  else
    nlplocalnlp(a);
}

}  // namespace tov
