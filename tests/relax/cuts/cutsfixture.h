// A small linear model for the integer cutting planes: rows given densely,
// the objective row appended last, binaries marked by kind 1.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/options.h"
#include "relax/cuts/mipcuts.h"

namespace tov::cutstest {

constexpr double kNone = 1e40;  // an absent row bound

struct Model {
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<double> rowlo, rowup;
  std::vector<int> kinds;
  std::vector<double> lo, up;

  Arr<double> val, rlo, rup, xlo, xup;
  Arr<int> start, col, kind;
  LinearRows lin;

  void add(std::vector<std::pair<int, double>> r, double l, double u) {
    rows.push_back(std::move(r));
    rowlo.push_back(l <= -kNone ? -1e40 : l);
    rowup.push_back(u >= kNone ? 1e40 : u);
  }
  // Binaries 1..nb, then nc continuous variables with the given bounds.
  void vars(int nb, int nc = 0, double clo = 0, double cup = 10) {
    kinds.assign(nb, 1);
    lo.assign(nb, 0);
    up.assign(nb, 1);
    for (int j = 0; j < nc; ++j) {
      kinds.push_back(0);
      lo.push_back(clo);
      up.push_back(cup);
    }
  }
  int n() const { return static_cast<int>(kinds.size()); }
  void build() {
    const int m = static_cast<int>(rows.size()) + 1;
    int nz = 0;
    for (const auto& r : rows) nz += static_cast<int>(r.size());
    val.assign(std::max(nz, 1));
    col.assign(std::max(nz, 1));
    start.assign(m + 1);
    rlo.assign(m);
    rup.assign(m);
    int p = 1;
    for (int i = 1; i <= m; ++i) {
      start(i) = p;
      if (i < m) {
        for (auto [j, a] : rows[i - 1]) {
          col(p) = j;
          val(p++) = a;
        }
        rlo(i) = rowlo[i - 1];
        rup(i) = rowup[i - 1];
      } else {
        rlo(i) = -1e40;
        rup(i) = 1e40;
      }
    }
    start(m + 1) = p;
    kind.assign(n());
    xlo.assign(n());
    xup.assign(n());
    for (int j = 1; j <= n(); ++j) {
      kind(j) = kinds[j - 1];
      xlo(j) = lo[j - 1];
      xup(j) = up[j - 1];
    }
    lin.val = &val;
    lin.start = &start;
    lin.col = &col;
    lin.m = m;
    lin.lo = &rlo;
    lin.up = &rup;
  }
  // Set-up in mode 1 with generous limits (the option words stay as set).
  void setup(int cuts = 1000, int nz = 10000) {
    build();
    int r1 = cuts, n1 = nz, r2 = 0, n2 = 0;
    Arr<int> codes(n());
    miprelinit(lin, n(), n(), n(), xlo, xup, codes, kind, r1, n1, r2, n2, 1);
  }
};

// Restores the option block and empties the module around every test.
class CutsTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = opt; }
  void TearDown() override {
    miprelfree();
    miprelreset();
    opt = saved_;
  }
  OptionBlock saved_;
};

// Row r of a buffer as (activity at x).
inline double activity(const CutRowBuffer& b, int r, const std::vector<double>& x) {
  double s = 0;
  for (int k = b.start(r); k < b.start(r + 1); ++k) s += b.val(k) * x[b.col(k) - 1];
  return s;
}

}  // namespace tov::cutstest
