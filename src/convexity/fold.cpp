// Folding of compositions before the general engine classifies a model, so
// that the engine meets each variable behind one elementary function only:
//
//   y = log x with x = a^z   becomes the linear definition y = log(a) * z,
//   w = a^y with y = log x   becomes the monomial w = x^(log a),
//   w = x^p with x = a^z     becomes the pow term w = (a^p)^z,
//   w = (x^q)^p              becomes w = x^(p*q) (|x|^(p*q) where the inner
//                            even power hides the sign of x).
//
// The inner terms stay in their lists; they may be used elsewhere. A base
// that is not positive is never folded: a^z is then no exponential, and its
// logarithm does not exist.
#include <algorithm>
#include <cmath>

#include "convexity/engines.h"
#include "convexity/fold.h"
#include "convexity/module.h"
#include "foundation/growable.h"
#include "relax/convex/termvalues.h"

namespace tov {

namespace {

// TermKind of auxiliary v, -1 for an original variable or a dropped code.
int kindof(const ConvexityModule& m, int v) {
  if (v <= m.cvxnorig || v > m.cvxnvar || m.nlinvar(v) < 0) return -1;
  return cvxkind(m.nlinvar(v));
}

// Grows a per-row array that is in use so that it holds n entries.
bool fitrows(Arr<int>& a, int n) { return !a.allocated() || a.extent() >= n || resizeint(a, n) == 0; }

void removelog(ConvexityModule& m, int t) {
  for (int s = t; s < m.cvxmlog; ++s) {
    m.logx(s) = m.logx(s + 1);
    m.logy(s) = m.logy(s + 1);
  }
  --m.cvxmlog;
}

void removepow(ConvexityModule& m, int t) {
  for (int s = t; s < m.cvxmpow; ++s) {
    m.powx(s) = m.powx(s + 1);
    m.powy(s) = m.powy(s + 1);
    m.powp(s) = m.powp(s + 1);
  }
  --m.cvxmpow;
}

void removemono(ConvexityModule& m, int t) {
  const bool nd = m.nondiff.extent() >= m.cvxmmono, me = m.monoexpand.extent() >= m.cvxmmono;
  for (int s = t; s < m.cvxmmono; ++s) {
    m.monox(s) = m.monox(s + 1);
    m.monoy(s) = m.monoy(s + 1);
    m.monop(s) = m.monop(s + 1);
    if (nd) m.nondiff(s) = m.nondiff(s + 1);
    if (me) m.monoexpand(s) = m.monoexpand(s + 1);
  }
  --m.cvxmmono;
}

void insertmono(ConvexityModule& m, int place, int x, int w, double p) {
  const bool nd = m.nondiff.extent() > m.cvxmmono, me = m.monoexpand.extent() > m.cvxmmono;
  for (int s = m.cvxmmono; s >= place; --s) {
    m.monox(s + 1) = m.monox(s);
    m.monoy(s + 1) = m.monoy(s);
    m.monop(s + 1) = m.monop(s);
    if (nd) m.nondiff(s + 1) = m.nondiff(s);
    if (me) m.monoexpand(s + 1) = m.monoexpand(s);
  }
  m.monox(place) = x;
  m.monoy(place) = w;
  m.monop(place) = p;
  if (nd) m.nondiff(place) = 0;
  if (me) m.monoexpand(place) = 0;
  ++m.cvxmmono;
}

void insertpow(ConvexityModule& m, int place, int z, int w, double b) {
  for (int s = m.cvxmpow; s >= place; --s) {
    m.powx(s + 1) = m.powx(s);
    m.powy(s + 1) = m.powy(s);
    m.powp(s + 1) = m.powp(s);
  }
  m.powx(place) = z;
  m.powy(place) = w;
  m.powp(place) = b;
  ++m.cvxmpow;
}

// Place of the definition row of a variable y that a fold makes linear: the
// place of the row of the nearest linear-defined variable below y, so that
// definition rows stay in decreasing order of the defined variable; ahead
// of the objective row when there is none.
int newrowplace(const ConvexityModule& m, int y) {
  int r = m.cvxmrow;
  for (int v = m.cvxnorig + 1; v < y; ++v)
    if (kindof(m, v) == CvxLinear) r = cvxterm(m.nlinvar(v));
  return std::clamp(r, 1, m.cvxmrow);
}

// Replaces every entry of y in the rows by z with its coefficient times L.
bool substitute(ConvexityModule& m, int y, int z, double L) {
  for (int r = 1; r <= m.cvxmrow; ++r) {
    for (int e = m.ialin(r); e < m.ialin(r + 1); ++e) {
      if (m.jalin(e) != y) continue;
      const double c = m.alin(e);
      cvxremoveentry(r, e);
      if (!cvxaddtorow(r, z, c * L)) return false;
      break;
    }
  }
  return true;
}

}  // namespace

bool cvxgrowcap(int& cap, int need) {
  long long c = std::max(cap, 1);
  while (c < need) c *= 2;
  if (c > 2000000000LL) return false;
  cap = static_cast<int>(c);
  return true;
}

bool cvxopenentries(int r, int pos, int count) {
  ConvexityModule& m = convexitymodule();
  const int end = m.ialin(m.cvxmrow + 1) - 1;
  if (end + count > m.cvxnnzcap) {
    int cap = m.cvxnnzcap;
    if (!cvxgrowcap(cap, end + count) || resizeint(m.jalin, cap) || resizereal(m.alin, cap))
      return false;
    m.cvxnnzcap = cap;
  }
  for (int e = end; e >= pos; --e) {
    m.jalin(e + count) = m.jalin(e);
    m.alin(e + count) = m.alin(e);
  }
  for (int i = r + 1; i <= m.cvxmrow + 1; ++i) m.ialin(i) += count;
  return true;
}

void cvxremoveentry(int r, int e) {
  ConvexityModule& m = convexitymodule();
  const int end = m.ialin(m.cvxmrow + 1) - 1;
  for (int k = e; k < end; ++k) {
    m.jalin(k) = m.jalin(k + 1);
    m.alin(k) = m.alin(k + 1);
  }
  for (int i = r + 1; i <= m.cvxmrow + 1; ++i) --m.ialin(i);
}

bool cvxaddtorow(int r, int v, double c) {
  ConvexityModule& m = convexitymodule();
  int pos = m.ialin(r);
  while (pos < m.ialin(r + 1) && m.jalin(pos) < v) ++pos;
  if (pos < m.ialin(r + 1) && m.jalin(pos) == v) {
    m.alin(pos) += c;
    return true;
  }
  if (!cvxopenentries(r, pos, 1)) return false;
  m.jalin(pos) = v;
  m.alin(pos) = c;
  return true;
}

bool cvxinsertrow(int r, double lo, double up) {
  ConvexityModule& m = convexitymodule();
  const int rows = m.cvxmrow + 1;
  if (rows > m.cvxmrowcap) {
    int cap = m.cvxmrowcap;
    if (!cvxgrowcap(cap, rows)) return false;
    if (resizereal(m.alinlo, cap) || resizereal(m.alinup, cap) || resizeint(m.alinkind, cap))
      return false;
    m.cvxmrowcap = cap;
  }
  if (m.ialin.extent() < rows + 1 && resizeint(m.ialin, m.cvxmrowcap + 1)) return false;
  if (!fitrows(m.linrowdef, m.cvxmrowcap) || !fitrows(m.rowexpanded, m.cvxmrowcap)) return false;
  for (int i = m.cvxmrow; i >= r; --i) {
    m.ialin(i + 2) = m.ialin(i + 1);
    m.alinlo(i + 1) = m.alinlo(i);
    m.alinup(i + 1) = m.alinup(i);
    m.alinkind(i + 1) = m.alinkind(i);
    if (m.linrowdef.extent() > i) m.linrowdef(i + 1) = m.linrowdef(i);
    if (m.rowexpanded.extent() > i) m.rowexpanded(i + 1) = m.rowexpanded(i);
  }
  m.ialin(r + 1) = m.ialin(r);
  m.alinlo(r) = lo;
  m.alinup(r) = up;
  m.alinkind(r) = 0;
  if (m.linrowdef.extent() >= r) m.linrowdef(r) = 0;
  if (m.rowexpanded.extent() >= r) m.rowexpanded(r) = 0;
  for (int v = m.cvxnorig + 1; v <= m.cvxnvar; ++v)
    if (kindof(m, v) == CvxLinear && cvxterm(m.nlinvar(v)) >= r) m.nlinvar(v) += 10;
  ++m.cvxmrow;
  return true;
}

void cvxrecodeterms() {
  ConvexityModule& m = convexitymodule();
  for (int t = 1; t <= m.cvxmlog; ++t) m.nlinvar(m.logy(t)) = 10 * t + CvxLog;
  for (int t = 1; t <= m.cvxmpow; ++t) m.nlinvar(m.powy(t)) = 10 * t + CvxPow;
  for (int t = 1; t <= m.cvxmmono; ++t) m.nlinvar(m.monoy(t)) = 10 * t + CvxMono;
  for (int t = 1; t <= m.cvxmbil; ++t)
    m.nlinvar(std::max(m.bilx(t), m.bilw(t))) = 10 * t + CvxBil;
}

bool cvxroommono() {
  ConvexityModule& m = convexitymodule();
  const int need = m.cvxmmono + 1;
  if (need <= m.cvxmmonocap) return true;
  int cap = m.cvxmmonocap;
  if (!cvxgrowcap(cap, need) || resizeint(m.monox, cap) || resizeint(m.monoy, cap) ||
      resizereal(m.monop, cap))
    return false;
  if (m.nondiff.allocated() && resizeint(m.nondiff, cap)) return false;
  if (m.monoexpand.allocated() && resizeint(m.monoexpand, cap)) return false;
  m.cvxmmonocap = cap;
  return true;
}

bool cvxroompow() {
  ConvexityModule& m = convexitymodule();
  const int need = m.cvxmpow + 1;
  if (need <= m.cvxmpowcap) return true;
  int cap = m.cvxmpowcap;
  if (!cvxgrowcap(cap, need) || resizeint(m.powx, cap) || resizeint(m.powy, cap) ||
      resizereal(m.powp, cap))
    return false;
  m.cvxmpowcap = cap;
  return true;
}

int cvxmonoplace(int w) {
  const ConvexityModule& m = convexitymodule();
  int place = 1;
  while (place <= m.cvxmmono && m.monoy(place) > w) ++place;
  return place;
}

int cvxpowplace(int w) {
  const ConvexityModule& m = convexitymodule();
  int place = 1;
  while (place <= m.cvxmpow && m.powy(place) > w) ++place;
  return place;
}

void iscvxfoldlog(int& status) {
  status = 0;
  ConvexityModule& m = convexitymodule();
  for (int t = 1; t <= m.cvxmlog;) {
    const int x = m.logx(t), y = m.logy(t);
    if (kindof(m, x) != CvxPow) {
      ++t;
      continue;
    }
    const int s = cvxterm(m.nlinvar(x));
    const double a = m.powp(s);
    const int z = m.powx(s);
    if (!(a > 0) || !std::isfinite(a) || z >= y) {
      ++t;
      continue;
    }
    const double L = std::log(a);
    if (!substitute(m, y, z, L)) return;
    if (std::fabs(L - 1) < 1e-6) {
      // log(e^z) is z itself up to a positive factor, which no term's
      // curvature notices: the terms of y take z instead.
      for (int k = 1; k <= m.cvxmlog; ++k)
        if (m.logx(k) == y) m.logx(k) = z;
      for (int k = 1; k <= m.cvxmmono; ++k)
        if (m.monox(k) == y) m.monox(k) = z;
      for (int k = 1; k <= m.cvxmpow; ++k)
        if (m.powx(k) == y) m.powx(k) = z;
    }
    const int r = newrowplace(m, y);
    if (!cvxinsertrow(r, 0.0, 0.0) || !cvxopenentries(r, m.ialin(r), 2)) return;
    const int e = m.ialin(r);
    m.jalin(e) = z;
    m.alin(e) = L;
    m.jalin(e + 1) = y;
    m.alin(e + 1) = -1.0;
    removelog(m, t);
    cvxrecodeterms();
    m.nlinvar(y) = 10 * r + CvxLinear;
  }
  status = 1;
}

void iscvxfoldpow(int& status) {
  status = 0;
  ConvexityModule& m = convexitymodule();
  for (int t = 1; t <= m.cvxmpow;) {
    const int y = m.powx(t), w = m.powy(t);
    const double a = m.powp(t);
    if (y <= m.cvxnorig || !(a >= 1e-8) || !std::isfinite(a) || kindof(m, y) != CvxLog) {
      ++t;
      continue;
    }
    const int x = m.logx(cvxterm(m.nlinvar(y)));
    if (!cvxroommono()) return;
    removepow(m, t);
    insertmono(m, cvxmonoplace(w), x, w, std::log(a));
    cvxrecodeterms();
  }
  status = 1;
}

void iscvxfoldmono(int& status) {
  status = 0;
  ConvexityModule& m = convexitymodule();
  for (int t = 1; t <= m.cvxmmono;) {
    const int x = m.monox(t), w = m.monoy(t);
    if (kindof(m, x) != CvxPow) {
      ++t;
      continue;
    }
    const int s = cvxterm(m.nlinvar(x));
    const double a = m.powp(s), b = std::pow(a, m.monop(t));
    if (!(a > 0) || !(b > 0) || !std::isfinite(b)) {
      ++t;
      continue;
    }
    const int z = m.powx(s);
    if (!cvxroompow()) return;
    removemono(m, t);
    insertpow(m, cvxpowplace(w), z, w, b);
    cvxrecodeterms();
  }
  status = 1;
}

void iscvxfoldchains() {
  ConvexityModule& m = convexitymodule();
  for (int j = m.cvxnvar; j > m.cvxnorig; --j) {
    if (kindof(m, j) != CvxMono) continue;
    const int t = cvxterm(m.nlinvar(j));
    bool flag = false;
    double saved = 0;
    while (kindof(m, m.monox(t)) == CvxMono) {
      const int s = cvxterm(m.nlinvar(m.monox(t)));
      const double q = m.monop(s);
      m.monop(t) *= q;
      m.monox(t) = m.monox(s);
      if (!flag && parityof(q) == -1 && parityof(m.monop(t)) != -1) {
        flag = true;
        saved = q;
      } else if (flag) {
        saved = q;
      }
    }
    // An even inner power hides the sign of its base: the folded term is a
    // power of |x| unless its own exponent is even.
    if (flag && parityof(m.monop(t)) != -1 && parityof(saved) != 0 && t <= m.nondiff.ub()) {
      m.nondiff(t) = 1;
      ++m.cvxnnondiff;
    }
  }
}

}  // namespace tov
