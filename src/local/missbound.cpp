// Missing-bound check (missbound.h) and the node loop's wrapper of it
// (nodelocal.h).
#include "local/missbound.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/fmt.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "frontend/diagnostics.h"
#include "local/nodelocal.h"
#include "reduction/termtighten.h"
#include "search/searchstate.h"

namespace tov {

namespace {

constexpr double kIntRange = 32000;   // integer variables, negative bases
constexpr double kPosFloor = 1e-5;    // log arguments, negative powers
constexpr double kMaxExp = 20;        // largest exponent of e of a power
constexpr double kBilRange = 1e8;     // bilinear factors

// Term kinds of the detail lines.
enum Kind { kInteger = 0, kLog = 1, kPow = 2, kMono = 3, kBil = 4 };

struct Check {
  Arr<double>& lo;
  Arr<double>& up;
  int norig;
  bool report, autoset;
  int missing = 0, set = 0;

  // One missing bound of variable v (term t of the kind): counted, reported
  // and, when settable and autoset, set to value on the side.
  void miss(int kind, int v, int t, int side, double value, bool settable) {
    ++missing;
    if (report) {
      const ProblemData& pd = probdata();
      printmissingbound(kind, v, t, norig, dims.mlog, pd.logx, pd.logw, dims.mpow, pd.powx,
                        pd.poww, pd.powa, dims.mmono, pd.monox, pd.monow, pd.monop, dims.mbil,
                        pd.bilx, pd.bily, pd.bilw);
    }
    if (autoset && settable) setmissingbound(set, side, lo(v), up(v), value);
  }
  // The expression behind auxiliary v on the summary stream.
  void detail(int v) const {
    if (!report) return;
    const ProblemData& pd = probdata();
    const int flag = 1;
    printintermediate(v, norig, pd.termcodes, dims.mlog, pd.logx, pd.logw, dims.mpow, pd.powx,
                      pd.poww, pd.powa, dims.mmono, pd.monox, pd.monow, pd.monop, dims.mbil,
                      pd.bilx, pd.bily, pd.bilw, pd.alin, pd.ialin, pd.jalin, pd.lrlin,
                      pd.urlin, flag);
  }
  // Range limits +-r of variable v; true when one was missing.
  bool range(int kind, int v, int t, double r, bool settable) {
    bool found = false;
    if (lo(v) < -r) {
      miss(kind, v, t, 1, -r, settable);
      found = true;
    }
    if (up(v) > r) {
      miss(kind, v, t, 2, r, settable);
      found = true;
    }
    return found;
  }
};

// ---- Bounds the box implies.
//
// Bound tightening keeps only changes of some size, so the box can show a
// bound as missing that the model's own bounds imply: the argument of
// log(x/(x + y)) with x, y >= 1e-7 is positive, but its lower bound stays 0.
// Such a bound is not missing. Before the rules run, the model's linear rows
// (the objective row and the static cut rows aside) and its terms are
// propagated over a copy of the box with no minimum gain, a few passes; every
// bound found is widened by a relative 1e-9 so that rounding cannot make it
// cut off a point.

constexpr int kImpliedPasses = 20;
constexpr double kBig = 1e50;  // a bound at or beyond this is no bound

struct ImpliedBox {
  Arr<double> lo, up;
};
ImpliedBox implied;

double widenlow(double v) { return v - 1e-9 * std::fabs(v) - 1e-30; }
double widenup(double v) { return v + 1e-9 * std::fabs(v) + 1e-30; }

// Merges the interval [l, h] into variable v; true when a side moved.
bool merge(int v, double l, double h) {
  Arr<double>& lo = implied.lo;
  Arr<double>& up = implied.up;
  bool moved = false;
  if (l > -kBig && !std::isnan(l)) {
    l = widenlow(l);
    if (l > lo(v) + 1e-9 * std::max(1.0, std::fabs(lo(v))) || (lo(v) <= -kBig && l > -kBig)) {
      lo(v) = l;
      moved = true;
    }
  }
  if (h < kBig && !std::isnan(h)) {
    h = widenup(h);
    if (h < up(v) - 1e-9 * std::max(1.0, std::fabs(up(v))) || (up(v) >= kBig && h < kBig)) {
      up(v) = h;
      moved = true;
    }
  }
  return moved;
}

// Row r of the linear matrix: each entry's bounds from the activity of the rest.
bool propagaterow(int r) {
  const ProblemData& pd = probdata();
  const Arr<double>& lo = implied.lo;
  const Arr<double>& up = implied.up;
  const double L = pd.lrlin(r), U = pd.urlin(r);
  if (L <= -kBig && U >= kBig) return false;
  // Smallest and largest activity, with the count of unbounded contributions.
  double amin = 0, amax = 0;
  int nmin = 0, nmax = 0;
  for (int k = pd.ialin(r); k < pd.ialin(r + 1); ++k) {
    const double a = pd.alin(k);
    const int j = pd.jalin(k);
    const double l = a > 0 ? lo(j) : up(j), h = a > 0 ? up(j) : lo(j);
    if (std::fabs(l) >= kBig) ++nmin; else amin += a * l;
    if (std::fabs(h) >= kBig) ++nmax; else amax += a * h;
  }
  bool moved = false;
  for (int k = pd.ialin(r); k < pd.ialin(r + 1); ++k) {
    const double a = pd.alin(k);
    const int j = pd.jalin(k);
    if (a == 0) continue;
    const double l = a > 0 ? lo(j) : up(j), h = a > 0 ? up(j) : lo(j);
    // The rest's smallest and largest activity.
    const bool lfree = std::fabs(l) >= kBig, hfree = std::fabs(h) >= kBig;
    const bool restmin = nmin - (lfree ? 1 : 0) == 0, restmax = nmax - (hfree ? 1 : 0) == 0;
    const double rmin = amin - (lfree ? 0 : a * l), rmax = amax - (hfree ? 0 : a * h);
    // a*x lies in [L - rmax, U - rmin].
    double tl = -kBig * 10, th = kBig * 10;
    if (L > -kBig && restmax) tl = L - rmax;
    if (U < kBig && restmin) th = U - rmin;
    double xl = -kBig * 10, xh = kBig * 10;
    if (a > 0) {
      if (tl > -kBig) xl = tl / a;
      if (th < kBig) xh = th / a;
    } else {
      if (th < kBig) xl = th / a;
      if (tl > -kBig) xh = tl / a;
    }
    if (merge(j, xl, xh)) moved = true;
  }
  return moved;
}

// Propagates the rows and terms over implied.lo/up; false when the box
// turned out empty (the caller then keeps its own bounds).
bool propagate(int n) {
  const ProblemData& pd = probdata();
  Arr<double>& lo = implied.lo;
  Arr<double>& up = implied.up;
  auto valid = [n](int v) { return v >= 1 && v <= n; };
  const int rows = std::min(dims.mlinbase - 1, dims.mlin - 1);
  for (int pass = 1; pass <= kImpliedPasses; ++pass) {
    bool moved = false;
    for (int r = 1; r <= rows; ++r)
      if (propagaterow(r)) moved = true;
    for (int t = 1; t <= dims.mlog; ++t) {
      const int x = pd.logx(t), w = pd.logw(t);
      if (!valid(x) || !valid(w)) continue;
      if (lo(x) > 0 && merge(w, std::log(lo(x)), up(x) < kBig ? std::log(up(x)) : kBig))
        moved = true;
      const double el = lo(w) > -700 && lo(w) < 700 ? std::exp(lo(w)) : -kBig;
      const double eh = up(w) < 700 ? std::exp(up(w)) : kBig;
      if (merge(x, el, eh)) moved = true;
    }
    for (int t = 1; t <= dims.mpow; ++t) {
      const int x = pd.powx(t), w = pd.poww(t);
      const double a = pd.powa(t);
      if (!valid(x) || !valid(w) || !(a > 0) || a == 1) continue;
      if (std::fabs(lo(x)) >= kBig || std::fabs(up(x)) >= kBig) continue;
      const double e1 = std::pow(a, lo(x)), e2 = std::pow(a, up(x));
      if (std::isfinite(e1) && std::isfinite(e2) && merge(w, std::min(e1, e2), std::max(e1, e2)))
        moved = true;
    }
    for (int t = 1; t <= dims.mmono; ++t) {
      const int x = pd.monox(t), w = pd.monow(t);
      const double p = pd.monop(t);
      if (!valid(x) || !valid(w) || p == 0 || lo(x) < 0 || (p < 0 && lo(x) <= 0)) continue;
      const double e1 = std::pow(lo(x), p), e2 = up(x) < kBig ? std::pow(up(x), p) : (p > 0 ? kBig : 0.0);
      if (std::isfinite(e1) && merge(w, std::min(e1, e2), std::max(e1, e2))) moved = true;
    }
    for (int t = 1; t <= dims.mbil; ++t) {
      const int x = pd.bilx(t), y = pd.bily(t), w = pd.bilw(t);
      if (!valid(x) || !valid(y) || !valid(w)) continue;
      double l = 0, h = 0;
      ivalmult(lo(x), up(x), lo(y), up(y), l, h);
      if (merge(w, l, h)) moved = true;
      if (lo(y) > 0 || up(y) < 0 || lo(y) == 0 || up(y) == 0) {
        ivaldiv(lo(w), up(w), lo(y), up(y), l, h);
        if (merge(x, l, h)) moved = true;
      }
      if (lo(x) > 0 || up(x) < 0 || lo(x) == 0 || up(x) == 0) {
        ivaldiv(lo(w), up(w), lo(x), up(x), l, h);
        if (merge(y, l, h)) moved = true;
      }
    }
    for (int v = 1; v <= n; ++v)
      if (lo(v) > up(v)) return false;
    if (!moved) break;
  }
  return true;
}

void blockline(const std::string& text, bool tosum) {
  if (opt.prlevel > 0) std::fputs((text + "\n").c_str(), stdout);
  if (tosum && channels.sum) std::fputs((text + "\n").c_str(), channels.sum);
  if (opt.results != 0 && channels.res) std::fputs((text + "\n").c_str(), channels.res);
}

std::string field50(const std::string& text) {
  std::string s = text;
  if (s.size() < 50) s.resize(50, ' ');
  return " " + s;
}

}  // namespace

void setmissingbound(int& count, int side, double& lower, double& upper, double value) {
  if (side == 1 && value <= upper) {
    lower = value;
    ++count;
  } else if (side == 2 && lower <= value) {
    upper = value;
    ++count;
  }
}

int tovnlpchkbnds(Arr<double>& lower, Arr<double>& upper, int n, int norig, int summary,
                  bool quiet) {
  const ProblemData& pd = probdata();
  const bool iis = searchstate.iismode;
  // The rules judge the box with the bounds it implies: the full check
  // writes them into the box, the quiet one looks at them in the copy.
  const bool copied = ensurereal(implied.lo, n) != -1 && ensurereal(implied.up, n) != -1;
  if (copied) {
    for (int v = 1; v <= n; ++v) {
      implied.lo(v) = lower(v);
      implied.up(v) = upper(v);
    }
  }
  const bool consistent = copied && propagate(n);
  if (consistent && !quiet) {
    for (int v = 1; v <= n; ++v) {
      lower(v) = std::max(lower(v), implied.lo(v));
      upper(v) = std::min(upper(v), implied.up(v));
    }
  }
  if (copied && (!consistent || !quiet)) {
    for (int v = 1; v <= n; ++v) {
      implied.lo(v) = lower(v);
      implied.up(v) = upper(v);
    }
  }
  Arr<double>& checklo = quiet && copied ? implied.lo : lower;
  Arr<double>& checkup = quiet && copied ? implied.up : upper;
  Check c{checklo, checkup, norig, summary != 0 && !iis && !quiet,
          !quiet && opt.autobounds == 1};
  // The detail lines go to the summary file through the front end's own
  // stream; the solver's channel is flushed around them to keep the order.
  if (c.report) {
    if (channels.sum) std::fflush(channels.sum);
    if (opensumfile() == nullptr) c.report = false;
  }
  auto valid = [n](int v) { return v >= 1 && v <= n; };

  if (!quiet) {
    for (int i = 1; i <= std::min(dims.numint, n); ++i)
      if (c.range(kInteger, i, 0, kIntRange, true)) c.detail(i);
  }
  for (int t = 1; t <= dims.mlog; ++t) {
    const int x = pd.logx(t);
    if (!valid(x) || !(checklo(x) <= 0)) continue;
    c.miss(kLog, x, t, 1, kPosFloor, true);
    c.detail(x);
  }
  for (int t = 1; t <= dims.mpow; ++t) {
    const int x = pd.powx(t);
    const double a = pd.powa(t);
    if (!valid(x)) continue;
    bool found = false;
    if (a > 0 && a != 1) {
      const double L = std::log(a);
      if (L < 0 && checklo(x) < 0 && checklo(x) * L > kMaxExp) {
        c.miss(kPow, x, t, 1, kMaxExp / L, true);
        found = true;
      }
      if (L > 0 && checkup(x) > 0 && checkup(x) * L > kMaxExp) {
        c.miss(kPow, x, t, 2, kMaxExp / L, true);
        found = true;
      }
    } else if (a < 0) {
      found = c.range(kPow, x, t, kIntRange, true);
    }
    if (found) c.detail(x);
  }
  for (int t = 1; t <= dims.mmono; ++t) {
    const int x = pd.monox(t);
    const double p = pd.monop(t);
    if (!valid(x) || p == 0) continue;
    bool found = false;
    if (std::fabs(p - std::round(p)) > 1e-6 && checklo(x) < 0) {
      c.miss(kMono, x, t, 1, 0.0, true);
      found = true;
    }
    if (p > 0) {
      if (checklo(x) < 0 && p * std::log(-checklo(x)) > kMaxExp) {
        c.miss(kMono, x, t, 1, -std::exp(kMaxExp / p), true);
        found = true;
      }
      if (checkup(x) > 0 && p * std::log(checkup(x)) > kMaxExp) {
        c.miss(kMono, x, t, 2, std::exp(kMaxExp / p), true);
        found = true;
      }
    } else {
      if (checklo(x) == 0 && checkup(x) > 0) {
        c.miss(kMono, x, t, 1, kPosFloor, true);
        found = true;
      } else if (checklo(x) < 0 && checkup(x) == 0) {
        c.miss(kMono, x, t, 2, -kPosFloor, true);
        found = true;
      } else if (checklo(x) < 0 && 0 < checkup(x)) {
        // No one-sided bound makes x^p safe here: reported only.
        c.miss(kMono, x, t, 1, 0.0, false);
      }
    }
    if (found) c.detail(x);
  }
  for (int t = 1; t <= dims.mbil; ++t) {
    const int x = pd.bilx(t), y = pd.bily(t);
    if (valid(x) && c.range(kBil, x, t, kBilRange, true)) c.detail(x);
    if (valid(y)) c.range(kBil, y, t, kBilRange, true);
  }

  // The detail lines were appended to the file: the summary channel goes on
  // after them, as a reopening in append mode would.
  if (c.report) {
    closesumfile();
    if (channels.sum) std::fseek(channels.sum, 0, SEEK_END);
  }

  if (!iis && !quiet && c.missing > 0) {
    const std::string sep(75, '=');
    blockline(sep, c.report);
    blockline(field50("User did not provide appropriate variable bounds."), c.report);
    blockline(field50("Some model expressions are unbounded."), c.report);
    blockline(field50("We may not be able to guarantee globality."), c.report);
    blockline(" Number of missing variable or expression bounds = " + fmti(c.missing, 6),
              c.report);
    if (c.set > 0)
      blockline(" Number of variable or expression bounds autoset = " + fmti(c.set, 6), c.report);
    blockline(sep, c.report);
    if (opt.prlevel > 0) std::fflush(stdout);
    if (c.report && channels.sum) std::fflush(channels.sum);
    if (opt.results != 0 && channels.res) std::fflush(channels.res);
  }
  if (c.set > 0) return 2;
  return c.missing > 0 ? 1 : 0;
}

int nlpchkbndswrapper(Arr<double>& ylo, Arr<double>& yup) {
  const int status = tovnlpchkbnds(ylo, yup, dims.n, dims.norig, opt.summary, false);
  searchstate.missboundcount = status;
  return status;
}

}  // namespace tov
