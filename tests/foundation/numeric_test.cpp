/*
 * Checks numeric helpers: powers, a random sequence, merging of bounds, index sorts and tests on
 * boxes and integrality. The sorts take 1-based keys and reorder an index array while the keys
 * stay in place. The plain sorts give decreasing order and the copying ones increasing order, and
 * all four report through an error argument. They work in shared scratch arrays, so the tests that
 * measure or exhaust scratch release it first. The integrality check reads its tolerances from
 * global options, which its fixture saves and restores.
 */
#include "foundation/numeric.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <unistd.h>
#include <vector>

#include "foundation/growable.h"
#include "foundation/options.h"

namespace tov {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// 1-based identity permutation of n entries.
Arr<int> identity(int n) {
  // At least one element is allocated, even for n of 0 or less.
  Arr<int> a(n < 1 ? 1 : n);
  for (int i = 1; i <= n; ++i) a(i) = i;
  return a;
}

// Copies entries 1 to n into a 0-based vector, so that results can be compared with a literal
// list.
std::vector<int> idxof(const Arr<int>& a, int n) {
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) v.push_back(a(i));
  return v;
}

// Shifts the list to 1-based keys, so the first value becomes key 1.
Arr<int> intkeys(std::vector<int> k) {
  Arr<int> a(static_cast<int>(k.size()));
  for (int i = 1; i <= a.extent(); ++i) a(i) = k[i - 1];
  return a;
}

Arr<double> realkeys(std::vector<double> k) {
  Arr<double> a(static_cast<int>(k.size()));
  for (int i = 1; i <= a.extent(); ++i) a(i) = k[i - 1];
  return a;
}

// Infinities are ordinary values here and must not be reported as NaN.
TEST(NanTest, OnlyNaN) {
  EXPECT_TRUE(nantest(kNaN));
  EXPECT_FALSE(nantest(kInf));
  EXPECT_FALSE(nantest(-kInf));
  EXPECT_FALSE(nantest(0.0));
}

// An exponent within 1e-6 of an integer is treated as that integer, so a negative base gives -8^3
// = -512 for 3.0000004, where the library power would be NaN. 0.999998 is 2e-6 away and goes to
// the library. A base close to e is replaced by exp, which is more exact than raising the rounded
// constant.
TEST(PowVal, Rules) {
  EXPECT_EQ(powval(-8, 3.0000004), -512.0);  // integer power
  EXPECT_TRUE(std::isnan(powval(-8, 2.5)));  // library power
  EXPECT_EQ(powval(2, -2.0), 0.25);
  EXPECT_EQ(powval(-2, -3.0000001), -0.125);
  EXPECT_EQ(powval(7.5, 0.0), 1.0);
  EXPECT_EQ(powval(0.0, 0.0), 1.0);
  EXPECT_EQ(powval(0.0, -1.0), kInf);
  EXPECT_EQ(powval(2.7182818, 2.0), std::exp(2.0));  // base taken as e
  EXPECT_EQ(powval(2.718281828, 0.3), std::exp(0.3));
  EXPECT_EQ(powval(2.0, 0.5), std::pow(2.0, 0.5));
  EXPECT_EQ(powval(2.0, 0.999998), std::pow(2.0, 0.999998));  // 2e-6 away: library
  // A NaN in either argument wins over the rule that a zero exponent gives 1. std::pow itself
  // would return 1 in both cases.
  EXPECT_TRUE(std::isnan(powval(kNaN, 0.0)));
  EXPECT_TRUE(std::isnan(powval(1.0, kNaN)));
  // Integral exponents too large to count down keep sign and parity.
  EXPECT_EQ(powval(-1.0, 1e300), 1.0);
  EXPECT_EQ(powval(2.0, 1e20), kInf);
  EXPECT_EQ(powval(-1.0, 9007199254740991.0), -1.0);  // 2^53 - 1, odd
}

