// The multilinear cut round: its rows hold at every point of the node's box
// where the product variables equal their products, and cut off the LP
// point they were made for.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lpmip/relaxlp.h"
#include "multfixture.h"
#include "relax/multilinear/multcuts.h"
#include "relax/multilinear/multmodule.h"
#include "relax/multilinear/multstats.h"

namespace tov::multtest {
namespace {

// Values of all variables from the originals, through the terms in order.
std::vector<double> complete(const Model& m, std::vector<double> x) {
  x.resize(static_cast<std::size_t>(m.n()), 0.0);
  std::size_t b = 0, q = 0;
  for (int v = m.norig + 1; v <= m.n(); ++v) {
    if (b < m.bil.size() && m.bil[b][2] == v) {
      x[v - 1] = x[m.bil[b][0] - 1] * x[m.bil[b][1] - 1];
      ++b;
    } else if (q < m.mono.size() && m.mono[q][1] == v) {
      x[v - 1] = x[m.mono[q][0] - 1] * x[m.mono[q][0] - 1];
      ++q;
    }
  }
  return x;
}

double activity(const RowBatch& s, int r, const std::vector<double>& x) {
  double a = 0;
  for (int k = s.start(r); k < s.start(r + 1); ++k) a += s.val(k) * x[s.col(k) - 1];
  return a;
}

// The node box of every variable: originals as given, introduced ones the
// range of their term over the box.
void nodebox(const Model& m, const std::vector<double>& lo, const std::vector<double>& up,
             Arr<double>& L, Arr<double>& U) {
  std::vector<double> l = lo, u = up;
  l.resize(static_cast<std::size_t>(m.n()));
  u.resize(static_cast<std::size_t>(m.n()));
  std::size_t b = 0, q = 0;
  for (int v = m.norig + 1; v <= m.n(); ++v) {
    double c[4];
    int k = 0;
    if (b < m.bil.size() && m.bil[b][2] == v) {
      const int x = m.bil[b][0] - 1, y = m.bil[b][1] - 1;
      for (double p : {l[x], u[x]})
        for (double r : {l[y], u[y]}) c[k++] = p * r;
      ++b;
    } else {
      const int x = m.mono[q][0] - 1;
      c[k++] = l[x] * l[x];
      c[k++] = u[x] * u[x];
      c[k++] = (l[x] < 0 && u[x] > 0) ? 0.0 : c[0];
      ++q;
    }
    l[v - 1] = *std::min_element(c, c + k);
    u[v - 1] = *std::max_element(c, c + k);
  }
  L.assign(m.n());
  U.assign(m.n());
  for (int j = 1; j <= m.n(); ++j) {
    L(j) = l[j - 1];
    U(j) = u[j - 1];
  }
}

// Rows of products over x1..x6, some of whose product variables are
// factors of other products of the same row (x3 x1 a with a = x1 x2).
Model randommodel(std::mt19937& gen) {
  Model m(6, -3, 3);
  auto pick = [&](int k) {
    std::vector<int> f;
    while (static_cast<int>(f.size()) < k) {
      const int v = 1 + static_cast<int>(gen() % 6);
      if (std::find(f.begin(), f.end(), v) == f.end()) f.push_back(v);
    }
    return f;
  };
  std::uniform_real_distribution<double> C(-2, 2);
  for (int r = 0; r < 3; ++r) {
    std::vector<std::pair<int, double>> row;
    const int np = 1 + static_cast<int>(gen() % 4);
    for (int p = 0; p < np; ++p) {
      double c = std::round(C(gen) * 4) / 4;
      if (c == 0) c = 1;
      if (gen() % 3 == 0) {
        const std::vector<int> f = pick(3);
        const int a = m.times(f[0], f[1]);
        row.push_back({a, std::round(C(gen) * 4) / 4 + 2.5});
        row.push_back({m.times(f[2], m.times(f[0], a)), c});
      } else {
        row.push_back({m.product(pick(2 + static_cast<int>(gen() % 3))), c});
      }
    }
    const int sense = static_cast<int>(gen() % 3);
    m.row(row, sense == 1 ? 0.0 : -kOpen, sense == 0 ? 0.0 : kOpen);
  }
  m.row({{1, 1.0}}, -kOpen, kOpen);
  return m;
}

TEST(MultCuts, RowsHoldOverTheBoxAndCutOffThePoint) {
  std::mt19937 gen(424242);
  std::uniform_real_distribution<double> U(0, 1);
  int rows = 0;
  for (int trial = 0; trial < 60; ++trial) {
    Model m = randommodel(gen);
    m.setup();
    if (multmodule().multgroups == 0) continue;
    for (int node = 0; node < 8; ++node) {
      std::vector<double> lo(6), up(6);
      for (int j = 0; j < 6; ++j) {
        const int shape = static_cast<int>(gen() % 7);
        lo[j] = shape == 0 ? 0.0 : -3 * U(gen);
        up[j] = shape == 1 ? 0.0 : 3 * U(gen) + 0.2;
        if (shape == 1) lo[j] = -3 * U(gen) - 0.2;
        if (shape == 4) up[j] = lo[j];  // fixed at the node
        if (shape == 5) up[j] = lo[j] + 1e-9;  // narrow
        if (shape == 6) {                      // narrow across zero
          lo[j] = -1e-9 * U(gen);
          up[j] = 1e-9 * U(gen);
        }
      }
      Arr<double> L, H;
      nodebox(m, lo, up, L, H);
      // An LP point: originals in the box, product variables anywhere in theirs.
      Arr<double> x(m.n());
      for (int j = 1; j <= m.n(); ++j) x(j) = L(j) + (H(j) - L(j)) * U(gen);
      RowBatch set;
      set.start.assign(1, 1, 1);
      multcuts(set, L, H, x, 1e51, 1);
      std::vector<double> xv(x.base() + 1, x.base() + 1 + m.n());
      for (int r = 1; r <= set.rows; ++r) {
        ++rows;
        const double a = activity(set, r, xv);
        EXPECT_TRUE(a < set.lower(r) - 1e-9 || a > set.upper(r) + 1e-9) << trial << " " << r;
        for (int sample = 0; sample < 64; ++sample) {
          std::vector<double> p(6);
          for (int j = 0; j < 6; ++j)
            p[j] = sample < 32 ? ((sample >> (j % 5)) & 1 ? up[j] : lo[j])
                               : lo[j] + (up[j] - lo[j]) * U(gen);
          const std::vector<double> full = complete(m, p);
          const double v = activity(set, r, full);
          double scale = 1;
          for (int k = set.start(r); k < set.start(r + 1); ++k)
            scale += std::fabs(set.val(k) * full[set.col(k) - 1]);
          ASSERT_GE(v, set.lower(r) - 1e-9 * scale) << trial << " row " << r;
          ASSERT_LE(v, set.upper(r) + 1e-9 * scale) << trial << " row " << r;
        }
      }
    }
  }
  EXPECT_GT(rows, 50);
}

// A factor whose box is narrow (declared so, or made so at a node) stays in
// the rows: only equal bounds fold it. Folded at its midpoint, the rows of
// f x y z over x, y, z in [-10, 20] would miss the product at the ends of
// f's box by the half width times 8000.
TEST(MultCuts, NarrowFactorsKeepTheRowsValidOverTheBox) {
  struct Case {
    const char* name;
    double setlo, setup;    // f's box when the relaxation is set up
    double nodelo, nodeup;  // and at the node
  };
  const Case cases[] = {
      {"declared narrow at zero", 0, 1e-8, 0, 1e-8},
      {"declared across zero by 1e-9", -1e-9, 1e-9, -1e-9, 1e-9},
      {"declared narrow across zero", -1e-9, 1e-8, -1e-9, 1e-8},
      {"narrow at the node", 0, 1, 0, 1e-8},
      {"across zero by 1e-9 at the node", -1, 1, -1e-9, 1e-9},
      {"narrow away from zero", 0.5, 0.5 + 1e-8, 0.5, 0.5 + 1e-8},
      {"fixed at the node", 0, 1, 1e-8, 1e-8},
  };
  std::mt19937 gen(8000);
  std::uniform_real_distribution<double> U(0, 1);
  int rows = 0;
  for (const Case& c : cases) {
    Model m(5, -10, 20);
    m.lo[0] = c.setlo;
    m.up[0] = c.setup;
    const int w = m.product({1, 2, 3, 4});
    m.row({{w, 1.0}, {5, -1.0}}, 0, 0);  // relaxed from both sides
    m.row({{5, 1.0}}, -kOpen, kOpen);
    m.setup();
    ASSERT_EQ(multmodule().multgroups, 1) << c.name;
    const std::vector<double> lo = {c.nodelo, -10, -10, -10}, up = {c.nodeup, 20, 20, 20};
    Arr<double> L, H;
    nodebox(m, lo, up, L, H);
    for (int point = 0; point < 16; ++point) {
      // Factors inside the box, the product variable at an end of its range.
      std::vector<double> p(5, 0.0);
      for (int j = 0; j < 4; ++j) p[j] = lo[j] + (up[j] - lo[j]) * U(gen);
      std::vector<double> xv = complete(m, p);
      xv[w - 1] = point % 2 == 0 ? H(w) : L(w);
      Arr<double> x(m.n());
      for (int j = 1; j <= m.n(); ++j) x(j) = xv[j - 1];
      RowBatch set;
      set.start.assign(1, 1, 1);
      multcuts(set, L, H, x, 1e51, 1);
      for (int r = 1; r <= set.rows; ++r) {
        ++rows;
        for (int v = 0; v < 16; ++v) {
          std::vector<double> q(5, 0.0);
          for (int j = 0; j < 4; ++j) q[j] = (v >> j) & 1 ? up[j] : lo[j];
          const double a = activity(set, r, complete(m, q));
          EXPECT_GE(a, set.lower(r) - 1e-10) << c.name << " vertex " << v;
          EXPECT_LE(a, set.upper(r) + 1e-10) << c.name << " vertex " << v;
        }
      }
    }
  }
  EXPECT_GT(rows, 0);
}

TEST(MultCuts, LaterRoundsRunOnlyAfterSignificantRows) {
  Model m(3, 0, 1);
  const int w = m.product({1, 2, 3});
  m.row({{w, 1.0}}, -kOpen, 4);
  m.row({{1, 1.0}}, -kOpen, kOpen);
  m.setup();
  ASSERT_EQ(multmodule().multgroups, 1);
  Arr<double> L, H;
  nodebox(m, {0, 0, 0}, {1, 1, 1}, L, H);
  Arr<double> x(m.n(), 0.5);
  x(w) = 0.5 * 0.5 * 0.5;  // the point agrees with the product: no row
  RowBatch set;
  set.start.assign(1, 1, 1);
  multcutcount.cuts = 0;
  multcuts(set, L, H, x, 1e51, 1);
  EXPECT_EQ(set.rows, 0);
  EXPECT_EQ(multmodule().multagain, 0);
  x(w) = -1;  // far below: a row, but round 2 of this node does not run
  multcuts(set, L, H, x, 1e51, 2);
  EXPECT_EQ(set.rows, 0);
  multcuts(set, L, H, x, 1e51, 1);  // the next node's first round does
  ASSERT_EQ(set.rows, 1);
  EXPECT_EQ(multcutcount.cuts, 1);
  EXPECT_EQ(multmodule().multagain, 1);
  // w >= a.x + b: w's entry is -1 on a row bounded above.
  bool found = false;
  for (int k = set.start(1); k < set.start(2); ++k)
    if (set.col(k) == w) {
      found = true;
      EXPECT_EQ(set.val(k), -1.0);
    }
  EXPECT_TRUE(found);
  EXPECT_LE(set.lower(1), -1e50);
  EXPECT_LT(set.upper(1), 1e50);
}

}  // namespace
}  // namespace tov::multtest
