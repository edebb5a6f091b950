// General convexity engine: the stored classification and the verdict of
// each call.
//
// The set-up call classifies the model over its box (general.cpp) and
// stores what that proves: the rows convex over the box (rowstat 1), which
// stay convex on every smaller box; the rows convex wherever the bases of
// their odd powers keep the sign they need (rowstat 3, with the requirement
// of each base in signreq); the original variables that block convexity on
// every box where they are free (badorig); and the open rows (rowlist),
// with the variables they rest on (conelist). A later call on a box inside
// the stored one reads that state: a free blocking variable or an unmet
// sign requirement settles it at once, and only the open rows and the
// variables under them are classified again. A root call also narrows the
// stored state to its box for good: its fixed variables join fixperm,
// obstacles it removes are dropped and open rows it proves convex are
// stored as convex. A box outside the stored one is classified afresh.
#include <algorithm>
#include <vector>

#include "convexity/engines.h"
#include "convexity/general.h"
#include "convexity/module.h"
#include "foundation/growable.h"
#include "relax/convex/termvalues.h"

namespace tov {

namespace cvxgen {

namespace {

// Ranges and curvatures of the variables the last call classified.
GenState work;

bool sized(Arr<int>& a, int n) { return ensureint(a, std::max(n, 1)) == 0; }
bool sizedreal(Arr<double>& a, int n) { return ensurereal(a, std::max(n, 1)) == 0; }

bool sizestore(ConvexityModule& m) {
  const int nv = std::max(m.cvxnvar, m.cvxnvarcap), no = m.cvxnorig;
  const int ne = m.ialin(m.cvxmrow + 1) - 1;
  return sized(m.varcurv, nv) && sized(m.varmono, nv) && sized(m.vararg, nv) &&
         sized(m.formvar, nv) && sized(m.fixnow, nv) && sized(m.fixperm, nv) &&
         sized(m.entrystat, ne) && sized(m.formstat, ne) && sized(m.badorig, no) &&
         sized(m.signreq, no) && sized(m.signpos, no) && sized(m.signneg, no) &&
         sized(m.rowstat, m.cvxmrow) && sized(m.rowlist, m.cvxmrow) && sized(m.conelist, nv) &&
         sizedreal(m.storedlo, no) && sizedreal(m.storedup, no);
}

// The original base x of column c when c is an odd power above 1 of x
// whose box holds 0 inside: convex where x >= 0, concave where x <= 0.
bool oddpowerbase(const ConvexityModule& m, const GenState& s, int c, int& x) {
  if (c <= m.cvxnorig || c > m.cvxnvar || m.nlinvar(c) <= 0 || cvxkind(m.nlinvar(c)) != CvxMono)
    return false;
  const int t = cvxterm(m.nlinvar(c));
  const double p = m.monop(t);
  x = m.monox(t);
  if (x < 1 || x > m.cvxnorig || (t <= m.nondiff.ub() && m.nondiff(t) == 1)) return false;
  if (!(p > 1) || parityof(p) != 1) return false;
  int cls = -2;
  expclass(1, p, s.range(x).lo, s.range(x).up, cls);
  return cls == -1;
}

// Stores the verdict of row r over the box of work: convex; convex where
// the sign requirements noted in signpos, signneg hold; or open.
void judgerow(ConvexityModule& m, int r) {
  const int first = m.ialin(r), last = m.ialin(r + 1) - 1;
  const bool proved = rowconvex(m, work, r);
  const bool twosided = r < m.cvxmrow && m.alinlo(r) > -kCvxInfBound && m.alinup(r) < kCvxInfBound;
  // A quadratic form is judged as a whole, never entry by entry.
  bool signonly = !proved && !twosided && !rowhasform(m, work, r);
  for (int e = first; e <= last; ++e) {
    const int c = m.jalin(e);
    m.entrystat(e) = 0;
    if (c <= m.cvxnorig || (c <= m.cvxnvar && work.curv(c) == Affine)) continue;
    ++m.cvxnentry;
    if (proved || (c <= m.cvxnvar && entryacceptable(m, r, work.curv(c), m.alin(e)))) {
      m.entrystat(e) = 1;
      ++m.cvxngood;
      continue;
    }
    m.entrystat(e) = -2;
    ++m.cvxnbad;
    int x = 0;
    if (!signonly || !oddpowerbase(m, work, c, x)) {
      signonly = false;
      continue;
    }
    // The odd power must be convex under an upper side (or in the
    // objective) and concave under a lower side.
    const bool upper = r == m.cvxmrow || m.alinup(r) < kCvxInfBound;
    const double c1 = upper ? m.alin(e) : -m.alin(e);
    if (c1 > 0) m.signpos(x) = 1;
    else if (c1 < 0) m.signneg(x) = 1;
  }
  if (proved) m.rowstat(r) = 1;
  else if (signonly) m.rowstat(r) = 3;
  else m.rowstat(r) = -2;
}

// The open rows in rowlist and the variables under them in conelist.
void listopen(ConvexityModule& m) {
  m.cvxnrowlist = 0;
  std::vector<char> mark(static_cast<std::size_t>(m.cvxnvar) + 1, 0);
  std::vector<int> stack, below;
  for (int r = 1; r <= m.cvxmrow; ++r) {
    if (m.rowstat(r) != -2) continue;
    m.rowlist(++m.cvxnrowlist) = r;
    for (int e = m.ialin(r); e < m.ialin(r + 1); ++e) stack.push_back(m.jalin(e));
  }
  while (!stack.empty()) {
    const int v = stack.back();
    stack.pop_back();
    if (v < 1 || v > m.cvxnvar || mark[static_cast<std::size_t>(v)]) continue;
    mark[static_cast<std::size_t>(v)] = 1;
    operandsof(m, v, below);
    stack.insert(stack.end(), below.begin(), below.end());
  }
  m.cvxncone = 0;
  for (int v = 1; v <= m.cvxnvar; ++v)
    if (mark[static_cast<std::size_t>(v)]) m.conelist(++m.cvxncone) = v;
}

// Blocking marks over the open rows, from the ranges in work.
void markopenrows(ConvexityModule& m) {
  std::vector<int> rows(m.rowlist.data(), m.rowlist.data() + m.cvxnrowlist);
  m.badorig.fill(0);
  markblocked(m, work, rows, m.badorig);
  m.cvxnbadorig = 0;
  for (int x = 1; x <= m.cvxnorig; ++x) m.cvxnbadorig += m.badorig(x);
}

void storebox(ConvexityModule& m) {
  for (int x = 1; x <= m.cvxnorig; ++x) {
    m.storedlo(x) = m.cvxxlo(x);
    m.storedup(x) = m.cvxxup(x);
  }
}

// fixnow of the original operand variables fixed on the box of the call;
// returns the count of those still free. Variables in fixperm are fixed on
// every box inside the stored one; withperm 0 reads them afresh.
int markfixed(ConvexityModule& m, bool withperm = true) {
  int free = 0;
  for (int x = 1; x <= m.cvxnorig; ++x) {
    m.fixnow(x) = 0;
    if (m.nlinvar(x) != -19 || (withperm && m.fixperm(x) == 1)) continue;
    if (cvxfixed(m.cvxxlo(x), m.cvxxup(x))) m.fixnow(x) = 1;
    else ++free;
  }
  return free;
}

// The eigenvalue test of the rows' quadratic groups over the fixings of the
// set-up box, kept in formstat and formvar for every later call. False when
// the test fails (memory, LAPACK).
bool testforms(ConvexityModule& m) {
  m.formstat.fill(0);
  m.formvar.fill(0);
  if (m.cvxmbil == 0) return true;
  markfixed(m, false);
  m.entrystat.fill(0);
  m.varcurv.fill(-2);
  m.vararg.fill(0);
  m.varmono.fill(0);
  m.cvxnentry = m.cvxngood = 0;
  int status = 0;
  iscvxeig(status);
  if (status != 1) return false;
  for (int e = 1; e <= m.entrystat.ub(); ++e) m.formstat(e) = m.entrystat(e);
  for (int v = m.cvxnorig + 1; v <= m.cvxnvar; ++v)
    if (m.varcurv(v) == 1 && m.nlinvar(v) > 0 && cvxkind(m.nlinvar(v)) == CvxMono) m.formvar(v) = 1;
  return true;
}

// The set-up: classifies the model over the box of the call and stores
// the verdicts. False when an array cannot be allocated or the eigenvalue
// test fails (code -1); nothing is then marked as classified.
bool storeclassification(ConvexityModule& m, int& code) {
  m.cvxclassified = 0;
  if (!sizestore(m)) return false;
  if (!testforms(m)) {
    code = -1;
    return false;
  }
  if (!classifyall(m, work)) return false;
  for (int v = 1; v <= m.cvxnvar; ++v) m.varcurv(v) = work.curv(v);
  for (Arr<int>* a : {&m.fixperm, &m.entrystat, &m.signreq, &m.signpos, &m.signneg, &m.rowstat})
    a->fill(0);
  m.cvxnfixperm = m.cvxnentry = m.cvxngood = m.cvxnbad = m.cvxnsignreq = 0;
  for (int r = 1; r <= m.cvxmrow; ++r) {
    if (cvxclockout(r)) return false;
    if (judgedrow(m, r)) judgerow(m, r);
  }
  for (int x = 1; x <= m.cvxnorig; ++x) {
    if (m.signpos(x) == 1) m.signreq(x) = m.signneg(x) == 1 ? -2 : 1;
    else if (m.signneg(x) == 1) m.signreq(x) = -1;
    if (m.signreq(x) != 0) ++m.cvxnsignreq;
  }
  listopen(m);
  markopenrows(m);
  storebox(m);
  m.cvxclassified = 1;
  return true;
}

// True when the box of the call lies inside the stored box.
bool insidestored(const ConvexityModule& m) {
  for (int x = 1; x <= m.cvxnorig; ++x)
    if (m.cvxxlo(x) < m.storedlo(x) || m.cvxxup(x) > m.storedup(x)) return false;
  return true;
}

// True when the sign requirement of x holds on the box of the call (or x
// is fixed there): the odd powers of x then have the curvature they need.
bool signholds(const ConvexityModule& m, int x) {
  const double lo = m.cvxxlo(x), up = m.cvxxup(x);
  if (m.fixnow(x) == 1 || m.fixperm(x) == 1 || cvxfixed(lo, up)) return true;
  if (m.signreq(x) == 1) return lo >= 0;
  if (m.signreq(x) == -1) return up <= kTol;
  return m.signreq(x) == 0;
}

// Classifies the variables under the open rows over the box of the call;
// false when the clock stopped it.
bool classifycone(const ConvexityModule& m) {
  work.size(m.cvxnvar);
  for (int k = 1; k <= m.cvxncone; ++k) {
    if (cvxclockout(k)) return false;
    classifyvar(m, work, m.conelist(k));
  }
  return true;
}

// Classifies the variables under the open rows over the box of the call
// and tells whether every open row is convex there.
bool openrowsconvex(const ConvexityModule& m) {
  if (!classifycone(m)) return false;
  for (int k = 1; k <= m.cvxnrowlist; ++k)
    if (cvxclockout(k) || !rowconvex(m, work, m.rowlist(k))) return false;
  return true;
}

// A root call inside the stored box narrows the state to its box for good:
// fixed variables join fixperm, blocking marks and sign requirements the
// box settles are dropped, and open rows it proves convex are stored.
void narrowstored(ConvexityModule& m) {
  for (int x = 1; x <= m.cvxnorig; ++x) {
    if (m.fixnow(x) == 1) {
      m.fixperm(x) = 1;
      ++m.cvxnfixperm;
    }
    const bool settled = m.fixperm(x) == 1 || (m.signreq(x) == 1 && m.cvxxlo(x) > kTol) ||
                         (m.signreq(x) == -1 && m.cvxxup(x) < -kTol);
    if (m.signreq(x) != 0 && settled) {
      m.signreq(x) = 0;
      --m.cvxnsignreq;
    }
  }
  if (m.cvxnrowlist > 0 && classifycone(m)) {
    // Rows the clock leaves untested stay open.
    for (int k = 1; k <= m.cvxnrowlist && !cvxclockout(k); ++k)
      if (rowconvex(m, work, m.rowlist(k))) m.rowstat(m.rowlist(k)) = 1;
    // The cone of the rows left open lies inside the one just classified.
    listopen(m);
    markopenrows(m);
  }
  storebox(m);
}

// The code of a call from the stored state; the open rows are classified
// again when retest is set (they were just found open otherwise).
int verdict(ConvexityModule& m, int atnode, bool retest) {
  const int free = markfixed(m);
  int blockedfree = 0;
  for (int x = 1; x <= m.cvxnorig; ++x)
    if (m.badorig(x) == 1 && m.fixnow(x) == 0 && m.fixperm(x) == 0) ++blockedfree;
  if (blockedfree > 0) {
    // No box can show more than a linear model when every free operand
    // variable blocks; the model's box gives the detection up.
    return atnode == 0 && blockedfree == free ? -1 : 0;
  }
  for (int x = 1; x <= m.cvxnorig && m.cvxnsignreq > 0; ++x)
    if (!signholds(m, x)) return 0;
  if (m.cvxnrowlist > 0 && (!retest || !openrowsconvex(m))) return 0;
  return free == 0 ? 1 : 3;
}

// The code of a box outside the stored one, from a classification of that
// box alone; the stored state is left as it is.
int freshverdict(ConvexityModule& m) {
  if (!classifyall(m, work)) return 0;
  for (int r = 1; r <= m.cvxmrow; ++r)
    if (cvxclockout(r) || (judgedrow(m, r) && !rowconvex(m, work, r))) return 0;
  return markfixed(m, false) == 0 ? 1 : 3;
}

}  // namespace

}  // namespace cvxgen

void iscvxgen(int& first, int atnode, int& code) {
  using namespace cvxgen;
  ConvexityModule& m = convexitymodule();
  code = 0;
  const bool stored = first == 0 && m.cvxclassified == 1 && m.storedlo.ub() >= m.cvxnorig;
  if (stored && insidestored(m)) {
    if (atnode == 0) {
      markfixed(m);
      narrowstored(m);
      code = verdict(m, atnode, false);
    } else {
      code = verdict(m, atnode, true);
    }
    return;
  }
  if (stored && atnode != 0) {
    code = freshverdict(m);
    return;
  }
  if (!storeclassification(m, code)) return;
  code = verdict(m, atnode, false);
}

void cvxgenrelease() { cvxgen::work = cvxgen::GenState(); }

}  // namespace tov
