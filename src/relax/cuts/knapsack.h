// Knapsack rows of the binary rows in integral, tightened form, the dynamic
// program of the cover lifting, and the knapsack cover cuts.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/array.h"

namespace tov {

// Largest integral weight or capacity a knapsack row may hold after
// scaling; rows beyond it take no part.
constexpr double kKnapMaxScaled = 1.0e9;

struct KnapsackRows {
  Arr<int> kstart, klit;
  Arr<std::int64_t> kcoef, krhs;
  Arr<int> kactive;  // logical
};
KnapsackRows& knaprowsdata();

// Dynamic program: dpmin(k) = least total weight of a subset of the items
// added whose value is at least k; dpmin(dpcount + 1) is the end mark.
struct KnapsackDp {
  int dplimit = 10000;
  int dpcount = 0;
  Arr<std::int64_t> dpmin, dpwork;
};
KnapsackDp& knapdp();
constexpr std::int64_t kDpEnd = 1000000000000000000LL;

void knapdpreset();
int knapdpadd(std::int64_t value, std::int64_t weight);
// Best value of the items that fits capacity c (0 when c < 0 or empty).
std::int64_t knapdpbest(std::int64_t c);

// Allocation of the module (false and the message when refused).
bool knapinit();
void knapfree();
// Rebuilds the knapsack rows from the linear rows.
bool knaprows(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col,
              const Arr<double>& rowlo, const Arr<double>& rowup);
// Knapsack cover cuts at x into the cut pool.
void knapcuts(const Arr<double>& x);

// The cover cut of one separation over literals:
// sum coef(i) * value(lit(i)) <= rhs.
struct CoverCut {
  int count = 0;
  std::int64_t rhs = 0;
  Arr<std::int64_t> coef;
  Arr<int> lit;
};
CoverCut& covercut();
// Adds sum coef(i) * value(lit(i)) <= rhs, i = 1..len, to the cut pool over
// the variables (a complemented literal's coefficient moves into the
// right-hand side); cols and coefs are scratch. True when the pool took it.
bool poolliteralcut(int len, const Arr<int>& lit, const Arr<std::int64_t>& coef,
                    std::int64_t rhs, std::vector<int>& cols, std::vector<double>& coefs);
// Separates knapsack row k at x into covercut().
void knapsep(int k, const Arr<double>& x);

}  // namespace tov
