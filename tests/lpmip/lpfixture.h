// Small LPs and MIPs for the tests of the LP layer: quiet default options
// for the built-in solver, a fixture with two open slots, a dense loader
// for one slot and a knapsack generator.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/array.h"
#include "foundation/clocks.h"
#include "foundation/options.h"
#include "lpmip/lplayer.h"

namespace tov::testlp {

// Default options with Clp/Cbc as the LP/MIP solver, no time limit in
// reach and no timed progress lines.
inline void quietclpoptions() {
  opt = OptionBlock();
  opt.lpsol = 8;
  opt.maxtime = 1e6;
  opt.prtimefreq = 1e30;
  runclock.printtimer = cputic(0);
}

// Fresh slot lp with min c'x over rlo <= a x <= rup and the box lo..up; a
// is dense (row by row), its zeros are left out of the matrix. No column
// types are set.
inline void loaddense(LpIndex lp, const std::vector<double>& c, const std::vector<double>& lo,
                      const std::vector<double>& up, const std::vector<std::vector<double>>& a,
                      const std::vector<double>& rlo, const std::vector<double>& rup) {
  const int n = static_cast<int>(c.size()), m = static_cast<int>(a.size());
  Arr<double> cc(n), l(n), u(n), rl(std::max(m, 1)), ru(std::max(m, 1)), val(std::max(n * m, 1));
  Arr<int> start(m + 1), col(std::max(n * m, 1));
  for (int j = 1; j <= n; ++j) {
    cc(j) = c[j - 1];
    l(j) = lo[j - 1];
    u(j) = up[j - 1];
  }
  int p = 1;
  for (int i = 1; i <= m; ++i) {
    start(i) = p;
    rl(i) = rlo[i - 1];
    ru(i) = rup[i - 1];
    for (int j = 1; j <= n; ++j) {
      if (a[i - 1][j - 1] == 0) continue;
      val(p) = a[i - 1][j - 1];
      col(p) = j;
      ++p;
    }
  }
  start(m + 1) = p;
  tovlpinitlp(lp);
  lpload(lp, n, cc, l, u, m, p - 1, rl, ru, val, start, col);
}

// Two Clp/Cbc slots under quiet options, closed and the options reset after
// each test.
class ClpSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    quietclpoptions();
    lpopen(2, 1);
  }
  void TearDown() override {
    lpclose();
    opt = OptionBlock();
  }
};

// A multi-row 0-1 knapsack, minimized as a negative profit: n columns in
// [0, 1], m rows of weights 11..99 with capacity half their sum; the same
// seed gives the same data.
struct Knapsack {
  std::vector<double> c, lo, up, rlo, rup;
  std::vector<std::vector<double>> a;
};
inline Knapsack knapsackdata(int n, int m, unsigned seed) {
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % 1000);
  };
  Knapsack k{std::vector<double>(n), std::vector<double>(n, 0), std::vector<double>(n, 1),
             std::vector<double>(m, -1e51), std::vector<double>(m),
             std::vector<std::vector<double>>(m, std::vector<double>(n))};
  for (int j = 0; j < n; ++j) k.c[j] = -(rnd() % 97 + 3);
  for (int i = 0; i < m; ++i) {
    double sum = 0;
    for (int j = 0; j < n; ++j) sum += k.a[i][j] = rnd() % 89 + 11;
    k.rup[i] = std::floor(sum / 2);
  }
  return k;
}

}  // namespace tov::testlp
