// No product row cuts off a true point: random models of a linear row and a
// row-defined variable times a multiplier, over random boxes (touching,
// straddling and avoiding 0), with the rows written into the linear matrix,
// the base rows of a node and the round rows at random LP points, each
// checked at true points of the node (products computed, the source row and
// the definition satisfied).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>

#include "bil_fixture.h"
#include "relax/bilinear/bilstats.h"

namespace tov {
namespace {

using bilfixture::Model;
using bilfixture::Node;
using bilfixture::Row;
using bilfixture::Written;

constexpr double kAux = 1e30;

struct Interval {
  double lo, up;
};

Interval times(Interval a, Interval b) {
  const double c[4] = {a.lo * b.lo, a.lo * b.up, a.up * b.lo, a.up * b.up};
  return {*std::min_element(c, c + 4), *std::max_element(c, c + 4)};
}

// One random model: variables 1 z, 2..k+1 x, y = k+2, then the introduced
// v = k+3 (defined by row 2), products w_i = x_i*y, wv = v*y and, when y
// occurs in a row, the square yy = y^2.
class Trial {
 public:
  Trial(std::mt19937& rng, int k) : rng_(rng), k_(k) {}

  int x(int i) const { return 1 + i; }  // i = 1..k
  int y() const { return k_ + 2; }
  int v() const { return k_ + 3; }
  int w(int i) const { return k_ + 3 + i; }
  int wv() const { return 2 * k_ + 4; }
  int yy() const { return 2 * k_ + 5; }
  int n() const { return 2 * k_ + 5; }

  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  bool coin(double p = 0.5) { return uniform(0, 1) < p; }

  // A set-up box of one of five kinds: touching 0 from above or below,
  // straddling 0, positive, negative.
  Interval setupbox() {
    const double a = uniform(0.1, 5), b = uniform(0.1, 5);
    switch (std::uniform_int_distribution<int>(0, 4)(rng_)) {
      case 0: return {0, a};
      case 1: return {-a, 0};
      case 2: return {-a, b};
      case 3: return {std::min(a, b), std::max(a, b) + 0.5};
      default: return {-std::max(a, b) - 0.5, -std::min(a, b)};
    }
  }

  // A node box inside s: s itself, a random part of it, or the part on one
  // side of 0 when s straddles it.
  Interval nodebox(Interval s) {
    const int kind = std::uniform_int_distribution<int>(0, 3)(rng_);
    if (kind == 0) return s;
    if (kind == 3 && s.lo < 0 && s.up > 0) return coin() ? Interval{s.lo, 0} : Interval{0, s.up};
    double a = uniform(s.lo, s.up), b = uniform(s.lo, s.up);
    if (a > b) std::swap(a, b);
    return {a, b};
  }

