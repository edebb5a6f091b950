// The LP layer: dispatch of every operation to the backend chosen by option
// lpsol, the conversions between the solver core's 1-based row-major data
// and the backends' 0-based column-major or row-sense forms, and the work
// arrays those conversions use.
#include "lpmip/lplayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <numeric>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "frontend/run.h"
#include "lpmip/coin/coinlp.h"
#include "lpmip/cplexload.h"

namespace tov {

double& lpdualtol = lptolword;
double lpprimaltol = 1e-6;
double lpinfinity = 1e20;

namespace {

struct LpLayer {
  int nslots = 0;  // slots given to lpopen; 0 while the layer is closed

  // Column work arrays, one capacity, growing only.
  int colcap = 0;
  std::vector<char> lcode, ucode, ctype;
  std::vector<int> colidx;

  // Row work arrays, one length, growing only.
  int rowcap = 0;
  std::vector<char> sense;
  std::vector<double> rhs, range, rangedval;
  std::vector<int> rowidx, rangedidx;

  // 0-based copies of the row starts (rows + 1) and column numbers (nonzeros)
  // that lpaddrows hands on, and of the candidate list of strong branching.
  int startcap = 0, nzcap = 0, listcap = 0;
  std::vector<int> start0, col0, list0;

  long worklimit = 0;  // > 0: growth beyond this many entries fails (tests)

  bool cplexset = false;
  LpBackend cplex;

