// Grouping of quadratic terms and the eigenvalue verdicts on their forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convexity/eigen.h"

namespace tov {
namespace {

struct QTerm {
  int x, y;     // factors (x == y: a square)
  double coef;  // coefficient of the term
};

// A quadratic part held as row entries 1..nt: entry e carries term e.
class FormFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(eigensetup(3), 0); }
  void TearDown() override { eigenfree(); }

  // Collects the terms, groups them and returns per group (in group order)
  // the number of eigenvalues failing the given test.
  std::vector<int> verdicts(const std::vector<QTerm>& terms, EigSide side, bool inclusive) {
    coef_.assign(static_cast<int>(terms.size()));
    int nv = 0, nt = 0;
    for (std::size_t e = 1; e <= terms.size(); ++e) {
      coef_(static_cast<int>(e)) = terms[e - 1].coef;
      EXPECT_EQ(eigaddterm(0, nv, 0, nt, static_cast<int>(e), terms[e - 1].x, terms[e - 1].y), 0);
    }
    int ng = 0, maxsize = 0;
    EXPECT_EQ(eiggroupsat(nv, 0, nt, 0, ng, maxsize), 0);
    auto factors = [&](int e, int& x, int& y) {
      x = terms[static_cast<std::size_t>(e - 1)].x;
      y = terms[static_cast<std::size_t>(e - 1)].y;
    };
    std::vector<int> out;
    int voff = 0, toff = 0;
    EigenWork& w = eigenwork();
    for (int g = 1; g <= ng; ++g) {
      const int k = w.eiggrpnvar(g), m = w.eiggrpnterm(g);
      EXPECT_EQ(eigbuild(k, voff, m, toff, factors, coef_), 0);
      int nbad = -1;
      EXPECT_EQ(eigfailcount(k, side, inclusive, nbad), 0);
      out.push_back(nbad);
      voff += k;
      toff += m;
    }
    return out;
  }

  Arr<double> coef_;
};

struct FormCase {
  const char* name;
  std::vector<QTerm> terms;
  std::vector<int> convexfails;   // per group: eigenvalues below -1e-8
  std::vector<int> concavefails;  // per group: eigenvalues above 1e-8
};

TEST_F(FormFixture, CurvatureOfFormsByGroup) {
  const std::vector<FormCase> cases = {
      {"positive definite 3x3", {{1, 1, 2}, {2, 2, 2}, {3, 3, 2}, {1, 2, 1}, {2, 3, -1}}, {0}, {3}},
      {"negative definite 3x3", {{1, 1, -2}, {2, 2, -2}, {3, 3, -2}, {1, 3, 1}, {2, 3, 0.5}}, {3}, {0}},
      {"rank one square of a sum (x+y+z)^2",
       {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {1, 2, 2}, {1, 3, 2}, {2, 3, 2}}, {0}, {1}},
      {"rank one 2x2 (x+y)^2", {{1, 1, 1}, {2, 2, 1}, {1, 2, 2}}, {0}, {1}},
      {"indefinite 2x2 x^2-3xy+y^2", {{1, 1, 1}, {2, 2, 1}, {1, 2, -3}}, {1}, {1}},
      {"passes every 2x2 minor, one negative eigenvalue",
       {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {1, 2, 1.8}, {1, 3, 1.8}, {2, 3, -1.8}}, {1}, {2}},
      {"products only: indefinite", {{1, 2, 1}, {2, 3, 1}, {1, 3, 1}}, {2}, {1}},
      {"lone squares are 1x1 groups", {{1, 1, 3}, {2, 2, -2}}, {0, 1}, {1, 0}},
      {"two components, one indefinite",
       {{1, 1, 1}, {2, 2, 1}, {1, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}, {3, 4, 3}, {4, 5, 1}},
       {0, 1}, {2, 2}},
      {"zero form", {{1, 1, 0}, {2, 2, 0}, {1, 2, 0}}, {0}, {0}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verdicts(c.terms, EigSide::convex, true), c.convexfails);
    EXPECT_EQ(verdicts(c.terms, EigSide::concave, true), c.concavefails);
  }
}

// An eigenvalue of exactly -1e-8 passes the strict test and fails the
// inclusive one; the same holds for both closed-form and LAPACK orders.
TEST_F(FormFixture, BoundaryEigenvalueStrictAndInclusive) {
  const std::vector<std::vector<QTerm>> forms = {
      {{1, 1, -1e-8}, {2, 2, 1}, {1, 2, 0}},
      {{1, 1, -1e-8}, {2, 2, 1}, {3, 3, 1}, {1, 2, 0}, {2, 3, 0}},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.size());
    EXPECT_EQ(verdicts(f, EigSide::convex, false), std::vector<int>{0});
    EXPECT_EQ(verdicts(f, EigSide::convex, true), std::vector<int>{1});
  }
}

