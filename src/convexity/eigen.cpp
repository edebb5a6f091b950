/*
 * Splits the quadratic part of a row into independent groups of variables and counts the
 * eigenvalues of a group's matrix that break convexity or concavity. Terms are appended with
 * eigaddterm, split by eiggroupsat unless the caller already knows they form one group, and then
 * each group goes through eigbuild and eigfailcount. The steps hand their data on through one
 * static EigenWork, so each reads what the previous one left there and the order of calls matters.
 * The eigfit functions enlarge those arrays before anything is written to them.
 */
#include "convexity/eigen.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "convexity/module.h"
#include "foundation/growable.h"
#include "foundation/numeric.h"
#include "relax/convex/lapack.h"

namespace tov {

namespace {

EigenWork work;

constexpr double kEigTol = 1e-8;

// Capacity that holds need, doubling from cap (at least 1); -1 on overflow.
int doubled(int cap, int need) {
  // The 64-bit counter lets the last doubling pass INT_MAX without wrapping. From cap 3 and need
  // 10 it goes 3, 6, 12. A need that fits an int can still give -1 when the doubled value does
  // not.
  long long c = std::max(cap, 1);
  while (c < need) c *= 2;
  return c > INT_MAX ? -1 : static_cast<int>(c);
}

// Entries of the packed triangle of order k; -1 when it does not fit an int.
int packedsize(int k) {
  // The product is formed in 64 bits before halving; the largest order that fits is 65535, with
  // 2147450880 entries.
  long long s = static_cast<long long>(k) * (k + 1) / 2;
  return s > INT_MAX ? -1 : static_cast<int>(s);
}

}  // namespace

EigenWork& eigenwork() { return work; }

void eigenfree() {
  EigenWork& w = work;
  for (Arr<int>* a : {&w.compvar, &w.compcoef, &w.comppos, &w.eiggrpnvar, &w.eiggrpnterm,
                      &w.eigkey, &w.eigperm, &w.eiggap, &w.eigiwork, &w.grpofvar,
                      &w.grpofterm, &w.grpcopy})
    a->release();
  for (Arr<double>* a : {&w.eigap, &w.eigd, &w.eige, &w.eigw, &w.eigtau, &w.eigwork})
    a->release();
  w.eigtermvar.release();
  // Zeroed capacities force the next eigfit call to allocate again; a stale one would let it
  // return early on a released array.
  w.termcap = w.grpcap = w.eigapcap = w.eiglwork = w.eigliwork = w.varcap = 0;
}

int eigfitvars(int k) {
  EigenWork& w = work;
  if (k <= w.varcap) return 0;
  const int cap = doubled(w.varcap, k);
  // The largest array below has 12 * cap entries, so this bound keeps that product within an int.
  if (cap < 0 || cap > INT_MAX / 12) return -1;
  if (ensureint(w.eigkey, cap) || ensureint(w.eigperm, cap) || ensureint(w.eiggap, cap) ||
      ensurereal(w.eigd, cap) || ensurereal(w.eige, cap) || ensurereal(w.eigw, cap) ||
      ensurereal(w.eigtau, cap) || ensurereal(w.eigwork, 12 * cap) ||
      ensureint(w.eigiwork, 8 * cap))
    return -1;
  // Recorded only once every array has grown, so a failure part way leaves the old, smaller
  // capacity in force and the next call tries again.
  w.varcap = cap;
  // dstegr asks for at least 12n reals and 8n integers when only eigenvalues are wanted; computing
  // eigenvectors would need more.
  w.eiglwork = 12 * cap;
  w.eigliwork = 8 * cap;
  return 0;
}

int eigfitrowvars(int n) {
  EigenWork& w = work;
  if (n <= w.compvar.extent()) return 0;
  const int cap = doubled(w.compvar.extent(), n);
  return cap < 0 ? -1 : resizeint(w.compvar, cap);
}

int eigfitterms(int nt, int n) {
  EigenWork& w = work;
  if (n > w.compcoef.extent() || n > w.comppos.extent()) {
    const int cap = doubled(std::max(w.compcoef.extent(), 1), n);
    if (cap < 0 || resizeint(w.compcoef, cap) || resizeint(w.comppos, cap)) return -1;
  }
  if (nt > w.termcap) {
    const int cap = doubled(w.termcap, nt);
    if (cap < 0 || resizeint2d(w.eigtermvar, cap, 2)) return -1;
    w.termcap = cap;
  }
  return 0;
}

int eigfitgroups(int ng) {
  EigenWork& w = work;
  if (ng <= w.grpcap) return 0;
  const int cap = doubled(w.grpcap, ng);
  if (cap < 0 || resizeint(w.eiggrpnvar, cap) || resizeint(w.eiggrpnterm, cap)) return -1;
  w.grpcap = cap;
  return 0;
}

int eigfitmatrix(int k) {
  EigenWork& w = work;
  const int need = packedsize(k);
  if (need < 0) return -1;
  if (need <= w.eigapcap) return 0;
  const int cap = doubled(w.eigapcap, need);
  if (cap < 0 || resizereal(w.eigap, cap)) return -1;
  w.eigapcap = cap;
  return 0;
}

int eigensetup(int n) {
  n = std::max(n, 1);
  const int p = n < 10 ? packedsize(n) : 100;
  if (p < 0) return -1;
  if (eigfitvars(n) || eigfitrowvars(n) || eigfitterms(p, p) || eigfitgroups(p) ||
      eigfitmatrix(n < 10 ? n : 13))
    return -1;
  return 0;
}

void eigtermfactors(int e, int& x, int& y) {
  const ConvexityModule& M = convexitymodule();
  const int code = M.nlinvar(M.jalin(e)), t = cvxterm(code);
  if (cvxkind(code) == CvxMono) {
    x = y = M.monox(t);
  } else {
    x = std::min(M.bilx(t), M.bily(t));
    y = std::max(M.bilx(t), M.bily(t));
  }
}

int eigaddterm(int voff, int& nv, int toff, int& nt, int e, int x, int y) {
  EigenWork& w = work;
  // Room for the new term is secured first, so a refusal here leaves the lists and both counts
  // unchanged. A refusal for a new variable further down leaves nt as it was, though nv may
  // already have grown by one.
  if (eigfitterms(nt + 1, toff + nt + 1)) return -1;
  int num[2] = {0, 0};
  const int fac[2] = {x, y};
  for (int s = 0; s < 2; ++s) {
    // Numbers are relative to voff. For a square, the second pass finds the variable the first one
    // appended, so both factors get the same number and nv rises once at most.
    for (int j = 1; j <= nv && num[s] == 0; ++j)
      if (w.compvar(voff + j) == fac[s]) num[s] = j;
    if (num[s] == 0) {
      if (eigfitrowvars(voff + nv + 1)) return -1;
      ++nv;
      w.compvar(voff + nv) = fac[s];
      num[s] = nv;
    }
  }
  ++nt;
  w.compcoef(toff + nt) = e;
  w.eigtermvar(nt, 1) = num[0];
  w.eigtermvar(nt, 2) = num[1];
  return 0;
}

namespace {

// Puts the members of a stretch (list(off+1..off+cnt)) group by group, each
// group's members in their former order; group numbers in grp(1..cnt).
int regroup(Arr<int>& list, int off, int cnt, const Arr<int>& grp, int ngroups) {
  // One pass over the stretch per group keeps the order stable: entries 7, 8, 9 in groups 1, 2, 1
  // become 7, 9, 8. The copy is needed because writing in place would overwrite entries still to
  // be read.
  EigenWork& w = work;
  if (ensureint(w.grpcopy, cnt)) return -1;
  int k = 0;
  for (int g = 1; g <= ngroups; ++g)
    for (int j = 1; j <= cnt; ++j)
      if (grp(j) == g) w.grpcopy(++k) = list(off + j);
  for (int j = 1; j <= cnt; ++j) list(off + j) = w.grpcopy(j);
  return 0;
}

}  // namespace

int eiggroupsat(int nv, int voff, int nt, int toff, int& ngroups, int& maxsize) {
  EigenWork& w = work;
  ngroups = 0;
  maxsize = 0;
  if (nt < 1) return 0;
  // Each group holds at least one term, so nt bounds the number of groups.
  if (ensureint(w.grpofvar, nv) || ensureint(w.grpofterm, nt) || eigfitgroups(nt)) return -1;
  for (int j = 1; j <= nv; ++j) w.grpofvar(j) = 0;
  for (int t = 1; t <= nt; ++t) w.grpofterm(t) = 0;
  for (int g = 1; g <= nt; ++g) w.eiggrpnvar(g) = w.eiggrpnterm(g) = 0;
  int first = 1;  // first term not yet in a group
  while (first <= nt) {
    const int g = ++ngroups;
    const int a = w.eigtermvar(first, 1), b = w.eigtermvar(first, 2);
    w.grpofterm(first) = g;
    w.grpofvar(a) = g;
    w.grpofvar(b) = g;
    w.eiggrpnvar(g) = a == b ? 1 : 2;
    w.eiggrpnterm(g) = 1;
    // Passes repeat until none adds a term, since a late term can link an earlier one. With terms
    // (1,2), (3,4), (2,3), the first pass takes the third term and so variable 3; only the second
    // pass can take (3,4), giving one group of four variables.
    for (bool grew = true; grew;) {
      grew = false;
      for (int t = first + 1; t <= nt; ++t) {
        if (w.grpofterm(t) != 0) continue;
        const int x = w.eigtermvar(t, 1), y = w.eigtermvar(t, 2);
        if (w.grpofvar(x) != g && w.grpofvar(y) != g) continue;
        w.grpofterm(t) = g;
        ++w.eiggrpnterm(g);
        for (int v : {x, y})
          if (w.grpofvar(v) != g) {
            w.grpofvar(v) = g;
            ++w.eiggrpnvar(g);
          }
        grew = true;
      }
    }
    while (first <= nt && w.grpofterm(first) != 0) ++first;
  }
  for (int g = 1; g <= ngroups; ++g) maxsize = std::max(maxsize, w.eiggrpnvar(g));
  // Every variable must occur in some term, as eigaddterm ensures, because regroup places only
  // members with a group number. eigtermvar is not reordered, so its rows no longer match compcoef
  // afterwards; eigbuild gets the factors from its callback instead.
  if (ngroups > 1) {
    if (regroup(w.compvar, voff, nv, w.grpofvar, ngroups) ||
        regroup(w.compcoef, toff, nt, w.grpofterm, ngroups))
      return -1;
  }
  return 0;
}

int eigbuild(int k, int voff, int m, int toff, const EigFactors& factors,
             const Arr<double>& coef) {
  EigenWork& w = work;
  if (eigfitvars(k) || eigfitmatrix(k) || eigfitterms(0, toff + m)) return -1;
  for (int j = 1; j <= k; ++j) {
    w.eigkey(j) = w.compvar(voff + j);
    w.eigperm(j) = j;
  }
  int err = 0;
  qsortintcopy(w.eigkey, w.eigperm, k, err);
  if (err != 0) return -1;
  // Reads from the copy in eigkey, so overwriting compvar loses nothing. The increasing order is
  // what the binary search in number relies on.
  for (int j = 1; j <= k; ++j) w.compvar(voff + j) = w.eigkey(w.eigperm(j));
  const int* sorted = &w.compvar(voff + 1);
  auto number = [&](int v) {
    return static_cast<int>(std::lower_bound(sorted, sorted + k, v) - sorted) + 1;
  };
  const int size = packedsize(k);
  for (int p = 1; p <= size; ++p) w.eigap(p) = 0;
  for (int t = 1; t <= m; ++t) {
    const int e = w.compcoef(toff + t);
    int x = 0, y = 0;
    factors(e, x, y);
    int i = number(std::min(x, y)), j = number(std::max(x, y));
    // A variable above all the others gets number k + 1, so the range is checked before compvar is
    // read at that place.
    if (i > k || j > k || w.compvar(voff + i) != std::min(x, y) ||
        w.compvar(voff + j) != std::max(x, y))
      return -1;  // a factor outside the group: the lists are inconsistent
    const int p = i + j * (j - 1) / 2;
    w.comppos(toff + t) = p;
    // x'Ax counts an off-diagonal entry twice, hence the half: 3xy on variables 1 and 2 adds 1.5
    // at position 1 + 2*1/2 = 2.
    w.eigap(p) += i == j ? coef(e) : 0.5 * coef(e);
  }
  return 0;
}

namespace {
double eigcubes = 0;
}  // namespace

double eigencubes() { return eigcubes; }

int eigfailcount(int k, EigSide side, bool inclusive, int& nbad) {
  EigenWork& w = work;
  nbad = 0;
  if (k < 1) return 0;
  // Counted before the work, so closed-form and failed tests are included. The product is taken in
  // double because the cube passes the int range from k = 1291.
  eigcubes += static_cast<double>(k) * k * k;
  auto fails = [&](double lam) {
    if (side == EigSide::convex) return inclusive ? lam <= -kEigTol : lam < -kEigTol;
    return inclusive ? lam >= kEigTol : lam > kEigTol;
  };
  if (k <= 2) {
    const double a = w.eigap(1);
    const double b = k == 2 ? w.eigap(2) : 0.0, c = k == 2 ? w.eigap(3) : a;
    // Without coupling the eigenvalues are the diagonal itself, exactly.
    const double mid = 0.5 * (a + c), rad = std::hypot(0.5 * (a - c), b);
    const double lam[2] = {b == 0 ? std::min(a, c) : mid - rad, b == 0 ? std::max(a, c) : mid + rad};
    for (int i = 0; i < k; ++i) nbad += fails(k == 1 ? a : lam[i]) ? 1 : 0;
    return 0;
  }
  if (eigfitvars(k)) return -1;
  const char uplo = 'U', jobz = 'N', range = 'V';
  int info = 0;
  // The reduction to tridiagonal form destroys eigap, so testing the other side for k > 2 needs
  // another eigbuild first.
  dsptrd_(&uplo, &k, w.eigap.data(), w.eigd.data(), w.eige.data(), w.eigtau.data(), &info, 1);
  if (info != 0) return -1;
  // dstegr returns eigenvalues in the half-open range (vl, vu]. The range reaches past the
  // threshold to the other side of zero, so values right at the threshold are found too, and fails
  // makes the exact decision.
  const double vl = side == EigSide::convex ? -1e20 : -kEigTol;
  const double vu = side == EigSide::convex ? kEigTol : 1e20;
  const double abstol = kEigTol;
  const int il = 0, iu = 0, ldz = std::max(k, 1);
  int found = 0, isuppz[2] = {0, 0};
  double z = 0;
  for (int i = 1; i <= k; ++i) w.eigw(i) = 0;
  dstegr_(&jobz, &range, &k, w.eigd.data(), w.eige.data(), &vl, &vu, &il, &iu, &abstol, &found,
          w.eigw.data(), &z, &ldz, isuppz, w.eigwork.data(), &w.eiglwork, w.eigiwork.data(),
          &w.eigliwork, &info, 1, 1);
  if (info != 0) return -1;
  for (int i = 1; i <= found && i <= k; ++i) nbad += fails(w.eigw(i)) ? 1 : 0;
  return 0;
}

}  // namespace tov
