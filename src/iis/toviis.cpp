// The IIS finder's driver (see toviis.h): candidates, screening, the method
// that option compiis selects, the report, and the restoration of the search.
#include "iis/toviis.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "foundation/timesfile.h"
#include "iis/candidates.h"
#include "iis/feastest.h"
#include "iis/filters.h"
#include "iis/iissets.h"
#include "iis/report.h"
#include "local/nlpslots.h"
#include "reduction/boxtest.h"
#include "reduction/linprop.h"
#include "search/nodestore.h"
#include "search/reset.h"
#include "search/searchstate.h"
#include "search/termination.h"

namespace tov {

namespace {

// The search words and options the finder changes, as they were on entry.
struct SavedWords {
  double zub, zlbest, zubreduce, alowerbound, hizub, validub, validlb;
  int iteration, missboundcount;
  int maxiter, firstfeas, numsol, morvelan, obttdo, allowipopt, ipoptavailable;
};

SavedWords savewords() {
  const SearchState& st = searchstate;
  return {st.zub,       st.zlbest,         st.zubreduce,   st.alowerbound, st.hizub,
          st.validub,   st.validlb,        st.iteration,   st.missboundcount,
          opt.maxiter,  opt.firstfeas,     opt.numsol,     opt.morvelan,   opt.obttdo,
          opt.allowipopt, SolverAvailable(codeslot(9))};
}

void restorewords(const SavedWords& w) {
  SearchState& st = searchstate;
  st.zub = w.zub;
  st.zlbest = w.zlbest;
  st.zubreduce = w.zubreduce;
  st.alowerbound = w.alowerbound;
  st.hizub = w.hizub;
  st.validub = w.validub;
  st.validlb = w.validlb;
  st.iteration = w.iteration;
  st.missboundcount = w.missboundcount;
  opt.maxiter = w.maxiter;
  opt.firstfeas = w.firstfeas;
  opt.numsol = w.numsol;
  opt.morvelan = w.morvelan;
  opt.obttdo = w.obttdo;
  opt.allowipopt = w.allowipopt;
  SolverAvailable(codeslot(9)) = w.ipoptavailable;
  st.iismode = false;
  st.nodeopt = -3;
  // The outcome words of the last trial search.
  st.solutions = 0;
  st.isunbounded = st.gotray = st.dualsvalid = st.certified = false;
}

// Each test stops at its first feasible point; IPOPT gives way to another
// local solver that is available and allowed.
void testsettings() {
  opt.firstfeas = 1;
  opt.numsol = 1;
  opt.morvelan = 0;
  opt.obttdo = 0;
  const int codes[] = {2, 4, 6, 10};
  const int allowed[] = {opt.allowminos, opt.allowsnopt, opt.allowexternal, opt.allowfiltersd};
  bool other = false;
  for (int k = 0; k < 4; ++k)
    other = other || (SolverAvailable(codeslot(codes[k])) != 0 && allowed[k] == 1);
  if (other) {
    opt.allowipopt = 0;
    SolverAvailable(codeslot(9)) = 0;
  }
}

// The search takes an integer variable whose bounds lie within [-0.99, 1.99]
// as a binary, whatever its bounds; the finder keeps only the true binaries
// (bounds 0 and 1) out of its candidates. The others are general integers
// for the run, so that their bounds are candidates and the trial searches
// handle them beyond [0, 1] once relaxed. Returns the variables changed.
std::vector<int> generalintegers() {
  ProblemData& pd = probdata();
  std::vector<int> changed;
  for (int j = 1; j <= std::min(dims.numint, dims.norig); ++j) {
    if (pd.varkinds(j) != 1 || (pd.xlorig(j) == 0 && pd.xuporig(j) == 1)) continue;
    pd.varkinds(j) = 2;
    changed.push_back(j);
  }
  return changed;
}

// The original bounds of the n variables into lo and up, the auxiliaries
// free. False when memory is short.
bool origbounds(Arr<double>& lo, Arr<double>& up, int n) {
  const ProblemData& pd = probdata();
  if (ensurereal(lo, n) != 0 || ensurereal(up, n) != 0) return false;
  for (int j = 1; j <= n; ++j) {
    lo(j) = j <= dims.norig ? pd.xlorig(j) : -opt.infinity;
    up(j) = j <= dims.norig ? pd.xuporig(j) : opt.infinity;
  }
  return true;
}

// The node store keeps a discrete variable whose bounds lie within
// (-0.5, 1.5) as one bit, so it would cut the relaxed bounds of the
// variables made general integers above back to 0 and 1. When any of them
// is a candidate the store is laid out afresh for the run, with those
// variables among the doubles. Returns false when memory is short.
bool repacknodestore(const std::vector<int>& changed, IisSearchArgs& a) {
  if (changed.empty() || opt.iisint != 1) return true;
  Arr<double> lo, up;
  if (!origbounds(lo, up, a.n)) return false;
  for (int j : changed) {
    lo(j) = -opt.infinity;
    up(j) = opt.infinity;
  }
  int status = 1;
  packlists(status, lo, up, a.n, dims.numint, opt.numstore, a.nb, a.ni, a.nc);
  if (status == kStatusNoMemory) return false;
  tovsettree(a.n, a.maxsub, status, opt.numleftopen, opt.numrightopen, a.leftopenspace,
             a.rightopenspace, a.boundsspace, opt.baslen, opt.usave, opt.blksize, opt.maxnumblks,
             opt.doviola, opt.dolifo, opt.douprel, a.nb, a.ni, a.nc);
  return status != kStatusNoMemory;
}

IisModelView modelview() {
  const ProblemData& pd = probdata();
  IisModelView v;
  v.lrorig = &pd.lrorig;
  v.urorig = &pd.urorig;
  v.xlorig = &pd.xlorig;
  v.xuporig = &pd.xuporig;
  v.kinds = &pd.varkinds;
  v.numint = dims.numint;
  v.iisint = opt.iisint;
  v.ia = &pd.ialin;
  v.ja = &pd.jalin;
  v.linrow = &pd.linrow;
  v.mlin = dims.mlin;
  return v;
}

// The model row whose linear image its own bounds cannot meet within the
// original variable bounds (auxiliaries free): 0 when there is none, -1 when
// such a linear row is the image of no model row, -2 when memory is short.
// The objective row (the last linear row) is not tested.
int blatantrow(int n, int m) {
  ProblemData& pd = probdata();
  Arr<double> lo, up;
  if (!origbounds(lo, up, n)) return -2;
  const RowSet rows = rowset(pd.alin, pd.ialin, pd.jalin, pd.lrlin, pd.urlin, dims.mlin - 1);
  int success = 0, infrow = 0, infcol = 0;
  tovlbtt(lo, up, rows, n, success, infrow, infcol, true);
  if (infrow < 1) return 0;
  for (int i = 1; i <= m; ++i)
    if (pd.linrow(i) == infrow) return i;
  return -1;
}

// The run after the crossed-bounds check: candidates, order, screening and
// the method. Returns false on a memory failure.
bool findset(IisSets& s, IisOracle& o, const IisBoundStore& b, int n, int entrystatus) {
  const IisModelView v = modelview();
  int method = std::abs(opt.compiis);
  iisbuildcandidates(s, v);
  if (iiscopygroup(s.S0, s.S) != 0) return false;
  s.T.clear();
  s.addcount = 0;
  s.addlimit = iisaddlimit(s.S.size());
  if (iisordercandidates(s, v, iisorderfor(opt.iisorder, method)) != 0) return false;

  // The row's own small set replaces S; a start set that no search has
  // shown infeasible is tested before the deletion filter reports it.
  bool smallset = false;
  bool checkstart = entrystatus != 1;
  testsettings();
  if (opt.compiis > 0) {
    const int r = blatantrow(n, s.m);
    if (r == -2) return false;
    if (r == 0) {
      iispreprocessor(s, o, &b);
      if (!s.iisdone) return true;  // stopped at a limit: the saved set is reported
    } else {
      if (r > 0) iisblatantset(s, v, r);
      smallset = r > 0;
      checkstart = checkstart || smallset;
      method = 2;
    }
    if (iiscopygroup(s.S0, s.S) != 0) return false;
  }
  s.delrows = method == 2 || method == 4;
  switch (method) {
    case 1:
      // The screened candidates: no test has shown each of them needed.
      if (iiscopygroup(s.I, s.S) != 0) return false;
      s.iisdone = true;
      s.unproven = true;
      break;
    case 2: {
      if (iisdeletionfilter(s, o, checkstart) != IisStart::Feasible || !smallset) break;
      // The row's own small set is feasible after all: filter every candidate.
      iisbuildcandidates(s, v);
      if (iisordercandidates(s, v, iisorderfor(opt.iisorder, 2)) != 0) return false;
      if (iiscopygroup(s.S0, s.S) != 0) return false;
      iisdeletionfilter(s, o, true);
      break;
    }
    case 3:
      iisadditionfilter(s, o);
      break;
    case 4:
      iisadddelfilter(s, o);
      break;
    default:
      iisdfbsfilter(s, o);
      break;
  }
  return true;
}

// The times record of the run so far: the search's verdict. A signal during
// the finder turns the last record into its report, which then keeps the
// model infeasible.
void verdictrecord(int n, int m) {
  if (opt.times == 0 || filenames.timname.empty() || !provedinfeasible(searchstate.nodeopt))
    return;
  timeaccount(searchstate.iteration);
  writetimes(n, dims.norig, dims.mref, m, opt.infinity, opt.infinity, 9);
}

void startmessage() {
  if (opt.prlevel > 0) std::fputs("\n Calculating an IIS\n", stdout);
  if (opt.summary > 0 && channels.sum != nullptr) {
    std::fputs("\n Calculating an IIS\n", channels.sum);
    std::fflush(channels.sum);
  }
  std::fflush(stdout);
}

// Steps after the method: the fallback set of an unfinished method, the
// order of I and the report.
void reportset(IisSets& s, bool output) {
  if (!output) return;
  if (!s.iisdone) {
    // An unfinished deletion filter still marks every bound it has not shown
    // unneeded: that set is smaller than the saved one.
    if (std::abs(opt.compiis) == 2 && iisbuildlists(s) != 0) {
      iisnomemory();
      s.iisstatus = kStatusNoMemory;
    }
    if (iiscopygroup(s.I, s.S0) != 0) {
      iisnomemory();
      s.iisstatus = kStatusNoMemory;
      return;
    }
  }
  if (iissortresult(s) != 0) {
    iisnomemory();
    s.iisstatus = kStatusNoMemory;
    s.iisdone = false;
  }
  const bool finished = s.iisdone && !s.inconclusive && !s.unproven;
  iisreport(s, finished);
}

}  // namespace

void toviis(Arr<double>& xlo, Arr<double>& xup, int& n, int& m, int& leftopenspace,
            int& rightopenspace, int& boundsspace, int& maxsub, int& nb, int& ni, int& nc,
            Arr<double>& xbest, Arr<double>& marginals, Arr<double>& rowprices, int& tovstatus,
            int& rootinf, Arr<int>& leftopen, Arr<int>& rightopen, Arr2<double>& poolpoints,
            Arr<double>& poolheap, Arr<int>& poolpos, Arr<int>& storebin, Arr<int>& storeint,
            Arr<int>& storecont) {
  IisSearchArgs a{xlo,         xup,       n,          m,         leftopenspace, rightopenspace,
                  boundsspace, maxsub,    nb,         ni,        nc,            xbest,
                  marginals,   rowprices, tovstatus,  rootinf,   leftopen,      rightopen,
                  poolpoints,  poolheap,  poolpos,    storebin,  storeint,      storecont};
  ProblemData& pd = probdata();
  IisSets& s = iissets();
  startmessage();
  verdictrecord(n, m);
  const int entrystatus = tovstatus;
  s = IisSets();
  s.iisstatus = tovstatus;
  s.iismaxiter = opt.maxiter;
  s.iisminusinf = -opt.infinity;
  s.numint = dims.numint;
  s.kinds = &pd.varkinds;
  s.iisint = opt.iisint;
  const SavedWords words = savewords();
  const std::vector<int> binaryrange = generalintegers();
  searchstate.iismode = true;
  const bool output = opt.prlevel + opt.summary + opt.results > 0;

  // The sets exist before any path writes them.
  IisBoundStore store;
  const bool saved = iissavebounds(store, xlo, xup, n, m) == 0;
  bool ok = saved && iisallocate(s, m, dims.norig) == 0 && repacknodestore(binaryrange, a);
  int crossed = 0;
  if (ok) {
    const int j = tovinf(pd.xlorig, pd.xuporig, dims.norig);
    crossed = j;
    if (j > 0) {
      s.I.nlo = s.I.nup = 1;
      s.I.lo(1) = s.I.up(1) = j;
      s.iisdone = true;
    } else {
      IisSearchOracle oracle(a, s, store, tovreset);
      ok = findset(s, oracle, store, n, entrystatus);
    }
  }
  if (ok) {
    reportset(s, output);
  } else {
    iisnomemory();
    s.iisstatus = kStatusNoMemory;
    s.iisdone = false;
    if (output) iisreport(s, false);
  }

  if (saved) iisrestorebounds(store, xlo, xup, n, m);
  iisfreebounds(store);
  iisfree(s);
  tovstatus = s.iisstatus;
  rootinf = crossed;  // the trials' resets wrote theirs here
  restorewords(words);
  for (int j : binaryrange) pd.varkinds(j) = 1;
}

}  // namespace tov
