// Set-up of the multilinear relaxation: the products of each row, their
// groups, the group records with the merge of repeated groups, the
// single-term groups of nested products, the relations handed to bound
// tightening and the work arrays of the node cuts.
#include "relax/multilinear/multsetup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "frontend/run.h"
#include "local/baserel.h"
#include "relax/multilinear/grouping.h"
#include "relax/multilinear/multcuts.h"
#include "relax/multilinear/multexpand.h"
#include "relax/multilinear/multhandover.h"
#include "relax/multilinear/multmodule.h"
#include "relax/multilinear/multstats.h"

namespace tov {

namespace {

MultModule mod;

// A complete row whose groups were computed, for reuse by later rows of the
// same shape.
struct Pattern {
  int nvar = 0, deg = 0, first = 0, last = 0;
};

struct Setup {
  ExpandData d;
  ExpandLists l;
  int n = 0, norig = 0;
  int s = 12, v = 2, small = 1;  // product size limit, option multmsize, small-groups flag
  Arr<int> varmark, rowvars;
  Arr<int> prodstart, prodvars, prodentry;
  Arr<double> prodcoef;
  int nprod = 0, total = 0, maxsize = 0, minsize = 0, nd = 0;
  bool complete = false, reused = false;
  GroupLists gl;
  std::vector<std::uint32_t> hash;
  std::vector<Pattern> pats;
  int count = 0;      // records made
  long columns = 0;   // their columns
  int capacity = 0;   // records allocated
};

// One group's record before it is stored.
struct Candidate {
  int nvars = 0, nterms = 0, nentries = 0, side = 0, maxdeg = 0;
  std::vector<int> vars, termentry, starts, positions, termmerge;
  std::vector<double> coef;
  int columns = 0;
  std::uint32_t hash = 0;
};

bool grow(Arr<int>& a, int need) {
  if (need <= a.extent()) return true;
  int cap = std::max(a.extent(), 1);
  while (cap < need) cap *= 2;
  return resizeint(a, cap) == 0;
}
bool grow(Arr<double>& a, int need) {
  if (need <= a.extent()) return true;
  int cap = std::max(a.extent(), 1);
  while (cap < need) cap *= 2;
  return resizereal(a, cap) == 0;
}

// Reads an integer option by name (its default when the options file does
// not give it), truncated and clamped to the 32-bit range.
int intoption(const char* name, int fallback) {
  double v = fallback;
  getoption(name, v);
  return truncint(v);
}

bool bilresult(const Setup& S, int c, int& t) {
  const int code = (*S.d.termcodes)(c);
  if (code <= 0 || code % 10 != 4) return false;
  t = code / 10;
  return (*S.d.bilw)(t) == c;
}

// The products of row r: prodstart/prodvars with their entries and
// constants. False when memory is refused.
bool rowproducts(Setup& S, int r) {
  const ProblemData& pd = probdata();
  S.nprod = S.total = S.maxsize = 0;
  S.minsize = S.s;
  for (int q = pd.aggstart(r); q < pd.aggstart(r + 1); ++q) {
    const int c = pd.aggcol(q);
    if (!(std::fabs(pd.aggval(q)) >= 1e-10) || c <= S.norig) continue;
    int t = 0;
    if (!bilresult(S, c, t)) {
      multdecode(c, S.d, S.l);
      continue;
    }
    int k = 0;
    double f = 1.0;
    multexpand(k, f, t, S.d, S.l, S.s);
    if (k >= 2) {
      const int p = ++S.nprod;
      if (!grow(S.prodstart, p + 1) || !grow(S.prodentry, p) || !grow(S.prodcoef, p) ||
          !grow(S.prodvars, S.total + k))
        return false;
      S.prodentry(p) = q;
      S.prodcoef(p) = f;
      S.prodstart(p) = S.total + 1;
      for (int i = 1; i <= k; ++i) S.prodvars(S.total + i) = S.l.expandlist(i);
      S.total += k;
      S.maxsize = std::max(S.maxsize, k);
      S.minsize = std::min(S.minsize, k);
    }
    for (int i = 1; i <= k; ++i) S.l.expandlist(i) = 0;
  }
  if (S.nprod > 0) S.prodstart(S.nprod + 1) = S.total + 1;
  return true;
}

// The distinct factors of the row's products, ascending, into rowvars.
void listrowvars(Setup& S) {
  std::vector<int> vars(S.prodvars.base() + 1, S.prodvars.base() + 1 + S.total);
  std::sort(vars.begin(), vars.end());
  vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
  S.nd = static_cast<int>(vars.size());
  for (int i = 1; i <= S.nd; ++i) S.rowvars(i) = vars[static_cast<std::size_t>(i - 1)];
}

bool completerow(const Setup& S) {
  if (!(static_cast<float>(S.maxsize) * std::log(static_cast<float>(S.nd)) <= 8.0f)) return false;
  double sum = 0;
  for (int k = 2; k <= S.maxsize; ++k) {
    double b = 1;
    for (int i = 1; i <= k; ++i) b = b * (S.nd - k + i) / i;
    sum += std::round(b);
  }
  return sum <= 1.05 * S.nprod;
}

bool inside(const Setup& S, int p, const std::vector<int>& vars) {
  for (int q = S.prodstart(p); q < S.prodstart(p + 1); ++q)
    if (std::find(vars.begin(), vars.end(), S.prodvars(q)) == vars.end()) return false;
  return true;
}

// Groups of a complete row from the first stored pattern of its shape that
// gives one. False when none does.
bool reusepattern(Setup& S) {
  for (const Pattern& P : S.pats) {
    if (P.nvar != S.nd || P.deg != S.maxsize) continue;
    if (grouplistsreset(S.gl, S.nprod) != 0) return false;
    for (int g = P.first; g <= P.last; ++g) {
      const MultGroup& G = multgroup(g);
      if (!G.rowpos.allocated()) continue;
      std::vector<int> vars;
      for (int j = 1; j <= G.nvars; ++j) vars.push_back(S.rowvars(G.rowpos(j)));
      bool any = false;
      for (int p = 1; p <= S.nprod; ++p) {
        if (!inside(S, p, vars)) continue;
        if (!grouplistsappend(S.gl, p)) return false;
        any = true;
      }
      if (any) grouplistsclose(S.gl);
    }
    if (S.gl.groups > 0) return true;
  }
  return false;
}

// Chooses the groups of the row into S.gl. False when memory is refused.
bool choosegroups(Setup& S) {
  if (grouplistsreset(S.gl, S.nprod) != 0) return false;
  S.complete = S.reused = false;
  if (S.nprod == 1) {
    if (!grouplistsappend(S.gl, 1)) return false;
    grouplistsclose(S.gl);
    return true;
  }
  listrowvars(S);
  if (S.maxsize == 2 && S.total - 1 <= S.nd) return true;
  if (S.total == S.nd || S.minsize == S.s) {
    for (int p = 1; p <= S.nprod; ++p) {
      if (S.total == S.nd && S.prodstart(p + 1) - S.prodstart(p) <= 2) continue;
      if (!grouplistsappend(S.gl, p)) return false;
      grouplistsclose(S.gl);
    }
    return true;
  }
  S.complete = completerow(S);
  if (S.complete && reusepattern(S)) {
    S.reused = true;
    return true;
  }
  double t = cputic(0.0);
  const int fail = multgroup(S.n, S.nd, S.nprod, S.total, S.prodstart, S.prodvars, S.gl,
                             S.small, S.v);
  (void)cputoc(t);
  return fail == 0;
}

int rowside(int r) {
  const ProblemData& pd = probdata();
  if (r == pd.mlinplusagg) return 1;
  if (pd.aggup(r) > 1e20) return 2;
  if (pd.agglo(r) < -1e20) return 1;
  return 3;
}

std::uint32_t sq(int x) {
  const std::uint32_t u = static_cast<std::uint32_t>(x);
  return u * u;
}

// The record of group g of the row (products grpprods(grpstart(g)..)).
Candidate makecandidate(Setup& S, int r, int g) {
  const ProblemData& pd = probdata();
  Candidate c;
  const int first = S.gl.grpstart(g), last = S.gl.grpstart(g + 1) - 1;
  for (int i = first; i <= last; ++i) {
    const int p = S.gl.grpprods(i);
    const int k = S.prodstart(p + 1) - S.prodstart(p);
    c.nentries += k;
    c.maxdeg = std::max(c.maxdeg, k);
    for (int q = S.prodstart(p); q < S.prodstart(p + 1); ++q) c.vars.push_back(S.prodvars(q));
  }
  std::sort(c.vars.begin(), c.vars.end());
  c.vars.erase(std::unique(c.vars.begin(), c.vars.end()), c.vars.end());
  c.nvars = static_cast<int>(c.vars.size());
  c.nterms = last - first + 1;
  for (int j = 1; j <= c.nvars; ++j) S.varmark(c.vars[static_cast<std::size_t>(j - 1)]) = j;
  c.side = rowside(r);
  c.starts.push_back(1);
  for (int i = first; i <= last; ++i) {
    const int p = S.gl.grpprods(i);
    c.termentry.push_back(S.prodentry(p));
    c.coef.push_back(S.prodcoef(p));
    for (int q = S.prodstart(p); q < S.prodstart(p + 1); ++q)
      c.positions.push_back(S.varmark(S.prodvars(q)));
    c.starts.push_back(static_cast<int>(c.positions.size()) + 1);
  }
  std::uint32_t h = sq(c.nvars) + sq(c.nterms) + sq(c.nentries);
  for (int x : c.vars) h += sq(x);
  for (int e : c.termentry) h += sq(pd.aggcol(e));
  for (int x : c.starts) h += sq(x);
  for (int x : c.positions) h += sq(x);
  c.hash = h;
  int m = 0;
  for (int t = 1; t <= c.nterms; ++t) {
    const int col = pd.aggcol(c.termentry[static_cast<std::size_t>(t - 1)]);
    const int j = S.varmark(col);
    c.termmerge.push_back(j > 0 ? c.nvars + t - m - j : 0);
    if (j > 0) ++m;
  }
  c.columns = c.nvars + c.nterms - m;
  for (int x : c.vars) S.varmark(x) = 0;
  return c;
}

// The first earlier record that holds the same group (equal variables and
// product columns, proportional row coefficients); 0 when none. q is the
// ratio of the candidate's coefficients to the record's.
int findrepeat(const Setup& S, const Candidate& c, double& q) {
  const ProblemData& pd = probdata();
  for (int g = 1; g <= S.count; ++g) {
    const MultGroup& G = multgroup(g);
    if (S.hash[static_cast<std::size_t>(g - 1)] != c.hash || G.nvars != c.nvars ||
        G.nterms != c.nterms || G.nentries != c.nentries)
      continue;
    bool same = true;
    for (int j = 1; j <= c.nvars && same; ++j) same = G.vars(j) == c.vars[static_cast<std::size_t>(j - 1)];
    for (int t = 1; t <= c.nterms && same; ++t) {
      const int e = c.termentry[static_cast<std::size_t>(t - 1)];
      same = pd.aggcol(G.termentry(t)) == pd.aggcol(e);
      if (!same) break;
      const double ratio = pd.aggval(e) / pd.aggval(G.termentry(t));
      if (t == 1) q = ratio;
      same = std::fabs(ratio - q) <= 1e-8;
    }
    if (same) return g;
  }
  return 0;
}

template <class T>
void putarr(Arr<T>& a, const std::vector<T>& v) {
  a.assign(std::max(static_cast<int>(v.size()), 1));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
}

// Appends a record; False when memory is refused.
bool storerecord(Setup& S, const Candidate& c, int skip, bool withrowpos, int nfull) {
  if (S.count + 1 > S.capacity) {
    if (multgrow(nfull, S.capacity, 2 * S.capacity) != 0) return false;
    S.capacity *= 2;
  }
  MultGroup& G = multgroup(++S.count);
  G.skip = skip;
  G.nvars = c.nvars;
  G.nterms = c.nterms;
  G.nentries = c.nentries;
  G.side = c.side;
  G.maxdeg = c.maxdeg;
  putarr(G.vars, c.vars);
  if (c.nterms > 0) {
    putarr(G.termentry, c.termentry);
    putarr(G.starts, c.starts);
    putarr(G.positions, c.positions);
    putarr(G.termmerge, c.termmerge);
  }
  putarr(G.coef, c.coef);
  if (withrowpos) {
    G.rowpos.assign(c.nvars);
    for (int j = 1; j <= c.nvars; ++j) {
      const int x = c.vars[static_cast<std::size_t>(j - 1)];
      G.rowpos(j) = static_cast<int>(std::lower_bound(S.rowvars.base() + 1,
                                                      S.rowvars.base() + 1 + S.nd, x) -
                                     (S.rowvars.base() + 1)) + 1;
    }
  }
  if (S.hash.size() < static_cast<std::size_t>(S.count)) S.hash.resize(static_cast<std::size_t>(S.count));
  S.hash[static_cast<std::size_t>(S.count - 1)] = c.hash;
  S.columns += c.columns;
  return true;
}

// Row step: products, groups and records of row r.
bool rowstep(Setup& S, int r) {
  const ProblemData& pd = probdata();
  const int b = pd.aggstart(r), e = pd.aggstart(r + 1);
  const int type = pd.aggtype(r);
  if (e <= b || type == 2 || type == 3) return true;
  if (type == 0 && pd.aggcol(e - 1) <= S.norig) return true;
  if (type == 4 && (e - b < 2 || pd.aggcol(e - 2) <= S.norig)) return true;
  if (!rowproducts(S, r)) return false;
  if (S.nprod == 0 || S.total <= 2) return true;
  if (!choosegroups(S)) return false;
  const bool newpattern = S.complete && !S.reused;
  Pattern P;
  P.nvar = S.nd;
  P.deg = S.maxsize;
  P.first = S.count + 1;
  for (int g = 1; g <= S.gl.groups; ++g) {
    const Candidate c = makecandidate(S, r, g);
    double q = 1;
    const int rep = findrepeat(S, c, q);
    if (rep > 0) {
      MultGroup& G = multgroup(rep);
      if (G.side != 3 && (c.side == 3 || (q < 0 && G.side == c.side) || (q > 0 && G.side != c.side)))
        G.side = 3;
      if (!newpattern) continue;
    }
    if (!storerecord(S, c, rep > 0 ? 1 : 0, newpattern, S.count)) return false;
  }
  if (newpattern) {
    P.last = S.count;
    S.pats.push_back(P);
  }
  return true;
}

// Single-term groups of the nested products no one-term row group holds.
bool nestedgroups(Setup& S, int rowgroups) {
  const ProblemData& pd = probdata();
  for (int i = 1; i <= S.l.nnested; ++i) {
    const int w = S.l.nestedlist(i);
    bool held = false;
    for (int g = 1; g <= rowgroups && !held; ++g) {
      MultGroup& G = multgroup(g);
      if (G.nterms == 1 && pd.aggcol(G.termentry(1)) == w) {
        G.side = 3;
        held = true;
      }
    }
    int t = 0;
    // Only a product variable is the product of its term's factors.
    if (held || !bilresult(S, w, t)) continue;
    int k = 0;
    double c = 1.0;
    multexpand(k, c, t, S.d, S.l, S.s);
    std::vector<int> fac(S.l.expandlist.base() + 1, S.l.expandlist.base() + 1 + k);
    for (int j = 1; j <= k; ++j) S.l.expandlist(j) = 0;
    if (k < 3) continue;
    std::sort(fac.begin(), fac.end());
    Candidate cand;
    cand.nvars = k + 1;
    cand.maxdeg = k;
    cand.vars = fac;
    cand.vars.push_back(w);
    cand.coef.push_back(c);
    cand.columns = k + 1;
    if (!storerecord(S, cand, 0, false, rowgroups)) return false;
  }
  return true;
}

// Work arrays of the cut round and of the facet search, for the largest group.
bool nodework(int count) {
  int M = 1, T = 1, E = 1, smallest = 1 << 30;
  for (int g = 1; g <= count; ++g) {
    const MultGroup& G = multgroup(g);
    M = std::max(M, G.nvars);
    T = std::max(T, G.nterms);
    E = std::max({E, G.nentries, G.nvars});
    smallest = std::min(smallest, G.nterms > 0 ? G.nvars : G.nvars - 1);
  }
  return multsizework(M, T, E, smallest <= 22) == 0;
}

void releasework() {
  MultModule& m = mod;
  for (Arr<int>* a : {&m.gvars, &m.gvarmark, &m.gstart, &m.gpos, &m.gmerge, &m.gtermmark,
                      &m.vbits, &m.vbitsbest, &m.sortperm, &m.bitsint, &m.basisbits, &m.basisidx,
                      &m.vertexseq, &m.vertexbasic})
    a->release();
  for (Arr<double>* a : {&m.gcoef, &m.growcoef, &m.boxlo, &m.boxhi, &m.boxpt, &m.facet, &m.tpos,
                         &m.xhat, &m.weights, &m.costb, &m.enterdir, &m.urow, &m.vcol, &m.zfac,
                         &m.rfac, &m.fwork, &m.vertexval})
    a->release();
}

// Largest value of multmsize: a facet search prices the 2^n vertices of a
// group's box at every pivot, and a group of 16 variables (65536 vertices,
// some 150 pivots) is what it can afford at every node.
constexpr int kMaxGroupSize = 16;

// The option multmsize: 2 stands for products of up to 12 factors in small
// groups; other values from 1 to kMaxGroupSize are the size limit itself.
int sizeoption() {
  int v = intoption("multmsize", 2);
  if (v < 1) {
    std::printf(" multmsize must be at least 1; setting multmsize to 1.\n");
    std::fflush(stdout);
    v = 1;
  } else if (v > kMaxGroupSize) {
    std::printf(" multmsize must be at most %d; setting multmsize to %d.\n", kMaxGroupSize,
                kMaxGroupSize);
    std::fflush(stdout);
    v = kMaxGroupSize;
  }
  return v;
}

// Grouping steps allowed per entry of the linear rows and per variable,
// and at least.
constexpr long long kWorkPerEntry = 5000;
constexpr long long kWorkFloor = 50000000;

// The grouping's work budget, which grows with the model, and its time
// limit: the set-up runs in the hand-over, before the solve reads its
// options, so it reads the model's maxtime itself and counts CPU seconds
// from the start of the run as the parse-phase check does. A negative
// maxtime sets no limit there.
void setupbudget(GroupLists& g, int n) {
  const long long size = static_cast<long long>(probdata().alinplusaggnnz) + n;
  g.workleft = std::max(kWorkFloor, kWorkPerEntry * size);
  double maxtime = 0;  // getoption gives it the default first
  getoption("maxtime", maxtime);
  g.cpulimit = maxtime >= 0 ? runctl.cpustart + maxtime : HUGE_VAL;
  g.stopped = false;
}

// The set-up proper; false on a memory failure.
bool build(Setup& S, int& rowgroups, int mbil) {
  const ProblemData& pd = probdata();
  if (ensureint(S.varmark, S.n) != 0 || ensureint(S.rowvars, S.n) != 0 ||
      ensureint(S.l.expandlist, S.n) != 0 || ensureint(S.l.nestedlist, std::max(mbil, 1)) != 0)
    return false;
  for (int i = 1; i <= S.n; ++i) S.varmark(i) = S.l.expandlist(i) = 0;
  S.capacity = 100;
  mod.groups.assign(100, MultGroup());
  for (int r = 1; r <= pd.mlinplusagg; ++r) {
    // Past the time limit the set-up ends with the groups it has made.
    if (groupingtimeup(S.gl)) break;
    if (!rowstep(S, r)) return false;
  }
  rowgroups = S.count;
  mod.multfirstsingle = rowgroups + 1;
  if (!nestedgroups(S, rowgroups)) return false;
  if (multgrow(rowgroups, S.capacity, S.count) != 0) return false;
  bool deep = false;
  for (int g = 1; g <= S.count; ++g) deep = deep || multgroup(g).maxdeg > 2;
  if (S.count >= 2 && deep) {
    int status = 0;
    multhandover(S.count, rowgroups, pd.aggcol, status);
    if (status == 0) return false;
  }
  return nodework(S.count);
}

}  // namespace

MultModule& multmodule() { return mod; }

int multsizework(int M, int T, int E, bool tables) {
  MultModule& m = mod;
  for (Arr<int>* a : {&m.gvars, &m.gvarmark, &m.vbits, &m.vbitsbest, &m.sortperm, &m.bitsint})
    if (ensureint(*a, M) != 0) return 1;
  for (Arr<double>* a : {&m.boxlo, &m.boxhi, &m.boxpt, &m.tpos})
    if (ensurereal(*a, M) != 0) return 1;
  for (Arr<double>* a : {&m.facet, &m.xhat, &m.weights, &m.costb, &m.enterdir, &m.urow, &m.vcol})
    if (ensurereal(*a, M + 1) != 0) return 1;
  if (ensureint(m.gstart, T + 1) != 0 || ensureint(m.gpos, E) != 0 ||
      ensureint(m.gmerge, T) != 0 || ensureint(m.gtermmark, T) != 0 ||
      ensurereal(m.gcoef, T) != 0 || ensurereal(m.growcoef, T + M) != 0 ||
      ensureint(m.basisbits, M * (M + 1)) != 0 || ensureint(m.basisidx, M + 1) != 0 ||
      ensurereal(m.zfac, (M + 1) * (M + 1)) != 0 ||
      ensurereal(m.rfac, (M + 1) * (M + 2) / 2) != 0 || ensurereal(m.fwork, 2 * M + 2) != 0)
    return 1;
  m.vertexseq.release();
  m.vertexbasic.release();
  m.vertexval.release();
  if (tables) {
    const int size = 1 << std::min(M, 22);
    if (ensureint(m.vertexseq, size) != 0 || ensureint(m.vertexbasic, size) != 0 ||
        ensurereal(m.vertexval, size) != 0)
      return 1;
  }
  return 0;
}

int multgrow(int nfull, int capacity, int newcapacity) {
  try {
    const int keep = std::max(0, std::min(capacity, newcapacity));
    std::vector<MultGroup>& a = mod.groups;
    a.resize(static_cast<std::size_t>(std::max(newcapacity, 0)));
    for (int k = nfull + 1; k <= keep; ++k) {
      MultGroup& G = a[static_cast<std::size_t>(k - 1)];
      const double c = G.coef.allocated() ? G.coef(1) : 0.0;
      G.nterms = G.nentries = 0;
      for (Arr<int>* p : {&G.termentry, &G.starts, &G.positions, &G.termmerge, &G.rowpos})
        p->release();
      G.coef.assign(1, 1, c);
    }
    for (int k = keep + 1; k <= newcapacity; ++k) a[static_cast<std::size_t>(k - 1)] = MultGroup();
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return 0;
}

void multrelinit(const Arr<double>& xlo, const Arr<double>& xup, int n, int norig,
                 const TermArrays& terms, const Arr<int>& termcodes, int& r1, int& n1, int& r2,
                 int& n2) {
  r1 = n1 = r2 = n2 = 0;
  multrelfree();
  multcutcount = MultCutCount();
  mod.multagain = 1;
  if (terms.mbil < 2 || probdata().mlinplusagg < 1) return;
  if (intoption("multrel", 4) == 0) return;
  double t = cputic(0.0);
  Setup S;
  S.n = n;
  S.norig = norig;
  S.d = {norig, &xlo, &xup, &termcodes, terms.bilx, terms.bily, terms.bilw,
         terms.monox, terms.powx, terms.logx};
  S.v = sizeoption();
  setupbudget(S.gl, n);
  S.small = S.v == 2 ? 1 : 0;
  S.s = S.v == 2 ? 12 : S.v;
  int rowgroups = 0;
  bool ok = false;
  try {
    ok = build(S, rowgroups, terms.mbil);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  groupingfree();
  if (ok) {
    mod.multgroups = S.count;
    r1 = S.count;
    n1 = static_cast<int>(std::min<long>(S.columns, 2000000000L));
    if (S.count > 0) roundfamilies().multcuts = multcutsround;
  } else {
    std::printf("Not enough memory to allocate multilinear structures\n");
    std::fflush(stdout);
    releasework();
    mod.multgroups = 0;
    r1 = S.count;
    n1 = static_cast<int>(std::min<long>(S.columns, 2000000000L));
  }
  multcutcount.seconds += cputoc(t);
}

void multrelfree() {
  releasework();
  mod.groups.clear();
  mod.groups.shrink_to_fit();
  mod.multgroups = 0;
  mod.multfirstsingle = 1;
  mod.multagain = 1;
  multcutcount = MultCutCount();
  groupingfree();
  roundfamilies().multcuts = nullptr;
}

}  // namespace tov
