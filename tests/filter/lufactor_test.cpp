// Sparse basis factors: set-up in every mode, solves with B and B^T, column
// exchanges through the Schur complement and refactorization, checked
// against dense LAPACK solves of the same basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "filter/fsdlu.h"
#include "filter/fsdstate.h"
#include "relax/convex/lapack.h"

namespace tov {
namespace {

// A random problem: n variables, m general constraints with sparse columns,
// kept in the Jacobian store layout (column 0 is the objective gradient).
struct Store {
  int n = 0, m = 0;
  std::vector<double> a;   // a[1..maxa]
  std::vector<int> ai;     // ai[0] = pointer block position
  std::vector<std::vector<std::pair<int, double>>> cols;  // 1..m

  void build() {
    a.assign(1, 0.0);
    std::vector<int> idx(1, 0), ptr;
    ptr.push_back(1);  // column 0: empty
    ptr.push_back(1);
    for (int j = 1; j <= m; ++j) {
      for (auto& [v, val] : cols[j]) {
        a.push_back(val);
        idx.push_back(v);
      }
      ptr.push_back(static_cast<int>(a.size()));
    }
    ai = idx;
    ai[0] = static_cast<int>(ai.size());
    for (int p : ptr) ai.push_back(p);
    // Column j occupies ptr[j]..ptr[j+1]-1; ptr holds columns 0..m+1.
  }
  // Dense column of constraint index c (by variable, 0-based).
  std::vector<double> column(int c) const {
    std::vector<double> d(n, 0.0);
    if (c <= n) {
      d[c - 1] = 1.0;
    } else {
      for (auto& [v, val] : cols[c - n]) d[v - 1] += val;
    }
    return d;
  }
};

using Column = std::vector<std::pair<int, double>>;

// A store of n variables with the given general columns 1..m.
Store makestore(int n, const std::vector<Column>& cols) {
  Store s;
  s.n = n;
  s.m = static_cast<int>(cols.size());
  s.cols.assign(1, {});
  s.cols.insert(s.cols.end(), cols.begin(), cols.end());
  s.build();
  return s;
}

Store randomstore(int n, int m, int perCol, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> val(-2.0, 2.0);
  std::uniform_int_distribution<int> var(1, n);
  Store s;
  s.n = n;
  s.m = m;
  s.cols.assign(m + 1, {});
  for (int j = 1; j <= m; ++j) {
    std::set<int> used;
    const int cnt = 1 + static_cast<int>(rng() % perCol);
    while (static_cast<int>(used.size()) < cnt) used.insert(var(rng));
    for (int v : used) s.cols[j].push_back({v, val(rng)});
  }
  s.build();
  return s;
}

// Factor areas sized generously unless a test asks otherwise.
struct Areas {
  std::vector<double> r;
  std::vector<int> i;
  std::vector<double> e;
  std::vector<int> actlist;
};

void resetwords(int mxmc, double tol) {
  fsdresetshared();
  luw = LuWords();
  fsd.mxmc = mxmc;
  fsd.tol = tol;
}

LuStartArgs startargs(const Store& s, Areas& ar, int mode, int nact, long rfree = 200000,
                      long ifree = 200000) {
  const int ncon = s.n + s.m;
  ar.r.assign(rfree + 1, 0.0);
  ar.i.assign(ifree + 1, 0);
  if (ar.e.size() != static_cast<size_t>(ncon + 1)) ar.e.assign(ncon + 1, 0.0);
  if (ar.actlist.size() != static_cast<size_t>(ncon + 1)) ar.actlist.assign(ncon + 1, 0);
  LuStartArgs a;
  a.n = s.n;
  a.ncon = ncon;
  a.nlist = ncon;
  a.a = s.a.data();
  a.aindex = s.ai.data();
  a.nact = nact;
  a.e = ar.e.data();
  a.actlist = ar.actlist.data();
  a.lur = ar.r.data();
  a.lui = ar.i.data();
  a.mode = mode;
  a.rfree = rfree;
  a.ifree = ifree;
  a.mxws = rfree;
  a.mxlws = ifree;
  return a;
}

// Dense solve M X = B (column-major, n x n, nrhs columns); returns info.
int densesolve(int n, std::vector<double> M, std::vector<double>& B, int nrhs) {
  std::vector<int> piv(n);
  int info = 0;
  dgesv_(&n, &nrhs, M.data(), &n, piv.data(), B.data(), &n, &info);
  return info;
}

std::vector<int> basislist(const Store& s, Areas& ar) {
  int* b = lubasis(ar.i.data());
  return std::vector<int>(b + 1, b + s.n + 1);
}

std::vector<double> densebasis(const Store& s, const std::vector<int>& basis) {
  std::vector<double> B(static_cast<size_t>(s.n) * s.n);
  for (int i = 0; i < s.n; ++i) {
    auto c = s.column(basis[i]);
    std::copy(c.begin(), c.end(), B.begin() + static_cast<long>(i) * s.n);
  }
  return B;
}

std::vector<double> transpose(int n, const std::vector<double>& M) {
  std::vector<double> T(M.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) T[j * n + i] = M[i * n + j];
  return T;
}

double relerr(const std::vector<double>& x, const std::vector<double>& ref) {
  double num = 0.0, den = 1.0;
  for (size_t i = 0; i < x.size(); ++i) {
    num = std::max(num, std::fabs(x[i] - ref[i]));
    den = std::max(den, std::fabs(ref[i]));
  }
  return num / den;
}

// Checks every solve and the weights of the current basis against LAPACK.
void checkfactors(const Store& s, Areas& ar, std::mt19937& rng, double tol = 1e-8,
                  bool weights = true) {
  const int n = s.n, ncon = s.n + s.m;
  auto basis = basislist(s, ar);
  std::set<int> distinct(basis.begin(), basis.end());
  ASSERT_EQ(static_cast<int>(distinct.size()), n);
  for (int c = 1; c <= ncon; ++c)
    ASSERT_EQ(ar.e[c] > 0.0, distinct.count(c) == 1) << "weight sign of " << c;
  auto B = densebasis(s, basis);
  auto BT = transpose(n, B);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  const double* a = s.a.data();
  const int* ai = s.ai.data();
  double* lur = ar.r.data();
  int* lui = ar.i.data();

  // B x = b.
  std::vector<double> b(n + 1), x(ncon + 1, 0.0);
  for (int i = 1; i <= n; ++i) b[i] = val(rng);
  lusolve(n, a, ai, 0, b.data(), x.data(), lur, lui);
  std::vector<double> ref(b.begin() + 1, b.end());
  ASSERT_EQ(densesolve(n, B, ref, 1), 0);
  std::vector<double> got(n);
  for (int i = 0; i < n; ++i) got[i] = x[basis[i]];
  EXPECT_LT(relerr(got, ref), tol) << "B x = b";

  // B x = a_q for a few non-basic q.
  for (int t = 0; t < 3; ++t) {
    int q = 1 + static_cast<int>(rng() % ncon);
    if (distinct.count(q)) continue;
    std::fill(x.begin(), x.end(), 0.0);
    lusolve(n, a, ai, q, nullptr, x.data(), lur, lui);
    ref = s.column(q);
    ASSERT_EQ(densesolve(n, B, ref, 1), 0);
    for (int i = 0; i < n; ++i) got[i] = x[basis[i]];
    EXPECT_LT(relerr(got, ref), tol) << "B x = a_q, q = " << q;
  }

  // B^T x = b with garbage at the non-basic entries of b.
  std::vector<double> bc(ncon + 1), xv(n + 1);
  for (int c = 1; c <= ncon; ++c) bc[c] = val(rng);
  std::vector<double> bkeep = bc;
  double nrm = -1.0;
  lutsolve(n, a, ai, 0, bc.data(), xv.data(), lur, lui, nrm);
  EXPECT_EQ(bc, bkeep) << "right-hand side restored";
  ref.assign(n, 0.0);
  for (int i = 0; i < n; ++i) ref[i] = bc[basis[i]];
  ASSERT_EQ(densesolve(n, BT, ref, 1), 0);
  got.assign(xv.begin() + 1, xv.end());
  EXPECT_LT(relerr(got, ref), tol) << "B^T x = b";

  // Rows of B^-1 and the weights: e(p) is the row's norm.
  for (int pos = 0; pos < n; ++pos) {
    const int p = basis[pos];
    lutsolve(n, a, ai, p, nullptr, xv.data(), lur, lui, nrm);
    ref.assign(n, 0.0);
    ref[pos] = 1.0;
    ASSERT_EQ(densesolve(n, BT, ref, 1), 0);
    got.assign(xv.begin() + 1, xv.end());
    EXPECT_LT(relerr(got, ref), tol) << "row of B^-1 for " << p;
    double rn = 0.0;
    for (double v : ref) rn += v * v;
    rn = std::sqrt(rn);
    EXPECT_NEAR(nrm, rn, 1e-8 * std::max(1.0, rn));
    // The weights are updated, not recomputed: allow for drift.
    if (weights) {
      EXPECT_NEAR(ar.e[p], std::max(rn, fsd.wmin), 1e-4 * std::max(1.0, rn)) << "weight of " << p;
    }
  }
}

double densedet_abs_cond(const Store& s, const std::vector<int>& basis) {
  // Returns the smallest |pivot| of a dense LU (a cheap singularity guard).
  int n = s.n;
  auto B = densebasis(s, basis);
  std::vector<int> piv(n);
  int info = 0, nrhs = 0;
  std::vector<double> dummy(n);
  dgesv_(&n, &nrhs, B.data(), &n, piv.data(), dummy.data(), &n, &info);
  if (info != 0) return 0.0;
  double mn = 1e300;
  for (int i = 0; i < n; ++i) mn = std::min(mn, std::fabs(B[i * n + i]));
  return mn;
}

// Lists the indices 1..ncon not among actlist[1..nact] behind them (inactive).
void completelist(std::vector<int>& actlist, int nact, int ncon) {
  std::vector<bool> in(ncon + 1, false);
  for (int i = 1; i <= nact; ++i) in[std::abs(actlist[i])] = true;
  int t = nact;
  for (int j = 1; j <= ncon; ++j)
    if (!in[j]) actlist[++t] = j;
}

// The list 1..ncon, nothing active.
void plainlist(Areas& ar, int ncon) {
  ar.actlist.assign(ncon + 1, 0);
  for (int j = 1; j <= ncon; ++j) ar.actlist[j] = j;
}

// A random basic p and a non-basic q that leave the basis well conditioned;
// q is 0 when no such q turned up.
void pickexchange(const Store& s, Areas& ar, std::mt19937& rng, int& p, int& q) {
  const int ncon = s.n + s.m;
  auto basis = basislist(s, ar);
  std::set<int> in(basis.begin(), basis.end());
  p = basis[rng() % s.n];
  q = 0;
  for (int t = 0; t < 50 && q == 0; ++t) {
    const int cand = 1 + static_cast<int>(rng() % ncon);
    if (in.count(cand)) continue;
    auto trial = basis;
    std::replace(trial.begin(), trial.end(), p, cand);
    if (densedet_abs_cond(s, trial) > 1e-3) q = cand;
  }
}

LuUpdateArgs updateargs(const Store& s, Areas& ar, int p, int q) {
  LuUpdateArgs u;
  u.p = p;
  u.q = q;
  u.n = s.n;
  u.ncon = s.n + s.m;
  u.a = s.a.data();
  u.aindex = s.ai.data();
  u.e = ar.e.data();
  u.lur = ar.r.data();
  u.lui = ar.i.data();
  return u;
}

TEST(LuFactorTest, StartUpModesAgreeWithDenseSolves) {
  struct Case {
    int mode;
    int n, m, perCol;
    unsigned seed;
  };
  const Case cases[] = {{0, 12, 9, 3, 1}, {2, 15, 14, 4, 2}, {2, 30, 40, 3, 3}, {1, 10, 6, 3, 4},
                        {2, 40, 30, 6, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " seed " << c.seed);
    resetwords(25, 1e-12);
    Store s = randomstore(c.n, c.m, c.perCol, c.seed);
    Areas ar;
    std::mt19937 rng(c.seed);
    ar.actlist.assign(s.n + s.m + 1, 0);
    int nact = 0;
    if (c.mode == 1) {
      // A few bounds, listed with signs.
      for (int v = 1; v <= 4; ++v) ar.actlist[++nact] = v % 2 ? v : -v;
    } else if (c.mode == 2) {
      // Half the general constraints and a few bounds.
      for (int j = 1; j <= s.m && nact < s.n - 2; j += 2) ar.actlist[++nact] = -(s.n + j);
      ar.actlist[++nact] = 3;
      ar.actlist[++nact] = -5;
    }
    completelist(ar.actlist, nact, s.n + s.m);
    LuStartArgs a = startargs(s, ar, c.mode, nact);
    start_up(a);
    ASSERT_EQ(a.failcode, 0);
    auto basis = basislist(s, ar);
    // actlist(1..n) lists the basis; the listed bounds stay basic.
    std::multiset<int> fromlist, frombasis(basis.begin(), basis.end());
    for (int i = 1; i <= s.n; ++i) fromlist.insert(std::abs(ar.actlist[i]));
    EXPECT_EQ(fromlist, frombasis);
    if (c.mode == 0) {
      EXPECT_EQ(fsd.m2, s.n);
    }
    if (c.mode == 1) {
      for (int v = 1; v <= 4; ++v) EXPECT_EQ(frombasis.count(v), 1u);
      for (int i = 1; i <= s.n; ++i) EXPECT_GT(ar.actlist[i], 0);  // unit columns positive
    }
    if (c.mode == 2) {
      EXPECT_GT(fsd.m1, 0);
    }
    checkfactors(s, ar, rng);
  }
}

TEST(LuFactorTest, DependentColumnIsLeftOutOfTheBasis) {
  resetwords(25, 1e-6);
  const Store s = makestore(4, {{{1, 1.0}, {2, 1.0}},
                                {{2, 1.0}, {3, 2.0}},
                                {{1, 1.0}, {2, 2.0}, {3, 2.0}},  // col1 + col2: dependent
                                {{4, 0.0}}});                    // an empty-valued column
  Areas ar;
  ar.actlist.assign(9, 0);
  ar.actlist[1] = 5;
  ar.actlist[2] = 6;
  ar.actlist[3] = 7;
  ar.actlist[4] = 8;
  for (int j = 1; j <= 4; ++j) ar.actlist[4 + j] = j;
  LuStartArgs a = startargs(s, ar, 2, 4);
  start_up(a);
  ASSERT_EQ(a.failcode, 0);
  EXPECT_EQ(fsd.m1, 2);
  EXPECT_EQ((ar.e[5] == 0.0) + (ar.e[6] == 0.0) + (ar.e[7] == 0.0), 1);
  EXPECT_EQ(ar.e[8], 0.0);
  std::mt19937 rng(7);
  checkfactors(s, ar, rng);
}

// Random exchanges: every kind of Schur update and many refactorizations.
TEST(LuFactorTest, ExchangesAgreeWithDenseSolvesThroughRefactorizations) {
  struct Case {
    int mxmc, n, m, perCol, steps;
    unsigned seed;
    double tol;
  };
  const Case cases[] = {{3, 8, 10, 3, 120, 11, 1e-12}, {5, 20, 25, 4, 200, 12, 1e-6},
                        {25, 40, 60, 4, 150, 13, 1e-6}, {1, 6, 6, 3, 60, 14, 1e-12}};
  int kinds[4] = {0, 0, 0, 0};  // border, row replaced, column replaced, shrink
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    resetwords(c.mxmc, c.tol);
    Store s = randomstore(c.n, c.m, c.perCol, c.seed);
    Areas ar;
    const int ncon = s.n + s.m;
    plainlist(ar, ncon);
    LuStartArgs a = startargs(s, ar, 0, 0);
    start_up(a);
    ASSERT_EQ(a.failcode, 0);
    std::mt19937 rng(c.seed);
    int pivots = 0, done = 0, refactors = 0;
    for (int step = 0; step < c.steps; ++step) {
      int p, q;
      pickexchange(s, ar, rng, p, q);
      if (q == 0) continue;
      // Half of the exchanges reuse the caller's solves, half recompute.
      if (rng() % 2) {
        double nrm;
        std::vector<double> xv(s.n + 1), x(ncon + 1);
        lutsolve(s.n, s.a.data(), s.ai.data(), p, nullptr, xv.data(), ar.r.data(),
                 ar.i.data(), nrm);
        ar.e[p] = nrm;
        lusolve(s.n, s.a.data(), s.ai.data(), q, nullptr, x.data(), ar.r.data(), ar.i.data());
      } else {
        lustale();
      }
      const int before = fsd.nupd;
      LuUpdateArgs u = updateargs(s, ar, p, q);
      u.pivots = pivots;
      luupdate(u);
      ASSERT_EQ(u.failcode, 0) << "step " << step;
      EXPECT_EQ(u.pivots, pivots + 1);
      pivots = u.pivots;
      if (before == fsd.mxmc && fsd.nupd == 0) ++refactors;
      ++kinds[(luw.pslot != 0) * 2 + (luw.qslot != 0)];
      ++done;
      checkfactors(s, ar, rng, 1e-7);
      if (HasFatalFailure() || HasFailure()) return;
    }
    EXPECT_GT(done, c.steps / 2);
    EXPECT_GT(refactors, 0);
  }
  for (int k = 0; k < 4; ++k) EXPECT_GT(kinds[k], 0) << "exchange kind " << k;
}

// A profile file with little room: refactorizations compact it and stay
// correct, or report 7 when the profiles and the Schur rows cannot fit.
TEST(LuFactorTest, TightProfileFileIsCompactedOrReportsSeven) {
  struct Case {
    long extra;  // file capacity
    int code;    // outcome after at most 300 exchanges
  };
  const Case cases[] = {{120, 0}, {140, 0}, {60, 7}, {110, 7}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "file capacity " << k.extra);
    const int n = 20, ncon = 45, c = 5;
    resetwords(c, 1e-6);
    Store s = randomstore(n, 25, 12, 12);
    Areas ar;
    plainlist(ar, ncon);
    const long fixed = 5L * n + c * c + c * (c + 1) / 2 + 2 * c + 2;
    LuStartArgs a = startargs(s, ar, 0, 0, fixed + k.extra);
    start_up(a);
    ASSERT_EQ(a.failcode, 0);
    std::mt19937 rng(12);
    int code = 0;
    for (int step = 0; step < 300 && code == 0; ++step) {
      int p, q;
      pickexchange(s, ar, rng, p, q);
      if (q == 0) continue;
      const int before = fsd.nupd;
      LuUpdateArgs u = updateargs(s, ar, p, q);
      luupdate(u);
      code = u.failcode;
      if (code == 7) {
        EXPECT_EQ(before, c) << "only a refactorization needs more room";
      }
      if (code != 0) break;
      checkfactors(s, ar, rng, 1e-7);
      if (HasFailure()) return;
    }
    EXPECT_EQ(code, k.code);
    if (k.code == 0) {
      EXPECT_GT(luw.compactions, 0);
    }
  }
}

