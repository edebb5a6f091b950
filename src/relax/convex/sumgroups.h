// Detection of the term groups built on sums: powers of a sum of powers
// (kind 2), logarithms of a sum of exponentials (kind 3) and perspective
// products v*(c + sum a_i log(v/p_i)) or v*(c + sum a_i b_i^(p_i/v))
// (kind 4). Each detector appends the groups it finds to a list; nothing
// else is written.
#pragma once

#include <functional>
#include <vector>

#include "foundation/array.h"
#include "foundation/problem.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/termvalues.h"

namespace tov {

// The set-up's inputs the detectors read.
struct GroupScan {
  const LinearRows* lin = nullptr;  // rows 1..m, objective last
  int n = 0, norig = 0;
  const TermArrays* terms = nullptr;
  const Arr<int>* termcodes = nullptr;  // 10*t + kind per variable
  const Arr<double>* xl = nullptr;
  const Arr<double>* xu = nullptr;
  double infinity = 1e51;
  const VarRoles* roles = nullptr;
};

// A used power y = j^e of a variable j through chains of mono terms.
struct PowerUse {
  int var;
  double e;
};
using PowerUses = std::function<void(int j, std::vector<PowerUse>& uses)>;

// j defined by an equality row as c + sum a_i x_i with the defined
// variable's own coefficient divided out. False when the row is no such
// definition (not an equality, a zero or non-finite coefficient of j).
struct RowSum {
  std::vector<int> var;
  std::vector<double> coef;
  double c = 0;
};
bool definingsum(const GroupScan& S, int j, RowSum& sum);

// j defined by a linear row whose terms are powers of variables with one
// common exponent E: one kind-2 group (c + sum a_i x_i^E)^u for every used
// power y = j^u whose curvature the group's rows can use.
void sumpowgroup(const GroupScan& S, int j, const PowerUses& uses, std::vector<TermGroup>& out);

// j defined by a linear row of pow terms and y = log(j): one kind-3 group
// log(c + sum a_i b_i^x_i) when the coefficients are nonnegative and y is
// needed from below.
void sumloggroup(const GroupScan& S, int j, std::vector<TermGroup>& out);

// Bilinear term t whose result is the product of a variable v with a sum of
// logs of v/p_i or of exponentials b_i^(p_i/v) plus a constant: one kind-4
// group; returns true when it was recorded.
bool perspgroup(const GroupScan& S, int t, std::vector<TermGroup>& out);

}  // namespace tov