TEST(PowVal, IntegerPowerIsRoundedOnceFromExtendedPrecision) {
  // 1.1^23 by repeated squaring in long double, rounded to double once.
  long double r = 1.0L, b = 1.1;
  // The reference multiplies 23 times in extended precision, starting from the same double 1.1.
  // The comparison allows a relative difference of 1e-15 because the order of multiplications
  // differs.
  for (int i = 0; i < 23; ++i) r *= b;
  EXPECT_NEAR(powval(1.1, 23.0), static_cast<double>(r), 1e-15 * static_cast<double>(r));
}

// The function is c * b^x with derivative log(b) * c * b^x, so 3 * 2^3 = 24. The size is judged
// beforehand from t = x * log(b): above 50 the limit m is returned with the sign of c, at -50 or
// below both results are 0. A base that is not positive has no logarithm, so the derivative
// becomes the marker g.
TEST(PowValGrad, Cases) {
  const double g = -111111, m = 1e20;
  struct {
    double c, b, x, value, deriv;
  } cases[] = {
      {3, 2, 3, 24, std::log(2.0) * 24},
      {-2, 0.5, -200, -m, -m},         // t = 138.6 > 50
      {2, 0.5, 200, 0, 0},             // t <= -50
      {1, 0.0, 1, m, g},               // base not positive
      {0, -1.0, 1, m, g},              // c = 0 counts as positive
      {-1, -1.0, 1, -m, g},
  };
  for (int k = 0; k < 6; ++k) {
    const auto& c = cases[k];
    double v = 0, d = 0;
    powvalgrad(c.c, c.b, c.x, v, d, g, m);
    EXPECT_DOUBLE_EQ(v, c.value) << k;
    EXPECT_DOUBLE_EQ(d, c.deriv) << k;
  }
  double v, d;
  powvalgrad(1, 2, kNaN, v, d, g, m);
  EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(d, g);
  powvalgrad(kNaN, -1, 1, v, d, g, m);  // NaN comes before the base test
  EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(d, g);
  powvalgrad(1, -1, 1, v, d, g, -m);  // |M| for a negative M
  EXPECT_EQ(v, m);
  // Exponent within 1e-6 of an integer goes through the integer power.
  powvalgrad(2, 3.0, 2.0000003, v, d, g, m);
  // The value is exactly 2 * 3^2 = 18, not 2 * 3^2.0000003.
  EXPECT_EQ(v, 18.0);
  EXPECT_DOUBLE_EQ(d, std::log(3.0) * 18.0);
}

// The first call after a reset takes the seed, and later calls go on from the stored state
// whatever they are passed. The test repeats the recurrence in 64 bits, where a state below 2^31
// times 65539 cannot overflow. The reset at the end keeps this sequence from leaking into other
// tests.
TEST(RandU, CongruentialSequence) {
  randureset();
  double r1 = randu(19631963);
  long long s = (19631963LL * 65539) % 2147483648LL;
  EXPECT_EQ(r1, s / 2147483648.0);
  double r2 = randu(5);  // the seed no longer counts
  s = (s * 65539) % 2147483648LL;
  EXPECT_EQ(r2, s / 2147483648.0);
  for (int i = 0; i < 1000; ++i) {
    double r = randu(19631963);
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
    s = (s * 65539) % 2147483648LL;
    ASSERT_EQ(r, s / 2147483648.0);
  }
  randureset();
}

