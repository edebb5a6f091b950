// The rounding cuts against brute force: small random mixed rows over
// binaries and continuous flows, with variable bounds x <= u y and x >= l y
// among the rows. For every binary point in the node box the continuous
// part is a polytope; no cut may cut off any of its vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "cutsfixture.h"
#include "relax/cuts/cutpool.h"
#include "relax/cuts/flowrow.h"
#include "relax/cuts/mircuts.h"

namespace tov::cutstest {
namespace {

using Point = std::vector<double>;

// Stand-in for an infinite bound while vertices are enumerated: far beyond
// every number of the generated data, so a cut that fails along a ray
// fails at the far vertex.
constexpr double kFar = 1e4;

struct Constraint {
  std::vector<double> a;  // over the continuous variables
  double rhs;             // a . x <= rhs
};

// Solves the k x k system a x = r by elimination with partial pivoting;
// false when it is singular.
bool solve(std::vector<std::vector<double>> a, std::vector<double> r, std::vector<double>& x) {
  const int k = static_cast<int>(r.size());
  for (int c = 0; c < k; ++c) {
    int p = c;
    for (int i = c + 1; i < k; ++i)
      if (std::abs(a[i][c]) > std::abs(a[p][c])) p = i;
    if (std::abs(a[p][c]) < 1e-9) return false;
    std::swap(a[p], a[c]);
    std::swap(r[p], r[c]);
    for (int i = 0; i < k; ++i) {
      if (i == c) continue;
      const double t = a[i][c] / a[c][c];
      for (int j = c; j < k; ++j) a[i][j] -= t * a[c][j];
      r[i] -= t * r[c];
    }
  }
  x.resize(k);
  for (int i = 0; i < k; ++i) x[i] = r[i] / a[i][i];
  return true;
}

// Vertices of {x : every constraint holds}: every choice of k constraints
// met with equality whose solution satisfies all of them.
std::vector<Point> vertices(const std::vector<Constraint>& cons, int k) {
  std::vector<Point> out;
  const int nc = static_cast<int>(cons.size());
  std::vector<int> pick(k);
  std::function<void(int, int)> rec = [&](int d, int from) {
    if (d == k) {
      std::vector<std::vector<double>> a;
      std::vector<double> r;
      for (int i : pick) {
        a.push_back(cons[i].a);
        r.push_back(cons[i].rhs);
      }
      std::vector<double> x;
      if (!solve(a, r, x)) return;
      for (const Constraint& c : cons) {
        double s = 0;
        for (int j = 0; j < k; ++j) s += c.a[j] * x[j];
        if (s > c.rhs + 1e-9 * (1 + std::abs(c.rhs))) return;
      }
      out.push_back(x);
      return;
    }
    for (int i = from; i < nc; ++i) {
      pick[d] = i;
      rec(d + 1, i + 1);
    }
  };
  rec(0, 0);
  return out;
}

struct Instance {
  Model m;
  int nb = 0, nc = 0;
  std::vector<double> nodelo, nodeup;
  Point x;
};

double pick(std::mt19937& g, std::initializer_list<double> v) {
  std::uniform_int_distribution<int> d(0, static_cast<int>(v.size()) - 1);
  return *(v.begin() + d(g));
}

Instance generate(std::mt19937& g) {
  std::uniform_real_distribution<double> u(0, 1);
  std::uniform_int_distribution<int> nbd(1, 3), ncd(1, 3);
  Instance in;
  in.nb = nbd(g);
  in.nc = ncd(g);
  const int nb = in.nb, nc = in.nc, n = nb + nc;
  Model& m = in.m;
  m.vars(nb, nc);
  for (int j = nb; j < n; ++j) {
    const double lo = pick(g, {0, 0, 0, -5, 2});
    m.lo[j] = lo;
    m.up[j] = lo + std::round(u(g) * 20 * 4) / 4 + 0.5;
    const double r = u(g);
    if (r < 0.08)
      m.up[j] = 1e51;
    else if (r < 0.12)
      m.lo[j] = -1e51;
  }
  auto coef = [&](double lo, double hi, bool integral) {
    const double v = lo + (hi - lo) * u(g);
    return integral ? std::round(v) : std::round(v * 100) / 100;
  };
  // Variable bounds of the flows: x <= c + d y or x >= c + d y.
  for (int j = nb + 1; j <= n; ++j) {
    const int nvb = u(g) < 0.75 ? 1 + (u(g) < 0.3) : 0;
    for (int t = 0; t < nvb; ++t) {
      std::uniform_int_distribution<int> bd(1, nb);
      const int y = bd(g);
      const double d = coef(-15, 15, u(g) < 0.6);
      const double c = u(g) < 0.6 ? 0 : coef(-3, 8, true);
      if (d == 0) continue;
      if (u(g) < 0.65)
        m.add({{j, 1}, {y, -d}}, -kNone, c);
      else
        m.add({{j, 1}, {y, -d}}, c, kNone);
    }
  }
  // One or two mixed rows through a random point of the box.
  const int nrows = 1 + (u(g) < 0.4);
  for (int r = 0; r < nrows; ++r) {
    std::vector<std::pair<int, double>> row;
    double act = 0;
    for (int j = 1; j <= n; ++j) {
      const bool cont = j > nb;
      if (!cont && u(g) < 0.4) continue;
      if (cont && u(g) < 0.2 && !row.empty()) continue;
      double a = coef(-10, 10, u(g) < 0.5);
      if (a == 0) a = 1;
      row.emplace_back(j, a);
      double lo = m.lo[j - 1], up = m.up[j - 1];
      if (lo < -1e40) lo = up - 10;
      if (up > 1e40) up = lo + 10;
      act += a * (lo + (up - lo) * u(g));
    }
    bool hascont = false;
    for (auto [j, a] : row) hascont = hascont || j > nb;
    if (!hascont) row.emplace_back(n, 1.0);
    const double slack = std::round(u(g) * 10);
    switch (static_cast<int>(u(g) * 4)) {
      case 0:
        m.add(row, -kNone, std::round(act) + slack);
        break;
      case 1:
        m.add(row, std::round(act) - slack, kNone);
        break;
      case 2:
        m.add(row, std::round(act), std::round(act));
        break;
      default:
        m.add(row, std::round(act) - slack, std::round(act) + slack);
        break;
    }
  }
  // Node box: some continuous ranges tightened, sometimes a binary fixed.
  in.nodelo = m.lo;
  in.nodeup = m.up;
  for (int j = nb; j < n; ++j)
    if (u(g) < 0.25 && m.lo[j] > -1e40 && m.up[j] < 1e40) {
      const double w = m.up[j] - m.lo[j];
      in.nodelo[j] = m.lo[j] + std::round(u(g) * w * 0.4);
      in.nodeup[j] = m.up[j] - std::round(u(g) * w * 0.4);
    }
  if (u(g) < 0.15) {
    std::uniform_int_distribution<int> bd(0, nb - 1);
    const int y = bd(g);
    in.nodelo[y] = in.nodeup[y] = u(g) < 0.5 ? 0 : 1;
  }
  // LP point: fractional binaries, flows inside the node box.
  in.x.assign(n, 0);
  for (int j = 0; j < n; ++j) {
    double lo = in.nodelo[j], up = in.nodeup[j];
    if (lo < -1e40) lo = up - 20;
    if (up > 1e40) up = lo + 20;
    const double r = u(g);
    if (j < nb && lo < up)
      in.x[j] = r < 0.15 ? 0 : r < 0.3 ? 1 : u(g);
    else
      in.x[j] = r < 0.3 ? lo : r < 0.5 ? up : lo + (up - lo) * u(g);
  }
  return in;
}

// Every point of the instance's rows in the node box that is a vertex of
// the continuous part for some binary point.
std::vector<Point> feasible(const Instance& in) {
  const int nb = in.nb, nc = in.nc;
  const Model& m = in.m;
  std::vector<Point> out;
  for (int mask = 0; mask < (1 << nb); ++mask) {
    Point y(nb);
    bool inbox = true;
    for (int b = 0; b < nb; ++b) {
      y[b] = (mask >> b) & 1;
      inbox = inbox && y[b] >= in.nodelo[b] && y[b] <= in.nodeup[b];
    }
    if (!inbox) continue;
    std::vector<Constraint> cons;
    for (int j = 0; j < nc; ++j) {
      const double lo = std::max(in.nodelo[nb + j], -kFar), up = std::min(in.nodeup[nb + j], kFar);
      Constraint c{std::vector<double>(nc, 0.0), up};
      c.a[j] = 1;
      cons.push_back(c);
      c.a[j] = -1;
      c.rhs = -lo;
      cons.push_back(c);
    }
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
      std::vector<double> a(nc, 0.0);
      double fixed = 0;
      for (auto [j, v] : m.rows[i]) {
        if (j <= nb)
          fixed += v * y[j - 1];
        else
          a[j - nb - 1] += v;
      }
      if (m.rowup[i] < 1e39) cons.push_back({a, m.rowup[i] - fixed});
      if (m.rowlo[i] > -1e39) {
        std::vector<double> na(a);
        for (double& v : na) v = -v;
        cons.push_back({na, fixed - m.rowlo[i]});
      }
    }
    for (const Point& xc : vertices(cons, nc)) {
      Point p(y);
      p.insert(p.end(), xc.begin(), xc.end());
      out.push_back(p);
    }
  }
  return out;
}

TEST_F(CutsTest, RoundingCutsNeverCutOffAFeasiblePoint) {
  std::mt19937 g(20261218);
  int cuts = 0, tried = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    Instance in = generate(g);
    in.m.setup();
    ASSERT_TRUE(miprelstate().mirbuilt);
    Arr<double> lo(in.m.n()), up(in.m.n()), x(in.m.n());
    for (int j = 1; j <= in.m.n(); ++j) {
      lo(j) = in.nodelo[j - 1];
      up(j) = in.nodeup[j - 1];
      x(j) = in.x[j - 1];
    }
    mircuts(in.m.lin, lo, up, x);
    const MipCutPool& P = mipcutpool();
    if (P.ncuts > 0) {
      ++tried;
      const std::vector<Point> pts = feasible(in);
      for (int c = 1; c <= P.ncuts; ++c) {
        ++cuts;
        for (const Point& p : pts) {
          double act = 0, mag = 0;
          for (int k = P.start(c); k < P.start(c) + P.len(c); ++k) {
            act += P.coef(k) * p[P.col(k) - 1];
            mag += std::abs(P.coef(k) * p[P.col(k) - 1]);
          }
          if (act > P.up(c) + 1e-7 * (1 + mag + std::abs(P.up(c)))) {
            std::ostringstream os;
            os << "trial " << trial << " cut " << c << ":";
            for (int k = P.start(c); k < P.start(c) + P.len(c); ++k)
              os << " " << P.coef(k) << "*x" << P.col(k);
            os << " <= " << P.up(c) << "; point";
            for (double v : p) os << " " << v;
            os << "; rows";
            for (std::size_t i = 0; i < in.m.rows.size(); ++i) {
              os << " [" << in.m.rowlo[i] << " <=";
              for (auto [j, a] : in.m.rows[i]) os << " " << a << "*x" << j;
              os << " <= " << in.m.rowup[i] << "]";
            }
            os << "; box";
            for (int j = 0; j < in.m.n(); ++j)
              os << " [" << in.nodelo[j] << "," << in.nodeup[j] << "]";
            FAIL() << os.str();
          }
        }
      }
    }
    miprelfree();
    miprelreset();
  }
  // The random rows do give cuts to check.
  EXPECT_GT(tried, 150);
  EXPECT_GT(cuts, 300);
}