TEST(LuFactorTest, SingularExchangeIsReported) {
  resetwords(25, 1e-12);
  const Store s = makestore(3, {{{2, 1.0}, {3, 1.0}}});  // no entry in row 1
  Areas ar;
  plainlist(ar, 4);
  LuStartArgs a = startargs(s, ar, 0, 0);
  start_up(a);
  ASSERT_EQ(a.failcode, 0);
  LuUpdateArgs u = updateargs(s, ar, 1, 4);
  luupdate(u);
  EXPECT_EQ(u.failcode, 1);
  EXPECT_EQ(u.pivots, 0);
}

TEST(LuFactorTest, WeightsOnlyUpdateLeavesTheFactorsUnlessAWeightIsZero) {
  resetwords(25, 1e-12);
  Store s = randomstore(6, 5, 3, 21);
  Areas ar;
  plainlist(ar, 11);
  LuStartArgs a = startargs(s, ar, 0, 0);
  start_up(a);
  ASSERT_EQ(a.failcode, 0);
  // Find a general q with an entry in row p.
  const int q = 7;
  const int p = s.cols[1][0].first;
  auto before = basislist(s, ar);
  LuUpdateArgs u = updateargs(s, ar, p, q);
  u.failcode = 1;
  luupdate(u);
  EXPECT_EQ(u.failcode, 1);
  EXPECT_EQ(basislist(s, ar), before);
  EXPECT_EQ(fsd.nupd, 0);
  EXPECT_EQ(ar.e[p], 0.0);
  EXPECT_GT(ar.e[q], 0.0);

  // A basic index with weight 0 is a malfunction: the weights stay as they
  // are and the exchange is made even though only the weights were asked for.
  ar.e[p] = 1.0;
  ar.e[q] = 0.0;
  const int other = p == 1 ? 2 : 1;
  ar.e[other] = 0.0;
  u.failcode = 1;
  luupdate(u);
  EXPECT_EQ(u.failcode, 0);
  EXPECT_EQ(fsd.nupd, 1);
  EXPECT_EQ(ar.e[q], 0.0);
  auto after = basislist(s, ar);
  EXPECT_EQ(std::count(after.begin(), after.end(), q), 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), p), 0);
}

