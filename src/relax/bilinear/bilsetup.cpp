// Set-up of the bilinear product rows and their rows in the linear matrix
// (see bilsetup.h, bilmodule.h). The envelope rows of products of two
// univariate terms have their own set-up (envsetup.cpp).
#include "relax/bilinear/bilsetup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "relax/bilinear/bilmodule.h"
#include "relax/bilinear/bilrows.h"
#include "relax/bilinear/bilstats.h"

namespace tov {

namespace {
BilStatic bilstatic;
}

namespace {

BilModule module;

// A row bound of this magnitude or more is no bound a product row can use.
constexpr double kBigBound = 1e8;
// Largest ratio of the coefficients of a kept fixed row.
constexpr double kMaxRatio = 1e8;

// Workspace of one set-up.
struct SetupWork {
  Arr<int> inbil;             // n: operand of some product
  Arr<int> lstart;            // n + 1: product list of each variable
  Arr<int> partner, product;  // list entries
  Arr<int> ecol, ecode, eorder;  // entries of one product, 2*lmax + 1
  Arr<int> mcol;                 // merged variables of one product
  Arr<double> mval;              // and their coefficients
  Arr<int> bucketstart;          // n + 1: rows by their first column
  Arr<int> bucketrows;           // m
  int nentries = 0;              // entries of the product in ecol/ecode
  int nmerged = 0;
};

// Source rows, 1-based views of the linear matrix the set-up reads.
struct Source {
  const LinearRows& lin;
  int m;  // rows, objective row (the last) included
  int first(int k) const { return (*lin.start)(k); }
  int last(int k) const { return (*lin.start)(k + 1) - 1; }
  int col(int p) const { return (*lin.col)(p); }
  double val(int p) const { return (*lin.val)(p); }
  double lo(int k) const { return (*lin.lo)(k); }
  double up(int k) const { return (*lin.up)(k); }
};

// Makes a hold at least need entries, doubling its room and keeping its
// contents. False when the memory cap refuses.
bool roomfor(Arr<int>& a, int need) {
  if (a.allocated() && a.extent() >= need) return true;
  int cap = std::max(a.extent(), 8);
  while (cap < need) cap *= 2;
  return resizeint(a, cap) == 0;
}

bool trim(Arr<int>& a, int n) { return resizeint(a, std::max(n, 1)) == 0; }

void releaseset(BilProductSet& s) {
  for (Arr<int>* a : {&s.start, &s.row, &s.tag, &s.col, &s.code, &s.src}) a->release();
  s.count = s.entries = 0;
}

void releaseitems(BilDefItems& d) {
  for (Arr<int>* a : {&d.start, &d.var, &d.mult, &d.prod, &d.defrow, &d.list}) a->release();
  d.count = d.entries = 0;
}

// The product lists: for every operand j of a bilinear term, the squares
// j^2 first (partner j), then the bilinear terms in term order (partner the
// other operand). A term x*x gives one entry.
bool productlists(SetupWork& W, int n, const TermArrays& t) {
  auto issquare = [&](int k) {
    const double p = (*t.monop)(k);
    return p >= 1.99999999 && p <= 2.00000001;
  };
  int sq = 0;
  for (int k = 1; k <= t.mmono; ++k) sq += issquare(k) ? 1 : 0;
  const int len = sq + 2 * t.mbil;
  if (ensureint(W.inbil, n) != 0 || ensureint(W.lstart, n + 1) != 0 ||
      ensureint(W.partner, len) != 0 || ensureint(W.product, len) != 0)
    return false;
  W.inbil.fill(0);
  W.lstart.fill(0);
  auto valid = [n](int j) { return j >= 1 && j <= n; };
  for (int k = 1; k <= t.mbil; ++k) {
    const int x = (*t.bilx)(k), y = (*t.bily)(k), w = (*t.bilw)(k);
    if (!valid(x) || !valid(y) || !valid(w)) continue;
    W.inbil(x) = W.inbil(y) = 1;
  }
  // Counts, then starts, then the entries in list order.
  auto each = [&](auto&& visit) {
    for (int k = 1; k <= t.mmono; ++k) {
      const int x = (*t.monox)(k), w = (*t.monow)(k);
      if (issquare(k) && valid(x) && valid(w) && W.inbil(x) == 1) visit(x, x, w);
    }
    for (int k = 1; k <= t.mbil; ++k) {
      const int x = (*t.bilx)(k), y = (*t.bily)(k), w = (*t.bilw)(k);
      if (!valid(x) || !valid(y) || !valid(w)) continue;
      visit(x, y, w);
      if (y != x) visit(y, x, w);
    }
  };
  each([&](int j, int, int) { ++W.lstart(j); });
  int pos = 1;
  for (int j = 1; j <= n; ++j) {
    const int c = W.lstart(j);
    W.lstart(j) = pos;
    pos += c;
  }
  W.lstart(n + 1) = pos;
  Arr<int> next;
  if (ensureint(next, n) != 0) return false;
  for (int j = 1; j <= n; ++j) next(j) = W.lstart(j);
  each([&](int j, int partner, int w) {
    W.partner(next(j)) = partner;
    W.product(next(j)++) = w;
  });
  return true;
}

int listlength(const SetupWork& W, int j) { return W.lstart(j + 1) - W.lstart(j); }

// The product variable of x and y: the first entry of x's list with partner
// y, or 0.
int productof(const SetupWork& W, int x, int y) {
  for (int e = W.lstart(x); e < W.lstart(x + 1); ++e)
    if (W.partner(e) == y) return W.product(e);
  return 0;
}

// Rows 1..m-1 bucketed by their first column, for the repeated-row test.
bool rowbuckets(SetupWork& W, const Source& S, int n) {
  if (ensureint(W.bucketstart, n + 1) != 0 || ensureint(W.bucketrows, std::max(S.m, 1)) != 0)
    return false;
  W.bucketstart.fill(0);
  auto key = [&](int k) { return S.first(k) <= S.last(k) ? S.col(S.first(k)) : 0; };
  for (int k = 1; k < S.m; ++k)
    if (key(k) >= 1 && key(k) <= n) ++W.bucketstart(key(k));
  int pos = 1;
  for (int j = 1; j <= n; ++j) {
    const int c = W.bucketstart(j);
    W.bucketstart(j) = pos;
    pos += c;
  }
  W.bucketstart(n + 1) = pos;
  Arr<int> next;
  if (ensureint(next, n) != 0) return false;
  for (int j = 1; j <= n; ++j) next(j) = W.bucketstart(j);
  for (int k = 1; k < S.m; ++k)
    if (key(k) >= 1 && key(k) <= n) W.bucketrows(next(key(k))++) = k;
  return true;
}

// The entries of row k times y (x0 with its product w0 given), sorted by
// column, into W.ecol/W.ecode. False when some variable of the row has no
// product with y. The code-0 entry of y comes once however often x0 occurs.
bool productentries(SetupWork& W, const Source& S, int k, int x0, int y, int w0, bool withx) {
  int q = 0;
  W.ecol(++q) = y;
  W.ecode(q) = 0;
  for (int p = S.first(k); p <= S.last(k); ++p) {
    const int x = S.col(p);
    const int w = x == x0 ? w0 : productof(W, x, y);
    if (w == 0) return false;
    W.ecol(++q) = w;
    W.ecode(q) = p;
    if (withx) {
      W.ecol(++q) = x;
      W.ecode(q) = -p;
    }
  }
  W.nentries = q;
  for (int e = 1; e <= q; ++e) W.eorder(e) = e;
  int* order = &W.eorder(1);
  std::stable_sort(order, order + q, [&](int a, int b) { return W.ecol(a) < W.ecol(b); });
  // Apply the order through the merged arrays as scratch.
  for (int e = 1; e <= q; ++e) {
    W.mcol(e) = W.ecol(W.eorder(e));
    W.eorder(e) = W.ecode(W.eorder(e));
  }
  for (int e = 1; e <= q; ++e) {
    W.ecol(e) = W.mcol(e);
    W.ecode(e) = W.eorder(e);
  }
  return true;
}

int distinctcolumns(const SetupWork& W) {
  int d = 0;
  for (int e = 1; e <= W.nentries; ++e) d += (e == 1 || W.ecol(e) != W.ecol(e - 1)) ? 1 : 0;
  return d;
}

// The merged coefficients of a fixed product whose constant is b.
void mergeentries(SetupWork& W, const Source& S, double b) {
  int q = 0;
  for (int e = 1; e <= W.nentries; ++e) {
    if (e == 1 || W.ecol(e) != W.ecol(e - 1)) {
      W.mcol(++q) = W.ecol(e);
      W.mval(q) = 0;
    }
    const int c = W.ecode(e);
    W.mval(q) += c == 0 ? -b : S.val(c);
  }
  W.nmerged = q;
}

bool badratio(const SetupWork& W, double infinity) {
  double lo = infinity, hi = 0;
  for (int q = 1; q <= W.nmerged; ++q) {
    const double a = std::fabs(W.mval(q));
    if (!std::isfinite(a)) return true;
    if (a == 0) continue;
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  return hi > kMaxRatio * lo;
}

// True when some linear row states the merged product coefficient for
// coefficient: it adds nothing then.
bool repeatsrow(const SetupWork& W, const Source& S) {
  const int j = W.mcol(1);
  for (int i = W.bucketstart(j); i < W.bucketstart(j + 1); ++i) {
    const int k = W.bucketrows(i);
    if (S.last(k) - S.first(k) + 1 != W.nmerged) continue;
    bool same = true;
    for (int q = 1; q <= W.nmerged && same; ++q) {
      const int p = S.first(k) + q - 1;
      const double e = S.val(p), f = W.mval(q);
      same = S.col(p) == W.mcol(q) &&
             (e < 10 ? std::fabs(e - f) <= 1e-9 : std::fabs((e - f) / f) <= 1e-5);
    }
    if (same) return true;
  }
  return false;
}

// Appends the sorted entries of W to the set, growing it by doubling.
bool appendproduct(BilProductSet& s, const SetupWork& W, const Source& S, int k, int tag) {
  const int r = s.count + 1, z = s.entries + W.nentries;
  if (!roomfor(s.start, r + 1) || !roomfor(s.row, r) || !roomfor(s.tag, r) ||
      !roomfor(s.col, z) || !roomfor(s.code, z) || !roomfor(s.src, z))
    return false;
  if (r == 1) s.start(1) = 1;
  s.row(r) = k;
  s.tag(r) = tag;
  for (int e = 1; e <= W.nentries; ++e) {
    const int at = s.entries + e, c = W.ecode(e);
    s.col(at) = W.ecol(e);
    s.code(at) = c;
    s.src(at) = c == 0 ? W.ecol(e) : S.col(std::abs(c));
  }
  s.count = r;
  s.entries = z;
  s.start(r + 1) = z + 1;
  return true;
}

// The variable of row k with the shortest product list (earliest on ties),
// or 0 when the row cannot be a source row.
int shortestvariable(const SetupWork& W, const Source& S, int k) {
  if (S.last(k) - S.first(k) + 1 < 2) return 0;
  int x0 = 0;
  for (int p = S.first(k); p <= S.last(k); ++p) {
    const int x = S.col(p);
    if (W.inbil(x) == 0) return 0;
    if (x0 == 0 || listlength(W, x) < listlength(W, x0)) x0 = x;
  }
  return x0;
}

// The fixed rows and templates of every source row (dense models stop
// collecting fixed rows once they grow past a quarter of the nonzeros).
bool productrows(SetupWork& W, const Source& S, const Arr<double>& xlo, const Arr<double>& xup,
                 bool dense, int nnz) {
  BilModule& M = module;
  bool stop = false;
  for (int k = 1; k < S.m; ++k) {
    const int x0 = shortestvariable(W, S, k);
    if (x0 == 0) continue;
    const double L = S.lo(k), U = S.up(k);
    const bool equality = L == U;
    if (stop && equality) continue;
    for (int e = W.lstart(x0); e < W.lstart(x0 + 1); ++e) {
      const int y = W.partner(e), w0 = W.product(e);
      // The sign of y must hold on the whole box: a bound a hair below 0
      // already lets y(a.x - b) take the wrong sign.
      const int kase = equality ? 1 : xlo(y) >= 0 ? 2 : xup(y) <= 0 ? 3 : 4;
      if (stop && kase != 4) continue;
      if (!productentries(W, S, k, x0, y, w0, kase == 4)) continue;
      if (kase == 4) {
        if (!appendproduct(M.templates, W, S, k, y)) return false;
        M.nbndlprows += 2;
        M.nbndlpnz += 2 * distinctcolumns(W);
        continue;
      }
      const double b = kase == 1   ? U
                       : kase == 2 ? (std::fabs(U) > std::fabs(L) ? L : U)
                                   : (std::fabs(U) < std::fabs(L) ? U : L);
      mergeentries(W, S, b);
      if (badratio(W, M.infinity) || repeatsrow(W, S)) continue;
      if (!appendproduct(M.fixed, W, S, k, kase)) return false;
      ++M.nfixrows;
      M.nfixnz += W.nmerged;
      if (dense && M.nfixnz > 0.25 * nnz) {
        stop = true;
        M.nfixrows = M.nfixnz = 0;
      }
    }
  }
  if (stop) releaseset(M.fixed);
  if (dense && M.nbndlpnz > 0.25 * nnz) M.nbndlprows = M.nbndlpnz = 0;
  return true;
}

// Appends the item w = v*y of v defined by row t: its distinct columns.
bool appenditem(BilDefItems& d, const Source& S, int v, int y, int w, int t) {
  const int len = S.last(t) - S.first(t) + 3;
  const int r = d.count + 1;
  if (!roomfor(d.start, r + 1) || !roomfor(d.var, r) || !roomfor(d.mult, r) ||
      !roomfor(d.prod, r) || !roomfor(d.defrow, r) || !roomfor(d.list, d.entries + len))
    return false;
  if (r == 1) d.start(1) = 1;
  int q = d.entries;
  d.list(++q) = y;
  d.list(++q) = w;
  for (int p = S.first(t); p <= S.last(t); ++p)
    if (S.col(p) != v) d.list(++q) = S.col(p);
  int* first = &d.list(d.entries + 1);
  std::sort(first, first + (q - d.entries));
  q = static_cast<int>(std::unique(first, first + (q - d.entries)) - first) + d.entries;
  d.var(r) = v;
  d.mult(r) = y;
  d.prod(r) = w;
  d.defrow(r) = t;
  d.count = r;
  d.entries = q;
  d.start(r + 1) = q + 1;
  return true;
}

// The items of the products of introduced variables defined by an equality
// row in which they carry a nonzero coefficient.
bool defitems(SetupWork& W, const Source& S, int n, int norig, const Arr<int>& termcodes) {
  BilModule& M = module;
  for (int v = norig + 1; v <= n; ++v) {
    if (W.inbil(v) == 0) continue;
    const int code = termcodes(v);
    if (code <= 0 || code % 10 != 0) continue;
    const int t = code / 10;
    if (t < 1 || t >= S.m || S.lo(t) != S.up(t)) continue;
    double d = 0;
    for (int p = S.first(t); p <= S.last(t); ++p) d += S.col(p) == v ? S.val(p) : 0.0;
    if (d == 0) continue;
    for (int e = W.lstart(v); e < W.lstart(v + 1); ++e)
      if (!appenditem(M.items, S, v, W.partner(e), W.product(e), t)) return false;
  }
  return true;
}

// Trims the sets to their sizes and derives the node sizes.
bool closesets() {
  BilModule& M = module;
  for (BilProductSet* s : {&M.fixed, &M.templates}) {
    if (s->count == 0) {
      releaseset(*s);
      continue;
    }
    if (!trim(s->start, s->count + 1) || !trim(s->row, s->count) || !trim(s->tag, s->count) ||
        !trim(s->col, s->entries) || !trim(s->code, s->entries) || !trim(s->src, s->entries))
      return false;
  }
  BilDefItems& d = M.items;
  if (d.count == 0) {
    releaseitems(d);
  } else if (!trim(d.start, d.count + 1) || !trim(d.var, d.count) || !trim(d.mult, d.count) ||
             !trim(d.prod, d.count) || !trim(d.defrow, d.count) || !trim(d.list, d.entries)) {
    return false;
  }
  M.nnoderows = M.nbndlprows + d.count;
  long long nz = M.nbndlpnz;
  int longest = 0;
  for (int i = 1; i <= d.count; ++i) {
    nz += d.start(i + 1) - d.start(i);
    longest = std::max(longest, d.start(i + 1) - d.start(i));
  }
  M.nnodenz = static_cast<int>(std::min<long long>(nz, 2000000000LL));
  for (int i = 1; i <= M.templates.count; ++i)
    longest = std::max(longest, M.templates.start(i + 1) - M.templates.start(i));
  if (longest > 0 && (ensureint(M.rowcol, longest) != 0 || ensurereal(M.rowval, longest) != 0))
    return false;
  bilstatic.nstatic = M.nfixrows;
  if (M.nfixrows > 0) {
    if (ensureint(bilstatic.factorrow, M.nfixrows) != 0) return false;
    for (int i = 1; i <= M.nfixrows; ++i) bilstatic.factorrow(i) = M.fixed.row(i);
  }
  return true;
}

// Sizes the workspace for rows of up to lmax entries.
bool sizework(SetupWork& W, int lmax) {
  return ensureint(W.ecol, 2 * lmax + 1) == 0 && ensureint(W.ecode, 2 * lmax + 1) == 0 &&
         ensureint(W.eorder, 2 * lmax + 1) == 0 && ensureint(W.mcol, 2 * lmax + 1) == 0 &&
         ensurereal(W.mval, 2 * lmax + 1) == 0;
}

}  // namespace

BilModule& bilmodule() { return module; }

void bilrelfree() {
  BilModule& M = module;
  bilrelunregister();
  releaseset(M.fixed);
  releaseset(M.templates);
  releaseitems(M.items);
  M.rowcol.release();
  M.rowval.release();
  const double infinity = M.infinity;
  M = BilModule();
  M.infinity = infinity;
  bilstatic.nstatic = 0;
  bilstatic.factorrow.release();
  bilcutcounts = BilCutCounts();
}

void bilrelinit(const LinearRows& lin, int n, int norig, const Arr<double>& xlo,
                const Arr<double>& xup, const TermArrays& terms, const Arr<int>& termcodes,
                int& s, int& sn, int& r2, int& n2, int& r1, int& n1) {
  s = sn = r2 = n2 = r1 = n1 = 0;
  bilrelfree();
  if (terms.mbil <= 0) return;
  BilModule& M = module;
  M.infinity = quietoption("infinity");
  bilcutcounts.seconds = cputic(bilcutcounts.seconds);

  const Source S{lin, lin.m};
  const int nnz = S.m >= 1 ? S.last(S.m) : 0;
  SetupWork W;
  bool ok = productlists(W, n, terms);
  if (ok) {
    int nb = 0;
    for (int j = 1; j <= n; ++j) nb += W.inbil(j);
    const double ratio = nb <= 1 ? HUGE_VAL : 2.0 * terms.mbil / nb / (nb - 1.0);
    const bool dense = ratio > 0.5 && nnz > 500;
    int lmax = 0;
    for (int k = 1; k < S.m; ++k) lmax = std::max(lmax, S.last(k) - S.first(k) + 1);
    ok = sizework(W, lmax) && rowbuckets(W, S, n) && productrows(W, S, xlo, xup, dense, nnz) &&
         defitems(W, S, n, norig, termcodes) && closesets();
  }
  if (!ok) {
    std::printf("\nNot enough memory to allocate bil structures.\n");
    std::fflush(stdout);
    const double seconds = bilcutcounts.seconds;
    bilrelfree();
    bilcutcounts.seconds = cputoc(seconds);
    return;
  }
  s = M.nfixrows;
  sn = M.nfixnz;
  r2 = M.nbndlprows;
  n2 = M.nbndlpnz;
  r1 = M.nnoderows;
  n1 = M.nnodenz;
  bilrelregister();
  bilcutcounts.seconds = cputoc(bilcutcounts.seconds);
}

void bilrelrows(Arr<double>& val, Arr<int>& start, Arr<int>& col, int& rows, int& nnz,
                double* lo, double* up, const LinearRows& fin) {
  BilModule& M = module;
  rows = nnz = 0;
  if (M.nfixrows == 0) return;
  bilcutcounts.seconds = cputic(bilcutcounts.seconds);
  const double inf = M.infinity;
  const BilProductSet& F = M.fixed;
  for (int c : {BilFixedCase1, BilFixedCase2, BilFixedCase3}) bilcutcounts.counts[c] = 0;
  const Source S{fin, fin.m};
  for (int i = 1; i <= M.nfixrows; ++i) {
    const int k = F.row(i), kase = F.tag(i);
    const double L = S.lo(k), U = S.up(k);
    // The row's own side: a.w - b*y >= 0 when b is the bound a.x >= b of a
    // never negative y or the bound a.x <= b of a never positive one, <= 0
    // in the other two cases; = 0 for an equality.
    double b = U, lower = 0, upper = 0;
    if (kase == 2 || kase == 3) {
      const bool uselower = kase == 2 ? std::fabs(U) > std::fabs(L) : !(std::fabs(U) < std::fabs(L));
      b = uselower ? L : U;
      if (uselower == (kase == 2)) {
        upper = inf;
      } else {
        lower = -inf;
      }
    }
    // The entries must still read the source row the set-up read.
    bool fill = std::fabs(b) < kBigBound && k >= 1 && k <= S.m;
    for (int e = F.start(i); e < F.start(i + 1) && fill; ++e) {
      const int c = F.code(e);
      fill = c == 0 || (c >= S.first(k) && c <= S.last(k) && S.col(c) == F.src(e) &&
                        std::isfinite(S.val(c)));
    }
    ++rows;
    start(rows) = nnz + 1;
    for (int e = F.start(i); e < F.start(i + 1); ++e) {
      if (e == F.start(i) || F.col(e) != col(nnz)) {
        col(++nnz) = F.col(e);
        val(nnz) = 0;
      }
      if (fill) val(nnz) += F.code(e) == 0 ? -b : S.val(F.code(e));
    }
    if (fill) {
      for (int p = start(rows); p <= nnz && fill; ++p) fill = std::isfinite(val(p));
      if (!fill)
        for (int p = start(rows); p <= nnz; ++p) val(p) = 0;
    }
    lo[rows] = fill ? lower : -inf;
    up[rows] = fill ? upper : inf;
    if (fill) ++bilcutcounts.counts[BilFixedCase1 + kase - 1];
  }
  start(rows + 1) = nnz + 1;
  bilcutcounts.seconds = cputoc(bilcutcounts.seconds);
}

const BilStatic& bilrelstatic() { return bilstatic; }

}  // namespace tov