// A tiny positive square next to a large negative one has a determinant above
// -1e-8, but the form is far from convex.
TEST_F(FormFixture, TwoByTwoDecidedByEigenvaluesNotDeterminant) {
  const std::vector<QTerm> f = {{1, 1, 1e-12}, {2, 2, -1000}, {1, 2, 0}};
  EXPECT_EQ(verdicts(f, EigSide::convex, false), std::vector<int>{1});
  EXPECT_EQ(verdicts(f, EigSide::concave, false), std::vector<int>{0});
}

TEST_F(FormFixture, GroupsAreConnectedComponentsInFormerOrder) {
  // zw first; yz links x*y to it only in a second sweep; u^2 stands alone.
  const std::vector<QTerm> terms = {{3, 4, 1}, {1, 2, 1}, {5, 5, 1}, {2, 3, 1}};
  int nv = 0, nt = 0;
  for (int e = 1; e <= 4; ++e)
    ASSERT_EQ(eigaddterm(0, nv, 0, nt, e, terms[e - 1].x, terms[e - 1].y), 0);
  EXPECT_EQ(nv, 5);
  int ng = 0, maxsize = 0;
  ASSERT_EQ(eiggroupsat(nv, 0, nt, 0, ng, maxsize), 0);
  EigenWork& w = eigenwork();
  ASSERT_EQ(ng, 2);
  EXPECT_EQ(maxsize, 4);
  EXPECT_EQ(w.eiggrpnvar(1), 4);
  EXPECT_EQ(w.eiggrpnterm(1), 3);
  EXPECT_EQ(w.eiggrpnvar(2), 1);
  EXPECT_EQ(w.eiggrpnterm(2), 1);
  const std::vector<int> vars = {w.compvar(1), w.compvar(2), w.compvar(3), w.compvar(4),
                                 w.compvar(5)};
  EXPECT_EQ(vars, (std::vector<int>{3, 4, 1, 2, 5}));
  const std::vector<int> entries = {w.compcoef(1), w.compcoef(2), w.compcoef(3), w.compcoef(4)};
  EXPECT_EQ(entries, (std::vector<int>{1, 2, 4, 3}));
}

// Stretches after offsets leave the lists in front of them alone, and the
// lists grow past the sizes given at set-up (more variables than announced).
TEST_F(FormFixture, StretchesAfterOffsetsGrowPastSetupSizes) {
  EigenWork& w = eigenwork();
  int nv = 0, nt = 0;
  ASSERT_EQ(eigaddterm(0, nv, 0, nt, 7, 40, 40), 0);
  const int voff = nv, toff = nt;
  nv = nt = 0;
  std::vector<QTerm> terms;
  for (int v = 1; v <= 12; ++v) terms.push_back({v, v, 1.0});
  for (int v = 1; v < 12; ++v) terms.push_back({v, v + 1, 0.5});
  Arr<double> coef(static_cast<int>(terms.size()));
  for (std::size_t e = 1; e <= terms.size(); ++e) {
    coef(static_cast<int>(e)) = terms[e - 1].coef;
    ASSERT_EQ(eigaddterm(voff, nv, toff, nt, static_cast<int>(e), terms[e - 1].x,
                         terms[e - 1].y),
              0);
  }
  EXPECT_EQ(nv, 12);
  int ng = 0, maxsize = 0;
  ASSERT_EQ(eiggroupsat(nv, voff, nt, toff, ng, maxsize), 0);
  EXPECT_EQ(ng, 1);
  auto factors = [&](int e, int& x, int& y) {
    x = terms[static_cast<std::size_t>(e - 1)].x;
    y = terms[static_cast<std::size_t>(e - 1)].y;
  };
  ASSERT_EQ(eigbuild(12, voff, nt, toff, factors, coef), 0);
  int nbad = -1;
  ASSERT_EQ(eigfailcount(12, EigSide::convex, true, nbad), 0);
  EXPECT_EQ(nbad, 0);  // tridiagonal with 1 on the diagonal and 1/4 beside it
  EXPECT_EQ(w.compvar(1), 40);
  EXPECT_EQ(w.compcoef(1), 7);
}

}  // namespace
}  // namespace tov
