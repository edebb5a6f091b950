// The branching choice: violations of the terms at the relaxation point,
// their screening and weighting, the two variable strategies, the branching
// point rules and the complementary variable.
#include "search/branching.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/fmt.h"
#include "foundation/numeric.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "local/miprounding.h"
#include "search/pseudocost.h"

namespace tov {

namespace {

BranchingNodeData node;

// Single-precision constants of the screening, widened.
const double kNear = double(0.02f);
const double kTenth = double(0.1f);

bool odd(int word) { return (word & 1) != 0; }

template <class T>
bool has(const Arr<T>& a, int i) {
  return a.allocated() && i >= a.lb() && i <= a.ub();
}

// Everything one call reads, gathered once.
struct Choice {
  const Arr<double>& ylo;
  const Arr<double>& yup;
  const Arr<double>& x;
  ProblemData& pd;
  Arr<double>& viola;
  int n, norig, numint, numbranch;

  double width(int i) const { return yup(i) - ylo(i); }
  // Distance of the point from the nearer bound.
  double inside(int i) const { return std::min(yup(i) - x(i), x(i) - ylo(i)); }
  bool branchit(int i) const { return has(pd.branchit, i) && odd(pd.branchit(i)); }
  double bpref(int i) const { return has(pd.bpref, i) ? pd.bpref(i) : 1.0; }
  // The relaxation rounds' weight; 1 (no cut rows) before they ever ran.
  double varweight(int i) const {
    return pd.branchweight.ub() >= n ? pd.branchweight(i) : 1.0;
  }
  bool storeflag(int i) const {
    if (node.storeflag.ub() >= n) return odd(node.storeflag(i));
    int numstore = opt.numstore;
    if (numstore < 0 || numstore > n) numstore = n;
    if (numstore == 0) numstore = numbranch;
    return i <= numstore;
  }
  bool complists() const { return pd.ncompl > 0 && pd.compstart.ub() >= n + 1; }
  // Raises viola(o) to at least v, capped by the width of o.
  void raise(int o, double v) {
    if (o < 1 || o > n) return;
    viola(o) = std::min(std::max(viola(o), v), width(o));
  }
  void raisemax(int o, double v) {
    if (o < 1 || o > n) return;
    viola(o) = std::max(viola(o), v);
  }
};

// Term t and kind k of an auxiliary variable; false when its code names no
// term held in the arrays.
bool termof(const Choice& c, int j, int& t, int& k) {
  const int code = has(c.pd.termcodes, j) ? c.pd.termcodes(j) : 0;
  if (code <= 0) return false;
  t = code / 10;
  k = code % 10;
  const ProblemData& pd = c.pd;
  switch (k) {
    case 0: return true;
    case 1: return t <= dims.mlog && has(pd.logx, t) && has(pd.logw, t);
    case 2: return t <= dims.mpow && has(pd.powx, t) && has(pd.poww, t) && has(pd.powa, t);
    case 3: return t <= dims.mmono && has(pd.monox, t) && has(pd.monow, t) && has(pd.monop, t);
    case 4:
      return t <= dims.mbil && has(pd.bilx, t) && has(pd.bily, t) && has(pd.bilw, t);
    default: return false;
  }
}

bool validvar(const Choice& c, int v) { return v >= 1 && v <= c.n; }

// 1. Integrality violations.
void integrality(Choice& c) {
  for (int i = 1; i <= c.n; ++i)
    c.viola(i) = i <= c.numint ? std::fabs(c.x(i) - std::nearbyint(c.x(i))) : 0.0;
}

// 2. The violation of every term, put on its result (or, for a quotient, on
// the factor it defines).
void forwardpass(Choice& c) {
  const ProblemData& pd = c.pd;
  const auto& x = c.x;
  for (int j = c.norig + 1; j <= c.n; ++j) {
    int t = 0, k = 0;
    if (!termof(c, j, t, k)) continue;
    double d = 0, test = 0;
    int target = 0;
    switch (k) {
      case 1: {
        const int lx = pd.logx(t), ly = pd.logw(t);
        if (!validvar(c, lx) || !validvar(c, ly)) continue;
        d = test = std::fabs(std::log(x(lx)) - x(ly));
        target = ly;
        break;
      }
      case 2: {
        const int px = pd.powx(t), py = pd.poww(t);
        if (!validvar(c, px) || !validvar(c, py)) continue;
        d = test = std::fabs(powval(pd.powa(t), x(px)) - x(py));
        target = py;
        break;
      }
      case 3: {
        const int mx = pd.monox(t), w = pd.monow(t);
        if (!validvar(c, mx) || !validvar(c, w)) continue;
        if (std::fabs(x(mx)) < 1e-8)
          d = c.width(w);
        else
          d = std::fabs(powval(x(mx), pd.monop(t)) - x(w));
        test = d;
        target = w;
        break;
      }
      case 4: {
        const int bx = pd.bilx(t), by = pd.bily(t), bw = pd.bilw(t);
        if (!validvar(c, bx) || !validvar(c, by) || !validvar(c, bw)) continue;
        const double x1 = x(bx), x2 = x(by), w = x(bw);
        const double prod = std::fabs(x1 * x2 - w);
        test = prod;
        if (j == bw) {
          d = prod;
          target = bw;
        } else if (j == by) {
          d = x1 != 0 ? std::fabs(w / x1 - x2) : prod;
          target = by;
        } else {
          d = x2 != 0 ? std::fabs(w / x2 - x1) : prod;
          target = bx;
        }
        break;
      }
      default:
        continue;
    }
    if (test > 1e-9) c.raisemax(target, d);
  }
}

// True when the auxiliary j lies in a product that is forced to 0 at this
// box while j itself may be 0: its violation then says nothing about its row.
bool complementarityskip(const Choice& c, int j) {
  if (!c.complists() || !(c.ylo(j) <= 0 && 0 <= c.yup(j))) return false;
  const ProblemData& pd = c.pd;
  for (int p = pd.compstart(j); p < pd.compstart(j + 1); ++p) {
    const int k = has(pd.compresult, p) ? pd.compresult(p) : 0;
    if (validvar(c, k) && c.ylo(k) >= 0 && c.yup(k) <= 0) return true;
  }
  return false;
}

// The defining row of auxiliary j spreads j's violation over the row's
// variables that are free to move, in proportion to their coefficients.
void spreadrow(Choice& c, int j, double v) {
  const ProblemData& pd = c.pd;
  const int r = has(pd.defrow, j) ? pd.defrow(j) : 0;
  if (r < 1 || r > dims.mlin || !has(pd.ialin, r + 1)) return;
  const int first = pd.ialin(r), last = pd.ialin(r + 1) - 1;
  auto isfree = [&](int u) { return validvar(c, u) && c.inside(u) > 1e-9; };
  double s = 0;
  for (int p = first; p <= last; ++p)
    if (isfree(pd.jalin(p))) s += std::fabs(pd.alin(p));
  const double coef = has(pd.defcoef, j) ? pd.defcoef(j) : -1.0;
  const double ratio = std::fabs(s) > 1e-8 ? v * std::fabs(coef) / s : 0.0;
  for (int p = first; p <= last; ++p) {
    const int u = pd.jalin(p);
    if (u != j && isfree(u)) c.raise(u, std::fabs(pd.alin(p)) * ratio);
  }
}

// 3. Violations passed on from results to the operands that produce them.
void backwardpass(Choice& c) {
  const ProblemData& pd = c.pd;
  const auto& x = c.x;
  for (int j = c.n; j >= c.norig + 1; --j) {
    if (c.viola(j) <= 1e-9) continue;
    const double v = c.viola(j), xw = x(j);
    int t = 0, k = 0;
    if (termof(c, j, t, k)) {
      switch (k) {
        case 1:
          c.raisemax(pd.logx(t), std::fabs(std::exp(v + xw) - std::exp(xw)));
          break;
        case 2:
          c.raisemax(pd.powx(t), std::fabs((std::log(v + xw) - std::log(xw)) / std::log(pd.powa(t))));
          break;
        case 3: {
          const double q = 1 / pd.monop(t);
          c.raisemax(pd.monox(t), std::fabs(std::pow(std::fabs(v + xw), q) - std::pow(std::fabs(xw), q)));
          break;
        }
        case 4: {
          const int bx = pd.bilx(t), by = pd.bily(t), bw = pd.bilw(t);
          if (!validvar(c, bx) || !validvar(c, by) || !validvar(c, bw)) break;
          if (j == bw) {
            // The smallest equal move of both operands that reaches the
            // target product value tau.
            const double x1 = x(bx), x2 = x(by), prod = x1 * x2;
            const double tau = prod > xw ? std::min(prod - v, xw) : std::max(prod + v, xw);
            const double delta = x1 - x2, sigma = x1 + x2;
            double e = 0;
            if (tau > 0) {
              const double r = std::sqrt(delta * delta + 4 * tau);
              e = std::min(std::fabs((r - sigma) / 2), std::fabs((sigma + r) / 2));
            } else {
              const double r = std::sqrt(sigma * sigma - 4 * tau);
              e = std::min(std::fabs((r - delta) / 2), std::fabs((delta + r) / 2));
            }
            e /= 1.4142135623730951;
            c.raise(bx, e);
            c.raise(by, e);
          } else if (j == by) {
            c.raise(bx, v);
            c.raise(bw, v);
          } else {
            c.raise(by, v);
            c.raise(bw, v);
          }
          break;
        }
        case 0:
          if (complementarityskip(c, j)) continue;
          spreadrow(c, j, v);
          break;
        default:
          break;
      }
    }
    if (!c.branchit(j)) c.viola(j) = 0;
  }
}

// 4. Screening and weighting.
void screen(Choice& c) {
  auto& viola = c.viola;
  for (int i = c.numint + 1; i <= c.n; ++i)
    if (c.varweight(i) <= 1e-8) viola(i) = 0;
  for (int i = 1; i <= c.n; ++i)
    if (c.inside(i) <= 1e-8) viola(i) = 0;
  for (int i = 1; i <= c.n; ++i) {
    double w = viola(i);
    const double rho = c.width(i);
    if (c.yup(i) - c.x(i) < kNear * w) w = kNear * w;
    if (c.x(i) - c.ylo(i) < kNear * w) w = kNear * w;
    w *= c.varweight(i);
    if (rho < 1e-4) w = 0;
    if (rho < 1e-3) w = kTenth * w;
    if (rho < 0.01) w = kTenth * w;
    viola(i) = w;
  }
  if (c.numint > 0) {
    auto clearcontinuous = [&]() {
      for (int i = c.numint + 1; i <= c.n; ++i) viola(i) = 0;
    };
    if (odd(node.localpointflag)) {
      double most = 0;
      for (int i = 1; i <= c.numint; ++i) most = std::max(most, viola(i));
      if (most > 1e-6) clearcontinuous();
    }
    int count = 0;
    for (int i = 1; i <= c.numint; ++i)
      if (c.branchit(i) && viola(i) > opt.minint) ++count;
    if (static_cast<double>(count) > c.numint * opt.fraint) clearcontinuous();
  }
  for (int i = 1; i <= c.n; ++i) viola(i) *= c.bpref(i);
}

// The candidate i = 1..last with the largest key among those accepted; ties
// go to the lowest index, and only keys above 0 count.
template <class Accept, class Key>
int largest(int last, Accept accept, Key key, double& best) {
  best = 0;
  int chosen = 0;
  for (int i = 1; i <= last; ++i) {
    if (!accept(i)) continue;
    const double v = key(i);
    if (v > best) {
      best = v;
      chosen = i;
    }
  }
  return chosen;
}

// 7. Strategy 1: the most violated candidate, then widths.
int strategy1(Choice& c) {
  auto& viola = c.viola;
  const int nb = c.numbranch;
  double best = 0;
  auto vio = [&](int i) { return viola(i); };
  auto wid = [&](int i) { return c.width(i); };
  int b = largest(nb, [&](int i) { return c.branchit(i); }, vio, best);
  if (b != 0 && best > 1e-8) return b;

  // Fallback 1: violated candidates, by width.
  b = largest(nb, [&](int i) {
        if (!(viola(i) > 1e-12)) return false;
        viola(i) = c.width(i);
        return true;
      }, wid, best);
  if (b != 0) return b;
  // Fallback 2: slightly violated candidates that may be branched on.
  b = largest(nb, [&](int i) {
        if (!(c.branchit(i) && viola(i) > 1e-30)) return false;
        viola(i) = c.width(i);
        return true;
      }, wid, best);
  if (b != 0) return b;
  // Fallback 3: every candidate.
  b = largest(nb, [&](int i) {
        viola(i) = c.width(i);
        return true;
      }, wid, best);
  if (b != 0) return b;
  // Fallback 4: every variable whose bounds nodes keep.
  return largest(c.n, [&](int i) {
        if (!c.storeflag(i)) return false;
        viola(i) = c.width(i);
        return true;
      }, wid, best);
}

// 8. Strategy 2: the widest violated candidate by priority.
int strategy2(Choice& c) {
  const double tol = node.boxtolnode;
  double best = 0;
  auto key = [&](int i) { return c.bpref(i) * c.width(i); };
  int b = largest(c.numbranch, [&](int i) {
        return c.branchit(i) && c.viola(i) > 1e-8 && c.width(i) > tol;
      }, key, best);
  if (b != 0) return b;
  b = largest(c.numbranch, [&](int i) {
        return c.branchit(i) && c.inside(i) > 1e-8 && c.width(i) > tol;
      }, key, best);
  if (b != 0) return b;
  return largest(c.n, [&](int i) { return c.storeflag(i); },
                 [&](int i) { return c.width(i); }, best);
}

// 10. The partner c of the product b*c that is forced to 0 and largest in
// magnitude at the point; 0 when none.
int complementary(const Choice& c, int b) {
  if (!c.complists()) return 0;
  const ProblemData& pd = c.pd;
  double best = 0;
  int chosen = 0;
  for (int p = pd.compstart(b); p < pd.compstart(b + 1); ++p) {
    if (!has(pd.compresult, p) || !has(pd.comppartner, p)) continue;
    const int k = pd.compresult(p), partner = pd.comppartner(p);
    if (!validvar(c, k) || !validvar(c, partner)) continue;
    if (!(c.ylo(k) == 0 && c.yup(k) == 0)) continue;
    const double v = std::fabs(c.x(b) * c.x(partner));
    if (v > 0 && v > best) {
      best = v;
      chosen = partner;
    }
  }
  return chosen;
}

int effectivenumbranch(int n, int norig) {
  int nb = opt.numbranch;
  if (nb == 0) nb = norig;
  if (nb < 0 || nb > n) nb = n;
  return nb;
}

void ouser5(Choice& c, int strategy, int pointrule, double& brpt, int& brvar, int& brvarcomp,
            int mode) {
  brpt = 0;
  brvar = 0;
  brvarcomp = 0;
  if (c.n < 1) return;
  integrality(c);
  forwardpass(c);
  backwardpass(c);
  screen(c);

  if (mode > 0) {
    brvar = 1;
    for (int i = 2; i <= c.n; ++i)
      if (c.viola(i) > c.viola(brvar)) brvar = i;
    return;
  }

  int b = 0;
  if (odd(opt.pscdo) && !miproundingstate().heldback) pcostchoose(c.x, c.ylo, c.yup, b);
  if (b == 0 && strategy == 1) b = strategy1(c);
  if (b == 0) b = strategy2(c);
  if (b == 0) return;

  brvar = b;
  const double lo = c.ylo(b), up = c.yup(b);
  if (c.viola(b) <= 1e-5) c.viola(b) = std::max(c.viola(b), (up - lo) / 2);
  brpt = branchpoint(pointrule, b <= c.numint, lo, up, c.x(b), opt.convexratio);

  if (lo <= 0 && 0 <= up) {
    const int partner = complementary(c, b);
    if (partner != 0) {
      brvarcomp = partner;
      brpt = 0;
    }
  }

  if (opt.writebranch == 1) {
    FmtLine line;
    line.a("variable: ").i(b, 6);
    for (double v : {lo, c.x(b), up, brpt, c.viola(b)}) line.x(1).g(v, 18, 12);
    line.x(1).i(brvarcomp, 6);
    std::printf("%s\n", line.str().c_str());
  }
}

}  // namespace

BranchingNodeData& branchnode() { return node; }

double branchpoint(int pointrule, bool discrete, double lo, double up, double y,
                   double convexratio) {
  const double mid = (lo + up) / 2;
  double p = y;
  if (pointrule == 2) {
    if (!discrete && !(std::fabs(mid) > 1e10)) p = mid;
  } else if (pointrule != 1) {
    const double q = (1 - convexratio) * mid + convexratio * y;
    if (!discrete && !(std::fabs(q) > 1e10)) p = q;
  }
  const bool nan = std::isnan(p);
  if (nan || std::max(p - lo, up - p) >= 1e10 || p <= lo || p >= up) {
    if (lo < 0 && 0 < up) {
      p = discrete ? 0.5 : 0.0;
    } else if (lo >= 0) {
      // A point at or below the lower bound (or none) is taken as far above
      // it, so that the split never leaves the box as it was.
      p = (p > lo && !nan) ? std::min(p, std::max(10.0, 10 * lo)) : std::max(10.0, 10 * lo);
      if (p >= up) p = mid;
      if (discrete && std::fabs(p - std::round(p)) < 1e-6) p -= 0.1;
    } else {
      p = (p < up && !nan) ? std::max(p, std::min(-10.0, 10 * up)) : std::min(-10.0, 10 * up);
      if (p <= lo) p = mid;
      if (discrete && std::fabs(p - std::round(p)) < 1e-6) p += 0.1;
    }
  }
  // Bounds of a discrete variable that are not whole numbers can still put
  // the shifted point outside the box.
  if (lo < up && !(p > lo && p < up)) p = mid;
  return p;
}

void user5select(const Arr<double>& ylo, const Arr<double>& yup, const Arr<double>& ylevel,
                 int strategy, int pointrule, double& brpt, int& brvar, int& brvarcomp, int mode,
                 int level) {
  ProblemData& pd = probdata();
  const int n = std::min({dims.n, pd.viola.ub(), ylo.ub(), yup.ub(), ylevel.ub()});
  int numbranch = effectivenumbranch(n, dims.norig);
  // At even depths only original variables are candidates.
  if (level % 2 == 0) numbranch = std::min(numbranch, dims.norig);
  Choice c{ylo, yup, ylevel, pd, pd.viola, n, std::min(dims.norig, n), std::min(dims.numint, n),
           numbranch};
  ouser5(c, strategy, pointrule, brpt, brvar, brvarcomp, mode);
}

void tovcontractpoint(Arr<double>& ylo, Arr<double>& yup, int n, int norig) {
  for (int i = dims.numint + 1; i <= std::min(norig, n); ++i) {
    const double mid = (ylo(i) + yup(i)) / 2;
    ylo(i) = mid;
    yup(i) = mid;
  }
}

void rangevector(const Arr<double>& lower, const Arr<double>& upper, Arr<double>& r, int k) {
  for (int i = 1; i <= k; ++i) r(i) = upper(i) - lower(i);
}

}  // namespace tov