  void build() {
    m_ = std::make_unique<Model>(n(), k_ + 2);
    Model& m = *m_;
    yinrow_ = coin(0.3);
    const bool ysquared = yinrow_;
    // Row 1: sum a_i x_i (+ a_y y) within [L, U], bounds chosen below.
    Row r1{{}, {}, 0, 0};
    for (int i = 1; i <= k_; ++i) {
      r1.cols.push_back(x(i));
      r1.vals.push_back(nonzero());
    }
    if (yinrow_) {
      r1.cols.push_back(y());
      r1.vals.push_back(nonzero());
    }
    // Row 2: sum c_i x_i (+ c_y y) - d v = b.
    Row r2{{}, {}, 0, 0};
    for (int i = 1; i <= k_; ++i) {
      r2.cols.push_back(x(i));
      r2.vals.push_back(nonzero());
    }
    if (yinrow_ && coin()) {
      r2.cols.push_back(y());
      r2.vals.push_back(nonzero());
    }
    d_ = (coin() ? 1 : -1) * uniform(0.5, 2);
    r2.cols.push_back(v());
    r2.vals.push_back(-d_);
    r2.lo = r2.up = uniform(-3, 3);
    // Entries in a random order: readers must not rely on it.
    shuffle(r1);
    shuffle(r2);
    m.rows = {r1, r2};
    for (int i = 1; i <= k_; ++i) m.bil.push_back({x(i), y(), w(i)});
    if (coin()) {
      m.bil.push_back({v(), y(), wv()});
    } else {
      m.bil.push_back({y(), v(), wv()});
    }
    if (ysquared) m.squares.push_back({y(), yy()});
    m.defrow[static_cast<std::size_t>(v())] = 2;

    // Set-up and node boxes of the original variables; the introduced ones
    // have none at the set-up and the ranges of their relations at the node.
    setup_.assign(static_cast<std::size_t>(n()) + 1, Interval{-kAux, kAux});
    node_ = setup_;
    for (int j = 2; j <= y(); ++j) {
      setup_[static_cast<std::size_t>(j)] = setupbox();
      node_[static_cast<std::size_t>(j)] = nodebox(setup_[static_cast<std::size_t>(j)]);
    }
    const Interval yb = node_[static_cast<std::size_t>(y())];
    Interval vb{-r2.lo, -r2.lo};
    for (std::size_t q = 0; q + 1 < r2.cols.size(); ++q) {
      const Interval t = times({r2.vals[q], r2.vals[q]}, node_[static_cast<std::size_t>(r2.cols[q])]);
      vb = {vb.lo + t.lo, vb.up + t.up};
    }
    vb = times(vb, {1 / d_, 1 / d_});
    node_[static_cast<std::size_t>(v())] = vb;
    for (int i = 1; i <= k_; ++i) node_[static_cast<std::size_t>(w(i))] = times(node_[static_cast<std::size_t>(x(i))], yb);
    node_[static_cast<std::size_t>(wv())] = times(vb, yb);
    node_[static_cast<std::size_t>(yy())] =
        yb.lo < 0 && yb.up > 0 ? Interval{0, std::max(yb.lo * yb.lo, yb.up * yb.up)} : times(yb, yb);
    for (int j = 1; j <= n(); ++j) {
      m.xlo[static_cast<std::size_t>(j)] = setup_[static_cast<std::size_t>(j)].lo;
      m.xup[static_cast<std::size_t>(j)] = setup_[static_cast<std::size_t>(j)].up;
    }
    m.xlo[1] = -10;
    m.xup[1] = 10;
    // Row 1's bounds from its activity over sampled points of the node box.
    std::vector<double> acts;
    for (int s = 0; s < 50; ++s) acts.push_back(activity(m.rows[0], boxpoint()));
    std::sort(acts.begin(), acts.end());
    const double lo = acts[static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 20)(rng_))];
    const double up = acts[static_cast<std::size_t>(std::uniform_int_distribution<int>(29, 49)(rng_))];
    switch (std::uniform_int_distribution<int>(0, 3)(rng_)) {
      case 0: m.rows[0].lo = m.rows[0].up = acts[25]; break;
      case 1: m.rows[0].lo = -1e51; m.rows[0].up = up; break;
      case 2: m.rows[0].lo = lo; m.rows[0].up = 1e51; break;
      default: m.rows[0].lo = lo; m.rows[0].up = up; break;
    }
    m.setup();
  }

  Model& model() { return *m_; }

  std::vector<double> lows() const { return ends(true); }
  std::vector<double> ups() const { return ends(false); }

  // A point of the node box for the original variables (others 0).
  std::vector<double> boxpoint() {
    std::vector<double> p(static_cast<std::size_t>(n()) + 1, 0.0);
    for (int j = 2; j <= y(); ++j) {
      const Interval b = node_[static_cast<std::size_t>(j)];
      // Corners and 0 now and then: the rows are tight there.
      const int pick = std::uniform_int_distribution<int>(0, 5)(rng_);
      p[static_cast<std::size_t>(j)] = pick == 0 ? b.lo : pick == 1 ? b.up : uniform(b.lo, b.up);
      if (pick == 2 && b.lo <= 0 && b.up >= 0) p[static_cast<std::size_t>(j)] = 0;
    }
    return p;
  }

  // A true point: the source row holds (an equality is solved for its first
  // x), v follows its definition, the products are computed. False when none
  // was found.
  bool truepoint(std::vector<double>& p) {
    const Model& m = *m_;
    const Row& r1 = m.rows[0];
    for (int attempt = 0; attempt < 50; ++attempt) {
      p = boxpoint();
      if (r1.lo == r1.up) {
        const std::size_t q = r1.cols[0] == y() ? 1 : 0;
        const int c = r1.cols[q];
        p[static_cast<std::size_t>(c)] = 0;
        const double rest = activity(r1, p);
        p[static_cast<std::size_t>(c)] = (r1.up - rest) / r1.vals[q];
        const Interval b = node_[static_cast<std::size_t>(c)];
        if (p[static_cast<std::size_t>(c)] < b.lo || p[static_cast<std::size_t>(c)] > b.up) continue;
      } else {
        const double a = activity(r1, p);
        if (a < r1.lo || a > r1.up) continue;
      }
      const Row& r2 = m.rows[1];
      double s = -r2.lo;
      for (std::size_t q = 0; q < r2.cols.size(); ++q)
        if (r2.cols[q] != v()) s += r2.vals[q] * p[static_cast<std::size_t>(r2.cols[q])];
      p[static_cast<std::size_t>(v())] = s / d_;
      const double yv = p[static_cast<std::size_t>(y())];
      for (int i = 1; i <= k_; ++i) p[static_cast<std::size_t>(w(i))] = p[static_cast<std::size_t>(x(i))] * yv;
      p[static_cast<std::size_t>(wv())] = p[static_cast<std::size_t>(v())] * yv;
      p[static_cast<std::size_t>(yy())] = yv * yv;
      return true;
    }
    return false;
  }

