// Local searches of the root preprocessing (multistart.h).
#include "local/multistart.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/clocks.h"
#include "foundation/fmt.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "local/localsearch.h"
#include "local/nlphooks.h"
#include "search/hooks.h"
#include "search/incumbent.h"
#include "search/searchstate.h"

namespace tov {

namespace {

// Status of a local search whose solution the candidate check refused.
constexpr int kRefused = 19;

}  // namespace

void tovnlpprelocal(PreLocalArgs& a) {
  SearchState& s = searchstate;
  const int numint = dims.numint;
  Arr<double>& x = *a.prepoint;
  if (a.mode == 0) user4(*a.ylow, *a.yup, x, a.norig, numint, 10.0);
  const double zthr = fathomthreshold(*a.zub);

  // Until the quiet bound check has found nothing missing, the search runs
  // over the model's own bounds.
  const bool modelbounds = s.missboundcount != 0;
  bool multflag = modelbounds && (numint < 1 || opt.dorip != 1);
  int inform = 0;
  double objcert = 0;
  LocalSearchArgs l;
  l.ylo = modelbounds ? a.xlo : a.ylow;
  l.yup = modelbounds ? a.xup : a.yup;
  l.xlo = a.ylow;
  l.xup = a.yup;
  l.locylevel = &x;
  l.marg = a.varmult;
  l.rowmult = a.rowmult;
  l.zub = *a.zub;
  l.n = a.n;
  l.unused10 = a.norig;
  l.mode = opt.dorip;
  l.inform = &inform;
  l.obj = a.value;
  l.objcert = &objcert;
  l.objcut = zthr;
  l.nodelevel = 0;
  nlplocal(l);
  multflag = multflag && s.dualsvalid;
  *a.status = inform;

  // The point becomes a candidate like every point of the preprocessing:
  // feasibility first, then the cutoff, then the incumbent and the pool.
  *a.isfeas = 0;
  // Like the node loop's local points, a point must meet the rows well
  // within their tolerance (temporary guard of the node loop).
  if (!relaxpointclose(x)) {
    *a.value = opt.infinity;
    if (*a.status == 0) *a.status = kRefused;
    return;
  }
  tovuser37up(*a.xlo, *a.xup, x, a.n, a.norig, *a.isfeas, *a.xbest, s.zlbest, *a.bestobj,
              *a.zub, *a.bestvarmult, *a.bestrowmult, a.morig, *a.varmult, *a.rowmult,
              multflag ? -1 : 0, *a.numsolfound, *a.poolpoints, *a.poolheap, *a.poolpos,
              s.opennodes, s.nodememmax, *a.nodeopt, -1);
  if (*a.isfeas != 1) {
    *a.value = opt.infinity;
    if (*a.status == 0) *a.status = kRefused;
    return;
  }
  *a.value = user7(x, a.n, numint);
  if (a.linrowup != nullptr && a.mlin >= 1 && a.mlin <= a.linrowup->ub())
    (*a.linrowup)(a.mlin) = *a.zub;
  if (opt.locres == 1) tovwritelocal(a.index, x, *a.value);
}

MultiStartEnd multistart(MultiStartRun& run, MultiStartEnv& env, int numloc,
                         int noimprovelimit) {
  RunClock& c = runclock;
  printall("Starting multi-start local search");
  for (;;) {
    if (env.estimate && cputoc(c.printtimer) >= opt.prtimefreq) {
      int secs = 0;
      if (numloc > 0) {
        const int left = std::min(numloc - run.i, noimprovelimit - run.noimp);
        secs = static_cast<int>(run.t / std::max(run.i, 1) * left);
      } else {
        secs = static_cast<int>(env.timeleft());
      }
      env.estimate(secs);
      c.printtimer = cputic(0);
    }
    int mode = 0;
    if (!run.improved) {
      env.startfromxbest();
      mode = 1;
      run.improved = true;
    } else if (!run.blpused) {
      env.startfromblp();
      mode = 1;
      run.blpused = true;
    }
    const double zubnote = env.zub();
    ++run.i;
    run.t = cputic(run.t);
    env.search(mode, run.i);
    run.t = cputoc(run.t);
    if (env.settled()) return MultiStartEnd::Solved;
    if (env.timeleft() <= 0) return MultiStartEnd::OutOfTime;
    if (env.zub() >= zubnote - kLocalGain)
      ++run.noimp;
    else
      run.noimp = 0;
    if (run.noimp == noimprovelimit || run.i == numloc) break;
  }
  printall("Done with local search");
  return MultiStartEnd::Done;
}

void printestimate(int seconds) {
  const std::string line =
      " Estimated remaining time for local search is " + fmtint(seconds) + " secs\n";
  if (opt.prlevel > 0) std::fputs(line.c_str(), stdout);
  if (opt.summary > 0 && channels.sum) std::fputs(line.c_str(), channels.sum);
  if (opt.results > 0 && channels.res) std::fputs(line.c_str(), channels.res);
}

}  // namespace tov
