// A small subproblem for the LCP/QP and l1 solvers: a column-stored
// Jacobian store (column 0 the objective's linear term, columns 1..m the
// general constraints) and workspaces laid out like the driver's partition,
// so the step-model services and the basis factors find what they read.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "filter/fsdlcp.h"
#include "filter/fsdlu.h"
#include "filter/fsdstate.h"
#include "local/nlpslots.h"

namespace tov {

using Column = std::vector<std::pair<int, double>>;  // (variable, value)

constexpr double kInf = 1e20;

// A small reproducible generator, uniform in [0, 1).
struct Uniform01 {
  unsigned long state;
  double operator()() {
    state = state * 6364136223846793005UL + 1442695040888963407UL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

struct Subproblem {
  int n = 0, m = 0;
  int maxa = 0;
  int maxk = 0, maxv = 7;
  std::vector<double> ws;
  std::vector<int> lws;
  // 1-based vectors (slot 0 unused).
  std::vector<double> bl, bu, x, g, r, w, e, lev, v;
  std::vector<int> ls, levptr;
  std::vector<char> cstat;
  int k = 0, neqact = 0, nv = 0, mode = 0, fc = -1;
  double f = 0, gtol = 1e-8;

  // Columns 0..m; bounds of the n variables then the m constraints.
  Subproblem(int nvar, const std::vector<Column>& cols, std::vector<double> lo,
             std::vector<double> hi)
      : n(nvar), m(static_cast<int>(cols.size()) - 1) {
    for (const Column& c : cols) maxa += static_cast<int>(c.size());
    const int nm = n + m;
    const int maxaidx = maxa + m + 3;
    // Real partition: a, ad, xcur, cmult, amult, xd, c, cd.
    const int wsused = 2 * maxa + 3 * n + 3 * m;
    const int mxws = wsused + 200000;
    ws.assign(mxws + 1, 0.0);
    lws.assign(maxaidx + 200000 + 1, 0);
    int* aindex = lws.data() + 1;  // aindex[0] is lws[1]
    const int lp = maxa + 1;
    aindex[0] = lp;
    int pos = 1;
    for (int j = 0; j <= m; ++j) {
      aindex[lp + j] = pos;
      for (const auto& [var, val] : cols[j]) {
        aindex[pos] = var;
        ws[pos] = val;
        ++pos;
      }
    }
    aindex[lp + m + 1] = pos;

    fsdresetshared();
    fsdsetcallbacks(nullptr, nullptr);
    fsd.m = m;
    fsd.pa = 1;
    fsd.pad = maxa + 1;
    fsd.offx = 2 * maxa;
    fsd.offcm = 2 * maxa + n;
    fsd.offam = 2 * maxa + n + m;
    fsd.offxd = 2 * maxa + 2 * n + m;
    fsd.offc = 2 * maxa + 3 * n + m;
    fsd.offcd = 2 * maxa + 3 * n + 2 * m;
    fsd.paidx = 1;
    fsd.wsused = wsused;
    fsd.lwsused = maxaidx;
    fsd.mxws = mxws;
    fsd.mxlws = static_cast<int>(lws.size()) - 1;
    fsd.tol = 1e-6;
    fsd.maxrefine = 0;
    fsd.phase = 0;
    fsd.mxmc = 25;
    nlpstate.starttime = 0;
    nlpstate.timelimit = 1e12;

    maxk = n;
    bl.assign(1, 0.0);
    bl.insert(bl.end(), lo.begin(), lo.end());
    bu.assign(1, 0.0);
    bu.insert(bu.end(), hi.begin(), hi.end());
    x.assign(nm + 1, 0.0);
    g.assign(n + 1, 0.0);
    r.assign(nm + 1, 0.0);
    w.assign(nm + 1, 0.0);
    e.assign(nm + 1, 0.0);
    lev.assign(51, 0.0);
    levptr.assign(51, 0);
    v.assign(maxv + 1, 0.0);
    v[1] = 1.0;
    nv = 1;
    ls.assign(nm + 1, 0);
    for (int i = 1; i <= nm; ++i) ls[i] = i;
    cstat.assign(m + 1, 'N');
  }

  const double* a() const { return ws.data(); }
  const int* aindex() const { return lws.data() + 1; }

  // The fields the LCP and the l1 solver's argument blocks name alike.
  template <class Args>
  void fillcommon(Args& s) {
    s.n = n;
    s.m = m;
    s.k = &k;
    s.maxk = maxk;
    s.maxv = maxv;
    s.a = a();
    s.aindex = aindex();
    s.x = x.data();
    s.f = &f;
    s.g = g.data();
    s.r = r.data();
    s.w = w.data();
    s.e = e.data();
    s.actlist = ls.data();
    s.lev = lev.data();
    s.levptr = levptr.data();
    s.neqact = &neqact;
    s.ws = ws.data();
    s.lws = lws.data();
    s.cstat = cstat.data();
    s.v = v.data();
    s.nv = &nv;
    s.gtol = &gtol;
    s.failcode = &fc;
  }

  LcpArgs lcpargs(double flimit = -1e30, int maxlevels = 50) {
    LcpArgs s;
    fillcommon(s);
    s.bl = bl.data();
    s.bu = bu.data();
    s.flimit = flimit;
    s.maxlevels = maxlevels;
    s.mode = &mode;
    s.maxlcpgrad = 1000000;
    return s;
  }

  L1Args l1args() {
    L1Args s;
    fillcommon(s);
    s.dl = bl.data();
    s.du = bu.data();
    s.maxlevels = 50;
    return s;
  }

  // Value of constraint j (1..m) at x.
  double cons(int j) const {
    const int* la = aindex();
    double s = 0;
    for (int p = la[la[0] + j]; p < la[la[0] + j + 1]; ++p) s += ws[p] * x[la[p]];
    return s;
  }

  // True when the list is a signed permutation of 1..n+m.
  bool listok() const {
    std::vector<int> seen(n + m + 1, 0);
    for (int i = 1; i <= n + m; ++i) {
      const int j = std::abs(ls[i]);
      if (j < 1 || j > n + m || seen[j]) return false;
      seen[j] = 1;
    }
    return true;
  }

  // Position of index j in the list (0 when missing).
  int where(int j) const {
    for (int i = 1; i <= n + m; ++i)
      if (std::abs(ls[i]) == j) return i;
    return 0;
  }
};

}  // namespace tov
