// Quadratic forms of the linear rows and their eigen data (see quadforms.h).
#include "relax/convex/quadforms.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "relax/convex/lapack.h"
#include "relax/convex/quadcuts.h"

namespace tov {

namespace {

// Splits a column's term code into its kind (last digit, returned) and its term number t (the
// rest): code 74 gives kind 4, term 7. Original columns, columns past the code list and codes of
// zero or less return -1 and leave t as the caller set it.
int termkind(const Arr<int>& codes, int j, int norig, int& t) {
  if (j <= norig || j > codes.ub()) return -1;
  const int c = codes(j);
  if (c <= 0) return -1;
  t = c / 10;
  return c % 10;
}

// Walks up to the root, pointing each visited node at its grandparent on the way, so later
// searches in the same tree are shorter. The parent array changes even though this is a lookup.
int findroot(std::vector<int>& parent, int a) {
  while (parent[static_cast<std::size_t>(a)] != a) {
    int& p = parent[static_cast<std::size_t>(a)];
    p = parent[static_cast<std::size_t>(p)];
    a = p;
  }
  return a;
}

// One term of the row being scanned: its entry position and the local
// numbers of its two variables (equal for a square).
struct RowTerm {
  // pos indexes the matrix arrays lin.val and lin.col directly, not the row; v1 and v2 count from
  // 0 in rowvars.
  int pos, v1, v2;
  bool square;
};

}  // namespace

// Returns 1 for a form without negative eigenvalues whose row has an upper side, 2 for one with
// strictly negative eigenvalues throughout and a lower side, else -1. A zero eigenvalue therefore
// rules out 2 but not 1. When cuttype is 2, both sides count.
int quadusage(const QuadForm& q) {
  if (q.negeigs == 0 && q.cuttype != 1) return 1;
  if (q.negeigs == q.nvars && q.cuttype != 0) return 2;
  return -1;
}

// Scans each row for products, adds the squares of their variables, splits the terms into
// connected components and appends each accepted component as one form. F's lists are flat: vars,
// terms and packed run form after form, with nv and nt giving the lengths, so readers must walk
// them in the same order.
void quadforms(const LinearRows& lin, int norig, const Arr<int>& codes, const TermArrays& T,
               const Arr<double>& xl, const Arr<double>& xu, double infinity,
               const Arr<int>& rowtype, FormList& F) {
  const int m = lin.m;
  if (m < 1) return;
  const Arr<double>& a = *lin.val;
  const Arr<int>& ia = *lin.start;
  const Arr<int>& ja = *lin.col;
  // Bounds beyond 1e20 count as missing even when the infinity option is larger.
  const double big = std::min(infinity, 1e20);
  // An original variable whose box is narrower than 1e-8 is kept out of the forms; term variables
  // pass whatever their box.
  auto usable = [&](int v) { return v > norig || xu(v) - xl(v) >= 1e-8; };
  auto squareterm = [&](int j, int& x) {
    int t = 0;
    if (termkind(codes, j, norig, t) != 3 || t < 1 || t > T.mmono) return false;
    if (std::fabs((*T.monop)(t) - 2) > 1e-8) return false;
    x = (*T.monox)(t);
    return true;
  };

  std::vector<int> rowvars;  // variables of the row, by local number - 1
  std::vector<RowTerm> rt;
  std::vector<double> rc;  // coefficient of each row term
  for (int r = 1; r <= m; ++r) {
    const int k0 = ia(r), k1 = ia(r + 1) - 1;
    if (k1 < k0) continue;
    // A row past the end of rowtype is treated as kind 0.
    const int kind = r <= rowtype.ub() ? rowtype(r) : 0;
    if (kind == 2 || kind == 3) continue;
    // Just one position is tested, the last entry (the last but one for kind 4), so the order of
    // entries within a row decides whether it is scanned.
    if (kind == 0 && !(ja(k1) > norig)) continue;
    if (kind == 4 && !(k1 - 1 >= k0 && ja(k1 - 1) > norig)) continue;
    // Side of the row: 0 bounded above, 1 bounded below, 2 both. The last row is the objective and
    // takes 0 whatever its bounds. The value becomes the form's cuttype, which selects the cut
    // modes.
    const int s = r == m || (*lin.lo)(r) < -big ? 0 : ((*lin.up)(r) > big ? 1 : 2);
    // A square fits the side when it curves the right way: c >= 0 under an upper bound, c <= 0
    // over a lower one, either sign when both bounds exist.
    auto admissible = [&](double c) { return s == 2 || (s == 0 ? c >= 0 : c <= 0); };

    bool sawbil = false, sawsq = false;
    // Cheap filter before any list is built: the row needs a product and a fitting square. Whether
    // the two share a variable is settled further down.
    for (int k = k0; k <= k1 && !(sawbil && sawsq); ++k) {
      int t = 0, x = 0;
      if (termkind(codes, ja(k), norig, t) == 4) sawbil = true;
      if (squareterm(ja(k), x) && admissible(a(k))) sawsq = true;
    }
    if (!sawbil || !sawsq) continue;

    rowvars.clear();
    rt.clear();
    rc.clear();
    auto local = [&](int v, bool add) {
      for (std::size_t i = 0; i < rowvars.size(); ++i)
        if (rowvars[i] == v) return static_cast<int>(i);
      if (!add) return -1;
      rowvars.push_back(v);
      return static_cast<int>(rowvars.size()) - 1;
    };
    // Products go first because they alone add variables to rowvars; the square loop after this
    // one just looks variables up.
    for (int k = k0; k <= k1; ++k) {
      int t = 0;
      if (termkind(codes, ja(k), norig, t) != 4 || t < 1 || t > T.mbil) continue;
      const int u = (*T.bilx)(t), v = (*T.bily)(t), w = (*T.bilw)(t);
      const int lo = std::min(u, v), hi = std::max(u, v);
      if (hi > w || !usable(lo) || !usable(hi)) continue;
      const int l1 = local(lo, true), l2 = local(hi, true);
      // A product of a variable with itself has l1 == l2 and is stored as a square, so it lands on
      // the diagonal.
      rt.push_back({k, l1, l2, l1 == l2});
      rc.push_back(a(k));
    }
    bool convexsign = false;
    for (int k = k0; k <= k1; ++k) {
      int x = 0;
      if (!squareterm(ja(k), x) || !usable(x)) continue;
      const int l = local(x, false);
      // The square of a variable that is in no accepted product stays out of the form.
      if (l < 0) continue;
      rt.push_back({k, l, l, true});
      rc.push_back(a(k));
      const double c = a(k);
      if ((s == 0 && c > 0) || (s == 1 && c < 0) || s == 2) convexsign = true;
    }
    if (!convexsign || rt.empty()) continue;

    // Connected components over the variables; a component is numbered by
    // its first term in list order.
    const int V = static_cast<int>(rowvars.size());
    std::vector<int> parent(static_cast<std::size_t>(V));
    std::iota(parent.begin(), parent.end(), 0);
    for (const RowTerm& e : rt) {
      const int p = findroot(parent, e.v1), q = findroot(parent, e.v2);
      // The smaller root wins, so a component's root is its smallest local number, whatever order
      // the terms come in.
      if (p != q) parent[static_cast<std::size_t>(std::max(p, q))] = std::min(p, q);
    }
    std::vector<int> comproot;  // roots in order of first term
    for (const RowTerm& e : rt) {
      const int p = findroot(parent, e.v1);
      if (std::find(comproot.begin(), comproot.end(), p) == comproot.end()) comproot.push_back(p);
    }
    const bool single = comproot.size() == 1;
    for (int root : comproot) {
      std::vector<int> cv, ct;
      for (int i = 0; i < V; ++i)
        if (findroot(parent, i) == root) cv.push_back(i);
      bool goodsquare = false;
      for (std::size_t i = 0; i < rt.size(); ++i) {
        if (findroot(parent, rt[i].v1) != root) continue;
        ct.push_back(static_cast<int>(i));
        if (rt[i].square && admissible(rc[i])) goodsquare = true;
      }
      // With several components, the square that set convexsign may belong to another one, so each
      // must show two terms and a fitting square itself. A single component has both already:
      // convexsign needs a square matched to a product's variable.
      if (!single && (ct.size() < 2 || !goodsquare)) continue;
      const int nvc = static_cast<int>(cv.size());
      // A component with too many variables is dropped whole, not split; the row's other
      // components are still taken.
      if (nvc > kMaxFormVars || nvc < 1) continue;

      // Variables by increasing index; terms by increasing entry position.
      std::vector<int> vsorted(cv.size());
      for (std::size_t i = 0; i < cv.size(); ++i)
        vsorted[i] = rowvars[static_cast<std::size_t>(cv[i])];
      std::sort(vsorted.begin(), vsorted.end());
      // rt holds products before squares, so the entry order must be restored here.
      std::sort(ct.begin(), ct.end(), [&](int p, int q) {
        return rt[static_cast<std::size_t>(p)].pos < rt[static_cast<std::size_t>(q)].pos;
      });
      auto place = [&](int l) {
        const int v = rowvars[static_cast<std::size_t>(l)];
        return static_cast<int>(std::lower_bound(vsorted.begin(), vsorted.end(), v) -
                                vsorted.begin()) + 1;
      };
      for (int v : vsorted) F.vars.push_back(v);
      for (int i : ct) {
        const RowTerm& e = rt[static_cast<std::size_t>(i)];
        int p = place(e.v1), q = place(e.v2);
        if (p > q) std::swap(p, q);
        F.terms.push_back(e.pos);
        // Position in the upper triangle packed by columns, counted from 1, which needs p <= q:
        // the pair (2,3) gives 2 + 3 = 5 and the square (3,3) gives 3 + 3 = 6. quadeigen and
        // paircols use the same numbering.
        F.packed.push_back(p + q * (q - 1) / 2);
      }
      ++F.nquad;
      F.nv.push_back(nvc);
      F.nt.push_back(static_cast<int>(ct.size()));
      F.sense.push_back(s);
      F.row.push_back(r);
      F.neg.push_back(0);
      F.totalterms += static_cast<int>(ct.size());
      // Row m is scanned last, so the objective's forms end the list; quadrecords finds them by
      // that position.
      if (r == m) {
        F.objformflag = 1;
        ++F.objforms;
      }
    }
  }
  for (int f = 0; f < F.nquad; ++f) {
    F.nvmax = std::max(F.nvmax, F.nv[static_cast<std::size_t>(f)]);
    F.ntmax = std::max(F.ntmax, F.nt[static_cast<std::size_t>(f)]);
  }
}

// Eigenvalues (ascending) and eigenvectors of a packed symmetric matrix: reduce to tridiagonal
// form, solve that, then transform the vectors back. vals takes n numbers, vecs n*n with vector h
// starting at h*n. ap is overwritten; false means the results must not be used.
bool symeigen(int n, std::vector<double>& ap, double* vals, double* vecs, int& neg) {
  neg = 0;
  if (n < 1 || static_cast<int>(ap.size()) < n * (n + 1) / 2) return false;
  std::vector<double> d(static_cast<std::size_t>(n)), e(static_cast<std::size_t>(n)),
      tau(static_cast<std::size_t>(std::max(n - 1, 1))), w(static_cast<std::size_t>(n)),
      z(static_cast<std::size_t>(n) * static_cast<std::size_t>(n)),
      work(static_cast<std::size_t>(18 * n));
  std::vector<int> isuppz(static_cast<std::size_t>(2 * n)), iwork(static_cast<std::size_t>(10 * n));
  char up = 'U', v = 'V', all = 'A', left = 'L', none = 'N';
  int info = 0;
  dsptrd_(&up, &n, ap.data(), d.data(), e.data(), tau.data(), &info, 1);
  if (info != 0) return false;
  double vl = 0, vu = 0, abstol = 1e-8;
  int il = 0, iu = 0, found = 0, ldz = n, lwork = 18 * n, liwork = 10 * n;
  dstegr_(&v, &all, &n, d.data(), e.data(), &vl, &vu, &il, &iu, &abstol, &found, w.data(),
          z.data(), &ldz, isuppz.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
  if (info != 0 || found < n) return false;
  // Rounding noise around zero must not count as negative curvature, since neg is counted from
  // these values.
  for (double& x : w)
    if (std::fabs(x) <= 1e-10) x = 0;
  // z holds eigenvectors of the tridiagonal matrix until this step multiplies them by the
  // reduction's orthogonal factor, which dsptrd left in ap and tau. Neither may be altered in
  // between.
  dopmtr_(&left, &up, &none, &n, &n, ap.data(), tau.data(), z.data(), &ldz, work.data(), &info,
          1, 1, 1);
  if (info != 0) return false;
  for (double& x : z)
    if (std::fabs(x) <= 1e-10) x = 0;
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  // The cut code takes the first negeigs directions as the concave ones, so negative values must
  // come first.
  std::stable_sort(order.begin(), order.end(), [&](int p, int q) {
    return w[static_cast<std::size_t>(p)] < w[static_cast<std::size_t>(q)];
  });
  for (int h = 0; h < n; ++h) {
    const int o = order[static_cast<std::size_t>(h)];
    vals[h] = w[static_cast<std::size_t>(o)];
    if (vals[h] < 0) ++neg;
    for (int j = 0; j < n; ++j)
      vecs[static_cast<std::size_t>(h) * n + j] =
          z[static_cast<std::size_t>(o) * static_cast<std::size_t>(n) + j];
  }
  return true;
}

bool quadeigen(const Arr<double>& a, FormList& F, int& rows, int& nnz) {
  F.eigvals.clear();
  F.eigvecs.clear();
  std::size_t toff = 0;
  std::vector<double> ap;
  for (int f = 0; f < F.nquad; ++f) {
    const int n = F.nv[static_cast<std::size_t>(f)], nt = F.nt[static_cast<std::size_t>(f)];
    ap.assign(static_cast<std::size_t>(n) * (n + 1) / 2, 0.0);
    for (int t = 0; t < nt; ++t) {
      const int p = F.packed[toff + static_cast<std::size_t>(t)];
      const double c = a(F.terms[toff + static_cast<std::size_t>(t)]);
      // A square's coefficient is the diagonal entry; a product's is split
      // over the two symmetric entries. Terms on one position add up (the
      // form must equal the row's part exactly).
      const int k = static_cast<int>(std::lround((std::sqrt(8.0 * p + 1) - 1) / 2));
      const bool diagonal = k * (k + 1) / 2 == p;
      ap[static_cast<std::size_t>(p - 1)] += diagonal ? c : c / 2;
    }
    toff += static_cast<std::size_t>(nt);
    const std::size_t v0 = F.eigvals.size(), e0 = F.eigvecs.size();
    F.eigvals.resize(v0 + static_cast<std::size_t>(n));
    F.eigvecs.resize(e0 + static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    int neg = 0;
    if (!symeigen(n, ap, F.eigvals.data() + v0, F.eigvecs.data() + e0, neg)) return false;
    F.neg[static_cast<std::size_t>(f)] = neg;
    rows += 1;
    nnz += nt + n;
  }
  return true;
}

// Copies the flat lists into one record per form, keeping three running offsets for variables,
// eigenvectors and terms. The offsets must advance for each form, or later records read their
// neighbour's data.
void quadrecords(const LinearRows& lin, int norig, const FormList& F, CvxRelModule& M) {
  const Arr<double>& a = *lin.val;
  const Arr<int>& ja = *lin.col;
  const int objstart = (*lin.start)(lin.m);
  M.quads.assign(F.nquad);
  std::size_t voff = 0, eoff = 0, toff = 0;
  for (int f = 1; f <= F.nquad; ++f) {
    const std::size_t fi = static_cast<std::size_t>(f - 1);
    QuadForm& q = M.quads(f);
    const int n = F.nv[fi], nt = F.nt[fi];
    q.nvars = n;
    q.nterms = nt;
    q.cuttype = F.sense[fi];
    q.negeigs = F.neg[fi];
    q.defrow = F.row[fi];
    q.vars.assign(n);
    q.eigvals.assign(n);
    q.eigvecs.assign(n, n);
    for (int k = 1; k <= n; ++k) {
      q.vars(k) = F.vars[voff + static_cast<std::size_t>(k - 1)];
      q.eigvals(k) = F.eigvals[voff + static_cast<std::size_t>(k - 1)];
      for (int j = 1; j <= n; ++j)
        q.eigvecs(j, k) = F.eigvecs[eoff + static_cast<std::size_t>(k - 1) * n + (j - 1)];
    }
    const bool objective = F.objformflag == 1 && f > F.nquad - F.objforms;
    q.terms.assign(nt);
    q.termcols.assign(nt);
    q.termpos.assign(nt, 1, 0);
    q.coefficients.assign(nt);
    for (int t = 1; t <= nt; ++t) {
      const int pos = F.terms[toff + static_cast<std::size_t>(t - 1)];
      // Objective terms are renumbered from the start of the objective row, matching objcols and
      // objcoefs: with objstart 41, position 43 becomes 3. Other forms keep matrix positions.
      q.terms(t) = objective ? pos - objstart + 1 : pos;
      q.termcols(t) = ja(pos);
      q.coefficients(t) = a(pos);
      const int c = ja(pos);
      // A term's column can also be a variable of the form, when a product has a term variable as
      // factor. termpos then gives its place, and the row builder adds both coefficients into one
      // entry. The binary search relies on vars being ascending.
      if (q.vars(n) > norig && c >= q.vars(1) && c <= q.vars(n)) {
        const int* b = &q.vars(1);
        const int* e = std::lower_bound(b, b + n, c);
        if (e != b + n && *e == c) q.termpos(t) = static_cast<int>(e - b) + 1;
      }
    }
    q.paircols.assign(n * (n + 1) / 2, 1, 0);
    for (int t = 1; t <= nt; ++t) {
      int& c = q.paircols(F.packed[toff + static_cast<std::size_t>(t - 1)]);
      // When two terms share a position, the first one's column stands for the pair; 0 means the
      // pair has no column, which eigenrowsof tests next.
      if (c == 0) c = q.termcols(t);
    }
    q.eigenrows = eigenrowsof(q) ? 1 : 0;
    voff += static_cast<std::size_t>(n);
    eoff += static_cast<std::size_t>(n) * n;
    toff += static_cast<std::size_t>(nt);
  }
}

void quadsetup(const LinearRows& lin, int norig, const Arr<int>& termcodes,
               const TermArrays& terms, const Arr<double>& xl, const Arr<double>& xu,
               double infinity, const Arr<int>& rowtype, int& r1, int& n1, int& s, int& sn) {
  CvxRelModule& M = cvxmodule();
  FormList F;
  quadforms(lin, norig, termcodes, terms, xl, xu, infinity, rowtype, F);
  if (F.nquad < 1) return;
  // The module is written only after the eigen data of each form succeeded, so a failure here
  // leaves its records as they were.
  if (!quadeigen(*lin.val, F, r1, n1)) return;
  M.objformflag = F.objformflag;
  M.objforms = F.objforms;
  M.nvmax = F.nvmax;
  M.ntmax = F.ntmax;
  quadrecords(lin, norig, F, M);
  M.nquad = F.nquad;
  quadcutsize(M.nvmax, M.ntmax);
  int count = 0, entries = 0;
  for (int f = 1; f <= M.nquad; ++f) {
    const QuadForm& q = M.quads(f);
    // Forms that are indefinite, or curved the wrong way for their side, are not counted as static
    // but keep their records for the cut rounds.
    if (quadusage(q) < 0) continue;
    ++count;
    entries += q.nvars + q.nterms;
  }
  M.nstatic = count;
  if (M.cvxstatq == 1 && count > 0) {
    s = count;
    sn = entries;
    const int k0 = (*lin.start)(lin.m), k1 = (*lin.start)(lin.m + 1) - 1;
    M.objcount = std::max(0, k1 - k0 + 1);
    // At least one element is allocated, even for an empty objective row.
    M.objcols.assign(std::max(M.objcount, 1));
    M.objcoefs.assign(std::max(M.objcount, 1));
    for (int k = k0; k <= k1; ++k) {
      M.objcols(k - k0 + 1) = (*lin.col)(k);
      M.objcoefs(k - k0 + 1) = (*lin.val)(k);
    }
  }
}

}  // namespace tov
