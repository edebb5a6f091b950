// Facets of the convex envelope of multilinear polynomials over a box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "foundation/options.h"
#include "relax/multilinear/facets.h"
#include "relax/multilinear/multmodule.h"

namespace tov {
namespace {

// A polynomial sum of c(t) * prod x(j) over terms of local variables.
struct Poly {
  int n = 0;
  std::vector<std::vector<int>> terms;
  std::vector<double> coef;
  Arr<int> tstart, tvars;
  Arr<double> tcoef;
  void pack() {
    const int nt = static_cast<int>(terms.size());
    int e = 0;
    for (const auto& t : terms) e += static_cast<int>(t.size());
    tstart.assign(nt + 1);
    tvars.assign(std::max(e, 1));
    tcoef.assign(std::max(nt, 1));
    tstart(1) = 1;
    e = 0;
    for (int t = 1; t <= nt; ++t) {
      for (int j : terms[t - 1]) tvars(++e) = j;
      tstart(t + 1) = e + 1;
      tcoef(t) = coef[t - 1];
    }
  }
  int nt() const { return static_cast<int>(terms.size()); }
};

struct Result {
  int ok = 0, iters = 0;
  Arr<double> facet;
};

Result facets(Poly& p, const std::vector<double>& lo, const std::vector<double>& hi,
              const std::vector<double>& x, double wref) {
  p.pack();
  const int n = p.n;
  Arr<double> L(n), H(n), X(n);
  for (int j = 1; j <= n; ++j) {
    L(j) = lo[j - 1];
    H(j) = hi[j - 1];
    X(j) = x[j - 1];
  }
  Result r;
  r.facet.assign(n + 1, 1, 777.0);
  multfacets(n, p.nt(), p.tstart, p.tvars, p.tcoef, L, H, X, wref, r.ok, r.facet, r.iters);
  return r;
}

void sizework(int M, bool tables) { ASSERT_EQ(multsizework(M, 8, 64, tables), 0); }

Poly product(int n) {
  Poly p;
  p.n = n;
  std::vector<int> all;
  for (int j = 1; j <= n; ++j) all.push_back(j);
  p.terms = {all};
  p.coef = {1.0};
  return p;
}

TEST(EnvelopeFacet, WorkedNumbersOfTheProductOfTwo) {
  for (bool tables : {true, false}) {
    sizework(4, tables);
    Poly p = product(2);
    Result r = facets(p, {0, 0}, {1, 1}, {0.75, 0.5}, -1);
    EXPECT_EQ(r.ok, 1) << tables;
    EXPECT_EQ(r.iters, 2) << tables;
    EXPECT_NEAR(r.facet(1), 1, 1e-12);
    EXPECT_NEAR(r.facet(2), 1, 1e-12);
    EXPECT_NEAR(r.facet(3), -1, 1e-12);
    // The second objective, 0.25, does not exceed 0.3.
    r = facets(p, {0, 0}, {1, 1}, {0.75, 0.5}, 0.3);
    EXPECT_EQ(r.ok, 0);
    // The starting objective 0.5 does not exceed 0.5: no iteration, facet untouched.
    r = facets(p, {0, 0}, {1, 1}, {0.75, 0.5}, 0.5);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.iters, 1);
    EXPECT_EQ(r.facet(1), 777.0);
  }
}

TEST(EnvelopeFacet, ProductWithoutTermsIsZero) {
  Arr<int> ts(1), tv(1), bits(1);
  ts(1) = 1;
  bits(1) = 1;
  Arr<double> tc(1), lo(1, 0.0), hi(1, 1.0);
  EXPECT_EQ(multprod(0, ts, tv, tc, lo, hi, bits), 0.0);
}

double fvalue(const Poly& p, const std::vector<double>& v) {
  double s = 0;
  for (int t = 0; t < p.nt(); ++t) {
    double q = p.coef[t];
    for (int j : p.terms[t]) q *= v[j - 1];
    s += q;
  }
  return s;
}

// Random polynomials over random boxes (mixed signs, ends at 0): a facet
// holds at every vertex of the box, relative 1e-9, and attains a value at x
// above the reference; tables and direct pricing agree on that value.
TEST(EnvelopeFacet, RandomFacetsHoldAtEveryVertex) {
  std::mt19937 gen(20261217);
  std::uniform_real_distribution<double> U(-1, 1);
  int found = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Poly p;
    p.n = 2 + static_cast<int>(gen() % 6);
    const int nt = 1 + static_cast<int>(gen() % 5);
    for (int t = 0; t < nt; ++t) {
      std::vector<int> f;
      for (int j = 1; j <= p.n; ++j)
        if (gen() % 2 == 0) f.push_back(j);
      if (f.size() < 2) f = {1, p.n};
      p.terms.push_back(f);
      p.coef.push_back(std::round(U(gen) * 40) / 10);
    }
    std::vector<double> lo(p.n), hi(p.n), x(p.n);
    for (int j = 0; j < p.n; ++j) {
      const int shape = static_cast<int>(gen() % 4);
      lo[j] = shape == 0 ? 0.0 : 3 * U(gen);
      hi[j] = shape == 1 ? 0.0 : lo[j] + 0.5 + 3 * std::fabs(U(gen));
      if (shape == 1) lo[j] = -0.5 - 3 * std::fabs(U(gen));
      const int at = static_cast<int>(gen() % 5);
      x[j] = at == 0 ? lo[j] : (at == 1 ? hi[j] : lo[j] + (hi[j] - lo[j]) * (0.5 + U(gen) / 2));
    }
    const double wref = fvalue(p, x) - 1 - std::fabs(U(gen)) * 5;
    sizework(8, true);
    Result r = facets(p, lo, hi, x, wref);
    sizework(8, false);
    Result d = facets(p, lo, hi, x, wref);
    ASSERT_EQ(r.ok, d.ok) << trial;
    if (r.ok == 0) continue;
    ++found;
    double scale = 1;
    for (int t = 0; t < p.nt(); ++t) {
      double q = std::fabs(p.coef[t]);
      for (int j : p.terms[t]) q *= std::max(std::fabs(lo[j - 1]), std::fabs(hi[j - 1]));
      scale += q;
    }
    for (int code = 0; code < (1 << p.n); ++code) {
      std::vector<double> v(p.n);
      double aff = r.facet(p.n + 1);
      for (int j = 0; j < p.n; ++j) {
        v[j] = (code >> j) & 1 ? hi[j] : lo[j];
        aff += r.facet(j + 1) * v[j];
      }
      ASSERT_LE(aff, fvalue(p, v) + 1e-9 * scale) << trial << " vertex " << code;
    }
    // Both modes reach the envelope value at x (their facets may differ
    // where several facets attain it).
    double atx = r.facet(p.n + 1), datx = d.facet(p.n + 1);
    for (int j = 0; j < p.n; ++j) {
      atx += r.facet(j + 1) * x[j];
      datx += d.facet(j + 1) * x[j];
    }
    EXPECT_GT(atx, wref - 1e-9 * scale) << trial;
    EXPECT_NEAR(atx, datx, 1e-7 * scale) << trial;
  }
  EXPECT_GT(found, 100);
}

