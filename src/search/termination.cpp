// End of a search: progress test, final bounds, last log line, final summary
// and termination message.
#include "search/termination.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/clocks.h"
#include "foundation/fmt.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "foundation/timesfile.h"
#include "lpmip/lplayer.h"
#include "lpmip/mipsolve.h"
#include "lpmip/tovlp.h"
#include "relax/bilinear/bilstats.h"
#include "relax/bilinear/envsetup.h"
#include "relax/convex/cvxstats.h"
#include "relax/cuts/mipcutstats.h"
#include "relax/multilinear/multstats.h"
#include "search/outfiles.h"
#include "search/polish.h"
#include "search/searchstate.h"
#include "search/tovak.h"

namespace tov {

namespace {

// Ends a search: detects stalled progress, settles the last bounds and the status, and writes the
// closing reports. tovterminationgaps prints the bounds and records whether infeasibility was
// proven; tovtermination reads that verdict, so it must come later, and it polishes the solution
// and writes the times record and the summary. Both take their bounds from finalbounds, which can
// change validlb, validub and the status. The verdict and the progress window outlive a call until
// terminationreset clears them.
const std::string kRule(75, '=');

// Message rows by status; every row is 48 characters.
const char* const kMessages[] = {
    nullptr,
    "           *** Normal completion ***            ",
    " *** Max. allowable nodes in memory reached *** ",
    " *** Max. allowable ToV iterations reached ***  ",
    "    *** Max. allowable CPU time exceeded ***    ",
    "    *** Problem is numerically sensitive ***    ",
    "       *** Search interrupted by user ***       ",
    "*** Insufficient memory for data structures *** ",
    "     *** Search terminated by morvelan ***      ",
    "       *** Search terminated by TOVAK ***       ",
    "         *** Too many syntax errors ***         ",
    nullptr,
    "         *** Heuristic termination ***          ",
};

// Progress test state, kept for one solve.
struct ProgressState {
  bool first = true;
  double last = 1e51;
  double window = 0;  // CPU window timer (cputic/cputoc cell)
};
ProgressState progress;

// The search proved the model infeasible at its final gaps; read by the
// steps after the IIS finder.
bool verdictinfeasible = false;

void put(FILE* ch, const std::string& line) {
  if (ch) std::fputs((line + "\n").c_str(), ch);
}

// Writes a finished line (with its newline) to the screen and the summary
// file, and to the results file when `results`, as far as the options ask
// for each.
void echoline(const std::string& line, bool results) {
  auto out = [&](FILE* ch) {
    std::fputs(line.c_str(), ch);
    std::fflush(ch);
  };
  if (opt.prlevel > 0) out(stdout);
  if (opt.summary > 0 && channels.sum) out(channels.sum);
  if (results && opt.results > 0 && channels.res) out(channels.res);
}

// True when maxtime lies between -10000 and -9998. finalbounds then sets status 9 as its last
// step, even over a status 5 it has just set.
bool lpaborted() { return std::fabs(-9999.0 - opt.maxtime) <= 1; }

// The final pair of bounds at the end of a search, in the model's terms
// without the sign of a maximization. May set validlb/validub (proven
// infeasible case) and the status (5, 9).
struct Final {
  double lb = 0, ub = 0;
  bool infeasible = false;
};

Final finalbounds(double zlbest, double zub, double zubreduce, int& tovstatus, int nodeopt,
                  int solutions) {
  SearchState& s = searchstate;
  Final f;
  const double v = nodeopt > -3 ? zub : zubreduce;
  const double t = fathomthreshold(v);
  f.lb = std::fmax(s.validlb, std::fmin(zlbest, t));
  f.ub = std::fmin(s.validub, v);
  // Status 1 without a solution: infeasibility counts as proven only if the lower bound closes the
  // gap to zub and no bound was set automatically; a missboundcount of -1, not yet counted, passes
  // too. The test must precede the addition of objadd, because gapclosed adds it itself.
  if (nodeopt == -3 && tovstatus == 1) {
    s.validlb = f.lb;
    s.validub = opt.infinity;
    f.ub = opt.infinity;
    f.infeasible =
        gapclosed(s.validlb, zub, opt.cutoff, opt.epsa, opt.epsr) && s.missboundcount <= 0;
  }
  if (opt.numsol != 1 && solutions > 1) f.ub = std::fmin(f.ub, s.hizub);
  // A lower bound above zub by more than rounding is a contradiction. At lb = 200 the tolerance is
  // 0.002, so zub = 199.999 passes and zub = 199.99 gives status 5. Against an infinite zub the
  // bound is just cut back to it.
  const double tol = std::fabs(f.lb) <= 1 ? 1e-5 : 1e-5 * std::fabs(f.lb);
  if (f.lb - tol > zub) {
    if (std::fabs(zub) < opt.infinity) {
      tovstatus = 5;
    } else {
      f.lb = zub;
    }
  }
  // Follows the check above, so that rounding up cannot itself cause status 5. A bound of 7.2
  // becomes 8, or 7.5 if that is the upper bound.
  if (s.integralobjective && std::fabs(f.lb) < 1e9) {
    const double c = std::ceil(f.lb - 1e-8);
    f.lb = std::fmax(f.lb, std::fmin(f.ub, c));
  }
  f.lb += s.objadd;
  f.ub += s.objadd;
  if (lpaborted()) tovstatus = 9;
  return f;
}

// "Time label ... hhh:mm:ss,    in seconds: ssss.ss" at the given label
// column. A negative time (a set-up time larger than the cut timer that
// includes it) shows as 0 in both fields.
std::string timeline(int col, const std::string& label, double secs) {
  // timetext sets a negative secs to 0 in this by-value copy, so it must run before the second
  // field is built; the caller keeps its negative value.
  const std::string tt = timetext(secs);
  return FmtLine().t(col).a(label).t(30).a(tt).a(",    in seconds:").f(secs, 14, 2).str();
}

std::string cutline(const std::string& label, long long cuts, double secs) {
  return FmtLine().a(label).i(cuts, 22).x(3).f(secs, 10, 2).str();
}

bool havetimesfile() { return opt.times > 0 && !rtrim(filenames.timname).empty(); }

}  // namespace

std::string terminationmessage(int status) {
  // Status 11 has a null row and gets 48 blanks, like a status outside 1 to 12.
  if (status >= 1 && status <= 12 && kMessages[status]) return kMessages[status];
  return std::string(48, ' ');
}

void terminationreset() {
  // State left from an earlier solve would measure progress against that solve's upper bound and
  // could carry over its infeasible verdict.
  progress = ProgressState();
  verdictinfeasible = false;
}

bool progresstest(int nodeopt, double zub) {
  ProgressState& p = progress;
  if (nodeopt == -3 || opt.deltaterm != 1) return false;
  if (p.first) {
    p.last = zub;
    // A deltat of 0 or less is a multiple of the CPU time used up to this first call with a
    // solution: -2 after 30 seconds gives a window of 60 seconds. The option itself is
    // overwritten, so later calls compare against seconds.
    if (opt.deltat <= 0) opt.deltat = -opt.deltat * (cpusec() - runclock.cpustart);
    p.window = cputic(0);
    p.first = false;
    return false;
  }
  const double e = cputoc(p.window);
  if (e < opt.deltat) return false;
  // Gains add up over a whole window, since last changes only when a new one starts. The gain must
  // exceed the smaller tolerance: from 100 to 99.5 with deltaa 1 and deltar 0.01 it needs 0.995,
  // so 0.5 is too little and the test returns true.
  if (p.last - zub > std::fmin(opt.deltaa, opt.deltar * std::fabs(zub))) {
    p.last = zub;
    p.window = cputic(0);
    return false;
  }
  // A value other than 1 turns the test off, so later calls return false while it stands.
  opt.deltaterm = 2;
  return true;
}

void tovterminationgaps(double zlbest, double zub, double zubreduce, int& tovstatus,
                        int iteration, int nodeopt, int solutions) {
  SearchState& s = searchstate;
  // finalbounds may write validlb and validub; restoring them keeps this report from altering what
  // tovtermination computes later. A changed tovstatus does stay.
  const double savelb = s.validlb, saveub = s.validub;
  const Final f = finalbounds(zlbest, zub, zubreduce, tovstatus, nodeopt, solutions);
  s.validlb = savelb;
  s.validub = saveub;

  double lower = f.lb, upper = f.ub;
  if (f.infeasible) lower = upper = opt.infinity;
  std::string label = "Lower bound is ";
  double labelvalue = lower;
  // The internal lower bound is the upper bound of a maximization, so internal [-20, -10] is shown
  // as [10, 20] and the label reports 20.
  if (opt.maximize == 1) {
    const double lo = lower;
    lower = -upper;
    upper = -lo;
    label = "Upper bound is ";
    labelvalue = upper;
  }
  lower = printzero(lower, opt.epsa);
  upper = printzero(upper, opt.epsa);
  labelvalue = printzero(labelvalue, opt.epsa);

  // Iteration -1 means the search ended during preprocessing: a single labelled bound goes out, to
  // the results file as well.
  if (iteration == -1) {
    echoline(FmtLine().t(2).a(label).g(labelvalue, 19, 12, 3).str() + "\n", true);
  } else if (opt.prfreq != 0 && iteration > 0) {
    runclock.cpuelapsed = cpusec() - runclock.cpustart;
    const std::string tt = timetext(runclock.cpuelapsed);
    FmtLine l;
    l.t(2).i(iteration, 10).a(" ").t(19).i(s.opennodes, 7).t(34).a(tt).t(45);
    if (std::fabs(lower) < 1) l.x(1);
    l.g(lower, 14, 6).t(62);
    if (std::fabs(upper) < 1) l.x(1);
    l.g(upper, 14, 6);
    echoline(l.str() + "\n", false);
  }
  if (f.infeasible) printall("Problem is infeasible");
  verdictinfeasible = f.infeasible;
}

bool provedinfeasible(int nodeopt) {
  // Only the verdict of this solve, which precedes its IIS run. The flag
  // stands during the IIS finder's trial searches, whose own nodeopt (a
  // trial that found a point) must not close a record written from them.
  return nodeopt <= -3 && lastsolve().iisran && verdictinfeasible;
}

void tovtermination(Arr<double>& xlo, Arr<double>& xup, Arr<double>& xlored,
                    Arr<double>& xupred, Arr<double>& localstart, Arr<double>& xbest,
                    double& zlbest, double& zbest, double& zub, double& zubreduce,
                    int& tovstatus, int& iteration, int& nodeopt, int n, int& rootinf,
                    Arr<double>& marginals, Arr<double>& rowprices, Arr<double>& viola,
                    int morig, int& solutions, const PoolArrays& pool) {
  SearchState& s = searchstate;
  const Final f = finalbounds(zlbest, zub, zubreduce, tovstatus, nodeopt, solutions);
  // From here validlb and validub include objadd, unlike during the search. finalbounds may also
  // have set status 5 or 9, which skips the polishing below.
  s.validub = f.ub;
  s.validlb = f.lb;

  timeaccount(iteration);

  if (tovstatus <= 3 && !s.isunbounded) {
    // The polishing gets internal values, so the constant is taken off for the call and put back
    // afterwards. It holds pointers to zub, the status, nodeopt and the solution count, so the
    // reports below must read these after it.
    s.validlb -= s.objadd;
    s.validub -= s.objadd;
    PolishArgs a;
    a.xlo = &xlo;
    a.xup = &xup;
    a.xlored = &xlored;
    a.xupred = &xupred;
    a.xbest = &xbest;
    a.localstart = &localstart;
    a.marginals = &marginals;
    a.rowprices = &rowprices;
    a.viola = &viola;
    a.zub = &zub;
    a.zlbest = &zlbest;
    a.zbest = &zbest;
    a.n = n;
    a.tovstatus = &tovstatus;
    a.solutions = &solutions;
    a.poolpoints = pool.points;
    a.poolheap = pool.heap;
    a.poolpos = pool.positions;
    a.nodememmax = s.nodememmax;
    a.nodeopt = &nodeopt;
    a.iteration = iteration;
    a.opennodes = s.opennodes;
    cleaningupstep(a);
    s.validlb += s.objadd;
    s.validub += s.objadd;
  }

  // A proven infeasible problem reports +infinity for a minimization and,
  // once the times record restores the sign, -infinity for a maximization;
  // also when a limit stopped the IIS finder after the proof.
  if (f.infeasible || provedinfeasible(nodeopt)) s.validlb = s.validub = opt.infinity;

  if (havetimesfile())
    writetimes(n, dims.norig, dims.mref, morig, s.validlb, s.validub, tovstatus, iteration,
               nodeopt, s.nodememmax);

  const std::string message = terminationmessage(tovstatus);
  if (opt.prlevel > 0) {
    tovwritefinal(stdout, message, iteration, nodeopt, s.nodememmax, rootinf, zub, zlbest,
                  tovstatus);
  }
  if (opt.summary > 0 && channels.sum) {
    tovwritefinal(channels.sum, message, iteration, nodeopt, s.nodememmax, rootinf, zub, zlbest,
                  tovstatus);
    // Closed once its copy is complete; nothing may write to the summary file after this.
    tovclosesummary();
  }
  if (opt.results > 0 && channels.res) {
    put(channels.res, "");
    put(channels.res, "");
    put(channels.res, FmtLine().t(15).a(message).str());
    put(channels.res, "");
    put(channels.res, "");
    std::fflush(channels.res);
  }
}

void tovwritefinal(FILE* ch, const std::string& message, int iteration, int nodeopt,
                   int nodememmax, int rootinf, double zub, double zlbest, int tovstatus) {
  if (!ch) return;
  const SearchState& s = searchstate;
  const RunClock& c = runclock;
  timeaccount(iteration);

  put(ch, "");
  put(ch, FmtLine().t(15).a(message).str());
  put(ch, "");

  if (nodeopt == -3) {
    // Infeasibility is claimed after a normal completion, or when the proof came before the IIS
    // finder ran, and only if no bound was set automatically.
    if ((tovstatus == 1 || provedinfeasible(nodeopt)) && s.missboundcount <= 0) {
      put(ch, FmtLine().t(24).a("*** Problem is infeasible ***").str());
    } else {
      put(ch, FmtLine().t(20).a("*** No feasible solution was found ***").str());
    }
    put(ch, "");
  }
  // The test uses alowerbound from the root preprocessing, which is internal like zub; validlb
  // includes objadd by now and would not suit gapclosed.
  if (s.missboundcount > 0 && gapclosed(s.alowerbound, zub, opt.cutoff, opt.epsa, opt.epsr)) {
    put(ch, FmtLine().t(10).a("*** User did not provide appropriate variable bounds ***").str());
    if (nodeopt == -3) {
      put(ch, FmtLine().t(14).a("*** Infeasibility is therefore not guaranteed ***").str());
    } else {
      put(ch, FmtLine().t(16).a("*** Globality is therefore not guaranteed *** ").str());
    }
    put(ch, "");
  }

  const double lp = lpstats().lptime;
  const double mip = mipsolvestate.miptime;
  const double nlp = runclock.nlpsubtime;
  long long bilcuts = 0;
  for (long long k : bilcutcounts.counts) bilcuts += k;
  long long intcuts = numcoefred;
  for (long long k : mipcutcounts.counts) intcuts += k;
  double cut = bilcutcounts.seconds + ldenvcutcount.seconds + multcutcount.seconds +
               cvxcutcount.seconds + mipcutcounts.seconds1 + mipcutcounts.seconds2;
  // The cut timers include set-up time, which is taken out here; the result may turn negative.
  for (double t : dims.setuptime) cut -= t;

  put(ch, timeline(3, "LP  subsolver time:", lp));
  put(ch, timeline(3, "MIP subsolver time:", mip));
  put(ch, timeline(3, "NLP subsolver time:", nlp));
  put(ch, timeline(3, "Cutting time:", cut));
  // Uses the unclamped cut, so a negative cutting time shown as 0 still counts with its sign: 100
  // in total, 60 for LP, 0 for MIP and NLP and -1 for cutting leave 41.
  put(ch, timeline(3, "All other time:", c.cpuelapsed - lp - mip - nlp - cut));
  put(ch, "");
  put(ch, timeline(3, "Wall clock time:", c.wallelapsed));
  put(ch, timeline(3, "Total CPU time used:", c.cpuelapsed));
  put(ch, timeline(8, "on parsing:", c.parsetime));
  put(ch, timeline(8, "on preprocessing:", c.preptime));
  put(ch, timeline(8, "on navigating:", c.navtime));
  put(ch, timeline(8, "on relaxed:", c.relaxedtime));
  put(ch, timeline(8, "on local:", c.localsolvetime));
  put(ch, timeline(8, "on tightening:", c.tighttime + c.tighttime2));
  put(ch, timeline(8, "on marginals:", c.margtime));
  put(ch, timeline(8, "on probing:", c.probetime + c.probetime2));
  put(ch, timeline(8, "on IIS detection:", c.iistime));

  put(ch, "");
  put(ch, FmtLine().a("  Total no. of ToV iterations:").i(iteration, 8).str());
  put(ch, FmtLine().a("  Best solution found at node:").i(nodeopt, 8).str());
  put(ch, FmtLine().a("  Max. no. of nodes in memory:").i(nodememmax, 8).str());
  if (const long failed = lpcheckfailures())
    put(ch, FmtLine().a("  LP solves failed Clp checks:").i(static_cast<int>(failed), 8).str());
  put(ch, "");
  put(ch, "  Cut generation statistics (number of cuts / CPU sec)");
  put(ch, cutline("    Bilinear    ", bilcuts, bilcutcounts.seconds));
  put(ch, cutline("    LD-Envelopes", ldenvcutcount.cuts, ldenvcutcount.seconds));
  put(ch, cutline("    Multilinears", multcutcount.cuts, multcutcount.seconds));
  put(ch, cutline("    Convexity   ", cvxcutcount.cuts, cvxcutcount.seconds));
  // These seconds include tighttime2, which the cutting time above leaves out, so the table need
  // not add up to that time.
  put(ch, cutline("    Integrality ", intcuts,
                  c.tighttime2 + mipcutcounts.seconds1 + mipcutcounts.seconds2));
  // The integrality row sums unlike things (cuts of five families and
  // coefficient reductions of rows): when it is not 0, each one apart.
  if (intcuts > 0) {
    static const char* const kFamilies[5] = {"      clique     ", "      implication",
                                             "      cover      ", "      GUB cover  ",
                                             "      MIR        "};
    // The labels must keep the order of mipcutcounts.counts. Counts 3, 0, 2, 0, 1 with numcoefred
    // 4 split a total of 10.
    for (int k = 0; k < 5; ++k)
      put(ch, FmtLine().a(kFamilies[k]).i(mipcutcounts.counts[k], 21).str());
    put(ch, FmtLine().a("      coef. reduc").i(numcoefred, 21).str());
  }
  put(ch, "");
  put(ch, " All done");
  put(ch, kRule);
  std::fflush(ch);
}

}  // namespace tov
