// The two entry points of the solver core: the set-up of a handed-over problem
// and the solve.
#include <algorithm>
#include <string>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "local/nlpslots.h"
#include "search/searchstate.h"
#include "search/tovak.h"

namespace tov {

ProblemDims dims;

void setupproblem(const SetupArgs& a) {
  int dummy = 0;
  int& solstatus = a.solstatus != nullptr ? *a.solstatus : dummy;
  solstatus = kStatusHandedOver;

  // A solve starts as the first of the process: the flags at their defaults
  // (the words below read a flag's default as its current value), a fresh
  // search state and the local solvers' slots as at load (periods,
  // successes, the attempt caps learnt from earlier solves). The end of a
  // solve leaves them as the solve made them for the caller to read.
  resetoptionflags();
  searchstate = SearchState();
  resetnlpslots();

  ProblemDims& d = dims;
  d.numint = a.numint;
  d.mpow = a.mpow;
  d.mbil = a.mbil;
  d.mref = a.mref;
  d.n = a.n;
  d.nlpn = a.n;
  d.neref = a.neref;
  d.mlog = a.mlog;
  d.mmono = a.mmono;
  d.modelislinear = (d.mmono + d.mbil + d.mpow + d.mlog == 0) ? -1 : 0;

  // The words the allocation needs; the solve's option set-up stores its own
  // values into them later (citdo excepted).
  opt.numloc = truncint(quietoption("numloc"));
  opt.locres = truncint(quietoption("locres"));
  opt.pdo = truncint(quietoption("pdo"));
  opt.mdo = truncint(quietoption("mdo"));
  opt.tdo = truncint(quietoption("tdo"));
  opt.numleftopen = truncint(quietoption("numleftopen"));
  opt.numrightopen = truncint(quietoption("numrightopen"));
  opt.redbranch = truncint(quietoption("redbranch"));
  opt.xtrmdo = truncint(quietoption("xtrmdo"));
  opt.numsol = truncint(quietoption("numsol"));
  opt.ppdo = truncint(quietoption("ppdo"));
  opt.citdo = realtolog(quietoption("citdo"));
  opt.docomp = truncint(quietoption("docomp"));
  opt.compiis = truncint(quietoption("compiis"));
  double bpint = quietoption("bpint");
  opt.bpint = bpint;

  d.mlin = a.mlin;
  d.ncut = a.ncut;
  d.ncvxrows = a.ncvxstat;
  d.r1mult = a.r1mult;
  d.r1cvx = a.r1cvx;
  d.r1env = a.r1env;
  d.r1mip = a.r1mip;
  d.n1mip = a.n1mip;
  d.r2mult = a.r2mult;
  d.n2mult = a.n2mult;
  d.r2spare = a.r2spare;
  d.n2spare = a.n2spare;
  d.r2cvx = a.r2cvx;
  d.n2cvx = a.n2cvx;
  d.r2mip = a.r2mip;
  d.n2mip = a.n2mip;
  d.r2bil = a.r2bil;
  d.n2bil = a.n2bil;
  d.r1bil = a.r1bil;
  d.morig = a.morig;
  d.norig = a.norig;
  d.mstack = a.mstack;
  d.nstack = a.nstack;
  d.nestack = a.nestack;
  d.ne = a.ne;
  d.nelin = a.nelin;
  d.nerefcuts = a.nerefcuts;
  d.nnobj = a.nnobj;
  d.nnjac = a.nnjac;
  d.nncon = a.nncon;
  d.neblock = a.neblock;
  d.nconvex = a.nconvex;
  d.nconvexrelax = a.nconvexrelax;
  d.objadd = a.objconst;
  searchstate.objadd = a.objconst;
  std::copy(a.setuptime, a.setuptime + 7, d.setuptime);
  d.mlinbase = d.mlin - d.ncut;
  d.nelinbase = d.nelin - a.nzcut;
  runclock.cpustart = a.parsestart;
  logdims.n = d.n;
  logdims.norig = d.norig;
  logdims.mref = d.mref;
  logdims.morig = d.morig;

  if ((d.modelislinear & 1) && d.numint == 0) opt.numloc = 0;

  d.rowwork = std::max({d.mstack, d.mlin + 1, d.mref + 1});
  d.nzwork = std::max({d.nestack, d.n + d.nelin, d.neref + 1});

  allocprobdata(a, bpint, solstatus);
}

void solveproblem(Arr<double>& xlo, Arr<double>& xup, int& n, int& solstatus, double& finalbound,
                  double& bestobj, Arr<double>& xbest, Arr<double>& marginals,
                  Arr<double>& rowprices, int& rayflag, Arr<double>& rayvertex,
                  Arr<double>& raydir, double& cpuelapsed) {
  if (solstatus != kStatusNoMemory) {
    double inf = 1e51;
    getoption("infinity", inf);
    int last = std::min({n, xlo.ub(), xup.ub()});
    int norig = std::min(dims.norig, last);
    for (int j = 1; j <= norig; ++j) {
      xlo(j) = std::max(xlo(j), -inf);
      xup(j) = std::min(xup(j), inf);
    }
    for (int j = norig + 1; j <= last; ++j) {
      xlo(j) = -inf;
      xup(j) = inf;
    }
  }
  tovak(xlo, xup, n, solstatus, finalbound, bestobj, xbest, marginals, rowprices, rayflag,
        rayvertex, raydir, cpuelapsed);
}

}  // namespace tov
