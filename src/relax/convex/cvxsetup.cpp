// Set-up of the convex relaxation of term groups: options, variable roles,
// group detection (affine products and ratios of one variable, products of
// univariate functions and products of powers, univariate chains of mono,
// pow and log terms, absolute values), the group records and the lists of
// the initial outer approximation.
//
// Powers and logarithms of sums and perspective products are detected in
// sumgroups.cpp, quadratic forms by quadsetup (quadforms.h), cone rows,
// product squares and triplets by conesetup (cones.h).
#include "relax/convex/cvxsetup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>


#include "foundation/clocks.h"
#include "foundation/numeric.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "relax/convex/aquad.h"
#include "relax/convex/cones.h"
#include "relax/convex/cvxmodule.h"
#include "relax/convex/quadcuts.h"
#include "relax/convex/quadforms.h"
#include "relax/convex/sumgroups.h"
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

// ---- Products of univariate functions.

struct Factor {
  int var = 0;
  int code = 1;  // 1 x^p, 2 p^x, 3 (log x)^p
  double p = 1;
};

struct Use {
  int var;
  double e;
};

// A variable the relaxation needs: in a row of its own or an operand of a
// log, pow or bilinear term.
bool usedvar(const SetupView& S, int v) {
  return S.roles.varside(v) != -1 || S.roles.powop(v) == 1 || S.roles.logop(v) == 1 ||
         S.bilarg(v) == 1;
}

// The variables y = v^e through chains of mono terms that are used, v itself
// (e = 1) first. A chain is not followed where an even exponent would turn
// into one that is not even: (v^2)^0.5 is |v|, not v.
void powuses(const SetupView& S, const std::vector<std::vector<int>>& monoby, int v,
             std::vector<Use>& uses) {
  uses.clear();
  if (usedvar(S, v)) uses.push_back({v, 1.0});
  std::vector<Use> queue{{v, 1.0}};
  for (std::size_t k = 0; k < queue.size() && queue.size() <= monoby.size(); ++k) {
    const Use q = queue[k];
    if (q.var < 0 || q.var >= static_cast<int>(monoby.size())) continue;
    for (int i : monoby[static_cast<std::size_t>(q.var)]) {
      const double e = q.e * (*S.terms->monop)(i);
      if (parityof(q.e) == -1 && parityof(e) != -1) continue;
      const int y = (*S.terms->monow)(i);
      if (usedvar(S, y)) uses.push_back({y, e});
      if (y < static_cast<int>(monoby.size()) && !monoby[static_cast<std::size_t>(y)].empty())
        queue.push_back({y, e});
    }
  }
}

// Value of one factor at x (for an operand fixed by its box); false when it
// is undefined or reaches the cap.
bool factorvalue(const Factor& f, double x, double cap, double& v) {
  double d;
  if (f.code == 1) {
    monoval(x, f.p, v, d, 1.0, kUndefined, cap);
  } else if (f.code == 2) {
    powvalgrad(1.0, f.p, x, v, d, kUndefined, cap);
  } else {
    if (!(x > 0)) return false;
    v = std::log(x);
    if (std::fabs(f.p - 1) > 1e-8) monoval(v, f.p, v, d, 1.0, kUndefined, cap);
  }
  return std::isfinite(v) && !isundefined(v) && std::fabs(v) < cap;
}

// One operand of a bilinear term reduced to a single univariate function
// by following its definition; m collects a constant multiplier.
Factor reduceoperand(const SetupView& S, int z, double a, double& m) {
  const TermArrays& T = *S.terms;
  m = 1;
  for (int guard = 0; guard <= S.n; ++guard) {
    if (const int t = S.mono(z)) {
      const double q = (*T.monop)(t), aq = a * q;
      const int x = (*T.monox)(t);
      if (parityof(q) == -1 && parityof(aq) != -1 && S.pow(x) == 0) return {z, 1, a};
      z = x;
      a = aq;
      continue;
    }
    if (const int t = S.log(z)) {
      int x = (*T.logx)(t);
      // log(w^q) = q log w for w > 0; taken for a first power only.
      if (const int tm = S.mono(x)) {
        const int w = (*T.monox)(tm);
        if (std::fabs(a - 1) <= 1e-8 && (*S.xl)(w) >= 0) {
          m = (*T.monop)(tm);
          x = w;
        }
      }
      return {x, 3, a};
    }
    if (const int t = S.pow(z)) {
      double b, d;
      monoval((*T.powa)(t), a, b, d, 1.0, kUndefined, S.infinity);
      if (!(b > 0 && b < S.infinity)) return {z, 1, a};
      const int x = (*T.powx)(t);
      // b^(log w) = w^(log b).
      if (const int tl = S.log(x)) return {(*T.logx)(tl), 1, std::log(b)};
      return {x, 2, b};
    }
    break;
  }
  return {z, 1, a};
}

