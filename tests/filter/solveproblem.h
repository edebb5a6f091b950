// A smooth problem given to the filter solver's driver directly, with plain
// callbacks: dense gradients (every column of the Jacobian store holds all n
// variables), workspaces sized generously.
#pragma once

#include <functional>
#include <vector>

#include "filter/fsddriver.h"
#include "filter/fsdstate.h"
#include "foundation/clocks.h"
#include "local/nlpslots.h"

namespace tov {

struct SmoothProblem {
  int n = 0, m = 0;
  // f and c(1..m) at x(1..n) (1-based vectors).
  std::function<void(const double* x, double& f, double* c)> values;
  // g(0..m) gradients at x: grad[j][i] for variable i (1-based in i).
  std::function<void(const double* x, std::vector<std::vector<double>>& grad)> gradients;
  std::vector<double> bl, bu, x0;  // 1-based; bounds n+m
};

// min x1 x4 (x1 + x2 + x3) + x3  s.t.  x1 x2 x3 x4 >= 25,  sum x_i^2 = 40,  1 <= x <= 5.
inline SmoothProblem hs071() {
  SmoothProblem p;
  p.n = 4;
  p.m = 2;
  p.values = [](const double* x, double& f, double* c) {
    f = x[1] * x[4] * (x[1] + x[2] + x[3]) + x[3];
    c[1] = x[1] * x[2] * x[3] * x[4];
    c[2] = x[1] * x[1] + x[2] * x[2] + x[3] * x[3] + x[4] * x[4];
  };
  p.gradients = [](const double* x, std::vector<std::vector<double>>& g) {
    g[0][1] = x[4] * (2 * x[1] + x[2] + x[3]);
    g[0][2] = x[1] * x[4];
    g[0][3] = x[1] * x[4] + 1;
    g[0][4] = x[1] * (x[1] + x[2] + x[3]);
    g[1][1] = x[2] * x[3] * x[4];
    g[1][2] = x[1] * x[3] * x[4];
    g[1][3] = x[1] * x[2] * x[4];
    g[1][4] = x[1] * x[2] * x[3];
    for (int i = 1; i <= 4; ++i) g[2][i] = 2 * x[i];
  };
  p.bl = {0, 1, 1, 1, 1, 25, 40};
  p.bu = {0, 5, 5, 5, 5, 1e20, 40};
  p.x0 = {0, 1, 5, 5, 1};
  return p;
}

// Runs the driver the way the binding does and keeps the arrays for checks.
struct DriverRun {
  static inline const SmoothProblem* current = nullptr;
  static inline std::vector<std::vector<double>> grad;
  static inline int fcalls = 0;

  static void functions(int n, int m, const double* x, double& f, double* c, double*, int*,
                        int& failcode) {
    failcode = 0;
    ++fcalls;
    current->values(x, f, c);
  }
  static void gradients(int n, int m, const double* x, double* a, double*, int*, int& failcode) {
    failcode = 0;
    // Column j holds variables 1..n at positions j*n+1 .. j*n+n.
    current->gradients(x, grad);
    for (int j = 0; j <= m; ++j)
      for (int i = 1; i <= n; ++i) a[j * n + i] = grad[j][i];
  }

  const SmoothProblem& p;
  std::vector<double> ws, x, mult, v;
  std::vector<int> lws;
  std::vector<char> cstat;
  FsdDriverArgs d;

  explicit DriverRun(const SmoothProblem& prob, int mxws = 400000) : p(prob) {
    const int n = p.n, m = p.m, nm = n + m;
    const int maxa = (m + 1) * n;
    const int maxaidx = maxa + m + 3;
    fsdresetshared();
    fsd.bigbnd = 1e51;
    fsd.ubd = 1e51;
    fsd.tol = 1e-6;
    fsd.mxmc = 25;
    fsd.mxws = fsd.mxlws = mxws;
    nlpstate.starttime = cpusec();
    nlpstate.timelimit = 120;
    ws.assign(mxws + 1, 0.0);
    lws.assign(mxws + 1, 0);
    int* aindex = lws.data() + 1;
    const int lp = maxa + 1;
    aindex[0] = lp;
    for (int j = 0; j <= m; ++j) {
      aindex[lp + j] = j * n + 1;
      for (int i = 1; i <= n; ++i) aindex[j * n + i] = i;
    }
    aindex[lp + m + 1] = maxa + 1;
    x.assign(nm + 1, 0.0);
    for (int i = 1; i <= n; ++i) x[i] = p.x0[i];
    mult.assign(nm + 1, 0.0);
    v.assign(8, 0.0);
    v[1] = 1.0;
    cstat.assign(m + 1, ' ');
    grad.assign(m + 1, std::vector<double>(n + 1, 0.0));
    d.n = n;
    d.m = m;
    d.x = x.data();
    d.mult = mult.data();
    d.flimit = -1e51;
    d.cstat = cstat.data();
    d.bl = p.bl.data();
    d.bu = p.bu.data();
    d.ws = ws.data();
    d.lws = lws.data();
    d.v = v.data();
    d.nv = 1;
    d.maxa = maxa;
    d.maxaidx = maxaidx;
    d.maxk = n;
    d.maxv = 7;
    d.rho = 10;
    d.htol = 1e-6;
    d.gtol = 1e-4;
    d.maxit = 1000;
  }

  int solve() {
    current = &p;
    fcalls = 0;
    fsdsetcallbacks(functions, gradients);
    fsddriver(d);
    fsdsetcallbacks(nullptr, nullptr);
    return d.failcode;
  }
};

}  // namespace tov
