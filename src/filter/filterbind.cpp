// Binding of the local NLP to the filter solver and its evaluation callbacks.
#include "filter/filterbind.h"

#include <algorithm>
#include <cmath>

#include "filter/fsddriver.h"
#include "filter/fsdlcp.h"
#include "filter/fsdlu.h"
#include "filter/fsdstate.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "frontend/evalservice.h"
#include "local/nlpslots.h"

namespace tov {

namespace {

constexpr double kRepl = -111111;
constexpr double kBoundClip = 1e20;

// Storage of the binding, grown on demand and kept for the run. Arrays the
// solver reads through 1-based pointers are allocated from index 0.
struct FilterModule {
  Arr<double> bl, bu, x, mult, start;  // n+m (index 0..n+m)
  Arr<double> gradcache, nlval;        // n, nejac (0-based for the evaluators)
  Arr<double> linobjval;
  Arr<int> linobjcol;
  Arr<char> cstat;                     // m (index 0..m)
  Arr<double> ws;                      // 0..mxws
  Arr<int> lws;                        // 0..mxlws
  Arr<double> v;                       // 0..7
  Arr<int> linrowstart, rowscratch, lincol, nlinpos;
  Arr<double> linval;
  int nlinobj = 0, nlin = 0, nejac = 0, nnobj = 0, m = 0, n = 0;
  int nfevals = 0, maxfevals = 0;  // function evaluations of this solve, their limit
  int nlpevalmode = 1000;
  double f = 0;
  bool firstcall = true;
  // Parameters handed to the solver.
  double flimit = 0, htol = 1e-6;
  int maxit = 1000000, printlevel = 0, outunit = 6;
};
FilterModule fm;

bool isnan1(double t) { return std::isnan(t); }

// Sizes an array to hold indices 0..n.
int ensurezero(Arr<double>& a, int n) { return ensurereal(a, n + 1, 0); }
int ensurezero(Arr<int>& a, int n) { return ensureint(a, n + 1, 0); }
int ensurezero(Arr<char>& a, int n) {
  if (a.extent() >= n + 1 && a.lb() == 0) return 0;
  a.assign(n + 1, 0);
  return 0;
}

// Grows an array indexed from 0 to hold 0..n, keeping its contents.
template <class T>
int growkeep(Arr<T>& a, int n) {
  try {
    Arr<T> t(n + 1, T(), 0);
    const int keep = std::min(a.extent(), n + 1);
    for (int i = 0; i < keep; ++i) t.data()[i] = a.data()[i];
    a = std::move(t);
  } catch (...) {
    return -1;
  }
  return 0;
}

}  // namespace

void fsdbindfunctions(int n, int m, const double* x, double& f, double* c, double*, int*,
                      int& failcode) {
  failcode = 0;
  for (int i = 1; i <= n; ++i)
    if (isnan1(x[i])) {
      failcode = 20;
      return;
    }
  f = 0;
  for (int j = 1; j <= m; ++j) c[j] = 0;
  for (int i = 1; i <= fm.n; ++i) fm.gradcache(i) = 0;
  for (int k = 1; k <= fm.nejac; ++k) fm.nlval(k) = 0;
  if (fm.nlpevalmode != 1000) return;
  int mode = 2, count = 0;
  objeval(mode, count, x + 1, f, fm.gradcache.data(), fm.nnobj, kRepl);
  nlpstate.evalcount += count;
  bool failed = mode == -1;
  if (m > 0 && fm.nejac > 0) {
    int rmode = 2, status = 0;
    nlconseval(rmode, status, x + 1, c + 1, fm.nlval.data(), kRepl);
    nlpstate.evalcount += status;
    failed = failed || rmode == -1;
  }
  if (failed) {
    failcode = 21;
    return;
  }
  for (int i = 1; i <= n; ++i)
    if (isnan1(x[i])) {
      failcode = 22;
      return;
    }
  if (isnan1(f)) {
    f = 0;
    nlpstate.evalcount += 1;
    failcode = 23;
    return;
  }
  for (int j = 1; j <= m; ++j)
    if (isnan1(c[j])) {
      c[j] = kRepl;
      nlpstate.evalcount += 1;
    }
  if (nlpstate.evalcount > nlpstate.evalmax) {
    failcode = 24;
    return;
  }
  for (int k = 1; k <= fm.nlinobj; ++k) f += fm.linobjval(k) * x[fm.linobjcol(k)];
  for (int j = 1; j <= m; ++j) {
    double s = 0;
    for (int k = fm.linrowstart(j); k < fm.linrowstart(j + 1); ++k) s += fm.linval(k) * x[fm.lincol(k)];
    c[j] += s;
  }
  // Past the evaluation limit the solve ends as if its time were up.
  if (++fm.nfevals > fm.maxfevals || nlptimeleft() <= 0) failcode = 25;
}

void fsdbindgradients(int, int, const double*, double* a, double*, int*, int& failcode) {
  failcode = 0;
  for (int i = 1; i <= fm.nnobj; ++i)
    if (isnan1(fm.gradcache(i))) {
      fm.gradcache(i) = kRepl;
      nlpstate.evalcount += 1;
    }
  for (int k = 1; k <= fm.nejac; ++k)
    if (isnan1(fm.nlval(k))) {
      fm.nlval(k) = kRepl;
      nlpstate.evalcount += 1;
    }
  if (nlpstate.evalcount > nlpstate.evalmax) {
    failcode = 26;
    return;
  }
  for (int i = 1; i <= fm.nnobj; ++i) a[i] = fm.gradcache(i);
  for (int k = 1; k <= fm.nlinobj; ++k)
    if (fm.linobjcol(k) <= fm.nnobj) a[fm.linobjcol(k)] += fm.linobjval(k);
  for (int k = 1; k <= fm.nejac; ++k) a[fm.nlinpos(k)] = fm.nlval(k);
  if (nlptimeleft() <= 0) failcode = 27;
}

int filterlastevals() { return fm.nfevals; }

long long filterlastchecks() { return fsdwork.checks; }

void filtersdrelease() {
  fm = FilterModule();
  // The solver's shared words (the factor's column bound mxmc, which a small
  // model lowers, and the scale wmin, set once) and the factor's and the
  // LCP's memory start the next solve as at load.
  fsdresetshared();
  fsdlurelease();
  lcpshared = LcpShared();
  fsdwork = FsdWork();
}

namespace {

// The problem as the caller hands it over: counts, the stacked Jacobian by
// columns and the tests of its entries, and the sizes of the solver's
// Jacobian store.
struct FilterShape {
  const FilterSdArgs& a;
  const int n = a.n, mrows = a.mrows, ne = a.ne, iobj = a.iobj;
  const int m = iobj != 0 ? mrows - 1 : mrows;
  const int nm = n + m;
  const int nnobj = a.nnobj, nncon = a.nncon, nnjac = a.nnjac, nejac = a.nejac;
  const Arr<int>& rowidx = *a.jacrowidx;
  const Arr<int>& colstart = *a.jaccolstart;
  const Arr<double>& jacval = *a.nlpjacval;
  // Linear entries of the rows, entries of the objective row, and those of
  // its entries on variables beyond the nonlinear ones.
  int nlin = 0, nobjentries = 0, nobjlate = 0;
  int maxa = 0, maxaidx = 0;
  static constexpr int maxv = 7;