// Rows on binaries where some weights are 0.01 or less: a cover may pass the
// right-hand side by no more than such weights, and then no excess is left
// to round with. Every cut is checked against all binary points of the row.
TEST_F(CutsTest, RoundingCutsOfRowsWithTinyWeightsStayValid) {
  std::mt19937 g(5);
  std::uniform_real_distribution<double> u(0, 1);
  int cuts = 0;
  for (int trial = 0; trial < 5000; ++trial) {
    Model m;
    m.vars(4, 1);
    m.add({{5, 1}}, -kNone, 1);
    m.setup();
    MirWork& W = mirwork();
    std::vector<double> a(4);
    for (double& v : a) {
      v = u(g) < 0.5 ? std::round(u(g) * 10 - 5) : u(g) * 0.02 - 0.01;
      if (v == 0) v = 1;
    }
    const double rhs = std::round(u(g) * 8 - 2) + (u(g) < 0.5 ? 0 : u(g) * 0.02 - 0.01);
    W.mirnz = 4;
    for (int j = 1; j <= 4; ++j) {
      W.mirrowcol(j) = j;
      W.mirrowval(j) = a[j - 1];
    }
    W.mirrhs = rhs;
    Arr<double> x(5, 0.0);
    for (int j = 1; j <= 4; ++j) {
      const double r = u(g);
      x(j) = r < 0.3 ? 0 : r < 0.6 ? 1 : u(g);
    }
    mirrow(m.xlo, m.xup, x);
    const MipCutPool& P = mipcutpool();
    for (int c = 1; c <= P.ncuts; ++c) {
      ++cuts;
      for (int mask = 0; mask < 16; ++mask) {
        double s = 0, act = 0;
        for (int j = 0; j < 4; ++j) s += a[j] * ((mask >> j) & 1);
        if (s > rhs + 1e-12) continue;
        for (int k = P.start(c); k < P.start(c) + P.len(c); ++k)
          act += P.coef(k) * ((mask >> (P.col(k) - 1)) & 1);
        ASSERT_LE(act, P.up(c) + 1e-9) << "trial " << trial << " cut " << c << " point " << mask;
      }
    }
    miprelfree();
    miprelreset();
  }
  EXPECT_GT(cuts, 1000);
}

}  // namespace
}  // namespace tov::cutstest
