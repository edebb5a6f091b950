// Chain decoding of bilinear terms (see chainvar.h).
#include "relax/convex/chainvar.h"

#include <algorithm>
#include <cmath>

#include "relax/convex/termvalues.h"

namespace tov {

namespace {

// Term kinds of a term code (code mod 10).
constexpr int TermLog = 1, TermPow = 2, TermMono = 3;

int codeof(const Arr<int>& termcodes, int j) {
  return (j >= termcodes.lb() && j <= termcodes.ub()) ? termcodes(j) : 0;
}
int kindof(int code) { return code % 10; }
int termof(int code) { return code / 10; }

// Follows one factor, starting at variable z with exponent c, down its chain.
void follow(ChainFactor& f, const Arr<int>& termcodes, const TermArrays& T, double infinity,
            double& q) {
  for (;;) {
    const int code = codeof(termcodes, f.var);
    const int k = kindof(code), i = termof(code);
    if (k == TermMono && i >= 1 && i <= T.mmono) {
      const int z = (*T.monox)(i);
      const double p = (*T.monop)(i);
      // (z^p)^c is z^(c p) only where z >= 0 or c p keeps the parity of p:
      // an even power taken to an odd or fractional exponent stops here,
      // unless z is a power result and so positive.
      const bool zpositive = kindof(codeof(termcodes, z)) == TermPow;
      if (parityof(p) == -1 && parityof(f.c * p) != -1 && !zpositive) return;
      f.c *= p;
      f.var = z;
      continue;
    }
    if (k == TermLog && i >= 1 && i <= T.mlog) {
      f.code = 3;
      f.var = (*T.logx)(i);
      const int zc = codeof(termcodes, f.var);
      if (kindof(zc) == TermMono && termof(zc) >= 1 && termof(zc) <= T.mmono) {
        q *= (*T.monop)(termof(zc));
        f.var = (*T.monox)(termof(zc));
      }
      return;
    }
    if (k == TermPow && i >= 1 && i <= T.mpow) {
      const double a = (*T.powa)(i);
      double b, d;
      monoval(a, f.c, b, d, 1.0, kUndefined, infinity);
      if (!(b < infinity) || !std::isfinite(b)) return;  // the chain ends at the power result
      const int z = (*T.powx)(i);
      const int zc = codeof(termcodes, z);
      if (kindof(zc) == TermLog && termof(zc) >= 1 && termof(zc) <= T.mlog && b > 0) {
        // (a^c)^(log u) = u^(log(a^c))
        f.code = 1;
        f.c = std::log(b);
        f.var = (*T.logx)(termof(zc));
      } else {
        f.code = 2;
        f.c = b;
        f.var = z;
      }
      return;
    }
    return;
  }
}

}  // namespace

void chainvar(int t, const Arr<int>& termcodes, const TermArrays& T, double infinity,
              ChainProduct& out) {
  out = ChainProduct();
  const int x = (*T.bilx)(t), y = (*T.bily)(t), w = (*T.bilw)(t);
  if (w > x && w > y) {
    out.f1.var = x;
    out.f2.var = y;
    out.f2.c = 1;
  } else {
    out.f1.var = w;
    out.f2.var = std::min(x, y);
    out.f2.c = -1;
  }
  follow(out.f1, termcodes, T, infinity, out.q);
  follow(out.f2, termcodes, T, infinity, out.q);
}

}  // namespace tov