TEST(LuFactorTest, TransposedSolveInPlace) {
  resetwords(25, 1e-12);
  Store s = randomstore(7, 7, 3, 31);
  Areas ar;
  ar.actlist.assign(15, 0);
  for (int j = 1; j <= 7; ++j) ar.actlist[j] = 7 + j;
  for (int j = 1; j <= 7; ++j) ar.actlist[7 + j] = j;
  LuStartArgs a = startargs(s, ar, 2, 7);
  start_up(a);
  ASSERT_EQ(a.failcode, 0);
  auto basis = basislist(s, ar);
  std::vector<double> b(15, 0.0);
  for (int i = 0; i < 7; ++i) b[basis[i]] = 1.0 + i;
  auto bcopy = b;
  double nrm;
  std::vector<double> x(8);
  lutsolve(7, s.a.data(), s.ai.data(), 0, bcopy.data(), x.data(), ar.r.data(), ar.i.data(), nrm);
  lutsolve(7, s.a.data(), s.ai.data(), 0, b.data(), b.data(), ar.r.data(), ar.i.data(), nrm);
  for (int i = 1; i <= 7; ++i) EXPECT_DOUBLE_EQ(b[i], x[i]);
}

TEST(LuFactorTest, ModeThreeRebuildsTheRecordedBasis) {
  resetwords(25, 1e-12);
  Store s = randomstore(12, 10, 3, 41);
  Areas ar;
  const int ncon = 22;
  ar.actlist.assign(ncon + 1, 0);
  int nact = 0;
  for (int j = 1; j <= 10; j += 2) ar.actlist[++nact] = -(12 + j);
  completelist(ar.actlist, nact, ncon);
  LuStartArgs a = startargs(s, ar, 2, nact);
  start_up(a);
  ASSERT_EQ(a.failcode, 0);
  auto basis = basislist(s, ar);
  std::set<int> b2(basis.begin(), basis.end());
  // Give the active general constraints their signs back, then refactorize
  // from the weights with a short list.
  for (int i = 1; i <= 12; ++i)
    if (ar.actlist[i] > 12 && (ar.actlist[i] % 2)) ar.actlist[i] = -ar.actlist[i];
  a.mode = 3;
  a.nact = 3;
  a.lur = ar.r.data();
  a.lui = ar.i.data();
  start_up(a);
  ASSERT_EQ(a.failcode, 0);
  EXPECT_EQ(a.mode, 3);
  EXPECT_EQ(a.nact, 12);
  auto basis3 = basislist(s, ar);
  EXPECT_EQ(std::set<int>(basis3.begin(), basis3.end()), b2);
  std::mt19937 rng(41);
  checkfactors(s, ar, rng);

  // A weight vector with the wrong number of basic entries is a reset fault.
  ar.e[basis3[0]] = 0.0;
  a.mode = 3;
  a.nact = 2;
  start_up(a);
  EXPECT_EQ(a.failcode, 12);
}