// Vertex tables too small for the box: it is priced without them.
TEST(EnvelopeFacet, BoxLargerThanTheTablesIsPricedDirectly) {
  sizework(6, false);
  MultModule& m = multmodule();
  m.vertexseq.assign(8);
  m.vertexbasic.assign(8);
  m.vertexval.assign(8);
  Poly p = product(5);
  std::vector<double> lo(5, -1), hi(5, 2), x(5, 0.5);
  Result r = facets(p, lo, hi, x, -100);
  ASSERT_EQ(r.ok, 1);
  for (int code = 0; code < 32; ++code) {
    std::vector<double> v(5);
    double aff = r.facet(6);
    for (int j = 0; j < 5; ++j) {
      v[j] = (code >> j) & 1 ? hi[j] : lo[j];
      aff += r.facet(j + 1) * v[j];
    }
    EXPECT_LE(aff, fvalue(p, v) + 1e-9);
  }
}

// The sum of x(i) x(i+1) x(i+2) around a cycle of n variables.
Poly cyclic(int n) {
  Poly p;
  p.n = n;
  for (int i = 1; i <= n; ++i) {
    p.terms.push_back({i, i % n + 1, (i + 1) % n + 1});
    p.coef.push_back(1.0);
  }
  return p;
}

// True when a.v + b <= f(v) (relative 1e-9) at every vertex of the box.
bool holdsatvertices(const Poly& p, const Arr<double>& facet, const std::vector<double>& lo,
                     const std::vector<double>& hi) {
  double scale = 1;
  for (double c : p.coef) scale += std::fabs(c) * 8;
  for (long code = 0; code < (1L << p.n); ++code) {
    std::vector<double> v(p.n);
    double aff = facet(p.n + 1);
    for (int j = 0; j < p.n; ++j) {
      v[j] = (code >> j) & 1 ? hi[j] : lo[j];
      aff += facet(j + 1) * v[j];
    }
    if (!(aff <= fvalue(p, v) + 1e-9 * scale)) return false;
  }
  return true;
}

