// One solve of the handed-over problem.
//
// TEMPORARY stand-in until the search exists: it runs the real start of a
// solve (handlers, options, local solvers, CPLEX, option adjustment) and the
// clock steps, then reports termination status 9 (7 after a failed
// allocation) without searching: no point, bounds -infinity and +infinity,
// and a times record of status 9.
#include "search/tovak.h"

#include "foundation/adjust.h"
#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/timesfile.h"
#include "frontend/run.h"
#include "local/nlpslots.h"
#include "lpmip/cplexload.h"
#include "search/searchstate.h"

namespace tov {

void tovak(Arr<double>&, Arr<double>&, int& n, int& solstatus, double& finalbound,
           double& bestobj, Arr<double>&, Arr<double>&, Arr<double>&, int& rayflag,
           Arr<double>&, Arr<double>&, double& cpuelapsed) {
  rayflag = 0;
  resignal();
  if (solstatus != kStatusNoMemory) {
    setoptions();
    marklocalsolvers();
    cplexstartup();
    int norig = dims.norig;
    tovoptionsadjust(n, norig);
  }

  if (solstatus < 0) {
    runclock.parsetime = cpusec() - runclock.cpustart;
  } else {
    runclock.cpustart = cpusec();
    runclock.parsetime = 0;
  }
  runclock.printtimer = cputic(0);
  timeaccount(-1);

  // ---- Stand-in for the search and its end: nothing found.
  if (solstatus != kStatusNoMemory) solstatus = 9;
  const SearchState& s = searchstate;
  const double sign = opt.maximize == 1 ? -1.0 : 1.0;
  bestobj = sign * (s.zub + dims.objadd);
  finalbound = sign * (s.zlbest + dims.objadd);
  runclock.cpuelapsed = cpusec() - runclock.cpustart;
  runclock.wallelapsed = wallsec() - runclock.wallstart;
  // A problem set up without file names (as unit tests do) gets no record.
  if (opt.times != 0 && !filenames.timname.empty())
    writetimes(dims.n, dims.norig, dims.mref, dims.morig, s.zlbest + dims.objadd,
               s.zub + dims.objadd, solstatus);
  // ---- End of the stand-in part.

  freeprobdata();
  runclock.cpuelapsed = cpusec() - runclock.cpustart;
  cpuelapsed = runclock.cpuelapsed;
}

}  // namespace tov
