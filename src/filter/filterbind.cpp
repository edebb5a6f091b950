// Binding of the local NLP to the filter solver and its evaluation callbacks.
#include "filter/filterbind.h"

#include <algorithm>
#include <cmath>

#include "filter/fsddriver.h"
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
  double flimit = 0, htol = 1e-6, gtol = 1e-4;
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

void filtersdrelease() { fm = FilterModule(); }

void tovfiltersd(FilterSdArgs& a) {
  const int n = a.n, mrows = a.mrows, ne = a.ne, iobj = a.iobj;
  const int m = iobj != 0 ? mrows - 1 : mrows;
  const int nnobj = a.nnobj, nncon = a.nncon, nnjac = a.nnjac, nejac = a.nejac;
  const Arr<int>& rowidx = *a.jacrowidx;
  const Arr<int>& colstart = *a.jaccolstart;
  const Arr<double>& jacval = *a.nlpjacval;
  auto isobjrow = [&](int r) { return iobj != 0 && r == iobj; };
  auto islinear = [&](int r, int var) { return !isobjrow(r) && (r > nncon || var > nnjac); };

  // 2. Parameters, on the first call of the run.
  if (fm.firstcall) {
    fm.flimit = -opt.infinity;
    fsd.bigbnd = opt.infinity;
    fsd.ubd = opt.infinity;
    fsd.maxlevels = 50;
    fsd.maxfilter = 50;
    fsd.maxlcpgrad = 1000000;
    fsd.tol = 1e-6;
    fsd.mxmc = 25;
    fm.htol = 1e-6;
    fm.gtol = 1e-4;
    fm.maxit = 1000000;
    fm.printlevel = 0;
    fm.outunit = 6;
  }
  double rho = 10;
  fm.nfevals = 0;
  fm.maxfevals = filterevallimit();

  // 3. Structure counts.
  int nlin = 0, nobjentries = 0, nobjlate = 0;
  for (int j = 1; j <= n; ++j)
    for (int k = colstart(j); k < colstart(j + 1); ++k) {
      const int r = rowidx(k);
      if (isobjrow(r)) {
        ++nobjentries;
        if (j > nnobj) ++nobjlate;
      } else if (islinear(r, j)) {
        ++nlin;
      }
    }
  const int maxa = nnobj + nobjlate + (ne - nobjentries);
  const int maxaidx = m + 3 + maxa;
  const int maxv = 7;

  // 4. Workspace sizes, on the first call of the run.
  if (fm.firstcall) {
    const long P = std::min(std::max(nnjac, nncon), 500);
    const long Q = std::max(std::max(nnjac, 1), nnobj);
    const long R = m + P + 1;
    const long S = nncon != 0 ? m + n : 0;
    const long T = nncon != 0 ? m : 0;
    const long nen = n > 0 ? ne / n : 0;
    const long size = 5 * (std::max(R, Q) + nncon) + (P + 1) * (P + 2) / 2 +
                      18 * std::max(10L, nen) * std::min(static_cast<long>(n), R) + 4L * (m + n) +
                      10 * R + Q + 30000 + T + 4L * m + 2 * (nejac + 1 + P + nnobj + S);
    const long mx = std::max(4L * maxaidx, size);
    fsd.mxws = fsd.mxlws = static_cast<int>(std::min(mx, 1L << 30));
  }

  // 5. Storage.
  const int nm = n + m;
  if (ensurezero(fm.ws, fsd.mxws) || ensurezero(fm.lws, fsd.mxlws) || ensurezero(fm.bl, nm) ||
      ensurezero(fm.bu, nm) || ensurezero(fm.x, nm) || ensurezero(fm.mult, nm) ||
      ensurezero(fm.start, nm) || ensurezero(fm.v, maxv) || ensurezero(fm.cstat, m) ||
      ensureint(fm.linrowstart, m + 1) || ensureint(fm.rowscratch, std::max(m, 1)) ||
      ensurereal(fm.gradcache, std::max(n, 1)) || ensurereal(fm.nlval, std::max(nejac, 1)) ||
      ensureint(fm.nlinpos, std::max(nejac, 1)) || ensurereal(fm.linval, std::max(nlin, 1)) ||
      ensureint(fm.lincol, std::max(nlin, 1)) ||
      ensurereal(fm.linobjval, std::max(nobjentries, 1)) ||
      ensureint(fm.linobjcol, std::max(nobjentries, 1)))
    return;
  fm.n = n;
  fm.m = m;
  fm.nnobj = nnobj;
  fm.nejac = nejac;
  fm.nlpevalmode = a.nlpevalmode;

  // 6. Clear.
  double* ws = fm.ws.data();  // ws[1..mxws]
  int* lws = fm.lws.data();   // lws[1..mxlws]
  std::fill(ws, ws + fsd.mxws + 1, 0.0);
  std::fill(lws, lws + fsd.mxlws + 1, 0);
  for (int i = 0; i <= nm; ++i) fm.x(i) = fm.mult(i) = 0;
  for (int i = 0; i <= maxv; ++i) fm.v(i) = 0;
  fm.v(1) = 1.0;
  int nv = 1;

  // 7. The Jacobian store: values ws[1..maxa], index part aindex = lws + 1.
  int* aindex = lws + 1;
  fm.nlinobj = 0;
  for (int j = 1; j <= n; ++j)
    for (int k = colstart(j); k < colstart(j + 1); ++k)
      if (isobjrow(rowidx(k))) {
        ++fm.nlinobj;
        fm.linobjcol(fm.nlinobj) = j;
        fm.linobjval(fm.nlinobj) = jacval(k);
      }
  int pos = 0;
  for (int i = 1; i <= nnobj; ++i) {
    ++pos;
    aindex[pos] = i;
    ws[pos] = 0;
  }
  for (int k = 1; k <= fm.nlinobj; ++k)
    if (fm.linobjcol(k) > nnobj) {
      ++pos;
      aindex[pos] = fm.linobjcol(k);
      ws[pos] = fm.linobjval(k);
    }
  const int lp = maxa + 1;
  aindex[0] = lp;
  aindex[lp] = 1;
  // Constraint j is row j (the objective row, when there is one, is the last).
  for (int j = 1; j <= m; ++j) fm.rowscratch(j) = 0;
  for (int k = 1; k <= ne; ++k)
    if (!isobjrow(rowidx(k))) fm.rowscratch(rowidx(k)) += 1;
  int next = pos + 1;
  for (int j = 1; j <= m; ++j) {
    aindex[lp + j] = next;
    next += fm.rowscratch(j);
    fm.rowscratch(j) = aindex[lp + j];
  }
  aindex[lp + m + 1] = next;  // == maxa + 1
  int nnl = 0;
  for (int j = 1; j <= n; ++j)
    for (int k = colstart(j); k < colstart(j + 1); ++k) {
      const int r = rowidx(k);
      if (isobjrow(r)) continue;
      const int q = fm.rowscratch(r)++;
      aindex[q] = j;
      ws[q] = jacval(k);
      if (!islinear(r, j)) fm.nlinpos(++nnl) = q;
    }
  for (int k = 1; k <= maxa; ++k) ws[maxa + k] = ws[k];

  // 8. Linear entries of the constraint rows, by row.
  for (int j = 1; j <= m + 1; ++j) fm.linrowstart(j) = 0;
  for (int j = 1; j <= n; ++j)
    for (int k = colstart(j); k < colstart(j + 1); ++k)
      if (islinear(rowidx(k), j)) fm.linrowstart(rowidx(k)) += 1;
  int start = 1;
  for (int j = 1; j <= m; ++j) {
    const int cnt = fm.linrowstart(j);
    fm.linrowstart(j) = start;
    fm.rowscratch(j) = start;
    start += cnt;
  }
  fm.linrowstart(m + 1) = start;
  for (int j = 1; j <= n; ++j)
    for (int k = colstart(j); k < colstart(j + 1); ++k) {
      const int r = rowidx(k);
      if (!islinear(r, j)) continue;
      const int q = fm.rowscratch(r)++;
      fm.lincol(q) = j;
      fm.linval(q) = jacval(k);
    }
  fm.nlin = nlin;

  // 9.
  fm.firstcall = false;

  // 10. Bounds and start.
  for (int i = 1; i <= n; ++i) {
    fm.bl(i) = (*a.nlpxlo)(i);
    fm.bu(i) = (*a.nlpxup)(i);
  }
  int j = 0;
  for (int r = 1; r <= mrows; ++r) {
    if (isobjrow(r)) continue;
    ++j;
    fm.bl(n + j) = (*a.nlprowlo)(r);
    fm.bu(n + j) = (*a.nlprowup)(r);
  }
  for (int i = 1; i <= nm; ++i) {
    fm.bl(i) = std::max(fm.bl(i), -kBoundClip);
    fm.bu(i) = std::min(fm.bu(i), kBoundClip);
  }
  for (int i = 1; i <= n; ++i) fm.x(i) = fm.start(i) = (*a.nlpx)(i);

  // 11. Solve; a workspace too small is enlarged, a full filter restarts
  // from the last accepted point, at most 10 solver runs in all.
  fsdsetcallbacks(nullptr, nullptr);
  FsdDriverArgs d;
  a.inform = 0;
  int calls = 1;
  for (;;) {
    d.n = n;
    d.m = m;
    d.x = fm.x.data();
    d.mult = fm.mult.data();
    d.flimit = fm.flimit;
    d.cstat = fm.cstat.data();
    d.bl = fm.bl.data();
    d.bu = fm.bu.data();
    d.ws = ws;
    d.lws = lws;
    d.v = fm.v.data();
    d.nv = nv;
    d.maxa = maxa;
    d.maxaidx = maxaidx;
    d.userws = 0;
    d.userlws = 0;
    d.maxk = n;
    d.maxv = maxv;
    d.rho = rho;
    d.htol = fm.htol;
    d.gtol = fm.gtol;
    d.maxit = fm.maxit;
    d.printlevel = fm.printlevel;
    d.outunit = fm.outunit;
    d.failcode = 0;
    fsddriver(d);
    nv = d.nv;
    rho = d.rho;
    fm.f = d.f;
    a.inform = d.failcode;
    if (a.inform != kFsdWorkspace && a.inform != kFsdFilterFull) break;
    if (++calls > 10) break;
    if (a.inform == kFsdWorkspace) {
      const long grown = 2L * fsd.mxws, grownl = 2L * fsd.mxlws;
      if (grown > (1L << 30) || grownl > (1L << 30) ||
          growkeep(fm.ws, static_cast<int>(grown)) != 0 ||
          growkeep(fm.lws, static_cast<int>(grownl)) != 0)
        return;  // inform 7, nothing returned
      fsd.mxws = static_cast<int>(grown);
      fsd.mxlws = static_cast<int>(grownl);
      ws = fm.ws.data();
      lws = fm.lws.data();
      // The work values left in the point are no start: begin again from the
      // caller's start.
      for (int i = 1; i <= n; ++i) fm.x(i) = fm.start(i);
    } else {
      // Restart from the last accepted point of the failed run.
      for (int i = 1; i <= n; ++i) fm.x(i) = ws[fsd.offx + i];
    }
  }

  // 12. Results.
  a.obj = fm.f + a.objadd;
  for (int i = 1; i <= n; ++i) {
    (*a.nlpx)(i) = fm.x(i);
    (*a.marg)(i) = fm.mult(i);
  }
  for (int r = 1; r <= m; ++r) (*a.pi)(r) = fm.mult(n + r);
  if (iobj != 0) (*a.pi)(iobj) = 0;
}

}  // namespace tov