// j as c * f1(x1) * ... * fK(xK); false when it is no such product.
bool prodfactors(const SetupView& S, const std::vector<std::vector<int>>& monoby, int j,
                 std::vector<Use>& uses, std::vector<Factor>& F, double& c) {
  const TermArrays& T = *S.terms;
  if (S.roles.varside(j) == -1 && S.roles.logop(j) != 1 && S.roles.powop(j) != 1 &&
      S.roles.monoop(j) != 1)
    return false;
  powuses(S, monoby, j, uses);
  if (uses.empty()) return false;
  F.assign(1, Factor{j, 1, 1.0});
  c = 1;
  const double cap = S.infinity;
  for (std::size_t i = 0; i < F.size();) {
    const int t = S.termof(F[i].var, 4);
    if (t == 0 || F[i].code != 1 || F.size() > 2 * static_cast<std::size_t>(T.mbil) + 2) {
      ++i;
      continue;
    }
    const double E = F[i].p;
    const int bx = (*T.bilx)(t), by = (*T.bily)(t), bw = (*T.bilw)(t);
    int P, Q;
    double qa;
    if (bw > std::max(bx, by)) {
      P = bx;
      Q = by;
      qa = 1;
    } else {
      P = bw;
      Q = std::min(bx, by);
      qa = -1;
    }
    double mP, mQ;
    Factor fp = reduceoperand(S, P, 1.0, mP), fq = reduceoperand(S, Q, qa, mQ);
    double m = mP * mQ;
    if (std::fabs(E - 1) > 1e-8 && m != 1) m = std::pow(m, E);
    if (!std::isfinite(m) || std::fabs(m) >= cap) return false;
    c *= m;
    std::vector<Factor> keep;
    for (Factor f : {fp, fq}) {
      if (f.code == 2) {
        double b, d;
        monoval(f.p, E, b, d, 1.0, kUndefined, cap);
        if (!(b > 0 && b < cap)) return false;
        f.p = b;
      } else {
        f.p *= E;
      }
      if (f.var <= S.norig && pinned((*S.xl)(f.var), (*S.xu)(f.var))) {
        double v;
        if (!factorvalue(f, (*S.xl)(f.var), cap, v)) return false;
        c *= v;
        if (!(std::fabs(c) < cap)) return false;
      } else {
        keep.push_back(f);
      }
    }
    if (keep.empty()) {
      F.erase(F.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      F[i] = keep[0];
      if (keep.size() == 2) F.push_back(keep[1]);
    }
  }
  if (F.size() < 2) return false;
  for (std::size_t i = 0; i < F.size(); ++i)
    for (std::size_t k = F.size() - 1; k > i; --k)
      if (F[k].var == F[i].var && F[k].code == F[i].code) {
        if (F[i].code == 2)
          F[i].p *= F[k].p;
        else
          F[i].p += F[k].p;
        F.erase(F.begin() + static_cast<std::ptrdiff_t>(k));
      }
  F.erase(std::remove_if(F.begin(), F.end(),
                         [](const Factor& f) {
                           return f.code == 2 ? std::fabs(f.p - 1) <= 1e-8
                                              : std::fabs(f.p) <= 1e-8;
                         }),
          F.end());
  return !F.empty();
}

// A product identity such as (x y)^a = x^a y^a or (log x)^a with a power
// that is not an integer holds only where the bases are nonnegative: every
// such factor needs a box that says so.
bool powerssafe(const SetupView& S, const std::vector<Factor>& F) {
  for (const Factor& f : F) {
    if (f.code == 2 || parityof(f.p) != 0) continue;
    const double need = f.code == 3 ? 1.0 : 0.0;
    if (!((*S.xl)(f.var) >= need)) return false;
  }
  return true;
}

void recordproduct(SetupView& S, const std::vector<Factor>& F, const std::vector<int>& order,
                   int kind, int y, double g, int side) {
  const int K = static_cast<int>(F.size());
  TermGroup G;
  G.kind = kind;
  G.cuttype = kind == GroupPowerProduct ? y : side;
  G.size = kind == GroupPowerProduct ? K : K + 1;
  G.indices.assign(G.size);
  G.powers.assign(K);
  G.coefficients.assign(1, 1, g);
  if (kind == GroupProduct) {
    G.functions.assign(K);
    G.repeats.assign(K, 1, 0);
  }
  int distinct = 0;
  for (int k = 1; k <= K; ++k) {
    const Factor& f = F[static_cast<std::size_t>(order[static_cast<std::size_t>(k - 1)])];
    G.indices(k) = f.var;
    G.powers(k) = f.p;
    const bool repeat = k > 1 && G.indices(k - 1) == f.var;
    if (!repeat) ++distinct;
    if (kind == GroupProduct) {
      G.functions(k) = f.code;
      G.repeats(k) = repeat ? 1 : 0;
    }
  }
  if (kind == GroupProduct) G.indices(K + 1) = y;
  G.nvars = kind == GroupProduct ? distinct + 1 : distinct;
  S.found.push_back(std::move(G));
}

void prodgroup(SetupView& S, const std::vector<std::vector<int>>& monoby, int j) {
  const TermArrays& T = *S.terms;
  const int t = S.termof(j, 4);
  if (t == 0) return;
  const int bx = (*T.bilx)(t), by = (*T.bily)(t), bw = (*T.bilw)(t);
  if (by <= S.norig && std::min(bx, bw) <= S.norig && S.roles.monoop(j) != 1) return;
  std::vector<Use> uses;
  std::vector<Factor> F0;
  double c;
  if (!prodfactors(S, monoby, j, uses, F0, c)) return;
  const int K = static_cast<int>(F0.size());
  std::vector<int> order(static_cast<std::size_t>(K));
  for (int k = 0; k < K; ++k) order[static_cast<std::size_t>(k)] = k;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return F0[static_cast<std::size_t>(a)].var < F0[static_cast<std::size_t>(b)].var;
  });
  for (const Use& use : uses) {
    std::vector<Factor> F = F0;
    double g = c;
    if (std::fabs(use.e - 1) > 1e-8) {
      for (Factor& f : F) {
        if (f.code == 2) {
          double b, d;
          monoval(f.p, use.e, b, d, 1.0, kUndefined, S.infinity);
          f.p = b;
        } else {
          f.p *= use.e;
        }
      }
      if (std::fabs(c - 1) > 1e-8) {
        double d;
        monoval(c, use.e, g, d, 1.0, kUndefined, S.infinity);
      }
      // (prod f_i)^e = prod f_i^e needs nonnegative factors for an e that
      // is not an integer, and a positive constant.
      if (parityof(use.e) == 0 && !(c > 0)) continue;
    }
    bool finite = std::isfinite(g) && !isundefined(g) && std::fabs(g) < S.infinity;
    for (const Factor& f : F)
      finite = finite && std::isfinite(f.p) && std::fabs(f.p) < S.infinity &&
               (f.code != 2 || f.p > 0);
    if (!finite || !powerssafe(S, F)) continue;
    // A negative group coefficient is mirrored by the cut round itself.
    const int side = S.side(use.var);
    auto rec = [&](int kind) { recordproduct(S, F, order, kind, use.var, g, side); };
    if (K == 1) {
      rec(GroupProduct);
      continue;
    }
    auto one = [](double p) { return std::fabs(p - 1) <= 1e-8; };
    int negs = 0, pows = 0;
    for (const Factor& f : F) {
      if (f.p < 0 && f.code != 2) ++negs;
      if (f.code == 2) ++pows;
    }
    bool kind1 = negs >= 2 || pows >= 2;
    if (!kind1) {
      // Two exponents in (0, 1) adding to at most 1.
      double smallest = 2;
      for (const Factor& f : F) {
        if (f.code == 2 || !(f.p > 0 && f.p < 1)) continue;
        if (smallest < 2 && smallest + f.p <= 1.00000001) kind1 = true;
        smallest = std::min(smallest, f.p);
      }
    }
    if (!kind1 && K == 2 && F[0].var == F[1].var) {
      const Factor &a = F[0], &b = F[1];
      if ((a.code == 1 && one(a.p) && ((b.code == 3 && one(b.p)) || b.code == 2)) ||
          (b.code == 1 && one(b.p) && ((a.code == 3 && one(a.p)) || a.code == 2))) {
        kind1 = true;
        module.prodseen = 1;
      }
    }
    if (!kind1) {
      for (int i = 0; i < K && !kind1; ++i)
        for (int k = i + 1; k < K && !kind1; ++k) {
          const Factor &a = F[static_cast<std::size_t>(i)], &b = F[static_cast<std::size_t>(k)];
          for (const auto& pr : {std::make_pair(a, b), std::make_pair(b, a)}) {
            const Factor &u = pr.first, &v = pr.second;
            const bool vneg = v.code != 2 && v.p < 0;
            if ((u.code == 1 && u.p > 0 && vneg && u.p + v.p >= 0.99999999) ||
                (u.code == 2 && vneg))
              kind1 = true;
          }
        }
    }
    if (kind1) {
      rec(GroupProduct);
      continue;
    }
    bool allmono = true;
    for (const Factor& f : F) allmono = allmono && f.code == 1;
    if (!allmono) continue;
    bool kind5 = false;
    if (side == 1 || side == 2) {
      double run = 0;
      for (const Factor& f : F)
        if (f.p > 0 && (run += f.p) > 1) kind5 = true;
    }
    for (int i = 0; i < K && !kind5; ++i)
      for (int k = i + 1; k < K && !kind5; ++k) {
        const double p = F[static_cast<std::size_t>(i)].p, q = F[static_cast<std::size_t>(k)].p;
        if (p * q >= 0) continue;
        if ((side == 1 || side == 2) && p + q < 1e-8) kind5 = true;
        if ((side == 0 || side == 2) && p + q > -1e-8) kind5 = true;
      }
    if (kind5) rec(GroupPowerProduct);
  }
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
  M.nquad = 0;
  conesfree();
  M.quads.release();
  M.objformflag = M.objforms = M.nvmax = M.ntmax = M.nstatic = M.objcount = 0;
  M.objcols.release();
  M.objcoefs.release();
  aquadfree();
  quadcutsfree();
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

