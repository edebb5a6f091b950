// Row preparation of the convexity module, once per load: rows with only a
// lower bound become rows with only an upper bound, and a two-sided row loses
// the side that a one-directional slack variable makes irrelevant.
//
// A slack s of row r (L <= f + a*s <= U) occurs linearly, in no term, in no
// other two-sided row, and in the one-sided rows and the objective with
// coefficients of one sign. Moving s so that a*s restores the dropped side
// then never raises the objective or a one-sided row, so every local optimum
// of the model is one of the relaxed model, provided s can move that way
// without meeting a bound: s must be continuous, in no row the load dropped,
// and unbounded in that direction on the box under test (cvxslacksfree).
#include <algorithm>

#include "convexity/engines.h"
#include "convexity/module.h"
#include "foundation/growable.h"

namespace tov {

namespace {

bool twosided(const ConvexityModule& m, int r) {
  return m.alinlo(r) >= -kCvxInfBound;
}

void negate(ConvexityModule& m, int r) {
  for (int e = m.ialin(r); e < m.ialin(r + 1); ++e) m.alin(e) = -m.alin(e);
  const double lo = m.alinlo(r);
  m.alinlo(r) = -m.alinup(r);
  m.alinup(r) = -lo;
}

// Coefficient of v in row r, or 0 with found false.
double coefin(const ConvexityModule& m, int r, int v, bool& found) {
  found = false;
  for (int e = m.ialin(r); e < m.ialin(r + 1); ++e) {
    if (m.jalin(e) > v) break;
    if (m.jalin(e) == v) {
      found = true;
      return m.alin(e);
    }
  }
  return 0.0;
}

}  // namespace

void iscvxprep() {
  ConvexityModule& m = convexitymodule();
  m.cvxnslack = 0;
  for (int r = 1; r < m.cvxmrow; ++r)
    if (m.alinlo(r) > -kCvxInfBound && m.alinup(r) > kCvxInfBound) negate(m, r);

  const int no = m.cvxnorig;
  Arr<int> state, slackrow, slacksign, slackcoef;
  if (ensureint(state, no) != 0 || ensureint(slackrow, no) != 0 ||
      ensureint(slacksign, no) != 0 || ensureint(m.slackvar, no) != 0 ||
      ensureint(m.slackdir, no) != 0)
    return;
  state.fill(0);
  Arr<double> coef;
  if (ensurereal(coef, no) != 0) return;

  // Candidates: met in exactly one two-sided row.
  for (int r = 1; r < m.cvxmrow; ++r) {
    if (!twosided(m, r)) continue;
    const int last = m.ialin(r + 1) - 1;
    for (int e = m.ialin(r); e <= last; ++e) {
      const int v = m.jalin(e);
      if (v > no) break;
      if (m.alinkind(r) == 4 && e < last) {
        state(v) = -1;
        continue;
      }
      if (state(v) == -1) continue;
      if (state(v) == 1) {
        state(v) = -1;
        continue;
      }
      state(v) = 1;
      slackrow(v) = r;
      coef(v) = m.alin(e);
      slacksign(v) = m.alin(e) > 0 ? 1 : -1;
    }
  }
  // Operands of terms, discrete variables and variables of dropped rows are excluded.
  auto exclude = [&](int v) {
    if (v >= 1 && v <= no) state(v) = -1;
  };
  for (int t = 1; t <= m.cvxmmono; ++t) exclude(m.monox(t));
  for (int t = 1; t <= m.cvxmpow; ++t) exclude(m.powx(t));
  for (int t = 1; t <= m.cvxmlog; ++t) exclude(m.logx(t));
  for (int t = 1; t <= m.cvxmbil; ++t) {
    exclude(m.bilx(t));
    exclude(m.bily(t));
    exclude(m.bilw(t));
  }
  for (int v = 1; v <= no; ++v)
    if (m.nlinvar(v) == -29 || m.inlinrow(v) != 0 || coef(v) == 0.0) state(v) = -1;

  // Sign test over the one-sided rows and the objective.
  for (int v = 1; v <= no; ++v) {
    if (state(v) != 1) continue;
    bool pos = false, nonpos = false;
    for (int r = 1; r <= m.cvxmrow && state(v) == 1; ++r) {
      if (r != m.cvxmrow && m.alinlo(r) > -kCvxInfBound && m.alinup(r) < kCvxInfBound) continue;
      bool found = false;
      const double c = coefin(m, r, v, found);
      if (!found) continue;
      if (c > 0) pos = true;
      else nonpos = true;
      if (pos && nonpos) state(v) = -1;
    }
    if (state(v) == 1 && nonpos && !pos) slacksign(v) = -slacksign(v);
  }

  // Relaxation, and the direction in which each slack restores its row.
  for (int v = 1; v <= no; ++v) {
    if (state(v) != 1) continue;
    const int r = slackrow(v);
    const int sa = coef(v) > 0 ? 1 : -1;
    int dir = 0;
    if (slacksign(v) == -1) {
      m.alinlo(r) = -kCvxNoBound;
      dir = sa;
    } else {
      m.alinup(r) = kCvxNoBound;
      dir = -sa;
    }
    ++m.cvxnslack;
    m.slackvar(m.cvxnslack) = v;
    m.slackdir(m.cvxnslack) = dir;
  }
  // A row left with its lower side only becomes an upper row like the others.
  for (int k = 1; k <= m.cvxnslack; ++k) {
    const int r = slackrow(m.slackvar(k));
    if (m.alinlo(r) > -kCvxInfBound && m.alinup(r) >= kCvxInfBound) negate(m, r);
  }
}

bool cvxslacksfree() {
  const ConvexityModule& m = convexitymodule();
  for (int k = 1; k <= m.cvxnslack; ++k) {
    const int v = m.slackvar(k);
    if (v > m.cvxxlo.ub()) return false;
    if (m.slackdir(k) > 0 && m.cvxxup(v) < kCvxInfBound) return false;
    if (m.slackdir(k) < 0 && m.cvxxlo(v) > -kCvxInfBound) return false;
  }
  return true;
}

}  // namespace tov
