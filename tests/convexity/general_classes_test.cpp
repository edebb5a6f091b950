// The general engine's verdicts on one small model for each curvature class
// and pattern it knows: univariate terms and their monotonicity, powers of
// |x|, powers of sums, linear combinations, compositions, quadratic groups,
// products and quotients. Each model keeps x1*log(x1) in its objective so
// that no other engine takes it. Some models are convex only on a part of
// the boxes they span, or only with a side condition (a non-negative
// constant, a positive factor): those must not be called convex.
#include <gtest/gtest.h>

#include <string>

#include "convexity/cvxfixture.h"

namespace {

// x1 in [0.2, 3], x2 in [0.3, 2.5], x3 in [-1, 2]. Classes whose model
// stands in GeneralEngine.CodesOfSmallModels already (x log x, relative
// entropy, geometric means, |x|, quotients over a positive variable, ...)
// are checked there only.
const tov::cvxtest::CodeCase kCases[] = {
    // Univariate terms of an original variable.
    {"linear definition under a convex increasing term", "", "x1*log(x1) + exp(x2 + x3)", 3},
    {"log, concave increasing, bounded below", "log(x1) >= 0.1", "x1*log(x1) + x2", 3},
    {"log, concave increasing, bounded above (its base blocks)", "log(x1) <= 1", "x1*log(x1) + x2", -1},
    {"exponential of base above 1", "2^x3 <= 3", "x1*log(x1) + x2", 3},
    {"exponential of base below 1", "0.5^x3 <= 3", "x1*log(x1) + x2", 3},
    {"even power across 0", "", "x1*log(x1) + x3^2", 3},
    {"odd power across 0", "x3^3 <= 5", "x1*log(x1) + x2", 0},
    {"odd power of a positive base", "", "x1*log(x1) + x2^3", 3},
    {"root of a positive base bounded below", "x1^0.5 >= 0.5", "x1*log(x1) + x2", 3},
    {"root of a positive base minimised", "", "x1*log(x1) + x2^0.5", 0},
    {"negative power of a positive base", "", "x1*log(x1) + x2^(-1)", 3},
    // Powers of |x| (a power of an even power).
    {"root of |x| across 0", "", "x1*log(x1) + (x3^2)^0.25", 0},
    {"root of |x| of a positive base bounded below", "(x2^2)^0.25 >= 0.6", "x1*log(x1) + x3", 3},
    // Powers of sums of powers.
    {"norm of two variables", "", "x1*log(x1) + (x2^2 + x3^2)^0.5", 3},
    {"norm of two variables less a constant", "", "x1*log(x1) + (x2^2 + x3^2 - 0.05)^0.5", 0},
    {"cube root of a sum of cubes across 0", "", "x1*log(x1) + (x2^3 + x3^3)^(1/3)", 0},
    {"negated square of a sum of roots", "", "x1*log(x1) - (x1^0.5 + x2^0.5)^2", 3},
    {"square of a sum of roots", "", "x1*log(x1) + (x1^0.5 + x2^0.5)^2", 0},
    // Linear combinations and compositions.
    {"convex increasing of a convex sum", "exp(exp(x2) + x3^2) <= 30", "x1*log(x1) + x2", 3},
    {"convex increasing of a mixed sum", "exp(exp(x2) - x3^2) <= 30", "x1*log(x1) + x2", 0},
    {"convex decreasing of a concave term", "", "x1*log(x1) + 0.5^(x2^0.5)", 3},
    {"convex decreasing of a convex term", "", "x1*log(x1) + 0.5^(x3^2)", 0},
    {"convex increasing of a square", "", "x1*log(x1) + 2^(x3^2)", 3},
    // Quadratic groups (eigenvalue test).
    {"positive definite pair", "", "x1*log(x1) + x2^2 + x2*x3 + x3^2", 3},
    {"indefinite pair", "", "x1*log(x1) + x2^2 - 3*x2*x3 + x3^2", 0},
    {"positive semidefinite triple", "x1^2 + x2^2 + x3^2 + x1*x2 + x2*x3 + x1*x3 <= 4",
     "x1*log(x1) + x2", 3},
    {"indefinite triple", "x1^2 + x2^2 + x3^2 + 2*x1*x2 + 2*x2*x3 - 2*x1*x3 <= 4", "x1*log(x1) + x2", 0},
    {"root of a definite pair", "", "x1*log(x1) + (x2^2 + x2*x3 + x3^2)^0.5", 3},
    // A group the eigenvalue test proves concave, read through the row that
    // defines its sum: a concave increasing function of it bounded below is
    // a convex row; of a convex group it is not.
    {"log of a concave pair bounded below", "log(10 - x2^2 - x2*x3 - x3^2) >= 0.5", "x1*log(x1) + x2", 3},
    {"root of a concave triple bounded below",
     "(40 - x1^2 - x2^2 - x3^2 - x1*x2 - x2*x3 - x1*x3)^0.5 >= 1", "x1*log(x1) + x2", 3},
    {"log of a convex pair bounded below", "log(1 + x2^2 + x2*x3 + x3^2) >= 0.5", "x1*log(x1) + x2", 0},
    {"root of a definite pair less a constant", "", "x1*log(x1) + (x2^2 + x2*x3 + x3^2 - 0.05)^0.5", 0},
    // Products.
    {"perspective of the exponential over a factor across 0", "x3*exp(x2/x3) <= 9", "x1*log(x1) + x2", 0},
    {"factor times a sum of logs of ratios over it", "", "x1*(log(x1/x2) + 2*log(x1)) + x3", 3},
    {"factor times a negated log", "", "x1*(-log(x1/x2)) + x3", 0},
    {"factor times a multiple of its log plus a constant", "", "x1*(2*log(x1) + 1) + x3", 3},
    {"factor times a sum of exponentials of ratios over it", "x1*(2^(x2/x1) + 3^(x3/x1)) <= 20",
     "x1*log(x1) + x2", 3},
    {"affine form times the log of a multiple of it", "", "(x1 + x2)*log(2*x1 + 2*x2) + x3", 3},
    {"variable times the log of a multiple of it", "", "x1*log(2*x1) + x3", 3},
    {"affine form times the log of it less a constant", "", "x1*log(x1) + (x1 + x2)*log(x1 + x2 - 0.4)", 0},
    {"factor times the log of a sum that is no affine form", "", "x1*log(x1^2 + x2) + x3", 0},
    {"pair of reciprocals", "", "x1*log(x1) + x1^(-1)*x2^(-1)", 3},
    {"root of a product bounded below", "(x1*x2)^0.5 >= 0.8", "x1*log(x1) + x3", 3},
    {"three factors", "", "x1*log(x1) + x1^(-1)*x2^(-1)*exp(x3)", 3},
    {"chain of three variables", "", "x1*log(x1) + x1*x2*x3", 0},
};

TEST(GeneralClasses, VerdictOfEachClassAndPattern) {
  tov::cvxtest::expectcodes(kCases);
}

}  // namespace
