// Every cut family against brute force: on small random rows, no cut may
// cut off an integer point that satisfies the rows it came from.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "cutsfixture.h"
#include "relax/cuts/clique.h"
#include "relax/cuts/conflict.h"
#include "relax/cuts/cutpool.h"
#include "relax/cuts/gubcover.h"
#include "relax/cuts/implic.h"

namespace tov::cutstest {
namespace {

using Point = std::vector<double>;

bool satisfies(const Model& m, const Point& x) {
  for (std::size_t i = 0; i < m.rows.size(); ++i) {
    double s = 0;
    for (auto [j, a] : m.rows[i]) s += a * x[j - 1];
    const double tol = 1e-9 * (1 + std::abs(s));
    if (s < m.rowlo[i] - tol || s > m.rowup[i] + tol) return false;
  }
  return true;
}

std::vector<Point> binarypoints(const Model& m, int nb) {
  std::vector<Point> f;
  for (int mask = 0; mask < (1 << nb); ++mask) {
    Point x(m.n(), 0.0);
    for (int j = 0; j < nb; ++j) x[j] = (mask >> j) & 1;
    if (satisfies(m, x)) f.push_back(x);
  }
  return f;
}

// Every row of the buffer holds at every point of f; returns the rows.
int checkrows(const CutRowBuffer& b, const std::vector<Point>& f, const std::string& what) {
  for (int r = 1; r <= b.rows; ++r)
    for (const Point& x : f) {
      const double a = activity(b, r, x);
      EXPECT_LE(a, b.upper(r) + 1e-6) << what << " row " << r;
      EXPECT_GE(a, b.lower(r) - 1e-6) << what << " row " << r;
    }
  return b.rows;
}

// The pool's cuts as LP rows at the given node, checked against f; returns
// their number.
int checkpool(int node, const std::vector<Point>& f, int trial) {
  CutRowBuffer b;
  cutbufclear(b);
  int nodenz = 0, nodecuts = 0;
  miprelstate().mipnode = node;
  cutpooltolp(b, nodenz, nodecuts);
  return checkrows(b, f, "trial " + std::to_string(trial));
}

Arr<double> toarr(const Point& p) {
  Arr<double> x(static_cast<int>(p.size()));
  for (int j = 1; j <= static_cast<int>(p.size()); ++j) x(j) = p[j - 1];
  return x;
}

double coefficient(std::mt19937& g) {
  std::uniform_int_distribution<int> kind(0, 5);
  std::uniform_int_distribution<int> iv(-9, 9);
  std::uniform_real_distribution<double> rv(-10, 10);
  switch (kind(g)) {
    case 0:
      return std::round(rv(g) * 100) / 100;
    case 1:
      return rv(g) / 3.0;
    case 2:
      return std::abs(iv(g)) + 1;
    default:
      return iv(g);
  }
}

Point lppoint(std::mt19937& g, int n) {
  std::uniform_real_distribution<double> u(0, 1);
  Point x(n);
  for (double& v : x) {
    const double r = u(g);
    v = r < 0.2 ? 0.0 : r < 0.4 ? 1.0 : u(g);
  }
  return x;
}

TEST_F(CutsTest, KnapsackCoverCutsNeverCutOffAFeasiblePoint) {
  std::mt19937 g(20261217);
  std::uniform_int_distribution<int> size(2, 8), sense(0, 3);
  std::uniform_real_distribution<double> u(0, 1);
  int cuts = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int nb = size(g);
    Model m;
    m.vars(nb);
    std::vector<std::pair<int, double>> row;
    double lo = 0, hi = 0;
    for (int j = 1; j <= nb; ++j) {
      const double a = coefficient(g);
      row.push_back({j, a});
      (a < 0 ? lo : hi) += a;
    }
    const double rhs = std::round((lo + (hi - lo) * u(g)) * 4) / 4;
    const int s = sense(g);
    if (s == 0) m.add(row, -kNone, rhs);
    if (s == 1) m.add(row, rhs, kNone);
    if (s == 2) m.add(row, rhs, rhs + (hi - lo) * 0.3);
    if (s == 3) m.add(row, rhs - (hi - lo) * 0.3, rhs);
    m.setup();
    const std::vector<Point> f = binarypoints(m, nb);
    for (int k = 0; k < 5; ++k) {
      Arr<double> x = toarr(lppoint(g, nb));
      CutRowBuffer b;
      cutbufclear(b);
      miprelcuts(nb, b, m.xlo, m.xup, x, m.lin, 1, 1);
      cuts += checkrows(b, f, "trial " + std::to_string(trial));
    }
    miprelfree();
    miprelreset();
  }
  EXPECT_GT(cuts, 50);  // the rows do give cuts
}

// Conflicts are every pair of literals that no feasible point makes both
// true; a random part of them goes into the graph.
TEST_F(CutsTest, CliqueCutsAndFixingsKeepEveryFeasiblePoint) {
  std::mt19937 g(7);
  std::uniform_int_distribution<int> size(3, 8);
  std::uniform_real_distribution<double> u(0, 1);
  int cuts = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const int nb = size(g);
    Model m;
    m.vars(nb);
    // a set-packing row, possibly with complemented entries
    std::vector<std::pair<int, double>> gub;
    int neg = 0;
    for (int j = 1; j <= nb; ++j)
      if (u(g) < 0.5) {
        const double a = u(g) < 0.3 ? -1 : 1;
        neg += a < 0;
        gub.push_back({j, a});
      }
    if (gub.size() >= 2) m.add(gub, -kNone, 1 - neg);
    std::vector<std::pair<int, double>> row;
    double sum = 0;
    for (int j = 1; j <= nb; ++j) {
      const double a = std::abs(coefficient(g)) + 1;
      row.push_back({j, a});
      sum += a;
    }
    m.add(row, -kNone, std::round(sum * (0.3 + 0.4 * u(g))));
    m.setup();
    const std::vector<Point> f = binarypoints(m, nb);
    auto val = [&](const Point& x, int l) { return l <= nb ? x[l - 1] : 1 - x[l - nb - 1]; };
    for (int p = 1; p <= 2 * nb; ++p)
      for (int q = p + 1; q <= 2 * nb; ++q) {
        if (q == p + nb) continue;
        bool both = false;
        for (const Point& x : f) both = both || (val(x, p) > 0.5 && val(x, q) > 0.5);
        if (!both && u(g) < 0.7) cgaddedge(p, q);
      }
    cgsave();
    // Fixing a binary keeps every feasible point with that value.
    for (int j = 1; j <= nb; ++j)
      for (int v = 0; v <= 1; ++v) {
        Arr<double> lo(nb, 0.0), up(nb, 1.0);
        int changed = 0;
        cgfixvar(j, v, true, lo, up, changed);
        for (const Point& x : f) {
          if (x[j - 1] != v) continue;
          for (int i = 1; i <= nb; ++i) {
            EXPECT_GE(x[i - 1], lo(i)) << trial << " fix " << j << "=" << v;
            EXPECT_LE(x[i - 1], up(i)) << trial << " fix " << j << "=" << v;
          }
        }
      }
    for (int k = 0; k < 5; ++k) {
      cliquecuts(toarr(lppoint(g, nb)), m.lin);
      cuts += checkpool(1, f, trial);
    }
    miprelfree();
    miprelreset();
  }
  EXPECT_GT(cuts, 50);
}

