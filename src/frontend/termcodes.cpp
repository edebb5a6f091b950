/*
 * Gives variables a code for the term or row that defines them, then uses the codes to find which
 * variables take integer values. settermcodes packs number and kind as 10 * number + kind, with
 * negative markers for original columns; classifyvars unpacks them, so it has to run second.
 * Integrality spreads from the first numint variables over two-entry rows and then over the
 * auxiliaries. Reads through at supply a fallback where an array is absent or too short.
 */
#include "frontend/termcodes.h"

#include <algorithm>
#include <cmath>

namespace tov {

namespace {

constexpr double kIntTol = 1e-9;

// Element i of an optional array, fallback outside it.
template <class T>
T at(const Arr<T>* a, int i, T fallback = T()) {
  return (a != nullptr && i >= a->lb() && i <= a->ub()) ? (*a)(i) : fallback;
}

bool isinteger(double v) { return std::fabs(v - std::round(v)) <= kIntTol; }

// Binary when the bounds fit [-0.99, 1.99], else general integer.
int boundtest(const Arr<double>& xlo, const Arr<double>& xup, int j) {
  // The only integers in that range are 0 and 1. Bounds [0, 1] give 1 and [0, 2] give 2; a missing
  // bound falls back to -1e51 or 1e51 and so gives 2.
  const double lo = at(&xlo, j, -1e51), up = at(&xup, j, 1e51);
  return (lo >= -0.99 && up <= 1.99) ? 1 : 2;
}

// Entries start(r) .. start(r+1)-1 of row r, or an empty range outside the matrix.
void rowrange(const LinearRows& lin, int r, int& first, int& last) {
  // With first > last the callers' loops run zero times. A missing start(r+1) ends the same way,
  // with last = first - 1.
  first = 1;
  last = 0;
  if (lin.start == nullptr || r < 1 || r > lin.m) return;
  first = at(lin.start, r, 1);
  last = at(lin.start, r + 1, first) - 1;
}

}  // namespace

// Later writes win: a discrete original column starts at -29 and becomes -19 once a term or
// defining row uses it.
void settermcodes(Arr<int>& termcodes, int n, int norig, int numint, const TermArrays& t,
                  const LinearRows& lin, const Arr<double>&, const Arr<double>&,
                  const Arr<int>& auxdefrow) {
  termcodes.assign(std::max(n, 1));
  Arr<int>& c = termcodes;
  for (int j = 1; j <= n; ++j) c(j) = j <= numint ? -29 : 0;
  auto inrange = [n](int v) { return v >= 1 && v <= n; };
  auto operand = [&](int x) {
    if (inrange(x) && x <= norig) c(x) = -19;
  };
  auto result = [&](int w, int code) {
    if (inrange(w)) c(w) = code;
  };

  for (int k = 1; k <= t.mlog; ++k) {
    result(at(t.logw, k), 10 * k + TermLog);
    operand(at(t.logx, k));
  }
  for (int k = 1; k <= t.mpow; ++k) {
    result(at(t.poww, k), 10 * k + TermPow);
    operand(at(t.powx, k));
  }
  for (int k = 1; k <= t.mmono; ++k) {
    result(at(t.monow, k), 10 * k + TermMono);
    operand(at(t.monox, k));
  }
  for (int k = 1; k <= t.mbil; ++k) {
    const int x = at(t.bilx, k), y = at(t.bily, k), w = at(t.bilw, k);
    // The highest of the three columns carries the code. For k = 3, x = 2, y = 5, w = 9 and norig
    // = 6, column 9 gets 30 + TermBil, and columns 2 and 5 get -19.
    result(std::max({x, y, w}), 10 * k + TermBil);
    operand(x);
    operand(y);
    operand(w);
  }

  // Auxiliaries defined by a linear row, and the original columns of that row.
  for (int j = norig + 1; j <= n; ++j) {
    // Term codes take precedence, so this loop has to follow the four term loops.
    if (c(j) != 0) continue;
    const int r = at(&auxdefrow, j);
    if (r < 1 || r > lin.m) continue;  // no defining row: the code stays 0
    c(j) = 10 * r;
    int first, last;
    rowrange(lin, r, first, last);
    for (int q = first; q <= last; ++q) operand(at(lin.col, q));
  }
}

void classifyvars(Arr<int>& varkinds, const Arr<int>& termcodes, int n, int norig, int numint,
                  const TermArrays& t, const LinearRows& lin, const Arr<double>& xlo,
                  const Arr<double>& xup) {
  varkinds.assign(std::max(n, 1));
  Arr<int>& kind = varkinds;
  // Without discrete variables all kinds stay 0; 1 means binary and 2 general integer.
  if (numint <= 0) return;
  auto inrange = [n](int v) { return v >= 1 && v <= n; };
  auto test = [&](int j) {
    if (inrange(j)) kind(j) = boundtest(xlo, xup, j);
  };
  auto kindof = [&](int j) { return inrange(j) ? kind(j) : 0; };

  for (int j = 1; j <= std::min(numint, n); ++j) test(j);

  // Two-entry rows u*a + v*b = 0 pass integrality between their columns. The
  // last row is the objective row, whose placeholder bounds 0 and 0 do not
  // make it such a row.
  for (int r = 1; r <= lin.m - 1; ++r) {
    const double lo = at(lin.lo, r, -1e51), up = at(lin.up, r, 1e51);
    if (!(std::fabs(lo) <= kIntTol && std::fabs(up) <= kIntTol)) continue;
    int first, last;
    rowrange(lin, r, first, last);
    if (last - first + 1 != 2) continue;
    const int u = at(lin.col, first), v = at(lin.col, last);
    const double a = at(lin.val, first, 0.0), b = at(lin.val, last, 0.0);
    if (!inrange(u) || !inrange(v) || kind(u) == kind(v)) continue;
    if (!isinteger(a) || std::fabs(a) < kIntTol || !isinteger(b) || std::fabs(b) < kIntTol)
      continue;
    // Here u = v. If one is binary, so is the other; otherwise one has kind 2 and each is judged
    // by its own bounds.
    if (std::fabs(a + b) < kIntTol) {
      if (kind(u) == 1 || kind(v) == 1) {
        kind(u) = 1;
        kind(v) = 1;
      } else {
        test(u);
        test(v);
      }
    } else if (isinteger(b / a)) {
      // The row means u = -(b/a) * v, so an integral v makes u integral: u - 3v = 0 gives u = 3v.
      if (kind(u) != 1 && kind(v) != 0) test(u);
    } else if (isinteger(a / b)) {
      if (kind(v) != 1 && kind(u) != 0) test(v);
    }
  }

  // Auxiliaries whose term or defining row gives integer values.
  for (int j = norig + 1; j <= n; ++j) {
    const int code = termcodes(j);
    if (code <= 0) continue;
    const int k = code % 10, tt = code / 10;
    switch (k) {
      case TermPow: {
        const double a = at(t.powa, tt, 0.0);
        const int x = at(t.powx, tt);
        // A negative base needs an integral exponent, so x is classified as integral here.
        if (a < 0 && kindof(x) == 0) test(x);
        // An integer base gives integers only for integral exponents from 0 up: 2^3 = 8, but 2^-1
        // = 0.5.
        if (kindof(x) != 0 && isinteger(a) && at(&xlo, x, -1e51) >= 0) test(j);
        break;
      }
      case TermMono: {
        const double p = at(t.monop, tt, -1.0);
        const int x = at(t.monox, tt);
        // A missing exponent reads as -1 and leaves kind 0, just like a negative one.
        if (p < 0) break;
        if (kindof(x) == 1)
          kind(j) = 1;
        else if (kindof(x) == 2 && isinteger(p))
          test(j);
        break;
      }
      case TermBil: {
        const int x = at(t.bilx, tt), y = at(t.bily, tt), w = at(t.bilw, tt);
        // The loop runs upwards, so with w the highest column the kinds of x and y are already
        // settled.
        if (w != j || w < x || w < y) break;
        if (kindof(x) == 0 || kindof(y) == 0) break;
        if (kindof(x) == 1 && kindof(y) == 1)
          kind(j) = 1;
        else
          test(j);
        break;
      }
      case TermAux: {
        const int r = tt;
        if (r < 1 || r > lin.m) break;
        // The fallback 0.5 is no integer, so a missing bound, or a missing coefficient below,
        // rules integrality out.
        if (!isinteger(at(lin.up, r, 0.5))) break;
        int first, last;
        rowrange(lin, r, first, last);
        bool integral = true;
        for (int q = first; q <= last && integral; ++q) {
          const int col = at(lin.col, q);
          if (col == j) continue;
          integral = kindof(col) != 0 && isinteger(at(lin.val, q, 0.5));
        }
        if (integral) test(j);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace tov