  // The LP of an unbounded or infeasible result, read for its check (kept
  // for reuse).
  LpProblem checked;
};
LpLayer L;

// The library keeps its tolerance on its scaled LP: the point's test allows
// some more on the caller's.
double raytol() { return lpprimaltol; }
double pointtol() { return 10 * lpprimaltol; }

// A ray along one column without matrix entries whose cost falls toward an
// infinite bound (such a column alone makes a feasible LP unbounded; Clp
// does not always see it). True when one was written into d.
bool emptycolumnray(const LpProblem& p, double* d) {
  const double inf = lpinfinity;
  for (int j = 0; j < p.n; ++j) {
    if (p.colstart[j] != p.colstart[j + 1]) continue;
    const double dir = p.obj[j] < 0 && !(p.colup[j] < inf)   ? 1
                       : p.obj[j] > 0 && !(p.collo[j] > -inf) ? -1
                                                              : 0;
    if (dir == 0) continue;
    std::fill(d, d + p.n, 0.0);
    d[j] = dir;
    return true;
  }
  return false;
}

// An unbounded result of backend b on slot lp (point x, ray d; p the slot's
// LP) must be a true ray of the LP: a ray that fails the check is replaced
// once by one from a fresh primal solve, a point outside the LP by a feasible
// one. What cannot be mended becomes a failed solve, never a wrong ray.
void mendunbounded(const LpBackend& b, const LpProblem& p, LpIndex lp, double* x, double* d,
                   double timelimit, LpStatus& status) {
  const double tol = raytol();
  if (!lprayok(p, d, tol) && !(emptycolumnray(p, d) && lprayok(p, d, tol))) {
    if (b.freshray == nullptr || !b.freshray(lp, timelimit, tol, x, d) || !lprayok(p, d, tol)) {
      status = kLpFailed;
      return;
    }
  }
  if (!lppointok(p, x, pointtol()) &&
      (b.feasiblepoint == nullptr || b.feasiblepoint(lp, timelimit, tol, x) != kLpOptimal ||
       !lppointok(p, x, pointtol())))
    status = kLpFailed;
}

// Backends that cannot show their LP are taken at their word.
void checkunbounded(const LpBackend& b, LpIndex lp, double* x, double* d, double timelimit,
                    LpStatus& status) {
  LpProblem& p = L.checked;
  if (b.getproblem == nullptr || !b.getproblem(lp, p)) return;
  mendunbounded(b, p, lp, x, d, timelimit, status);
}

// An infeasible result fathoms a node, so it stands only with a dual ray y
// that proves it on the slot's LP, or when a fresh solve without objective
// (which no unbounded objective can mislead) proves it too. When that solve
// finds a point, the LP is unbounded if a fresh primal solve gives a true ray
// (x the point, d the ray), and has no known bound (19) if not. A ray that
// proves nothing is not handed on. Clp can
// report an LP whose objective falls along a free column in no row as
// primal infeasible, and then leaves no ray that proves it.
void checkinfeasible(const LpBackend& b, LpIndex lp, double* x, double* d, double* y,
                     double timelimit, LpStatus& status) {
  LpProblem& p = L.checked;
  if (b.getproblem == nullptr || !b.getproblem(lp, p)) return;
  if (lpfarkasok(p, y, raytol())) return;
  const int found = b.feasiblepoint == nullptr ? kLpFailed
                                               : b.feasiblepoint(lp, timelimit, raytol(), x);
  if (found == kLpInfeasible) {
    std::fill(y, y + p.m, 0.0);  // proven, but not by that ray: none is handed on
    return;
  }
  status = kLpFailed;
  if (found != kLpOptimal || !lppointok(p, x, pointtol())) return;
  std::fill(d, d + p.n, 0.0);  // no ray yet: a fresh one is sought
  status = kLpUnbounded;
  mendunbounded(b, p, lp, x, d, timelimit, status);
}

void line(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void cannotserve() {
  line("this LP solver selection is not available");
  line("change lpsol option and resubmit");
  lpabort();
}

void nomemory() {
  line("Not enough memory to allocate LP interface structures");
  lpabort();
}

void badindex(const char* op) {
  std::printf("Invalid lp index in %s.\n", op);
  std::fflush(stdout);
  lpabort();
}

void baddata(const char* op) {
  std::printf("Invalid lp data in %s.\n", op);
  std::fflush(stdout);
  lpabort();
}

bool overlimit(long n) { return L.worklimit > 0 && n > L.worklimit; }

// The backend of the current lpsol, or null when none serves it.
const LpBackend* current() {
  if (opt.lpsol == 8) return &coinbackend();
  if (opt.lpsol == 3 && L.cplexset) return &L.cplex;
  return nullptr;
}

// The backend when it serves the operation; otherwise the two lines, lpabort
// and null.
template <class Fn>
const LpBackend* serve(Fn LpBackend::*op) {
  const LpBackend* b = current();
  if (b == nullptr || b->*op == nullptr) {
    cannotserve();
    return nullptr;
  }
  return b;
}

bool validslot(LpIndex lp) { return lp >= 0 && lp < L.nslots; }

// Room checks: entries 1..n of the array exist.
template <class T>
bool room(const Arr<T>& a, long n) {
  if (n <= 0) return true;
  return a.allocated() && a.lb() <= 1 && a.ub() >= n;
}
// Address of entry 1 (0-based view for the backends); a dummy for n = 0.
template <class T>
T* at1(Arr<T>& a) {
  static T dummy[1];
  return a.extent() > 0 && a.lb() <= 1 && a.ub() >= 1 ? &a(1) : dummy;
}
template <class T>
const T* at1(const Arr<T>& a) {
  static const T dummy[1] = {};
  return a.extent() > 0 && a.lb() <= 1 && a.ub() >= 1 ? &a(1) : dummy;
}

// The backend for an operation on slot lp: null, after the message and
// lpabort, when the slot is not open or no backend serves the operation.
template <class Fn>
const LpBackend* slotbackend(LpIndex lp, const char* op, Fn LpBackend::*fn) {
  if (!validslot(lp)) {
    badindex(op);
    return nullptr;
  }
  return serve(fn);
}

// Grows the column work arrays to n entries: all four re-created together
// (contents not kept), codes 'L' and 'U', index list 0..n-1. On failure the
// arrays stay as they were.
bool growcols(int n) {
  if (n <= L.colcap) return true;
  if (overlimit(n)) return false;
  try {
    std::vector<char> l(n, 'L'), u(n, 'U'), t(n, 'C');
    std::vector<int> idx(n);
    std::iota(idx.begin(), idx.end(), 0);
    L.lcode.swap(l);
    L.ucode.swap(u);
    L.ctype.swap(t);
    L.colidx.swap(idx);
  } catch (const std::bad_alloc&) {
    return false;
  }
  L.colcap = n;
  return true;
}

// The backend for a change to columns 1..n of slot lp, after the checks in
// their order: the column work arrays for n columns, the slot and the
// backend, then n within the LP's columns and entries 1..n in every array.
template <class Fn, class... A>
const LpBackend* colsbackend(LpIndex lp, int n, const char* op, Fn LpBackend::*fn,
                             const A&... arrays) {
  if (!growcols(n)) {
    nomemory();
    return nullptr;
  }
  const LpBackend* b = slotbackend(lp, op, fn);
  if (b == nullptr) return nullptr;
  if (n < 0 || n > b->numcols(lp) || !(room(arrays, n) && ...)) {
    baddata(op);
    return nullptr;
  }
  return b;
}

bool growrows(int m) {
  if (m <= L.rowcap) return true;
  if (overlimit(m)) return false;
  try {
    std::vector<char> s(m);
    std::vector<double> r(m), g(m), gv(m);
    std::vector<int> i(m), gi(m);
    L.sense.swap(s);
    L.rhs.swap(r);
    L.range.swap(g);
    L.rangedval.swap(gv);
    L.rowidx.swap(i);
    L.rangedidx.swap(gi);
  } catch (const std::bad_alloc&) {
    return false;
  }
  L.rowcap = m;
  return true;
}

bool growvec(std::vector<int>& v, int& cap, long n) {
  if (n <= cap) return true;
  if (overlimit(n)) return false;
  try {
    std::vector<int> w(static_cast<std::size_t>(n));
    v.swap(w);
  } catch (const std::bad_alloc&) {
    return false;
  }
  cap = static_cast<int>(n);
  return true;
}

// Row bounds in sense form. A row is of sense 'L' when its lower bound is
// below -infinity / freediv (then an upper bound beyond infinity / freediv
// is lpinfinity); lpload and lpaddrows use 2, a single row change 10.
void senseform(double lo, double up, char& s, double& r, double& g, int freediv = 2) {
  const double inf = opt.infinity;
  g = 0;
  if (lo < -inf / freediv) {
    s = 'L';
    r = up > inf / freediv ? lpinfinity : up;
  } else if (up > 0.5 * inf) {
    s = 'G';
    r = lo;
  } else {
    r = lo;
    if (std::fabs(up - lo) > 1e-8) {
      s = 'R';
      g = up - lo;
    } else {
      s = 'E';
    }
  }
}

// Row entries start(1)..start(k+1)-1 are inside val and col, and the starts
// do not decrease.
bool rowsfit(int k, const Arr<double>& val, const Arr<int>& start, const Arr<int>& col,
             long& nz) {
  if (k < 0 || !room(start, k + 1)) return false;
  const int first = start(1);
  for (int r = 1; r <= k; ++r)
    if (start(r + 1) < start(r)) return false;
  nz = static_cast<long>(start(k + 1)) - first;
  if (nz == 0) return true;
  if (first < 1) return false;
  const long last = static_cast<long>(start(k + 1)) - 1;
  return room(val, last) && room(col, last) && val.lb() <= first && col.lb() <= first;
}

}  // namespace

void registercplexbackend(const LpBackend& backend) {
  L.cplex = backend;
  L.cplexset = true;
}

void unregistercplexbackend() {
  L.cplex = LpBackend();
  L.cplexset = false;
}

void lpworklimit(long maxentries) { L.worklimit = maxentries; }

void lpabort() { opt.maxtime = -9999; }

void lpopen(int nslots, int threads) {
  const LpBackend* b = serve(&LpBackend::open);
  if (b == nullptr) return;
  L.nslots = std::max(nslots, 0);
  b->open(L.nslots, threads);
}

void tovlpinitlp(LpIndex lp) {
  const LpBackend* b = slotbackend(lp, "tovlpinitlp", &LpBackend::initlp);
  if (b != nullptr) b->initlp(lp);
}

void lpfree(LpIndex lp) {
  if (!validslot(lp)) return;  // no slots, nothing to free
  const LpBackend* b = serve(&LpBackend::freelp);
  if (b != nullptr) b->freelp(lp);
}

void lpclone(LpIndex src, LpIndex dst) {
  if (!validslot(src) || !validslot(dst) || src == dst) {
    badindex("lpclone");
    return;
  }
  const LpBackend* b = serve(&LpBackend::clone);
  if (b != nullptr) b->clone(src, dst);
}

void lpclose() {
  const LpBackend* b = serve(&LpBackend::close);
  if (b == nullptr) return;
  b->close();
  L.nslots = 0;
}

void lpdealloc() {
  const long limit = L.worklimit;
  const bool cplexset = L.cplexset;
  const LpBackend cplex = L.cplex;
  const int nslots = L.nslots;
  L = LpLayer();
  L.worklimit = limit;
  L.cplexset = cplexset;
  L.cplex = cplex;
  L.nslots = nslots;
  // The row scaling of the next hand-over lowers the tolerance from its
  // start value, not from the one an earlier model left.
  lptolword = 1e-6;
}

void lpload(LpIndex lp, int n, const Arr<double>& c, const Arr<double>& collo,
            const Arr<double>& colup, int m, int nz, const Arr<double>& rowlo,
            const Arr<double>& rowup, const Arr<double>& val, const Arr<int>& start,
            const Arr<int>& col) {
  if (!validslot(lp)) {
    badindex("lpload");
    return;
  }
  long nzrows = 0;
  if (n < 0 || m < 0 || !room(c, n) || !room(collo, n) || !room(colup, n) || !room(rowlo, m) ||
      !room(rowup, m) || !rowsfit(m, val, start, col, nzrows) || nzrows != nz) {
    baddata("lpload");
    return;
  }
  const int first = m > 0 ? start(1) : 1;
  for (long p = 0; p < nz; ++p) {
    const int j = col(first + static_cast<int>(p));
    if (j < 1 || j > n) {
      baddata("lpload");
      return;
    }
  }

  // Column-major copy: count each column, prefix sums, then the rows in
  // order, so that within a column the entries keep their row order.
  std::vector<int> colstart, colcount, rowidx, fill;
  std::vector<double> colval;
  bool ok = !overlimit(nz) && !overlimit(n + 1);
  if (ok) {
    try {
      colstart.assign(n + 1, 0);
      colcount.assign(std::max(n, 1), 0);
      fill.assign(std::max(n, 1), 0);
      rowidx.assign(std::max(nz, 1), 0);
      colval.assign(std::max(nz, 1), 0.0);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    line("not enough memory for lp problem input");
    return;
  }
  for (long p = 0; p < nz; ++p) ++colcount[col(first + static_cast<int>(p)) - 1];
  for (int j = 0; j < n; ++j) colstart[j + 1] = colstart[j] + colcount[j];
  for (int i = 1; i <= m; ++i) {
    for (int p = start(i); p < start(i + 1); ++p) {
      const int j = col(p) - 1;
      const int q = colstart[j] + fill[j]++;
      rowidx[q] = i - 1;
      colval[q] = val(p);
    }
  }

  if (!growrows(m)) {
    nomemory();
    return;
  }
  for (int i = 0; i < m; ++i) senseform(rowlo(i + 1), rowup(i + 1), L.sense[i], L.rhs[i], L.range[i]);

  const LpBackend* b = serve(&LpBackend::load);
  if (b == nullptr) return;
  b->load(lp, n, m, nz, at1(c), at1(collo), at1(colup), colstart.data(), colcount.data(),
          rowidx.data(), colval.data(), at1(rowlo), at1(rowup), L.sense.data(), L.rhs.data(),
          L.range.data());
}

void lpchgobj(LpIndex lp, int n, const Arr<double>& c) {
  const LpBackend* b = colsbackend(lp, n, "lpchgobj", &LpBackend::chgobj, c);
  if (b != nullptr) b->chgobj(lp, n, L.colidx.data(), at1(c));
}

void lpchgbds(LpIndex lp, int n, const Arr<double>& lo, const Arr<double>& up) {
  const LpBackend* b = colsbackend(lp, n, "lpchgbds", &LpBackend::chgbds, lo, up);
  if (b != nullptr)
    b->chgbds(lp, n, L.colidx.data(), L.lcode.data(), L.ucode.data(), at1(lo), at1(up));
}

void lpchgbd(LpIndex lp, int j, double lo, double up) {
  const LpBackend* b = slotbackend(lp, "lpchgbd", &LpBackend::chgbd);
  if (b == nullptr) return;
  if (j < 1 || j > b->numcols(lp)) {
    baddata("lpchgbd");
    return;
  }
  b->chgbd(lp, j - 1, lo, up);
}

void lpchgcoef(LpIndex lp, int i, int j, double value) {
  const LpBackend* b = slotbackend(lp, "lpchgcoef", &LpBackend::chgcoef);
  if (b == nullptr) return;
  if (i < 1 || i > b->numrows(lp) || j < 1 || j > b->numcols(lp)) {
    baddata("lpchgcoef");
    return;
  }
  b->chgcoef(lp, i - 1, j - 1, value);
}

void lpchgrows(LpIndex lp, int i, double lo, double up) {
  const LpBackend* b = slotbackend(lp, "lpchgrows", &LpBackend::chgrow);
  if (b == nullptr) return;
  if (i < 1 || i > b->numrows(lp)) {
    baddata("lpchgrows");
    return;
  }
  char s;
  double r, g;
  senseform(lo, up, s, r, g, 10);
  b->chgrow(lp, i - 1, lo, up, s, r, g);
}

bool lpwidenrows(LpIndex lp, double tol) {
  const LpBackend* b = slotbackend(lp, "lpwidenrows", &LpBackend::chgrow);
  if (b == nullptr || b->getproblem == nullptr) return false;
  LpProblem& p = L.checked;
  if (!b->getproblem(lp, p)) return false;
  const double inf = opt.infinity;
  for (int i = 0; i < p.m; ++i) {
    const double lo0 = p.rowlo[i], up0 = p.rowup[i];
    const bool haslo = std::fabs(lo0) < lpinfinity, hasup = std::fabs(up0) < lpinfinity;
    if (!haslo && !hasup) continue;
    const double lo = haslo ? lo0 - tol * std::max(1.0, std::fabs(lo0)) : -inf;
    const double up = hasup ? up0 + tol * std::max(1.0, std::fabs(up0)) : inf;
    char s;
    double r, g;
    senseform(lo, up, s, r, g, 10);
    b->chgrow(lp, i, lo, up, s, r, g);
  }
  return true;
}

void lpaddrows(LpIndex lp, int k, int nz, const Arr<double>& lo, const Arr<double>& up,
               const Arr<double>& val, const Arr<int>& start, const Arr<int>& col) {
  if (!validslot(lp)) {
    badindex("lpaddrows");
    return;
  }
  long nzrows = 0;
  if (k < 0 || !room(lo, k) || !room(up, k) || !rowsfit(k, val, start, col, nzrows) ||
      nzrows != nz) {
    baddata("lpaddrows");
    return;
  }
  if (k == 0) return;
  if (!growrows(k) || !growvec(L.start0, L.startcap, k + 1L) ||
      !growvec(L.col0, L.nzcap, std::max(nz, 1))) {
    nomemory();
    return;
  }
  const LpBackend* b = serve(&LpBackend::addrows);
  if (b == nullptr) return;
  const int ncols = b->numcols(lp);
  const int first = start(1);
  for (int p = first; p < first + nz; ++p) {
    if (col(p) < 1 || col(p) > ncols) {
      baddata("lpaddrows");
      return;
    }
    L.col0[p - first] = col(p) - 1;
  }
  for (int r = 1; r <= k + 1; ++r) L.start0[r - 1] = start(r) - first;
  int nranged = 0;
  for (int r = 0; r < k; ++r) {
    senseform(lo(r + 1), up(r + 1), L.sense[r], L.rhs[r], L.range[r]);
    if (L.sense[r] == 'R') {
      L.rangedidx[nranged] = r;
      L.rangedval[nranged] = L.range[r];
      ++nranged;
    }
  }
  const double* v = nz > 0 ? &val(first) : at1(val);
  b->addrows(lp, k, nz, at1(lo), at1(up), L.sense.data(), L.rhs.data(), L.range.data(),
             L.start0.data(), L.col0.data(), v, nranged, L.rangedidx.data(), L.rangedval.data());
}

void lpdelrows(LpIndex lp, int first, int last) {
  if (last < first) return;
  if (!validslot(lp)) {
    badindex("lpdelrows");
    return;
  }
  const int count = last - first + 1;
  if (!growrows(count)) {
    nomemory();
    return;
  }
  const LpBackend* b = serve(&LpBackend::delrows);
  if (b == nullptr) return;
  if (first < 1 || last > b->numrows(lp)) {
    baddata("lpdelrows");
    return;
  }
  for (int r = 0; r < count; ++r) L.rowidx[r] = first - 1 + r;
  b->delrows(lp, first - 1, last - 1, count, L.rowidx.data());
}

void lpsetctype(LpIndex lp, int n, const Arr<int>& types) {
  if (!growcols(n)) {
    nomemory();
    return;
  }
  if (!room(types, n)) {
    baddata("lpsetctype");
    return;
  }
  for (int j = 1; j <= n; ++j) {
    switch (types(j)) {
      case 0: L.ctype[j - 1] = 'C'; break;
      case 1: L.ctype[j - 1] = 'B'; break;
      case 2: L.ctype[j - 1] = 'I'; break;
      default:
        line("Unknown column type");
        lpabort();
        return;
    }
  }
  const LpBackend* b = slotbackend(lp, "lpsetctype", &LpBackend::setctype);
  if (b == nullptr) return;
  if (n > b->numcols(lp)) {
    baddata("lpsetctype");
    return;
  }
  b->setctype(lp, n, L.ctype.data(), at1(types));
}

void lpmipstart(LpIndex lp, int n, const Arr<double>& values, int effort) {
  const LpBackend* b = colsbackend(lp, n, "lpmipstart", &LpBackend::mipstart, values);
  if (b != nullptr) b->mipstart(lp, n, L.colidx.data(), at1(values), effort);
}

void lpsolvelp(LpIndex lp, Arr<double>& x, Arr<double>& rc, double timelimit, LpStatus& status,
               double& obj, int& dualflag, Arr<double>& duals, double cutoff) {
  const LpBackend* b = slotbackend(lp, "lpsolvelp", &LpBackend::solvelp);
  if (b == nullptr) return;
  const int n = b->numcols(lp), m = b->numrows(lp);
  if (!room(x, n) || !room(rc, n) || !room(duals, m)) {
    status = kLpFailed;
    return;
  }
  const int alg = opt.lpalg >= 1 && opt.lpalg <= 4 ? opt.lpalg : 2;
  // On COIN an absent cutoff is one beyond every objective value.
  if (opt.lpsol == 8 && cutoff > 0.5 * opt.infinity) cutoff = 2 * lpinfinity;
  b->solvelp(lp, alg, at1(x), at1(rc), timelimit, status, obj, lpdualtol, lpprimaltol, dualflag,
             at1(duals), cutoff);
  if (status == kLpInfeasible)
    checkinfeasible(*b, lp, at1(x), at1(rc), at1(duals), timelimit, status);
  else if (status == kLpUnbounded)
    checkunbounded(*b, lp, at1(x), at1(rc), timelimit, status);
}

double lpmipwork() { return opt.lpsol == 8 ? coinmipwork() : 0.0; }

void lpmipopt(LpIndex lp, const Arr<double>& start, Arr<double>& x, double timelimit,
              LpStatus& status, double& bestbound, double& incumbent, double cutoff,
              int nodecount, int nodelimit, double relgap, double absgap, int firstsol,
              int& nstored) {
  bestbound = opt.infinity;
  incumbent = opt.infinity;
  const LpBackend* b = slotbackend(lp, "lpmipopt", &LpBackend::mipopt);
  if (b == nullptr) return;
  nstored = 0;
  const int xroom = x.extent() > 0 && x.lb() <= 1 ? x.ub() : 0;
  b->mipopt(lp, at1(start), at1(x), xroom, timelimit, status, bestbound, incumbent, opt.epsa,
            opt.epsr, lpdualtol, lpprimaltol, relgap, absgap, nodecount, nodelimit, cutoff,
            firstsol, nstored);
  // A MIP library may have put signal handlers of its own in place; LP solves
  // leave them alone.
  resignal();
}

void lpgetpoolsol(LpIndex lp, int k, Arr<double>& x, double& obj) {
  const LpBackend* b = slotbackend(lp, "lpgetpoolsol", &LpBackend::getpoolsol);
  if (b == nullptr) return;
  const int xroom = x.extent() > 0 && x.lb() <= 1 ? x.ub() : 0;
  b->getpoolsol(lp, k - 1, at1(x), xroom, obj);
}

void lpstrongbranch(LpIndex lp, int k, int itlim, const Arr<int>& cols, Arr<double>& down,
                    Arr<double>& up, const Arr<double>& vals) {
  if (!validslot(lp)) {
    badindex("lpstrongbranch");
    return;
  }
  if (k <= 0) return;
  if (!growvec(L.list0, L.listcap, k)) {
    nomemory();
    return;
  }
  const LpBackend* b = serve(&LpBackend::strongbranch);
  if (b == nullptr) return;
  const int n = b->numcols(lp);
  if (!room(cols, k) || !room(down, k) || !room(up, k) || !room(vals, k)) {
    baddata("lpstrongbranch");
    return;
  }
  for (int i = 1; i <= k; ++i) {
    if (cols(i) < 1 || cols(i) > n) {
      baddata("lpstrongbranch");
      return;
    }
    L.list0[i - 1] = cols(i) - 1;
  }
  b->strongbranch(lp, k, itlim, L.list0.data(), at1(down), at1(up), at1(vals));
}

void lpgetbase(LpIndex lp, Arr<int>& cstat, Arr<int>& rstat, int& flag) {
  const LpBackend* b = slotbackend(lp, "lpgetbase", &LpBackend::getbase);
  if (b == nullptr) return;
  if (!room(cstat, b->numcols(lp)) || !room(rstat, b->numrows(lp))) return;
  b->getbase(lp, at1(cstat), at1(rstat), flag);
}

void lpsetbase(LpIndex lp, const Arr<int>& cstat, const Arr<int>& rstat) {
  const LpBackend* b = slotbackend(lp, "lpsetbase", &LpBackend::setbase);
  if (b == nullptr) return;
  if (!room(cstat, b->numcols(lp)) || !room(rstat, b->numrows(lp))) return;
  b->setbase(lp, at1(cstat), at1(rstat));
}

void lpnumnz(LpIndex lp, int& count) {
  const LpBackend* b = slotbackend(lp, "lpnumnz", &LpBackend::numnz);
  if (b != nullptr) b->numnz(lp, count);
}

void lpitcnt(LpIndex lp, int& count) {
  const LpBackend* b = slotbackend(lp, "lpitcnt", &LpBackend::itcnt);
  if (b != nullptr) b->itcnt(lp, count);
}

void lpsetitlim(LpIndex lp, int itlim) {
  if (!validslot(lp)) {
    badindex("lpsetitlim");
    return;
  }
  const LpBackend* b = current();
  if (b != nullptr && b->setitlim != nullptr) b->setitlim(lp, itlim);
}

// ---- Packed node basis records

namespace {

constexpr std::uint32_t kNoBasis = 0x80000000u;  // word 0 of a record that holds no basis

// Words that x fields of 2 bits take, rounded up to a multiple of 8.
long statuswords(long x) { return x <= 0 ? 0 : 8 * ((x + 127) / 128); }

void packstatus(std::uint32_t* w, const Arr<int>& s, int count) {
  for (int i = 0; i < count; ++i) {
    const int bit = 2 * i;
    std::uint32_t& word = w[bit / 32];
    const int shift = bit % 32;
    word &= ~(3u << shift);
    word |= static_cast<std::uint32_t>(s(i + 1)) << shift;
  }
}

void unpackstatus(const std::uint32_t* w, Arr<int>& s, int count) {
  for (int i = 0; i < count; ++i) {
    const int bit = 2 * i;
    s(i + 1) = static_cast<int>((w[bit / 32] >> (bit % 32)) & 3u);
  }
}

bool twobits(const Arr<int>& s, int count) {
  for (int i = 1; i <= count; ++i)
    if (s(i) < 0 || s(i) > 3) return false;
  return true;
}

bool packaccepted() {
  if (opt.lpsol == 3 || opt.lpsol == 8) return true;
  cannotserve();
  return false;
}

}  // namespace

long packedbasiswords(int ncols, int nrows, int k) {
  return 1 + statuswords(ncols) + statuswords(nrows) + statuswords(k);
}

int lppackbasis(std::uint32_t* dest, long room_, const Arr<int>& cstat, const Arr<int>& rstat,
                const Arr<int>& cutstat, int ncols, int nrows, int k) {
  if (!packaccepted()) return -1;
  if (k < 0) k = 0;
  const long need = packedbasiswords(ncols, nrows, k);
  if (dest == nullptr || ncols < 0 || nrows < 0 || need > room_ || !room(cstat, ncols) ||
      !room(rstat, nrows) || !room(cutstat, k)) {
    if (dest != nullptr && room_ >= 1) dest[0] = kNoBasis;
    return -1;
  }
  // Only codes 0..3 fit their two bits.
  if (!twobits(cstat, ncols) || !twobits(rstat, nrows) || !twobits(cutstat, k)) {
    dest[0] = kNoBasis;
    return -1;
  }
  dest[0] = static_cast<std::uint32_t>(k);
  std::uint32_t* w = dest + 1;
  packstatus(w, cstat, ncols);
  w += statuswords(ncols);
  packstatus(w, rstat, nrows);
  w += statuswords(nrows);
  packstatus(w, cutstat, k);
  return 0;
}

int lpunpackbasis(const std::uint32_t* src, long room_, Arr<int>& cstat, Arr<int>& rstat,
                  Arr<int>& cutstat, int ncols, int nrows, int& k) {
  k = 0;
  if (!packaccepted()) return -1;
  if (src == nullptr || room_ < 1 || src[0] == kNoBasis || ncols < 0 || nrows < 0) return -1;
  const int kk = static_cast<int>(src[0]);
  const int kuse = std::max(kk, 0);
  if (packedbasiswords(ncols, nrows, kuse) > room_ || !room(cstat, ncols) ||
      !room(rstat, nrows) || !room(cutstat, kuse))
    return -1;
  const std::uint32_t* w = src + 1;
  unpackstatus(w, cstat, ncols);
  w += statuswords(ncols);
  unpackstatus(w, rstat, nrows);
  w += statuswords(nrows);
  unpackstatus(w, cutstat, kuse);
  k = kk;
  return 0;
}

long lpcheckfailures() { return coincheckfailures(); }

bool lprayok(const LpProblem& p, const double* d, double tol) {
  double scale = 0;
  for (int j = 0; j < p.n; ++j) {
    if (!std::isfinite(d[j])) return false;
    scale = std::max(scale, std::fabs(d[j]));
  }
  if (scale == 0) return false;
  const double inf = lpinfinity;
  double cd = 0, cdabs = 0;
  for (int j = 0; j < p.n; ++j) {
    const double e = d[j] / scale;
    if ((e > tol && p.colup[j] < inf) || (e < -tol && p.collo[j] > -inf)) return false;
    cd += p.obj[j] * e;
    cdabs += std::fabs(p.obj[j] * e);
  }
  if (!(cd < -tol * cdabs)) return false;
  std::vector<double> ad(p.m, 0.0), adabs(p.m, 0.0);
  for (int j = 0; j < p.n; ++j) {
    const double e = d[j] / scale;
    for (int k = p.colstart[j]; k < p.colstart[j + 1]; ++k) {
      ad[p.rowidx[k]] += p.val[k] * e;
      adabs[p.rowidx[k]] += std::fabs(p.val[k] * e);
    }
  }
  for (int i = 0; i < p.m; ++i) {
    const double t = tol * (1 + adabs[i]);
    if ((p.rowup[i] < inf && ad[i] > t) || (p.rowlo[i] > -inf && ad[i] < -t)) return false;
  }
  return true;
}

bool lpfarkasok(const LpProblem& p, const double* y, double tol) {
  const double inf = lpinfinity;
  double scale = 0;
  for (int i = 0; i < p.m; ++i) {
    if (!std::isfinite(y[i])) return false;
    scale = std::max(scale, std::fabs(y[i]));
  }
  if (scale == 0) return false;
  // With e the ray scaled to a largest entry of 1 (entries below tol are
  // noise and left out), every point meeting the rows has e'Ax >= s, and
  // every point of the box has e'Ax <= t: t < s proves infeasibility.
  auto entry = [&](int i) {
    const double e = y[i] / scale;
    return std::fabs(e) > tol ? e : 0.0;
  };
  double s = 0, sabs = 0;
  for (int i = 0; i < p.m; ++i) {
    const double e = entry(i);
    if (e == 0) continue;
    const double b = e > 0 ? p.rowlo[i] : p.rowup[i];
    if (!(std::fabs(b) < inf)) return false;  // the row has no such bound
    s += e * b;
    sabs += std::fabs(e * b);
  }
  double t = 0, tabs = 0;
  for (int j = 0; j < p.n; ++j) {
    double w = 0, wabs = 0;
    for (int k = p.colstart[j]; k < p.colstart[j + 1]; ++k) {
      const double e = entry(p.rowidx[k]);
      w += e * p.val[k];
      wabs += std::fabs(e * p.val[k]);
    }
    if (std::fabs(w) <= 1e-3 * tol * (1 + wabs)) continue;  // cancelled out
    const double b = w > 0 ? p.colup[j] : p.collo[j];
    if (!(std::fabs(b) < inf)) return false;  // the box does not bound it
    t += w * b;
    tabs += std::fabs(w * b);
  }
  return t < s - tol * (1 + sabs + tabs);
}

bool lppointok(const LpProblem& p, const double* x, double tol) {
  const double inf = lpinfinity;
  // Within [lo, up] up to tol relative to the bound and the value's size.
  auto within = [tol, inf](double v, double size, double lo, double up) {
    if (lo > -inf && !(v >= lo - tol * (1 + std::max(std::fabs(lo), size)))) return false;
    if (up < inf && !(v <= up + tol * (1 + std::max(std::fabs(up), size)))) return false;
    return std::isfinite(v);
  };
  std::vector<double> ax(p.m, 0.0), axabs(p.m, 0.0);
  for (int j = 0; j < p.n; ++j) {
    if (!within(x[j], 0, p.collo[j], p.colup[j])) return false;
    for (int k = p.colstart[j]; k < p.colstart[j + 1]; ++k) {
      ax[p.rowidx[k]] += p.val[k] * x[j];
      axabs[p.rowidx[k]] += std::fabs(p.val[k] * x[j]);
    }
  }
  for (int i = 0; i < p.m; ++i)
    if (!within(ax[i], axabs[i], p.rowlo[i], p.rowup[i])) return false;
  return true;
}

int lpsolveiterations(int m, int n) {
  const double k = 10000.0 + 50.0 * (std::max(m, 0) + static_cast<double>(std::max(n, 0)));
  return k >= static_cast<double>(std::numeric_limits<int>::max())
             ? std::numeric_limits<int>::max()
             : static_cast<int>(k);
}

}  // namespace tov
