// Envelope groups found by the set-up in models read by the real front end:
// every row of the cut round holds at true points of the model, whose
// auxiliary variables are computed from the reformulation's terms and
// defining rows (not from the group records), so that a group recorded
// with the wrong terms, exponents or coefficients shows as a cut-off point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frontend/call.h"
#include "relax/bilinear/envfixture.h"
#include "search/searchfixture.h"

namespace {

using envtest::Node;
using envtest::rowexcess;
using envtest::runround;

constexpr double kTol = 1e-9;

// x^p as the reformulation means it: integral exponents exactly.
double power(double x, double p) {
  const double r = std::round(p);
  return std::fabs(p - r) <= 1e-12 ? std::pow(x, r) : std::pow(x, p);
}

// Every variable of the handed-over model at the original values orig (index 0
// unused): the term results and the linearly defined auxiliaries solved in
// turn until nothing more follows; NaN where a value is not defined.
std::vector<double> truevalues(const std::vector<double>& orig) {
  const tov::HandOver& h = tov::handover();
  std::vector<double> v(static_cast<std::size_t>(h.n) + 1, NAN);
  auto at = [&](int j) -> double& { return v[static_cast<std::size_t>(j)]; };
  for (int j = 1; j <= h.norig; ++j) at(j) = orig[static_cast<std::size_t>(j)];
  std::vector<bool> done(static_cast<std::size_t>(h.n) + 1, false);
  for (int j = 1; j <= h.norig; ++j) done[static_cast<std::size_t>(j)] = true;
  for (bool moved = true; moved;) {
    moved = false;
    for (int j = h.norig + 1; j <= h.n; ++j) {
      if (done[static_cast<std::size_t>(j)]) continue;
      const int c = h.termcodes(j), k = c % 10, t = c / 10;
      bool ready = true;
      double value = NAN;
      if (k == 1) {
        ready = done[static_cast<std::size_t>(h.logx(t))];
        value = std::log(at(h.logx(t)));
      } else if (k == 2) {
        ready = done[static_cast<std::size_t>(h.powx(t))];
        value = std::pow(h.powa(t), at(h.powx(t)));
      } else if (k == 3) {
        ready = done[static_cast<std::size_t>(h.monox(t))];
        value = power(at(h.monox(t)), h.monop(t));
      } else if (k == 4) {
        // w = x*y with the code on the largest index, the one it defines.
        const int x = h.bilx(t), y = h.bily(t), w = h.bilw(t);
        if (j == w) {
          ready = done[static_cast<std::size_t>(x)] && done[static_cast<std::size_t>(y)];
          value = at(x) * at(y);
        } else {
          const int other = j == x ? y : x;
          ready = done[static_cast<std::size_t>(other)] && done[static_cast<std::size_t>(w)];
          value = at(w) / at(other);
        }
      } else if (k == 0 && t >= 1) {
        // Row t of the first linear matrix is row t of the final one.
        double s = h.finlo(t), coef = 0;
        for (int q = h.finstart(t); q < h.finstart(t + 1); ++q) {
          const int col = h.fincol(q);
          if (col == j) {
            coef += h.finval(q);
          } else if (!done[static_cast<std::size_t>(col)]) {
            ready = false;
          } else {
            s -= h.finval(q) * at(col);
          }
        }
        value = s / coef;
      } else {
        ready = false;
      }
      if (!ready) continue;
      at(j) = value;
      done[static_cast<std::size_t>(j)] = true;
      moved = true;
    }
  }
  for (int j = 1; j <= h.n; ++j)
    if (!done[static_cast<std::size_t>(j)]) ADD_FAILURE() << "variable " << j << " not defined";
  return v;
}

// Models of two variables x (1) and y (2) whose rows hold products of
// powers, exponentials and logarithms, powers of such products,
// compositions with a sum of both, and an exponential of x*y.
struct FrontModel {
  const char* what;
  const char* text;
  double xl, xu, yl, yu;
};

const std::vector<FrontModel> kModels = {
    {"powers", "e1: x^2*y^3 <= 20;\ne2: x^1.5*y^-1 >= 0.2;\n", 0.5, 3, 0.5, 2.5},
    {"power of a product", "e1: (x*y^2)^3 <= 50;\ne2: (x^2*y)^-1 >= 0.01;\n", 0.4, 2, 0.5, 2},
    {"across 0", "e1: (x*y)^2 <= 9;\ne2: x^3*y^2 >= -4;\n", -2, 1.5, -1, 2},
    // Even powers taken to odd or fractional ones: |x|^3 y^1.5 and |x y|^3.
    {"even powers", "e1: (x^2*y)^1.5 <= 10;\ne2: ((x*y)^2)^1.5 >= 0.5;\n", -2, 1.5, 0.2, 2},
    {"exp and log", "e1: exp(x)*log(y) <= 9;\ne2: x^2*2^y >= 1;\ne3: log(x)*y^2 <= 6;\n", 0.5,
     2, 1.2, 3},
    {"compositions", "e1: (x - 2*y + 5)^3 <= 40;\ne2: exp(0.5*x + y) <= 30;\n"
     "e3: log(x + 3*y) >= 0.2;\ne4: (2*x + y)^0.5 <= 3;\n", 0.5, 2.5, 0.3, 2},
    {"exponential of a product", "e1: exp(x*y) <= 12;\ne2: 3^(x*y) >= 1.5;\n", 0.2, 2, 0.1, 1.5},
};

std::string modeltext(const FrontModel& m) {
  std::ostringstream os;
  int rows = 0;
  for (const char* c = m.text; *c != 0; ++c) rows += *c == '\n';
  os << "VARIABLES x, y;\nLOWER_BOUNDS { x: " << m.xl << "; y: " << m.yl << "; }\n"
     << "UPPER_BOUNDS { x: " << m.xu << "; y: " << m.yu << "; }\nEQUATIONS ";
  for (int r = 1; r <= rows; ++r) os << (r > 1 ? ", " : "") << "e" << r;
  os << ";\n" << m.text << "OBJ: minimize x + y;\n";
  return os.str();
}

// The true points of a box of (x, y): corners, edges and a grid inside.
std::vector<std::vector<double>> truepoints(double xl, double xu, double yl, double yu) {
  std::vector<std::vector<double>> pts;
  for (int i = 0; i <= 8; ++i)
    for (int k = 0; k <= 8; ++k) {
      const std::vector<double> v =
          truevalues({0, xl + (xu - xl) * i / 8.0, yl + (yu - yl) * k / 8.0});
      bool finite = true;
      for (std::size_t j = 1; j < v.size(); ++j) finite = finite && std::isfinite(v[j]);
      if (finite) pts.push_back(v);
    }
  return pts;
}

TEST(EnvelopeFrontEnd, RowsOfDetectedGroupsHoldOnTheModel) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  int kinds[4] = {0, 0, 0, 0};
  long checked = 0;
  for (const FrontModel& m : kModels) {
    ASSERT_EQ(tov::testmodel::parsefresh(modeltext(m)), 0) << m.what;
    tov::handoverbuild("problem", "/nonexistent/options", "/nonexistent/sum", "/nonexistent/res",
                       "/nonexistent/tim");
    const std::vector<tov::LdenvGroup> groups = tov::ldenvmodule().groups;
    const int n = tov::handover().n;
    EXPECT_FALSE(groups.empty()) << m.what;
    for (const tov::LdenvGroup& g : groups) {
      ++kinds[g.kind];
      for (int trial = 0; trial < 60; ++trial) {
        // A box inside the model's, now and then a narrow one.
        double xl = m.xl + U(rng) * (m.xu - m.xl), xu = m.xl + U(rng) * (m.xu - m.xl);
        double yl = m.yl + U(rng) * (m.yu - m.yl), yu = m.yl + U(rng) * (m.yu - m.yl);
        if (xl > xu) std::swap(xl, xu);
        if (yl > yu) std::swap(yl, yu);
        if (trial % 10 == 3) xu = xl + 1e-6;
        if (trial % 10 == 7) yu = yl + 1e-6;
        const std::vector<std::vector<double>> pts = truepoints(xl, xu, yl, yu);
        if (pts.empty()) continue;
        // The box of each auxiliary: the range of its true values.
        Node node(n);
        node.set(1, xl, xu, 0);
        node.set(2, yl, yu, 0);
        for (int j = 3; j <= n; ++j) {
          double lo = HUGE_VAL, up = -HUGE_VAL;
          for (const auto& v : pts) {
            lo = std::fmin(lo, v[static_cast<std::size_t>(j)]);
            up = std::fmax(up, v[static_cast<std::size_t>(j)]);
          }
          node.set(j, lo, up, 0);
        }
        // The point: inside, at an end or a hair inside one, with the
        // auxiliaries at their values there and w off its value.
        const double sx = trial % 4 == 0 ? 0 : (trial % 4 == 1 ? 1e-9 : U(rng));
        const double sy = trial % 3 == 0 ? 1 : U(rng);
        const std::vector<double> at =
            truevalues({0, xl + sx * (xu - xl), yl + sy * (yu - yl)});
        for (int j = 1; j <= n; ++j) node.pt(j) = at[static_cast<std::size_t>(j)];
        const int w = g.indices[2];
        const double fw = at[static_cast<std::size_t>(w)];
        if (!std::isfinite(fw)) continue;
        node.pt(w) = fw + (trial % 2 == 0 ? 1 : -1) * (0.01 + U(rng)) * (1 + std::fabs(fw));
        const tov::RoundRowSet rows = runround({g}, node);
        for (int r = 1; r <= rows.rows; ++r) {
          ++checked;
          for (const auto& v : pts) {
            const double e = rowexcess(rows, r, v);
            ASSERT_LE(e, kTol) << m.what << ": group kind " << g.kind << " (" << g.indices[0]
                               << ", " << g.indices[1] << ", " << w << ") box x [" << xl << ", "
                               << xu << "] y [" << yl << ", " << yu << "] cuts off x = " << v[1]
                               << ", y = " << v[2] << ", w = " << v[static_cast<std::size_t>(w)];
          }
        }
      }
    }
  }
  tov::testmodel::releasemodel();
  tov::ldenvfree();
  // The models reach groups of products, compositions and a^(x*y), and
  // their rounds make rows.
  EXPECT_GT(kinds[1], 0);
  EXPECT_GT(kinds[2], 0);
  EXPECT_GT(kinds[3], 0);
  EXPECT_GT(checked, 200);
}

}  // namespace
