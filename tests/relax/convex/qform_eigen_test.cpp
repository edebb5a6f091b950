// Eigen rows of the quadratic forms: which forms can write them, that they
// never cut a point where the term variables equal their products (random
// semidefinite and indefinite matrices, random boxes, random LP points and
// anchors), and that the rows at an anchor bound a convex form by its
// tangent plane there.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "relax/convex/cutbuffer.h"
#include "relax/convex/cvxmodelfixture.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/cvxsetup.h"
#include "relax/convex/quadcuts.h"

namespace tov {
namespace {

constexpr double kInf = 1e51;

// The form x'Ax over variables 1..K as the objective row, one auxiliary per
// square (K+1..2K) and per product present (A(i,j) != 0, i < j). aux(i, j)
// gives the auxiliary's column (0 when the product is absent).
struct FormModel {
  int K = 0;
  std::vector<std::vector<int>> aux;
  cvxfixture::Model m;

  FormModel(const std::vector<std::vector<double>>& A, const std::vector<double>& lo,
            const std::vector<double>& up)
      : K(static_cast<int>(A.size())), aux(A.size(), std::vector<int>(A.size(), 0)) {
    std::vector<int> monox, monow, bilx, bily, bilw;
    std::vector<std::pair<int, double>> row;
    int n = K;
    for (int i = 1; i <= K; ++i) {
      aux[i - 1][i - 1] = ++n;
      monox.push_back(i);
      monow.push_back(n);
      row.push_back({n, A[i - 1][i - 1]});
    }
    for (int i = 1; i <= K; ++i)
      for (int j = i + 1; j <= K; ++j) {
        if (A[i - 1][j - 1] == 0) continue;
        aux[i - 1][j - 1] = aux[j - 1][i - 1] = ++n;
        bilx.push_back(i);
        bily.push_back(j);
        bilw.push_back(n);
        row.push_back({n, 2 * A[i - 1][j - 1]});
      }
    m.n = n;
    m.norig = K;
    const int nz = static_cast<int>(row.size());
    m.val.assign(nz);
    m.col.assign(nz);
    for (int k = 1; k <= nz; ++k) {
      m.col(k) = row[static_cast<std::size_t>(k - 1)].first;
      m.val(k) = row[static_cast<std::size_t>(k - 1)].second;
    }
    m.start = cvxfixture::arr<int>({1, nz + 1});
    m.lo = cvxfixture::arr<double>({-kInf});
    m.up = cvxfixture::arr<double>({kInf});
    m.rowtype = cvxfixture::arr<int>({0});
    m.termcodes.assign(n, 1, 0);
    for (std::size_t t = 0; t < monow.size(); ++t)
      m.termcodes(monow[t]) = 10 * static_cast<int>(t + 1) + 3;
    for (std::size_t t = 0; t < bilw.size(); ++t)
      m.termcodes(bilw[t]) = 10 * static_cast<int>(t + 1) + 4;
    m.monox = cvxfixture::arr<int>(monox);
    m.monow = cvxfixture::arr<int>(monow);
    m.monop.assign(K, 1, 2.0);
    m.mmono = K;
    if (!bilw.empty()) {
      m.bilx = cvxfixture::arr<int>(bilx);
      m.bily = cvxfixture::arr<int>(bily);
      m.bilw = cvxfixture::arr<int>(bilw);
      m.mbil = static_cast<int>(bilw.size());
    }
    m.xlo.assign(n);
    m.xup.assign(n);
    for (int j = 1; j <= n; ++j) {
      m.xlo(j) = j <= K ? lo[static_cast<std::size_t>(j - 1)] : -1e30;
      m.xup(j) = j <= K ? up[static_cast<std::size_t>(j - 1)] : 1e30;
    }
    // Product bounds from the box, so that rows may fold small entries.
    for (int i = 1; i <= K; ++i)
      for (int j = i; j <= K; ++j) {
        const int w = aux[i - 1][j - 1];
        if (w == 0) continue;
        const double a = lo[i - 1], b = up[i - 1], c = lo[j - 1], d = up[j - 1];
        double l = std::min(std::min(a * c, a * d), std::min(b * c, b * d));
        const double u = std::max(std::max(a * c, a * d), std::max(b * c, b * d));
        if (i == j && a < 0 && b > 0) l = 0;
        m.xlo(w) = l;
        m.xup(w) = u;
      }
    m.setup();
  }
  // x extended by its true products.
  Arr<double> lift(const std::vector<double>& x) const {
    Arr<double> p(m.n);
    for (int j = 1; j <= K; ++j) p(j) = x[static_cast<std::size_t>(j - 1)];
    for (int i = 1; i <= K; ++i)
      for (int j = i; j <= K; ++j)
        if (aux[i - 1][j - 1] != 0) p(aux[i - 1][j - 1]) = p(i) * p(j);
    return p;
  }
};

// Random symmetric matrices: semidefinite F F' + D (kind 0), indefinite
// (kind 1), dense throughout.
std::vector<std::vector<double>> randommatrix(std::mt19937& g, int K, int kind) {
  std::normal_distribution<double> N(0, 1);
  std::uniform_real_distribution<double> U(0.01, 1);
  std::vector<std::vector<double>> A(static_cast<std::size_t>(K),
                                     std::vector<double>(static_cast<std::size_t>(K), 0));
  std::vector<std::vector<double>> F(static_cast<std::size_t>(K), std::vector<double>(3));
  for (auto& r : F)
    for (double& v : r) v = N(g);
  for (int i = 0; i < K; ++i)
    for (int j = 0; j <= i; ++j) {
      double v = 0;
      if (kind == 0) {
        for (int k = 0; k < 3; ++k) v += F[i][k] * F[j][k];
        if (i == j) v += U(g);
      } else {
        v = N(g);
        if (i == 0 && j == 0) v = std::fabs(v) + 0.5;  // a square the form can start from
      }
      A[i][j] = A[j][i] = v;
    }
  return A;
}

double rowvalue(const CutRowBuffer& b, int r, const Arr<double>& p, double& scale) {
  double v = 0;
  scale = 1 + std::fabs(b.upper(r));
  for (int e = b.start(r); e < b.start(r + 1); ++e) {
    v += b.val(e) * p(b.col(e));
    scale += std::fabs(b.val(e) * p(b.col(e)));
  }
  return v;
}

// The form's round at the LP point x with every product at 0, anchored at z.
void anchoredround(const FormModel& f, const std::vector<double>& x, const std::vector<double>& z,
                   CutRowBuffer& buf) {
  const Arr<double> anchor = f.lift(z);
  Arr<double> p = f.lift(x);
  for (int w = f.K + 1; w <= f.m.n; ++w) p(w) = 0;
  cutbufclear(buf);
  const CutRowBox box(f.m.xlo, f.m.xup);
  quadformcuts(buf, f.m.xlo, f.m.xup, p, kInf, &anchor);
}

// The tangent plane of x'Ax at z, evaluated at x.
double tangentplane(const std::vector<std::vector<double>>& A, const std::vector<double>& z,
                    const std::vector<double>& x) {
  double plane = 0;
  for (std::size_t i = 0; i < A.size(); ++i)
    for (std::size_t j = 0; j < A.size(); ++j)
      plane += A[i][j] * z[i] * z[j] + 2 * A[i][j] * z[j] * (x[i] - z[i]);
  return plane;
}

TEST(EigenRows, WrittenOnlyWhenEveryNeededProductIsATerm) {
  // Dense: every pair present.
  FormModel dense({{2, 1, 0.5}, {1, 3, 1}, {0.5, 1, 4}}, {-1, -1, -1}, {1, 1, 1});
  ASSERT_EQ(cvxmodule().nquad, 1);
  EXPECT_TRUE(eigenrowsof(cvxmodule().quads(1)));
  EXPECT_EQ(cvxmodule().quads(1).eigenrows, 1);
  cvxfree();
  // A path x1-x2-x3 without the product x1*x3: the eigenvectors mix x1 and
  // x3, whose product has no term variable.
  FormModel path({{2, 1, 0}, {1, 3, 1}, {0, 1, 4}}, {-1, -1, -1}, {1, 1, 1});
  ASSERT_EQ(cvxmodule().nquad, 1);
  EXPECT_FALSE(eigenrowsof(cvxmodule().quads(1)));
  EXPECT_EQ(cvxmodule().quads(1).eigenrows, 0);
  cvxfree();
}

TEST(Validity, EigenRowsHoldOnTheProducts) {
  std::mt19937 g(11);
  std::uniform_real_distribution<double> U(-1, 1), V(0, 1);
  int eigenforms = 0, rows = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const int K = 2 + trial % 6, kind = trial % 3 == 2 ? 1 : 0;
    std::vector<double> lo(static_cast<std::size_t>(K)), up(static_cast<std::size_t>(K));
    for (int j = 0; j < K; ++j) {
      const double a = 20 * U(g), b = 20 * U(g);
      lo[j] = std::min(a, b);
      up[j] = std::max(a, b) + 1e-2;
      if (trial % 4 == 0) {  // a box straddling 0
        lo[j] = -std::fabs(a) - 0.5;
        up[j] = std::fabs(b) + 0.5;
      }
    }
    FormModel f(randommatrix(g, K, kind), lo, up);
    if (cvxmodule().nquad != 1) {
      cvxfree();
      continue;
    }
    const QuadForm& q = cvxmodule().quads(1);
    eigenforms += q.eigenrows;
    const Arr<double>& xl = f.m.xlo;
    const Arr<double>& xu = f.m.xup;
    CutRowBuffer buf;
    cutbufclear(buf);
    {
      const CutRowBox box(xl, xu);
      for (int pt = 0; pt < 6; ++pt) {
        // An LP point: x in the box, the products anywhere near theirs.
        std::vector<double> x(static_cast<std::size_t>(K)), z(static_cast<std::size_t>(K));
        for (int j = 0; j < K; ++j) {
          x[j] = lo[j] + V(g) * (up[j] - lo[j]);
          z[j] = lo[j] - 5 + V(g) * (up[j] - lo[j] + 10);  // also outside the box
        }
        Arr<double> p = f.lift(x);
        for (int w = K + 1; w <= f.m.n; ++w) p(w) += 50 * U(g);
        const Arr<double> anchor = f.lift(z);
        quadformcuts(buf, xl, xu, p, kInf, pt % 2 == 0 ? &anchor : nullptr);
      }
    }
    rows += buf.rows;
    for (int k = 0; k < 300; ++k) {
      std::vector<double> x(static_cast<std::size_t>(K));
      for (int j = 0; j < K; ++j) {
        x[j] = lo[j] + V(g) * (up[j] - lo[j]);
        if (k % 5 == 0) x[j] = V(g) < 0.5 ? lo[j] : up[j];  // corners
      }
      const Arr<double> p = f.lift(x);
      for (int r = 1; r <= buf.rows; ++r) {
        double scale = 0;
        const double v = rowvalue(buf, r, p, scale);
        EXPECT_LE(v, buf.upper(r) + 1e-9 * scale) << "trial " << trial << " row " << r;
      }
    }
    cvxfree();
  }
  EXPECT_GT(eigenforms, 30);
  EXPECT_GT(rows, 300);
}

TEST(EigenRows, AnchorRowsBoundAConvexFormByItsTangentPlane) {
  // q = x'Ax, A positive definite. The rows at the anchor z (inside the box)
  // are s_k >= 2 z_k y_k - z_k^2, one per direction; weighted by the
  // eigenvalues they add up to lin(w) >= q(z) + grad q(z)'(x - z). A point
  // whose products make every one of them tight has lin(w) on that plane,
  // so a point with lin(w) just below it violates one of them.
  const std::vector<std::vector<double>> A = {{4, 1, 0.5}, {1, 3, -1}, {0.5, -1, 2}};
  FormModel f(A, {0, 0, 0}, {10, 10, 10});
  ASSERT_EQ(cvxmodule().nquad, 1);
  const QuadForm& q = cvxmodule().quads(1);
  ASSERT_EQ(q.eigenrows, 1);
  ASSERT_EQ(q.negeigs, 0);
  const std::vector<double> z = {2, 3, 1}, x = {5, 1, 4};
  // An LP point at x whose products lie far below: every direction's row
  // at z is written.
  CutRowBuffer buf;
  anchoredround(f, x, z, buf);
  const double plane = tangentplane(A, z, x);
  // Every point (x, w) with lin(w) below the plane by 1e-3 violates a row:
  // try such points with random products.
  std::mt19937 g(3);
  std::uniform_real_distribution<double> U(-30, 30);
  const Arr<double>& lin = f.m.val;
  for (int t = 0; t < 200; ++t) {
    Arr<double> pt = f.lift(x);
    for (int w = 4; w <= f.m.n; ++w) pt(w) = U(g);
    double l = 0;
    for (int k = lin.lb(); k <= lin.ub(); ++k) l += lin(k) * pt(f.m.col(k));
    // Shift the square of x1 so that lin(w) = plane - 1e-3.
    const int w1 = f.aux[0][0];
    pt(w1) += (plane - 1e-3 - l) / A[0][0];
    bool cut = false;
    for (int r = 1; r <= buf.rows && !cut; ++r) {
      double scale = 0;
      cut = rowvalue(buf, r, pt, scale) > buf.upper(r) + 1e-9 * scale;
    }
    EXPECT_TRUE(cut) << "point " << t;
  }
  cvxfree();
}

TEST(EigenRows, AnchorAlsoGivesTheWholePlaneAsOneRow) {
  // Beside the direction rows, the anchor z gives the tangent plane of the
  // whole form as one row: lin(w) >= q(z) + grad q(z)'(x - z), with the
  // form's own coefficients on the term variables.
  const std::vector<std::vector<double>> A = {{4, 1, 0.5}, {1, 3, -1}, {0.5, -1, 2}};
  FormModel f(A, {0, 0, 0}, {10, 10, 10});
  ASSERT_EQ(cvxmodule().nquad, 1);
  ASSERT_EQ(cvxmodule().quads(1).eigenrows, 1);
  const std::vector<double> z = {2, 3, 1}, x = {5, 1, 4};
  CutRowBuffer buf;
  anchoredround(f, x, z, buf);
  // The row whose term coefficients are -lin's (up to a positive factor).
  const Arr<double>& lin = f.m.val;
  int found = 0;
  double factor = 0;
  for (int r = 1; r <= buf.rows && found == 0; ++r) {
    factor = 0;
    bool same = true;
    for (int k = lin.lb(); k <= lin.ub() && same; ++k) {
      double a = 0;
      for (int e = buf.start(r); e < buf.start(r + 1); ++e)
        if (buf.col(e) == f.m.col(k)) a += buf.val(e);
      if (factor == 0) factor = -a / lin(k);
      same = factor > 0 && std::fabs(a + factor * lin(k)) <= 1e-9 * factor * std::fabs(lin(k));
    }
    if (same) found = r;
  }
  ASSERT_GT(found, 0);
  // On every point its violation is factor * (plane(x) - lin(w)).
  std::mt19937 g(5);
  std::uniform_real_distribution<double> U(0, 10), W(-50, 50);
  for (int t = 0; t < 50; ++t) {
    const std::vector<double> y = {U(g), U(g), U(g)};
    Arr<double> pt = f.lift(y);
    for (int w = 4; w <= f.m.n; ++w) pt(w) = W(g);
    const double plane = tangentplane(A, z, y);
    double l = 0;
    for (int k = lin.lb(); k <= lin.ub(); ++k) l += lin(k) * pt(f.m.col(k));
    double scale = 0;
    const double v = rowvalue(buf, found, pt, scale) - buf.upper(found);
    EXPECT_NEAR(v, factor * (plane - l), 1e-9 * scale) << "point " << t;
  }
  cvxfree();
}

}  // namespace
}  // namespace tov
