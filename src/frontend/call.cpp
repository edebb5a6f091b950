// The hand-over: builds the solver core's arrays from the parsed model, runs
// the relaxation set-ups, sets the problem up, solves it and appends the
// results.
#include "frontend/call.h"
#include "frontend/presolve.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "foundation/scaling.h"
#include "foundation/timesfile.h"
#include "frontend/jacobian.h"
#include "frontend/modelopts.h"
#include "frontend/prepare.h"
#include "frontend/reform.h"
#include "frontend/run.h"
#include "frontend/symbols.h"
#include "frontend/termcodes.h"
#include "frontend/terms.h"
#include "lpmip/cplexload.h"
#include "relax/bilinear/bilmodule.h"
#include "relax/bilinear/bilsetup.h"
#include "relax/bilinear/envsetup.h"
#include "relax/convex/cvxsetup.h"
#include "relax/cuts/mipcuts.h"
#include "relax/multilinear/multsetup.h"

namespace tov {

namespace {

HandOver ho;

constexpr double kAuxBound = 1e30;
constexpr unsigned kSeed = 1456789;

// dst(1..count) := src[0..count-1] (zeros past the source), at least one element.
template <class T>
void fromvector(Arr<T>& dst, const std::vector<T>& src, int count) {
  dst.assign(std::max(count, 1));
  const int k = std::min(count, static_cast<int>(src.size()));
  for (int i = 0; i < k; ++i) dst(i + 1) = src[static_cast<std::size_t>(i)];
}

// dst(1..count) := src(1..count) (zeros outside the source), at least one element.
template <class T>
void fromarr(Arr<T>& dst, const Arr<T>& src, int count) {
  dst.assign(std::max(count, 1));
  for (int i = 1; i <= count; ++i)
    if (i >= src.lb() && i <= src.ub()) dst(i) = src(i);
}

// The row-major arrays of a matrix: values and column indices (nnz), row
// starts (rows + 1).
void rowarrays(const SparseMatrix& a, Arr<double>& val, Arr<int>& start, Arr<int>& col) {
  fromvector(val, a.values, a.nnz);
  fromvector(col, a.ptr[1], a.nnz);
  fromvector(start, a.ptr[0], a.dim[0] + 1);
}

// The column-major arrays of a matrix: values and row indices (nnz), column
// starts (columns + 1).
void colarrays(const SparseMatrix& a, Arr<double>& val, Arr<int>& row, Arr<int>& start) {
  fromvector(val, a.values, a.nnz);
  fromvector(row, a.ptr[0], a.nnz);
  fromvector(start, a.ptr[1], a.dim[1] + 1);
}

int clampint(long long v) {
  return static_cast<int>(std::min<long long>(std::max<long long>(v, INT_MIN), INT_MAX));
}

TermArrays termarrays(const HandOver& h) {
  TermArrays t;
  t.mmono = h.mmono;
  t.mbil = h.mbil;
  t.mpow = h.mpow;
  t.mlog = h.mlog;
  t.monox = &h.monox;
  t.monop = &h.monop;
  t.monow = &h.monow;
  t.powa = &h.powa;
  t.powx = &h.powx;
  t.poww = &h.poww;
  t.logx = &h.logx;
  t.logw = &h.logw;
  t.bilx = &h.bilx;
  t.bily = &h.bily;
  t.bilw = &h.bilw;
  return t;
}

LinearRows firstrows(const HandOver& h) {
  LinearRows l;
  l.val = &h.linval;
  l.start = &h.linstart;
  l.col = &h.lincol;
  l.m = h.mlin0;
  l.lo = &h.linlo;
  l.up = &h.linup;
  return l;
}

// Sizes each array to count entries (at least one) and fills entries 1..count
// from the linked term list at head, head first.
template <class Term, class Put, class... A>
void listtoarrays(const Term* head, int count, Put put, A&... arrays) {
  (arrays.assign(std::max(count, 1)), ...);
  int k = 0;
  for (const Term* p = head; p != nullptr && k < count; p = p->next) put(++k, *p);
}

// The four term lists copied into the term arrays.
void buildtermarrays(HandOver& h) {
  const ReformTerms& t = reformterms();
  h.mlog = t.mlog;
  h.mpow = t.mpow;
  h.mmono = t.mmono;
  h.mbil = t.mbil;
  listtoarrays(
      t.logs, h.mlog, [&](int k, const LogTerm& p) { h.logx(k) = p.x; h.logw(k) = p.w; },
      h.logx, h.logw);
  listtoarrays(
      t.pows, h.mpow,
      [&](int k, const PowTerm& p) { h.powa(k) = p.a; h.powx(k) = p.x; h.poww(k) = p.w; },
      h.powa, h.powx, h.poww);
  listtoarrays(
      t.monos, h.mmono,
      [&](int k, const MonoTerm& p) { h.monox(k) = p.x; h.monop(k) = p.p; h.monow(k) = p.w; },
      h.monox, h.monop, h.monow);
  listtoarrays(
      t.bils, h.mbil,
      [&](int k, const BilTerm& p) { h.bilx(k) = p.x; h.bily(k) = p.y; h.bilw(k) = p.w; },
      h.bilx, h.bily, h.bilw);
}

// Bounds, start point, marginals and ray arrays of the variables. The start
// point also goes to the front end's copy that the signal handlers report.
void buildvararrays(HandOver& h) {
  const int n = h.n, m = std::max(n, 1);
  h.xlo.assign(m);
  h.xup.assign(m);
  h.xbest.assign(m);
  h.priority.assign(m);
  h.marginals.assign(m);
  h.rayvertex.assign(m);
  h.raydir.assign(m);
  for (int j = 1; j <= n; ++j) {
    const VarRecord* v = varbyindex(j);
    if (j <= h.norig) {
      h.xlo(j) = v != nullptr ? v->lower : -NoBound;
      h.xup(j) = v != nullptr ? v->upper : NoBound;
      h.xbest(j) = v != nullptr ? v->start : NoStart;
    } else {
      h.xlo(j) = -kAuxBound;
      h.xup(j) = kAuxBound;
      h.xbest(j) = NoStart;
    }
  }
  // The signal handlers read runctl.xbest at any moment: while it is being
  // replaced an interrupt is only recorded, and reported right after.
  setinterruptpolling(true);
  std::vector<double> start(static_cast<std::size_t>(n) + 1, 0.0);
  for (int j = 1; j <= n; ++j) start[static_cast<std::size_t>(j)] = h.xbest(j);
  runctl.xbest.swap(start);
  setinterruptpolling(false);
  pollinterrupt();
}

// The row type the core gets for a form. A row declared both relaxation-only
// and convex stays in the row table: it is a row of the NLP, every candidate
// point is checked against it and it has a price. The core must count it as
// a model row then, a convex one: as a relaxation-only row it would leave
// its model-row slot empty and let the root reduction take the rows for mere
// relaxation rows (a box problem), whose bound then passes the optimum.
int solverrowtype(int type) { return type == 3 ? 2 : type; }

// Bounds and types of the kept forms, in the order of the first linear
// matrix; the objective row's slot (the last) stays 0.
void buildrowarrays(HandOver& h) {
  const int m = std::max(h.mlin0, 1);
  h.linlo.assign(m);
  h.linup.assign(m);
  h.linrowtype.assign(m);
  int r = 0;
  for (const LinearForm* f : joinedforms()) {
    if (f->pstate >= 2) continue;
    if (++r >= h.mlin0) break;  // the last row is the objective row
    h.linlo(r) = f->lower;
    h.linup(r) = f->upper;
    h.linrowtype(r) = solverrowtype(f->type);
  }
}

// One set-up, timed in its own accumulator.
template <class F>
void timed(int timer, F&& setup) {
  ho.setuptime[timer] = cputic(ho.setuptime[timer]);
  setup();
  ho.setuptime[timer] = cputoc(ho.setuptime[timer]);
}

// The relaxation set-ups that the model options switch on, in their order,
// each followed by its time check (none after the bilinear one).
void relaxationsetups(HandOver& h) {
  SetupWords& w = h.words;
  w = SetupWords();
  const LinearRows lin = firstrows(h);
  const TermArrays terms = termarrays(h);

  if (fopt.cvxrel > 0) {
    timed(TimerCvx, [&] {
      cvxinit(lin, h.n, h.norig, terms, h.termcodes, w.cvxr1, w.cvxn1, h.xlo, h.xup, w.cvxr2,
              w.cvxn2, h.linrowtype, w.cvxs, w.cvxsn);
    });
    if (fopt.cvxinitoa == 0) w.cvxr2 = w.cvxn2 = 0;
  }
  parsephasecheck(h.elapsed);

  if (fopt.multrel > 0)
    timed(TimerMult, [&] {
      multrelinit(h.xlo, h.xup, h.n, h.norig, terms, h.termcodes, w.multr1, w.multn1, w.multr2,
                  w.multn2);
    });
  parsephasecheck(h.elapsed);

  if (fopt.ldenv > 0)
    timed(TimerEnv, [&] {
      ldenvinit(lin, h.n, h.norig, terms, h.termcodes, w.envr1, w.envn1, h.xlo, h.xup,
                h.linrowtype);
    });
  parsephasecheck(h.elapsed);

  if (fopt.bilrel > 0)
    timed(TimerBil, [&] {
      bilrelinit(lin, h.n, h.norig, h.xlo, h.xup, terms, h.termcodes, w.bils, w.bilsn, w.bilr2,
                 w.biln2, w.bilr1, w.biln1);
    });

  if (fopt.miprel > 0)
    timed(TimerMip, [&] {
      miprelinit(lin, h.n, h.norig, h.numint, h.xlo, h.xup, h.termcodes, h.varkinds, w.mipr1,
                 w.mipn1, w.mipr2, w.mipn2, 0);
    });
  parsephasecheck(h.elapsed);
}

using StaticWriter = void (*)(Arr<double>&, Arr<int>&, Arr<int>&, int&, int&, double*, double*,
                              const LinearRows&);

// Lets a set-up write its s static rows (sn entries) and appends them to the
// final linear matrix; their bounds go to the final bound arrays from row
// `at`. Returns the rows appended and adds their entries to nzadded.
int appendstaticrows(StaticWriter write, int s, int sn, int at, SparseMatrix* fin,
                     int& nzadded) {
  HandOver& h = ho;
  if (s <= 0 || at < 1 || at > h.finlo.extent()) return 0;
  s = std::min(s, h.finlo.extent() - at + 1);  // rows beyond the bound arrays cannot be kept
  Arr<double> val(std::max(sn, 1));
  Arr<int> start(s + 1), col(std::max(sn, 1));
  start(1) = 1;
  int rows = 0, nnz = 0;
  Arr<double> fv;
  Arr<int> fs, fc;
  rowarrays(*fin, fv, fs, fc);
  LinearRows flin;
  flin.val = &fv;
  flin.start = &fs;
  flin.col = &fc;
  flin.m = fin->dim[0];
  flin.lo = &h.finlo;
  flin.up = &h.finup;
  write(val, start, col, rows, nnz, h.finlo.base() + (at - 1), h.finup.base() + (at - 1), flin);
  rows = std::clamp(rows, 0, s);
  nnz = std::clamp(nnz, 0, std::max(sn, 0));
  if (rows == 0) return 0;

  SparseMatrix* add = spcreate(nullptr, 0, rows, h.n, nnz);
  for (int i = 0; i <= rows; ++i) add->ptr[0][static_cast<std::size_t>(i)] = start(i + 1);
  for (int p = 0; p < nnz; ++p) {
    add->ptr[1][static_cast<std::size_t>(p)] = col(p + 1);
    add->values[static_cast<std::size_t>(p)] = val(p + 1);
  }
  add->dim[0] = rows;
  add->nnz = nnz;
  const int status = spappend(fin, {add});
  spfree(add);
  if (status != 0) {
    // Rows the linear matrix cannot take are dropped, so that the matrix and
    // its bound arrays stay in step.
    std::printf(" Initial cut rows of a relaxation set-up dropped (status %d)\n", status);
    std::fflush(stdout);
    return 0;
  }
  nzadded += nnz;
  return rows;
}

// The final linear matrix: the kept forms, the static rows of the convex and
// bilinear set-ups, the objective row.
void buildfinalmatrix(HandOver& h) {
  const SetupWords& w = h.words;
  const int ncut = w.cvxs + w.bils;
  const int nzcut = w.cvxsn + w.bilsn;
  h.finlo.assign(std::max(1, h.mlin0 + ncut));
  h.finup.assign(std::max(1, h.mlin0 + ncut));
  for (int r = 1; r <= h.mlin0; ++r) {
    h.finlo(r) = h.linlo(r);
    h.finup(r) = h.linup(r);
  }
  // The first matrix is no longer needed; its row count stays.
  h.linval.release();
  h.linstart.release();
  h.lincol.release();

  SparseMatrix* fin = buildlinrows(ncut <= 0 ? 1 : 0, ncut, nzcut, h.auxdefrow);
  {
    // The scaled coefficients of the form rows.
    Arr<double> v;
    fromvector(v, fin->values, fin->nnz);
    linscalecopy(v);
    for (int p = 0; p < fin->nnz; ++p) fin->values[static_cast<std::size_t>(p)] = v(p + 1);
  }
  h.ncut = h.nzcut = h.ncvxstat = h.nbilstat = 0;
  if (ncut > 0) {
    // The objective row's slot of the first matrix is the first free one.
    int at = h.mlin0;
    if (w.cvxs > 0)
      timed(TimerCvx, [&] {
        h.ncvxstat = appendstaticrows(cvxstatrows, w.cvxs, w.cvxsn, at, fin, h.nzcut);
      });
    at += h.ncvxstat;
    if (w.bils > 0)
      timed(TimerBil, [&] {
        h.nbilstat = appendstaticrows(bilrelrows, w.bils, w.bilsn, at, fin, h.nzcut);
      });
    h.ncut = h.ncvxstat + h.nbilstat;
    addobjrow(fin);
    const int obj = h.mlin0 + h.ncut;
    h.finlo(obj) = 0.0;
    h.finup(obj) = 0.0;
  }
  h.mlin = fin->dim[0];
  h.nelin = fin->nnz;
  rowarrays(*fin, h.finval, h.finstart, h.fincol);
  spfree(fin);
}

// Room of the relaxation matrix: the linear matrix plus every row the cut
// rounds of the relaxation families and the tangent cuts of the convex rows
// may add.
void cutcapacity(HandOver& h) {
  const SetupWords& w = h.words;
  const NlpData& d = nlpdata();
  const long long rows1 =
      static_cast<long long>(w.multr1) + w.cvxr1 + w.envr1 + w.bilr1 + w.mipr1;
  const long long nz1 = static_cast<long long>(w.multn1) + w.cvxn1 + w.envn1 + w.biln1 + w.mipn1;
  const long long rows2 = static_cast<long long>(w.bilr2) + w.cvxr2 + w.mipr2 + w.multr2;
  const long long nz2 = static_cast<long long>(w.biln2) + w.cvxn2 + w.mipn2 + w.multn2;
  long long rows = rows1 + rows2, nz = nz1 + nz2;
  const SparseMatrix* pattern = d.NonlinearPattern;
  const SparseMatrix* stacked = d.StackedJacobian;
  for (int q = 1; q <= d.nconvex; ++q) {
    const int i = d.ConvexRows(q);
    long long k = 0;
    if (pattern != nullptr && i >= 1 && i <= pattern->dim[0])
      k = pattern->ptr[0][static_cast<std::size_t>(i)] - pattern->ptr[0][static_cast<std::size_t>(i - 1)];
    if (k <= 0) continue;
    long long e = 0;
    if (stacked != nullptr && i >= 1 && i <= stacked->dim[0])
      e = stacked->ptr[0][static_cast<std::size_t>(i)] - stacked->ptr[0][static_cast<std::size_t>(i - 1)];
    rows += static_cast<long long>(fopt.noutpervar) * k;
    nz += static_cast<long long>(fopt.noutpervar) * k * e;
  }
  h.nz1 = clampint(nz1);
  h.rows2 = clampint(rows2);
  h.nz2 = clampint(nz2);
  h.mref = clampint(h.mlin + rows);
  h.neref = clampint(h.nelin + nz);
}

}  // namespace

const HandOver& handover() { return ho; }

void parsephasecheck(double& elapsed) {
  pollinterrupt();
  elapsed = cpusec() - runctl.cpustart;
  if (elapsed > fopt.maxtime && fopt.maxtime >= 0) {
    fatal(1, 1, "Time limit exceeded in parsing phase", 0);
  } else {
    parseprogress(elapsed);
  }
}

void handoverbuild(const std::string& proname, const std::string& optname,
                   const std::string& sumname, const std::string& resname,
                   const std::string& timname) {
  handoverrelease();
  HandOver& h = ho;
  NlpData& d = nlpdata();

  // 1. The forms are walked linear rows first, then the introduced forms
  // (joinedforms); the objective constant.
  closedeclarations();
  const Arr<double>& oc = objcoefs();
  runctl.objconst = (oc.allocated() && oc.lb() <= 0 && oc.ub() >= 0) ? oc(0) : 0.0;

  // 2. Rows declared but never defined; relaxation-only and convex rows.
  dropundefinedrows();
  splitrowtypes();

  // 3. Presolve: one- and two-variable equality rows fix or eliminate
  // variables. An infeasible presolve leaves the proving row in the model, so
  // the solve reports the infeasibility the usual way.
  if (fopt.presolvedo != 0) {
    presolve();
    droppresolvedrows();
  }

  // 4.-8. Original Jacobian, compiled rows, orders, derived matrices, the
  // preparation of the compiled rows, the convex row lists.
  if (nlpsetup() != 0) fatal(9, 3, "Jacobian set-up failed", 0);
  h.n = symcount.n;
  h.norig = symcount.n - symcount.naux;
  h.numint = symcount.numint;
  h.morig = d.morig;
  h.nneq = d.nneq;

  // 9. The first linear matrix, objective row last; the forms' constants move
  // into their bounds.
  h.auxdefrow.assign(std::max(h.n, 1));
  {
    SparseMatrix* first = buildlinrows(1, 0, 0, h.auxdefrow);
    h.mlin0 = first->dim[0];
    rowarrays(*first, h.linval, h.linstart, h.lincol);
    spfree(first);
  }

  // 10. Variable arrays and term arrays.
  buildvararrays(h);
  buildtermarrays(h);

  // 11. Row bounds and types of the first matrix.
  buildrowarrays(h);

  // 12. TermCodes.
  const TermArrays terms = termarrays(h);
  settermcodes(h.termcodes, h.n, h.norig, h.numint, terms, firstrows(h), h.xlo, h.xup,
               h.auxdefrow);

  // 13. File names of the core, and its copy of the CPLEX library name.
  setfilenames(proname, optname, sumname, resname, timname);
  setcplexlibname(sopt.cplexlibname);

  // 14. VarKinds, then the row scaling of the first matrix.
  classifyvars(h.varkinds, h.termcodes, h.n, h.norig, h.numint, terms, firstrows(h), h.xlo,
               h.xup);
  linrowscale(h.linval, h.linstart, h.lincol, h.mlin0, h.termcodes, h.n, h.norig, h.linlo,
              h.linup, h.linrowtype);

  // 15. The relaxation set-ups with the parse-phase time checks.
  for (double& t : h.setuptime) t = 0;
  relaxationsetups(h);

  // 16. The final linear matrix with the initial cut rows.
  buildfinalmatrix(h);

  // 17. Room of the relaxation matrix, priorities, the identity, the empty
  // matrices and the matrices of the cut services.
  cutcapacity(h);
  for (int j = 1; j <= h.n; ++j) {
    const VarRecord* v = varbyindex(j);
    h.priority(j) = v != nullptr ? v->priority : 1.0;
  }
  h.identity.assign(std::max(h.n, 1));
  for (int j = 1; j <= h.n; ++j) h.identity(j) = j;
  h.empty1 = spcreate(nullptr, 0, 0, 0, 0);
  h.empty2 = spcreate(nullptr, 0, 0, 0, 0);
  h.cutrows = spcreate(nullptr, 0, h.mref, h.n, h.neref);
  h.cutcols = spcreate(nullptr, 1, h.mref, h.n, h.neref);

  // The arrays in the shape the set-up takes.
  h.objcoef.assign(std::max(h.n, 1));
  for (int j = 1; j <= h.n; ++j)
    if (j >= oc.lb() && j <= oc.ub()) h.objcoef(j) = oc(j);
  // Row constants in the layout the core documents (ProblemData::rowconst):
  // lower bound 0, entry 0 the objective, entry r OrigJacobian row r. The
  // linear rows carry the constants of their forms, since the core measures
  // every model row against its bounds (as written) minus this constant.
  h.rowconst.assign(h.morig + 1, 0);
  for (int r = 0; r <= h.morig; ++r) {
    double c = (r >= d.rowconst.lb() && r <= d.rowconst.ub()) ? d.rowconst(r) : 0.0;
    if (r > h.nneq && r >= d.linconst.lb() && r <= d.linconst.ub()) c = d.linconst(r);
    h.rowconst(r) = c;
  }
  if (d.StackedJacobianCol != nullptr)
    colarrays(*d.StackedJacobianCol, h.stackval, h.stackrow, h.stackstart);
  if (d.OrigJacobianCol != nullptr)
    colarrays(*d.OrigJacobianCol, h.origval, h.origrow, h.origstart);

  // 18. The seed of the randomized tangent cuts; the order invariant.
  std::srand(kSeed);
  std::fflush(stdout);
  if (!(d.nncon <= d.nneq)) {
    std::fprintf(stderr, "%s: Assertion `nncon<=nneq' failed.\n", runctl.progname.c_str());
    std::fflush(stderr);
    std::abort();
  }
}

void handoversetup() {
  HandOver& h = ho;
  if (h.empty1 == nullptr || h.empty2 == nullptr) return;  // nothing was built
  NlpData& d = nlpdata();
  const SetupWords& w = h.words;

  // Arrays of the core that may be empty get a one-element stand-in.
  Arr<int> convexrows, convexrelaxrows, varorder, varposition, roworder, rowposition;
  Arr<double> denseobj, rowlo, rowup;
  fromarr(convexrows, d.ConvexRows, d.nconvex);
  fromarr(convexrelaxrows, d.ConvexRelaxRows, d.nconvexrelax);
  fromarr(varorder, d.VarOrder, h.norig);
  fromarr(varposition, d.VarPosition, h.norig);
  fromarr(roworder, d.RowOrder, h.morig);
  fromarr(rowposition, d.RowPosition, h.morig);
  fromarr(denseobj, d.ObjectiveDense, h.norig);
  fromarr(rowlo, d.rowlower, h.morig);
  fromarr(rowup, d.rowupper, h.morig);

  SetupArgs a;
  a.mmono = h.mmono;
  a.mbil = h.mbil;
  a.mlin = h.mlin;
  a.ncut = h.ncut;
  a.nzcut = h.nzcut;
  a.ncvxstat = h.ncvxstat;
  a.nbilstat = h.nbilstat;
  a.rows2 = h.rows2;
  a.nz2 = h.nz2;
  a.mpow = h.mpow;
  a.mlog = h.mlog;
  a.r1mult = w.multr1;
  a.r1cvx = w.cvxr1;
  a.r1env = w.envr1;
  a.r1mip = w.mipr1;
  a.n1mip = w.mipn1;
  a.r2mult = w.multr2;
  a.n2mult = w.multn2;
  a.r2cvx = w.cvxr2;
  a.n2cvx = w.cvxn2;
  a.r2mip = w.mipr2;
  a.n2mip = w.mipn2;
  a.r2bil = w.bilr2;
  a.n2bil = w.biln2;
  a.r1bil = w.bilr1;
  a.mref = h.mref;
  a.n = h.n;
  a.morig = h.morig;
  a.norig = h.norig;
  if (d.StackedJacobianCol != nullptr) {
    a.mstack = d.StackedJacobianCol->dim[0];
    a.nstack = d.StackedJacobianCol->dim[1];
    a.nestack = d.StackedJacobianCol->nnz;
  }
  a.ne = d.ne;
  a.nelin = h.nelin;
  a.neref = h.neref;
  a.nerefcuts = h.nz1;
  a.empty1rows = h.empty1->dim[0];
  a.empty1cols = h.empty1->dim[1];
  a.empty1nz = h.empty1->nnz;
  a.empty2rows = h.empty2->dim[0];
  a.empty2cols = h.empty2->dim[1];
  a.empty2nz = h.empty2->nnz;
  a.identity = &h.identity;
  a.stackval = &h.stackval;
  a.stackrow = &h.stackrow;
  a.stackstart = &h.stackstart;
  a.nnobj = d.nnobj;
  a.nnjac = d.nnjac;
  a.nncon = d.nncon;
  a.neblock = d.NonlinearBlock != nullptr ? d.NonlinearBlock->nnz : 0;
  a.nconvex = d.nconvex;
  a.convexrows = &convexrows;
  a.nconvexrelax = d.nconvexrelax;
  a.convexrelaxrows = &convexrelaxrows;
  a.varorder = &varorder;
  a.varposition = &varposition;
  a.roworder = &roworder;
  a.rowposition = &rowposition;
  a.denseobj = &denseobj;
  a.rowconst = &h.rowconst;
  a.origval = &h.origval;
  a.origrow = &h.origrow;
  a.origstart = &h.origstart;
  a.linval = &h.finval;
  a.lincol = &h.fincol;
  a.linstart = &h.finstart;
  a.monox = &h.monox;
  a.monop = &h.monop;
  a.monow = &h.monow;
  a.powa = &h.powa;
  a.powx = &h.powx;
  a.poww = &h.poww;
  a.logx = &h.logx;
  a.logw = &h.logw;
  a.bilx = &h.bilx;
  a.bily = &h.bily;
  a.bilw = &h.bilw;
  a.objcoef = &h.objcoef;
  a.linlo = &h.finlo;
  a.linup = &h.finup;
  a.rowlo = &rowlo;
  a.rowup = &rowup;
  a.priority = &h.priority;
  a.termcodes = &h.termcodes;
  a.varkinds = &h.varkinds;
  a.auxdefrow = &h.auxdefrow;
  a.numint = h.numint;
  a.objconst = runctl.objconst;
  a.parsestart = runctl.cpustart;
  a.xlo = &h.xlo;
  a.xup = &h.xup;
  a.linrowtype = &h.linrowtype;
  std::copy(h.setuptime, h.setuptime + 7, a.setuptime);
  a.solstatus = &h.solstatus;
  setupproblem(a);

  // The core keeps its own copies of these.
  for (Arr<int>* p : {&h.termcodes, &h.varkinds, &h.auxdefrow, &h.fincol, &h.finstart,
                      &h.linrowtype, &h.logx, &h.logw, &h.powx, &h.poww, &h.monox, &h.monow,
                      &h.bilx, &h.bily, &h.bilw, &h.identity, &h.stackrow, &h.stackstart,
                      &h.origrow, &h.origstart})
    p->release();
  for (Arr<double>* p : {&h.finval, &h.finlo, &h.finup, &h.powa, &h.monop, &h.linlo, &h.linup,
                         &h.objcoef, &h.stackval, &h.origval})
    p->release();
}

void handoversolve() {
  HandOver& h = ho;
  NlpData& d = nlpdata();
  FrontMatrices& fm = frontmatrices();

  h.finalbound = 0;
  h.rayflag = 0;
  // An interrupt during the solve is reported at the solver's polls, with its
  // best point (which the solve keeps in h.xbest).
  reportsolvepoint(&h.xbest);
  solveproblem(h.xlo, h.xup, h.n, h.solstatus, h.finalbound, runctl.bestobj, h.xbest,
               h.marginals, d.rowduals, h.rayflag, h.rayvertex, h.raydir, h.elapsed);
  reportsolvepoint(nullptr);

  // What the evaluation services no longer need.
  h.xlo.release();
  h.xup.release();
  h.priority.release();
  d.ConvexRows.release();
  d.ConvexRelaxRows.release();
  d.nconvex = d.nconvexrelax = 0;
  fm.EntryPerm.release();
  fm.EntryCycles.release();
  h.cutrows = spfree(h.cutrows);
  h.cutcols = spfree(h.cutcols);
  d.rowvarflags.release();
  d.objvarflags.release();
  d.nlvarflags.release();
  d.rowduals.release();
  h.marginals.release();
  d.rowconst.release();
  h.rowconst.release();
  d.ObjectiveDense.release();
  h.empty1 = spfree(h.empty1);
  h.empty2 = spfree(h.empty2);
  d.OrderedJacobian = spfree(d.OrderedJacobian);
  d.OrderedJacobianRow = spfree(d.OrderedJacobianRow);

  // The best point to the front end's copy, then the results.
  setinterruptpolling(true);
  std::vector<double> best(static_cast<std::size_t>(h.n) + 1, 0.0);
  for (int j = 1; j <= h.n && j <= h.xbest.ub(); ++j) best[static_cast<std::size_t>(j)] = h.xbest(j);
  runctl.xbest.swap(best);
  setinterruptpolling(false);
  pollinterrupt();
  if (fopt.results == 1) writebestsol(runctl.xbest.data(), runctl.bestobj);
  if (h.rayflag == 1) writeray(h.rayvertex.base(), h.raydir.base());
  std::fflush(stdout);

  d.OrigJacobianCol = spfree(d.OrigJacobianCol);
  d.rowlower.release();
  d.rowupper.release();
  // After this a late signal reports no point.
  setinterruptpolling(true);
  std::vector<double>().swap(runctl.xbest);
  setinterruptpolling(false);
  h.xbest.release();
  h.rayvertex.release();
  h.raydir.release();
  pollinterrupt();
}

void handoverrelease() {
  HandOver& h = ho;
  bilrelfree();
  spfree(h.cutrows);
  spfree(h.cutcols);
  spfree(h.empty1);
  spfree(h.empty2);
  h = HandOver();
}

int tovnlpsolver(const std::string& proname, const std::string& optname,
                 const std::string& sumname, const std::string& resname,
                 const std::string& timname) {
  // An interrupt during the set-up is reported at its polls (the time
  // checks between the set-ups, the set-ups' own loops), at the latest when
  // the set-up ends.
  setinterruptpolling(true);
  handoverbuild(proname, optname, sumname, resname, timname);
  handoversetup();
  setinterruptpolling(false);
  handoversolve();
  const int status = ho.solstatus;
  handoverrelease();
  return status;
}

}  // namespace tov
