// Missing-bound check (missbound.h) and the node loop's wrapper of it
// (nodelocal.h).
#include "local/missbound.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/fmt.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "frontend/diagnostics.h"
#include "local/nodelocal.h"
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
  Check c{lower, upper, norig, summary != 0 && !iis && !quiet, !quiet && opt.autobounds == 1};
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
    if (!valid(x) || !(lower(x) <= 0)) continue;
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
      if (L < 0 && lower(x) < 0 && lower(x) * L > kMaxExp) {
        c.miss(kPow, x, t, 1, kMaxExp / L, true);
        found = true;
      }
      if (L > 0 && upper(x) > 0 && upper(x) * L > kMaxExp) {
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
    if (std::fabs(p - std::round(p)) > 1e-6 && lower(x) < 0) {
      c.miss(kMono, x, t, 1, 0.0, true);
      found = true;
    }
    if (p > 0) {
      if (lower(x) < 0 && p * std::log(-lower(x)) > kMaxExp) {
        c.miss(kMono, x, t, 1, -std::exp(kMaxExp / p), true);
        found = true;
      }
      if (upper(x) > 0 && p * std::log(upper(x)) > kMaxExp) {
        c.miss(kMono, x, t, 2, std::exp(kMaxExp / p), true);
        found = true;
      }
    } else {
      if (lower(x) == 0 && upper(x) > 0) {
        c.miss(kMono, x, t, 1, kPosFloor, true);
        found = true;
      } else if (lower(x) < 0 && upper(x) == 0) {
        c.miss(kMono, x, t, 2, -kPosFloor, true);
        found = true;
      } else if (lower(x) < 0 && 0 < upper(x)) {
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

  if (c.report) closesumfile();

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