// Knapsack rows over binaries that also lie in set-packing rows, with
// literals in those rows and complements of them.
TEST_F(CutsTest, GubCoverCutsNeverCutOffAFeasiblePoint) {
  std::mt19937 g(31);
  std::uniform_int_distribution<int> size(3, 8), pick(0, 99);
  std::uniform_real_distribution<double> u(0, 1);
  int cuts = 0, separated = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int nb = size(g);
    Model m;
    m.vars(nb);
    for (int rows = 0; rows < 2; ++rows) {
      std::vector<std::pair<int, double>> gub;
      int neg = 0;
      for (int j = 1; j <= nb; ++j)
        if (u(g) < 0.5) {
          const double a = u(g) < 0.35 ? -1 : 1;
          neg += a < 0;
          gub.push_back({j, a});
        }
      if (gub.size() >= 2) m.add(gub, -kNone, 1 - neg);
    }
    std::vector<std::pair<int, double>> row;
    double lo = 0, hi = 0;
    for (int j = 1; j <= nb; ++j) {
      const double a = (pick(g) < 25 ? -1 : 1) * (1 + pick(g) % 9);
      row.push_back({j, a});
      (a < 0 ? lo : hi) += a;
    }
    const double rhs = std::round(lo + (hi - lo) * (0.2 + 0.5 * u(g)));
    if (pick(g) < 70)
      m.add(row, -kNone, rhs);
    else
      m.add(row, rhs, kNone);
    m.setup();
    const std::vector<Point> f = binarypoints(m, nb);
    if (f.empty()) {
      miprelfree();
      miprelreset();
      continue;
    }
    for (int k = 0; k < 6; ++k) {
      // points near the feasible set: mixtures of two feasible points
      const Point& a = f[pick(g) % f.size()];
      const Point& c = f[pick(g) % f.size()];
      const double t = u(g);
      Arr<double> x(nb);
      for (int j = 1; j <= nb; ++j) x(j) = k < 3 ? t * a[j - 1] + (1 - t) * c[j - 1] : u(g);
      gubcovcuts(x);
      separated += mipcutpool().ncuts;
      cuts += checkpool(1, f, trial);
    }
    miprelfree();
    miprelreset();
  }
  EXPECT_GT(cuts, 30);
}