// Each row gives old bounds, proposed bounds, the expected result and the flag. A proposal counts
// only if it tightens by more than a tolerance. Away from zero that is 1.5e-5, so 5 to 5.00001 is
// ignored. Near zero it shrinks with the width: for 1e-10 to 1e-6 it is about 1e-9, so a lower
// bound of 2e-9 is taken and 1.5e-10 is not. The lower bound is merged first, because the upper
// one may snap to the new lower bound. Clearly crossed bounds are stored so that the caller can
// detect them.
TEST(BoundMerge, Cases) {
  struct {
    double l, u, nl, nu;
    double el, eu;
    int changed;
  } cases[] = {
      {0, 10, 10.00001, 10, 10, 10, 1},  // snapped to the upper bound
      {0, 10, 11, 10, 11, 10, 1},        // crossed, stored as is
      {0, 10, 1e-5, 10, 0, 10, 0},       // within tolerance: nothing
      {0, 10, -5, 20, 0, 10, 0},         // looser proposals: nothing
      {0, 10, 2, 8, 2, 8, 1},
      {5, 10, 0, 4.99999, 5, 5, 1},      // upper snapped to the lower bound
      {5, 10, 0, 4, 5, 4, 1},            // crossed
      {0, 10, 6, 5.99999, 6, 6, 1},      // upper snaps to the new lower bound
      {0, 10, kNaN, kNaN, 0, 10, 0},     // NaN moves nothing
      // Bounds within 1.5e-2 of 0 move by more than 1e-3 of their width.
      {1e-10, 1e-6, 2e-9, 1e-6, 2e-9, 1e-6, 1},
      {1e-10, 1e-6, 1e-10, 9e-7, 1e-10, 9e-7, 1},
      {0, 1e-4, 0, 9e-5, 0, 9e-5, 1},
      {1e-10, 1e-6, 1.5e-10, 1e-6, 1e-10, 1e-6, 0},  // below 1e-3 of the width
      {5, 5.001, 5.00001, 5.001, 5, 5.001, 0},       // narrow away from 0: 1.5e-5
      {0, 1e-6, 1e-5, 1, 1e-6, 1e-6, 1},  // snapped to the upper bound
  };
  for (auto& c : cases) {
    double l = c.l, u = c.u;
    int changed = 0;
    boundmerge(l, u, c.nl, c.nu, changed);
    EXPECT_EQ(l, c.el) << c.nl << " " << c.nu;
    EXPECT_EQ(u, c.eu) << c.nl << " " << c.nu;
    EXPECT_EQ(changed, c.changed) << c.nl << " " << c.nu;
  }
  // The flag is only ever set, so it can collect changes over many merges. The caller must clear
  // it before the first.
  double l = 0, u = 1;
  int changed = 1;
  boundmerge(l, u, 0, 1, changed);
  EXPECT_EQ(changed, 1);  // never cleared
}

