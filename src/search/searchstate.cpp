// Search state, gap test, fathoming threshold, time text, iteration log line
// and banner.
#include "search/searchstate.h"

#include <cmath>
#include <string>

#include "foundation/clocks.h"
#include "foundation/fmt.h"
#include "foundation/options.h"
#include "foundation/progress.h"
#include "foundation/timesfile.h"

namespace tov {

// Holds the scalars the parts of the search share and turns them into fathoming limits, bounds and
// log lines. fathomthreshold gives the limit for an incumbent; tovwrite caps the least open bound
// with it, raises validlb and prints the pair. Bounds stay internal until tovwrite adds objadd,
// and the sign of a maximization is turned back last, after the times record is written.
SearchState searchstate;
LogDims logdims;
int pdoauto = 0;

bool gapclosed(double lower, double upper, double refv, double epsa, double epsr) {
  if (refv > upper + opt.contol) {
    // The relative test measures against the lower bound with objadd included: lower 100, upper
    // 101 and epsr 0.02 pass, since 2 >= 1.
    return lower >= upper - epsa || epsr * std::fabs(searchstate.objadd + lower) >= upper - lower;
  }
  return upper <= lower;
}

double fathomthreshold(double z) {
  if (opt.epsred == 0) return opt.infinity;
  if (z >= opt.cutoff) return opt.cutoff;
  // Solves the relative gap test for the lower bound that just closes it: z = 110, objadd = 0 and
  // epsr = 0.1 give 110 / 1.1 = 100, where the gap 10 is 0.1 * 100. A negative value divides by 1
  // - epsr, so -90 gives -100.
  double d = z + searchstate.objadd;
  if (d > 0) {
    d = d / (1 + opt.epsr);
  } else if (opt.epsr < 1) {
    d = d / (1 - opt.epsr);
  }
  return std::fmin(d - searchstate.objadd, z - opt.epsa);
}

std::string timetext(double& seconds) {
  if (seconds < 0) seconds = 0;
  // Beyond a million hours the text no longer matters; the cap keeps the
  // conversion to an integer defined.
  double capped = std::fmin(seconds, 3.6e9);
  // Rounding comes before the split, so 3599.6 becomes 3600 and shows as one hour, not as 59
  // minutes and 60 seconds.
  long long s = static_cast<long long>(capped + 0.5);
  long long h = s / 3600;
  int m = static_cast<int>((s % 3600) / 60);
  int sec = static_cast<int>(s % 60);
  return hourstext(static_cast<int>(h)) + colontext(m) + colontext(sec);
}

void tovwrite(int n, int nodememmax, double zlbest, double zub, double zubreduce,
              int nodeopt, int iteration, int opennodes, int blankflag) {
  SearchState& s = searchstate;
  RunClock& c = runclock;
  if (s.iismode) {
    const std::string msg = " Still searching for an IIS\n";
    if (opt.prlevel > 0) {
      std::fputs(msg.c_str(), stdout);
      std::fflush(stdout);
    }
    if (opt.summary > 0 && channels.sum) {
      std::fputs(msg.c_str(), channels.sum);
      std::fflush(channels.sum);
    }
    c.printtimer = cputic(0);
    return;
  }

  double v = nodeopt > -3 ? zub : zubreduce;
  c.cpuelapsed = cpusec() - c.cpustart;
  const std::string tt = timetext(c.cpuelapsed);

  double t = fathomthreshold(v);
  // The fmax keeps the reported bound from falling; t limits what the open nodes can add to it.
  s.validlb = std::fmax(s.validlb, std::fmin(zlbest, t));

  double lo = s.validlb;
  double up = std::fmin(s.validub, v);
  if (opt.numsol != 1 && nodeopt > -3) up = std::fmin(up, s.hizub);
  // With an integer objective 12.3 rises to 13, though not above up; the 1e-8 keeps 12.000000001
  // at 12. This precedes objadd, which need not be an integer, and validlb keeps the unrounded
  // value.
  if (s.integralobjective && std::fabs(lo) < 1e9) {
    lo = std::fmax(lo, std::fmin(std::ceil(lo - 1e-8), up));
  }
  lo += s.objadd;
  up = nodeopt == -3 ? opt.infinity : up + s.objadd;

  if (opt.times != 0) {
    timeaccount(iteration);
    writetimes(n, logdims.norig, logdims.mref, logdims.morig, lo, up, 9, iteration, nodeopt,
               nodememmax);
  }
  // Negating swaps the two roles: [10, 20] becomes [-20, -10].
  if (opt.maximize == 1) {
    double tmp = lo;
    lo = -up;
    up = -tmp;
  }

  FmtLine line;
  line.t(2).i(iteration, 10).a((blankflag & 1) ? " " : "+").t(19).i(opennodes, 7);
  line.t(34).a(tt).t(45);
  if (std::fabs(lo) < 1) line.x(1);
  line.g(lo, 14, 6).t(62);
  if (std::fabs(up) < 1) line.x(1);
  line.g(up, 14, 6);
  const std::string text = line.str() + "\n";

  if (opt.prlevel > 0) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    c.printtimer = cputic(0);
  }
  if (opt.summary > 0 && channels.sum) {
    std::fputs(text.c_str(), channels.sum);
    std::fflush(channels.sum);
  }
}

void tovwriteheader1(FILE* ch) {
  if (!ch) return;
  int year, month, day, major, minor, patch;
  releaseinfo(year, month, day, major, minor, patch);
  const std::string rule(75, '=');
  const std::string release = fmtint(major) + "." + fmtint(minor) + "." + fmtint(patch);
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
  std::string b;
  b += rule + "\n";
  b += " TOVAK version " + release + ". Built: LNX-64\n";
  b += "\n";
  b += " If this software helps your published work, please cite it as:\n";
  b += "    TOVAK global optimizer, release " + release + " of " + date + ",\n";
  b += "    a deterministic branch-and-reduce solver for nonconvex\n";
  b += "    mixed-integer nonlinear programs.\n";
  b += "\n";
  b += " Made by the TOVAK developers; see the documentation shipped with it.\n";
  b += " Parts of its relaxation and domain reduction methods grew out of\n";
  b += " academic research on deterministic global optimization.\n";
  b += rule + "\n";
  std::fputs(b.c_str(), ch);
  std::fflush(ch);
}

}  // namespace tov