// Mode 3 orders the general part by a maximum transversal: a column whose
// only row was taken by a cheap assignment needs an augmenting path; two
// columns in one row are structurally singular and fall back to mode 2.
TEST(LuFactorTest, ModeThreeTransversalPathsAndFallback) {
  struct Case {
    std::vector<std::pair<int, double>> col1, col2;
    int mode;  // mode after the set-up
    int m1;
  };
  const Case cases[] = {
      {{{1, 2.0}}, {{2, 1.0}, {1, 3.0}}, 3, 2},  // the cheap choice for col2 is row 1
      {{{1, 1.0}}, {{1, 3.0}}, 2, 1},            // both only in row 1
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "expected mode " << k.mode);
    resetwords(25, 1e-12);
    const Store s = makestore(3, {k.col1, k.col2});
    Areas ar;
    ar.actlist.assign(6, 0);
    ar.actlist[1] = 4;
    ar.actlist[2] = 5;
    ar.actlist[3] = 3;
    ar.actlist[4] = 1;
    ar.actlist[5] = 2;
    ar.e = {0, 0.0, 0.0, 1.0, 1.0, 1.0};  // the recorded basis
    LuStartArgs a = startargs(s, ar, 3, 3);
    start_up(a);
    ASSERT_EQ(a.failcode, 0);
    EXPECT_EQ(a.mode, k.mode);
    EXPECT_EQ(fsd.m1, k.m1);
    std::mt19937 rng(5);
    checkfactors(s, ar, rng, 1e-8, k.mode == 2);  // mode 3 keeps the caller's weights
  }
}

