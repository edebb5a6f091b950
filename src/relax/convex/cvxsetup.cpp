// Set-up of the convex relaxation of term groups: options, variable roles,
// group detection (affine products and ratios of one variable, univariate
// chains of mono, pow and log terms, absolute values), the group records and
// the lists of the initial outer approximation.
//
// Not built yet (each leaves a clear gap that records nothing): products of
// univariate functions and products of powers, powers and logarithms of sums,
// perspective products, quadratic forms with their eigen data, cone rows,
// product squares, triplets and static quadratic-form rows.
#include "relax/convex/cvxsetup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/termvalues.h"

namespace tov {

namespace {

CvxRelModule module;

// Read-only view of the set-up's inputs and the group list being built.
struct SetupView {
  const LinearRows* lin = nullptr;
  int n = 0, norig = 0;
  const TermArrays* terms = nullptr;
  const Arr<int>* termcodes = nullptr;
  const Arr<double>* xl = nullptr;
  const Arr<double>* xu = nullptr;
  double infinity = 1e51;
  VarRoles roles;
  Arr<int> bilarg;  // 1 where the variable is an operand (not the result) of a bilinear term
  std::vector<TermGroup> found;

  int code(int v) const { return v >= 1 && v <= termcodes->ub() ? (*termcodes)(v) : 0; }
  // Term of kind k defining v, or 0.
  int termof(int v, int k) const {
    const int c = code(v);
    return (v > norig && c > 0 && c % 10 == k) ? c / 10 : 0;
  }
  int mono(int v) const { return termof(v, 3); }
  int pow(int v) const { return termof(v, 2); }
  int log(int v) const { return termof(v, 1); }
  double width(int v) const { return (*xu)(v) - (*xl)(v); }
  int side(int v) const { return varclass(roles, v); }
};

// A new group of one operand x and result y.
TermGroup newgroup(int kind, int x, int y, int side) {
  TermGroup g;
  g.kind = kind;
  g.cuttype = side;
  g.size = g.nvars = 2;
  g.indices.assign(2);
  g.indices(1) = x;
  g.indices(2) = y;
  return g;
}

// Appends y = coef * f(x), f of the given code.
void addunivariate(SetupView& S, int x, int y, int code, double power, double coef, int side) {
  TermGroup g = newgroup(GroupUnivariate, x, y, side);
  g.functions.assign(1, 1, code);
  if (code != 3) g.powers.assign(1, 1, power);
  g.coefficients.assign(1, 1, coef);
  S.found.push_back(std::move(g));
}

// Appends y = |x|.
void addabs(SetupView& S, int x, int y, int side) {
  S.found.push_back(newgroup(GroupAbs, x, y, side));
}

// Walks from z0 down its chain of mono terms to the first variable that is
// original or no mono result; Q is the product of the exponents met.
int monochainend(const SetupView& S, int z0, double& Q) {
  Q = 1;
  int z = z0;
  for (int guard = 0; guard <= S.n; ++guard) {
    const int t = S.mono(z);
    if (t == 0) break;
    Q *= (*S.terms->monop)(t);
    z = (*S.terms->monox)(t);
  }
  return z;
}

// y = z0^e where z0 heads a mono chain whose exponents multiply to an even
// Q: an absolute value, two stacked powers, or one power of the chain's end.
void evensplit(SetupView& S, int z0, double e, int y, int side) {
  double Q;
  const int z = monochainend(S, z0, Q);
  if (S.width(z) <= 1e-8) return;
  const double E = e * Q;
  if (parityof(Q) == -1 && parityof(E) != -1) {
    if (std::fabs(E - 1) < 1e-8) {
      addabs(S, z, y, side);
    } else {
      addunivariate(S, z0, y, 1, e, 1.0, side);
      addunivariate(S, z, z0, 1, Q, 1.0, 2);
    }
  } else {
    addunivariate(S, z, y, 1, E, 1.0, side);
  }
}

void monogroups(SetupView& S) {
  const TermArrays& T = *S.terms;
  for (int i = T.mmono; i >= 1; --i) {
    const int y = (*T.monow)(i);
    const bool used = S.roles.varside(y) != -1 || S.roles.powop(y) == 1 ||
                      S.roles.logop(y) == 1 || S.bilarg(y) == 1;
    if (!used) continue;
    int x = (*T.monox)(i), code = 1;
    double p = (*T.monop)(i), coef = 1.0;
    bool done = false;
    for (int guard = 0; guard <= S.n && x > S.norig; ++guard) {
      if (const int t = S.mono(x)) {
        const int u = (*T.monox)(t);
        const double q = (*T.monop)(t), pq = p * q;
        if (parityof(q) == -1 && parityof(pq) != -1 && (u <= S.norig || S.pow(u) == 0)) {
          evensplit(S, x, p, y, S.side(y));
          done = true;
          break;
        }
        x = u;
        p = pq;
        continue;
      }
      bool topow = false;
      if (const int t = S.log(x)) {
        const int z = (*T.logx)(t);
        const int tp = S.pow(z);
        if (tp == 0) break;
        // (log a^u)^p = (log a)^p u^p.
        double k, d;
        monoval(std::log((*T.powa)(tp)), p, k, d, 1.0, kUndefined, S.infinity);
        if (!(std::fabs(k) < S.infinity)) break;
        x = (*T.powx)(tp);
        coef = k;
        if (S.pow(x) == 0) break;
        topow = true;
      }
      if (const int t = S.pow(x)) {
        // (a^u)^p = (a^p)^u, and (a^p)^(log r) = r^(log a^p).
        const double base = std::pow((*T.powa)(t), p);
        if (!(base > 0 && std::isfinite(base))) break;
        const int u = (*T.powx)(t);
        code = 2;
        p = base;
        x = u;
        if (const int tl = S.log(u)) {
          code = 1;
          p = std::log(base);
          x = (*T.logx)(tl);
        }
        break;
      }
      (void)topow;
      break;
    }
    if (!done && S.width(x) > 1e-8) addunivariate(S, x, y, code, p, coef, S.side(y));
  }
}

void powgroups(SetupView& S) {
  const TermArrays& T = *S.terms;
  for (int i = 1; i <= T.mpow; ++i) {
    const int y = (*T.poww)(i);
    int x = (*T.powx)(i), code = 2;
    double value = (*T.powa)(i);
    bool done = false;
    if (const int tl = S.log(x)) {
      // a^(log r) = r^(log a).
      code = 1;
      value = std::log(value);
      x = (*T.logx)(tl);
      for (int guard = 0; guard <= S.n; ++guard) {
        const int t = S.mono(x);
        if (t == 0) break;
        const double q = (*T.monop)(t), vq = value * q;
        if (parityof(q) == -1 && parityof(vq) != -1) {
          evensplit(S, x, value, y, S.side(y));
          done = true;
          break;
        }
        x = (*T.monox)(t);
        value = vq;
      }
    }
    if (!done && S.width(x) > 1e-8) addunivariate(S, x, y, code, value, 1.0, S.side(y));
  }
}

void loggroups(SetupView& S) {
  const TermArrays& T = *S.terms;
  for (int i = 1; i <= T.mlog; ++i) {
    const int y = (*T.logw)(i), x0 = (*T.logx)(i);
    int x = x0, code = 3;
    double m = 1.0;
    bool done = false;
    for (int guard = 0; guard <= S.n && x > S.norig; ++guard) {
      if (const int tp = S.pow(x)) {
        // log(a^u) = u log a.
        m *= std::log((*T.powa)(tp));
        code = 1;
        x = (*T.powx)(tp);
        break;
      }
      const int t = S.mono(x);
      if (t == 0) break;
      const int u = (*T.monox)(t);
      const double q = (*T.monop)(t), mq = m * q;
      if (parityof(q) == -1 && parityof(mq) != -1) {
        double Q;
        const int z = monochainend(S, x, Q);
        const double M = m * Q;
        if (parityof(M) != -1 && parityof(Q) == -1 && S.pow(z) == 0) {
          if (S.width(z) > 1e-8) {
            if (std::fabs(M - 1) >= 1e-8) {
              addunivariate(S, z, x, 1, Q, 1.0, 2);
              addunivariate(S, x, x0, 1, m, 1.0, 2);
            } else {
              addabs(S, z, x0, 2);
            }
          }
          if (S.width(x0) > 1e-8) addunivariate(S, x0, y, 3, 1.0, 1.0, S.side(y));
          done = true;
          break;
        }
      }
      // log(u^q) = q log u holds only for u > 0: an even power of an operand
      // that may be negative would give q log|u|. Stop at the power then.
      if (parityof(q) == -1 && !((*S.xl)(u) >= 0)) break;
      x = u;
      m = mq;
    }
    if (!done && S.width(x) > 1e-8) addunivariate(S, x, y, code, code == 1 ? 1.0 : 0.0, m, S.side(y));
  }
}

// The affine form g = a*u + c of a factor in the variable u: g itself, or an
// auxiliary defined by an equality row of two entries. The row is read with
// the coefficient it holds for g, so any scaling of the row is allowed.
bool affineform(const SetupView& S, int g, int& u, double& a, double& c) {
  const int code = S.code(g);
  if (g <= S.norig || code <= 0 || code % 10 != 0) {
    u = g;
    a = 1;
    c = 0;
    return true;
  }
  const LinearRows& L = *S.lin;
  const int r = code / 10;
  if (r < 1 || r >= L.m) return false;
  const int k0 = (*L.start)(r), k1 = (*L.start)(r + 1);
  if (k1 - k0 != 2) return false;
  const double lo = (*L.lo)(r), up = (*L.up)(r);
  if (!(lo == up) || !std::isfinite(lo) || std::fabs(lo) >= 1e30) return false;
  int kg = 0, ku = 0;
  if ((*L.col)(k0) == g) {
    kg = k0;
    ku = k0 + 1;
  } else if ((*L.col)(k0 + 1) == g) {
    kg = k0 + 1;
    ku = k0;
  } else {
    return false;
  }
  const double cg = (*L.val)(kg), cu = (*L.val)(ku);
  if (!(std::fabs(cg) > 1e-12) || !std::isfinite(cu)) return false;
  // cu*u + cg*g = lo  gives  g = (-cu/cg)*u + lo/cg.
  u = (*L.col)(ku);
  a = -cu / cg;
  c = lo / cg;
  return true;
}

// Products and ratios of two affine functions of one variable.
bool affinegroup(SetupView& S, int t, int j) {
  const TermArrays& T = *S.terms;
  const int x = (*T.bilx)(t), y = (*T.bily)(t), w = (*T.bilw)(t);
  const int f1 = std::min(x, w), f2 = y;
  const int type = x < w ? 1 : 2;
  int u = 0, v = 0;
  double a1, c1, a2, c2;
  if (f1 > S.norig && S.code(f1) > 0 && S.code(f1) % 10 != 0) {
    u = f1;
    a1 = 1;
    c1 = 0;
  } else if (!affineform(S, f1, u, a1, c1)) {
    return false;
  }
  if (!affineform(S, f2, v, a2, c2) || v != u) return false;
  if (type == 1 && (std::fabs(a1 * a2) < 1e-8 || std::fabs(a2 * c1 + a1 * c2) < 1e-8))
    return false;
  TermGroup g = newgroup(GroupAffine, u, j, S.side(j));
  g.functions.assign(1, 1, type);
  g.coefficients.assign(4);
  g.coefficients(1) = a1;
  g.coefficients(2) = c1;
  g.coefficients(3) = a2;
  g.coefficients(4) = c2;
  S.found.push_back(std::move(g));
  module.prodseen = 1;
  return true;
}

int intoption(const char* name, double dflt) {
  double v = dflt;
  getoption(name, v);
  checkoption(static_cast<int>(std::string(name).size()), name, v, 0);
  return static_cast<int>(v);
}

void buildoalists(CvxRelModule& M, const TermArrays& T) {
  const int cap = std::max(1, T.mlog + T.mmono + T.mpow + M.ngroups);
  M.chainlist.assign(cap);
  M.monolist.assign(cap);
  M.powlist.assign(cap);
  M.loglist.assign(cap);
  M.oapoints.assign(std::max(1, M.nouter));
  M.nchain = M.nmonolist = M.npowlist = M.nloglist = 0;
  for (int g = 1; g <= M.ngroups; ++g) {
    const TermGroup& G = M.groups(g);
    if (G.kind == GroupAbs) {
      M.chainlist(++M.nchain) = g;
    } else if (G.kind == GroupUnivariate) {
      const int code = G.functions(1);
      if (code == 1) M.monolist(++M.nmonolist) = g;
      if (code == 2) M.powlist(++M.npowlist) = g;
      if (code == 3) M.loglist(++M.nloglist) = g;
    }
  }
}

}  // namespace

CvxRelModule& cvxmodule() { return module; }

void cvxfree() {
  CvxRelModule& M = module;
  M.groups.release();
  M.ngroups = 0;
  M.nquad = M.ncone = M.nsquares = M.ntriplets = 0;
  M.chainlist.release();
  M.monolist.release();
  M.powlist.release();
  M.loglist.release();
  M.oapoints.release();
  M.nchain = M.nmonolist = M.npowlist = M.nloglist = 0;
  M.oaflag = 0;
  M.prodseen = 0;
  M.tripletpool = 0;
}

void cvxreset() {}

void cvxinit(const LinearRows& lin, int n, int norig, const TermArrays& terms,
             const Arr<int>& termcodes, int& r1, int& n1, const Arr<double>& xlo,
             const Arr<double>& xup, int& r2, int& n2, const Arr<int>& linrowtype, int& s,
             int& sn) {
  CvxRelModule& M = module;
  cvxfree();
  double v = opt.newcvxcuts != 0 ? 1.0 : 0.0;
  getoption("newcvxcuts", v);
  checkoption(10, "newcvxcuts", v, 0);
  M.newcvxcuts = realtolog(v) != 0 ? 1 : 0;
  const int cvxinitoa = intoption("cvxinitoa", 1);
  M.nouter = intoption("nouter1", 4);
  M.tripletsdo = intoption("tripletsdo", 1);
  const int mmono = terms.mmono, mbil = terms.mbil, mpow = terms.mpow, mlog = terms.mlog;
  if (mmono + mbil + mpow + mlog == 0) return;

  M.cvxtime = M.cvxinittime = M.cvxpowtime = M.cvxcutstime = M.cvxbttime = 0;
  M.cvxtime = cputic(M.cvxtime);
  M.cvxinittime = cputic(M.cvxinittime);

  double infinity = 1e51;
  getoption("infinity", infinity);
  M.cvxmultiq = intoption("cvxmultiq", 1);
  M.cvxstatq = intoption("cvxstatq", 1);
  M.cvxmultiqcut = intoption("cvxmultiqcut", 1);
  M.cvxequad = intoption("cvxequad", 1);
  if (M.newcvxcuts == 0 || M.cvxmultiq == 0) {
    if (M.newcvxcuts == 0) M.cvxmultiq = 0;
    M.cvxequad = M.cvxstatq = M.cvxmultiqcut = 0;
  }
  M.oaflag = (cvxinitoa == 1 && ((M.nouter > 0 && mmono + mpow + mlog > 0) || mbil > 0)) ? 1 : 0;
  r1 = n1 = r2 = n2 = s = sn = 0;

  try {
    SetupView S;
    S.lin = &lin;
    S.n = n;
    S.norig = norig;
    S.terms = &terms;
    S.termcodes = &termcodes;
    S.xl = &xlo;
    S.xu = &xup;
    S.infinity = infinity;
    varroles(*lin.val, *lin.start, *lin.col, lin.m, norig, n, linrowtype, mlog, mpow, mmono,
             mbil, *terms.logx, *terms.powx, *terms.monox, *terms.bilx, *terms.bily,
             *terms.bilw, S.roles);
    S.bilarg.assign(std::max(n, 1), 1, 0);
    for (int t = 1; t <= mbil; ++t) {
      const int a = (*terms.bilx)(t), b = (*terms.bily)(t), w = (*terms.bilw)(t);
      const int res = std::max(a, std::max(b, w));
      for (int z : {a, b, w})
        if (z != res) S.bilarg(z) = 1;
    }

    if (M.newcvxcuts != 0) {
      for (int j = norig + 1; j <= n; ++j) {
        const int c = termcodes(j);
        if (c <= 0 || c % 10 != 4 || mbil >= 10000) continue;
        affinegroup(S, c / 10, j);
      }
    }
    if (mmono > 0) monogroups(S);
    powgroups(S);
    if (mlog > 0) loggroups(S);

    M.ngroups = static_cast<int>(S.found.size());
    M.mrows = lin.m;
    if (M.ngroups > 0) {
      M.groups.assign(M.ngroups);
      int entries = 0;
      for (int g = 1; g <= M.ngroups; ++g) {
        M.groups(g) = std::move(S.found[static_cast<std::size_t>(g - 1)]);
        entries += M.groups(g).nvars;
      }
      r1 = M.ngroups;
      n1 = entries;
    }
    if (M.oaflag == 1 && (r1 > 0 || mbil > 0)) {
      long R = 0;
      if (mlog + mmono + mpow > 0) {
        buildoalists(M, terms);
        const long U = M.nchain + M.nmonolist + M.npowlist + M.nloglist;
        const long mono = M.nmonolist;
        // An odd power across 0 takes up to 2*nouter rows, any other
        // univariate group nouter + 1 and an absolute value 3.
        const long per = std::max(M.nouter, 1);
        R = 2 * per * mono + (per + 2) * (U - mono);
      }
      r2 = static_cast<int>(std::min<long>(R + 6L * mbil, 1L << 30));
      n2 = static_cast<int>(std::min<long>(2 * R + 18L * mbil, 1L << 30));
    }
  } catch (const std::bad_alloc&) {
    std::printf("not enough memory to allocate cvx structures\n");
    cvxfree();
  }

  M.cvxinittime = cputoc(M.cvxinittime);
  M.cvxtime = cputoc(M.cvxtime);
}

void cvxstatrows(Arr<double>&, Arr<int>& start, Arr<int>&, int& rows, int& nnz, double*,
                 double*, const LinearRows&) {
  rows = 0;
  nnz = 0;
  if (start.allocated() && start.ub() >= 1) start(1) = 1;
}


}  // namespace tov