  explicit FilterShape(const FilterSdArgs& args) : a(args) {}
  bool isobjrow(int r) const { return iobj != 0 && r == iobj; }
  bool islinear(int r, int var) const { return !isobjrow(r) && (r > nncon || var > nnjac); }
};

// The solver's parameters, on the first call of the run.
void setparameters() {
  fm.flimit = -opt.infinity;
  fsd.bigbnd = opt.infinity;
  fsd.ubd = opt.infinity;
  fsd.maxlevels = 50;
  fsd.maxfilter = 50;
  fsd.maxlcpgrad = 1000000;
  fsd.tol = 1e-6;
  fsd.mxmc = 25;
  fm.htol = 1e-6;
  fm.maxit = 1000000;
  fm.printlevel = 0;
  fm.outunit = 6;
}

// Structure counts and the sizes of the Jacobian store.
void structurecounts(FilterShape& S) {
  for (int j = 1; j <= S.n; ++j)
    for (int k = S.colstart(j); k < S.colstart(j + 1); ++k) {
      const int r = S.rowidx(k);
      if (S.isobjrow(r)) {
        ++S.nobjentries;
        if (j > S.nnobj) ++S.nobjlate;
      } else if (S.islinear(r, j)) {
        ++S.nlin;
      }
    }
  S.maxa = S.nnobj + S.nobjlate + (S.ne - S.nobjentries);
  S.maxaidx = S.m + 3 + S.maxa;
}

// Workspace sizes, on the first call of the run.
void workspacesizes(const FilterShape& S) {
  const int n = S.n, m = S.m, nncon = S.nncon, nnjac = S.nnjac, nnobj = S.nnobj;
  const long P = std::min(std::max(nnjac, nncon), 500);
  const long Q = std::max(std::max(nnjac, 1), nnobj);
  const long R = m + P + 1;
  const long T = nncon != 0 ? m : 0;
  const long U = nncon != 0 ? m + n : 0;
  const long nen = n > 0 ? S.ne / n : 0;
  const long size = 5 * (std::max(R, Q) + nncon) + (P + 1) * (P + 2) / 2 +
                    18 * std::max(10L, nen) * std::min(static_cast<long>(n), R) + 4L * (m + n) +
                    10 * R + Q + 30000 + T + 4L * m + 2 * (S.nejac + 1 + P + nnobj + U);
  const long mx = std::max(4L * S.maxaidx, size);
  fsd.mxws = fsd.mxlws = static_cast<int>(std::min(mx, 1L << 30));
}

// Storage of the binding; false when an array cannot grow.
bool allocate(const FilterShape& S) {
  const int n = S.n, m = S.m, nm = S.nm, nejac = S.nejac, nlin = S.nlin;
  if (ensurezero(fm.ws, fsd.mxws) || ensurezero(fm.lws, fsd.mxlws) || ensurezero(fm.bl, nm) ||
      ensurezero(fm.bu, nm) || ensurezero(fm.x, nm) || ensurezero(fm.mult, nm) ||
      ensurezero(fm.start, nm) || ensurezero(fm.v, S.maxv) || ensurezero(fm.cstat, m) ||
      ensureint(fm.linrowstart, m + 1) || ensureint(fm.rowscratch, std::max(m, 1)) ||
      ensurereal(fm.gradcache, std::max(n, 1)) || ensurereal(fm.nlval, std::max(nejac, 1)) ||
      ensureint(fm.nlinpos, std::max(nejac, 1)) || ensurereal(fm.linval, std::max(nlin, 1)) ||
      ensureint(fm.lincol, std::max(nlin, 1)) ||
      ensurereal(fm.linobjval, std::max(S.nobjentries, 1)) ||
      ensureint(fm.linobjcol, std::max(S.nobjentries, 1)))
    return false;
  fm.n = n;
  fm.m = m;
  fm.nnobj = S.nnobj;
  fm.nejac = nejac;
  fm.nlpevalmode = S.a.nlpevalmode;
  return true;
}

// Workspace, point, multipliers and curvature estimates cleared (one
// estimate of 1).
void clearstore(const FilterShape& S) {
  std::fill(fm.ws.data(), fm.ws.data() + fsd.mxws + 1, 0.0);
  std::fill(fm.lws.data(), fm.lws.data() + fsd.mxlws + 1, 0);
  for (int i = 0; i <= S.nm; ++i) fm.x(i) = fm.mult(i) = 0;
  for (int i = 0; i <= S.maxv; ++i) fm.v(i) = 0;
  fm.v(1) = 1.0;
}

// The Jacobian store: values ws[1..maxa] (a copy behind them), index part
// aindex = lws + 1. The objective's gradient first (its nonlinear
// variables, then its linear entries beyond them), then constraint j as
// column j (the objective row, when there is one, is the last row).
void jacobianstore(const FilterShape& S) {
  double* ws = fm.ws.data();
  int* aindex = fm.lws.data() + 1;
  const int n = S.n, m = S.m, maxa = S.maxa;
  fm.nlinobj = 0;
  for (int j = 1; j <= n; ++j)
    for (int k = S.colstart(j); k < S.colstart(j + 1); ++k)
      if (S.isobjrow(S.rowidx(k))) {
        ++fm.nlinobj;
        fm.linobjcol(fm.nlinobj) = j;
        fm.linobjval(fm.nlinobj) = S.jacval(k);
      }
  int pos = 0;
  for (int i = 1; i <= S.nnobj; ++i) {
    ++pos;
    aindex[pos] = i;
    ws[pos] = 0;
  }
  for (int k = 1; k <= fm.nlinobj; ++k)
    if (fm.linobjcol(k) > S.nnobj) {
      ++pos;
      aindex[pos] = fm.linobjcol(k);
      ws[pos] = fm.linobjval(k);
    }
  const int lp = maxa + 1;
  aindex[0] = lp;
  aindex[lp] = 1;
  for (int j = 1; j <= m; ++j) fm.rowscratch(j) = 0;
  for (int k = 1; k <= S.ne; ++k)
    if (!S.isobjrow(S.rowidx(k))) fm.rowscratch(S.rowidx(k)) += 1;
  int next = pos + 1;
  for (int j = 1; j <= m; ++j) {
    aindex[lp + j] = next;
    next += fm.rowscratch(j);
    fm.rowscratch(j) = aindex[lp + j];
  }
  aindex[lp + m + 1] = next;  // == maxa + 1
  int nnl = 0;
  for (int j = 1; j <= n; ++j)
    for (int k = S.colstart(j); k < S.colstart(j + 1); ++k) {
      const int r = S.rowidx(k);
      if (S.isobjrow(r)) continue;
      const int q = fm.rowscratch(r)++;
      aindex[q] = j;
      ws[q] = S.jacval(k);
      if (!S.islinear(r, j)) fm.nlinpos(++nnl) = q;
    }
  for (int k = 1; k <= maxa; ++k) ws[maxa + k] = ws[k];
}

// Linear entries of the constraint rows, by row.
void linearrows(const FilterShape& S) {
  const int n = S.n, m = S.m;
  for (int j = 1; j <= m + 1; ++j) fm.linrowstart(j) = 0;
  for (int j = 1; j <= n; ++j)
    for (int k = S.colstart(j); k < S.colstart(j + 1); ++k)
      if (S.islinear(S.rowidx(k), j)) fm.linrowstart(S.rowidx(k)) += 1;
  int start = 1;
  for (int j = 1; j <= m; ++j) {
    const int cnt = fm.linrowstart(j);
    fm.linrowstart(j) = start;
    fm.rowscratch(j) = start;
    start += cnt;
  }
  fm.linrowstart(m + 1) = start;
  for (int j = 1; j <= n; ++j)
    for (int k = S.colstart(j); k < S.colstart(j + 1); ++k) {
      const int r = S.rowidx(k);
      if (!S.islinear(r, j)) continue;
      const int q = fm.rowscratch(r)++;
      fm.lincol(q) = j;
      fm.linval(q) = S.jacval(k);
    }
  fm.nlin = S.nlin;
}

// Bounds of the variables and constraints (clipped to +-1e20) and the start.
void boundsandstart(const FilterShape& S) {
  const FilterSdArgs& a = S.a;
  const int n = S.n;
  for (int i = 1; i <= n; ++i) {
    fm.bl(i) = (*a.nlpxlo)(i);
    fm.bu(i) = (*a.nlpxup)(i);
  }
  int j = 0;
  for (int r = 1; r <= S.mrows; ++r) {
    if (S.isobjrow(r)) continue;
    ++j;
    fm.bl(n + j) = (*a.nlprowlo)(r);
    fm.bu(n + j) = (*a.nlprowup)(r);
  }
  for (int i = 1; i <= S.nm; ++i) {
    fm.bl(i) = std::max(fm.bl(i), -kBoundClip);
    fm.bu(i) = std::min(fm.bu(i), kBoundClip);
  }
  for (int i = 1; i <= n; ++i) fm.x(i) = fm.start(i) = (*a.nlpx)(i);
}

// The solve; a workspace too small is enlarged, a full filter restarts from
// the last accepted point, at most 10 solver runs in all. False when the
// workspace cannot grow (nothing is returned then).
bool solve(const FilterShape& S, double gtol, int& inform) {
  const int n = S.n;
  double rho = 10;
  int nv = 1;
  fsdsetcallbacks(nullptr, nullptr);
  FsdDriverArgs d;
  inform = 0;
  int calls = 1;
  for (;;) {
    d.n = n;
    d.m = S.m;
    d.x = fm.x.data();
    d.mult = fm.mult.data();
    d.flimit = fm.flimit;
    d.cstat = fm.cstat.data();
    d.bl = fm.bl.data();
    d.bu = fm.bu.data();
    d.ws = fm.ws.data();
    d.lws = fm.lws.data();
    d.v = fm.v.data();
    d.nv = nv;
    d.maxa = S.maxa;
    d.maxaidx = S.maxaidx;
    d.userws = 0;
    d.userlws = 0;
    d.maxk = n;
    d.maxv = S.maxv;
    d.rho = rho;
    d.htol = fm.htol;
    d.gtol = gtol;
    d.maxit = fm.maxit;
    d.printlevel = fm.printlevel;
    d.outunit = fm.outunit;
    d.failcode = 0;
    fsddriver(d);
    nv = d.nv;
    rho = d.rho;
    fm.f = d.f;
    inform = d.failcode;
    if (inform != kFsdWorkspace && inform != kFsdFilterFull) return true;
    if (++calls > 10) return true;
    if (inform == kFsdWorkspace) {
      const long grown = 2L * fsd.mxws, grownl = 2L * fsd.mxlws;
      if (grown > (1L << 30) || grownl > (1L << 30) ||
          growkeep(fm.ws, static_cast<int>(grown)) != 0 ||
          growkeep(fm.lws, static_cast<int>(grownl)) != 0)
        return false;  // inform 7
      fsd.mxws = static_cast<int>(grown);
      fsd.mxlws = static_cast<int>(grownl);
      // The work values left in the point are no start: begin again from the
      // caller's start.
      for (int i = 1; i <= n; ++i) fm.x(i) = fm.start(i);
    } else {
      // Restart from the last accepted point of the failed run.
      for (int i = 1; i <= n; ++i) fm.x(i) = fm.ws.data()[fsd.offx + i];
    }
  }
}

// Value, point and multipliers back to the caller.
void results(const FilterShape& S, FilterSdArgs& a) {
  a.obj = fm.f + a.objadd;
  for (int i = 1; i <= S.n; ++i) {
    (*a.nlpx)(i) = fm.x(i);
    (*a.marg)(i) = fm.mult(i);
  }
  for (int r = 1; r <= S.m; ++r) (*a.pi)(r) = fm.mult(S.n + r);
  if (S.iobj != 0) (*a.pi)(S.iobj) = 0;
}

}  // namespace

void tovfiltersd(FilterSdArgs& a) {
  if (fm.firstcall) setparameters();
  fm.nfevals = 0;
  fm.maxfevals = filterevallimit();
  FilterShape S(a);
  fsdwork = FsdWork();
  fsdwork.cap = filterchecklimit(S.n + S.m);
  structurecounts(S);
  if (fm.firstcall) workspacesizes(S);
  if (!allocate(S)) return;
  clearstore(S);
  jacobianstore(S);
  linearrows(S);
  fm.firstcall = false;
  boundsandstart(S);
  if (!solve(S, a.gtol, a.inform)) return;
  results(S, a);
}

}  // namespace tov