// The search prices at most its budget of vertices: a box of 16 variables
// (the largest group) gets its facet, one of 22 gives up after a few
// pricing passes instead of pricing 4 million vertices at every pivot.
TEST(EnvelopeFacet, WorkBudgetBoundsTheVerticesPriced) {
  sizework(16, true);
  Poly p = cyclic(16);
  std::vector<double> lo(16, -1), hi(16, 2), x(16, 0.5);
  x[0] = 1.5;
  x[5] = -0.25;
  Result r = facets(p, lo, hi, x, -1000);
  ASSERT_EQ(r.ok, 1);
  EXPECT_GT(r.iters, 16);
  EXPECT_TRUE(holdsatvertices(p, r.facet, lo, hi));

  sizework(22, true);
  Poly big = cyclic(22);
  r = facets(big, std::vector<double>(22, -1), std::vector<double>(22, 2),
             std::vector<double>(22, 0.5), -1000);
  EXPECT_EQ(r.ok, 0);
  EXPECT_LE(r.iters, 8);  // 2^25 vertices: the table and at most 7 passes of 2^22
}

// Past the time limit the search stops at its first reading of the clock
// and gives no facet.
TEST(EnvelopeFacet, TimeLimitStopsTheSearch) {
  sizework(8, true);
  Poly p = cyclic(8);
  std::vector<double> lo(8, -1), hi(8, 2), x(8, 0.5);
  ASSERT_EQ(facets(p, lo, hi, x, -1000).ok, 1);
  const double saved = opt.maxtime;
  opt.maxtime = -1;
  Result r = facets(p, lo, hi, x, -1000);
  opt.maxtime = saved;
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.iters, 1);
}

// Boxes whose vertices cannot all be priced, and degenerate boxes whose
// basis is singular, give no facet.
TEST(EnvelopeFacet, UnverifiableOrSingularSearchesGiveNoFacet) {
  sizework(31, false);
  Poly big = product(31);
  Result r = facets(big, std::vector<double>(31, 0), std::vector<double>(31, 1),
                    std::vector<double>(31, 0.5), -1);
  EXPECT_EQ(r.ok, 0);

  // A variable with equal bounds: every basis holds two proportional rows
  // (its coordinate and the constant), so the weights cannot be solved for.
  Poly p = product(3);
  for (bool tables : {true, false}) {
    sizework(4, tables);
    r = facets(p, {0, 2, 0}, {1, 2, 1}, {0.5, 2, 0.5}, -10);
    EXPECT_EQ(r.ok, 0) << tables;
  }
}

}  // namespace
}  // namespace tov
