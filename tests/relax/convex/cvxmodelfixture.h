// A hand-built reformulated model for the convex relaxation's set-up tests:
// linear rows (objective last), the term lists, term codes and bounds;
// setup() runs cvxinit on it.
#pragma once

#include "foundation/setupfixture.h"
#include "relax/convex/cvxsetup.h"

namespace tov {
namespace cvxfixture {

using setupfixture::arr;

struct Model {
  int n = 0, norig = 0;
  Arr<double> val, lo, up, xlo, xup;
  Arr<int> start, col, rowtype, termcodes;
  Arr<int> monox = arr<int>({}), monow = arr<int>({}), powx = arr<int>({}), poww = arr<int>({});
  Arr<int> logx = arr<int>({}), logw = arr<int>({}), bilx = arr<int>({}), bily = arr<int>({}),
           bilw = arr<int>({});
  Arr<double> monop = arr<double>({}), powa = arr<double>({});
  int mmono = 0, mpow = 0, mlog = 0, mbil = 0;
  int r1 = 0, n1 = 0, r2 = 0, n2 = 0, s = 0, sn = 0;

  void setup() {
    LinearRows L;
    L.val = &val;
    L.start = &start;
    L.col = &col;
    L.m = start.ub() - 1;
    L.lo = &lo;
    L.up = &up;
    TermArrays T;
    T.mmono = mmono;
    T.mbil = mbil;
    T.mpow = mpow;
    T.mlog = mlog;
    T.monox = &monox;
    T.monop = &monop;
    T.monow = &monow;
    T.powa = &powa;
    T.powx = &powx;
    T.poww = &poww;
    T.logx = &logx;
    T.logw = &logw;
    T.bilx = &bilx;
    T.bily = &bily;
    T.bilw = &bilw;
    r1 = n1 = r2 = n2 = s = sn = 0;
    cvxinit(L, n, norig, T, termcodes, r1, n1, xlo, xup, r2, n2, rowtype, s, sn);
  }
};

}  // namespace cvxfixture
}  // namespace tov
