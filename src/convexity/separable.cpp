// Separable convexity engine: log, pow and monomial terms of original
// variables or of affine auxiliaries, no products. After the rows are read
// as upper limits (the objective minimised), an entry c*w is convex when w is
// a convex function of its argument and c > 0, or a concave one and c < 0;
// any other entry blocks the original variables it depends on, and the base
// of an odd power whose box holds 0 gets a sign requirement. The model is
// convex over a box when no blocking variable is free and every requirement
// holds.
//
// The set-up call classifies every entry once. At the model's box the
// entries whose operands are fixed are left out for good; at a node box
// every entry is classified, so the marks serve every later box. Later calls
// re-check the marks against their box: at the model's box marks that hold
// are dropped for good, at a node nothing is stored.
#include <cmath>

#include "convexity/engines.h"
#include "convexity/module.h"
#include "relax/convex/termvalues.h"

namespace tov {

namespace {

constexpr double kTol = 1e-8;

// Counts of the fixing propagation of one call.
struct FixCounts {
  int nfix = 0, nlog = 0, npow = 0, nmono = 0;
  bool propagated = false;
};

// Step 4-6: fixings of this call and their propagation; true when every
// nonlinear term is fixed (code 1).
bool fixings(ConvexityModule& m, FixCounts& f) {
  for (int v = 1; v <= m.cvxnvar; ++v) m.fixnow(v) = 0;
  for (int v = 1; v <= m.cvxnorig; ++v) {
    if (m.nlinvar(v) != -19 || m.fixperm(v) == 1) continue;
    if (cvxfixed(m.cvxxlo(v), m.cvxxup(v))) {
      m.fixnow(v) = 1;
      ++f.nfix;
    }
  }
  const int remaining = m.cvxnorig - m.cvxnfixperm - m.cvxnlinonly - f.nfix;
  if (remaining <= 0) return true;
  if (f.nfix == 0) return false;
  f.propagated = true;
  auto fixed = [&](int v) { return m.fixnow(v) == 1 || m.fixperm(v) == 1; };
  for (int r = 1; r < m.cvxmrow; ++r) {
    if (m.linrowdef(r) != 1) continue;
    const int last = m.ialin(r + 1) - 1;
    bool all = true;
    for (int e = m.ialin(r); e < last && all; ++e) all = fixed(m.jalin(e));
    if (all) m.fixnow(m.jalin(last)) = 1;
  }
  for (int t = 1; t <= m.cvxmlog; ++t)
    if (m.fixperm(m.logy(t)) != 1 && m.fixnow(m.logx(t)) == 1) {
      m.fixnow(m.logy(t)) = 1;
      ++f.nlog;
    }
  for (int t = 1; t <= m.cvxmpow; ++t)
    if (m.fixperm(m.powy(t)) != 1 && m.fixnow(m.powx(t)) == 1) {
      m.fixnow(m.powy(t)) = 1;
      ++f.npow;
    }
  for (int t = 1; t <= m.cvxmmono; ++t)
    if (m.fixperm(m.monoy(t)) != 1 && m.fixnow(m.monox(t)) == 1) {
      m.fixnow(m.monoy(t)) = 1;
      ++f.nmono;
    }
  return f.nlog == m.cvxmloglive && f.npow == m.cvxmpowlive && f.nmono == m.cvxmmonolive;
}

// Blocks x: an original x is marked, an affine auxiliary passes the mark to
// the free original variables of its definition row.
void block(ConvexityModule& m, int x) {
  if (m.signreq(x) == -2) return;
  auto mark = [&](int v) {
    if (m.badorig(v) == 0) {
      m.badorig(v) = 1;
      ++m.cvxnbadorig;
    }
  };
  if (x <= m.cvxnorig) {
    mark(x);
    return;
  }
  const int r = cvxterm(m.nlinvar(x));
  for (int e = m.ialin(r); e < m.ialin(r + 1) - 1; ++e)
    if (m.fixnow(m.jalin(e)) != 1) mark(m.jalin(e));
}

void conflict(ConvexityModule& m, int x) {
  if (m.signreq(x) == -2) return;
  m.signreq(x) = -2;
  if (x <= m.cvxnorig) {
    if (m.badorig(x) == 1) {
      m.badorig(x) = 0;  // counted once, now as a requirement
    } else {
      ++m.cvxnbadorig;
    }
  } else {
    ++m.cvxnsignreq;
  }
}

// Curvature class of x^p over [lo, up]: the classes of expclass, except
// that a fractional power of a base that can be negative is neither (it is
// not defined there).
int monoclass(double p, double lo, double up) {
  int cls = -2;
  expclass(1, p, lo, up, cls);
  int parity = 0;
  oddeven(p, parity);
  if (std::fabs(p - 1.0) <= kTol) return 0;
  if (parity == 0 && lo < 0) return -2;
  return cls;
}

// Classifies the entries of one listed row; false when the marks have become
// hopeless (code -1).
bool classifyrow(ConvexityModule& m, int r, bool skipfixed, int remaining) {
  const bool onesided =
      r == m.cvxmrow || m.alinlo(r) <= -kCvxInfBound || m.alinup(r) >= kCvxInfBound;
  for (int e = m.ialin(r); e < m.ialin(r + 1); ++e) {
    const int w = m.jalin(e);
    if (w <= m.cvxnorig || (skipfixed && m.fixnow(w) == 1)) continue;
    const int code = m.nlinvar(w);
    if (code < 0) continue;
    const int k = cvxkind(code), t = cvxterm(code);
    const double c = m.alin(e);
    int x = 0;
    if (k == CvxLog) x = m.logx(t);
    else if (k == CvxPow) x = m.powx(t);
    else if (k == CvxMono) x = m.monox(t);
    else continue;
    if (!onesided) {
      block(m, x);
    } else if (k == CvxLog) {
      if (c > 0) block(m, x);
    } else if (k == CvxPow) {
      if (c < 0 || !(m.powp(t) > 0)) block(m, x);
    } else if (m.signreq(x) != -2) {
      switch (monoclass(m.monop(t), m.cvxxlo(x), m.cvxxup(x))) {
        case 0: break;
        case 1: if (c < 0) block(m, x); break;
        case 2: if (c > 0) block(m, x); break;
        case -1:
          if (c > 0) {
            if (m.signneg(x) == 1) conflict(m, x);
            else m.signpos(x) = 1;
          } else if (c < 0) {
            if (m.signpos(x) == 1) conflict(m, x);
            else m.signneg(x) = 1;
          }
          break;
        default: block(m, x); break;
      }
    }
    if (m.cvxnbadorig >= remaining) return false;
  }
  return true;
}

// Result of a set-up classification the clock stopped.
constexpr int kStopped = -2;

// Set-up classification (steps 7-13).
int classify(ConvexityModule& m, bool skipfixed, int remaining) {
  for (int v = 1; v <= m.cvxnvar; ++v) m.signpos(v) = m.signneg(v) = 0;
  for (int k = 1; k <= m.cvxnrowlist; ++k) {
    if (cvxclockout(k)) return kStopped;
    if (!classifyrow(m, m.rowlist(k), skipfixed, remaining)) return -1;
  }
  for (int v = 1; v <= m.cvxnvar; ++v) {
    if (m.signreq(v) == -2) continue;
    if (m.signpos(v) == 1 && m.signneg(v) == 0) {
      m.signreq(v) = 1;
      ++m.cvxnsignreq;
    } else if (m.signpos(v) == 0 && m.signneg(v) == 1) {
      m.signreq(v) = -1;
      ++m.cvxnsignreq;
    }
  }
  return m.cvxnbadorig == 0 && m.cvxnsignreq == 0 ? 3 : 0;
}

// Drops the requirements that hold strictly on the box, for good (root).
void discharge(ConvexityModule& m) {
  for (int v = 1; v <= m.cvxnorig; ++v)
    if (m.badorig(v) == 1 && m.fixnow(v) == 1) {
      m.badorig(v) = 0;
      --m.cvxnbadorig;
    }
  for (int v = 1; v <= m.cvxnvar && (m.cvxnbadorig > 0 || m.cvxnsignreq > 0); ++v) {
    const double lo = m.cvxxlo(v), up = m.cvxxup(v);
    if (m.signreq(v) == -2 && std::fabs(lo) < kTol && std::fabs(up) < kTol) {
      m.signreq(v) = 0;
      if (v <= m.cvxnorig) --m.cvxnbadorig;
      else --m.cvxnsignreq;
    } else if ((m.signreq(v) == 1 && lo > kTol) || (m.signreq(v) == -1 && up < -kTol)) {
      m.signreq(v) = 0;
      --m.cvxnsignreq;
    }
  }
}

// True when every mark is satisfied by the box of a node.
bool nodeholds(const ConvexityModule& m) {
  for (int v = 1; v <= m.cvxnorig; ++v)
    if (m.badorig(v) == 1 && m.fixnow(v) != 1) return false;
  for (int v = 1; v <= m.cvxnvar; ++v) {
    const double lo = m.cvxxlo(v), up = m.cvxxup(v);
    switch (m.signreq(v)) {
      case -2: if (!(std::fabs(lo) <= kTol && std::fabs(up) <= kTol)) return false; break;
      case 1: if (!(lo >= -kTol)) return false; break;
      case -1: if (!(up <= kTol)) return false; break;
      default: break;
    }
  }
  return true;
}

void setupstate(ConvexityModule& m) {
  for (int v = 1; v <= m.cvxnvar; ++v) m.fixperm(v) = m.signreq(v) = 0;
  for (int v = 1; v <= m.cvxnorig; ++v) m.badorig(v) = 0;
  m.cvxnfixperm = m.cvxnbadorig = m.cvxnsignreq = 0;
  m.cvxmloglive = m.cvxmlog;
  m.cvxmpowlive = m.cvxmpow;
  m.cvxmmonolive = m.cvxmmono;
  m.cvxnrowlist = 0;
  for (int r = 1; r < m.cvxmrow; ++r) {
    const int first = m.ialin(r), last = m.ialin(r + 1) - 1;
    if (last < first || m.linrowdef(r) == 1 || m.jalin(last) <= m.cvxnorig) continue;
    if (m.alinlo(r) > -kCvxInfBound) {
      for (int e = first; e <= last; ++e) m.alin(e) = -m.alin(e);
      const double lo = m.alinlo(r);
      m.alinlo(r) = -m.alinup(r);
      m.alinup(r) = -lo;
    }
    m.rowlist(++m.cvxnrowlist) = r;
  }
  const int r = m.cvxmrow;
  if (m.ialin(r + 1) > m.ialin(r) && m.jalin(m.ialin(r + 1) - 1) > m.cvxnorig)
    m.rowlist(++m.cvxnrowlist) = r;
  m.cvxnlinonly = 0;
  for (int v = 1; v <= m.cvxnorig; ++v)
    if (m.nlinvar(v) != -19) ++m.cvxnlinonly;
}

}  // namespace

void iscvxsep(int& first, int atnode, int& code) {
  code = 0;
  ConvexityModule& m = convexitymodule();
  if (first == 1) {
    m.cvxclassified = 0;
    setupstate(m);
  }
  FixCounts f;
  if (fixings(m, f)) {
    code = 1;
    return;
  }
  const int remaining = m.cvxnorig - m.cvxnfixperm - m.cvxnlinonly - f.nfix;
  if (first == 1) {
    // At a node the marks of node-fixed operands are recorded too, so only
    // the operands free at the model's box count for giving up.
    code = classify(m, atnode == 0, atnode == 0 ? remaining : remaining + f.nfix);
    if (code == kStopped) {
      code = 0;  // no claim; the next call sets the module up again
      return;
    }
    m.cvxclassified = 1;
  }

  if (atnode != 0) {
    if (code != -1 && nodeholds(m)) code = 3;
    return;
  }
  if (code == -1) return;
  discharge(m);
  code = m.cvxnbadorig == 0 && m.cvxnsignreq == 0 ? 3 : 0;
  if (f.propagated) {
    m.cvxmloglive -= f.nlog;
    m.cvxmpowlive -= f.npow;
    m.cvxmmonolive -= f.nmono;
  }
  for (int v = 1; v <= m.cvxnvar; ++v)
    if (m.fixnow(v) == 1) m.fixperm(v) = 1;
  m.cvxnfixperm += f.nfix;
}

}  // namespace tov
