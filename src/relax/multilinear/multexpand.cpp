#include "relax/multilinear/multexpand.h"

namespace tov {

namespace {

bool introduced(int v, const ExpandData& d) { return v > d.norig; }

// Only a factor whose bounds are equal folds into the constant: folding a
// narrow one at any point of its box would make the product's rows miss
// the points at the rest of the box by up to the width times the other
// factors' magnitudes (and the relations of equal products would read the
// same wrong constant).
bool fixedvar(int v, const ExpandData& d) { return v <= d.norig && !((*d.ub)(v) > (*d.lb)(v)); }

double fixedvalue(int v, const ExpandData& d) { return (*d.lb)(v); }

// Kind (0..4) and term of an introduced variable's code.
void kindterm(int v, const ExpandData& d, int& k, int& t) {
  const int code = (*d.termcodes)(v);
  k = code > 0 ? code % 10 : 0;
  t = code > 0 ? code / 10 : 0;
}

bool listed(int v, const Arr<int>& list, int m) {
  for (int i = 1; i <= m; ++i)
    if (list(i) == v) return true;
  return false;
}

void appendnested(int v, ExpandLists& l) {
  if (listed(v, l.nestedlist, l.nnested)) return;
  if (l.nnested >= l.nestedlist.ub()) return;  // room is one entry per bilinear term
  l.nestedlist(++l.nnested) = v;
}

// Walks v down log, power and monomial operands; returns the variable with a
// bilinear code it reaches, or 0 at an original or kind-0 variable.
int walkdown(int v, const ExpandData& d) {
  while (introduced(v, d)) {
    int k = 0, t = 0;
    kindterm(v, d, k, t);
    if (k == 4) return v;
    if (k == 1)
      v = (*d.logx)(t);
    else if (k == 2)
      v = (*d.powx)(t);
    else if (k == 3)
      v = (*d.monox)(t);
    else
      return 0;
  }
  return 0;
}

}  // namespace

void multdecode(int v, const ExpandData& d, ExpandLists& l) {
  v = walkdown(v, d);
  if (v == 0) return;
  int k = 0, t = 0;
  kindterm(v, d, k, t);
  const int tx = (*d.bilx)(t), ty = (*d.bily)(t), tw = (*d.bilw)(t);
  int p = 0, q = 0;
  if (v == tw) {
    p = tx;
    q = ty;
  } else if (v == tx) {
    p = ty;
    q = tw;
  } else {
    p = tx;
    q = tw;
  }
  const bool pin = introduced(p, d), qin = introduced(q, d);
  if (!pin && !qin) return;
  int kp = 0, kq = 0, dummy = 0;
  if (pin) kindterm(p, d, kp, dummy);
  if (qin) kindterm(q, d, kq, dummy);
  if (kp == 0 && kq == 0) return;
  if (v == tw) {
    appendnested(v, l);
    return;
  }
  for (int u : {p, q}) {
    if (!introduced(u, d)) continue;
    const int reached = walkdown(u, d);
    if (reached != 0) appendnested(reached, l);
  }
}

void multexpand(int& m, double& c, int t, const ExpandData& d, ExpandLists& l, int limit) {
  Arr<int>& e = l.expandlist;
  c = 1.0;
  m = 0;
  const int x = (*d.bilx)(t), y = (*d.bily)(t);
  if (fixedvar(x, d))
    c = fixedvalue(x, d);
  else
    e(++m) = x;
  if (fixedvar(y, d))
    c *= fixedvalue(y, d);
  else
    e(++m) = y;
  // x * x is no multilinear product: the factors of a product are distinct.
  if (m == 2 && x == y) {
    m = 0;
    c = 1.0;
    return;
  }
  if (m == 0 || (!introduced(x, d) && !introduced(y, d))) return;
  for (int i = 1; i <= m; ++i) {
    if (m >= limit) {
      // The list is full: what stays introduced is only decoded.
      for (int j = i; j <= m; ++j) {
        int k = 0, tt = 0;
        if (!introduced(e(j), d)) continue;
        kindterm(e(j), d, k, tt);
        if (k != 0) multdecode(e(j), d, l);
      }
      return;
    }
    const int v = e(i);
    if (!introduced(v, d)) continue;
    int k = 0, tt = 0;
    kindterm(v, d, k, tt);
    if (k != 4 || v != (*d.bilw)(tt)) {
      multdecode(v, d, l);
      continue;
    }
    const int a = (*d.bilx)(tt), b = (*d.bily)(tt);
    if (a == b || listed(a, e, m) || listed(b, e, m)) {
      multdecode(v, d, l);
      continue;
    }
    const bool fa = fixedvar(a, d), fb = fixedvar(b, d);
    if (fa && fb) {
      c *= fixedvalue(a, d) * fixedvalue(b, d);
      for (int j = i; j < m; ++j) e(j) = e(j + 1);
      --m;
    } else if (fa) {
      c *= fixedvalue(a, d);
      e(i) = b;
    } else if (fb) {
      e(i) = a;
      c *= fixedvalue(b, d);
    } else {
      e(i) = a;
      e(++m) = b;
    }
    // What now stands at position i (an operand, or the entry that moved
    // down) is looked at again: ((p * q) * r) * s unfolds to p, q, r, s.
    --i;
  }
}

}  // namespace tov