void cvxreset() { aquadreset(); }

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

    // Mono terms by operand, for the chains of powers of products.
    std::vector<std::vector<int>> monoby(static_cast<std::size_t>(std::max(n, 0) + 1));
    for (int i = 1; i <= mmono; ++i) {
      const int x = (*terms.monox)(i);
      if (x >= 1 && x <= n) monoby[static_cast<std::size_t>(x)].push_back(i);
    }
    if (M.newcvxcuts != 0) {
      const GroupScan scan{&lin, n, norig, &terms, &termcodes, &xlo, &xup, infinity, &S.roles};
      const PowerUses uses = [&](int v, std::vector<PowerUse>& out) {
        std::vector<Use> u;
        powuses(S, monoby, v, u);
        out.clear();
        for (const Use& e : u) out.push_back({e.var, e.e});
      };
      for (int j = norig + 1; j <= n; ++j) {
        const int c = termcodes(j);
        if (c > 0 && c % 10 == 0) {
          sumpowgroup(scan, j, uses, S.found);
          sumloggroup(scan, j, S.found);
          continue;
        }
        if (c <= 0 || c % 10 != 4 || mbil >= 10000) continue;
        if (perspgroup(scan, c / 10, S.found)) continue;
        if (!affinegroup(S, c / 10, j)) prodgroup(S, monoby, j);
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
    if (mbil > 0 && mmono > 0 && M.cvxmultiq == 1)
      quadsetup(lin, norig, termcodes, terms, xlo, xup, infinity, linrowtype, r1, n1, s, sn);
    conesetup(lin, n, norig, termcodes, terms, linrowtype, r1, n1);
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

}  // namespace tov
