#include "foundation/probdata.h"

#include <algorithm>
#include <cstdio>

#include "foundation/growable.h"
#include "foundation/numeric.h"
#include "foundation/options.h"
#include "foundation/scaling.h"
#include "relax/bilinear/bilsetup.h"
#include "relax/convex/cvxsetup.h"
#include "search/searchstate.h"

namespace tov {

namespace {

ProblemData pd;

void (*reformtrim)() = nullptr;
void (*reformrelease)() = nullptr;

constexpr int kTrue = -1;

// Sizing steps stop at the first failure; the caller takes the failure path.
#define TRY(call)             \
  do {                        \
    if ((call) != 0) return -1; \
  } while (0)

// Copies entries 1..count of a hand-over array (as far as it reaches).
template <class T>
void copyin(Arr<T>& dst, const Arr<T>* src, int count) {
  if (src == nullptr) return;
  int k = std::min({count, src->extent(), dst.extent()});
  for (int i = 1; i <= k; ++i) dst(i) = (*src)(i);
}

int fetch(const Arr<int>* a, int i, int fallback = 0) {
  return (a != nullptr && i >= a->lb() && i <= a->ub()) ? (*a)(i) : fallback;
}
double fetch(const Arr<double>* a, int i, double fallback) {
  return (a != nullptr && i >= a->lb() && i <= a->ub()) ? (*a)(i) : fallback;
}

bool invar(int v, int n) { return v >= 1 && v <= n; }

// Complementarity index over the bilinear terms whose result may be 0.
int buildcomplementarity(const SetupArgs& a) {
  const ProblemDims& m = dims;
  pd.ncompl = 0;
  int selected = 0;
  for (int t = 1; t <= m.mbil; ++t) {
    int x = pd.bilx(t), y = pd.bily(t), w = pd.bilw(t);
    if (!invar(x, m.n) || !invar(y, m.n) || !invar(w, m.n)) continue;
    if (fetch(a.xlo, w, 0.0) <= 0 && 0 <= fetch(a.xup, w, 0.0)) ++selected;
  }
  int nc = 2 * selected;
  pd.ncompl = nc;
  if (nc == 0) return 0;
  Arr<int> first, partner, result, perm;
  TRY(ensureint(first, nc));
  TRY(ensureint(partner, nc));
  TRY(ensureint(result, nc));
  TRY(ensureint(perm, nc));
  int e = 0;
  for (int t = 1; t <= m.mbil; ++t) {
    int x = pd.bilx(t), y = pd.bily(t), w = pd.bilw(t);
    if (!invar(x, m.n) || !invar(y, m.n) || !invar(w, m.n)) continue;
    if (!(fetch(a.xlo, w, 0.0) <= 0 && 0 <= fetch(a.xup, w, 0.0))) continue;
    ++e;
    first(e) = -x;
    partner(e) = y;
    result(e) = w;
    ++e;
    first(e) = -y;
    partner(e) = x;
    result(e) = w;
  }
  for (int k = 1; k <= nc; ++k) perm(k) = k;
  int err = 0;
  qsortint(first, perm, nc, err);  // decreasing negated variables: ascending variables
  if (err != 0) return -1;
  TRY(ensureint(pd.compstart, m.n + 1));
  TRY(ensureint(pd.comppartner, nc));
  TRY(ensureint(pd.compresult, nc));
  pd.compstart.fill(0);
  for (int k = 1; k <= nc; ++k) {
    int p = perm(k);
    pd.comppartner(k) = partner(p);
    pd.compresult(k) = result(p);
    pd.compstart(-first(p)) += 1;  // count per variable first
  }
  int pos = 1;
  for (int v = 1; v <= m.n; ++v) {
    int c = pd.compstart(v);
    pd.compstart(v) = pos;
    pos += c;
  }
  pd.compstart(m.n + 1) = nc + 1;
  return 0;
}

// Branching candidates: operands of terms and discrete variables, auxiliaries
// defined by a linear row with the columns of that row, and the two smaller
// indices of every bilinear term.
void markcandidates() {
  const ProblemDims& m = dims;
  pd.branchit.fill(0);
  for (int j = 1; j <= m.norig && j <= m.n; ++j) {
    if (pd.termcodes(j) < 0) pd.branchit(j) = kTrue;
  }
  for (int j = m.norig + 1; j <= m.n; ++j) {
    int code = pd.termcodes(j);
    if (code <= 0 || code % 10 != 0) continue;
    int r = pd.defrow(j);
    if (r < 1 || r > m.mlin) continue;
    pd.branchit(j) = kTrue;
    for (int k = pd.ialin(r); k < pd.ialin(r + 1); ++k) {
      int c = pd.jalin(k);
      if (!invar(c, m.n)) continue;
      if (opt.redbranch == 1 && c > m.norig) continue;
      pd.branchit(c) = kTrue;
    }
  }
  for (int t = 1; t <= m.mbil; ++t) {
    int v[3] = {pd.bilx(t), pd.bily(t), pd.bilw(t)};
    int big = std::max({v[0], v[1], v[2]});
    bool skipped = false;  // leave out one occurrence of the largest index
    for (int x : v) {
      if (x == big && !skipped) {
        skipped = true;
        continue;
      }
      if (invar(x, m.n)) pd.branchit(x) = kTrue;
    }
  }
}

// Model-row map, relaxation-only count and nonlinear-row flags.
void maprows() {
  const ProblemDims& m = dims;
  pd.nrelaxonly = 0;
  pd.linrow.fill(0);
  int pos = m.morig;
  for (int r = 1; r <= m.mlinbase - 1; ++r) {
    int type = pd.linrowtype(r);
    if (type == 1 || type == 3) {
      ++pd.nrelaxonly;
    } else if (type != 4) {
      if (pos >= 1) pd.linrow(pos) = r;  // more rows than model rows are not mapped
      --pos;
    }
  }
  pd.nnlrows = 0;
  for (int i = 1; i <= m.morig; ++i) {
    int r = pd.linrow(i);
    bool nl = r >= 1 && r <= m.mlin && pd.ialin(r) < pd.ialin(r + 1) &&
              pd.jalin(pd.ialin(r)) > m.norig;
    pd.nlrowflag(i) = nl ? kTrue : 0;
    if (nl) ++pd.nnlrows;
  }
}

}  // namespace

int buildiisbilrows(int nstatic, const Arr<int>& factorrow) {
  const ProblemDims& m = dims;
  int base = m.mlinbase - 1 + m.ncvxrows;  // the static rows follow the convex ones
  for (int b = 1; b <= nstatic; ++b) {
    int row = base + b;
    bool ok = row >= 1 && row <= m.mlin;
    pd.bilrowlo(b) = ok ? pd.lrlin(row) : -1e51;
    pd.bilrowup(b) = ok ? pd.urlin(row) : 1e51;
  }
  pd.bilrowstart.fill(0);
  auto factor = [&](int b) {
    int r = (b <= factorrow.ub() && b >= factorrow.lb()) ? factorrow(b) : 0;
    return (r >= 1 && r <= m.mlin) ? r : 0;
  };
  for (int b = 1; b <= nstatic; ++b) {
    int r = factor(b);
    if (r != 0) pd.bilrowstart(r) += 1;
  }
  int pos = 1;
  for (int r = 1; r <= m.mlin; ++r) {
    int c = pd.bilrowstart(r);
    pd.bilrowstart(r) = pos;
    pos += c;
  }
  pd.bilrowstart(m.mlin + 1) = pos;
  // Fill in increasing b within each r, using the start of r + 1 as a cursor.
  Arr<int> next;
  TRY(ensureint(next, m.mlin + 1));
  for (int r = 1; r <= m.mlin + 1; ++r) next(r) = pd.bilrowstart(r);
  for (int b = 1; b <= nstatic; ++b) {
    int r = factor(b);
    if (r != 0) pd.bilrowlist(next(r)++) = base + b;
  }
  return 0;
}

namespace {

// The work arrays of the search: branching marks, node bounds, probing and
// tightening, root preprocessing, local solves, node lower bounding, LP solves.
int allocsearchwork(const SetupArgs& a) {
  const ProblemDims& m = dims;
  const int n = m.n, norig = m.norig, morig = m.morig;
  TRY(ensurelogical(pd.branchit, n));
  TRY(ensurelogical(pd.branchsave, n));
  TRY(ensurelogical(pd.branchwork, n));
  if (n > norig) TRY(ensurereal(pd.defcoef, n));  // entries norig+1..n are used
  TRY(ensureint(pd.linrow, morig));
  TRY(ensurelogical(pd.nlrowflag, morig));
  if (opt.citdo & 1) {
    bool anybinary = false;
    for (int j = 1; j <= m.numint; ++j) anybinary = anybinary || fetch(a.varkinds, j) == 1;
    if (!anybinary) opt.citdo = 0;
  }
  if (opt.citdo & 1) TRY(ensureint(pd.binstate, m.numint));

  // work arrays of the search
  for (Arr<double>* w : {&pd.ylo, &pd.yup, &pd.ylevel, &pd.marg, &pd.localstart, &pd.localaux,
                         &pd.lsx, &pd.viola})
    TRY(ensurereal(*w, n));
  int npdo = opt.pdo != 0 ? n : 1;
  TRY(ensurereal(pd.widths0, npdo));
  TRY(ensurereal(pd.probestate, npdo));
  int ntight = (opt.mdo + opt.tdo > 0 || opt.pdo != 0) ? n : 1;
  TRY(ensurereal(pd.tightlo, ntight));
  TRY(ensurereal(pd.tightup, ntight));
  TRY(ensurereal(pd.xlored, n));
  TRY(ensurereal(pd.xupred, n));
  TRY(ensureint(pd.leftopen, opt.numleftopen));
  TRY(ensureint(pd.rightopen, opt.numrightopen));
  // root preprocessing
  TRY(ensurereal(pd.prepoint, n));
  TRY(ensurereal(pd.xboundinglp, norig));
  int nloc = (opt.locres == 1 && opt.numloc > 0) ? opt.numloc : 1;
  TRY(ensurereal(pd.locresults, nloc));
  TRY(ensurereal(pd.locresobj, nloc));
  TRY(ensureint(pd.locresstat, nloc));
  TRY(ensureint(pd.locresidx, nloc));
  // local NLP solve
  for (Arr<double>* w : {&pd.nlpstart, &pd.nlpbndmult, &pd.nlpxlo, &pd.nlpxup})
    TRY(ensurereal(*w, norig));
  TRY(ensurereal(pd.nlprowlo, m.mstack));
  TRY(ensurereal(pd.nlprowup, m.mstack));
  TRY(ensurereal(pd.nlpx, m.mstack + m.nstack));
  TRY(ensurereal(pd.nlprowmult, m.rowwork));
  // node local search
  if (m.numint > 0) {
    for (Arr<double>* w : {&pd.locsaveylo, &pd.locsaveyup, &pd.locsavemarg, &pd.locsavey})
      TRY(ensurereal(*w, n));
    TRY(ensurereal(pd.lockey, m.numint));
    TRY(ensureint(pd.locorder, m.numint));
    TRY(ensurelogical(pd.locfree, m.numint));
  }
  TRY(ensurereal(pd.locylo, n));
  TRY(ensurereal(pd.locyup, n));
  TRY(ensurereal(pd.locrowmult, m.rowwork));
  // NLP preprocessing and lower bounding of a node
  for (Arr<double>* w : {&pd.roundsavex, &pd.roundsavemarg, &pd.roundsavelo, &pd.roundsaveup,
                         &pd.mipylo, &pd.mipyup, &pd.mippoolx, &pd.mipmarg})
    TRY(ensurereal(*w, n));
  TRY(ensurereal(pd.roundrowlo, m.rowwork + 1));
  TRY(ensurereal(pd.roundrowup, m.rowwork + 1));
  TRY(ensurereal(pd.roundnlpx, m.mstack + m.nstack));
  int nmono = std::max(m.mmono, 1);
  for (Arr<double>* w : {&pd.monowork1, &pd.monowork2, &pd.monowork3, &pd.monowork4,
                         &pd.monowork5, &pd.monowork6})
    TRY(ensurereal(*w, nmono));
  TRY(ensureint(pd.monoworkidx, nmono));
  TRY(ensurereal(pd.roundrowwork, m.rowwork));
  TRY(ensurereal(pd.nlpylevel, norig));
  // probing
  if (opt.ppdo > 0) {
    for (Arr<double>* w : {&pd.lc0, &pd.uc0, &pd.lc1, &pd.uc1}) TRY(ensurereal(*w, n));
    TRY(ensurelogical(pd.rootfixedvars, n));
  }
  TRY(ensurelogical(pd.nodefixedmarks, n));
  // branching choice, LP solves, unboundedness
  TRY(ensurereal(pd.branchweight, n));
  pd.branchweight.fill(1.0);  // the weight of a variable while no cut rows weigh it
  TRY(ensurereal(pd.lpwork, n));
  for (Arr<double>* w : {&pd.rayvertex, &pd.raydirection, &pd.raytrial}) TRY(ensurereal(*w, n));
  return 0;
}

// The term arrays and the arrays of the model's hand-over copies.
int allocmodelcopies() {
  const ProblemDims& m = dims;
  const int n = m.n, norig = m.norig, morig = m.morig;
  TRY(ensureint(pd.logx, m.mlog));
  TRY(ensureint(pd.logw, m.mlog));
  TRY(ensureint(pd.powx, m.mpow));
  TRY(ensureint(pd.poww, m.mpow));
  TRY(ensurereal(pd.powa, m.mpow));
  TRY(ensureint(pd.monox, m.mmono));
  TRY(ensureint(pd.monow, m.mmono));
  TRY(ensurereal(pd.monop, m.mmono));
  TRY(ensureint(pd.bilx, m.mbil));
  TRY(ensureint(pd.bily, m.mbil));
  TRY(ensureint(pd.bilw, m.mbil));

  // copies of the hand-over
  TRY(ensurereal(pd.alin, m.nelin));
  TRY(ensureint(pd.jalin, m.nelin));
  TRY(ensureint(pd.ialin, m.mlin + 1));
  TRY(ensurereal(pd.lrlin, m.mlin + 1));
  TRY(ensurereal(pd.urlin, m.mlin + 1));
  TRY(ensureint(pd.linrowtype, m.mlinbase));
  TRY(ensurereal(pd.rowlo, morig));
  TRY(ensurereal(pd.rowup, morig));
  TRY(ensurereal(pd.nlpjacval, m.nestack));
  TRY(ensureint(pd.jacrowidx, m.nestack));
  TRY(ensureint(pd.jaccolstart, m.nstack + 1));
  TRY(ensurereal(pd.rowconst, morig + 1, 0));
  TRY(ensureint(pd.nlpvarorder, norig));
  TRY(ensureint(pd.nlpvarpos, norig));
  TRY(ensureint(pd.nlproworder, morig));
  TRY(ensureint(pd.nlprowpos, morig));
  TRY(ensureint(pd.convexrows, std::max(m.nconvex, 1)));
  TRY(ensureint(pd.convexrelaxrows, m.nconvexrelax));
  TRY(ensurereal(pd.objcoef, n));
  TRY(ensureint(pd.termcodes, n));
  TRY(ensureint(pd.varkinds, n));
  TRY(ensurereal(pd.bpref, n));
  if (n > norig) TRY(ensureint(pd.defrow, n - norig, norig + 1));
  return 0;
}

// The arrays the options ask for (the IIS finder's copies, the extreme-value
// reduction) and the solution pool's first slot.
int allocoptional() {
  const ProblemDims& m = dims;
  const int n = m.n, norig = m.norig, morig = m.morig;
  const int nbilstatic = bilrelstatic().nstatic;
  // copies kept for the IIS finder
  if (opt.compiis != 0) {
    TRY(ensurereal(pd.xlorig, norig));
    TRY(ensurereal(pd.xuporig, norig));
    TRY(ensurereal(pd.lrorig, morig));
    TRY(ensurereal(pd.urorig, morig));
    if (nbilstatic > 0) {
      TRY(ensurereal(pd.bilrowlo, nbilstatic));
      TRY(ensurereal(pd.bilrowup, nbilstatic));
      TRY(ensureint(pd.bilrowstart, m.mlin + 1));
      TRY(ensureint(pd.bilrowlist, nbilstatic));
    }
  }

  // extreme-value reduction
  if (opt.xtrmdo == 1) {
    TRY(ensurelogical(pd.extremevars, n));
    if (m.mpow == 0 && m.mlog == 0) {
      TRY(ensureint(pd.xtrmrowstart, m.mlin + 1));
      TRY(ensurereal(pd.xtrmrowlo, m.mlin));
      TRY(ensurereal(pd.xtrmrowup, m.mlin));
      TRY(ensurereal(pd.xtrmval, m.nelin));
      TRY(ensureint(pd.xtrmcol, m.nelin));
      if (m.mmono > 0) {
        TRY(ensureint(pd.xtrmmonox, m.mmono));
        TRY(ensureint(pd.xtrmmonow, m.mmono));
        TRY(ensurereal(pd.xtrmmonop, m.mmono));
      }
      if (m.mbil > 0) {
        TRY(ensureint(pd.xtrmbilx, m.mbil));
        TRY(ensureint(pd.xtrmbily, m.mbil));
        TRY(ensureint(pd.xtrmbilw, m.mbil));
      }
      TRY(ensureint(pd.xtrmvarmap, n));
    }
  }

  // solution pool: one slot to start with; it grows with the solutions it
  // takes, up to numsol (solpooladd)
  TRY(ensurereal2d(pd.poolpoints, norig, 1));
  TRY(ensureheap(pd.poolheap, pd.poolpos, 1));
  return 0;
}

// Copies the hand-over into the arrays made for it and builds the
// complementarity index over the bilinear terms.
int copyhandover(const SetupArgs& a) {
  const ProblemDims& m = dims;
  const int n = m.n, norig = m.norig, morig = m.morig;
  // Term arrays.
  copyin(pd.logx, a.logx, m.mlog);
  copyin(pd.logw, a.logw, m.mlog);
  copyin(pd.powa, a.powa, m.mpow);
  copyin(pd.powx, a.powx, m.mpow);
  copyin(pd.poww, a.poww, m.mpow);
  copyin(pd.monox, a.monox, m.mmono);
  copyin(pd.monop, a.monop, m.mmono);
  copyin(pd.monow, a.monow, m.mmono);
  copyin(pd.bilx, a.bilx, m.mbil);
  copyin(pd.bily, a.bily, m.mbil);
  copyin(pd.bilw, a.bilw, m.mbil);

  // Complementarity index.
  pd.ncompl = 0;
  if (opt.docomp > 0 && m.mbil > 0) TRY(buildcomplementarity(a));

  // The remaining copies.
  copyin(pd.alin, a.linval, m.nelin);
  copyin(pd.jalin, a.lincol, m.nelin);
  copyin(pd.ialin, a.linstart, m.mlin + 1);
  copyin(pd.lrlin, a.linlo, m.mlin);
  copyin(pd.urlin, a.linup, m.mlin);
  copyin(pd.rowlo, a.rowlo, morig);
  copyin(pd.rowup, a.rowup, morig);
  copyin(pd.nlpjacval, a.stackval, m.nestack);
  copyin(pd.jacrowidx, a.stackrow, m.nestack);
  copyin(pd.jaccolstart, a.stackstart, m.nstack + 1);
  // The objective's constant first, then the model rows, whatever the lower
  // bound of the handed-over array.
  if (a.rowconst != nullptr)
    for (int k = 0; k <= morig && k < a.rowconst->extent(); ++k)
      pd.rowconst(k) = (*a.rowconst)(a.rowconst->lb() + k);
  copyin(pd.nlpvarorder, a.varorder, norig);
  copyin(pd.nlpvarpos, a.varposition, norig);
  copyin(pd.nlproworder, a.roworder, morig);
  copyin(pd.nlprowpos, a.rowposition, morig);
  copyin(pd.convexrows, a.convexrows, m.nconvex);
  copyin(pd.convexrelaxrows, a.convexrelaxrows, m.nconvexrelax);
  copyin(pd.objcoef, a.objcoef, n);
  copyin(pd.termcodes, a.termcodes, n);
  for (int j = norig + 1; j <= n; ++j) pd.defrow(j) = fetch(a.auxdefrow, j);
  // A linear matrix whose starts run outside its entries is treated as empty rows.
  for (int r = 1; r <= m.mlin + 1; ++r) pd.ialin(r) = std::clamp(pd.ialin(r), 1, m.nelin + 1);
  for (int r = 2; r <= m.mlin + 1; ++r) pd.ialin(r) = std::max(pd.ialin(r), pd.ialin(r - 1));
  return 0;
}

int build(const SetupArgs& a, double bpint) {
  const ProblemDims& m = dims;
  const int n = m.n, norig = m.norig;
  const BilStatic& bs = bilrelstatic();
  const int nbilstatic = bs.nstatic;

  // 1. Pass history of node bound tightening.
  if (pd.mlinplusagg != 0) {
    TRY(ensureint(pd.passhistory, 10));
    pd.passhistory.fill(0);
  }

  // 2. The reformulation's search tables are not read by the core.
  if (reformtrim != nullptr) reformtrim();

  // 3. Create the arrays.
  TRY(allocsearchwork(a));
  TRY(allocmodelcopies());
  TRY(allocoptional());

  // 4.-6. The hand-over's copies and the complementarity index.
  TRY(copyhandover(a));

  // 7. Branching candidates.
  markcandidates();

  // 8. Priorities.
  for (int j = 1; j <= n; ++j) {
    double p = fetch(a.priority, j, 0.0);
    pd.bpref(j) = j <= m.numint ? p * bpint : p;
  }

  // 9, 10. Row types, model-row map, nonlinear-row flags.
  copyin(pd.linrowtype, a.linrowtype, m.mlinbase);
  maprows();

  // 11. Copies for the IIS finder.
  if (opt.compiis != 0 && nbilstatic > 0) TRY(buildiisbilrows(nbilstatic, bs.factorrow));

  // 12. Variable kinds and the candidate copies.
  copyin(pd.varkinds, a.varkinds, n);
  for (int j = 1; j <= n; ++j) {
    pd.branchsave(j) = pd.branchit(j);
    pd.branchwork(j) = pd.branchit(j);
  }

  // 13. Fills.
  if (n > norig) {
    for (int j = norig + 1; j <= n; ++j) pd.defcoef(j) = -1.0;
  }
  pd.viola.fill(0);
  pd.widths0.fill(0);
  pd.mippoolx.fill(0);
  pd.mipmarg.fill(0);
  pd.roundrowwork.fill(0);
  pd.nlpylevel.fill(0);
  if (pd.extremevars.allocated()) pd.extremevars.fill(0);

  // 14. The sorts and resizes may have enlarged their scratch arrays.
  freescratch();
  return 0;
}

#undef TRY

}  // namespace

ProblemData& probdata() { return pd; }

void setreformtablehooks(void (*trim)(), void (*release)()) {
  reformtrim = trim;
  reformrelease = release;
}

void allocprobdata(const SetupArgs& a, double bpint, int& solstatus) {
  if (build(a, bpint) == 0) return;
  std::printf("not enough memory to allocate problem data structures\n");
  std::fflush(stdout);
  freeprobdata();
  solstatus = kStatusNoMemory;
}

void freeprobdata() {
  poolfree();
  freenodeblocks();
  if (reformrelease != nullptr) reformrelease();
  freerowmark();
  freescratch();
  pd = ProblemData();
}

}  // namespace tov
