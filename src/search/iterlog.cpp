// Iteration log: the header and the new-solution report.
#include "search/iterlog.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/clocks.h"
#include "foundation/fmt.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "foundation/timesfile.h"
#include "search/outfiles.h"
#include "search/searchstate.h"

namespace tov {

namespace {

// Module values of the log, kept for one solve.
struct IterLogState {
  // Starts at 1e52 so that the first ordinary upper value lies more than 1e-5 below it and counts
  // as an improvement. It is held with objadd added but before the sign change for maximize.
  double lastupper = 1e52;  // last reported upper value
  double improvetimer = 0;  // CPU time since the last improving solution (cputic cell)
};
IterLogState logstate;

void flushall() {
  std::fflush(stdout);
  if (channels.sum) std::fflush(channels.sum);
  if (channels.res) std::fflush(channels.res);
}

// Null both when the option is off and when the channel is not open, so callers need to test only
// one pointer.
FILE* sumch() { return opt.summary > 0 ? channels.sum : nullptr; }
FILE* resch() { return opt.results > 0 ? channels.res : nullptr; }

void put(FILE* ch, const std::string& line) {
  if (ch) std::fputs((line + "\n").c_str(), ch);
}

// A line to the screen (restarting the print timer) and the summary file.
void screenandsummary(const std::string& line) {
  if (opt.prlevel > 0) {
    put(stdout, line);
    std::fflush(stdout);
    runclock.printtimer = cputic(0);
  }
  if (FILE* ch = sumch()) {
    put(ch, line);
    std::fflush(ch);
  }
}

// The name is trimmed first, so a name consisting only of blanks counts as no times file.
bool havetimesfile() { return opt.times != 0 && !rtrim(filenames.timname).empty(); }

}  // namespace

void iterlogreset() { logstate = IterLogState(); }

void tovwriteheader2(int prlevel, int results, int summary) {
  const std::string rule(75, '=');
  const std::string head = FmtLine()
                               .a("  Iteration")
                               .t(16)
                               .a("Open nodes")
                               .t(33)
                               .a("Total time")
                               .t(47)
                               .a("Lower bound")
                               .t(64)
                               .a("Upper bound")
                               .str();
  if (prlevel != 0) {
    put(stdout, rule);
    put(stdout, head);
    std::fflush(stdout);
  }
  // The header goes by its own arguments and the open channels. It does not go through sumch and
  // resch, so opt.summary and opt.results play no part here.
  if (summary != 0 && channels.sum) {
    put(channels.sum, rule);
    put(channels.sum, head);
    std::fflush(channels.sum);
  }
  if (results != 0 && channels.res) {
    put(channels.res, rule);
    std::fflush(channels.res);
  }
}

void tovwritebfs(int n, int status, int opennodes, int nodememmax, double zlbest, double zub,
                 double value, const Arr<double>& point, const Arr<double>& marginals,
                 const Arr<double>& prices, int morig, bool dualsavailable, int blankflag) {
  SearchState& s = searchstate;

  const double t = fathomthreshold(zub);
  // The stored bounds only tighten: validlb never falls and validub never rises. A zlbest above
  // the fathom threshold is cut back to it first, so with validlb 8, zlbest 12 and a threshold of
  // 9.9 the lower bound becomes 9.9.
  double lo = std::fmax(s.validlb, std::fmin(zlbest, t));
  double up = std::fmin(s.validub, zub);
  // With an integral objective 7.4 as upper bound becomes 7 and 3.2 as lower bound becomes 4, but
  // not above the upper bound just rounded. The 1e-8 keeps noise from costing a whole unit:
  // 3.000000001 is not raised to 4.
  if (s.integralobjective) {
    if (std::fabs(up) < 1e9) up = std::fmin(up, std::floor(up + 1e-8));
    if (std::fabs(lo) < 1e9) lo = std::fmax(lo, std::fmin(std::ceil(lo - 1e-8), up));
  }
  // Stored before objadd is added and before the early return below, so the bounds stay internal
  // values and are also kept up to date in iismode.
  s.validub = up;
  s.validlb = lo;

  if (s.iismode) {
    flushall();
    return;
  }

  lo += s.objadd;
  up += s.objadd;
  double v = value + s.objadd;

  // Compared before the maximize sign change, because lastupper is kept in the minimization sense.
  // A report without improvement loses its screen line but still reaches the results file.
  const bool improved = logstate.lastupper - up > 1e-5 && up < opt.infinity;
  if (improved) {
    logstate.lastupper = up;
    logstate.improvetimer = cputic(0);
  }

  // This comes before the sign change, so the times file receives both bounds in the minimization
  // sense even when maximize is 1.
  if (havetimesfile()) {
    timeaccount(status);
    writetimes(n, dims.norig, dims.mref, dims.morig, lo, up, 9, status, status, nodememmax);
  }

  // Negation swaps the roles of the bounds: -12 and -10 become a lower bound of 10 and an upper
  // bound of 12.
  if (opt.maximize == 1) {
    const double l = lo;
    lo = -up;
    up = -l;
    v = -v;
  }
  const double vz = printzero(v, opt.epsa);
  // With numsol other than 1, the bound on the incumbent's side is replaced by the value of the
  // reported point. After the sign change above that side is lo for maximize and up otherwise.
  if (opt.numsol != 1) {
    if (opt.maximize == 1) {
      lo = v;
    } else {
      up = v;
    }
  }

  runclock.cpuelapsed = cpusec() - runclock.cpustart;
  const std::string tt = timetext(runclock.cpuelapsed);

  FILE* res = resch();
  if (status == -2 || status == -1) {
    const bool start = status == -2;
    // A start point is announced on the screen even without an improvement; a preprocessing
    // solution only with one.
    if (start || improved) {
      const std::string text = start ? "Starting solution is feasible with a value of    "
                                     : "Preprocessing found feasible solution with value ";
      screenandsummary(FmtLine().t(2).a(text).g(vz, 19, 12, 3).str());
    }
    put(res, start ? " >>> Starting solution is feasible"
                   : " >>> Preprocessing found feasible solution");
  } else if (status >= 0) {
    if (improved) {
      FmtLine l;
      l.a("*").t(2).i(status, 10).a((blankflag & 1) ? " " : "+").t(19).i(opennodes, 7);
      l.t(34).a(tt).t(45);
      if (std::fabs(lo) < 1) l.x(1);
      l.g(printzero(lo, opt.epsa), 14, 6).t(62);
      if (std::fabs(up) < 1) l.x(1);
      l.g(printzero(up, opt.epsa), 14, 6);
      screenandsummary(l.str());
    }
    if (res) {
      put(res, "");
      put(res, " >>> Better Solution Found at Iteration " + fmtint(status));
    }
  }

  if (res) {
    put(res, FmtLine().a(" >>> ").a("Objective value is:").t(35).g(vz, 30, 23, 3).str());
    tovwritesolution(point, opt.numprint, res);
    tovwriteduals(marginals, prices, opt.numprint, opt.numprintdual, morig, res,
                  dualsavailable, opt.maximize, status);
  }
  flushall();
}

}  // namespace tov
