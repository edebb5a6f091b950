// The solve driver: one solve from the options to the results.
#include "search/tovak.h"

#include "search/hooks.h"
#include "search/polish.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/adjust.h"
#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "foundation/timesfile.h"
#include "foundation/watchpoint.h"
#include "frontend/run.h"
#include "iis/toviis.h"
#include "local/nlpslots.h"
#include "local/preprocess.h"
#include "lpmip/cplexload.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "reduction/boxtest.h"
#include "search/incumbent.h"
#include "search/nodestore.h"
#include "search/outfiles.h"
#include "search/searchstate.h"
#include "search/termination.h"
#include "search/tovmain.h"

namespace tov {

namespace {

struct DriverModule {
  SolveRecord record;
};
DriverModule drv;

// The LP layer's abort value of maxtime.
bool lpaborted() { return std::fabs(-9999.0 - opt.maxtime) <= 1; }

void listrecord(FILE* ch, const std::string& text) {
  if (ch == nullptr) return;
  std::fputs((" " + text + "\n").c_str(), ch);
  std::fflush(ch);
}

// Sizes of the node storage and the stored-variable lists of one solve.
struct TreeSizes {
  int maxsub = 0, leftopenspace = 0, rightopenspace = 0, boundsspace = 0;
  int nb = 0, ni = 0, nc = 0;
};

// Options, the early limits and the solvers' start-up with the option
// adjustment (which may change n and norig). False on an early end, with
// tovstatus set.
bool startsolve(int& n, int& norig, int& tovstatus) {
  RunClock& c = runclock;
  ProblemData& pd = probdata();
  // (The local search's localpointflag is cleared here once the local
  // search owns it.)
  setoptions();
  if (lpaborted()) {
    tovstatus = 9;
    return false;
  }
  if (c.parsetime >= opt.maxtime && opt.maxtime >= 0) {
    tovstatus = 4;
    return false;
  }

  // Solver start-up, then the option adjustment.
  marklocalsolvers();
  cplexstartup();
  norig = dims.norig;
  tovoptionsadjust(n, norig);

  // Only the first numbranch variables may be branched on. (Every variable
  // up to numstore keeps its bounds in the nodes; packlists reads numstore.)
  if (pd.branchit.allocated())
    for (int i = std::max(opt.numbranch, 0) + 1; i <= std::min(n, pd.branchit.ub()); ++i)
      pd.branchit(i) = 0;
  return true;
}

// The initial bounds of the search, the output files, the root box and the
// original bounds the IIS finder restores from. False when the IIS copies
// find no memory (tovstatus set).
bool rootbox(const Arr<double>& xlo, const Arr<double>& xup, int n, int norig, double& zbest,
             bool& watchroot, int& tovstatus) {
  SearchState& s = searchstate;
  ProblemData& pd = probdata();
  const double margin = std::max(opt.epsa, opt.epsr * std::fabs(s.objadd + opt.cutoff));
  s.zub = std::min(opt.infinity, (opt.contol + opt.cutoff) + margin);
  s.zlbest = -opt.infinity;
  zbest = opt.infinity;

  tovopenfiles(n);

  const int morig = dims.morig;
  for (int i = 1; i <= n; ++i) {
    pd.xlored(i) = xlo(i);
    pd.xupred(i) = xup(i);
  }
  watchroot = watchstart(pd.xlored, pd.xupred, n);
  if (opt.compiis != 0) {
    if (ensurereal(pd.xlorig, norig) != 0 || ensurereal(pd.xuporig, norig) != 0 ||
        ensurereal(pd.lrorig, morig) != 0 || ensurereal(pd.urorig, morig) != 0) {
      tovstatus = kStatusNoMemory;
      return false;
    }
    for (int i = 1; i <= norig; ++i) {
      pd.xlorig(i) = xlo(i);
      pd.xuporig(i) = xup(i);
    }
    for (int i = 1; i <= morig; ++i) {
      pd.lrorig(i) = pd.rowlo(i);
      pd.urorig(i) = pd.rowup(i);
    }
  }
  return true;
}

// Node storage: the stored-variable lists (over the original bounds when the
// IIS finder starts from them), the basis record and the blocks. False when
// there is no memory (tovstatus set).
bool nodestorage(int n, int numint, bool iisfromorig, TreeSizes& t, int& tovstatus) {
  ProblemData& pd = probdata();
  packlists(tovstatus, iisfromorig ? pd.xlorig : pd.xlored, iisfromorig ? pd.xuporig : pd.xupred,
            n, numint, opt.numstore, t.nb, t.ni, t.nc);
  if (tovstatus == kStatusNoMemory) return false;
  const int baslen = sizebasisrecord(n, numint, dims.mref, opt.baskp, opt.nlpdolin);
  if (baslen < 0) {
    tovstatus = kStatusNoMemory;
    return false;
  }
  opt.baslen = baslen;
  tovsettree(n, t.maxsub, tovstatus, opt.numleftopen, opt.numrightopen, t.leftopenspace,
             t.rightopenspace, t.boundsspace, baslen, opt.usave, opt.blksize, opt.maxnumblks,
             opt.doviola, opt.dolifo, opt.douprel, t.nb, t.ni, t.nc);
  if (tovstatus == kStatusNoMemory) return false;
  drv.record.treesized = true;
  return true;
}

// The solve up to the end of the search: options, early limits, start-up,
// files, preprocessing, node storage and the node loop. A return before the
// node loop is an early end; the end steps follow in tovak in every case.
void solvesteps(Arr<double>& xlo, Arr<double>& xup, int& n, int& tovstatus, double& zbest,
                Arr<double>& xbest, Arr<double>& marginals, Arr<double>& rowprices,
                int& rootinf, TreeSizes& t) {
  SearchState& s = searchstate;
  RunClock& c = runclock;
  ProblemData& pd = probdata();
  SolveRecord& rec = drv.record;

  if (tovstatus == kStatusNoMemory) return;
  int norig = 0;
  if (!startsolve(n, norig, tovstatus)) return;
  bool watchroot = false;
  if (!rootbox(xlo, xup, n, norig, zbest, watchroot, tovstatus)) return;
  const int morig = dims.morig;  // as the set-up leaves it, before preprocessing

  // Preprocessing, with the time limit capped and a fine box tolerance.
  const double savedmaxtime = opt.maxtime;
  const double savedboxtol = opt.boxtol;
  int outcome = 0;
  s.iteration = -1;
  opt.boxtol = std::min(opt.boxtol, 1e-8);
  opt.maxtime = std::min(opt.maxtime, c.parsetime + opt.maxpretime);
  int numint = dims.numint;
  tovmodpres(pd.xlored, pd.xupred, xlo, xup, xbest, marginals, rowprices, s.zlbest, zbest, s.zub,
             n, norig, numint, s.nodeopt, s.solutions, pd.poolpoints, pd.poolheap, pd.poolpos,
             outcome, rootinf, tovstatus);
  rec.outcome = outcome;
  watchcheck(watchroot, "root preprocessing", pd.xlored, pd.xupred);
  if (lpaborted()) {
    tovstatus = 9;
    return;
  }
  if (opt.deltaterm == 2) {
    tovstatus = 12;
    return;
  }
  opt.maxtime = savedmaxtime;
  timeaccount(-1);

  if (tovinf(pd.xlored, pd.xupred, n) != 0) {
    outcome = 1;
    s.missboundcount = 0;
    s.zlbest = s.zub;
  }
  rec.outcome = outcome;
  const bool iisfromorig = opt.compiis != 0 && s.nodeopt <= -3;
  if (outcome == 1) {
    if (opt.prlevel > 0) listrecord(stdout, "Problem solved during preprocessing");
    if (opt.summary > 0) listrecord(channels.sum, ">>> Problem solved during preprocessing");
    if (opt.results > 0) listrecord(channels.res, ">>> Problem solved during preprocessing");
    tovstatus = 1;
    // Without a feasible point the IIS finder still needs the node storage.
    if (!iisfromorig) return;
  }

  if (timeleft() <= 0) {
    tovstatus = 4;
    return;
  }
  if (opt.maxiter == 0) {
    tovstatus = 3;
    return;
  }

  if (!nodestorage(n, numint, iisfromorig, t, tovstatus)) return;
  opt.boxtol = savedboxtol;
  for (Arr<double>* a : {&pd.localstart, &pd.ylevel, &pd.localaux, &pd.viola}) a->fill(0.0);

  if (outcome == 1) return;
  // The set-up may have taken the time there was.
  if (timeleft() <= 0) {
    tovstatus = 4;
    return;
  }
  // From here the search counts as started (status 9 until the node loop
  // sets its own), also when the IIS finder is to start from the original
  // bounds without it.
  tovstatus = 9;
  if (opt.compiis != 0 && opt.iisorig == 0 && s.nodeopt == -3) return;

  int morigw = morig;
  rec.searched = true;
  nodeloopinit();  // the loop's schedules start afresh with every solve
  tovmain(xlo, xup, n, morigw, t.leftopenspace, t.rightopenspace, t.boundsspace, t.maxsub, t.nb,
          t.ni, t.nc, zbest, xbest, marginals, rowprices, tovstatus, rootinf, pd.leftopen,
          pd.rightopen, pd.poolpoints, pd.poolheap, pd.poolpos, pd.storebin, pd.storeint,
          pd.storecont);
}

}  // namespace

const SolveRecord& lastsolve() { return drv.record; }

void tovmodpres(Arr<double>& xlored, Arr<double>& xupred, Arr<double>& xlo, Arr<double>& xup,
                Arr<double>& xbest, Arr<double>& marginals, Arr<double>& rowprices,
                double& zlbest, double& zbest, double& zub, int&, int& norig, int&,
                int& nodeopt, int& solutions, Arr2<double>& poolpoints, Arr<double>& poolheap,
                Arr<int>& poolpos, int& outcome, int& rootinf, int& tovstatus) {
  NlpPrepareArgs a{norig,      &xlored,   &xupred,     &xlo,       &xup,     &xbest,
                   &marginals, &rowprices, &zlbest,    &zbest,     &zub,     &solutions,
                   &poolpoints, &poolheap, &poolpos,   &nodeopt,   &outcome, &rootinf,
                   &tovstatus};
  nlpprepare(a);
}

void tovak(Arr<double>& xlo, Arr<double>& xup, int& n, int& tovstatus, double& finalbound,
           double& zbest, Arr<double>& xbest, Arr<double>& marginals, Arr<double>& rowprices,
           int& rayflag, Arr<double>& rayvertex, Arr<double>& raydir, double& cpuelapsed) {
  SearchState& s = searchstate;
  RunClock& c = runclock;
  ProblemData& pd = probdata();
  drv.record = SolveRecord();

  resignal();
  installcandidatehooks();
  s.iteration = -2;
  int rootinf = 0;
  rayflag = 0;

  // CPU clock: a negative status keeps the run's start, so that the parse
  // counts towards the time limit.
  if (tovstatus < 0) {
    c.parsetime = cpusec() - c.cpustart;
  } else {
    c.cpustart = cpusec();
    c.parsetime = 0;
  }
  c.printtimer = cputic(0);

  TreeSizes t;
  solvesteps(xlo, xup, n, tovstatus, zbest, xbest, marginals, rowprices, rootinf, t);
  watchfinish();
  drv.record.rootinf = rootinf;

  // End of the solve, for every status.
  const int norig = dims.norig;
  int morig = dims.morig;
  if (!s.isunbounded)
    tovterminationgaps(s.zlbest, s.zub, s.zubreduce, tovstatus, s.iteration, s.nodeopt,
                       s.solutions);

  if ((tovstatus == 1 || tovstatus == 9) && opt.compiis != 0 && s.nodeopt == -3 &&
      drv.record.treesized) {
    c.iistime = cputic(c.iistime);
    drv.record.iisran = true;
    toviis(xlo, xup, n, morig, t.leftopenspace, t.rightopenspace, t.boundsspace, t.maxsub, t.nb,
           t.ni, t.nc, xbest, marginals, rowprices, tovstatus, rootinf, pd.leftopen,
           pd.rightopen, pd.poolpoints, pd.poolheap, pd.poolpos, pd.storebin, pd.storeint,
           pd.storecont);
    c.iistime = cputoc(c.iistime);
  }

  PoolArrays pool;
  pool.points = &pd.poolpoints;
  pool.heap = &pd.poolheap;
  pool.positions = &pd.poolpos;
  tovtermination(xlo, xup, pd.xlored, pd.xupred, pd.localstart, xbest, s.zlbest, zbest, s.zub,
                 s.zubreduce, tovstatus, s.iteration, s.nodeopt, n, rootinf, marginals,
                 rowprices, pd.viola, morig, s.solutions, pool);

  if (s.nodeopt > -3)
    solpoolwrite(norig, opt.numprint, opt.maximize, pd.poolpoints, pd.poolheap, pd.poolpos,
                 opt.numsol, xbest, zbest, s.objadd);
  if (opt.results > 0) {
    if (s.nodeopt > -3)
      tovwriteduals(marginals, rowprices, norig, opt.numprintdual, morig, channels.res,
                    s.certified, opt.maximize, s.nodeopt);
    tovcloseresults();
  }
  if (s.relaxlpopen) {
    lpclose();
    s.relaxlpopen = false;
  }

  // Results in the model's own terms. The interrupt report reads the
  // incumbent value as an internal one, so the switch is made in one step
  // that an interrupt cannot split.
  setinterruptpolling(true);
  double v = s.zlbest + s.objadd;
  double z = s.objadd + zbest;
  const int nm = std::min(norig, marginals.ub());
  const int mp = std::min(morig, rowprices.ub());
  if (opt.maximize == 1) {
    v = -v;
    z = -z;
    if (s.solutions >= 1) {
      for (int i = 1; i <= nm; ++i) marginals(i) = -marginals(i);
      for (int i = 1; i <= mp; ++i) rowprices(i) = -rowprices(i);
    } else {
      for (int i = 1; i <= nm; ++i) marginals(i) = 0;
      for (int i = 1; i <= mp; ++i) rowprices(i) = 0;
      const int nx = std::min(norig, xbest.ub());
      for (int i = 1; i <= nx; ++i)
        if (std::fabs(xbest(i) + 111111.0) <= 1e-4) xbest(i) = 0;
    }
  }
  pollinterrupt();
  s.zlbest = v;
  zbest = z;
  // zbest is the front end's incumbent cell: its interrupt report must not
  // convert it a second time.
  runctl.bestinmodelterms = true;
  setinterruptpolling(false);

  if (s.isunbounded) {
    rayflag = 1;
    const int k = std::min({norig, rayvertex.ub(), raydir.ub(), pd.rayvertex.ub(),
                            pd.raydirection.ub()});
    for (int i = 1; i <= k; ++i) {
      rayvertex(i) = pd.rayvertex(i);
      raydir(i) = pd.raydirection(i);
    }
  }
  finalbound = v;

  // Release of every module's arrays, in order.
  releaseall();

  c.cpuelapsed = cpusec() - c.cpustart;
  cpuelapsed = c.cpuelapsed;
}

void tovconsistencystop(const std::vector<std::string>& lines, const std::string& message) {
  const SearchState& s = searchstate;
  for (const std::string& line : lines) listrecord(stdout, line);
  std::fflush(stdout);
  if (opt.times != 0 && !filenames.timname.empty()) {
    // The bounds as the log line shows them.
    const double v = s.nodeopt > -3 ? s.zub : s.zubreduce;
    const double lo = std::max(s.validlb, std::min(s.zlbest, fathomthreshold(v))) + s.objadd;
    const double up = s.nodeopt == -3 ? opt.infinity : std::min(s.validub, v) + s.objadd;
    runclock.cpuelapsed = cpusec() - runclock.cpustart;
    writetimes(dims.n, dims.norig, dims.mref, dims.morig, lo, up, 9);
  }
  tovclosesummary();
  tovcloseresults();
  fatal(kConsistencyStopExit, 0, message.c_str(), 0);
  std::exit(kConsistencyStopExit);  // fatal does not return for a nonzero status
}

}  // namespace tov
