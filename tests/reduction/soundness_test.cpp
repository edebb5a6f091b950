// Bound tightening must never remove a feasible point: for each term kind,
// random boxes are filled with sampled points of the term's true relation,
// and every tightening step must keep all of them (up to rounding).
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "reducefixture.h"
#include "reduction/linprop.h"
#include "reduction/powterms.h"
#include "reduction/termtighten.h"

namespace tov {
namespace {

using reducetest::ints;
using reducetest::reals;
using Soundness = reducetest::ReduceTest;

// Stands for a missing bound on either side, and also goes to powsafe and monobttone as their last
// argument.
constexpr double kI = 1e51;

// Entries 0, 1 and 2 hold variables 1, 2 and 3 of the 1-based boxes, so v[2] is the term's result
// w.
struct Point {
  double v[3];
};

class Sampler {
 public:
  // The fixed seed repeats the same draws on each run, so a reported trial number can be replayed.
  // An added or removed draw shifts everything sampled after it in that test.
  std::mt19937 gen{20261217};
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(gen); }
  int pick(int k) { return std::uniform_int_distribution<int>(0, k - 1)(gen); }
  // A random operand interval; some sides are missing (+-1e51).
  void interval(double& l, double& u, double scale, bool integral) {
    double a = uniform(-scale, scale), b = uniform(-scale, scale);
    if (a > b) std::swap(a, b);
    // Rounding outwards leaves a whole number in the interval: [1.2, 1.7] holds none, but becomes
    // [1, 2].
    if (integral) {
      a = std::floor(a);
      b = std::ceil(b);
    }
    l = a;
    u = b;
    // A single draw decides both sides, so a quarter of the intervals lose one side and none loses
    // both.
    const int side = pick(8);
    if (side == 0) l = -kI;
    if (side == 1) u = kI;
  }
  double inside(double l, double u, bool integral) {
    // Open sides are cut to +-1000 for sampling only; the box given to the step keeps its 1e51.
    const double a = std::max(l, -1e3), b = std::min(u, 1e3);
    if (a > b) return a;
    const double v = uniform(a, b);
    // Clamping to the whole numbers within [a, b] before rounding keeps the result inside. This
    // needs a whole number there, which interval() provides when integral is set.
    return integral ? std::round(std::min(std::max(v, std::ceil(a)), std::floor(b))) : v;
  }
};

// The box of the relation's result: a random band of the sampled results,
// sometimes open on a side.
void resultbox(Sampler& s, std::vector<Point>& pts, int w, double& l, double& u) {
  // pts must not be empty, since the picks below index vals even for n = 0.
  std::vector<double> vals;
  for (const Point& p : pts) vals.push_back(p.v[w]);
  std::sort(vals.begin(), vals.end());
  const int n = static_cast<int>(vals.size());
  // The lower side comes from the lower half of the sorted results and the upper side from the
  // upper half, so l <= u. With n = 5, l is entry 0 or 1 and u is entry 3 or 4; with n = 1 both
  // are entry 0.
  l = vals[s.pick(std::max(n / 2, 1))];
  u = vals[n - 1 - s.pick(std::max(n / 2, 1))];
  if (s.pick(4) == 0) l = -kI;
  if (s.pick(4) == 0) u = kI;
  // Points outside the band are infeasible and a step may rightly cut them off, so they must leave
  // the list before anything is checked.
  std::vector<Point> kept;
  for (const Point& p : pts)
    if (p.v[w] >= l && p.v[w] <= u) kept.push_back(p);
  pts.swap(kept);
}

bool keeps(const Arr<double>& lo, const Arr<double>& up, const std::vector<Point>& pts, int nvar,
           std::string& where) {
  for (const Point& p : pts) {
    for (int i = 0; i < nvar; ++i) {
      // The slack is absolute up to |v| = 1 and relative beyond: 1e-7 for v = 0.5, 5e-6 for v =
      // 50.
      const double v = p.v[i], tol = 1e-7 * std::max(1.0, std::fabs(v));
      if (v < lo(i + 1) - tol || v > up(i + 1) + tol) {
        where = "variable " + std::to_string(i + 1) + " value " + std::to_string(v) + " box [" +
                std::to_string(lo(i + 1)) + ", " + std::to_string(up(i + 1)) + "]";
        return false;
      }
    }
  }
  return true;
}

// Runs `step` three times on boxes built around sampled points of `relation`
// (variables x = 1, y = 2, w = 3; relation returns false for an undefined
// point) and checks that no sampled point is lost.
template <class Relation, class Step>
void trials(Sampler& s, const char* what, bool xint, Relation relation, Step step) {
  for (int trial = 0; trial < 300; ++trial) {
    double xl, xu, yl, yu;
    s.interval(xl, xu, s.pick(2) ? 5.0 : 100.0, xint);
    s.interval(yl, yu, 5.0, false);
    std::vector<Point> pts;
    for (int k = 0; k < 60; ++k) {
      Point p{{s.inside(xl, xu, xint), s.inside(yl, yu, false), 0}};
      // The relation fills v[2]. NaN would break the sort in resultbox, and the pow step takes a
      // side of w at 1e30 or beyond as no bound.
      if (relation(p) && std::isfinite(p.v[2]) && std::fabs(p.v[2]) < 1e30) pts.push_back(p);
    }
    // Happens, for example, for log on an x box of [-4, -1].
    if (pts.empty()) continue;
    double wl, wu;
    resultbox(s, pts, 2, wl, wu);
    if (pts.empty()) continue;
    Arr<double> lo = reals({xl, yl, wl}), up = reals({xu, yu, wu});
    // Each pass starts from the box the last one left, so a bound tightened on w can act back on
    // x.
    for (int pass = 0; pass < 3; ++pass) {
      step(lo, up);
      std::string where;
      // A failure returns from trials only; the calling test goes on with its next relation.
      ASSERT_TRUE(keeps(lo, up, pts, 3, where)) << what << " trial " << trial << ": " << where;
    }
  }
}

TEST_F(Soundness, BilinearAndSquareTermsKeepEveryPoint) {
  Sampler s;
  trials(s, "x*y", false, [](Point& p) { p.v[2] = p.v[0] * p.v[1]; return true; },
         [](Arr<double>& lo, Arr<double>& up) {
           int ok = 0;
           tovbbttone(lo, up, ints({1}), ints({2}), ints({3}), 1, ok);
         });
  // Variable 1 is passed as both factors. y is still sampled, and its box must survive too.
  trials(s, "x*x", false, [](Point& p) { p.v[2] = p.v[0] * p.v[0]; return true; },
         [](Arr<double>& lo, Arr<double>& up) {
           int ok = 0;
           tovbbttone(lo, up, ints({1}), ints({1}), ints({3}), 1, ok);
         });
}

TEST_F(Soundness, LogTermsKeepEveryPoint) {
  Sampler s;
  trials(s, "log", false,
         [](Point& p) {
           // The x box may reach below 0; only its positive part holds points that must be kept.
           if (!(p.v[0] > 0)) return false;
           p.v[2] = std::log(p.v[0]);
           return true;
         },
         [](Arr<double>& lo, Arr<double>& up) {
           int ok = 0;
           logbttone(lo, up, ints({1}), ints({3}), 1, ok);
         });
}

TEST_F(Soundness, PowTermsKeepEveryPoint) {
  Sampler s;
  // 2.718281828 is within 1e-6 of e, so the step works with e itself. At x = 60 that changes the
  // value by about 1e-8 relative, inside the slack of keeps.
  for (double a : {2.0, 0.5, 2.718281828, 1.0, 10.0, -2.0, -0.5, -1.0, -3.0}) {
    const std::string what = "pow base " + std::to_string(a);
    // A negative base needs whole exponents, as (-2)^0.5 is not real.
    trials(s, what.c_str(), a < 0,
           [a](Point& p) {
             // a^x is never 0: an underflowed value is no point of the relation.
             p.v[2] = std::pow(a, p.v[0]);
             // This also rejects overflow to infinity, such as 10^400 from an open x side.
             return std::isnormal(p.v[2]);
           },
           [a](Arr<double>& lo, Arr<double>& up) {
             int ok = 0;
             powbttone(lo, up, reals({a}), ints({1}), ints({3}), 1, 1e-6, ok);
           });
  }
}

TEST_F(Soundness, MonoTermsKeepEveryPoint) {
  Sampler s;
  for (double p : {2.0, 3.0, 4.0, 0.5, 1.0 / 3, 2.5, 1.5, -1.0, -2.0, -3.0, -0.5, -1.5, 0.0, 1.0}) {
    const std::string what = "mono exponent " + std::to_string(p);
    const int n = roundexp(p);
    // Tells whole exponents such as -3 from fractional ones such as 2.5, whose n is only a rounded
    // value.
    const bool isint = std::fabs(p - n) <= 1e-8;
    trials(s, what.c_str(), false,
           [=](Point& q) {
             q.v[2] = powsafe(q.v[0], p, n, isint, n % 2 == 0, 1e31, kI);
             return !std::isnan(q.v[2]);
           },
           [p](Arr<double>& lo, Arr<double>& up) {
             int ok = 0;
             monobttone(lo, up, ints({1}), reals({p}), ints({3}), 1, ok, kI);
           });
  }
}

TEST_F(Soundness, LinearRowsKeepEveryPoint) {
  Sampler s;
  for (int trial = 0; trial < 400; ++trial) {
    // Row lr <= a1 x1 + a2 x2 + a3 x3 <= ur around sampled points of the box.
    std::vector<double> coef;
    // About one coefficient in five is 0 but stays stored as an entry, so the step also meets zero
    // coefficients.
    for (int j = 0; j < 3; ++j) coef.push_back(s.pick(5) == 0 ? 0.0 : s.uniform(-4, 4));
    double l[3], u[3];
    for (int j = 0; j < 3; ++j) s.interval(l[j], u[j], 10.0, false);
    std::vector<Point> pts;
    for (int k = 0; k < 60; ++k) {
      Point p{{s.inside(l[0], u[0], false), s.inside(l[1], u[1], false),
               s.inside(l[2], u[2], false)}};
      pts.push_back(p);
    }
    std::vector<double> acts;
    for (const Point& p : pts) acts.push_back(coef[0] * p.v[0] + coef[1] * p.v[1] + coef[2] * p.v[2]);
    std::sort(acts.begin(), acts.end());
    // acts has 60 sorted entries; lr comes from 0 to 29 and ur from 30 to 59, so lr <= ur. Picks
    // of 4 and 9 give acts[4] and acts[50], which keep at least 47 points.
    const double lr = s.pick(3) == 0 ? -kI : acts[s.pick(30)];
    const double ur = s.pick(3) == 0 ? kI : acts[59 - s.pick(30)];
    std::vector<Point> kept;
    for (const Point& p : pts) {
      // The same expression as for acts, so the point that supplied a bound meets it exactly.
      const double act = coef[0] * p.v[0] + coef[1] * p.v[1] + coef[2] * p.v[2];
      if (act >= lr && act <= ur) kept.push_back(p);
    }
    Arr<double> a = reals(coef), lrs = reals({lr}), urs = reals({ur});
    // Row 1 owns entries 1 to 3; the closing 4 is one past its last entry.
    Arr<int> ia = ints({1, 4}), ja = ints({1, 2, 3});
    const RowSet rows = rowset(a, ia, ja, lrs, urs, 1);
    Arr<double> lo = reals({l[0], l[1], l[2]}), up = reals({u[0], u[1], u[2]});
    for (int pass = 0; pass < 3; ++pass) {
      int success = 0, infrow = 0, infcol = 0;
      tovlbtt(lo, up, rows, 3, success, infrow, infcol, false);
      // A kept point satisfies both the row and the box, so any infeasibility report would be
      // false.
      if (!kept.empty()) {
        EXPECT_EQ(infrow + infcol, 0) << "trial " << trial;
      }
      std::string where;
      ASSERT_TRUE(keeps(lo, up, kept, 3, where)) << "row trial " << trial << ": " << where;
    }
  }
}

}  // namespace
}  // namespace tov