  // An LP point: anywhere in a box twice the node's, products at random.
  std::vector<double> lppoint() {
    std::vector<double> p(static_cast<std::size_t>(n()) + 1, 0.0);
    for (int j = 2; j <= n(); ++j) {
      const Interval b = node_[static_cast<std::size_t>(j)];
      const double h = b.up - b.lo;
      p[static_cast<std::size_t>(j)] = coin(0.8) ? uniform(b.lo, b.up) : uniform(b.lo - h / 2, b.up + h / 2);
    }
    return p;
  }

 private:
  double nonzero() { return (coin() ? 1 : -1) * uniform(0.2, 3); }

  void shuffle(Row& r) {
    std::vector<std::size_t> o(r.cols.size());
    for (std::size_t i = 0; i < o.size(); ++i) o[i] = i;
    std::shuffle(o.begin(), o.end(), rng_);
    Row s = r;
    for (std::size_t i = 0; i < o.size(); ++i) {
      s.cols[i] = r.cols[o[i]];
      s.vals[i] = r.vals[o[i]];
    }
    r = s;
  }

  static double activity(const Row& r, const std::vector<double>& p) {
    double s = 0;
    for (std::size_t q = 0; q < r.cols.size(); ++q) s += r.vals[q] * p[static_cast<std::size_t>(r.cols[q])];
    return s;
  }

  std::vector<double> ends(bool low) const {
    std::vector<double> e(static_cast<std::size_t>(n()) + 1, 0.0);
    for (int j = 1; j <= n(); ++j) e[static_cast<std::size_t>(j)] = low ? node_[static_cast<std::size_t>(j)].lo : node_[static_cast<std::size_t>(j)].up;
    e[1] = low ? -10 : 10;
    return e;
  }

  std::mt19937& rng_;
  int k_;
  double d_ = 1;
  bool yinrow_ = false;
  std::unique_ptr<Model> m_;
  std::vector<Interval> setup_, node_;
};

// The worst violation of the row at p relative to the size of its terms.
double relviolation(const Written& r, const std::vector<double>& p) {
  double act = 0, scale = 1;
  for (std::size_t i = 0; i < r.col.size(); ++i) {
    const double t = r.val[i] * p[static_cast<std::size_t>(r.col[i])];
    act += t;
    scale = std::max(scale, std::fabs(t));
  }
  double worst = 0;
  if (r.lo > -1e50) {
    worst = std::max(worst, (r.lo - act) / std::max(scale, std::fabs(r.lo)));
  }
  if (r.up < 1e50) {
    worst = std::max(worst, (act - r.up) / std::max(scale, std::fabs(r.up)));
  }
  return worst;
}

std::string describe(const Written& r) {
  std::ostringstream s;
  s << r.lo << " <=";
  for (std::size_t i = 0; i < r.col.size(); ++i) s << " " << r.val[i] << "*x" << r.col[i];
  s << " <= " << r.up;
  return s.str();
}

TEST(BilValidity, NoProductRowCutsOffATruePoint) {
  std::mt19937 rng(20261217);
  long long totals[6] = {0, 0, 0, 0, 0, 0};
  long long checked = 0;
  for (int trial = 0; trial < 400; ++trial) {
    Trial t(rng, 2 + trial % 2);
    t.build();
    Model& m = t.model();
    std::vector<std::pair<const char*, Written>> rows;
    for (const Written& r : m.fixedrows()) rows.push_back({"fixed", r});
    const Node base(m, t.lows(), t.ups());
    for (const Written& r : bilfixture::baserows(base)) rows.push_back({"base", r});
    for (int q = 0; q < 20; ++q) {
      const Node node(m, t.lows(), t.ups(), t.lppoint(), 1);
      for (const Written& r : bilfixture::cutrows(node)) rows.push_back({"round", r});
    }
    for (int c = 0; c < 6; ++c) totals[c] += bilcutcounts.counts[c];
    std::vector<double> p;
    for (int s = 0; s < 200; ++s) {
      if (!t.truepoint(p)) break;
      for (const auto& [kind, r] : rows) {
        ++checked;
        const double v = relviolation(r, p);
        ASSERT_LE(v, 1e-9) << "trial " << trial << ", " << kind << " row " << describe(r);
      }
    }
    bilrelfree();
  }
  // Every kind of row was made and checked.
  for (int c = 0; c < 6; ++c) EXPECT_GT(totals[c], 0) << "count slot " << c;
  EXPECT_GT(checked, 100000);
}

}  // namespace
}  // namespace tov
