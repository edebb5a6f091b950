// Envelope group set-up: detection at bilinear results, at three-entry
// defining rows and at powers of products (see envsetup.h).
#include "relax/bilinear/envsetup.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "local/baserel.h"
#include "relax/bilinear/envcuts.h"
#include "relax/convex/chainvar.h"
#include "relax/convex/termvalues.h"

namespace tov {

LdEnvCutCount ldenvcutcount;

namespace {

LdenvModule module;

constexpr int kLog = 1, kPow = 2, kMono = 3, kBil = 4;

// What detection reads, and the candidate lists it fills.
struct Detect {
  const LinearRows* lin = nullptr;
  const TermArrays* T = nullptr;
  const Arr<int>* codes = nullptr;
  const Arr<double>* xlo = nullptr;
  const Arr<double>* xup = nullptr;
  int n = 0, norig = 0;
  double inf = 1e51;
  VarRoles roles;
  // Candidates: candvar[i] = s^candfac[i] for the start variable s.
  std::vector<double> candfac, powexp;
  std::vector<int> candvar, powvar;
  std::vector<LdenvGroup> found;
};

int codeof(const Detect& D, int j) {
  return (j >= D.codes->lb() && j <= D.codes->ub()) ? (*D.codes)(j) : 0;
}

bool fixedvar(const Detect& D, int j) {
  return j <= D.norig && (*D.xup)(j) - (*D.xlo)(j) <= 1e-8;
}

bool qualifies(const Detect& D, int j) {
  return D.roles.varside(j) != -1 || D.roles.logop(j) == 1 || D.roles.powop(j) == 1 ||
         D.roles.bilop(j) == 1;
}

// The candidate list and power chain of start variable s: s itself and every
// result of a chain of monomial terms over s, with its exponent in s.
void ldenvpowers(Detect& D, int s) {
  D.candfac.clear();
  D.candvar.clear();
  D.powexp.assign(1, 1.0);
  D.powvar.assign(1, s);
  if (qualifies(D, s)) {
    D.candfac.push_back(1.0);
    D.candvar.push_back(s);
  }
  if (D.roles.monochain == 0) return;
  const TermArrays& T = *D.T;
  for (std::size_t j = 0; j < D.powvar.size(); ++j) {
    for (int k = 1; k <= T.mmono; ++k) {
      if ((*T.monox)(k) != D.powvar[j]) continue;
      const double e = D.powexp[j], p = (*T.monop)(k), f = e * p;
      const int r = (*T.monow)(k);
      // An even power taken to an odd or fractional exponent is |.|^f, not
      // s^f: such a term gives nothing and the chain does not pass it.
      if (parityof(e) == -1 && parityof(f) != -1) continue;
      if (qualifies(D, r)) {
        D.candfac.push_back(f);
        D.candvar.push_back(r);
      }
      if (D.roles.monoop(r) == 1 && D.powvar.size() <= static_cast<std::size_t>(T.mmono)) {
        D.powexp.push_back(f);
        D.powvar.push_back(r);
      }
    }
  }
}

// The result variable of a model term z^e (f = 1) or e^z (f = 2); 0 if none.
int termresult(const Detect& D, int z, int f, double e) {
  const TermArrays& T = *D.T;
  int h = 0;
  if (f == 1) {
    for (int k = 1; k <= T.mmono; ++k)
      if ((*T.monox)(k) == z && (*T.monop)(k) == e) h = (*T.monow)(k);
  } else if (f == 2) {
    for (int k = 1; k <= T.mpow; ++k)
      if ((*T.powx)(k) == z && (*T.powa)(k) == e) h = (*T.poww)(k);
  }
  return h;
}

// A factor g(z) = z^c (or (log z)^c) taken to the power F is z^(cF) only when
// c F keeps the parity of an even c.
bool powerkeeps(int code, double c, double F) {
  if (code == 2) return true;
  return !(parityof(c) == -1 && parityof(c * F) != -1);
}

// Groups at H, which carries the code of bilinear term t.
void ldenvprod(Detect& D, int H, int t) {
  const TermArrays& T = *D.T;
  const int bx = (*T.bilx)(t), by = (*T.bily)(t), bw = (*T.bilw)(t);
  if (bx <= D.norig && by <= D.norig) {
    LdenvGroup g;
    g.kind = 0;
    g.cuttype = varclass(D.roles, bw);
    g.indices[0] = bx;
    g.indices[1] = by;
    g.indices[2] = bw;
    D.found.push_back(g);
    if (D.roles.monoop(H) != 1) return;
  }
  ChainProduct c;
  chainvar(t, *D.codes, T, D.inf, c);
  const int x = c.f1.var, y = c.f2.var;
  if (x == y || fixedvar(D, x) || fixedvar(D, y)) return;
  // A product that leaves out a constant factor (q != 1) gives no group.
  if (std::fabs(c.q - 1) > 1e-8) return;
  ldenvpowers(D, H);
  for (std::size_t i = 0; i < D.candvar.size(); ++i) {
    const double F = D.candfac[i];
    const int w = D.candvar[i];
    if (!powerkeeps(c.f1.code, c.f1.c, F) || !powerkeeps(c.f2.code, c.f2.c, F)) continue;
    LdenvGroup g;
    g.kind = (std::fabs(F - 1) <= 1e-8 && c.f1.code == 1 && c.f2.code == 1 &&
              std::fabs(c.f1.c - 1) <= 1e-8 && std::fabs(c.f2.c - 1) <= 1e-8)
                 ? 0
                 : 1;
    g.cuttype = varclass(D.roles, w);
    g.indices[0] = x;
    g.indices[1] = y;
    g.indices[2] = w;
    if (g.kind == 1) {
      g.functions[0] = c.f1.code;
      g.functions[1] = c.f2.code;
      g.exponents[0] = c.f1.code == 2 ? std::pow(c.f1.c, F) : c.f1.c * F;
      g.exponents[1] = c.f2.code == 2 ? std::pow(c.f2.c, F) : c.f2.c * F;
      if (!std::isfinite(g.exponents[0]) || !std::isfinite(g.exponents[1])) continue;
      // The first candidate falls back on the product's own term, whose
      // relation bilw = bilx * bily always holds.
      if (i == 0) {
        g.introvars[0] = bx;
        g.introvars[1] = by;
        g.introvars[2] = bw;
      } else {
        g.introvars[0] = termresult(D, x, g.functions[0], g.exponents[0]);
        g.introvars[1] = termresult(D, y, g.functions[1], g.exponents[1]);
        g.introvars[2] = w;
      }
    }
    D.found.push_back(g);
  }
}

// Appends a kind-2 group w = F(z) for each candidate accepted by keep.
template <class Keep>
void rowgroups(Detect& D, int code, double base, const int uv[2], const double coef[3],
               Keep keep) {
  for (std::size_t i = 0; i < D.candvar.size(); ++i) {
    const double F = D.candfac[i];
    const int w = D.candvar[i];
    const int cut = varclass(D.roles, w);
    if (!keep(F, cut)) continue;
    LdenvGroup g;
    g.kind = 2;
    g.cuttype = cut;
    g.indices[0] = uv[0];
    g.indices[1] = uv[1];
    g.indices[2] = w;
    g.functions[0] = code;
    g.exponents[0] = code == 2 ? std::pow(base, F) : F;
    if (!std::isfinite(g.exponents[0])) continue;
    for (int k = 0; k < 3; ++k) g.coefficients[k] = coef[k];
    D.found.push_back(g);
  }
}

// Groups at H, defined by linear row r with three entries u, v, G: the row
// a(u) u + a(v) v + a(G) G = b gives G = c1 u + c0 + c2 v.
void ldenvrow3(Detect& D, int r) {
  const LinearRows& L = *D.lin;
  const int p = (*L.start)(r);
  const int u = (*L.col)(p), v = (*L.col)(p + 1), G = (*L.col)(p + 2);
  const double au = (*L.val)(p), av = (*L.val)(p + 1), aG = (*L.val)(p + 2);
  const double lo = (*L.lo)(r), up = (*L.up)(r);
  // Only an equality row defines G, and only with a usable coefficient on it.
  if (!(std::fabs(lo) < 1e20) || std::fabs(up - lo) > 1e-12 * (1 + std::fabs(lo))) return;
  if (!(std::fabs(aG) > 1e-10) || u == v) return;
  if (fixedvar(D, u) || fixedvar(D, v)) return;
  const double coef[3] = {lo / aG, -au / aG, -av / aG};  // c0, c1, c2
  for (double c : coef)
    if (!std::isfinite(c)) return;
  const int uv[2] = {u, v};
  const TermArrays& T = *D.T;
  ldenvpowers(D, G);
  rowgroups(D, 1, 0.0, uv, coef, [](double F, int cut) {
    if (std::fabs(F - 1) <= 1e-8) return false;
    if (F > 0 && F < 1 && cut == 1) return false;
    if ((F < 0 || F > 1) && parityof(F) != 1 && cut == 0) return false;
    return true;
  });
  for (int i = 1; i <= T.mpow; ++i) {
    if ((*T.powx)(i) != G) continue;
    ldenvpowers(D, (*T.poww)(i));
    rowgroups(D, 2, (*T.powa)(i), uv, coef, [](double, int cut) { return cut != 0; });
  }
  for (int i = 1; i <= T.mlog; ++i) {
    if ((*T.logx)(i) != G) continue;
    ldenvpowers(D, (*T.logw)(i));
    rowgroups(D, 3, 0.0, uv, coef, [](double F, int cut) {
      return (F > 1e-8 && F < 0.99999999 && cut != 1) || (F < -1e-8 && cut != 0);
    });
  }
}

// Kind 3 at H = a^x, x the product of a bilinear term.
void ldenvexpprod(Detect& D, int i) {
  const TermArrays& T = *D.T;
  const double a = (*T.powa)(i);
  const int x = (*T.powx)(i);
  if (!(a > 1) || x <= D.norig) return;
  const int code = codeof(D, x);
  if (code % 10 != kBil) return;
  const int t = code / 10;
  if (t < 1 || t > T.mbil) return;
  const int bx = (*T.bilx)(t), by = (*T.bily)(t), bw = (*T.bilw)(t);
  if (!(bx < bw) || !(by < bw) || bw != x) return;
  if (fixedvar(D, bx) || fixedvar(D, by)) return;
  LdenvGroup g;
  g.kind = 3;
  g.cuttype = varclass(D.roles, (*T.poww)(i));
  g.indices[0] = bx;
  g.indices[1] = by;
  g.indices[2] = (*T.poww)(i);
  g.exponents[0] = a;
  D.found.push_back(g);
}

void detect(Detect& D) {
  for (int H = D.norig + 1; H <= D.n; ++H) {
    const int c = codeof(D, H);
    const int k = c % 10, q = c / 10;
    if (k == kBil && q >= 1 && q <= D.T->mbil) {
      ldenvprod(D, H, q);
    } else if (k == 0 && q >= 1 && q <= D.lin->m - 1 &&
               (*D.lin->start)(q + 1) - (*D.lin->start)(q) == 3) {
      ldenvrow3(D, q);
    } else if (k == kPow && q >= 1 && q <= D.T->mpow) {
      ldenvexpprod(D, q);
    }
  }
}

}  // namespace

LdenvModule& ldenvmodule() { return module; }

void ldenvfree() {
  module.groups.clear();
  module.groups.shrink_to_fit();
  module.count = 0;
  module.violmin = 0;
  roundfamilies().ldenvcuts = nullptr;
}

void ldenvinit(const LinearRows& lin, int n, int norig, const TermArrays& terms,
               const Arr<int>& termcodes, int& r1, int& n1, const Arr<double>& xlo,
               const Arr<double>& xup, const Arr<int>& linrowtype) {
  ldenvfree();
  ldenvcutcount = LdEnvCutCount();
  r1 = n1 = 0;
  if (terms.mmono + terms.mbil + terms.mpow + terms.mlog == 0) return;
  ldenvcutcount.seconds = cputic(ldenvcutcount.seconds);
  double inf = 1e51;
  getoption("infinity", inf);
  checkoption(8, "infinity", inf, 0);
  module.infinity = inf;
  try {
    Detect D;
    D.lin = &lin;
    D.T = &terms;
    D.codes = &termcodes;
    D.xlo = &xlo;
    D.xup = &xup;
    D.n = n;
    D.norig = norig;
    D.inf = inf;
    varroles(*lin.val, *lin.start, *lin.col, lin.m, norig, n, linrowtype, terms.mlog,
             terms.mpow, terms.mmono, terms.mbil, *terms.logx, *terms.powx, *terms.monox,
             *terms.bilx, *terms.bily, *terms.bilw, D.roles);
    detect(D);
    module.groups = std::move(D.found);
  } catch (const std::bad_alloc&) {
    std::printf("Not enough memory to allocate cvx structures\n");
    module.groups.clear();
  }
  module.count = static_cast<int>(module.groups.size());
  r1 = module.count;
  n1 = 3 * module.count;
  if (module.count > 0) roundfamilies().ldenvcuts = ldenvcuts;
  ldenvcutcount.seconds = cputoc(ldenvcutcount.seconds);
}

}  // namespace tov
