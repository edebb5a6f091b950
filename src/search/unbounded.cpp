// Unbounded directions: keeping the ray of an unbounded relaxation LP,
// searching along it for a feasible point and reporting an unbounded problem.
#include "search/unbounded.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/clocks.h"
#include "foundation/fmt.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "foundation/timesfile.h"
#include "search/incumbent.h"
#include "search/searchstate.h"

namespace tov {

void tovunbounded(const Arr<double>& c, int n, Arr<double>& x, Arr<double>& d, double& obj,
                  int& status) {
  const double inf = opt.infinity;
  ProblemData& pd = probdata();
  SearchState& s = searchstate;
  // The ray is kept only where it can be stored in full; without its arrays
  // there is no ray to search along later.
  const bool keep = pd.rayvertex.extent() >= n && pd.raydirection.extent() >= n;
  s.gotray = keep;
  double cx = 0, cd = 0;
  for (int i = 1; i <= n; ++i) {
    if (keep) {
      pd.rayvertex(i) = x(i);
      pd.raydirection(i) = d(i);
    }
    cx += c(i) * x(i);
    cd += c(i) * d(i);
  }

  // [lo, hi]: the steps that keep every counted coordinate within
  // [-inf, inf]; coordinates at 0 and negligible ray entries do not limit it.
  double lo = -inf, hi = inf;
  bool anyray = false;
  for (int i = 1; i <= n; ++i) {
    if (std::fabs(d(i)) < 1e-9) continue;
    anyray = true;
    if (std::fabs(x(i)) < 1e-9) continue;
    if (d(i) > 0) {
      lo = std::fmax(lo, (-inf - x(i)) / d(i));
      hi = std::fmin(hi, (inf - x(i)) / d(i));
    } else {
      lo = std::fmax(lo, (inf - x(i)) / d(i));
      hi = std::fmin(hi, (-inf - x(i)) / d(i));
    }
  }
  if (!anyray) s.gotray = false;

  const double t = cd != 0 ? (-inf - cx) / cd : 1;
  double step = std::fmax(lo, std::fmin(hi, t));
  double v = 0;
  for (int i = 1; i <= n; ++i) v += c(i) * (x(i) + step * d(i));
  // Still above -inf there: go on to where the objective reaches it.
  if (v > -inf && cd != 0) step = (-inf - cx) / cd;
  for (int i = 1; i <= n; ++i) {
    x(i) += step * d(i);
    d(i) = 0;
  }
  obj = -inf;
  status = 0;
}

void tovundounded(const Arr<double>& lower, const Arr<double>& upper, Arr<double>& x, double& f,
                  int& isfeas, int n, int numint) {
  SearchState& s = searchstate;
  if (!s.gotray) return;
  ProblemData& pd = probdata();
  const CandidateHooks& h = candidatehooks();
  if (pd.rayvertex.extent() < n || pd.raydirection.extent() < n || pd.raytrial.extent() < n) {
    s.gotray = false;
    return;
  }

  int feas = 0;
  h.user3(lower, upper, pd.rayvertex, n, numint, feas);
  if (feas == 0) {
    isfeas = 0;
    s.gotray = false;
    return;
  }

  for (int i = 1; i <= n; ++i) x(i) = pd.rayvertex(i);
  // Bisection on the exponent of the step: feasibility is assumed to hold up
  // to some step along the ray and fail beyond it. Ten trials, the first with
  // step 1; the feasible trial with the largest step is kept.
  double a = -50, b = 50;
  while (b - a > 0.1) {
    const double m = (a + b) * 0.5;
    const double step = std::pow(10.0, m);
    for (int i = 1; i <= n; ++i) pd.raytrial(i) = pd.rayvertex(i) + step * pd.raydirection(i);
    feas = 0;
    h.user3(lower, upper, pd.raytrial, n, numint, feas);
    if (feas == 1) {
      a = m;
      for (int i = 1; i <= n; ++i) x(i) = pd.raytrial(i);
    } else {
      b = m;
    }
  }
  f = h.user7(x, n, numint);
  s.dualsvalid = false;
  isfeas = 1;
}

void tovwriteunbounded(int& status, int blankflag) {
  SearchState& s = searchstate;
  const double inf = opt.infinity;
  s.zub = s.validlb = s.validub = -inf;
  s.gotray = false;
  s.isunbounded = true;
  status = 1;

  const bool screen = opt.prlevel > 0;
  const bool sum = opt.summary > 0 && channels.sum != nullptr;
  const bool res = opt.results > 0 && channels.res != nullptr;

  if (!s.iismode) {
    double lo = -inf, up = -inf;
    if (opt.times > 0) {
      timeaccount(s.iteration);
      writetimes(dims.n, dims.norig, dims.mref, dims.morig, lo, up, status);
    }
    // The log line shows the bounds in the model's sense; the times record
    // turns them itself.
    if (opt.maximize == 1) lo = up = inf;
    runclock.cpuelapsed = cpusec() - runclock.cpustart;
    const std::string tt = timetext(runclock.cpuelapsed);

    if (s.iteration >= 0) {
      // The new-solution line of the iteration log: "*" in column 1.
      FmtLine line;
      line.a("*").t(2).i(s.iteration, 10).a((blankflag & 1) ? " " : "+");
      line.t(19).i(s.opennodes, 7).t(34).a(tt).t(45);
      if (std::fabs(lo) < 1) line.x(1);
      line.g(lo, 14, 6).t(62);
      if (std::fabs(up) < 1) line.x(1);
      line.g(up, 14, 6);
      const std::string text = line.str() + "\n";
      if (screen) {
        std::fputs(text.c_str(), stdout);
        runclock.printtimer = cputic(0);
      }
      if (sum) std::fputs(text.c_str(), channels.sum);
    }
    if (res) {
      FmtLine line;
      line.a(" >>> ").a("Unbounded direction found at iteration ").i(s.iteration, 6);
      const std::string text = "\n" + line.str() + "\n";
      std::fputs(text.c_str(), channels.res);
    }
    const char* msg = " Problem is unbounded.  Terminating.\n";
    if (screen) std::fputs(msg, stdout);
    if (sum) std::fputs(msg, channels.sum);
  }

  std::fflush(stdout);
  if (opt.summary != 0 && channels.sum) std::fflush(channels.sum);
  if (opt.results != 0 && channels.res) std::fflush(channels.res);
}

}  // namespace tov