// One binary, one continuous variable, one row of the two: the cuts hold
// at both ends of the continuous variable's feasible range for each value
// of the binary, within the node box.
TEST_F(CutsTest, ImplicationCutsHoldOverTheNodeBox) {
  std::mt19937 g(99);
  std::uniform_real_distribution<double> u(0, 1);
  std::uniform_int_distribution<int> sense(0, 2);
  int cuts = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Model m;
    m.vars(1, 1, -5, 15);
    const double ab = std::round(coefficient(g) * 2), ao = (u(g) < 0.5 ? -1 : 1) * (0.5 + 3 * u(g));
    const double rhs = std::round((u(g) * 20 - 10) * 2) / 2;
    const int s = sense(g);
    m.add({{2, ao}, {1, ab}}, s == 0 ? -kNone : rhs - (s == 2 ? 6 : 0), s == 1 ? kNone : rhs);
    m.setup();
    const double nlo = -5 + 5 * u(g), nup = 15 - 5 * u(g);
    Arr<double> lo(2), up(2);
    lo(1) = 0;
    up(1) = 1;
    lo(2) = nlo;
    up(2) = nup;
    std::vector<Point> ends;
    for (int y = 0; y <= 1; ++y) {
      // feasible x range of the row with y fixed, inside the node box
      double a = nlo, b = nup;
      const double l = m.rowlo[0], h = m.rowup[0];
      const double lx = ao > 0 ? (l - ab * y) / ao : (h - ab * y) / ao;
      const double hx = ao > 0 ? (h - ab * y) / ao : (l - ab * y) / ao;
      if (std::isfinite(lx) && std::abs(lx) < 1e30) a = std::max(a, lx);
      if (std::isfinite(hx) && std::abs(hx) < 1e30) b = std::min(b, hx);
      if (a <= b) {
        ends.push_back({static_cast<double>(y), a});
        ends.push_back({static_cast<double>(y), b});
      }
    }
    for (int k = 0; k < 5; ++k) {
      Arr<double> x(2);
      x(1) = u(g);
      x(2) = nlo + (nup - nlo) * u(g);
      implcuts(x, lo, up);
      cuts += checkpool(2, ends, trial);
    }
    miprelfree();
    miprelreset();
  }
  EXPECT_GT(cuts, 50);
}

}  // namespace
}  // namespace tov::cutstest