TEST(LuFactorTest, ZeroPivotBecomesMachinePrecision) {
  resetwords(25, 1e-12);
  const Store s = makestore(2, {{{1, 1.0}, {2, 1.0}}, {{1, 1.0}, {2, 1.0}}});
  Areas ar;
  ar.actlist.assign(5, 0);
  ar.actlist[1] = 3;
  ar.actlist[2] = 4;
  ar.actlist[3] = 1;
  ar.actlist[4] = 2;
  ar.e = {0, 0.0, 0.0, 1.0, 1.0};
  LuStartArgs a = startargs(s, ar, 3, 2);
  start_up(a);
  ASSERT_EQ(a.failcode, 0);
  EXPECT_EQ(a.mode, 3);
  const double d1 = std::fabs(ar.r[1]), d2 = std::fabs(ar.r[2]);
  EXPECT_DOUBLE_EQ(std::min(d1, d2), 1.111e-16);
}

// Workspace limits, with the areas placed behind the driver's and the LCP
// solver's parts of ws and lws: the real file must have room, the integer
// area needs exactly 8n + K + 2c + 2 entries, the ordering lists and the
// Schur rows must fit. Nothing is printed at print level 0.
TEST(LuFactorTest, WorkspaceLimitsReportCodeSeven) {
  const int n = 10, m = 8, ncon = 18;
  Store s = randomstore(n, m, 3, 51);
  const int c = 5;
  const long fixed = 5L * n + c * c + c * (c + 1) / 2 + 2 * c + 2;
  const long ineed = 8L * n + ncon + 2 * c + 2;
  struct Case {
    long rfree, ifree;
    int mode;
    int code;
  };
  const Case cases[] = {
      {fixed, 100000, 0, 7},      // no file at all
      {fixed + 1, ineed, 0, 0},   // identity basis: no profiles, no Schur rows
      {100000, ineed - 1, 0, 7},  // one integer short
      {fixed + 20, ineed, 2, 7},  // (mxmc + 1) * m1 Schur rows do not fit
      {fixed + 3, ineed, 3, 7},   // the ordering's row lists do not fit
      {100000, ineed, 2, 0},
      {100000, ineed, 3, 0},
  };
  for (int level : {0, 1}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.rfree << " " << k.ifree << " mode " << k.mode);
      resetwords(c, 1e-12);
      fsd.printlevel = level;
      fsd.wsused = 17;
      fsd.lcpwsused = 5;
      fsd.mxws = static_cast<int>(22 + k.rfree);
      fsd.lwsused = 9;
      fsd.lcplwsused = 2;
      fsd.mxlws = static_cast<int>(11 + k.ifree);
      std::vector<double> ws(fsd.mxws + 1, 0.0);
      std::vector<int> lws(fsd.mxlws + 1, 0);
      std::vector<double> e(ncon + 1, 0.0);
      std::vector<int> actlist(ncon + 1, 0);
      int nact = 0;
      if (k.mode >= 2)
        for (int j = 1; j <= 6; ++j) actlist[++nact] = n + j;
      if (k.mode == 3) {
        for (int v = 1; v <= 4; ++v) actlist[++nact] = v;
        for (int i = 1; i <= nact; ++i) e[actlist[i]] = 1.0;
      }
      completelist(actlist, nact, ncon);
      LuStartArgs a;
      a.n = n;
      a.ncon = ncon;
      a.nlist = ncon;
      a.a = s.a.data();
      a.aindex = s.ai.data();
      a.nact = nact;
      a.e = e.data();
      a.actlist = actlist.data();
      a.mode = k.mode;
      luareas(ws.data(), lws.data(), a);
      EXPECT_EQ(a.rfree, k.rfree);
      EXPECT_EQ(a.ifree, k.ifree);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      start_up(a);
      const std::string out = testing::internal::GetCapturedStdout();
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(a.failcode, k.code);
      if (level == 0) {
        EXPECT_EQ(out + err, "");
      } else if (k.code == 7) {
        EXPECT_NE(out + err, "");
      }
    }
  }
}

TEST(LuFactorTest, CapacityIsLoweredToTheOrderAndStays) {
  resetwords(25, 1e-12);
  Store small = randomstore(4, 3, 2, 61);
  Areas ar;
  plainlist(ar, 7);
  LuStartArgs a = startargs(small, ar, 0, 0);
  start_up(a);
  ASSERT_EQ(a.failcode, 0);
  EXPECT_EQ(fsd.mxmc, 4);
  Store big = randomstore(9, 5, 3, 62);
  Areas ar2;
  plainlist(ar2, 14);
  LuStartArgs b = startargs(big, ar2, 0, 0);
  start_up(b);
  ASSERT_EQ(b.failcode, 0);
  EXPECT_EQ(fsd.mxmc, 4);
}

}  // namespace
}  // namespace tov
