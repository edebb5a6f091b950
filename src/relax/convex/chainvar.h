// Decoding of a bilinear term into a product of two univariate terms:
// w = g1(x) * g2(y), following each factor down its chain of monomial,
// logarithm and power terms. Used by the envelope relaxation's group
// detection and by the convexity tests.
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

// One factor of a decoded product: the chain end z, the function code f
// (1 z^c, 2 c^z, 3 (log z)^c) and the number c (an exponent, or the base
// for f = 2).
struct ChainFactor {
  int var = 0;
  int code = 1;
  double c = 1;
};

// The product of bilinear term t (1-based) written as q * g1(x) * g2(y).
// When bilw(t) exceeds both operands the product is bilw = bilx * bily;
// otherwise the product is the largest index and the relation is read as
// that variable = bilw * (smaller operand)^-1. q collects the exponents met
// below a logarithm: (log(u^s))^c = (s log u)^c, so q != 1 means the
// decoded form leaves out a factor.
struct ChainProduct {
  ChainFactor f1, f2;
  double q = 1;
};
void chainvar(int t, const Arr<int>& termcodes, const TermArrays& terms, double infinity,
              ChainProduct& out);

}  // namespace tov