// The result lists key numbers, not keys: for 5, 9, 1 the decreasing order is key 2, key 1, key 3.
TEST(Sorts, SmallExamples) {
  Arr<int> k = intkeys({5, 9, 1});
  Arr<int> i = identity(3);
  int err = -1;
  qsortint(k, i, 3, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(idxof(i, 3), (std::vector<int>{2, 1, 3}));
  i = identity(3);
  qsortintcopy(k, i, 3, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(idxof(i, 3), (std::vector<int>{3, 1, 2}));

  Arr<double> r = realkeys({5, 9, 1});
  i = identity(3);
  qsortreal(r, i, 3, err);
  EXPECT_EQ(idxof(i, 3), (std::vector<int>{2, 1, 3}));
  i = identity(3);
  qsortrealasc(r, i, 3, err);
  EXPECT_EQ(idxof(i, 3), (std::vector<int>{3, 1, 2}));
}

// The index starts as 2, 1, which a decreasing sort of both keys would turn round, so any unwanted
// work would show. Starting err at -1 proves that the early return sets it as well.
TEST(Sorts, OneOrNoEntryLeavesIndexAlone) {
  Arr<int> k = intkeys({4, 3});
  Arr<double> r = realkeys({4, 3});
  for (int n : {1, 0, -2}) {
    Arr<int> i = intkeys({2, 1});
    int err = -1;
    qsortint(k, i, n, err);
    EXPECT_EQ(err, 0);
    qsortintcopy(k, i, n, err);
    EXPECT_EQ(err, 0);
    qsortreal(r, i, n, err);
    EXPECT_EQ(err, 0);
    qsortrealasc(r, i, n, err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(idxof(i, 2), (std::vector<int>{2, 1}));
  }
}

// Tie orders worked out by hand from the partitioning scheme.
TEST(Sorts, TieOrderFollowsThePartitioning) {
  // The sort is not stable: four equal keys give 1, 3, 2, 4. The exact order is pinned because
  // results that depend on it would change with a different partitioning, even if every key were
  // still in order.
  int err;
  Arr<int> k = intkeys({7, 7, 7, 7});
  Arr<int> i = identity(4);
  qsortint(k, i, 4, err);
  EXPECT_EQ(idxof(i, 4), (std::vector<int>{1, 3, 2, 4}));

  k = intkeys({2, 1, 2, 1, 2});
  i = identity(5);
  qsortint(k, i, 5, err);
  EXPECT_EQ(idxof(i, 5), (std::vector<int>{1, 3, 5, 2, 4}));
  i = identity(5);
  qsortintcopy(intkeys({-2, -1, -2, -1, -2}), i, 5, err);
  EXPECT_EQ(idxof(i, 5), (std::vector<int>{1, 3, 5, 2, 4}));
}

// Comparisons with NaN are false, so such a key can stop a scan anywhere and has no proper place
// in the result. The test fixes where it lands, and the increasing sort must agree on negated
// keys.
TEST(Sorts, NaNKeys) {
  int err;
  Arr<int> i = identity(3);
  qsortreal(realkeys({kNaN, 1, 2}), i, 3, err);
  EXPECT_EQ(idxof(i, 3), (std::vector<int>{3, 2, 1}));
  i = identity(4);
  qsortreal(realkeys({1, kNaN, 3, 2}), i, 4, err);
  EXPECT_EQ(idxof(i, 4), (std::vector<int>{3, 4, 1, 2}));
  i = identity(4);
  qsortrealasc(realkeys({-1, kNaN, -3, -2}), i, 4, err);
  EXPECT_EQ(idxof(i, 4), (std::vector<int>{3, 4, 1, 2}));
}

// Random keys with many ties: the result is a permutation in the right order,
// and the copying sorts order exactly like the plain ones on negated keys.
TEST(Sorts, RandomKeysSortedAndCopiesMatchNegatedKeys) {
  std::mt19937 rng(777);
  // The sizes run from tiny ranges to thousands of entries, and the key ranges from nearly all
  // ties to almost none.
  for (int n : {2, 3, 5, 16, 17, 100, 1000, 5000}) {
    for (int range : {2, 10, 1000000}) {
      std::vector<int> kv(n);
      for (int& x : kv) x = static_cast<int>(rng() % range) - range / 2;
      Arr<int> k = intkeys(kv);
      std::vector<int> negv(n);
      std::vector<double> rv(n), rnegv(n);
      for (int j = 0; j < n; ++j) {
        negv[j] = -kv[j];
        // Halving is exact in a double and keeps order and ties. The real sort therefore makes the
        // same decisions as the integer sort, and its whole index array can be compared, not just
        // the key order.
        rv[j] = kv[j] * 0.5;
        rnegv[j] = -rv[j];
      }
      Arr<int> a = identity(n), b = identity(n), c = identity(n), d = identity(n);
      int err = -1;
      qsortint(k, a, n, err);
      ASSERT_EQ(err, 0);
      for (int j = 1; j < n; ++j) ASSERT_GE(k(a(j)), k(a(j + 1)));
      // Sorting the result and comparing it with 1 to n shows that no entry was lost or
      // duplicated, which the order check would miss.
      std::vector<int> sorted = idxof(a, n);
      std::sort(sorted.begin(), sorted.end());
      for (int j = 0; j < n; ++j) ASSERT_EQ(sorted[j], j + 1);

      qsortint(intkeys(negv), b, n, err);
      qsortintcopy(k, c, n, err);
      ASSERT_EQ(err, 0);
      EXPECT_EQ(idxof(b, n), idxof(c, n)) << n << " " << range;

      Arr<int> e = identity(n);
      qsortreal(realkeys(rv), d, n, err);
      EXPECT_EQ(idxof(d, n), idxof(a, n));  // same scheme, same comparisons
      qsortrealasc(realkeys(rnegv), e, n, err);
      EXPECT_EQ(idxof(e, n), idxof(a, n));
    }
  }
}

// NaN keys break the order but must never send the scans outside the range:
// the result is still a permutation, and NaN-free runs stay ordered.
TEST(Sorts, RandomKeysWithNaNGiveAPermutation) {
  std::mt19937 rng(4242);
  for (int n : {2, 3, 4, 7, 33, 500}) {
    for (int rep = 0; rep < 50; ++rep) {
      std::vector<double> kv(n);
      // About a quarter of the keys are NaN and the others are 0 to 4, so NaN meets many ties.
      for (double& x : kv) x = (rng() % 4 == 0) ? kNaN : static_cast<double>(rng() % 5);
      Arr<double> k = realkeys(kv);
      for (int asc = 0; asc < 2; ++asc) {
        Arr<int> i = identity(n);
        int err = -1;
        if (asc) {
          qsortrealasc(k, i, n, err);
        } else {
          qsortreal(k, i, n, err);
        }
        ASSERT_EQ(err, 0);
        std::vector<int> v = idxof(i, n);
        std::sort(v.begin(), v.end());
        for (int j = 0; j < n; ++j) ASSERT_EQ(v[j], j + 1);
      }
    }
  }
}

// INT_MIN has no negative in int, so getting increasing order by plainly negating the copied keys
// would overflow. The smallest key must still come first, directly before INT_MIN + 1.
TEST(Sorts, ExtremeIntegerKeysInIncreasingOrder) {
  Arr<int> k = intkeys({0, INT_MIN, INT_MAX, -1, INT_MIN + 1});
  Arr<int> i = identity(5);
  int err;
  qsortintcopy(k, i, 5, err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(idxof(i, 5), (std::vector<int>{2, 5, 4, 1, 3}));
}

// The copying sorts read the keys through the index before sorting, so an entry of 4 with three
// keys must be caught first. Error 1 means that the index array is unchanged.
TEST(Sorts, CopyingSortsRefuseIndicesOutsideTheKeys) {
  Arr<int> k = intkeys({3, 1, 2});
  Arr<int> i = intkeys({1, 4, 2});
  int err = 0;
  qsortintcopy(k, i, 3, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(idxof(i, 3), (std::vector<int>{1, 4, 2}));
  qsortrealasc(realkeys({3, 1, 2}), i, 3, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(idxof(i, 3), (std::vector<int>{1, 4, 2}));
}

// Raw pointers are 1-based as well: element 0 of both arrays is a filler and takes no part.
TEST(Sorts, PlainPointerForm) {
  int keys[] = {0, 4, 8, 6};  // keys[1..3]
  int idx[] = {0, 1, 2, 3};
  int err;
  qsortintcopy(keys, idx, 3, err);
  EXPECT_EQ(idx[1], 1);
  EXPECT_EQ(idx[2], 3);
  EXPECT_EQ(idx[3], 2);
}

// A scratch array that is too small grows to twice its size or to the request, whichever is
// larger: 10 entries become 20 for a request of 12, and 20 become 50 for 50. The integer key copy
// is sized to the request, here 12.
TEST(Sorts, ScratchGrowsByDoubling) {
  freescratch();
  int err;
  Arr<int> i = identity(10);
  qsortint(intkeys(std::vector<int>(10, 1)), i, 10, err);
  EXPECT_EQ(arraysize(scratchint()), 10);
  EXPECT_EQ(arraysize(scratchlow()), 10);
  i = identity(12);
  qsortintcopy(intkeys(std::vector<int>(12, 1)), i, 12, err);
  EXPECT_EQ(arraysize(scratchint()), 20);
  EXPECT_EQ(arraysize(scratchkeys()), 12);
  i = identity(50);
  qsortrealasc(realkeys(std::vector<double>(50, 1.0)), i, 50, err);
  EXPECT_EQ(arraysize(scratchint()), 50);
  EXPECT_EQ(arraysize(scratchreal()), 50);
  freescratch();
}

// A scratch array that cannot grow: error 1 and the index array unchanged.
int failedsort() {
  // Leftover scratch could satisfy the sort without any allocation, so it is released first.
  freescratch();
  const int n = 8 << 20;  // 32 MB per int array
  Arr<int> keys(n), idx(n);
  for (int j = 1; j <= n; ++j) {
    // Increasing keys are the reverse of the order qsortint produces, so even a partly done sort
    // would change idx.
    keys(j) = j;
    idx(j) = j;
  }
  long pages = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f || std::fscanf(f, "%ld", &pages) != 1) return 1;
  std::fclose(f);
  rlimit rl{};
  // The size is read after keys and idx exist, so the 48 MB are free for scratch alone. One 32 MB
  // stack array fits and the second does not.
  rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (48L << 20));
  if (setrlimit(RLIMIT_AS, &rl) != 0) return 2;
  int err = 0;
  qsortint(keys, idx, n, err);  // the second stack array does not fit
  if (err != 1) return 3;
  for (int j = 1; j <= n; ++j)
    if (idx(j) != j) return 4;
  return 0;
}

// The memory limit cannot be lifted again in the test process, so the check runs in a child and
// its exit code names the step that failed.
TEST(Sorts, ScratchFailureReportsErrorAndKeepsIndex) {
  EXPECT_EXIT(std::exit(failedsort()), testing::ExitedWithCode(0), "");
}

// The widths are 0.5, 0.2, NaN and 7. A width equal to the limit passes, the fourth box fails at
// 0.5, and the first fails at 0.3. With no boxes the answer is true.
TEST(AllBoxesSmall, Cases) {
  Arr<double> lo = realkeys({0, 1, kNaN, 2});
  Arr<double> up = realkeys({0.5, 1.2, 5, 9});
  EXPECT_TRUE(allboxessmall(lo, up, 3, 0.5));  // the NaN range counts as small
  EXPECT_FALSE(allboxessmall(lo, up, 4, 0.5));
  EXPECT_FALSE(allboxessmall(lo, up, 2, 0.3));
  EXPECT_TRUE(allboxessmall(lo, up, 0, 0.0));
  EXPECT_TRUE(allboxessmall(lo, up, -1, 0.0));
}

// opt is global, so the whole block is saved and put back. Otherwise the tolerances set here would
// carry over to later tests.
class IntCheck : public testing::Test {
 protected:
  void SetUp() override { saved_ = opt; }
  void TearDown() override { opt = saved_; }
  OptionBlock saved_;
};

// A value passes if its distance to the nearest integer is within the absolute tolerance or within
// the relative tolerance times its size. With 1e-3, 1000.5 may be off by about 1.0 and passes,
// while 100.5 may be off by about 0.1 and fails. NaN and infinity are never integral.
TEST_F(IntCheck, AbsoluteAndRelativeTolerance) {
  opt.absintfeastol = 1e-5;
  opt.relintfeastol = 0.0;
  struct {
    double x;
    bool integral;
  } cases[] = {
      {2.000001, true}, {2.1, false},   {2.5, false}, {-3.000004, true},
      {-2.99, false},   {1e9, true},    {0.0, true},  {kNaN, false},
      {kInf, false},
  };
  for (auto c : cases) {
    Arr<double> x = realkeys({c.x});
    EXPECT_EQ(intcheck(x, 1), c.integral) << c.x;
  }
  opt.relintfeastol = 1e-3;
  EXPECT_TRUE(intcheck(realkeys({1000.5}), 1));   // 0.5 <= 1e-3 * 1000.5
  EXPECT_FALSE(intcheck(realkeys({100.5}), 1));
}

// Only the first n entries count, so the 2.5 in third place is not seen when n is 2.
TEST_F(IntCheck, StopsAtFirstFailureAndEmptyIsIntegral) {
  opt.absintfeastol = 1e-5;
  opt.relintfeastol = 0.0;
  Arr<double> x = realkeys({1, 2, 2.5, 4});
  EXPECT_TRUE(intcheck(x, 2));
  EXPECT_FALSE(intcheck(x, 4));
  EXPECT_TRUE(intcheck(x, 0));
}

}  // namespace
}  // namespace tov
