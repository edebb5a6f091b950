// Implication store and implication cuts (see implic.h).
#include "relax/cuts/implic.h"

#include <algorithm>
#include <cmath>

#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "relax/cuts/cutpool.h"
#include "relax/cuts/mipcutstats.h"
#include "relax/cuts/mipcuts.h"

namespace tov {

namespace {

// Keeps implications of the form "binary p at value v bounds t by c" in parallel arrays threaded
// by linked lists, and turns them into tighter bounds or cuts. implinit allocates the store and
// seeds it from two-entry rows; implderive then adds what the bounds found for p at 0 and at 1
// reveal. implsave and implrestore bracket additions that may have to be undone. implapply,
// implfixv and implcuts walk the list of p and leave the entries unchanged. Until implinit has
// succeeded, adding and reading do no work.
ImplicationStore S;

// The limit moves only after all seven resizes have succeeded; after a failure halfway the old
// maximpl stays in force for arrays of unequal length.
bool grow(int c) {
  if (resizeint(S.targ, c) != 0 || resizeint(S.trig, c) != 0 || resizeint(S.nexttrig, c) != 0 ||
      resizeint(S.nexttarg, c) != 0 || resizereal(S.val, c) != 0 ||
      resizelogical(S.tval, c) != 0 || resizelogical(S.low, c) != 0)
    return false;
  S.maximpl = c;
  return true;
}

// Target, trigger value and direction must match exactly, but c only within 0.01: with 4.0 stored,
// 4.005 is a duplicate even where it is the tighter bound, while 4.02 gets its own entry.
bool isdup(int p, int t, double c, bool v, bool low) {
  for (int k = S.head(p); k != 0; k = S.nexttrig(k))
    if (S.targ(k) == t && (S.tval(k) != 0) == v && (S.low(k) != 0) == low &&
        std::abs(c - S.val(k)) < 0.01)
      return true;
  return false;
}

// The caller must have made room for entry nimpl + 1; no capacity is tested here.
void append(int p, int t, double c, bool v, bool low) {
  if (isdup(p, t, c, v, low)) return;
  const int k = S.nimpl + 1;
  S.targ(k) = t;
  S.val(k) = c;
  // Entries go to the front of their lists, so links lead only to older, lower-numbered entries.
  // implrestore depends on this.
  S.nexttrig(k) = S.head(p);
  S.head(p) = k;
  S.trig(k) = p;
  S.tval(k) = v ? 1 : 0;
  S.low(k) = low ? 1 : 0;
  // One head array serves two kinds of list: a binary's is followed through nexttrig, another
  // variable's through nexttarg. A binary target would mix the two.
  S.nexttarg(k) = S.head(t);
  S.head(t) = k;
  S.nimpl = k;
}

// Recording at set-up: doubles without the probing limit.
void record(int p, int t, double c, bool v, bool low) {
  if (!std::isfinite(c)) return;
  if (S.nimpl >= S.maximpl) {
    // The first test keeps 2 * maximpl within the range of an int.
    if (S.maximpl > 1000000000 || !grow(2 * S.maximpl)) return;
  }
  append(p, t, c, v, low);
}

bool usable() { return S.ready && S.head.allocated(); }

}  // namespace

ImplicationStore& implstore() { return S; }

void impladd(int p, int t, double c, bool v, bool low) {
  if (!usable() || !std::isfinite(c)) return;
  if (S.nimpl >= S.maximpl) {
    if (S.nimpl > kMaxImplications - 1) return;
    // Starting from 1000 entries, the arrays grow to 2000, 4000 and then 5000, after which new
    // implications are dropped.
    if (!grow(std::min(2 * S.maximpl, kMaxImplications))) return;
  }
  append(p, t, c, v, low);
}

void implinit(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int m,
              const Arr<double>& rowlo, const Arr<double>& rowup, const Arr<double>& xlo,
              const Arr<double>& xup, const Arr<int>& varkinds, int n) {
  S.ready = false;
  if (ensureint(S.head, n) != 0 || ensureint(S.headsave, n) != 0 || ensureint(S.targ, 1000) != 0 ||
      ensureint(S.trig, 1000) != 0 || ensureint(S.nexttrig, 1000) != 0 ||
      ensureint(S.nexttarg, 1000) != 0 || ensurereal(S.val, 1000) != 0 ||
      ensurelogical(S.tval, 1000) != 0 || ensurelogical(S.low, 1000) != 0) {
    FreeLine().a("Not enough memory to allocate miprel structures").write();
    implfree();
    return;
  }
  S.head.fill(0);
  S.headsave.fill(0);
  S.nimpl = 0;
  S.nimplsave = 0;
  S.maximpl = S.targ.extent();
  S.ready = true;
  const MipRelState& M = miprelstate();
  for (int r = 1; r <= m - 1; ++r) {
    if (M.rowclass(r) != 'J') continue;
    const int s = start(r);
    int kb = s, ko = s + 1;
    // After the swap kb is the entry of the binary and ko that of the other variable.
    if (varkinds(col(s)) != 1) std::swap(kb, ko);
    const int b = col(kb), o = col(ko);
    const double ab = val(kb), ao = val(ko);
    if (std::abs(ao) <= 1e-8) continue;
    const char sense = static_cast<char>(M.rowsense(r));
    const double lo = xlo(o), up = xup(o);
    if (sense == 'E' || sense == 'L' || sense == 'R') {
      // Solves ab * x_b + ao * x_o <= u for x_o with the binary at 0 (w0) and at 1 (w1). For 6 x_b
      // + 3 x_o <= 12 this gives x_o <= 4 and x_o <= 2. A negative ao turns the upper bounds into
      // lower ones, and only values that tighten the variable's own bounds are recorded.
      const double u = rowup(r), w0 = u / ao, w1 = (u - ab) / ao;
      if (ao > 0) {
        if (up - 1e-8 > w0) record(b, o, w0, false, false);
        if (up - 1e-8 > w1) record(b, o, w1, true, false);
      } else {
        if (w0 > lo + 1e-8) record(b, o, w0, false, true);
        if (w1 > lo + 1e-8) record(b, o, w1, true, true);
      }
    }
    if (sense == 'E' || sense == 'G' || sense == 'R') {
      const double l = rowlo(r), w0 = l / ao, w1 = (l - ab) / ao;
      if (ao > 0) {
        if (w0 > lo + 1e-8) record(b, o, w0, false, true);
        if (w1 > lo + 1e-8) record(b, o, w1, true, true);
      } else {
        if (w0 < up - 1e-8) record(b, o, w0, false, false);
        if (up - 1e-8 > w1) record(b, o, w1, true, false);
      }
    }
  }
  // The derived implications hold in the whole tree: a restore before the
  // first checkpoint of probing keeps them.
  S.nimplsave = S.nimpl;
  S.headsave.vec() = S.head.vec();
}

void implfree() {
  S.head.release();
  S.headsave.release();
  S.targ.release();
  S.trig.release();
  S.nexttrig.release();
  S.nexttarg.release();
  S.val.release();
  S.tval.release();
  S.low.release();
  S.ready = false;
  S.nimpl = S.maximpl = S.nimplsave = 0;
}

void implsave() {
  if (!usable()) return;
  S.nimplsave = S.nimpl;
  if (S.nimpl > 0) S.headsave.vec() = S.head.vec();
}

// Resetting the count and the heads is enough: the saved heads reach only entries up to nimplsave,
// whose links later appends did not touch. The entries beyond are simply overwritten.
void implrestore() {
  if (!usable() || S.nimplsave >= S.nimpl) return;
  S.nimpl = S.nimplsave;
  S.head.vec() = S.headsave.vec();
}

// Compares the bounds of t with p at 0 (lo0, up0) and at 1 (lo1, up1) with its current ones. With
// up = 10 and up1 = 7 the entry x_p = 1 => x_t <= 7 is added; gains of 0.01 or less are not worth
// an entry.
void implderive(int p, int n, const Arr<double>& lo, const Arr<double>& up,
                const Arr<double>& lo0, const Arr<double>& up0, const Arr<double>& lo1,
                const Arr<double>& up1) {
  if (!usable()) return;
  const MipRelState& M = miprelstate();
  const Arr<int>& fixed = probdata().rootfixedvars;
  for (int t = 1; t <= n; ++t) {
    if (t == p || M.binindex(t) > 0) continue;
    if (fixed.allocated() && t <= fixed.ub() && fixed(t) != 0) continue;
    if (M.implmark1(t) == 0) {
      if (up1(t) < up(t) - 0.01) impladd(p, t, up1(t), true, false);
      if (lo1(t) > lo(t) + 0.01) impladd(p, t, lo1(t), true, true);
    }
    if (M.implmark0(t) == 0) {
      if (up0(t) < up(t) - 0.01) impladd(p, t, up0(t), false, false);
      if (lo0(t) > lo(t) + 0.01) impladd(p, t, lo0(t), false, true);
    }
  }
}

void implapply(int p, int, Arr<double>& lo0, Arr<double>& up0, Arr<double>& lo1,
               Arr<double>& up1) {
  if (!usable()) return;
  for (int k = S.head(p); k != 0; k = S.nexttrig(k)) {
    const int t = S.targ(k);
    const double c = S.val(k);
    // The trigger value picks the pair of bounds, so one walk serves both branches; max and min
    // ensure that a bound is only ever tightened.
    Arr<double>& lo = S.tval(k) != 0 ? lo1 : lo0;
    Arr<double>& up = S.tval(k) != 0 ? up1 : up0;
    if (S.low(k) != 0)
      lo(t) = std::max(lo(t), c);
    else
      up(t) = std::min(up(t), c);
  }
}

// Makes a single pass over p's list and does not follow the consequences of the bounds it moves; a
// caller wanting a fixpoint uses changed. That flag is reset here, but crossed is only ever set,
// so the caller must clear it first. Crossed bounds are still written.
void implfixv(int p, bool v, Arr<double>& lo, Arr<double>& up, int& changed, bool& crossed) {
  changed = 0;
  if (!usable()) return;
  for (int k = S.head(p); k != 0; k = S.nexttrig(k)) {
    if ((S.tval(k) != 0) != v) continue;
    const int t = S.targ(k);
    const double c = S.val(k);
    if (S.low(k) != 0) {
      if (c > lo(t)) {
        lo(t) = c;
        changed = 1;
        if (c > up(t) + 1e-9) crossed = true;
      }
    } else if (c < up(t)) {
      up(t) = c;
      changed = 1;
      if (c < lo(t) - 1e-9) crossed = true;
    }
  }
}

void implfix0(int p, Arr<double>& lo, Arr<double>& up, int& changed) {
  bool crossed = false;
  implfixv(p, false, lo, up, changed, crossed);
}

void implfix1(int p, Arr<double>& lo, Arr<double>& up, int& changed) {
  bool crossed = false;
  implfixv(p, true, lo, up, changed, crossed);
}

void implcuts(const Arr<double>& x, const Arr<double>& lo, const Arr<double>& up) {
  if (!usable() || S.nimpl == 0) return;
  const MipRelState& M = miprelstate();
  const double inf = opt.infinity;
  // Huge or undefined values would give numerically useless cuts, so they are skipped.
  auto bad = [](double v) { return std::isnan(v) || std::abs(v) > 1e8; };
  for (int i = 1; i <= M.numbins; ++i) {
    const int p = M.binvar(i);
    for (int k = S.head(p); k != 0; k = S.nexttrig(k)) {
      const int t = S.targ(k);
      if (bad(x(t)) || bad(x(p))) continue;
      const double c = S.val(k);
      const bool v = S.tval(k) != 0, low = S.low(k) != 0;
      double g = 0, rhs = 0;
      // Each case builds a line that gives the implied bound at the trigger value and the box
      // bound at the other. For x_p = 1 => x_t <= 4 with up = 10 it is x_t + 6 x_p <= 10, which
      // x_t = 8, x_p = 0.5 violates with 11. Because g uses lo or up, the cut holds only where
      // those bounds do.
      if (v && low) {
        if (!(lo(t) > -1e8)) continue;
        g = lo(t) - c;
        rhs = lo(t);
      } else if (v) {
        if (!(up(t) < 1e8)) continue;
        g = up(t) - c;
        rhs = up(t);
      } else if (low) {
        if (!(std::abs(lo(t)) < 1e8)) continue;
        g = c - lo(t);
        rhs = c;
      } else {
        if (!(std::abs(up(t)) < 1e8)) continue;
        g = c - up(t);
        rhs = c;
      }
      if (bad(g)) continue;
      const double act = x(t) + g * x(p);
      const bool viol = low ? act < rhs - 0.01 : act > rhs + 0.01;
      if (!viol) continue;
      const int cols[2] = {t, p};
      const double coefs[2] = {1.0, g};
      if (cutpooladd(2, cols, coefs, low ? rhs : -inf, low ? inf : rhs, false))
        ++mipcutcounts.counts[MipImpl];
    }
  }
}

}  // namespace tov
