// Small LPs and MIPs for the tests of the LP layer: quiet default options
// for the built-in solver and a dense loader for one slot.
#pragma once

#include <algorithm>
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

}  // namespace tov::testlp
